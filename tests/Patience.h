// Deadlines a test sets itself, for another thread or process to answer:
// what two quiet cores need, with room to spare, times the patience of the
// run. Two cores of a machine whose other cores work too run several times
// slower, and a sanitizer build slower again; CTest's limits of the cases
// grow by the same patience (cmake/AmpliroTests.cmake).
#pragma once

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#ifndef AMPLIRO_TEST_DEFAULT_PATIENCE
#error "AMPLIRO_TEST_DEFAULT_PATIENCE comes from tests/CMakeLists.txt"
#endif

// AMPLIRO_TEST_PATIENCE from the environment (CTest passes its own on),
// the build's default when it is unset or no whole number from 1 up.
inline int testPatience()
{
    static const int patience = [] {
        const char *text = std::getenv("AMPLIRO_TEST_PATIENCE");
        if (text == nullptr || *text == '\0' || std::strspn(text, "0123456789") != std::strlen(text) ||
            std::strlen(text) > 4 || std::atoi(text) < 1)
            return AMPLIRO_TEST_DEFAULT_PATIENCE;
        return std::atoi(text);
    }();
    return patience;
}

// A deadline of a quiet machine, in milliseconds, as this run waits for it
// (at most INT_MAX, which Qt's waits take).
inline int patient(int milliseconds)
{
    return int(std::min<long long>(INT_MAX, (long long)milliseconds * testPatience()));
}
