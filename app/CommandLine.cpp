// Reading the command line.
#include "app/CommandLine.h"

#include "platform/FileNameCodec.h"

#include <QCollator>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSet>

#include <algorithm>
#include <cerrno>

#include <dirent.h>
#include <sys/stat.h>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("CommandLine", text);
}

// Entries in name order, numbers by their value (p2 before p10), letter
// case aside; names that compare equal so (p5 and p05, P1 and p1) in the
// order of their characters, so that every listing of a folder gives the
// same order whatever order the file system keeps.
void sortByName(QFileInfoList &entries)
{
    // The user's language; without one (the C locale of a server or a
    // script) English, since the collator then compares plain characters
    // and would put p10 before p2.
    QLocale language;
    if (language.language() == QLocale::C)
        language = QLocale(QLocale::English);
    QCollator collator(language);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(entries.begin(), entries.end(), [&collator](const QFileInfo &a, const QFileInfo &b) {
        const QString first = a.fileName();
        const QString second = b.fileName();
        const int order = collator.compare(first, second);
        return order != 0 ? order < 0 : first < second;
    });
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
    QFileInfoList images =
        dir.entryInfoList({QStringLiteral("*.jpg"), QStringLiteral("*.jpeg")}, QDir::Files, QDir::Unsorted);
    sortByName(images);
    for (const QFileInfo &image : images)
        out.append(image.absoluteFilePath());
    QFileInfoList subfolders = dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    sortByName(subfolders);
    for (const QFileInfo &subfolder : subfolders)
        collectFolderImages(out, subfolder.absoluteFilePath(), visited);
}

} // namespace

QString CommandLine::missingPathReason(const QString &path)
{
    // The system's reason where it knows one other than "nothing there":
    // too many links on the way, a folder the user may not enter.
    struct stat status;
    const QByteArray encoded = QFile::encodeName(path);
    if (!encoded.isEmpty() && ::stat(encoded.constData(), &status) != 0 && errno != ENOENT)
        return QStringLiteral("%1: %2").arg(qt_error_string(errno), shownFileName(path));
    return tr("No such file or folder: %1").arg(shownFileName(path));
}

QString CommandLine::noImageReason(const QString &path)
{
    struct stat status;
    const QByteArray encoded = QFile::encodeName(path);
    if (encoded.isEmpty() || ::stat(encoded.constData(), &status) != 0)
        return tr("not a file or folder");
    if (S_ISDIR(status.st_mode)) {
        // A folder the user may not list looks empty to the walk.
        if (DIR *folder = ::opendir(encoded.constData())) {
            ::closedir(folder);
            return tr("a folder without JPEG files");
        }
        return tr("a folder that cannot be read: %1").arg(qt_error_string(errno));
    }
    if (S_ISFIFO(status.st_mode))
        return tr("a named pipe");
    if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode))
        return tr("a device");
    if (S_ISSOCK(status.st_mode))
        return tr("a socket");
    return tr("not a file or folder");
}

QString CommandLine::noImageFoundText(const QList<EmptyPath> &paths)
{
    QStringList named;
    for (const EmptyPath &entry : paths)
        named << QStringLiteral("%1 (%2)").arg(shownFileName(entry.path), entry.reason);
    return tr("No image file was found in: %1").arg(named.join(QStringLiteral(", ")));
}

void CommandLine::Refusals::append(const Refusals &other)
{
    missing += other.missing;
    empty += other.empty;
    rejection += other.rejection;
}

QString CommandLine::Refusals::text() const
{
    QStringList parts;
    if (!missing.isEmpty())
        parts << missing.join(QLatin1Char('\n'));
    if (!empty.isEmpty())
        parts << noImageFoundText(empty);
    if (!rejection.isEmpty())
        parts << tr("Cannot process these files, they are in the wrong file format:\n\n%1").arg(rejection);
    return parts.join(QStringLiteral("\n\n"));
}

void CommandLine::addPaths(const QStringList &paths, const QStringList &supportedExtensions, QStringList &files,
                           Refusals &refusals)
{
    for (const QString &path : paths) {
        const int before = files.size();
        switch (addPath(path, supportedExtensions, files, refusals.rejection)) {
        case PathResult::Missing:
            refusals.missing << missingPathReason(path);
            break;
        case PathResult::Ignored:
            refusals.empty << EmptyPath{path, noImageReason(path)};
            break;
        case PathResult::Added:
            if (files.size() == before)
                refusals.empty << EmptyPath{path, noImageReason(path)};
            break;
        case PathResult::Rejected:
            break;
        }
    }
}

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

QString CommandLine::windowToolkitOption(const QStringList &arguments)
{
    // What Qt's application objects and its X platform take from a command
    // line; those that take a value take it as the next argument or after
    // "=".
    static const char *const options[] = {
        "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowicon",
        "qwindowtitle", "geometry", "title", "icon", "display", "name", "visual", "nograb", "dograb", "sync",
        "reverse", "session", "style", "stylesheet", "widgetcount", "qmljsdebugger", "testability"};
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("--"))
            break;
        if (!argument.startsWith(QLatin1Char('-')))
            continue;
        QString word = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
        word = word.left(word.indexOf(QLatin1Char('=')));
        for (const char *option : options) {
            if (word == QLatin1String(option))
                return argument;
        }
    }
    return QString();
}

QStringList CommandLine::pathArguments(const QStringList &arguments)
{
    QStringList paths;
    bool optionsEnded = false;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (!optionsEnded && argument == QLatin1String("--"))
            optionsEnded = true;
        else if (optionsEnded)
            paths << argument;
        else if (argument.startsWith(QLatin1String("-f:")))
            paths << argument.mid(3);
        else if (!argument.startsWith(QLatin1String("-s:")) && !isNoWindowOption(argument) &&
                 !argument.startsWith(QLatin1String("-server:")) && !argument.startsWith(QLatin1String("-clientpid:")))
            paths << argument;
    }
    return paths;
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
        rejection += shownFileName(info.fileName()) + QLatin1Char('\n');
        return PathResult::Rejected;
    }
    if (info.isDir()) {
        addFolderImages(files, path);
        return PathResult::Added;
    }
    return PathResult::Ignored;
}

bool CommandLine::addPathArgument(const QString &argument, const QStringList &supportedExtensions,
                                  QString &rejection)
{
    paths.append(argument);
    const int before = files.size();
    const PathResult result = addPath(argument, supportedExtensions, files, rejection);
    if (result == PathResult::Missing) {
        failure = missingPathReason(argument);
        return false;
    }
    if (result == PathResult::Ignored || (result == PathResult::Added && files.size() == before))
        emptyPaths.append(EmptyPath{argument, noImageReason(argument)});
    return true;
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
            if (!addPathArgument(argument, supportedExtensions, rejection))
                return false;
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
        } else if (!addPathArgument(argument, supportedExtensions, rejection)) {
            return false;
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
