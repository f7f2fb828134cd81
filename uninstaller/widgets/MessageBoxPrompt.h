// The desktop form of the uninstaller's prompt: owner-less message boxes.
#pragma once

#include "uninstaller/Prompt.h"

#include <memory>

class QApplication;

class MessageBoxPrompt : public Prompt
{
public:
    // Creates the application object the boxes need; the display must open
    // (see CreateDesktopPrompt).
    MessageBoxPrompt(int &argc, char **argv);
    ~MessageBoxPrompt() override;

    Answer show(const std::string &caption, const std::string &text, Buttons buttons, Icon icon) override;

private:
    std::unique_ptr<QApplication> m_application;
};

// Whether a desktop display is there and opens: DISPLAY names an X server
// that accepts a connection, or WAYLAND_DISPLAY a compositor's socket that
// accepts one and Qt has its Wayland platform.
bool DesktopDisplayOpens();

// A message-box prompt when the display opens, else null; without a
// display no application object is created, so the caller's terminal form
// runs where no desktop is.
std::unique_ptr<Prompt> CreateDesktopPrompt(int &argc, char **argv);
