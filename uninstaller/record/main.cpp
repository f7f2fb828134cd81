// ampliro-install-record: the last step of `cmake --install`, which records
// the installation for the uninstaller.
//
//   ampliro-install-record --prefix P [--destdir D] [--version V] [--] FILE...
#include "uninstaller/InstallRecord.h"

#include <iostream>
#include <string>

// Turns the command line into an InstallRecordRequest and passes it to WriteInstallRecord, exiting
// with 2 for bad usage, 1 when that call returns a message and 0 otherwise.
int main(int argc, char **argv)
{
    InstallRecordRequest request;
    bool files = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (files) {
            request.installedFiles.push_back(argument);
        } else if (argument == "--") {
            // From here on arguments are files, even one spelled like an option.
            files = true;
        } else if ((argument == "--prefix" || argument == "--destdir" || argument == "--version") && i + 1 < argc) {
            std::string &target = argument == "--prefix" ? request.prefix
                                  : argument == "--destdir" ? request.destdir
                                                            : request.version;
            // The i + 1 < argc test above keeps this in bounds; an option without a value gets the
            // usage text. A repeated option keeps its last value.
            target = argv[++i];
        } else {
            std::cerr << "usage: ampliro-install-record --prefix P [--destdir D] [--version V] [--] FILE...\n";
            return 2;
        }
    }
    const std::string failure = WriteInstallRecord(request, SystemRoots::fromEnvironment());
    if (!failure.empty()) {
        std::cerr << "ampliro-install-record: " << failure << "\n";
        return 1;
    }
    return 0;
}
