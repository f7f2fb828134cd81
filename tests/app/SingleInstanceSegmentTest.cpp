// The single-instance segment: displays and keys, the list format, starts
// confirmed by the owner, starts nobody confirms, take-over, and what a
// damaged, foreign or hostile segment cannot do.
#include "app/SingleInstanceSegment.h"

#include "ConditionWait.h"
#include "ScopedEnvironment.h"
#include "ProcessState.h"

#include <QDataStream>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>
#include <QVector>
#include <QtEndian>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <thread>

#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;
using Role = SingleInstanceSegment::Role;

namespace {

QString uniqueKey()
{
    return SingleInstanceSegment::keyFor(QStringLiteral("x11:test-") +
                                         QUuid::createUuid().toString(QUuid::WithoutBraces) +
                                         QStringLiteral(":0.0"));
}

QByteArray bigEndian(std::initializer_list<quint32> words)
{
    QByteArray out;
    QDataStream stream(&out, QIODevice::WriteOnly);
    for (const quint32 w : words)
        stream << w;
    return out;
}

int modeOf(const QString &path)
{
    struct stat status;
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A later start on a thread of its own, as it runs in a process of its own:
// it blocks until the owner takes it or its time is up.
class Sender
{
public:
    Sender(const QString &key, const QStringList &paths, std::chrono::milliseconds confirmWithin = 10s)
        : segment(key), thread([this, paths, confirmWithin] {
              role = segment.start(paths, confirmWithin);
              done = true;
          })
    {
    }
    ~Sender() { join(); }
    Role join()
    {
        if (thread.joinable())
            thread.join();
        return role;
    }

    SingleInstanceSegment segment;
    std::atomic<bool> done{false};
    Role role = Role::OnItsOwn;
    std::thread thread;
};

// The owner's poll until something was taken (or the wait's bound passed).
QList<QStringList> takeWhenThere(SingleInstanceSegment &owner)
{
    QList<QStringList> taken;
    waitFor([&] {
        taken = owner.takeHandOvers();
        return !taken.isEmpty();
    });
    return taken;
}

class SingleInstanceSegmentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(runtime.isValid() && temp.isValid());
        runtimeVariable.reset(new ScopedEnvironment("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path())));
        tempVariable.reset(new ScopedEnvironment("TMPDIR", QFile::encodeName(temp.path())));
    }

    QString folder() const { return runtime.path() + QStringLiteral("/Ampliro 3"); }

    QTemporaryDir runtime;
    QTemporaryDir temp;
    std::unique_ptr<ScopedEnvironment> runtimeVariable;
    std::unique_ptr<ScopedEnvironment> tempVariable;
    const QString key = uniqueKey();
};

// Forges the file's contents as a peer with the file open could.
QByteArray forgedStart(quint32 ticket, quint32 user, qint64 pid, quint64 startTime, const QStringList &paths)
{
    QByteArray out = bigEndian({ticket, 0u, user});
    uchar bytes[8];
    qToBigEndian(quint64(pid), bytes);
    out.append(reinterpret_cast<const char *>(bytes), 8);
    qToBigEndian(startTime, bytes);
    out.append(reinterpret_cast<const char *>(bytes), 8);
    // Waiting for ever.
    qToBigEndian(quint64(0x7FFFFFFFFFFFFFFFull), bytes);
    out.append(reinterpret_cast<const char *>(bytes), 8);
    out += bigEndian({0u});
    return out + SingleInstanceSegment::encodeList(paths);
}

QByteArray withStarts(const QByteArray &file, quint32 count, const QByteArray &starts)
{
    return file.left(32) + bigEndian({count}) + starts;
}

} // namespace

TEST(SingleInstanceSegment, DisplaysAreToldApartAsTheUserSeesThem)
{
    struct Case
    {
        const char *display;
        const char *normalised;
    };
    const Case cases[] = {
        {":0", "unix:0.0"},
        {":0.0", "unix:0.0"},
        {"unix:0", "unix:0.0"},
        {"UNIX:0.0", "unix:0.0"},
        {":0.1", "unix:0.1"},
        {":10", "unix:10.0"},
        {"localhost:10.0", "localhost:10.0"},
        {"Workstation:1", "workstation:1.0"},
        {"::1:0", "::1:0.0"},
        {"", ""},
        {"0", ""},
        {":", ""},
        {":x", ""},
        {":0.", ""},
        {":0.0.0", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SingleInstanceSegment::normalisedXDisplay(QString::fromLatin1(c.display)),
                  QString::fromLatin1(c.normalised))
            << c.display;

    QProcessEnvironment environment;
    environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":0"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QStringLiteral("/run/user/1000"));
    EXPECT_EQ(SingleInstanceSegment::displayOf(QStringLiteral("xcb"), environment), QStringLiteral("x11:unix:0.0"));
    // Offscreen and other platforms without a display never hand over,
    // whatever DISPLAY says.
    for (const char *platform : {"offscreen", "minimal", "vnc", "linuxfb", "eglfs", ""})
        EXPECT_EQ(SingleInstanceSegment::displayOf(QString::fromLatin1(platform), environment), QString())
            << platform;
    EXPECT_EQ(SingleInstanceSegment::displayOf(QStringLiteral("wayland"), environment),
              QStringLiteral("wayland:/run/user/1000/wayland-0"));
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-1"));
    EXPECT_EQ(SingleInstanceSegment::displayOf(QStringLiteral("wayland-egl"), environment),
              QStringLiteral("wayland:/run/user/1000/wayland-1"));
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("/run/user/1000//wayland-1"));
    EXPECT_EQ(SingleInstanceSegment::displayOf(QStringLiteral("wayland"), environment),
              QStringLiteral("wayland:/run/user/1000/wayland-1"));
    environment.insert(QStringLiteral("DISPLAY"), QStringLiteral("nonsense"));
    EXPECT_EQ(SingleInstanceSegment::displayOf(QStringLiteral("xcb"), environment), QString());

    EXPECT_EQ(SingleInstanceSegment::keyFor(QStringLiteral("x11:unix:0.0")),
              QStringLiteral("Ampliro 3rt-4x534x11:unix:0.0"));
    EXPECT_EQ(SingleInstanceSegment::keyFor(QString()), QString());
    SingleInstanceSegment none{QString()};
    EXPECT_EQ(none.start({QStringLiteral("/a.jpg")}), Role::OnItsOwn);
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

// Later starts wait until the owner takes them, in their order; a start
// without files arrives as an empty list. The folder is 0700 and the file
// 0600 whatever the umask.
TEST_F(SingleInstanceSegmentTest, LaterStartsAreConfirmedByTheOwner)
{
    const mode_t umask = ::umask(0);
    SingleInstanceSegment first(key);
    ASSERT_EQ(first.start({QStringLiteral("/own.jpg")}), Role::First);
    ::umask(umask);
    EXPECT_TRUE(first.isOwner());
    EXPECT_EQ(SingleInstanceSegment::recordedOwner(key).pid, ProcessIdentity::current().pid);
    EXPECT_EQ(QFileInfo(first.filePath()).absolutePath(), folder());
    EXPECT_EQ(modeOf(folder()), 0700);
    EXPECT_EQ(modeOf(first.filePath()), 0600);
    EXPECT_TRUE(first.takeHandOvers().isEmpty()); // its own paths are not waiting

    Sender second(key, {QStringLiteral("/b.jpg"), QStringLiteral("/c.tif")});
    // Started one after the other, so that their order is known.
    ASSERT_TRUE(waitFor([&] { return QFileInfo(first.filePath()).size() > 40; }));
    Sender third(key, {});
    QList<QStringList> taken;
    waitFor([&] {
        taken += first.takeHandOvers();
        return taken.size() >= 2;
    });
    EXPECT_EQ(second.join(), Role::HandedOver);
    EXPECT_EQ(third.join(), Role::HandedOver);
    EXPECT_EQ(first.unansweredWaitMs(), -1);
    EXPECT_EQ(second.segment.unansweredWaitMs(), -1);
    EXPECT_EQ(second.segment.unansweredLimitMs(), -1);
    ASSERT_EQ(taken.size(), 2);
    EXPECT_EQ(taken.at(0), QStringList({QStringLiteral("/b.jpg"), QStringLiteral("/c.tif")}));
    EXPECT_EQ(taken.at(1), QStringList());
    EXPECT_FALSE(second.segment.isOwner());
    EXPECT_TRUE(first.takeHandOvers().isEmpty());
    EXPECT_EQ(modeOf(first.filePath()), 0600);
}

// A window that does not answer (hung, stopped): the start withdraws its
// paths, opens its own window and takes later starts; the silent window
// gets nothing, now or later.
TEST_F(SingleInstanceSegmentTest, AStartNobodyConfirmsRunsOnItsOwnAndLeavesNothingBehind)
{
    // The window that does not answer: a process that owns the segment and
    // looks at it only once told to; it then reports what it found.
    int wake[2];
    ASSERT_EQ(::pipe(wake), 0);
    const pid_t silent = ::fork();
    ASSERT_GE(silent, 0);
    if (silent == 0) {
        ::close(wake[1]);
        SingleInstanceSegment stopped(key);
        if (stopped.start({}) != Role::First)
            ::_exit(2);
        char byte;
        ssize_t got = ::read(wake[0], &byte, 1);
        (void)got;
        const bool nothing = stopped.takeHandOvers().isEmpty();
        ::_exit(nothing && !stopped.isOwner() ? 0 : 1);
    }
    ::close(wake[0]);
    ASSERT_TRUE(waitFor([&] { return SingleInstanceSegment::recordedOwner(key).pid == silent; }));
    // Asleep in its read before it is asked, so that it is not seen running.
    ASSERT_TRUE(waitFor([&] { return processStateOf(silent) == 'S'; }));

    QElapsedTimer clock;
    clock.start();
    SingleInstanceSegment unanswered(key);
    EXPECT_EQ(unanswered.start({QStringLiteral("/mine.jpg")}, 300ms), Role::First);
    EXPECT_GE(clock.elapsed(), 300);
    // The wait it reports: a window that does not run is given the time
    // asked for and no more, as a slow one would be.
    EXPECT_EQ(unanswered.unansweredLimitMs(), 300);
    EXPECT_GE(unanswered.unansweredWaitMs(), 300);
    EXPECT_LE(unanswered.unansweredWaitMs(), clock.elapsed());
    EXPECT_TRUE(unanswered.isOwner());
    EXPECT_EQ(SingleInstanceSegment::recordedOwner(key).pid, ProcessIdentity::current().pid);
    EXPECT_TRUE(unanswered.takeHandOvers().isEmpty()); // its own paths are not waiting

    // The silent window wakes up: the start is not there for it, and it
    // owns nothing any more.
    ::close(wake[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(silent, &status, 0), silent);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    Sender later(key, {QStringLiteral("/later.jpg")});
    EXPECT_EQ(takeWhenThere(unanswered), QList<QStringList>({{QStringLiteral("/later.jpg")}}));
    EXPECT_EQ(later.join(), Role::HandedOver);
}

// A window that runs but is late to look (a loaded machine): the start
// waits past its time while the window's main thread keeps running, and
// its paths reach that window.
TEST_F(SingleInstanceSegmentTest, ASlowWindowThatKeepsRunningIsWaitedFor)
{
    int wake[2];
    ASSERT_EQ(::pipe(wake), 0);
    const pid_t slow = ::fork();
    ASSERT_GE(slow, 0);
    if (slow == 0) {
        ::close(wake[1]);
        ::fcntl(wake[0], F_SETFL, O_NONBLOCK);
        SingleInstanceSegment busy(key);
        if (busy.start({}) != Role::First)
            ::_exit(2);
        // Busy with other work until told to look.
        char byte;
        while (::read(wake[0], &byte, 1) != 1) {
        }
        const QList<QStringList> taken = busy.takeHandOvers();
        ::_exit(taken == QList<QStringList>({{QStringLiteral("/late.jpg")}}) ? 0 : 1);
    }
    ::close(wake[0]);
    ASSERT_TRUE(waitFor([&] { return SingleInstanceSegment::recordedOwner(key).pid == slow; }));

    QElapsedTimer clock;
    clock.start();
    // Given 2 s, it may wait 8 s for a window that keeps running: past its
    // own time the window is told to look, with time to spare for a loaded
    // machine to let it.
    Sender late(key, {QStringLiteral("/late.jpg")}, 2s);
    ASSERT_TRUE(waitFor([&] { return clock.elapsed() > 2500; }));
    EXPECT_FALSE(late.done);
    ASSERT_EQ(::write(wake[1], "x", 1), 1);
    EXPECT_EQ(late.join(), Role::HandedOver);
    ::close(wake[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(slow, &status, 0), slow);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A start that the machine holds back past its own time, and a window that
// looks for starts only after that time: the start has not given up (it
// withdraws its record when it does), so the window takes it, and the start,
// going on, finds its paths taken instead of opening a second window.
TEST_F(SingleInstanceSegmentTest, AStartHeldBackPastItsTimeIsTakenByAWindowThatLooksLate)
{
    SingleInstanceSegment owner(key);
    ASSERT_EQ(owner.start({}), Role::First);
    const qint64 empty = QFileInfo(owner.filePath()).size();
    const pid_t held = ::fork();
    ASSERT_GE(held, 0);
    if (held == 0) {
        SingleInstanceSegment start(key);
        ::_exit(start.start({QStringLiteral("/held.jpg")}, 2s) == Role::HandedOver ? 0 : 1);
    }
    // Held back once its record is there, well within its two seconds, and
    // between two of its looks: stopped while it held the file's lock, it
    // would keep the window out as well.
    ASSERT_TRUE(waitFor([&] { return QFileInfo(owner.filePath()).size() > empty; }));
    const int other = ::open(QFile::encodeName(owner.filePath()).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    for (;;) {
        ASSERT_EQ(::kill(held, SIGSTOP), 0);
        ASSERT_TRUE(waitFor([&] { return processStateOf(held) == 'T'; }));
        if (::flock(other, LOCK_EX | LOCK_NB) == 0) {
            ::flock(other, LOCK_UN);
            break;
        }
        ASSERT_EQ(::kill(held, SIGCONT), 0);
        ASSERT_TRUE(waitFor([&] { return processStateOf(held) != 'T'; }));
    }
    ::close(other);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(waitFor([&] { return clock.elapsed() > 2500; }));

    EXPECT_EQ(owner.takeHandOvers(), QList<QStringList>({{QStringLiteral("/held.jpg")}}));
    ASSERT_EQ(::kill(held, SIGCONT), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(held, &status, 0), held);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A start killed while it waited, and one whose owner ended meanwhile:
// nothing of the first reaches a window, the second takes over at once.
TEST_F(SingleInstanceSegmentTest, AnEndedStartIsDroppedAndAnEndedOwnerIsReplaced)
{
    SingleInstanceSegment owner(key);
    ASSERT_EQ(owner.start({}), Role::First);
    const QString file = owner.filePath();
    const qint64 empty = QFileInfo(file).size();

    const pid_t killed = ::fork();
    ASSERT_GE(killed, 0);
    if (killed == 0) {
        SingleInstanceSegment start(key);
        start.start({QStringLiteral("/killed.jpg")}, 60s);
        ::_exit(0);
    }
    ASSERT_TRUE(waitFor([&] { return QFileInfo(file).size() > empty; }));
    ::kill(killed, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(killed, &status, 0), killed);
    EXPECT_TRUE(owner.takeHandOvers().isEmpty());
    EXPECT_EQ(QFileInfo(file).size(), empty);

    // The owner is a process that ends while a start waits for it.
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    owner.releaseOwnership();
    const pid_t ending = ::fork();
    ASSERT_GE(ending, 0);
    if (ending == 0) {
        ::close(pipe[1]);
        SingleInstanceSegment child(key);
        const bool first = child.start({}) == Role::First;
        char byte;
        ssize_t got = ::read(pipe[0], &byte, 1); // until the parent closes it
        (void)got;
        ::_exit(first ? 0 : 1); // without letting go, as a crash
    }
    ::close(pipe[0]);
    ASSERT_TRUE(waitFor([&] { return SingleInstanceSegment::recordedOwner(key).pid == ending; }));
    QElapsedTimer clock;
    clock.start();
    Sender waiting(key, {QStringLiteral("/waiting.jpg")}, 60s);
    ASSERT_TRUE(waitFor([&] { return QFileInfo(file).size() > empty; }));
    ::close(pipe[1]);
    ASSERT_EQ(::waitpid(ending, &status, 0), ending);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(waiting.join(), Role::First);
    EXPECT_LT(clock.elapsed(), 10000); // long before its minute
    EXPECT_TRUE(waiting.segment.isOwner());
    EXPECT_TRUE(waiting.segment.takeHandOvers().isEmpty()); // its own paths are not waiting
}

TEST_F(SingleInstanceSegmentTest, AReleasedSegmentIsTakenOver)
{
    SingleInstanceSegment closing(key);
    ASSERT_EQ(closing.start({}), Role::First);
    closing.releaseOwnership();
    EXPECT_FALSE(closing.isOwner());
    EXPECT_EQ(SingleInstanceSegment::recordedOwner(key).pid, 0);
    SingleInstanceSegment next(key);
    EXPECT_EQ(next.start({QStringLiteral("/a.jpg")}), Role::First);
    Sender after(key, {QStringLiteral("/b.jpg")});
    EXPECT_EQ(takeWhenThere(next), QList<QStringList>({{QStringLiteral("/b.jpg")}}));
    EXPECT_EQ(after.join(), Role::HandedOver);
    EXPECT_TRUE(closing.takeHandOvers().isEmpty());
}

// A relative path names a file from the folder its start stands in, and
// another file or none from the window's: a start that refuses them, with
// one, where a window takes starts, hands nothing over (its absolute paths
// neither) and is told so at once; where none does, it becomes the window
// that takes them.
TEST_F(SingleInstanceSegmentTest, ARelativePathIsNeverHandedOverWhereRefused)
{
    SingleInstanceSegment owner(key);
    ASSERT_EQ(owner.start({}), Role::First);
    for (const QStringList &paths : {QStringList{QStringLiteral("x.jpg")},
                                     QStringList{QStringLiteral("/a.jpg"), QStringLiteral("../x.jpg")},
                                     QStringList{QStringLiteral(".")}}) {
        SCOPED_TRACE(paths.join(QLatin1Char(' ')).toStdString());
        SingleInstanceSegment relative(key);
        EXPECT_EQ(relative.start(paths, SingleInstanceSegment::DefaultConfirmation,
                                 SingleInstanceSegment::RelativePaths::Refused),
                  Role::CannotHandOver);
        EXPECT_FALSE(relative.isOwner());
        EXPECT_EQ(relative.unansweredWaitMs(), -1);
    }
    EXPECT_TRUE(owner.takeHandOvers().isEmpty());
    EXPECT_EQ(SingleInstanceSegment::recordedOwner(key).pid, ProcessIdentity::current().pid);
    owner.releaseOwnership();
    SingleInstanceSegment next(key);
    EXPECT_EQ(next.start({QStringLiteral("x.jpg")}, SingleInstanceSegment::DefaultConfirmation,
                         SingleInstanceSegment::RelativePaths::Refused),
              Role::First);
}

TEST_F(SingleInstanceSegmentTest, AListThatWouldNotFitMakesTheStartRunOnItsOwn)
{
    SingleInstanceSegment owner(key);
    ASSERT_EQ(owner.start({}), Role::First);
    // Each path takes 4 + 2 x 1000 bytes: 600 of them pass the capacity.
    const QStringList many = QVector<QString>(600, QString(1000, QLatin1Char('x'))).toList();
    SingleInstanceSegment crowded(key);
    EXPECT_EQ(crowded.start(many), Role::OnItsOwn);
    EXPECT_TRUE(owner.takeHandOvers().isEmpty());
    const QStringList fitting = QVector<QString>(500, QString(1000, QLatin1Char('x'))).toList();
    Sender fits(key, fitting);
    const QList<QStringList> taken = takeWhenThere(owner);
    ASSERT_EQ(taken.size(), 1);
    EXPECT_EQ(taken.at(0).size(), 500);
    EXPECT_EQ(fits.join(), Role::HandedOver);
}

// A file cut short or overwritten: the owner discards it and goes on; a
// start that finds one becomes the owner.
TEST_F(SingleInstanceSegmentTest, ADamagedFileIsDiscarded)
{
    SingleInstanceSegment owner(key);
    ASSERT_EQ(owner.start({}), Role::First);
    const QByteArray good = contents(owner.filePath());
    {
        QFile file(owner.filePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(withStarts(good, 0x7FFFFFFFu, QByteArray(8, '\x01')));
    }
    EXPECT_TRUE(owner.takeHandOvers().isEmpty());
    EXPECT_TRUE(owner.isOwner());
    Sender later(key, {QStringLiteral("/a.jpg")});
    EXPECT_EQ(takeWhenThere(owner), QList<QStringList>({{QStringLiteral("/a.jpg")}}));
    EXPECT_EQ(later.join(), Role::HandedOver);

    {
        QFile file(owner.filePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("AMPL");
    }
    SingleInstanceSegment replacing(key);
    EXPECT_EQ(replacing.start({QStringLiteral("/b.jpg")}), Role::First);
    EXPECT_TRUE(replacing.isOwner());
    EXPECT_TRUE(replacing.takeHandOvers().isEmpty());
}

// A segment file that another user could have written is not trusted: the
// start runs on its own and leaves the file as it was.
TEST_F(SingleInstanceSegmentTest, AFileOthersCouldWriteIsLeftAlone)
{
    SingleInstanceSegment owner(key);
    ASSERT_EQ(owner.start({}), Role::First);
    const QString file = owner.filePath();
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0666), 0);
    const QByteArray before = contents(file);
    SingleInstanceSegment start(key);
    EXPECT_EQ(start.start({QStringLiteral("/a.jpg")}), Role::OnItsOwn);
    EXPECT_EQ(contents(file), before);
    EXPECT_EQ(modeOf(file), 0666);
    EXPECT_EQ(SingleInstanceSegment::recordedOwner(key).pid, 0);
}

// Starts forged into the file by a peer that holds it open: one that says
// it is another user's, and one whose process runs as another user. The
// owner takes neither, and the real start after them arrives alone.
TEST_F(SingleInstanceSegmentTest, StartsOfAnotherUserAreNotTaken)
{
    SingleInstanceSegment owner(key);
    ASSERT_EQ(owner.start({}), Role::First);
    const ProcessIdentity self = ProcessIdentity::current();
    QByteArray starts = forgedStart(100, 65534u, self.pid, self.startTime, {QStringLiteral("/root/secret.jpg")});
    quint32 count = 1;

    QProcess foreign;
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (::geteuid() == 0 && !setpriv.isEmpty()) {
        foreign.start(setpriv, {"--reuid=65534", "--regid=65534", "--clear-groups", "sleep", "60"});
        ASSERT_TRUE(foreign.waitForStarted(patient(10000)));
        ASSERT_TRUE(waitFor([&] { return ProcessIdentity::userOf(foreign.processId()) == 65534; }));
        const ProcessIdentity other = ProcessIdentity::of(foreign.processId());
        starts += forgedStart(101, quint32(::geteuid()), other.pid, other.startTime,
                              {QStringLiteral("/root/other.jpg")});
        ++count;
    }
    {
        QFile file(owner.filePath());
        const QByteArray good = contents(owner.filePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(withStarts(good, count, starts));
    }
    EXPECT_TRUE(owner.takeHandOvers().isEmpty());
    Sender real(key, {QStringLiteral("/real.jpg")});
    EXPECT_EQ(takeWhenThere(owner), QList<QStringList>({{QStringLiteral("/real.jpg")}}));
    EXPECT_EQ(real.join(), Role::HandedOver);
    if (foreign.state() != QProcess::NotRunning) {
        foreign.kill();
        foreign.waitForFinished(5000);
    }
}
