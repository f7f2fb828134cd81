// One installed version of Photoshop or Photoshop Elements, found through
// its registry key.
#pragma once

#include "uninstaller/InfoByKey.h"
#include "uninstaller/RegistryHelper.h"

class PhotoshopHost : public IBrindleFoxHost
{
public:
    // versionKey: the host's key under HKEY_LOCAL_MACHINE, such as
    // "SOFTWARE\Adobe\Photoshop\120.0"; its folders are read in the 64-bit
    // view for a 64-bit host and in the 32-bit view otherwise.
    PhotoshopHost(const RegistryHelper &registry, const SystemRoots &roots, const std::string &versionKey,
                  bool is64Bit, bool isElements);

    std::string value(int key) const override;
    void setValue(int, const std::string &) override {}
    bool isInstalled() const override { return m_installed; }
    bool isPhotoshopVersion9OrLater() const override;
    bool isPhotoshopVersion11OrLater() const override;
    bool is64Bit() const override { return m_is64Bit; }
    std::string displayName() const override { return m_displayName; }
    // 0 plug-in folder, 1 panels folder, 2 scripts folder, 6 application
    // folder, 7 the host's program file; other keys empty.
    std::string info(int key) const override;

    float version() const { return m_version; }

private:
    std::string m_displayName;
    std::string m_pluginFolder;
    std::string m_scriptsFolder;
    std::string m_panelsFolder;
    std::string m_applicationFolder;
    bool m_is64Bit;
    bool m_installed = false;
    float m_version = 0;
    bool m_isElements;
};

// A number read from the start of text the way a C-locale stream reads it;
// 0 when text does not begin with one.
double LeadingNumber(const std::string &text);
