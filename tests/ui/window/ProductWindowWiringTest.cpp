// The product window's wiring: every connection its control page makes,
// Space in the size fields, and the reset that reaches the hidden factory
// tree.
#include "filter/GeneralFilter.h"
#include "ui/settings/PresetComboBox.h"
#include "ui/settings/PresetGroupbox.h"
#include "ui/settings/PresetReference.h"
#include "ui/settings/SettingsTreeWidget.h"
#include "params/ParameterKeys.h"
#include "platform/AppDataPaths.h"
#include "platform/UserSettingsKeys.h"
#include "ui/controls/AmpliroModeSwitchView.h"
#include "ui/controls/AmpliroResizeReportView.h"
#include "ui/controls/AmpliroSizeModel.h"
#include "ui/controls/AmpliroSizeView.h"
#include "ui/controls/ImageResizeModes.h"
#include "ui/controls/ResolutionComboBox.h"
#include "ui/controls/SizeLineEdit.h"
#include "ui/preview/InPreviewCropRectangle.h"
#include "ui/preview/Preview.h"
#include "ui/preview/PreviewView.h"
#include "ui/window/AmpliroDialog.h"
#include "ImageListHost.h"
#include "KeyReplay.h"
#include "ScopedEnvironment.h"
#include "WindowTestSupport.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidgetItem>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace K = ParameterKey;

namespace {

class WiredWindow : public AmpliroDialog
{
public:
    QStringList log;
    Preview *scene() const { return m_previewScene; }
    SettingsTreeWidget *factoryTree() const { return m_factoryTree; }
    SettingsTreeWidget *userTree() const { return m_userTree; }

protected:
    void LoadNeutralSettings() override
    {
        log << QStringLiteral("LoadNeutralSettings");
        AmpliroDialog::LoadNeutralSettings();
    }
};

QStringList labelTexts(QWidget *widget)
{
    QStringList texts;
    for (QLabel *label : widget->findChildren<QLabel *>())
        texts << label->text();
    return texts;
}

class ProductWindowWiringTest : public WindowTest<WiredWindow, ImageListHost>
{
protected:
    ProductWindowWiringTest() : factory(AppDataDirVariable, AMPLIRO_SOURCE_DIR "/resources/appdata") {}
    void SetUp() override
    {
        WindowTest::SetUp();
        UserSettingsKeys::write(UserSettingsKeys::CropMode, 1);
        id = host.add(4000, 3000);
        openActive();
    }
    // Sizes in the live parameters that no reload has shown yet.
    void unshownSizes(double width, double height)
    {
        current().setValue(K::OriginalWidth, 4000);
        current().setValue(K::OriginalHeight, 3000);
        current().setValue(K::AutoRotate, false);
        current().setValue(K::Width, width);
        current().setValue(K::Height, height);
    }
    double shownWidth() const { return window->sizeView()->sizeModel().widthPixels(); }

    ScopedEnvironment factory;
    int id = -1;
};

} // namespace

TEST_F(ProductWindowWiringTest, EveryConnectionOfTheControlPageReachesItsReceiver)
{
    WiredWindow &w = *window;
    qRegisterMetaType<ImageResizeModes::mode_type>("ImageResizeModes::mode_type");
    AmpliroSizeView *view = w.sizeView();
    AmpliroResizeReportView *report = view->resizeReportView();
    AmpliroModeSwitchView *modes = w.modeSwitch();
    PresetGroupbox *presets = w.sizePresetBox();
    InPreviewCropRectangle *crop = w.cropRectangle();
    ASSERT_TRUE(view && report && modes && presets && crop);
    QSignalSpy viewUndoSteps(view, &AmpliroSizeView::AddUndoStep);
    QSignalSpy viewValues(view, &AmpliroSizeView::ValueChanged);
    QSignalSpy modeReports(modes, &AmpliroModeSwitchView::ModeReport);
    // The size view reloads: it shows the new width of the parameters.
    int width = 1000;
    const auto reloadsTheSizeView = [&] {
        unshownSizes(++width, 750);
        return std::function<bool()>([&, expected = width] { return shownWidth() == expected; });
    };
    auto *emitter = static_cast<QObject *>(&w);

    struct Row
    {
        const char *connection;
        std::function<std::function<bool()>()> prepare;
        std::function<void()> emitSignal;
    };
    const Row rows[] = {
        {"currentImageChanged -> size view UpdateForNewImageSelected", reloadsTheSizeView,
         [&] { QMetaObject::invokeMethod(emitter, "currentImageChanged"); }},
        {"initialImageLoad -> size view InitialImageLoaded", reloadsTheSizeView,
         [&] { QMetaObject::invokeMethod(emitter, "initialImageLoad"); }},
        {"newImageLoaded -> size view UpdateForNewImageLoaded", reloadsTheSizeView,
         [&] { QMetaObject::invokeMethod(emitter, "newImageLoaded"); }},
        {"UndoOccured -> size view UpdateForUndo", reloadsTheSizeView, [&] { emit w.UndoOccured(); }},
        {"RedoOccured -> size view UpdateForRedo", reloadsTheSizeView, [&] { emit w.RedoOccured(); }},
        // The reload's end names the photo's set again in the title and
        // the box.
        {"size view ValueChangedWasInconsequential -> window ResetModifiedFlags",
         [&] {
             current().setValue(K::SettingName, QStringLiteral("Poster"));
             current().setValue(K::SettingModified, true);
             return std::function<bool()>([&] {
                 return w.windowTitle().endsWith(QStringLiteral(" | Poster (modified)")) &&
                        presets->comboBox()->currentText() == QStringLiteral("Poster*");
             });
         },
         [&] { emit view->ValueChangedWasInconsequential(); }},
        {"factory tree SettingLoadedFromControl -> size view UpdateFromNewFactorySetting", reloadsTheSizeView,
         [&] { emit w.factoryTree()->SettingLoadedFromControl(); }},
        {"custom tree SettingLoadedFromControl -> window UserSettingLoaded",
         [&] {
             unshownSizes(3000, 3000);
             current().setValue(K::CropLeft, 0.0);
             current().setValue(K::CropTop, 0.0);
             current().setValue(K::CropRight, 1.0);
             current().setValue(K::CropBottom, 1.0);
             // The crop of a square output, centred on the 4 : 3 image.
             return std::function<bool()>(
                 [&] { return qAbs(current().doubleValue(K::CropLeft) - 0.125) < 1e-9 && shownWidth() == 3000; });
         },
         [&] { emit w.userTree()->SettingLoadedFromControl(); }},
        {"mode switch ModeChanged -> size view and report UpdateMode",
         [&] {
             return std::function<bool()>([&] {
                 return view->sizeModel().mode() == ImageResizeModes::Stretch &&
                        labelTexts(report).contains(QStringLiteral("Original"));
             });
         },
         [&] { emit modes->ModeChanged(ImageResizeModes::Stretch); }},
        {"report NeedMode -> mode switch ModeRequested",
         [&] {
             modeReports.clear();
             return std::function<bool()>([&] { return modeReports.size() == 1; });
         },
         [&] { emit report->NeedMode(); }},
        {"mode switch ModeReport -> report UpdateMode",
         [&] {
             report->UpdateMode(ImageResizeModes::Stretch);
             return std::function<bool()>([&] { return labelTexts(report).contains(QStringLiteral("Crop")); });
         },
         [&] { emit modes->ModeReport(ImageResizeModes::CropAndResize); }},
        {"preset box PresetFinishedLoading -> size view PresetDidLoad and window PresetGroupboxFinishedLoading",
         [&] {
             viewUndoSteps.clear();
             presets->MakeModeNotCustomWithName(QStringLiteral("Poster"));
             return std::function<bool()>([&] {
                 return viewUndoSteps.size() >= 1 &&
                        host.parameters(id).value(K::SettingName).toString() == QStringLiteral("Poster");
             });
         },
         [&] { emit presets->PresetFinishedLoading(K::DocumentSize, false); }},
        {"crop rectangle CropRectangleSizeChanged -> window zoom and report",
         [&] {
             emit modes->ModeReport(ImageResizeModes::CropAndResize);
             unshownSizes(4000, 3000);
             current().setValue(K::CropLeft, 0.0);
             current().setValue(K::CropTop, 0.0);
             current().setValue(K::CropRight, 0.4);
             current().setValue(K::CropBottom, 0.5);
             w.scene()->setSceneRect(0, 0, 1, 1);
             return std::function<bool()>([&] {
                 const QSize out = GeneralFilter::instance()->outputSizeForCurrentImage();
                 return w.scene()->sceneRect() == QRectF(0, 0, out.width(), out.height()) &&
                        labelTexts(report).contains(QStringLiteral("1600"));
             });
         },
         [&] { emit crop->CropRectangleSizeChanged(); }},
        {"size view PixelWidthChangedInUI -> window WidthUIChanged",
         [&] {
             presets->MakeModeNotCustomWithName(QStringLiteral("Poster"));
             return std::function<bool()>(
                 [&] { return presets->currentReference().kind == PresetKind::Custom; });
         },
         [&] {
             emit view->PixelWidthChangedInUI(ImageSize(4000, 2000, ImageSize::Pixels, 300, 0),
                                              ValueUpdateTrigger::DirectUserAction);
         }},
        {"size view PixelHeightChangedInUI -> window HeightUIChanged",
         [&] {
             presets->MakeModeNotCustomWithName(QStringLiteral("Poster"));
             return std::function<bool()>(
                 [&] { return presets->currentReference().kind == PresetKind::Custom; });
         },
         [&] {
             emit view->PixelHeightChangedInUI(ImageSize(3000, 2000, ImageSize::Pixels, 300, 0),
                                               ValueUpdateTrigger::DirectUserAction);
         }},
        {"Reset All Controls clicked -> window LoadNeutralSettings",
         [&] {
             w.log.clear();
             return std::function<bool()>([&] { return w.log.contains(QStringLiteral("LoadNeutralSettings")); });
         },
         [&] {
             QTest::mouseClick(w.findChild<QPushButton *>(QStringLiteral("resetAllControlsButton")), Qt::LeftButton);
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.connection);
        const std::function<bool()> reached = row.prepare();
        ASSERT_FALSE(reached()) << "already true before the signal";
        row.emitSignal();
        EXPECT_TRUE(reached());
    }
}

TEST_F(ProductWindowWiringTest, SpaceInTheSizeFieldsShowsTheOriginalInsteadOfTypingABlank)
{
    AmpliroSizeView *view = window->sizeView();
    QList<QWidget *> fields;
    for (const char *name : {"widthField", "heightField", "resolutionField"})
        fields << view->findChild<SizeLineEdit *>(QLatin1String(name));
    fields << view->findChild<ResolutionComboBox *>();
    for (QWidget *field : fields) {
        ASSERT_TRUE(field);
        SCOPED_TRACE(field->objectName().toStdString());
        auto *line = qobject_cast<QLineEdit *>(field);
        field->setFocus();
        const QString before = line ? line->text() : QString();
        QTest::keyPress(field, Qt::Key_Space);
        EXPECT_TRUE(window->scene()->showsOriginal());
        EXPECT_TRUE(qApp->property("spaceKeyHeld").toBool());
        if (line)
            EXPECT_EQ(line->text(), before);
        QTest::keyRelease(field, Qt::Key_Space);
        EXPECT_FALSE(window->scene()->showsOriginal());
        EXPECT_FALSE(qApp->property("spaceKeyHeld").toBool());
    }

    // A held Space repeats nothing into the field.
    auto *width = view->findChild<SizeLineEdit *>(QStringLiteral("widthField"));
    width->setFocus();
    const QString shown = width->text();
    QTest::keyPress(width, Qt::Key_Space);
    QTest::simulateEvent(width, true, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
    EXPECT_EQ(width->text(), shown);
    QTest::keyRelease(width, Qt::Key_Space);

    // Other keys are typed as anywhere else, and within a value being
    // typed Space is typed too: "1 2" is refused as a whole when the entry
    // ends, never taken as 12.
    width->selectAll();
    QTest::keyClicks(width, QStringLiteral("1"));
    QTest::keyClick(width, Qt::Key_Space);
    QTest::keyClicks(width, QStringLiteral("2"));
    EXPECT_EQ(width->text(), QStringLiteral("1 2"));
    EXPECT_FALSE(window->scene()->showsOriginal());
    QTest::keyClick(width, Qt::Key_Return);
    EXPECT_EQ(width->text(), shown);
    EXPECT_TRUE(view->refusalShown().startsWith(QStringLiteral("1 2 is refused"))) << view->refusalShown().toStdString();
}

// Space pressed in a dialog of the window and held on once the dialog has
// gone: its release and repeats, an unmarked one (a release and a press of
// one moment) among them, reach whichever size field has the keyboard and
// show no original there, nor type a blank.
TEST_F(ProductWindowWiringTest, SpaceHeldFromADialogShowsNoOriginalFromTheSizeFields)
{
    AmpliroSizeView *view = window->sizeView();
    QList<QWidget *> fields;
    for (const char *name : {"widthField", "heightField", "resolutionField"})
        fields << view->findChild<SizeLineEdit *>(QLatin1String(name));
    fields << view->findChild<ResolutionComboBox *>();
    // The X server's moments, each field's later than the one before.
    unsigned long at = 100;
    for (QWidget *field : fields) {
        ASSERT_TRUE(field);
        SCOPED_TRACE(field->objectName().toStdString());
        {
            QDialog dialog(window.get());
            dialog.open();
            dialog.activateWindow();
            ASSERT_TRUE(waitForActiveWindow(&dialog));
            replayKey(dialog.windowHandle(), 'P', at, Qt::Key_Space, 65, QStringLiteral(" "));
        }
        window->activateWindow();
        ASSERT_TRUE(waitForActiveWindow(window.get()));
        field->setFocus();
        auto *line = qobject_cast<QLineEdit *>(field);
        const QString before = line ? line->text() : QString();
        const struct
        {
            char kind;
            unsigned long after;
        } held[] = {{'R', 660}, {'P', 660}, {'r', 700}, {'p', 700}, {'R', 740}, {'P', 740}, {'R', 800}};
        for (const auto &step : held) {
            SCOPED_TRACE(std::string(1, step.kind) + " " + std::to_string(step.after) + " ms after the press");
            replayKey(field, step.kind, at + step.after, Qt::Key_Space, 65, QStringLiteral(" "));
            EXPECT_FALSE(window->scene()->showsOriginal());
            EXPECT_FALSE(qApp->property("spaceKeyHeld").toBool());
            if (line) {
                EXPECT_EQ(line->text(), before);
            }
        }
        at += 10000;
    }
}

// Space pressed in the window and held while the keyboard is elsewhere (in
// a dialog the window opened, in another program) is let go there: once
// the keyboard is back, its repeats, marked or not, and its release do
// nothing in the window. Before, the press of an unmarked repeat (a release
// and a press of one moment) was taken for a new press of the window's own
// and showed the original again.
TEST_F(ProductWindowWiringTest, SpaceHeldWhileTheKeyboardWasElsewhereActsNoMoreWhenItComesBack)
{
    const struct
    {
        const char *name;
        std::function<void()> away;
    } aways[] = {
        {"a dialog the window opened",
         [this] {
             QDialog dialog(window.get());
             dialog.open();
             dialog.activateWindow();
             EXPECT_TRUE(waitForActiveWindow(&dialog));
         }},
        {"another program took the keyboard",
         [] {
             QEvent deactivate(QEvent::ApplicationDeactivate);
             QCoreApplication::sendEvent(qApp, &deactivate);
         }},
    };
    const auto shown = [this] { return window->scene()->showsOriginal() || qApp->property("spaceKeyHeld").toBool(); };
    // The X server's moments, each row later than the one before.
    unsigned long at = 100;
    for (const auto &away : aways) {
        SCOPED_TRACE(away.name);
        const auto replay = [&](char kind, unsigned long moment) {
            replayKey(window->windowHandle(), kind, moment, Qt::Key_Space, 65, QStringLiteral(" "));
        };
        window->activateWindow();
        ASSERT_TRUE(waitForActiveWindow(window.get()));
        replay('P', at);
        ASSERT_TRUE(shown()) << "the press did not show the original";
        away.away();
        window->activateWindow();
        ASSERT_TRUE(waitForActiveWindow(window.get()));
        EXPECT_FALSE(shown()) << "the original is still shown";
        const struct
        {
            char kind;
            unsigned long after;
        } held[] = {{'r', 660}, {'p', 660}, {'R', 700}, {'P', 700}, {'R', 740}, {'P', 740}, {'R', 800}};
        for (const auto &step : held) {
            SCOPED_TRACE(std::string(1, step.kind) + " " + std::to_string(step.after) + " ms after the press");
            replay(step.kind, at + step.after);
            EXPECT_FALSE(shown()) << "acted on";
        }
        at += 10000;
    }
}

TEST_F(ProductWindowWiringTest, ResetAllControlsLoadsTheNeutralSettingFromTheHiddenFactoryTree)
{
    ASSERT_FALSE(window->factoryTree()->isVisibleTo(window.get()));
    const int neutral = current().intValue(K::GrainAmount);
    window->OnUIParameterChanged(K::GrainAmount, neutral + 40);
    ASSERT_EQ(current().intValue(K::GrainAmount), neutral + 40);
    QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("resetAllControlsButton")), Qt::LeftButton);
    EXPECT_EQ(current().intValue(K::GrainAmount), neutral);
    // Loaded through the factory tree, which still selects it.
    QTreeWidgetItem *selected = window->factoryTree()->currentItem();
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->text(0), QStringLiteral("Factory Default"));
}
