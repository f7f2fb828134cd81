// The application object's base: names, paths, style and translations.
#include "shell/BaseGraphicsApplication.h"

#include "platform/AppDataPaths.h"
#include "platform/ProductInfo.h"
#include "platform/ThreadPoolEnd.h"
#include "ui/window/AmpliroDialog.h"
#include "ui/window/FilterWindow.h"

#include <QDir>
#include <QFile>
#include <QLocale>

BaseGraphicsApplication::BaseGraphicsApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    setOrganizationName(ProductInfo::makerName());
    setOrganizationDomain(ProductInfo::makerDomain());
    setApplicationName(ProductInfo::applicationName());

    // The folders below the system folders are not created here: the
    // shared one is read-only, and the user's comes with the first file
    // written into it.
    const QString subfolder = QLatin1Char('/') + ProductInfo::formerMakerName() + QLatin1Char('/') +
                              applicationName();
    QDir::setSearchPaths(QStringLiteral("AppData"), {commonAppDataPath() + subfolder});
    QDir::setSearchPaths(QStringLiteral("UserData"), {userAppDataPath() + subfolder});

    QByteArray style;
    QFile styleFile(QStringLiteral("AppData:Styles.txt"));
    if (styleFile.open(QIODevice::ReadOnly | QIODevice::Text))
        style = styleFile.readAll();
    const int end = style.indexOf('\0');
    setStyleSheet(QString::fromUtf8(end < 0 ? style : style.left(end)));

    const QString locale = QLocale::system().name();
    if (appTranslator.load(QStringLiteral("AppData:/") + applicationName() + QLatin1Char('_') + locale))
        installTranslator(&appTranslator);
    if (qtTranslator.load(QStringLiteral("AppData:/qt_") + locale))
        installTranslator(&qtTranslator);

    // Plug-ins shipped beside the program come first; the system's plug-in
    // folders stay, since that is where input methods, image formats and
    // styles live on this platform.
    QStringList pluginPaths = libraryPaths();
    pluginPaths.removeAll(applicationDirPath());
    pluginPaths.prepend(applicationDirPath());
    setLibraryPaths(pluginPaths);

    spaceKeyHeld = false;
}

BaseGraphicsApplication::~BaseGraphicsApplication()
{
    // The application object waits for the global pool's threads as it
    // goes; one the system refused the pool would keep it waiting for ever.
    // Everything of the program's own has been released by now.
    endProcessIfPoolStuck();
}

Qt::WindowFlags BaseGraphicsApplication::mainWindowFlags()
{
    return Qt::WindowTitleHint | Qt::WindowMaximizeButtonHint | Qt::CustomizeWindowHint |
           Qt::WindowCloseButtonHint;
}

boost::shared_ptr<FilterWindow> BaseGraphicsApplication::createMainWindow(QWidget *parent,
                                                                          bool plainWindow)
{
    if (plainWindow)
        return boost::shared_ptr<FilterWindow>(new FilterWindow(parent));
    return boost::shared_ptr<FilterWindow>(new AmpliroDialog(parent));
}

QStringList BaseGraphicsApplication::supportedFileExtensions()
{
    return {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("tif"), QStringLiteral("tiff")};
}

bool BaseGraphicsApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        recordError(std::current_exception());
        return false;
    }
}

void BaseGraphicsApplication::guard(const std::function<void()> &body)
{
    try {
        body();
    } catch (...) {
        recordError(std::current_exception());
    }
}

void BaseGraphicsApplication::recordError(std::exception_ptr error)
{
    if (!m_pendingError)
        m_pendingError = error;
    // Ends every running event loop, nested ones included, and, when the
    // failure came before the event loop started, the loop as soon as it
    // does.
    exit(-1);
    QMetaObject::invokeMethod(this, [] { exit(-1); }, Qt::QueuedConnection);
}
