// Room for open files: what the process holds under its limit, and the
// line that refuses a run without the room it needs.
#include "DescriptorsTaken.h"
#include "platform/OpenFileLimit.h"

#include <QThread>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

TEST(OpenFileLimit, RoomCountsTheDescriptorsOpenUnderTheLimit)
{
    const OpenFileRoom before = openFileRoom();
    struct rlimit limit;
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    EXPECT_EQ(before.limit, limit.rlim_cur == RLIM_INFINITY ? -1 : static_cast<long long>(limit.rlim_cur));
    // stdin, stdout and stderr at least.
    EXPECT_GE(before.open, 3);

    std::vector<int> opened;
    for (int i = 0; i < 5; ++i)
        opened.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    EXPECT_EQ(openFileRoom().open, before.open + 5);
    for (const int fd : opened)
        ::close(fd);
    EXPECT_EQ(openFileRoom().open, before.open);
}

// With no descriptor left, not even one to look with, the process is full.
TEST(OpenFileLimit, AProcessWithNoDescriptorLeftIsFull)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const struct rlimit limit = {8, 8};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
            ::_exit(2);
        while (::open("/dev/null", O_RDONLY) >= 0) {
        }
        const OpenFileRoom room = openFileRoom();
        ::_exit(room.limit == 8 && room.open == 8 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(OpenFileLimit, ARunWithoutTheRoomItNeedsIsToldWhatToRaise)
{
    const struct
    {
        long long limit;
        long long open;
        int needed;
        const char *said;
    } cases[] = {
        {20, 4, 48,
         "too few files may be open: the limit (ulimit -n) is 20 and 4 are open, and a run needs room for 48 more; "
         "raise the limit to at least 52"},
        {52, 4, 48, ""},
        {51, 4, 48,
         "too few files may be open: the limit (ulimit -n) is 51 and 4 are open, and a run needs room for 48 more; "
         "raise the limit to at least 52"},
        // Descriptors handed down past a limit lowered since.
        {10, 30, 48,
         "too few files may be open: the limit (ulimit -n) is 10 and 30 are open, and a run needs room for 48 "
         "more; raise the limit to at least 78"},
        {-1, 5000, 48, ""},
        {1048576, 3, 48, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.limit);
        OpenFileRoom room;
        room.limit = c.limit;
        room.open = c.open;
        EXPECT_EQ(openFileShortage(room, c.needed), QString::fromLatin1(c.said));
    }
    // Two descriptors a thread at most, and a few for the files.
    EXPECT_EQ(descriptorsNeededForARun(8), 48);
    EXPECT_EQ(descriptorsNeededForARun(1), 34);
    EXPECT_EQ(descriptorsNeededForARun(0), 34);
}

// A thread that Qt starts once no descriptor is left for the wake-up of
// its event loop (the limit lowered while a run went on) ends the run with
// exit code 1 and a line naming the cause, not with GLib's trap or Qt's
// abort: with Qt's own loops (a run without a window) and with GLib's (the
// window and server mode, where the trap ended the process before). What
// would outlive the process is taken away first.
TEST(OpenFileLimit, AThreadThatFindsNoDescriptorEndsTheRunWithALine)
{
    const struct
    {
        const char *what;
        ThreadEventLoops loops;
    } cases[] = {{"Qt's own loops", ThreadEventLoops::QtOwn}, {"GLib's loops", ThreadEventLoops::AsQtChooses}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        int output[2];
        ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::dup2(output[1], STDERR_FILENO);
            // A child that hangs ends all the same.
            ::alarm(60);
            qunsetenv("QT_NO_GLIB");
            endRunCleanlyWhenThreadsFindNoDescriptor(QStringLiteral("ampliro-test"), c.loops);
            setCleanUpBeforeForcedEnd([] {
                const char said[] = "cleaned up\n";
                (void)!::write(STDERR_FILENO, said, sizeof said - 1);
            });
            // One thread while descriptors are left: the sanitizer build
            // checks each object's type the first time it meets it, through
            // a pipe of its own, which it could not open once every
            // descriptor is taken.
            const auto nothing = [] {};
            QThread *first = QThread::create(nothing);
            first->start();
            first->wait();
            delete first;
            const DescriptorsTaken taken(0);
            QThread *thread = QThread::create(nothing);
            thread->start();
            thread->wait();
            ::_exit(0);
        }
        ::close(output[1]);
        std::string said;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(output[0], buffer, sizeof buffer);
            if (n > 0)
                said.append(buffer, std::size_t(n));
            else if (n == 0 || errno != EINTR)
                break;
        }
        ::close(output[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0)
                                       << ": " << said;
        EXPECT_EQ(WEXITSTATUS(status), 1) << said;
        const std::size_t line =
            said.find("ampliro-test: a thread of the run could not be started: no file descriptor was left for it (" +
                      qt_error_string(EMFILE).toStdString() + ")");
        EXPECT_NE(line, std::string::npos) << said;
        EXPECT_LT(said.find("cleaned up\n"), line) << said;
    }
}
