// The entry of the main program.
#include "platform/FileNameCodec.h"
#include "platform/FileSizeSignal.h"
#include "platform/Interruption.h"
#include "platform/StandardErrorRelay.h"
#include "shell/ApplicationMain.h"

int main(int argc, char **argv)
{
    // First of all: every line on standard error begins with the program's
    // name, also those of the libraries that write there themselves.
    relayStandardError();
    // Before anything reads a path: names that are not UTF-8 stay theirs.
    installFileNameCodec();
    // A save past the file-size limit fails with its cause, like one on a
    // full disk, instead of ending the run unexplained.
    ignoreFileSizeSignal();
    // A display that dies under the window ends it with our line, not by
    // the signal of a write to its closed connection.
    ignoreBrokenPipeSignal();
    const int code = ampliroMain(argc, argv);
    // A run without a window stopped by Ctrl+C or SIGTERM has ended in
    // order; it ends by that signal, so that the shell that started it
    // stops the loop or chain it is in.
    endByInterruptSignal();
    return code;
}
