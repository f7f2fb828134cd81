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
#include <new>
#include <stdexcept>

namespace {

std::string text(const char *source)
{
    return QCoreApplication::translate("QObject", source).toUtf8().toStdString();
}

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

bool choosePlatform(int argc, char **argv)
{
    // A platform the user chose is theirs to answer for.
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || displayServerReachable())
        return true;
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
    std::fprintf(stderr, "%s\n",
                 QCoreApplication::translate("QObject", "%1: a display is needed to show the window; "
                                                        "'%2 -no-ui -s:SETTING FILE...' renders without one.")
                     .arg(ProductInfo::productName(),
                          argc > 0 ? QFileInfo(QString::fromLocal8Bit(argv[0])).fileName() : QString())
                     .toLocal8Bit()
                     .constData());
    return false;
}

int runStandaloneHostApplication(int &argc, char **argv)
{
    if (!choosePlatform(argc, argv))
        return 1;
    useDataBesideProgram();
    std::exception_ptr error;
    int code = 0;
    {
        StandaloneHostApplication app(argc, argv);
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
