// The application object of a run: reads the command line, chooses
// stand-alone or server mode, makes the host adapter, the live filter and
// the main window, and turns the window's end into acceptance or
// cancellation.
#pragma once

#include "app/CommandLine.h"
#include "shell/BaseGraphicsApplication.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>

class HandOverIntake;
class IGeneralFilter;
class IHostAdapter;
class SingleInstanceSegment;

// Closing windows never ends the process; only quit() (or exit()) does. A
// run ends:
// - at once, without a window, when the command line fails (exit code 1,
//   the reason on standard error);
// - stand-alone, when the window is cancelled (0), or after the accepted
//   images were rendered and saved over their files (0 when every one was
//   saved, else 1: a failure, or a cancel in the progress window);
// - stand-alone with -no-ui, after the batch run without a window (see
//   doCommandLineProcessing; 0 when every file was saved, else 1; a run
//   stopped by Ctrl+C or SIGTERM then ends by that signal, in main);
// - when the window cannot be shown (after its message; exit code 1);
// - at once, without a window, when a stand-alone start with a window
//   handed its files to the instance that already runs, or, started without
//   files, brought that instance's window to the front (exit code 0);
// - in server mode, when the host's plug-in asks for it, when a deadline it
//   set passes without a request, or after a message once its process has
//   ended (exit code 0 each); at once, with the reason, when the link to
//   the plug-in cannot be made (its queues are missing, or the connection
//   name cannot be one).
//
// The first stand-alone instance with a window on a display owns the
// single-instance segment of its user and display and takes the files of
// later starts there every second, also while the window shows a message or
// dialog (their photographs then wait in the strip), until its window
// closes; from then on later starts open their own window. A start hands
// over its photographs and the paths that gave none (a named pipe, a
// folder without photographs), whose reasons the window tells. A start
// whose files the running window
// does not confirm within a few seconds (a hung or stopped window) opens its
// own window with them. Starts on the offscreen platform, or any other
// without a display, never hand over.
class StandaloneHostApplication : public BaseGraphicsApplication
{
    Q_OBJECT

public:
    // commandLine, when not empty, is the command line the run reads in
    // place of the one Qt was given (argc and argv, of which Qt takes its
    // own options).
    StandaloneHostApplication(int &argc, char **argv, const QStringList &commandLine = QStringList());
    // Destroys the live filter, then the host adapter, then the window.
    ~StandaloneHostApplication() override;

    bool event(QEvent *event) override;

    // Null until a mode starts.
    IHostAdapter *hostAdapter() const { return m_hostAdapter; }
    bool serverMode() const { return m_serverMode; }

    // Adds the photographs among paths (files, and the photographs in
    // folders) to the open run; the paths refused (files of another format,
    // paths that name nothing or give no photograph) are named in one
    // message over parent. Returns the photographs handed to the run.
    QStringList openPaths(const QStringList &paths, QWidget *parent);

signals:
    void filterDialogAccepted();
    void filterDialogCanceled();
    void filterDialogFailed();

public slots:
    // A worker thread's failed check, shown on this thread (result is an
    // int* that receives the answer).
    void BFAssertFailed(QString fileName, uint lineNumber, QString function, void *result);

private slots:
    void startAsServer();
    void startAsStandAlone();
    // Takes the starts waiting in the single-instance segment, and so
    // confirms them, also while a message or dialog is open; the intake
    // adds the paths that pass the command line's checks (they wait in the
    // strip while a dialog is open), tells why the others were refused, and
    // brings the window to the front for a start without files.
    void CheckForClients();
    void RunUI();
    // The run without a window: renders every file with the filter's
    // defaults merged with the -s: setting (one for all files, or one per
    // file in order), each image sized from its setting by
    // applySettingSizeToImage, and saves each result over its file as OK in
    // the window does. Progress and the report of every failure go to
    // standard error; Ctrl+C ends the batch after the current image. A
    // setting that cannot be read ends the run before anything is rendered.
    // The path arguments that gave no photograph (a named pipe, a device, a
    // folder without photographs, a file of another type) were named with
    // their reasons in one message when the command line was read; the
    // photographs beside them are rendered, and the run ends as failed.
    void doCommandLineProcessing();
    // Renders the accepted images to their files under the progress window
    // (a batch bar when the adapter holds several images), then ends the
    // run.
    void RenderFilesToDisk(QList<int> filesToRender);
    // Renders into the host and tells the adapter the result (for the first
    // id; -1 for an empty list). The run goes on: the host ends it.
    void RenderFilesToHost(QList<int> filesToRender);
    void onMainWindowClose();
    // The window could not be shown: the run ends as failed.
    void endFailedRun();

private:
    bool parseCommandLine();
    // The exit code of the run without a window.
    int renderWithoutWindow();
    // What became of this start's files with a window already running.
    enum class HandOver {
        // This start shows its own window.
        NotHandedOver,
        // The running window took them: this start ends.
        HandedOver,
        // The running window takes starts but cannot be given them (said
        // on standard error): this start ends as failed.
        Refused,
    };
    HandOver handOverToRunningInstance();
    // Photographs that other starts handed over, for the open window, with
    // where the walks of the folders among them found theirs.
    void openHandedOver(const QStringList &files, const FoundLocations &found);
    // What opens the starts handed to the window and tells what it refuses
    // (this start's own refusals too); made on first use.
    HandOverIntake *handOvers();
    // The window in front, above it any dialog or message it shows.
    void raiseWindow();

    QStringList m_commandLine;
    QStringList m_files;
    // Where the walks of the folders given found their photos, until the
    // adapter takes them.
    FoundLocations m_found;
    QStringList m_paths;
    // Path arguments that gave no photograph (see CommandLine::emptyPaths).
    QList<CommandLine::EmptyPath> m_emptyPaths;
    // How many path arguments the run without a window named as giving no
    // photograph (of another type too); any fails the run.
    int m_refusedPaths = 0;
    QStringList m_secondList;
    bool m_showUi = true;
    QTimer m_clientPollTimer;
    std::unique_ptr<SingleInstanceSegment> m_singleInstanceSegment;
    HandOverIntake *m_handOvers = nullptr;
    IHostAdapter *m_hostAdapter = nullptr;
    IGeneralFilter *m_filter = nullptr;
    QString m_serverName;
    qint32 m_clientPid = 0;
    bool m_serverMode = false;
    boost::shared_ptr<FilterWindow> m_mainWindow;
    // Windows that a later RunUI replaced: hidden and cut off from this
    // object, deleted once the event loop turns (their previews may still
    // be delivering to them when the request that replaces them comes).
    QList<boost::shared_ptr<FilterWindow>> m_replacedWindows;
};
