// A case that hangs on request, as a case waiting on a program that never
// answers does: with AMPLIRO_TEST_HANG naming a file, it starts a child
// (standing for the program under test), writes the child's process id into
// the file and waits for the child for ever. The test run's layout check
// (tests/scripts/hung-case-check.sh) proves with it that such a case is
// stopped by its own time limit, fails alone and by name, and takes its
// child with it. Without the variable it passes at once.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

TEST(HangHook, WaitsForAChildThatNeverEndsWhenAsked)
{
    const char *pidFile = std::getenv("AMPLIRO_TEST_HANG");
    if (!pidFile || !*pidFile)
        return;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        for (;;)
            ::pause();
    }
    std::FILE *file = std::fopen(pidFile, "w");
    ASSERT_NE(file, nullptr);
    std::fprintf(file, "%ld\n", long(child));
    ASSERT_EQ(std::fclose(file), 0);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
    }
    ADD_FAILURE() << "the child ended";
}
