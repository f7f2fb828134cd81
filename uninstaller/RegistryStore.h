// A registry of keys and typed values kept in text files: the place where
// the installation records what it registered and where the uninstaller
// finds it again.
#pragma once

#include "uninstaller/HeldFolder.h"
#include "uninstaller/SystemFolders.h"

#include <cstdint>
#include <string>
#include <vector>

// Results of the store and of RegistryHelper: the system's error numbers.
enum RegistryResult : int {
    RegistryOk = 0,
    RegistryMissing = 2,     // no such key or value
    RegistryNotWritable = 5, // the file or its folder cannot be written
    RegistryCorrupt = 1009,  // the file does not parse or is too large
    RegistryLinked = 681,    // the store's folder, or its file, is a link
};

// Value types by their system numbers.
enum RegistryValueType : std::uint32_t {
    RegistryNone = 0,
    RegistryString = 1,
    RegistryExpandString = 2,
    RegistryBinary = 3,
    RegistryDword = 4,
    RegistryMultiString = 7,
};

struct RegistryValue
{
    std::string name; // empty for the key's default value
    std::uint32_t type = RegistryNone;
    std::string data; // raw bytes; strings in UTF-8 with their NULs
};

// A key with its values and subkeys. Names keep their spelling and are
// found ignoring ASCII case.
struct RegistryKey
{
    std::string name;
    std::vector<RegistryValue> values;
    std::vector<RegistryKey> subkeys;

    RegistryKey *findSubkey(const std::string &name);
    const RegistryKey *findSubkey(const std::string &name) const;
    RegistryValue *findValue(const std::string &name);
    const RegistryValue *findValue(const std::string &name) const;
    // The key at a backslash-separated path below this one (this key for an
    // empty path), or null.
    RegistryKey *findPath(const std::string &path);
    const RegistryKey *findPath(const std::string &path) const;
    // The key at path, created with its parents when missing.
    RegistryKey &makePath(const std::string &path);
    // Whether this key or a key below it holds a value.
    bool holdsValues() const;
};

bool RegistryNamesEqual(const std::string &a, const std::string &b);
// The names of a backslash-separated key path (empty pieces skipped).
std::vector<std::string> RegistryPathNames(const std::string &path);

// The first line of every file of the store.
extern const char *const RegistryFileHeader;

// The text form of a tree, and back. Parsing is strict: any line it does
// not understand, or a missing end line (a cut file), fails the whole text.
std::string SerializeRegistryTree(const RegistryKey &root);
bool ParseRegistryTree(const std::string &text, RegistryKey &root);

// The four trees: the machine's in a 64-bit and a 32-bit form, the current
// user's, and the classes.
enum class RegistryTree { LocalMachine64, LocalMachine32, CurrentUser, ClassesRoot };

// Each tree is one text file: the machine's trees in the installation's
// "<Program Files>/Halcyra Software/registry/", the user's in
// "<config>/Brindle Fox/registry/". Every operation reads the file afresh.
// The folders are reached as FolderPlace says: a folder of the store, or a
// file of it, that is a link is neither read nor written (RegistryLinked).
// A file is replaced only by a complete new file (temporary file, flush,
// rename); a file that does not parse or is larger than 4 MiB is never
// rewritten; a file left without any value is removed.
class RegistryStore
{
public:
    RegistryStore(FolderPlace machinePlace, FolderPlace userPlace);
    explicit RegistryStore(const SystemRoots &roots);

    // The tree's file; empty when its folder is not known.
    std::string filePath(RegistryTree tree) const;

    // Every operation that fails says why in *why, when given: the file or
    // folder and the system's reason.

    // Reads the tree. A missing file is an empty tree (RegistryOk); a file
    // that does not parse or is too large gives RegistryCorrupt, one that
    // cannot be read RegistryNotWritable, each with an empty tree.
    int load(RegistryTree tree, RegistryKey &root, std::string *why = nullptr) const;
    // Writes the tree over its file, or removes the file when the tree holds
    // no value. A new file whose rename the disk did not confirm (the flush
    // of its folder failed) is RegistryNotWritable as well.
    int save(RegistryTree tree, const RegistryKey &root, std::string *why = nullptr) const;

    // Creates the key (with its parents) and sets one value in it.
    int setValue(RegistryTree tree, const std::string &keyPath, const std::string &name,
                 std::uint32_t type, const std::string &data, std::string *why = nullptr) const;
    int setString(RegistryTree tree, const std::string &keyPath, const std::string &name,
                  const std::string &text, std::string *why = nullptr) const;

    // Removes the store's folders that are empty: each tree's own folder,
    // then the company's or maker's folder holding it. Returns the folders
    // that are empty and could not go, each with the errno of the failure
    // (EmptyFolderRemovalFailed).
    std::vector<std::pair<std::string, int>> removeEmptyFolders() const;

    // The folders of the machine's trees and of the user's.
    const FolderPlace &machinePlace() const { return m_machine; }
    const FolderPlace &userPlace() const { return m_user; }

private:
    const FolderPlace &placeOf(RegistryTree tree) const;

    FolderPlace m_machine;
    FolderPlace m_user;
};

// The machine and user folders of the store for these roots (unknown when
// the installation's location, or the user's folder, is not known): below
// the prefix "lib/Halcyra Software/registry", below the user's
// configuration folder "Brindle Fox/registry".
FolderPlace RegistryMachinePlace(const SystemRoots &roots);
FolderPlace RegistryUserPlace(const SystemRoots &roots);
