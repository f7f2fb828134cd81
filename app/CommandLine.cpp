// Reading the command line.
#include "app/CommandLine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <sys/stat.h>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("CommandLine", text);
}

void collectFolderImages(QStringList &out, const QString &folder, QSet<QString> &visited)
{
    const QFileInfo info(folder);
    if (!info.isDir())
        return;
    // Links may lead back to an ancestor; each real folder is walked once.
    const QString canonical = info.canonicalFilePath();
    if (canonical.isEmpty() || visited.contains(canonical))
        return;
    visited.insert(canonical);

    const QDir dir(folder);
    const QFileInfoList images =
        dir.entryInfoList({QStringLiteral("*.jpg"), QStringLiteral("*.jpeg")}, QDir::Files, QDir::Unsorted);
    for (const QFileInfo &image : images)
        out.append(image.absoluteFilePath());
    const QFileInfoList subfolders = dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo &subfolder : subfolders)
        collectFolderImages(out, subfolder.absoluteFilePath(), visited);
}

// Why path names nothing: "No such file or folder: <path>" where nothing
// is there, else the system's reason (too many links on the way, a folder
// the user may not enter).
QString missingPathFailure(const QString &path)
{
    struct stat status;
    const QByteArray encoded = QFile::encodeName(path);
    if (!encoded.isEmpty() && ::stat(encoded.constData(), &status) != 0 && errno != ENOENT)
        return QStringLiteral("%1: %2").arg(qt_error_string(errno), path);
    return tr("No such file or folder: %1").arg(path);
}

} // namespace

void CommandLine::addFolderImages(QStringList &out, const QString &folder)
{
    QSet<QString> visited;
    collectFolderImages(out, folder, visited);
}

bool CommandLine::isNoWindowOption(const QString &argument)
{
    return argument.startsWith(QLatin1String("-no-ui"));
}

bool CommandLine::asksForNoWindow(const QStringList &arguments)
{
    for (int i = 1; i < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1String("--"))
            return false;
        if (isNoWindowOption(arguments.at(i)))
            return true;
    }
    return false;
}

CommandLine::PathResult CommandLine::addPath(const QString &path, const QStringList &supportedExtensions,
                                             QStringList &files, QString &rejection)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return PathResult::Missing;
    if (info.isFile()) {
        if (supportedExtensions.contains(info.suffix().toLower())) {
            files.append(path);
            return PathResult::Added;
        }
        rejection += info.fileName() + QLatin1Char('\n');
        return PathResult::Rejected;
    }
    if (info.isDir()) {
        addFolderImages(files, path);
        return PathResult::Added;
    }
    return PathResult::Ignored;
}

bool CommandLine::parse(const QStringList &arguments, const QStringList &supportedExtensions)
{
    rejected.clear();
    failure.clear();
    if (arguments.size() <= 1)
        return true;

    QString rejection;
    bool optionsEnded = false;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (!optionsEnded && argument == QLatin1String("--")) {
            optionsEnded = true;
        } else if (optionsEnded) {
            paths.append(argument);
            if (addPath(argument, supportedExtensions, files, rejection) == PathResult::Missing) {
                failure = missingPathFailure(argument);
                return false;
            }
        } else if (argument.startsWith(QLatin1String("-f:"))) {
            files.append(argument.mid(3));
            paths.append(argument.mid(3));
        } else if (argument.startsWith(QLatin1String("-s:"))) {
            secondList.append(argument.mid(3));
        } else if (isNoWindowOption(argument)) {
            showUi = false;
        } else if (argument.startsWith(QLatin1String("-server:"))) {
            serverName = argument.mid(8);
            if (serverName.isEmpty()) {
                failure = tr("The server name after -server: is missing.");
                return false;
            }
            showUi = false;
            serverMode = true;
        } else if (argument.startsWith(QLatin1String("-clientpid:"))) {
            bool ok = false;
            const qint32 pid = argument.mid(11).toInt(&ok, 10);
            if (!ok) {
                failure = tr("The process id after -clientpid: is not a number: %1").arg(argument.mid(11));
                return false;
            }
            clientPid = pid;
            showUi = false;
            serverMode = true;
        } else {
            paths.append(argument);
            if (addPath(argument, supportedExtensions, files, rejection) == PathResult::Missing) {
                failure = missingPathFailure(argument);
                return false;
            }
        }
    }

    if (secondList.size() > 1 && secondList.size() != files.size()) {
        failure = tr("%1 values of -s: do not match %2 files.").arg(secondList.size()).arg(files.size());
        return false;
    }
    if (!rejection.isEmpty()) {
        rejected = rejection;
        if (files.isEmpty()) {
            failure = tr("No file of a supported type was given.");
            return false;
        }
    }
    return true;
}
