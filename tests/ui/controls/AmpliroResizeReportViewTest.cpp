// The resize report: the whole image or the crop as the source, sizes from
// the model, and what it leaves alone.
#include "LiveFilterFixture.h"
#include "WidgetTestApplication.h"

#include "ui/controls/AmpliroResizeReportView.h"
#include "ui/controls/AmpliroSizeModel.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

namespace {

namespace K = ParameterKey;

class AmpliroResizeReportViewTest : public LiveFilterFixture
{
protected:
    void SetUp() override
    {
        widgetTestApplication();
        LiveFilterFixture::SetUp();
        setParameters({{K::OriginalWidth, 4000}, {K::OriginalHeight, 3000}});
        report = std::make_unique<AmpliroResizeReportView>();
    }

    // The twelve cells, row by row.
    QStringList cells() const
    {
        QStringList texts;
        for (const QLabel *label : report->findChildren<QLabel *>())
            texts << label->text();
        return texts;
    }
    // Header, then width row and height row without their captions.
    QString table() const
    {
        const QStringList t = cells();
        return QStringLiteral("%1 | %2 %3 %4 | %5 %6 %7")
            .arg(t[1], t[5], t[6], t[7], t[9], t[10], t[11]);
    }

    std::unique_ptr<AmpliroResizeReportView> report;
};

} // namespace

TEST_F(AmpliroResizeReportViewTest, ShowsTheCaptionsAndTheToolTip)
{
    const QStringList t = cells();
    ASSERT_EQ(t.size(), 12);
    EXPECT_EQ(t[2], "Resized");
    EXPECT_EQ(t[4], "Width");
    EXPECT_EQ(t[8], "Height");
    EXPECT_EQ(report->toolTip(), "Original and new document sizes in pixels and percentage");
}

TEST_F(AmpliroResizeReportViewTest, SizesFromTheModelAgainstTheWholeImage)
{
    AmpliroSizeModel model;
    QObject::connect(&model, &AmpliroSizeModel::WidthChanged, report.get(),
                     &AmpliroResizeReportView::UpdateWidthFromModel);
    QObject::connect(&model, &AmpliroSizeModel::HeightChanged, report.get(),
                     &AmpliroResizeReportView::UpdateHeightFromModel);
    model.setHeightPixels(4500, false);
    model.swap();
    model.swap();
    EXPECT_EQ(table(), "Original | 4000 6000 150% | 3000 4500 150%");

    report->UpdateWidthFromUI(ImageSize(4000, 2999.5, ImageSize::Pixels, 300, 0),
                              ValueUpdateTrigger::DirectUserAction);
    EXPECT_EQ(table(), "Original | 4000 3000 75% | 3000 4500 150%");
}

TEST_F(AmpliroResizeReportViewTest, CropModeShowsTheCropAsTheSource)
{
    setParameters({{K::CropLeft, 0.0}, {K::CropTop, 0.0}, {K::CropRight, 0.5},
                   {K::CropBottom, 1.0}, {K::Width, 4000.0}, {K::Height, 3000.0}});
    report->UpdateMode(ImageResizeModes::CropAndResize);
    EXPECT_EQ(table(), "Crop | 2000  200% | 3000  100%");

    // The whole image again, and the crop after the rectangle changed.
    report->UpdateMode(ImageResizeModes::Stretch);
    EXPECT_EQ(table(), "Original | 4000  100% | 3000  100%");
    setParameters({{K::CropRight, 0.25}});
    report->UpdateAfterCropRectangleSizeChanged();
    EXPECT_EQ(table(), "Original | 1000  400% | 3000  100%") << "the header stays";
}

TEST_F(AmpliroResizeReportViewTest, WhatChangesNothing)
{
    setParameters({{K::Width, 6000.0}, {K::Height, 4500.0}});
    report->UpdateMode(ImageResizeModes::Proportional);
    const QString before = table();
    ASSERT_EQ(before, "Original | 4000  150% | 3000  150%");

    struct Case
    {
        const char *name;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"crop of width 0",
         [&] {
             setParameters({{K::CropLeft, 0.3}, {K::CropRight, 0.3}});
             report->UpdateMode(ImageResizeModes::CropAndResize);
             report->UpdateMode(ImageResizeModes::Proportional);
             report->UpdateAfterCropRectangleSizeChanged();
             setParameters({{K::CropLeft, 0.0}, {K::CropRight, 1.0}});
         }},
        {"crop far outside the image",
         [&] {
             setParameters({{K::CropRight, 1e300}});
             report->UpdateAfterCropRectangleSizeChanged();
             setParameters({{K::CropRight, 1.0}});
         }},
        {"unknown mode", [&] { report->UpdateMode(fourCC("XXXX")); }},
        {"side of 0 pixels",
         [&] {
             ImageSize empty(4000, 10, ImageSize::Pixels, 300, 0);
             empty.setPixels(0);
             report->UpdateWidthFromModel(empty, ValueUpdateTrigger::DisplayRefresh);
         }},
        {"no originals",
         [&] {
             setParameters({{K::OriginalWidth, 0}});
             report->UpdateMode(ImageResizeModes::Proportional);
             report->UpdateMode(ImageResizeModes::CropAndResize);
             setParameters({{K::OriginalWidth, 4000}});
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.act();
        // The header may say "Crop" after a mode change; the numbers stay.
        EXPECT_EQ(table().section('|', 1), before.section('|', 1));
    }
}

TEST_F(AmpliroResizeReportViewTest, PercentOfAnOriginalOfZeroIsLeftAsItWas)
{
    report->UpdateHeightFromUI(ImageSize(3000, 4500, ImageSize::Pixels, 300, 0),
                               ValueUpdateTrigger::DirectUserAction);
    ImageSize noOriginal(3000, 6000, ImageSize::Pixels, 300, 0);
    noOriginal.setOriginalPixels(0);
    report->UpdateHeightFromModel(noOriginal, ValueUpdateTrigger::DirectUserAction);
    EXPECT_EQ(table().section('|', 2), " 3000 6000 150%");
}

TEST_F(AmpliroResizeReportViewTest, AsksForTheModeWhenPainted)
{
    QSignalSpy asked(report.get(), &AmpliroResizeReportView::NeedMode);
    QObject::connect(report.get(), &AmpliroResizeReportView::NeedMode, report.get(),
                     [this] { report->UpdateMode(ImageResizeModes::CropAndResize); });
    setParameters({{K::CropRight, 0.5}, {K::Width, 4000.0}, {K::Height, 3000.0}});
    report->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(report.get()));
    EXPECT_FALSE(asked.isEmpty());
    EXPECT_EQ(table(), "Crop | 2000  200% | 3000  100%");
}
