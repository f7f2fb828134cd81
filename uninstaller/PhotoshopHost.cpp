// A Photoshop version's folders and name from the registry.
#include "uninstaller/PhotoshopHost.h"

#include "uninstaller/FileAccess.h"
#include "uninstaller/PathComponents.h"

#include <iomanip>
#include <locale>
#include <sstream>

namespace {

// Number of characters (not bytes) of a UTF-8 text.
std::size_t characterCount(const std::string &text)
{
    std::size_t count = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so a two-byte "é" counts as
    // one.
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xc0) != 0x80)
            ++count;
    return count;
}

template <typename Number>
std::string written(Number value, int fixedDecimals = -1)
{
    std::ostringstream out;
    // The classic locale keeps "." as the decimal point and adds no digit grouping, whatever the
    // user's locale.
    out.imbue(std::locale::classic());
    // Without fixedDecimals the stream's default form drops trailing zeros: 6 gives "6" and 5.5
    // gives "5.5", while one fixed decimal gives "6.0".
    if (fixedDecimals >= 0)
        out << std::fixed << std::setprecision(fixedDecimals);
    out << value;
    return out.str();
}

} // namespace

double LeadingNumber(const std::string &text)
{
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    double number = 0;
    if (!(in >> number))
        return 0;
    return number;
}

// Reads the two folders first, since the shared plug-in folder, the display name and the installed
// flag are worked out from them. The panels and scripts folders then follow from the final plug-in
// folder.
PhotoshopHost::PhotoshopHost(const RegistryHelper &registry, const SystemRoots &roots,
                             const std::string &versionKey, bool is64Bit, bool isElements)
    : m_is64Bit(is64Bit), m_isElements(isElements)
{
    const RegistryView view = is64Bit ? RegistryView::View64 : RegistryView::View32;
    const std::vector<std::string> keyNames = RegistryPathNames(versionKey);
    // The last name of the key is the version: "...\120.0" gives 120.
    m_version = keyNames.empty() ? 0.0f : float(LeadingNumber(keyNames.back()));

    if (isElements) {
        // Elements has each folder in the unnamed value of a subkey, Photoshop in a named value of
        // the version key itself.
        m_pluginFolder = registry.readString(RegistryRoot::LocalMachine, versionKey + "\\PluginPath", "", view);
        m_applicationFolder =
            registry.readString(RegistryRoot::LocalMachine, versionKey + "\\ApplicationPath", "", view);
    } else {
        m_pluginFolder = registry.readString(RegistryRoot::LocalMachine, versionKey, "PluginPath", view);
        m_applicationFolder = registry.readString(RegistryRoot::LocalMachine, versionKey, "ApplicationPath", view);
    }

    // From the 2015.5 release on, Photoshop loads plug-ins from one folder
    // shared by all its versions.
    if (!isElements) {
        // The longer prefix is tried first: "Adobe Photoshop " also matches a CC folder, and the
        // rest, "CC 2019", would then read as 0.
        std::string::size_type at = m_applicationFolder.find("Adobe Photoshop CC ");
        std::string::size_type length = 19;
        if (at == std::string::npos) {
            at = m_applicationFolder.find("Adobe Photoshop ");
            length = 16;
        }
        // The numbers 2015.5 and 2020 pass; "CS6" reads as 0 and keeps the folder from the
        // registry.
        if (at != std::string::npos && LeadingNumber(m_applicationFolder.substr(at + length)) >= 2015.5) {
            // When the Program Files folder is unknown the plug-in folder becomes empty, and the
            // host then counts as not installed.
            const std::string programFiles = ProgramFilesFolder(roots);
            m_pluginFolder = programFiles.empty() ? std::string() : programFiles + "/Common Files/Adobe/Plug-Ins/CC/";
        }
    }

    if (characterCount(m_displayName) < 4) {
        m_displayName = PathComponents(m_applicationFolder).lastComponent();
        if (characterCount(m_displayName) < 6) {
            // A folder name under six characters is replaced by one built from the key. For
            // Photoshop, version 60 gives " CS6" (60 / 10) and version 12 gives " CS5" (12 - 7).
            std::string versionText;
            if (isElements)
                versionText = " " + written(m_version, 1);
            else if (m_version > 12)
                versionText = " CS" + written(m_version / 10);
            else
                versionText = " CS" + written(m_version - 7, 0);
            const std::string parent = keyNames.size() >= 2 ? keyNames[keyNames.size() - 2] : std::string();
            std::string name = "Adobe " + parent + versionText + (is64Bit ? " (64 bit)" : "");
            m_displayName = name.substr(0, name.find('\n'));
        }
    }

    // The length test comes first, so an empty or very short path is not looked up on disk.
    m_installed = characterCount(m_pluginFolder) >= 4 && PathExists(m_pluginFolder);

    PathComponents plugins(m_pluginFolder);
    if (isPhotoshopVersion11OrLater()) {
        PathComponents panels = plugins;
        panels.append("Panels");
        m_panelsFolder = panels.toString();
    }
    if (isPhotoshopVersion9OrLater()) {
        PathComponents scripts = plugins;
        // The scripts are beside the plug-in folder, so its last name gives way: ".../Plug-ins"
        // becomes ".../Presets/Scripts".
        scripts.removeLast();
        scripts.append("Presets/Scripts");
        m_scriptsFolder = scripts.toString();
    }
}

bool PhotoshopHost::isPhotoshopVersion9OrLater() const
{
    return !m_isElements && m_version >= 9.0f;
}

bool PhotoshopHost::isPhotoshopVersion11OrLater() const
{
    return !m_isElements && m_version >= 11.0f;
}

std::string PhotoshopHost::info(int key) const
{
    switch (key) {
    case 0:
        return m_pluginFolder;
    case 1:
        return m_panelsFolder;
    case 2:
        return m_scriptsFolder;
    case 6:
        return m_applicationFolder;
    case InfoExecutable: {
        PathComponents program(m_applicationFolder);
        program.append(m_isElements ? "PhotoshopElementsEditor.exe" : "PhotoShop.exe");
        return program.toString();
    }
    default:
        return std::string();
    }
}

std::string PhotoshopHost::value(int key) const
{
    if (key == InfoDisplayName)
        return m_isElements ? "Elements" : "Photoshop";
    if (key == 7)
        return written(m_version);
    return std::string();
}
