// Lightroom, found by its preference folders: the current user's and those
// of every user profile.
#pragma once

#include "uninstaller/InfoByKey.h"
#include "uninstaller/SystemFolders.h"

#include <vector>

class LightroomHost : public IBrindleFoxHost
{
public:
    explicit LightroomHost(const SystemRoots &roots);

    // 0 the external-editor preset with the colour space filled in, 4 "1",
    // 6 "Lightroom"; other keys empty.
    std::string value(int key) const override;
    void setValue(int, const std::string &) override {}
    bool isInstalled() const override { return m_installed; }
    bool isPhotoshopVersion9OrLater() const override { return false; }
    bool isPhotoshopVersion11OrLater() const override { return false; }
    bool is64Bit() const override { return m_is64Bit; }
    std::string displayName() const override { return m_displayName; }
    // 3 the current user's Lightroom folder, 7 "Lightroom.exe".
    std::string info(int key) const override;

    const std::string &lightroomFolder() const { return m_lightroomFolder; }
    const std::vector<std::string> &userLightroomFolders() const { return m_userLightroomFolders; }

private:
    std::string m_displayName = "Adobe Lightroom Classic";
    bool m_is64Bit = false;
    bool m_installed = false;
    std::string m_lightroomFolder;
    std::vector<std::string> m_userLightroomFolders;
};

// The external-editor preset that Lightroom reads, with its placeholders.
extern const char *const LightroomExternalEditorPreset;
