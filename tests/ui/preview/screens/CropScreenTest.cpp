// The crop rectangle on a real photograph on an X server of its own: the
// handles, the darkened outside and the thirds grid. Writes crop-grid.png.
#include "PhotoSupport.h"
#include "ScopedUserSettings.h"
#include "ScreenTestSupport.h"

#include "app/StandaloneHostAdapter.h"
#include "filter/GeneralFilter.h"
#include "params/ParameterKeys.h"
#include "platform/UserSettingsKeys.h"
#include "ui/preview/InPreviewCropRectangle.h"
#include "ui/preview/Preview.h"
#include "ui/preview/PreviewView.h"
#include "Patience.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

TEST(CropScreenTest, CropWithHandlesShadeAndGridOnThePhotograph)
{
    if (!ScreenEnvironment::application())
        GTEST_SKIP() << "no X server for the screenshots";
    if (!QFileInfo::exists(QString::fromLatin1(photoPath)))
        GTEST_SKIP() << "no photograph at " << photoPath;
    ScopedUserSettings settings;
    UserSettingsKeys::write(UserSettingsKeys::UseProgressivePreview, false);
    StandaloneHostAdapter host;
    host.addFiles({QString::fromLatin1(photoPath)});
    ASSERT_TRUE(host.setCurrentImage(host.imageIDs().last(), true));
    IGeneralFilter *filter = GeneralFilter::create(&host, 0);
    ASSERT_TRUE(filter);
    {
        Preview scene(nullptr, &host);
        InPreviewCropRectangle crop(nullptr);
        scene.addItem(&crop);
        PreviewView view(&scene);
        view.resize(1000, 700);
        view.useInPreviewTool();
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.fitMode() && scene.zoom() > 0.0; }, 30000));
        // A square crop around the middle, as the product window places one
        // for a square print.
        QSignalSpy values(&crop, &ParameterControl::ValueChanged);
        crop.setCropForTargetSize(1000, 1000, QPointF(0.5, 0.5));
        EXPECT_EQ(values.size(), 4);
        ASSERT_EQ(crop.gridMode(), 1);

        QSignalSpy done(&scene, &Preview::PreviewProcessingDone);
        QTest::qWait(20);
        scene.RunFilterStep1();
        ASSERT_TRUE(done.wait(patient(60000)));
        // The pointer over the top-left handle turns frame and handles white.
        const QRectF c = crop.crop();
        const QRectF r = scene.sceneRect();
        const QPointF corner(c.left() * r.width() + 8, c.top() * r.height() + 8);
        QMouseEvent hover(QEvent::MouseMove, view.mapFromScene(corner), Qt::NoButton, Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &hover);
        EXPECT_EQ(crop.hoverHandle(), InPreviewCropRectangle::TopLeft);
        QTest::qWait(700);
        const QImage shot = grabOnScreen(view);
        ASSERT_FALSE(shot.isNull());
        EXPECT_TRUE(shot.save(screenshotPath(QStringLiteral("crop-grid.png"))));

        // The same spots on the lake without the crop drawn over them: the
        // shade halves what lies outside and leaves the inside as it is.
        crop.QGraphicsItem::setVisible(false);
        QTest::qWait(300);
        const QImage bare = grabOnScreen(view);
        ASSERT_EQ(bare.size(), shot.size());
        const QPoint inside = view.mapFromScene(QPointF(r.width() / 2, r.height() * 0.45)) + QPoint(1, 1);
        const QPoint outside = view.mapFromScene(QPointF(r.width() * 0.1, r.height() * 0.45)) + QPoint(1, 1);
        const int outsideBare = qGray(bare.pixel(outside));
        ASSERT_GT(outsideBare, 40) << "too dark a spot to see a shade on";
        EXPECT_LE(qGray(shot.pixel(outside)), outsideBare * 6 / 10) << outsideBare;
        EXPECT_GE(qGray(shot.pixel(outside)), outsideBare * 3 / 10) << "the photograph still shows through";
        EXPECT_NEAR(qGray(shot.pixel(inside)), qGray(bare.pixel(inside)), 2);
    }
    GeneralFilter::destroy(filter);
}
