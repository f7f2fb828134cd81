// The single-instance hand-over: a start with a window gives its image paths
// to the window that the same user already runs on the same display, and
// ends once that window has confirmed them, instead of opening a second one.
#pragma once

#include "platform/PrivateRuntimeFile.h"
#include "platform/ProcessIdentity.h"

#include <QByteArray>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstddef>

// The segment of a display is one file of the user's own: in the folder
// "Ampliro 3" (0700) of the user's runtime folder, or "Ampliro 3-<uid>" in the
// temporary folder where there is no runtime folder fit for it (see
// PrivateRuntimeFile), mode 0600, named from the key. A folder or file that
// another user owns or that grants anyone else access is never read or
// written: the start then runs on its own. Every read and write holds the
// file's lock, which no one keeps for longer than that.
//
// Contents, numbers big-endian:
//   0   "AMPLHND1"
//   8   the owner, the window that takes the starts: its user id (32 bits),
//       process id and start time (64 bits each); process id 0: no window
//       takes starts.
//   28  the ticket given to the latest start (32 bits, wrapping)
//   32  the starts: a count (32 bits), then per start its ticket, its state
//       (0 waiting, 1 taken by the owner), its user id (32 bits each), its
//       process id, start time and the moment it stops waiting (64 bits
//       each, the last in nanoseconds of the system's monotonic clock), and
//       its paths: a string list in the data-stream form of Qt 5.9 (a count,
//       then per string a byte length, 0xFFFFFFFF for a null string, and
//       that many bytes of UTF-16BE text).
// Anything else (an empty file just made, one cut short by a crash) reads as
// no owner and no starts.
//
// A start waits for the owner to take it. Only a start of the owner's user
// that still runs and still waits is taken; one that gave up, ended or
// belongs to someone else is dropped, so paths nobody confirmed never reach
// a later window.
class SingleInstanceSegment
{
public:
    // The longest the file may grow; a start whose paths would not fit runs
    // on its own.
    static constexpr int Capacity = 1 << 20;
    // How long a start waits for the running window to take its paths (the
    // window looks every second).
    static constexpr std::chrono::milliseconds DefaultConfirmation{2500};

    enum class Role {
        // This process takes the starts of later ones (takeHandOvers).
        First,
        // The running window took this start's paths; this start ends.
        HandedOver,
        // A window takes starts, but a path is relative and relative paths
        // were refused: it would name another file, or none, from the
        // window's working folder. Nothing was handed over; this start ends
        // without a window of its own.
        CannotHandOver,
        // The segment cannot be used (another user's, too open, its lock
        // held too long, the list would not fit): this start runs on its own
        // and takes no paths.
        OnItsOwn
    };

    // The display a start with a window shows it on, as the hand-over tells
    // displays apart: "x11:" and the X display normalised
    // (normalisedXDisplay) for the xcb platform, "wayland:" and the socket's
    // path for Wayland. Empty for platforms that show nothing to a user
    // (offscreen, minimal) or whose display cannot be told: such starts
    // never hand over.
    static QString displayOf(const QString &platformName, const QProcessEnvironment &environment);
    // DISPLAY as [host]:number[.screen], the host lower-cased, "unix" and no
    // host alike (the local socket), screen 0 when none is named: ":0",
    // ":0.0" and "unix:0" give "unix:0.0". Empty when it is no display name.
    static QString normalisedXDisplay(const QString &display);
    // The key of the segment of a display: the application name followed by
    // "rt-4x534" and the display. Empty for an empty display.
    static QString keyFor(const QString &display);

    explicit SingleInstanceSegment(const QString &key);
    // Stops taking starts.
    ~SingleInstanceSegment();
    SingleInstanceSegment(const SingleInstanceSegment &) = delete;
    SingleInstanceSegment &operator=(const SingleInstanceSegment &) = delete;

    // What a start does with relative paths where a window takes starts:
    // hands them over as they are (the window refuses them: a peer may send
    // anything), or hands nothing over (CannotHandOver).
    enum class RelativePaths { HandedAsTheyAre, Refused };

    // Becomes the owner when no window of the user takes starts (none ever
    // did, it ended or it let go); else hands paths (none: the start asks to
    // see the window) to the owner and waits confirmWithin for it to take
    // them, or up to four times that while the owner's main thread keeps
    // running (a loaded machine). A start the owner did not take in that
    // time is withdrawn, and this process becomes the owner in place of the
    // one that did not answer. Blocks the calling thread while it waits.
    Role start(const QStringList &paths, std::chrono::milliseconds confirmWithin = DefaultConfirmation,
               RelativePaths relative = RelativePaths::HandedAsTheyAre);

    // For the owner: the starts waiting, oldest first, each as its paths
    // (an empty list: a start without files, which asks to see the window);
    // taking them confirms them to their starts. Empty when nothing waits,
    // when the lock cannot be had now (the next call tries again) and when
    // another process has taken the ownership over.
    QList<QStringList> takeHandOvers();

    // The owner stops taking starts: later starts take the segment over.
    void releaseOwnership();

    bool isOwner() const { return m_owner; }
    // How long the last start() waited for a window that then did not take
    // its start (stopped, hung, or slower than the start may wait), and how
    // long it had given that window (confirmWithin, or more while the
    // window's main thread kept running); both -1 when it did not wait for
    // one that failed to answer. The wait can exceed the time given when
    // this process itself was held back by a loaded machine.
    qint64 unansweredWaitMs() const { return m_unansweredWaitMs; }
    qint64 unansweredLimitMs() const { return m_unansweredLimitMs; }
    // The segment's file, once start() looked for it.
    QString filePath() const { return m_file.filePath(); }

    // The data-stream form of list.
    static QByteArray encodeList(const QStringList &list);
    // Reads a list in that form from the first size bytes at data; false
    // (out unchanged) when they do not hold a complete list. Every string is
    // checked against the bytes left before anything is kept, so a damaged
    // count or length costs no memory.
    static bool decodeList(const char *data, std::size_t size, QStringList &out);

    // The owner recorded in the segment of key; pid 0 when there is no such
    // segment, no owner, or the segment is not the user's to read.
    static ProcessIdentity recordedOwner(const QString &key);

private:
    Role handOver(const QStringList &paths, std::chrono::milliseconds confirmWithin, RelativePaths relative);

    QString m_key;
    PrivateRuntimeFile m_file;
    ProcessIdentity m_self;
    bool m_owner = false;
    qint64 m_unansweredWaitMs = -1;
    qint64 m_unansweredLimitMs = -1;
};
