// ampliro-plugin-double: plays the host application's plug-in against the
// real program in server mode.
//
//   ampliro-plugin-double --program PATH --name C --scenario S
//                         [--input IMAGE --output PNG --scale F]
//                         [--records N --seed S] [--errors FILE]
//
// It forks a stand-in whose process id H the program watches as the
// plug-in's, makes the plug-in's queues under H, starts the program with
// -server:C -clientpid:H, opens the program's queues once they exist and
// plays the scenario. Exit code 0 when the program did what it must, else 1
// with the reason on standard error. With --errors, the program's standard
// error is copied to FILE once the scenario is over. At the end it removes its own shared
// objects and checks that none with C in its name is left.
#include "plugin-double/PluginSide.h"
#include "plugin-double/ProgramRun.h"
#include "plugin-double/Scenarios.h"

#include "platform/SharedMemory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

int usage(const char *problem)
{
    std::fprintf(stderr,
                 "ampliro-plugin-double: %s\n"
                 "usage: ampliro-plugin-double --program PATH --name C --scenario S "
                 "[--input IMAGE --output PNG --scale F] [--records N --seed S] [--errors FILE]\n"
                 "scenarios: %s\n",
                 problem, scenarioNames().c_str());
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    DoubleOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc)
            return usage(("no value after " + option).c_str());
        const std::string value = argv[++i];
        if (option == "--program")
            options.program = value;
        else if (option == "--name")
            options.name = value;
        else if (option == "--scenario")
            options.scenario = value;
        else if (option == "--input")
            options.input = value;
        else if (option == "--output")
            options.output = value;
        else if (option == "--scale")
            options.scale = std::atof(value.c_str());
        else if (option == "--records")
            options.records = std::atoi(value.c_str());
        else if (option == "--seed")
            options.seed = unsigned(std::strtoul(value.c_str(), nullptr, 10));
        else if (option == "--errors")
            options.errors = value;
        else
            return usage(("unknown option " + option).c_str());
    }
    if (options.program.empty() || options.scenario.empty())
        return usage("--program and --scenario are needed");
    if (options.name.empty() || options.name.size() > 16)
        return usage("--name wants a connection name of 1 to 16 characters");

    std::string failure;
    if (!playScenario(options, failure))
        failure = failure.empty() ? "failed" : failure;
    else
        failure.clear();

    // Whatever happened, nothing of the connection may be left: the double's
    // objects went with its scenario, the program's with the program.
    for (const std::string &left : SharedMemory::objectNamesContaining(options.name)) {
        if (failure.empty())
            failure = "a shared object of the connection was left: " + left;
        SharedMemory::removeObject(left);
    }
    if (!failure.empty()) {
        std::fprintf(stderr, "ampliro-plugin-double: scenario %s: %s\n", options.scenario.c_str(), failure.c_str());
        return 1;
    }
    return 0;
}
