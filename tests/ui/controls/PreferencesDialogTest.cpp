// The preferences dialogs over empty and prepared user settings: what they
// show, what "OK" and "Cancel" write, the style pages and icons, and the
// product dialog's own group.
#include "ColorTestHost.h"
#include "ComboBoxDriver.h"
#include "ControlTestSupport.h"

#include "platform/UserSettingsKeys.h"
#include "ui/controls/AmpliroPreferencesDialog.h"
#include "ui/controls/ColorControl.h"
#include "ui/controls/ColorControlSwatch.h"
#include "ui/controls/IntSpinBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <QSettings>
#include <QSlider>

#include <memory>

namespace {

namespace Keys = UserSettingsKeys;

// The trailing space belongs to the text: rgbText(1, 2, 3) gives "RGB: 1 2 3 ". The tests compare
// it both with a colour control's toString() and with the string found in the settings, so the
// spacing must match exactly.
QString rgbText(int r, int g, int b)
{
    return QStringLiteral("RGB: %1 %2 %3 ").arg(r).arg(g).arg(b);
}

// Every key below the settings root, with its value, ColorHistory aside.
QMap<QString, QVariant> storedPreferences()
{
    // Settings objects of one process that name the same store see each other's changes at once,
    // so a fresh object here also sees what a dialog has just written. QMap keeps its keys sorted,
    // which lets two snapshots be compared as a whole.
    QSettings settings;
    QMap<QString, QVariant> values;
    for (const QString &key : settings.allKeys())
        if (!key.startsWith("ColorHistory/"))
            values.insert(key, settings.value(key));
    return values;
}

// A test puts values into QSettings if it needs them, calls open(), works the widgets found by
// their visible text or tool tip, and then reads widgets or settings back. The host of the base
// fixture stands in for the application: host.picks holds the colours that clicks on swatches
// receive, in order, and is filled before the click.
class PreferencesDialogTest : public ColorHostFixture
{
protected:
    void SetUp() override
    {
        // Qt needs its application object before the first widget is built, so this comes before
        // the base fixture's setup.
        widgetTestApplication();
        ColorHostFixture::SetUp();
    }
    void TearDown() override
    {
        // Left to the fixture's destructor, the dialog would outlive the base fixture's TearDown;
        // here it goes while the host is still in place.
        dialog.reset();
        ColorHostFixture::TearDown();
    }

    // Replaces an earlier dialog, which is destroyed once the new one has been built. The product
    // dialog gets an explicit loadPreferences(), while the plain one is expected to show the
    // stored values without it. A failed ASSERT_TRUE leaves this helper but not the calling test.
    void open(bool product = false)
    {
        if (product) {
            dialog = std::make_unique<AmpliroPreferencesDialog>(nullptr);
            dialog->loadPreferences();
        } else {
            dialog = std::make_unique<PreferencesDialog>(nullptr);
        }
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    }

    // Buttons and check boxes carry a "text" property and group boxes a "title", so one lookup
    // serves them all; a property that a class lacks reads as an empty string. The first match
    // wins, and hidden widgets are found too, which the visibility checks rely on. Without a match
    // the failure is recorded, the test goes on and the caller gets null.
    template <class W>
    W *find(const QString &text) const
    {
        for (W *w : dialog->findChildren<W *>())
            if (w->property("text").toString() == text || w->property("title").toString() == text)
                return w;
        ADD_FAILURE() << "no " << W::staticMetaObject.className() << " " << text.toStdString();
        return nullptr;
    }
    QCheckBox *box(const QString &text) const { return find<QCheckBox>(text); }
    QGroupBox *group(const QString &title) const { return find<QGroupBox>(title); }
    void click(const QString &button) { QTest::mouseClick(find<QPushButton>(button), Qt::LeftButton); }
    // Takes the first slider below the dialog, so this holds as long as the dialog has a single
    // one.
    QSlider *speed() const { return dialog->findChild<QSlider *>(); }
    IntSpinBox *gridSize() const { return dialog->findChild<IntSpinBox *>(); }
    // The style list is recognised by its five entries, which keeps it apart from other combo
    // boxes such as the crop list. A sixth style would make this return null.
    QComboBox *style() const
    {
        for (QComboBox *b : dialog->findChildren<QComboBox *>())
            if (b->count() == 5)
                return b;
        return nullptr;
    }
    // The colour controls are told apart by their tool tips. Unlike find(), this returns null
    // without recording a failure.
    ColorControl *colour(const QString &tip) const
    {
        for (ColorControl *c : dialog->findChildren<ColorControl *>())
            if (c->toolTip() == tip)
                return c;
        return nullptr;
    }
    // Asks the combo box for the icon anew on each call, so a redrawn icon is seen. Coordinates
    // run from 0 to 15 in the 16 by 16 image.
    QColor styleIconAt(int index, int x, int y) const
    {
        return style()->itemIcon(index).pixmap(16, 16).toImage().pixelColor(x, y);
    }

    // Holds either dialog; deleting the product dialog through this base pointer works because
    // QObject's destructor is virtual.
    std::unique_ptr<PreferencesDialog> dialog;
};

} // namespace

TEST_F(PreferencesDialogTest, EmptySettingsShowTheDefaults)
{
    for (bool hostCan : {false, true}) {
        SCOPED_TRACE(hostCan);
        // Set before open() so that the dialog is built against this host. The capability decides
        // whether the "Output in New Layer" box is enabled, not whether it is checked.
        host.newLayer = hostCan;
        open();
        EXPECT_EQ(speed()->value(), 50);
        EXPECT_TRUE(box("Allow network connection")->isChecked());
        EXPECT_TRUE(box("Use progressive preview")->isChecked());
        EXPECT_EQ(style()->currentIndex(), 0);
        EXPECT_EQ(style()->currentText(), "None");
        EXPECT_EQ(colour("Color 1")->color().toString(), rgbText(204, 204, 204));
        EXPECT_EQ(colour("Color 2")->color().toString(), rgbText(255, 255, 255));
        EXPECT_EQ(colour("Custom Matte Color")->color().toString(), rgbText(0, 255, 255));
        EXPECT_EQ(gridSize()->value(), 8);
        EXPECT_TRUE(box("Output in New Layer")->isChecked());
        EXPECT_EQ(box("Output in New Layer")->isEnabled(), hostCan);
        EXPECT_TRUE(group("Checkerboard")->isVisible());
        EXPECT_FALSE(group("Matte Color")->isVisible());
        EXPECT_EQ(dialog->windowTitle(), "Preferences");
        // Showing the defaults must not store them; they reach the settings with "OK".
        EXPECT_TRUE(storedPreferences().isEmpty());
    }
}

TEST_F(PreferencesDialogTest, OkWritesEveryShownValueAndCancelNothing)
{
    open();
    click("OK");
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    const QMap<QString, QVariant> expected = {
        {"Favor Speed Factor", 50},
        {"RSSFeed/Allow Network Connection", true},
        {"FilterDialog/Ampliro/Use Progressive Preview", true},
        {"FilterDialog/Custom Matte Color", rgbText(0, 255, 255)},
        {"FilterDialog/Preview Checkerboard Color 1", rgbText(204, 204, 204)},
        {"FilterDialog/Preview Checkerboard Color 2", rgbText(255, 255, 255)},
        {"FilterDialog/Preview Matte", 0},
        {"FilterDialog/Preview Checkerboard Size", 8},
        {"FilterDialog/Output On New Layer", true}};
    // The sorted key lists must be equal, so a key too many fails as well as a missing one. The
    // values are compared as text because a settings file may hand back "50" or "true" as strings
    // where the expected map holds a number or a bool.
    const QMap<QString, QVariant> written = storedPreferences();
    ASSERT_EQ(written.keys(), expected.keys());
    for (const QString &key : expected.keys())
        EXPECT_EQ(written[key].toString(), expected[key].toString()) << key.toStdString();

    // Everything changed, then "Cancel": what OK wrote stays.
    open();
    QTest::mouseClick(box("Allow network connection"), Qt::LeftButton);
    QTest::mouseClick(box("Use progressive preview"), Qt::LeftButton);
    speed()->setValue(90);
    gridSize()->setValue(20);
    // The pick has to be ready before the click, which asks for the colour at once.
    host.picks = {BFColor(1, 2, 3)};
    QTest::mouseClick(colour("Color 1")->swatch(), Qt::LeftButton);
    ASSERT_TRUE(chooseItem(style(), "White Matte"));
    click("Cancel");
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    // Both snapshots come from the settings, so they can be compared directly, types included.
    EXPECT_EQ(storedPreferences(), written);
}

TEST_F(PreferencesDialogTest, StoredValuesOutOfRangeAreClampedOrLeaveNoStyle)
{
    QSettings settings;
    // Each stored value lies outside what its widget accepts: 50 becomes 30 in the grid size box,
    // -3 becomes 0 on the slider, and 7 is no index in a list of five, which leaves the combo box
    // at -1.
    settings.setValue("FilterDialog/Preview Checkerboard Size", 50);
    settings.setValue("FilterDialog/Preview Matte", 7);
    settings.setValue("Favor Speed Factor", -3);
    settings.sync();
    open();
    EXPECT_EQ(gridSize()->value(), 30);
    EXPECT_EQ(speed()->value(), 0);
    EXPECT_EQ(style()->currentIndex(), -1);
    // Index -1 belongs to no style, so neither page may stay visible.
    EXPECT_FALSE(group("Checkerboard")->isVisible());
    EXPECT_FALSE(group("Matte Color")->isVisible());
    // "OK" writes what the widgets hold, not what was read, so the stored 50, 7 and -3 turn into
    // 30, -1 and 0.
    click("OK");
    QSettings after;
    EXPECT_EQ(after.value("FilterDialog/Preview Checkerboard Size").toInt(), 30);
    EXPECT_EQ(after.value("FilterDialog/Preview Matte").toInt(), -1);
    EXPECT_EQ(after.value("Favor Speed Factor").toInt(), 0);
}

TEST_F(PreferencesDialogTest, StylePagesAndIcons)
{
    open();
    ASSERT_TRUE(chooseItem(style(), "Custom Matte"));
    EXPECT_TRUE(group("Matte Color")->isVisible());
    EXPECT_TRUE(group("Matte Color")->isEnabled());
    EXPECT_FALSE(group("Checkerboard")->isVisible());
    // Entry 4 is the custom matte, and the middle of its icon shows the matte colour, here still
    // the default.
    EXPECT_EQ(styleIconAt(4, 8, 8), QColor(0, 255, 255));

    host.picks = {BFColor(200, 10, 10)};
    QTest::mouseClick(colour("Custom Matte Color")->swatch(), Qt::LeftButton);
    EXPECT_EQ(styleIconAt(4, 8, 8), QColor(200, 10, 10)) << "the icon follows the new colour";
    // The icon has a black outer edge and a white line inside it; the new colour must leave both
    // alone.
    EXPECT_EQ(styleIconAt(4, 0, 0), QColor(Qt::black));
    EXPECT_EQ(styleIconAt(4, 1, 1), QColor(Qt::white));

    ASSERT_TRUE(chooseItem(style(), "Black Matte"));
    EXPECT_FALSE(group("Matte Color")->isVisible());
    EXPECT_FALSE(group("Checkerboard")->isVisible());
    // Icons can be read without selecting their entries: 1 is the black matte and 2 a gray one.
    EXPECT_EQ(styleIconAt(1, 8, 8), QColor(Qt::black));
    EXPECT_EQ(styleIconAt(2, 8, 8), QColor(Qt::gray));
}

TEST_F(PreferencesDialogTest, ResetRestoresTheCheckerboardWithoutWriting)
{
    open();
    // The first pick goes to "Color 1" and the second to "Color 2", in the order of the clicks
    // below.
    host.picks = {BFColor(1, 2, 3), BFColor(4, 5, 6)};
    QTest::mouseClick(colour("Color 1")->swatch(), Qt::LeftButton);
    QTest::mouseClick(colour("Color 2")->swatch(), Qt::LeftButton);
    gridSize()->setValue(17);
    // The checkerboard icon has Color 1 at the upper right and Color 2 at the upper left. The
    // lower right, checked after the reset, repeats Color 2 as the diagonal of the pattern.
    EXPECT_EQ(styleIconAt(0, 10, 4), QColor(1, 2, 3));
    EXPECT_EQ(styleIconAt(0, 4, 4), QColor(4, 5, 6));

    click("Reset to Default");
    EXPECT_EQ(colour("Color 1")->color().toString(), rgbText(204, 204, 204));
    EXPECT_EQ(colour("Color 2")->color().toString(), rgbText(255, 255, 255));
    EXPECT_EQ(gridSize()->value(), 8);
    EXPECT_EQ(styleIconAt(0, 10, 4), QColor(204, 204, 204));
    EXPECT_EQ(styleIconAt(0, 4, 4), QColor(255, 255, 255));
    EXPECT_EQ(styleIconAt(0, 12, 12), QColor(255, 255, 255));
    // The reset changes the widgets and their icon; without "OK" nothing may be stored.
    EXPECT_TRUE(storedPreferences().isEmpty());
}

TEST_F(PreferencesDialogTest, ProgressivePreferenceLivesInTheFiltersGroup)
{
    QSettings settings;
    // A false directly under "FilterDialog" must have no effect: the box still shows its default.
    // The same name one group deeper is the one that counts.
    settings.setValue("FilterDialog/Use Progressive Preview", false);
    settings.sync();
    open();
    EXPECT_TRUE(box("Use progressive preview")->isChecked());
    settings.setValue("FilterDialog/Ampliro/Use Progressive Preview", false);
    settings.sync();
    // Reads the settings again into the dialog that is already open, without building a new one.
    dialog->loadPreferences();
    EXPECT_FALSE(box("Use progressive preview")->isChecked());
}

TEST_F(PreferencesDialogTest, ProductDialogShowsItsOwnGroupInsteadOfTheHiddenOnes)
{
    open(true);
    EXPECT_EQ(speed()->value(), 50);
    EXPECT_TRUE(speed()->isVisible());
    // These boxes still exist in the product dialog and are merely hidden, so find() returns them.
    EXPECT_FALSE(box("Use progressive preview")->isVisible());
    EXPECT_FALSE(box("Output in New Layer")->isVisible());
    EXPECT_TRUE(box("Allow network connection")->isVisible());
    EXPECT_TRUE(find<QPushButton>("Import")->isVisible());
    EXPECT_FALSE(group("Transparency Settings")->isVisible());
    // Stops the test here if the group is missing, since the next lines dereference it.
    ASSERT_TRUE(group("Ampliro"));
    EXPECT_TRUE(group("Ampliro")->isVisible());
    EXPECT_FALSE(box("Duplicate Before Resizing (Photoshop only)")->isChecked());
    // Searched within the group so that the style list elsewhere in the dialog cannot be picked
    // up.
    QComboBox *crop = group("Ampliro")->findChild<QComboBox *>();
    ASSERT_TRUE(crop);
    EXPECT_EQ(crop->currentText(), "Smart Crop");

    ASSERT_TRUE(chooseItem(crop, "Center Crop"));
    QTest::mouseClick(box("Duplicate Before Resizing (Photoshop only)"), Qt::LeftButton);
    click("OK");
    QSettings after;
    // "Center Crop" is entry 1. A missing key would read as 0, so the 1 proves that the choice was
    // written.
    EXPECT_EQ(after.value("FilterDialog/Crop Mode").toInt(), 1);
    EXPECT_TRUE(after.value("FilterDialog/Duplicate").toBool());
    EXPECT_EQ(after.value("FilterDialog/Preview Checkerboard Size").toInt(), 8)
        << "hidden preferences are written as they were read";
}

TEST_F(PreferencesDialogTest, ProductDialogTurnsTheProgressivePreviewOff)
{
    QSettings settings;
    // Stored as true first, because a missing key would also read as false after "OK". The crop
    // mode 5 matches no entry, so the list shows -1 and that is written back.
    settings.setValue("FilterDialog/Ampliro/Use Progressive Preview", true);
    settings.setValue("FilterDialog/Crop Mode", 5);
    settings.sync();
    open(true);
    QComboBox *crop = group("Ampliro")->findChild<QComboBox *>();
    EXPECT_EQ(crop->currentIndex(), -1);
    click("OK");
    QSettings after;
    EXPECT_FALSE(after.value("FilterDialog/Ampliro/Use Progressive Preview").toBool());
    EXPECT_EQ(after.value("FilterDialog/Crop Mode").toInt(), -1);
}

namespace {

// Counts the windows that come up while it watches.
class ShownWindows : public QObject
{
public:
    // A filter on the application object sees the events of all objects in the main thread, so
    // windows that the dialog creates by itself are noticed too.
    ShownWindows() { qApp->installEventFilter(this); }
    ~ShownWindows() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The widget test comes before the cast, which is valid for widgets only. The window test
        // leaves out child widgets, which get show events of their own. Class names are kept so
        // that a failure tells which window appeared.
        if (event->type() == QEvent::Show && watched->isWidgetType() && static_cast<QWidget *>(watched)->isWindow())
            names << watched->metaObject()->className();
        // False passes the event on, so watching does not change what the dialog does.
        return false;
    }
    QStringList names;
};

} // namespace

// Building a dialog, as the settings import does without showing it, brings
// up no window: one would take the activation from the user's window and
// leave its keys dead.
TEST_F(PreferencesDialogTest, BuildingTheDialogShowsNoWindow)
{
    for (const bool product : {false, true}) {
        // Declared before the dialog, so it watches the construction and, being destroyed last,
        // the destruction as well.
        ShownWindows shown;
        std::unique_ptr<PreferencesDialog> built;
        if (product)
            built = std::make_unique<AmpliroPreferencesDialog>(nullptr);
        else
            built = std::make_unique<PreferencesDialog>(nullptr);
        built->loadPreferences();
        EXPECT_EQ(shown.names, QStringList()) << product;
    }
}
