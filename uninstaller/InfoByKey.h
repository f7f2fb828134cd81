// The small interfaces through which the uninstaller asks its hosts and
// running programs about themselves.
#pragma once

#include <string>

// Texts fetched and stored by integer key.
class InfoByKey
{
public:
    // Owners free hosts and entries through these interfaces.
    virtual ~InfoByKey() = default;
    virtual std::string value(int key) const = 0;
    virtual void setValue(int key, const std::string &text) = 0;
};

// The keys that more than one kind answers.
enum InfoKey : int {
    InfoDisplayName = 6, // value(): what a message calls the program
    InfoExecutable = 7,  // info(): the host's program file
};

// A host application the product can plug into.
class IBrindleFoxHost : public InfoByKey
{
public:
    virtual bool isInstalled() const = 0;
    virtual bool isPhotoshopVersion9OrLater() const = 0;
    virtual bool isPhotoshopVersion11OrLater() const = 0;
    virtual bool is64Bit() const = 0;
    virtual std::string displayName() const = 0;
    // Folders and files of the host by key.
    virtual std::string info(int key) const = 0;
};

// A running program of the product, named in the running-program message.
class RunningStandalone : public InfoByKey
{
public:
    explicit RunningStandalone(std::string displayName) : m_displayName(std::move(displayName)) {}
    std::string value(int key) const override { return key == InfoDisplayName ? m_displayName : std::string(); }
    void setValue(int, const std::string &) override {}

private:
    std::string m_displayName;
};
