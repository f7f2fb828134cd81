// File names as long as a folder takes them, a path as long as the system
// takes one and folders nested deeper than that: what saves and folder
// walks through each program are tried with.
#pragma once

#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace longnames {

// The longest name, in bytes, that the file system of folder takes.
inline int nameLimit(const QString &folder)
{
    const long limit = ::pathconf(QFile::encodeName(folder).constData(), _PC_NAME_MAX);
    return limit > 0 ? int(limit) : NAME_MAX;
}

struct LongName
{
    const char *what;
    QString name;
};

// Names with the suffix (".jpg") from short ones to the folder's limit in
// bytes: around the length up to which the hidden new file's name used to
// fit, and names of two- and three-byte characters that the hidden name
// must not cut in the middle of one.
inline QList<LongName> namesUpTo(const QString &folder, const QString &suffix)
{
    const int limit = nameLimit(folder);
    const auto ascii = [&](int bytes) { return QString(bytes - suffix.size(), QLatin1Char('p')) + suffix; };
    const auto repeated = [&](const QString &character, int bytesEach) {
        const int room = limit - suffix.size();
        return QString(room % bytesEach, QLatin1Char('a')) + character.repeated(room / bytesEach) + suffix;
    };
    return {
        {"a short name", ascii(12)},
        {"200 bytes", ascii(200)},
        {"216 bytes", ascii(216)},
        {"217 bytes", ascii(217)},
        {"240 bytes", ascii(240)},
        {"one byte below the limit", ascii(limit - 1)},
        {"at the limit", ascii(limit)},
        {"at the limit, two-byte characters", repeated(QString::fromUtf8("\xc3\xa9"), 2)},
        {"at the limit, three-byte characters", repeated(QString::fromUtf8("\xe5\x86\x99"), 3)},
    };
}

// A folder made below base whose path, with '/' and a name of nameBytes
// after it, is as long as a path the system takes (PATH_MAX less the
// terminating zero); empty when it cannot be made.
inline QString deepFolder(const QString &base, int nameBytes)
{
    const int limit = nameLimit(base);
    QString folder = base;
    for (;;) {
        const int room = PATH_MAX - 1 - int(QFile::encodeName(folder).size()) - 1 - nameBytes - 1;
        if (room <= 0)
            return room == -1 ? folder : QString();
        // Leaves room for at least one more step when this is not the last.
        const int step = room <= limit ? room : std::min(limit, room - 2);
        folder += QLatin1Char('/') + QString(step, QLatin1Char('d'));
        if (!QDir().mkdir(folder))
            return QString();
    }
}

// Removes name in folder and, when it is a folder, everything below it,
// each entry from the folder open above it (never by a path, which a deep
// tree outgrows); links are removed, never followed.
inline void removeTreeAt(int folder, const QByteArray &name)
{
    struct stat status;
    if (::fstatat(folder, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    if (!S_ISDIR(status.st_mode)) {
        ::unlinkat(folder, name.constData(), 0);
        return;
    }
    const int below = ::openat(folder, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (below < 0)
        return;
    if (DIR *listing = ::fdopendir(::fcntl(below, F_DUPFD_CLOEXEC, 0))) {
        std::vector<QByteArray> names;
        while (const dirent *entry = ::readdir(listing))
            if (qstrcmp(entry->d_name, ".") != 0 && qstrcmp(entry->d_name, "..") != 0)
                names.push_back(QByteArray(entry->d_name));
        ::closedir(listing);
        for (const QByteArray &inner : names)
            removeTreeAt(below, inner);
    }
    ::close(below);
    ::unlinkat(folder, name.constData(), AT_REMOVEDIR);
}

// Folders nested below base, levels deep, each made in the one above it
// (mkdirat) and named by its level ("d01", "d02", ...) filled up with 'x'
// to nameBytes bytes: with enough of them the deepest lie further from the
// root than the system looks up a path in one call. Files are made and
// read in them the same way, from the open folder. The tree goes with the
// object.
class NestedFolders
{
public:
    NestedFolders(const QString &base, int levels, int nameBytes)
    {
        m_folders.push_back(::open(QFile::encodeName(base).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        m_path = QFile::encodeName(base);
        for (int level = 1; level <= levels && m_folders.back() >= 0; ++level) {
            QByteArray name = "d" + QByteArray::number(level).rightJustified(2, '0');
            name += QByteArray(std::max(0, nameBytes - name.size()), 'x');
            m_names.push_back(name);
            if (::mkdirat(m_folders.back(), name.constData(), 0755) != 0)
                break;
            m_folders.push_back(::openat(m_folders.back(), name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        }
        m_valid = int(m_folders.size()) == levels + 1 && m_folders.back() >= 0;
    }
    ~NestedFolders()
    {
        if (m_folders.front() >= 0 && !m_names.empty())
            removeTreeAt(m_folders.front(), m_names.front());
        for (const int fd : m_folders)
            if (fd >= 0)
                ::close(fd);
    }
    NestedFolders(const NestedFolders &) = delete;
    NestedFolders &operator=(const NestedFolders &) = delete;

    bool isValid() const { return m_valid; }
    // The path of the folder of level (0: base itself).
    QString path(int level) const
    {
        QByteArray path = m_path;
        for (int i = 0; i < level; ++i)
            path += '/' + m_names[std::size_t(i)];
        return QFile::decodeName(path);
    }
    QString filePath(int level, const QString &name) const { return path(level) + QLatin1Char('/') + name; }
    // The open folder of level.
    int folder(int level) const { return m_folders[std::size_t(level)]; }
    // The name of the folder of level (from 1) in the one above it.
    const QByteArray &name(int level) const { return m_names[std::size_t(level - 1)]; }

    bool write(int level, const QByteArray &name, const QByteArray &bytes) const
    {
        const int fd = ::openat(folder(level), name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        const bool written = ::write(fd, bytes.constData(), std::size_t(bytes.size())) == bytes.size();
        return ::close(fd) == 0 && written;
    }
    // The bytes of the file; empty when there is none.
    QByteArray read(int level, const QByteArray &name) const
    {
        const int fd = ::openat(folder(level), name.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return QByteArray();
        QByteArray bytes;
        char buffer[65536];
        ssize_t n;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
            bytes.append(buffer, int(n));
        ::close(fd);
        return bytes;
    }
    // The names in the folder of level, hidden ones included, sorted.
    QList<QByteArray> names(int level) const
    {
        QList<QByteArray> names;
        if (DIR *listing = ::fdopendir(::fcntl(folder(level), F_DUPFD_CLOEXEC, 0))) {
            ::rewinddir(listing);
            while (const dirent *entry = ::readdir(listing))
                if (qstrcmp(entry->d_name, ".") != 0 && qstrcmp(entry->d_name, "..") != 0)
                    names << QByteArray(entry->d_name);
            ::closedir(listing);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    QByteArray m_path;
    std::vector<QByteArray> m_names;
    std::vector<int> m_folders;
    bool m_valid = false;
};

} // namespace longnames
