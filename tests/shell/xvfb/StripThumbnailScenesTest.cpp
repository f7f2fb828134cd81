// The batch strip shows what each photograph will get: when parameters
// reach photographs other than the one shown (the selection, a preset, an
// undo step), their thumbnails are drawn again from their new parameters.
// Before, the strip kept the old thumbnails until something else (a resize
// of the window) drew them all again.
#include "BatchScenesFixture.h"

#include <QIcon>
#include <QImage>
#include <QLineEdit>

#ifdef AMPLIRO_TEST_HAVE_XTEST

namespace {

class StripThumbnailScenesTest : public BatchScenesTest
{
};

// Every thumbnail of the strip shows a picture of about that aspect.
bool everyThumbnailShows(MultipleThumbnailsWidget *strip, double aspect)
{
    for (int row = 0; row < strip->count(); ++row)
        if (std::abs(pictureAspect(strip, row) / aspect - 1.0) > 0.12)
            return false;
    return true;
}

std::string aspects(MultipleThumbnailsWidget *strip)
{
    std::string text;
    for (int row = 0; row < strip->count(); ++row)
        text += std::to_string(pictureAspect(strip, row)) + " ";
    return text;
}

} // namespace

// Three photographs of 640 x 400, all selected, in Crop & Resize: a width of
// 8 inches typed at 200 pixels/inch gives each a cut of 4 : 1 (1600 x 400
// pixels); the user's preset of 1000 x 625 pixels gives them 16 : 10
// again, and Ctrl+Z takes the preset back. After each, every thumbnail
// shows the photograph's new cut.
TEST_F(StripThumbnailScenesTest, EveryThumbnailShowsTheCutItsPhotographGets)
{
    QStringList photos;
    for (int i = 1; i <= 3; ++i)
        photos << photoFrom(i == 2 ? autumn : water, QStringLiteral("p%1.jpg").arg(i), QSize(640, 400));
    const int code = run(photos, [&](FilterWindow *window, IHostAdapter *) {
        MultipleThumbnailsWidget *list = strip(window);
        ASSERT_EQ(selectedRows(window), (QList<int>{0, 1, 2}));
        ASSERT_EQ(live().intValue(K::RetargetMethod), int(ImageResizeModes::CropAndResize));
        ASSERT_TRUE(QTest::qWaitFor([&] { return everyThumbnailShows(list, 1.6); }, kWaitMs)) << aspects(list);

        // 200 pixels/inch in pixels (the pixels stay), then inches: the
        // photographs are 2 inches high.
        auto *resolution = window->findChild<QLineEdit *>(QStringLiteral("resolutionField"));
        ASSERT_TRUE(resolution);
        typeOver(resolution, QStringLiteral("200"));
        x.typeKey(KeySym::Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return live().doubleValue(K::ResizedResolution) == 200.0; }, kWaitMs));
        ASSERT_NO_FATAL_FAILURE(choose(window->findChild<QComboBox *>(QStringLiteral("unitBox")),
                                       QStringLiteral("inches")));
        typeWidthAndTab(window, QStringLiteral("8"));
        ASSERT_EQ(live().doubleValue(K::Width), 1600.0);
        ASSERT_EQ(live().doubleValue(K::Height), 400.0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return everyThumbnailShows(list, 4.0); }, kWaitMs))
            << "after the width typed: " << aspects(list);
        shoot(window, QStringLiteral("strip-cut-typed.png"));

        ASSERT_NO_FATAL_FAILURE(pickPreset(window, QStringLiteral("Web 1000 px")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return live().doubleValue(K::Width) == 1000.0; }, kWaitMs));
        EXPECT_TRUE(QTest::qWaitFor([&] { return everyThumbnailShows(list, 1.6); }, kWaitMs))
            << "after the preset: " << aspects(list);
        shoot(window, QStringLiteral("strip-preset.png"));

        window->activateWindow();
        ASSERT_TRUE(waitForActiveWindow(window));
        x.typeKey(KeySym::Letter('z'), true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return live().doubleValue(K::Width) == 1600.0; }, kWaitMs));
        EXPECT_TRUE(QTest::qWaitFor([&] { return everyThumbnailShows(list, 4.0); }, kWaitMs))
            << "after the undo: " << aspects(list);
        shoot(window, QStringLiteral("strip-undo.png"));
        clickButton(window, "cancelButton");
    });
    EXPECT_EQ(code, 0);
}

#endif
