// The product window: what it sets up at construction, its control page and
// its rules.
#include "filter/GeneralFilter.h"
#include "params/ParameterKeys.h"
#include "platform/UserSettingsKeys.h"
#include "ui/window/AmpliroDialog.h"
#include "ImageListHost.h"
#include "RecordingHostAdapter.h"
#include "ScopedUserSettings.h"
#include "WidgetTestApplication.h"

#include <QSettings>

#include <gtest/gtest.h>

#include <memory>

namespace {

class ProductWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        widgetTestApplication();
        ASSERT_TRUE(settings.isValid());
        filter = GeneralFilter::create(&host, 0);
        ASSERT_TRUE(filter);
    }
    void TearDown() override
    {
        window.reset();
        GeneralFilter::destroy(filter);
    }

    ScopedUserSettings settings;
    RecordingHostAdapter host;
    IGeneralFilter *filter = nullptr;
    std::unique_ptr<AmpliroDialog> window;
};

} // namespace

TEST_F(ProductWindowTest, ANewWindowTurnsProgressivePreviewOffInItsFiltersGroup)
{
    UserSettingsKeys::write(UserSettingsKeys::UseProgressivePreview, true, QStringLiteral("Ampliro"));
    window.reset(new AmpliroDialog);
    EXPECT_EQ(QSettings().value(QStringLiteral("FilterDialog/Ampliro/Use Progressive Preview")), QVariant(false));
}

namespace {

// A product window whose batch list has listed the host's images.
class CentreWindow : public AmpliroDialog
{
public:
    void listed(const QList<int> &ids)
    {
        for (int id : ids)
            m_thumbnailCache.insert(id, ThumbnailEntry());
    }
    void setEntry(int id, const Rect &bounds)
    {
        ThumbnailEntry entry;
        entry.sourceRect = bounds;
        entry.layout = PixelLayout::rgb();
        m_thumbnailCache.insert(id, entry);
    }
};

class InterestCentreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        widgetTestApplication();
        ASSERT_TRUE(settings.isValid());
        filter = GeneralFilter::create(&host, 0);
        ASSERT_TRUE(filter);
        window.reset(new CentreWindow);
    }
    void TearDown() override
    {
        window.reset();
        GeneralFilter::destroy(filter);
    }

    ScopedUserSettings settings;
    ImageListHost host;
    IGeneralFilter *filter = nullptr;
    std::unique_ptr<CentreWindow> window;
};

} // namespace

TEST_F(InterestCentreTest, CachedCentresStayAndMissingOnesAreComputedOnASmallCopy)
{
    const int big = host.add(4096, 2048);
    const int small = host.add(800, 600);
    host.batch = false;
    window->listed({big, small});

    struct Case
    {
        const char *name;
        QVariant x, y;
        bool computed;
    };
    const Case cases[] = {
        {"none stored", QVariant(), QVariant(), true},
        {"zero kept", 0.0, 0.0, false},
        {"one coordinate missing", -1.0, 0.3, true},
        {"both missing", -1.0, -1.0, true},
        {"cached", 0.1, 0.9, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        host.previewReads.clear();
        FilterParameters parameters;
        if (c.x.isValid()) {
            parameters.setValue(ParameterKey::SmartCropCenterX, c.x);
            parameters.setValue(ParameterKey::SmartCropCenterY, c.y);
        }
        const QPointF centre = window->InterestCenterForImage(big, parameters);
        if (c.computed) {
            EXPECT_EQ(host.previewReads, (QList<QSize>{QSize(1024, 512)}));
            // Near the bright square of the test picture.
            EXPECT_NEAR(centre.x(), 0.8, 0.05);
            EXPECT_NEAR(centre.y(), 0.25, 0.05);
            EXPECT_DOUBLE_EQ(parameters.doubleValue(ParameterKey::SmartCropCenterX), centre.x());
            EXPECT_DOUBLE_EQ(parameters.doubleValue(ParameterKey::SmartCropCenterY), centre.y());
        } else {
            EXPECT_TRUE(host.previewReads.isEmpty());
            EXPECT_EQ(centre, QPointF(c.x.toDouble(), c.y.toDouble()));
        }
    }

    // An image that fits is read at its own size.
    host.current = small;
    FilterParameters parameters;
    window->InterestCenterForImage(small, parameters);
    EXPECT_EQ(host.previewReads.last(), QSize(800, 600));
}

TEST_F(InterestCentreTest, CentreCropModeAndAnUnlistedBatchGiveTheMiddleAndStoreNothing)
{
    const int id = host.add(640, 480);
    FilterParameters parameters;
    // No batch list has listed anything yet.
    EXPECT_EQ(window->InterestCenterForImage(id, parameters), QPointF(0.5, 0.5));
    window->listed({id});
    UserSettingsKeys::write(UserSettingsKeys::CropMode, 1);
    EXPECT_EQ(window->InterestCenterForImage(id, parameters), QPointF(0.5, 0.5));
    EXPECT_FALSE(parameters.contains(ParameterKey::SmartCropCenterX));
    EXPECT_TRUE(host.previewReads.isEmpty());
}

TEST_F(InterestCentreTest, AnotherBatchImageIsReadFromItsFileAndAnUnreadableOneGetsTheMiddle)
{
    const int shown = host.add(640, 480);
    const int other = host.add(3000, 1000);
    const int broken = host.add(500, 500);
    host.images[broken].readable = false;
    window->listed({shown, broken});
    window->setEntry(other, Rect(0, 0, 3000, 1000));

    FilterParameters parameters;
    const QPointF centre = window->InterestCenterForImage(other, parameters);
    EXPECT_EQ(host.opened, (QList<int>{other}));
    EXPECT_TRUE(host.previewReads.isEmpty());
    EXPECT_NEAR(centre.x(), 0.8, 0.05);
    EXPECT_TRUE(parameters.contains(ParameterKey::SmartCropCenterX));

    FilterParameters brokenParameters;
    EXPECT_EQ(window->InterestCenterForImage(broken, brokenParameters), QPointF(0.5, 0.5));
    EXPECT_FALSE(brokenParameters.contains(ParameterKey::SmartCropCenterX));
}

namespace {

class MergeWindow : public AmpliroDialog
{
public:
    void merge(const FilterParameters &source, FilterParameters &target, int id)
    {
        TransferParametersToImage(source, target, id);
    }
};

FilterParameters sizeSet(double width, double height, int unit, int mode)
{
    FilterParameters set;
    set.setValue(ParameterKey::Width, width);
    set.setValue(ParameterKey::Height, height);
    set.setValue(ParameterKey::ResizeUnit, unit);
    set.setValue(ParameterKey::WidthPercentage, 200.0);
    set.setValue(ParameterKey::HeightPercentage, 200.0);
    set.setValue(ParameterKey::RetargetMethod, mode);
    set.setValue(ParameterKey::ResizedResolution, 300.0);
    set.setValue(ParameterKey::AutoRotate, false);
    set.setValue(ParameterKey::SettingName, QStringLiteral("Mine"));
    return set;
}

// A 2000 x 1000 batch image with its interest centre at (0.25, 0.5).
FilterParameters target(double width, double height)
{
    FilterParameters set;
    set.setValue(ParameterKey::OriginalWidth, 2000);
    set.setValue(ParameterKey::OriginalHeight, 1000);
    set.setValue(ParameterKey::Width, width);
    set.setValue(ParameterKey::Height, height);
    set.setValue(ParameterKey::SmartCropCenterX, 0.25);
    set.setValue(ParameterKey::SmartCropCenterY, 0.5);
    set.setValue(ParameterKey::CropLeft, 0.1);
    set.setValue(ParameterKey::CropTop, 0.2);
    set.setValue(ParameterKey::CropRight, 0.6);
    set.setValue(ParameterKey::CropBottom, 0.7);
    return set;
}

QRectF cropOf(const FilterParameters &set)
{
    const double l = set.doubleValue(ParameterKey::CropLeft);
    const double t = set.doubleValue(ParameterKey::CropTop);
    return QRectF(l, t, set.doubleValue(ParameterKey::CropRight) - l, set.doubleValue(ParameterKey::CropBottom) - t);
}

class BatchMergeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        widgetTestApplication();
        ASSERT_TRUE(settings.isValid());
        current = host.add(4000, 3000);
        other = host.add(2000, 1000);
        filter = GeneralFilter::create(&host, 0);
        ASSERT_TRUE(filter);
        window.reset(new MergeWindow);
    }
    void TearDown() override
    {
        window.reset();
        GeneralFilter::destroy(filter);
    }

    ScopedUserSettings settings;
    ImageListHost host;
    int current = -1;
    int other = -1;
    IGeneralFilter *filter = nullptr;
    std::unique_ptr<MergeWindow> window;
};

} // namespace

TEST_F(BatchMergeTest, TheAppliedSizeIsRecomputedForTheImagesOwnSize)
{
    const int P = RetargetMethod::Proportional;
    struct Case
    {
        const char *name;
        FilterParameters source;
        QSizeF expected;
    };
    const Case cases[] = {
        {"200 percent", sizeSet(8000, 6000, 1, P), {4000, 2000}},
        {"8000 x 6000 pixels", sizeSet(8000, 6000, 0, P), {8000, 4000}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FilterParameters t = target(2000, 1000);
        window->merge(c.source, t, other);
        EXPECT_DOUBLE_EQ(t.doubleValue(ParameterKey::Width), c.expected.width());
        EXPECT_DOUBLE_EQ(t.doubleValue(ParameterKey::Height), c.expected.height());
        EXPECT_EQ(t.intValue(ParameterKey::OriginalWidth), 2000);
        EXPECT_EQ(t.intValue(ParameterKey::OriginalHeight), 1000);
        EXPECT_DOUBLE_EQ(t.doubleValue(ParameterKey::SmartCropCenterX), 0.25);
    }
}

TEST_F(BatchMergeTest, TheImagesCropStaysUnlessItsSizeChanges)
{
    const FilterParameters square = sizeSet(3000, 3000, 0, RetargetMethod::CropAndResize);
    FilterParameters same = target(3000.05, 3000);
    window->merge(square, same, other);
    EXPECT_EQ(cropOf(same), QRectF(0.1, 0.2, 0.5, 0.5));

    // Re-centred at the new aspect around the image's own centre.
    FilterParameters changed = target(2000, 1000);
    window->merge(square, changed, other);
    const QRectF crop = cropOf(changed);
    EXPECT_NEAR(crop.left(), 0.0, 1e-9);
    EXPECT_NEAR(crop.top(), 0.0, 1e-9);
    EXPECT_NEAR(crop.width(), 0.5, 1e-9);
    EXPECT_NEAR(crop.height(), 1.0, 1e-9);
}

TEST_F(BatchMergeTest, ASetWithoutSizesLeavesTheImage)
{
    FilterParameters source = sizeSet(3000, 3000, 0, RetargetMethod::CropAndResize);
    source.remove(ParameterKey::Width);
    FilterParameters t = target(2000, 1000);
    const FilterParameters before = t;
    window->merge(source, t, other);
    EXPECT_EQ(t, before);
}

TEST_F(BatchMergeTest, AnImageWithoutOriginalSizeIsReadOnce)
{
    const FilterParameters source = sizeSet(8000, 6000, 1, RetargetMethod::Proportional);
    for (int run = 0; run < 2; ++run) {
        FilterParameters t;
        t.setValue(ParameterKey::SmartCropCenterX, 0.5);
        t.setValue(ParameterKey::SmartCropCenterY, 0.5);
        window->merge(source, t, other);
        EXPECT_EQ(t.intValue(ParameterKey::OriginalWidth), 2000);
        EXPECT_DOUBLE_EQ(t.doubleValue(ParameterKey::Width), 4000);
        EXPECT_EQ(t.value(ParameterKey::SettingName).toString(), QStringLiteral("Original Size"));
    }
    EXPECT_EQ(host.opened, (QList<int>{other}));
}
