// The application object in server mode, with the plug-in's side of the
// link in this process (its service of the program's requests on a thread
// of its own): the show request opens the window on the host's image, the
// window's OK and Cancel are reported to the plug-in, the activate request
// brings the window to the front, and the exit request ends the run.
#include "ScreenshotPath.h"
#include "ShellTestSupport.h"
#include "plugin-double/PluginHost.h"
#include "plugin-double/PluginSide.h"
#include "plugin-double/ProgramRun.h"

#include "platform/SharedMemory.h"
#include "shell/StandaloneHostApplication.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <unistd.h>

namespace {

// The host's picture: a gradient with a bright square, so that a screenshot
// shows whether it arrived.
boost::shared_ptr<BFImageBuffer> hostPicture(const Rect &bounds)
{
    boost::shared_ptr<BFImageBuffer> picture(new BFImageBuffer(bounds, 1, 3));
    for (int y = bounds.top; y < bounds.bottom; ++y) {
        unsigned char *p = picture->rowAddress(y);
        for (int x = bounds.left; x < bounds.right; ++x, p += 3) {
            const bool square = x > 100 && x < 220 && y > 60 && y < 140;
            p[0] = square ? 250 : std::uint8_t(x * 255 / bounds.right);
            p[1] = square ? 240 : std::uint8_t(y * 255 / bounds.bottom);
            p[2] = square ? 60 : 128;
        }
    }
    return picture;
}

template <typename Record>
bool send(PluginSide &plugin, const Record &record)
{
    return plugin.sendRequest(&record, sizeof record);
}

QPushButton *button(QWidget *window, const char *name)
{
    return window->findChild<QPushButton *>(QLatin1String(name));
}

} // namespace

TEST(ServerMode, WindowOfTheHostsImageReportsToThePlugin)
{
    ShellTestEnvironment env;
    ASSERT_TRUE(env.isValid());
    StandIn pluginProcess;
    const std::string name = "S" + std::to_string(::getpid()) + "w";
    {
    PluginSide plugin(name, pluginProcess.pid());
    Arguments arguments({QString::fromStdString("-server:" + name),
                         QStringLiteral("-clientpid:%1").arg(pluginProcess.pid())});
    StandaloneHostApplication app(arguments.argc, arguments.argv());
    const auto picture = hostPicture(Rect(0, 0, 320, 200));
    std::unique_ptr<PluginHost> host;

    enum class Step { Connect, FirstWindow, OkReported, SecondWindow, Activate, Activated, CancelReported, Done };
    Step step = Step::Connect;
    QPointer<FilterWindow> first;
    QPointer<FilterWindow> second;
    QWidget other;
    other.setObjectName(QStringLiteral("OtherWindow"));
    const auto nextStep = [&] {
        switch (step) {
        case Step::Connect:
            // The application object makes its queues once its loop runs.
            if (!plugin.openProgram(std::uint32_t(::getpid())))
                return;
            host.reset(new PluginHost(plugin));
            host->setInput(picture);
            host->start();
            send(plugin, pluginImageRecord(1, picture->bounds, 1, 3, false, false, QStringLiteral("Layer 1")));
            send(plugin, emptyRecord<msgShowUI>(HostLinkSelector::ShowUI));
            step = Step::FirstWindow;
            return;
        case Step::FirstWindow:
            first = visibleMainWindow();
            if (!first)
                return;
            // The window had the host's image before it showed.
            EXPECT_EQ(host->seen().cells.size(), 1u);
            QTest::qWait(300);
            EXPECT_TRUE(first->grab().save(screenshotPath(QStringLiteral("server-mode-window.png"))));
            QTest::mouseClick(button(first, "okButton"), Qt::LeftButton);
            step = Step::OkReported;
            return;
        case Step::OkReported:
            if (host->seen().reports != std::vector<std::int32_t>{HostLinkSelector::OKReport})
                return;
            send(plugin, emptyRecord<msgShowUI>(HostLinkSelector::ShowUI));
            step = Step::SecondWindow;
            return;
        case Step::SecondWindow:
            second = visibleMainWindow();
            if (!second || second == first)
                return;
            other.show();
            other.activateWindow();
            step = Step::Activate;
            return;
        case Step::Activate:
            if (QApplication::activeWindow() != &other)
                return;
            send(plugin, emptyRecord<msgActivateWindow>(HostLinkSelector::ActivateWindow));
            step = Step::Activated;
            return;
        case Step::Activated:
            if (QApplication::activeWindow() != second)
                return;
            QTest::mouseClick(button(second, "cancelButton"), Qt::LeftButton);
            step = Step::CancelReported;
            return;
        case Step::CancelReported:
            if (host->seen().reports !=
                std::vector<std::int32_t>{HostLinkSelector::OKReport, HostLinkSelector::CancelReport})
                return;
            send(plugin, emptyRecord<msgExit>(HostLinkSelector::Exit));
            step = Step::Done;
            return;
        case Step::Done:
            return;
        }
    };
    const int code = runInSteps(app, nextStep);
    if (host)
        host->stop();

    EXPECT_EQ(code, 0);
    EXPECT_EQ(int(step), int(Step::Done));
    EXPECT_TRUE(first.isNull()) << "the first window was kept after its OK";
    ASSERT_TRUE(host);
    EXPECT_TRUE(host->seen().problem.empty()) << host->seen().problem;
    // No render: OK and Cancel only report.
    EXPECT_TRUE(host->seen().tiles.empty());
    EXPECT_TRUE(env.messages.empty());
    }
    // The program's objects went with the application object, the plug-in's
    // with its side.
    EXPECT_TRUE(SharedMemory::objectNamesContaining(name).empty());
}
