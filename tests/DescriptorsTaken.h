// The limit of open files met at a chosen moment: for the lifetime of an
// object the process can open only `left` more descriptors, as when the
// limit (ulimit -n) was lowered while it ran. Every descriptor it could
// still have is taken but `left`, which are the only numbers free below the
// limit; all are given back at the end.
#pragma once

#include <sys/resource.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

class DescriptorsTaken
{
public:
    explicit DescriptorsTaken(int left)
    {
        // A lower limit while they are taken, so that taking them is quick
        // whatever limit the test runs under; never below a descriptor in
        // use.
        ::getrlimit(RLIMIT_NOFILE, &m_previous);
        rlimit limit = m_previous;
        const rlim_t wanted = rlim_t(highestOpen() + 1 + 256);
        if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > wanted)
            limit.rlim_cur = wanted;
        ::setrlimit(RLIMIT_NOFILE, &limit);
        for (;;) {
            const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                break;
            m_taken.push_back(fd);
        }
        m_full = errno == EMFILE;
        for (int i = 0; i < left && !m_taken.empty(); ++i) {
            ::close(m_taken.back());
            m_taken.pop_back();
        }
    }
    ~DescriptorsTaken()
    {
        for (const int fd : m_taken)
            ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &m_previous);
    }
    DescriptorsTaken(const DescriptorsTaken &) = delete;
    DescriptorsTaken &operator=(const DescriptorsTaken &) = delete;

    // Whether the limit was met while they were taken.
    bool isFull() const { return m_full; }

private:
    static int highestOpen()
    {
        int highest = 2;
        if (DIR *folder = ::opendir("/proc/self/fd")) {
            while (const dirent *entry = ::readdir(folder))
                highest = std::max(highest, std::atoi(entry->d_name));
            ::closedir(folder);
        }
        return highest;
    }

    rlimit m_previous{};
    std::vector<int> m_taken;
    bool m_full = false;
};
