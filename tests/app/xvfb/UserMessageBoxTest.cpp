// The program's message boxes on an X server of the test's own: a message
// that names what others wrote (a photo's path, a name the plug-in sent)
// shows it as written in its text and in its informative text, and reads
// nothing its markup names (a FIFO, which would hang the box for good; a
// device without end; a file of the user's). A screenshot of such a box goes
// to AMPLIRO_SCREENSHOT_DIR (else the working folder). A run without a
// window shows none of them, where a display answers too: its messages,
// failed checks and fatal errors go to standard error alone.
#include "app/AssertionHandler.h"
#include "app/FatalErrorBox.h"
#include "app/QtAssertionHandler.h"
#include "app/UserMessage.h"
#include "ReadWatch.h"
#include "ScreenshotPath.h"
#include "ShownText.h"
#include "StandardErrorCapture.h"
#include "VirtualXServer.h"
#include "Patience.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include <fcntl.h>
#include <unistd.h>


namespace {

// Lives as long as the process's application object.
VirtualXServer *xServer()
{
    static VirtualXServer *server = new VirtualXServer("800x600x24");
    return server;
}

QApplication *application()
{
    static int argc = 1;
    static char name[] = "ampliro-test";
    static char *argv[] = {name, nullptr};
    static QApplication *app = nullptr;
    if (!app) {
        qputenv("DISPLAY", xServer()->display());
        qputenv("QT_QPA_PLATFORM", "xcb");
        app = new QApplication(argc, argv);
    }
    return app;
}

// Shows the message in its box; once the box shows (and so has laid its
// texts out), read is given it, once, and answers it. A box left open is
// closed after 20 s, so that a broken test ends. What showing it returned;
// shown, whether read was given the box.
int showAndRead(const UserMessage &message, bool &shown, const std::function<void(QMessageBox &)> &read)
{
    shown = false;
    QTimer reader;
    QObject::connect(&reader, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || shown)
            return;
        shown = true;
        if (!QTest::qWaitForWindowExposed(box))
            ADD_FAILURE() << "the box never showed";
        read(*box);
    });
    reader.start(20);
    QTimer::singleShot(20000, [] {
        if (QWidget *modal = QApplication::activeModalWidget())
            modal->close();
    });
    return showUserMessage(message);
}

// The texts the box shows, from the top down: what a user reads of each
// label or text view shown in it that holds text (the icon aside).
QStringList shownTexts(const QMessageBox &box)
{
    QList<QPair<int, QString>> shown;
    for (const QLabel *label : box.findChildren<QLabel *>())
        if (label->isVisible() && !label->text().isEmpty())
            shown << qMakePair(label->mapTo(&box, QPoint()).y(), shownText(*label));
    for (const QTextEdit *view : box.findChildren<QTextEdit *>())
        if (view->isVisible())
            shown << qMakePair(view->mapTo(&box, QPoint()).y(), view->toPlainText());
    std::sort(shown.begin(), shown.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QStringList texts;
    for (const auto &text : shown)
        texts << text.second;
    return texts;
}

// The box's text as it shows it; null when it shows none.
const QTextEdit *textView(const QMessageBox &box)
{
    for (const QTextEdit *view : box.findChildren<QTextEdit *>())
        if (view->isVisible() && view->objectName() == QLatin1String("messageText"))
            return view;
    return nullptr;
}

// Whether a view draws all of its text within itself: every line within its
// width, and the last within its height; else what is cut.
std::string cutOff(const QTextEdit &view)
{
    const QRect room = view.viewport()->rect();
    for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next()) {
        const QTextLayout *layout = block.layout();
        for (int i = 0; layout && i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            if (line.naturalTextWidth() > room.width())
                return "line " + std::to_string(i + 1) + " is cut at the box's edge";
        }
    }
    if (view.document()->size().height() > room.height() + 0.5)
        return "the text is taller than its place";
    return std::string();
}

// The characters drawn as nothing in text (the zero-width space, joiners,
// the soft hyphen, marks of direction).
int invisibleCount(const QString &text)
{
    int count = 0;
    for (const QChar c : text)
        count += c.category() == QChar::Other_Format ? 1 : 0;
    return count;
}

} // namespace

TEST(UserMessageBox, NamesFromOutsideAreShownAsWrittenInEveryLabelOfTheBox)
{
    if (xServer()->display().isEmpty())
        GTEST_SKIP() << "no Xvfb to run an X server";
    application();
    ASSERT_EQ(QGuiApplication::platformName(), QLatin1String("xcb"));
    ASSERT_TRUE(displayAvailable());

    const MarkupTargets targets;
    ASSERT_TRUE(targets.ready());
    const QString &fifo = targets.fifo;
    const QString &picture = targets.picture;

    const QString names[] = {
        QStringLiteral("<b>bold</b>"),
        QStringLiteral("<img src=\"%1\">").arg(fifo),
        QStringLiteral("<img src=\"/dev/zero\">"),
        QStringLiteral("<img src=\"%1\"> &amp; <i>more</i>").arg(picture),
    };
    int shot = 0;
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        UserMessage message = UserMessage::make(QMessageBox::Critical, nullptr, QStringLiteral("Ampliro"),
                                                QStringLiteral("Unable to load '%1'.").arg(name));
        message.informativeText = QStringLiteral("The link to the plug-in failed: %1.").arg(name);
        QStringList shown;
        bool closed = false;
        const qint64 readBefore = bytesReadByProcess();
        EXPECT_EQ(showAndRead(message, closed,
                              [&](QMessageBox &box) {
                                  shown = shownTexts(box);
                                  if (shot++ == 3)
                                      box.grab().save(screenshotPath(QStringLiteral("message-box-names-as-written.png")));
                                  QTest::keyClick(&box, Qt::Key_Return);
                              }),
                  QMessageBox::Ok);
        EXPECT_TRUE(closed);
        EXPECT_EQ(shown.join(QLatin1Char('\n')).toStdString(),
                  (message.text + QLatin1Char('\n') + message.informativeText).toStdString());
        EXPECT_LT(bytesReadByProcess() - readBefore, 64 * 1024 * 1024);
    }
    EXPECT_FALSE(targets.fifoOpened());
    EXPECT_FALSE(targets.pictureOpened());
}


// A photo given by its absolute path, 18 folders of 244 characters deep,
// that cannot be read, and a setting's file there that exists: each box
// fits the screen and draws every line of its text whole (none cut at the
// box's edge, as each folder's name was, its "/" with it), and reads as the
// message with the path's start and its end, the file's name, "…" for the
// middle that a box of the screen's height cannot hold.
TEST(UserMessageBox, ADeepPathIsShownWithinTheBoxByItsStartAndEnd)
{
    if (xServer()->display().isEmpty())
        GTEST_SKIP() << "no Xvfb to run an X server";
    application();
    QString deep = QStringLiteral("/home/ana/w1");
    for (int i = 0; i < 18; ++i)
        deep += QLatin1Char('/') + QString(244, QLatin1Char('n'));
    const struct
    {
        const char *name;
        UserMessage message;
        QString start;
        QString end;
    } rows[] = {
        {"a photo that cannot be read",
         UserMessage::make(QMessageBox::Critical, nullptr, QStringLiteral("Ampliro"),
                           QStringLiteral("Unable to load '%1/deep-notes.jpg': The image may be corrupt.").arg(deep)),
         QStringLiteral("Unable to load '/home/ana/w1/nnnnnnnnnn"),
         QStringLiteral("nnnnnnnnnn/deep-notes.jpg': The image may be corrupt.")},
        {"a question whether to replace a file",
         UserMessage::make(QMessageBox::NoIcon, nullptr, QStringLiteral("Ampliro"),
                           QStringLiteral(" '%1/Mine.f1s' already exists. Would you like to replace it? This "
                                          "operation cannot be undone")
                               .arg(deep),
                           QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes),
         QStringLiteral(" '/home/ana/w1/nnnnnnnnnn"),
         QStringLiteral("nnnnnnnnnn/Mine.f1s' already exists. Would you like to replace it? This operation cannot be "
                        "undone")},
    };
    int shot = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QRect frame;
        QRect screen;
        QString reads;
        std::string cut = "the box shows its text in no text view";
        bool closed = false;
        showAndRead(row.message, closed, [&](QMessageBox &box) {
            frame = box.frameGeometry();
            screen = box.screen()->geometry();
            reads = shownTexts(box).join(QLatin1Char('\n'));
            if (const QTextEdit *view = textView(box))
                cut = cutOff(*view);
            box.grab().save(screenshotPath(QStringLiteral("message-box-deep-path-%1.png").arg(++shot)));
            box.done(QMessageBox::No);
        });
        ASSERT_TRUE(closed);
        EXPECT_TRUE(screen.contains(frame)) << "the box (" << frame.width() << " x " << frame.height()
                                            << ") is larger than the screen";
        EXPECT_EQ(cut, "");
        EXPECT_EQ(invisibleCount(reads), 0) << "characters drawn as nothing were put into the text";
        EXPECT_TRUE(reads.startsWith(row.start)) << reads.left(200).toStdString();
        EXPECT_TRUE(reads.endsWith(row.end)) << reads.right(200).toStdString();
        EXPECT_EQ(reads.count(QChar(0x2026)), 1);
    }
}

// Names users give the program, in a box that may grow as wide as a message
// box grows on the screen: a camera's 77-character name in a short folder,
// and six folders of 79 characters deep, each folder and the name whole on
// a line, in a box as wide as one of Qt's own grows for the same text; a
// name wider than that box, one with accents and combining marks, and one
// written right to left, each as written, wrapping within itself where it
// must. Nothing is added to the text: what a user selects (Ctrl+A) and
// copies (Ctrl+C) there is the message, and Return typed there still
// answers the box.
TEST(UserMessageBox, ANameIsShownAsWrittenAndWholeWhereALineHoldsIt)
{
    if (xServer()->display().isEmpty())
        GTEST_SKIP() << "no Xvfb to run an X server";
    application();
    const QString camera = QStringLiteral("IMG_20240812_123456_holiday_by_the_sea_with_all_my_family_final_version_2.jpg");
    QStringList folders;
    for (int i = 1; i <= 6; ++i)
        folders << QStringLiteral("summer_holiday_by_the_sea_the_photos_from_each_camera_we_had_long_name_number_%1").arg(i);
    const QString acute = QString::fromUtf8("e\xCC\x81");
    const QString accented = QStringLiteral("Vacances_%1t%1_%2_Ελλάδα_Ŝtono.jpg").arg(acute).arg(acute.repeated(20));
    const QString hebrew = QString::fromUtf8("\xD7\xAA\xD7\x9E\xD7\x95\xD7\xA0\xD7\x95\xD7\xAA");
    const QString hebrewFolder = QString(hebrew + QLatin1Char('_')).repeated(6) + QStringLiteral("2024");
    const QString wide = QString(300, QLatin1Char('x')) + QStringLiteral(".jpg");
    const struct
    {
        const char *name;
        QString path;
        // The names each shown whole on a line.
        QStringList whole;
    } rows[] = {
        {"a camera's name in a short folder", QStringLiteral("/home/ana/Photos/") + camera, {camera}},
        {"that name six folders of 79 characters deep",
         QStringLiteral("/home/ana/") + folders.join(QLatin1Char('/')) + QLatin1Char('/') + camera,
         folders + QStringList{camera}},
        {"a name wider than the box", QStringLiteral("/home/ana/") + wide, {}},
        {"accents and combining marks", QStringLiteral("/home/zoë/Photos/") + accented, {accented}},
        {"a name written right to left", QStringLiteral("/home/dana/") + hebrewFolder + QLatin1Char('/') + hebrew +
                                             QStringLiteral(".jpg"),
         {hebrewFolder}},
    };
    int shot = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const UserMessage message =
            UserMessage::make(QMessageBox::Warning, nullptr, QStringLiteral("Ampliro"),
                              QStringLiteral("Unable to load '%1': The image may be corrupt.").arg(row.path));
        // How wide a box of Qt's own grows for the text.
        int qtWidth = 0;
        {
            QMessageBox own(QMessageBox::Warning, QStringLiteral("Ampliro"), QString(), QMessageBox::Ok);
            own.setTextFormat(Qt::PlainText);
            own.setText(message.text);
            own.show();
            qtWidth = own.width();
            own.hide();
        }
        QRect frame;
        QRect screen;
        QString reads;
        QString copied;
        QStringList broken;
        int width = 0;
        std::string cut = "the box shows its text in no text view";
        bool closed = false;
        const int answer = showAndRead(message, closed, [&](QMessageBox &box) {
            frame = box.frameGeometry();
            width = box.width();
            screen = box.screen()->geometry();
            reads = shownTexts(box).join(QLatin1Char('\n'));
            QTextEdit *view = box.findChild<QTextEdit *>(QStringLiteral("messageText"));
            if (view && view->isVisible()) {
                cut = cutOff(*view);
                const QString text = view->toPlainText();
                const QTextLayout *layout = view->document()->begin().layout();
                for (const QString &name : row.whole) {
                    const int at = text.indexOf(name);
                    if (at < 0 || layout->lineForTextPosition(at).lineNumber() !=
                                      layout->lineForTextPosition(at + name.size() - 1).lineNumber())
                        broken << name;
                }
                box.grab().save(screenshotPath(QStringLiteral("message-box-name-%1.png").arg(++shot)));
                QApplication::clipboard()->clear();
                QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
                QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
                copied = QApplication::clipboard()->text();
                QTest::keyClick(view, Qt::Key_Return);
            }
            if (box.isVisible())
                box.done(QMessageBox::Cancel);
        });
        ASSERT_TRUE(closed);
        EXPECT_EQ(answer, int(QMessageBox::Ok)) << "Return typed in the text did not answer the box";
        EXPECT_TRUE(screen.contains(frame)) << "the box (" << frame.width() << " x " << frame.height()
                                            << ") is larger than the screen";
        EXPECT_EQ(width, qtWidth) << "the box is not as wide as one of Qt's own";
        EXPECT_EQ(cut, "");
        EXPECT_EQ(reads.toStdString(), message.text.toStdString());
        EXPECT_EQ(copied.toStdString(), message.text.toStdString());
        EXPECT_EQ(broken.join(QStringLiteral(", ")).toStdString(), "") << "broken across lines";
    }
}

// The program's application object on the X server, its own thread not
// processing events while a worker reports (as the render waits for its
// threads): every kind of report of a run without a window returns at once
// with its default answer, shows no box, and is written to standard error.
TEST(RunWithoutWindow, NoReportShowsABoxWhereTheDisplayAnswers)
{
    if (xServer()->display().isEmpty())
        GTEST_SKIP() << "no Xvfb to run an X server";
    application();
    ASSERT_EQ(QGuiApplication::platformName(), QLatin1String("xcb"));
    const bool before = setRunWithoutWindow(true);
    setShowFailedAssertions(true);
    AssertionHandler::instance()->setCallback(&qtAssertionHandler);
    // A box that opens all the same is noted and closed, so that the test
    // ends.
    int boxes = 0;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            ++boxes;
            modal->close();
        }
    });
    closer.start(2000);

    StandardErrorCapture capture;
    UserMessage question = UserMessage::make(QMessageBox::Question, nullptr, QStringLiteral("Ampliro"),
                                             QStringLiteral("Replace the photo?"),
                                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    EXPECT_EQ(showUserMessage(question), QMessageBox::No);
    showProductMessage(QMessageBox::Critical, nullptr, QStringLiteral("No image file was found in: pipe.jpg"));
    showFatalErrorBox("Halcyra Software", "the fatal error");
    int answer = 0;
    AssertionHandler::instance()->report("ui.cpp", 11, "onTheApplicationsThread", &answer);
    EXPECT_EQ(answer, int(QMessageBox::Yes));
    auto worker = std::async(std::launch::async, [] {
        AssertionHandler::instance()->report("render.cpp", 22, "onAWorker", nullptr);
    });
    const bool workerWentOn = worker.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    // A worker still waiting for the application's thread is let go.
    while (worker.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
        QCoreApplication::processEvents();
    const QString said = capture.text();
    closer.stop();
    setRunWithoutWindow(before);

    EXPECT_TRUE(workerWentOn) << "the worker waited for the application's thread";
    EXPECT_EQ(boxes, 0);
    for (const QWidget *widget : QApplication::topLevelWidgets())
        EXPECT_FALSE(widget->isVisible()) << widget->metaObject()->className();
    for (const char *line : {"Ampliro: Replace the photo?", "Ampliro: No image file was found in: pipe.jpg",
                             "Halcyra Software: the fatal error", "Assertion failed on line 11 in file ui.cpp",
                             "Assertion failed on line 22 in file render.cpp"})
        EXPECT_TRUE(said.contains(QString::fromLatin1(line))) << line << " in: " << said.toStdString();
}

// A fatal error is reported after the application object is gone, where a
// box would need an application object of its own: in a run without a
// window there is none, and the report, like that of a check failed then,
// is a line on standard error. Played in a process of its own that never
// made an application object, on the X server.
TEST(RunWithoutWindow, ReportsWithoutAnApplicationObjectShowNoBox)
{
    if (qEnvironmentVariableIsSet("AMPLIRO_TEST_REPORT_WITHOUT_APPLICATION")) {
        setRunWithoutWindow(true);
        showFatalErrorBox("Halcyra Software", "the fatal error");
        defaultAssertionHandler("main.cpp", 7, "main");
        std::fflush(stderr);
        std::_Exit(0);
    }
    if (xServer()->display().isEmpty())
        GTEST_SKIP() << "no Xvfb to run an X server";
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("AMPLIRO_TEST_REPORT_WITHOUT_APPLICATION"), QStringLiteral("1"));
    environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(xServer()->display()));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.remove(QStringLiteral("XAUTHORITY"));
    child.setProcessEnvironment(environment);
    child.start(QStringLiteral("/proc/self/exe"),
                {QStringLiteral("--gtest_filter=RunWithoutWindow.ReportsWithoutAnApplicationObjectShowNoBox")});
    ASSERT_TRUE(child.waitForStarted(patient(30000)));
    // Seconds at most; a box would wait for a click for ever.
    const bool ended = child.waitForFinished(patient(60000));
    if (!ended) {
        child.kill();
        child.waitForFinished(-1);
    }
    const QString said = QString::fromLocal8Bit(child.readAllStandardError());
    ASSERT_TRUE(ended) << "a box waits for a click: " << said.toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("Halcyra Software: the fatal error"))) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("Assertion failed on line 7 in file main.cpp"))) << said.toStdString();
}
