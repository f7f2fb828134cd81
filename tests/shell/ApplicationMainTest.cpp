// main: exceptions that end a run become a fatal-error box and -1.
#include "shell/ApplicationMain.h"
#include "shell/BaseGraphicsApplication.h"
#include "shell/StandaloneHostApplicationInitException.h"
#include "ShellTestSupport.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Report
{
    std::string caption;
    std::string text;
};

class ApplicationMainTest : public ::testing::Test
{
protected:
    int runMain(const ApplicationRun &run)
    {
        Arguments args({});
        return runApplicationMain(args.argc, args.argv(), run,
                                  [this](const std::string &caption, const std::string &text) {
                                      reports.push_back({caption, text});
                                  });
    }

    std::vector<Report> reports;
};

struct Unusual
{
};

} // namespace

TEST_F(ApplicationMainTest, ANormalRunReturnsItsCode)
{
    EXPECT_EQ(runMain([](int &, char **) { return 0; }), 0);
    EXPECT_EQ(runMain([](int &, char **) { return 3; }), 3);
    EXPECT_TRUE(reports.empty());
}

TEST_F(ApplicationMainTest, EachExceptionKindHasItsText)
{
    struct Case
    {
        std::function<void()> raise;
        std::string text;
    };
    const Case cases[] = {
        {[] { throw StandaloneHostApplicationInitException(QString::fromUtf8("Start failed: café")); },
         "Start failed: caf\xc3\xa9"},
        {[] { throw std::runtime_error("disk gone"); },
         "disk gone   A general error occurred at runtime. Please try again."},
        {[] { throw std::bad_alloc(); },
         "Application ran out of memory. Please reduce the size of your image or install more memory. "
         "If you are using a 32-bit OS, upgrade to a 64-bit OS."},
        {[] { throw Unusual(); },
         "A general error occurred while starting the application.  Reinstalling may fix the problem."},
    };
    for (const Case &c : cases) {
        reports.clear();
        EXPECT_EQ(runMain([&c](int &, char **) -> int {
                      c.raise();
                      return 0;
                  }),
                  -1);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].caption, "Halcyra Software");
        EXPECT_EQ(reports[0].text, c.text);
    }
}

// A slot that fails ends the event loop; main reports the failure once the
// application object is gone.
TEST_F(ApplicationMainTest, FailuresInSlotsEndTheLoopAndReachMain)
{
    ShellTestEnvironment env;
    ASSERT_TRUE(env.isValid());
    bool applicationGone = false;
    const auto failingRun = [&](bool guarded) {
        return [&, guarded](int &argc, char **argv) {
            std::exception_ptr error;
            {
                BaseGraphicsApplication app(argc, argv);
                QTimer::singleShot(0, &app, [&app, guarded] {
                    if (guarded)
                        app.guard([] { throw std::runtime_error("tile lost"); });
                    else
                        throw std::bad_alloc(); // escapes into the event loop
                });
                QTimer::singleShot(60000, &app, [] { QCoreApplication::exit(99); });
                EXPECT_EQ(app.exec(), -1);
                error = app.pendingError();
            }
            applicationGone = true;
            if (error)
                std::rethrow_exception(error);
            return 0;
        };
    };

    EXPECT_EQ(runMain(failingRun(true)), -1);
    EXPECT_TRUE(applicationGone);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].text, "tile lost   A general error occurred at runtime. Please try again.");

    EXPECT_EQ(runMain(failingRun(false)), -1);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].text.substr(0, 35), "Application ran out of memory. Plea");
}
