// The fixture of the batch scenes on real photographs: user settings and a
// size preset as a user saves them, a run of the program's window, and the
// clicks and keys of a user on its tree, strip, fields and buttons.
#pragma once

#include "filter/GeneralFilter.h"
#include "filter/IHostAdapter.h"
#include "filter/SettingDocument.h"
#include "params/ParameterKeys.h"
#include "shell/StandaloneHostApplication.h"
#include "ui/controls/AmpliroModeSwitchView.h"
#include "ui/controls/ImageResizeModes.h"
#include "ui/preview/MultipleThumbnailsWidget.h"
#include "ui/settings/PresetComboBox.h"
#include "ui/settings/PresetGroupbox.h"
#include "ui/settings/SettingsTreeWidget.h"
#include "Patience.h"
#include "PhotographWindowTest.h"
#include "WindowDriving.h"
#include "WindowManagerSession.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <deque>
#include <functional>
#include <memory>

namespace K = ParameterKey;

inline FilterParameters live()
{
    return GeneralFilter::instance()->parameters();
}

// What a user does in the menus and dialogs that run event loops of their
// own: each step, in turn, waits until it can act (its menu or dialog is
// up) and acts once, from a timer that runs in those loops too. A step
// that cannot act within the suite's patience fails, and the menu and the
// dialog open then are closed with the steps left: the test's own waits,
// which a menu's or dialog's loop keeps from ever looking at their
// deadlines, then end, where the case would otherwise hang until its time
// limit with nothing said.
class ModalSteps
{
public:
    ModalSteps()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const char *popup = QApplication::activePopupWidget()
                                    ? QApplication::activePopupWidget()->metaObject()->className()
                                    : "-";
            const char *modal = QApplication::activeModalWidget()
                                    ? QApplication::activeModalWidget()->metaObject()->className()
                                    : "-";
            if (qEnvironmentVariableIsSet("AMPLIRO_SCENE_VERBOSE"))
                std::fprintf(stderr, "modal step: popup %s, modal %s\n", popup, modal);
            if (m_steps.empty())
                return;
            if (m_steps.front()()) {
                m_steps.pop_front();
                ++m_taken;
                m_waiting.start();
            } else if (m_waiting.elapsed() > patient(30000)) {
                ADD_FAILURE() << "step " << m_taken + 1 << " in a menu or dialog could not act in "
                              << m_waiting.elapsed() / 1000 << " s (popup " << popup << ", modal " << modal
                              << ")";
                m_steps.clear();
                if (QWidget *open = QApplication::activePopupWidget())
                    open->close();
                if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
                    dialog->reject();
            }
        });
        m_waiting.start();
        m_timer.start(50);
    }
    // step returns true once it has acted.
    void then(std::function<bool()> step) { m_steps.push_back(std::move(step)); }
    bool done() const { return m_steps.empty(); }

private:
    QTimer m_timer;
    QElapsedTimer m_waiting;
    int m_taken = 0;
    std::deque<std::function<bool()>> m_steps;
};

// The width over the height of the picture in a strip item's icon. The icon
// centres the picture in its square and outlines it in black, a line that
// shows above and to the left of it; the picture is as far from the other
// two sides.
inline double pictureAspect(MultipleThumbnailsWidget *strip, int row)
{
    const QIcon icon = strip->item(row)->icon();
    const QList<QSize> sizes = icon.availableSizes();
    if (sizes.isEmpty())
        return 0.0;
    const QImage shown = icon.pixmap(sizes.first()).toImage().convertToFormat(QImage::Format_ARGB32);
    // The base's rounded edge around the square is transparent.
    const auto black = [&](int x, int y) {
        const QRgb p = shown.pixel(x, y);
        return qAlpha(p) == 255 && qRed(p) < 12 && qGreen(p) < 12 && qBlue(p) < 12;
    };
    int top = 0;
    while (top < shown.height() / 2 && !black(shown.width() / 2, top))
        ++top;
    int left = 0;
    while (left < shown.width() / 2 && !black(left, shown.height() / 2))
        ++left;
    const int width = shown.width() - 2 * (left + 1);
    const int height = shown.height() - 2 * (top + 1);
    return height > 0 ? double(width) / height : 0.0;
}

class BatchScenesTest : public PhotographWindowTest
{
protected:
    void SetUp() override
    {
        PhotographWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // A user setting and a user size preset of 1000 x 625 pixels, as a
        // user saves them.
        const QString settings = userAppDataPath() + QLatin1Char('/') + GeneralFilter::settingsSubfolder();
        ASSERT_TRUE(QDir().mkpath(settings + QStringLiteral("/Ampliro")));
        ASSERT_TRUE(QDir().mkpath(settings + QStringLiteral("/Size-Presets")));
        FilterParameters web;
        web.setValue(K::Width, 1000.0);
        web.setValue(K::Height, 625.0);
        web.setValue(K::ResizeUnit, 0);
        web.setValue(K::AutoRotate, false);
        web.setValue(K::ResizedResolution, 300.0);
        FilterParameters setting = web;
        setting.setValue(K::RetargetMethod, int(ImageResizeModes::Proportional));
        names(setting, QStringLiteral("Web 1000"));
        ASSERT_TRUE(writeSettingFile(settings + QStringLiteral("/Ampliro/Web 1000.f1s"), setting,
                                     QStringLiteral("Ampliro")));
        names(web, QStringLiteral("Web 1000 px"));
        ASSERT_TRUE(writeSettingFile(settings + QStringLiteral("/Size-Presets/Web 1000 px.f1s"), web,
                                     QStringLiteral("Size-Presets")));
    }

    static void names(FilterParameters &set, const QString &name)
    {
        set.setValue(K::LocalizedNames, QVariantMap{{QStringLiteral("en_US"), name}});
        set.setValue(K::LocalizedCategories, QVariantMap{{QStringLiteral("en_US"), QString()}});
        set.setValue(K::LocalizedDescriptions, QVariantMap{{QStringLiteral("en_US"), QString()}});
    }

    // Starts the program on the photographs, lets steps drive its window
    // from the moment its preview is drawn, and returns the run's exit code.
    int run(const QStringList &photos, const std::function<void(FilterWindow *, IHostAdapter *)> &steps)
    {
        Arguments args(photos);
        StandaloneHostApplication app(args.argc, args.argv());
        const LoopResult result = runLoop(app,
                                          closingOnFailure([&](FilterWindow *window) {
                                              waitForPreview(window);
                                              if (!HasFatalFailure())
                                                  steps(window, app.hostAdapter());
                                          }),
                                          kRunWatchdogMs);
        return result.code;
    }

    // The program's window on the files, from the moment it is shown and
    // active (a window without a photo draws no preview pass to wait for).
    int runWindow(const QStringList &files, const std::function<void(FilterWindow *, IHostAdapter *)> &steps)
    {
        Arguments args(files);
        StandaloneHostApplication app(args.argc, args.argv());
        return runLoop(app,
                       closingOnFailure([&](FilterWindow *window) {
                           window->resize(1366, 720);
                           ASSERT_TRUE(QTest::qWaitFor([&] { return window->width() == 1366; }, kWaitMs));
                           window->activateWindow();
                           ASSERT_TRUE(waitForActiveWindow(window));
                           steps(window, app.hostAdapter());
                       }),
                       kRunWatchdogMs)
            .code;
    }

    // Clicks the setting of that name in the factory or the user tree.
    void clickSetting(FilterWindow *window, bool user, const QString &name)
    {
        SettingsTreeWidget *tree = nullptr;
        for (SettingsTreeWidget *t : window->findChildren<SettingsTreeWidget *>())
            if (t->isUserTree() == user)
                tree = t;
        ASSERT_TRUE(tree);
        const QList<QTreeWidgetItem *> found = tree->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_FALSE(found.isEmpty()) << name.toStdString();
        tree->scrollToItem(found.first());
        clickAt(tree->viewport(), tree->visualItemRect(found.first()).center());
    }

    static bool waitForPass(FilterWindow *window) { return waitForFinishedPass(window->findChild<Preview *>()); }

    // Clicks the user setting's item in the User Settings tree and waits
    // until the window shows it.
    void clickUserSetting(FilterWindow *window, const QString &name)
    {
        SettingsTreeWidget *tree = nullptr;
        for (SettingsTreeWidget *t : window->findChildren<SettingsTreeWidget *>())
            if (t->isVisible())
                tree = t;
        ASSERT_TRUE(tree);
        const QList<QTreeWidgetItem *> found = tree->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_FALSE(found.isEmpty()) << name.toStdString();
        tree->scrollToItem(found.first());
        clickAt(tree->viewport(), tree->visualItemRect(found.first()).center());
        ASSERT_TRUE(QTest::qWaitFor([&] { return live().value(K::SettingName).toString() == name; }, kWaitMs));
        ASSERT_TRUE(waitForPass(window));
    }

    // Waits until the photograph of that file name is the one shown, and
    // its preview drawn.
    void waitUntilShown(FilterWindow *window, IHostAdapter *host, const QString &fileName)
    {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return QFileInfo(host->imageName(host->currentImageID())).fileName() == fileName; }, kWaitMs))
            << fileName.toStdString() << " is not shown";
        ASSERT_TRUE(waitForPass(window));
    }

    // Clicks a thumbnail of the batch strip and waits until its photograph
    // is shown.
    void clickThumbnail(FilterWindow *window, int row)
    {
        auto *strip = window->findChild<MultipleThumbnailsWidget *>();
        ASSERT_TRUE(strip);
        strip->scrollToItem(strip->item(row));
        clickAt(strip->viewport(), strip->visualItemRect(strip->item(row)).center());
        ASSERT_TRUE(QTest::qWaitFor([&] { return strip->currentRow() == row; }, kWaitMs));
        ASSERT_TRUE(waitForPass(window));
    }

    // Types the width into its field and ends the entry with Return.
    void typeWidth(FilterWindow *window, const QString &width)
    {
        auto *field = window->findChild<QLineEdit *>(QStringLiteral("widthField"));
        ASSERT_TRUE(field);
        typeOver(field, width);
        x.typeKey(KeySym::Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return live().doubleValue(K::Width) == width.toDouble(); }, kWaitMs));
        ASSERT_TRUE(waitForPass(window));
    }

    void clickButton(FilterWindow *window, const char *name)
    {
        auto *button = window->findChild<QPushButton *>(QLatin1String(name));
        ASSERT_TRUE(button) << name;
        click(button);
    }

    // Picks the entry of the combo box's list: a click opens it, the arrow
    // keys walk to the entry, Return takes it.
    void choose(QComboBox *box, const QString &text)
    {
        const int index = box->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        click(box);
        ASSERT_TRUE(QTest::qWaitFor([&] { return box->view()->isVisible(); }, kWaitMs));
        const int from = box->view()->currentIndex().row();
        for (int i = from; i < index; ++i)
            x.typeKey(0xff54); // Down
        for (int i = from; i > index; --i)
            x.typeKey(0xff52); // Up
        x.typeKey(KeySym::Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return box->currentText() == text; }, kWaitMs))
            << "the box shows " << box->currentText().toStdString();
        // The list has gone (also when it was the item shown already): the
        // next click reaches the window.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !box->view()->isVisible(); }, kWaitMs));
    }

    // Picks a preset from the Document Size box's menu. The menu runs a
    // loop of its own while it is open: the preset is picked from a timer
    // that runs in that loop.
    void pickPreset(FilterWindow *window, const QString &name)
    {
        auto *box = window->findChild<PresetGroupbox *>();
        ASSERT_TRUE(box && box->comboBox());
        QMenu *menu = box->presetsMenu();
        bool picked = false;
        bool closed = false;
        QTimer pick;
        QObject::connect(&pick, &QTimer::timeout, [&] {
            if (!menu->isVisible())
                return;
            pick.stop();
            for (QAction *action : menu->actions())
                if (action->text() == name) {
                    clickAt(menu, menu->actionGeometry(action).center());
                    picked = true;
                }
            if (!picked)
                menu->close();
            closed = true;
        });
        pick.start(20);
        click(box->comboBox());
        ASSERT_TRUE(QTest::qWaitFor([&] { return closed && !menu->isVisible(); }, kWaitMs));
        ASSERT_TRUE(picked) << name.toStdString() << " is not in the menu";
    }

    void clickMode(FilterWindow *window, ImageResizeModes::mode_type mode)
    {
        auto *modes = window->findChild<AmpliroModeSwitchView *>();
        ASSERT_TRUE(modes);
        click(modes->button(mode));
        ASSERT_TRUE(QTest::qWaitFor([&] { return live().intValue(K::RetargetMethod) == mode; }, kWaitMs));
        ASSERT_TRUE(waitForPass(window));
    }

    // Types a value into the width field and leaves it with Tab.
    void typeWidthAndTab(FilterWindow *window, const QString &text)
    {
        auto *field = window->findChild<QLineEdit *>(QStringLiteral("widthField"));
        ASSERT_TRUE(field);
        typeOver(field, text);
        x.typeKey(0xff09); // Tab
        ASSERT_TRUE(QTest::qWaitFor([&] { return !field->hasFocus(); }, kWaitMs));
        ASSERT_TRUE(waitForPass(window));
    }

    static MultipleThumbnailsWidget *strip(FilterWindow *window)
    {
        return window->findChild<MultipleThumbnailsWidget *>();
    }
    static QList<int> selectedRows(FilterWindow *window)
    {
        QList<int> rows;
        MultipleThumbnailsWidget *list = strip(window);
        for (int row = 0; row < list->count(); ++row)
            if (list->item(row)->isSelected())
                rows << row;
        return rows;
    }

    // The screenshot, then OK (or Finish Batch).
    void finish(FilterWindow *window, const QString &shotName)
    {
        shoot(window, shotName);
        clickButton(window, "okButton");
    }
};

// The scenes on a desktop with a window manager, as the user has it: it
// gives the keyboard to the window clicked, and back to the window when a
// dialog closes, in its own time.
class BatchScenesOnADesktopTest : public BatchScenesTest
{
protected:
    void SetUp() override
    {
        BatchScenesTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        windowManager = std::make_unique<WindowManagerSession>(qgetenv("DISPLAY"));
        ASSERT_TRUE(windowManager->isRunning()) << windowManager->failure().toStdString();
    }
    void TearDown() override { windowManager.reset(); }

    std::unique_ptr<WindowManagerSession> windowManager;
};
