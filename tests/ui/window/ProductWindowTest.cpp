// The product window: what it sets up at construction, its control page and
// its rules.
#include "filter/GeneralFilter.h"
#include "params/ParameterKeys.h"
#include "platform/UserSettingsKeys.h"
#include "ui/settings/PresetGroupbox.h"
#include "ui/settings/SettingsTreeWidget.h"
#include "ui/controls/AmpliroModeSwitchView.h"
#include "ui/controls/AmpliroPreferencesDialog.h"
#include "ui/controls/AmpliroSizeView.h"
#include "ui/controls/CustomSlider.h"
#include "ui/controls/IntSliderControl.h"
#include "ui/controls/IntSpinBox.h"
#include "ui/preview/InPreviewCropRectangle.h"
#include "ui/preview/Preview.h"
#include "ui/window/AmpliroDialog.h"
#include "ui/window/ControlLayoutWidget.h"
#include "ui/window/TabWidget.h"
#include "ImageListHost.h"
#include "WindowTestSupport.h"
#include "Patience.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

using ProductWindowTest = WindowTest<AmpliroDialog>;

} // namespace

TEST_F(ProductWindowTest, ANewWindowTurnsProgressivePreviewOffInItsFiltersGroup)
{
    UserSettingsKeys::write(UserSettingsKeys::UseProgressivePreview, true, QStringLiteral("Ampliro"));
    window.reset(new AmpliroDialog);
    EXPECT_EQ(QSettings().value(QStringLiteral("FilterDialog/Ampliro/Use Progressive Preview")), QVariant(false));
}

// OK and Save first end the entry of the field being typed into, also when
// clicked at once: a value the output can take is taken, then rendered or
// saved; one it cannot keep keeps the window open and saves nothing, and the
// field, which keeps the keyboard, shows the size in use again.
TEST_F(ProductWindowTest, OkAndSaveEndTheEntryOfTheFieldBeingTypedInto)
{
    host.bounds = Rect{0, 0, 4000, 3000};
    openActive();
    auto *width = window->findChild<QLineEdit *>(QStringLiteral("widthField"));
    auto *view = window->findChild<AmpliroSizeView *>();
    auto *ok = window->findChild<QPushButton *>(QStringLiteral("okButton"));
    auto *save = window->findChild<QPushButton *>(QStringLiteral("saveButton"));
    ASSERT_TRUE(width && view && ok && save);
    // What a save would write: the width at the moment it is asked for.
    QObject::disconnect(window.get(), &FilterWindow::SaveCurrentSettings, nullptr, nullptr);
    QList<double> saved;
    QObject::connect(window.get(), &FilterWindow::SaveCurrentSettings,
                     [&] { saved << current().doubleValue(ParameterKey::Width); });
    QSignalSpy closed(window.get(), &FilterWindow::mainWindowClosed);
    const auto type = [&](const char *text) {
        QTest::mouseClick(width, Qt::LeftButton);
        width->selectAll();
        QTest::keyClicks(width, QLatin1String(text));
    };
    const QString shown = width->text();
    const double before = current().doubleValue(ParameterKey::Width);
    for (QPushButton *button : {save, ok}) {
        SCOPED_TRACE(button->objectName().toStdString());
        type("200000");
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_TRUE(saved.isEmpty());
        EXPECT_EQ(closed.count(), 0);
        EXPECT_EQ(window->cancelledFlag(), 1);
        EXPECT_EQ(width->text(), shown);
        EXPECT_EQ(current().doubleValue(ParameterKey::Width), before);
        EXPECT_TRUE(width->hasFocus());
        EXPECT_TRUE(view->refusalShown().startsWith(QLatin1String("200000 pixels is too large")))
            << view->refusalShown().toStdString();
    }
    // The same through Ctrl+S and through OK's own slot (Return on OK).
    type("200000");
    QTest::keyClick(width, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(width->text(), shown);
    type("200000");
    window->OnOk();
    EXPECT_EQ(width->text(), shown);
    EXPECT_TRUE(saved.isEmpty());
    EXPECT_EQ(closed.count(), 0);

    type("3000");
    QTest::mouseClick(save, Qt::LeftButton);
    EXPECT_EQ(saved, QList<double>{3000});
    type("3500");
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(window->cancelledFlag(), 0);
    EXPECT_EQ(current().doubleValue(ParameterKey::Width), 3500);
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

class InterestCentreTest : public WindowTest<CentreWindow, ImageListHost>
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        window.reset(new CentreWindow);
    }
};

} // namespace

TEST_F(InterestCentreTest, CachedCentresStayAndMissingOnesAreComputedFromTheWholePicture)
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
        host.inputReads.clear();
        FilterParameters parameters;
        if (c.x.isValid()) {
            parameters.setValue(ParameterKey::SmartCropCenterX, c.x);
            parameters.setValue(ParameterKey::SmartCropCenterY, c.y);
        }
        const QPointF centre = window->InterestCenterForImage(big, parameters);
        if (c.computed) {
            EXPECT_EQ(host.inputReads, (QList<Rect>{Rect(0, 0, 4096, 2048)}));
            // Near the bright square of the test picture.
            EXPECT_NEAR(centre.x(), 0.8, 0.05);
            EXPECT_NEAR(centre.y(), 0.25, 0.05);
            EXPECT_DOUBLE_EQ(parameters.doubleValue(ParameterKey::SmartCropCenterX), centre.x());
            EXPECT_DOUBLE_EQ(parameters.doubleValue(ParameterKey::SmartCropCenterY), centre.y());
        } else {
            EXPECT_TRUE(host.inputReads.isEmpty());
            EXPECT_EQ(centre, QPointF(c.x.toDouble(), c.y.toDouble()));
        }
    }

    // The shown image is read as it is, never from the preview's copies.
    host.current = small;
    FilterParameters parameters;
    window->InterestCenterForImage(small, parameters);
    EXPECT_EQ(host.inputReads.last(), Rect(0, 0, 800, 600));
    EXPECT_TRUE(host.previewReads.isEmpty());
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
    EXPECT_TRUE(host.inputReads.isEmpty());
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
    EXPECT_TRUE(host.inputReads.isEmpty());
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
    using AmpliroDialog::UpdateForNewImageLoaded;
    // The set applied as a whole, as a paste gives it.
    void merge(const FilterParameters &source, FilterParameters &target, int id)
    {
        m_batchChange = BatchChange();
        m_batchChange.kind = BatchChange::Paste;
        m_batchChange.setting = source;
        m_batchChange.settingKnown = true;
        TransferParametersToImage(source, target, id);
        m_batchChange = BatchChange();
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

class BatchMergeTest : public WindowTest<MergeWindow, ImageListHost>
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        current = host.add(4000, 3000);
        other = host.add(2000, 1000);
        window.reset(new MergeWindow);
    }

    int current = -1;
    int other = -1;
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

TEST_F(BatchMergeTest, TheImagesCropStaysWhileItsProportionsStay)
{
    // Its crop, 1000 x 500 pixels of the picture, has the proportions of a
    // 4000 x 2000 output: kept.
    const FilterParameters wide = sizeSet(4000, 2000, 0, RetargetMethod::CropAndResize);
    FilterParameters same = target(2000, 1000);
    window->merge(wide, same, other);
    EXPECT_EQ(same.doubleValue(ParameterKey::Width), 4000.0);
    EXPECT_EQ(cropOf(same), QRectF(0.1, 0.2, 0.5, 0.5));

    const FilterParameters square = sizeSet(3000, 3000, 0, RetargetMethod::CropAndResize);

    // Re-centred at the new aspect around the image's own centre.
    FilterParameters changed = target(2000, 1000);
    window->merge(square, changed, other);
    const QRectF crop = cropOf(changed);
    EXPECT_NEAR(crop.left(), 0.0, 1e-9);
    EXPECT_NEAR(crop.top(), 0.0, 1e-9);
    EXPECT_NEAR(crop.width(), 0.5, 1e-9);
    EXPECT_NEAR(crop.height(), 1.0, 1e-9);
}

// A set that holds one side (a file written by hand) reaches the photo as
// it reaches the photo shown: its values, and a box of that side and the
// other side the photo had.
TEST_F(BatchMergeTest, ASetWithOneSideGivesThatSideAndItsValues)
{
    const struct
    {
        const char *name;
        int removed;
        int mode;
        QSizeF expected;
    } cases[] = {
        {"height only, Stretch", ParameterKey::Width, RetargetMethod::Stretch, {1500, 3000}},
        {"width only, Stretch", ParameterKey::Height, RetargetMethod::Stretch, {3000, 1000}},
        // A box of 3000 x 1000 fitted inside: the photo is 2:1.
        {"width only, Resize", ParameterKey::Height, RetargetMethod::Proportional, {2000, 1000}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FilterParameters source = sizeSet(3000, 3000, 0, c.mode);
        source.remove(c.removed);
        source.setValue(ParameterKey::SharpenAmount, 77);
        FilterParameters t = target(1500, 1000);
        window->merge(source, t, other);
        EXPECT_EQ(t.intValue(ParameterKey::SharpenAmount), 77);
        EXPECT_EQ(t.intValue(ParameterKey::RetargetMethod), c.mode);
        EXPECT_DOUBLE_EQ(t.doubleValue(ParameterKey::Width), c.expected.width());
        EXPECT_DOUBLE_EQ(t.doubleValue(ParameterKey::Height), c.expected.height());
    }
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
        EXPECT_EQ(t.value(ParameterKey::SettingName).toString(), QStringLiteral("Mine")) << "the set's own name";
    }
    EXPECT_EQ(host.opened, (QList<int>{other}));
}

// Photographs added to an open batch, with no size edited: the size view
// derives each new current photograph's own size and reports it, and every
// photograph already there keeps its own.
TEST_F(BatchMergeTest, AddedPhotographsLeaveTheSizesOfThoseThereAlone)
{
    host.images.clear();
    host.current = -1;
    const int first = host.add(1680, 1050);
    window.reset(new MergeWindow);
    window->InitializeUI();
    window->resize(1100, 800);
    window->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.parameters(first).doubleValue(ParameterKey::Width) == 1680; }, patient(7500)));
    const QRectF ownCrop(0.1, 0.1, 0.5, 0.5);
    FilterParameters mine = host.parameters(first);
    mine.setValue(ParameterKey::CropLeft, ownCrop.left());
    mine.setValue(ParameterKey::CropTop, ownCrop.top());
    mine.setValue(ParameterKey::CropRight, ownCrop.right());
    mine.setValue(ParameterKey::CropBottom, ownCrop.bottom());
    host.setParameters(first, mine);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const QList<int> added = host.addAndAnnounce({QSize(2560, 1600)});
        // The batch switches to the first photograph added (no more than
        // once in three seconds) and selects them all.
        if (host.currentImageID() != added.first())
            window->UpdateForNewImageLoaded(host.currentImageID(), added.first());
        ASSERT_EQ(host.currentImageID(), added.first());
        EXPECT_DOUBLE_EQ(GeneralFilter::instance()->parameters().doubleValue(ParameterKey::Width), 2560);
        const FilterParameters kept = host.parameters(first);
        EXPECT_DOUBLE_EQ(kept.doubleValue(ParameterKey::Width), 1680);
        EXPECT_DOUBLE_EQ(kept.doubleValue(ParameterKey::Height), 1050);
        EXPECT_EQ(cropOf(kept), ownCrop);
    }
    // An edit of something else reaches every selected photograph, each at
    // its own size.
    window->OnUIParameterChanged(ParameterKey::SharpenAmount, 33);
    for (const int id : host.imageIDs()) {
        const FilterParameters p = host.parameters(id);
        EXPECT_EQ(p.intValue(ParameterKey::SharpenAmount), 33) << id;
        EXPECT_DOUBLE_EQ(p.doubleValue(ParameterKey::Width), id == first ? 1680 : 2560) << id;
    }
}

namespace {

class PageWindow : public AmpliroDialog
{
public:
    ControlLayoutWidget *panel() const { return m_controlPanel; }
    TabWidget *page() const { return m_controlPage; }
    SettingsTreeWidget *factoryTree() const { return m_factoryTree; }
    SettingsTreeWidget *userTree() const { return m_userTree; }
    QGraphicsScene *scene() const { return m_previewScene; }
};

// What the page's control column holds, top to bottom: the class of each
// widget, with the title of a group box and the text of a button row.
QStringList columnContents(TabWidget *page)
{
    QStringList contents;
    QLayout *column = page->controlColumn();
    for (int i = 0; i < column->count(); ++i) {
        QLayoutItem *item = column->itemAt(i);
        if (QWidget *widget = item->widget()) {
            QString text = QString::fromLatin1(widget->metaObject()->className());
            if (auto *group = qobject_cast<QGroupBox *>(widget))
                text += QLatin1Char(':') + group->title();
            if (widget->isHidden())
                text += QStringLiteral(" (hidden)");
            contents << text;
        } else if (QLayout *row = item->layout()) {
            for (int j = 0; j < row->count(); ++j)
                if (auto *button = qobject_cast<QPushButton *>(row->itemAt(j)->widget()))
                    contents << QStringLiteral("button:") + button->text();
        }
    }
    return contents;
}

QStringList labelTexts(QWidget *widget)
{
    QStringList texts;
    for (QLabel *label : widget->findChildren<QLabel *>())
        if (!label->text().isEmpty())
            texts << label->text();
    return texts;
}

} // namespace

TEST_F(ProductWindowTest, TheControlPageHoldsTheProductsControlsInOrder)
{
    auto *product = new PageWindow;
    window.reset(product);
    window->InitializeUI();
    EXPECT_TRUE(product->panel()->isSingleColumn());
    EXPECT_EQ(columnContents(product->page()),
              (QStringList{"AmpliroModeSwitchView", "PresetGroupbox:", "QGroupBox:Enlargement Tuning",
                           "InPreviewCropRectangle (hidden)", "QGroupBox:Sharpening For Output Medium",
                           "button:Reset All Controls"}));
    // The crop rectangle is drawn in the preview, not on the page.
    ASSERT_TRUE(product->cropRectangle());
    EXPECT_EQ(product->cropRectangle()->scene(), product->scene());
    EXPECT_EQ(product->sizeView()->parentWidget(), product->sizePresetBox());
    EXPECT_TRUE(labelTexts(product->sizePresetBox()).contains(QStringLiteral("Document Size ")));

    const int W = product->modeSwitch()->sizeHint().width();
    for (QGroupBox *box : product->page()->findChildren<QGroupBox *>()) {
        if (box->parentWidget() != product->page()->widget())
            continue;
        EXPECT_EQ(box->minimumWidth(), W) << box->title().toStdString();
        EXPECT_EQ(box->maximumWidth(), W) << box->title().toStdString();
    }
    const int S = product->page()->verticalScrollBar()->sizeHint().width();
    EXPECT_GE(product->panel()->minimumWidth(), W + int(S * 1.4));

    // The two sliders, over 0 to 100; no texture or repair control.
    QStringList sliders;
    for (IntSliderControl *slider : product->findChildren<IntSliderControl *>()) {
        sliders << slider->slider()->caption();
        EXPECT_EQ(slider->intSpinBox()->minimum(), 0);
        EXPECT_EQ(slider->intSpinBox()->maximum(), 100);
        for (const int key : slider->keys())
            EXPECT_TRUE(key != ParameterKey::TextureAmount && key != ParameterKey::JpegRepairAmount);
    }
    EXPECT_EQ(sliders, (QStringList{"Sharpen Edges", "Add Grain"}));
    EXPECT_FALSE(window->findChild<QToolButton *>(QStringLiteral("uploadButton")));

    // Only the user's settings show; the factory tree is kept, hidden.
    EXPECT_FALSE(product->factoryTree()->isVisibleTo(window.get()));
    EXPECT_TRUE(product->userTree()->isVisibleTo(window.get()));
}

TEST_F(ProductWindowTest, ThePreferencesAreTheProductsAlreadyFilled)
{
    QSettings().setValue(QStringLiteral("FilterDialog/Crop Mode"), 1);
    auto *product = new PageWindow;
    window.reset(product);
    window->InitializeUI();
    struct Opener : PageWindow
    {
        using AmpliroDialog::CreatePreferencesDialog;
    };
    std::unique_ptr<PreferencesDialog> dialog(static_cast<Opener *>(product)->CreatePreferencesDialog());
    ASSERT_TRUE(qobject_cast<AmpliroPreferencesDialog *>(dialog.get()));
    bool found = false;
    for (QComboBox *box : dialog->findChildren<QComboBox *>())
        if (box->findText(QStringLiteral("Center Crop")) >= 0) {
            EXPECT_EQ(box->currentIndex(), 1);
            found = true;
        }
    EXPECT_TRUE(found);
}
