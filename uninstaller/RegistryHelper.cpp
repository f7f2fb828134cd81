// Registry operations over the file-backed store.
#include "uninstaller/RegistryHelper.h"

// Carries out deletes, listings and reads on registry trees that the store keeps as files. Each
// operation loads the whole tree anew and finds its key by path, and the deletes write the tree
// back through editTree; nothing loaded is kept between calls. treeFor turns a root and a view
// into a tree. Reads first ask viewReadable and deletes do not, so without WOW64 a delete in the
// machine's 64-bit view works on the 32-bit tree, while a read there finds nothing.
RegistryHelper::RegistryHelper(RegistryStore store, bool wow64)
    : m_store(std::move(store)), m_wow64(wow64)
{
}

RegistryHelper::RegistryHelper(const SystemRoots &roots)
    : RegistryHelper(RegistryStore(roots), IsWow64(roots))
{
}

RegistryTree RegistryHelper::treeFor(RegistryRoot root, RegistryView view) const
{
    switch (root) {
    case RegistryRoot::CurrentUser:
        return RegistryTree::CurrentUser;
    case RegistryRoot::ClassesRoot:
        return RegistryTree::ClassesRoot;
    case RegistryRoot::LocalMachine:
        break;
    }
    // The uninstaller is the 32-bit program: its own (default) view is the
    // 32-bit tree, which is also the only tree without WOW64.
    return m_wow64 && view == RegistryView::View64 ? RegistryTree::LocalMachine64
                                                   : RegistryTree::LocalMachine32;
}

bool RegistryHelper::viewReadable(RegistryRoot root, RegistryView view) const
{
    // The view makes no difference for the current user and the classes, so only the machine root
    // can lack a 64-bit view.
    return !(root == RegistryRoot::LocalMachine && view == RegistryView::View64 && !m_wow64);
}

template <typename Change>
int RegistryHelper::editTree(RegistryRoot root, RegistryView view, std::string *why, Change change) const
{
    const RegistryTree tree = treeFor(root, view);
    RegistryKey top;
    const int loaded = m_store.load(tree, top, why);
    if (loaded != RegistryOk)
        return loaded;
    // A change that returns RegistryMissing ends here: the file is not rewritten and *why stays
    // untouched.
    const int changed = change(top);
    return changed == RegistryOk ? m_store.save(tree, top, why) : changed;
}

int RegistryHelper::deleteTree(RegistryRoot root, const std::string &subkey, const std::string &name,
                               RegistryView view, std::string *why) const
{
    return editTree(root, view, why, [&](RegistryKey &top) {
        RegistryKey *parent = top.findPath(subkey);
        if (!parent)
            return RegistryMissing;
        const std::vector<std::string> names = RegistryPathNames(name);
        // A name without components, empty or only backslashes, empties the key but keeps it.
        if (names.empty()) {
            parent->values.clear();
            parent->subkeys.clear();
            return RegistryOk;
        }
        std::string holderPath;
        // For "a\b\c" this gives "a\b\", whose trailing backslash findPath ignores. For a single
        // name it stays empty, and findPath gives parent itself.
        for (std::size_t i = 0; i + 1 < names.size(); ++i)
            holderPath += names[i] + "\\";
        RegistryKey *holder = parent->findPath(holderPath);
        RegistryKey *target = holder ? holder->findSubkey(names.back()) : nullptr;
        if (!target)
            return RegistryMissing;
        // target points into the holder's vector, so its distance from data() is the index to
        // erase. It must not be used afterwards.
        holder->subkeys.erase(holder->subkeys.begin() + (target - holder->subkeys.data()));
        return RegistryOk;
    });
}

int RegistryHelper::deleteValue(RegistryRoot root, const std::string &subkey, const std::string &name,
                                RegistryView view, std::string *why) const
{
    return editTree(root, view, why, [&](RegistryKey &top) {
        RegistryKey *key = top.findPath(subkey);
        RegistryValue *value = key ? key->findValue(name) : nullptr;
        // A missing key and a missing value both end here, so key is not null below.
        if (!value)
            return RegistryMissing;
        key->values.erase(key->values.begin() + (value - key->values.data()));
        return RegistryOk;
    });
}

std::vector<std::string> RegistryHelper::subkeyNames(RegistryRoot root, const std::string &subkey,
                                                     RegistryView view) const
{
    std::vector<std::string> names;
    RegistryKey top;
    if (!viewReadable(root, view) || m_store.load(treeFor(root, view), top) != RegistryOk)
        return names;
    // Only the direct children are listed, not the levels below them.
    if (const RegistryKey *key = top.findPath(subkey))
        for (const RegistryKey &child : key->subkeys)
            names.push_back(child.name);
    return names;
}

std::vector<std::string> RegistryHelper::valueNames(RegistryRoot root, const std::string &subkey,
                                                    RegistryView view) const
{
    std::vector<std::string> names;
    RegistryKey top;
    if (!viewReadable(root, view) || m_store.load(treeFor(root, view), top) != RegistryOk)
        return names;
    if (const RegistryKey *key = top.findPath(subkey))
        for (const RegistryValue &value : key->values)
            if (value.type != RegistryNone)
                names.push_back(value.name);
    return names;
}

std::string RegistryHelper::readString(RegistryRoot root, const std::string &subkey,
                                       const std::string &name, RegistryView view) const
{
    RegistryKey top;
    if (!viewReadable(root, view) || m_store.load(treeFor(root, view), top) != RegistryOk)
        return std::string();
    const RegistryKey *key = top.findPath(subkey);
    // An empty name is looked up like any other and finds the key's unnamed value.
    const RegistryValue *value = key ? key->findValue(name) : nullptr;
    if (!value || value->data.empty())
        return std::string();
    switch (value->type) {
    case RegistryString:
    case RegistryMultiString: {
        // The last NUL ends the text: "ab\0" gives "ab", and "a\0b\0\0" gives "a\0b\0".
        const std::string::size_type nul = value->data.rfind('\0');
        return nul == std::string::npos ? value->data : value->data.substr(0, nul);
    }
    case RegistryDword: {
        // Fewer than four bytes hold no number.
        if (value->data.size() < 4)
            return std::string();
        std::uint32_t number = 0;
        // The bytes are little-endian, so the highest is taken first: 01 02 00 00 gives 0x0201,
        // written as "513". Bytes after the fourth are ignored.
        for (int i = 3; i >= 0; --i)
            number = number << 8 | static_cast<unsigned char>(value->data[std::size_t(i)]);
        return std::to_string(number);
    }
    default:
        return std::string();
    }
}

bool RegistryHelper::keyExists(RegistryRoot root, const std::string &subkey, RegistryView view) const
{
    RegistryKey top;
    if (!viewReadable(root, view) || m_store.load(treeFor(root, view), top) != RegistryOk)
        return false;
    // An empty subkey names the root of the tree, so it exists once the tree has loaded.
    return top.findPath(subkey) != nullptr;
}
