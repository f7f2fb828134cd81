// The install model, its hosts' answers and the running-program check.
#include "uninstaller/InstallModel.h"
#include "uninstaller/LightroomHost.h"
#include "uninstaller/PhotoshopHost.h"
#include "uninstaller/ProcessList.h"

#include "UninstallerTestSupport.h"

#include <gtest/gtest.h>

using namespace uninstallertest;

namespace {

// A lister that reports no process at all, for tests in which nothing may block.
std::vector<std::string> noProcesses()
{
    return {};
}

// The names of this test's own copies among the real processes: other
// programs of the same name may run on the machine meanwhile.
ProcessLister processesOf(const std::vector<const RunningCopy *> &copies)
{
    // The lambda keeps the pointers and not the copies, so each RunningCopy must outlive the last
    // call of the lister. The processes are listed anew on each call, which lets a test stop a
    // copy and see the next check change.
    return [copies] {
        std::vector<std::string> names;
        for (const ProcessEntry &process : ListProcesses())
            for (const RunningCopy *copy : copies)
                if (copy->running() && process.pid == copy->pid())
                    names.push_back(process.name);
        return names;
    };
}

// Puts the hosts before the standalone programs, so a comparison with the result checks the order
// of the blocking programs too, not just which ones they are.
std::vector<std::string> displayNames(const RunningPrograms &running)
{
    std::vector<std::string> names;
    for (const IBrindleFoxHost *host : running.hosts)
        names.push_back(host->value(InfoDisplayName));
    for (const auto &entry : running.standalones)
        names.push_back(entry->value(InfoDisplayName));
    return names;
}

class Model : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp() keeps the test body from running, so no test works on roots
        // built from a folder that could not be made.
        ASSERT_TRUE(temp.valid());
        roots = sandboxRoots(temp.path());
    }

    // Photoshop 60.0 and Elements 15.0 in the 64-bit view, with folders.
    void addHosts()
    {
        // Built from the same roots that the tests give to the helper and the model, so they read
        // what is written here.
        const RegistryStore store(roots);
        std::filesystem::create_directories(temp.file("ps/Plug-ins"));
        std::filesystem::create_directories(temp.file("pse/Plug-ins"));
        // Lightroom gets no registry entry here; this folder below the home is the one trace of it
        // that is set up.
        std::filesystem::create_directories(temp.file("home/.local/share/Adobe/Lightroom"));
        const std::string ps = "SOFTWARE\\Adobe\\Photoshop\\60.0";
        // ASSERT_EQ leaves this helper only, and the calling test goes on. Tests that index into
        // the hosts therefore assert their number first.
        ASSERT_EQ(store.setString(RegistryTree::LocalMachine64, ps, "PluginPath", temp.file("ps/Plug-ins")), 0);
        ASSERT_EQ(store.setString(RegistryTree::LocalMachine64, ps, "ApplicationPath",
                                  temp.file("apps/Adobe Photoshop CS6")),
                  0);
        // Photoshop keeps both paths as named values of a single key. Elements has a subkey for
        // each path, with the path in the value whose name is empty.
        const std::string pse = "SOFTWARE\\Adobe\\Photoshop Elements\\15.0";
        ASSERT_EQ(store.setString(RegistryTree::LocalMachine64, pse + "\\PluginPath", "", temp.file("pse/Plug-ins")),
                  0);
        // The application folders are written as text and never made on disk, so the executable
        // paths expected in the tests do not depend on a program being there.
        ASSERT_EQ(store.setString(RegistryTree::LocalMachine64, pse + "\\ApplicationPath", "",
                                  temp.file("apps/Elements 15")),
                  0);
    }

    TempFolder temp;
    SystemRoots roots;
};

} // namespace

TEST_F(Model, OptionFlagsStartSetAndTakeOnlyZeroOrOne)
{
    InstallModel model(roots, noProcesses);
    // addHosts() was not called, so the sandbox holds no program for the model to find.
    EXPECT_TRUE(model.hosts.empty());
    EXPECT_TRUE(model.selectedHosts.empty());
    // Reads one key on either side of the flags 1 to 3, which checks both ends of the range: keys
    // 0 and 4 answer with empty text.
    const std::vector<std::string> fresh = {model.value(0), model.value(1), model.value(2), model.value(3),
                                            model.value(4)};
    EXPECT_EQ(fresh, (std::vector<std::string>{"", "1", "1", "1", ""}));
    model.setValue(2, "0");
    EXPECT_EQ(model.value(2), "0");
    // A refused text leaves the flag as it was. The flag is "0" at this point, so a fall back to
    // the starting "1" would be noticed.
    model.setValue(2, "yes");
    EXPECT_EQ(model.value(2), "0");
    model.setValue(2, "1");
    EXPECT_EQ(model.value(2), "1");
    // Even an allowed text is dropped when the key is no flag, and the changes to flag 2 have not
    // touched flag 1.
    model.setValue(4, "0");
    EXPECT_EQ(model.value(4), "");
    EXPECT_EQ(model.value(1), "1");
}

TEST_F(Model, HostsAnswerByTheirKind)
{
    addHosts();
    const RegistryHelper registry(roots);
    // The hosts are built by hand, without a model. The last argument is what tells Elements
    // (true) from Photoshop (false).
    const PhotoshopHost photoshop(registry, roots, "SOFTWARE\\Adobe\\Photoshop\\60.0", true, false);
    const PhotoshopHost elements(registry, roots, "SOFTWARE\\Adobe\\Photoshop Elements\\15.0", true, true);

    EXPECT_TRUE(photoshop.isPhotoshopVersion9OrLater());
    EXPECT_TRUE(photoshop.isPhotoshopVersion11OrLater());
    // 15 is more than 9 and 11, yet both answers are false: the version checks hold for Photoshop
    // itself and not for Elements, which counts its versions separately.
    EXPECT_FALSE(elements.isPhotoshopVersion9OrLater());
    EXPECT_FALSE(elements.isPhotoshopVersion11OrLater());
    EXPECT_EQ(elements.info(InfoExecutable), temp.file("apps/Elements 15/PhotoshopElementsEditor.exe"));
    EXPECT_EQ(photoshop.info(InfoExecutable), temp.file("apps/Adobe Photoshop CS6/PhotoShop.exe"));
    EXPECT_EQ(photoshop.value(InfoDisplayName), "Photoshop");
    EXPECT_EQ(elements.value(InfoDisplayName), "Elements");
    // The version comes from the last part of the key: "60.0" loses its zero fraction and gives
    // "60", while "55.5" further down keeps its fraction.
    EXPECT_EQ(photoshop.value(7), "60");
    EXPECT_EQ(photoshop.info(5), "");
    EXPECT_EQ(photoshop.value(0), "");

    // addHosts() wrote no key for 55.5, so this answer can come only from the key's path and not
    // from the store.
    const PhotoshopHost fraction(registry, roots, "SOFTWARE\\Adobe\\Photoshop\\55.5", true, false);
    EXPECT_EQ(fraction.value(7), "55.5");

    const LightroomHost lightroom(roots);
    // Compared byte for byte, the tab after the first brace included. The names between dollar
    // signs are still unfilled in this answer, so whoever uses the text has to replace them.
    const char *const golden = "s = {\tid = \"$id$\",\n"
                               "        internalName = \"$internalname$\",\n"
                               "        title = \"$title$\",\n"
                               "        type = \"ExternalEditor\",\n"
                               "        value = {\n"
                               "          externalEditingFormat = \"TIFF_None_16_ProPhotoRGB\",\n"
                               "          externalEditingFormat_dpi = 240,\n"
                               "          externalEditorFullPath  = \"$fullpath$\",\n"
                               "        },\n"
                               "        version = 0,\n"
                               "    }";
    EXPECT_EQ(lightroom.value(0), golden);
    EXPECT_EQ(lightroom.value(4), "1");
    EXPECT_EQ(lightroom.value(InfoDisplayName), "Lightroom");
    // A bare file name without a folder, where the Photoshop hosts put the recorded application
    // folder in front.
    EXPECT_EQ(lightroom.info(InfoExecutable), "Lightroom.exe");
    EXPECT_FALSE(lightroom.isPhotoshopVersion9OrLater());
}

TEST(RunningCheck, TheProductsProgramBlocksUnderItsInstalledName)
{
    struct Case
    {
        const char *what;
        std::vector<std::string> processes;
        // Product names parted by semicolons; an empty text means that no product is installed.
        const char *products;
        // Expected in the order of the products, not of the processes: "Halcyra X4" comes first
        // below although the process of Pentrel is listed before it.
        std::vector<std::string> blocking;
    };
    // The whole process name has to match, ignoring case, so "ampliro-render" does not block, nor
    // does "Ampliro 3.exe", the installed name. Two matching processes still give one entry. The
    // words "brindle fox" belong to the process name of Halcyra X4 and not to that of Pentrel, and
    // the last row swaps them to show that neither then matches.
    const Case cases[] = {
        {"running", {"bash", "ampliro"}, "Ampliro 3", {"Ampliro 3"}},
        {"other case", {"AMPLIRO"}, "Ampliro 3", {"Ampliro 3"}},
        {"two running", {"ampliro", "Ampliro"}, "Ampliro 3", {"Ampliro 3"}},
        {"its tools", {"ampliro-render", "ampliro-uninstaller", "Ampliro 3.exe", "ampliro3"}, "Ampliro 3", {}},
        {"no processes", {}, "Ampliro 3", {}},
        {"no products", {"ampliro"}, "", {}},
        {"other products by their other names", {"pentrel x64.exe", "brindle fox halcyra x4 x64.exe", "ampliro"},
         "Halcyra X4;Pentrel;Ampliro 3", {"Halcyra X4", "Pentrel", "Ampliro 3"}},
        {"prefix word only for its product", {"brindle fox pentrel x64.exe", "halcyra x4 x64.exe"},
         "Pentrel;Halcyra X4", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(displayNames(CheckRunningPrograms({}, c.processes, c.products)), c.blocking) << c.what;
}

TEST_F(Model, SelectedHostsBlockFirstWhileTheirProgramRuns)
{
    addHosts();
    // Fixed names in place of real processes. "PHOTOSHOP.EXE" differs in case from the host's
    // "PhotoShop.exe" and has to match all the same.
    InstallModel model(roots, [] { return std::vector<std::string>{"ampliro", "PHOTOSHOP.EXE"}; });
    ASSERT_EQ(model.hosts.size(), 2u); // Photoshop and Lightroom
    // Photoshop is running too, but a host blocks only once it is selected.
    EXPECT_EQ(displayNames(model.CheckRunningPrograms()), std::vector<std::string>{"Ampliro 3"});

    // selectedHosts borrows plain pointers from hosts, which keeps the ownership. Lightroom is
    // selected as well but has no process, so it must not turn up in the result.
    for (const auto &host : model.hosts)
        model.selectedHosts.push_back(host.get());
    const RunningPrograms running = model.CheckRunningPrograms();
    EXPECT_EQ(displayNames(running), (std::vector<std::string>{"Photoshop", "Ampliro 3"}));
    // Compares addresses: the result points at the model's own host and not at a copy.
    EXPECT_EQ(running.first(), model.hosts[0].get());
}

TEST_F(Model, ARunningCopyNamedLikeTheProgramBlocksUntilItEnds)
{
    // Two copies whose names differ only in case, and a tool that runs to the end of the test
    // without ever blocking.
    RunningCopy lower(temp.file("bin"), "ampliro");
    RunningCopy upper(temp.file("other"), "AMPLIRO");
    RunningCopy render(temp.file("bin"), "ampliro-render");
    ASSERT_TRUE(lower.running() && upper.running() && render.running());
    InstallModel model(roots, processesOf({&lower, &upper, &render}));

    RunningPrograms running = model.CheckRunningPrograms();
    ASSERT_EQ(displayNames(running), std::vector<std::string>{"Ampliro 3"});
    // With no host in the result, first() goes on to the standalone programs.
    EXPECT_EQ(running.first()->value(InfoDisplayName), "Ampliro 3");
    lower.stop();
    // The upper-case copy still runs, so stopping one of the two is not enough.
    EXPECT_EQ(displayNames(model.CheckRunningPrograms()), std::vector<std::string>{"Ampliro 3"});
    upper.stop();
    EXPECT_TRUE(model.CheckRunningPrograms().empty());
    // An empty result has no first entry and answers null, so a caller must check before using it.
    EXPECT_EQ(model.CheckRunningPrograms().first(), nullptr);
}

TEST_F(Model, HostsAndRunningEntriesAreFreedOnce)
{
    addHosts();
    auto model = std::make_unique<InstallModel>(roots, [] { return std::vector<std::string>{"ampliro", "photoshop.exe"}; });
    ASSERT_EQ(model->hosts.size(), 2u);
    model->selectedHosts.push_back(model->hosts[0].get());
    {
        // No expectation can see a double release; it would show as a crash or in a memory
        // checker, either when this result goes at the end of the block or when the model goes
        // below.
        RunningPrograms running = model->CheckRunningPrograms();
        EXPECT_EQ(running.hosts.size(), 1u);
        EXPECT_EQ(running.standalones.size(), 1u);
    }
    // The hosts outlive the check's result and go with the model.
    EXPECT_TRUE(model->hosts[0]->isInstalled());
    // Destroys the model through its InfoByKey base, which works only while the destructor of that
    // base is virtual.
    std::unique_ptr<InfoByKey> asInterface = std::move(model);
    asInterface.reset();
}
