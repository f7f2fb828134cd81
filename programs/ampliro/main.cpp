// The entry of the main program.
#include "platform/FileNameCodec.h"
#include "shell/ApplicationMain.h"

int main(int argc, char **argv)
{
    // Before anything reads a path: names that are not UTF-8 stay theirs.
    installFileNameCodec();
    return ampliroMain(argc, argv);
}
