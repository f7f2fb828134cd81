// A size being typed while a photograph arrives (a second start hands one
// over, a drop, Ctrl+O), with keys and clicks that come through the X
// server as a user's do: the entry is ended first, taken for the
// photographs it was typed for or refused with its reason, and the keys
// typed after the arrival make an entry of their own, however the keyboard
// left the field and came back. Before, the field was refilled with the
// new photograph's width, the cursor at its end, so that "20", a hand-over
// and "00" read "64000", and every photograph of the batch was saved at a
// width nobody typed; after a drop or the file dialog the value shown was
// not selected when the keyboard came back, and "12", Ctrl+O and "5" read
// "9005"; a photograph handed over while a dialog opened by a key was open
// (Ctrl+O's, the preferences) joined the selection with the entry still
// open, and took the value typed for the others once the dialog closed; a
// photograph dropped behind the preferences was refused.
#include "app/ImageIO.h"
#include "platform/MonotonicClock.h"
#include "ui/controls/AmpliroSizeView.h"
#include "ui/preview/PreviewView.h"
#include "BatchScenesFixture.h"
#include "WindowManagerSession.h"

#include <memory>

#include <QLineEdit>

#ifdef AMPLIRO_TEST_HAVE_XTEST

namespace {

constexpr std::uint32_t kTab = 0xff09;

class EntryWhilePhotosArriveTest : public BatchScenesTest
{
};

// What the README promises for a width typed in pixels: a whole number from
// 4 up is taken for the photographs selected when its entry ends; anything
// less (nothing typed, "2", "00") is taken for none.
bool taken(const QString &typed)
{
    return !typed.isEmpty() && typed.toInt() >= 4;
}

} // namespace

// Five photographs of 640 x 480, all selected, in Crop & Resize; the Width
// field clicked (its text selected) and "2000" typed, a sixth photograph
// handed over after 0 to 4 of its characters, the rest typed, Tab, Finish
// Batch. The part typed before the arrival is ended at the arrival: taken
// for the five (the sixth starts at its own size), or refused with its
// reason. The rest replaces the value the field shows and is an entry of
// its own for every photograph selected then, the sixth among them. The
// field never shows keys joined to a value the user did not type.
TEST_F(EntryWhilePhotosArriveTest, TheKeysTypedAroundAHandOverMakeNoWidthNobodyTyped)
{
    const QSize own(640, 480);
    const QString typing = QStringLiteral("2000");
    for (int split = 0; split <= typing.size(); ++split) {
        const QString before = typing.left(split);
        const QString after = typing.mid(split);
        SCOPED_TRACE("\"" + before.toStdString() + "\", a hand-over, \"" + after.toStdString() + "\"");
        QStringList batch;
        for (int i = 1; i <= 5; ++i)
            batch << photoFrom(i % 2 ? water : autumn, QStringLiteral("s%1-p%2.jpg").arg(split).arg(i), own);
        const QString added = photoFrom(autumn, QStringLiteral("s%1-p6.jpg").arg(split), own);
        const int code = run(batch, [&](FilterWindow *window, IHostAdapter *host) {
            auto *field = window->findChild<QLineEdit *>(QStringLiteral("widthField"));
            auto *view = window->findChild<AmpliroSizeView *>();
            ASSERT_TRUE(field && view);
            ASSERT_EQ(live().intValue(K::RetargetMethod), int(ImageResizeModes::CropAndResize));
            ASSERT_EQ(selectedRows(window).size(), 5);
            if (before.isEmpty()) {
                clickInto(field);
                selectAll(field);
            } else {
                typeOver(field, before);
            }
            ASSERT_NO_FATAL_FAILURE(handOver(added));
            ASSERT_TRUE(QTest::qWaitFor([&] { return strip(window)->count() == 6; }, kWaitMs));
            if (taken(before) || before.isEmpty()) {
                ASSERT_NO_FATAL_FAILURE(waitUntilShown(window, host, QFileInfo(added).fileName()));
                EXPECT_EQ(field->text(), QStringLiteral("640")) << "the new photograph's own width";
            } else {
                EXPECT_TRUE(view->refusalShown().startsWith(before + QStringLiteral(" pixels is too small")))
                    << view->refusalShown().toStdString();
                EXPECT_EQ(field->text(), QStringLiteral("640")) << "the width in use";
            }
            ASSERT_TRUE(field->hasFocus());
            if (!after.isEmpty()) {
                x.typeText(after);
                ASSERT_TRUE(QTest::qWaitFor([&] { return field->isModified() && field->text().size() >= after.size(); },
                                            kWaitMs));
                EXPECT_EQ(field->text(), after) << "keys joined to a value nobody typed";
            }
            x.typeKey(kTab);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !field->hasFocus(); }, kWaitMs));
            if (!after.isEmpty() && !taken(after)) {
                EXPECT_TRUE(view->refusalShown().startsWith(after + QStringLiteral(" pixels is too small")))
                    << view->refusalShown().toStdString();
            }
            ASSERT_TRUE(waitForPass(window));
            finish(window, QStringLiteral("arrival-while-typing-%1.png").arg(split));
        });
        EXPECT_EQ(code, 0);
        // The oracle: the first part, when taken, reaches the five; the rest,
        // when taken, reaches all six; otherwise each keeps its own width.
        for (int i = 0; i < 6; ++i) {
            int width = own.width();
            if (i < 5 && taken(before))
                width = before.toInt();
            if (taken(after))
                width = after.toInt();
            EXPECT_EQ(sizeOf(i < 5 ? batch.at(i) : added), std::to_string(width) + "x480") << "photograph " << i + 1;
        }
        if (HasFatalFailure())
            return;
    }
}

namespace {

// The window's clock, held still for a while: a photo handed over then
// arrives within the window's three seconds of its last switch however
// loaded the machine is.
class HeldClock : public MonotonicClock
{
public:
    qint64 milliseconds() const override { return m_held ? m_at : steady().milliseconds() - m_lost; }
    void hold()
    {
        m_at = milliseconds();
        m_held = true;
    }
    void release()
    {
        m_lost = steady().milliseconds() - m_at;
        m_held = false;
    }

private:
    bool m_held = false;
    qint64 m_at = 0;
    qint64 m_lost = 0;
};

enum class Field
{
    Width,
    Height,
    Resolution
};

// What comes between the two parts of the typing.
enum class Between
{
    // A second start hands a photograph over, three seconds after the last
    // switch of photographs.
    SecondStart,
    // The same, less than three seconds after a hand-over showed its
    // photograph: the new one waits in the strip.
    SecondStartSoonAfterASwitch,
    // A photograph dragged from a file manager and dropped on the preview;
    // a click on the window's title bar brings the keyboard back.
    Drop,
    // Ctrl+O and the file dialog; the window manager gives the window the
    // keyboard back once the photograph is shown.
    CtrlO,
    // An arrow key in the resolution field: its list's item next up or
    // down.
    ArrowUp,
    ArrowDown,
    // Ctrl+O, a second start while its file dialog is open (the photograph
    // waits in the strip), Escape on the dialog.
    SecondStartOverCtrlO,
    // The same, and the dialog opens a photograph of its own instead.
    SecondStartOverCtrlOOpening,
    // Ctrl+K, a second start while the preferences are open, Escape.
    SecondStartOverThePreferences,
    // Ctrl+K, a photograph dragged from another program's window and
    // dropped on the preview behind the preferences, Escape.
    DropOverThePreferences
};

struct Scene
{
    const char *name;
    Field field;
    Between between;
    // What is typed first.
    const char *first = "12";
    // What is typed once the keyboard is back, before Tab: nothing, or an
    // entry of its own.
    const char *then = "5";
};

std::ostream &operator<<(std::ostream &out, const Scene &scene)
{
    return out << scene.name;
}

const Scene scenes[] = {
    {"width_second_start", Field::Width, Between::SecondStart},
    {"height_second_start", Field::Height, Between::SecondStart},
    {"resolution_second_start", Field::Resolution, Between::SecondStart},
    {"width_second_start_soon_after_a_switch", Field::Width, Between::SecondStartSoonAfterASwitch},
    {"height_second_start_soon_after_a_switch", Field::Height, Between::SecondStartSoonAfterASwitch},
    {"resolution_second_start_soon_after_a_switch", Field::Resolution, Between::SecondStartSoonAfterASwitch},
    {"width_drop", Field::Width, Between::Drop},
    {"height_drop", Field::Height, Between::Drop},
    {"resolution_drop", Field::Resolution, Between::Drop},
    {"width_ctrl_o", Field::Width, Between::CtrlO},
    {"height_ctrl_o", Field::Height, Between::CtrlO},
    {"resolution_ctrl_o", Field::Resolution, Between::CtrlO},
    {"resolution_arrow_up", Field::Resolution, Between::ArrowUp},
    {"resolution_arrow_down", Field::Resolution, Between::ArrowDown},
    // The list's next item is the value typed: the field's text stays,
    // and is the list's now.
    {"resolution_arrow_down_onto_the_value_typed", Field::Resolution, Between::ArrowDown, "360"},
    // Only Tab after the dialog: the five keep the "12" typed for them, the
    // photographs added their own size. A resolution taken reaches the
    // photographs added as the shown photograph's own, so that only a key
    // typed after the dialog tells whether the entry had been ended.
    {"width_second_start_over_ctrl_o", Field::Width, Between::SecondStartOverCtrlO, "12", ""},
    {"height_second_start_over_ctrl_o", Field::Height, Between::SecondStartOverCtrlO, "12", ""},
    {"width_second_start_over_ctrl_o_then_a_key", Field::Width, Between::SecondStartOverCtrlO},
    {"height_second_start_over_ctrl_o_then_a_key", Field::Height, Between::SecondStartOverCtrlO},
    {"resolution_second_start_over_ctrl_o", Field::Resolution, Between::SecondStartOverCtrlO},
    {"width_second_start_over_ctrl_o_opening_a_photo", Field::Width, Between::SecondStartOverCtrlOOpening, "12", ""},
    {"height_second_start_over_ctrl_o_opening_a_photo", Field::Height, Between::SecondStartOverCtrlOOpening, "12",
     ""},
    {"resolution_second_start_over_ctrl_o_opening_a_photo", Field::Resolution, Between::SecondStartOverCtrlOOpening},
    {"width_second_start_over_the_preferences", Field::Width, Between::SecondStartOverThePreferences, "12", ""},
    // A width too small: refused at the arrival, with its reason.
    {"width_refused_second_start_over_ctrl_o", Field::Width, Between::SecondStartOverCtrlO, "2", ""},
    {"resolution_second_start_over_the_preferences", Field::Resolution, Between::SecondStartOverThePreferences},
    {"width_drop_over_the_preferences", Field::Width, Between::DropOverThePreferences, "12", ""},
    {"height_drop_over_the_preferences_then_a_key", Field::Height, Between::DropOverThePreferences},
    {"resolution_drop_over_the_preferences", Field::Resolution, Between::DropOverThePreferences},
};

// Keys typed around a photo's arrival, on a desktop with a window manager.
class KeysAroundAnArrivalTest : public BatchScenesOnADesktopTest, public ::testing::WithParamInterface<Scene>
{
protected:
    static double dpiOf(const QString &path)
    {
        ImageIO io;
        io.load(path);
        return io.dpiX;
    }
};

constexpr std::uint32_t kUp = 0xff52;
constexpr std::uint32_t kDown = 0xff54;

} // namespace

// Five photographs of 640 x 480, all selected, in Crop & Resize and pixels;
// a field clicked, its value selected, "12" typed; then a photograph of
// 900 x 700 arrives (or an arrow key picks from the resolution's list),
// also while a dialog opened by a key is open; "5" (or nothing), Tab,
// Finish Batch. The README: an arrival ends the entry first (the "12" is
// taken for the five, and the photographs added start at their own size),
// and a value the window puts into the field is selected, so that the next
// key replaces it: "5" is an entry of its own for every photograph
// selected, the new ones among them. No photograph is saved at a value
// nobody typed ("9005", "7005", "125", "3605"), nor at one typed for the
// others before it came.
TEST_P(KeysAroundAnArrivalTest, NoPhotoIsSavedAtAValueNobodyTyped)
{
    const Scene scene = GetParam();
    const QSize own(640, 480);
    const QSize newSize(900, 700);
    const QSize openedSize(800, 600);
    QStringList batch;
    for (int i = 1; i <= 5; ++i)
        batch << photoFrom(i % 2 ? water : autumn, QStringLiteral("p%1.jpg").arg(i), own);
    const bool arrives = scene.between != Between::ArrowUp && scene.between != Between::ArrowDown;
    const bool soon = scene.between == Between::SecondStartSoonAfterASwitch;
    const bool overADialog = scene.between == Between::SecondStartOverCtrlO ||
                             scene.between == Between::SecondStartOverCtrlOOpening ||
                             scene.between == Between::SecondStartOverThePreferences ||
                             scene.between == Between::DropOverThePreferences;
    const bool overThePreferences = scene.between == Between::SecondStartOverThePreferences ||
                                    scene.between == Between::DropOverThePreferences;
    const bool opening = scene.between == Between::SecondStartOverCtrlOOpening;
    // The photograph whose hand-over is the last switch before the soon
    // one; it is shown when the new one arrives.
    const QString switched = soon ? photoFrom(autumn, QStringLiteral("switched.jpg"), own) : QString();
    const QString added = arrives ? photoFrom(autumn, QStringLiteral("added.jpg"), newSize) : QString();
    // The photograph the file dialog opens after the hand-over.
    const QString opened = opening ? photoFrom(water, QStringLiteral("opened.jpg"), openedSize) : QString();
    const char *fieldName = scene.field == Field::Width    ? "widthField"
                            : scene.field == Field::Height ? "heightField"
                                                           : "resolutionField";
    const int key = scene.field == Field::Width    ? K::Width
                    : scene.field == Field::Height ? K::Height
                                                   : K::ResizedResolution;
    const double first = QString::fromLatin1(scene.first).toDouble();
    // The README: a width or height of fewer than 4 pixels is refused.
    const bool refused = scene.field != Field::Resolution && first < 4;
    const QString then = QString::fromLatin1(scene.then);
    HeldClock clock;
    const int code = run(batch, [&](FilterWindow *window, IHostAdapter *host) {
        auto *field = window->findChild<QLineEdit *>(QLatin1String(fieldName));
        ASSERT_TRUE(field);
        ASSERT_EQ(live().intValue(K::RetargetMethod), int(ImageResizeModes::CropAndResize));
        ASSERT_EQ(live().intValue(K::ResizeUnit), 0);
        if (soon) {
            window->setClock(&clock);
            ASSERT_NO_FATAL_FAILURE(handOver(switched));
            ASSERT_NO_FATAL_FAILURE(waitUntilShown(window, host, QFileInfo(switched).fileName()));
            clock.hold();
        } else if (arrives) {
            ASSERT_NO_FATAL_FAILURE(lookAMoment());
        }
        typeOver(field, QLatin1String(scene.first));
        // The five hold what was typed for them, the entry ended; or it
        // was refused, and none holds it.
        const auto fiveHoldWhatWasTyped = [&] {
            if (refused) {
                auto *view = window->findChild<AmpliroSizeView *>();
                ASSERT_TRUE(view);
                EXPECT_TRUE(view->refusalShown().startsWith(QString::fromLatin1(scene.first) +
                                                            QStringLiteral(" pixels is too small")))
                    << view->refusalShown().toStdString();
                for (const int id : host->imageIDs())
                    EXPECT_NE(host->parameters(id).doubleValue(key), first);
                return;
            }
            int five = 0;
            for (const int id : host->imageIDs()) {
                const QString name = QFileInfo(host->imageName(id)).fileName();
                if (!name.startsWith(QLatin1Char('p')))
                    continue;
                ++five;
                EXPECT_EQ(host->parameters(id).doubleValue(key), first) << name.toStdString();
            }
            EXPECT_EQ(five, 5);
        };
        QTimer answer;
        // The steps taken while the dialog is open: the hand-over, a look
        // at the window behind it, then Escape or the photograph opened.
        ModalSteps steps;
        bool dialogClosing = false;
        const auto whileTheDialogIsOpen = [&](QWidget *dialog) {
            if (scene.between == Between::DropOverThePreferences) {
                auto *preview = window->findChild<PreviewView *>();
                ASSERT_TRUE(preview);
                ASSERT_TRUE(dropFromAnotherProgram(preview->viewport(), added, dialog->frameGeometry(), [&] {
                    return host->imageCount() == int(batch.size()) + 1;
                }));
            } else {
                ASSERT_NO_FATAL_FAILURE(handOver(added, false));
            }
            ASSERT_TRUE(QTest::qWaitFor([&] { return host->imageCount() == int(batch.size()) + 1; }, kWaitMs));
            // The photograph added waits in the strip; the dialog still acts
            // on the photograph it was opened for, and the entry was ended
            // before the new one joined the selection.
            EXPECT_EQ(QFileInfo(host->imageName(host->currentImageID())).fileName().toStdString(), "p1.jpg");
            EXPECT_TRUE(dialog->isVisible());
            EXPECT_FALSE(field->isModified()) << "the entry \"" << field->text().toStdString() << "\" is not ended";
            fiveHoldWhatWasTyped();
            shoot(window, QStringLiteral("keys-around-%1-behind-the-dialog.png").arg(QLatin1String(scene.name)));
        };
        switch (scene.between) {
        case Between::SecondStart:
        case Between::SecondStartSoonAfterASwitch:
            ASSERT_NO_FATAL_FAILURE(handOver(added, false));
            break;
        case Between::Drop: {
            auto *preview = window->findChild<PreviewView *>();
            ASSERT_TRUE(preview);
            ASSERT_NO_FATAL_FAILURE(dropOnto(preview->viewport(), added));
            ASSERT_TRUE(QTest::qWaitFor([&] { return host->imageCount() == int(batch.size()) + 1; }, kWaitMs));
            // The user clicks the window's title bar: the window manager
            // gives the window the keyboard.
            const QRect frame = window->frameGeometry();
            ASSERT_GT(window->geometry().top() - frame.top(), 4) << "the window has no title bar";
            x.click(frame.center().x(), (frame.top() + window->geometry().top()) / 2);
            break;
        }
        case Between::CtrlO:
            // The window manager is late to give the window the keyboard
            // back when the dialog closes, as on a loaded machine: the
            // photograph is shown before.
            ASSERT_NO_FATAL_FAILURE(
                openWithCtrlO(window, answer, added, [&] { EXPECT_TRUE(windowManager->pause()); }));
            break;
        case Between::SecondStartOverCtrlO:
        case Between::SecondStartOverCtrlOOpening:
        case Between::SecondStartOverThePreferences:
        case Between::DropOverThePreferences: {
            steps.then([&] {
                QWidget *dialog = QApplication::activeModalWidget();
                const bool itsDialog = overThePreferences
                                           ? qobject_cast<QDialog *>(dialog) && !qobject_cast<QFileDialog *>(dialog)
                                           : qobject_cast<QFileDialog *>(dialog) != nullptr;
                if (!itsDialog || !dialog->isActiveWindow())
                    return false;
                whileTheDialogIsOpen(dialog);
                dialogClosing = true;
                if (opening && !HasFatalFailure()) {
                    auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
                    if (name) {
                        name->setText(opened);
                        QTest::keyClick(name, Qt::Key_Return);
                    }
                    EXPECT_TRUE(name) << "the file dialog has no name field";
                } else if (!HasFatalFailure()) {
                    x.typeKey(KeySym::Escape);
                }
                // A step that failed closes the dialog, so that the run ends.
                if (HasFatalFailure() && dialog->isVisible())
                    static_cast<QDialog *>(dialog)->reject();
                return true;
            });
            ASSERT_TRUE(waitForActiveWindow(window));
            x.typeKey(KeySym::Letter(overThePreferences ? 'k' : 'o'), true);
            ASSERT_TRUE(QTest::qWaitFor([&] { return steps.done() && !QApplication::activeModalWidget(); }, kWaitMs))
                << "the dialog did not open, or did not close";
            ASSERT_TRUE(dialogClosing);
            if (HasFatalFailure())
                return;
            break;
        }
        case Between::ArrowUp:
        case Between::ArrowDown: {
            auto *list = window->findChild<QComboBox *>(QStringLiteral("resolutionPresetBox"));
            ASSERT_TRUE(list);
            const int item = list->currentIndex();
            x.typeKey(scene.between == Between::ArrowUp ? kUp : kDown);
            ASSERT_TRUE(QTest::qWaitFor([&] { return list->currentIndex() != item; }, kWaitMs))
                << "the list has no item that way";
            break;
        }
        }
        if (arrives) {
            const int arrived = soon || opening ? 2 : 1;
            ASSERT_TRUE(QTest::qWaitFor([&] { return host->imageCount() == int(batch.size()) + arrived; }, kWaitMs));
            if (soon) {
                // The new photograph waits in the strip.
                EXPECT_EQ(QFileInfo(host->imageName(host->currentImageID())).fileName(),
                          QFileInfo(switched).fileName());
                clock.release();
            } else if (opening) {
                ASSERT_NO_FATAL_FAILURE(waitUntilShown(window, host, QFileInfo(opened).fileName()));
            } else if (overADialog) {
                // The photograph added behind the dialog still waits.
                ASSERT_NO_FATAL_FAILURE(waitUntilShown(window, host, QStringLiteral("p1.jpg")));
            } else {
                ASSERT_NO_FATAL_FAILURE(waitUntilShown(window, host, QFileInfo(added).fileName()));
            }
            if (scene.between == Between::CtrlO) {
                ASSERT_TRUE(windowManager->resume());
            }
            // The entry was ended first: the five hold the "12" typed for
            // them.
            fiveHoldWhatWasTyped();
        }
        ASSERT_TRUE(waitForActiveWindow(window));
        ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, kWaitMs))
            << "the field has no keyboard: "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nobody")
            << " has it";
        if (!then.isEmpty()) {
            x.typeText(then);
            ASSERT_TRUE(QTest::qWaitFor([&] { return field->isModified() && field->text().contains(then); }, kWaitMs));
            EXPECT_EQ(field->text().toStdString(), then.toStdString()) << "keys joined to a value nobody typed";
        }
        x.typeKey(KeySym::Tab);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !field->hasFocus(); }, kWaitMs));
        ASSERT_TRUE(waitForPass(window));
        finish(window, QStringLiteral("keys-around-%1.png").arg(QLatin1String(scene.name)));
    });
    EXPECT_EQ(code, 0);
    // The oracle, from the README's rule: the last size or resolution given
    // reaches the photographs selected when it was given; one added starts
    // at its own size with the resolution of the photograph shown. A width
    // or height typed gives a box of that side and the other side of the
    // photograph shown: the new one, unless it came within three seconds of
    // the last switch or behind a dialog, or the one the dialog opened.
    QStringList photos = batch;
    if (soon)
        photos << switched;
    if (arrives)
        photos << added;
    if (opening)
        photos << opened;
    const QSize shown = opening ? openedSize : arrives && !soon && !overADialog ? newSize : own;
    // Only the "12" typed before the arrival: the five hold it, in a box
    // with the other side of the first of them, shown when it was taken;
    // the photographs added keep their own size.
    const int last = then.isEmpty() ? int(first) : then.toInt();
    const QSize box = then.isEmpty() ? own : shown;
    for (const QString &photo : photos) {
        SCOPED_TRACE(QFileInfo(photo).fileName().toStdString());
        const QSize itsOwn = photo == added ? newSize : photo == opened ? openedSize : own;
        const bool keepsItsOwn = then.isEmpty() && (refused || !batch.contains(photo));
        const auto text = [](const QSize &size) {
            return std::to_string(size.width()) + "x" + std::to_string(size.height());
        };
        switch (scene.field) {
        case Field::Width:
            EXPECT_EQ(sizeOf(photo), text(keepsItsOwn ? itsOwn : QSize(last, box.height())));
            break;
        case Field::Height:
            EXPECT_EQ(sizeOf(photo), text(keepsItsOwn ? itsOwn : QSize(box.width(), last)));
            break;
        case Field::Resolution:
            EXPECT_EQ(sizeOf(photo), text(itsOwn));
            EXPECT_EQ(dpiOf(photo), double(last));
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scenes, KeysAroundAnArrivalTest, ::testing::ValuesIn(scenes),
                         [](const ::testing::TestParamInfo<Scene> &info) { return std::string(info.param.name); });

#endif
