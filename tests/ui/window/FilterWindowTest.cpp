// The filter window's start and end: flags, title, OK, cancel and close.
#include "filter/GeneralFilter.h"
#include "params/ParameterKeys.h"
#include "ui/window/AmpliroDialog.h"
#include "ui/window/FilterWindow.h"
#include "RecordingHostAdapter.h"
#include "WidgetTestApplication.h"
#include "WindowTestSupport.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Remembers what the window stores for which image.
class StoringHostAdapter : public RecordingHostAdapter
{
public:
    // A fixed id, so a test that finds 4 in storedFor knows the window asked for the current image
    // and stored for that one.
    int currentImageID() override { return 4; }
    void setParameters(int imageID, const FilterParameters &parameters) override
    {
        storedFor = imageID;
        stored = parameters;
    }
    // Stays at -100 until setParameters runs, which tells "nothing stored" from a store for image
    // 4.
    int storedFor = -100;
    FilterParameters stored;
};

class FilterWindowTest : public WindowTest<FilterWindow, StoringHostAdapter>
{
protected:
    void makeWindow(bool product = false)
    {
        // The new window is built before reset destroys the previous one, so a test may call
        // makeWindow again after closing the first.
        window.reset(product ? new AmpliroDialog : new FilterWindow);
        window->InitializeUI();
        // Attached before the window is shown and made anew for each window, so the count restarts
        // at 0 on every call.
        closed.reset(new QSignalSpy(window.get(), &FilterWindow::mainWindowClosed));
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    QPushButton *button(const char *name)
    {
        // Found by object name; null when the window has no push button of that name.
        return window->findChild<QPushButton *>(QLatin1String(name));
    }

    std::unique_ptr<QSignalSpy> closed;
};

} // namespace

TEST_F(FilterWindowTest, OkStoresTheParametersAndReportsAcceptance)
{
    makeWindow();
    // A window starts out as cancelled (1), and OK turns this to 0.
    EXPECT_EQ(window->cancelledFlag(), 1);
    // Set in the shared filter, not through a control: the 33 must travel from there to the host
    // when OK is clicked.
    GeneralFilter::instance()->parameters().setValue(ParameterKey::TextureAmount, 33);
    QTest::mouseClick(button("okButton"), Qt::LeftButton);
    EXPECT_EQ(window->cancelledFlag(), 0);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(closed->size(), 1);
    EXPECT_EQ(host.storedFor, 4);
    EXPECT_EQ(host.stored.value(ParameterKey::TextureAmount).toInt(), 33);
}

TEST_F(FilterWindowTest, CancelAndTitleBarCloseReportCancellation)
{
    makeWindow();
    QTest::mouseClick(button("cancelButton"), Qt::LeftButton);
    EXPECT_EQ(window->cancelledFlag(), 1);
    EXPECT_EQ(closed->size(), 1);
    EXPECT_EQ(host.storedFor, -100);

    makeWindow();
    window->close(); // the title bar's close button
    EXPECT_EQ(window->cancelledFlag(), 1);
    EXPECT_EQ(closed->size(), 1);
}

TEST_F(FilterWindowTest, TitleNamesProductFilterAndSetting)
{
    makeWindow();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Halcyra Software Ampliro 3 | Ampliro"));
    EXPECT_EQ(window->objectName(), QStringLiteral("FilterWindow"));

    // Both values go in before the second window is built, as its title is checked straight after
    // it is shown.
    FilterParameters &parameters = GeneralFilter::instance()->parameters();
    parameters.setValue(ParameterKey::SettingCategory, QStringLiteral("Portraits"));
    parameters.setValue(ParameterKey::SettingName, QStringLiteral("Soft"));
    makeWindow();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Halcyra Software Ampliro 3 | Ampliro | Portraits | Soft"));
    // An edit marks the setting modified.
    window->OnUIParameterChanged(ParameterKey::GrainAmount, parameters.intValue(ParameterKey::GrainAmount) + 1);
    // The value passed is one above the current one, so it is a real change whatever the grain
    // was.
    EXPECT_EQ(window->windowTitle(),
              QStringLiteral("Halcyra Software Ampliro 3 | Ampliro | Portraits | Soft (modified)"));
}

TEST_F(FilterWindowTest, FlagsComeFromTheApplication)
{
    // The property must be in place before the constructor runs; this window is neither
    // initialised nor shown.
    widgetTestApplication()->setProperty("mainWindowFlags", 0x0A009000);
    FilterWindow flagged;
    // An invalid QVariant removes the dynamic property, so windows built by later tests do not
    // inherit the flags.
    widgetTestApplication()->setProperty("mainWindowFlags", QVariant());
    EXPECT_TRUE(flagged.windowFlags().testFlag(Qt::CustomizeWindowHint));
    EXPECT_TRUE(flagged.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_FALSE(flagged.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
}

TEST_F(FilterWindowTest, ProductWindowCarriesTheDuplicatePreference)
{
    QSettings().setValue(QStringLiteral("FilterDialog/Duplicate"), true);
    makeWindow(true);
    window->OnOk();
    EXPECT_EQ(host.stored.value(ParameterKey::DuplicateImage), QVariant(true));
    // metaObject() is virtual, so it names the class really built although the pointer is to
    // FilterWindow.
    EXPECT_STREQ(window->metaObject()->className(), "AmpliroDialog");
}

namespace {

// A window whose thumbnail render the test holds open.
class ThumbnailBusyWindow : public FilterWindow
{
public:
    // Only the flag changes and no render runs, so the test alone decides when the window may
    // close.
    void setThumbnailRenderBusy(bool busy) { m_thumbnailRenderBusy = busy; }
    bool lowPriorityAborted() { return m_lowPriorityAbort.isAborted(); }
    bool redrawTimerRunning() const { return m_redrawTimer.isActive(); }
};

} // namespace

TEST_F(FilterWindowTest, CloseDuringAThumbnailRenderWaitsForItAndKeepsTheAcceptance)
{
    // Points to the object that window owns, kept for the helpers FilterWindow lacks.
    auto *busy = new ThumbnailBusyWindow;
    window.reset(busy);
    window->InitializeUI();
    QSignalSpy closedSpy(window.get(), &FilterWindow::mainWindowClosed);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // Checked first so that the stopped timer below can be put down to OnOk.
    EXPECT_TRUE(busy->redrawTimerRunning());

    busy->setThumbnailRenderBusy(true);
    window->OnOk();
    // The acceptance is recorded at once, while the window is still open. The later check for 0
    // shows that the retried close does not turn it back to 1.
    EXPECT_EQ(window->cancelledFlag(), 0);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(busy->lowPriorityAborted());
    EXPECT_FALSE(busy->redrawTimerRunning());
    // Retried every 5 ms while the render runs: still open.
    QTest::qWait(30);
    // 30 ms leaves room for about six retries, none of which may hide the window or report its
    // end.
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(closedSpy.size(), 0);

    busy->setThumbnailRenderBusy(false);
    // Returns as soon as the window hides; 30000 ms is only the upper limit.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, 30000));
    EXPECT_EQ(closedSpy.size(), 1);
    EXPECT_EQ(window->cancelledFlag(), 0);
    EXPECT_EQ(host.storedFor, 4);
}

TEST_F(FilterWindowTest, APostponedCloseOfADestroyedWindowIsDropped)
{
    auto *busy = new ThumbnailBusyWindow;
    window.reset(busy);
    window->InitializeUI();
    busy->setThumbnailRenderBusy(true);
    window->close();
    // Destroyed before the event loop runs again, so the retry is still pending. The case has no
    // expectation: it passes if the wait below ends normally.
    window.reset();
    // The retry shot had the window as its receiver: nothing runs.
    QTest::qWait(20);
}
