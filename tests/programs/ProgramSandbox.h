// Runs of the built program in a folder of the test's own (ProgramFolder),
// with the photographs in its "work" folder, the program's working folder.
#pragma once

#include "Patience.h"
#include "ProgramRunSupport.h"
#include "app/ImageFileFixtures.h"
#include "app/ImageIO.h"
#include "image/Rect.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace programs {

const char *const wallpapers[] = {
    "/usr/share/wallpapers/EveningGlow/contents/images/2560x1600.jpg",
    "/usr/share/wallpapers/ColorfulCups/contents/images/2560x1600.jpg",
};

inline bool wallpapersInstalled()
{
    for (const char *wallpaper : wallpapers)
        if (!QFileInfo::exists(QString::fromLatin1(wallpaper)))
            return false;
    return true;
}

inline QString enlargeSetting()
{
    return QStringLiteral(AMPLIRO_SOURCE_DIR "/resources/settings/Enlarge-400-percent.f1s");
}

struct ProgramRun
{
    // -1 when the program did not end by itself.
    int exitCode = -1;
    QString errors;
};

class ProgramSandbox
{
public:
    ProgramSandbox()
    {
        QDir().mkpath(work());
        environment = m_folder.environment();
    }

    bool isValid() const { return m_folder.isValid() && QFileInfo(work()).isDir(); }
    // One of the program's folders: "tmp", "config", "data", "common",
    // "runtime" or "work".
    QString folder(const char *name) const { return m_folder.filePath(QString::fromLatin1(name)); }
    // The folder for the test's photographs, the program's working folder.
    QString work() const { return m_folder.filePath(QStringLiteral("work")); }
    QString path(const QString &name) const { return work() + QLatin1Char('/') + name; }
    // The names in the working folder, hidden ones included.
    QStringList workFiles() const
    {
        return QDir(work()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    // Starts the program in the working folder.
    void start(QProcess &process, const QStringList &arguments) const
    {
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(work());
        process.start(QStringLiteral(AMPLIRO_PROGRAM_PATH), arguments);
    }

    ProgramRun run(const QStringList &arguments, int timeoutMilliseconds = patient(45000)) const
    {
        QProcess process;
        start(process, arguments);
        ProgramRun result;
        if (!process.waitForFinished(timeoutMilliseconds)) {
            process.kill();
            process.waitForFinished();
        } else if (process.exitStatus() == QProcess::NormalExit) {
            result.exitCode = process.exitCode();
        }
        result.errors = QString::fromLocal8Bit(process.readAllStandardError());
        return result;
    }

    QProcessEnvironment environment;

private:
    ProgramFolder m_folder;
};

// The lines of errors (a run's standard error) that do not begin with name
// ("Ampliro: "), empty ones included.
inline QStringList linesWithoutName(const QString &errors, const QString &name)
{
    QStringList lines = errors.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    QStringList without;
    for (const QString &line : lines)
        if (!line.startsWith(name))
            without << line;
    return without;
}

// The pixel bounds of the image file at path; empty when it cannot be read.
inline Rect boundsOf(const QString &path)
{
    try {
        ImageIO io;
        io.load(path);
        return io.image->bounds;
    } catch (...) {
        return Rect();
    }
}

} // namespace programs
