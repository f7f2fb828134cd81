// A stand-alone window started without photographs takes them from a file
// dialog and from drops on its preview.
#include "app/ImageFileFixtures.h"
#include "WindowActivation.h"
#include "filter/IHostAdapter.h"
#include "platform/FileNameCodec.h"
#include "shell/PhotoOpener.h"
#include "shell/StandaloneHostApplication.h"
#include "ui/preview/PreviewView.h"
#include "ScopedEnvironment.h"
#include "ShellTestSupport.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <unistd.h>

namespace {

class PhotoOpenerTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(env.isValid()); }

    // Drops urls on the window's preview as a file manager would.
    static void drop(FilterWindow *window, const QList<QUrl> &urls)
    {
        auto *view = window->findChild<PreviewView *>();
        ASSERT_TRUE(view);
        QMimeData data;
        data.setUrls(urls);
        const QPoint centre = view->viewport()->rect().center();
        QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view->viewport(), &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent dropped(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view->viewport(), &dropped);
    }

    static QWidget *prompt(FilterWindow *window) { return window->findChild<QWidget *>(QStringLiteral("openPhotosPrompt")); }

    // The file dialog is modal: answered from the event loop it runs, as
    // soon as it is there (a busy machine may take a while to show it).
    static void answerFileDialog(QTimer &timer, const std::function<void(QFileDialog *)> &answer)
    {
        QObject::connect(&timer, &QTimer::timeout, [&timer, answer] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            timer.stop();
            answer(dialog);
        });
        timer.start(20);
    }

    ShellTestEnvironment env;
};

} // namespace

TEST_F(PhotoOpenerTest, TheEmptyWindowOpensChosenPhotographs)
{
    const QString first = env.photo(QStringLiteral("pictures/first.jpg"));
    Arguments args({});
    StandaloneHostApplication app(args.argc, args.argv());
    QList<int> added;
    bool promptShown = false;
    bool promptHiddenAfter = false;
    const LoopResult result = runLoop(app, [&](FilterWindow *window) {
        QObject::connect(app.hostAdapter(), &IHostAdapter::FilesAdded, [&](QList<int> ids) { added += ids; });
        QWidget *shown = prompt(window);
        ASSERT_TRUE(shown);
        promptShown = shown->isVisible();
        QTimer answer;
        answerFileDialog(answer, [&](QFileDialog *dialog) {
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Open Photos"));
            // The full path in the name field, then Return. Set rather than
            // typed: typing would open the completer's list, which would
            // take the Return on a slow run.
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            ASSERT_TRUE(name);
            name->setText(first);
            QTest::keyClick(name, Qt::Key_Return);
            // A dialog that refused the answer ends the case at once.
            if (dialog->isVisible()) {
                ADD_FAILURE() << "the file dialog did not take " << first.toStdString();
                dialog->reject();
            }
        });
        QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("openPhotosButton")), Qt::LeftButton);
        promptHiddenAfter = !shown->isVisible();
        EXPECT_EQ(app.hostAdapter()->imageCount(), 1);
        window->close();
    });
    EXPECT_EQ(result.code, 0);
    EXPECT_TRUE(promptShown);
    EXPECT_TRUE(promptHiddenAfter);
    EXPECT_EQ(added, QList<int>({0}));
    EXPECT_TRUE(env.messages.empty());
}

// The dialog lists the photographs of a folder whatever the bytes of their
// names (and in any case of their endings), its folders, and no other file;
// with "All files" chosen, as a user chooses it, every file of the folder.
// A photograph named with bytes that are not UTF-8 is opened as chosen.
TEST_F(PhotoOpenerTest, TheDialogListsPhotographsWhateverTheBytesOfTheirNames)
{
    installFileNameCodec();
    const QString odd = env.photo(decodeFileName("pictures/bad\xff\xfename.jpg"));
    env.photo(QStringLiteral("pictures/LOUD.JPEG"));
    env.photo(QStringLiteral("pictures/inner/deeper.jpg"));
    // A folder whose name ends in the first half of a character.
    env.photo(decodeFileName("pictures/\xe9t\xe9/deeper.jpg"));
    env.touch(QStringLiteral("pictures/notes.txt"));
    env.touch(decodeFileName("pictures/no\xe9tes.txt"));
    const QString folder = env.path() + QStringLiteral("/pictures");
    Arguments args({});
    StandaloneHostApplication app(args.argc, args.argv());
    QStringList listed;
    QStringList listedAll;
    QString opened;
    const LoopResult result = runLoop(app, [&](FilterWindow *window) {
        QTimer answer;
        answerFileDialog(answer, [&](QFileDialog *dialog) {
            dialog->setDirectory(folder);
            auto *list = dialog->findChild<QListView *>(QStringLiteral("listView"));
            ASSERT_TRUE(list);
            const auto names = [list] {
                QStringList shown;
                for (int row = 0; row < list->model()->rowCount(list->rootIndex()); ++row)
                    shown << list->model()->index(row, 0, list->rootIndex()).data().toString();
                shown.sort();
                return shown;
            };
            // The folder is read on a thread of the dialog's.
            QTest::qWaitFor([&] { return names().size() >= 4; }, 20000);
            listed = names();
            // "All files" from the list of kinds, with the keyboard.
            auto *kinds = dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
            ASSERT_TRUE(kinds);
            kinds->setFocus();
            QTest::keyClick(kinds, Qt::Key_Down);
            EXPECT_EQ(kinds->currentText(), QStringLiteral("All files"));
            QTest::qWaitFor([&] { return names().size() >= 6; }, 20000);
            listedAll = names();
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            ASSERT_TRUE(name);
            name->setText(odd);
            QTest::keyClick(name, Qt::Key_Return);
            if (dialog->isVisible()) {
                ADD_FAILURE() << "the file dialog did not take " << shownFileName(odd).toStdString();
                dialog->reject();
            }
        });
        QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("openPhotosButton")), Qt::LeftButton);
        if (app.hostAdapter()->imageCount() == 1)
            opened = app.hostAdapter()->imageName(app.hostAdapter()->imageIDs().value(0));
        window->close();
    });
    EXPECT_EQ(result.code, 0);
    QStringList shown;
    for (const QString &name : listed)
        shown << shownFileName(name);
    EXPECT_EQ(shown, (QStringList{QStringLiteral("LOUD.JPEG"), QStringLiteral("bad\\xFF\\xFEname.jpg"),
                                  QStringLiteral("inner"), QStringLiteral("\\xE9t\\xE9")}));
    QStringList shownAll;
    for (const QString &name : listedAll)
        shownAll << shownFileName(name);
    EXPECT_EQ(shownAll, (QStringList{QStringLiteral("LOUD.JPEG"), QStringLiteral("bad\\xFF\\xFEname.jpg"),
                                     QStringLiteral("inner"), QStringLiteral("notes.txt"),
                                     QStringLiteral("no\\xE9tes.txt"), QStringLiteral("\\xE9t\\xE9")}));
    EXPECT_EQ(shownFileName(opened), shownFileName(odd));
    EXPECT_TRUE(env.messages.empty());
}

// The empty preview has nothing to scroll, and its prompt reads whole at
// every size the window takes, from its smallest up: the text wrapped to
// the preview's width, nothing drawn in a margin along its sides. Before,
// both scroll bars showed and the text ran from the left edge under the
// vertical one.
TEST_F(PhotoOpenerTest, TheEmptyPreviewShowsItsWholePromptWithoutScrollBarsAtEverySize)
{
    Arguments args({});
    StandaloneHostApplication app(args.argc, args.argv());
    const LoopResult result = runLoop(app, [&](FilterWindow *window) {
        auto *view = window->findChild<PreviewView *>();
        auto *text = window->findChild<QLabel *>(QStringLiteral("openPhotosText"));
        auto *button = window->findChild<QPushButton *>(QStringLiteral("openPhotosButton"));
        ASSERT_TRUE(view && text && button);
        // (1, 1): as small as the window lets itself be made.
        for (const QSize size : {QSize(1, 1), QSize(800, 600), QSize(1366, 768), QSize(1920, 1080)}) {
            window->resize(size);
            const QSize taken = size.expandedTo(window->minimumSize()).boundedTo(window->maximumSize());
            ASSERT_TRUE(QTest::qWaitFor([&] { return window->size() == taken; }, 10000));
            // The layouts follow through posted events.
            QCoreApplication::sendPostedEvents();
            QWidget *viewport = view->viewport();
            SCOPED_TRACE(QStringLiteral("window %1 x %2, preview %3 x %4")
                             .arg(window->width())
                             .arg(window->height())
                             .arg(viewport->width())
                             .arg(viewport->height())
                             .toStdString());
            EXPECT_FALSE(view->horizontalScrollBar()->isVisible());
            EXPECT_FALSE(view->verticalScrollBar()->isVisible());
            // The text has the room it needs at its width: its longest word
            // and all its lines; the button its own width.
            EXPECT_TRUE(text->isVisible() && button->isVisible());
            EXPECT_GE(text->width(), text->minimumSizeHint().width());
            EXPECT_GE(text->height(), text->heightForWidth(text->width()));
            EXPECT_GE(button->width(), button->sizeHint().width());
            // Drawn, the prompt leaves a margin free at each side and the
            // top and bottom of the preview.
            const QImage shot = viewport->grab().toImage().convertToFormat(QImage::Format_RGB32);
            const QRgb background = shot.pixel(shot.width() / 2, 1);
            QRect drawn;
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x) {
                    const QRgb p = shot.pixel(x, y);
                    if (std::abs(qRed(p) - qRed(background)) + std::abs(qGreen(p) - qGreen(background)) +
                            std::abs(qBlue(p) - qBlue(background)) >
                        60)
                        drawn |= QRect(x, y, 1, 1);
                }
            ASSERT_FALSE(drawn.isEmpty());
            EXPECT_GE(drawn.left(), 8);
            EXPECT_LE(drawn.right(), shot.width() - 1 - 8);
            EXPECT_GE(drawn.top(), 8);
            EXPECT_LE(drawn.bottom(), shot.height() - 1 - 8);
        }
        window->close();
    });
    EXPECT_EQ(result.code, 0);
}

// The prompt's room is the empty window's alone: once a photograph is
// dropped on it, the window can be made as small as a window started with
// that photograph, whose preview never showed the prompt; with the
// prompt's room kept, it stayed wider than that.
TEST_F(PhotoOpenerTest, OnceAPhotographArrivesTheWindowIsAsSmallAsOneStartedWithIt)
{
    const QString photo = env.photo(QStringLiteral("start.jpg"));
    // The window made as small as it lets itself be made, once its layouts
    // (which follow through posted events, a widget's least size a step at
    // a time) have settled: the same size two looks in a row.
    const auto smallest = [](FilterWindow *window) {
        QSize taken;
        QSize last;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                QCoreApplication::sendPostedEvents();
                window->resize(1, 1);
                last = taken;
                taken = window->size();
                return taken == last && taken == window->minimumSize();
            },
            patient(10000)));
        return taken;
    };
    QSize startedWithIt;
    {
        Arguments args({photo});
        StandaloneHostApplication app(args.argc, args.argv());
        const LoopResult result = runLoop(app, [&](FilterWindow *window) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return app.hostAdapter()->imageCount() == 1; }, patient(10000)));
            startedWithIt = smallest(window);
            window->close();
        });
        ASSERT_EQ(result.code, 0);
    }
    QSize empty, dropped;
    {
        Arguments args({});
        StandaloneHostApplication app(args.argc, args.argv());
        const LoopResult result = runLoop(app, [&](FilterWindow *window) {
            empty = smallest(window);
            drop(window, {QUrl::fromLocalFile(photo)});
            EXPECT_EQ(app.hostAdapter()->imageCount(), 1);
            dropped = smallest(window);
            window->close();
        });
        ASSERT_EQ(result.code, 0);
    }
    const auto text = [](const QSize &size) {
        return std::to_string(size.width()) + " x " + std::to_string(size.height());
    };
    SCOPED_TRACE("empty " + text(empty));
    ASSERT_TRUE(startedWithIt.isValid());
    // The prompt needs more room than the window of a photograph has of
    // its own: the empty window is wider at its smallest. (A preview that
    // keeps the prompt's room with photographs from the start makes them
    // alike.)
    EXPECT_LT(startedWithIt.width(), empty.width());
    EXPECT_EQ(text(dropped), text(startedWithIt));
    EXPECT_TRUE(env.messages.empty());
}

// Ctrl+O's dialog starts in a folder that exists, its name field empty:
// the folder of the photo shown, else the one something was last chosen
// from, else the user's pictures folder, else home. Before, it started in
// the pictures folder whatever was shown, and where that folder did not
// exist it offered "Pictures" as the name of a file to open.
TEST_F(PhotoOpenerTest, ControlOsDialogStartsInAFolderThatExistsWithAnEmptyName)
{
    const QString home = env.path() + QStringLiteral("/home");
    const QString pictures = home + QStringLiteral("/Pictures");
    ASSERT_TRUE(QDir().mkpath(home));
    ScopedEnvironment homeVariable("HOME", QFile::encodeName(home));
    // No folders of the desktop's own naming: the pictures folder is
    // ~/Pictures.
    ScopedEnvironment config("XDG_CONFIG_HOME", QFile::encodeName(home + QStringLiteral("/.config")));
    const QString trip = QFileInfo(env.photo(QStringLiteral("trip/shown.jpg"))).absolutePath();
    const QString gone = QFileInfo(env.photo(QStringLiteral("gone/shown.jpg"))).absolutePath();
    const QString notes = env.touch(QStringLiteral("notes/list.txt"));

    // Ctrl+O's dialog as it opens: its folder and its name field; then
    // closed, or answered with chosen.
    const auto openDialog = [this](FilterWindow *window, QString &folder, QString &name, const QString &chosen) {
        QTimer answer;
        bool answered = false;
        answerFileDialog(answer, [&](QFileDialog *dialog) {
            answered = true;
            folder = QFileInfo(dialog->directory().absolutePath()).canonicalFilePath();
            auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            name = field ? field->text() : QStringLiteral("(no name field)");
            if (chosen.isEmpty()) {
                dialog->reject();
                return;
            }
            field->setText(chosen);
            QTest::keyClick(field, Qt::Key_Return);
            if (dialog->isVisible())
                dialog->reject();
        });
        auto *action = window->findChild<QAction *>(QStringLiteral("openPhotosAction"));
        ASSERT_TRUE(action);
        action->trigger();
        EXPECT_TRUE(answered);
    };

    struct Row
    {
        const char *what;
        QStringList arguments;
        bool picturesFolder;
        // What the user did before, in the window.
        std::function<void(FilterWindow *)> before;
        QString expected;
    };
    const Row rows[] = {
        {"no photo, no pictures folder", {}, false, nullptr, home},
        {"no photo, a pictures folder", {}, true, nullptr, pictures},
        {"a photo shown", {trip + QStringLiteral("/shown.jpg")}, true, nullptr, trip},
        {"a photo shown whose folder was removed since",
         {gone + QStringLiteral("/shown.jpg")},
         false,
         [&](FilterWindow *) { ASSERT_TRUE(QDir(gone).removeRecursively()); },
         home},
        {"a file chosen before that is no photo",
         {},
         true,
         [&](FilterWindow *window) {
             QString folder;
             QString name;
             openDialog(window, folder, name, notes);
         },
         QFileInfo(notes).absolutePath()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        if (row.picturesFolder)
            ASSERT_TRUE(QDir().mkpath(pictures));
        else
            ASSERT_TRUE(QDir(pictures).removeRecursively());
        Arguments args(row.arguments);
        StandaloneHostApplication app(args.argc, args.argv());
        QString folder;
        QString name;
        const LoopResult result = runLoop(app, [&](FilterWindow *window) {
            if (!row.arguments.isEmpty())
                ASSERT_TRUE(QTest::qWaitFor([&] { return app.hostAdapter()->currentImageID() != -1; }, 20000));
            if (row.before)
                row.before(window);
            openDialog(window, folder, name, QString());
            window->close();
        });
        EXPECT_EQ(result.code, 0);
        EXPECT_EQ(folder.toStdString(), QFileInfo(row.expected).canonicalFilePath().toStdString());
        EXPECT_EQ(name.toStdString(), "");
    }
}

TEST_F(PhotoOpenerTest, DropsOpenLocalPhotographsAndFoldersAndNameOtherFiles)
{
    env.photo(QStringLiteral("dropped/one.jpg"));
    env.photo(QStringLiteral("dropped/inner/two.jpeg"));
    const QString single = env.photo(QStringLiteral("single.jpg"));
    const QString notes = env.touch(QStringLiteral("notes.txt"));
    Arguments args({});
    StandaloneHostApplication app(args.argc, args.argv());
    int count = 0;
    bool promptHidden = false;
    const LoopResult result = runLoop(app, [&](FilterWindow *window) {
        drop(window, {QUrl::fromLocalFile(env.path() + QStringLiteral("/dropped")), QUrl::fromLocalFile(single),
                      QUrl::fromLocalFile(notes), QUrl(QStringLiteral("https://example.org/photo.jpg"))});
        count = app.hostAdapter()->imageCount();
        promptHidden = !prompt(window)->isVisible();
        window->close();
    });
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(count, 3);
    EXPECT_TRUE(promptHidden);
    ASSERT_EQ(env.messages.size(), 1u);
    EXPECT_EQ(env.messages[0].text,
              QStringLiteral("Cannot process these files, they are in the wrong file format:\n\nnotes.txt\n"));
}

// Dropped paths are read as the system reads them: with d/up a link to
// other/sub, d/up/../x.jpg is other/x.jpg, another photo than d/x.jpg, and
// the folder d/up/.. is other, whose photos open named where they lie (its
// x.jpg once).
TEST_F(PhotoOpenerTest, DroppedPathsWithDotDotAfterALinkOpenWhatTheSystemNames)
{
    const QString mine = env.photo(QStringLiteral("d/x.jpg"));
    env.photo(QStringLiteral("other/x.jpg"), 32, 24);
    env.photo(QStringLiteral("other/only-other.jpg"), 32, 24);
    ASSERT_TRUE(QDir().mkpath(env.path() + QStringLiteral("/other/sub")));
    ASSERT_EQ(::symlink("../other/sub", QFile::encodeName(env.path() + QStringLiteral("/d/up")).constData()), 0);
    const QString base = QFileInfo(env.path()).canonicalFilePath();
    const QString throughLink = base + QStringLiteral("/d/up/../x.jpg");
    Arguments args({});
    StandaloneHostApplication app(args.argc, args.argv());
    QStringList names;
    const LoopResult result = runLoop(app, [&](FilterWindow *window) {
        drop(window, {QUrl::fromLocalFile(mine), QUrl::fromLocalFile(throughLink),
                      QUrl::fromLocalFile(base + QStringLiteral("/d/up/.."))});
        IHostAdapter *host = app.hostAdapter();
        for (const int id : host->imageIDs())
            names << host->imageName(id);
        window->close();
    });
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(names, QStringList({mine, throughLink, base + QStringLiteral("/other/only-other.jpg")}));
    EXPECT_TRUE(env.messages.empty());
}

TEST_F(PhotoOpenerTest, AWindowStartedWithPhotographsShowsNoPromptButOpensMoreWithControlO)
{
    const QString photo = env.photo(QStringLiteral("start.jpg"));
    Arguments args({photo});
    StandaloneHostApplication app(args.argc, args.argv());
    bool hidden = false;
    bool dialogShown = false;
    int count = 0;
    const LoopResult result = runLoop(app, [&](FilterWindow *window) {
        QWidget *shown = prompt(window);
        hidden = shown && !shown->isVisible();
        window->activateWindow();
        ASSERT_TRUE(waitForActiveWindow(window));
        // Closed with Escape, the dialog opens nothing.
        QTimer answer;
        answerFileDialog(answer, [&](QFileDialog *dialog) {
            dialogShown = true;
            QTest::keyClick(dialog, Qt::Key_Escape);
            if (dialog->isVisible())
                static_cast<QDialog *>(dialog)->reject();
        });
        // A watchdog of its own: a shortcut that opened nothing ends here.
        QTimer::singleShot(30000, &answer, &QTimer::stop);
        QTest::keyClick(window, Qt::Key_O, Qt::ControlModifier);
        EXPECT_TRUE(QTest::qWaitFor([&] { return dialogShown; }, 30000));
        count = app.hostAdapter()->imageCount();
        window->close();
    });
    EXPECT_EQ(result.code, 0);
    EXPECT_TRUE(hidden);
    EXPECT_TRUE(dialogShown);
    EXPECT_EQ(count, 1);
}
