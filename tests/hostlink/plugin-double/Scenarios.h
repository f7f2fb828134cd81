// The scenarios the plug-in double plays against the program.
#pragma once

#include <string>

struct DoubleOptions
{
    std::string program;
    std::string name;
    std::string scenario;
    std::string input;
    std::string output;
    double scale = 0.0;
    int records = 2000;         // of the fuzz scenario
    unsigned seed = 20261213u;  // of its random records
    // Where the program's standard error is copied once the scenario is
    // over (its last run's), when not empty.
    std::string errors;
};

// The names of the scenarios, for the usage text.
std::string scenarioNames();
// Plays options.scenario; false with the reason in failure.
bool playScenario(const DoubleOptions &options, std::string &failure);
