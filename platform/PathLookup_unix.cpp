// Paths of any length on Linux: openat from the folder each stretch of the
// path reached.
#include "platform/PathLookup.h"

#include <QFile>

#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <unistd.h>

PathLookup::PathLookup(const QString &path) : m_folder(AT_FDCWD), m_rest(QFile::encodeName(path))
{
    while (m_rest.size() >= PATH_MAX) {
        // The longest run of whole names, with its slash, that one call
        // takes (PATH_MAX counts the terminating zero).
        const int slash = m_rest.lastIndexOf('/', PATH_MAX - 2);
        if (slash < 0) {
            m_error = ENAMETOOLONG;
            break;
        }
        const QByteArray leading = m_rest.left(slash + 1);
        const int next = ::openat(m_folder, leading.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (next < 0) {
            m_error = errno;
            break;
        }
        if (m_folder != AT_FDCWD)
            ::close(m_folder);
        m_folder = next;
        // The rest is looked up from the folder reached: the slashes of a
        // doubled separator are dropped, lest it start at the root.
        int start = slash + 1;
        while (start < m_rest.size() && m_rest.at(start) == '/')
            ++start;
        m_rest = start < m_rest.size() ? m_rest.mid(start) : QByteArray(".");
    }
    if (m_error != 0) {
        if (m_folder != AT_FDCWD)
            ::close(m_folder);
        m_folder = -1;
    }
}

PathLookup::~PathLookup()
{
    if (m_folder >= 0)
        ::close(m_folder);
}

bool pathStatus(const QString &path, struct stat &status, bool followLink)
{
    int error;
    {
        const PathLookup lookup(path);
        if (lookup.folder() == -1)
            error = lookup.error();
        else if (::fstatat(lookup.folder(), lookup.rest().constData(), &status,
                           followLink ? 0 : AT_SYMLINK_NOFOLLOW) == 0)
            return true;
        else
            error = errno;
    }
    // The folder the lookup opened is closed by now: errno is the look's.
    errno = error;
    return false;
}

int openPath(const QString &path, int flags)
{
    int error;
    {
        const PathLookup lookup(path);
        if (lookup.folder() == -1) {
            error = lookup.error();
        } else {
            const int fd = ::openat(lookup.folder(), lookup.rest().constData(), flags | O_CLOEXEC);
            if (fd >= 0)
                return fd;
            error = errno;
        }
    }
    errno = error;
    return -1;
}
