// The filter window's small commands: online help, the about box, the
// preferences, the settings import and the choice of images to upload.
#include "app/UserMessage.h"
#include "WindowActivation.h"
#include "filter/GeneralFilter.h"
#include "filter/SettingDocument.h"
#include "ui/settings/ModalPrompts.h"
#include "ui/settings/SettingsTreeWidget.h"
#include "params/ParameterKeys.h"
#include "platform/ProductInfo.h"
#include "ui/controls/AmpliroPreferencesDialog.h"
#include "ui/preview/MultipleThumbnailsWidget.h"
#include "ui/window/AboutBox.h"
#include "ui/window/AmpliroDialog.h"
#include "ui/window/FilterWindow.h"
#include "ImageListHost.h"
#include "RecordingHostAdapter.h"
#include "ScopedEnvironment.h"
#include "WindowTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QComboBox>
#include <QDir>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// The ids have gaps on purpose: a result of 3, 5, 8 can come from imageIDs() but not from row
// numbers or from counting up to imageCount().
class ThreeImageHost : public RecordingHostAdapter
{
public:
    QList<int> imageIDs() override { return {3, 5, 8}; }
    int imageCount() override { return 3; }
    bool hasMultipleImages() override { return true; }
};

class CommandWindow : public FilterWindow
{
public:
    using FilterWindow::OnToFlickrClicked;
    // Help is called by its name at run time, so renaming it still compiles; the tests notice only
    // because the opener is then never asked.
    void help() { QMetaObject::invokeMethod(this, "Help"); }
};

class CommandsTest : public WindowTest<CommandWindow, ThreeImageHost>
{
protected:
    // The presenter goes in before the window is built, so a message raised during InitializeUI()
    // is recorded too. Each message gets its default answer, which keeps a test from waiting for a
    // user.
    void SetUp() override
    {
        WindowTest::SetUp();
        previousPresenter = setUserMessagePresenter([this](const UserMessage &message) {
            messages.push_back(message);
            return message.defaultAnswer();
        });
        window.reset(new CommandWindow);
        window->InitializeUI();
    }
    // The presenter captures this fixture, and the opener and launcher capture locals of a test
    // body that has already ended. All three outlive the window, so they are taken out here before
    // another test can call them.
    void TearDown() override
    {
        setUserMessagePresenter(previousPresenter);
        FilterWindow::setUrlOpener(nullptr);
        FilterWindow::setUploadLauncher(nullptr);
        WindowTest::TearDown();
    }

    UserMessagePresenter previousPresenter;
    std::vector<UserMessage> messages;
};

} // namespace

TEST_F(CommandsTest, HelpOpensTheDocumentationOrSaysWhichAddressFailed)
{
    QList<QUrl> asked;
    // The opener captures this by reference, so setting it to false later makes the same opener
    // fail without installing a new one.
    bool opens = true;
    FilterWindow::setUrlOpener([&](const QUrl &url) {
        asked << url;
        return opens;
    });
    window->help();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.first(), QUrl(ProductInfo::helpUrl()));
    EXPECT_TRUE(messages.empty());

    opens = false;
    window->help();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].title, QStringLiteral("Ampliro"));
    EXPECT_EQ(messages[0].text, QStringLiteral("Unable to open '%1'.").arg(ProductInfo::helpUrl()));
    EXPECT_EQ(messages[0].icon, QMessageBox::Warning);
    EXPECT_EQ(messages[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_EQ(messages[0].parent, window.get());
}

TEST_F(CommandsTest, AHostWithoutBatchesUploadsEveryImage)
{
    // Each launch adds one inner list, so the comparison below checks the number of launches as
    // well as the ids and their order.
    QList<QList<int>> launched;
    FilterWindow::setUploadLauncher([&](QWidget *, const QList<int> &ids) { launched << ids; });
    window->OnToFlickrClicked(false);
    EXPECT_EQ(launched, (QList<QList<int>>{{3, 5, 8}}));
}

namespace {

class BatchUploadWindow : public FilterWindow
{
public:
    using FilterWindow::OnToFlickrClicked;
    MultipleThumbnailsWidget *list() const { return m_batchList; }
};

using UploadTest = WindowTest<BatchUploadWindow, ImageListHost>;

} // namespace

TEST_F(UploadTest, ABatchUploadsItsSelectedImages)
{
    for (int i = 0; i < 3; ++i)
        host.add(400, 300);
    open();
    QTest::qWait(10); // the images are listed from the event loop
    ASSERT_EQ(window->list()->count(), 3);
    QList<QList<int>> launched;
    FilterWindow::setUploadLauncher([&](QWidget *, const QList<int> &ids) { launched << ids; });
    struct Case
    {
        QList<int> selectedRows;
        QList<int> ids;
    };
    // The rows equal the ids here because the host numbers its images from 0. With rows 0 and 2
    // selected, one launch carries ids 0 and 2. An empty selection still launches once, with an
    // empty list, and does not fall back to all images.
    for (const Case &c : {Case{{0, 2}, {0, 2}}, Case{{}, {}}, Case{{0, 1, 2}, {0, 1, 2}}}) {
        window->list()->setAllSelected(false);
        for (const int row : c.selectedRows) {
            window->list()->item(row)->setSelected(true);
        }
        launched.clear();
        window->OnToFlickrClicked(false);
        ASSERT_EQ(launched.size(), 1);
        // Sorted because the order in which the selection is reported is not part of what is
        // tested.
        QList<int> ids = launched.first();
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, c.ids);
    }
    // The launcher refers to the local list above, and this fixture has no TearDown of its own to
    // remove it.
    FilterWindow::setUploadLauncher(nullptr);
}

TEST_F(CommandsTest, TheAboutEntryOfTheHelpMenuRunsTheBoxUntilAClick)
{
    auto *help = window->findChild<QToolButton *>(QStringLiteral("toolbarHelpButton"));
    ASSERT_TRUE(help && help->menu());
    QAction *about = nullptr;
    for (QAction *action : help->menu()->actions())
        if (action->text() == QStringLiteral("About Ampliro..."))
            about = action;
    ASSERT_TRUE(about);
    bool wasModal = false;
    bool closed = false;
    // trigger() blocks while the box is open, so the checks must be queued beforehand; the timer
    // fires inside the box's own event loop. A failed ASSERT_TRUE in here leaves only the lambda,
    // not the test.
    QTimer::singleShot(50, [&] {
        auto *box = qobject_cast<AboutBox *>(QApplication::activeModalWidget());
        ASSERT_TRUE(box);
        wasModal = box->isModal() && box->parentWidget() == window.get();
        QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        closed = !box->isVisible();
    });
    about->trigger(); // returns once the box is closed
    EXPECT_TRUE(wasModal);
    EXPECT_TRUE(closed);
    // A box that was merely hidden would stay a child of the window and one more would pile up
    // with each opening.
    EXPECT_FALSE(window->findChild<AboutBox *>());
}

namespace {

class PreferencesWindow : public AmpliroDialog
{
public:
    // True only when both steps are outstanding. Call settle() first, or a redraw left over from
    // opening the window would pass for the one under test.
    bool redrawRequested() const { return !m_firstStepDone && !m_secondStepDone; }
    void settle() { m_firstStepDone = m_secondStepDone = true; }
    SettingsTreeWidget *userTree() const { return m_userTree; }
    using AmpliroDialog::CreatePreferencesDialog;
};

// Searches all descendants and returns the first whose text matches exactly, or null if there is
// none. A mnemonic ampersand in a label counts as part of its text.
template <typename T>
T *childWithText(QWidget *parent, const QString &text)
{
    for (T *child : parent->findChildren<T *>())
        if (child->text() == text)
            return child;
    return nullptr;
}

class PreferencesTest : public WindowTest<PreferencesWindow, ImageListHost>
{
protected:
    // The variable is set in the constructor so that it already holds when SetUp() builds the
    // window.
    PreferencesTest() : userData("XDG_DATA_HOME", dataHome.path().toUtf8()) {}
    void SetUp() override
    {
        WindowTest::SetUp();
        window.reset(new PreferencesWindow);
        window->InitializeUI();
        window->show();
        // Qt delivers window shortcuts only to the active window, so Ctrl+K would be lost without
        // this and the wait below.
        window->activateWindow();
        ASSERT_TRUE(waitForActiveWindow(window.get()));
    }
    void TearDown() override
    {
        setModalDialogRunner(nullptr);
        WindowTest::TearDown();
    }

    // Must stay declared before userData: the path is needed to set the variable, and in reverse
    // order the variable is restored before the directory is deleted.
    QTemporaryDir dataHome;
    ScopedEnvironment userData;
};

} // namespace

TEST_F(PreferencesTest, CtrlKRunsTheProductsPreferencesAndTheRunUsesThem)
{
    QPointer<QDialog> shown;
    // Takes the place of the modal loop: it operates the dialog itself and returns the result that
    // the click on OK has set.
    setModalDialogRunner([&](QDialog &dialog) {
        shown = &dialog;
        EXPECT_TRUE(qobject_cast<AmpliroPreferencesDialog *>(&dialog));
        dialog.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        // A click toggles the box, so the true expected after OnOk() depends on it starting
        // unchecked.
        QTest::mouseClick(childWithText<QCheckBox>(&dialog, QStringLiteral("Duplicate Before Resizing (Photoshop only)")),
                          Qt::LeftButton);
        // The crop box is recognised by one of its entries; findText() gives -1 for the other
        // boxes, which are left alone.
        for (QComboBox *box : dialog.findChildren<QComboBox *>())
            if (box->findText(QStringLiteral("Center Crop")) >= 0)
                box->setCurrentIndex(box->findText(QStringLiteral("Center Crop")));
        QTest::mouseClick(childWithText<QPushButton>(&dialog, QStringLiteral("OK")), Qt::LeftButton);
        return dialog.result();
    });
    window->settle();
    QTest::keyClick(window.get(), Qt::Key_K, Qt::ControlModifier);
    EXPECT_TRUE(shown.isNull()); // deleted once closed
    EXPECT_TRUE(window->redrawRequested());

    // The next crop is centred, and nothing is stored for it.
    const int id = host.add(640, 480);
    FilterParameters parameters;
    // The centre is given as fractions of the sides: 0.5 of 640 by 480 is the point 320, 240.
    EXPECT_EQ(window->InterestCenterForImage(id, parameters), QPointF(0.5, 0.5));
    EXPECT_FALSE(parameters.contains(ParameterKey::SmartCropCenterX));
    // OK carries the duplicate preference into the parameters it stores.
    window->OnOk();
    EXPECT_EQ(GeneralFilter::instance()->parameters().value(ParameterKey::DuplicateImage), QVariant(true));
}

TEST_F(PreferencesTest, ACancelledDialogStillRedrawsAndImportsReachTheUserTree)
{
    // Stored before Ctrl+K, so that the dialog finds it when its controls are filled.
    QSettings().setValue(QStringLiteral("FilterDialog/Crop Mode"), 1);
    int runs = 0;
    setModalDialogRunner([&](QDialog &dialog) {
        ++runs;
        // Filled from the stored preferences.
        for (QComboBox *box : dialog.findChildren<QComboBox *>())
            if (box->findText(QStringLiteral("Center Crop")) >= 0)
                EXPECT_EQ(box->currentIndex(), 1);
        // An import from inside the dialog added a setting.
        FilterParameters set = GeneralFilter::instance()->parameters();
        set.setValue(ParameterKey::LocalizedNames, QVariantMap{{QStringLiteral("en_US"), QStringLiteral("Imported")}});
        const QString folder = GeneralFilter::instance()->UserSettingsFolder() + QStringLiteral("/Ampliro");
        QDir().mkpath(folder);
        EXPECT_TRUE(writeSettingFile(folder + QStringLiteral("/Imported.f1s"), set, QStringLiteral("Ampliro")));
        // The file must be on disk before the signal, which is what tells the window to look for
        // new settings. The cast is unchecked and relies on Ctrl+K running a PreferencesDialog.
        emit static_cast<PreferencesDialog &>(dialog).newUserSettingsAdded();
        return int(QDialog::Rejected);
    });
    window->settle();
    QTest::keyClick(window.get(), Qt::Key_K, Qt::ControlModifier);
    // Without this count, a runner that was never called would skip its own expectations
    // unnoticed.
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(window->redrawRequested());
    // Exactly one match: the import survives the rejected dialog and is not listed twice.
    EXPECT_EQ(window->userTree()->findItems(QStringLiteral("Imported"), Qt::MatchExactly).size(), 1);
}
