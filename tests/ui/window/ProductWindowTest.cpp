// The product window: what it sets up at construction, its control page and
// its rules.
#include "filter/GeneralFilter.h"
#include "platform/UserSettingsKeys.h"
#include "ui/window/AmpliroDialog.h"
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
