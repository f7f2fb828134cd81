// Reading whole small files, replacing a file only by a complete new one
// (the uninstaller's records are never left half written), and asking
// whether a path names anything.
#pragma once

#include <cstddef>
#include <string>

// Reads the whole file into *content when it is a regular file of at most
// maxSize bytes. Returns 0, or the errno of the failure (EFBIG when it is
// too large, ENOENT when it is missing).
int ReadSmallFile(const std::string &path, std::size_t maxSize, std::string *content);

// Writes content to a new temporary file beside path, flushes it to the
// disk and renames it over path; every write, flush and close is checked.
// An existing file's permission bits are kept; a new file gets
// 0666 less the umask. Returns 0, or the errno of the first failure, in
// which case path is as it was and no temporary file is left.
int ReplaceFileContent(const std::string &path, const std::string &content);

// Creates the folder and its missing parents (0777 less the umask).
// Returns 0, or the errno of the failure.
int MakeFolders(const std::string &path);

// Whether path names an existing file or folder (links followed).
bool PathExists(const std::string &path);
// Whether the name itself exists, a link to nothing included.
bool EntryExists(const std::string &path);
