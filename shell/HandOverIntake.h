// The starts that later processes handed to the open window: their paths
// opened in the order the starts came, and the paths refused told in a
// message.
#pragma once

#include "app/CommandLine.h"

#include <QList>
#include <QObject>
#include <QStringList>

#include <functional>

class QTimer;

// The window looks for starts every second and confirms each one it takes;
// a start that is not confirmed within a few seconds opens a window of its
// own. Opening photographs can show a message (a photograph that cannot be
// read) or happen while a dialog is open, and a message runs an event loop
// of its own, in which the next looks come. A look therefore only queues
// the starts it took (receive, which never waits); they are opened from the
// event loop, oldest first, and a look that comes while earlier starts are
// being opened (inside their message) has its starts opened there and then,
// after those still queued: the photographs join the strip in the order of
// their starts, while the message stays open.
//
// The reasons of refused paths are gathered and told in one message once no
// message or dialog is open, so a message never opens over one the user is
// answering, and never over another of its own. The window's own start
// tells what it could not open the same way.
class HandOverIntake : public QObject
{
    Q_OBJECT

public:
    struct Hooks
    {
        // Adds photographs to the run, with where the walks of folders
        // handed over found theirs (CommandLine::addFolderImages); may run
        // an event loop (a message).
        std::function<void(const QStringList &, const FoundLocations &)> open;
        // Brings the window to the front for a start without files.
        std::function<void()> raise;
        // Shows the reasons of refused paths; runs an event loop.
        std::function<void(const QString &)> tell;
        // Whether a message may open now: no message or dialog is open.
        std::function<bool()> mayTell;
    };

    // extensions: of the files the run opens (lower case, no dot).
    HandOverIntake(const QStringList &extensions, Hooks hooks, QObject *parent = nullptr);

    // Queues starts, each its paths (none: the start asks to see the
    // window), and has them opened from the event loop.
    void receive(const QList<QStringList> &starts);
    // Reasons of paths refused before the window took them (the first
    // start's own), told as those of a later start are.
    void tell(const CommandLine::Refusals &refusals);

    // Starts received and not yet opened, and reasons not yet told.
    int waitingStarts() const { return m_waiting.size(); }
    bool hasUntoldRefusals() const { return !m_untold.isEmpty(); }
    // Forgets what waits; the paths of starts not opened and the reasons
    // not told go to standard error. For a window that closes.
    void clear();

private:
    void schedule();
    void openWaiting();
    void tellRefusals();

    QStringList m_extensions;
    Hooks m_hooks;
    QList<QStringList> m_waiting;
    CommandLine::Refusals m_untold;
    bool m_scheduled = false;
    bool m_telling = false;
    // Reasons held back by an open message or dialog are tried again.
    QTimer *m_retry = nullptr;
};
