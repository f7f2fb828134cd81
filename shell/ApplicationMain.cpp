// The program's entry, as a function that tests can run.
#include "shell/ApplicationMain.h"

#include "app/AssertionHandler.h"
#include "app/CommandLine.h"
#include "app/FatalErrorBox.h"
#include "app/QtAssertionHandler.h"
#include "app/UserMessage.h"
#include "hostlink/InterProcessPrimitives.h"
#include "platform/AllocatorHeaps.h"
#include "platform/AppDataPaths.h"
#include "platform/Debugger.h"
#include "platform/DisplayServer.h"
#include "platform/FileNameCodec.h"
#include "platform/OpenFileLimit.h"
#include "platform/OutOfMemoryEnd.h"
#include "platform/ProductInfo.h"
#include "platform/StandardErrorRelay.h"
#include "platform/ThreadPoolEnd.h"
#include "platform/ThreadRoom.h"
#include "shell/StandaloneHostApplication.h"
#include "shell/StandaloneHostApplicationInitException.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

namespace {

// The name the program was started by, for the lines that show how to run
// it without a window.
QString programName(int argc, char **argv)
{
    return argc > 0 ? shownFileName(QFileInfo(QString::fromLocal8Bit(argv[0])).fileName()) : QString();
}

// A text of main's fatal errors. The application object, and with it every
// translation, is gone by then; a constructor of Qt's that ran out of
// memory may even have left the pointer to it behind, which a look-up of a
// translation would follow. The text is the source's.
std::string text(const char *source)
{
    return std::string(source);
}

// The line that ends a start with a window where there is no display.
std::string displayNeededLine(int argc, char **argv)
{
    return QCoreApplication::translate("QObject", "%1: a display is needed to show the window; "
                                                  "'%2 -no-ui -s:SETTING FILE...' renders without one.")
        .arg(ProductInfo::productName(), programName(argc, argv))
        .toLocal8Bit()
        .toStdString();
}

// The line that ends a start whose windowing platform failed although a
// display answered: Qt's own report, which names the cause, follows it.
std::string platformFailedLine(int argc, char **argv)
{
    return QCoreApplication::translate("QObject", "%1: the window could not be opened: Qt's windowing platform "
                                                  "did not start (a display is needed to show the window; "
                                                  "'%2 -no-ui -s:SETTING FILE...' renders without one). Qt "
                                                  "reported:")
        .arg(ProductInfo::productName(), programName(argc, argv))
        .toLocal8Bit()
        .toStdString();
}

// The line that ends a start whose windowing platform, chosen by the user
// through QT_QPA_PLATFORM, did not start (its display cannot be reached, its
// plug-in is missing): Qt's own report follows it. A run without a window
// needs no platform of the user's at all.
std::string chosenPlatformFailedLine(int argc, char **argv)
{
    const QString chosen = shownText(QString::fromLocal8Bit(qgetenv("QT_QPA_PLATFORM")).left(80));
    return QCoreApplication::translate("QObject", "%1: the windowing platform chosen by QT_QPA_PLATFORM ('%2') did "
                                                  "not start; unset QT_QPA_PLATFORM (a display is needed to show the "
                                                  "window; '%3 -no-ui -s:SETTING FILE...' renders without one). Qt "
                                                  "reported:")
        .arg(ProductInfo::productName(), chosen, programName(argc, argv))
        .toLocal8Bit()
        .toStdString();
}

// While the program runs on a display that answered the look, a display
// that goes away ends the run with exit code 1 and a line that says so,
// however Qt's xcb platform finds out:
// - while the application object connects, Qt reports a fatal error and
//   would abort (a server killed or ending meanwhile, a platform plug-in
//   missing or broken): our line, then Qt's own text, which names the
//   cause; or the X library under it, before Qt's own handler is in place,
//   ends the process with exit(1): our line that a display is needed;
// - later, Qt warns that the connection broke and ends the process: the
//   line that a display is needed, after Qt's warning, also where the
//   platform was the user's choice (it started; a line to unset the
//   variable would name the wrong cause).
// The process ends at once: nothing of the run is worth tearing down over a
// dead connection, and a photo being saved is replaced whole or not at all.
// Other messages go where they went before.
//   Qt's xcb platform may also read past what a server that died while it
//   connected never sent, and fault: with the display's connection that
//   passed the look closed by its server, that fault is our line too (any
//   other fault keeps its signal).
class DisplayLossGuard
{
public:
    // displayLine ends a start whose display fails while Qt connects,
    // platformLine one that Qt's platform reports failed then, lostLine a
    // run whose connection broke once Qt held it.
    DisplayLossGuard(std::string displayLine, std::string platformLine, std::string lostLine, int displaySocket)
        : m_faults(displaySocket, displayLine)
    {
        s_displayLine = std::move(displayLine);
        s_platformLine = std::move(platformLine);
        s_lostLine = std::move(lostLine);
        s_connecting = true;
        static const bool registered = std::atexit(&DisplayLossGuard::exitWhileConnecting) == 0;
        Q_UNUSED(registered);
        s_previous = qInstallMessageHandler(&DisplayLossGuard::handle);
    }
    ~DisplayLossGuard()
    {
        connected();
        qInstallMessageHandler(s_previous);
    }
    DisplayLossGuard(const DisplayLossGuard &) = delete;
    DisplayLossGuard &operator=(const DisplayLossGuard &) = delete;

    // Qt holds its connection, with its own handler of a broken one.
    void connected()
    {
        if (!s_connecting)
            return;
        s_connecting = false;
        m_faults.release();
    }

private:
    [[noreturn]] static void end(std::string text)
    {
        if (text.empty() || text.back() != '\n')
            text += '\n';
        debugOutputNamedLines(text);
        flushStandardErrorRelay(100);
        std::_Exit(1);
    }

    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        // Qt's xcb platform, when the server's connection fails under it.
        const bool broken = message.startsWith(QLatin1String("The X11 connection broke"));
        if (type == QtFatalMsg && s_connecting) {
            // Qt's advice to reinstall misleads where a display is missing.
            // Its report runs over several lines, with empty ones between:
            // each is begun by the program's name, the empty ones left out.
            QString report = message;
            report.remove(QStringLiteral(" Reinstalling the application may fix this problem."));
            end(s_platformLine + "\n" + debugOutputLines(report.toLocal8Bit().toStdString()));
        }
        s_previous(type, context, message);
        if (broken)
            end(s_connecting ? s_displayLine : s_lostLine);
    }

    // Nothing else ends the process while the application object is made.
    static void exitWhileConnecting()
    {
        if (s_connecting)
            end(s_displayLine);
    }

    // A fault while Qt connects, on a display whose server is gone: the
    // line and exit code 1.
    DisplayFaultGuard m_faults;
    static QtMessageHandler s_previous;
    static std::string s_displayLine;
    static std::string s_platformLine;
    static std::string s_lostLine;
    static std::atomic<bool> s_connecting;
};

QtMessageHandler DisplayLossGuard::s_previous = nullptr;
std::string DisplayLossGuard::s_displayLine;
std::string DisplayLossGuard::s_platformLine;
std::string DisplayLossGuard::s_lostLine;
std::atomic<bool> DisplayLossGuard::s_connecting{false};

} // namespace

int runApplicationMain(int &argc, char **argv, const ApplicationRun &run,
                       const FatalErrorReport &report)
{
    const std::string caption = ProductInfo::makerName().toUtf8().toStdString();
    try {
        AssertionHandler::instance()->setCallback(&qtAssertionHandler);
        return run(argc, argv);
    } catch (const StandaloneHostApplicationInitException &error) {
        report(caption, error.message().toUtf8().toStdString());
    } catch (const std::runtime_error &error) {
        report(caption, std::string(error.what()) + "   " +
                            text("A general error occurred at runtime. Please try again."));
    } catch (const std::bad_alloc &) {
        // Without a window the run ends as it does wherever memory runs out:
        // its line (which names the photo it was at), exit code 1.
        if (runWithoutWindow()) {
            writeOutOfMemoryLine();
            return 1;
        }
        report(caption, text("Application ran out of memory. Please reduce the size of your image or "
                             "install more memory. If you are using a 32-bit OS, upgrade to a 64-bit "
                             "OS."));
    } catch (...) {
        report(caption, text("A general error occurred while starting the application.  Reinstalling "
                             "may fix the problem."));
    }
    return -1;
}

QStringList argumentList(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

bool asksForNoWindow(int argc, char **argv)
{
    return CommandLine::asksForNoWindow(argumentList(argc, argv));
}

// The line of a run without a window that memory ends before its first
// photo: it names the paths it was given (commandLine: its own, the
// program's path first), all left as they were.
QString outOfMemoryBeforeAnyPhoto(const QStringList &commandLine)
{
    QStringList shown;
    for (const QString &path : CommandLine::pathArguments(commandLine))
        shown << shownFileName(path);
    const QString line = QCoreApplication::translate("QObject", "%1: Ran out of memory before any photo was "
                                                                "rendered; nothing was changed")
                             .arg(ProductInfo::productName());
    return shown.isEmpty() ? line + QLatin1Char('.')
                           : line + QStringLiteral(" (%1).").arg(shown.join(QStringLiteral(", ")));
}

// Empty when the system lets a start with a window have the threads it
// needs; else the line that ends the start. Qt waits for ever for a thread
// of its own that the system refused (the session bus's, its pool's), so
// the room is tried before anything of Qt starts. The run without a window
// renders on the threads it gets and needs no such try.
std::string windowThreadShortageLine(int argc, char **argv)
{
    const int needed = threadsNeededForAWindow(QThread::idealThreadCount());
    const QString shortage = threadShortage(threadRoom(needed), needed);
    if (shortage.isEmpty())
        return std::string();
    return QCoreApplication::translate("QObject", "%1: %2; '%3 -no-ui -s:SETTING FILE...' renders with fewer.")
        .arg(ProductInfo::productName(), shortage, programName(argc, argv))
        .toLocal8Bit()
        .toStdString();
}

bool choosePlatform(int argc, char **argv, bool noWindow, std::unique_ptr<DisplayServerConnection> &display,
                    bool &chosenByUser)
{
    // The run without a window needs no display and never connects to one,
    // whatever the session names or QT_QPA_PLATFORM chooses: nothing of it
    // can then appear on a desktop (Qt's X platform makes windows of its
    // own as it connects), and a display that is missing or goes away
    // cannot end it. Nor does it draw any text: Qt's minimal platform,
    // without fonts, never starts fontconfig (the offscreen platform's
    // font database loads every font as it goes, which, for a run as root
    // whose limits leave fontconfig no room for its caches, rewrote the
    // machine's caches with what it could read). Neither a desktop's
    // platform theme nor anything that would open the display itself is
    // loaded. The platform must be chosen before anything of Qt's GUI
    // starts.
    if (noWindow) {
        chosenByUser = false;
        qputenv("QT_QPA_PLATFORM", "minimal");
        qunsetenv("QT_QPA_PLATFORMTHEME");
        return true;
    }
    // A platform the user chose is used as it stands; one that does not
    // start ends the start with a line saying so (runStandaloneHostApplication).
    chosenByUser = !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    if (chosenByUser)
        return true;
    // Qt's windowing platform would end the process with an abort when it
    // finds no display.
    display.reset(new DisplayServerConnection);
    if (display->isOpen())
        return true;
    display.reset();
    debugOutputNamedLines(displayNeededLine(argc, argv) + "\n");
    return false;
}

int runStandaloneHostApplication(int &argc, char **argv)
{
    // Before a second thread allocates: under a limited address space the
    // heaps a thread each would reserve it for nothing.
    shareOneHeapWhenAddressSpaceLimited();
    // Every line on standard error says whose it is, Qt's own too, from
    // the start: those of a windowing platform that does not start come
    // before the application object is whole.
    sendQtMessagesToDebugOutput();
    // Before anything can report: a run without a window tells everything
    // on standard error, also where a display answers.
    const bool noWindow = asksForNoWindow(argc, argv);
    QStringList commandLine = argumentList(argc, argv);
    if (noWindow) {
        setRunWithoutWindow(true);
        // Its command line chooses no platform and no display: Qt never
        // sees it (below). The options of Qt's windows that scripts give
        // every Qt program they run (-platform offscreen, -style fusion)
        // are taken as Qt would take them, before the platform below
        // replaces the one the user chose, and left unused.
        QString failure;
        commandLine =
            CommandLine::withoutWindowToolkitOptions(commandLine, qEnvironmentVariable("QT_QPA_PLATFORM"), failure);
        if (!failure.isEmpty()) {
            debugOutput(failure.toLocal8Bit().toStdString());
            return 1;
        }
        // Memory that runs out where nothing of ours can catch it ends it
        // with a line: the line names the photo (the delegate names each as
        // it begins).
        installOutOfMemoryEnd();
        setOutOfMemoryLine(outOfMemoryBeforeAnyPhoto(commandLine));
    }
    // A limit of open files lowered while the program runs ends it with a
    // line, not with a trap, and server mode's shared objects go with it.
    // A run without a window uses Qt's own event loops (its out-of-memory
    // end needs them); the window keeps those Qt chooses (its dialogs may
    // need GLib's).
    endRunCleanlyWhenThreadsFindNoDescriptor(ProductInfo::productName(), noWindow ? ThreadEventLoops::QtOwn
                                                                                  : ThreadEventLoops::AsQtChooses);
    setCleanUpBeforeForcedEnd(&removeOwnSharedObjects);
    // Qt ends the process when a thread it starts (a render's, on any core)
    // finds no descriptor left for itself: a start without the room a run
    // needs ends here instead, saying so.
    const QString shortage = openFileShortageForARun();
    if (!shortage.isEmpty()) {
        debugOutputNamedLines(ProductInfo::productName().toLocal8Bit().toStdString() + ": " +
                              shortage.toLocal8Bit().toStdString() + "\n");
        return 1;
    }
    if (!noWindow) {
        const std::string threadsRefused = windowThreadShortageLine(argc, argv);
        if (!threadsRefused.empty()) {
            debugOutputNamedLines(threadsRefused + "\n");
            return 1;
        }
    }
    std::unique_ptr<DisplayServerConnection> display;
    bool platformChosenByUser = false;
    if (!choosePlatform(argc, argv, noWindow, display, platformChosenByUser))
        return 1;
    useDataBesideProgram();
    // The program draws its windows with the raster engine alone; without
    // this Qt's xcb platform loads its OpenGL integration for every window
    // it makes, and the system's GL library crashes when the display goes
    // away while a window is being made.
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    std::exception_ptr error;
    int code = 0;
    {
        std::unique_ptr<DisplayLossGuard> guard;
        const std::string displayNeeded = displayNeededLine(argc, argv);
        if (display) {
            guard.reset(new DisplayLossGuard(displayNeeded, platformFailedLine(argc, argv), displayNeeded,
                                             display->socket()));
        } else if (platformChosenByUser) {
            // Qt would abort, advising a new installation, where the user's
            // platform finds no display: the line that says what to change.
            const std::string line = chosenPlatformFailedLine(argc, argv);
            guard.reset(new DisplayLossGuard(line, line, displayNeeded, -1));
        }
        // Qt takes a platform, a display and more from the command line it
        // is given: the run without a window gives it none, and reads its
        // own without them.
        int toolkitArgc = noWindow ? std::min(argc, 1) : argc;
        StandaloneHostApplication app(toolkitArgc, argv, noWindow ? commandLine : QStringList());
        // Qt holds a connection of its own now.
        if (guard)
            guard->connected();
        display.reset();
        code = app.exec();
        setExitCodeIfPoolStuck(code);
        error = app.pendingError();
    }
    if (error)
        std::rethrow_exception(error);
    return code;
}

int ampliroMain(int &argc, char **argv)
{
    return runApplicationMain(argc, argv, &runStandaloneHostApplication,
                              [](const std::string &caption, const std::string &text) {
                                  showFatalErrorBox(caption, text);
                              });
}
