// The uninstaller's registry operations: delete a key tree or a value, list
// subkey or value names, read a value as text. Failures come back as error
// numbers, empty lists or empty texts, never as exceptions.
#pragma once

#include "uninstaller/RegistryStore.h"

#include <string>
#include <vector>

enum class RegistryRoot { LocalMachine, CurrentUser, ClassesRoot };

// Which of the machine's two trees an operation means. Without WOW64 there
// is one tree and every view is that one, except that listings and reads
// that ask for the 64-bit view find nothing. The current user and the
// classes have one tree each.
enum class RegistryView { Default, View64, View32 };

class RegistryHelper
{
public:
    RegistryHelper(RegistryStore store, bool wow64);
    explicit RegistryHelper(const SystemRoots &roots);

    // Deletes the named subkey of root\subkey with everything below it, or,
    // for an empty name, everything below root\subkey while the key stays.
    // RegistryMissing when either key does not exist. A failure of the
    // store says why in *why, when given (see RegistryStore).
    int deleteTree(RegistryRoot root, const std::string &subkey, const std::string &name,
                   RegistryView view, std::string *why = nullptr) const;
    // Deletes one value of root\subkey.
    int deleteValue(RegistryRoot root, const std::string &subkey, const std::string &name,
                    RegistryView view, std::string *why = nullptr) const;
    // Subkey names of root\subkey in the store's order; empty when the key
    // is missing.
    std::vector<std::string> subkeyNames(RegistryRoot root, const std::string &subkey,
                                         RegistryView view) const;
    // Names of the values of root\subkey that have a type (values of type
    // none are left out).
    std::vector<std::string> valueNames(RegistryRoot root, const std::string &subkey,
                                        RegistryView view = RegistryView::Default) const;
    // A string value without its terminating NUL (the data is cut before its
    // last NUL byte, so a multi-string keeps its inner NULs; data without a
    // NUL comes whole), a DWORD as unsigned decimal, anything else (an
    // expandable string included) empty.
    std::string readString(RegistryRoot root, const std::string &subkey, const std::string &name,
                           RegistryView view = RegistryView::Default) const;

    // Whether the key exists (for reports of what stayed).
    bool keyExists(RegistryRoot root, const std::string &subkey, RegistryView view) const;

    const RegistryStore &store() const { return m_store; }
    bool wow64() const { return m_wow64; }

private:
    RegistryTree treeFor(RegistryRoot root, RegistryView view) const;
    // Loads the tree, lets change edit it and saves it when change returns
    // RegistryOk; a tree that cannot be loaded is not changed.
    template <typename Change>
    int editTree(RegistryRoot root, RegistryView view, std::string *why, Change change) const;
    // Reads: a 64-bit view without WOW64 has nothing to read.
    bool viewReadable(RegistryRoot root, RegistryView view) const;

    RegistryStore m_store;
    bool m_wow64;
};
