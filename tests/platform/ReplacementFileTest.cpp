// Replacing a file through content nobody sees until it is complete: a
// failure anywhere keeps the target, and nothing is left beside it.
#include "LongFileNames.h"
#include "platform/FileIdentity.h"
#include "platform/FileNameCodec.h"
#include "platform/ProcessIdentity.h"
#include "platform/ReplacementFile.h"
#include "Patience.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// Fails every write that ends past room with ENOSPC, as a full disk does.
class FullDiskFile : public ReplacementFile
{
public:
    FullDiskFile(const QString &target, qint64 room) : ReplacementFile(target), m_room(room) {}

protected:
    ssize_t systemWrite(int fd, const char *data, size_t size) override
    {
        if (::lseek(fd, 0, SEEK_CUR) + qint64(size) > m_room) {
            errno = ENOSPC;
            return -1;
        }
        return ::write(fd, data, size);
    }

private:
    qint64 m_room;
};

// Notes the hidden names in the target's folder at the moment the content
// has its hidden name and is about to take the target's place.
class HiddenNameWatcher : public ReplacementFile
{
public:
    using ReplacementFile::ReplacementFile;
    QList<QByteArray> seen;

protected:
    int systemClose(int fd) override
    {
        const QString folder = QFileInfo(targetPath()).absolutePath();
        for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot))
            if (name.startsWith(QLatin1Char('.')))
                seen.append(QFile::encodeName(name));
        return ReplacementFile::systemClose(fd);
    }
};

// Makes a file at the target's name, as another program may, at the
// moment the content is about to take that name.
class AppearingTargetFile : public ReplacementFile
{
public:
    using ReplacementFile::ReplacementFile;
    QByteArray appearing; // none when empty

protected:
    int systemClose(int fd) override
    {
        if (!appearing.isEmpty()) {
            QFile other(targetPath());
            if (!other.open(QIODevice::NewOnly) || other.write(appearing) != appearing.size())
                ADD_FAILURE() << "the other program's file could not be made";
        }
        return ReplacementFile::systemClose(fd);
    }
};

// Fails the calls that look at the target's extended attributes and that
// flush its folder, by their number (from 1), with the errors given.
class FailingLookFile : public ReplacementFile
{
public:
    using ReplacementFile::ReplacementFile;
    QMap<int, int> listErrors;       // call number -> errno
    QMap<int, int> folderSyncErrors; // call number -> errno
    int listCalls = 0;
    int folderSyncCalls = 0;

protected:
    ssize_t systemListAttributes(int fd, char *names, size_t size) override
    {
        if (const int error = listErrors.value(++listCalls)) {
            errno = error;
            return -1;
        }
        return ReplacementFile::systemListAttributes(fd, names, size);
    }
    int systemSyncFolder(int fd) override
    {
        if (const int error = folderSyncErrors.value(++folderSyncCalls)) {
            errno = error;
            return -1;
        }
        return ReplacementFile::systemSyncFolder(fd);
    }
};

class ReplacementFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        target = dir.filePath("photo.tif");
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("original");
        file.close();
        ASSERT_TRUE(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ReadGroup));
    }
    QStringList folder() const
    {
        return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    QByteArray content() const
    {
        QFile file(target);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    QString target;
};

// Nothing was there when the user chose the name: a file another program
// makes there before the new one takes the name stays, byte for byte.
TEST_F(ReplacementFileTest, ATargetExpectedAbsentKeepsAFileThatAppearedMeanwhile)
{
    const QString fresh = dir.filePath("fresh.tif");
    const FileIdentity nothing = FileIdentity::ofPath(fresh);
    ASSERT_TRUE(nothing.absent);
    const QByteArray other("another program's\0file", 22);
    struct Case
    {
        const char *when;
        bool duringCommit;
    };
    for (const Case &c : {Case{"after create", false}, Case{"right before the rename", true}}) {
        SCOPED_TRACE(c.when);
        QFile::remove(fresh);
        AppearingTargetFile file(fresh);
        file.setExpectedTarget(nothing);
        ASSERT_TRUE(file.create());
        ASSERT_EQ(file.write("new content"), 11);
        if (c.duringCommit) {
            file.appearing = other;
        } else {
            QFile made(fresh);
            ASSERT_TRUE(made.open(QIODevice::NewOnly));
            ASSERT_EQ(made.write(other), other.size());
        }
        EXPECT_FALSE(file.commit());
        EXPECT_TRUE(file.targetChanged());
        EXPECT_EQ(file.errorString().toStdString(), QStringLiteral("a file appeared at %1 meanwhile").arg(fresh).toStdString());
        QFile kept(fresh);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), other);
        EXPECT_EQ(folder(), (QStringList{"fresh.tif", "photo.tif"}));
    }

    // While the name stays free, the new file takes it.
    QFile::remove(fresh);
    ReplacementFile file(fresh);
    file.setExpectedTarget(nothing);
    ASSERT_TRUE(file.create());
    ASSERT_EQ(file.write("new content"), 11);
    EXPECT_TRUE(file.commit()) << file.errorString().toStdString();
    QFile written(fresh);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("new content"));
    EXPECT_EQ(folder(), (QStringList{"fresh.tif", "photo.tif"}));
}

TEST_F(ReplacementFileTest, CommitReplacesTheTargetWithItsPermissions)
{
    ReplacementFile file(target);
    ASSERT_TRUE(file.create());
    // Nothing shows in the folder while the content is written.
    EXPECT_EQ(folder(), QStringList{"photo.tif"});
    EXPECT_EQ(file.write("new content"), 11);
    ASSERT_TRUE(file.seek(0));
    EXPECT_EQ(file.write("N"), 1);
    EXPECT_EQ(file.size(), 11);
    ASSERT_TRUE(file.commit()) << file.errorString().toStdString();
    EXPECT_EQ(content(), QByteArray("New content"));
    EXPECT_EQ(QFile::permissions(target) & 0x7077,
              (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup) & 0x7077);
    EXPECT_EQ(folder(), QStringList{"photo.tif"});
}

// Whatever the length of the target's name, up to the longest the folder
// takes, the hidden name the content has before the rename fits within
// that limit, is one of ours, begins with (as much as fits of) the
// target's name, and cuts no character in two.
TEST_F(ReplacementFileTest, TheHiddenNameFitsWithinTheFoldersLimitWhateverTheTargetsName)
{
    installFileNameCodec();
    const int limit = longnames::nameLimit(dir.path());
    for (const longnames::LongName &name : longnames::namesUpTo(dir.path(), QStringLiteral(".tif"))) {
        SCOPED_TRACE(name.what);
        const QString path = dir.filePath(name.name);
        const QByteArray bytes = QFile::encodeName(name.name);
        ASSERT_LE(bytes.size(), limit);
        {
            QFile original(path);
            ASSERT_TRUE(original.open(QIODevice::WriteOnly));
            original.write("original");
        }
        HiddenNameWatcher file(path);
        ASSERT_TRUE(file.create()) << file.errorString().toStdString();
        EXPECT_EQ(file.write("new"), 3);
        EXPECT_TRUE(file.commit()) << file.errorString().toStdString();
        QFile saved(path);
        EXPECT_TRUE(saved.open(QIODevice::ReadOnly) && saved.readAll() == "new");
        ASSERT_EQ(file.seen.size(), 1);
        const QByteArray hidden = file.seen.first();
        EXPECT_LE(hidden.size(), limit) << hidden.constData();
        EXPECT_TRUE(ReplacementFile::isTemporaryName(QFile::decodeName(hidden))) << hidden.constData();
        const int marker = hidden.lastIndexOf("~ampliro");
        EXPECT_GT(marker, 1) << hidden.constData();
        EXPECT_TRUE(bytes.startsWith(hidden.mid(1, marker - 1))) << hidden.constData();
        EXPECT_EQ(QString::fromUtf8(hidden).toUtf8(), hidden) << "a character cut in two";
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("~ampliro")),
                  QStringList());
        QFile::remove(path);
    }
}

TEST_F(ReplacementFileTest, ContentNotCommittedLeavesNothing)
{
    {
        ReplacementFile file(target);
        ASSERT_TRUE(file.create());
        file.write("half of it");
    }
    ReplacementFile closed(target);
    ASSERT_TRUE(closed.create());
    closed.write("half of it");
    closed.close();
    EXPECT_FALSE(closed.commit());
    EXPECT_EQ(content(), QByteArray("original"));
    EXPECT_EQ(folder(), QStringList{"photo.tif"});
}

// libtiff writes its header last, at offset 0, where the file already has
// room: that write succeeds after the disk filled up. The first failure
// must still stop the replacement.
TEST_F(ReplacementFileTest, AFailureThatALaterWriteSucceedsAfterStillFailsTheCommit)
{
    FullDiskFile file(target, 100);
    ASSERT_TRUE(file.create());
    EXPECT_EQ(file.write(QByteArray(80, 'x')), 80);
    EXPECT_EQ(file.write(QByteArray(80, 'y')), -1);
    EXPECT_EQ(file.systemError(), ENOSPC);
    file.seek(0);
    file.write("II*");
    EXPECT_FALSE(file.commit());
    EXPECT_EQ(file.errorString(), QStringLiteral("No space left on device"));
    EXPECT_EQ(content(), QByteArray("original"));
    EXPECT_EQ(folder(), QStringList{"photo.tif"});
}

TEST_F(ReplacementFileTest, MissingFolderAndFolderInTheWayAreReported)
{
    ReplacementFile missing(dir.filePath("no/such/photo.tif"));
    EXPECT_FALSE(missing.create());
    EXPECT_EQ(missing.systemError(), ENOENT);

    // Refused before anything is written.
    ASSERT_TRUE(QDir(dir.path()).mkdir("taken.tif"));
    ReplacementFile taken(dir.filePath("taken.tif"));
    EXPECT_FALSE(taken.create());
    taken.write("x");
    EXPECT_FALSE(taken.commit());
    EXPECT_EQ(taken.systemError(), EISDIR);
    EXPECT_EQ(folder(), QStringList{"photo.tif"});
}

// A save killed between naming its file and the rename leaves a hidden file
// that the next save of the same photo removes: only one with that photo's
// own hidden name, of the user who saves, made on this host by a process
// that no longer runs. The folder is shared and sticky, as /tmp is: the
// other files there are none of this save's business, whatever their
// names look like. A photo whose name is as long as the folder takes has
// its hidden files named in the short form; another photo whose name
// begins the same has its own.
TEST_F(ReplacementFileTest, TheNextSaveRemovesOnlyWhatAKilledSaveOfThatPhotoLeft)
{
    installFileNameCodec();
    const int limit = longnames::nameLimit(dir.path());
    struct Target
    {
        const char *what;
        QString name;
        // Another photo whose name begins as the target's does.
        QString alike;
    };
    const QString longName = QString(limit - 4, QLatin1Char('p')) + QStringLiteral(".tif");
    const Target targets[] = {
        {"a short name", QStringLiteral("photo.tif"), QStringLiteral("photo.tiff")},
        {"a name as long as the folder takes", longName,
         QString(limit - 5, QLatin1Char('p')) + QStringLiteral("q.tif")},
    };
    const ProcessIdentity self = ProcessIdentity::current();
    QProcess child;
    child.start(QStringLiteral("true"), QStringList());
    ASSERT_TRUE(child.waitForFinished(patient(10000)));
    const qint64 deadPid = child.processId() > 0 ? child.processId() : 999999;
    const QString pidPart = QStringLiteral(".%1.%2.").arg(self.pid).arg(self.startTime);
    // A hidden name of path's, as the process that ended would have made it
    // (with less of a long name where its own part is longer).
    const auto deadWritersName = [&](const QString &path) {
        QString name = ReplacementFile::temporaryPathFor(path);
        EXPECT_TRUE(name.contains(pidPart)) << name.toStdString();
        name.replace(pidPart, QStringLiteral(".%1.%2.").arg(deadPid).arg(self.startTime + 1));
        const int excess = int(QFile::encodeName(QFileInfo(name).fileName()).size()) - limit;
        if (excess > 0)
            name.remove(name.lastIndexOf(QLatin1String("~ampliro-")) - excess, excess);
        return name;
    };
    const bool root = ::geteuid() == 0;

    for (const Target &t : targets) {
        SCOPED_TRACE(t.what);
        const QString shared = dir.filePath(QString::fromLatin1(t.what).replace(QLatin1Char(' '), QLatin1Char('-')));
        ASSERT_TRUE(QDir().mkdir(shared));
        ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
        const QString photo = shared + QLatin1Char('/') + t.name;
        {
            QFile original(photo);
            ASSERT_TRUE(original.open(QIODevice::WriteOnly));
        }
        const QString dead = deadWritersName(photo);
        ASSERT_LE(QFile::encodeName(QFileInfo(dead).fileName()).size(), limit);
        // The same name, made on another host: its host part changed.
        QString otherHost = dead;
        const QRegularExpressionMatch host =
            QRegularExpression(QStringLiteral("~ampliro(\\.|-[0-9a-f]{16}\\.)([0-9a-f]{8})\\.")).match(otherHost);
        ASSERT_TRUE(host.hasMatch()) << dead.toStdString();
        otherHost.replace(host.capturedStart(2), 8,
                          host.captured(2) == QLatin1String("00000000") ? "11111111" : "00000000");

        struct Leftover
        {
            const char *what;
            QString path;
            bool anotherUsers;
            bool removed;
        };
        const Leftover leftovers[] = {
            {"the photo's, of a process that ended", dead, false, true},
            {"the photo's, of this process", ReplacementFile::temporaryPathFor(photo), false, false},
            {"the photo's, of another host", otherHost, false, false},
            {"the photo's name, of another user", deadWritersName(photo), true, false},
            {"another photo's", deadWritersName(shared + "/other.tif"), false, false},
            {"another photo's whose name begins the same", deadWritersName(shared + "/" + t.alike), false, false},
            {"another file's of another suffix", deadWritersName(shared + "/notes.txt"), false, false},
            {"no hidden file of ours", shared + "/.photo.tif.part", false, false},
        };
        for (const Leftover &leftover : leftovers) {
            if (leftover.anotherUsers && !root)
                continue;
            QFile f(leftover.path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << leftover.path.toStdString();
            f.close();
            if (leftover.anotherUsers) {
                ASSERT_EQ(::chown(QFile::encodeName(leftover.path).constData(), 65534, 65534), 0);
            }
        }
        EXPECT_TRUE(ReplacementFile::isTemporaryName(QFileInfo(dead).fileName()));
        EXPECT_FALSE(ReplacementFile::isTemporaryName(".photo.tif.part"));

        ReplacementFile file(photo);
        ASSERT_TRUE(file.create());
        for (const Leftover &leftover : leftovers) {
            SCOPED_TRACE(leftover.what);
            if (leftover.anotherUsers && !root) {
                std::cout << "skipped: " << leftover.what << " (making another user's file needs root)\n";
                continue;
            }
            EXPECT_NE(QFile::exists(leftover.path), leftover.removed);
        }
    }
}

} // namespace

// The attributes of the target that cannot be listed, or its folder that
// cannot be flushed before the rename, fail the commit and keep the target
// as it was; a list that grows while it is read is read again; a file
// system without attributes has none to copy. A folder whose flush fails
// only after the rename leaves the new content in place and says that the
// disk did not confirm it.
TEST_F(ReplacementFileTest, AttributesThatCannotBeListedAndAFolderThatCannotBeFlushedAreFailures)
{
    const QByteArray path = QFile::encodeName(target);
    ASSERT_EQ(::setxattr(path.constData(), "user.rating", "5", 1, 0), 0) << std::strerror(errno);
    const QString io = QString::fromLocal8Bit(std::strerror(EIO));
    struct Case
    {
        const char *what;
        QMap<int, int> listErrors;
        QMap<int, int> folderSyncErrors;
        bool committed;
        bool replaced;
        QString said;
    };
    const Case cases[] = {
        {"the list failing", {{1, EIO}}, {}, false, false,
         "the file's extended attributes could not be listed (" + io + ")"},
        {"the list failing once it is read", {{2, EIO}}, {}, false, false,
         "the file's extended attributes could not be listed (" + io + ")"},
        {"the list growing while it is read", {{2, ERANGE}}, {}, true, true, QString()},
        {"a file system without attributes", {{1, ENOTSUP}}, {}, true, true, QString()},
        {"the folder's flush before the rename failing", {}, {{1, EIO}}, false, false,
         "its folder could not be flushed to the disk (" + io + ")"},
        {"the folder's flush after the rename failing", {}, {{2, EIO}}, false, true,
         "its folder could not be flushed to the disk after the new content took the file's place (" + io +
             "); after a crash the file may be found as it was before"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        {
            QFile file(target);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("original");
        }
        FailingLookFile file(target);
        file.listErrors = c.listErrors;
        file.folderSyncErrors = c.folderSyncErrors;
        ASSERT_TRUE(file.create());
        ASSERT_EQ(file.write("new"), 3);
        EXPECT_EQ(file.commit(), c.committed) << file.errorString().toStdString();
        EXPECT_EQ(file.replacedUnconfirmed(), c.replaced && !c.committed);
        if (!c.committed) {
            EXPECT_EQ(file.errorString(), c.said);
        }
        EXPECT_EQ(content(), c.replaced ? QByteArray("new") : QByteArray("original"));
        // The attribute is on whatever bears the target's name, unless the
        // file system was said to keep none.
        char value[4] = {};
        const bool kept = ::getxattr(path.constData(), "user.rating", value, sizeof value) == 1 && value[0] == '5';
        EXPECT_EQ(kept, c.listErrors.value(1) != ENOTSUP);
        EXPECT_EQ(folder(), QStringList{"photo.tif"});
        // The next case starts from the attribute again.
        ::setxattr(path.constData(), "user.rating", "5", 1, 0);
    }
}

// The hidden name of a target whose name is not UTF-8 is known as one of
// ours too, so the lists that leave a save's new content out (the settings
// trees, the preset box) leave it out whatever the bytes of the name.
TEST_F(ReplacementFileTest, AHiddenNameIsKnownWhateverTheBytesOfTheTargetsName)
{
    installFileNameCodec();
    for (const QByteArray &name : {QByteArray("caf\xe9.f1s"), QByteArray("\xff\xfe"), QByteArray("lat\xe9n.tif")}) {
        SCOPED_TRACE(name.toHex().toStdString());
        const QString hidden =
            QFileInfo(ReplacementFile::temporaryPathFor(dir.filePath(decodeFileName(name)))).fileName();
        EXPECT_TRUE(ReplacementFile::isTemporaryName(hidden)) << shownFileName(hidden).toStdString();
        EXPECT_FALSE(ReplacementFile::isTemporaryName(decodeFileName(name)));
    }
}
