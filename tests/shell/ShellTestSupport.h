// Runs application objects in a test: isolated settings and data folders,
// command-line arguments, a watchdog, the messages they show and the main
// windows they open.
#pragma once

#include "app/ImageFileFixtures.h"
#include "app/UserMessage.h"
#include "platform/AppDataPaths.h"
#include "ui/window/FilterWindow.h"
#include "Patience.h"
#include "ScopedEnvironment.h"
#include "ScopedUserSettings.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

// argc and argv for an application object, kept alive with it.
class Arguments
{
public:
    explicit Arguments(const QStringList &arguments)
    {
        m_bytes.push_back("ampliro");
        for (const QString &argument : arguments)
            m_bytes.push_back(argument.toLocal8Bit());
        for (QByteArray &bytes : m_bytes)
            m_pointers.push_back(bytes.data());
        m_pointers.push_back(nullptr);
        argc = int(m_bytes.size());
    }
    char **argv() { return m_pointers.data(); }
    int argc = 0;

private:
    std::vector<QByteArray> m_bytes;
    std::vector<char *> m_pointers;
};

// The folders and settings of one test, and the messages shown meanwhile.
class ShellTestEnvironment
{
public:
    ShellTestEnvironment()
        : m_user("XDG_DATA_HOME", (m_folder.path() + QStringLiteral("/user")).toUtf8()),
          m_common(AppDataDirVariable, (m_folder.path() + QStringLiteral("/common")).toUtf8()),
          // The single-instance segment is named through a file in the
          // temporary folder: a folder of its own keeps the test's runs
          // apart from a program the user runs and from other tests.
          m_temp("TMPDIR", (m_folder.path() + QStringLiteral("/tmp")).toUtf8()),
          // The single-instance hand-over keeps its file in the runtime
          // folder: one of the test's own, as private as a session's.
          m_runtime("XDG_RUNTIME_DIR", runtimePath().toUtf8())
    {
        QDir().mkpath(m_folder.path() + QStringLiteral("/tmp"));
        QDir().mkpath(runtimePath());
        QFile::setPermissions(runtimePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_previous = setUserMessagePresenter([this](const UserMessage &message) {
            messages.push_back(message);
            if (!onShownMessage)
                return message.defaultAnswer();
            // As the program shows it: a modal box with its own event loop,
            // in which the handler runs.
            QMessageBox box(message.icon, message.title, QString(), message.buttons, message.parent);
            box.setTextFormat(message.textFormat);
            box.setText(message.text);
            QTimer::singleShot(0, &box, [this, &box, &message] {
                onShownMessage(box);
                if (box.isVisible())
                    box.done(message.defaultAnswer());
            });
            return box.exec();
        });
    }
    ~ShellTestEnvironment() { setUserMessagePresenter(m_previous); }

    bool isValid() const { return m_folder.isValid() && m_settings.isValid(); }
    QString path() const { return m_folder.path(); }
    // The runtime folder (XDG_RUNTIME_DIR) of the test's starts, mode 0700.
    QString runtimePath() const { return m_folder.path() + QStringLiteral("/runtime"); }
    // The shared application-data folder of the product (AppData:).
    QString appDataFolder() const
    {
        return m_folder.path() + QStringLiteral("/common/Brindle Fox/Ampliro 3");
    }

    // A small JPEG photograph at a path below the folder, made with its
    // folders.
    QString photo(const QString &relative, int width = 64, int height = 48) const
    {
        const QString file = path() + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(file).absolutePath());
        fixtures::JpegRecipe recipe;
        recipe.width = width;
        recipe.height = height;
        EXPECT_TRUE(fixtures::writeJpeg(file, recipe));
        return file;
    }

    // An empty file at a path below the folder, made with its folders.
    QString touch(const QString &relative) const
    {
        const QString file = path() + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        return file;
    }

    // Every message, in the order they were shown.
    std::vector<UserMessage> messages;
    // When set, each message opens as a real box, and this runs inside the
    // box's own event loop, the box open; a box still open when it returns
    // is closed with its default answer. Otherwise a message only is
    // recorded and answered with its default.
    std::function<void(QMessageBox &)> onShownMessage;

private:
    QTemporaryDir m_folder;
    ScopedUserSettings m_settings;
    ScopedEnvironment m_user;
    ScopedEnvironment m_common;
    ScopedEnvironment m_temp;
    ScopedEnvironment m_runtime;
    UserMessagePresenter m_previous;
};

// The visible main window, if any.
inline FilterWindow *visibleMainWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<FilterWindow *>(widget))
            if (window->isVisible())
                return window;
    }
    return nullptr;
}

// The end of a run that its watchdog finds still going after watchdogMs:
// a failure that says so and what was open (a menu or dialog left open
// runs a loop of its own, in which no wait of the test looks at its
// deadline), and every loop of the run ended with 99. A watchdog of the
// run's own, which ends with the run.
class RunWatchdog
{
public:
    explicit RunWatchdog(int watchdogMs)
    {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, [watchdogMs] {
            const QWidget *popup = QApplication::activePopupWidget();
            const QWidget *modal = QApplication::activeModalWidget();
            ADD_FAILURE() << "the run had not ended after " << watchdogMs / 1000 << " s (popup "
                          << (popup ? popup->metaObject()->className() : "-") << ", modal "
                          << (modal ? modal->metaObject()->className() : "-") << ")";
            QCoreApplication::exit(99);
        });
        m_timer.start(watchdogMs);
    }

private:
    QTimer m_timer;
};

// Runs app's event loop. Every 10 ms, once a main window is visible,
// onWindow gets it (once). The loop is ended with 99 after watchdogMs (a
// quarter of a minute times the run's patience, which a loaded machine
// does not use up, unless a render needs longer), so a run that does not
// end fails instead of hanging. windowsSeen counts the
// main windows that were shown.
struct LoopResult
{
    int code = 0;
    int windowsSeen = 0;
};

inline LoopResult runLoop(QApplication &app, const std::function<void(FilterWindow *)> &onWindow = {},
                          int watchdogMs = patient(15000))
{
    LoopResult result;
    QPointer<FilterWindow> handled;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        FilterWindow *window = visibleMainWindow();
        if (!window || window == handled)
            return;
        handled = window;
        ++result.windowsSeen;
        if (onWindow)
            onWindow(window);
    });
    poll.start(10);
    const RunWatchdog watchdog(watchdogMs);
    result.code = app.exec();
    return result;
}

// Runs app's event loop, calling step every 10 ms until the loop ends, and
// its exit code; 99 after watchdogMs (as runLoop's). A step that waits runs the event
// loop, in which the timer fires again: step is never called within itself.
inline int runInSteps(QApplication &app, const std::function<void()> &step, int watchdogMs = patient(15000))
{
    QTimer stepper;
    bool stepping = false;
    QObject::connect(&stepper, &QTimer::timeout, [&] {
        if (stepping)
            return;
        stepping = true;
        step();
        stepping = false;
    });
    stepper.start(10);
    const RunWatchdog watchdog(watchdogMs);
    const int code = app.exec();
    stepper.stop();
    return code;
}
