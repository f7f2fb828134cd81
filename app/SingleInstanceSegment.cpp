// The single-instance hand-over.
#include "app/SingleInstanceSegment.h"

#include "platform/Debugger.h"
#include "platform/FileNameCodec.h"
#include "platform/ProductInfo.h"

#include <QCryptographicHash>
#include <QDir>
#include <QRegularExpression>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <thread>

namespace {

constexpr char Magic[8] = {'A', 'M', 'P', 'L', 'H', 'N', 'D', '1'};
constexpr int HeaderSize = 32;
constexpr int StartHeaderSize = 40;
constexpr quint32 NullString = 0xFFFFFFFFu;
constexpr quint32 Waiting = 0;
constexpr quint32 Taken = 1;

// Nobody keeps the lock for more than a read and a write.
constexpr std::chrono::milliseconds LockWait{1000};
// How often a waiting start looks whether it was taken.
constexpr std::chrono::milliseconds ConfirmationPoll{20};
// A window still running but late to take a start (a loaded machine) is
// given this much more at a time, while its main thread ran since the last
// look (the window looks for starts every second), up to this many times
// the time asked for.
constexpr std::chrono::milliseconds SlowOwnerLook{1500};
constexpr int SlowOwnerTimes = 4;

quint32 read32(const char *p)
{
    return qFromBigEndian<quint32>(reinterpret_cast<const uchar *>(p));
}

quint64 read64(const char *p)
{
    return qFromBigEndian<quint64>(reinterpret_cast<const uchar *>(p));
}

void append32(QByteArray &out, quint32 value)
{
    uchar bytes[4];
    qToBigEndian(value, bytes);
    out.append(reinterpret_cast<const char *>(bytes), 4);
}

void append64(QByteArray &out, quint64 value)
{
    uchar bytes[8];
    qToBigEndian(value, bytes);
    out.append(reinterpret_cast<const char *>(bytes), 8);
}

// Nanoseconds of CLOCK_MONOTONIC (the steady clock here), which every
// process of the system reads alike: a start's deadline means the same to
// the owner.
qint64 monotonicNow()
{
    return qint64(std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

bool decodeListAt(const char *data, std::size_t size, std::size_t &at, QStringList &out)
{
    if (!data || at > size || size - at < 4)
        return false;
    const quint32 count = read32(data + at);
    std::size_t position = at + 4;
    QStringList list;
    for (quint32 i = 0; i < count; ++i) {
        if (size - position < 4)
            return false;
        const quint32 length = read32(data + position);
        position += 4;
        if (length == NullString) {
            list.append(QString());
            continue;
        }
        if (length % 2 != 0 || length > size - position)
            return false;
        QString text(int(length / 2), Qt::Uninitialized);
        QChar *units = text.data();
        for (quint32 k = 0; k < length / 2; ++k) {
            const uchar hi = uchar(data[position + 2 * k]);
            const uchar lo = uchar(data[position + 2 * k + 1]);
            units[k] = QChar(ushort((hi << 8) | lo));
        }
        position += length;
        list.append(text);
    }
    out = list;
    at = position;
    return true;
}

struct Start
{
    quint32 ticket = 0;
    quint32 state = Waiting;
    qint64 user = -1;
    ProcessIdentity process;
    qint64 deadline = 0;
    QStringList paths;
};

struct State
{
    qint64 ownerUser = -1;
    ProcessIdentity owner;
    quint32 lastTicket = 0;
    QList<Start> starts;
};

// The state in bytes; false when they hold none (a new or damaged file).
bool parse(const QByteArray &bytes, State &state)
{
    const char *data = bytes.constData();
    const std::size_t size = std::size_t(bytes.size());
    if (size < std::size_t(HeaderSize) || std::memcmp(data, Magic, sizeof Magic) != 0)
        return false;
    State read;
    read.ownerUser = qint64(read32(data + 8));
    read.owner.pid = qint64(read64(data + 12));
    read.owner.startTime = read64(data + 20);
    read.lastTicket = read32(data + 28);
    if (size < std::size_t(HeaderSize) + 4)
        return false;
    const quint32 count = read32(data + HeaderSize);
    std::size_t at = HeaderSize + 4;
    for (quint32 i = 0; i < count; ++i) {
        if (size - at < std::size_t(StartHeaderSize))
            return false;
        Start start;
        start.ticket = read32(data + at);
        start.state = read32(data + at + 4);
        start.user = qint64(read32(data + at + 8));
        start.process.pid = qint64(read64(data + at + 12));
        start.process.startTime = read64(data + at + 20);
        start.deadline = qint64(read64(data + at + 28));
        // 4 bytes kept free, zero.
        at += StartHeaderSize;
        if (!decodeListAt(data, size, at, start.paths))
            return false;
        read.starts.append(start);
    }
    if (read.owner.pid < 0)
        read.owner = ProcessIdentity();
    state = read;
    return true;
}

QByteArray serialise(const State &state)
{
    QByteArray out(Magic, sizeof Magic);
    append32(out, quint32(state.ownerUser));
    append64(out, quint64(state.owner.pid));
    append64(out, state.owner.startTime);
    append32(out, state.lastTicket);
    append32(out, quint32(state.starts.size()));
    for (const Start &start : state.starts) {
        append32(out, start.ticket);
        append32(out, start.state);
        append32(out, quint32(start.user));
        append64(out, quint64(start.process.pid));
        append64(out, start.process.startTime);
        append64(out, quint64(start.deadline));
        append32(out, 0);
        out += SingleInstanceSegment::encodeList(start.paths);
    }
    return out;
}

bool sameProcess(const ProcessIdentity &a, const ProcessIdentity &b)
{
    return a.pid == b.pid && a.startTime == b.startTime;
}

// The process still runs as the user it says it is.
bool runsAs(const ProcessIdentity &process, qint64 user)
{
    return process.pid > 0 && process.isRunning() && ProcessIdentity::userOf(process.pid) == user;
}

// An owner that still takes starts: one of this user's that runs.
bool ownerTakesStarts(const State &state)
{
    return state.owner.pid != 0 && state.ownerUser == ProcessIdentity::currentUser() &&
           runsAs(state.owner, state.ownerUser);
}

// Drops the starts no one will collect: those whose process ended, and
// waiting ones past their deadline. A start gives up earlier only by
// withdrawing its record; the deadline in the record is the latest it may
// still be taken, so that a window that looks late still takes a start that
// was itself held back and has not given up yet.
// True when any was dropped.
bool dropAbandoned(State &state, qint64 now)
{
    const int before = state.starts.size();
    for (int i = state.starts.size() - 1; i >= 0; --i) {
        const Start &start = state.starts.at(i);
        if (!runsAs(start.process, start.user) || (start.state == Waiting && now >= start.deadline))
            state.starts.removeAt(i);
    }
    return state.starts.size() != before;
}

int indexOf(const State &state, quint32 ticket, const ProcessIdentity &process)
{
    for (int i = 0; i < state.starts.size(); ++i)
        if (state.starts.at(i).ticket == ticket && sameProcess(state.starts.at(i).process, process))
            return i;
    return -1;
}

// Holds a file's lock for a scope when it can.
class FileLock
{
public:
    FileLock(PrivateRuntimeFile &file, std::chrono::milliseconds maximum)
        : m_file(file), m_locked(file.lock(maximum))
    {
    }
    ~FileLock()
    {
        if (m_locked)
            m_file.unlock();
    }
    bool locked() const { return m_locked; }

private:
    PrivateRuntimeFile &m_file;
    bool m_locked;
};

bool readState(const PrivateRuntimeFile &file, State &state)
{
    QByteArray bytes;
    if (!file.readAll(bytes, SingleInstanceSegment::Capacity))
        return false;
    return parse(bytes, state);
}

QString fileNameFor(const QString &key)
{
    // The display names hold characters a file name cannot; the hash keeps
    // every key to one short name.
    return QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().left(32)) +
           QStringLiteral(".hand-over");
}

} // namespace

QString SingleInstanceSegment::normalisedXDisplay(const QString &display)
{
    // [host]:number[.screen]; the host may hold colons itself (IPv6).
    static const QRegularExpression form(QStringLiteral("^(.*):(\\d+)(?:\\.(\\d+))?$"));
    const QRegularExpressionMatch match = form.match(display);
    if (!match.hasMatch())
        return QString();
    QString host = match.captured(1).toLower();
    if (host == QLatin1String("unix"))
        host.clear();
    if (host.isEmpty())
        host = QStringLiteral("unix");
    bool ok = false;
    const qulonglong number = match.captured(2).toULongLong(&ok);
    if (!ok)
        return QString();
    qulonglong screen = 0;
    if (!match.captured(3).isEmpty()) {
        screen = match.captured(3).toULongLong(&ok);
        if (!ok)
            return QString();
    }
    return QStringLiteral("%1:%2.%3").arg(host, QString::number(number), QString::number(screen));
}

QString SingleInstanceSegment::displayOf(const QString &platformName, const QProcessEnvironment &environment)
{
    if (platformName == QLatin1String("xcb")) {
        const QString display = normalisedXDisplay(environment.value(QStringLiteral("DISPLAY")));
        return display.isEmpty() ? QString() : QStringLiteral("x11:") + display;
    }
    if (platformName.startsWith(QLatin1String("wayland"))) {
        // The socket: a path, or a name in the runtime folder.
        QString socket = environment.value(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-0"));
        if (socket.isEmpty())
            socket = QStringLiteral("wayland-0");
        if (!socket.startsWith(QLatin1Char('/'))) {
            const QString runtime = environment.value(QStringLiteral("XDG_RUNTIME_DIR"));
            if (!runtime.startsWith(QLatin1Char('/')))
                return QString();
            socket = runtime + QLatin1Char('/') + socket;
        }
        return QStringLiteral("wayland:") + QDir::cleanPath(socket);
    }
    return QString();
}

QString SingleInstanceSegment::keyFor(const QString &display)
{
    if (display.isEmpty())
        return QString();
    return ProductInfo::applicationName() + QStringLiteral("rt-4x534") + display;
}

SingleInstanceSegment::SingleInstanceSegment(const QString &key) : m_key(key) {}

SingleInstanceSegment::~SingleInstanceSegment()
{
    releaseOwnership();
}

SingleInstanceSegment::Role SingleInstanceSegment::start(const QStringList &paths,
                                                         std::chrono::milliseconds confirmWithin,
                                                         RelativePaths relative)
{
    m_self = ProcessIdentity::current();
    m_owner = false;
    m_unansweredWaitMs = -1;
    m_unansweredLimitMs = -1;
    if (m_key.isEmpty())
        return Role::OnItsOwn;
    switch (m_file.open(ProductInfo::applicationName(), fileNameFor(m_key))) {
    case PrivateRuntimeFile::OpenResult::Opened:
    case PrivateRuntimeFile::OpenResult::Created:
        break;
    case PrivateRuntimeFile::OpenResult::Refused:
        debugOutput(QStringLiteral("%1 belongs to another user or is open to others; it is left alone and "
                                   "this start opens its own window.")
                        .arg(shownFileName(m_file.filePath()))
                        .toStdString());
        return Role::OnItsOwn;
    case PrivateRuntimeFile::OpenResult::Failed:
        return Role::OnItsOwn;
    }
    const Role role = handOver(paths, confirmWithin, relative);
    if (role != Role::First)
        m_file.close();
    return role;
}

SingleInstanceSegment::Role SingleInstanceSegment::handOver(const QStringList &paths,
                                                            std::chrono::milliseconds confirmWithin,
                                                            RelativePaths relative)
{
    const qint64 user = ProcessIdentity::currentUser();
    quint32 ticket = 0;
    ProcessIdentity waitedFor;
    const qint64 asked = monotonicNow();
    qint64 deadline = asked + qint64(confirmWithin.count()) * 1000000;
    const qint64 slowestDeadline = asked + SlowOwnerTimes * qint64(confirmWithin.count()) * 1000000;
    qint64 ownerRan = -1;
    {
        FileLock lock(m_file, LockWait);
        if (!lock.locked())
            return Role::OnItsOwn;
        State state;
        if (!readState(m_file, state))
            state = State();
        dropAbandoned(state, monotonicNow());
        if (!ownerTakesStarts(state)) {
            // No window takes starts: this one becomes it. Starts still
            // waiting (for an owner that ended) are taken by this one.
            state.ownerUser = user;
            state.owner = m_self;
            if (!m_file.writeAll(serialise(state)))
                return Role::OnItsOwn;
            m_owner = true;
            return Role::First;
        }
        if (relative == RelativePaths::Refused)
            for (const QString &path : paths)
                if (!path.startsWith(QLatin1Char('/')))
                    return Role::CannotHandOver;
        Start start;
        start.ticket = ticket = state.lastTicket + 1;
        start.user = user;
        start.process = m_self;
        start.deadline = slowestDeadline;
        start.paths = paths;
        state.lastTicket = ticket;
        state.starts.append(start);
        const QByteArray bytes = serialise(state);
        // Rather a second window than paths dropped unseen.
        if (bytes.size() > Capacity || !m_file.writeAll(bytes))
            return Role::OnItsOwn;
        waitedFor = state.owner;
    }
    ownerRan = waitedFor.mainThreadProcessorTime();
    // What a start that was not taken tells of its wait.
    const auto noteUnanswered = [&](qint64 now) {
        m_unansweredWaitMs = (now - asked) / 1000000;
        m_unansweredLimitMs = (deadline - asked) / 1000000;
    };

    for (;;) {
        std::this_thread::sleep_for(ConfirmationPoll);
        FileLock lock(m_file, LockWait);
        const qint64 now = monotonicNow();
        if (!lock.locked()) {
            // It cannot withdraw its record without the lock: it waits for
            // the lock until the record's own deadline, past which the
            // owner drops it.
            if (now >= slowestDeadline) {
                deadline = slowestDeadline;
                noteUnanswered(now);
                return Role::OnItsOwn;
            }
            continue;
        }
        State state;
        if (!readState(m_file, state))
            return Role::OnItsOwn; // damaged meanwhile: nobody has it
        const int index = indexOf(state, ticket, m_self);
        if (index >= 0 && state.starts.at(index).state == Taken) {
            state.starts.removeAt(index);
            m_file.writeAll(serialise(state));
            return Role::HandedOver;
        }
        const bool ownerGone = !ownerTakesStarts(state);
        if (index >= 0 && !ownerGone && now < deadline)
            continue;
        // Past its time. A window that is only slow (its main thread ran
        // since the last look) gets more; a stopped or blocked one does not,
        // nor this process (the waiting thread itself runs).
        if (index >= 0 && !ownerGone && now < slowestDeadline && waitedFor.pid != m_self.pid) {
            const qint64 ran = waitedFor.mainThreadProcessorTime();
            const bool moving = ran >= 0 && ownerRan >= 0 && ran > ownerRan;
            ownerRan = ran;
            if (moving) {
                deadline = std::min(now + qint64(SlowOwnerLook.count()) * 1000000, slowestDeadline);
                continue;
            }
        }
        // Not confirmed: withdrawn, so that no window takes it later.
        if (index >= 0)
            state.starts.removeAt(index);
        if (!ownerGone)
            noteUnanswered(now);
        Role role = Role::OnItsOwn;
        // An owner that ended, let go, or did not answer is replaced.
        if (ownerGone || sameProcess(state.owner, waitedFor)) {
            state.ownerUser = user;
            state.owner = m_self;
            role = Role::First;
        }
        if (!m_file.writeAll(serialise(state)))
            return Role::OnItsOwn;
        m_owner = role == Role::First;
        return role;
    }
}

QList<QStringList> SingleInstanceSegment::takeHandOvers()
{
    QList<QStringList> taken;
    if (!m_owner || !m_file.isOpen())
        return taken;
    FileLock lock(m_file, std::chrono::milliseconds(100));
    if (!lock.locked())
        return taken;
    State state;
    if (!readState(m_file, state)) {
        debugOutput("The hand-over file was damaged; the starts in it were discarded.");
        state = State();
        state.ownerUser = ProcessIdentity::currentUser();
        state.owner = m_self;
        m_file.writeAll(serialise(state));
        return taken;
    }
    if (!sameProcess(state.owner, m_self)) {
        m_owner = false;
        return taken;
    }
    bool changed = dropAbandoned(state, monotonicNow());
    const qint64 user = ProcessIdentity::currentUser();
    for (int i = state.starts.size() - 1; i >= 0; --i) {
        Start &start = state.starts[i];
        if (start.state != Waiting)
            continue;
        if (start.user != user) {
            debugOutput("A start of another user was refused.");
            state.starts.removeAt(i);
        } else {
            start.state = Taken;
            taken.prepend(start.paths);
        }
        changed = true;
    }
    if (changed && !m_file.writeAll(serialise(state)))
        return QList<QStringList>(); // nobody saw them taken: their starts open windows
    return taken;
}

void SingleInstanceSegment::releaseOwnership()
{
    if (!m_owner)
        return;
    m_owner = false;
    FileLock lock(m_file, LockWait);
    if (!lock.locked())
        return;
    State state;
    if (readState(m_file, state) && sameProcess(state.owner, m_self)) {
        state.owner = ProcessIdentity();
        m_file.writeAll(serialise(state));
    }
}

QByteArray SingleInstanceSegment::encodeList(const QStringList &list)
{
    QByteArray out;
    append32(out, quint32(list.size()));
    for (const QString &text : list) {
        if (text.isNull()) {
            append32(out, NullString);
            continue;
        }
        append32(out, quint32(text.size()) * 2u);
        for (const QChar c : text) {
            const ushort unit = c.unicode();
            out.append(char(unit >> 8));
            out.append(char(unit & 0xFF));
        }
    }
    return out;
}

bool SingleInstanceSegment::decodeList(const char *data, std::size_t size, QStringList &out)
{
    std::size_t at = 0;
    return decodeListAt(data, size, at, out);
}

ProcessIdentity SingleInstanceSegment::recordedOwner(const QString &key)
{
    if (key.isEmpty())
        return ProcessIdentity();
    PrivateRuntimeFile file;
    const PrivateRuntimeFile::OpenResult opened = file.open(ProductInfo::applicationName(), fileNameFor(key));
    if (opened != PrivateRuntimeFile::OpenResult::Opened)
        return ProcessIdentity();
    FileLock lock(file, LockWait);
    State state;
    if (!lock.locked() || !readState(file, state))
        return ProcessIdentity();
    return state.owner;
}
