// Where the uninstaller finds the installation and the user's folders, and
// the splitting of a list text at a delimiter.
#pragma once

#include <string>
#include <vector>

// The outside facts that every folder of the uninstaller is derived from,
// gathered in one place so that tests can point all of them into a sandbox.
struct SystemRoots
{
    // The running uninstaller, <prefix>/bin/ampliro-uninstaller; empty when
    // it cannot be told.
    std::string executable;
    // The user's data folder ($XDG_DATA_HOME, else ~/.local/share): the main
    // program's roaming data folder.
    std::string dataHome;
    // The user's configuration folder ($XDG_CONFIG_HOME, else ~/.config).
    std::string configHome;
    // The folder holding every user's home folder.
    std::string profilesFolder = "/home";
    // The uninstaller acts as the 32-bit program on a 64-bit system, so both
    // registry views exist. Tests turn it off for the single-view rules.
    bool wow64 = true;

    // The roots of this process: /proc/self/exe and the XDG variables. An
    // XDG variable that is empty or not absolute is ignored, as the XDG
    // rules say; without HOME its default is empty.
    static SystemRoots fromEnvironment();
};

// Whether both registry views exist (see SystemRoots::wow64).
bool IsWow64(const SystemRoots &roots);

// The folder beside the installation's programs that holds the maker's
// folder: <prefix>/lib, the prefix being the folder above the one holding
// the uninstaller. Empty when the uninstaller's location is not known.
std::string ProgramFilesFolder(const SystemRoots &roots);

// The special folder with that id; only 26, the user's roaming data folder,
// is known here. Other ids give an empty text.
enum SpecialFolderId : int { SpecialFolderRoamingData = 26 };
std::string SpecialFolderPath(const SystemRoots &roots, int id);

// Appends to list the pieces of text between occurrences of the non-empty
// delimiter, empty pieces included; an empty text appends nothing. The
// list is not emptied first.
void SplitText(const std::string &text, const std::string &delimiter, std::vector<std::string> &list);
