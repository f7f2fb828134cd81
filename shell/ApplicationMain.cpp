// The program's entry, as a function that tests can run.
#include "shell/ApplicationMain.h"

#include "app/AssertionHandler.h"
#include "app/FatalErrorBox.h"
#include "app/QtAssertionHandler.h"
#include "platform/ProductInfo.h"
#include "shell/StandaloneHostApplication.h"
#include "shell/StandaloneHostApplicationInitException.h"

#include <QCoreApplication>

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

int runStandaloneHostApplication(int &argc, char **argv)
{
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
