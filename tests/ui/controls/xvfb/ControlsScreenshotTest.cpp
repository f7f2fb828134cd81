// The controls on a real X server: the size view, the mode switch and the
// output sharpening view in a column as wide as the product window's.
#include "XvfbScreen.h"

#include "ui/controls/LiveFilterFixture.h"
#include "ui/controls/AmpliroModeSwitchView.h"
#include "ui/controls/AmpliroResizeReportView.h"
#include "ui/controls/AmpliroOutputSharpenView.h"
#include "ui/controls/AmpliroSizeView.h"

#include <QFileInfo>
#include <QTest>
#include <QGroupBox>
#include <QVBoxLayout>

namespace {

namespace K = ParameterKey;

// Starts the server and application before the base fixture is set up, and skips the test when
// they are not to be had.
class ControlsScreenshotTest : public LiveFilterFixture
{
protected:
    void SetUp() override
    {
        if (!xvfbApplication())
            GTEST_SKIP() << "Xvfb is not there or did not start";
        LiveFilterFixture::SetUp();
    }
};

} // namespace

TEST_F(ControlsScreenshotTest, ControlsColumn)
{
    // The sizes agree with the proportional method: 6000 / 4000 and 4500 / 3000 are both 1.5. They
    // are set before the views are built.
    setParameters({{K::RetargetMethod, ImageResizeModes::Proportional}, {K::ResizeUnit, 2}, {K::ResizedResolution, 300.0}, {K::Width, 6000.0},
                   {K::Height, 4500.0}, {K::OriginalWidth, 4000}, {K::OriginalHeight, 3000}});
    QWidget column;
    auto *layout = new QVBoxLayout(&column);
    layout->setContentsMargins(4, 4, 4, 4);
    auto *modes = new AmpliroModeSwitchView;
    auto *size = new AmpliroSizeView;
    auto *sharpening = new AmpliroOutputSharpenView;
    auto *sharpeningBox = new QGroupBox(QStringLiteral("Sharpening For Output Medium"));
    (new QVBoxLayout(sharpeningBox))->addWidget(sharpening);
    layout->addWidget(modes);
    layout->addWidget(size);
    layout->addWidget(sharpeningBox);
    // Takes up spare height, so the views stay together at the top.
    layout->addStretch(1);
    // The report view asks for the mode and the switch answers, so both directions are connected.
    // This has to come before the calls below that load the image and set the mode, since a signal
    // sent earlier would be lost.
    QObject::connect(size->resizeReportView(), &AmpliroResizeReportView::NeedMode, modes,
                     &AmpliroModeSwitchView::ModeRequested);
    QObject::connect(modes, &AmpliroModeSwitchView::ModeReport, size->resizeReportView(),
                     &AmpliroResizeReportView::UpdateMode);
    column.setFixedWidth(320);
    // The height is asked for once the layout is filled and the width fixed, so that the hint
    // counts all three views.
    column.resize(320, column.sizeHint().height());
    column.move(0, 0);
    column.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&column));
    // The views get their state only after the window is exposed; the wait that follows gives them
    // time to lay out and repaint before the screenshot.
    size->InitialImageLoaded();
    modes->SetValueWithKey(K::RetargetMethod, ImageResizeModes::Proportional);
    sharpening->SetValueWithKey(K::OutputSharpeningMethod, 2);

    QTest::qWait(200);
    const QString path = saveScreenshot(column.frameGeometry(), QStringLiteral("controls.png"));
    ASSERT_FALSE(path.isEmpty());
    // A lower bound on the file size, not a comparison with a reference image.
    EXPECT_GT(QFileInfo(path).size(), 1000);
}
