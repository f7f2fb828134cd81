// The batch renderer with the disk and host delegates: files rendered and
// saved over themselves, failures reported once and skipped, cancel, the
// size limit, output paths, and the count of the host delegate.
#include "FakeHostAdapter.h"
#include "HostFileSupport.h"
#include "ImageFileFixtures.h"
#include "ScopedUserSettings.h"

#include "app/ImageIO.h"
#include "app/RemoteRenderDelegate.h"
#include "app/RenderAndSaveToDiskDelegate.h"
#include "app/Renderer.h"
#include "app/StandaloneHostAdapter.h"
#include "app/UserMessage.h"
#include "filter/Filter.h"
#include "filter/GeneralFilter.h"
#include "params/ParameterKeys.h"
#include "image/Allocation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace fixtures;

namespace {

// The window the delegate forwards to: records what it is told and cancels
// when asked to.
class RecordingProgress : public ProgressAbortDelegate
{
public:
    bool isAborted() override { return abortWhen && abortWhen(); }
    void setProgress(double) override { ++imageProgressCalls; }
    void setOverallProgress(double fraction) override { overall.push_back(fraction); }

    std::function<bool()> abortWhen;
    int imageProgressCalls = 0;
    std::vector<double> overall;
};

// Records the report instead of showing it.
class RecordingDelegate : public RenderAndSaveToDiskDelegate
{
public:
    using RenderAndSaveToDiskDelegate::RenderAndSaveToDiskDelegate;

    void reportErrors(const QString &errors) override
    {
        ++reports;
        report = errors;
    }

    int reports = 0;
    QString report;
};

// Serves images from memory and keeps what it is given to save.
class InMemoryDelegate : public RecordingDelegate
{
public:
    InMemoryDelegate() : RecordingDelegate(nullptr, QString(), QString()) {}

    boost::shared_ptr<BFImageBuffer> loadImage(QString &, PixelLayout &layout, Rect &imageBounds, Rect &filterBounds,
                                               Rect &maskBounds) override
    {
        boost::shared_ptr<BFImageBuffer> image(new BFImageBuffer(Rect(0, 0, width, height), 1, 3));
        std::memset(image->data, 0x80, image->byteCount());
        layout = PixelLayout::rgb();
        imageBounds = filterBounds = maskBounds = image->bounds;
        return image;
    }
    int maxImageDimension() override { return limit; }
    void saveImage(boost::shared_ptr<BFImageBuffer> result, int renderResult, QString &) override
    {
        savedBounds.push_back(result ? result->bounds : Rect());
        results.push_back(renderResult);
    }

    int width = 0;
    int height = 0;
    int limit = 0;
    std::vector<Rect> savedBounds;
    std::vector<int> results;
};

Rect loadedBounds(const QString &path)
{
    ImageIO io;
    io.load(path);
    return io.image->bounds;
}

class BatchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!QCoreApplication::instance())
            app.reset(new QCoreApplication(argc, argv));
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(settings.isValid());
        previousPresenter = setUserMessagePresenter([this](const UserMessage &m) {
            messages.push_back(m);
            return m.defaultAnswer();
        });
        live = GeneralFilter::create(&host, 0);
        ASSERT_TRUE(live);
    }
    void TearDown() override
    {
        GeneralFilter::destroy(live);
        setUserMessagePresenter(previousPresenter);
        setAllocationFailureHook(nullptr);
    }

    QString photo(const QString &name, int width = 64, int height = 48)
    {
        JpegRecipe recipe;
        recipe.width = width;
        recipe.height = height;
        const QString path = dir.filePath(name);
        EXPECT_TRUE(writeJpeg(path, recipe));
        return path;
    }

    // Adds the files with the filter's defaults at twice the size of a
    // 64 x 48 photo.
    QList<int> add(const QStringList &paths)
    {
        return addFilesAskingFor(host, paths, QSize(64, 48), QSize(128, 96));
    }

    int argc = 1;
    char name[5] = "test";
    char *argv[2] = {name, nullptr};
    std::unique_ptr<QCoreApplication> app;
    QTemporaryDir dir;
    ScopedUserSettings settings;
    UserMessagePresenter previousPresenter;
    std::vector<UserMessage> messages;
    StandaloneHostAdapter host;
    IGeneralFilter *live = nullptr;
};

} // namespace

TEST_F(BatchTest, AMissingFileIsReportedOnceAndTheOthersAreSaved)
{
    const QString a = photo("a.jpg");
    const QString missing = dir.filePath("b.jpg");
    const QString c = photo("c.jpg");
    RecordingProgress window;
    RecordingDelegate delegate(&window, QString(), QString());

    const int result = Renderer().RenderFilesFromDisk(&delegate, add({a, missing, c}));

    EXPECT_EQ(result, 0);
    EXPECT_EQ(loadedBounds(a), Rect(0, 0, 128, 96));
    EXPECT_EQ(loadedBounds(c), Rect(0, 0, 128, 96));
    EXPECT_FALSE(QFileInfo::exists(missing));
    EXPECT_EQ(delegate.reports, 1);
    EXPECT_EQ(delegate.report.count(QLatin1Char('\n')), 1);
    EXPECT_TRUE(delegate.report.startsWith(QStringLiteral("Unable to load '%1': ").arg(missing)))
        << delegate.report.toStdString();
    EXPECT_EQ(delegate.done(), 2);
    EXPECT_EQ(delegate.saved(), 2);
    ASSERT_FALSE(window.overall.empty());
    EXPECT_DOUBLE_EQ(window.overall.back(), 2.0 / 3.0);
    EXPECT_GT(window.imageProgressCalls, 0);
    // Nothing is left beside the files.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);
    EXPECT_TRUE(messages.empty());
}

TEST_F(BatchTest, AnEmptyBatchRendersNothingAndReportsNothing)
{
    RecordingDelegate delegate(nullptr, QString(), QString());
    EXPECT_EQ(Renderer().RenderFilesFromDisk(&delegate, {}), -1);
    EXPECT_EQ(delegate.total(), 0);
    EXPECT_EQ(delegate.reports, 1);
    EXPECT_TRUE(delegate.report.isEmpty());
}

// The cancel is seen once the second image has begun, before or during its
// render: the first stays saved, the second and third keep their bytes.
TEST_F(BatchTest, ACancelDuringTheSecondImageKeepsTheFirstSavedAndTouchesNothingElse)
{
    struct Case
    {
        const char *name;
        bool duringRender; // else as soon as the image has begun
    };
    for (const Case &c : {Case{"at once", false}, Case{"during the render", true}}) {
        SCOPED_TRACE(c.name);
        const QString a = photo(QStringLiteral("a-%1.jpg").arg(c.duringRender));
        // Large enough that its render waits for its workers a few times.
        const QString b = photo(QStringLiteral("b-%1.jpg").arg(c.duringRender), 960, 720);
        const QString third = photo(QStringLiteral("c-%1.jpg").arg(c.duringRender));
        const QByteArray bBytes = fileBytes(b);
        const QByteArray cBytes = fileBytes(third);
        RecordingProgress window;
        RecordingDelegate delegate(&window, QString(), QString());
        const QList<int> ids = add({a, b, third});
        // b is larger than the others: ask for the same scale.
        FilterParameters parameters = host.parameters(ids[1]);
        parameters.setValue(ParameterKey::OriginalWidth, 960);
        parameters.setValue(ParameterKey::OriginalHeight, 720);
        parameters.setValue(ParameterKey::Width, 1920.0);
        parameters.setValue(ParameterKey::Height, 1440.0);
        host.setParameters(ids[1], parameters);
        // During the render: only once it reported progress of its own.
        int callsBeforeSecond = -1;
        window.abortWhen = [&] {
            if (delegate.currentIndex() != 1)
                return false;
            if (!c.duringRender)
                return true;
            if (callsBeforeSecond < 0)
                callsBeforeSecond = window.imageProgressCalls;
            return window.imageProgressCalls > callsBeforeSecond;
        };

        const int result = Renderer().RenderFilesFromDisk(&delegate, ids);

        EXPECT_EQ(result, 1);
        EXPECT_EQ(loadedBounds(a), Rect(0, 0, 128, 96));
        EXPECT_EQ(fileBytes(b), bBytes);
        EXPECT_EQ(fileBytes(third), cBytes);
        EXPECT_EQ(delegate.done(), 2);
        EXPECT_EQ(delegate.saved(), 1);
        EXPECT_EQ(delegate.reports, 1);
        EXPECT_TRUE(delegate.report.isEmpty()) << delegate.report.toStdString();
    }
}

TEST_F(BatchTest, FilesThatCannotBeRenderedOrSavedAreReportedAndLeftAsTheyWere)
{
    // Render: the output of the large one cannot be allocated.
    {
        const QString small = photo("small.jpg");
        const QString large = photo("large.jpg");
        const QByteArray largeBytes = fileBytes(large);
        const QList<int> ids = add({large, small});
        FilterParameters parameters = host.parameters(ids[0]);
        parameters.setValue(ParameterKey::Width, 6400.0);
        parameters.setValue(ParameterKey::Height, 4800.0);
        host.setParameters(ids[0], parameters);
        setAllocationFailureHook([](std::size_t bytes) { return bytes > 50u * 1024 * 1024; });
        RecordingDelegate delegate(nullptr, QString(), QString());

        EXPECT_EQ(Renderer().RenderFilesFromDisk(&delegate, ids), 0);
        setAllocationFailureHook(nullptr);

        EXPECT_EQ(delegate.report, QStringLiteral("Unable to render '%1': Ran out of memory.\n").arg(large));
        EXPECT_EQ(fileBytes(large), largeBytes);
        EXPECT_EQ(loadedBounds(small), Rect(0, 0, 128, 96));
    }
    // Save: the output folder does not exist.
    {
        const QString one = photo("one.jpg");
        const QString two = photo("two.jpg");
        const QByteArray oneBytes = fileBytes(one);
        RecordingDelegate delegate(nullptr, dir.filePath("no/such/folder"), QString());

        Renderer().RenderFilesFromDisk(&delegate, add({one, two}));

        const QStringList lines = delegate.report.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 2) << delegate.report.toStdString();
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Unable to save '%1': ").arg(one)));
        EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Unable to save '%1': ").arg(two)));
        EXPECT_EQ(fileBytes(one), oneBytes);
        EXPECT_EQ(delegate.done(), 2);
        EXPECT_EQ(delegate.saved(), 0);
    }
}

// A photo whose file another program changed after the window read it is
// not rendered from the values worked out for the picture read (here the
// size of a 64 x 48 photo doubled): whatever the change, the file stays as
// the other program left it, the report names it, and the other photo of
// the batch is saved.
TEST_F(BatchTest, AFileChangedSinceTheWindowReadItIsLeftAsItIs)
{
    const auto jpeg = [](const QString &path, int width, int height, bool progressive) {
        JpegRecipe recipe;
        recipe.width = width;
        recipe.height = height;
        recipe.progressive = progressive;
        return writeJpeg(path, recipe);
    };
    struct Case
    {
        const char *name;
        std::function<bool(const QString &path)> change;
    };
    const Case cases[] = {
        // Written over in place, as an editor saves: the same file.
        {"the same pixel size, other content", [&](const QString &path) { return jpeg(path, 64, 48, true); }},
        {"another pixel size", [&](const QString &path) { return jpeg(path, 48, 64, false); }},
        // A new file renamed into its place.
        {"replaced by another file",
         [&](const QString &path) {
             const QString other = path + QStringLiteral(".new.jpg");
             return jpeg(other, 64, 48, true) && ::rename(QFile::encodeName(other).constData(),
                                                          QFile::encodeName(path).constData()) == 0;
         }},
        {"truncated", [](const QString &path) { return QFile::resize(path, QFileInfo(path).size() / 2); }},
        // Not one byte more or less, one second after the read.
        {"the same number of bytes, other content",
         [](const QString &path) {
             QByteArray bytes = fileBytes(path);
             bytes[bytes.size() - 40] = char(bytes[bytes.size() - 40] ^ 0x5a);
             const FileIdentity read = FileIdentity::ofPath(path);
             const struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(read.modifiedSeconds + 1), 0}};
             return writeBytes(path, bytes) &&
                    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString changed = photo(QStringLiteral("changed %1.jpg").arg(c.name));
        const QString other = photo(QStringLiteral("other %1.jpg").arg(c.name));
        const QList<int> ids = add({changed, other});
        // The window showed the first, then the second.
        ASSERT_TRUE(host.setCurrentImage(ids[0], false));
        ASSERT_TRUE(host.setCurrentImage(ids[1], false));
        ASSERT_TRUE(c.change(changed));
        const QByteArray written = fileBytes(changed);
        RecordingDelegate delegate(nullptr, QString(), QString());

        Renderer().RenderFilesFromDisk(&delegate, ids);

        EXPECT_EQ(fileBytes(changed), written);
        EXPECT_EQ(delegate.report, QStringLiteral("Unable to save '%1': %2 was changed by another program while it "
                                                  "was being enlarged; it was left as it is.\n")
                                       .arg(changed, QFileInfo(changed).fileName()));
        EXPECT_EQ(loadedBounds(other), Rect(0, 0, 128, 96));
        EXPECT_EQ(delegate.saved(), 1);
    }
}

TEST_F(BatchTest, TheSizeLimitScalesDownOnlyImagesThatPassIt)
{
    struct Case
    {
        int limit, width, height;
        Rect expected;
    };
    const Case cases[] = {
        {1000, 4000, 3000, Rect(0, 0, 1000, 750)},
        {1000, 800, 600, Rect(0, 0, 800, 600)},
        {0, 800, 600, Rect(0, 0, 800, 600)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.limit << " " << c.width << "x" << c.height);
        host.addFiles({QStringLiteral("memory.jpg")});
        InMemoryDelegate delegate;
        delegate.width = c.width;
        delegate.height = c.height;
        delegate.limit = c.limit;
        // Defaults: the output has the size of the image rendered from.
        FilterParameters parameters;
        GeneralFilter::instance()->filter()->fillDefaults(parameters);
        host.setParameters(host.imageIDs().last(), parameters);

        EXPECT_EQ(Renderer().RenderFilesFromDisk(&delegate, {host.imageIDs().last()}), 0);
        ASSERT_EQ(delegate.savedBounds.size(), 1u);
        EXPECT_EQ(delegate.savedBounds[0], c.expected);
    }
}

TEST(RenderAndSaveToDiskDelegate, OutputPaths)
{
    struct Case
    {
        QString input, folder, suffix, expected;
    };
    // d/up leads to other/sub: the photo d/up/../x.jpg lies in other, and
    // is saved there.
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString base = QFileInfo(temp.path()).canonicalFilePath();
    ASSERT_TRUE(QDir(base).mkpath("other/sub") && QDir(base).mkpath("d"));
    ASSERT_EQ(::symlink("../other/sub", QFile::encodeName(base + "/d/up").constData()), 0);
    const Case cases[] = {
        {"/photos/a.b.jpg", "out", "_x", "out/a_x.b.jpg"},
        {"/photos/a.b.jpg", "", "", "/photos/a.b.jpg"},
        {"/photos/IMG_1.JPG", "/done", "", "/done/IMG_1.JPG"},
        {"a.tif", "", "-big", QDir::current().absoluteFilePath("a-big.tif")},
        {base + "/d/up/../x.jpg", "", "", base + "/other/x.jpg"},
        {base + "/d/up/../x.jpg", "", "-big", base + "/other/x-big.jpg"},
    };
    for (const Case &c : cases) {
        RenderAndSaveToDiskDelegate delegate(nullptr, c.folder, c.suffix);
        EXPECT_EQ(delegate.outputPathFor(c.input), c.expected) << c.input.toStdString();
        EXPECT_EQ(delegate.maxImageDimension(), 0);
    }
}

TEST(RemoteRenderDelegate, CountsFinishedImagesWithoutDividingByZero)
{
    RecordingProgress host;
    RemoteRenderDelegate delegate(&host, QString(), QString());
    QString errors;
    // Never told the batch size: a defined fraction all the same.
    delegate.saveImage({}, 0, errors);
    ASSERT_EQ(host.overall.size(), 1u);
    EXPECT_EQ(host.overall[0], 0.0);

    host.overall.clear();
    EXPECT_TRUE(delegate.beginBatch({"one", "two"}));
    delegate.beginImage(0, "one", FilterParameters());
    delegate.saveImage({}, 0, errors);
    delegate.saveImage({}, 1, errors);
    delegate.reportErrors(QStringLiteral("anything"));
    EXPECT_EQ(host.overall, std::vector<double>({0.5, 1.0}));
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_TRUE(delegate.currentPath().isEmpty());
}

// The host's pixels go back to the host, image by image.
TEST(Renderer, RendersHostImagesIntoTheHost)
{
    std::unique_ptr<QCoreApplication> app;
    int argc = 1;
    char name[5] = "test";
    char *argv[2] = {name, nullptr};
    if (!QCoreApplication::instance())
        app.reset(new QCoreApplication(argc, argv));
    ScopedUserSettings settings;

    class TwoImageHost : public FakeHostAdapter
    {
    public:
        QString imageName(int id) override { return QStringLiteral("host image %1").arg(id); }
        FilterParameters parameters(int) override
        {
            FilterParameters p;
            GeneralFilter::instance()->filter()->fillDefaults(p);
            return p;
        }
    } host;
    host.image.reset(new BFImageBuffer(Rect(0, 0, 32, 24), 1, 3));
    std::memset(host.image->data, 0x40, host.image->byteCount());
    IGeneralFilter *live = GeneralFilter::create(&host, 0);
    ASSERT_TRUE(live);
    RecordingProgress progress;
    RemoteRenderDelegate delegate(&progress, QString(), QString());

    EXPECT_EQ(Renderer().RenderFilesFromHost(&delegate, {3, 5}), 0);
    EXPECT_EQ(delegate.done(), 2);
    EXPECT_EQ(progress.overall, std::vector<double>({0.5, 1.0}));
    EXPECT_FALSE(host.tilesWritten.empty());
    EXPECT_EQ(Renderer().RenderFilesFromHost(&delegate, {}), -1);
    GeneralFilter::destroy(live);
}
