// The registry's trees as text files.
//
// The file holds a header line, one "K" line per key (its path from the
// root) followed by its "V" lines (name, type number, data in hex), and an
// end line, so that a cut file is told from a complete one. Names are
// written with "%XX" for "%", tab, line ends and other control bytes.
#include "uninstaller/RegistryStore.h"

#include "uninstaller/FileAccess.h"
#include "uninstaller/Installation.h"
#include "uninstaller/PathComponents.h"
#include "uninstaller/TextEncoding.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

// Keeps each registry tree in one text file that is read and written whole. load opens the folder
// through its FolderPlace, reads the file and parses it into a tree of RegistryKey; save turns the
// tree back into text and replaces the file, or removes it when no value is left. setValue and
// setString run load, a change and save in that order, so they do not overwrite a file that cannot
// be loaded. Key and value names are compared ignoring ASCII case, a missing file counts as an
// empty tree, and failures come back as numbers with an optional text.
const char *const RegistryFileHeader = "AmpliroRegistryStore 1";

namespace {

const char *const fileEnd = "end";
const char *const registryFolder = "registry";
// This is 4 MiB (4 * 1048576 bytes), the limit load gives for a file; a larger one is reported as
// RegistryCorrupt.
const std::size_t maxFileSize = 4u << 20;

const char hexDigits[] = "0123456789abcdef";

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Keeps tabs and line ends out of names, since they separate fields and lines: a tab becomes "%09"
// and "%" itself "%25". Bytes from 0x80 up pass unchanged, so UTF-8 names stay readable.
std::string escapeName(const std::string &name)
{
    std::string out;
    for (const char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '%' || u < 0x20 || u == 0x7f) {
            out += '%';
            out += hexDigits[u >> 4];
            out += hexDigits[u & 15];
        } else {
            out += c;
        }
    }
    return out;
}

bool unescapeName(const std::string &text, std::string *name)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char u = static_cast<unsigned char>(text[i]);
        if (u < 0x20 || u == 0x7f)
            return false;
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Two characters must follow the "%": in "a%4" i is 1 and i + 2 equals the size, 3, so the
        // text is refused.
        if (i + 2 >= text.size())
            return false;
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0)
            return false;
        out += char(high * 16 + low);
        i += 2;
    }
    *name = std::move(out);
    return true;
}

// Writes two small digits per byte, high half first: the bytes 41 00 give "4100", and no bytes
// give an empty text.
std::string hexOf(const std::string &bytes)
{
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const unsigned char u = static_cast<unsigned char>(c);
        out += hexDigits[u >> 4];
        out += hexDigits[u & 15];
    }
    return out;
}

// The reverse of hexOf. *bytes is set only when the whole text is valid; an empty text gives no
// bytes and succeeds.
bool bytesOfHex(const std::string &hex, std::string *bytes)
{
    if (hex.size() % 2 != 0)
        return false;
    std::string out;
    out.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = hexValue(hex[i]);
        const int low = hexValue(hex[i + 1]);
        if (high < 0 || low < 0)
            return false;
        out += char(high * 16 + low);
    }
    *bytes = std::move(out);
    return true;
}

bool parseType(const std::string &text, std::uint32_t *type)
{
    // Ten digits are enough for 4294967295, the largest type, and keep the sum from overflowing 64
    // bits before the range test below.
    if (text.empty() || text.size() > 10)
        return false;
    unsigned long long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + unsigned(c - '0');
    }
    if (value > 0xffffffffull)
        return false;
    *type = std::uint32_t(value);
    return true;
}

// Gives at least one field, so fields[0] exists even for an empty line. A tab at the end adds an
// empty field, which keeps a value without data at four fields.
std::vector<std::string> splitTabs(const std::string &line)
{
    std::vector<std::string> fields;
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}

void serializeKey(const RegistryKey &key, const std::string &path, std::string &out)
{
    // The root's empty path is written only when the root has values, because the parser refuses a
    // "V" line with no "K" line before it. Other keys get their line even without values, so that
    // they are not lost when the tree is written.
    if (!path.empty() || !key.values.empty()) {
        out += "K\t";
        out += escapeName(path);
        out += '\n';
    }
    for (const RegistryValue &value : key.values) {
        out += "V\t";
        out += escapeName(value.name);
        out += '\t';
        out += std::to_string(value.type);
        out += '\t';
        out += hexOf(value.data);
        out += '\n';
    }
    for (const RegistryKey &subkey : key.subkeys)
        serializeKey(subkey, path.empty() ? subkey.name : path + "\\" + subkey.name, out);
}

const char *fileName(RegistryTree tree)
{
    switch (tree) {
    case RegistryTree::LocalMachine64:
        break;
    case RegistryTree::LocalMachine32:
        return "local-machine-32.txt";
    case RegistryTree::CurrentUser:
        return "current-user.txt";
    case RegistryTree::ClassesRoot:
        return "classes-root.txt";
    }
    return "local-machine-64.txt";
}

template <typename Key>
Key *findPathIn(Key *key, const std::string &path)
{
    for (const std::string &name : RegistryPathNames(path)) {
        key = key->findSubkey(name);
        if (!key)
            return nullptr;
    }
    return key;
}

} // namespace

bool RegistryNamesEqual(const std::string &a, const std::string &b)
{
    return EqualIgnoringAsciiCase(a, b);
}

// Empty names are dropped, so "\a\\b\" gives "a" and "b". A backslash is therefore never part of a
// name in the result.
std::vector<std::string> RegistryPathNames(const std::string &path)
{
    std::vector<std::string> names;
    std::string::size_type start = 0;
    while (start <= path.size()) {
        std::string::size_type end = path.find('\\', start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start)
            names.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

// The pointer leads into subkeys and holds only until that vector is changed.
RegistryKey *RegistryKey::findSubkey(const std::string &wanted)
{
    for (RegistryKey &subkey : subkeys)
        if (RegistryNamesEqual(subkey.name, wanted))
            return &subkey;
    return nullptr;
}

const RegistryKey *RegistryKey::findSubkey(const std::string &wanted) const
{
    return const_cast<RegistryKey *>(this)->findSubkey(wanted);
}

RegistryValue *RegistryKey::findValue(const std::string &wanted)
{
    for (RegistryValue &value : values)
        if (RegistryNamesEqual(value.name, wanted))
            return &value;
    return nullptr;
}

const RegistryValue *RegistryKey::findValue(const std::string &wanted) const
{
    return const_cast<RegistryKey *>(this)->findValue(wanted);
}

RegistryKey *RegistryKey::findPath(const std::string &path)
{
    return findPathIn(this, path);
}

const RegistryKey *RegistryKey::findPath(const std::string &path) const
{
    return findPathIn(this, path);
}

// Walks down the path and adds each key that is missing; a key found under another letter case
// keeps its spelling. The result lies in nested vectors, and adding a sibling key later can move
// it.
RegistryKey &RegistryKey::makePath(const std::string &path)
{
    RegistryKey *key = this;
    for (const std::string &name : RegistryPathNames(path)) {
        RegistryKey *next = key->findSubkey(name);
        if (!next) {
            key->subkeys.push_back(RegistryKey());
            next = &key->subkeys.back();
            next->name = name;
        }
        key = next;
    }
    return *key;
}

// Looks through all levels. save uses it to decide between writing the file and removing it, so
// keys without any value do not keep a file.
bool RegistryKey::holdsValues() const
{
    if (!values.empty())
        return true;
    for (const RegistryKey &subkey : subkeys)
        if (subkey.holdsValues())
            return true;
    return false;
}

std::string SerializeRegistryTree(const RegistryKey &root)
{
    std::string out = RegistryFileHeader;
    out += '\n';
    serializeKey(root, std::string(), out);
    out += fileEnd;
    out += '\n';
    return out;
}

// Reads into a local tree and hands it to root only at the end, so a refused text leaves root as
// it was. The header must come first, every line needs its line end, and "end" must be the last
// line; an empty text fails because it has none.
bool ParseRegistryTree(const std::string &text, RegistryKey &root)
{
    RegistryKey tree;
    RegistryKey *current = nullptr;
    bool ended = false;
    bool first = true;
    std::string::size_type start = 0;
    while (start < text.size()) {
        const std::string::size_type end = text.find('\n', start);
        if (end == std::string::npos || ended)
            return false; // a cut last line, or lines after the end
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (first) {
            if (line != RegistryFileHeader)
                return false;
            first = false;
            continue;
        }
        if (line == fileEnd) {
            ended = true;
            continue;
        }
        const std::vector<std::string> fields = splitTabs(line);
        if (fields[0] == "K" && fields.size() == 2) {
            std::string path;
            if (!unescapeName(fields[1], &path))
                return false;
            // makePath may move keys made earlier, so the old pointer must not be used after it;
            // it is replaced here. A repeated path continues the same key.
            current = &tree.makePath(path);
        } else if (fields[0] == "V" && fields.size() == 4 && current) {
            RegistryValue value;
            // A name the key already holds, ignoring letter case, is refused, since findValue
            // would reach only the first of the two.
            if (!unescapeName(fields[1], &value.name) || !parseType(fields[2], &value.type)
                || !bytesOfHex(fields[3], &value.data) || current->findValue(value.name))
                return false;
            current->values.push_back(std::move(value));
        } else {
            return false;
        }
    }
    if (!ended)
        return false;
    root = std::move(tree);
    return true;
}

FolderPlace RegistryMachinePlace(const SystemRoots &roots)
{
    FolderPlace place = installation::Paths(roots).companyPlace;
    // An unknown place is returned as it is; load then treats it as an empty tree, and save
    // refuses it.
    if (place.known())
        place.below.push_back(registryFolder);
    return place;
}

FolderPlace RegistryUserPlace(const SystemRoots &roots)
{
    if (roots.configHome.empty())
        return FolderPlace();
    return FolderPlace(roots.configHome, {installation::MakerFolder, registryFolder});
}

namespace {

void explain(std::string *why, const std::string &text)
{
    if (why)
        *why = text;
}

std::string systemReason(int error)
{
    // A later strerror call may reuse its buffer, so the text is copied into a string at once.
    return std::strerror(error);
}

// A folder of the store that cannot be opened or made.
int folderFailure(int error, const std::string &folder, std::string *why)
{
    if (error == ELOOP) {
        explain(why, "the registry's folder " + folder + " is a link");
        return RegistryLinked;
    }
    if (error == ENOTDIR)
        explain(why, "the registry's folder " + folder + " is not a folder");
    else
        explain(why, "the registry's folder " + folder + " cannot be used: " + systemReason(error));
    return RegistryNotWritable;
}

} // namespace

RegistryStore::RegistryStore(FolderPlace machinePlace, FolderPlace userPlace)
    : m_machine(std::move(machinePlace)), m_user(std::move(userPlace))
{
}

RegistryStore::RegistryStore(const SystemRoots &roots)
    : RegistryStore(RegistryMachinePlace(roots), RegistryUserPlace(roots))
{
}

const FolderPlace &RegistryStore::placeOf(RegistryTree tree) const
{
    return tree == RegistryTree::CurrentUser ? m_user : m_machine;
}

// load and save use this path only for their messages; they reach the file through the opened
// folder and fileName.
std::string RegistryStore::filePath(RegistryTree tree) const
{
    const std::string folder = placeOf(tree).path();
    if (folder.empty())
        return std::string();
    PathComponents path(folder);
    path.append(fileName(tree));
    return path.toString();
}

int RegistryStore::load(RegistryTree tree, RegistryKey &root, std::string *why) const
{
    // Cleared first, so that every early return, with or without an error, leaves an empty tree.
    root = RegistryKey();
    const FolderPlace &place = placeOf(tree);
    if (!place.known())
        return RegistryOk;
    int error = 0;
    std::string failedFolder;
    const HeldFolder folder = place.open(&error, &failedFolder);
    // No folder, or a file where it should be: no tree yet.
    if (error == ENOENT || error == ENOTDIR)
        return RegistryOk;
    if (error != 0)
        return folderFailure(error, failedFolder, why);
    const std::string file = filePath(tree);
    std::string text;
    error = ReadSmallFileAt(folder, fileName(tree), maxFileSize, &text);
    switch (error) {
    case 0:
        if (ParseRegistryTree(text, root))
            return RegistryOk;
        explain(why, "the registry file " + file + " is damaged");
        return RegistryCorrupt;
    case ENOENT:
        return RegistryOk;
    case ELOOP:
        explain(why, "the registry file " + file + " is a link");
        return RegistryLinked;
    case EFBIG:
        explain(why, "the registry file " + file + " is larger than any registry file");
        return RegistryCorrupt;
    case EISDIR:
        explain(why, "the registry file " + file + " is a folder");
        return RegistryCorrupt;
    case EINVAL:
        explain(why, "the registry file " + file + " is not a regular file");
        return RegistryCorrupt;
    case EAGAIN:
        explain(why, "the registry file " + file + " changed while it was read");
        return RegistryNotWritable;
    default:
        explain(why, "the registry file " + file + " cannot be read: " + systemReason(error));
        return RegistryNotWritable;
    }
}

int RegistryStore::save(RegistryTree tree, const RegistryKey &root, std::string *why) const
{
    const FolderPlace &place = placeOf(tree);
    // Unlike load, which takes an unknown place as an empty tree, a save with nowhere to write
    // fails.
    if (!place.known()) {
        explain(why, "the folder of the registry file is not known");
        return RegistryNotWritable;
    }
    const std::string file = filePath(tree);
    int error = 0;
    std::string failedFolder;
    // Without values there is nothing to keep. The folder is only opened here, not made, and a
    // folder or file that is already gone counts as success.
    if (!root.holdsValues()) {
        const HeldFolder folder = place.open(&error, &failedFolder);
        if (error == ENOENT)
            return RegistryOk;
        if (error != 0)
            return folderFailure(error, failedFolder, why);
        error = folder.removeFile(fileName(tree));
        if (error == 0 || error == ENOENT)
            return RegistryOk;
        explain(why, "the registry file " + file + " cannot be removed: " + systemReason(error));
        return RegistryNotWritable;
    }
    const HeldFolder folder = place.make(&error, &failedFolder);
    if (error != 0)
        return folderFailure(error, failedFolder, why);
    const Replacement replacement = ReplaceFileContentAt(folder, fileName(tree), SerializeRegistryTree(root));
    if (replacement.done())
        return RegistryOk;
    // The new content can be in place even though the result is a failure; the message tells the
    // two cases apart.
    if (replacement.replaced)
        explain(why, "the registry file " + file + " was written, but the disk did not confirm it: "
                         + systemReason(replacement.error));
    else
        explain(why, "the registry file " + file + " cannot be written: " + systemReason(replacement.error));
    return RegistryNotWritable;
}

std::vector<std::pair<std::string, int>> RegistryStore::removeEmptyFolders() const
{
    std::vector<std::pair<std::string, int>> failed;
    for (const FolderPlace *place : {&m_machine, &m_user}) {
        // The store's own folder, then the company's or maker's folder
        // holding it; each only when empty, and never the anchor. One that
        // is gone already (an earlier run removed it) lets the next go.
        FolderPlace folder = *place;
        // At most two levels are tried: for the user's place first "registry", then the maker's
        // folder, after which below is empty and configHome itself stays.
        for (int level = 0; level < 2 && !folder.below.empty(); ++level) {
            const std::string name = folder.below.back();
            folder = folder.parent();
            int error = 0;
            const HeldFolder holder = folder.open(&error);
            if (error == 0)
                error = holder.removeEmptyFolder(name);
            if (EmptyFolderRemovalFailed(error))
                failed.emplace_back(folder.path() + "/" + name, error);
            // A folder that stays keeps its parent from being empty, so the level above is not
            // tried.
            if (error != 0 && error != ENOENT)
                break;
        }
    }
    return failed;
}

// Loads the tree, adds the key and the value if they are missing, and saves. An existing value
// keeps the spelling of its name and gets the new type and data.
int RegistryStore::setValue(RegistryTree tree, const std::string &keyPath, const std::string &name,
                            std::uint32_t type, const std::string &data, std::string *why) const
{
    RegistryKey root;
    const int loaded = load(tree, root, why);
    if (loaded != RegistryOk)
        return loaded;
    RegistryKey &key = root.makePath(keyPath);
    RegistryValue *value = key.findValue(name);
    if (!value) {
        key.values.push_back(RegistryValue());
        value = &key.values.back();
        value->name = name;
    }
    value->type = type;
    value->data = data;
    return save(tree, root, why);
}

int RegistryStore::setString(RegistryTree tree, const std::string &keyPath, const std::string &name,
                             const std::string &text, std::string *why) const
{
    // The NUL is stored with the text because readString cuts before the last one: "ab" becomes
    // the bytes 61 62 00. It is built as a one-character string, since appending the literal "\0"
    // would add nothing.
    return setValue(tree, keyPath, name, RegistryString, text + std::string(1, '\0'), why);
}
