// The single-instance segment: named shared memory through which a later
// stand-alone start hands its image paths to the instance that already
// runs, instead of opening a second window.
#pragma once

#include "platform/ProcessIdentity.h"

#include <QByteArray>
#include <QSharedMemory>
#include <QString>
#include <QStringList>

#include <cstddef>

// The segment holds 1 MiB, readable and writable by its user only; every
// access happens under the segment's own lock.
//   From offset 0: the paths waiting for the running instance, a string list
//     in the data-stream form of Qt 5.9: a 32-bit big-endian count, then per
//     string a 32-bit big-endian byte length (0xFFFFFFFF for a null string)
//     and that many bytes of UTF-16BE text. A count of 0: nothing waits. The
//     bytes after the list are unused and may hold older data.
//   The last 32 bytes: the owner record, the instance that takes the paths:
//     the 8 characters "AMPLOWN1", its process id and start time (two 64-bit
//     numbers in this machine's byte order), 8 zero bytes. An id of 0: no
//     instance takes paths any more. The record lets a start tell a running
//     owner from one that crashed and left the segment behind, which the
//     system keeps until it is removed.
class SingleInstanceSegment
{
public:
    static constexpr int SegmentSize = 1 << 20;
    static constexpr int OwnerRecordSize = 32;
    // The longest list the segment takes.
    static constexpr int ListCapacity = SegmentSize - OwnerRecordSize;

    enum class Role {
        // This process takes the paths of later starts (takeWaitingPaths).
        First,
        // The paths wait for the running instance; this start ends.
        HandedOver,
        // The segment cannot be used (it belongs to another user, its lock
        // fails, the list would not fit): this start runs on its own and
        // takes no paths.
        OnItsOwn
    };

    // The application name followed by "rt-4x534".
    static QString defaultKey();

    explicit SingleInstanceSegment(const QString &key = defaultKey());
    // Lets go of the segment; the system removes it with the last process
    // that holds it.
    ~SingleInstanceSegment();
    SingleInstanceSegment(const SingleInstanceSegment &) = delete;
    SingleInstanceSegment &operator=(const SingleInstanceSegment &) = delete;

    // Creates the segment and becomes its owner; or, when it exists and its
    // owner runs, appends paths to the waiting list. A segment whose owner
    // has ended (or has closed its window) is taken over: this process
    // becomes the owner, and paths still waiting in it stay for this owner.
    Role start(const QStringList &paths);

    // For the owner: the paths waiting, and the list emptied. Empty when
    // nothing waits, when the lock fails (the next call tries again), when
    // the list cannot be read (it is then discarded) and when another
    // process has taken the ownership over.
    QStringList takeWaitingPaths();

    // The owner stops taking paths: later starts take the segment over and
    // open their own window.
    void releaseOwnership();

    bool isOwner() const { return m_owner; }

    // The data-stream form of list.
    static QByteArray encodeList(const QStringList &list);
    // Reads a list in that form from the first size bytes at data; false
    // (out unchanged) when they do not hold a complete list. Every string is
    // checked against the bytes left before anything is kept, so a damaged
    // count or length costs no memory.
    static bool decodeList(const char *data, std::size_t size, QStringList &out);

    // The owner recorded in the segment named key; pid 0 when there is no
    // such segment or no owner.
    static ProcessIdentity recordedOwner(const QString &key = defaultKey());

private:
    // Under the lock.
    ProcessIdentity readOwner() const;
    void writeOwner(const ProcessIdentity &owner);
    bool readList(QStringList &out) const;
    void writeEmptyList();
    Role claim();

    QSharedMemory m_memory;
    ProcessIdentity m_self;
    bool m_owner = false;
};
