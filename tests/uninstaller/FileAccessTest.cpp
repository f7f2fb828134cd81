// Replacing a file only by a complete new one.
#include "uninstaller/FileAccess.h"

#include "UninstallerTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

using namespace uninstallertest;

namespace {

// The permission bits of a regular file; none for anything else.
mode_t fileMode(const std::string &path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? st.st_mode & 07777 : mode_t(-1);
}

// Sets the umask while it lives.
class ScopedUmask
{
public:
    explicit ScopedUmask(mode_t mask) : m_old(::umask(mask)) {}
    ~ScopedUmask() { ::umask(m_old); }
    ScopedUmask(const ScopedUmask &) = delete;
    ScopedUmask &operator=(const ScopedUmask &) = delete;

private:
    mode_t m_old;
};

} // namespace

// A regular file hands its permission bits on to the file that replaces it.
// Anything else of that name, a link among them, is replaced by a file of
// the bits a new file gets (0666 less the umask), and what a link pointed
// to stays as it was. Both ways of naming the file behave alike.
TEST(FileReplacement, OnlyARegularFileHandsOnItsPermissions)
{
    using Replace = std::function<int(const TempFolder &temp, const std::string &name, const std::string &content)>;
    const std::pair<const char *, Replace> ways[] = {
        {"by path",
         [](const TempFolder &temp, const std::string &name, const std::string &content) {
             return ReplaceFileContent(temp.file(name), content);
         }},
        {"in a folder held open",
         [](const TempFolder &temp, const std::string &name, const std::string &content) {
             int error = 0;
             const HeldFolder folder = HeldFolder::open(temp.path(), &error);
             return folder.valid() ? ReplaceFileContentAt(folder, name, content) : error;
         }},
    };
    struct Case
    {
        const char *what;
        std::function<bool(const std::string &path, const std::string &target)> make;
        mode_t mode;
    };
    const Case cases[] = {
        {"a regular file",
         [](const std::string &path, const std::string &) {
             return writeFile(path, "old") && ::chmod(path.c_str(), 0640) == 0;
         },
         0640},
        {"a link to a regular file",
         [](const std::string &path, const std::string &target) {
             return ::symlink(target.c_str(), path.c_str()) == 0;
         },
         0644},
        {"nothing", [](const std::string &, const std::string &) { return true; }, 0644},
    };
    const ScopedUmask umask(022);
    for (const auto &way : ways) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(way.first) + ", over " + c.what);
            TempFolder temp;
            ASSERT_TRUE(temp.valid());
            const std::string target = temp.file("target");
            ASSERT_TRUE(writeFile(target, "target"));
            ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
            ASSERT_TRUE(c.make(temp.file("file"), target));

            ASSERT_EQ(way.second(temp, "file", "new"), 0);
            EXPECT_EQ(readFile(temp.file("file")), "new");
            EXPECT_EQ(fileMode(temp.file("file")), c.mode);
            EXPECT_EQ(readFile(target), "target");
            EXPECT_EQ(fileMode(target), mode_t(0600));
            // No temporary file is left beside it.
            EXPECT_EQ(snapshot(temp.path()).size(), 2u);
        }
    }
}
