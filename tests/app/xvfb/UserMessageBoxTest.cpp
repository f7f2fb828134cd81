// The program's message boxes on an X server of the test's own: a message
// that names what others wrote (a photo's path, a name the plug-in sent)
// shows it as written in its text and in its informative text, and reads
// nothing its markup names (a FIFO, which would hang the box for good; a
// device without end; a file of the user's). A screenshot of such a box goes
// to AMPLIRO_SCREENSHOT_DIR (else the working folder).
#include "app/UserMessage.h"
#include "ReadWatch.h"
#include "ScreenshotPath.h"
#include "ShownText.h"
#include "VirtualXServer.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>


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
        QString shownMain, shownInformative;
        bool closed = false;
        // Once the box shows (and so has laid its texts out), what it shows
        // is read and it is answered.
        QTimer reader;
        QObject::connect(&reader, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || closed)
                return;
            closed = true;
            if (!QTest::qWaitForWindowExposed(box))
                ADD_FAILURE() << "the box never showed";
            const auto *main = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
            const auto *informative = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
            if (main)
                shownMain = shownText(*main);
            if (informative)
                shownInformative = shownText(*informative);
            if (shot++ == 3)
                box->grab().save(screenshotPath(QStringLiteral("message-box-names-as-written.png")));
            QTest::keyClick(box, Qt::Key_Return);
        });
        reader.start(20);
        // A box left open is closed, so that a broken test ends.
        QTimer::singleShot(20000, [&] {
            if (QWidget *modal = QApplication::activeModalWidget())
                modal->close();
        });
        const qint64 readBefore = bytesReadByProcess();
        EXPECT_EQ(showUserMessage(message), QMessageBox::Ok);
        reader.stop();
        EXPECT_TRUE(closed);
        EXPECT_EQ(shownMain.toStdString(), message.text.toStdString());
        EXPECT_EQ(shownInformative.toStdString(), message.informativeText.toStdString());
        EXPECT_LT(bytesReadByProcess() - readBefore, 64 * 1024 * 1024);
    }
    EXPECT_FALSE(targets.fifoOpened());
    EXPECT_FALSE(targets.pictureOpened());
}
