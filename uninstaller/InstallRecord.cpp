// Recording an installation.
#include "uninstaller/InstallRecord.h"

#include "uninstaller/FileAccess.h"
#include "uninstaller/Installation.h"
#include "uninstaller/PathComponents.h"
#include "uninstaller/RegistryStore.h"
#include "uninstaller/UninstallLog.h"

#include <cstring>

namespace {

// Writes what an uninstaller later needs to find one installation: two menu entries, the log of
// installed files and a set of registry values. WriteInstallRecord drives it: it checks the
// prefix, derives the places from it through installation::Paths, then writes menu entries, log
// and registry values in that order. MenuEntryText turns a MenuEntry into text and quotes its
// program through QuotedExecArgument. The writing steps report by text, where an empty one means
// success, and the first failure ends the run with earlier writes left in place. For MenuEntryText
// an empty text means the opposite, a refused field.
bool holdsControlCharacter(const std::string &text)
{
    // The cast matters where char is signed: the UTF-8 bytes of é, 0xC3 0xA9, would be negative
    // there and count as below 0x20.
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return true;
    return false;
}

// A string value of a menu entry: backslashes escaped.
std::string desktopString(const std::string &text)
{
    std::string out;
    for (const char c : text) {
        if (c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

std::string joined(const std::string &folder, const std::string &relative)
{
    PathComponents path(folder);
    path.append(relative);
    return path.toString();
}

// Writes a whole file, creating its folder; an empty text or what failed.
std::string writeWhole(const std::string &path, const std::string &content)
{
    PathComponents folder(path);
    folder.removeLast();
    // The folder has to exist before the file can be put in it. When making it fails the write is
    // skipped, so the message tells the first error.
    int error = MakeFolders(folder.toString());
    if (error == 0)
        error = ReplaceFileContent(path, content);
    return error == 0 ? std::string() : path + ": " + std::strerror(error);
}

// Brings a store result into the convention of writeWhole, with a general reason when the store
// gave none.
std::string registryFailure(int result, const std::string &where, const std::string &why)
{
    if (result == RegistryOk)
        return std::string();
    return where + ": " + (why.empty() ? std::string("the registry cannot be written") : why);
}

MenuEntry programEntry(const installation::Paths &paths, const std::string &icon)
{
    MenuEntry entry;
    entry.name = installation::ProductName;
    entry.comment = "Enlarge photographs for print and screen";
    entry.program = paths.program;
    // The leading space parts the field code from the program, since MenuEntryText joins the two
    // directly.
    entry.programArguments = " %F";
    entry.iconPath = icon;
    // These types correspond to ProductExtensions, which WriteInstallRecord associates in the
    // registry; a change to one needs the other.
    entry.extraLines = {"Categories=Graphics;Photography;", "MimeType=image/jpeg;image/tiff;"};
    return entry;
}

// Sets no programArguments, so the Exec line ends with the quoted path.
MenuEntry uninstallerEntry(const installation::Paths &paths, const std::string &icon)
{
    MenuEntry entry;
    entry.name = std::string("Uninstall ") + installation::ProductName;
    entry.comment = std::string("Remove ") + installation::ProductName + " from this computer";
    entry.program = paths.uninstaller;
    entry.iconPath = icon;
    entry.extraLines = {"Categories=System;"};
    return entry;
}

} // namespace

// Works in two passes, and their order counts: /opt/a$b first becomes "/opt/a\$b", then
// desktopString doubles the backslash to give "/opt/a\\$b". A backslash in the path itself ends up
// as four, and 100% as 100%%.
std::string QuotedExecArgument(const std::string &argument)
{
    std::string quoted = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        else if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += '"';
    return desktopString(quoted);
}

std::string MenuEntryText(const MenuEntry &entry)
{
    // A newline in a field would end its line early and turn the rest into a line of its own. The
    // extraLines are not looked at, so they have to come as whole lines without a newline.
    for (const std::string *field : {&entry.name, &entry.comment, &entry.program, &entry.programArguments,
                                     &entry.iconPath})
        if (holdsControlCharacter(*field))
            return std::string();
    // The programArguments go in as they stand: quoted or with the percent sign doubled, %F would
    // no longer be a field code.
    std::string text = "[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name=" + entry.name + "\n"
                       "Comment=" + entry.comment + "\n"
                       "Exec=" + QuotedExecArgument(entry.program) + entry.programArguments + "\n"
                       "Icon=" + desktopString(entry.iconPath) + "\n"
                       "Terminal=false\n";
    for (const std::string &line : entry.extraLines)
        text += line + "\n";
    return text;
}

std::string WriteInstallRecord(const InstallRecordRequest &request, const SystemRoots &user)
{
    using namespace installation;
    const PathComponents prefix(request.prefix);
    if (!prefix.isAbsolute() || holdsControlCharacter(request.prefix))
        return "the installation folder must be an absolute path without control characters: " + request.prefix;

    // Everything below is found again from the uninstaller's own place.
    SystemRoots roots = user;
    roots.executable = joined(prefix.toString(), std::string("bin/") + UninstallerName);
    const Paths paths(roots);
    const std::string icon = joined(paths.prefix, "share/icons/hicolor/128x128/apps/ampliro.png");

    // Staging changes where the entries are written, not what they say. With prefix /usr and
    // destdir /tmp/stage the file is /tmp/stage/usr/share/applications/ampliro.desktop, while its
    // Exec line names /usr/bin/ampliro.
    const std::string staging = request.destdir;
    const std::string menuFolder = staging.empty() ? paths.menuFolder : joined(staging, paths.menuFolder);
    const std::string menuEntry = joined(menuFolder, MenuEntryName);
    const std::string uninstallerMenuEntry = joined(menuFolder, UninstallerMenuEntryName);
    for (const auto &file : {std::make_pair(menuEntry, programEntry(paths, icon)),
                             std::make_pair(uninstallerMenuEntry, uninstallerEntry(paths, icon))}) {
        const std::string text = MenuEntryText(file.second);
        // A text that was built has at least its header line, so empty can only mean a refused
        // field.
        if (text.empty())
            return file.first + ": a path holds a control character";
        const std::string failure = writeWhole(file.first, text);
        if (!failure.empty())
            return failure;
    }
    // From here on staging is empty, so menuEntry and uninstallerMenuEntry are final paths and fit
    // to be recorded in the registry.
    if (!staging.empty())
        return std::string();

    // All names are checked before the log is written, so one bad name leaves an existing log as
    // it was.
    for (const std::string &file : request.installedFiles)
        if (holdsControlCharacter(file) || !PathComponents(file).isAbsolute())
            return "an installed file cannot be logged: " + file;
    std::string failure = writeWhole(paths.uninstallLog, UninstallLogText(request.installedFiles));
    if (!failure.empty())
        return failure;

    // Built from roots, not user: the changed executable is what leads to the registry tree below
    // this prefix.
    const RegistryStore store(roots);
    const std::string shortcutsKey = std::string(InstallationKeyPath) + "\\" + ShortcutsSubkey;
    const std::string progIdKey = std::string(ClassesKey) + "\\" + ProductProgId;
    const std::string entryKey = std::string(UninstallListKey) + "\\" + UninstallEntry;
    const RegistryTree machine = RegistryTree::LocalMachine64;
    struct Entry
    {
        RegistryTree tree;
        std::string key, name, text;
    };
    // The menu entries lie below the prefix, so their records go with the
    // installation's own tree too: the user's tree is one for every
    // installation the user makes, and a second one would take them over.
    std::vector<Entry> entries = {
        {machine, shortcutsKey, MenuEntryValue, menuEntry},
        {machine, shortcutsKey, UninstallerMenuEntryValue, uninstallerMenuEntry},
        {machine, progIdKey, "", std::string(ProductName) + " Image"},
        {machine, progIdKey + "\\shell\\open\\command", "", "\"" + paths.program + "\" \"%1\""},
        {machine, entryKey, "DisplayName", ProductName},
        {machine, entryKey, "DisplayVersion", request.version},
        {machine, entryKey, "Publisher", CompanyFolder},
        {machine, entryKey, "InstallLocation", paths.prefix},
        {machine, entryKey, "UninstallString", paths.uninstaller},
    };
    for (const Entry &entry : entries) {
        // Declared anew for each value, so a failure without a reason cannot show the reason of an
        // earlier one.
        std::string why;
        failure = registryFailure(store.setString(entry.tree, entry.key, entry.name, entry.text, &why),
                                  entry.key + " \"" + entry.name + "\"", why);
        if (!failure.empty())
            return failure;
    }
    // The types the program opens, as the menu entry's MimeType says.
    for (const std::string &extension : ProductExtensions) {
        std::string why;
        // Under OpenWithProgIds the value's name carries the association and its data is not used,
        // hence the program id as name, no type and an empty text.
        failure = registryFailure(
            store.setValue(machine, OpenWithKey(extension), ProductProgId, RegistryNone, "", &why),
            OpenWithKey(extension), why);
        if (!failure.empty())
            return failure;
    }
    return std::string();
}
