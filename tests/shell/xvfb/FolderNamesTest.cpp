// Folders given to the window, by its own start, by a second start of the
// program that hands them over, dropped on the preview and asked for by
// the desktop, whatever the bytes of the names in them and however deep
// they lie: every photograph is listed in the strip, and what is named as
// a photograph but is none is named with its reason, as a file of a UTF-8
// name is: a damaged file once it is read (it then leaves the strip), a
// named pipe at once (it never enters it).
#include "filter/IHostAdapter.h"
#include "platform/FileNameCodec.h"
#include "shell/ShellTestSupport.h"
#include "shell/StandaloneHostApplication.h"
#include "ui/preview/PreviewView.h"
#include "AnyBytesTree.h"
#include "LongFileNames.h"
#include "ScreenshotPath.h"

#include <QDropEvent>
#include <QFileOpenEvent>
#include <QMimeData>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <vector>

#include <sys/stat.h>

namespace {

struct FolderRow
{
    const char *what;
    // Photographs, files named as photographs that are none, and named
    // pipes, below the folder; the photographs in the order the folder
    // gives them.
    QList<QByteArray> photos;
    QList<QByteArray> damaged;
    QList<QByteArray> pipes;
};

const FolderRow folderRows[] = {
    {"UTF-8 names only", {"plain.jpg", "sub/inner.jpg"}, {}, {}},
    {"names that are not UTF-8 beside UTF-8 ones",
     {"caf\xe9.jpg", "M\xfcnchen.JPG", "plain.jpg", "\xe9t\xe9/inner.jpg"},
     {},
     {}},
    {"only a name that is not UTF-8", {"caf\xe9.jpg"}, {}, {}},
    {"a sub-folder so named", {"\xe9t\xe9/\xff\xfe.jpeg"}, {}, {}},
    {"a damaged photograph and a named pipe so named", {"caf\xe9.jpg"}, {"bro\xffken.jpg"}, {"pi\xffpe.jpg"}},
    // Named once, as the pipe, never also as a folder without photographs.
    {"only a named pipe", {}, {}, {"only.jpg"}},
};

QStringList namesOf(IHostAdapter *host)
{
    QStringList names;
    for (const int id : host->imageIDs())
        names << host->imageName(id);
    return names;
}

class FolderNamesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        installFileNameCodec();
        ASSERT_TRUE(env.isValid());
    }

    // The folder for a row, made below the test's folder; the paths of its
    // photographs, in order.
    QString makeFolder(const FolderRow &row, const QString &name, QStringList &photos)
    {
        const QString folder = env.path() + QLatin1Char('/') + name;
        const QByteArray bytes = QFile::encodeName(folder);
        const auto below = [&](const QByteArray &relative) { return QFile::decodeName(bytes + '/' + relative); };
        EXPECT_TRUE(QDir().mkpath(folder));
        for (const QByteArray &relative : row.photos)
            photos << env.photo(below(relative).mid(env.path().size() + 1), 48, 32);
        for (const QByteArray &relative : row.damaged)
            EXPECT_TRUE(fixtures::writeBytes(below(relative), "Shopping list: bread, film.\n"));
        for (const QByteArray &relative : row.pipes)
            EXPECT_EQ(::mkfifo(QFile::encodeName(below(relative)).constData(), 0600), 0);
        return folder;
    }

    // The messages the window should show for the row: one per file that is
    // no photograph.
    static QStringList expectedMessages(const FolderRow &row, const QString &folder)
    {
        const QByteArray bytes = QFile::encodeName(folder);
        QStringList said;
        for (const QByteArray &relative : row.damaged)
            said << QStringLiteral("Unable to load '%1': The image may be corrupt.")
                        .arg(shownFileName(QFile::decodeName(bytes + '/' + relative)));
        for (const QByteArray &relative : row.pipes)
            said << QStringLiteral("No image file was found in: %1 (a named pipe)")
                        .arg(shownFileName(QFile::decodeName(bytes + '/' + relative)));
        return said;
    }

    // Four folders, each given by one way: the first by the window's own
    // start, the second by a second start of the program (which hands its
    // photographs over to the window that runs), the third dropped on the
    // preview, the fourth asked for by the desktop. After each way, once
    // its messages (said) are shown and the strip holds as many photographs
    // as it should: the strip lists the photographs of the ways so far, in
    // their order, and every message was shown once, with nothing else.
    void listByEveryWay(const QStringList &folders, const QList<QStringList> &photos, const QList<QStringList> &said,
                        const QString &screenshot = QString())
    {
        const int ways = 4;
        env.messages.clear();
        Arguments args({folders.at(0)});
        StandaloneHostApplication app(args.argc, args.argv());
        QList<QStringList> listed;
        int secondStartCode = -1;
        std::string secondStartSaid;
        const LoopResult result = runLoop(app, [&](FilterWindow *window) {
            IHostAdapter *host = app.hostAdapter();
            QStringList expected;
            QStringList told;
            // Once every message of the ways so far is shown and the strip
            // holds their photographs. A way that never settles fails the
            // case below; the ways after it are looked at once, not waited
            // for in turn.
            bool settled = true;
            const auto settle = [&](int way) {
                expected += photos.at(way);
                told += said.at(way);
                settled = QTest::qWaitFor(
                    [&] {
                        for (const QString &text : told)
                            if (!this->told(text))
                                return false;
                        return host->imageCount() == expected.size();
                    },
                    settled ? 30000 : 0);
                listed << namesOf(host);
            };
            settle(0);
            if (!screenshot.isEmpty())
                window->grab().save(screenshotPath(screenshot));

            QProcess second;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("XDG_CONFIG_HOME"), env.path() + QStringLiteral("/config"));
            second.setProcessEnvironment(environment);
            second.setWorkingDirectory(env.path());
            second.start(QStringLiteral(AMPLIRO_PROGRAM_PATH), {folders.at(1)});
            QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 30000);
            secondStartCode = second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -1;
            secondStartSaid = second.readAllStandardError().toStdString();
            settle(1);

            // Dropped on the preview, as a file manager drops it.
            auto *view = window->findChild<PreviewView *>();
            ASSERT_TRUE(view);
            QMimeData data;
            data.setUrls({QUrl::fromLocalFile(folders.at(2))});
            const QPoint centre = view->viewport()->rect().center();
            QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(view->viewport(), &enter);
            QDropEvent dropped(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(view->viewport(), &dropped);
            settle(2);

            QFileOpenEvent opened(folders.at(3));
            QCoreApplication::sendEvent(&app, &opened);
            settle(3);
            window->close();
        });
        EXPECT_EQ(result.code, 0);
        EXPECT_EQ(secondStartCode, 0) << secondStartSaid;
        ASSERT_EQ(listed.size(), ways);
        const char *const names[] = {"start", "handed", "dropped", "opened"};
        QStringList expected;
        QStringList told;
        for (int way = 0; way < ways; ++way) {
            SCOPED_TRACE(names[way]);
            expected += photos.at(way);
            told += said.at(way);
            EXPECT_EQ(shown(listed.at(way)).join('\n').toStdString(), shown(expected).join('\n').toStdString());
            EXPECT_EQ(listed.at(way), expected);
        }
        QStringList messages;
        for (const UserMessage &message : env.messages)
            messages << message.text;
        for (const QString &text : told)
            EXPECT_TRUE(this->told(text)) << text.toStdString() << " not in: " << messages.join('\n').toStdString();
        // Each told once, and nothing else: no folder is "without photos",
        // not even in the message that names what it holds.
        EXPECT_EQ(messages.size(), told.size()) << messages.join('\n').toStdString();
        EXPECT_FALSE(this->told(QStringLiteral("a folder without JPEG files"))) << messages.join('\n').toStdString();
    }

    bool told(const QString &text) const
    {
        for (const UserMessage &message : env.messages)
            if (message.text.contains(text))
                return true;
        return false;
    }

    static QStringList shown(const QStringList &paths)
    {
        QStringList names;
        for (const QString &path : paths)
            names << shownFileName(path);
        return names;
    }

    ShellTestEnvironment env;
};

} // namespace

// Each folder of the table by the window's own start, then copies of it
// by a second start of the program (which hands its photographs over to
// the window that runs), dropped on the preview and asked for by the
// desktop.
TEST_F(FolderNamesTest, EveryPhotographOfAFolderIsListedByEveryWay)
{
    const QStringList ways = {"start", "handed", "dropped", "opened"};
    int number = 0;
    for (const FolderRow &row : folderRows) {
        SCOPED_TRACE(row.what);
        ++number;
        QList<QStringList> photos;
        QStringList folders;
        QList<QStringList> said;
        std::vector<std::unique_ptr<RemovedTreeOfAnyNames>> removed;
        for (const QString &way : ways) {
            photos.append(QStringList());
            folders << makeFolder(row, way + QString::number(number), photos.last());
            removed.emplace_back(new RemovedTreeOfAnyNames(folders.last()));
            said << expectedMessages(row, folders.last());
        }
        listByEveryWay(folders, photos, said, number == 2 ? QStringLiteral("folder-names-not-utf8.png") : QString());
    }
}

// Photographs below 17 folders of 244-byte names, one (p16.jpg) within
// the 4,096 bytes the system looks up in one call and one (p17.jpg) past
// them, beside a named pipe so deep: the folder gives both by every way,
// and names the pipe.
TEST_F(FolderNamesTest, PhotographsDeeperThanThePathLimitAreListedByEveryWay)
{
    const QByteArray photo = fixtures::fileBytes(env.photo(QStringLiteral("photo.jpg"), 48, 32));
    ASSERT_FALSE(photo.isEmpty());
    QStringList folders;
    QList<QStringList> photos;
    QList<QStringList> said;
    std::vector<std::unique_ptr<longnames::NestedFolders>> trees;
    for (const char *way : {"start", "handed", "dropped", "opened"}) {
        const QString base = env.path() + QLatin1Char('/') + QLatin1String(way);
        ASSERT_TRUE(QDir().mkpath(base));
        trees.emplace_back(new longnames::NestedFolders(base, 17, 244));
        const longnames::NestedFolders &tree = *trees.back();
        ASSERT_TRUE(tree.isValid());
        ASSERT_TRUE(tree.write(16, "p16.jpg", photo));
        ASSERT_TRUE(tree.write(17, "p17.jpg", photo));
        ASSERT_EQ(::mkfifoat(tree.folder(17), "pipe.jpg", 0600), 0);
        ASSERT_GT(QFile::encodeName(tree.path(17)).size(), PATH_MAX);
        folders << tree.path(1);
        photos << QStringList{tree.filePath(16, "p16.jpg"), tree.filePath(17, "p17.jpg")};
        said << QStringList{QStringLiteral("No image file was found in: %1 (a named pipe)")
                                .arg(shownFileName(tree.filePath(17, "pipe.jpg")))};
    }
    listByEveryWay(folders, photos, said, QStringLiteral("folder-deeper-than-the-path-limit.png"));
}
