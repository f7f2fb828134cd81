// The names and places an installation of the product is recorded under:
// what the install record writes and the removal steps find again.
#pragma once

#include "uninstaller/HeldFolder.h"
#include "uninstaller/SystemFolders.h"

#include <string>
#include <vector>

namespace installation {

// Folder words shared with the main program's data folders.
extern const char *const MakerFolder;       // "Brindle Fox"
extern const char *const CompanyFolder;     // "Halcyra Software"
extern const char *const ProductName;       // "Ampliro 3"

// Registry keys.
extern const char *const InstallationKeyPath; // HKCU "Software\Brindle Fox\Ampliro 3\installation"
extern const char *const ShortcutsSubkey;     // "shortcuts"
extern const char *const ServerPathsSubkey;   // "ServerPaths"
extern const char *const MakerKey;            // HKLM "Software\Brindle Fox"
extern const char *const ClassesKey;          // HKLM "Software\Classes"
extern const char *const ProductProgId;       // "BrindleFox.Ampliro.1.Image"
extern const char *const UninstallListKey;    // HKLM "...\CurrentVersion\Uninstall"
extern const char *const UninstallEntry;      // "Halcyra Software Ampliro 3"
// The extensions the product opens, in the order they are recorded.
extern const std::vector<std::string> ProductExtensions;

// Program and file names.
extern const char *const ProgramName;          // "ampliro"
extern const char *const UninstallerName;      // "ampliro-uninstaller"
extern const char *const UninstallLogName;     // "Ampliro 3 Uninstaller.log"
extern const char *const MenuEntryName;        // "ampliro.desktop"
extern const char *const UninstallerMenuEntryName;

// The value names under the shortcuts key.
extern const char *const MenuEntryValue;
extern const char *const UninstallerMenuEntryValue;

// "Software\Classes\.<extension>\OpenWithProgIds".
std::string OpenWithKey(const std::string &extension);

// The places of one installation, all derived from the uninstaller's own
// location and the user's folders. Every text is empty when the
// installation's location is not known.
struct Paths
{
    explicit Paths(const SystemRoots &roots);

    bool known() const { return !prefix.empty(); }

    std::string prefix;              // P
    std::string programFiles;        // P/lib
    std::string companyFolder;       // P/lib/Halcyra Software
    std::string uninstallLog;        // P/lib/Halcyra Software/Ampliro 3 Uninstaller.log
    std::string uninstaller;         // P/bin/ampliro-uninstaller
    std::string program;             // P/bin/ampliro
    std::string menuFolder;          // P/share/applications
    // Folders of the user (empty when the user has none).
    std::string roamingMakerFolder;  // <data>/Brindle Fox
    std::string userMenuFolder;      // <data>/applications

    // The folders the uninstaller works in, each reached from the prefix
    // or the user's data folder without following a link (see
    // FolderPlace); unknown when their anchor is.
    FolderPlace companyPlace;        // P + lib, Halcyra Software
    FolderPlace binPlace;            // P + bin
    FolderPlace menuPlace;           // P + share, applications
    FolderPlace userMenuPlace;       // <data> + applications
};

} // namespace installation
