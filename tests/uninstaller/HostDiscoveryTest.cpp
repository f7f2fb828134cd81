// Finding Photoshop versions in a test store and Lightroom in test folders.
#include "uninstaller/HostDiscovery.h"
#include "uninstaller/LightroomHost.h"
#include "uninstaller/PhotoshopHost.h"

#include "UninstallerTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace uninstallertest;

namespace {

// Checks host discovery against a temporary folder tree and a registry store addressed through the
// same roots. The fixture derives the roots from its temporary folder; a test then writes version
// keys and folders before it asks for hosts. Some tests go through BuildHostList, which filters,
// orders and merges what it finds, while others construct a PhotoshopHost or LightroomHost
// directly to check one host's paths and name. Paths are read through info() by number: 0 is the
// plug-in folder, 1 the panels, 2 the scripts, 3 the Lightroom folder and 6 the application
// folder.
const std::string photoshopKey = "SOFTWARE\\Adobe\\Photoshop";

class HostDiscovery : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body, so no test runs on roots that
        // were never set.
        ASSERT_TRUE(temp.valid());
        roots = sandboxRoots(temp.path());
    }

    RegistryHelper registry() const { return RegistryHelper(roots); }
    std::string folder(const std::string &relative, bool create = true) const
    {
        const std::string path = temp.file(relative);
        if (create)
            std::filesystem::create_directories(path);
        return path;
    }

    // A Photoshop version in the 64-bit view with its two folders.
    void addVersion(const std::string &version, const std::string &plugins, const std::string &application,
                    const std::string &key = photoshopKey)
    {
        const RegistryStore store(roots);
        // A failed ASSERT leaves only this helper, and the calling test goes on. Writing a version
        // a second time replaces its paths, which the tests that reuse 120.0 depend on.
        ASSERT_EQ(store.setString(RegistryTree::LocalMachine64, key + "\\" + version, "PluginPath", plugins), 0);
        ASSERT_EQ(store.setString(RegistryTree::LocalMachine64, key + "\\" + version, "ApplicationPath", application),
                  0);
    }

    std::vector<std::string> pluginFolders(const HostList &hosts) const
    {
        std::vector<std::string> folders;
        for (const auto &host : hosts)
            folders.push_back(host->info(0));
        return folders;
    }

    TempFolder temp;
    SystemRoots roots;
};

} // namespace

TEST_F(HostDiscovery, VersionsAreTriedGreatestNameFirstWithinTheirRange)
{
    // Every version gets existing folders, so a missing one in the result was dropped for its
    // version and not for its path.
    for (const char *version : {"60.0", "55.0", "120.0", "12.0", "50.5", "not a number"})
        addVersion(version, folder(std::string("ps/") + version + "/Plug-ins"),
                   folder(std::string("apps/Photoshop ") + version));
    // The 32-bit view is not searched.
    ASSERT_EQ(RegistryStore(roots).setString(RegistryTree::LocalMachine32, photoshopKey + "\\70.0", "PluginPath",
                                             folder("ps/32/Plug-ins")),
              0);

    const HostList hosts = BuildHostList(registry(), roots);
    // The order is that of text, not of numbers: "60.0" comes before "120.0" because '6' sorts
    // after '1'. 55.0, 50.5, 12.0 and the name that is no number fall outside the range.
    EXPECT_EQ(pluginFolders(hosts),
              (std::vector<std::string>{temp.file("ps/60.0/Plug-ins"), temp.file("ps/120.0/Plug-ins")}));
    for (const auto &host : hosts)
        EXPECT_TRUE(host->is64Bit());
}

TEST_F(HostDiscovery, VersionsSharingAPluginFolderAreOneHost)
{
    const std::string shared = folder("ps/shared/Plug-ins");
    addVersion("60.0", shared, folder("apps/Photoshop 60"));
    addVersion("130.0", shared, folder("apps/Photoshop 130"));
    const HostList hosts = BuildHostList(registry(), roots);
    ASSERT_EQ(hosts.size(), 1u);
    // 60.0 is tried before 130.0, again by text order, so the first version tried keeps the shared
    // folder and supplies the application path.
    EXPECT_EQ(hosts[0]->info(6), temp.file("apps/Photoshop 60"));
}

TEST_F(HostDiscovery, RecentReleasesUseTheSharedPluginFolder)
{
    const std::string sharedFolder = folder("prefix/lib/Common Files/Adobe/Plug-Ins/CC");
    struct Case
    {
        const char *application;
        bool shared;
    };
    // The application folder's name decides: CC 2015 keeps its own plug-in folder while CC 2015.5
    // uses the shared one, and a 2020 release counts only with "Adobe" in front.
    const Case cases[] = {
        {"Adobe Photoshop CC 2017", true},
        {"Adobe Photoshop CC 2015", false},
        {"Adobe Photoshop CC 2015.5", true},
        {"Adobe Photoshop 2020", true},
        {"Adobe Photoshop CS6", false},
        {"Photoshop 2020", false},
    };
    const std::string own = folder("ps/own/Plug-ins");
    for (const Case &c : cases) {
        // The application folder is only named, never created, so isInstalled() below cannot
        // depend on it being there.
        addVersion("120.0", own, temp.file(std::string("apps/") + c.application));
        const PhotoshopHost host(registry(), roots, photoshopKey + "\\120.0", true, false);
        EXPECT_EQ(host.info(0), c.shared ? sharedFolder + "/" : own) << c.application;
        EXPECT_TRUE(host.isInstalled()) << c.application;
    }

    // Without a known installation folder there is no shared folder to use.
    addVersion("120.0", own, temp.file("apps/Adobe Photoshop CC 2017"));
    // Only the host gets the roots without an executable. The registry helper keeps the complete
    // ones, so the version's key can still be read.
    SystemRoots unknown = roots;
    unknown.executable.clear();
    const PhotoshopHost host(RegistryHelper(RegistryStore(roots), true), unknown, photoshopKey + "\\120.0", true,
                             false);
    EXPECT_EQ(host.info(0), "");
    // The version's own plug-in folder exists, yet the host does not fall back to it.
    EXPECT_FALSE(host.isInstalled());
}

TEST_F(HostDiscovery, ShortApplicationFolderNamesGiveAVersionName)
{
    struct Case
    {
        const char *key;
        const char *version;
        bool is64Bit, isElements;
        const char *application;
        const char *displayName;
    };
    // A folder name of fewer than six characters gives way to a name made from the version, which
    // alone gains the "(64 bit)" ending. "Fotos" has five and is replaced, "Fotosh" has six and
    // stays. "Fötoś" is five characters but seven bytes in UTF-8, so the length must be counted in
    // characters.
    const Case cases[] = {
        {"SOFTWARE\\Adobe\\Photoshop", "60.0", true, false, "apps/PS", "Adobe Photoshop CS6 (64 bit)"},
        {"SOFTWARE\\Adobe\\Photoshop", "55.0", false, false, "apps/PS", "Adobe Photoshop CS5.5"},
        {"SOFTWARE\\Adobe\\Photoshop", "12.0", true, false, "apps/PS", "Adobe Photoshop CS5 (64 bit)"},
        {"SOFTWARE\\Adobe\\Photoshop Elements", "15.0", true, true, "apps/PSE", "Adobe Photoshop Elements 15.0 (64 bit)"},
        {"SOFTWARE\\Adobe\\Photoshop", "60.0", true, false, "apps/Adobe Photoshop CS6", "Adobe Photoshop CS6"},
        {"SOFTWARE\\Adobe\\Photoshop", "60.0", true, false, "apps/Fotos", "Adobe Photoshop CS6 (64 bit)"},
        {"SOFTWARE\\Adobe\\Photoshop", "60.0", true, false, "apps/Fötoś", "Adobe Photoshop CS6 (64 bit)"},
        {"SOFTWARE\\Adobe\\Photoshop", "60.0", true, false, "apps/Fotosh", "Fotosh"},
    };
    const RegistryStore store(roots);
    for (const Case &c : cases) {
        const std::string key = std::string(c.key) + "\\" + c.version;
        // The path has to be written to the view that matches the flag handed to the host.
        const RegistryTree tree = c.is64Bit ? RegistryTree::LocalMachine64 : RegistryTree::LocalMachine32;
        const std::string application = temp.file(c.application);
        // Elements keeps its path in a subkey called ApplicationPath, other versions in a value of
        // that name on the version key itself.
        if (c.isElements) {
            ASSERT_EQ(store.setString(tree, key + "\\ApplicationPath", "", application), 0);
        } else {
            ASSERT_EQ(store.setString(tree, key, "ApplicationPath", application), 0);
        }
        const PhotoshopHost host(registry(), roots, key, c.is64Bit, c.isElements);
        EXPECT_EQ(host.displayName(), c.displayName) << c.application << " " << c.version;
        EXPECT_EQ(host.info(6), application);
    }
}

TEST_F(HostDiscovery, PanelsAndScriptsLieBesideThePluginFolder)
{
    const std::string plugins = folder("X/Plug-ins");
    // The trailing slash must not count as a further path level: the scripts folder is still found
    // from X, the parent of Plug-ins, and the panels path gets no double slash.
    addVersion("60.0", plugins + "/", temp.file("apps/Photoshop 60"));
    const PhotoshopHost photoshop(registry(), roots, photoshopKey + "\\60.0", true, false);
    EXPECT_EQ(photoshop.info(1), temp.file("X/Plug-ins/Panels"));
    // Neither Panels nor Presets/Scripts was created, so these paths are worked out without
    // checking that they exist.
    EXPECT_EQ(photoshop.info(2), temp.file("X/Presets/Scripts"));

    const RegistryStore store(roots);
    const std::string elementsKey = "SOFTWARE\\Adobe\\Photoshop Elements\\15.0";
    ASSERT_EQ(store.setString(RegistryTree::LocalMachine64, elementsKey + "\\PluginPath", "", plugins), 0);
    ASSERT_EQ(store.setString(RegistryTree::LocalMachine64, elementsKey + "\\ApplicationPath", "",
                              temp.file("apps/Elements 15")),
              0);
    const PhotoshopHost elements(registry(), roots, elementsKey, true, true);
    EXPECT_TRUE(elements.isInstalled());
    EXPECT_EQ(elements.info(0), plugins);
    EXPECT_EQ(elements.info(1), "");
    EXPECT_EQ(elements.info(2), "");
}

TEST_F(HostDiscovery, HostsWithoutTheirPluginFolderAreDropped)
{
    // 60.0 is within the accepted range, as the first test shows, so here its missing plug-in
    // folder is what drops it. An existing application folder does not make up for that.
    addVersion("60.0", temp.file("ps/missing/Plug-ins"), folder("apps/Photoshop 60"));
    addVersion("70.0", "/ps", folder("apps/Photoshop 70"));
    addVersion("80.0", "", folder("apps/Photoshop 80"));
    EXPECT_TRUE(BuildHostList(registry(), roots).empty());
}

TEST_F(HostDiscovery, LightroomIsFoundInTheUsersAndEveryProfilesData)
{
    // Ben's profile gets no Lightroom folder and must be passed over without ending the search
    // before carla's.
    for (const char *profile : {"anna", "ben", "carla"})
        folder(std::string("profiles/") + profile + "/.local/share");
    folder("profiles/anna/.local/share/Adobe/Lightroom");
    folder("profiles/carla/.local/share/Adobe/Lightroom");
    // A plain file among the profiles must not disturb the search either.
    ASSERT_TRUE(writeFile(temp.file("profiles/not-a-folder"), "x"));
    folder("home/.local/share/Adobe/Lightroom");

    const HostList hosts = BuildHostList(registry(), roots);
    // The user's own folder and those of the profiles together make one host, not three.
    ASSERT_EQ(hosts.size(), 1u);
    // The pointer is borrowed from the list, so it is valid only while hosts lives.
    const auto *lightroom = dynamic_cast<const LightroomHost *>(hosts[0].get());
    ASSERT_NE(lightroom, nullptr);
    EXPECT_EQ(lightroom->lightroomFolder(), temp.file("home/.local/share/Adobe/Lightroom"));
    EXPECT_EQ(lightroom->info(3), lightroom->lightroomFolder());
    std::vector<std::string> users = lightroom->userLightroomFolders();
    // Directory listings come in no fixed order, so the folders are sorted before they are
    // compared.
    std::sort(users.begin(), users.end());
    EXPECT_EQ(users, (std::vector<std::string>{temp.file("profiles/anna/.local/share/Adobe/Lightroom"),
                                                temp.file("profiles/carla/.local/share/Adobe/Lightroom")}));
    EXPECT_EQ(lightroom->displayName(), "Adobe Lightroom Classic");
    EXPECT_TRUE(lightroom->is64Bit());

    // A profile's folder alone is enough; nothing at all is no host.
    std::filesystem::remove_all(temp.file("home/.local/share/Adobe"));
    // Built anew after the user's folder is gone, this host has only anna's and carla's folders to
    // find.
    const LightroomHost profilesOnly(roots);
    EXPECT_TRUE(profilesOnly.isInstalled());
    EXPECT_EQ(profilesOnly.lightroomFolder(), "");
    std::filesystem::remove_all(temp.file("profiles"));
    EXPECT_TRUE(BuildHostList(registry(), roots).empty());
}
