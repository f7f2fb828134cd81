// The uninstaller's sequence with scripted answers over a sandbox
// installation recorded the way `cmake --install` records one.
#include "uninstaller/InstallRecord.h"
#include "uninstaller/Installation.h"
#include "uninstaller/ProcessList.h"
#include "uninstaller/UninstallFlow.h"

#include "UninstallerTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>

using namespace uninstallertest;

namespace {

// Answers from a script and keeps what it was shown. Each answer may do
// something first (end a program, say), as a user would before answering.
class ScriptedPrompt : public Prompt
{
public:
    struct Shown
    {
        std::string caption, text;
        Buttons buttons;
        Icon icon;
    };
    struct Step
    {
        Answer answer;
        std::function<void()> before;
    };

    Answer show(const std::string &caption, const std::string &text, Buttons buttons, Icon icon) override
    {
        shown.push_back({caption, text, buttons, icon});
        events.push_back("shown: " + text);
        if (buttons == Buttons::Ok)
            return Answer::Ok;
        if (script.empty())
            return buttons == Buttons::YesNo ? Answer::No : Answer::Cancel;
        Step step = script.front();
        script.pop_front();
        if (step.before)
            step.before();
        return step.answer;
    }

    std::deque<Step> script;
    std::vector<Shown> shown;
    std::vector<std::string> events;
};

class Flow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.valid());
        roots = sandboxRoots(temp.path());
        const installation::Paths paths(roots);
        std::vector<std::string> files;
        for (const std::string &relative : {std::string("bin/ampliro"), std::string("bin/ampliro-uninstaller"),
                                            std::string("share/Brindle Fox/Ampliro 3/Ampliro/Default.f1s")}) {
            files.push_back(paths.prefix + "/" + relative);
            ASSERT_TRUE(writeFile(files.back(), relative));
        }
        ASSERT_EQ(WriteInstallRecord({paths.prefix, "", "3.0.0", files}, roots), "");
        setup.roots = roots;
        setup.processes = [] { return std::vector<std::string>(); };
        setup.changeRefusal = [](const HeldFolder &) { return 0; };
        setup.openUrl = [this](const std::string &url) { prompt.events.push_back("opened: " + url); };
        // Everything is English unless a test says otherwise.
        language = std::make_unique<ScopedVariable>("LANGUAGE", "en");
    }

    int run(std::vector<std::string> arguments = {"ampliro-uninstaller"})
    {
        setup.arguments = std::move(arguments);
        return RunUninstaller(setup, prompt);
    }

    // The names of this test's own copies among the real processes.
    void watch(const RunningCopy &copy)
    {
        const int pid = copy.pid();
        setup.processes = [pid] {
            std::vector<std::string> names;
            for (const ProcessEntry &process : ListProcesses())
                if (process.pid == pid)
                    names.push_back(process.name);
            return names;
        };
    }

    std::vector<std::string> texts() const
    {
        std::vector<std::string> all;
        for (const auto &shown : prompt.shown)
            all.push_back(shown.text);
        return all;
    }

    TempFolder temp;
    SystemRoots roots;
    UninstallSetup setup;
    ScriptedPrompt prompt;
    std::unique_ptr<ScopedVariable> language;
};

} // namespace

TEST_F(Flow, DecliningTheQuestionChangesNothing)
{
    const auto before = snapshot(temp.path());
    EXPECT_EQ(run(), ExitDeclined);
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown[0].caption, "Uninstall");
    EXPECT_EQ(prompt.shown[0].text, "Are you sure you want to uninstall Ampliro 3?");
    EXPECT_EQ(prompt.shown[0].buttons, Prompt::Buttons::YesNo);
    EXPECT_EQ(prompt.shown[0].icon, Prompt::Icon::Question);

    EXPECT_EQ(run({"ampliro-uninstaller", "Ampliro 3 Pro", "ignored"}), ExitDeclined);
    EXPECT_EQ(prompt.shown.back().text, "Are you sure you want to uninstall Ampliro 3 Pro?");
    EXPECT_EQ(snapshot(temp.path()), before);
}

TEST_F(Flow, YesRemovesTheInstallationAndSaysSo)
{
    prompt.script = {{Prompt::Answer::Yes, nullptr}};
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(texts(), (std::vector<std::string>{"Are you sure you want to uninstall Ampliro 3?", "Uninstall Complete"}));
    EXPECT_EQ(prompt.shown.back().icon, Prompt::Icon::Information);
    EXPECT_EQ(snapshot(temp.file("prefix")), (std::map<std::string, std::string>{
                                                  {"bin", "<dir>"},
                                                  {"lib", "<dir>"},
                                                  {"share", "<dir>"},
                                                  {"share/applications", "<dir>"},
                                              }));
    // Without the regional distribution no page is opened.
    EXPECT_EQ(prompt.events.size(), 2u);
}

TEST_F(Flow, ARunningProgramIsNamedUntilItHasEnded)
{
    RunningCopy program(temp.file("elsewhere"), "ampliro");
    ASSERT_TRUE(program.running());
    watch(program);
    const auto before = snapshot(temp.file("prefix"));
    prompt.script = {{Prompt::Answer::Yes, nullptr},
                     {Prompt::Answer::Retry, nullptr},
                     {Prompt::Answer::Retry, [&] { program.stop(); }}};
    EXPECT_EQ(run(), 0);
    const std::string running = "Ampliro 3 is still running. Please quit it before uninstalling.";
    EXPECT_EQ(texts(), (std::vector<std::string>{"Are you sure you want to uninstall Ampliro 3?", running, running,
                                                 "Uninstall Complete"}));
    EXPECT_EQ(prompt.shown[1].buttons, Prompt::Buttons::RetryCancel);
    EXPECT_NE(snapshot(temp.file("prefix")), before);
    EXPECT_FALSE(exists(temp.file("prefix/bin/ampliro")));
}

TEST_F(Flow, CancelWhileTheProgramRunsChangesNothing)
{
    RunningCopy program(temp.file("elsewhere"), "AMPLIRO");
    ASSERT_TRUE(program.running());
    watch(program);
    const auto before = snapshot(temp.path());
    prompt.script = {{Prompt::Answer::Yes, nullptr}, {Prompt::Answer::Cancel, nullptr}};
    EXPECT_EQ(run(), ExitDeclined);
    EXPECT_EQ(prompt.shown.size(), 2u);
    EXPECT_EQ(snapshot(temp.path()), before);
}

TEST_F(Flow, TheChineseDistributionOpensItsPageAfterTheNotice)
{
    ScopedVariable german("LANGUAGE", "de");
    setup.distributionLocale = "zh_CN";
    prompt.script = {{Prompt::Answer::Yes, nullptr}};
    EXPECT_EQ(run(), 0);
    ASSERT_EQ(prompt.events.size(), 3u);
    EXPECT_EQ(prompt.shown[0].caption, "卸载");
    EXPECT_EQ(prompt.events[0], "shown: 您确定要卸载吗 Ampliro 3?");
    EXPECT_EQ(prompt.events[1], "shown: 卸载完成");
    EXPECT_EQ(prompt.events[2], "opened: " + LoadLocalizedString(TextRegionalWebPage, TextLanguage::Chinese));
}

TEST_F(Flow, WhatStayedIsListedAndTheExitCodeSaysSo)
{
    const std::string outside = temp.file("outside/keep.txt");
    const std::string escaping = temp.file("outside/clear\x1b[2Jscreen.txt");
    ASSERT_TRUE(writeFile(outside, "keep"));
    ASSERT_TRUE(writeFile(escaping, "keep"));
    const installation::Paths paths(roots);
    ASSERT_TRUE(writeFile(paths.uninstallLog, readFile(paths.uninstallLog) + outside + "\n" + escaping + "\n"));
    prompt.script = {{Prompt::Answer::Yes, nullptr}};
    EXPECT_EQ(run(), ExitLeftBehind);
    EXPECT_TRUE(exists(outside));
    // Something is left: the run does not say that the uninstall is
    // complete, but what became of the installation, and what stayed.
    const std::string notice = prompt.shown.back().text;
    EXPECT_EQ(notice.find("Uninstall Complete"), std::string::npos) << notice;
    EXPECT_EQ(notice.rfind("Ampliro 3 was removed. These stayed, as they are not the installation's own:\n", 0), 0u)
        << notice;
    EXPECT_NE(notice.find(outside), std::string::npos) << notice;
    // Names are shown without their control characters.
    EXPECT_NE(notice.find(temp.file("outside/clear?[2Jscreen.txt")), std::string::npos) << notice;
    EXPECT_EQ(notice.find('\x1b'), std::string::npos);
    EXPECT_EQ(prompt.shown.back().icon, Prompt::Icon::Warning);
}

namespace {

// Each way of keeping a file from being removed.
class StuckFlow : public Flow, public ::testing::WithParamInterface<StuckFile::Way>
{
};

INSTANTIATE_TEST_SUITE_P(Ways, StuckFlow,
                         ::testing::Values(StuckFile::Way::Immutable, StuckFile::Way::FolderWithoutWrite),
                         [](const ::testing::TestParamInfo<StuckFile::Way> &info) {
                             return info.param == StuckFile::Way::Immutable ? "Immutable" : "FolderWithoutWrite";
                         });

} // namespace

TEST_P(StuckFlow, AFileThatCannotBeRemovedLeavesTheUninstallNotCompleteUntilASecondRun)
{
    const installation::Paths paths(roots);
    const std::string file = temp.file("prefix/share/Brindle Fox/Ampliro 3/Ampliro/Default.f1s");
    StuckFile stuck(file, GetParam());
    if (!stuck.made())
        GTEST_SKIP() << stuck.why();
    setup.distributionLocale = "zh_CN";
    prompt.script = {{Prompt::Answer::Yes, nullptr}};
    EXPECT_EQ(run(), ExitNotComplete);
    const std::string notice = prompt.shown.back().text;
    EXPECT_EQ(notice.rfind("The uninstall is not complete.\n", 0), 0u) << notice;
    EXPECT_NE(notice.find("\n" + file + " ("), std::string::npos) << notice;
    // How to run it again.
    EXPECT_NE(notice.find("\"" + paths.uninstaller + "\""), std::string::npos) << notice;
    EXPECT_EQ(prompt.shown.back().icon, Prompt::Icon::Warning);
    // The page that follows a completed uninstall is not opened.
    EXPECT_EQ(prompt.events.back().rfind("shown: ", 0), 0u);
    EXPECT_TRUE(exists(paths.uninstaller));
    EXPECT_TRUE(exists(paths.uninstallLog));

    stuck.release();
    setup.distributionLocale = "";
    prompt.script = {{Prompt::Answer::Yes, nullptr}};
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(prompt.shown.back().text, "Uninstall Complete");
    EXPECT_EQ(snapshot(temp.file("prefix")), (std::map<std::string, std::string>{
                                                  {"bin", "<dir>"},
                                                  {"lib", "<dir>"},
                                                  {"share", "<dir>"},
                                                  {"share/applications", "<dir>"},
                                              }));
}

// The uninstaller's own file goes last of what it needs to run again. When
// its menu entry cannot go, the uninstaller stays with its record, not
// marked as finishing, and the notice offers to run it again; once the
// entry may go, that run completes.
TEST_P(StuckFlow, WhenTheUninstallersMenuEntryCannotGoTheUninstallerStaysWithItsRecord)
{
    using namespace installation;
    const Paths paths(roots);
    // The entry in a folder of its own, so that only it is kept.
    const std::string entry = paths.menuFolder + "/own/" + UninstallerMenuEntryName;
    ASSERT_TRUE(writeFile(entry, readFile(paths.menuFolder + "/" + UninstallerMenuEntryName)));
    ASSERT_EQ(::unlink((paths.menuFolder + "/" + UninstallerMenuEntryName).c_str()), 0);
    ASSERT_EQ(RegistryStore(roots).setString(RegistryTree::LocalMachine64,
                                             std::string(InstallationKeyPath) + "\\shortcuts",
                                             UninstallerMenuEntryValue, entry),
              RegistryOk);
    struct stat installed;
    ASSERT_EQ(::stat(paths.uninstaller.c_str(), &installed), 0);
    auto stuck = std::make_unique<StuckFile>(entry, GetParam());
    if (!stuck->made())
        GTEST_SKIP() << stuck->why();

    prompt.script = {{Prompt::Answer::Yes, nullptr}};
    EXPECT_EQ(run(), ExitNotComplete);
    EXPECT_TRUE(exists(entry));
    struct stat kept;
    ASSERT_EQ(::stat(paths.uninstaller.c_str(), &kept), 0);
    EXPECT_EQ(kept.st_mode, installed.st_mode);
    EXPECT_EQ(loggedFiles(roots), std::vector<std::string>{paths.uninstaller});
    const int error = GetParam() == StuckFile::Way::Immutable ? EPERM : EACCES;
    EXPECT_EQ(prompt.shown.back().text, "The uninstall is not complete.\n\nThese could not be removed:\n" + entry
                                            + " (" + std::strerror(error)
                                            + ")\n\nThe uninstaller and its record stay. Once the cause is mended, "
                                              "run it again to remove the rest:\n\""
                                            + paths.uninstaller + "\"");

    stuck.reset();
    prompt.script = {{Prompt::Answer::Yes, nullptr}};
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(prompt.shown.back().text, "Uninstall Complete");
    for (const std::string &path : {entry, paths.uninstaller, paths.companyFolder})
        EXPECT_FALSE(exists(path)) << path;
}

// The record changed while the question was open (a new installation's
// log put in its place, a line added to it): what it names now is not what
// was read, so nothing is removed, the uninstaller stays with it, and the
// run ends not complete. A second run reads it as it is now and finishes.
TEST_F(Flow, ARecordChangedWhileTheQuestionIsOpenRemovesNothingUntilASecondRun)
{
    const installation::Paths paths(roots);
    const std::string outside = temp.file("outside/not-ours.txt");
    struct Case
    {
        const char *what;
        std::function<bool(const std::string &log)> change;
        int secondExit;
    };
    const Case cases[] = {
        {"replaced by a copy of itself",
         [&](const std::string &log) {
             const std::string copy = temp.file("copy.log");
             return writeFile(copy, readFile(log)) && ::rename(copy.c_str(), log.c_str()) == 0;
         },
         0},
        {"a line added",
         [&](const std::string &log) { return writeFile(log, readFile(log) + outside + "\n"); },
         ExitLeftBehind},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        ASSERT_TRUE(writeFile(outside, "not ours"));
        std::map<std::string, std::string> before;
        prompt.shown.clear();
        prompt.script = {{Prompt::Answer::Yes, [&] {
                              ASSERT_TRUE(c.change(paths.uninstallLog));
                              before = snapshot(temp.path());
                          }}};
        EXPECT_EQ(run(), ExitNotComplete);
        EXPECT_EQ(texts(), (std::vector<std::string>{
                               "Are you sure you want to uninstall Ampliro 3?",
                               "The uninstall is not complete.\n\nThe record of the installation, " + paths.uninstallLog
                                   + ", was changed while the uninstaller asked, so nothing was removed. Run the "
                                     "uninstaller again to remove what the record names now:\n\""
                                   + paths.uninstaller + "\""}));
        EXPECT_EQ(snapshot(temp.path()), before);

        prompt.script = {{Prompt::Answer::Yes, nullptr}};
        EXPECT_EQ(run(), c.secondExit);
        // "Uninstall Complete" only when nothing is left.
        const std::string notice = c.secondExit == 0 ? "Uninstall Complete" : "Ampliro 3 was removed. These stayed";
        EXPECT_EQ(prompt.shown.back().text.rfind(notice, 0), 0u) << prompt.shown.back().text;
        EXPECT_EQ(snapshot(temp.file("prefix")), (std::map<std::string, std::string>{
                                                      {"bin", "<dir>"},
                                                      {"lib", "<dir>"},
                                                      {"share", "<dir>"},
                                                      {"share/applications", "<dir>"},
                                                  }));
        EXPECT_EQ(readFile(outside), "not ours");
    }
}

TEST_F(Flow, WithoutAnInstallationNothingIsAsked)
{
    const installation::Paths paths(roots);
    ASSERT_EQ(::unlink(paths.uninstallLog.c_str()), 0);
    const auto before = snapshot(temp.path());
    EXPECT_EQ(run(), ExitNoInstallation);
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown[0].buttons, Prompt::Buttons::Ok);
    EXPECT_NE(prompt.shown[0].text.find(paths.prefix), std::string::npos);
    EXPECT_EQ(snapshot(temp.path()), before);

    setup.roots.executable.clear();
    EXPECT_EQ(run(), ExitNoInstallation);
    EXPECT_EQ(prompt.shown.size(), 2u);
}

// A run killed after its log went leaves the uninstaller marked. The next
// run asks as ever and finishes. Should a log come while it asks (a new
// installation's), the run removes nothing, and the one after reads that
// log.
TEST_F(Flow, AnUninstallerLeftMarkedWithoutItsLogFinishesUnlessALogCame)
{
    const installation::Paths paths(roots);
    const std::string newLog = readFile(paths.uninstallLog);
    for (const bool logCame : {false, true}) {
        SCOPED_TRACE(logCame ? "a log came while it asked" : "no log came");
        SetUp();
        // What a run killed at the end leaves: the uninstaller, marked, and
        // the registry's folder in the company folder.
        ASSERT_EQ(::unlink(paths.uninstallLog.c_str()), 0);
        ASSERT_EQ(::unlink(RegistryStore(roots).filePath(RegistryTree::LocalMachine64).c_str()), 0);
        for (const std::string &entry : {paths.menuFolder + "/ampliro.desktop",
                                         paths.menuFolder + "/ampliro-uninstaller.desktop", paths.program})
            ASSERT_EQ(::unlink(entry.c_str()), 0) << entry;
        std::filesystem::remove_all(temp.file("prefix/share/Brindle Fox"));
        ASSERT_EQ(::chmod(paths.uninstaller.c_str(), 01755), 0);
        prompt.shown.clear();
        prompt.script = {{Prompt::Answer::Yes, [&] {
                              if (logCame) {
                                  ASSERT_TRUE(writeFile(paths.uninstallLog, newLog));
                              }
                          }}};
        if (!logCame) {
            EXPECT_EQ(run(), 0);
            EXPECT_EQ(texts(), (std::vector<std::string>{"Are you sure you want to uninstall Ampliro 3?",
                                                          "Uninstall Complete"}));
            EXPECT_EQ(snapshot(temp.file("prefix")), (std::map<std::string, std::string>{
                                                          {"bin", "<dir>"},
                                                          {"lib", "<dir>"},
                                                          {"share", "<dir>"},
                                                          {"share/applications", "<dir>"},
                                                      }));
            continue;
        }
        EXPECT_EQ(run(), ExitNotComplete);
        EXPECT_NE(prompt.shown.back().text.find("was changed while the uninstaller asked"), std::string::npos)
            << prompt.shown.back().text;
        EXPECT_TRUE(exists(paths.uninstaller));
        EXPECT_EQ(readFile(paths.uninstallLog), newLog);
        prompt.script = {{Prompt::Answer::Yes, nullptr}};
        EXPECT_EQ(run(), 0);
        EXPECT_FALSE(exists(paths.uninstaller));
        EXPECT_FALSE(exists(paths.companyFolder));
    }
}

// Why the installation cannot be changed decides what the user is told. A
// missing right is a matter of who runs the uninstaller: use sudo (220). A
// file system that refuses every change refuses it to root as well: it is
// named with the system's reason, and the uninstall is not complete (3),
// to be run again once the cause is mended. Either way nothing is asked
// and nothing changes.
TEST_F(Flow, WhyTheInstallationCannotBeChangedDecidesTheMessageAndTheExitCode)
{
    const installation::Paths paths(roots);
    const std::string administrator = LoadLocalizedString(TextNotAdministrator, TextLanguage::English);
    struct Case
    {
        int error;
        bool superUser;
        int exitCode;
        const char *reason; // none: the administrator message
    };
    const Case cases[] = {
        {EACCES, false, ExitNotAllowed, nullptr},
        {EPERM, false, ExitNotAllowed, nullptr},
        {EACCES, true, ExitNotAllowed, nullptr},
        // The superuser refused: the folder is marked immutable, and sudo
        // would not help.
        {EPERM, true, ExitNotComplete, "Operation not permitted"},
        {EROFS, false, ExitNotComplete, "Read-only file system"},
        {EROFS, true, ExitNotComplete, "Read-only file system"},
        {ENOSPC, false, ExitNotComplete, "No space left on device"},
        {EDQUOT, false, ExitNotComplete, "Disk quota exceeded"},
    };
    const auto before = snapshot(temp.path());
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(std::strerror(c.error)) + (c.superUser ? " (superuser)" : ""));
        setup.superUser = c.superUser;
        bool askedOfTheCompanyFolder = false;
        setup.changeRefusal = [&](const HeldFolder &folder) {
            askedOfTheCompanyFolder = folder.sameFolderAs(paths.companyFolder);
            return c.error;
        };
        prompt.shown.clear();
        EXPECT_EQ(run(), c.exitCode);
        EXPECT_TRUE(askedOfTheCompanyFolder);
        ASSERT_EQ(prompt.shown.size(), 1u);
        EXPECT_EQ(prompt.shown[0].icon, Prompt::Icon::Error);
        const std::string &text = prompt.shown[0].text;
        if (c.reason) {
            EXPECT_EQ(text, "Ampliro 3 cannot be uninstalled now: its folder " + paths.companyFolder
                                + " cannot be changed (" + c.reason
                                + "). Nothing was removed. Once the cause is mended, run the uninstaller again:\n\""
                                + paths.uninstaller + "\"");
        } else {
            EXPECT_EQ(text, administrator + "\n\nsudo \"" + paths.uninstaller + "\"");
        }
        EXPECT_EQ(snapshot(temp.path()), before);
    }
}

TEST_F(Flow, TheSystemCheckRefusesAFolderThisUserCannotWrite)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may write everywhere";
    char name[] = "ampliro-uninstaller";
    char *argv[] = {name, nullptr};
    const UninstallSetup system = SystemUninstallSetup(1, argv);
    const installation::Paths paths(roots);
    int error = 0;
    const HeldFolder company = HeldFolder::open(paths.companyFolder, &error);
    ASSERT_TRUE(company.valid()) << std::strerror(error);
    ASSERT_EQ(::chmod(paths.companyFolder.c_str(), 0555), 0);
    EXPECT_EQ(system.changeRefusal(company), EACCES);
    setup.changeRefusal = system.changeRefusal;
    EXPECT_EQ(run(), ExitNotAllowed);
    ASSERT_EQ(::chmod(paths.companyFolder.c_str(), 0755), 0);
    EXPECT_EQ(system.changeRefusal(company), 0);
}

// A log that someone with write access to its folder has edited. Each case
// runs on a sandbox of its own: an installation under "prefix" and, beside
// it, a canary tree with empty folders, which the folder clean-up would take
// if any line led it there. Links inside the installation point into the
// canary at each depth. Every tampered line must be refused and named, the
// run must end with 1, and the canary must be exactly as it was; the
// installation's own files still go.
TEST(TamperedLog, EveryTamperedLineIsRefusedNamedAndTheOutsideStays)
{
    struct Case
    {
        const char *what;
        // "P" is the prefix, "C" the canary folder, "D" the user's data folder.
        std::string line;
        // The line as the report shows it, when not as written: control
        // characters become "?", and a name is cut to 200 bytes at the start
        // of a character, with "…".
        std::string shown = std::string();
    };
    const std::string megabyteLine = "/" + std::string(1 << 20, 'a');
    std::string longAccented = "/";
    for (int i = 0; i < 150; ++i)
        longAccented += "é";
    const Case cases[] = {
        {"climbs out and back in", "P/share/Brindle Fox/../../../C/sub/../../P/bin/ampliro"},
        {"climbs through a linked folder", "P/share/Brindle Fox/L3/EMPTY/../../x"},
        {"climbs out of the prefix", "P/../C/precious.txt"},
        {"climbs out of the data folder", "D/Brindle Fox/../../../../C/precious.txt"},
        {"absolute, outside", "C/precious.txt"},
        {"relative", "C/precious.txt"},
        {"linked folder at depth 1", "P/L1/precious.txt"},
        {"linked folder at depth 2", "P/share/L2/deep/a/b/file.txt"},
        {"linked folder at depth 3", "P/share/Brindle Fox/L3/Brindle Fox/EMPTY/gone"},
        {"linked folder at depth 4", "P/share/Brindle Fox/Ampliro 3/L4/sub/x"},
        {"linked maker's folder of the user", "D/Brindle Fox/precious.txt"},
        {"data folder outside the maker's folder", "D/elsewhere.txt"},
        {"a folder", "P/share/Brindle Fox/Ampliro 3"},
        {"the prefix itself", "P"},
        {"not UTF-8", "P/bin/\xff\xfe"},
        {"binary garbage", std::string("\x01\x02garbage\x7f", 11), "??garbage??"},
        {"a megabyte long", megabyteLine, "/" + std::string(199, 'a') + "…"},
        // 1 + 99 * 2 bytes, as the 100th "é" would end past 200.
        {"long, with two-byte characters", longAccented,
         "/ééééééééééééééééééééééééééééééééééééééééééééééééééééééééééééééééééééééééééééééééééééééééééééééééééé…"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder temp;
        ASSERT_TRUE(temp.valid());
        const SystemRoots roots = sandboxRoots(temp.path());
        const installation::Paths paths(roots);
        const std::string prefix = paths.prefix;
        const std::string canary = temp.file("C");
        std::vector<std::string> files;
        for (const char *relative : {"bin/ampliro", "share/Brindle Fox/Ampliro 3/Ampliro/Default.f1s"}) {
            files.push_back(prefix + "/" + relative);
            ASSERT_TRUE(writeFile(files.back(), relative));
        }
        ASSERT_EQ(WriteInstallRecord({prefix, "", "3.0.0", files}, roots), "");
        for (const char *folder : {"C/sub", "C/EMPTY", "C/Brindle Fox/EMPTY", "C/deep/a/b"})
            ASSERT_TRUE(std::filesystem::create_directories(temp.file(folder))) << folder;
        ASSERT_TRUE(writeFile(temp.file("C/precious.txt"), "precious"));
        ASSERT_TRUE(writeFile(temp.file("C/deep/a/b/file.txt"), "precious"));
        ASSERT_TRUE(writeFile(temp.file("home/.local/share/elsewhere.txt"), "the user's"));
        for (const char *link : {"prefix/L1", "prefix/share/L2", "prefix/share/Brindle Fox/L3",
                                 "prefix/share/Brindle Fox/Ampliro 3/L4", "home/.local/share/Brindle Fox"})
            ASSERT_EQ(::symlink(canary.c_str(), temp.file(link).c_str()), 0) << link;

        std::string line = c.line;
        if (std::string(c.what) != "relative") {
            if (line.compare(0, 1, "P") == 0)
                line = prefix + line.substr(1);
            else if (line.compare(0, 1, "C") == 0)
                line = canary + line.substr(1);
            else if (line.compare(0, 1, "D") == 0)
                line = roots.dataHome + line.substr(1);
        }
        ASSERT_TRUE(writeFile(paths.uninstallLog, readFile(paths.uninstallLog) + line + "\n"));
        std::map<std::string, std::string> before = snapshot(canary);
        before["."] = "precious";
        before["elsewhere"] = readFile(temp.file("home/.local/share/elsewhere.txt"));

        UninstallSetup setup;
        setup.roots = roots;
        setup.processes = [] { return std::vector<std::string>(); };
        setup.changeRefusal = [](const HeldFolder &) { return 0; };
        setup.arguments = {"ampliro-uninstaller"};
        ScriptedPrompt prompt;
        prompt.script = {{Prompt::Answer::Yes, nullptr}};
        ScopedVariable english("LANGUAGE", "en");
        EXPECT_EQ(RunUninstaller(setup, prompt), ExitLeftBehind);

        std::map<std::string, std::string> after = snapshot(canary);
        after["."] = exists(canary) ? "precious" : "gone";
        after["elsewhere"] = readFile(temp.file("home/.local/share/elsewhere.txt"));
        EXPECT_EQ(after, before);
        const std::string notice = prompt.shown.back().text;
        const std::string shownLine = c.shown.empty() ? line : c.shown;
        EXPECT_NE(notice.find("\n" + shownLine + " ("), std::string::npos) << notice.substr(0, 2000);
        std::istringstream noticeLines(notice);
        for (std::string noticeLine; std::getline(noticeLines, noticeLine);)
            EXPECT_LE(noticeLine.size(), 2 * ReportedNameLength) << noticeLine.substr(0, 2000);
        for (const std::string &file : files)
            EXPECT_FALSE(exists(file)) << file;
        EXPECT_FALSE(exists(prefix + "/share/Brindle Fox/Ampliro 3/Ampliro"));
    }
}

TEST(TerminalPrompt, AnswersAreReadAsTypedAndTheEndOfInputDeclines)
{
    struct Case
    {
        Prompt::Buttons buttons;
        std::string input;
        Prompt::Answer answer;
    };
    const Case cases[] = {
        {Prompt::Buttons::YesNo, "y\n", Prompt::Answer::Yes},
        {Prompt::Buttons::YesNo, " YES \n", Prompt::Answer::Yes},
        {Prompt::Buttons::YesNo, "yes please\n", Prompt::Answer::No},
        {Prompt::Buttons::YesNo, "n\n", Prompt::Answer::No},
        {Prompt::Buttons::YesNo, "", Prompt::Answer::No},
        {Prompt::Buttons::RetryCancel, "r\n", Prompt::Answer::Retry},
        {Prompt::Buttons::RetryCancel, "Retry", Prompt::Answer::Retry},
        {Prompt::Buttons::RetryCancel, "y\n", Prompt::Answer::Cancel},
        {Prompt::Buttons::RetryCancel, "", Prompt::Answer::Cancel},
        {Prompt::Buttons::Ok, "y\n", Prompt::Answer::Ok},
    };
    for (const Case &c : cases) {
        std::istringstream in(c.input);
        std::ostringstream out;
        TerminalPrompt prompt(in, out);
        EXPECT_EQ(prompt.show("Uninstall", "Question?", c.buttons, Prompt::Icon::Question), c.answer) << c.input;
        EXPECT_EQ(out.str().rfind("Question?", 0), 0u);
        // A notice reads nothing: what was typed stays for the next question.
        if (c.buttons == Prompt::Buttons::Ok) {
            EXPECT_EQ(in.tellg(), 0);
        }
    }

    // Answers from a pipe are written out, as a terminal would echo them.
    std::istringstream in("y\nr\n");
    std::ostringstream out;
    TerminalPrompt piped(in, out, false);
    piped.show("Uninstall", "Sure?", Prompt::Buttons::YesNo, Prompt::Icon::Question);
    piped.show("Uninstall", "Still running.", Prompt::Buttons::RetryCancel, Prompt::Icon::Question);
    piped.show("Uninstall", "Done.", Prompt::Buttons::Ok, Prompt::Icon::Information);
    EXPECT_EQ(out.str(), "Sure? [y/N] y\nStill running. [r = retry / C = cancel] r\nDone.\n");
}
