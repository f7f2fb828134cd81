// The entry of the main program.
#include "shell/ApplicationMain.h"

int main(int argc, char **argv)
{
    return ampliroMain(argc, argv);
}
