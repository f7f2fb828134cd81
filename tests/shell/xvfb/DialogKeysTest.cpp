// Keys pressed in a dialog, a message box or the file dialog, through the X
// server as a user's are, on a desktop with a window manager: each does what
// that window does with it, and the window behind stays as it was. Before,
// the window's key filter acted on every key not aimed at a text field,
// whatever window it was aimed at: Ctrl+A in Ctrl+O's file list selected
// every photo of the strip, and a size being typed for one photo then
// reached them all when the dialog opened another.
#include "ui/preview/Preview.h"
#include "ui/preview/PreviewView.h"
#include "DialogScenesFixture.h"
#include "WindowManagerSession.h"

#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QToolButton>

#include <functional>
#include <memory>
#include <sstream>

#ifdef AMPLIRO_TEST_HAVE_XTEST

namespace {

// Counts the key presses and releases the X server delivers, by key, as
// the application sees them before any other filter: a test waits until a
// key it typed has been dealt with.
class KeysSeen : public QObject
{
public:
    KeysSeen() { qApp->installEventFilter(this); }
    ~KeysSeen() override { qApp->removeEventFilter(this); }
    int presses(int key) const { return m_presses.value(key); }
    int releases(int key) const { return m_releases.value(key); }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) && event->spontaneous()) {
            auto *key = static_cast<QKeyEvent *>(event);
            if (!key->isAutoRepeat())
                ++(event->type() == QEvent::KeyPress ? m_presses : m_releases)[key->key()];
        }
        return false;
    }

private:
    QHash<int, int> m_presses;
    QHash<int, int> m_releases;
};

// What a key in a dialog must leave alone in the window behind it: the
// strip's selection and the photo shown, every photo's setting and size,
// the preview's tool and whether it shows the original.
struct Behind
{
    QList<int> selected;
    int shown = -1;
    QList<FilterParameters> photos;
    FilterParameters live;
    QString tool;
    int viewMode = 0;
    bool original = false;
    bool spaceHeld = false;

    bool operator==(const Behind &o) const
    {
        return selected == o.selected && shown == o.shown && photos == o.photos && live == o.live &&
               tool == o.tool && viewMode == o.viewMode && original == o.original && spaceHeld == o.spaceHeld;
    }
};

// The keys whose values differ between two parameter sets.
QString differences(const FilterParameters &a, const FilterParameters &b)
{
    QStringList keys;
    for (auto it = a.values().begin(); it != a.values().end(); ++it)
        if (b.values().value(it.key()) != it.value())
            keys << QString::number(quint32(it.key()), 16);
    for (auto it = b.values().begin(); it != b.values().end(); ++it)
        if (!a.values().contains(it.key()))
            keys << QString::number(quint32(it.key()), 16);
    return keys.join(QLatin1Char(' '));
}

std::ostream &operator<<(std::ostream &out, const Behind &b)
{
    out << "selected rows";
    for (const int row : b.selected)
        out << " " << row;
    out << ", photo shown " << b.shown << ", tool " << b.tool.toStdString() << " (view mode " << b.viewMode
        << "), original " << (b.original ? "shown" : "not shown") << ", Space " << (b.spaceHeld ? "held" : "not held")
        << ", shown photo's setting \"" << b.live.value(K::SettingName).toString().toStdString() << "\" "
        << b.live.doubleValue(K::Width) << " x " << b.live.doubleValue(K::Height);
    for (int i = 0; i < b.photos.size(); ++i)
        out << "; photo " << i + 1 << " \"" << b.photos.at(i).value(K::SettingName).toString().toStdString() << "\" "
            << b.photos.at(i).doubleValue(K::Width) << " x " << b.photos.at(i).doubleValue(K::Height);
    return out;
}

// A key as the user types it: its symbol on the X server's keyboard, with
// Control or without, and the key Qt makes of it.
struct TypedKey
{
    const char *name;
    std::uint32_t symbol;
    bool control;
    int qtKey;
};

// The keys the window's filter acts on. Space comes last: on a dialog's
// button it clicks the button, which may close the dialog.
const TypedKey typedKeys[] = {
    {"Ctrl+A", 'a', true, Qt::Key_A},         {"Ctrl+D", 'd', true, Qt::Key_D}, {".", '.', false, Qt::Key_Period},
    {",", ',', false, Qt::Key_Comma},         {"H", 'h', false, Qt::Key_H},     {"Z", 'z', false, Qt::Key_Z},
    {"A", 'a', false, Qt::Key_A},             {"Ctrl+V", 'v', true, Qt::Key_V}, {"Space", ' ', false, Qt::Key_Space},
};

const struct
{
    Place place;
    const char *name;
} places[] = {
    {Place::FileList, "Ctrl+O's file list"},
    {Place::FileName, "Ctrl+O's file name field"},
    {Place::Preferences, "the preferences"},
    {Place::SaveAsPreset, "Save As Preset"},
    {Place::SettingsProperties, "the setting properties"},
    {Place::MessageBox, "a message box"},
};

class DialogKeysTest : public DialogScenesTest
{
protected:
    static Behind behind(FilterWindow *window, IHostAdapter *host)
    {
        Behind b;
        b.selected = selectedRows(window);
        b.shown = strip(window)->currentRow();
        for (const int id : host->imageIDs())
            b.photos << host->parameters(id);
        b.live = live();
        for (const char *tool : {"handToolButton", "zoomToolButton", "inPreviewToolButton"}) {
            auto *button = window->findChild<QToolButton *>(QLatin1String(tool));
            if (button && button->isChecked())
                b.tool += QLatin1String(tool);
        }
        if (auto *view = window->findChild<PreviewView *>())
            b.viewMode = view->toolMode();
        if (auto *scene = window->findChild<Preview *>())
            b.original = scene->showsOriginal();
        b.spaceHeld = qApp->property("spaceKeyHeld").toBool();
        return b;
    }

    // The parameters that changed since before, named by their keys.
    static std::string changed(FilterWindow *window, IHostAdapter *host, const Behind &before)
    {
        const Behind now = behind(window, host);
        QString text = QStringLiteral("; changed: shown photo's [%1]").arg(differences(before.live, now.live));
        for (int i = 0; i < now.photos.size() && i < before.photos.size(); ++i)
            text += QStringLiteral(", photo %1's [%2]").arg(i + 1).arg(differences(before.photos.at(i), now.photos.at(i)));
        return text.toStdString();
    }

    // The file dialog's list of files, or its detailed list, as the user
    // last left the dialog.
    static QAbstractItemView *fileList(QWidget *dialog)
    {
        QAbstractItemView *list = dialog->findChild<QListView *>(QStringLiteral("listView"));
        if (!list || !list->isVisible())
            list = dialog->findChild<QAbstractItemView *>(QStringLiteral("treeView"));
        return list && list->isVisible() ? list : nullptr;
    }

    // Inside the dialog: the keyboard where the place has it.
    void takeTheKeyboard(QDialog *dialog, Place place)
    {
        if (place == Place::FileList) {
            QAbstractItemView *list = fileList(dialog);
            ASSERT_TRUE(list);
            QModelIndex file;
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    file = list->model()->index(0, 0, list->rootIndex());
                    return file.isValid() && list->viewport()->rect().contains(list->visualRect(file).center());
                },
                kWaitMs))
                << "the file list shows no file";
            if (!list->hasFocus())
                clickAt(list->viewport(), list->visualRect(file).center());
            ASSERT_TRUE(QTest::qWaitFor([&] { return list->hasFocus(); }, kWaitMs))
                << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nobody")
                << " has the keyboard";
        } else if (place == Place::FileName) {
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            ASSERT_TRUE(name);
            if (!name->hasFocus())
                clickInto(name);
        } else if (auto *settings = qobject_cast<EditSettingsDlg *>(dialog)) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return settings->nameEdit->hasFocus(); }, kWaitMs));
        }
    }

    // The key pressed and held, then let go, each half once the application
    // has seen it: the window behind is as it was at both moments.
    void typeAndLook(const KeysSeen &seen, const TypedKey &key, FilterWindow *window, IHostAdapter *host,
                     const Behind &before)
    {
        const int pressed = seen.presses(key.qtKey);
        x.keyDown(key.symbol, key.control);
        ASSERT_TRUE(QTest::qWaitFor([&] { return seen.presses(key.qtKey) > pressed; }, kWaitMs)) << "not delivered";
        EXPECT_EQ(behind(window, host), before) << "with the key held down" << changed(window, host, before);
        const int releaseKey = key.control ? int(Qt::Key_Control) : key.qtKey;
        const int released = seen.releases(releaseKey);
        x.keyUp(key.symbol, key.control);
        ASSERT_TRUE(QTest::qWaitFor([&] { return seen.releases(releaseKey) > released; }, kWaitMs))
            << "release not delivered";
        EXPECT_EQ(behind(window, host), before) << "once the key is let go" << changed(window, host, before);
    }

};

} // namespace

// Three photographs; each key of the window's filter typed in each dialog
// the window opens (the dialog reopened where a key closed it): the window
// behind it stays exactly as it was. The same keys typed in the window
// itself still act there.
TEST_F(DialogKeysTest, AKeyInADialogLeavesTheWindowBehindItAsItWas)
{
    const QSize own(640, 480);
    QStringList batch;
    for (int i = 1; i <= 3; ++i)
        batch << photoFrom(i % 2 ? water : autumn, QStringLiteral("p%1.jpg").arg(i), own);
    const QString emptyFolder = env.path() + QStringLiteral("/nothing here");
    ASSERT_TRUE(QDir().mkpath(emptyFolder));
    const int code = run(batch, [&](FilterWindow *window, IHostAdapter *host) {
        KeysSeen seen;
        // A shown photo selected alone, a setting copied for Ctrl+V, and
        // the hand tool: every key has something to change.
        ASSERT_NO_FATAL_FAILURE(clickThumbnail(window, 1));
        ASSERT_EQ(selectedRows(window), QList<int>{1});
        ASSERT_NO_FATAL_FAILURE(click(window->findChild<QToolButton *>(QStringLiteral("handToolButton"))));
        ASSERT_TRUE(QTest::qWaitFor([&] { return behind(window, host).tool == QLatin1String("handToolButton"); },
                                    kWaitMs));
        x.typeKey(KeySym::Letter('c'), true);
        // Every photo read (its own size known), as the strip reads them.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (const int id : host->imageIDs())
                    if (host->parameters(id).doubleValue(K::OriginalWidth) <= 0)
                        return false;
                return true;
            },
            kWaitMs));
        const Behind before = behind(window, host);
        ASSERT_TRUE(before.tool == QLatin1String("handToolButton")) << before;

        for (const auto &at : places) {
            SCOPED_TRACE(at.name);
            std::size_t next = 0;
            while (next < std::size(typedKeys) && !HasFatalFailure()) {
                // The keys from next on, typed while the dialog stays open;
                // the dialog, still open after the last, is closed.
                // The keys typed in the dialog, once it is up, until it
                // closes; then it is closed, also after a failure, so that
                // the run goes on to its end.
                const auto typeInto = [&](QDialog *dialog) {
                    takeTheKeyboard(dialog, at.place);
                    for (; next < std::size(typedKeys) && dialog->isVisible() && !HasFatalFailure(); ++next) {
                        SCOPED_TRACE(typedKeys[next].name);
                        typeAndLook(seen, typedKeys[next], window, host, before);
                    }
                    if (HasFatalFailure())
                        next = std::size(typedKeys);
                    if (dialog->isVisible())
                        dialog->reject();
                };
                // The program's messages open as real boxes only where the
                // test asks for them: the keys are typed in there.
                int boxes = 0;
                env.onShownMessage = [&](QMessageBox &box) {
                    ++boxes;
                    if (at.place == Place::MessageBox && QTest::qWaitFor([&] { return dialogOf(at.place); }, kWaitMs))
                        typeInto(&box);
                };
                ModalSteps steps;
                bool menuClicked = false;
                steps.then([&] {
                    if (at.place == Place::MessageBox)
                        return boxes > 0;
                    return actInDialog(at.place, menuClicked, typeInto);
                });
                ASSERT_NO_FATAL_FAILURE(open(window, at.place, emptyFolder));
                const bool closed =
                    QTest::qWaitFor([&] { return steps.done() && !QApplication::activeModalWidget(); }, kWaitMs);
                if (!closed)
                    if (QWidget *modal = QApplication::activeModalWidget())
                        if (auto *dialog = qobject_cast<QDialog *>(modal))
                            dialog->reject();
                if (secondStart.joinable())
                    secondStart.join();
                env.onShownMessage = nullptr;
                ASSERT_TRUE(closed) << "the dialog did not open, or did not close";
            }
            EXPECT_EQ(behind(window, host), before) << "once the dialog closed" << changed(window, host, before);
        }

        // In the window, the keys act: the preview's keyboard.
        window->activateWindow();
        ASSERT_TRUE(waitForActiveWindow(window));
        auto *view = window->findChild<PreviewView *>();
        ASSERT_TRUE(view);
        clickAt(view->viewport(), view->viewport()->rect().center());
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->hasFocus(); }, kWaitMs));
        const auto typed = [&](std::uint32_t symbol, bool control, int qtKey) {
            const int released = seen.releases(control ? int(Qt::Key_Control) : qtKey);
            x.typeKey(symbol, control);
            return QTest::qWaitFor(
                [&] { return seen.releases(control ? int(Qt::Key_Control) : qtKey) > released; }, kWaitMs);
        };
        ASSERT_TRUE(typed('z', false, Qt::Key_Z));
        EXPECT_EQ(behind(window, host).tool.toStdString(), "zoomToolButton");
        ASSERT_TRUE(typed('h', false, Qt::Key_H));
        EXPECT_EQ(behind(window, host).tool.toStdString(), "handToolButton");
        ASSERT_TRUE(typed('a', true, Qt::Key_A));
        EXPECT_EQ(selectedRows(window), (QList<int>{0, 1, 2}));
        ASSERT_TRUE(typed('d', true, Qt::Key_D));
        EXPECT_EQ(selectedRows(window), QList<int>{1});
        const int pressed = seen.presses(Qt::Key_Space);
        x.keyDown(' ');
        ASSERT_TRUE(QTest::qWaitFor([&] { return seen.presses(Qt::Key_Space) > pressed; }, kWaitMs));
        EXPECT_TRUE(behind(window, host).original) << "Space held shows no original";
        const int released = seen.releases(Qt::Key_Space);
        x.keyUp(' ');
        ASSERT_TRUE(QTest::qWaitFor([&] { return seen.releases(Qt::Key_Space) > released; }, kWaitMs));
        EXPECT_EQ(behind(window, host), before) << "back as it was" << changed(window, host, before);
        ASSERT_TRUE(waitForPass(window));
        finish(window, QStringLiteral("dialog-keys.png"));
    });
    EXPECT_EQ(code, 0);
}

// A key typed in an open menu or list, through the X server (a menu takes
// the keyboard with a grab of the server): in the window's own menus (the
// preset menu and the preview's menu, which have no parent, and the help
// menu) the window's keys act as they do in the window; in the list of
// completions of Ctrl+O's file name field (which has no parent either) the
// key is the dialog's, and the window behind stays as it was.
TEST_F(DialogKeysTest, AKeyInAMenuOrListActsInTheWindowThatOpenedIt)
{
    const QString photo = photoFrom(water, QStringLiteral("p1.jpg"), QSize(640, 480));
    const int code = run({photo}, [&](FilterWindow *window, IHostAdapter *host) {
        KeysSeen seen;
        auto *view = window->findChild<PreviewView *>();
        ASSERT_TRUE(view);
        const auto clickToolButton = [&](QWidget *in, const char *name) {
            QToolButton *button = nullptr;
            for (QToolButton *candidate : in->findChildren<QToolButton *>(QLatin1String(name)))
                if (candidate->isVisible())
                    button = candidate;
            ASSERT_TRUE(button) << name;
            click(button);
        };
        const struct
        {
            const char *name;
            bool inCtrlO;
            std::function<void()> open;
            bool acts;
        } rows[] = {
            {"the preset menu", false, [&] { clickToolButton(window, "managePresetsButton"); }, true},
            {"the help menu", false, [&] { clickToolButton(window, "toolbarHelpButton"); }, true},
            {"the preview's menu", false,
             [&] {
                 const QPoint at = view->viewport()->mapToGlobal(view->viewport()->rect().center());
                 x.clickWith(at.x(), at.y(), 3, false);
             },
             true},
            {"the completions of Ctrl+O's file name field", true, [&] { x.typeKey(KeySym::Letter('o'), true); },
             false},
        };
        for (const auto &row : rows) {
            SCOPED_TRACE(row.name);
            ASSERT_NO_FATAL_FAILURE(click(window->findChild<QToolButton *>(QStringLiteral("handToolButton"))));
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return behind(window, host).tool == QLatin1String("handToolButton"); }, kWaitMs));
            const Behind before = behind(window, host);
            Behind afterTheKey;
            bool typed = false;
            ModalSteps steps;
            if (row.inCtrlO)
                steps.then([&] {
                    auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
                    if (!dialog || !dialog->isActiveWindow())
                        return false;
                    // The completions come from the files the dialog has
                    // listed: a name typed before the folder is listed (late,
                    // on a busy machine) opens none, and the next step would
                    // wait for them in vain.
                    QAbstractItemView *list = fileList(dialog);
                    if (!list || list->model()->rowCount(list->rootIndex()) == 0)
                        return false;
                    // The start of the photo's name: its completions open.
                    auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
                    EXPECT_TRUE(name);
                    if (name) {
                        clickInto(name);
                        x.typeText(QStringLiteral("p"));
                    }
                    return true;
                });
            steps.then([&] {
                QWidget *popup = QApplication::activePopupWidget();
                if (!popup || !popup->isVisible())
                    return false;
                const int released = seen.releases(Qt::Key_Z);
                x.typeKey(KeySym::Letter('z'));
                typed = QTest::qWaitFor([&] { return seen.releases(Qt::Key_Z) > released; }, kWaitMs);
                afterTheKey = behind(window, host);
                x.typeKey(KeySym::Escape);
                return true;
            });
            if (row.inCtrlO)
                steps.then([&] {
                    if (QApplication::activePopupWidget())
                        return false;
                    if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
                        dialog->reject();
                    return true;
                });
            window->activateWindow();
            ASSERT_TRUE(waitForActiveWindow(window));
            row.open();
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    return steps.done() && !QApplication::activePopupWidget() && !QApplication::activeModalWidget();
                },
                kWaitMs))
                << "the menu did not open, or did not close";
            ASSERT_TRUE(typed) << "the key was not delivered";
            if (row.acts) {
                EXPECT_EQ(afterTheKey.tool.toStdString(), "zoomToolButton");
            } else {
                EXPECT_EQ(afterTheKey, before) << changed(window, host, before);
            }
        }
        ASSERT_TRUE(waitForPass(window));
        finish(window, QStringLiteral("dialog-keys-in-menus.png"));
    });
    EXPECT_EQ(code, 0);
}

// Three photographs in cm: the first typed 30 x 20 cm, the second 25 x 18
// cm, the third shown and selected alone with "20" pending in Width. Ctrl+O,
// another folder, a click on a file, Ctrl+A (every file of the folder),
// Open, Finish Batch: the photos opened end the entry, which reaches only
// the photo it was typed for; the other two keep their sizes, and those
// opened their own.
TEST_F(DialogKeysTest, CtrlAInTheFileDialogLeavesTheStripsSelectionAlone)
{
    const QSize own(1200, 800);
    QStringList batch;
    for (int i = 1; i <= 3; ++i)
        batch << photoFrom(i % 2 ? water : autumn, QStringLiteral("p%1.jpg").arg(i), own);
    const QString other = env.path() + QStringLiteral("/other");
    ASSERT_TRUE(QDir().mkpath(other));
    const QSize openedSize(800, 600);
    QStringList opened;
    for (const QString &name : {QStringLiteral("o1.jpg"), QStringLiteral("o2.jpg")}) {
        ASSERT_TRUE(writeCentreCrop(QString::fromLatin1(autumn), other + QLatin1Char('/') + name,
                                    openedSize.width(), openedSize.height()));
        opened << other + QLatin1Char('/') + name;
    }
    const int code = run(batch, [&](FilterWindow *window, IHostAdapter *host) {
        auto *width = window->findChild<QLineEdit *>(QStringLiteral("widthField"));
        auto *height = window->findChild<QLineEdit *>(QStringLiteral("heightField"));
        auto *units = window->findChild<QComboBox *>(QStringLiteral("unitBox"));
        ASSERT_TRUE(width && height && units);
        ASSERT_EQ(live().intValue(K::RetargetMethod), int(ImageResizeModes::CropAndResize));
        ASSERT_NO_FATAL_FAILURE(choose(units, QStringLiteral("cm")));
        const auto give = [&](QLineEdit *field, const QString &value) {
            typeOver(field, value);
            x.typeKey(KeySym::Return);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !field->isModified(); }, kWaitMs));
            ASSERT_TRUE(waitForPass(window));
        };
        ASSERT_NO_FATAL_FAILURE(clickThumbnail(window, 0));
        ASSERT_NO_FATAL_FAILURE(give(width, QStringLiteral("30")));
        ASSERT_NO_FATAL_FAILURE(give(height, QStringLiteral("20")));
        ASSERT_NO_FATAL_FAILURE(clickThumbnail(window, 1));
        ASSERT_NO_FATAL_FAILURE(give(width, QStringLiteral("25")));
        ASSERT_NO_FATAL_FAILURE(give(height, QStringLiteral("18")));
        ASSERT_NO_FATAL_FAILURE(clickThumbnail(window, 2));
        ASSERT_EQ(selectedRows(window), QList<int>{2});
        typeOver(width, QStringLiteral("20"));

        ModalSteps steps;
        bool answered = false;
        steps.then([&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isActiveWindow())
                return false;
            const auto fail = [&] {
                dialog->reject();
                return true;
            };
            // Another folder: its path typed into the name field.
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            QAbstractItemView *list = fileList(dialog);
            EXPECT_TRUE(name && list);
            if (!name || !list)
                return fail();
            clickInto(name);
            x.typeText(other);
            x.typeKey(KeySym::Return);
            QModelIndex file;
            const bool listed = QTest::qWaitFor(
                [&] {
                    if (dialog->directory().absolutePath() != other)
                        return false;
                    file = list->model()->index(0, 0, list->rootIndex());
                    return list->model()->rowCount(list->rootIndex()) == 2 && file.isValid();
                },
                kWaitMs);
            EXPECT_TRUE(listed) << "the other folder's files are not listed";
            if (!listed)
                return fail();
            // The name field's list of completions, which took the click
            // that would have reached the file otherwise, is let go.
            if (QWidget *completions = QApplication::activePopupWidget())
                completions->close();
            takeTheKeyboard(dialog, Place::FileList);
            if (HasFatalFailure())
                return fail();
            x.typeKey(KeySym::Letter('a'), true);
            const bool both = QTest::qWaitFor([&] { return dialog->selectedFiles().size() == 2; }, kWaitMs);
            EXPECT_TRUE(both) << "Ctrl+A took " << dialog->selectedFiles().size() << " files";
            EXPECT_EQ(selectedRows(window), QList<int>{2}) << "Ctrl+A in the file list selected photos of the strip";
            if (!both)
                return fail();
            answered = true;
            x.typeKey(KeySym::Return);
            return true;
        });
        window->activateWindow();
        ASSERT_TRUE(waitForActiveWindow(window));
        x.typeKey(KeySym::Letter('o'), true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return steps.done() && !QApplication::activeModalWidget(); }, kWaitMs));
        ASSERT_TRUE(answered);
        ASSERT_TRUE(QTest::qWaitFor([&] { return host->imageCount() == 5; }, kWaitMs));
        ASSERT_TRUE(waitForPass(window));
        finish(window, QStringLiteral("dialog-keys-ctrl-a-in-the-file-list.png"));
    });
    EXPECT_EQ(code, 0);
    // The sizes in cm, from the pixels and the resolution saved.
    const auto cm = [](const QString &path) {
        ImageIO io;
        io.load(path);
        const QSize size = ImageIO::readImageSize(path);
        std::ostringstream text;
        text.precision(3);
        text << size.width() * 2.54 / io.dpiX << " x " << size.height() * 2.54 / io.dpiY;
        return text.str();
    };
    const auto near = [](const QString &path, double widthCm, double heightCm) {
        ImageIO io;
        io.load(path);
        const QSize size = ImageIO::readImageSize(path);
        // A pixel either way: the sizes are whole pixels.
        return std::abs(size.width() - widthCm * io.dpiX / 2.54) <= 1 &&
               (heightCm < 0 || std::abs(size.height() - heightCm * io.dpiY / 2.54) <= 1);
    };
    EXPECT_TRUE(near(batch.at(0), 30, 20)) << cm(batch.at(0));
    EXPECT_TRUE(near(batch.at(1), 25, 18)) << cm(batch.at(1));
    EXPECT_TRUE(near(batch.at(2), 20, -1)) << cm(batch.at(2));
    for (const QString &photo : opened)
        EXPECT_EQ(sizeOf(photo), "800x600") << "opened at its own size";
}

#endif
