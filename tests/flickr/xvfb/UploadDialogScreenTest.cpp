// The upload dialog on an X server of the test's own, with the real message
// boxes: signed in through the browser, three photographs uploaded into a
// new photoset; and the service's texts shown as written, in the dialog and
// in a box. Screenshots of the signed-in dialog with its photosets listed,
// of the done state, of a refusal box and of the dialog showing markup the
// service sent go to AMPLIRO_SCREENSHOT_DIR (else the working folder).
#include "../DialogTestSupport.h"
#include "ReadWatch.h"
#include "ScopedEnvironment.h"
#include "VirtualXServer.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>


namespace {

// Lives as long as the process's application object.
VirtualXServer *xServer()
{
    static VirtualXServer *server = new VirtualXServer("1024x768x24");
    return server;
}

QString screenshotPath(const QString &name)
{
    const QString folder = qEnvironmentVariableIsSet("AMPLIRO_SCREENSHOT_DIR")
                               ? QString::fromLocal8Bit(qgetenv("AMPLIRO_SCREENSHOT_DIR"))
                               : QDir::currentPath();
    QDir().mkpath(folder);
    return QDir(folder).filePath(name);
}

class UploadDialogScreenTest : public UploadDialogTest
{
protected:
    void SetUp() override
    {
        if (xServer()->display().isEmpty())
            GTEST_SKIP() << "no Xvfb to run an X server";
        if (!QCoreApplication::instance()) {
            qputenv("DISPLAY", xServer()->display());
            qputenv("QT_QPA_PLATFORM", "xcb");
        }
        UploadDialogTest::SetUp();
    }
};

} // namespace

TEST_F(UploadDialogScreenTest, SignInUploadAndDone)
{
    ASSERT_EQ(QGuiApplication::platformName(), QLatin1String("xcb"));
    // Answers each real box as a user does, with its OK button.
    QStringList seen;
    QTimer clicker;
    QObject::connect(&clicker, &QTimer::timeout, [&seen]() {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        seen.append(box->text());
        QAbstractButton *ok = box->button(QMessageBox::Ok);
        QTest::mouseClick(ok ? ok : box->defaultButton(), Qt::LeftButton);
    });
    clicker.start(50);

    open(addPhotographs(3), true);
    dialog->move(40, 40);
    ASSERT_TRUE(QTest::qWaitFor([this]() { return button("upload")->isEnabled(); }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([this]() { return !widget("group")->isHidden(); }, 10000));
    ASSERT_EQ(seen.size(), 2);
    EXPECT_TRUE(seen.at(0).startsWith(QLatin1String("You need to authorize this product")));
    EXPECT_TRUE(seen.at(1).startsWith(QLatin1String("Press Ok button")));
    clicker.stop();

    // The photosets, listed under the photoset box.
    auto *sets = widget<QComboBox>("photoset");
    ASSERT_EQ(sets->count(), 2);
    sets->lineEdit()->setFocus();
    QTest::keyClick(sets->lineEdit(), Qt::Key_Down, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([sets]() { return sets->view()->isVisible(); }, 30000));
    QTest::qWait(200);
    const QRect area = dialog->frameGeometry().united(sets->view()->window()->frameGeometry()).adjusted(-8, -8, 8, 8);
    const QPixmap signedIn =
        QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    EXPECT_TRUE(signedIn.save(screenshotPath(QStringLiteral("upload-signed-in.png"))));
    QTest::keyClick(sets->view(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([sets]() { return !sets->view()->isVisible(); }, 30000));

    QTest::mouseClick(sets->lineEdit(), Qt::LeftButton);
    QTest::keyClick(sets->lineEdit(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(sets->lineEdit(), QStringLiteral("Trip"));
    QTest::mouseClick(widget("tags"), Qt::LeftButton);
    QTest::keyClicks(widget("tags"), QStringLiteral("sea"));
    QTest::mouseClick(button("upload"), Qt::LeftButton);
    ASSERT_TRUE(waitForDone());
    QTest::qWait(200);
    EXPECT_TRUE(dialog->grab().save(screenshotPath(QStringLiteral("upload-done.png"))));

    EXPECT_EQ(service.requestsFor(QStringLiteral("upload")).size(), 3);
    EXPECT_EQ(service.requestsFor(QStringLiteral("flickr.photosets.create")).size(), 1);
    QTest::mouseClick(button("cancel"), Qt::LeftButton);
    EXPECT_EQ(result, int(QDialog::Accepted));
    dialog.reset();
    EXPECT_EQ(seen.size(), 2); // no report: nothing went wrong
}

TEST_F(UploadDialogScreenTest, MarkupFromTheServiceIsShownAsWrittenAndReadsNothing)
{
    // Markup naming a FIFO (whose reader would wait for a writer for good),
    // a device without end and a picture of the user's: the service's
    // refusal of a sign-in in a real box, then the stored user name in the
    // dialog.
    ASSERT_EQ(QGuiApplication::platformName(), QLatin1String("xcb"));
    const MarkupTargets targets;
    ASSERT_TRUE(targets.ready());
    const QString &fifo = targets.fifo;
    const QString &picture = targets.picture;
    const QString text = QStringLiteral("<b>ann</b><br><img src=\"%1\"><img src=\"/dev/zero\"><img src=\"%2\">")
                             .arg(fifo, picture);
    const qint64 readBefore = bytesReadByProcess();

    // A new sign-in whose first call the service refuses.
    service.on(QStringLiteral("flickr.auth.getFrob"), FakeAnswer::fail(98, text));
    QString shown;
    Qt::TextFormat format = Qt::AutoText;
    QTimer clicker;
    QObject::connect(&clicker, &QTimer::timeout, [&]() {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        if (!box->text().startsWith(QLatin1String("You need to authorize"))) {
            shown = box->text();
            format = box->textFormat();
            EXPECT_TRUE(box->grab().save(screenshotPath(QStringLiteral("upload-markup-refusal.png"))));
        }
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    clicker.start(50);
    open({}, true);
    ASSERT_TRUE(QTest::qWaitFor([this]() { return result != -1; }, 30000));
    clicker.stop();
    EXPECT_EQ(result, int(QDialog::Rejected));
    EXPECT_TRUE(shown.contains(QStringLiteral("Error from Flickr : ") + text)) << shown.toStdString();
    EXPECT_EQ(format, Qt::PlainText);
    dialog.reset();

    answerAsTheServiceDoes();
    service.requests.clear();
    openSignedIn({}, text);
    dialog->move(40, 40);
    auto *name = widget<QLabel>("userName");
    EXPECT_EQ(name->text(), text);
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    EXPECT_TRUE(dialog->grab().save(screenshotPath(QStringLiteral("upload-markup-name.png"))));
    dialog.reset();

    EXPECT_FALSE(targets.fifoOpened());
    EXPECT_FALSE(targets.pictureOpened());
    EXPECT_LT(bytesReadByProcess() - readBefore, 64 * 1024 * 1024);
}
