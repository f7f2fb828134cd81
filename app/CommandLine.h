// The program's command line: the image files and folders it is given and
// the options that choose between stand-alone and server mode.
#pragma once

#include "platform/FileLocation.h"

#include <QString>
#include <QStringList>

class CommandLine
{
public:
    // Options are case-sensitive prefixes of a whole argument, tested in this
    // order; anything else is a path:
    //   -f:<path>      adds the path to files as it stands (not tested)
    //   -s:<value>     adds the value to secondList
    //   -no-ui...      no window (anything starting with these six characters)
    //   -server:<name> server mode with this connection name (not empty)
    //   -clientpid:<n> server mode for this decimal process id
    // An argument "--" ends the options: every argument after it is a path,
    // also one that starts like an option (a file named "-s:x.jpg" that a
    // shell pattern produced). A path that does not exist fails the parse
    // (failure names the path and why: nothing there, too many links, no
    // permission to look); a file with a supported
    // suffix is added as it stands, another file is rejected by name; a folder
    // adds its JPEG files (addFolderImages). More than one -s: value must
    // match the number of files. A later -server: or -clientpid: replaces an
    // earlier one.
    //
    // arguments include the program's own path first; supportedExtensions
    // are lower case without the dot. False when the parse fails, also when
    // every file was rejected; failure then says why (for standard error).
    bool parse(const QStringList &arguments, const QStringList &supportedExtensions);

    // Whether an argument asks for the run without a window (-no-ui...).
    // Known before the application object exists: such a run needs no
    // display.
    static bool isNoWindowOption(const QString &argument);
    // Whether the arguments (the program's path first) ask for the run
    // without a window before any "--".
    static bool asksForNoWindow(const QStringList &arguments);
    // The command line of a run without a window (the program's path first)
    // without the options of Qt's windows, each with its value, as Qt's
    // application object would take them from it for a window: a run without
    // a window never hands its command line to Qt, and takes those options
    // only to leave them unused. Qt reads its command line in turns, in this
    // order, each over what the one before left, up to a "--":
    //   -platform, -platformpluginpath, -platformtheme, -qwindowgeometry,
    //   -qwindowtitle, -qwindowicon, each with the next argument if there
    //   is one; -geometry, -title and -icon as well where the platform is
    //   X11's ("xcb": platform, unless a -platform before them names
    //   another);
    //   where the platform is X11's in the end: -display, -name and -visual
    //   with the next argument, -nograb, -dograb;
    //   -qmljsdebugger with the next argument, or as -qmljsdebugger=VALUE;
    //   -plugin with the next argument if there is one; -reverse,
    //   -testability; -style and -session with the next argument, or as
    //   -style=NAME;
    //   -stylesheet with the next argument, or as -stylesheet=PATH;
    //   -widgetcount, -qdevel, -qdebug.
    // Each may begin with two dashes in place of one. An option that needs
    // a value and has none is no option of Qt's, nor is any other word
    // (-graphicssystem, -platform=NAME): it stays, and the parse then finds
    // no file of that name. platform is the one Qt would start with before
    // its command line: QT_QPA_PLATFORM, or "xcb" where that is empty.
    //   Where the value Qt would take is one of the program's own arguments
    // (-s:, -f:, -no-ui, -server:, -clientpid:, "--"), the option is taken
    // as missing its value: failure then names both (for standard error),
    // so that a run never renders without a setting that a forgotten value
    // swallowed.
    static QStringList withoutWindowToolkitOptions(const QStringList &arguments, const QString &platform,
                                                   QString &failure);
    // The path arguments as given (plain arguments, -f: values and every
    // argument after "--"), in order, without a look at the disk: what a
    // run names before it has read its command line.
    static QStringList pathArguments(const QStringList &arguments);

    // What addPath made of a path.
    enum class PathResult { Added, Missing, Rejected, Ignored };
    // A path that exists and gave no photograph, and why (noImageReason).
    struct EmptyPath
    {
        QString path;
        QString reason;
        // Left out on purpose: a link in a folder walked that leads back to
        // a folder holding it (the folder given, one above it, one on the
        // way down), whose walk would list what lies outside the folder
        // given or list it again. Told, as the others are, but no photograph
        // given was lost by it: never a failure of the run, and never handed
        // on as a path of its own.
        bool passedOver = false;

        bool operator==(const EmptyPath &other) const
        {
            return path == other.path && reason == other.reason && passedOver == other.passedOver;
        }
    };
    // How many of paths are failures (not passed over).
    static int failureCount(const QList<EmptyPath> &paths);

    // Appends the paths of folder's files named *.jpg and *.jpeg
    // (any case; whatever the bytes of their names; hidden ones skipped; in
    // name order with numbers by their value: p1, p2, p10), then those of
    // its sub-folders in the same order, recursively, however deep: each
    // sub-folder is opened from the one above it, so that a photograph
    // whose path is longer than the system looks up at once is listed too.
    // The paths are spelt from folder as the system reads it
    // (absolutePathAsTheSystemReadsIt: a ".." after a link leads above its
    // target), or from folder as given where that spelling, from the
    // working folder's name, leads to another folder or to none for this
    // user. What is so named but is no file (a named pipe, a device, a
    // link that leads nowhere) is appended to notPhotos with its reason
    // (noImageReason), when given, and so is a photograph whose path is
    // longer than the libraries take, and a sub-folder that cannot be
    // opened or listed ("a folder that cannot be read: " and the system's
    // reason). Links to folders are followed, but never back to a folder
    // that holds them: folder itself, a folder above it or one on the way
    // down to the link; such a link is appended to notPhotos passed over
    // ("a link to a folder that holds it"). A folder reached again through
    // another link is not walked twice. Nothing for a folder that does not
    // exist or cannot be opened. Every way a folder reaches the program
    // lists it so. What the walk keeps grows with the number of folders,
    // not with their depth times their paths.
    //   With found, each photo appended is also put there, by the path it
    // is listed under, with the location the walk found it at: its name
    // in the folder the walk opened (a link there followed), that folder
    // held open, so that the photo is read and saved there
    // (ImageIO::load), never in a folder its path leads to after the one
    // walked was moved, replaced or mounted over. The folders are held as
    // long as their locations are kept, within the room a run leaves for
    // open files (OpenFileLimit.h); past it a location keeps only which
    // folder it was, and the photo's path must lead to that folder when
    // the photo is read.
    static void addFolderImages(QStringList &out, const QString &folder, QList<EmptyPath> *notPhotos = nullptr,
                                FoundLocations *found = nullptr);
    // The test of one path argument: a path that does not exist is Missing;
    // a file whose lower-cased suffix is supported is appended to files as
    // it stands; another file is Rejected and its name (without folder, as
    // shownFileName spells it) and "\n" are appended to rejection; a folder appends its JPEG files
    // (addFolderImages, its entries that are none to notPhotos); anything
    // else (a device, a socket, a file whose path is longer than the
    // libraries take) is Ignored. A folder's photos go into found, when
    // given, as addFolderImages puts them.
    static PathResult addPath(const QString &path, const QStringList &supportedExtensions,
                              QStringList &files, QString &rejection, QList<EmptyPath> *notPhotos = nullptr,
                              FoundLocations *found = nullptr);

    // Why paths given to an open window (handed over by another start,
    // dropped on it, chosen in its dialog) were not opened, in the words of
    // the command line.
    struct Refusals
    {
        // One reason per path that names nothing (missingPathReason).
        QStringList missing;
        // Paths that gave no photograph: a folder without any, a named pipe,
        // a device, a socket; links passed over.
        QList<EmptyPath> empty;
        // The names of files of another type, each followed by "\n".
        QString rejection;

        bool isEmpty() const { return missing.isEmpty() && empty.isEmpty() && rejection.isEmpty(); }
        void append(const Refusals &other);
        // The text of one message: the missing paths' reasons, a line naming
        // the paths without photographs and why (noImageFoundText), one
        // naming the links passed over (notFollowedText), then the files of
        // another type as the command line lists them.
        QString text() const;
    };
    // addPath for each path in turn, the refused ones noted in refusals,
    // the folders' photos in found when given. A path is only looked at,
    // never opened: a named pipe is not waited on.
    static void addPaths(const QStringList &paths, const QStringList &supportedExtensions, QStringList &files,
                         Refusals &refusals, FoundLocations *found = nullptr);
    // Why path names nothing: "No such file or folder: <path>" where
    // nothing is there, else the system's reason ("Permission denied:
    // <path>", too many links on the way).
    static QString missingPathReason(const QString &path);
    // Why path, which exists, gave no photograph, as it is now: "a folder
    // without JPEG files" (or "a folder that cannot be read: " and the
    // system's reason), "a named pipe", "a device", "a socket", "a link that
    // leads nowhere", a file whose path is longer than the libraries take
    // (pathTooLongReason), else "not a file or folder".
    static QString noImageReason(const QString &path);
    // "a path of <length> characters, longer than the 32767 the libraries
    // take": why a file at such a path is no photograph to them
    // (longestPathQtTakes).
    static QString pathTooLongReason(int length);
    // "No image file was found in: " and the paths, each followed by its
    // reason in parentheses, separated by ", ". Here and in
    // missingPathReason a path is spelt as shownFileName spells it.
    static QString noImageFoundText(const QList<EmptyPath> &paths);
    // "Not followed: " and the links passed over, as noImageFoundText names
    // them.
    static QString notFollowedText(const QList<EmptyPath> &paths);

    QStringList files;
    // Where the walks of the folders given found their photos, by the
    // paths in files (addFolderImages).
    FoundLocations found;
    // Every path argument as it was given (files, folders and -f: values),
    // whether or not it yielded a file.
    QStringList paths;
    // The path arguments that exist and gave no file (a folder without
    // photographs, a named pipe, a device, a socket), with their reasons.
    QList<EmptyPath> emptyPaths;
    QStringList secondList;
    bool showUi = true;
    QString serverName;
    qint32 clientPid = 0;
    bool serverMode = false;

    // The names (without folder, as shownFileName spells them) of the files
    // rejected for their type, each followed by "\n"; set only when the parse got as far as telling the
    // user about them.
    QString rejected;
    // Why the parse failed; empty after success.
    QString failure;

private:
    // A path argument: false (with failure) when it names nothing.
    bool addPathArgument(const QString &argument, const QStringList &supportedExtensions, QString &rejection);
};
