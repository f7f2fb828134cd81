// The progress window of a stand-alone batch: its bars, their percentages,
// and a cancel that leaves the window up.
#include "app/StandAloneProgressAbort.h"
#include "ShellTestSupport.h"

#include <QProgressBar>
#include <QPushButton>
#include <QTest>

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
