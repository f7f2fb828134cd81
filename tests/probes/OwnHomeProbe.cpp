// A process with a home of the tests' own (tests/OwnHome.cpp), as every test
// process has, that runs the command given and ends with its exit code: for
// the test of what the home keeps from the system.
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: ampliro_test_own_home_probe COMMAND [ARGUMENT]...\n");
        return 2;
    }
    // A child runs the command: this process ends by returning, and its home
    // goes with it.
    const pid_t child = ::fork();
    if (child == 0) {
        ::execvp(argv[1], argv + 1);
        std::perror(argv[1]);
        ::_exit(127);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return 126;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
