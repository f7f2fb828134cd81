// Lightroom's preference folders.
#include "uninstaller/LightroomHost.h"

#include "uninstaller/LocalizedText.h"
#include "uninstaller/FileAccess.h"
#include "uninstaller/PathComponents.h"

#include <filesystem>
#include <system_error>

// Finds Lightroom by its preference folders and answers questions about it by numeric key. The
// constructor does all the searching, first in the current user's roaming folder, then in each
// profile's; one folder found in either search makes isInstalled true. The later calls only hand
// out what was stored then, or fixed texts.
const char *const LightroomExternalEditorPreset =
    "s = {\tid = \"$id$\",\n"
    "        internalName = \"$internalname$\",\n"
    "        title = \"$title$\",\n"
    "        type = \"ExternalEditor\",\n"
    "        value = {\n"
    "          externalEditingFormat = \"$colorspace$\",\n"
    "          externalEditingFormat_dpi = 240,\n"
    "          externalEditorFullPath  = \"$fullpath$\",\n"
    "        },\n"
    "        version = 0,\n"
    "    }";

LightroomHost::LightroomHost(const SystemRoots &roots)
{
    const std::string roaming = SpecialFolderPath(roots, SpecialFolderRoamingData);
    if (!roaming.empty()) {
        PathComponents folder(roaming);
        folder.append("Adobe/Lightroom");
        if (PathExists(folder.toString())) {
            m_lightroomFolder = folder.toString();
            m_installed = true;
        }
    }

    // Every profile's roaming folder, as the main program's data folder
    // lies in its home.
    std::error_code error;
    // A profiles folder that is missing or cannot be read sets error and ends the search quietly,
    // keeping what was found so far.
    for (auto it = std::filesystem::directory_iterator(roots.profilesFolder, error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        // Kept apart from error, so an entry whose type cannot be told is passed over without
        // ending the loop.
        std::error_code typeError;
        if (!it->is_directory(typeError))
            continue;
        PathComponents folder(it->path().string());
        folder.append(".local/share/Adobe/Lightroom");
        if (PathExists(folder.toString())) {
            m_userLightroomFolders.push_back(folder.toString());
            m_installed = true;
        }
    }

    m_is64Bit = IsWow64(roots);
}

std::string LightroomHost::info(int key) const
{
    // Empty when only other profiles have a Lightroom folder, even though isInstalled is true.
    if (key == 3)
        return m_lightroomFolder;
    if (key == InfoExecutable)
        return "Lightroom.exe";
    return std::string();
}

std::string LightroomHost::value(int key) const
{
    switch (key) {
    case 0:
        // Only the colour space is filled in; $id$, $internalname$, $title$ and $fullpath$ are
        // still in the returned text.
        return ReplaceAll(LightroomExternalEditorPreset, "$colorspace$", "TIFF_None_16_ProPhotoRGB");
    case 4:
        return "1";
    case InfoDisplayName:
        return "Lightroom";
    default:
        return std::string();
    }
}
