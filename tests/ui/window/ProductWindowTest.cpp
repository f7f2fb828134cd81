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
