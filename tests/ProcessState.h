// The scheduler's state of another process, for tests that must see it
// stopped or asleep before they go on.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// The state letter of /proc/PID/stat ('R', 'S', 'T' once stopped ...), or 0
// when the process is gone.
inline char processStateOf(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = file.readAll();
    const int end = text.lastIndexOf(')');
    return end >= 0 && end + 2 < text.size() ? text.at(end + 2) : 0;
}
