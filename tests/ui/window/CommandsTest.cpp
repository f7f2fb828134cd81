// The filter window's small commands: online help, the about box, the
// preferences, the settings import and the choice of images to upload.
#include "app/UserMessage.h"
#include "filter/GeneralFilter.h"
#include "platform/ProductInfo.h"
#include "ui/window/FilterWindow.h"
#include "RecordingHostAdapter.h"
#include "ScopedUserSettings.h"
#include "WidgetTestApplication.h"

#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

class ThreeImageHost : public RecordingHostAdapter
{
public:
    QList<int> imageIDs() override { return {3, 5, 8}; }
    int imageCount() override { return 3; }
    bool hasMultipleImages() override { return true; }
};

class CommandWindow : public FilterWindow
{
public:
    using FilterWindow::OnToFlickrClicked;
    void help() { QMetaObject::invokeMethod(this, "Help"); }
};

class CommandsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        widgetTestApplication();
        ASSERT_TRUE(settings.isValid());
        filter = GeneralFilter::create(&host, 0);
        ASSERT_TRUE(filter);
        previousPresenter = setUserMessagePresenter([this](const UserMessage &message) {
            messages.push_back(message);
            return message.defaultAnswer();
        });
        window.reset(new CommandWindow);
        window->InitializeUI();
    }
    void TearDown() override
    {
        window.reset();
        setUserMessagePresenter(previousPresenter);
        FilterWindow::setUrlOpener(nullptr);
        FilterWindow::setUploadLauncher(nullptr);
        GeneralFilter::destroy(filter);
    }

    ScopedUserSettings settings;
    ThreeImageHost host;
    IGeneralFilter *filter = nullptr;
    std::unique_ptr<CommandWindow> window;
    UserMessagePresenter previousPresenter;
    std::vector<UserMessage> messages;
};

} // namespace

TEST_F(CommandsTest, HelpOpensTheDocumentationOrSaysWhichAddressFailed)
{
    QList<QUrl> asked;
    bool opens = true;
    FilterWindow::setUrlOpener([&](const QUrl &url) {
        asked << url;
        return opens;
    });
    window->help();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.first(), QUrl(ProductInfo::helpUrl()));
    EXPECT_TRUE(messages.empty());

    opens = false;
    window->help();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].title, QStringLiteral("Ampliro"));
    EXPECT_EQ(messages[0].text, QStringLiteral("Unable to open '%1'.").arg(ProductInfo::helpUrl()));
    EXPECT_EQ(messages[0].icon, QMessageBox::Warning);
    EXPECT_EQ(messages[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_EQ(messages[0].parent, window.get());
}

TEST_F(CommandsTest, AHostWithoutBatchesUploadsEveryImage)
{
    QList<QList<int>> launched;
    FilterWindow::setUploadLauncher([&](QWidget *, const QList<int> &ids) { launched << ids; });
    window->OnToFlickrClicked(false);
    EXPECT_EQ(launched, (QList<QList<int>>{{3, 5, 8}}));
}
