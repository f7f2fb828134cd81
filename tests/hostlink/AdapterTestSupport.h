// The remote adapter of this process against the plug-in's side of the
// queues, with a forked stand-in as the plug-in's process.
#pragma once

#include "Patience.h"
#include "HostLinkTestSupport.h"
#include "ScopedUserSettings.h"
#include "WidgetTestApplication.h"

#include "hostlink/HostLinkMessages.h"
#include "hostlink/RemoteHostAdapter.h"
#include "plugin-double/PluginHost.h"
#include "plugin-double/PluginSide.h"
#include "plugin-double/ProgramRun.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace hostlinktest {

// An image record as a plug-in writes it, named "Layer <id>".
inline msgImageInfo imageRecord(int id, const Rect &bounds, int bytesPerChannel = 1, int channels = 3,
                                bool alpha = false, bool mask = false)
{
    return pluginImageRecord(id, bounds, bytesPerChannel, channels, alpha, mask, QStringLiteral("Layer %1").arg(id));
}

inline msgHostInfo hostRecord(std::initializer_list<int> flags)
{
    msgHostInfo r = emptyRecord<msgHostInfo>(HostLinkSelector::HostInfo);
    for (const int f : flags)
        r.flags[f] = 1;
    for (int i = 0; i < 4; ++i) {
        r.background[i] = std::uint16_t(10 + i);
        r.foreground[i] = std::uint16_t(200 + i);
    }
    return r;
}

// The adapter under test, its plug-in and the plug-in's stand-in.
class AdapterTest : public LeavesNothing
{
protected:
    void SetUp() override
    {
        widgetTestApplication();
        plugin.reset(new PluginSide(tag, standIn.pid()));
        adapter.reset(new RemoteHostAdapter(QString::fromStdString(tag), standIn.pid()));
        ASSERT_TRUE(plugin->openProgram(std::uint32_t(::getpid())));
    }
    void TearDown() override
    {
        adapter.reset();
        plugin.reset();
        standIn.kill();
        LeavesNothing::TearDown();
    }

    // Sends a request of the plug-in and lets the adapter's poll take it.
    template <typename Record>
    void deliver(const Record &record)
    {
        ASSERT_TRUE(plugin->sendRequest(&record, sizeof record));
        adapter->processClientMessage();
    }
    // The adapter's answer to the plug-in's last request (a whole slot).
    std::vector<unsigned char> answer(int timeoutMs = 1000)
    {
        std::vector<unsigned char> slot(768);
        if (!plugin->receiveResponse(slot.data(), 768, timeoutMs))
            slot.clear();
        return slot;
    }
    // The next record the adapter sent on its own (request or report).
    std::vector<unsigned char> programRecord(int timeoutMs = 1000)
    {
        std::vector<unsigned char> slot(768);
        if (!plugin->receiveProgramRequest(slot.data(), 768, timeoutMs))
            slot.clear();
        return slot;
    }

    ScopedUserSettings settings;
    StandIn standIn;
    std::unique_ptr<PluginSide> plugin;
    std::unique_ptr<RemoteHostAdapter> adapter;
};

// The adapter and the plug-in's service of its requests, which the test
// starts on a thread of its own once it has set it up.
class AdapterWithHostTest : public AdapterTest
{
protected:
    void SetUp() override
    {
        AdapterTest::SetUp();
        host.reset(new PluginHost(*plugin));
    }
    void TearDown() override
    {
        host.reset();
        AdapterTest::TearDown();
    }

    std::unique_ptr<PluginHost> host;
};

// Runs this thread's events until condition holds; false after ms (by
// default what two quiet cores need, with room to spare, times the run's
// patience).
inline bool waitFor(const std::function<bool()> &condition, int ms = patient(2500))
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents();
        QThread::msleep(2);
    }
    return true;
}

inline std::int32_t intAt(const std::vector<unsigned char> &bytes, std::size_t offset)
{
    std::int32_t v = 0;
    if (bytes.size() >= offset + 4)
        std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}

} // namespace hostlinktest
