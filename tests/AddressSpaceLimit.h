// Runs of a program under a limit of its address space, as "ulimit -v"
// sets it (here prlimit --as, which sets the limit and then starts the
// program), and the limits a sweep runs at.
#pragma once
#include "Patience.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace addresslimit {

// prlimit's path; empty when it is not installed.
inline QString prlimit()
{
    return QStandardPaths::findExecutable(QStringLiteral("prlimit"));
}

struct LimitedRun
{
    qint64 kibibytes = 0;
    // Ended by a signal (or did not end within the timeout and was killed).
    bool bySignal = true;
    int exitCode = -1;
    QString errors;
};

// program with arguments in folder, its address space limited to kibibytes
// KiB from its start.
inline LimitedRun run(const QString &program, const QStringList &arguments, qint64 kibibytes,
                      const QProcessEnvironment &environment, const QString &folder)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder);
    process.start(prlimit(),
                  QStringList{QStringLiteral("--as=%1").arg(kibibytes * 1024), QStringLiteral("--"), program} +
                      arguments);
    LimitedRun result;
    result.kibibytes = kibibytes;
    if (!process.waitForFinished(patient(120000))) {
        process.kill();
        process.waitForFinished();
    } else {
        result.bySignal = process.exitStatus() != QProcess::NormalExit;
        result.exitCode = process.exitCode();
    }
    result.errors = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

// The lowest limit, to within precision KiB, at which works(limit) holds,
// bisected between low (where it must not) and high (where it must); 0
// when low or high is not as it must be. For the limit at which a program
// starts at all: below it the system's loader cannot map its libraries
// (exit code 127), or a library's own start-up, before any code of the
// program runs, ends the process when its allocation fails.
inline qint64 lowestLimitWhere(qint64 low, qint64 high, qint64 precision, const std::function<bool(qint64)> &works)
{
    if (works(low) || !works(high))
        return 0;
    while (high - low > precision) {
        const qint64 middle = low + (high - low) / 2;
        (works(middle) ? high : low) = middle;
    }
    return high;
}

// count limits from low to high KiB, one in each of count equal steps at a
// place in it that seed chooses: runs at every kind of moment of the
// program's work, from memory that runs out as it starts to a render that
// has just enough, and not the same moments on every run of the test.
inline std::vector<qint64> sweep(qint64 low, qint64 high, int count, std::uint32_t seed)
{
    std::mt19937 random(seed);
    const qint64 step = (high - low) / count;
    std::uniform_int_distribution<qint64> within(0, step - 1);
    std::vector<qint64> limits;
    for (int i = 0; i < count; ++i)
        limits.push_back(low + i * step + within(random));
    return limits;
}

} // namespace addresslimit
