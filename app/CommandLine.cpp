// Reading the command line.
#include "app/CommandLine.h"

#include "platform/FileIdentity.h"
#include "platform/FileLocation.h"
#include "platform/FileNameCodec.h"
#include "platform/OpenFileLimit.h"
#include "platform/PathLookup.h"

#include <QCollator>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QPair>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <limits>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("CommandLine", text);
}

// Names in name order, numbers by their value (p2 before p10), letter
// case aside; names that compare equal so (p5 and p05, P1 and p1) in the
// order of their characters, so that every listing of a folder gives the
// same order whatever order the file system keeps.
void sortByName(QStringList &names)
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
    std::stable_sort(names.begin(), names.end(), [&collator](const QString &first, const QString &second) {
        const int order = collator.compare(first, second);
        return order != 0 ? order < 0 : first < second;
    });
}

// Whether a folder's entry is taken as a photograph by its name: it ends
// in .jpg or .jpeg, in any letter case.
bool hasPhotoEnding(const QString &name)
{
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    const QString ending = name.mid(dot + 1).toLower();
    return ending == QLatin1String("jpg") || ending == QLatin1String("jpeg");
}

using FolderIdentity = QPair<quint64, quint64>;

// Why what a path or a folder's entry leads to (status, links followed) is
// neither a photograph's file nor a folder.
QString kindReason(mode_t mode)
{
    if (S_ISFIFO(mode))
        return tr("a named pipe");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return tr("a device");
    if (S_ISSOCK(mode))
        return tr("a socket");
    return tr("not a file or folder");
}

// Why a folder reached cannot be listed.
QString unreadableFolderReason(int error)
{
    return tr("a folder that cannot be read: %1").arg(qt_error_string(error));
}

FolderIdentity identityOf(const struct stat &status)
{
    return FolderIdentity(quint64(status.st_dev), quint64(status.st_ino));
}

// A folder open in a walk while the folders below it are walked: its
// descriptor, its name in the folder above (the folder given: its whole
// path) and the sub-folders still to walk. A path is spelt from the chain
// of them only where a photograph or a note needs it, so that a deep tree
// keeps one name per folder, not one path.
struct OpenFolder
{
    int fd = -1;
    // Kept open only where its descriptor could not be taken out of it.
    DIR *listing = nullptr;
    QString name;
    FolderIdentity identity;
    QStringList subfolders;
    int next = 0;

    void close()
    {
        if (listing)
            ::closedir(listing);
        else if (fd >= 0)
            ::close(fd);
        listing = nullptr;
        fd = -1;
    }
};

// The path a walk of folder (open at opened) spells its photos from.
QString walkedFolderPath(const QString &folder, int opened)
{
    // A relative folder is spelt from the working folder's name, where
    // that name leads back to the folder the walk opened. Where it does
    // not (a folder above the working folder its user may not look into,
    // one mounted over since), its photos keep the path as given: read from
    // the working folder, it still names each of them.
    const QString spelt = absolutePathAsTheSystemReadsIt(folder);
    if (folder.startsWith(QLatin1Char('/')) || !spelt.startsWith(QLatin1Char('/')))
        return spelt;
    struct stat walked;
    if (::fstat(opened, &walked) == 0 && FileIdentity::ofPath(spelt).sameFile(FileIdentity::of(walked)))
        return spelt;
    return folder;
}

// How many characters a photo's whole path has before the path the walk of
// walked (from walkedFolderPath) spells: a relative folder's photos count
// with the working folder's name at any depth (lengthPastTheLibrariesLimit).
int charactersAhead(const QString &walked)
{
    if (walked.startsWith(QLatin1Char('/')))
        return 0;
    const QString whole = absolutePathAsTheSystemReadsIt(walked, WorkingFolderNaming::AtAnyDepth);
    if (!whole.startsWith(QLatin1Char('/')))
        return 0;
    // The walk spells the folder "." as nothing, any other with a slash at
    // its end.
    const auto withSlash = [](const QString &folder) { return folder.size() + (folder.endsWith('/') ? 0 : 1); };
    return std::max(0, withSlash(whole) - (walked == QLatin1String(".") ? 0 : withSlash(walked)));
}

// The walk of one folder given (addFolderImages).
class FolderWalk
{
public:
    FolderWalk(QStringList &out, QList<CommandLine::EmptyPath> *notPhotos, int ahead, FoundLocations *found)
        : m_out(out), m_notPhotos(notPhotos), m_ahead(ahead), m_found(found)
    {
        // The folders held open for the photos are held until the photos
        // are read, and a run needs its room besides them (its threads,
        // the files it reads and writes, the window's own): twice that room
        // stays free, and the folders past it are only noted.
        if (m_found) {
            const OpenFileRoom room = openFileRoom();
            const long long free =
                room.limit < 0 ? std::numeric_limits<int>::max()
                               : room.limit - room.open - 2LL * descriptorsNeededForARun(QThread::idealThreadCount());
            m_room = int(std::max(0LL, std::min<long long>(free, std::numeric_limits<int>::max())));
        }
    }
    ~FolderWalk()
    {
        for (OpenFolder &folder : m_chain)
            folder.close();
    }
    FolderWalk(const FolderWalk &) = delete;
    FolderWalk &operator=(const FolderWalk &) = delete;

    // Walks the folder open at fd (taken over: closed here), reached by
    // path.
    void run(int fd, const QString &path)
    {
        noteFoldersAbove(fd);
        enter(fd, path);
        while (!m_chain.empty()) {
            OpenFolder &top = m_chain.back();
            if (top.next >= top.subfolders.size()) {
                m_holding.remove(top.identity);
                top.close();
                m_chain.pop_back();
                continue;
            }
            const QString name = top.subfolders.at(top.next++);
            walkInto(top.fd, name);
        }
    }

private:
    // The path of the folder at the end of the chain, with a slash at its
    // end. The working folder given as "." (where the system gives it no
    // name) is where a relative name starts: its photos are named by their
    // names.
    QString chainPath() const
    {
        int length = 0;
        for (const OpenFolder &folder : m_chain)
            length += folder.name.size() + 1;
        QString path;
        path.reserve(length);
        for (const OpenFolder &folder : m_chain) {
            if (&folder == &m_chain.front() && folder.name == QLatin1String("."))
                continue;
            path += folder.name;
            if (!path.endsWith(QLatin1Char('/')))
                path += QLatin1Char('/');
        }
        return path;
    }

    // Where the photo listed as path lies: name in the folder open at fd
    // (described by status), a link there followed, held open for the
    // photo's read and save (sharing here's descriptor, the folder's
    // own once one photo of it holds it). Past the room for held folders
    // the location is released: the photo's path must then lead to the
    // same folder when it is read. A photo whose location cannot be found
    // now (removed since it was listed) is read by its path, as one given
    // by it, and says why then.
    void noteFound(int fd, const struct stat &status, const QString &name, const QString &path, FileLocation &here)
    {
        if (!m_found)
            return;
        FileLocation found = FileLocation::inFolder(fd, QFile::encodeName(name), path, here);
        if (!found.isValid())
            return;
        if (!found.sharesFolderWith(here)) {
            if (m_room <= 0) {
                found = found.released();
            } else {
                --m_room;
                if (found.isFolder(status))
                    here = found;
            }
        }
        m_found->insert(path, found);
    }

    void note(const QString &path, const QString &reason, bool passedOver = false)
    {
        if (m_notPhotos)
            m_notPhotos->append({path, reason, passedOver});
    }

    // The folder given and every folder above it, as the system goes up
    // from it (".."), whatever path reached it: a link to one of them would
    // lead out of the folder given. Where one cannot be opened (no
    // descriptor left), the folders above it are unknown, and links are
    // not followed.
    void noteFoldersAbove(int fd)
    {
        struct stat status;
        if (::fstat(fd, &status) != 0) {
            m_aboveUnknown = errno;
            return;
        }
        FolderIdentity current = identityOf(status);
        int folder = fd;
        for (;;) {
            if (::fstatat(folder, "..", &status, 0) != 0) {
                m_aboveUnknown = errno;
                break;
            }
            const FolderIdentity parent = identityOf(status);
            // The root is its own parent.
            if (parent == current)
                break;
            m_above.insert(parent);
            current = parent;
            const int up = ::openat(folder, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
            const int error = errno;
            if (folder != fd)
                ::close(folder);
            if (up < 0) {
                m_aboveUnknown = error;
                return;
            }
            folder = up;
        }
        if (folder != fd)
            ::close(folder);
    }

    // The sub-folder name of the folder open at parent, opened there by
    // its name and walked, unless it leads back to a folder that holds it.
    void walkInto(int parent, const QString &name)
    {
        const QByteArray encoded = QFile::encodeName(name);
        const int opened = ::openat(parent, encoded.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const int error = errno;
        if (opened < 0) {
            // One removed since it was listed held nothing that is left
            // out.
            if (error != ENOENT)
                note(chainPath() + name, unreadableFolderReason(error));
            return;
        }
        struct stat status;
        if (::fstat(opened, &status) != 0) {
            note(chainPath() + name, unreadableFolderReason(errno));
            ::close(opened);
            return;
        }
        const FolderIdentity identity = identityOf(status);
        if (m_holding.contains(identity) || m_above.contains(identity)) {
            note(chainPath() + name, tr("a link to a folder that holds it"), true);
            ::close(opened);
            return;
        }
        if (m_aboveUnknown != 0 && ::fstatat(parent, encoded.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(status.st_mode)) {
            note(chainPath() + name, unreadableFolderReason(m_aboveUnknown));
            ::close(opened);
            return;
        }
        enter(opened, name);
    }

    // Lists the folder open at fd (taken over) and named name in the chain:
    // its photographs (noted where they are none) and, for the walk, its
    // sub-folders. Every entry is looked at in the folder open before it,
    // by its name, never by a path, and from the bytes of its name as the
    // system gives them: a name that is not UTF-8 (a camera's card, an
    // archive from another system) is listed like any other. Of what ends
    // in .jpg or .jpeg, a file (also one that may turn out damaged) is
    // taken and anything else (a named pipe, a device, a link that leads
    // nowhere) is noted with its reason. Hidden entries are skipped. No
    // file is opened: a named pipe is only looked at. Nothing is listed of
    // a folder that was listed before (reached again through a link).
    void enter(int fd, const QString &name)
    {
        DIR *listing = ::fdopendir(fd);
        if (!listing) {
            const int error = errno;
            ::close(fd);
            note(m_chain.empty() ? name : chainPath() + name, unreadableFolderReason(error));
            return;
        }
        struct stat status;
        if (::fstat(fd, &status) != 0 || m_visited.contains(identityOf(status))) {
            ::closedir(listing);
            return;
        }
        OpenFolder folder;
        folder.fd = fd;
        folder.listing = listing;
        folder.name = name;
        folder.identity = identityOf(status);
        m_visited.insert(folder.identity);
        m_holding.insert(folder.identity);
        m_chain.push_back(folder);

        QStringList named;
        // What of the named is no photograph's file, and why.
        QHash<QString, QString> notFiles;
        int readError = 0;
        for (;;) {
            errno = 0;
            const dirent *entry = ::readdir(listing);
            if (!entry) {
                readError = errno;
                break;
            }
            const char *bytes = entry->d_name;
            if (bytes[0] == '.')
                continue;
            // Links are followed, as to a photograph given by its path; one
            // that leads nowhere is neither file nor folder.
            const bool found = ::fstatat(fd, bytes, &status, 0) == 0;
            const QString entryName = QFile::decodeName(QByteArray(bytes));
            if (found && S_ISDIR(status.st_mode)) {
                m_chain.back().subfolders << entryName;
            } else if (hasPhotoEnding(entryName)) {
                named << entryName;
                if (found && !S_ISREG(status.st_mode))
                    notFiles.insert(entryName, kindReason(status.st_mode));
                else if (!found)
                    notFiles.insert(entryName, ::fstatat(fd, bytes, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                                                       S_ISLNK(status.st_mode)
                                                   ? tr("a link that leads nowhere")
                                                   : tr("not a file or folder"));
            }
        }

        if (!named.isEmpty() || readError != 0) {
            const QString prefix = chainPath();
            struct stat folderStatus;
            const bool looked = ::fstat(fd, &folderStatus) == 0;
            FileLocation here;
            // A listing cut short (a disk error) gives what it read, and
            // says so.
            if (readError != 0)
                note(prefix.isEmpty()      ? QStringLiteral(".")
                     : prefix.size() > 1 ? prefix.left(prefix.size() - 1)
                                         : prefix,
                     unreadableFolderReason(readError));
            sortByName(named);
            for (const QString &photo : qAsConst(named)) {
                const auto reason = notFiles.constFind(photo);
                const int length = m_ahead + prefix.size() + photo.size();
                if (reason != notFiles.cend())
                    note(prefix + photo, reason.value());
                else if (length > longestPathQtTakes)
                    note(prefix + photo, CommandLine::pathTooLongReason(length));
                else {
                    m_out.append(prefix + photo);
                    if (looked)
                        noteFound(fd, folderStatus, photo, prefix + photo, here);
                }
            }
        }

        OpenFolder &entered = m_chain.back();
        sortByName(entered.subfolders);
        // The listing's buffer goes once it is read: the folder's
        // descriptor alone is kept for the folders below it, where one can
        // be had for it.
        if (entered.subfolders.isEmpty()) {
            entered.close();
        } else {
            const int kept = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
            if (kept >= 0) {
                ::closedir(listing);
                entered.listing = nullptr;
                entered.fd = kept;
            }
        }
    }

    QStringList &m_out;
    QList<CommandLine::EmptyPath> *m_notPhotos;
    // charactersAhead of the folder given.
    const int m_ahead;
    FoundLocations *m_found;
    // How many more folders may be held open for the photos.
    int m_room = 0;
    std::vector<OpenFolder> m_chain;
    QSet<FolderIdentity> m_visited;
    // The folders of the chain.
    QSet<FolderIdentity> m_holding;
    // The folders above the one given; m_aboveUnknown the errno where they
    // are not all known.
    QSet<FolderIdentity> m_above;
    int m_aboveUnknown = 0;
};

} // namespace

QString CommandLine::missingPathReason(const QString &path)
{
    // The system's reason where it knows one other than "nothing there":
    // too many links on the way, a folder the user may not enter.
    struct stat status;
    if (!path.isEmpty() && !pathStatus(path, status) && errno != ENOENT)
        return QStringLiteral("%1: %2").arg(qt_error_string(errno), shownFileName(path));
    return tr("No such file or folder: %1").arg(shownFileName(path));
}

QString CommandLine::noImageReason(const QString &path)
{
    struct stat status;
    if (path.isEmpty())
        return tr("not a file or folder");
    if (!pathStatus(path, status)) {
        if (pathStatus(path, status, false) && S_ISLNK(status.st_mode))
            return tr("a link that leads nowhere");
        return tr("not a file or folder");
    }
    if (S_ISDIR(status.st_mode)) {
        // A folder the user may not list looks empty to the walk.
        const int folder = openPath(path, O_RDONLY | O_DIRECTORY);
        if (folder < 0)
            return unreadableFolderReason(errno);
        ::close(folder);
        return tr("a folder without JPEG files");
    }
    if (S_ISREG(status.st_mode) && lengthPastTheLibrariesLimit(path) > 0)
        return pathTooLongReason(lengthPastTheLibrariesLimit(path));
    return kindReason(status.st_mode);
}

QString CommandLine::pathTooLongReason(int length)
{
    return tr("a path of %1 characters, longer than the %2 the libraries take").arg(length).arg(longestPathQtTakes);
}

int CommandLine::failureCount(const QList<EmptyPath> &paths)
{
    return int(std::count_if(paths.cbegin(), paths.cend(), [](const EmptyPath &path) { return !path.passedOver; }));
}

namespace {

QString namedWithReasons(const QList<CommandLine::EmptyPath> &paths)
{
    QStringList named;
    for (const CommandLine::EmptyPath &entry : paths)
        named << QStringLiteral("%1 (%2)").arg(shownFileName(entry.path), entry.reason);
    return named.join(QStringLiteral(", "));
}

} // namespace

QString CommandLine::noImageFoundText(const QList<EmptyPath> &paths)
{
    return tr("No image file was found in: %1").arg(namedWithReasons(paths));
}

QString CommandLine::notFollowedText(const QList<EmptyPath> &paths)
{
    return tr("Not followed: %1").arg(namedWithReasons(paths));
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
    QList<EmptyPath> failures;
    QList<EmptyPath> passedOver;
    for (const EmptyPath &path : empty)
        (path.passedOver ? passedOver : failures) << path;
    if (!failures.isEmpty())
        parts << noImageFoundText(failures);
    if (!passedOver.isEmpty())
        parts << notFollowedText(passedOver);
    if (!rejection.isEmpty())
        parts << tr("Cannot process these files, they are in the wrong file format:\n\n%1").arg(rejection);
    return parts.join(QStringLiteral("\n\n"));
}

void CommandLine::addPaths(const QStringList &paths, const QStringList &supportedExtensions, QStringList &files,
                           Refusals &refusals, FoundLocations *found)
{
    for (const QString &path : paths) {
        const int before = files.size();
        const int noted = failureCount(refusals.empty);
        switch (addPath(path, supportedExtensions, files, refusals.rejection, &refusals.empty, found)) {
        case PathResult::Missing:
            refusals.missing << missingPathReason(path);
            break;
        case PathResult::Ignored:
            refusals.empty << EmptyPath{path, noImageReason(path)};
            break;
        case PathResult::Added:
            if (files.size() == before && failureCount(refusals.empty) == noted)
                refusals.empty << EmptyPath{path, noImageReason(path)};
            break;
        case PathResult::Rejected:
            break;
        }
    }
}

void CommandLine::addFolderImages(QStringList &out, const QString &folder, QList<EmptyPath> *notPhotos,
                                  FoundLocations *found)
{
    const int opened = openPath(folder, O_RDONLY | O_DIRECTORY);
    if (opened < 0)
        return;
    const QString walked = walkedFolderPath(folder, opened);
    FolderWalk(out, notPhotos, charactersAhead(walked), found).run(opened, walked);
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
                                             QStringList &files, QString &rejection, QList<EmptyPath> *notPhotos,
                                             FoundLocations *found)
{
    struct stat status;
    if (path.isEmpty() || !pathStatus(path, status))
        return PathResult::Missing;
    if (S_ISREG(status.st_mode) && lengthPastTheLibrariesLimit(path) > 0)
        return PathResult::Ignored;
    const QFileInfo info(path);
    if (S_ISREG(status.st_mode)) {
        if (supportedExtensions.contains(info.suffix().toLower())) {
            files.append(path);
            return PathResult::Added;
        }
        rejection += shownFileName(info.fileName()) + QLatin1Char('\n');
        return PathResult::Rejected;
    }
    if (S_ISDIR(status.st_mode)) {
        addFolderImages(files, path, notPhotos, found);
        return PathResult::Added;
    }
    return PathResult::Ignored;
}

bool CommandLine::addPathArgument(const QString &argument, const QStringList &supportedExtensions,
                                  QString &rejection)
{
    paths.append(argument);
    const int before = files.size();
    const int noted = failureCount(emptyPaths);
    const PathResult result = addPath(argument, supportedExtensions, files, rejection, &emptyPaths, &found);
    if (result == PathResult::Missing) {
        failure = missingPathReason(argument);
        return false;
    }
    // A folder that gave nothing at all; one whose entries were noted is
    // named by them (a link passed over is no such entry).
    if (result == PathResult::Ignored ||
        (result == PathResult::Added && files.size() == before && failureCount(emptyPaths) == noted))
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
                failure = tr("The process id after -clientpid: is not a number: %1").arg(shownText(argument.mid(11)));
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
