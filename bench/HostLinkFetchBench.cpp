// Fetching the host's image over the host link: the remote adapter asks for
// a 2560 x 1600 RGB image cell by cell while the plug-in's side serves them
// from its own thread. Bytes per second are the image's bytes.
#include "hostlink/RemoteHostAdapter.h"
#include "plugin-double/PluginHost.h"
#include "plugin-double/PluginSide.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>

#include <unistd.h>

namespace {

void BM_HostLinkFetchThroughCells(benchmark::State &state)
{
    const Rect bounds(0, 0, 2560, 1600);
    // The plug-in's id only names its queues here; no process is watched
    // while the fetch runs.
    const std::uint32_t pluginPid = std::uint32_t(::getppid());
    const std::string name = "B" + std::to_string(::getpid());
    PluginSide plugin(name, pluginPid);
    RemoteHostAdapter adapter(QString::fromStdString(name), pluginPid);
    if (!plugin.openProgram(std::uint32_t(::getpid()))) {
        state.SkipWithError("the program's queues cannot be opened");
        return;
    }
    boost::shared_ptr<BFImageBuffer> image(new BFImageBuffer(bounds, 1, 3));
    for (std::size_t i = 0; i < image->byteCount(); ++i)
        image->data[i] = std::uint8_t(i * 2654435761u >> 24);
    PluginHost host(plugin);
    host.setInput(image);
    host.start();

    // Each round describes the image again, which drops the adapter's copy,
    // and reads it whole.
    const msgImageInfo record = pluginImageRecord(1, bounds, 1, 3, false, false, QStringLiteral("Bench"));
    BFImageBuffer destination(bounds, 1, 3);
    for (auto _ : state) {
        plugin.sendRequest(&record, sizeof record);
        adapter.processClientMessage();
        if (adapter.readInputPixels(destination) != 0) {
            state.SkipWithError("the fetch failed");
            break;
        }
        benchmark::DoNotOptimize(destination.data);
    }
    host.stop();
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bounds.area()) * 3);
}
BENCHMARK(BM_HostLinkFetchThroughCells)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
