// Waiting for the preview's passes by their state, which a pass that ended
// before the wait began still shows.
#pragma once

#include "ui/preview/Preview.h"
#include "Patience.h"

#include <QTest>

// The scene has finished a pass and runs none.
inline bool passFinished(Preview *scene)
{
    return scene->progress() >= 1.0 && !scene->tileRenderer().isBusy();
}

// False when no pass finishes within timeoutMs (by default what two quiet
// cores need, with room to spare, times the run's patience).
inline bool waitForFinishedPass(Preview *scene, int timeoutMs = patient(7500))
{
    return QTest::qWaitFor([scene] { return passFinished(scene); }, timeoutMs);
}
