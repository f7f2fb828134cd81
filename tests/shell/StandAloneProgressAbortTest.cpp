// The progress window of a stand-alone batch: its bars, their percentages,
// and a cancel that leaves the window up.
#include "app/StandAloneProgressAbort.h"
#include "ShellTestSupport.h"

#include <QProgressBar>
#include <QPushButton>
#include <QElapsedTimer>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <limits>

namespace {

class StandAloneProgressAbortTest : public ::testing::Test
{
protected:
    Arguments args{{}};
    QApplication app{args.argc, args.argv()};
};

} // namespace

TEST_F(StandAloneProgressAbortTest, OneBarForOneImageAndTwoForABatch)
{
    for (const bool batch : {false, true}) {
        StandAloneProgressAbort dialog(batch);
        dialog.show();
        EXPECT_EQ(dialog.findChildren<QProgressBar *>().size(), batch ? 2 : 1);
        EXPECT_EQ(dialog.overallBar() != nullptr, batch);
        if (batch) {
            EXPECT_LT(dialog.imageBar()->y(), dialog.overallBar()->y());
        }
        EXPECT_LT(dialog.imageBar()->y(), dialog.cancelButton()->y());
        EXPECT_EQ(dialog.cancelButton()->text(), QStringLiteral("Cancel"));
        // A title without close, minimise or maximise buttons.
        EXPECT_EQ(dialog.windowFlags() & (Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint),
                  Qt::WindowFlags());
        EXPECT_TRUE(dialog.windowFlags() & Qt::CustomizeWindowHint);
        EXPECT_GE(dialog.width(), 250);
        EXPECT_GE(dialog.height(), 50);
        EXPECT_FALSE(dialog.isModal());
        // Without a batch bar the batch's progress goes nowhere.
        dialog.setOverallProgress(0.5);
        if (batch) {
            EXPECT_EQ(dialog.overallBar()->value(), 50);
        }
    }
}

TEST_F(StandAloneProgressAbortTest, ProgressIsTruncatedToWholePercent)
{
    StandAloneProgressAbort dialog(true);
    const struct
    {
        double fraction;
        int shown;
    } cases[] = {
        {0.0, 0}, {0.999, 99}, {1.0, 100}, {0.5, 50}, {0.123, 12},
        {-0.5, 0}, {1.5, 100}, {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const auto &c : cases) {
        dialog.setProgress(c.fraction);
        dialog.setOverallProgress(c.fraction);
        EXPECT_EQ(dialog.imageBar()->value(), c.shown) << c.fraction;
        EXPECT_EQ(dialog.overallBar()->value(), c.shown) << c.fraction;
    }
}

TEST_F(StandAloneProgressAbortTest, CancelSetsTheFlagAndTheWindowStaysUp)
{
    StandAloneProgressAbort dialog(false);
    dialog.show();
    EXPECT_FALSE(dialog.isAborted());
    QTest::mouseClick(dialog.cancelButton(), Qt::LeftButton);
    EXPECT_TRUE(dialog.isAborted());
    EXPECT_TRUE(dialog.isVisible());

    // Escape and a close request cancel too, and keep it up as well.
    StandAloneProgressAbort other(true);
    other.show();
    QTest::keyClick(&other, Qt::Key_Escape);
    EXPECT_TRUE(other.isAborted());
    EXPECT_TRUE(other.isVisible());
    other.close();
    EXPECT_TRUE(other.isVisible());

    // Found by either of its names.
    QObject *object = &dialog;
    EXPECT_TRUE(object->qt_metacast("StandAloneProgressAbort"));
    EXPECT_TRUE(object->qt_metacast("ProgressAbortDelegate"));
}

// Return or Escape held down in the photo window: its press ended the
// window and started the batch, and its repeats and release reach this
// window once it has the keyboard. They cancel nothing, in either way Qt
// gives the X server's repeats (presses marked as repeats, or a release
// and a press both marked); a key pressed here cancels as ever.
TEST_F(StandAloneProgressAbortTest, AKeyHeldDownSinceBeforeItOpenedCancelsNothing)
{
    const struct
    {
        const char *name;
        Qt::Key key;
        const char *text;
    } keys[] = {
        {"Return", Qt::Key_Return, "\r"},
        {"Enter", Qt::Key_Enter, "\r"},
        {"Escape", Qt::Key_Escape, "\x1b"},
        {"Space", Qt::Key_Space, " "},
    };
    for (const auto &key : keys) {
        SCOPED_TRACE(key.name);
        StandAloneProgressAbort dialog(true);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        ASSERT_EQ(QApplication::focusWidget(), dialog.cancelButton());
        QWindow *surface = dialog.windowHandle();
        const QString text = QString::fromLatin1(key.text);
        const auto send = [&](bool press, bool repeat) {
            QTest::simulateEvent(surface, press, key.key, Qt::NoModifier, text, repeat);
        };
        send(true, true);
        send(false, true);
        send(true, true);
        send(false, false);
        EXPECT_FALSE(dialog.isAborted()) << "a key held since before cancelled";
        // The user's next press comes at a later moment than the release
        // (a repeat's press comes at the same one).
        QElapsedTimer moment;
        moment.start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return moment.elapsed() >= 2; }));
        send(true, false);
        send(false, false);
        EXPECT_TRUE(dialog.isAborted()) << "a key pressed here did not cancel";
        EXPECT_TRUE(dialog.isVisible());
    }
}
