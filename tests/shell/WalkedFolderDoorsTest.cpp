// A folder brought to the window (its start, a drop, the desktop's open)
// is renamed and made again with other photos under the same names right
// after it was walked: the window reads none of the other folder's photos,
// and refuses the photos of the folder it walked, each with the reason.
#include "ReadWatch.h"
#include "ShellTestSupport.h"
#include "app/ImageFileFixtures.h"
#include "filter/GeneralFilter.h"
#include "filter/IHostAdapter.h"
#include "shell/StandaloneHostApplication.h"

#include <QElapsedTimer>
#include <QFileOpenEvent>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <sys/stat.h>

namespace {

enum class Door { WindowStart, Drop, DesktopOpen };

struct Row
{
    Door door;
    const char *name;
};

QByteArray jpegBytes(const QString &path, int width)
{
    fixtures::JpegRecipe recipe;
    recipe.width = width;
    return fixtures::writeJpeg(path, recipe) ? fixtures::fileBytes(path) : QByteArray();
}

class WalkedFolderDoorsTest : public ::testing::TestWithParam<Row>
{
protected:
    void SetUp() override { ASSERT_TRUE(env.isValid()); }

    QString folder() const { return env.path() + QStringLiteral("/W"); }
    QString walked() const { return env.path() + QStringLiteral("/W.old"); }

    // W renamed and made again, with a photo of its own under each name;
    // each is watched from then on.
    void swap()
    {
        ASSERT_EQ(::rename(QFile::encodeName(folder()).constData(), QFile::encodeName(walked()).constData()), 0);
        ASSERT_TRUE(QDir().mkdir(folder()));
        for (const char *name : names) {
            const QString path = folder() + QLatin1Char('/') + QLatin1String(name);
            decoys << jpegBytes(path, 80);
            ASSERT_FALSE(decoys.last().isEmpty());
            decoyWatches.emplace_back(new OpenWatch(path));
            ASSERT_TRUE(decoyWatches.back()->watching());
        }
    }

    // Waits until x.jpg, which the window reads only once it was swapped
    // (for its thumbnail), has left the batch, as a photo it refuses does;
    // false when it stays.
    bool waitUntilXLeaves() const
    {
        QElapsedTimer clock;
        clock.start();
        IHostAdapter *host = GeneralFilter::instance()->host();
        const auto held = [&] {
            for (const int id : host->imageIDs())
                if (host->imageName(id).endsWith(QLatin1String("/x.jpg")))
                    return true;
            return false;
        };
        while (held() && clock.elapsed() < patient(10000))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return !held();
    }

    ShellTestEnvironment env;
    const std::vector<const char *> names{"a.jpg", "x.jpg"};
    QList<QByteArray> walkedPhotos;
    QList<QByteArray> decoys;
    std::vector<std::unique_ptr<OpenWatch>> decoyWatches;
};

TEST_P(WalkedFolderDoorsTest, NoPhotoOfTheFolderThatTookTheNameIsRead)
{
    const Row row = GetParam();
    ASSERT_TRUE(QDir().mkdir(folder()));
    for (const char *name : names) {
        walkedPhotos << jpegBytes(folder() + QLatin1Char('/') + QLatin1String(name), 64);
        ASSERT_FALSE(walkedPhotos.last().isEmpty());
    }

    LoopResult result;
    if (row.door == Door::WindowStart) {
        // The command line is read, and the folder walked, as the
        // application object is made; the window opens from its loop.
        Arguments args({folder()});
        StandaloneHostApplication app(args.argc, args.argv());
        swap();
        ASSERT_FALSE(HasFatalFailure());
        result = runLoop(app, [&](FilterWindow *window) {
            EXPECT_TRUE(waitUntilXLeaves());
            window->close();
        });
    } else {
        Arguments args({});
        StandaloneHostApplication app(args.argc, args.argv());
        result = runLoop(app, [&](FilterWindow *window) {
            if (row.door == Door::Drop) {
                app.openPaths({folder()}, window);
            } else {
                QFileOpenEvent open(folder());
                QCoreApplication::sendEvent(&app, &open);
            }
            swap();
            EXPECT_TRUE(waitUntilXLeaves());
            window->close();
        });
    }
    EXPECT_EQ(result.code, 0);

    ASSERT_EQ(decoyWatches.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        const QString name = QLatin1String(names[i]);
        EXPECT_FALSE(decoyWatches[i]->opened()) << names[i];
        EXPECT_EQ(fixtures::fileBytes(folder() + QLatin1Char('/') + name), decoys.at(int(i))) << names[i];
        EXPECT_EQ(fixtures::fileBytes(walked() + QLatin1Char('/') + name), walkedPhotos.at(int(i))) << names[i];
    }
    // x.jpg, read after the swap, is refused with the reason (a.jpg may
    // have been shown before it).
    QString said;
    for (const UserMessage &message : env.messages)
        said += message.text + QLatin1Char('\n');
    EXPECT_TRUE(said.contains(QStringLiteral("The folder of x.jpg was moved or replaced by another program")))
        << said.toStdString();
    EXPECT_EQ(QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"a.jpg", "x.jpg"}));
    EXPECT_EQ(QDir(walked()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"a.jpg", "x.jpg"}));
}

const Row rows[] = {
    {Door::WindowStart, "TheWindowsStart"},
    {Door::Drop, "ADrop"},
    {Door::DesktopOpen, "TheDesktopsOpen"},
};

INSTANTIATE_TEST_SUITE_P(Doors, WalkedFolderDoorsTest, ::testing::ValuesIn(rows),
                         [](const ::testing::TestParamInfo<Row> &info) { return std::string(info.param.name); });

} // namespace
