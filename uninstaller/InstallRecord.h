// The record an installation leaves for the uninstaller: the log of
// installed files, the menu entries and their registry values, the file
// associations and the uninstall entry.
#pragma once

#include "uninstaller/SystemFolders.h"

#include <string>
#include <vector>

struct InstallRecordRequest
{
    // The installation's final, absolute prefix (without DESTDIR).
    std::string prefix;
    // A staging root the files were installed below, or empty.
    std::string destdir;
    std::string version;
    // Every installed file as the install step names it (DESTDIR included).
    std::vector<std::string> installedFiles;
};

// Writes the record of an installation at request.prefix: its log, and in
// the registry tree of its own (below the prefix) its menu entries, file
// associations and uninstall entry, so that a second installation under
// another prefix keeps a record of its own. Every file is replaced only by
// a complete new one. A staged installation (destdir set) gets its menu
// entries below destdir and nothing else: no log and no registry entries,
// so nothing outside destdir is touched. Returns an empty text, or what
// failed.
std::string WriteInstallRecord(const InstallRecordRequest &request, const SystemRoots &user);

struct MenuEntry
{
    std::string name;
    std::string comment;
    std::string program;          // absolute path of the program
    std::string programArguments; // field codes after it, such as " %F"
    std::string iconPath;
    std::vector<std::string> extraLines;
};

// The text of a menu entry (a .desktop file); empty when a field holds a
// control character, which a menu entry cannot carry.
std::string MenuEntryText(const MenuEntry &entry);

// A program path as the first word of a menu entry's Exec line: quoted,
// the characters the quoting reserves escaped, percent signs doubled, and
// backslashes escaped once more for the entry's string rules.
std::string QuotedExecArgument(const std::string &argument);
