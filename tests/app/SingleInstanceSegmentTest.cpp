// The single-instance segment: the list format, the owner, hand-over,
// take-over after a crash and what a damaged segment cannot do.
#include "app/SingleInstanceSegment.h"

#include <QBuffer>
#include <QDataStream>
#include <QFile>
#include <QUuid>
#include <QVector>

#include <gtest/gtest.h>

#include <cstring>

#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QString uniqueKey()
{
    return QStringLiteral("ampliro-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The same segment, opened the way any other process of the user could.
class RawSegment
{
public:
    explicit RawSegment(const QString &key) : memory(key) { EXPECT_TRUE(memory.attach()); }
    char *data() { return static_cast<char *>(memory.data()); }
    void writeOwner(qint64 pid, quint64 startTime)
    {
        memory.lock();
        char *record = data() + SingleInstanceSegment::ListCapacity;
        std::memcpy(record, "AMPLOWN1", 8);
        std::memcpy(record + 8, &pid, 8);
        std::memcpy(record + 16, &startTime, 8);
        memory.unlock();
    }
    void writeList(const QByteArray &bytes)
    {
        memory.lock();
        std::memcpy(data(), bytes.constData(), std::size_t(bytes.size()));
        memory.unlock();
    }

    QSharedMemory memory;
};

QByteArray bigEndian(std::initializer_list<quint32> words)
{
    QByteArray out;
    QDataStream stream(&out, QIODevice::WriteOnly);
    for (const quint32 w : words)
        stream << w;
    return out;
}

} // namespace

TEST(SingleInstanceSegment, KeyIsTheApplicationNameAndTheSuffix)
{
    EXPECT_EQ(SingleInstanceSegment::defaultKey(), QStringLiteral("Ampliro 3rt-4x534"));
}

TEST(SingleInstanceSegment, ListsHaveTheDataStreamForm)
{
    const QStringList list = {QStringLiteral("/photos/a.jpg"), QString(), QStringLiteral(""),
                              QStringLiteral("/Bilder/Größe 2 – ü.tif")};
    const QByteArray mine = SingleInstanceSegment::encodeList(list);
    QByteArray theirs;
    {
        QDataStream stream(&theirs, QIODevice::WriteOnly);
        stream.setVersion(QDataStream::Qt_5_9);
        stream << list;
    }
    EXPECT_EQ(mine, theirs);

    QStringList back;
    ASSERT_TRUE(SingleInstanceSegment::decodeList(mine.constData(), std::size_t(mine.size()), back));
    EXPECT_EQ(back, list);
    EXPECT_TRUE(back.at(1).isNull());
    // Bytes after the list do not matter.
    const QByteArray trailing = mine + QByteArray(100, '\x7f');
    ASSERT_TRUE(SingleInstanceSegment::decodeList(trailing.constData(), std::size_t(trailing.size()), back));
    EXPECT_EQ(back, list);
}

TEST(SingleInstanceSegment, DamagedListsAreRefusedWithoutCost)
{
    const QStringList kept = {QStringLiteral("kept")};
    struct Case
    {
        const char *what;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"too short for a count", QByteArray(3, '\0')},
        {"a huge count and nothing after it", bigEndian({0xFFFFFFF0u})},
        {"a count beyond its strings", bigEndian({2u, 2u}) + QByteArray("\0a", 2)},
        {"a string longer than the bytes", bigEndian({1u, 0x7FFFFFFEu}) + QByteArray(10, 'a')},
        {"an odd byte length", bigEndian({1u, 3u}) + QByteArray(3, 'a')},
        {"a length cut short", bigEndian({1u}) + QByteArray(2, '\0')},
    };
    for (const Case &c : cases) {
        QStringList out = kept;
        EXPECT_FALSE(SingleInstanceSegment::decodeList(c.bytes.constData(), std::size_t(c.bytes.size()), out))
            << c.what;
        EXPECT_EQ(out, kept) << c.what;
    }
    QStringList out;
    EXPECT_FALSE(SingleInstanceSegment::decodeList(nullptr, 0, out));
}

TEST(SingleInstanceSegment, LaterStartsHandTheirPathsToTheOwner)
{
    const QString key = uniqueKey();
    SingleInstanceSegment first(key);
    ASSERT_EQ(first.start({QStringLiteral("/own.jpg")}), SingleInstanceSegment::Role::First);
    EXPECT_TRUE(first.isOwner());
    EXPECT_EQ(SingleInstanceSegment::recordedOwner(key).pid, ProcessIdentity::current().pid);
    EXPECT_TRUE(first.takeWaitingPaths().isEmpty()); // its own paths are not in the list

    {
        SingleInstanceSegment second(key);
        EXPECT_EQ(second.start({QStringLiteral("/b.jpg"), QStringLiteral("/c.tif")}),
                  SingleInstanceSegment::Role::HandedOver);
        EXPECT_FALSE(second.isOwner());
    }
    SingleInstanceSegment third(key);
    EXPECT_EQ(third.start({QStringLiteral("/d.jpg")}), SingleInstanceSegment::Role::HandedOver);
    EXPECT_EQ(first.takeWaitingPaths(),
              QStringList({QStringLiteral("/b.jpg"), QStringLiteral("/c.tif"), QStringLiteral("/d.jpg")}));
    EXPECT_TRUE(first.takeWaitingPaths().isEmpty());
    EXPECT_TRUE(third.takeWaitingPaths().isEmpty()); // not the owner
}

TEST(SingleInstanceSegment, OnlyTheUserCanReadTheSegment)
{
    const QString key = uniqueKey();
    SingleInstanceSegment owner(key);
    ASSERT_EQ(owner.start({}), SingleInstanceSegment::Role::First);
    QSharedMemory probe(key);
    ASSERT_TRUE(probe.attach(QSharedMemory::ReadOnly));
    const key_t ipcKey = ::ftok(QFile::encodeName(probe.nativeKey()).constData(), 'Q');
    ASSERT_NE(ipcKey, key_t(-1));
    const int id = ::shmget(ipcKey, 0, 0);
    ASSERT_GE(id, 0);
    shmid_ds status{};
    ASSERT_EQ(::shmctl(id, IPC_STAT, &status), 0);
    EXPECT_EQ(status.shm_perm.mode & 0777, 0600u);
    EXPECT_EQ(status.shm_segsz, std::size_t(SingleInstanceSegment::SegmentSize));
}

TEST(SingleInstanceSegment, AnEndedOwnerIsTakenOverWithThePathsWaitingForIt)
{
    const QString key = uniqueKey();
    SingleInstanceSegment crashed(key);
    ASSERT_EQ(crashed.start({}), SingleInstanceSegment::Role::First);
    {
        SingleInstanceSegment handing(key);
        ASSERT_EQ(handing.start({QStringLiteral("/waiting.jpg")}), SingleInstanceSegment::Role::HandedOver);
    }

    // The owner record now names a process that has ended.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(0);
    const ProcessIdentity ended = ProcessIdentity::of(child);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    RawSegment raw(key);
    raw.writeOwner(ended.pid, ended.startTime);

    SingleInstanceSegment next(key);
    EXPECT_EQ(next.start({QStringLiteral("/own.jpg")}), SingleInstanceSegment::Role::First);
    EXPECT_TRUE(next.isOwner());
    EXPECT_EQ(next.takeWaitingPaths(), QStringList({QStringLiteral("/waiting.jpg")}));
    EXPECT_EQ(SingleInstanceSegment::recordedOwner(key).pid, ProcessIdentity::current().pid);

    // A record that names no process at all, or none yet written.
    raw.writeOwner(0, 0);
    SingleInstanceSegment fromNothing(key);
    EXPECT_EQ(fromNothing.start({}), SingleInstanceSegment::Role::First);
    std::memset(raw.data() + SingleInstanceSegment::ListCapacity, 0, 8);
    SingleInstanceSegment unmarked(key);
    EXPECT_EQ(unmarked.start({}), SingleInstanceSegment::Role::First);
}

TEST(SingleInstanceSegment, AReleasedSegmentIsTakenOver)
{
    const QString key = uniqueKey();
    SingleInstanceSegment closing(key);
    ASSERT_EQ(closing.start({}), SingleInstanceSegment::Role::First);
    closing.releaseOwnership();
    EXPECT_FALSE(closing.isOwner());
    EXPECT_EQ(SingleInstanceSegment::recordedOwner(key).pid, 0);
    SingleInstanceSegment next(key);
    EXPECT_EQ(next.start({QStringLiteral("/a.jpg")}), SingleInstanceSegment::Role::First);
    SingleInstanceSegment after(key);
    EXPECT_EQ(after.start({QStringLiteral("/b.jpg")}), SingleInstanceSegment::Role::HandedOver);
    EXPECT_EQ(next.takeWaitingPaths(), QStringList({QStringLiteral("/b.jpg")}));
}

TEST(SingleInstanceSegment, AListThatWouldNotFitMakesTheStartRunOnItsOwn)
{
    const QString key = uniqueKey();
    SingleInstanceSegment owner(key);
    ASSERT_EQ(owner.start({}), SingleInstanceSegment::Role::First);
    // Each path takes 4 + 2 x 1000 bytes: 600 of them pass the capacity.
    const QStringList many = QVector<QString>(600, QString(1000, QLatin1Char('x'))).toList();
    SingleInstanceSegment crowded(key);
    EXPECT_EQ(crowded.start(many), SingleInstanceSegment::Role::OnItsOwn);
    EXPECT_TRUE(owner.takeWaitingPaths().isEmpty());
    const QStringList fitting = QVector<QString>(500, QString(1000, QLatin1Char('x'))).toList();
    SingleInstanceSegment fits(key);
    EXPECT_EQ(fits.start(fitting), SingleInstanceSegment::Role::HandedOver);
    EXPECT_EQ(owner.takeWaitingPaths().size(), 500);
}

TEST(SingleInstanceSegment, ADamagedListIsDiscarded)
{
    const QString key = uniqueKey();
    SingleInstanceSegment owner(key);
    ASSERT_EQ(owner.start({}), SingleInstanceSegment::Role::First);
    RawSegment raw(key);
    raw.writeList(bigEndian({0x7FFFFFFFu, 8u}) + QByteArray("\0/\0a\0.\0j", 8));
    EXPECT_TRUE(owner.takeWaitingPaths().isEmpty());
    // The list is empty again and takes new paths.
    SingleInstanceSegment later(key);
    EXPECT_EQ(later.start({QStringLiteral("/a.jpg")}), SingleInstanceSegment::Role::HandedOver);
    EXPECT_EQ(owner.takeWaitingPaths(), QStringList({QStringLiteral("/a.jpg")}));

    // A start that finds a damaged list replaces it with its own paths.
    raw.writeList(bigEndian({5u, 1u}));
    SingleInstanceSegment replacing(key);
    EXPECT_EQ(replacing.start({QStringLiteral("/b.jpg")}), SingleInstanceSegment::Role::HandedOver);
    EXPECT_EQ(owner.takeWaitingPaths(), QStringList({QStringLiteral("/b.jpg")}));
}
