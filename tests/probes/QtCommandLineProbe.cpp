// What Qt's own application object leaves of the command line it is given,
// for the tests that hold the program's reading of Qt's options against
// Qt's: each argument after the program's path, followed by a NUL, on
// standard output. The platform is the one the environment chooses.
#include <QApplication>

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    for (int i = 1; i < argc; ++i)
        std::fwrite(argv[i], 1, std::strlen(argv[i]) + 1, stdout);
    return 0;
}
