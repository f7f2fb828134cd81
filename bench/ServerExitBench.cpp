// How soon the program ends in server mode once the plug-in asks it to (the
// README promises "within a second"): the program started as a process and
// driven as a plug-in drives it, rendering the photograph enlarged four times in
// tiles as small as the machine's memory allows. The exit request comes at
// many moments of the render (fetching the image, computing, copying and
// sending tiles), spread evenly over the time a whole render takes; in the
// second benchmark it comes while another process of the plug-in holds the
// lock of the plug-in's request queue, waits behind it, and the lock is let
// go a second later. Each iteration is one run of the program; its time is
// from the moment the request was stored (the lock let go) to the program's
// end as the plug-in sees it (its exit reaped, looked for every 0.2 ms). The
// counters give the median and the maximum: the tests allow a loaded machine
// seconds, so a slower end shows here first.
#include "platform/ProductInfo.h"
#include "plugin-double/PluginHost.h"
#include "plugin-double/PluginSide.h"
#include "plugin-double/ProgramRun.h"
#include "tests/PhotoSupport.h"
#include "tools/ampliro-render/RenderToolOptions.h"

#include "filter/Filter.h"
#include "hostlink/ParameterPayload.h"
#include "hostlink/Proxy.h"
#include "params/ParameterKeys.h"

#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// The moments of a render at which the exit request comes, one run each.
constexpr int moments = 20;
// How long the lock of the plug-in's queue is held before it is let go.
constexpr std::chrono::milliseconds lockHeld(1000);
// Longer than any run may take: a run that does not end is an error.
constexpr std::chrono::seconds runLimit(120);

double milliseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// The environment of the program's runs: settings, data and temporary
// files in a folder of their own, no display, the smallest tiles.
class ProgramEnvironment
{
public:
    ProgramEnvironment()
    {
        const std::string root = m_dir.path().toStdString();
        for (const char *folder : {"config", "data", "common", "runtime", "tmp"})
            m_valid = m_valid && std::system(("mkdir -p -m 700 '" + root + "/" + folder + "'").c_str()) == 0;
        set("QT_QPA_PLATFORM", "offscreen");
        set("TMPDIR", root + "/tmp");
        set("XDG_CONFIG_HOME", root + "/config");
        set("XDG_DATA_HOME", root + "/data");
        set("XDG_RUNTIME_DIR", root + "/runtime");
        set("AMPLIRO_APPDATA_DIR", root + "/common");
        QSettings settings(QString::fromStdString(root + "/config/") + ProductInfo::makerName() + QLatin1Char('/') +
                               ProductInfo::applicationName() + QStringLiteral(".conf"),
                           QSettings::IniFormat);
        settings.setValue(QStringLiteral("Favor Speed Factor"), 0);
        settings.sync();
    }
    ~ProgramEnvironment()
    {
        for (const auto &saved : m_saved) {
            if (saved.second.second)
                ::setenv(saved.first.c_str(), saved.second.first.c_str(), 1);
            else
                ::unsetenv(saved.first.c_str());
        }
    }
    bool valid() const { return m_valid && m_dir.isValid(); }

private:
    void set(const char *name, const std::string &value)
    {
        const char *old = std::getenv(name);
        m_saved.emplace_back(name, std::make_pair(std::string(old ? old : ""), old != nullptr));
        ::setenv(name, value.c_str(), 1);
    }

    QTemporaryDir m_dir;
    bool m_valid = true;
    std::vector<std::pair<std::string, std::pair<std::string, bool>>> m_saved;
};

// The photograph and the parameters that enlarge it four times.
struct RenderInput
{
    boost::shared_ptr<BFImageBuffer> image;
    std::vector<unsigned char> parameters;
    Rect output;
};

const RenderInput *renderInput()
{
    static const std::unique_ptr<RenderInput> input = []() -> std::unique_ptr<RenderInput> {
        const std::unique_ptr<Image<unsigned char>> photo = photoRegion<unsigned char>();
        if (!photo)
            return nullptr;
        std::unique_ptr<RenderInput> in(new RenderInput);
        const Rect bounds = photo->bounds();
        in->image.reset(new BFImageBuffer(bounds, 1, 3));
        in->image->copyFrom(bounds, photo->pixels);
        RenderToolOptions size;
        size.scale = 4.0;
        int width = 0;
        int height = 0;
        if (!requestedOutputSize(size, bounds.width(), bounds.height(), width, height))
            return nullptr;
        FilterParameters parameters;
        Filter::create(0)->fillDefaults(parameters);
        applyRenderRequest(parameters, bounds.width(), bounds.height(), width, height, false);
        in->parameters = writeParameterPayload(parameters);
        in->output = Rect(0, 0, width, height);
        return in;
    }();
    return input.get();
}

// One run of the program under the plug-in: started, handed the photograph
// and its parameters, asked to render; served from a thread of its own.
class ServerRun
{
public:
    explicit ServerRun(const RenderInput &input)
        : m_name("X" + std::to_string(::getpid()) + "r" + std::to_string(s_runs++)), m_input(input)
    {
    }
    ~ServerRun()
    {
        if (m_host)
            m_host->stop();
    }

    // Empty when the render was asked for, else what went wrong.
    std::string start()
    {
        m_plugin.reset(new PluginSide(m_name, m_standIn.pid()));
        m_program.reset(new ProgramRun(AMPLIRO_PROGRAM_PATH, m_name, m_standIn.pid()));
        if (!m_program->started() || !m_plugin->waitForProgram(m_program->pid(), 60000))
            return "the program did not start";
        m_host.reset(new PluginHost(*m_plugin));
        m_host->setInput(m_input.image);
        m_output.reset(new BFImageBuffer(m_input.output, 1, 3));
        m_host->setOutput(m_output);
        m_host->start();
        m_parameters.reset(new IPCMemoryBuffer("HostSet", m_name, std::int32_t(m_input.parameters.size()), false));
        std::memcpy(m_parameters->data(), m_input.parameters.data(), m_input.parameters.size());
        const msgImageInfo image =
            pluginImageRecord(1, m_input.image->bounds, 1, 3, false, false, QStringLiteral("Bench"));
        alignas(8) unsigned char answer[768];
        if (!send(emptyRecord<msgHostInfo>(HostLinkSelector::HostInfo)) || !send(image) ||
            !send(namedRequest<msgSetParameters>(HostLinkSelector::SetParameters, m_parameters->name())) ||
            !m_plugin->receiveResponse(answer, 768, 60000))
            return "the program took no parameters";
        if (!send(emptyRecord<msgRender>(HostLinkSelector::Render)))
            return "the program took no render request";
        m_asked = Clock::now();
        return std::string();
    }

    template <typename Record>
    bool send(const Record &record, int timeoutMs = 10000)
    {
        return m_plugin->sendRequest(&record, sizeof record, timeoutMs);
    }
    bool sendExit(int timeoutMs = 10000) { return send(emptyRecord<msgExit>(HostLinkSelector::Exit), timeoutMs); }

    // When the render was asked for.
    Clock::time_point asked() const { return m_asked; }
    bool finished() const { return !m_host->seen().finished.empty(); }
    std::size_t tiles() const { return m_host->seen().tiles.size(); }
    // Waits for the program's end, looking every 0.2 ms; when it ended, or
    // none when it runs on past the limit.
    bool awaitEnd(Clock::time_point &ended)
    {
        const Clock::time_point limit = Clock::now() + runLimit;
        while (!m_program->ended()) {
            if (Clock::now() >= limit)
                return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ended = Clock::now();
        return true;
    }
    int exitCode() const { return m_program->exitCode(); }
    std::uint32_t pluginPid() const { return m_standIn.pid(); }
    const std::string &name() const { return m_name; }

private:
    static int s_runs;
    std::string m_name;
    const RenderInput &m_input;
    StandIn m_standIn;
    std::unique_ptr<PluginSide> m_plugin;
    std::unique_ptr<ProgramRun> m_program;
    std::unique_ptr<PluginHost> m_host;
    std::unique_ptr<IPCMemoryBuffer> m_parameters;
    boost::shared_ptr<BFImageBuffer> m_output;
    Clock::time_point m_asked;
};

int ServerRun::s_runs = 0;

// A whole render: how long it takes from the request to the finished
// report (the moments are spread over it; zero when it did not finish),
// and in how many tiles.
struct WholeRender
{
    Clock::duration time = Clock::duration::zero();
    std::size_t tiles = 0;
};

const WholeRender &wholeRender(const RenderInput &input)
{
    static const WholeRender measured = [&input] {
        WholeRender whole;
        ServerRun run(input);
        if (!run.start().empty())
            return whole;
        const Clock::time_point limit = Clock::now() + runLimit;
        while (!run.finished()) {
            if (Clock::now() >= limit)
                return whole;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        whole.time = Clock::now() - run.asked();
        whole.tiles = run.tiles();
        Clock::time_point ended;
        run.sendExit();
        run.awaitEnd(ended);
        return whole;
    }();
    return measured;
}

// A process of the plug-in that holds the lock of the queue until let go.
class LockHolder
{
public:
    explicit LockHolder(const std::string &queue)
    {
        int ready[2];
        if (::pipe(ready) != 0 || ::pipe(m_release) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            try {
                NamedMutex lock(MessageQueue::mutexNameFor(queue), NamedMutex::Mode::Open);
                lock.lock();
                char c = 1;
                if (::write(ready[1], &c, 1) != 1 || ::read(m_release[0], &c, 1) != 1)
                    ::_exit(3);
                lock.unlock();
                ::_exit(0);
            } catch (...) {
                ::_exit(4);
            }
        }
        char c = 0;
        m_holding = m_pid > 0 && ::read(ready[0], &c, 1) == 1;
        ::close(ready[0]);
        ::close(ready[1]);
    }
    ~LockHolder()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        ::close(m_release[0]);
        ::close(m_release[1]);
    }
    bool holding() const { return m_holding; }
    // Lets go of the lock; whether the holder did so.
    bool release()
    {
        const char c = 1;
        int status = 0;
        const bool released = ::write(m_release[1], &c, 1) == 1 && ::waitpid(m_pid, &status, 0) == m_pid &&
                              WIFEXITED(status) && WEXITSTATUS(status) == 0;
        m_pid = -1;
        return released;
    }

private:
    pid_t m_pid = -1;
    int m_release[2] = {-1, -1};
    bool m_holding = false;
};

// The end's time at each moment, in the order of the moments: the median,
// the maximum, and where in the render (0 its start, 1 its end) the slowest
// end was asked for.
void reportLatencies(benchmark::State &state, const std::vector<double> &latencies)
{
    if (latencies.empty())
        return;
    std::vector<double> sorted = latencies;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    const double median = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    const std::size_t slowest = std::size_t(std::max_element(latencies.begin(), latencies.end()) - latencies.begin());
    state.counters["median_ms"] = median;
    state.counters["max_ms"] = sorted.back();
    state.counters["slowest_at"] = (2.0 * double(slowest % moments) + 1.0) / (2.0 * moments);
    state.counters["runs"] = double(n);
}

// The photograph and how long its whole render takes, in the counters;
// null (the benchmark skipped with the reason) when runs cannot be made.
const RenderInput *prepareRuns(benchmark::State &state, const ProgramEnvironment &environment,
                               Clock::duration &render)
{
    const RenderInput *input = renderInput();
    if (!environment.valid() || !input) {
        state.SkipWithError("no photograph or no folder for the program's runs");
        return nullptr;
    }
    render = wholeRender(*input).time;
    if (render == Clock::duration::zero()) {
        state.SkipWithError("a whole render did not finish");
        return nullptr;
    }
    state.counters["render_ms"] = milliseconds(render);
    state.counters["tiles"] = double(wholeRender(*input).tiles);
    return input;
}

// Runs the program once per moment of the render and, at each moment, has
// `end` ask it to exit; `end` gives the time the end is counted from (or an
// error). The time from there to the program's exit is each run's latency;
// `settle`, called once the program ended, may still find the run unfit.
template <typename EndAtMoment, typename Settle>
void measureEnds(benchmark::State &state, EndAtMoment end, Settle settle)
{
    const ProgramEnvironment environment;
    Clock::duration render{};
    const RenderInput *input = prepareRuns(state, environment, render);
    if (!input)
        return;
    std::vector<double> latencies;
    int moment = 0;
    for (auto _ : state) {
        ServerRun run(*input);
        const std::string problem = run.start();
        if (!problem.empty()) {
            state.SkipWithError(problem.c_str());
            break;
        }
        std::this_thread::sleep_until(run.asked() + render * (2 * (moment++ % moments) + 1) / (2 * moments));
        Clock::time_point from;
        if (const char *error = end(run, from)) {
            state.SkipWithError(error);
            break;
        }
        Clock::time_point ended;
        const bool endedInTime = run.awaitEnd(ended);
        const char *unfit = settle();
        if (unfit) {
            state.SkipWithError(unfit);
            break;
        }
        if (!endedInTime || run.exitCode() != 0) {
            state.SkipWithError("the program did not end with 0 after the exit request");
            break;
        }
        latencies.push_back(milliseconds(ended - from));
        state.SetIterationTime(std::chrono::duration<double>(ended - from).count());
    }
    reportLatencies(state, latencies);
}

// The exit request at moment i of n over the render.
void BM_ServerExitDuringARender(benchmark::State &state)
{
    measureEnds(
        state,
        [](ServerRun &run, Clock::time_point &from) -> const char * {
            if (!run.sendExit())
                return "the program did not take the exit request";
            from = Clock::now();
            return nullptr;
        },
        []() -> const char * { return nullptr; });
}
BENCHMARK(BM_ServerExitDuringARender)->Iterations(moments)->UseManualTime()->Unit(benchmark::kMillisecond);

// The lock of the plug-in's request queue taken at moment i of n over the
// render, the exit request sent behind it, and the lock let go a second
// later: the time from the release to the end.
void BM_ServerExitBehindAReleasedLock(benchmark::State &state)
{
    std::thread behind;
    bool stored = false;
    bool letGo = false;
    measureEnds(
        state,
        [&](ServerRun &run, Clock::time_point &from) -> const char * {
            LockHolder holder(ClientProxy::requestQueueName(run.name(), run.pluginPid()));
            if (!holder.holding())
                return "the lock's holder could not take the lock";
            stored = false;
            behind = std::thread([&run, &stored] { stored = run.sendExit(600000); });
            std::this_thread::sleep_for(lockHeld);
            from = Clock::now();
            letGo = holder.release();
            return nullptr;
        },
        [&]() -> const char * {
            behind.join();
            return letGo && stored ? nullptr : "the exit request behind the lock was not taken once it was let go";
        });
}
BENCHMARK(BM_ServerExitBehindAReleasedLock)->Iterations(moments)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
