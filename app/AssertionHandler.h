// The program-wide receiver of failed internal checks.
#pragma once

#include <boost/function.hpp>

// One instance for the whole run, made on first use and never destroyed, so
// that a check failing during shutdown still has somewhere to go.
class AssertionHandler
{
public:
    // (file, line, function, result); result may be null, else the callback
    // stores the user's answer there and the caller decides what to do.
    using Callback = boost::function<void(const char *, unsigned, const char *, int *)>;

    // The handler; made with defaultAssertionHandler as its callback on the
    // first call. Safe from any thread.
    static AssertionHandler *instance();
    // True once instance() has made the handler.
    static bool exists();

    // main installs qtAssertionHandler here.
    void setCallback(const Callback &callback);
    // Calls the callback; nothing when it is empty.
    void report(const char *file, unsigned line, const char *function, int *result);

private:
    AssertionHandler();
    Callback m_callback;
};

// The report used before the application object exists: a box titled
// "Assertion" asking "... Continue displaying assertions?" with Yes and No,
// and with Cancel (break into the debugger) when a debugger is attached. The
// answer is not kept.
void defaultAssertionHandler(const char *file, unsigned line, const char *function);

// The text of that box: "Assertion failed on line L in file F (function
// G). Continue displaying assertions?", cut to 1023 bytes, then, with
// debuggerHint, "\n\nPress Cancel to debug." as far as it fits in the same
// 1023 bytes.
std::string defaultAssertionText(const char *file, unsigned line, const char *function,
                                 bool debuggerHint);
