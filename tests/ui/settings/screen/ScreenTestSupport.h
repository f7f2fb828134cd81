// Screenshots of the widget tests on Xvfb.
#pragma once

#include "ScreenshotPath.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMenu>
#include <QPixmap>
#include <QRect>
#include <QScreen>
#include <QString>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// Grabs the screen area (in global coordinates) as the X server shows it,
// menus and other pop-ups included, into $AMPLIRO_SCREENSHOT_DIR (the
// working folder when unset) under fileName. Returns the saved path, empty
// when it could not be saved.
inline QString saveScreenshot(const QRect &area, const QString &fileName)
{
    const QPixmap shot =
        QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    const QString path = screenshotPath(fileName);
    return shot.save(path) ? path : QString();
}

// Hands the next pop-up menu to answer once the X server shows it, which
// must close it. A menu opened by a click runs its own event loop until it
// closes, so the timer polls from inside it; a menu not up within
// watchdogMs is a failure, and the polling stops.
inline void answerPopupMenu(QTimer &timer, const std::function<void(QMenu *)> &answer, int watchdogMs = 10000)
{
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(&timer, &QTimer::timeout, [&timer, answer, clock, watchdogMs] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (menu && QTest::qWaitForWindowExposed(menu, 1000)) {
            timer.stop();
            answer(menu);
        } else if (clock->elapsed() > watchdogMs) {
            timer.stop();
            ADD_FAILURE() << "no pop-up menu within " << watchdogMs << " ms";
        }
    });
    timer.start(20);
}
