// The stand-alone adapter's list of files, its colours and its mask.
#include "app/StandaloneHostAdapter.h"
#include "filter/GeneralFilter.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

QList<int> idsOf(const QSignalSpy &spy, int index)
{
    return spy.at(index).at(0).value<QList<int>>();
}

} // namespace

TEST(StandaloneHostAdapter, IdsAreHandedOutOnceInOrder)
{
    StandaloneHostAdapter adapter;
    QSignalSpy added(&adapter, &IHostAdapter::FilesAdded);
    QSignalSpy removed(&adapter, &IHostAdapter::FilesRemoved);
    EXPECT_EQ(adapter.currentImageID(), -1);

    adapter.addFiles({"/a.jpg", "/b.tif", "/d.jpg"});
    ASSERT_EQ(added.size(), 1);
    EXPECT_EQ(idsOf(added, 0), QList<int>({0, 1, 2}));
    EXPECT_EQ(adapter.imageCount(), 3);
    EXPECT_TRUE(adapter.hasMultipleImages());

    adapter.removeImages({1, 7});
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(idsOf(removed, 0), QList<int>({1}));
    adapter.removeImages({1, 7});
    EXPECT_EQ(removed.size(), 1); // nothing held, nothing emitted

    adapter.addFiles({"/c.jpg"});
    EXPECT_EQ(idsOf(added, 1), QList<int>({3}));
    EXPECT_EQ(adapter.imageIDs(), QList<int>({0, 2, 3}));
    EXPECT_EQ(adapter.imageName(2), QStringLiteral("/d.jpg"));
    EXPECT_EQ(adapter.imageName(1), QString());
    EXPECT_EQ(adapter.renderSeed(1), 0);

    adapter.addFiles({});
    ASSERT_EQ(added.size(), 3);
    EXPECT_TRUE(idsOf(added, 2).isEmpty());

    // A file that left the batch may come back, under a new id.
    adapter.addFiles({"/b.tif"});
    EXPECT_EQ(idsOf(added, 3), QList<int>({4}));
}

// A file already in the batch is not added again, however the path names
// it; another file of the same name is.
TEST(StandaloneHostAdapter, AFileIsInTheBatchOnce)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("sub")));
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("other")));
    const QString photo = folder.filePath(QStringLiteral("sub/photo.jpg"));
    const auto write = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write("not decoded here") > 0;
    };
    ASSERT_TRUE(write(photo));
    ASSERT_TRUE(write(folder.filePath(QStringLiteral("other/photo.jpg"))));
    ASSERT_TRUE(QFile::link(photo, folder.filePath(QStringLiteral("link.jpg"))));
    ASSERT_EQ(::link(QFile::encodeName(photo).constData(),
                     QFile::encodeName(folder.filePath(QStringLiteral("hard.jpg"))).constData()),
              0);
    // sub/up leads to other/deeper: for the system sub/up/.. is other.
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("other/deeper")));
    ASSERT_EQ(::symlink("../other/deeper", QFile::encodeName(folder.filePath(QStringLiteral("sub/up"))).constData()),
              0);
    ASSERT_TRUE(write(folder.filePath(QStringLiteral("sub/second.jpg"))));
    ASSERT_TRUE(write(folder.filePath(QStringLiteral("other/second.jpg"))));
    // Relative paths are read where the program runs: in the folder.
    struct Restore
    {
        QString path;
        ~Restore() { QDir::setCurrent(path); }
    } restore{QDir::currentPath()};
    ASSERT_TRUE(QDir::setCurrent(folder.path()));

    const struct
    {
        const char *path; // below the folder unless absolute
        bool added;
    } cases[] = {
        {"sub/photo.jpg", false},       // the same path, relative to where the program runs
        {"other/../sub/photo.jpg", false},
        {"sub//photo.jpg", false},
        {"link.jpg", false},            // a symbolic link to it
        {"hard.jpg", false},            // a second name of the same file
        {"other/photo.jpg", true},      // another file of the same name
        {"gone.jpg", true},             // no file: told apart by its path
        {"./gone.jpg", false},
        {"sub/second.jpg", true},
        {"sub/up/../second.jpg", true}, // other/second.jpg, as the system reads the '..' after the link
        {"other/second.jpg", false},    // the one just added
    };
    StandaloneHostAdapter adapter;
    QSignalSpy added(&adapter, &IHostAdapter::FilesAdded);
    adapter.addFiles({photo});
    ASSERT_EQ(idsOf(added, 0), QList<int>({0}));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        const int before = adapter.imageCount();
        adapter.addFiles({QString::fromLatin1(c.path)});
        EXPECT_EQ(adapter.imageCount(), before + (c.added ? 1 : 0));
        EXPECT_EQ(idsOf(added, added.size() - 1).size(), c.added ? 1 : 0);
    }
    // Twice in one call: once.
    adapter.addFiles({folder.filePath(QStringLiteral("new.jpg")), QStringLiteral("new.jpg")});
    EXPECT_EQ(idsOf(added, added.size() - 1).size(), 1);

    // A file counts by what its entry's path names now: once moved away
    // (its inode may then be another file's), the file under its new name
    // is no longer the entry's.
    ASSERT_TRUE(write(folder.filePath(QStringLiteral("moved.jpg"))));
    adapter.addFiles({QStringLiteral("moved.jpg")});
    ASSERT_EQ(idsOf(added, added.size() - 1).size(), 1);
    ASSERT_TRUE(
        QFile::rename(folder.filePath(QStringLiteral("moved.jpg")), folder.filePath(QStringLiteral("there.jpg"))));
    adapter.addFiles({QStringLiteral("there.jpg")});
    EXPECT_EQ(idsOf(added, added.size() - 1).size(), 1);
}

TEST(StandaloneHostAdapter, SeedsAndParametersPerImage)
{
    StandaloneHostAdapter adapter;
    adapter.addFiles({"/a.jpg", "/b.jpg"});
    for (const int id : {0, 1}) {
        const int seed = adapter.renderSeed(id);
        EXPECT_GE(seed, 1);
        EXPECT_LE(seed, 2147483646);
        EXPECT_EQ(adapter.renderSeed(id), seed);
    }
    FilterParameters set;
    set.setValue(0x53737461, 42);
    adapter.setParameters(1, set);
    adapter.setParameters(9, set); // not held: ignored
    EXPECT_EQ(adapter.parameters(1).value(0x53737461).toInt(), 42);
    EXPECT_FALSE(adapter.parameters(0).contains(0x53737461));

    // An id never added answers the live filter's current parameters.
    IGeneralFilter *filter = GeneralFilter::create(&adapter, 0);
    ASSERT_TRUE(filter);
    GeneralFilter::instance()->parameters().setValue(0x53737461, 7);
    EXPECT_EQ(adapter.parameters(9).value(0x53737461).toInt(), 7);
    GeneralFilter::destroy(filter);
}

TEST(StandaloneHostAdapter, OkRendersEveryImageAndCancelEndsTheRun)
{
    StandaloneHostAdapter adapter;
    adapter.addFiles({"/a.jpg", "/b.jpg"});
    QSignalSpy render(&adapter, &IHostAdapter::RenderFiles);
    QSignalSpy exit(&adapter, &IHostAdapter::exitApplication);
    adapter.onOK();
    ASSERT_EQ(render.size(), 1);
    EXPECT_EQ(idsOf(render, 0), QList<int>({0, 1}));
    adapter.onCancel();
    EXPECT_EQ(exit.size(), 1);
}

TEST(StandaloneHostAdapter, ColourConversions)
{
    StandaloneHostAdapter adapter;
    struct Case
    {
        int from, to;
        qint16 in[4];
        qint16 out[4];
    };
    const Case cases[] = {
        {0, 0, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {3, 3, {50, -20, 30, 9}, {50, -20, 30, 9}},
        {0, 4, {30, 60, 91, 0}, {60, 60, 60, 60}},
        {2, 0, {255, 255, 255, 255}, {255, 255, 255, 255}},
        {2, 0, {0, 0, 0, 255}, {0, 0, 0, 255}},
        {2, 0, {0, 0, 0, 0}, {0, 0, 0, 255}},
        {3, 0, {1, 2, 3, 4}, {-1, -1, -1, -1}}, // unhandled: untouched
    };
    for (const Case &c : cases) {
        qint16 out[4] = {-1, -1, -1, -1};
        adapter.convertColor(c.from, c.in, c.to, out);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(out[i], c.out[i]) << c.from << "->" << c.to << " component " << i;
    }

    int space = 3;
    qint16 colour[4] = {0, 0, 0, 99};
    adapter.foregroundColor(space, colour);
    EXPECT_EQ(space, 0);
    EXPECT_EQ(colour[0], 170);
    EXPECT_EQ(colour[2], 170);
    EXPECT_EQ(colour[3], 99);
    adapter.backgroundColor(space, colour);
    EXPECT_EQ(colour[1], 85);
    EXPECT_EQ(colour[3], 99);
}

TEST(StandaloneHostAdapter, MaskIsFullySelectedAtTheDestinationDepth)
{
    StandaloneHostAdapter adapter;
    BFImageBuffer eight(Rect(2, 3, 7, 6), 1, 1);
    EXPECT_EQ(adapter.readMaskPixels(Rect(), eight), 0);
    for (int y = 3; y < 6; ++y)
        for (int x = 2; x < 7; ++x)
            EXPECT_EQ(*eight.pixelAddress(x, y), 255);

    BFImageBuffer sixteen(Rect(0, 0, 3, 2), 2, 1);
    EXPECT_EQ(adapter.readMaskPixels(Rect(), sixteen), 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(*reinterpret_cast<unsigned short *>(sixteen.pixelAddress(x, y)), 32768);

    BFImageBuffer wide(Rect(0, 0, 2, 2), 4, 1);
    std::fill(wide.data, wide.data + wide.byteCount(), 0);
    EXPECT_EQ(adapter.readMaskPixels(Rect(), wide), -1);
    EXPECT_EQ(*wide.pixelAddress(0, 0), 0);
}

TEST(StandaloneHostAdapter, LayoutWithoutAnImage)
{
    StandaloneHostAdapter adapter;
    const PixelLayout plain = adapter.pixelLayout({});
    EXPECT_EQ(plain.colourMode, 0);
    EXPECT_EQ(plain.colourChannels, 3);
    EXPECT_FALSE(plain.hasAlpha);
    EXPECT_EQ(plain.totalChannels, 3);
    const PixelLayout alpha = adapter.pixelLayout(boost::shared_ptr<BFImageBuffer>(
        new BFImageBuffer(Rect(0, 0, 1, 1), 1, 4)));
    EXPECT_TRUE(alpha.hasAlpha);
    EXPECT_EQ(alpha.totalChannels, 4);
    EXPECT_EQ(adapter.imageBounds(), Rect());
    EXPECT_TRUE(adapter.supportsBatch());
}
