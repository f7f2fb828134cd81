// Waiting for a shown window to become active. On a loaded machine (a full
// build beside the tests, the sanitizer run) activation can take longer
// than QTest's five seconds, while a window that never activates is still
// caught.
#pragma once
#include "Patience.h"

#include <QTest>
#include <QWindow>

const int kWindowActivationWaitMs = patient(30000);

template <typename Window>
bool waitForActiveWindow(Window *window)
{
    return QTest::qWaitForWindowActive(window, kWindowActivationWaitMs);
}
