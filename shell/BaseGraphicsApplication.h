// The program's QApplication: the names that scope its settings, the
// AppData and UserData search paths, style sheet and translations, and the
// hooks that make the main window.
#pragma once

#include <QApplication>
#include <QStringList>
#include <QTranslator>

#include <boost/shared_ptr.hpp>

#include <exception>
#include <functional>

class FilterWindow;

// Widgets below the application layer (the windows, the preview) cannot
// name this class; they read the two properties by name instead:
// "mainWindowFlags" (int, the flags of mainWindowFlags()) and "spaceKeyHeld"
// (bool, read and written).
//
// Exceptions never travel through Qt's event loop: code of the application
// runs its slots through guard(), which records the first exception that
// escapes and ends the event loop with -1; notify() does the same for
// anything escaping an event handler. main rethrows pendingError() once the
// application object is gone and reports it.
class BaseGraphicsApplication : public QApplication
{
    Q_OBJECT
    Q_PROPERTY(int mainWindowFlags READ mainWindowFlagsValue)
    Q_PROPERTY(bool spaceKeyHeld MEMBER spaceKeyHeld)

public:
    BaseGraphicsApplication(int &argc, char **argv);
    ~BaseGraphicsApplication() override;

    // Title, maximise and close buttons; no minimise button, no system menu.
    virtual Qt::WindowFlags mainWindowFlags();
    // A plain FilterWindow with plainWindow, else the product window.
    virtual boost::shared_ptr<FilterWindow> createMainWindow(QWidget *parent, bool plainWindow);
    // "jpg", "jpeg", "tif", "tiff": the files the program opens.
    virtual QStringList supportedFileExtensions();

    bool notify(QObject *receiver, QEvent *event) override;
    // Runs body; an exception escaping it is recorded and ends the run.
    void guard(const std::function<void()> &body);
    // The first exception that ended the run; null when none did.
    std::exception_ptr pendingError() const { return m_pendingError; }

    // True while Space is held in the main window (temporary panning).
    bool spaceKeyHeld = false;

protected:
    QTranslator appTranslator;
    QTranslator qtTranslator;

private:
    int mainWindowFlagsValue() { return int(mainWindowFlags()); }
    void recordError(std::exception_ptr error);

    std::exception_ptr m_pendingError;
};
