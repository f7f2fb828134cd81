// The single-instance segment.
#include "app/SingleInstanceSegment.h"

#include "platform/Debugger.h"
#include "platform/ProductInfo.h"

#include <QtEndian>

#include <cstring>

namespace {

constexpr char OwnerMagic[8] = {'A', 'M', 'P', 'L', 'O', 'W', 'N', '1'};
constexpr quint32 NullString = 0xFFFFFFFFu;

quint32 readBigEndian32(const char *p)
{
    return qFromBigEndian<quint32>(reinterpret_cast<const uchar *>(p));
}

void appendBigEndian32(QByteArray &out, quint32 value)
{
    uchar bytes[4];
    qToBigEndian(value, bytes);
    out.append(reinterpret_cast<const char *>(bytes), 4);
}

// Locks a QSharedMemory for a scope when it can.
class SegmentLock
{
public:
    explicit SegmentLock(QSharedMemory &memory) : m_memory(memory), m_locked(memory.lock()) {}
    ~SegmentLock()
    {
        if (m_locked)
            m_memory.unlock();
    }
    bool locked() const { return m_locked; }

private:
    QSharedMemory &m_memory;
    bool m_locked;
};

ProcessIdentity ownerIn(const QSharedMemory &memory)
{
    ProcessIdentity owner;
    if (memory.size() < SingleInstanceSegment::SegmentSize)
        return owner;
    const char *record = static_cast<const char *>(memory.constData()) +
                         (SingleInstanceSegment::SegmentSize - SingleInstanceSegment::OwnerRecordSize);
    if (std::memcmp(record, OwnerMagic, sizeof OwnerMagic) != 0)
        return owner;
    std::memcpy(&owner.pid, record + 8, sizeof owner.pid);
    std::memcpy(&owner.startTime, record + 16, sizeof owner.startTime);
    if (owner.pid < 0)
        owner = ProcessIdentity();
    return owner;
}

} // namespace

QString SingleInstanceSegment::defaultKey()
{
    return ProductInfo::applicationName() + QStringLiteral("rt-4x534");
}

SingleInstanceSegment::SingleInstanceSegment(const QString &key) : m_memory(key) {}

SingleInstanceSegment::~SingleInstanceSegment()
{
    releaseOwnership();
}

SingleInstanceSegment::Role SingleInstanceSegment::start(const QStringList &paths)
{
    m_self = ProcessIdentity::current();
    m_owner = false;
    if (m_memory.create(SegmentSize, QSharedMemory::ReadWrite)) {
        SegmentLock lock(m_memory);
        if (!lock.locked()) {
            // A segment nobody can lock is of no use to later starts either.
            m_memory.detach();
            return Role::OnItsOwn;
        }
        writeEmptyList();
        writeOwner(m_self);
        m_owner = true;
        return Role::First;
    }

    // It exists: another instance runs, or one ended without removing it.
    if (!m_memory.attach(QSharedMemory::ReadWrite))
        return Role::OnItsOwn;
    if (m_memory.size() < SegmentSize) {
        m_memory.detach();
        return Role::OnItsOwn;
    }
    Role role = Role::OnItsOwn;
    {
        SegmentLock lock(m_memory);
        if (!lock.locked()) {
            role = Role::OnItsOwn;
        } else {
            const ProcessIdentity owner = readOwner();
            if (owner.pid == 0 || !owner.isRunning()) {
                role = claim();
            } else {
                QStringList list;
                if (!readList(list))
                    list.clear(); // unreadable: replaced by this start's paths
                list += paths;
                const QByteArray bytes = encodeList(list);
                if (bytes.size() <= ListCapacity) {
                    std::memcpy(m_memory.data(), bytes.constData(), std::size_t(bytes.size()));
                    role = Role::HandedOver;
                } else {
                    // Rather a second window than paths dropped unseen.
                    role = Role::OnItsOwn;
                }
            }
        }
    }
    if (role == Role::OnItsOwn)
        m_memory.detach();
    return role;
}

SingleInstanceSegment::Role SingleInstanceSegment::claim()
{
    QStringList waiting;
    if (!readList(waiting))
        writeEmptyList();
    writeOwner(m_self);
    m_owner = true;
    return Role::First;
}

QStringList SingleInstanceSegment::takeWaitingPaths()
{
    if (!m_owner || !m_memory.isAttached())
        return QStringList();
    SegmentLock lock(m_memory);
    if (!lock.locked())
        return QStringList();
    const ProcessIdentity owner = readOwner();
    if (owner.pid != m_self.pid || owner.startTime != m_self.startTime) {
        m_owner = false;
        return QStringList();
    }
    QStringList paths;
    if (!readList(paths)) {
        debugOutput("The list of files handed over by another start could not be read; it was discarded.");
        paths.clear();
    }
    writeEmptyList();
    return paths;
}

void SingleInstanceSegment::releaseOwnership()
{
    if (!m_owner)
        return;
    m_owner = false;
    SegmentLock lock(m_memory);
    if (!lock.locked())
        return;
    const ProcessIdentity owner = readOwner();
    if (owner.pid == m_self.pid && owner.startTime == m_self.startTime)
        writeOwner(ProcessIdentity());
}

ProcessIdentity SingleInstanceSegment::readOwner() const
{
    return ownerIn(m_memory);
}

void SingleInstanceSegment::writeOwner(const ProcessIdentity &owner)
{
    char record[OwnerRecordSize] = {};
    std::memcpy(record, OwnerMagic, sizeof OwnerMagic);
    std::memcpy(record + 8, &owner.pid, sizeof owner.pid);
    std::memcpy(record + 16, &owner.startTime, sizeof owner.startTime);
    std::memcpy(static_cast<char *>(m_memory.data()) + ListCapacity, record, sizeof record);
}

bool SingleInstanceSegment::readList(QStringList &out) const
{
    // A copy, so that nothing is parsed from memory another process may be
    // writing (it should not while the lock is held, but it could).
    const QByteArray copy(static_cast<const char *>(m_memory.constData()), ListCapacity);
    return decodeList(copy.constData(), std::size_t(copy.size()), out);
}

void SingleInstanceSegment::writeEmptyList()
{
    std::memset(m_memory.data(), 0, 4);
}

QByteArray SingleInstanceSegment::encodeList(const QStringList &list)
{
    QByteArray out;
    appendBigEndian32(out, quint32(list.size()));
    for (const QString &text : list) {
        if (text.isNull()) {
            appendBigEndian32(out, NullString);
            continue;
        }
        appendBigEndian32(out, quint32(text.size()) * 2u);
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
    if (!data || size < 4)
        return false;
    const quint32 count = readBigEndian32(data);
    std::size_t at = 4;
    QStringList list;
    for (quint32 i = 0; i < count; ++i) {
        if (size - at < 4)
            return false;
        const quint32 length = readBigEndian32(data + at);
        at += 4;
        if (length == NullString) {
            list.append(QString());
            continue;
        }
        if (length % 2 != 0 || length > size - at)
            return false;
        QString text(int(length / 2), Qt::Uninitialized);
        QChar *units = text.data();
        for (quint32 k = 0; k < length / 2; ++k) {
            const uchar hi = uchar(data[at + 2 * k]);
            const uchar lo = uchar(data[at + 2 * k + 1]);
            units[k] = QChar(ushort((hi << 8) | lo));
        }
        at += length;
        list.append(text);
    }
    out = list;
    return true;
}

ProcessIdentity SingleInstanceSegment::recordedOwner(const QString &key)
{
    QSharedMemory memory(key);
    if (!memory.attach(QSharedMemory::ReadOnly))
        return ProcessIdentity();
    SegmentLock lock(memory);
    return lock.locked() ? ownerIn(memory) : ProcessIdentity();
}
