// Standard error relayed: whatever a library writes there itself (a line,
// a line in pieces, one left without its line break, perror's) comes out
// begun by the program's name, in order with the program's own lines, also
// where the process ends by itself (_exit, abort, a fault, a request to
// stop, memory that runs out). A process forked from it writes on the real
// standard error, and a start that cannot have the relay still names every
// line of its own. Each case runs in a child process of its own, whose
// standard error the test reads byte for byte.
#include "platform/Debugger.h"
#include "platform/Interruption.h"
#include "platform/OutOfMemoryEnd.h"
#include "platform/StandardErrorRelay.h"

#include <QString>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct ChildEnd
{
    std::string output;
    // The exit code, or -1 after a signal.
    int exitCode = -1;
    // The signal that ended it, or 0.
    int signal = 0;
    bool ended = false;
};

// Runs body in a child process whose standard error is a pipe of the
// test's, with the relay started first when relay is true; the child exits
// (through exit, so that what is registered with atexit runs) once body
// returns. What reached the pipe until every writer of it had gone, and how
// the child ended.
ChildEnd runChild(const std::function<void()> &body, bool relay = true)
{
    ChildEnd end;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return end;
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(ends[1], STDERR_FILENO);
        ::close(ends[0]);
        ::close(ends[1]);
        if (relay && !relayStandardError())
            ::_exit(90);
        body();
        std::exit(0);
    }
    ::close(ends[1]);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    char buffer[4096];
    for (;;) {
        pollfd input{ends[0], POLLIN, 0};
        const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 until - std::chrono::steady_clock::now())
                                 .count());
        if (left <= 0 || ::poll(&input, 1, left) <= 0)
            break;
        const ssize_t got = ::read(ends[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        end.output.append(buffer, std::size_t(got));
    }
    ::close(ends[0]);
    int status = 0;
    if (std::chrono::steady_clock::now() >= until)
        ::kill(child, SIGKILL);
    if (::waitpid(child, &status, 0) == child) {
        end.ended = std::chrono::steady_clock::now() < until;
        end.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    return end;
}

// As a library writes: through the C library's standard error.
void libraryWrites(const char *text)
{
    std::fputs(text, stderr);
}

// As a library writes: to descriptor 2 itself.
void libraryWritesToTheDescriptor(const char *text)
{
    const ssize_t written = ::write(STDERR_FILENO, text, std::strlen(text));
    (void)written;
}

// The real standard error: where the relay writes what it names, and
// where the program writes its own.
void ownBytes(const char *text, OwnText kind)
{
    writeStandardError(text, std::strlen(text), kind);
}

struct Case
{
    const char *what;
    std::function<void()> body;
    std::string expected;
    int exitCode;
    int signal;
};

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

void check(const Case &c, bool relay = true)
{
    SCOPED_TRACE(c.what);
    const ChildEnd end = runChild(c.body, relay);
    ASSERT_TRUE(end.ended) << end.output;
    EXPECT_EQ(end.output, c.expected);
    EXPECT_EQ(end.exitCode, c.exitCode) << end.output;
    EXPECT_EQ(end.signal, c.signal) << end.output;
}

} // namespace

// Every way a library's text arrives, and how it stands to the program's
// own lines before and after it: each line begun by the name, none empty,
// none run into the next, in the order they were written.
TEST(StandardErrorRelay, EveryLineALibraryWritesBeginsWithTheName)
{
    const Case cases[] = {
        {"a line", [] { libraryWrites("Duplicate property or field node\n"); },
         "Ampliro: Duplicate property or field node\n", 0, 0},
        {"a line written in pieces, to the descriptor, then the program's own",
         [] {
             libraryWrites("XML parsing ");
             libraryWritesToTheDescriptor("failure\n");
             debugOutput("Unable to load 'photo.jpg'");
         },
         "Ampliro: XML parsing failure\nAmpliro: Unable to load 'photo.jpg'\n", 0, 0},
        {"the program's line, then a library's",
         [] {
             debugOutput("rendering p1.jpg");
             libraryWrites("ParseTypeLiteral property element not allowed\n");
         },
         "Ampliro: rendering p1.jpg\nAmpliro: ParseTypeLiteral property element not allowed\n", 0, 0},
        {"a line left without its line break, then the program's own",
         [] {
             libraryWrites("no line break");
             debugOutput("1 of 1 images saved.");
         },
         "Ampliro: no line break\nAmpliro: 1 of 1 images saved.\n", 0, 0},
        {"a line left without its line break at the exit", [] { libraryWrites("unfinished"); },
         "Ampliro: unfinished\n", 0, 0},
        {"empty lines, several lines at once",
         [] { libraryWritesToTheDescriptor("\n\nfirst\n\n\nsecond\nthird"); },
         "Ampliro: first\nAmpliro: second\nAmpliro: third\n", 0, 0},
        {"perror's line",
         [] {
             errno = EMFILE;
             std::perror("QThreadPipe: Unable to create pipe");
         },
         "Ampliro: QThreadPipe: Unable to create pipe: " + std::string(std::strerror(EMFILE)) + "\n", 0, 0},
        {"a line of progress open, then a library's line, then the progress again and the end",
         [] {
             ownBytes("\rAmpliro: Rendering a.jpg  56%", OwnText::OpenLine);
             libraryWrites("Fontconfig error: Cannot load default config file\n");
             ownBytes("\rAmpliro: Rendering a.jpg  57%", OwnText::OpenLine);
             debugOutput("a.jpg: 640 x 400 pixels");
         },
         "\rAmpliro: Rendering a.jpg  56%\nAmpliro: Fontconfig error: Cannot load default config file\n"
         "\rAmpliro: Rendering a.jpg  57%\nAmpliro: a.jpg: 640 x 400 pixels\n",
         0, 0},
        {"a library's line left open, then a line of progress",
         [] {
             libraryWrites("half");
             ownBytes("\rAmpliro: Rendering a.jpg   0%", OwnText::OpenLine);
         },
         "Ampliro: half\n\rAmpliro: Rendering a.jpg   0%", 0, 0},
        {"the name set once the relay runs (the engine tool's)",
         [] {
             setDebugOutputName("ampliro-render");
             libraryWrites("Corrupt JPEG data\n");
             debugOutput("cannot read 'in.jpg'");
         },
         "ampliro-render: Corrupt JPEG data\nampliro-render: cannot read 'in.jpg'\n", 0, 0},
    };
    for (const Case &c : cases)
        check(c);
}

// The ends the program makes itself, each after a library's line (left
// without its line break, where the end must end it): the line comes out
// named and first, and the process ends as it would have, with its code
// or by its signal.
TEST(StandardErrorRelay, TheLibrariesLinesComeOutBeforeEveryEnd)
{
    const std::string again = "Ampliro: Interrupted again: the run was ended at once; no file was left half "
                              "written in a photo's place.\n";
    const Case cases[] = {
        {"_exit after the flush",
         [] {
             libraryWrites("last words");
             flushStandardErrorRelay(1000);
             ::_exit(3);
         },
         "Ampliro: last words\n", 3, 0},
        {"abort (a failed check, Qt's fatal message)",
         [] {
             libraryWrites("a.cpp:10: f: Assertion `x' failed.\n");
             std::abort();
         },
         "Ampliro: a.cpp:10: f: Assertion `x' failed.\n", -1, SIGABRT},
        {"a request to stop, ended in order",
         [] {
             installInterruptHandlers();
             libraryWrites("XML parsing failure\n");
             ::raise(SIGINT);
             debugOutput("0 of 1 images saved. Cancelled");
             endByInterruptSignal();
         },
         "Ampliro: XML parsing failure\nAmpliro: 0 of 1 images saved. Cancelled\n", -1, SIGINT},
        {"a second request, ended at once by the handler",
         [] {
             installInterruptHandlers();
             libraryWrites("Duplicate property or field node");
             ::raise(SIGINT);
             ::raise(SIGTERM);
             ::pause();
         },
         "Ampliro: Duplicate property or field node\n" + again, -1, SIGTERM},
        {"memory that runs out on a thread of a library's",
         [] {
             installOutOfMemoryEnd();
             setOutOfMemoryLine(QStringLiteral("Ampliro: Ran out of memory."));
             libraryWrites("QThreadPipe: no room");
             std::thread([] { throw std::bad_alloc(); }).join();
         },
         "Ampliro: QThreadPipe: no room\nAmpliro: Ran out of memory.\n", 1, 0},
    };
    for (const Case &c : cases)
        check(c);
}

// A fault is met again by what handled it before, or by its default, as
// is the signal sent: the line comes out first.
TEST(StandardErrorRelay, AFaultEndsTheProcessAfterTheLibrariesLines)
{
    if (sanitized)
        GTEST_SKIP() << "the sanitizer reports the fault and ends the process its own way";
    const Case cases[] = {
        {"a write through a null pointer",
         [] {
             libraryWrites("before the fault");
             // An address the compiler cannot know to be null.
             volatile int *address = reinterpret_cast<int *>(std::strtoul("0", nullptr, 10));
             *address = 1;
         },
         "Ampliro: before the fault\n", -1, SIGSEGV},
        {"SIGSEGV sent",
         [] {
             libraryWrites("before the signal\n");
             ::raise(SIGSEGV);
         },
         "Ampliro: before the signal\n", -1, SIGSEGV},
#if defined(__x86_64__) || defined(__i386__)
        // As GLib ends a process on its fatal errors ("Creating pipes for
        // GWakeup: Too many open files"): its line has no line break.
        {"a breakpoint compiled in",
         [] {
             libraryWrites("GLib-ERROR **: Creating pipes for GWakeup: Too many open files");
             __asm__ __volatile__("int $3");
             // Where the trap were taken as done, the process would go on.
             std::exit(0);
         },
         "Ampliro: GLib-ERROR **: Creating pipes for GWakeup: Too many open files\n", -1, SIGTRAP},
#endif
    };
    for (const Case &c : cases)
        check(c);
}

// Lines from many threads at once, the program's among them: each comes out
// whole, begun by the name, none lost.
TEST(StandardErrorRelay, LinesOfManyThreadsComeOutWholeAndNamed)
{
    const int threads = 4;
    const int lines = 300;
    const ChildEnd end = runChild([] {
        std::vector<std::thread> writers;
        for (int t = 0; t < threads; ++t) {
            writers.emplace_back([t] {
                for (int i = 0; i < lines; ++i)
                    std::fprintf(stderr, "library %d line %d\n", t, i);
            });
        }
        for (int i = 0; i < lines; ++i)
            debugOutput("own line " + std::to_string(i));
        for (std::thread &writer : writers)
            writer.join();
    });
    ASSERT_TRUE(end.ended);
    EXPECT_EQ(end.exitCode, 0);
    std::multiset<std::string> expected;
    for (int t = 0; t < threads; ++t)
        for (int i = 0; i < lines; ++i)
            expected.insert("Ampliro: library " + std::to_string(t) + " line " + std::to_string(i));
    for (int i = 0; i < lines; ++i)
        expected.insert("Ampliro: own line " + std::to_string(i));
    std::multiset<std::string> seen;
    std::size_t start = 0;
    while (start < end.output.size()) {
        std::size_t stop = end.output.find('\n', start);
        ASSERT_NE(stop, std::string::npos) << "the output does not end with a line break";
        seen.insert(end.output.substr(start, stop - start));
        start = stop + 1;
    }
    EXPECT_TRUE(seen == expected) << end.output.substr(0, 2000);
    // The program's own lines stay in their order.
    std::size_t at = 0;
    for (int i = 0; i < lines; ++i) {
        at = end.output.find("Ampliro: own line " + std::to_string(i) + "\n", at);
        ASSERT_NE(at, std::string::npos) << "own line " << i << " out of order";
    }
}

// A process forked from the program (a browser opened detached) writes on
// the real standard error, also once the program has ended: nothing it
// writes is lost with the relay, and nothing of it takes the program's
// name.
TEST(StandardErrorRelay, AForkedProcessWritesOnTheRealStandardError)
{
    check({"a child that writes after its parent has gone",
           [] {
               if (::fork() == 0) {
                   ::usleep(300000);
                   libraryWritesToTheDescriptor("the child's own\n");
                   ::_exit(0);
               }
               debugOutput("the parent's");
           },
           "Ampliro: the parent's\nthe child's own\n", 0, 0});
}

// Where the relay cannot be had (no descriptor left for its pipe, the
// limit of open files reached at the start), the program's own lines still
// begin with its name, and the libraries' reach standard error as written.
TEST(StandardErrorRelay, WithoutRoomForTheRelayTheProgramsOwnLinesAreNamedStill)
{
    check({"a limit of three open files",
           [] {
               // The descriptors the test process left open are not the
               // child's to count.
               for (int fd = STDERR_FILENO + 1; fd < 1024; ++fd)
                   ::close(fd);
               const struct rlimit three = {3, 3};
               ::setrlimit(RLIMIT_NOFILE, &three);
               if (relayStandardError())
                   ::_exit(91);
               libraryWrites("Fontconfig error: no room\n");
               debugOutput("too few files may be open");
               // Without the exit's clean-up, which a sanitizer's runtime
               // cannot do with three descriptors.
               std::fflush(nullptr);
               ::_exit(0);
           },
           "Fontconfig error: no room\nAmpliro: too few files may be open\n", 0, 0},
          false);
}
