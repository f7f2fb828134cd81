// ampliro-uninstaller: removes the installation it belongs to. Its messages
// are message boxes on a desktop and plain text on a terminal.
#include "uninstaller/UninstallFlow.h"
#include "uninstaller/widgets/MessageBoxPrompt.h"

#include <iostream>
#include <unistd.h>

int main(int argc, char **argv)
{
    const UninstallSetup setup = SystemUninstallSetup(argc, argv);
    const std::unique_ptr<Prompt> desktop = CreateDesktopPrompt(argc, argv);
    TerminalPrompt terminal(std::cin, std::cerr, ::isatty(STDIN_FILENO) == 1);
    return RunUninstaller(setup, desktop ? *desktop : static_cast<Prompt &>(terminal));
}
