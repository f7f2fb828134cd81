// The fixture of the tests that run the program's window in this process on
// real photographs and drive it through the X server as a user does: the
// shipped settings, a folder of the test's own, photographs cut from the
// installed wallpapers, and the user's clicks and keys.
#pragma once

#include "app/ImageIO.h"
#include "app/SingleInstanceSegment.h"
#include "platform/AppDataPaths.h"
#include "ui/preview/Preview.h"
#include "ui/window/FilterWindow.h"
#include "PreviewPassWaiting.h"
#include "ProgramRunSupport.h"
#include "ScopedEnvironment.h"
#include "ScreenshotPath.h"
#include "WindowActivation.h"
#include "XDisplayDriver.h"
#include "shell/ShellTestSupport.h"
#include "Patience.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDrag>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScrollArea>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

// A window of another program's kind, a file manager's, that holds one
// file: the left button pressed on it drags the file out.
class FileDragSource : public QWidget
{
public:
    explicit FileDragSource(const QString &path) : m_path(path)
    {
        setWindowTitle(QStringLiteral("Files"));
        resize(160, 120);
    }
    // The drag runs (its own event loop), or has ended.
    bool dragging = false;
    bool ended = false;

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton || dragging)
            return;
        auto *drag = new QDrag(this);
        auto *data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile(m_path)});
        drag->setMimeData(data);
        dragging = true;
        drag->exec(Qt::CopyAction);
        dragging = false;
        ended = true;
    }

private:
    QString m_path;
};

class PhotographWindowTest : public ::testing::Test
{
protected:
    // Two photographs of 2560 x 1600 pixels from Debian's wallpapers.
    static constexpr const char *autumn = "/usr/share/wallpapers/Autumn/contents/images/2560x1600.jpg";
    static constexpr const char *water = "/usr/share/wallpapers/BytheWater/contents/images/2560x1600.jpg";
    // Renders of large photographs take seconds; a watchdog only keeps a
    // run that never ends from hanging the suite. It ends the run before
    // CTest's limit of the case (90 s times the run's patience) would, so
    // that the case fails by its own deadline, saying what held it.
    static inline const int kRunWatchdogMs = patient(80000);
    static inline const int kWaitMs = patient(30000);

    PhotographWindowTest() : factory(AppDataDirVariable, AMPLIRO_SOURCE_DIR "/resources/appdata") {}

    // Skips the test where a wallpaper is missing; a test that can run has
    // its folder and the X server.
    void SetUp() override
    {
        for (const char *wallpaper : {autumn, water})
            if (!QFileInfo::exists(QString::fromLatin1(wallpaper)))
                GTEST_SKIP() << wallpaper << " is not installed";
        ASSERT_TRUE(env.isValid());
        ASSERT_TRUE(x.isValid());
        ASSERT_TRUE(QDir().mkpath(env.path() + QStringLiteral("/photos")));
    }

    // A photograph named name in the test's folder: the wallpaper, or its
    // middle at that size.
    QString photoFrom(const char *wallpaper, const QString &name, const QSize &size = QSize(2560, 1600))
    {
        const QString to = env.path() + QStringLiteral("/photos/") + name;
        const QString from = QString::fromLatin1(wallpaper);
        if (size == QSize(2560, 1600))
            EXPECT_TRUE(QFile::copy(from, to));
        else
            EXPECT_TRUE(writeCentreCrop(from, to, size.width(), size.height()));
        return to;
    }

    static QByteArray bytesOf(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // "1000x625": a photograph's size as its file says it.
    static std::string sizeOf(const QString &path)
    {
        const QSize size = ImageIO::readImageSize(path);
        return std::to_string(size.width()) + "x" + std::to_string(size.height());
    }

    // The room of a 1366 x 768 screen, where every tool of the tool bar is
    // in view (a first start is smaller); the keyboard, as a window manager
    // gives it; a finished pass of the preview.
    static void waitForPreview(FilterWindow *window)
    {
        window->resize(1366, 720);
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->width() == 1366; }, kWaitMs));
        window->activateWindow();
        ASSERT_TRUE(waitForActiveWindow(window));
        Preview *scene = window->findChild<Preview *>();
        ASSERT_TRUE(scene);
        ASSERT_TRUE(waitForFinishedPass(scene));
    }

    // A click of the X server's pointer at a point of the widget, or in its
    // middle.
    void clickAt(QWidget *widget, const QPoint &local)
    {
        const QPoint global = widget->mapToGlobal(local);
        x.click(global.x(), global.y());
    }
    void click(QWidget *widget) { clickAt(widget, widget->rect().center()); }

    // Opens the list of a box as a user does: a click on it. A click whose
    // release reaches a slow program late picks the item under the pointer
    // and shuts the list again (as a held click does); the list is then
    // opened with F4, the box's key for it.
    void openList(QComboBox *box)
    {
        for (QWidget *w = box->parentWidget(); w; w = w->parentWidget())
            if (auto *area = qobject_cast<QScrollArea *>(w))
                area->ensureWidgetVisible(box);
        click(box);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return (box->hasFocus() || box->view()->isVisible()) && QGuiApplication::mouseButtons() == Qt::NoButton;
            }, kWaitMs))
            << box->objectName().toStdString() << " did not take the click";
        if (!box->view()->isVisible())
            x.typeKey(KeySym::F4);
        ASSERT_TRUE(QTest::qWaitFor([&] { return box->view()->isVisible(); }, kWaitMs))
            << box->objectName().toStdString() << ": its list did not open";
    }

    // Clicks into the field (a line edit of its own, or the text of a spin
    // box or combo box) and waits for its keyboard.
    void clickInto(QLineEdit *field)
    {
        click(field);
        ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, kWaitMs))
            << field->objectName().toStdString() << " did not take the keyboard";
    }

    // Ctrl+A, and a wait until the whole text is selected.
    void selectAll(QLineEdit *field)
    {
        x.typeKey(KeySym::Letter('a'), true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return field->selectedText() == field->text(); }, kWaitMs))
            << field->objectName().toStdString() << ": \"" << field->selectedText().toStdString() << "\" of \""
            << field->text().toStdString() << "\" selected";
    }

    // What a user does to replace a value: click, Ctrl+A, type.
    void typeOver(QLineEdit *field, const QString &text)
    {
        clickInto(field);
        selectAll(field);
        x.typeText(text);
        ASSERT_TRUE(QTest::qWaitFor([&] { return field->text() == text; }, kWaitMs))
            << "typed " << text.toStdString() << ", the field shows " << field->text().toStdString();
    }

    // The user looks at the photograph shown for a few seconds: a
    // photograph added then takes the window (it does so only when the
    // window showed no other in the last three seconds).
    static void lookAMoment()
    {
        QElapsedTimer looked;
        looked.start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return looked.elapsed() > 3200; }, kWaitMs));
    }

    // A second start of the program hands photo to the open window, once
    // the user has looked at the shown photograph a moment (the window
    // shows an added photograph only when it showed no other in the last
    // three seconds), or at once. The start waits for the window's
    // confirmation, which comes on this thread: it runs on one of its own.
    static void handOver(const QString &photo, bool lookFirst = true)
    {
        if (lookFirst) {
            ASSERT_NO_FATAL_FAILURE(lookAMoment());
        }
        const QString key = SingleInstanceSegment::keyFor(SingleInstanceSegment::displayOf(
            QGuiApplication::platformName(), QProcessEnvironment::systemEnvironment()));
        std::atomic<int> role{-1};
        std::thread secondStart([&] {
            SingleInstanceSegment second(key);
            role = int(second.start({photo}));
        });
        const bool answered = QTest::qWaitFor([&] { return role.load() != -1; }, kWaitMs);
        secondStart.join();
        ASSERT_TRUE(answered);
        ASSERT_EQ(SingleInstanceSegment::Role(role.load()), SingleInstanceSegment::Role::HandedOver);
    }

    // Ctrl+O on the window; the file dialog it opens runs a loop of its
    // own, in which answer (which must live until then) types the path into
    // the dialog's name field and takes it with Return. With beforeAnswer,
    // the answer waits until the dialog has the keyboard, and beforeAnswer
    // runs first.
    void openWithCtrlO(FilterWindow *window, QTimer &answer, const QString &path,
                       std::function<void()> beforeAnswer = {})
    {
        QObject::connect(&answer, &QTimer::timeout, [&answer, path, beforeAnswer] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            if (beforeAnswer) {
                if (!dialog->isActiveWindow())
                    return;
                beforeAnswer();
            }
            answer.stop();
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            ASSERT_TRUE(name);
            name->setText(path);
            QTest::keyClick(name, Qt::Key_Return);
            if (dialog->isVisible())
                dialog->reject();
        });
        answer.start(20);
        window->activateWindow();
        ASSERT_TRUE(waitForActiveWindow(window));
        x.typeKey(KeySym::Letter('o'), true);
    }

    // The user drags photo from a file manager's window and drops it on
    // target, with the X server's pointer. The file manager takes the
    // keyboard when it is clicked, as it does on a desktop, and keeps it.
    void dropOnto(QWidget *target, const QString &photo)
    {
        FileDragSource source(photo);
        const QRect room = target->window()->frameGeometry();
        source.move(std::min(room.right() + 20, 1440), 40);
        source.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&source));
        const QPoint from = source.mapToGlobal(source.rect().center());
        const QPoint to = target->mapToGlobal(target->rect().center());
        // The pointer's way, a step per tick of a timer that runs in the
        // drag's own loop: halfway, onto the target, a pixel on, let go.
        const QPoint way[] = {(from + to) / 2, to, to + QPoint(1, 1)};
        int step = 0;
        QTimer steps;
        QObject::connect(&steps, &QTimer::timeout, [&] {
            if (!source.dragging)
                return;
            if (step < int(std::size(way))) {
                x.moveTo(way[step].x(), way[step].y());
            } else {
                steps.stop();
                x.release();
            }
            ++step;
        });
        steps.start(50);
        x.press(from.x(), from.y());
        ASSERT_TRUE(QTest::qWaitFor([&] { return source.ended; }, kWaitMs)) << "the drag did not end";
        EXPECT_GT(step, int(std::size(way))) << "the drag ended before its drop";
    }

#ifdef AMPLIRO_TEST_FILE_DRAG
    // The user drags photo from another program's window (a file manager
    // in a process of its own, which a dialog of this program does not
    // block) and drops it on target, at a point of target outside avoid
    // (a dialog in front of it), with the X server's pointer. The other
    // program stays until arrived() (the window has the photo): the window
    // asks it for the files once the drop is let go. With beforeRelease,
    // that runs once the window takes the files, the button still held.
    // True once the drop was taken and the photo arrived; failures say
    // where it stopped.
    bool dropFromAnotherProgram(QWidget *target, const QString &photo, const QRect &avoid,
                                const std::function<bool()> &arrived,
                                const std::function<void()> &beforeRelease = {})
    {
        QProcess files;
        files.start(QStringLiteral(AMPLIRO_TEST_FILE_DRAG), {QStringLiteral("1400"), QStringLiteral("40"), photo});
        QByteArray said;
        // The value of the last line that begins with what, or empty.
        const auto last = [&](const char *what) {
            said += files.readAllStandardOutput();
            const QList<QByteArray> lines = said.split('\n');
            for (int i = lines.size() - 1; i >= 0; --i)
                if (lines.at(i).startsWith(QByteArray(what) + ' ') || lines.at(i) == what)
                    return lines.at(i).mid(int(std::strlen(what))).trimmed() + QByteArray(" ");
            return QByteArray();
        };
        const auto ends = [&] {
            files.kill();
            files.waitForFinished(kWaitMs);
            return false;
        };
        if (!QTest::qWaitFor([&] { return !last("at").isEmpty(); }, kWaitMs)) {
            ADD_FAILURE() << "the other program's window did not show: " << files.readAllStandardError().toStdString();
            return ends();
        }
        const QList<QByteArray> at = last("at").trimmed().split(' ');
        const QPoint from(at.value(0).toInt(), at.value(1).toInt());
        QPoint to;
        const QRect area = target->rect();
        for (const QPoint &p : {area.center(), QPoint(area.width() / 4, area.height() / 4),
                                QPoint(area.width() / 4, area.height() * 3 / 4)})
            if (to.isNull() && !avoid.contains(target->mapToGlobal(p)))
                to = target->mapToGlobal(p);
        if (to.isNull()) {
            ADD_FAILURE() << "the dialog covers the target";
            return ends();
        }
        x.press(from.x(), from.y());
        if (!QTest::qWaitFor([&] { return !last("dragging").isEmpty(); }, kWaitMs)) {
            ADD_FAILURE() << "the drag did not start";
            x.release();
            return ends();
        }
        // Halfway, then onto the target, a pixel to and fro until the window
        // takes the files: the drag follows the pointer only once its loop
        // runs, and moves before that are not the drag's.
        x.moveTo((from.x() + to.x()) / 2, (from.y() + to.y()) / 2);
        int step = 0;
        const bool taken = QTest::qWaitFor(
            [&] {
                x.moveTo(to.x() + step % 2, to.y() + step % 2);
                ++step;
                return last("action") == "1 ";
            },
            kWaitMs);
        if (taken && beforeRelease)
            beforeRelease();
        x.release();
        const bool ended = QTest::qWaitFor([&] { return !last("ended").isEmpty(); }, kWaitMs);
        EXPECT_TRUE(taken) << "the window did not take the files while the pointer was over it";
        EXPECT_TRUE(ended) << "the drag did not end";
        const bool dropped = last("ended") == "1 ";
        EXPECT_TRUE(!ended || dropped) << "the drop was refused";
        const bool there = dropped && QTest::qWaitFor(arrived, kWaitMs);
        EXPECT_TRUE(!dropped || there) << "the photo dropped did not arrive";
        files.kill();
        files.waitForFinished(kWaitMs);
        return taken && there;
    }
#endif

    // The window as it is drawn, into the screenshot folder when one is set.
    static void shoot(QWidget *window, const QString &name)
    {
        const QString shot = screenshotPath(name);
        if (!shot.isEmpty())
            window->grab().save(shot);
    }

    ShellTestEnvironment env;
    ScopedEnvironment factory;
    XDisplayDriver x{qgetenv("DISPLAY")};
};
