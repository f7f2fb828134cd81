// Replacing a file through content nobody sees until it is complete: a
// failure anywhere keeps the target, and nothing is left beside it.
#include "platform/ProcessIdentity.h"
#include "platform/ReplacementFile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <iostream>

#include <sys/stat.h>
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
// names look like.
TEST_F(ReplacementFileTest, TheNextSaveRemovesOnlyWhatAKilledSaveOfThatPhotoLeft)
{
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 01777), 0);
    const ProcessIdentity self = ProcessIdentity::current();
    QProcess child;
    child.start(QStringLiteral("true"), QStringList());
    ASSERT_TRUE(child.waitForFinished(10000));
    const qint64 deadPid = child.processId() > 0 ? child.processId() : 999999;
    const QString pidPart = QStringLiteral(".%1.%2.").arg(self.pid).arg(self.startTime);
    // A hidden name of path's, as the process that ended would have made it.
    const auto deadWritersName = [&](const QString &path) {
        QString name = ReplacementFile::temporaryPathFor(path);
        EXPECT_TRUE(name.contains(pidPart)) << name.toStdString();
        return name.replace(pidPart, QStringLiteral(".%1.%2.").arg(deadPid).arg(self.startTime + 1));
    };
    const QString dead = deadWritersName(target);
    QString otherHost = dead;
    const int marker = otherHost.indexOf(QLatin1String("~ampliro.")) + 9;
    otherHost.replace(marker, 8, QStringLiteral("00000000") == otherHost.mid(marker, 8) ? "11111111" : "00000000");

    struct Leftover
    {
        const char *what;
        QString path;
        bool anotherUsers;
        bool removed;
    };
    const Leftover leftovers[] = {
        {"the photo's, of a process that ended", dead, false, true},
        {"the photo's, of this process", ReplacementFile::temporaryPathFor(target), false, false},
        {"the photo's, of another host", otherHost, false, false},
        {"the photo's name, of another user", deadWritersName(target), true, false},
        {"another photo's", deadWritersName(dir.filePath("other.tif")), false, false},
        {"another file's of another suffix", deadWritersName(dir.filePath("notes.txt")), false, false},
        {"no hidden file of ours", dir.filePath(".photo.tif.part"), false, false},
    };
    const bool root = ::geteuid() == 0;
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

    ReplacementFile file(target);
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

} // namespace
