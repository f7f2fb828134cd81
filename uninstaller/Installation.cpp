// The installation's names and places.
#include "uninstaller/Installation.h"

#include "uninstaller/PathComponents.h"

namespace installation {

// Holds the fixed names of the product and turns them into the full paths of one installation. The
// Paths constructor starts from the program files folder that the given roots lead to, takes its
// parent as the prefix and builds the other installation paths below these two. The user's folders
// come from dataHome alone, so they can be set while the prefix is unknown.
const char *const MakerFolder = "Brindle Fox";
const char *const CompanyFolder = "Halcyra Software";
const char *const ProductName = "Ampliro 3";

// Spelled out in full, not built from MakerFolder and ProductName, so a change of those names has
// to be made here too.
const char *const InstallationKeyPath = "Software\\Brindle Fox\\Ampliro 3\\installation";
const char *const ShortcutsSubkey = "shortcuts";
const char *const ServerPathsSubkey = "ServerPaths";
const char *const MakerKey = "Software\\Brindle Fox";
const char *const ClassesKey = "Software\\Classes";
const char *const ProductProgId = "BrindleFox.Ampliro.1.Image";
const char *const UninstallListKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const char *const UninstallEntry = "Halcyra Software Ampliro 3";
// Written without a dot, which OpenWithKey adds: "jpg" gives
// Software\Classes\.jpg\OpenWithProgIds.
const std::vector<std::string> ProductExtensions = {"jpeg", "jpg", "tiff", "tif"};

const char *const ProgramName = "ampliro";
const char *const UninstallerName = "ampliro-uninstaller";
const char *const UninstallLogName = "Ampliro 3 Uninstaller.log";
const char *const MenuEntryName = "ampliro.desktop";
const char *const UninstallerMenuEntryName = "ampliro-uninstaller.desktop";

const char *const MenuEntryValue = "menu entry";
const char *const UninstallerMenuEntryValue = "uninstaller menu entry";

std::string OpenWithKey(const std::string &extension)
{
    return std::string(ClassesKey) + "\\." + extension + "\\OpenWithProgIds";
}

namespace {

std::string joined(const std::string &folder, const std::string &relative)
{
    // An unknown folder keeps what lies below it unknown; otherwise "bin/ampliro" alone would pass
    // for a relative path.
    if (folder.empty())
        return std::string();
    PathComponents path(folder);
    path.append(relative);
    return path.toString();
}

} // namespace

Paths::Paths(const SystemRoots &roots)
{
    programFiles = ProgramFilesFolder(roots);
    if (!programFiles.empty()) {
        // The prefix is one level up: /opt/ampliro/lib gives /opt/ampliro.
        PathComponents folder(programFiles);
        folder.removeLast();
        prefix = folder.toString();
    }
    companyFolder = joined(programFiles, CompanyFolder);
    uninstallLog = joined(companyFolder, UninstallLogName);
    uninstaller = joined(prefix, std::string("bin/") + UninstallerName);
    program = joined(prefix, std::string("bin/") + ProgramName);
    menuFolder = joined(prefix, "share/applications");
    roamingMakerFolder = joined(roots.dataHome, MakerFolder);
    userMenuFolder = joined(roots.dataHome, "applications");

    if (!prefix.empty()) {
        // The folder's name is taken from programFiles, so companyPlace and companyFolder lead to
        // the same place.
        const std::string lib = PathComponents(programFiles).lastComponent();
        companyPlace = FolderPlace(prefix, {lib, CompanyFolder});
        binPlace = FolderPlace(prefix, {"bin"});
        menuPlace = FolderPlace(prefix, {"share", "applications"});
    }
    if (!roots.dataHome.empty())
        userMenuPlace = FolderPlace(roots.dataHome, {"applications"});
}

} // namespace installation
