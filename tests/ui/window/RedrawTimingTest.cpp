// When the filter window starts the preview's two passes, on a clock the
// test sets.
#include "ui/window/FilterWindow.h"
#include "WidgetTestApplication.h"
#include "ManualClock.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

// Writes what the redraw timing does into one log.
class RecordingWindow : public FilterWindow
{
public:
    RecordingWindow()
    {
        connect(this, &FilterWindow::FilterStep1, [this] { log << "step1"; });
        connect(this, &FilterWindow::FilterStep2, [this] { log << "step2"; });
        connect(this, &FilterWindow::rerunFilterComingSoon, [this] { log << "rerun"; });
    }
    QStringList log;

protected:
    void RefreshBatchThumbnail() override { log << "thumbnail"; }
};

struct TimingCase
{
    const char *name;
    // Words "<what>@<ms>": g geometry change, r request, t tick, d preview
    // processing done, x an unknown reason. The clock is set to <ms> before.
    const char *script;
    const char *expected;
};

class RedrawTimingTest : public ::testing::TestWithParam<TimingCase>
{
};

} // namespace

TEST_P(RedrawTimingTest, FollowsTheScript)
{
    widgetTestApplication();
    ManualClock clock{100000};
    RecordingWindow window;
    window.setClock(&clock);
    for (const QString &word : QString::fromLatin1(GetParam().script).split(QLatin1Char(' '))) {
        const QStringList parts = word.split(QLatin1Char('@'));
        ASSERT_EQ(parts.size(), 2) << qPrintable(word);
        clock.now = parts.at(1).toLongLong();
        const QString what = parts.at(0);
        if (what == QLatin1String("g"))
            window.TriggerRedraw(RedrawGeometryChanged);
        else if (what == QLatin1String("r"))
            window.TriggerRedraw(RedrawRequested);
        else if (what == QLatin1String("t"))
            window.TriggerRedraw(RedrawTimerTick);
        else if (what == QLatin1String("d"))
            window.PreviewProcessingDone();
        else if (what == QLatin1String("x"))
            window.TriggerRedraw(RedrawReason(4));
        else
            FAIL() << qPrintable(word);
    }
    EXPECT_EQ(window.log.join(QLatin1Char(' ')), QString::fromLatin1(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RedrawTimingTest,
    ::testing::Values(
        // Both steps on the same tick, the fast one first.
        TimingCase{"RequestLongAfterRestart", "g@0 t@600 r@5000 t@5010", "step1 step2 step1 step2"},
        // The first change aborts; the second, 5 ms later, does not, and the
        // steps count from it.
        TimingCase{"TwoGeometryChanges", "g@0 t@600 g@1000 g@1005 t@1014 t@1015 t@1504 t@1505",
                   "step1 step2 rerun step1 step2"},
        TimingCase{"ExactlyTenMilliseconds", "g@0 t@600 g@1000 g@1010 t@1020",
                   "step1 step2 rerun step1"},
        // Unstarted, the clock reads 0: nothing fires, not even an abort.
        TimingCase{"BeforeTheFirstRestart", "t@10 r@20 t@5000 g@6000 t@6009", ""},
        TimingCase{"NothingBeforeTheFirstRequest", "t@10 t@5000", ""},
        // One pending thumbnail per tick, until a request clears the flag and
        // the next pass brings it back.
        TimingCase{"PendingThumbnails", "g@0 t@600 d@700 t@710 t@720 r@730 t@740 d@800 t@810",
                   "step1 step2 thumbnail thumbnail step1 step2 thumbnail"},
        TimingCase{"UnknownReason", "g@0 t@600 x@700 t@710", "step1 step2"}),
    [](const ::testing::TestParamInfo<TimingCase> &info) { return std::string(info.param.name); });
