// The desktop form of the uninstaller's prompt: real message boxes on an X
// server of the test's own, answered with the mouse and the keyboard.
#include "uninstaller/widgets/MessageBoxPrompt.h"

#include "../UninstallerTestSupport.h"
#include "VirtualXServer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace uninstallertest;

namespace {

// Runs the prompt that CreateDesktopPrompt makes, first with displays that cannot be reached and
// then on a virtual X server. show() returns only once its box is answered, so the tests arm
// whenBoxShows before it; the timer then fires inside the box's event loop and hands the box to a
// lambda that clicks or types. What a lambda sees goes into locals of the test, which are checked
// after show() has returned.
char programName[] = "ampliro-uninstaller";

QString screenshotPath(const char *name)
{
    // qgetenv gives an empty array for an unset variable, so unset and empty both mean the current
    // folder.
    const QByteArray folder = qgetenv("AMPLIRO_SCREENSHOT_DIR");
    return QDir(folder.isEmpty() ? QDir::currentPath() : QString::fromLocal8Bit(folder)).filePath(name);
}

// Once a message box is shown, hands it to act (which must answer it).
// A box still open after 20 seconds is closed, so that a broken test ends.
void whenBoxShows(const std::function<void(QMessageBox *)> &act)
{
    // The timer and the counter live on the heap because this function returns before any box
    // exists; the tick that finds the box releases both.
    auto *timer = new QTimer;
    auto *waited = new int(0);
    QObject::connect(timer, &QTimer::timeout, [timer, waited, act] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (box && box->isVisible()) {
            // Stopped before the wait below, which processes events: another tick there would
            // answer the box twice. deleteLater is used because the timer is still emitting its
            // signal.
            timer->stop();
            timer->deleteLater();
            delete waited;
            if (!QTest::qWaitForWindowExposed(box))
                ADD_FAILURE() << "the message box was never shown on the screen";
            // Reached even after the failure above, which is only recorded, so the box still gets
            // its answer and show() can return.
            act(box);
            return;
        }
        if (++*waited > 1000 && box)
            box->close();
    });
    // Ticks arrive only while an event loop runs, so nothing happens until show() opens the box.
    timer->start(20);
}

} // namespace

TEST(MessageBoxPrompt, WithoutADisplayThereIsNoDesktopForm)
{
    int argc = 1;
    char *argv[] = {programName, nullptr};
    ScopedVariable display("DISPLAY", std::nullopt);
    ScopedVariable wayland("WAYLAND_DISPLAY", std::nullopt);
    EXPECT_EQ(CreateDesktopPrompt(argc, argv), nullptr);
    {
        // Each bad display has a block of its own, so that the Wayland one is tried without this
        // one.
        ScopedVariable closed("DISPLAY", ":31999");
        EXPECT_EQ(CreateDesktopPrompt(argc, argv), nullptr);
    }
    {
        ScopedVariable closed("WAYLAND_DISPLAY", "/no/such/wayland-0");
        EXPECT_EQ(CreateDesktopPrompt(argc, argv), nullptr);
    }
    // No application object was made: the terminal form can run.
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
}

TEST(MessageBoxPrompt, MessagesAreOwnerlessBoxesCaptionedAndAnsweredByTheUser)
{
#ifndef AMPLIRO_TEST_HAVE_XCB
    GTEST_SKIP() << "built without xcb";
#else
    // Declared first and so destroyed last: the prompt goes before the server it draws on.
    VirtualXServer server("800x600x24");
    if (server.display().isEmpty())
        GTEST_SKIP() << "Xvfb is not there";
    ScopedVariable display("DISPLAY", server.display().toStdString());
    // Keeps Qt from choosing another platform plugin by the environment the tests run in.
    ScopedVariable platform("QT_QPA_PLATFORM", "xcb");
    // QApplication keeps references to argc and argv, so both must outlive the prompt.
    int argc = 1;
    char *argv[] = {programName, nullptr};
    std::unique_ptr<Prompt> prompt = CreateDesktopPrompt(argc, argv);
    ASSERT_NE(prompt, nullptr);

    // The confirmation: its look, then No with the mouse.
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // The starting values of icon, owned and saved are ones the checks reject, so a lambda that
    // never ran cannot pass.
    bool owned = true;
    bool saved = false;
    whenBoxShows([&](QMessageBox *box) {
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        owned = box->parentWidget() != nullptr;
        // Taken before the click, which ends the box.
        saved = box->grab().save(screenshotPath("uninstall-confirm.png"));
        QTest::mouseClick(box->button(QMessageBox::No), Qt::LeftButton);
    });
    EXPECT_EQ(prompt->show("Uninstall", "Are you sure you want to uninstall Ampliro 3?", Prompt::Buttons::YesNo,
                           Prompt::Icon::Question),
              Prompt::Answer::No);
    EXPECT_EQ(title, QStringLiteral("Uninstall"));
    EXPECT_EQ(text, QStringLiteral("Are you sure you want to uninstall Ampliro 3?"));
    EXPECT_EQ(icon, QMessageBox::Question);
    EXPECT_FALSE(owned);
    EXPECT_TRUE(saved);

    whenBoxShows([](QMessageBox *box) { QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton); });
    EXPECT_EQ(prompt->show("Uninstall", "?", Prompt::Buttons::YesNo, Prompt::Icon::Question), Prompt::Answer::Yes);

    // A running program: Retry with the mouse, Cancel with Escape.
    whenBoxShows([](QMessageBox *box) { QTest::mouseClick(box->button(QMessageBox::Retry), Qt::LeftButton); });
    EXPECT_EQ(prompt->show("Uninstall", "Ampliro 3 is still running. Please quit it before uninstalling.",
                           Prompt::Buttons::RetryCancel, Prompt::Icon::Question),
              Prompt::Answer::Retry);
    // Escape stands for the Cancel button here, so the answer is Cancel without a click.
    whenBoxShows([](QMessageBox *box) { QTest::keyClick(box, Qt::Key_Escape); });
    EXPECT_EQ(prompt->show("Uninstall", "Ampliro 3 is still running. Please quit it before uninstalling.",
                           Prompt::Buttons::RetryCancel, Prompt::Icon::Question),
              Prompt::Answer::Cancel);

    // The closing notice in German, closed with Return.
    QString germanTitle;
    whenBoxShows([&](QMessageBox *box) {
        germanTitle = box->windowTitle();
        box->grab().save(screenshotPath("uninstall-complete.png"));
        // Ok is the only button and therefore the default one, which Return presses.
        QTest::keyClick(box, Qt::Key_Return);
    });
    EXPECT_EQ(prompt->show("Deinstallieren", "Deinstallation abgeschlossen", Prompt::Buttons::Ok,
                           Prompt::Icon::Information),
              Prompt::Answer::Ok);
    EXPECT_EQ(germanTitle, QStringLiteral("Deinstallieren"));
#endif
}
