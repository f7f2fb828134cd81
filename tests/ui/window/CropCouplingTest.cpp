// The product window keeps its crop, output size, resize mode and preview
// zoom together: which size changes move the crop, the crop of a user
// setting or a size preset, the in-preview tool following the mode, the
// controls that act only while enlarging, and the zoom after a crop resize.
#include "filter/GeneralFilter.h"
#include "ui/settings/PresetGroupbox.h"
#include "ui/settings/PresetReference.h"
#include "ui/settings/SettingsTreeWidget.h"
#include "params/ParameterKeys.h"
#include "platform/UserSettingsKeys.h"
#include "ui/controls/AmpliroModeSwitchView.h"
#include "ui/controls/AmpliroResizeReportView.h"
#include "ui/controls/AmpliroSizeModel.h"
#include "ui/controls/AmpliroSizeView.h"
#include "ui/controls/ImageSize.h"
#include "ui/controls/ParameterControl.h"
#include "ui/preview/InPreviewCropRectangle.h"
#include "ui/preview/Preview.h"
#include "ui/preview/PreviewView.h"
#include "ui/window/AmpliroDialog.h"
#include "ui/window/CustomButton.h"
#include "ImageListHost.h"
#include "WindowTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace K = ParameterKey;

namespace {

class CouplingWindow : public AmpliroDialog
{
public:
    Preview *scene() const { return m_previewScene; }
    PreviewView *view() const { return m_previewView; }
    CustomButton *inPreviewButton() const { return m_inPreviewButton; }
    int previewTool() const { return m_previewTool; }
    ParameterControl *control(int key) const { return m_controlsByKey.value(key); }
    SettingsTreeWidget *userTree() const { return m_userTree; }
    void pushParametersToControls() { CopyCurrentParametersToControls(); }
};

QRectF cropOf(const FilterParameters &set)
{
    const double l = set.doubleValue(K::CropLeft);
    const double t = set.doubleValue(K::CropTop);
    return QRectF(l, t, set.doubleValue(K::CropRight) - l, set.doubleValue(K::CropBottom) - t);
}

void expectNear(const QRectF &actual, const QRectF &expected)
{
    EXPECT_NEAR(actual.left(), expected.left(), 1e-6);
    EXPECT_NEAR(actual.top(), expected.top(), 1e-6);
    EXPECT_NEAR(actual.width(), expected.width(), 1e-6);
    EXPECT_NEAR(actual.height(), expected.height(), 1e-6);
}

// One 4000 x 3000 photograph, its centre in the middle ("Crop Mode" 1), in
// a shown product window.
class CropCouplingTest : public WindowTest<CouplingWindow, ImageListHost>
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        UserSettingsKeys::write(UserSettingsKeys::CropMode, 1);
        id = host.add(4000, 3000);
        openActive();
    }

    // Output and crop as given, shown by every control.
    void setSizes(double width, double height, const QRectF &crop, int mode = RetargetMethod::CropAndResize)
    {
        FilterParameters &p = current();
        p.setValue(K::OriginalWidth, 4000);
        p.setValue(K::OriginalHeight, 3000);
        p.setValue(K::Width, width);
        p.setValue(K::Height, height);
        p.setValue(K::AutoRotate, false);
        p.setValue(K::RetargetMethod, mode);
        window->pushParametersToControls();
        window->sizeView()->UpdateForNewImageSelected();
        setCrop(crop);
    }
    void setCrop(const QRectF &crop)
    {
        const QList<QPair<int, double>> edges{{K::CropLeft, crop.left()},
                                              {K::CropTop, crop.top()},
                                              {K::CropRight, crop.right()},
                                              {K::CropBottom, crop.bottom()}};
        for (const auto &edge : edges) {
            current().setValue(edge.first, edge.second);
            window->cropRectangle()->SetValueWithKey(edge.first, edge.second);
        }
    }

    int id = -1;
};

} // namespace

TEST_F(CropCouplingTest, OnlyEditsReloadsThatChangeSizesAndTheAspectLinkMoveTheCrop)
{
    const QRectF leftHalf(0, 0, 0.5, 1);
    // A square output of a 4 : 3 photograph, centred.
    const QRectF square(0.125, 0, 0.75, 1);
    struct Case
    {
        ValueUpdateTrigger::source_type reason;
        bool moves;
        bool custom;
        QString presetName;
    };
    const Case cases[] = {
        {ValueUpdateTrigger::DirectUserAction, true, true, QStringLiteral("Custom")},
        {ValueUpdateTrigger::DisplayRefresh, false, false, QStringLiteral("Poster")},
        {ValueUpdateTrigger::Reload, true, false, QStringLiteral("Poster")},
        {ValueUpdateTrigger::ResolutionChange, false, true, QStringLiteral("Poster")},
        {ValueUpdateTrigger::AspectLink, true, false, QStringLiteral("Poster")},
    };
    AmpliroSizeView *view = window->sizeView();
    PresetGroupbox *presets = window->sizePresetBox();
    for (const Case &c : cases) {
        for (const bool width : {true, false}) {
            SCOPED_TRACE(testing::Message() << "reason " << c.reason << (width ? " width" : " height"));
            setSizes(3000, 3000, leftHalf);
            presets->MakeModeNotCustomWithName(QStringLiteral("Poster"));
            const int named = presets->currentReference().kind;
            ASSERT_NE(named, int(PresetKind::Custom));
            const ImageSize side(width ? 4000 : 3000, 3000, ImageSize::Pixels, 300, ImageSize::PixelsPerInch);
            if (width)
                emit view->PixelWidthChangedInUI(side, c.reason);
            else
                emit view->PixelHeightChangedInUI(side, c.reason);
            expectNear(window->cropRectangle()->crop(), c.moves ? square : leftHalf);
            expectNear(cropOf(current()), c.moves ? square : leftHalf);
            EXPECT_EQ(presets->currentReference().kind, c.custom ? int(PresetKind::Custom) : named);
            EXPECT_EQ(presets->currentReference().displayName, c.presetName);
        }
    }
}

TEST_F(CropCouplingTest, AWidthTypedInTheSizeViewRecentresACropOfOtherProportions)
{
    setSizes(4000, 3000, QRectF(0, 0, 1, 1));
    auto *field = window->sizeView()->findChild<QLineEdit *>(QStringLiteral("widthField"));
    ASSERT_TRUE(field);
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("2000"));
    QTest::keyClick(field, Qt::Key_Return);
    // 2000 x 3000 without the aspect link: the crop of that aspect, centred.
    expectNear(window->cropRectangle()->crop(), QRectF(0.25, 0, 0.5, 1));
    EXPECT_EQ(window->sizePresetBox()->currentReference().kind, PresetKind::Custom);

    // A crop drawn stays while a size typed keeps its proportions (in
    // Resize, the height follows the width).
    setSizes(4000, 3000, QRectF(0.5, 0.25, 0.4, 0.4), RetargetMethod::Proportional);
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("2000"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(current().doubleValue(K::Height), 1500.0);
    expectNear(window->cropRectangle()->crop(), QRectF(0.5, 0.25, 0.4, 0.4));
}

TEST_F(CropCouplingTest, TheInPreviewToolAndTheCropFollowTheMode)
{
    setSizes(4000, 3000, QRectF(0, 0, 1, 1));
    AmpliroModeSwitchView *modes = window->modeSwitch();
    QAbstractButton *cropAndResize = nullptr;
    QAbstractButton *resize = nullptr;
    for (QAbstractButton *button : modes->findChildren<QAbstractButton *>()) {
        if (button->text() == QStringLiteral("Crop && Resize"))
            cropAndResize = button;
        else if (button->text() == QStringLiteral("Resize"))
            resize = button;
    }
    ASSERT_TRUE(cropAndResize && resize);

    QTest::mouseClick(resize, Qt::LeftButton);
    EXPECT_EQ(current().intValue(K::RetargetMethod), RetargetMethod::Proportional);
    EXPECT_FALSE(window->inPreviewButton()->isEnabled());
    EXPECT_EQ(window->previewTool(), 0);
    EXPECT_FALSE(window->cropRectangle()->QGraphicsItem::isVisible());

    QTest::mouseClick(cropAndResize, Qt::LeftButton);
    EXPECT_TRUE(window->inPreviewButton()->isEnabled());
    EXPECT_TRUE(window->inPreviewButton()->isChecked());
    EXPECT_EQ(window->previewTool(), 1);
    EXPECT_TRUE(window->cropRectangle()->QGraphicsItem::isVisible());

    // Another tool hides the rectangle, in any mode.
    QTest::keyClick(window.get(), Qt::Key_H);
    EXPECT_FALSE(window->cropRectangle()->QGraphicsItem::isVisible());
}

// The table under the size fields names its source column after the mode
// the switch shows ("Crop" over the cut's size, "Original" over the whole
// photo's), however the mode came: a click, a step taken back with Ctrl+Z or
// done again with Ctrl+Y. At the photo's own size with the whole picture
// cut, a mode is all a step changes: no figure of the table moves.
TEST_F(CropCouplingTest, TheSizeTableNamesTheSourceOfTheModeShown)
{
    setSizes(4000, 3000, QRectF(0, 0, 1, 1));
    window->AddStepToUndoStack();
    AmpliroModeSwitchView *modes = window->modeSwitch();
    AmpliroResizeReportView *report = window->sizeView()->resizeReportView();
    QLabel *header = nullptr;
    for (QLabel *label : report->findChildren<QLabel *>())
        if (label->text() == QStringLiteral("Crop") || label->text() == QStringLiteral("Original"))
            header = label;
    ASSERT_TRUE(header);

    struct Step
    {
        const char *action;
        std::function<void()> act;
        int modeShown;
    };
    const auto click = [&](int mode) { return [&, mode] { QTest::mouseClick(modes->button(mode), Qt::LeftButton); }; };
    const auto key = [&](Qt::Key k) { return [&, k] { QTest::keyClick(window.get(), k, Qt::ControlModifier); }; };
    const Step steps[] = {
        {"Resize clicked", click(RetargetMethod::Proportional), RetargetMethod::Proportional},
        {"Ctrl+Z", key(Qt::Key_Z), RetargetMethod::CropAndResize},
        {"Ctrl+Y", key(Qt::Key_Y), RetargetMethod::Proportional},
        {"Stretch clicked", click(RetargetMethod::Stretch), RetargetMethod::Stretch},
        {"Ctrl+Z", key(Qt::Key_Z), RetargetMethod::Proportional},
        {"Ctrl+Z", key(Qt::Key_Z), RetargetMethod::CropAndResize},
        {"Crop && Resize clicked", click(RetargetMethod::CropAndResize), RetargetMethod::CropAndResize},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.action);
        step.act();
        // Whatever the step asked to be repainted is painted first.
        QCoreApplication::processEvents();
        ASSERT_EQ(modes->checkedMode(), step.modeShown);
        const bool crop = step.modeShown == RetargetMethod::CropAndResize;
        EXPECT_EQ(header->text().toStdString(), crop ? "Crop" : "Original");
    }
}

TEST_F(CropCouplingTest, SharpeningAndGrainActOnlyWhileTheImageGrows)
{
    struct Case
    {
        const char *name;
        double width, height;
        QRectF crop;
        int mode;
        bool enlarging;
    };
    const int stretch = RetargetMethod::Stretch;
    const int cropAndResize = RetargetMethod::CropAndResize;
    const Case cases[] = {
        {"smaller both ways", 2000, 1500, {0, 0, 1, 1}, stretch, false},
        {"same size", 4000, 3000, {0, 0, 1, 1}, stretch, false},
        {"wider only", 4001, 1000, {0, 0, 1, 1}, stretch, true},
        {"twice", 8000, 6000, {0, 0, 1, 1}, stretch, true},
        {"a quarter crop grown", 2500, 1500, {0, 0, 0.5, 0.5}, cropAndResize, true},
        {"a quarter crop kept", 2000, 1500, {0, 0, 0.5, 0.5}, cropAndResize, false},
        // Stretched, the crop is not used: the whole image is the source.
        {"a quarter crop stretched", 2500, 1500, {0, 0, 0.5, 0.5}, stretch, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        setSizes(c.width, c.height, c.crop, c.mode);
        window->OnUIParameterChanged(K::Width, c.width);
        EXPECT_EQ(window->control(K::SharpenAmount)->isEnabled(), c.enlarging);
        EXPECT_EQ(window->control(K::GrainAmount)->isEnabled(), c.enlarging);
    }

    // The focus had nowhere to go: the size view takes it. The window's own
    // focus child is read, which does not depend on the window staying
    // active on a busy machine.
    setSizes(8000, 6000, QRectF(0, 0, 1, 1), RetargetMethod::Stretch);
    window->OnUIParameterChanged(K::Width, 8000.0);
    if (QWidget *focus = QApplication::focusWidget())
        focus->clearFocus();
    if (QWidget *focus = window->focusWidget())
        focus->clearFocus();
    ASSERT_FALSE(QApplication::focusWidget());
    ASSERT_FALSE(window->focusWidget());
    setSizes(2000, 1500, QRectF(0, 0, 1, 1), RetargetMethod::Stretch);
    window->OnUIParameterChanged(K::Width, 2000.0);
    QWidget *focus = window->focusWidget();
    ASSERT_TRUE(focus);
    EXPECT_TRUE(focus == window->sizeView() || window->sizeView()->isAncestorOf(focus));
}

TEST_F(CropCouplingTest, AUserSettingKeepsACropOfItsAspectAndOtherwiseGetsTheCentredOne)
{
    struct Case
    {
        const char *name;
        QRectF crop;
        QRectF after;
    };
    const Case cases[] = {
        {"square already", {0.1, 0, 0.75, 1}, {0.1, 0, 0.75, 1}},
        {"within a ten-thousandth", {0.1, 0, 0.75002, 1}, {0.1, 0, 0.75002, 1}},
        // 3001 x 3000 pixels of the photo: the render's rounding, as other
        // photos of the selection keep such a cut.
        {"a pixel wider", {0.1, 0, 0.75025, 1}, {0.1, 0, 0.75025, 1}},
        {"three pixels wider", {0.1, 0, 0.75075, 1}, {0.125, 0, 0.75, 1}},
        {"whole image", {0, 0, 1, 1}, {0.125, 0, 0.75, 1}},
        {"too narrow", {0.2, 0, 0.5, 1}, {0.125, 0, 0.75, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        setSizes(3000, 3000, c.crop);
        emit window->userTree()->SettingLoadedFromControl();
        expectNear(cropOf(current()), c.after);
        expectNear(window->cropRectangle()->crop(), c.after);
    }
}

TEST_F(CropCouplingTest, ASizePresetThatLeavesTheSizeKeepsTheCropAndNamesTheImagesSetting)
{
    setSizes(3000, 3000, QRectF(0, 0, 0.75, 1));
    PresetGroupbox *presets = window->sizePresetBox();
    presets->MakeModeNotCustomWithName(QStringLiteral("Square 30 cm"));
    FilterParameters stored = host.parameters(id);
    stored.setValue(K::SettingModified, true);
    host.setParameters(id, stored);

    // Another box's preset changes nothing here.
    emit presets->PresetFinishedLoading(fourCC("xxxx"), false);
    expectNear(window->cropRectangle()->crop(), QRectF(0, 0, 0.75, 1));

    // The preset left the size as it was: the crop stays where it was
    // drawn (a preset that changes the size has it centred anew by the
    // size view's reload).
    emit presets->presetLoadStarting();
    emit presets->PresetFinishedLoading(K::DocumentSize, false);
    expectNear(window->cropRectangle()->crop(), QRectF(0, 0, 0.75, 1));
    EXPECT_EQ(host.parameters(id).value(K::SettingName).toString(), QStringLiteral("Square 30 cm"));
    EXPECT_FALSE(host.parameters(id).boolValue(K::SettingModified));
    emit presets->presetLoadFinished();
}

TEST_F(CropCouplingTest, ResizingTheCropKeepsThePartUnderTheViewsMiddleInPlace)
{
    setSizes(4000, 3000, QRectF(0, 0, 1, 1));
    const QSize output = GeneralFilter::instance()->outputSizeForCurrentImage();
    ASSERT_FALSE(output.isEmpty());
    // The output was twice as large before the crop was resized.
    window->scene()->setSceneRect(0, 0, 2 * output.width(), 2 * output.height());
    window->view()->setZoomLevel(0.25);
    window->view()->centerOn(output.width(), output.height());
    const double zoom = window->scene()->zoom();
    const QRect viewport = window->view()->viewport()->rect();
    const QPoint middle((viewport.width() - 1) / 2, (viewport.height() - 1) / 2);
    const QPointF p = window->view()->mapToScene(middle);

    emit window->cropRectangle()->CropRectangleSizeChanged();
    EXPECT_EQ(window->scene()->sceneRect(), QRectF(0, 0, output.width(), output.height()));
    EXPECT_DOUBLE_EQ(window->scene()->zoom(), zoom * 2);
    const QPointF centre = window->view()->mapToScene(middle);
    EXPECT_NEAR(centre.x(), (p.x() - 8) / 2, 2.0);
    EXPECT_NEAR(centre.y(), (p.y() - 8) / 2, 2.0);

    // No image, no output: the scene and zoom stay as they are.
    const QRectF scene = window->scene()->sceneRect();
    host.current = -1;
    emit window->cropRectangle()->CropRectangleSizeChanged();
    EXPECT_EQ(window->scene()->sceneRect(), scene);
    EXPECT_TRUE(std::isfinite(window->scene()->zoom()));
    EXPECT_DOUBLE_EQ(window->scene()->zoom(), zoom * 2);
}

namespace {

// The rule of the README ("Which size each photo gets"), with its own
// arithmetic: the largest part of the picture with the proportions of the
// output in whole pixels, centred (the middle, as "Crop Mode" 1 asks), in
// pixels of the picture.
QRectF centredCut(const QSize &own, const QSize &output)
{
    const double aspect = double(output.width()) / output.height();
    double w = own.width(), h = own.height();
    if (w / h > aspect)
        w = h * aspect;
    else
        h = w / aspect;
    return QRectF((own.width() - w) / 2, (own.height() - h) / 2, w, h);
}

// A cut has the output's proportions when, at its height, they give its
// width within a pixel and a half, or the other way round.
bool cutFits(const QRectF &cut, const QSizeF &output)
{
    // Exactly a pixel and a half is within, whatever the last bits of the
    // arithmetic say.
    constexpr double within = 1.5 + 1e-6;
    const double aspect = output.width() / output.height();
    return std::abs(cut.width() - cut.height() * aspect) <= within ||
           std::abs(cut.height() - cut.width() / aspect) <= within;
}

// A very wide photograph, 700 x 250 pixels.
class TinyOutputCropTest : public WindowTest<CouplingWindow, ImageListHost>
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        UserSettingsKeys::write(UserSettingsKeys::CropMode, 1);
        host.add(own.width(), own.height());
        openActive();
    }

    QAbstractButton *modeButton(const QString &text) const
    {
        for (QAbstractButton *button : window->modeSwitch()->findChildren<QAbstractButton *>())
            if (button->text() == text)
                return button;
        return nullptr;
    }
    void type(const char *field, const QString &text)
    {
        auto *line = window->sizeView()->findChild<QLineEdit *>(QLatin1String(field));
        ASSERT_TRUE(line) << field;
        line->setFocus();
        line->selectAll();
        QTest::keyClicks(line, text);
        QTest::keyClick(line, Qt::Key_Return);
    }
    // The photo's cut in its pixels, as the set shown holds it.
    QRectF cut() const
    {
        const QRectF c = cropOf(current());
        return QRectF(c.left() * own.width(), c.top() * own.height(), c.width() * own.width(),
                      c.height() * own.height());
    }
    QSizeF output() const { return QSizeF(current().doubleValue(K::Width), current().doubleValue(K::Height)); }

    const QSize own{700, 250};
};

} // namespace

// At a tiny output the whole pixels round the proportions by a few per
// cent: the cut centred for 60 x 21 pixels is no cut of 60 x 21.43. A
// resolution chosen in a print unit moves the pixels (the proportions of
// the size stay, those of its whole pixels do not): the cut is then judged
// as after any other action, and centred anew where it does not have the
// output's proportions, in "Resize" and in "Crop & Resize" alike. After
// each step the window holds the cut the README's rule gives.
TEST_F(TinyOutputCropTest, AResolutionChosenJudgesTheCutAsAnyOtherAction)
{
    struct Row
    {
        const char *mode;
        const char *width; // inches, at 300 pixels per inch
        const char *resolution;
    };
    const Row rows[] = {
        {"Resize", "0.2", "290"},         {"Resize", "0.2", "72"},         {"Resize", "0.67", "240"},
        {"Crop && Resize", "0.2", "290"}, {"Crop && Resize", "0.2", "72"}, {"Crop && Resize", "0.67", "240"},
        {"Crop && Resize", "0.67", "360"},
    };
    // The rule: a cut that has the output's proportions stays, another is
    // centred anew for the output's whole pixels. It starts as the whole
    // picture.
    QRectF model(QPointF(0, 0), QSizeF(own));
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.mode) + ", " + row.width + " in, then " + row.resolution + " pixels/inch");
        const auto settle = [&](const char *step) {
            const QSizeF size = output();
            if (!cutFits(model, size))
                model = centredCut(own, QSize(std::lround(size.width()), std::lround(size.height())));
            SCOPED_TRACE(step);
            const QRectF held = cut();
            EXPECT_NEAR(held.left(), model.left(), 0.01);
            EXPECT_NEAR(held.top(), model.top(), 0.01);
            EXPECT_NEAR(held.width(), model.width(), 0.01);
            EXPECT_NEAR(held.height(), model.height(), 0.01);
            // What the crop rectangle shows is the cut the photo holds.
            expectNear(window->cropRectangle()->crop(), cropOf(current()));
        };
        // Its own size at 300 pixels per inch, in inches (the cut of the
        // row before stays where it has the proportions of the photo).
        QAbstractButton *resize = modeButton(QStringLiteral("Resize"));
        QAbstractButton *cropAndResize = modeButton(QStringLiteral("Crop && Resize"));
        QAbstractButton *mode = modeButton(QString::fromLatin1(row.mode));
        ASSERT_TRUE(resize && cropAndResize && mode);
        auto *units = window->sizeView()->findChild<QComboBox *>(QStringLiteral("unitBox"));
        ASSERT_TRUE(units);
        units->setCurrentIndex(ImageSize::Pixels);
        type("resolutionField", QStringLiteral("300"));
        QTest::mouseClick(window->sizeView()->findChild<QPushButton *>(QStringLiteral("resetButton")), Qt::LeftButton);
        ASSERT_EQ(output(), QSizeF(own));
        units->setCurrentIndex(ImageSize::Inches);
        settle("own size");
        // A narrow output in "Crop & Resize" (the height stays 250
        // pixels), then "Resize": the largest size of the photo's
        // proportions inside it, its cut centred for its whole pixels.
        QTest::mouseClick(cropAndResize, Qt::LeftButton);
        type("widthField", QString::fromLatin1(row.width));
        ASSERT_NEAR(output().width(), QString::fromLatin1(row.width).toDouble() * 300, 1e-6);
        settle("a width typed");
        QTest::mouseClick(resize, Qt::LeftButton);
        settle("Resize");
        QTest::mouseClick(mode, Qt::LeftButton);
        settle(row.mode);
        const QSizeF typed = output();

        type("resolutionField", QString::fromLatin1(row.resolution));
        const QSizeF after = output();
        ASSERT_NE(after, typed);
        ASSERT_NEAR(after.width(), typed.width() * QString::fromLatin1(row.resolution).toDouble() / 300, 1e-6);
        settle("a resolution chosen");
    }
}
