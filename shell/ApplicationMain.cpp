// The program's entry, as a function that tests can run.
#include "shell/ApplicationMain.h"

#include "app/AssertionHandler.h"
#include "app/CommandLine.h"
#include "app/FatalErrorBox.h"
#include "app/QtAssertionHandler.h"
#include "platform/AppDataPaths.h"
#include "platform/DisplayServer.h"
#include "platform/ProductInfo.h"
#include "shell/StandaloneHostApplication.h"
#include "shell/StandaloneHostApplicationInitException.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

namespace {

std::string text(const char *source)
{
    return QCoreApplication::translate("QObject", source).toUtf8().toStdString();
}

// The line that ends a start with a window where there is no display.
std::string displayNeededLine(int argc, char **argv)
{
    return QCoreApplication::translate("QObject", "%1: a display is needed to show the window; "
                                                  "'%2 -no-ui -s:SETTING FILE...' renders without one.")
        .arg(ProductInfo::productName(), argc > 0 ? QFileInfo(QString::fromLocal8Bit(argv[0])).fileName() : QString())
        .toLocal8Bit()
        .toStdString();
}

// While the application object is made on a display that answered the
// look: a display that is gone by the time Qt's platform connects (a server
// killed or ending meanwhile) is a fatal error to Qt, which aborts the
// process right after reporting it. The handler says what went wrong
// instead and ends the process with 1. Nothing of the run exists yet that
// could be left behind. Other messages go where they went before.
class DisplayLossGuard
{
public:
    explicit DisplayLossGuard(std::string line)
    {
        s_line = std::move(line);
        s_previous = qInstallMessageHandler(&DisplayLossGuard::handle);
    }
    ~DisplayLossGuard() { qInstallMessageHandler(s_previous); }
    DisplayLossGuard(const DisplayLossGuard &) = delete;
    DisplayLossGuard &operator=(const DisplayLossGuard &) = delete;

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (type != QtFatalMsg) {
            s_previous(type, context, message);
            return;
        }
        std::fprintf(stderr, "%s\n", s_line.c_str());
        std::fflush(stderr);
        std::_Exit(1);
    }

    static QtMessageHandler s_previous;
    static std::string s_line;
};

QtMessageHandler DisplayLossGuard::s_previous = nullptr;
std::string DisplayLossGuard::s_line;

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
        report(caption, text("Application ran out of memory. Please reduce the size of your image or "
                             "install more memory. If you are using a 32-bit OS, upgrade to a 64-bit "
                             "OS."));
    } catch (...) {
        report(caption, text("A general error occurred while starting the application.  Reinstalling "
                             "may fix the problem."));
    }
    return -1;
}

bool choosePlatform(int argc, char **argv, std::unique_ptr<DisplayServerConnection> &display)
{
    // A platform the user chose is theirs to answer for.
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return true;
    display.reset(new DisplayServerConnection);
    if (display->isOpen())
        return true;
    display.reset();
    // Qt's windowing platform would end the process with an abort when it
    // finds no display; the run without a window needs none, and the
    // platform must be chosen before anything of Qt's GUI starts.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (CommandLine::asksForNoWindow(arguments)) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return true;
    }
    std::fprintf(stderr, "%s\n", displayNeededLine(argc, argv).c_str());
    return false;
}

int runStandaloneHostApplication(int &argc, char **argv)
{
    std::unique_ptr<DisplayServerConnection> display;
    if (!choosePlatform(argc, argv, display))
        return 1;
    useDataBesideProgram();
    std::exception_ptr error;
    int code = 0;
    {
        std::unique_ptr<DisplayLossGuard> guard;
        if (display)
            guard.reset(new DisplayLossGuard(displayNeededLine(argc, argv)));
        StandaloneHostApplication app(argc, argv);
        // Qt holds a connection of its own now.
        guard.reset();
        display.reset();
        code = app.exec();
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
