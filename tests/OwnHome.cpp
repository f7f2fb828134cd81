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
// Fontconfig gets a cache folder of the home's own too, ahead of the
// system's (FONTCONFIG_FILE names a configuration that puts it first and
// then includes the one the process would have read): the caches of the
// system are still read, but whatever fontconfig writes goes into the home.
// Run as root, a process that finds a cache it cannot load (for want of
// memory or descriptors under a limit a case set) rescans the font folders
// and writes what it found, nothing at worst; the system's caches, and
// with them every program on the machine, keep their fonts.
//
// POSIX and the standard library only: every test program links it, the
// uninstaller's too.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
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
        useOwnFontCache();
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

    // Text for an XML file: the path as it is, its markup characters
    // escaped.
    static std::string xmlText(const std::string &text)
    {
        std::string escaped;
        for (const char c : text) {
            switch (c) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            default: escaped += c;
            }
        }
        return escaped;
    }

    // The configuration fontconfig would read: FONTCONFIG_FILE, relative
    // to FONTCONFIG_PATH (or the system's folder) unless absolute, else the
    // system's.
    static std::string givenFontConfiguration()
    {
        const char *path = std::getenv("FONTCONFIG_PATH");
        const std::string folder = path && *path ? std::string(path) : std::string("/etc/fonts");
        const char *file = std::getenv("FONTCONFIG_FILE");
        if (!file || !*file)
            return folder + "/fonts.conf";
        return *file == '/' ? std::string(file) : folder + "/" + file;
    }

    void useOwnFontCache() const
    {
        const std::string configuration = m_folder + "/fontconfig.conf";
        std::ofstream out(configuration);
        out << "<?xml version=\"1.0\"?>\n"
               "<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
               "<fontconfig>\n"
               "  <cachedir>" << xmlText(m_folder + "/cache/fontconfig") << "</cachedir>\n"
               "  <include ignore_missing=\"yes\">" << xmlText(givenFontConfiguration()) << "</include>\n"
               "</fontconfig>\n";
        out.close();
        if (!out) {
            std::fprintf(stderr, "OwnHome: no font configuration of the test's own in %s\n", configuration.c_str());
            return;
        }
        ::setenv("FONTCONFIG_FILE", configuration.c_str(), 1);
    }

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
