// Every test process gets a home of its own: HOME and the user's XDG folders
// (settings, data, cache, state, runtime) point into a fresh folder under
// TMPDIR before main() runs, and the folder goes when the process ends. The
// cases of one test program run side by side as processes of their own, so
// whatever a case leaves in the user's folders (settings, registry, presets)
// is never read by another case, and never lands in the real home of the
// user running the tests. Programs a case starts inherit the same folders
// (AMPLIRO_TEST_HOME names the folder; a test program started with it set
// makes no home of its own). A case that wants other folders sets them
// itself.
//
// POSIX and the standard library only: every test program links it, the
// uninstaller's too.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class OwnHome
{
public:
    OwnHome()
    {
        // A test program that a case runs again (a case by itself, under
        // a fault) shares the home of the process that runs it.
        const char *given = std::getenv("AMPLIRO_TEST_HOME");
        if (given && *given)
            return;
        const char *base = std::getenv("TMPDIR");
        const std::string folder = base && *base == '/' ? std::string(base) : std::string("/tmp");
        removeHomesOfEndedProcesses(folder);
        std::string pattern = folder + "/" + Prefix + std::to_string(::getpid()) + "-XXXXXX";
        if (!::mkdtemp(pattern.data())) {
            std::fprintf(stderr, "OwnHome: no home of the test's own under %s: %s\n", pattern.c_str(),
                         std::strerror(errno));
            return;
        }
        m_folder = pattern;
        m_owner = ::getpid();
        ::setenv("AMPLIRO_TEST_HOME", m_folder.c_str(), 1);
        ::setenv("HOME", m_folder.c_str(), 1);
        for (const auto &[variable, name] : {std::pair<const char *, const char *>{"XDG_CONFIG_HOME", "config"},
                                             {"XDG_DATA_HOME", "data"},
                                             {"XDG_CACHE_HOME", "cache"},
                                             {"XDG_STATE_HOME", "state"},
                                             {"XDG_RUNTIME_DIR", "runtime"}}) {
            const std::string path = m_folder + "/" + name;
            ::mkdir(path.c_str(), 0700);
            ::setenv(variable, path.c_str(), 1);
        }
    }
    ~OwnHome()
    {
        // Only the process that made it removes it, not a child that a case
        // forked and that returns from main or calls exit.
        if (m_folder.empty() || ::getpid() != m_owner)
            return;
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    OwnHome(const OwnHome &) = delete;
    OwnHome &operator=(const OwnHome &) = delete;

private:
    static constexpr const char *Prefix = "ampliro-home-";

    // A case stopped by its time limit (or by a signal) leaves its home
    // behind: the next test process removes the homes of this user whose
    // process no longer runs.
    static void removeHomesOfEndedProcesses(const std::string &folder)
    {
        std::error_code error;
        for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            const std::string name = it->path().filename().string();
            if (name.compare(0, std::strlen(Prefix), Prefix) != 0)
                continue;
            char *rest = nullptr;
            const long pid = std::strtol(name.c_str() + std::strlen(Prefix), &rest, 10);
            struct stat status;
            if (pid <= 0 || !rest || *rest != '-' || ::lstat(it->path().c_str(), &status) != 0 ||
                !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid())
                continue;
            if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH) {
                std::error_code ignored;
                std::filesystem::remove_all(it->path(), ignored);
            }
        }
    }

    std::string m_folder;
    pid_t m_owner = 0;
};

const OwnHome ownHome;

} // namespace
