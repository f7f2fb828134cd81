// File names as long as a folder takes them and a path as long as the
// system takes one: what saves through each program are tried with.
#pragma once

#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

#include <algorithm>
#include <climits>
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

} // namespace longnames
