// One run of the program.
#include "shell/StandaloneHostApplication.h"

#include "app/AssertionHandler.h"
#include "app/CommandLine.h"
#include "app/ConsoleProgress.h"
#include "app/ConsoleRenderDelegate.h"
#include "app/RemoteRenderDelegate.h"
#include "app/RenderAndSaveToDiskDelegate.h"
#include "app/RenderSetting.h"
#include "app/Renderer.h"
#include "app/SingleInstanceSegment.h"
#include "app/StandAloneProgressAbort.h"
#include "app/StandaloneHostAdapter.h"
#include "app/UserMessage.h"
#include "filter/Filter.h"
#include "filter/GeneralFilter.h"
#include "filter/IHostAdapter.h"
#include "hostlink/RemoteHostAdapter.h"
#include "platform/Debugger.h"
#include "platform/FileIdentity.h"
#include "platform/FileLocation.h"
#include "platform/FileNameCodec.h"
#include "platform/Interruption.h"
#include "platform/PathLookup.h"
#include "platform/ProductInfo.h"
#include "shell/HandOverIntake.h"
#include "shell/PhotoOpener.h"
#include "ui/window/FilterWindow.h"

#include <QFileInfo>
#include <QFileOpenEvent>
#include <QMetaType>
#include <QProcessEnvironment>
#include <QTimer>

#include <new>

#include <sys/stat.h>

namespace {

// Exit code of a run that could not do what it was started for.
constexpr int FailedRunExitCode = 1;

void critical(QWidget *parent, const QString &text)
{
    showProductMessage(QMessageBox::Critical, parent, text);
}

// The path, from the root, that names to another process of this user what
// path names here; path itself, relative, where none does: the working
// folder has no name (removed since, or too deep to name and below a
// folder that may not be read), or its name leads to another file or to
// none for this user (a folder above it that may not be looked into, one
// mounted over since). A path that names nothing here is spelt all the
// same: the window says why it opens nothing of it.
QString pathForAnotherProcess(const QString &path)
{
    const QString spelt = absolutePathAsTheSystemReadsIt(path, WorkingFolderNaming::AtAnyDepth);
    if (path.startsWith(QLatin1Char('/')) || !spelt.startsWith(QLatin1Char('/')))
        return spelt;
    const FileIdentity here = FileIdentity::ofPath(path);
    if (!here.known || FileIdentity::ofPath(spelt).sameFile(here))
        return spelt;
    return path;
}

} // namespace

StandaloneHostApplication::StandaloneHostApplication(int &argc, char **argv, const QStringList &commandLine)
    : BaseGraphicsApplication(argc, argv), m_commandLine(commandLine)
{
    qRegisterMetaType<QList<int>>("QList<int>");
    const bool parsed = parseCommandLine();
    if (!parsed)
        QTimer::singleShot(0, this, [this] { exit(FailedRunExitCode); });
    else if (m_serverMode)
        QTimer::singleShot(0, this, &StandaloneHostApplication::startAsServer);
    else
        QTimer::singleShot(0, this, &StandaloneHostApplication::startAsStandAlone);
    setQuitOnLastWindowClosed(false);
}

StandaloneHostApplication::~StandaloneHostApplication()
{
    m_clientPollTimer.stop();
    // The windows go before the filter: their previews stop the passes
    // still running on the pool's threads and wait for them, and those
    // passes read the filter's render stages.
    m_mainWindow.reset();
    m_replacedWindows.clear();
    GeneralFilter::destroy(m_filter);
    m_filter = nullptr;
    delete m_hostAdapter;
    m_hostAdapter = nullptr;
}

bool StandaloneHostApplication::parseCommandLine()
{
    CommandLine line;
    const bool ok = line.parse(m_commandLine.isEmpty() ? arguments() : m_commandLine, supportedFileExtensions());
    m_files = line.files;
    m_found = line.found;
    m_paths = line.paths;
    m_emptyPaths = line.emptyPaths;
    m_secondList = line.secondList;
    m_showUi = line.showUi;
    m_serverName = line.serverName;
    m_clientPid = line.clientPid;
    m_serverMode = line.serverMode;
    if (!m_showUi && !m_serverMode) {
        // Without a window, every path the run renders nothing of is named
        // in one message, with the reasons the window gives for it.
        CommandLine::Refusals refusals;
        refusals.empty = line.emptyPaths;
        refusals.rejection = line.rejected;
        m_refusedPaths = CommandLine::failureCount(refusals.empty) + line.rejected.count(QLatin1Char('\n'));
        if (!refusals.isEmpty())
            critical(nullptr, refusals.text());
    } else if (!line.rejected.isEmpty()) {
        critical(nullptr, tr("Cannot process these files, they are in the wrong file format:\n\n%1")
                              .arg(line.rejected));
    }
    if (!ok)
        debugOutput(line.failure.toStdString());
    return ok;
}

void StandaloneHostApplication::startAsServer()
{
    guard([this] {
        // The plug-in made its queues before it started us; without them the
        // adapter throws and the run ends with the reason.
        m_hostAdapter = new RemoteHostAdapter(m_serverName, quint32(m_clientPid));
        m_filter = GeneralFilter::create(m_hostAdapter, 0);

        connect(m_hostAdapter, &IHostAdapter::exitApplication, this, &QCoreApplication::quit);
        connect(m_hostAdapter, &IHostAdapter::showUI, this, &StandaloneHostApplication::RunUI);
        connect(this, &StandaloneHostApplication::filterDialogCanceled, m_hostAdapter, &IHostAdapter::onCancel);
        connect(this, &StandaloneHostApplication::filterDialogAccepted, m_hostAdapter, &IHostAdapter::onOK);
        connect(m_hostAdapter, &IHostAdapter::RenderFiles, this, &StandaloneHostApplication::RenderFilesToHost);
    });
}

void StandaloneHostApplication::startAsStandAlone()
{
    guard([this] {
        if (m_secondList.isEmpty() && m_showUi) {
            switch (handOverToRunningInstance()) {
            case HandOver::HandedOver:
                quit();
                return;
            case HandOver::Refused:
                exit(FailedRunExitCode);
                return;
            case HandOver::NotHandedOver:
                break;
            }
        }

        m_hostAdapter = new StandaloneHostAdapter;
        m_filter = GeneralFilter::create(m_hostAdapter, 0);
        // The photos of the folders given are read where the walks found
        // them; the adapter holds their folders from now on.
        m_hostAdapter->addFoundFiles(m_files, m_found);
        m_found.clear();

        connect(this, &StandaloneHostApplication::filterDialogCanceled, this, &QCoreApplication::quit);
        connect(this, &StandaloneHostApplication::filterDialogAccepted, m_hostAdapter, &IHostAdapter::onOK);
        connect(this, &StandaloneHostApplication::filterDialogCanceled, m_hostAdapter,
                &IHostAdapter::onCancel);
        connect(m_hostAdapter, &IHostAdapter::exitApplication, this, &QCoreApplication::quit);
        connect(m_hostAdapter, &IHostAdapter::RenderFiles, this,
                &StandaloneHostApplication::RenderFilesToDisk);
        // Nothing else answers a window that could not be shown; without
        // this the process would stay with no window to end it.
        connect(this, &StandaloneHostApplication::filterDialogFailed, this,
                &StandaloneHostApplication::endFailedRun);

        if (m_showUi)
            QTimer::singleShot(0, this, &StandaloneHostApplication::RunUI);
        else
            QTimer::singleShot(0, this, &StandaloneHostApplication::doCommandLineProcessing);
    });
}

StandaloneHostApplication::HandOver StandaloneHostApplication::handOverToRunningInstance()
{
    // Only a window the user sees may take another start's files: one on
    // the same display. Offscreen and other platforms without a display
    // never hand over.
    const QString display =
        SingleInstanceSegment::displayOf(platformName(), QProcessEnvironment::systemEnvironment());
    if (display.isEmpty())
        return HandOver::NotHandedOver;
    // The running instance may have another working folder: relative paths
    // travel as absolute ones, spelt as the system reads them, from the
    // working folder's name however deep it lies. One removed since this
    // start entered it has no name (nor one below a folder this user may
    // not read), and the name of one below a folder this user may not look
    // into leads nowhere: its paths stay relative, and no window is handed
    // them (it would read them from its own folder). Paths that
    // gave no photograph travel too: the window tells why it opened nothing
    // of them. A link passed over is no path given: the window would walk
    // it as a folder of its own. A start that hands over names it itself.
    QStringList paths;
    QStringList given = m_files;
    QList<CommandLine::EmptyPath> passedOver;
    for (const CommandLine::EmptyPath &empty : qAsConst(m_emptyPaths)) {
        if (empty.passedOver)
            passedOver << empty;
        else
            given << empty.path;
    }
    QStringList unnamed;
    for (const QString &path : qAsConst(given)) {
        paths << pathForAnotherProcess(path);
        if (!paths.last().startsWith(QLatin1Char('/')))
            unnamed << shownFileName(path);
    }
    m_singleInstanceSegment.reset(new SingleInstanceSegment(SingleInstanceSegment::keyFor(display)));
    const SingleInstanceSegment::Role role = m_singleInstanceSegment->start(
        paths, SingleInstanceSegment::DefaultConfirmation, SingleInstanceSegment::RelativePaths::Refused);
    if (m_singleInstanceSegment->unansweredWaitMs() >= 0)
        debugOutput(QStringLiteral("The window already open did not take this start's files in the %1 ms it "
                                   "was given (%2 ms passed); this start opens a window of its own.")
                        .arg(m_singleInstanceSegment->unansweredLimitMs())
                        .arg(m_singleInstanceSegment->unansweredWaitMs())
                        .toStdString());
    switch (role) {
    case SingleInstanceSegment::Role::HandedOver:
        if (!passedOver.isEmpty())
            debugOutput(CommandLine::notFollowedText(passedOver).toStdString());
        return HandOver::HandedOver;
    case SingleInstanceSegment::Role::CannotHandOver:
        m_singleInstanceSegment.reset();
        debugOutput(tr("Nothing was handed to the window already open: no path from the root leads to this start's "
                       "working folder (it was removed since, or a folder above it may not be read or looked into), "
                       "and from its own folder the window would read another file or none for %1. Give the path "
                       "from a folder that a path from the root leads to.")
                        .arg(unnamed.join(QStringLiteral(", ")))
                        .toStdString());
        return HandOver::Refused;
    case SingleInstanceSegment::Role::First:
        handOvers();
        connect(&m_clientPollTimer, &QTimer::timeout, this, &StandaloneHostApplication::CheckForClients,
                Qt::UniqueConnection);
        m_clientPollTimer.start(1000);
        return HandOver::NotHandedOver;
    case SingleInstanceSegment::Role::OnItsOwn:
        break;
    }
    m_singleInstanceSegment.reset();
    return HandOver::NotHandedOver;
}

HandOverIntake *StandaloneHostApplication::handOvers()
{
    if (!m_handOvers) {
        HandOverIntake::Hooks hooks;
        hooks.open = [this](const QStringList &files, const FoundLocations &found) { openHandedOver(files, found); };
        hooks.raise = [this] { raiseWindow(); };
        hooks.tell = [this](const QString &text) { guard([this, &text] { critical(m_mainWindow.get(), text); }); };
        hooks.mayTell = [] { return QApplication::activeModalWidget() == nullptr; };
        m_handOvers = new HandOverIntake(supportedFileExtensions(), hooks, this);
    }
    return m_handOvers;
}

void StandaloneHostApplication::CheckForClients()
{
    // Starts are taken (and so confirmed) only while the window that shows
    // them is there. Taking them never waits: the intake opens them from
    // the event loop, so a message or dialog that is open holds back no
    // start.
    if (!m_singleInstanceSegment || !m_hostAdapter || !m_mainWindow || !m_handOvers)
        return;
    guard([this] { m_handOvers->receive(m_singleInstanceSegment->takeHandOvers()); });
}

void StandaloneHostApplication::openHandedOver(const QStringList &files, const FoundLocations &found)
{
    guard([this, &files, &found] {
        if (!m_hostAdapter || !m_mainWindow)
            return;
        for (const QString &path : files)
            debugOutput(QStringLiteral("Opening a file handed over by another start: %1")
                            .arg(shownFileName(path))
                            .toStdString());
        m_hostAdapter->addFoundFiles(files, found);
        if (QWidget *window = activeWindow())
            window->activateWindow();
    });
}

void StandaloneHostApplication::raiseWindow()
{
    if (!m_mainWindow)
        return;
    m_mainWindow->setWindowState(m_mainWindow->windowState() & ~Qt::WindowMinimized);
    m_mainWindow->raise();
    m_mainWindow->activateWindow();
    // A dialog or message the window shows stays above it, where the user
    // can answer it.
    if (QWidget *modal = QApplication::activeModalWidget()) {
        modal->raise();
        modal->activateWindow();
    }
}

QStringList StandaloneHostApplication::openPaths(const QStringList &paths, QWidget *parent)
{
    QStringList handed;
    if (!m_hostAdapter)
        return handed;
    guard([&] {
        QStringList accepted;
        CommandLine::Refusals refusals;
        FoundLocations found;
        CommandLine::addPaths(paths, supportedFileExtensions(), accepted, refusals, &found);
        if (!accepted.isEmpty()) {
            m_hostAdapter->addFoundFiles(accepted, found);
            handed = accepted;
        }
        // Paths dropped behind a dialog: their reasons wait until it has
        // closed, as those of a later start do.
        if (!refusals.isEmpty() && QApplication::activeModalWidget())
            handOvers()->tell(refusals);
        else if (!refusals.isEmpty())
            critical(parent, refusals.text());
    });
    return handed;
}

void StandaloneHostApplication::RunUI()
{
    guard([this] {
        if (!m_filter) {
            critical(nullptr, tr("General error processing image.  Reinstalling the product may fix "
                                 "the problem. (2)"));
            emit filterDialogFailed();
            return;
        }
        try {
            if (m_mainWindow) {
                QObject::disconnect(m_mainWindow.get(), nullptr, this, nullptr);
                m_mainWindow->hide();
                m_replacedWindows.append(m_mainWindow);
                m_mainWindow.reset();
                QTimer::singleShot(0, this, [this] { m_replacedWindows.clear(); });
            }
            m_mainWindow = createMainWindow(nullptr, false);
            connect(m_mainWindow.get(), &FilterWindow::mainWindowClosed, this,
                    &StandaloneHostApplication::onMainWindowClose);
            m_mainWindow->InitializeUI();
            // Stand-alone, the user may start with no photograph at all and
            // bring them in from the window.
            if (!m_serverMode)
                new PhotoOpener(m_mainWindow.get(), m_hostAdapter, supportedFileExtensions(),
                                [this](const QStringList &paths) { openPaths(paths, activeWindow()); });
            m_mainWindow->show();
            // The paths of this start that gave no photograph are named as a
            // later start's are, in the window, once no message is open.
            if (!m_serverMode && !m_emptyPaths.isEmpty()) {
                CommandLine::Refusals refusals;
                for (const CommandLine::EmptyPath &empty : qAsConst(m_emptyPaths))
                    refusals.empty << CommandLine::EmptyPath{absolutePathAsTheSystemReadsIt(empty.path), empty.reason,
                                                             empty.passedOver};
                m_emptyPaths.clear();
                handOvers()->tell(refusals);
            }
        } catch (...) {
            critical(nullptr, tr("The operation failed."));
            emit filterDialogFailed();
        }
    });
}

void StandaloneHostApplication::doCommandLineProcessing()
{
    guard([this] { exit(renderWithoutWindow()); });
}

int StandaloneHostApplication::renderWithoutWindow()
{
    const GeneralFilter *live = GeneralFilter::instance();
    if (!live || !live->filter()) {
        debugOutput(tr("General error processing image.  Reinstalling the product may fix the problem. (2)")
                        .toStdString());
        return FailedRunExitCode;
    }
    const QList<int> ids = m_hostAdapter->imageIDs();
    if (ids.isEmpty()) {
        // A run without paths has nothing to do; paths that yield no image
        // (an empty folder, a typing error in a script) are a failure, named
        // with their reasons when the command line was read.
        if (m_paths.isEmpty()) {
            debugOutput(tr("No image files were given; nothing was rendered.").toStdString());
            return 0;
        }
        if (m_refusedPaths == 0) {
            QList<CommandLine::EmptyPath> paths;
            for (const QString &path : qAsConst(m_paths))
                paths << CommandLine::EmptyPath{path, CommandLine::noImageReason(path)};
            debugOutput(CommandLine::noImageFoundText(paths).toStdString());
        }
        return FailedRunExitCode;
    }

    // Every setting is read before the first image is touched: a run with a
    // setting that cannot be read changes no file.
    FilterParameters defaults;
    live->filter()->fillDefaults(defaults);
    QList<FilterParameters> settings;
    QList<QMap<int, QString>> settingTexts;
    for (const QString &path : m_secondList) {
        FilterParameters setting = defaults;
        QMap<int, QString> written;
        QString error;
        if (!readRenderSetting(path, setting, error, &written)) {
            debugOutput(error.toStdString());
            return FailedRunExitCode;
        }
        settings.append(setting);
        settingTexts.append(written);
    }
    if (settings.isEmpty())
        settings.append(defaults);
    // The command line lets through one setting for all files or one per
    // file, and the adapter numbers the files in their order.
    if (settings.size() != 1 && settings.size() != ids.size()) {
        debugOutput(tr("Give one setting for all files or one for each file.").toStdString());
        return FailedRunExitCode;
    }
    for (int i = 0; i < ids.size(); ++i)
        m_hostAdapter->setParameters(ids.at(i), settings.size() == 1 ? settings.first() : settings.at(i));

    ConsoleProgress::installInterruptHandlers();
    ConsoleRenderDelegate delegate;
    delegate.setSettingTexts(settingTexts);
    Renderer renderer;
    int result = -1;
    try {
        result = renderer.RenderFilesFromDisk(&delegate, ids);
    } catch (const std::bad_alloc &) {
        // What the batch's own steps did not catch: the image it was at is
        // named, and the run ends there.
        debugOutput(ConsoleRenderDelegate::outOfMemoryLine(delegate.currentPath()).toStdString());
        return FailedRunExitCode;
    }
    QString summary = tr("%1 of %2 images saved.").arg(delegate.saved()).arg(ids.size());
    if (m_refusedPaths > 0)
        summary += QLatin1Char(' ') + tr("Paths given that held no image to render: %1 (named above).").arg(m_refusedPaths);
    // A request that came once the last image's new file was on its way
    // into place (a save's last step) left nothing to stop: that image is
    // saved and counted, and the run ends by the signal all the same.
    const bool requested = interruptRequestedBeforeLastLine();
    if (result == 1)
        summary += QLatin1Char(' ') + tr("Cancelled: the images not saved were left as they were.");
    else if (requested)
        summary += QLatin1Char(' ') + tr("Cancelled after the last image: the request came too late to leave any "
                                         "image as it was.");
    debugOutput(summary.toStdString());
    return delegate.saved() == ids.size() && m_refusedPaths == 0 ? 0 : FailedRunExitCode;
}

void StandaloneHostApplication::RenderFilesToDisk(QList<int> filesToRender)
{
    guard([this, filesToRender] {
        StandAloneProgressAbort dialog(m_hostAdapter && m_hostAdapter->hasMultipleImages());
        dialog.show();
        RenderAndSaveToDiskDelegate delegate(&dialog, QString(), QString());
        Renderer renderer;
        renderer.RenderFilesFromDisk(&delegate, filesToRender);
        // Accepted images that were not saved must not end the run as if
        // they had been.
        exit(delegate.saved() == filesToRender.size() ? 0 : FailedRunExitCode);
    });
}

void StandaloneHostApplication::RenderFilesToHost(QList<int> filesToRender)
{
    guard([this, filesToRender] {
        RemoteRenderDelegate delegate(dynamic_cast<ProgressAbortDelegate *>(m_hostAdapter), QString(), QString());
        Renderer renderer;
        const int result = renderer.RenderFilesFromHost(&delegate, filesToRender);
        if (m_hostAdapter)
            m_hostAdapter->onFinishedRendering(filesToRender.isEmpty() ? -1 : filesToRender.first(), result);
    });
}

void StandaloneHostApplication::onMainWindowClose()
{
    guard([this] {
        if (!m_mainWindow)
            return;
        if (m_mainWindow->isVisible()) {
            QTimer::singleShot(5, this, &StandaloneHostApplication::onMainWindowClose);
            return;
        }
        const bool cancelled = m_mainWindow->cancelledFlag() != 0;
        m_mainWindow.reset();
        // Files handed over from now on would be neither shown nor rendered:
        // later starts open a window of their own instead.
        m_clientPollTimer.stop();
        if (m_handOvers)
            m_handOvers->clear();
        if (m_singleInstanceSegment)
            m_singleInstanceSegment->releaseOwnership();
        if (cancelled)
            emit filterDialogCanceled();
        else
            emit filterDialogAccepted();
    });
}

void StandaloneHostApplication::endFailedRun()
{
    exit(FailedRunExitCode);
}

void StandaloneHostApplication::BFAssertFailed(QString fileName, uint lineNumber, QString function,
                                               void *result)
{
    AssertionHandler::instance()->report(fileName.toLocal8Bit().constData(), lineNumber,
                                         function.toLocal8Bit().constData(), static_cast<int *>(result));
}

bool StandaloneHostApplication::event(QEvent *event)
{
    if (event->type() != QEvent::FileOpen)
        return BaseGraphicsApplication::event(event);
    if (!m_hostAdapter)
        return true;
    guard([this, event] {
        const QString path = static_cast<QFileOpenEvent *>(event)->file();
        const QFileInfo info(path);
        QStringList paths;
        FoundLocations found;
        struct stat status;
        if (pathStatus(path, status) && S_ISDIR(status.st_mode)) {
            CommandLine::Refusals refusals;
            CommandLine::addFolderImages(paths, path, &refusals.empty, &found);
            if (!refusals.isEmpty())
                critical(activeWindow(), refusals.text());
        } else if (supportedFileExtensions().contains(info.suffix().toLower())) {
            paths.append(path);
        } else {
            critical(activeWindow(),
                     tr("Cannot process this file, wrong file format:\n\n%1").arg(shownFileName(info.fileName())));
        }
        m_hostAdapter->addFoundFiles(paths, found);
    });
    return true;
}
