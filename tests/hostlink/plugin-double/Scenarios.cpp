// The double's scenarios: what the plug-in sends, and what the program must
// answer or do.
#include "plugin-double/Scenarios.h"

#include "plugin-double/PluginHost.h"
#include "plugin-double/PluginSide.h"
#include "plugin-double/ProgramRun.h"
#include "plugin-double/RandomRecords.h"
#include "tools/ampliro-render/RenderToolOptions.h"

#include "app/FinalRender.h"
#include "app/ImageIO.h"
#include "app/ImageIOException.h"
#include "app/RenderJob.h"
#include "engine/pipeline/AmpliroRenderPipeline.h"
#include "filter/Filter.h"
#include "platform/ProcessIdentity.h"
#include "platform/ProductInfo.h"
#include "platform/SharedMemory.h"

#include "hostlink/HostLinkMessages.h"
#include "hostlink/ParameterPayload.h"
#include "hostlink/Proxy.h"
#include "params/ParameterKeys.h"
#include "tests/Patience.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using Slot = std::vector<unsigned char>;

// Bounds on what the program must do by itself: generous, so that a loaded
// machine (other builds, two cores) does not fail a program that is only slow.
const int startTimeoutMs = patient(60000);
const int answerTimeoutMs = patient(30000);
const int endTimeoutMs = patient(30000);
const char *const peerDeathMessage = "An unexpected error has occurred.  The filter will now exit.";

std::int32_t intAt(const Slot &slot, std::size_t offset)
{
    std::int32_t v = 0;
    std::memcpy(&v, slot.data() + offset, 4);
    return v;
}

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// When the plug-in asked the program to end, and how many records of the
// program came before.
struct ExitMark
{
    Clock::time_point at;
    std::size_t recordsBefore = 0;
    bool posted = false;
};

// One run of the program under the plug-in: the stand-in, the plug-in's
// queues, the program.
class Session
{
public:
    Session(const DoubleOptions &options, std::string &failure) : m_options(options), m_failure(failure) {}
    ~Session()
    {
        if (m_program && !m_options.errors.empty()) {
            m_program->waitForEnd(endTimeoutMs);
            std::ofstream(m_options.errors, std::ios::binary | std::ios::trunc) << m_program->standardError();
        }
        m_program.reset();
        m_plugin.reset();
    }

    bool start()
    {
        m_plugin.reset(new PluginSide(m_options.name, m_standIn.pid()));
        m_program.reset(new ProgramRun(m_options.program, m_options.name, m_standIn.pid()));
        if (!m_program->started())
            return fail("the program could not be started");
        const auto end = Clock::now() + std::chrono::milliseconds(startTimeoutMs);
        while (!m_plugin->openProgram(m_program->pid())) {
            if (m_program->ended())
                return fail("the program ended before it made its queues (exit code " +
                            std::to_string(m_program->exitCode()) + ")");
            if (Clock::now() >= end)
                return fail("the program made no queues");
            sleepMs(10);
        }
        return true;
    }

    template <typename Record>
    bool send(const Record &record)
    {
        if (!m_plugin->sendRequest(&record, sizeof record))
            return fail("the program did not take request " + std::to_string(intAt(bytesOf(record), 0)));
        return true;
    }
    // The program's answer to the last request, with its selector checked.
    bool answer(std::int32_t selector, Slot &slot, int timeoutMs = answerTimeoutMs)
    {
        slot.assign(768, 0);
        // Waits in slices, so that a program that died is seen as such at
        // once rather than after the whole wait.
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!m_plugin->receiveResponse(slot.data(), 768, 200)) {
            if (m_program->ended())
                return fail("no answer " + std::to_string(selector) + ": the program ended (exit code " +
                            std::to_string(m_program->exitCode()) + ")");
            if (Clock::now() >= end)
                return fail("no answer " + std::to_string(selector));
        }
        if (intAt(slot, 0) != selector)
            return fail("answer " + std::to_string(intAt(slot, 0)) + " where " + std::to_string(selector) +
                        " was due");
        return true;
    }
    bool ping()
    {
        Slot slot;
        if (!send(emptyRecord<msgPing>(HostLinkSelector::Ping)) || !answer(HostLinkSelector::PingResponse, slot))
            return false;
        const unsigned char one[4] = {1, 0, 0, 0};
        return std::memcmp(slot.data(), one, 4) == 0 || fail("the ping's answer is not 01 00 00 00");
    }
    // The program must end with code within timeoutMs.
    bool expectEnd(int timeoutMs, int code, const char *why)
    {
        if (!m_program->waitForEnd(timeoutMs))
            return fail("the program still runs " + std::to_string(timeoutMs / 1000) + " s " + why);
        if (m_program->exitCode() != code)
            return fail(std::string("the program ended with ") + std::to_string(m_program->exitCode()) + " " + why);
        return true;
    }
    bool expectRunning(const char *why)
    {
        return !m_program->ended() || fail(std::string("the program ended (exit code ") +
                                           std::to_string(m_program->exitCode()) + ") " + why);
    }

    // The exit request, sent while the program can store no record: which
    // of its records came before it is then known exactly (those the host took
    // so far and those waiting in the program's queue). Call on the thread
    // that serves the program.
    bool postExit(const PluginHost &host, ExitMark &mark)
    {
        const msgExit exit = emptyRecord<msgExit>(HostLinkSelector::Exit);
        const std::size_t taken = host.seen().selectors.size();
        int waiting = 0;
        if (!m_plugin->sendRequestCounting(&exit, sizeof exit, waiting))
            return fail("the program did not take request 24");
        mark.at = Clock::now();
        mark.recordsBefore = taken + std::size_t(waiting);
        mark.posted = true;
        return true;
    }

    bool fail(const std::string &reason)
    {
        if (m_failure.empty()) {
            m_failure = reason;
            if (m_program) {
                const std::string errors = m_program->standardError();
                if (!errors.empty())
                    m_failure += "\n--- the program's standard error:\n" + errors;
            }
        }
        return false;
    }

    PluginSide &plugin() { return *m_plugin; }
    ProgramRun &program() { return *m_program; }
    StandIn &standIn() { return m_standIn; }
    const DoubleOptions &options() const { return m_options; }

private:
    template <typename Record>
    static Slot bytesOf(const Record &r)
    {
        const unsigned char *p = reinterpret_cast<const unsigned char *>(&r);
        return Slot(p, p + sizeof r);
    }

    const DoubleOptions &m_options;
    std::string &m_failure;
    StandIn m_standIn;
    std::unique_ptr<PluginSide> m_plugin;
    std::unique_ptr<ProgramRun> m_program;
};

msgSetDeadline deadline(std::int32_t seconds)
{
    return withValue<msgSetDeadline>(HostLinkSelector::SetDeadline, seconds);
}

// How soon the program must end once the plug-in's process has died,
// whatever it waits for: it looks at that process every 3 s while idle and
// between the slices of every wait on the plug-in, and then ends within a
// second on two quiet cores, that second times the run's patience on a
// loaded machine (two busy cores, the sanitizer build). In the release
// build's run a wait that only its own limit of 10 s ends takes longer;
// that no such limit ended it, its lines tell in every run (no line that
// the link failed).
const int pluginGonePromptMs = 3000 + patient(1000);

// How the program must end once the plug-in's process died at killed:
// within pluginGonePromptMs, with exit code 0, and on standard error the
// message of a plug-in gone, once, without a line saying that the link
// failed or a fault of the program's own.
bool endsAsPluginGone(Session &s, Clock::time_point killed, const std::string &when)
{
    const bool ended = s.program().waitForEnd(endTimeoutMs);
    const long long took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - killed).count();
    std::fprintf(stderr, "ampliro-plugin-double: the program ended %lld ms after the plug-in died %s\n", took,
                 when.c_str());
    if (!ended)
        return s.fail("the program still runs " + std::to_string(endTimeoutMs / 1000) + " s after the plug-in died " +
                      when);
    if (!s.expectEnd(0, 0, ("after the plug-in died " + when).c_str()))
        return false;
    if (took > pluginGonePromptMs)
        return s.fail("the program ended only " + std::to_string(took) + " ms after the plug-in died " + when);
    const std::string errors = s.program().standardError();
    const std::size_t said = errors.find(peerDeathMessage);
    if (said == std::string::npos)
        return s.fail("the program did not say why it ended (the plug-in died " + when + ")");
    if (errors.find(peerDeathMessage, said + 1) != std::string::npos)
        return s.fail("the program said twice that the plug-in is gone");
    if (errors.find("The link to the plug-in failed") != std::string::npos)
        return s.fail("the program said that the link failed, not that the plug-in is gone");
    if (errors.find("general error") != std::string::npos)
        return s.fail("the program reported a fault of its own");
    return true;
}

// A small 8-bit RGB image of the plug-in's, for runs that need pixels but
// no photograph.
boost::shared_ptr<BFImageBuffer> smallImage()
{
    boost::shared_ptr<BFImageBuffer> image(new BFImageBuffer(Rect(0, 0, 64, 48), 1, 3));
    std::memset(image->data, 90, image->byteCount());
    return image;
}

// A ping is answered; host, image and parameters go in; the parameters come
// back with 'NLnl'; the exit request ends the program.
bool handshake(const DoubleOptions &options, std::string &failure)
{
    Session s(options, failure);
    if (!s.start() || !s.ping())
        return false;

    msgHostInfo host = emptyRecord<msgHostInfo>(HostLinkSelector::HostInfo);
    host.flags[0] = 1;
    if (!s.send(host) || !s.send(pluginImageRecord(1, Rect(0, 0, 64, 48), 1, 3, false, false, QStringLiteral("Background"))))
        return false;

    FilterParameters sent;
    sent.clear();
    sent.setValue(ParameterKey::TextureAmount, 77);
    sent.setValue(ParameterKey::Width, 1234.5);
    sent.setValue(ParameterKey::DocumentSize, QStringLiteral("Host: Größe"));
    sent.setValue(ParameterKey::SizeDisclosure, true);
    const std::vector<unsigned char> payload = writeParameterPayload(sent);
    IPCMemoryBuffer in("HostSet", options.name, std::int32_t(payload.size()), false);
    std::memcpy(in.data(), payload.data(), payload.size());
    Slot slot;
    if (!s.send(namedRequest<msgSetParameters>(HostLinkSelector::SetParameters, in.name())) ||
        !s.answer(HostLinkSelector::SetParametersResponse, slot))
        return false;

    if (!s.send(emptyRecord<msgGetParametersSize>(HostLinkSelector::GetParametersSize)) ||
        !s.answer(HostLinkSelector::GetParametersSizeResponse, slot))
        return false;
    const std::int32_t count = intAt(slot, 4);
    if (count <= 0)
        return s.fail("request 13 announced " + std::to_string(count) + " bytes");
    IPCMemoryBuffer out("HostGet", options.name, count, false);
    if (!s.send(namedRequest<msgGetParameters>(HostLinkSelector::GetParameters, out.name())) ||
        !s.answer(HostLinkSelector::GetParametersResponse, slot))
        return false;
    if (intAt(slot, 4) != 0)
        return s.fail("request 11 answered " + std::to_string(intAt(slot, 4)));
    FilterParameters expected;
    expected.merge(sent);
    expected.setValue(ParameterKey::CreateNewLayer, true);
    const FilterParameters back = readParameterPayload(out.data(), std::size_t(count));
    if (back != expected)
        return s.fail("request 11 gave back other parameters than those sent plus 'NLnl'");

    return s.send(emptyRecord<msgExit>(HostLinkSelector::Exit)) && s.expectEnd(endTimeoutMs, 0, "after request 24");
}

// A deadline ends a silent run; a request within it keeps the program.
bool deadlineScenario(const DoubleOptions &options, std::string &failure)
{
    {
        Session s(options, failure);
        if (!s.start() || !s.send(deadline(1)) || !s.expectEnd(endTimeoutMs, 0, "after a deadline of 1 s"))
            return false;
    }
    // The ping comes a second into a deadline of four: a loaded machine
    // may keep this side from sending it for a while.
    Session s(options, failure);
    if (!s.start() || !s.send(deadline(4)))
        return false;
    const Clock::time_point sent = Clock::now();
    sleepMs(1000);
    if (!s.ping())
        return false;
    std::this_thread::sleep_until(sent + std::chrono::milliseconds(5000));
    if (!s.expectRunning("although a ping came within its deadline of 4 s"))
        return false;
    return s.send(emptyRecord<msgExit>(HostLinkSelector::Exit)) && s.expectEnd(endTimeoutMs, 0, "after request 24");
}

// The plug-in's process dies while the program waits for requests.
bool dieIdle(const DoubleOptions &options, std::string &failure)
{
    Session s(options, failure);
    if (!s.start() || !s.ping())
        return false;
    const Clock::time_point killed = Clock::now();
    s.standIn().kill();
    return endsAsPluginGone(s, killed, "while the program was idle");
}

// How many tiles the program's final render cuts the output into: the
// product pipeline's tiles, with the program's settings.
std::size_t programTileCount(const Rect &output)
{
    QCoreApplication::setOrganizationName(ProductInfo::makerName());
    QCoreApplication::setApplicationName(ProductInfo::applicationName());
    const AmpliroRenderPipeline<unsigned char> pipeline(nullptr);
    return pipeline.tiles(output).size();
}

// Renders (or shows the window on): the image of --input, the filter's defaults with the size that
// ampliro-render sets for --scale, and request 22.
class RenderPlay
{
public:
    RenderPlay(const DoubleOptions &options, std::string &failure) : m_session(options, failure) {}

    Session &session() { return m_session; }
    PluginHost &host() { return *m_host; }
    // What the image record says of the photograph's pixels, set before
    // start: the colour mode (its three channels taken as they are), and
    // 16 bits per channel (the samples widened to the program's 0..32768).
    void setColourMode(int mode) { m_colourMode = mode; }
    void setSixteenBit(bool sixteen) { m_sixteenBit = sixteen; }
    // A parameter sent beside the size.
    void setParameter(int key, const QVariant &value) { m_extraParameters.emplace_back(key, value); }
    const boost::shared_ptr<BFImageBuffer> &output() const { return m_output; }

    // configure sets the plug-in's behaviour before the render is asked for.
    // With severalTiles the scale grows (by --scale at a time) until the
    // program's render has more than one tile.
    bool start(const std::function<void(PluginHost &)> &configure = {}, bool severalTiles = false,
               std::int32_t request = HostLinkSelector::Render)
    {
        const DoubleOptions &options = m_session.options();
        if (options.input.empty())
            return m_session.fail("this scenario needs --input");
        if (request == HostLinkSelector::Render && !(options.scale > 0.0))
            return m_session.fail("a render needs --scale");
        ImageIO io;
        try {
            io.load(QString::fromStdString(options.input));
        } catch (const ImageIOException &e) {
            return m_session.fail("cannot read " + options.input + ": " + e.message().toStdString());
        }
        if (!io.image)
            return m_session.fail("cannot read " + options.input);
        boost::shared_ptr<BFImageBuffer> input = io.image;
        if (m_sixteenBit && input->bytesPerSample == 1) {
            boost::shared_ptr<BFImageBuffer> wide(new BFImageBuffer(input->bounds, 2, input->samplesPerPixel));
            const Rect &b = input->bounds;
            for (int y = b.top; y < b.bottom; ++y) {
                const unsigned char *from = input->rowAddress(y);
                auto *to = reinterpret_cast<unsigned short *>(wide->rowAddress(y));
                for (int i = 0; i < b.width() * input->samplesPerPixel; ++i)
                    to[i] = static_cast<unsigned short>((from[i] * 32768 + 127) / 255);
            }
            input = wide;
        }
        const int width = input->bounds.width();
        const int height = input->bounds.height();
        RenderToolOptions size;
        size.scale = options.scale > 0.0 ? options.scale : 1.0;
        int outputWidth = 0;
        int outputHeight = 0;
        for (;;) {
            if (!requestedOutputSize(size, width, height, outputWidth, outputHeight))
                return m_session.fail("the output would be too large");
            if (!severalTiles || programTileCount(Rect(0, 0, outputWidth, outputHeight)) > 1)
                break;
            size.scale += options.scale > 0.0 ? options.scale : 1.0;
        }
        const boost::shared_ptr<Filter> filter = Filter::create(0);
        FilterParameters &parameters = m_renderParameters;
        filter->fillDefaults(parameters);
        applyRenderRequest(parameters, width, height, outputWidth, outputHeight, false);
        for (const auto &p : m_extraParameters)
            parameters.setValue(p.first, p.second);
        m_input = input;

        if (!m_session.start())
            return false;
        m_host.reset(new PluginHost(m_session.plugin()));
        m_host->setInput(input);
        m_output.reset(new BFImageBuffer(Rect(0, 0, outputWidth, outputHeight), input->bytesPerSample,
                                         input->samplesPerPixel));
        std::memset(m_output->data, 0, m_output->byteCount());
        m_host->setOutput(m_output);
        if (configure)
            configure(*m_host);

        const bool alpha = input->samplesPerPixel == 4;
        const std::vector<unsigned char> payload = writeParameterPayload(parameters);
        m_parameters.reset(new IPCMemoryBuffer("HostSet", options.name, std::int32_t(payload.size()), false));
        std::memcpy(m_parameters->data(), payload.data(), payload.size());
        Slot slot;
        msgImageInfo image = pluginImageRecord(1, input->bounds, input->bytesPerSample,
                                               input->samplesPerPixel - (alpha ? 1 : 0), alpha, false,
                                               QFileInfo(QString::fromStdString(options.input)).fileName());
        image.colourMode = std::uint8_t(m_colourMode);
        return m_session.send(emptyRecord<msgHostInfo>(HostLinkSelector::HostInfo)) && m_session.send(image) &&
               m_session.send(namedRequest<msgSetParameters>(HostLinkSelector::SetParameters, m_parameters->name())) &&
               m_session.answer(HostLinkSelector::SetParametersResponse, slot) &&
               m_session.send(emptyRecord<msgBase>(request));
    }

    // Serves the program until done holds, looking at it at least every
    // sliceMs; false when the program ended first or timeoutMs passed.
    bool serveUntil(const std::function<bool(const PluginHost::Seen &)> &done, int timeoutMs, int sliceMs = 100)
    {
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const PluginHost::Seen seen = m_host->seen();
            if (!seen.problem.empty())
                return m_session.fail(seen.problem);
            if (done(seen))
                return true;
            if (!m_host->serveOne(sliceMs)) {
                if (m_session.program().ended())
                    return m_session.fail("the program ended during the render (exit code " +
                                          std::to_string(m_session.program().exitCode()) + ")");
                if (Clock::now() >= end)
                    return m_session.fail("the render did not end in time");
            }
        }
    }

    // Asks the program to end and, as a host does, goes on answering it
    // meanwhile: a request the program (a shown window's preview, say) sent
    // just before it took the exit request waits for its answer, and the
    // program with it, for as long as the plug-in lives.
    bool finish()
    {
        if (!m_session.send(emptyRecord<msgExit>(HostLinkSelector::Exit)))
            return false;
        const auto end = Clock::now() + std::chrono::milliseconds(endTimeoutMs);
        while (!m_session.program().ended() && Clock::now() < end)
            m_host->serveOne(50);
        if (!m_session.program().ended())
            return m_session.fail("the program still runs " + std::to_string(endTimeoutMs / 1000) +
                                  " s after request 24, its requests answered");
        return m_session.expectEnd(0, 0, "after request 24");
    }

    // The same image, parameters and seed rendered in this process by the
    // engine's final render, as the engine tool renders a file: what the
    // program's tiles must come to. Null when the render failed.
    boost::shared_ptr<BFImageBuffer> referenceRender(int seed) const
    {
        const bool alpha = m_input->samplesPerPixel == 4;
        const PixelLayout layout(m_colourMode, m_input->samplesPerPixel - (alpha ? 1 : 0), alpha);
        boost::shared_ptr<BFImageBuffer> reference(
            new BFImageBuffer(m_output->bounds, m_input->bytesPerSample, m_input->samplesPerPixel));
        const Rect &bounds = m_input->bounds;
        RenderJob job = makeRenderJob(nullptr, nullptr, Filter::create(0), 1.0, true, m_renderParameters, layout,
                                      bounds, bounds, bounds, seed, 0, m_input, reference, {}, {});
        if (renderFinal(job) != 0)
            return {};
        return reference;
    }

private:
    Session m_session;
    std::unique_ptr<PluginHost> m_host;
    std::unique_ptr<IPCMemoryBuffer> m_parameters;
    FilterParameters m_renderParameters;
    std::vector<std::pair<int, QVariant>> m_extraParameters;
    boost::shared_ptr<BFImageBuffer> m_input;
    boost::shared_ptr<BFImageBuffer> m_output;
    int m_colourMode = ColourModeRGB;
    bool m_sixteenBit = false;
};

const int renderTimeoutMs = patient(150000);

std::string finishedReports(const PluginHost::Seen &seen)
{
    std::string text;
    for (const msgFinishedRendering &f : seen.finished)
        text += " {23, " + std::to_string(f.imageId) + ", " + std::to_string(f.result) + "}";
    return text.empty() ? " none" : text;
}

bool finishedWith(const PluginHost::Seen &seen, std::size_t index, std::int32_t result)
{
    return seen.finished.size() > index && seen.finished[index].imageId == 1 && seen.finished[index].result == result;
}

// Whether the tiles cover the output exactly once.
std::string coverageProblem(const std::vector<msgWriteOutputPixels> &tiles, const Rect &output)
{
    std::int64_t area = 0;
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        const Rect a = rectFrom(tiles[i].tile);
        if (a.isEmpty() || !a.isInside(output))
            return "a tile outside the output";
        area += a.area();
        for (std::size_t j = 0; j < i; ++j)
            if (!a.intersected(rectFrom(tiles[j].tile)).isEmpty())
                return "two tiles overlap";
    }
    return area == output.area() ? std::string() : "the tiles leave part of the output out";
}

bool writePicture(const BFImageBuffer &picture, const std::string &path, std::string &problem)
{
    if (picture.bytesPerSample != 1 || (picture.samplesPerPixel != 3 && picture.samplesPerPixel != 4)) {
        problem = "only 8-bit RGB pictures are written";
        return false;
    }
    const Rect &b = picture.bounds;
    QImage image(b.width(), b.height(), picture.samplesPerPixel == 3 ? QImage::Format_RGB888 : QImage::Format_RGBA8888);
    for (int y = 0; y < b.height(); ++y)
        std::memcpy(image.scanLine(y), picture.rowAddress(b.top + y), std::size_t(b.width()) * picture.bytesPerPixel);
    if (!image.save(QString::fromStdString(path), "PNG")) {
        problem = "cannot write " + path;
        return false;
    }
    return true;
}

// The whole render: tiles covering the output once, acknowledged; a second
// render request during the render is refused (finished with -1) while the
// first goes on to its finished report {23, 1, 0}.
bool renderScenario(const DoubleOptions &options, std::string &failure)
{
    RenderPlay play(options, failure);
    // The second request comes while the first render fetches its input:
    // the program takes it while the render runs.
    const auto askAgain = [&play](PluginHost &host) {
        host.cellResult = [&play](int index) {
            if (index == 0)
                play.session().send(emptyRecord<msgRender>(HostLinkSelector::Render));
            return 0;
        };
    };
    if (!play.start(askAgain) || !play.serveUntil([](const PluginHost::Seen &s) { return s.finished.size() >= 2; },
                                          renderTimeoutMs))
        return false;
    const PluginHost::Seen seen = play.host().seen();
    if (!finishedWith(seen, 0, -1) || !finishedWith(seen, 1, 0))
        return play.session().fail("the finished reports are not {23, 1, -1} then {23, 1, 0}:" +
                                   finishedReports(seen));
    std::fprintf(stderr, "ampliro-plugin-double: %zu cells, %zu tiles\n", seen.cells.size(), seen.tiles.size());
    const std::string coverage = coverageProblem(seen.tiles, play.output()->bounds);
    if (!coverage.empty())
        return play.session().fail(coverage);
    std::string problem;
    if (!options.output.empty() && !writePicture(*play.output(), options.output, problem))
        return play.session().fail(problem);
    return play.finish();
}

// The user cancels in the host when the first tile arrives: no further tile,
// the render ends cancelled.
bool refuseFirstTile(const DoubleOptions &options, std::string &failure)
{
    RenderPlay play(options, failure);
    if (!play.start([](PluginHost &host) { host.tileStatus = [](int) { return 1; }; }, true) ||
        !play.serveUntil([](const PluginHost::Seen &s) { return !s.finished.empty(); }, renderTimeoutMs))
        return false;
    const PluginHost::Seen seen = play.host().seen();
    if (seen.tiles.size() != 1)
        return play.session().fail(std::to_string(seen.tiles.size()) + " tiles came after a cancel at the first");
    if (!finishedWith(seen, 0, 1))
        return play.session().fail("the finished report is not {23, 1, 1}:" + finishedReports(seen));
    return play.finish();
}

// The user cancels while the host hands over the third cell: the cancel
// report, no tile, the render ends cancelled.
bool cancelFetch(const DoubleOptions &options, std::string &failure)
{
    RenderPlay play(options, failure);
    if (!play.start([](PluginHost &host) { host.cellResult = [](int index) { return index == 2 ? -128 : 0; }; }) ||
        !play.serveUntil([](const PluginHost::Seen &s) { return !s.finished.empty() && !s.reports.empty(); },
                         renderTimeoutMs))
        return false;
    const PluginHost::Seen seen = play.host().seen();
    if (seen.cells.size() != 3)
        return play.session().fail(std::to_string(seen.cells.size()) + " cells were asked for, not 3");
    if (seen.reports != std::vector<std::int32_t>{HostLinkSelector::CancelReport})
        return play.session().fail("no single cancel report");
    if (!seen.tiles.empty())
        return play.session().fail("a tile came after the cancelled fetch");
    if (!finishedWith(seen, 0, 1))
        return play.session().fail("the finished report is not {23, 1, 1}:" + finishedReports(seen));
    return play.finish();
}

// The plug-in's process dies once the first tile came, without
// acknowledging it.
bool dieMidRender(const DoubleOptions &options, std::string &failure)
{
    RenderPlay play(options, failure);
    Clock::time_point killed;
    const auto dieAtFirstTile = [&](PluginHost &host) {
        host.acknowledge = [](int) { return false; };
        host.onTile = [&](int) {
            killed = Clock::now();
            play.session().standIn().kill();
        };
    };
    if (!play.start(dieAtFirstTile, true) ||
        !play.serveUntil([](const PluginHost::Seen &s) { return !s.tiles.empty(); }, renderTimeoutMs))
        return false;
    return endsAsPluginGone(play.session(), killed, "once the first tile came");
}

// The show request: the program fetches the whole image in its cells and
// shows its window (which this side cannot see; it serves whatever the
// window asks), and the exit request ends it.
bool showScenario(const DoubleOptions &options, std::string &failure)
{
    RenderPlay play(options, failure);
    if (!play.start({}, false, HostLinkSelector::ShowUI))
        return false;
    const Rect bounds = play.host().input()->bounds;
    const std::size_t cells =
        std::size_t((bounds.width() + 499) / 500) * std::size_t((bounds.height() + 499) / 500);
    if (!play.serveUntil([cells](const PluginHost::Seen &s) { return s.cells.size() >= cells; }, answerTimeoutMs))
        return false;
    // What the shown window asks for meanwhile is served.
    const auto settle = Clock::now() + std::chrono::milliseconds(1000);
    while (Clock::now() < settle)
        play.host().serveOne(50);
    const PluginHost::Seen seen = play.host().seen();
    if (!seen.problem.empty())
        return play.session().fail(seen.problem);
    if (seen.cells.size() != cells)
        return play.session().fail(std::to_string(seen.cells.size()) + " cells, not " + std::to_string(cells));
    if (!seen.tiles.empty() || !seen.reports.empty() || !seen.finished.empty())
        return play.session().fail("the show request rendered or reported");
    return play.finish();
}

// The numbers process pid has now in its folder of /proc named listing
// ("fd": its descriptors, "task": its threads); empty when they cannot be
// listed.
std::set<long long> entriesOf(pid_t pid, const char *listing)
{
    std::set<long long> numbers;
    if (DIR *folder = ::opendir(("/proc/" + std::to_string(pid) + "/" + listing).c_str())) {
        while (const dirent *entry = ::readdir(folder))
            if (entry->d_name[0] != '.')
                numbers.insert(std::atoll(entry->d_name));
        ::closedir(folder);
    }
    return numbers;
}

// The program's limit of open files lowered, once it has started (it
// answered a ping: its queues, its shared buffers and its filter are made,
// and it waits for requests), as a user's prlimit lowers it, so that it has
// only `left` descriptors more: the limit is its lowest free number plus
// left, whatever it inherited above that. With one left it reads the host's
// parameters (it opens their buffer and closes it again), and the threads
// its render starts (each wants a descriptor for itself) find none; with
// none left the parameters cannot be read. Lowered any earlier, the
// program's own start would find none, which is another case. Whatever
// becomes of the render, the program ends (by itself, or asked to once the
// render is over); what it and the libraries under it wrote on standard
// error is the test's to read (--errors), and what this side found is said
// on its own standard error.
bool openFilesLowered(const DoubleOptions &options, std::string &failure, int left)
{
    RenderPlay play(options, failure);
    bool lowered = false;
    bool started = false;
    long long held = -1;
    long long limit = -1;
    long long threads = -1;
    play.start([&](PluginHost &) {
        started = play.session().ping();
        if (!started)
            return;
        const pid_t pid = pid_t(play.session().program().pid());
        const std::set<long long> descriptors = entriesOf(pid, "fd");
        threads = static_cast<long long>(entriesOf(pid, "task").size());
        if (descriptors.empty())
            return;
        held = static_cast<long long>(descriptors.size());
        long long lowestFree = 0;
        while (descriptors.count(lowestFree))
            ++lowestFree;
        limit = lowestFree + left;
        const struct rlimit bound = {rlim_t(limit), rlim_t(limit)};
        lowered = ::prlimit(pid, RLIMIT_NOFILE, &bound, nullptr) == 0;
    });
    if (!started)
        return false;
    if (!lowered)
        return play.session().fail("the program's limit of open files could not be lowered");
    std::fprintf(stderr,
                 "ampliro-plugin-double: the limit of open files lowered to %lld, %d above the lowest number the "
                 "program had free; it held %lld, with %lld threads\n",
                 limit, left, held, threads);
    // Whatever the start met of the program's end is no failure here.
    failure.clear();
    const auto end = Clock::now() + std::chrono::milliseconds(renderTimeoutMs);
    while (!play.session().program().ended() && Clock::now() < end) {
        const PluginHost::Seen seen = play.host().seen();
        if (!seen.finished.empty()) {
            play.finish();
            failure.clear();
            break;
        }
        play.host().serveOne(50);
    }
    if (!play.session().program().waitForEnd(endTimeoutMs))
        return play.session().fail("the program still runs with no descriptor left");
    // A render refused (the parameters could not be read) or one that
    // needed no new thread ends as any does; one that did ends the program
    // with its line and exit code 1, never by a signal (GLib's trap), and
    // the program's shared objects go with it (main checks).
    if (!failure.empty())
        return false;
    const int code = play.session().program().exitCode();
    const std::string said = play.session().program().standardError();
    std::fprintf(stderr, "ampliro-plugin-double: the program ended with %s %d\n", code < 0 ? "signal" : "code",
                 code < 0 ? -code : code);
    if (code == 0)
        return true;
    if (code != 1 || said.find("Ampliro: a thread of the run could not be started: no file descriptor was left for "
                                "it (") == std::string::npos)
        return play.session().fail("the program ended with " +
                                   (code < 0 ? "signal " + std::to_string(-code) : "code " + std::to_string(code)) +
                                   " without its line for a thread it could not start");
    return true;
}

// Serves what the program sends (reports, progress) until a finished report
// came; false when none came within timeoutMs.
bool awaitFinished(Session &s, PluginHost &host, msgFinishedRendering &finished, int timeoutMs)
{
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < end) {
        const PluginHost::Seen seen = host.seen();
        if (!seen.finished.empty()) {
            finished = seen.finished.front();
            return true;
        }
        if (!host.serveOne(50) && s.program().ended())
            return s.fail("the program ended (exit code " + std::to_string(s.program().exitCode()) +
                          ") instead of refusing the request");
    }
    return s.fail("no finished report within " + std::to_string(timeoutMs / 1000) + " s");
}

// A refused request leaves the program working: it still answers, and
// ends when asked.
bool stillServesThenEnds(Session &s, const char *after)
{
    if (!s.ping())
        return s.fail(std::string("no answer to a ping after ") + after);
    return s.send(emptyRecord<msgExit>(HostLinkSelector::Exit)) && s.expectEnd(endTimeoutMs, 0, "after request 24");
}

// Image records no render can use, each in a run of its own: the render
// request is answered with the finished report -1; nothing is fetched,
// rendered or reported as done.
bool badRecords(const DoubleOptions &options, std::string &failure)
{
    const auto record = [](const Rect &bounds, int bytes, int channels, bool alpha) {
        return pluginImageRecord(7, bounds, bytes, channels, alpha, false, QStringLiteral("Hostile"));
    };
    struct Case
    {
        const char *name;
        msgImageInfo image;
    };
    std::vector<Case> cases = {
        {"bounds near INT_MAX", record(Rect(INT_MAX - 100, INT_MAX - 100, INT_MAX, INT_MAX), 1, 3, false)},
        {"a negative origin", record(Rect(-1000, -1000, 64, 48), 1, 3, false)},
        {"an origin at INT_MIN", record(Rect(INT_MIN, INT_MIN, INT_MIN + 64, INT_MIN + 48), 1, 3, false)},
        {"0 x 0", record(Rect(0, 0, 0, 0), 1, 3, false)},
        {"a 2^30-pixel 16-bit RGBA image", record(Rect(0, 0, 32768, 32768), 2, 3, true)},
        {"RGB with one channel", record(Rect(0, 0, 64, 48), 1, 1, false)},
    };
    Case inverted{"mask bounds past INT_MAX", record(Rect(0, 0, 64, 48), 1, 3, false)};
    inverted.image.maskBounds = hostRectFrom(Rect(0, 0, INT_MAX, INT_MAX));
    cases.push_back(inverted);
    for (const Case &c : cases) {
        Session s(options, failure);
        if (!s.start())
            return false;
        PluginHost host(s.plugin());
        msgFinishedRendering finished{};
        if (!s.send(emptyRecord<msgHostInfo>(HostLinkSelector::HostInfo)) || !s.send(c.image) ||
            !s.send(emptyRecord<msgRender>(HostLinkSelector::Render)) ||
            !awaitFinished(s, host, finished, answerTimeoutMs))
            return s.fail(std::string("case ") + c.name + ": " + failure);
        const PluginHost::Seen seen = host.seen();
        if (finished.result != -1 || finished.imageId != 7)
            return s.fail(std::string("case ") + c.name + ": finished {" + std::to_string(finished.imageId) + ", " +
                          std::to_string(finished.result) + "}, not {7, -1}");
        if (!seen.cells.empty() || !seen.tiles.empty())
            return s.fail(std::string("case ") + c.name + ": pixels were fetched or sent");
        if (s.program().standardError().find("refused") == std::string::npos)
            return s.fail(std::string("case ") + c.name + ": no line on standard error says why");
        if (!stillServesThenEnds(s, c.name))
            return false;
    }
    return true;
}

// Sizes the headless run refuses: each set is answered -1, and a render
// request while one stands is answered with the finished report -1.
bool badSizes(const DoubleOptions &options, std::string &failure)
{
    Session s(options, failure);
    if (!s.start())
        return false;
    PluginHost host(s.plugin());
    if (!s.send(emptyRecord<msgHostInfo>(HostLinkSelector::HostInfo)) ||
        !s.send(pluginImageRecord(1, Rect(0, 0, 64, 48), 1, 3, false, false, QStringLiteral("Background"))))
        return false;
    struct Case
    {
        const char *name;
        int key;
        QVariant value;
    };
    const Case cases[] = {
        {"a width of NaN", ParameterKey::Width, std::nan("")},
        {"a width of inf", ParameterKey::Width, HUGE_VAL},
        {"a width of 0", ParameterKey::Width, 0.0},
        {"a negative height", ParameterKey::Height, -5.0},
        {"a width in text", ParameterKey::Width, QStringLiteral("wide")},
        {"a percentage of 0", ParameterKey::WidthPercentage, 0.0},
    };
    int index = 0;
    for (const Case &c : cases) {
        FilterParameters bad;
        bad.clear();
        bad.setValue(c.key, c.value);
        const std::vector<unsigned char> payload = writeParameterPayload(bad);
        IPCMemoryBuffer in("HostSet" + std::to_string(index++), options.name, std::int32_t(payload.size()), false);
        std::memcpy(in.data(), payload.data(), payload.size());
        Slot slot;
        if (!s.send(namedRequest<msgSetParameters>(HostLinkSelector::SetParameters, in.name())) ||
            !s.answer(HostLinkSelector::SetParametersResponse, slot))
            return false;
        if (intAt(slot, 4) != -1)
            return s.fail(std::string(c.name) + " was answered " + std::to_string(intAt(slot, 4)) + ", not -1");
    }
    msgFinishedRendering finished{};
    if (!s.send(emptyRecord<msgRender>(HostLinkSelector::Render)) || !awaitFinished(s, host, finished, answerTimeoutMs))
        return false;
    if (finished.result != -1 || !host.seen().tiles.empty())
        return s.fail("a render with refused sizes finished with " + std::to_string(finished.result));
    if (s.program().standardError().find("Width") == std::string::npos)
        return s.fail("standard error does not name the refused key");
    return stillServesThenEnds(s, "refused sizes");
}

// An output past what a render without a window allows (2^30 pixels): a
// 4000 x 4000 image asked for at 100000 %. The set is answered -1, the render
// request with the finished report -1, and no pixel is fetched or sent.
bool hugeOutput(const DoubleOptions &options, std::string &failure)
{
    Session s(options, failure);
    if (!s.start())
        return false;
    PluginHost host(s.plugin());
    FilterParameters huge;
    huge.clear();
    huge.setValue(ParameterKey::Width, 4000000.0);
    huge.setValue(ParameterKey::Height, 4000000.0);
    const std::vector<unsigned char> payload = writeParameterPayload(huge);
    IPCMemoryBuffer in("HostSet", options.name, std::int32_t(payload.size()), false);
    std::memcpy(in.data(), payload.data(), payload.size());
    Slot slot;
    if (!s.send(emptyRecord<msgHostInfo>(HostLinkSelector::HostInfo)) ||
        !s.send(pluginImageRecord(1, Rect(0, 0, 4000, 4000), 1, 3, false, false, QStringLiteral("Background"))) ||
        !s.send(namedRequest<msgSetParameters>(HostLinkSelector::SetParameters, in.name())) ||
        !s.answer(HostLinkSelector::SetParametersResponse, slot))
        return false;
    if (intAt(slot, 4) != -1)
        return s.fail("an output of 4000000 x 4000000 pixels was answered " + std::to_string(intAt(slot, 4)) +
                      ", not -1");
    msgFinishedRendering finished{};
    if (!s.send(emptyRecord<msgRender>(HostLinkSelector::Render)) || !awaitFinished(s, host, finished, answerTimeoutMs))
        return false;
    const PluginHost::Seen seen = host.seen();
    if (finished.result != -1 || finished.imageId != 1)
        return s.fail("the render of a 4000000 x 4000000 output finished {" + std::to_string(finished.imageId) + ", " +
                      std::to_string(finished.result) + "}, not {1, -1}");
    if (!seen.cells.empty() || !seen.tiles.empty())
        return s.fail("pixels were fetched or sent for an output no render may make");
    const std::string errors = s.program().standardError();
    if (errors.find("refused") == std::string::npos || errors.find("4000000 x 4000000") == std::string::npos)
        return s.fail("no line on standard error names the refused size");
    return stillServesThenEnds(s, "a refused output");
}

// The plug-in asks the program to end once a tile came (the first, or the
// last, whose answer it then keeps back) and goes on serving it as a host
// does: the render stops there, no further tile or report comes (nor the
// finished report for which the last tile's answer was awaited), and the
// program ends with 0.
bool exitMidRender(const DoubleOptions &options, std::string &failure, bool atLastTile)
{
    RenderPlay play(options, failure);
    Clock::time_point asked;
    std::size_t chosen = 0;
    const auto exitAtTile = [&](PluginHost &host) {
        if (atLastTile)
            chosen = programTileCount(play.output()->bounds) - 1;
        host.onTile = [&](int index) {
            if (std::size_t(index) != chosen)
                return;
            play.session().send(emptyRecord<msgExit>(HostLinkSelector::Exit));
            asked = Clock::now();
        };
        host.acknowledge = [&](int index) { return !atLastTile || std::size_t(index) != chosen; };
    };
    if (!play.start(exitAtTile, true) ||
        !play.serveUntil([&](const PluginHost::Seen &s) { return s.tiles.size() > chosen; }, renderTimeoutMs))
        return false;
    const auto end = Clock::now() + std::chrono::milliseconds(endTimeoutMs);
    while (!play.session().program().ended() && Clock::now() < end)
        play.host().serveOne(50);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count();
    const PluginHost::Seen seen = play.host().seen();
    std::fprintf(stderr, "ampliro-plugin-double: the program ended %lld ms after the exit request, %zu tiles\n",
                 (long long)took, seen.tiles.size());
    if (!play.session().program().ended())
        return play.session().fail("the program still runs " + std::to_string(endTimeoutMs / 1000) +
                                   " s after request 24 during a render, its requests answered; " +
                                   std::to_string(seen.tiles.size()) + " tiles came");
    if (!play.session().expectEnd(0, 0, "after request 24 during a render"))
        return false;
    if (seen.tiles.size() != chosen + 1)
        return play.session().fail(std::to_string(seen.tiles.size() - chosen - 1) +
                                   " tiles came after the exit request");
    if (!seen.finished.empty())
        return play.session().fail("a finished report came after the exit request:" + finishedReports(seen));
    return true;
}

// Show requests before any image, again and again: every window shown
// goes in order, and the program keeps answering.
bool showTwice(const DoubleOptions &options, std::string &failure)
{
    Session s(options, failure);
    if (!s.start())
        return false;
    PluginHost host(s.plugin());
    for (int round = 0; round < 3; ++round) {
        if (!s.send(emptyRecord<msgShowUI>(HostLinkSelector::ShowUI)) ||
            !s.send(emptyRecord<msgShowUI>(HostLinkSelector::ShowUI)))
            return false;
        // Whatever the windows ask meanwhile is served.
        const auto settle = Clock::now() + std::chrono::milliseconds(500);
        while (Clock::now() < settle)
            host.serveOne(20);
        if (!s.expectRunning("after repeated show requests") || !s.ping())
            return false;
    }
    if (!host.seen().problem.empty())
        return s.fail(host.seen().problem);
    return s.send(emptyRecord<msgExit>(HostLinkSelector::Exit)) && s.expectEnd(endTimeoutMs, 0, "after request 24");
}

// Shrinks the shared object of that name (one of the program's) to nothing,
// as a hostile plug-in may.
void shrinkToNothing(const std::string &name)
{
    const int descriptor = ::shm_open(("/" + name).c_str(), O_RDWR, 0);
    if (descriptor < 0)
        return;
    if (::ftruncate(descriptor, 0) != 0)
        std::perror("ftruncate");
    ::close(descriptor);
}

// The plug-in shrinks the program's buffer of input pixels to nothing
// while the program reads a cell: the request fails, and the program ends
// in order, its objects removed.
bool shrinkInput(const DoubleOptions &options, std::string &failure)
{
    RenderPlay play(options, failure);
    const auto shrink = [](PluginHost &host) {
        host.onCellWritten = [](int index, const std::string &name) {
            if (index == 1)
                shrinkToNothing(name);
        };
    };
    if (!play.start(shrink))
        return false;
    const auto end = Clock::now() + std::chrono::milliseconds(patient(10000));
    while (!play.session().program().ended()) {
        if (Clock::now() >= end)
            return play.session().fail("the program still runs " + std::to_string(patient(10)) +
                                       " s after its input buffer was shrunk");
        play.host().serveOne(50);
    }
    const PluginHost::Seen seen = play.host().seen();
    if (play.session().program().exitCode() < 0)
        return play.session().fail("the program died of signal " + std::to_string(-play.session().program().exitCode()));
    for (const msgFinishedRendering &f : seen.finished)
        if (f.result == 0)
            return play.session().fail("the render was reported done");
    if (play.session().program().standardError().find("shrank") == std::string::npos)
        return play.session().fail("the program did not say that the buffer was shrunk");
    return true;
}

// The plug-in's side holds the lock of its request queue for good and its
// process dies: the program stops waiting for the lock once it sees the
// plug-in gone, and ends with its message.
bool heldLockThenDeath(const DoubleOptions &options, std::string &failure)
{
    Session s(options, failure);
    if (!s.start() || !s.ping())
        return false;
    NamedMutex lock(
        MessageQueue::mutexNameFor("bfipcreq" + options.name + std::to_string(std::int32_t(s.standIn().pid()))),
        NamedMutex::Mode::Open);
    lock.lock();
    const Clock::time_point killed = Clock::now();
    s.standIn().kill();
    const bool ended = endsAsPluginGone(s, killed, "holding the lock of its request queue");
    lock.unlock();
    return ended;
}

// A process of the plug-in dies holding the lock of its request queue: the
// next taker makes the lock consistent, and the program goes on answering.
bool lockHolderDies(const DoubleOptions &options, std::string &failure)
{
    Session s(options, failure);
    if (!s.start() || !s.ping())
        return false;
    const std::string mutexName =
        MessageQueue::mutexNameFor("bfipcreq" + options.name + std::to_string(std::int32_t(s.standIn().pid())));
    const pid_t holder = ::fork();
    if (holder == 0) {
        // Ends with the lock held and still mapped: the system marks it as
        // abandoned.
        try {
            NamedMutex lock(mutexName, NamedMutex::Mode::Open);
            lock.lock();
            ::_exit(0);
        } catch (...) {
            ::_exit(3);
        }
    }
    int status = 0;
    if (holder < 0 || ::waitpid(holder, &status, 0) != holder || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return s.fail("the lock's holder could not take it");
    for (int i = 0; i < 3; ++i)
        if (!s.ping())
            return s.fail("no answer after the lock's holder died");
    return s.send(emptyRecord<msgExit>(HostLinkSelector::Exit)) && s.expectEnd(endTimeoutMs, 0, "after request 24");
}

// What the program gives an image it has not rendered before as its seed.
constexpr int seedOfANewImage = 10075;

struct SampleDifference
{
    int largest = 0;
    long long count = 0;
};

SampleDifference sampleDifference(const BFImageBuffer &a, const BFImageBuffer &b)
{
    SampleDifference d;
    const int samples = a.bounds.width() * a.samplesPerPixel;
    for (int y = a.bounds.top; y < a.bounds.bottom; ++y)
        for (int i = 0; i < samples; ++i) {
            const int x = a.bytesPerSample == 2 ? reinterpret_cast<const unsigned short *>(a.rowAddress(y))[i]
                                                : a.rowAddress(y)[i];
            const int z = b.bytesPerSample == 2 ? reinterpret_cast<const unsigned short *>(b.rowAddress(y))[i]
                                                : b.rowAddress(y)[i];
            if (x != z) {
                d.largest = std::max(d.largest, std::abs(x - z));
                ++d.count;
            }
        }
    return d;
}

// How the machine holds the plug-in back in a render: at which tile, which
// queue's lock a process of the plug-in holds meanwhile, and for how long.
struct HoldBack
{
    // At the last tile the tile's answer waits for the plug-in too; at the
    // first it goes out at once.
    bool atLastTile = false;
    // The lock of the plug-in's own request queue (on which its answers
    // come), else that of the program's (on which tiles, progress and
    // reports go).
    bool pluginsQueue = false;
    std::chrono::seconds time{8};
};

// A process of the plug-in takes a queue's lock when the chosen tile
// arrives, and the machine holds the plug-in back: both it and the
// plug-in's main process are stopped (SIGSTOP) for the time given, then go
// on. The program waits for the lock, and for the tile's answer, meanwhile;
// the render finishes and the image comes back whole, equal to the
// engine's render.
bool heldBackLockHolder(const DoubleOptions &options, std::string &failure, const HoldBack &hold)
{
    RenderPlay play(options, failure);
    pid_t holder = -1;
    std::thread resume;
    std::string holdProblem;
    const auto holdAtTile = [&](PluginHost &host) {
        const int chosen = hold.atLastTile ? int(programTileCount(play.output()->bounds)) - 1 : 0;
        host.onTile = [&, chosen](int index) {
            if (index != chosen)
                return;
            Session &s = play.session();
            const std::string lockName = MessageQueue::mutexNameFor(
                hold.pluginsQueue ? ClientProxy::requestQueueName(options.name, s.standIn().pid())
                                  : ClientProxy::requestQueueName(options.name, s.program().pid()));
            int ready[2];
            if (::pipe(ready) != 0) {
                holdProblem = "no pipe for the lock's holder";
                return;
            }
            holder = ::fork();
            if (holder == 0) {
                try {
                    NamedMutex lock(lockName, NamedMutex::Mode::Open);
                    lock.lock();
                    const char c = 1;
                    if (::write(ready[1], &c, 1) != 1)
                        ::_exit(3);
                    ::raise(SIGSTOP);
                    lock.unlock();
                    ::_exit(0);
                } catch (...) {
                    ::_exit(4);
                }
            }
            ::close(ready[1]);
            char c = 0;
            int status = 0;
            const bool holding = holder > 0 && ::read(ready[0], &c, 1) == 1 &&
                                 ::waitpid(holder, &status, WUNTRACED) == holder && WIFSTOPPED(status);
            ::close(ready[0]);
            if (!holding) {
                holdProblem = "the lock's holder could not take the lock";
                return;
            }
            const pid_t plugin = pid_t(s.standIn().pid());
            ::kill(plugin, SIGSTOP);
            const auto goOn = [plugin, stopped = holder, time = hold.time] {
                std::this_thread::sleep_for(time);
                ::kill(plugin, SIGCONT);
                ::kill(stopped, SIGCONT);
            };
            // The plug-in answers the last tile only once it goes on.
            if (hold.atLastTile)
                goOn();
            else
                resume = std::thread(goOn);
        };
    };
    const bool rendered =
        play.start(holdAtTile, true) &&
        play.serveUntil([](const PluginHost::Seen &seen) { return !seen.finished.empty(); }, renderTimeoutMs);
    if (resume.joinable())
        resume.join();
    int status = 0;
    const bool holderLetGo = holder > 0 && ::waitpid(holder, &status, 0) == holder && WIFEXITED(status) &&
                             WEXITSTATUS(status) == 0;
    if (!rendered)
        return false;
    if (!holdProblem.empty())
        return play.session().fail(holdProblem);
    if (!holderLetGo)
        return play.session().fail("the lock's holder did not let go of the lock");
    const PluginHost::Seen seen = play.host().seen();
    if (!finishedWith(seen, 0, 0))
        return play.session().fail("the finished report is not {23, 1, 0}:" + finishedReports(seen));
    const std::string coverage = coverageProblem(seen.tiles, play.output()->bounds);
    if (!coverage.empty())
        return play.session().fail(coverage);
    const boost::shared_ptr<BFImageBuffer> reference = play.referenceRender(seedOfANewImage);
    if (!reference)
        return play.session().fail("the reference render in the double failed");
    const SampleDifference difference = sampleDifference(*play.output(), *reference);
    if (difference.count != 0)
        return play.session().fail(std::to_string(difference.count) +
                                   " samples differ from the engine's render, by up to " +
                                   std::to_string(difference.largest));
    std::fprintf(stderr, "ampliro-plugin-double: %zu tiles, the plug-in held back for %lld s at the %s\n",
                 seen.tiles.size(), (long long)hold.time.count(), hold.atLastTile ? "last" : "first");
    return play.finish();
}

// The plug-in asks the program to end while the program waits for its
// answer to a request for source pixels, which never comes: the program
// ends within a few seconds times the run's patience (not when its wait
// for the answer runs out, after minutes), and nothing reaches the plug-in
// after that request.
bool exitDuringFetch(const DoubleOptions &options, std::string &failure)
{
    const int promptMs = patient(1250);
    RenderPlay play(options, failure);
    Clock::time_point asked;
    std::size_t recordsBefore = 0;
    const auto exitAtSecondCell = [&](PluginHost &host) {
        host.answerCell = [&](int index) {
            if (index != 1)
                return true;
            recordsBefore = play.host().seen().selectors.size();
            play.session().send(emptyRecord<msgExit>(HostLinkSelector::Exit));
            asked = Clock::now();
            return false;
        };
    };
    if (!play.start(exitAtSecondCell) ||
        !play.serveUntil([](const PluginHost::Seen &s) { return s.cells.size() >= 2; }, renderTimeoutMs))
        return false;
    const auto end = asked + std::chrono::milliseconds(endTimeoutMs);
    while (!play.session().program().ended() && Clock::now() < end)
        play.host().serveOne(20);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count();
    const PluginHost::Seen seen = play.host().seen();
    std::fprintf(stderr, "ampliro-plugin-double: the program ended %lld ms after the exit request\n",
                 (long long)took);
    if (!play.session().program().ended())
        return play.session().fail("the program still runs " + std::to_string(endTimeoutMs / 1000) +
                                   " s after request 24, which came while its request for pixels was unanswered");
    if (!play.session().expectEnd(0, 0, "after request 24 during a request for pixels"))
        return false;
    if (took > promptMs)
        return play.session().fail("the program ended only " + std::to_string(took) + " ms after request 24");
    if (seen.selectors.size() != recordsBefore) {
        std::string after;
        for (std::size_t i = recordsBefore; i < seen.selectors.size(); ++i)
            after += " " + std::to_string(seen.selectors[i]);
        return play.session().fail("records came after the exit request:" + after);
    }
    return true;
}

// How long the program may take to end after the exit request. It is to
// end within a second (some 70 ms on an idle machine; the exit benchmark
// measures it); a loaded machine holds it back by seconds: two cores busy
// with other renders beside the suite gave 5.7 s while the engine computed,
// whose workers notice the request between pieces of work: two seconds
// times the run's patience. What tells a stopped render from one that runs
// on is that nothing follows the request.
const int exitPromptMs = patient(2000);

// The input cells in which the program fetches an image.
std::size_t cellsOf(const Rect &bounds)
{
    return std::size_t((bounds.width() + 499) / 500) * std::size_t((bounds.height() + 499) / 500);
}

// Serves the program, as a host does, after the exit request of mark
// until it ended: none of its records may follow the exit, and it must end
// with 0 within promptMs of it (not before minimumMs). The line on standard
// error tells how long it took.
bool endsAfterExit(Session &s, PluginHost &host, const ExitMark &mark, const std::string &when, int promptMs,
                   int minimumMs = 0)
{
    const auto end = mark.at + std::chrono::milliseconds(endTimeoutMs);
    while (!s.program().ended() && Clock::now() < end)
        host.serveOne(10);
    const long long took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - mark.at).count();
    std::fprintf(stderr, "ampliro-plugin-double: the program ended %lld ms after the exit request %s\n", took,
                 when.c_str());
    const PluginHost::Seen seen = host.seen();
    if (seen.selectors.size() > mark.recordsBefore) {
        std::string after;
        for (std::size_t i = mark.recordsBefore; i < seen.selectors.size(); ++i)
            after += " " + std::to_string(seen.selectors[i]);
        return s.fail("records came after the exit request " + when + ":" + after);
    }
    if (!s.program().ended())
        return s.fail("the program still runs " + std::to_string(endTimeoutMs / 1000) + " s after the exit request " +
                      when);
    if (!s.expectEnd(0, 0, ("after the exit request " + when).c_str()))
        return false;
    if (took > promptMs)
        return s.fail("the program ended only " + std::to_string(took) + " ms after the exit request " + when);
    if (took < minimumMs)
        return s.fail("the program ended " + std::to_string(took) + " ms after the exit request " + when +
                      ", before " + std::to_string(minimumMs) + " ms");
    return true;
}

// Where in a render the exit request comes.
enum class RenderPhase
{
    Request,     // right behind the render request: before the first cell is asked for
    Computation, // once the cells are in and the engine reports progress
    TileCopy,    // while the program puts the finished tile into its output buffer
};

// The plug-in asks the program to end during a phase of a render: the
// program stops there; no cell request, tile or report follows the exit,
// and the program ends within a second.
bool exitInRenderPhase(const DoubleOptions &options, std::string &failure, RenderPhase phase)
{
    RenderPlay play(options, failure);
    if (!play.start())
        return false;
    Session &s = play.session();
    ExitMark mark;
    std::string when;
    switch (phase) {
    case RenderPhase::Request:
        when = "right behind the render request";
        break;
    case RenderPhase::Computation: {
        when = "during the computation";
        const std::size_t cells = cellsOf(play.host().input()->bounds);
        const auto computing = [cells](const PluginHost::Seen &seen) {
            return seen.cells.size() >= cells && !seen.selectors.empty() &&
                   seen.selectors.back() == HostLinkSelector::Progress;
        };
        if (!play.serveUntil(computing, renderTimeoutMs))
            return false;
        break;
    }
    case RenderPhase::TileCopy: {
        when = "while the tile goes into the output buffer";
        // The first tile is larger than the buffer the program starts with:
        // the buffer is made anew under the next name, then the tile copied
        // into it and announced.
        const std::string grown = "OutData" + options.name + "1";
        if (!play.serveUntil([&grown](const PluginHost::Seen &) { return SharedMemory::existsAndIsOurs(grown); },
                             renderTimeoutMs, 1))
            return false;
        break;
    }
    }
    if (!s.postExit(play.host(), mark))
        return false;
    if (phase == RenderPhase::TileCopy && !play.host().seen().tiles.empty())
        std::fprintf(stderr, "ampliro-plugin-double: the tile came before the exit request\n");
    return endsAfterExit(s, play.host(), mark, when, exitPromptMs);
}

// The lines of text that begin with start.
std::vector<std::string> linesStartingWith(const std::string &text, const std::string &start)
{
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        if (text.compare(at, start.size(), start) == 0)
            lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// How the program must say that the link to a plug-in that still runs
// failed: one line saying so with what happened, then the end message of a
// plug-in gone, once and saying the same, and nothing of a fault of its own.
std::string linkFailureReportProblem(const std::string &errors, const std::string &happened)
{
    // Every line of the program's begins with its name.
    const std::vector<std::string> said = linesStartingWith(errors, "Ampliro: The link to the plug-in failed: ");
    if (said.empty())
        return "no line says that the link to the plug-in failed";
    if (said.size() > 1)
        return "more than one line says that the link to the plug-in failed";
    if (said.front().find(happened) == std::string::npos)
        return "the line \"" + said.front() + "\" does not say \"" + happened + "\"";
    const std::size_t end = errors.find(peerDeathMessage, errors.find(said.front()));
    if (end == std::string::npos)
        return "no end message follows \"" + said.front() + "\"";
    if (errors.find(peerDeathMessage, end + 1) != std::string::npos)
        return "the end message came twice";
    if (errors.find(happened, end) == std::string::npos)
        return "the end message does not say \"" + happened + "\"";
    if (errors.find("general error") != std::string::npos)
        return "the program reported a fault of its own";
    return std::string();
}

// Waits, looking every few milliseconds, until ready holds (a look that
// throws, at a queue the program has removed, counts as not ready); false,
// with the reason, when the program ended first or timeoutMs passed.
bool waitUntil(Session &s, const std::function<bool()> &ready, int timeoutMs, const std::string &what)
{
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        try {
            if (ready())
                return true;
        } catch (const std::exception &) {
        }
        if (s.program().ended())
            return s.fail("the program ended (exit code " + std::to_string(s.program().exitCode()) + ") before " +
                          what);
        if (Clock::now() >= end)
            return s.fail("no " + what + " within " + std::to_string(timeoutMs / 1000) + " s");
        sleepMs(2);
    }
}

// What the program waits for when the plug-in's process dies.
enum class DeathWhile
{
    RoomForAnswer,  // room for its answer to a ping: the plug-in reads no
                    // answer, and its response queue is full
    RoomForReport,  // room for a report (to a render request refused): the
                    // plug-in reads none of the program's records, and the
                    // program's queue is full of such reports
    RoomForRequest, // room for a request for pixels, in that full queue
    RoomForTile,    // room for the first tile of a large output: the plug-in
                    // has read nothing since it handed the image over, and the
                    // render's progress has filled the program's queue
    CellAnswer,     // the answer to a request for pixels, which the plug-in
                    // keeps back
    TileAnswer,     // the acknowledgement of the last tile, likewise
};

// The render of a started play served until the program has every cell;
// from then on nothing is read, and the first tile, larger than the buffer
// the program starts with, goes into a buffer made anew under the next name
// and waits for room in the program's full queue. False (the failure said)
// when it does not come to that.
bool firstTileWaitsForRoom(RenderPlay &play)
{
    Session &s = play.session();
    const std::size_t cells = cellsOf(play.host().input()->bounds);
    if (!play.serveUntil([cells](const PluginHost::Seen &seen) { return seen.cells.size() >= cells; },
                         renderTimeoutMs))
        return false;
    const std::string grown = "OutData" + s.options().name + "1";
    const std::string programQueue = ClientProxy::requestQueueName(s.options().name, s.program().pid());
    std::vector<std::int32_t> waiting;
    if (!waitUntil(
            s,
            [&] {
                waiting = selectorsWaitingIn(programQueue);
                return SharedMemory::existsAndIsOurs(grown) && waiting.size() == std::size_t(ProxyQueue::slotCount);
            },
            renderTimeoutMs, "first tile with the program's queue full"))
        return false;
    if (std::find(waiting.begin(), waiting.end(), std::int32_t(HostLinkSelector::WriteOutputPixels)) !=
        waiting.end())
        return s.fail("the first tile went out before the program's queue was full");
    return true;
}

// The plug-in's process dies while the program waits for it: the program
// ends as when the plug-in dies while it is idle, within seconds, not when
// the wait runs out.
bool dieWhileWaiting(const DoubleOptions &options, std::string &failure, DeathWhile where)
{
    if (where == DeathWhile::RoomForTile) {
        RenderPlay play(options, failure);
        Session &s = play.session();
        if (!play.start() || !firstTileWaitsForRoom(play))
            return false;
        const Clock::time_point killed = Clock::now();
        s.standIn().kill();
        return endsAsPluginGone(s, killed, "while the first tile waited for room");
    }

    Session s(options, failure);
    if (!s.start() || !s.send(emptyRecord<msgHostInfo>(HostLinkSelector::HostInfo)))
        return false;
    PluginHost host(s.plugin());
    host.setInput(smallImage());
    const std::string ownRequests = ClientProxy::requestQueueName(options.name, s.standIn().pid());
    const std::string ownAnswers = ClientProxy::responseQueueName(options.name, s.standIn().pid());
    const std::string programQueue = ClientProxy::requestQueueName(options.name, s.program().pid());
    const auto taken = [&] { return selectorsWaitingIn(ownRequests).empty(); };
    const std::size_t full = std::size_t(ProxyQueue::slotCount);
    const msgImageInfo image = pluginImageRecord(7, host.input()->bounds, 1, 3, false, false, QStringLiteral("Layer"));
    // Render requests for an image no render can use, each refused with a
    // report, until the program's queue is full (and one more).
    const auto refusedRenders = [&](std::size_t count) {
        if (!s.send(pluginImageRecord(7, Rect(0, 0, 0, 0), 1, 3, false, false, QStringLiteral("Hostile"))))
            return false;
        for (std::size_t i = 0; i < count; ++i)
            if (!s.send(emptyRecord<msgRender>(HostLinkSelector::Render)))
                return false;
        return waitUntil(
            s, [&] { return taken() && selectorsWaitingIn(programQueue).size() == full; }, answerTimeoutMs,
            "queue of the program's full of reports");
    };
    std::string when;
    switch (where) {
    case DeathWhile::RoomForAnswer:
        when = "while an answer to a ping waited for room";
        for (std::size_t i = 0; i <= full; ++i)
            if (!s.send(emptyRecord<msgPing>(HostLinkSelector::Ping)))
                return false;
        if (!waitUntil(
                s, [&] { return taken() && selectorsWaitingIn(ownAnswers).size() == full; }, answerTimeoutMs,
                "response queue of the plug-in's full of answers"))
            return false;
        break;
    case DeathWhile::RoomForReport:
        when = "while a report waited for room";
        if (!refusedRenders(full + 1))
            return false;
        break;
    case DeathWhile::RoomForRequest:
        when = "while a request for pixels waited for room";
        if (!refusedRenders(full) || !s.send(image) || !s.send(emptyRecord<msgRender>(HostLinkSelector::Render)) ||
            !waitUntil(s, taken, answerTimeoutMs, "render request taken"))
            return false;
        break;
    case DeathWhile::CellAnswer:
    case DeathWhile::TileAnswer: {
        const bool cell = where == DeathWhile::CellAnswer;
        when = cell ? "while a request for pixels awaited its answer" : "while the last tile awaited its answer";
        host.answerCell = [cell](int) { return !cell; };
        host.acknowledge = [](int) { return false; };
        if (!s.send(image) || !s.send(emptyRecord<msgRender>(HostLinkSelector::Render)))
            return false;
        const auto end = Clock::now() + std::chrono::milliseconds(answerTimeoutMs);
        for (;;) {
            const PluginHost::Seen seen = host.seen();
            if (!seen.problem.empty())
                return s.fail(seen.problem);
            if (cell ? !seen.cells.empty() : !seen.tiles.empty())
                break;
            if (!host.serveOne(20) && (s.program().ended() || Clock::now() >= end))
                return s.fail(std::string("no ") + (cell ? "request for pixels" : "tile") + " came");
        }
        break;
    }
    case DeathWhile::RoomForTile:
        break;
    }
    const Clock::time_point killed = Clock::now();
    s.standIn().kill();
    return endsAsPluginGone(s, killed, when);
}

// The machine holds the plug-in back (its process stopped, SIGSTOP) for
// 15 s while the first tile of a large output waits for room in the
// program's queue, which the render's progress has filled. The ten seconds
// a record may wait for room count only while the plug-in runs: the
// program waits for it, goes on once the plug-in does, and the render ends
// well (every tile, the finished report {23, 1, 0}).
bool heldBackAwaitingRoomForTile(const DoubleOptions &options, std::string &failure)
{
    constexpr auto holdTime = std::chrono::seconds(15);
    RenderPlay play(options, failure);
    Session &s = play.session();
    if (!play.start() || !firstTileWaitsForRoom(play))
        return false;
    const pid_t plugin = pid_t(s.standIn().pid());
    const ProcessIdentity pluginProcess = ProcessIdentity::of(plugin);
    ::kill(plugin, SIGSTOP);
    if (!waitUntil(
            s, [&] { return pluginProcess.state() == ProcessIdentity::State::Stopped; }, answerTimeoutMs,
            "stop of the plug-in's process"))
        return false;
    // The hold is the scenario: the program must still run, its tile still
    // waiting, when it ends.
    const Clock::time_point stopped = Clock::now();
    while (Clock::now() - stopped < holdTime) {
        if (s.program().ended()) {
            const long long after =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stopped).count();
            ::kill(plugin, SIGCONT);
            return s.fail("the program ended (exit code " + std::to_string(s.program().exitCode()) + ") " +
                          std::to_string(after) + " ms after the plug-in was stopped, while a tile waited for room");
        }
        sleepMs(50);
    }
    ::kill(plugin, SIGCONT);
    if (!play.serveUntil([](const PluginHost::Seen &seen) { return !seen.finished.empty(); }, renderTimeoutMs))
        return false;
    const PluginHost::Seen seen = play.host().seen();
    if (!finishedWith(seen, 0, 0))
        return s.fail("the finished report is not {23, 1, 0}:" + finishedReports(seen));
    const std::string coverage = coverageProblem(seen.tiles, play.output()->bounds);
    if (!coverage.empty())
        return s.fail(coverage);
    std::fprintf(stderr, "ampliro-plugin-double: %zu tiles, the plug-in held back for %lld s while the first tile "
                         "waited for room\n",
                 seen.tiles.size(), (long long)holdTime.count());
    return play.finish();
}

// Which of the colour correction's buffers the plug-in shrinks.
enum class ColourBuffer
{
    Source, // the pixels to correct, in a correction made in place (the
            // preview's, as it paints)
    Result, // the corrected pixels, in a correction that asks for them
            // apart (the navigator's)
};

// The window is shown on a small image, and the plug-in shrinks a buffer of
// the first colour correction that uses it to nothing before it answers:
// the link has failed, and the run ends as every failed link ends it (a line
// that names the buffer, the end message, exit code 0), not through an
// exception out of the window's painting.
bool shrinkColourBuffer(const DoubleOptions &options, std::string &failure, ColourBuffer which)
{
    Session s(options, failure);
    if (!s.start())
        return false;
    PluginHost host(s.plugin());
    host.setInput(smallImage());
    std::string shrunk;
    Clock::time_point at;
    host.onCorrection = [&](const msgColorCorrect &r) {
        if (!shrunk.empty() || (r.inPlace != 0) != (which == ColourBuffer::Source))
            return;
        shrunk = which == ColourBuffer::Source ? stringFromField(r.outBufferName, sizeof r.outBufferName)
                                               : stringFromField(r.inBufferName, sizeof r.inBufferName);
        shrinkToNothing(shrunk);
        at = Clock::now();
    };
    if (!s.send(emptyRecord<msgHostInfo>(HostLinkSelector::HostInfo)) ||
        !s.send(pluginImageRecord(1, host.input()->bounds, 1, 3, false, false, QStringLiteral("Layer 1"))) ||
        !s.send(emptyRecord<msgShowUI>(HostLinkSelector::ShowUI)))
        return false;
    const char *what = which == ColourBuffer::Source ? "correction in place" : "correction apart";
    const auto end = Clock::now() + std::chrono::milliseconds(endTimeoutMs);
    while (!s.program().ended()) {
        if (Clock::now() >= end)
            return s.fail(shrunk.empty() ? std::string("the window asked for no colour ") + what
                                         : "the program still runs " + std::to_string(endTimeoutMs / 1000) +
                                               " s after the plug-in shrank " + shrunk);
        host.serveOne(20);
    }
    if (shrunk.empty())
        return s.fail(std::string("the program ended before its window asked for a colour ") + what);
    const long long took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - at).count();
    std::fprintf(stderr, "ampliro-plugin-double: the program ended %lld ms after the plug-in shrank %s\n", took,
                 shrunk.c_str());
    if (!s.expectEnd(0, 0, ("after the plug-in shrank " + shrunk).c_str()))
        return false;
    if (took > pluginGonePromptMs)
        return s.fail("the program ended only " + std::to_string(took) + " ms after the plug-in shrank " + shrunk);
    const std::string problem = linkFailureReportProblem(
        s.program().standardError(), "it shrank the buffer of the colour correction (" + shrunk + ")");
    return problem.empty() || s.fail(problem);
}

// The limit for a lock of the shared queues that the program gets from
// the environment in these scenarios, in place of its two minutes.
constexpr int testLockLimitMs = 3000;

// A process of the plug-in that takes the lock of one of the shared queues,
// stores a record in the plug-in's request queue first when given one,
// counts the program's records that wait in its request queue meanwhile,
// and stops (SIGSTOP) with the lock held. Killed when the object goes.
class StoppedLockHolder
{
public:
    ~StoppedLockHolder() { end(); }

    bool start(const std::string &lockedQueue, const msgExit *first, const std::string &pluginQueue,
               const std::string &programQueue, int &waiting, std::string &problem)
    {
        int ready[2];
        if (::pipe(ready) != 0) {
            problem = "no pipe for the lock's holder";
            return false;
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            try {
                NamedMutex lock(MessageQueue::mutexNameFor(lockedQueue), NamedMutex::Mode::Open);
                lock.lock();
                if (first) {
                    MessageQueue queue(pluginQueue.c_str());
                    if (!queue.send(first, sizeof *first, 0))
                        ::_exit(5);
                }
                int count = 0;
                if (lockedQueue == programQueue) {
                    count = recordsWaitingIn(programQueue);
                } else {
                    NamedMutex other(MessageQueue::mutexNameFor(programQueue), NamedMutex::Mode::Open);
                    other.lock();
                    count = recordsWaitingIn(programQueue);
                    other.unlock();
                }
                if (::write(ready[1], &count, sizeof count) != sizeof count)
                    ::_exit(3);
                ::raise(SIGSTOP);
                ::_exit(0);
            } catch (...) {
                ::_exit(4);
            }
        }
        ::close(ready[1]);
        int status = 0;
        const bool holding = m_pid > 0 && ::read(ready[0], &waiting, sizeof waiting) == sizeof waiting &&
                             ::waitpid(m_pid, &status, WUNTRACED) == m_pid && WIFSTOPPED(status);
        ::close(ready[0]);
        if (!holding)
            problem = "the lock's holder could not take the lock";
        return holding;
    }

    void end()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
};

// Which lock of the shared queues a process of the plug-in holds.
enum class HeldQueue
{
    PluginRequests,   // the plug-in's request queue: its requests wait behind it
    ProgramRequests,  // the program's request queue: its requests, tiles, progress and reports
    ProgramResponses, // the program's response queue: the plug-in's answers to its requests
    PluginResponses,  // the plug-in's response queue: the program's answers to its requests
};

// What the program waits for or does when the lock is taken.
enum class LockedWhile
{
    Idle,        // the next request
    CellAnswer,  // the answer to a request for input pixels, kept back (given
                 // when only the program's request queue is held: the
                 // program then asks for the next cell)
    Computation, // a render's engine, which reports progress
    TileCopy,    // the first tile going into the output buffer
    Window,      // the next request, the window shown on the whole image
};

// What becomes of the plug-in's exit request.
enum class ExitRequest
{
    StoredFirst, // stored in the plug-in's queue by the lock's holder, before it stops
    HeldUp,      // sent after the lock was taken: the send waits for the lock
    None,        // not sent
};

struct StoppedLock
{
    LockedWhile phase;
    HeldQueue queue;
    ExitRequest exit;
};

std::string lockedQueueName(HeldQueue queue, const std::string &connection, std::uint32_t pluginPid,
                            std::uint32_t programPid)
{
    switch (queue) {
    case HeldQueue::PluginRequests:
        return ClientProxy::requestQueueName(connection, pluginPid);
    case HeldQueue::ProgramRequests:
        return ClientProxy::requestQueueName(connection, programPid);
    case HeldQueue::ProgramResponses:
        return ClientProxy::responseQueueName(connection, programPid);
    case HeldQueue::PluginResponses:
        break;
    }
    return ClientProxy::responseQueueName(connection, pluginPid);
}

// How the program must say that the link failed because a lock stayed
// taken: a line naming the queue and the limit (linkFailureReportProblem).
std::string heldLockReportProblem(const std::string &errors, const std::string &queue)
{
    return linkFailureReportProblem(errors, "the lock of " + queue + " was held for more than " +
                                                std::to_string(testLockLimitMs) + " ms");
}

// A process of the plug-in takes a lock of the shared queues and stops
// (SIGSTOP), while the plug-in's own process lives on; the plug-in serves
// nothing from then on. With the exit request stored before, the program
// ends within a second as asked. Otherwise (the exit held up behind the
// lock of the plug-in's queue, or none sent) the program ends as it does
// when the plug-in is gone once the lock has been held for its limit (set
// short here): exit code 0, a line saying which lock was held too long,
// then the end message. Either way no record of the program follows the
// moment the lock was taken; the holder is killed once the program ended,
// and what it stored until then is read.
bool stoppedLockScenario(const DoubleOptions &options, std::string &failure, const StoppedLock &c)
{
    ::setenv("AMPLIRO_LOCK_LIMIT_MS", std::to_string(testLockLimitMs).c_str(), 1);
    RenderPlay play(options, failure);
    Session &s = play.session();
    StoppedLockHolder holder;
    std::thread exitBehind;
    ExitMark mark;
    // Before the holder took the lock (mark.at is after).
    Clock::time_point lockAsked;
    std::string problem;
    std::string locked;
    std::unique_ptr<PluginHost> idleHost;
    PluginHost *host = nullptr;
    const msgExit exit = emptyRecord<msgExit>(HostLinkSelector::Exit);
    const auto takeLock = [&] {
        const std::string plugins = ClientProxy::requestQueueName(options.name, s.standIn().pid());
        const std::string programs = ClientProxy::requestQueueName(options.name, s.program().pid());
        locked = lockedQueueName(c.queue, options.name, s.standIn().pid(), s.program().pid());
        const std::size_t taken = host->seen().selectors.size();
        int counted = 0;
        lockAsked = Clock::now();
        if (!holder.start(locked, c.exit == ExitRequest::StoredFirst ? &exit : nullptr, plugins, programs, counted,
                          problem))
            return false;
        mark.at = Clock::now();
        mark.recordsBefore = taken + std::size_t(counted);
        mark.posted = true;
        if (c.exit == ExitRequest::HeldUp)
            exitBehind = std::thread([&s, exit] { s.plugin().sendRequest(&exit, sizeof exit, renderTimeoutMs); });
        return true;
    };
    // The lock's holder and the exit held up behind it go before the
    // program's run ends, whatever happened.
    struct Cleanup
    {
        StoppedLockHolder &holder;
        std::thread &thread;
        ~Cleanup()
        {
            holder.end();
            if (thread.joinable())
                thread.join();
        }
    } cleanup{holder, exitBehind};

    std::string when;
    switch (c.exit) {
    case ExitRequest::StoredFirst:
        when = "with the exit request stored before the lock was taken";
        break;
    case ExitRequest::HeldUp:
        when = "with the exit request held up behind the lock";
        break;
    case ExitRequest::None:
        when = "without an exit request";
        break;
    }
    when += std::string(", the lock of the ") +
            (c.queue == HeldQueue::PluginRequests     ? "plug-in's request queue"
             : c.queue == HeldQueue::ProgramRequests  ? "program's request queue"
             : c.queue == HeldQueue::ProgramResponses ? "program's response queue"
                                                      : "plug-in's response queue") +
            " held";
    bool started = false;
    switch (c.phase) {
    case LockedWhile::Idle:
        when += ", the program idle";
        started = s.start() && s.ping();
        if (started) {
            idleHost.reset(new PluginHost(s.plugin()));
            host = idleHost.get();
            started = takeLock();
        }
        // With the plug-in's response queue held, a ping the program must
        // answer (the answer is never read).
        if (started && c.queue == HeldQueue::PluginResponses) {
            when += ", a ping to answer";
            started = s.send(emptyRecord<msgPing>(HostLinkSelector::Ping));
        }
        break;
    case LockedWhile::CellAnswer:
        when += ", a cell's answer awaited";
        started = play.start([&](PluginHost &h) {
            host = &h;
            h.answerCell = [&](int index) {
                if (index != 1)
                    return true;
                return takeLock() && c.queue == HeldQueue::ProgramRequests;
            };
        });
        if (started)
            started = play.serveUntil([&](const PluginHost::Seen &) { return mark.posted || !problem.empty(); },
                                      renderTimeoutMs);
        break;
    case LockedWhile::Window: {
        when += ", the window shown";
        started = play.start([&](PluginHost &h) { host = &h; }, false, HostLinkSelector::ShowUI);
        // Whatever the shown window asks for meanwhile is served.
        const std::size_t cells = started ? cellsOf(play.host().input()->bounds) : 0;
        started = started &&
                  play.serveUntil([cells](const PluginHost::Seen &seen) { return seen.cells.size() >= cells; },
                                  renderTimeoutMs);
        const auto settle = Clock::now() + std::chrono::milliseconds(500);
        while (started && Clock::now() < settle)
            play.host().serveOne(20);
        started = started && takeLock();
        break;
    }
    case LockedWhile::Computation: {
        when += ", the engine computing";
        // No tile is acknowledged: an acknowledgement would wait for the lock.
        started = play.start([&](PluginHost &h) {
            host = &h;
            h.acknowledge = [](int) { return false; };
        });
        if (started) {
            const std::size_t cells = cellsOf(play.host().input()->bounds);
            started = play.serveUntil(
                [cells](const PluginHost::Seen &seen) {
                    return seen.cells.size() >= cells && !seen.selectors.empty() &&
                           seen.selectors.back() == HostLinkSelector::Progress;
                },
                renderTimeoutMs);
            started = started && takeLock();
        }
        break;
    }
    case LockedWhile::TileCopy: {
        when += ", the first tile going into the output buffer";
        started = play.start([&](PluginHost &h) {
            host = &h;
            h.acknowledge = [](int) { return false; };
        });
        // The first tile is larger than the buffer the program starts with:
        // the buffer is made anew under the next name, then the tile copied
        // into it and announced.
        const std::string grown = "OutData" + options.name + "1";
        if (started)
            started = play.serveUntil(
                [&grown](const PluginHost::Seen &) { return SharedMemory::existsAndIsOurs(grown); },
                renderTimeoutMs, 1);
        started = started && takeLock();
        break;
    }
    }
    if (!started)
        return problem.empty() ? false : s.fail(problem);
    if (!problem.empty())
        return s.fail(problem);

    // Nothing is served while the lock is held (the program cannot store a
    // record meanwhile, and an answer could wait for the lock itself).
    // When the program said the lock was held too long is noted as it
    // says so: the end itself may come seconds later on a loaded machine.
    const auto end = mark.at + std::chrono::milliseconds(endTimeoutMs);
    const std::string lockReport = "was held for more than";
    std::optional<Clock::time_point> reported;
    while (!s.program().ended() && Clock::now() < end) {
        if (!reported && s.program().standardError().find(lockReport) != std::string::npos)
            reported = Clock::now();
        sleepMs(10);
    }
    const Clock::time_point stopped = Clock::now();
    if (!reported)
        reported = stopped;
    const long long took = std::chrono::duration_cast<std::chrono::milliseconds>(stopped - mark.at).count();
    const long long tookToReport = std::chrono::duration_cast<std::chrono::milliseconds>(*reported - mark.at).count();
    std::fprintf(stderr,
                 "ampliro-plugin-double: the program said the lock was held too long %lld ms and ended %lld ms "
                 "after the lock was taken %s\n",
                 tookToReport, took, when.c_str());
    if (!s.program().ended())
        return s.fail("the program still runs " + std::to_string(endTimeoutMs / 1000) + " s after the lock was taken " +
                      when);
    // What the program stored before it ended.
    holder.end();
    while (host->serveOne(0)) {
    }
    const PluginHost::Seen seen = host->seen();
    if (seen.selectors.size() > mark.recordsBefore) {
        std::string after;
        for (std::size_t i = mark.recordsBefore; i < seen.selectors.size(); ++i)
            after += " " + std::to_string(seen.selectors[i]);
        return s.fail("records came after the lock was taken " + when + ":" + after);
    }
    if (!s.expectEnd(0, 0, ("after the lock was taken " + when).c_str()))
        return false;
    const std::string errors = s.program().standardError();
    if (c.exit == ExitRequest::StoredFirst) {
        // An exit the program sees ends the run within a second (with room
        // for a loaded machine), and as asked, not as if the plug-in were gone.
        if (took > exitPromptMs)
            return s.fail("the program ended only " + std::to_string(took) + " ms after the lock was taken " + when);
        if (errors.find(peerDeathMessage) != std::string::npos)
            return s.fail("the program ended as if the plug-in were gone, although it had asked the run to end");
        return true;
    }
    // Once the lock has been held for its limit the run ends as a plug-in's
    // death ends it, with the render aborted, which a machine loaded many
    // times over its cores holds back by seconds. The program says so
    // before the program's other limits of 10 s (for room in a queue, for an
    // answer to the plug-in) could end it instead: a run ended by one of
    // those has not seen the lock held. Not before the limit: the time is taken from
    // before the holder was started, less what the program may count of
    // this side's own last turn with the lock (it looks at a lock it need
    // not wait for now and then, and cannot tell one holder from the next).
    constexpr long long lastTurnMs = 500;
    constexpr long long otherLimitsMs = 10000;
    const long long held = std::chrono::duration_cast<std::chrono::milliseconds>(stopped - lockAsked).count();
    if (held < testLockLimitMs - lastTurnMs)
        return s.fail("the program ended " + std::to_string(held) + " ms after the lock was taken " + when +
                      ", before the lock's limit of " + std::to_string(testLockLimitMs) + " ms");
    if (tookToReport >= otherLimitsMs - lastTurnMs)
        return s.fail("the program said the lock was held too long only " + std::to_string(tookToReport) +
                      " ms after it was taken " + when + " (and ended after " + std::to_string(took) +
                      " ms), as late as a limit other than the lock's could end the run");
    const std::string report = heldLockReportProblem(errors, locked);
    return report.empty() || s.fail(report + " (the lock taken " + when + ")");
}

// The render of an image the host describes in another colour mode or
// depth: tiles that cover the output once, in the image's own mode, equal
// to the engine's render of the same pixels taken in that mode, and the
// finished report {23, 1, 0}.
bool renderAs(const DoubleOptions &options, std::string &failure, int colourMode, bool sixteenBit)
{
    RenderPlay play(options, failure);
    play.setColourMode(colourMode);
    play.setSixteenBit(sixteenBit);
    // The JPEG repair looks for the block grid in the image's grey, which
    // each colour mode makes from its own channels.
    play.setParameter(ParameterKey::JpegRepairAmount, 60);
    if (!play.start() ||
        !play.serveUntil([](const PluginHost::Seen &s) { return !s.finished.empty(); }, renderTimeoutMs))
        return false;
    const PluginHost::Seen seen = play.host().seen();
    if (!finishedWith(seen, 0, 0))
        return play.session().fail("the finished report is not {23, 1, 0}:" + finishedReports(seen));
    for (const msgWriteOutputPixels &tile : seen.tiles)
        if (tile.colourMode != colourMode || tile.bytesPerSample != (sixteenBit ? 2 : 1))
            return play.session().fail("a tile in colour mode " + std::to_string(tile.colourMode) + " with " +
                                       std::to_string(tile.bytesPerSample) + " bytes per sample");
    const std::string coverage = coverageProblem(seen.tiles, play.output()->bounds);
    if (!coverage.empty())
        return play.session().fail(coverage);
    const boost::shared_ptr<BFImageBuffer> reference = play.referenceRender(seedOfANewImage);
    if (!reference)
        return play.session().fail("the reference render in the double failed");
    // Bands and tiles join without seams: the program's tiles are the
    // engine's render of the whole image, sample for sample.
    const SampleDifference difference = sampleDifference(*play.output(), *reference);
    if (difference.count != 0)
        return play.session().fail(std::to_string(difference.count) +
                                   " samples differ from the engine's render, by up to " +
                                   std::to_string(difference.largest));
    if (!options.output.empty()) {
        const BFImageBuffer &out = *play.output();
        BFImageBuffer eight(out.bounds, 1, out.samplesPerPixel);
        if (sixteenBit) {
            for (int y = out.bounds.top; y < out.bounds.bottom; ++y) {
                const auto *from = reinterpret_cast<const unsigned short *>(out.rowAddress(y));
                unsigned char *to = eight.rowAddress(y);
                for (int i = 0; i < out.bounds.width() * out.samplesPerPixel; ++i)
                    to[i] = static_cast<unsigned char>((std::min<int>(from[i], 32768) * 255 + 16384) / 32768);
            }
        }
        std::string problem;
        if (!writePicture(sixteenBit ? eight : out, options.output, problem))
            return play.session().fail(problem);
    }
    return play.finish();
}

// Random records after a valid start, show-window requests and renders
// among them, the program's own requests served as a host would: the
// program neither crashes nor stops answering, answers a ping after every
// hundred records, and ends at the exit request.
bool fuzzScenario(const DoubleOptions &options, std::string &failure)
{
    Session s(options, failure);
    if (!s.start() || !s.ping())
        return false;
    PluginHost host(s.plugin());
    const boost::shared_ptr<BFImageBuffer> input = smallImage();
    host.setInput(input);
    if (!s.send(emptyRecord<msgHostInfo>(HostLinkSelector::HostInfo)) ||
        !s.send(pluginImageRecord(1, input->bounds, 1, 3, false, false, QStringLiteral("Layer 1"))))
        return false;

    // Not the exit request: it would end the run early.
    const std::vector<std::int32_t> selectors = RandomRecords::selectors(false);
    RandomRecords fuzz(options.seed);
    unsigned char answer[768];
    const auto serveAndDrain = [&] {
        while (host.serveOne(0)) {
        }
        while (s.plugin().receiveResponse(answer, 768, 0)) {
        }
    };
    // The program takes a record at each turn of its poll; meanwhile it
    // may wait for this side's answers.
    const auto sendServing = [&](const void *record, const std::string &what) {
        const auto end = Clock::now() + std::chrono::milliseconds(answerTimeoutMs);
        while (!s.plugin().sendRequest(record, 768, 50)) {
            serveAndDrain();
            if (s.program().ended())
                return s.fail("the program ended before " + what);
            if (Clock::now() >= end)
                return s.fail("the program took no record for " + std::to_string(answerTimeoutMs / 1000) +
                              " s before " + what);
        }
        return true;
    };
    for (int record = 0; record < options.records; ++record) {
        alignas(8) unsigned char slot[768];
        const std::int32_t selector = fuzz.next(slot, selectors, options.name);
        if (!sendServing(slot, "record " + std::to_string(record) + " (selector " + std::to_string(selector) + ")"))
            return false;
        serveAndDrain();
        if (record % 100 == 99 || record + 1 == options.records) {
            alignas(8) unsigned char ping[768] = {};
            const msgPing request = emptyRecord<msgPing>(HostLinkSelector::Ping);
            std::memcpy(ping, &request, sizeof request);
            if (!sendServing(ping, "the ping after record " + std::to_string(record)))
                return false;
            const auto pingEnd = Clock::now() + std::chrono::milliseconds(answerTimeoutMs);
            bool answered = false;
            while (!answered) {
                host.serveOne(0);
                if (s.plugin().receiveResponse(answer, 768, 20))
                    answered = intAt(Slot(answer, answer + 768), 0) == HostLinkSelector::PingResponse;
                else if (s.program().ended() || Clock::now() >= pingEnd)
                    return s.fail("no answer to the ping after record " + std::to_string(record));
            }
        }
    }
    alignas(8) unsigned char exitRecord[768] = {};
    const msgExit exitRequest = emptyRecord<msgExit>(HostLinkSelector::Exit);
    std::memcpy(exitRecord, &exitRequest, sizeof exitRequest);
    if (!sendServing(exitRecord, "the exit request"))
        return false;
    const auto end = Clock::now() + std::chrono::milliseconds(endTimeoutMs);
    while (!s.program().ended() && Clock::now() < end) {
        serveAndDrain();
        host.serveOne(20);
    }
    return s.expectEnd(0, 0, "after request 24");
}

using Scenario = std::function<bool(const DoubleOptions &, std::string &)>;

const std::map<std::string, Scenario> &scenarios()
{
    static const std::map<std::string, Scenario> table = {
        {"handshake", handshake},
        {"deadline", deadlineScenario},
        {"die-idle", dieIdle},
        {"render", renderScenario},
        {"refuse-first-tile", refuseFirstTile},
        {"cancel-fetch", cancelFetch},
        {"die-mid-render", dieMidRender},
        {"show", showScenario},
        {"open-files-lowered", [](const DoubleOptions &o, std::string &f) { return openFilesLowered(o, f, 1); }},
        {"open-files-none-left", [](const DoubleOptions &o, std::string &f) { return openFilesLowered(o, f, 0); }},
        {"bad-records", badRecords},
        {"bad-sizes", badSizes},
        {"huge-output", hugeOutput},
        {"exit-mid-render", [](const DoubleOptions &o, std::string &f) { return exitMidRender(o, f, false); }},
        {"exit-at-last-tile", [](const DoubleOptions &o, std::string &f) { return exitMidRender(o, f, true); }},
        {"show-twice", showTwice},
        {"shrink-input", shrinkInput},
        {"held-lock-then-death", heldLockThenDeath},
        {"lock-holder-dies", lockHolderDies},
        {"held-back-lock-holder",
         [](const DoubleOptions &o, std::string &f) { return heldBackLockHolder(o, f, HoldBack()); }},
        {"held-back-awaiting-room-for-tile", heldBackAwaitingRoomForTile},
        {"held-back-at-last-tile",
         [](const DoubleOptions &o, std::string &f) {
             HoldBack hold;
             hold.atLastTile = true;
             hold.pluginsQueue = true;
             hold.time = std::chrono::seconds(20);
             return heldBackLockHolder(o, f, hold);
         }},
        {"exit-during-fetch", exitDuringFetch},
        {"shrink-colour-source",
         [](const DoubleOptions &o, std::string &f) { return shrinkColourBuffer(o, f, ColourBuffer::Source); }},
        {"shrink-colour-result",
         [](const DoubleOptions &o, std::string &f) { return shrinkColourBuffer(o, f, ColourBuffer::Result); }},
        {"exit-behind-render-request",
         [](const DoubleOptions &o, std::string &f) { return exitInRenderPhase(o, f, RenderPhase::Request); }},
        {"exit-mid-computation",
         [](const DoubleOptions &o, std::string &f) { return exitInRenderPhase(o, f, RenderPhase::Computation); }},
        {"exit-at-tile-copy",
         [](const DoubleOptions &o, std::string &f) { return exitInRenderPhase(o, f, RenderPhase::TileCopy); }},
        {"render-lab", [](const DoubleOptions &o, std::string &f) { return renderAs(o, f, ColourModeLab, false); }},
        {"render-hsb", [](const DoubleOptions &o, std::string &f) { return renderAs(o, f, ColourModeHSB, false); }},
        {"render-16bit", [](const DoubleOptions &o, std::string &f) { return renderAs(o, f, ColourModeRGB, true); }},
        {"fuzz", fuzzScenario},
    };
    return table;
}

// A lock of the shared queues taken by a stopped process of the plug-in,
// in each phase of a run (see stoppedLockScenario).
const std::map<std::string, StoppedLock> &stoppedLocks()
{
    using P = LockedWhile;
    using Q = HeldQueue;
    using E = ExitRequest;
    static const std::map<std::string, StoppedLock> table = {
        {"exit-then-stopped-lock", {P::Idle, Q::PluginRequests, E::StoredFirst}},
        {"exit-then-stopped-lock-mid-render", {P::Computation, Q::PluginRequests, E::StoredFirst}},
        {"stopped-lock-then-exit", {P::Idle, Q::PluginRequests, E::HeldUp}},
        {"stopped-lock-at-cell-then-exit", {P::CellAnswer, Q::PluginRequests, E::HeldUp}},
        {"stopped-lock-then-exit-mid-render", {P::Computation, Q::PluginRequests, E::HeldUp}},
        {"stopped-lock-at-tile-copy-then-exit", {P::TileCopy, Q::PluginRequests, E::HeldUp}},
        {"stopped-lock-with-window-then-exit", {P::Window, Q::PluginRequests, E::HeldUp}},
        {"stopped-own-lock-at-cell", {P::CellAnswer, Q::ProgramRequests, E::None}},
        {"stopped-own-lock-mid-render", {P::Computation, Q::ProgramRequests, E::None}},
        {"stopped-own-lock-at-tile-copy", {P::TileCopy, Q::ProgramRequests, E::None}},
        {"stopped-answer-lock-at-cell", {P::CellAnswer, Q::ProgramResponses, E::None}},
        {"stopped-reply-lock-at-ping", {P::Idle, Q::PluginResponses, E::None}},
    };
    return table;
}

// The plug-in's process dying while the program waits for it, in each
// wait (see dieWhileWaiting).
const std::map<std::string, DeathWhile> &deathsWhileWaiting()
{
    static const std::map<std::string, DeathWhile> table = {
        {"die-awaiting-room-for-answer", DeathWhile::RoomForAnswer},
        {"die-awaiting-room-for-report", DeathWhile::RoomForReport},
        {"die-awaiting-room-for-request", DeathWhile::RoomForRequest},
        {"die-awaiting-room-for-tile", DeathWhile::RoomForTile},
        {"die-awaiting-cell-answer", DeathWhile::CellAnswer},
        {"die-awaiting-tile-answer", DeathWhile::TileAnswer},
    };
    return table;
}

} // namespace

std::string scenarioNames()
{
    std::string names;
    for (const auto &entry : scenarios())
        names += (names.empty() ? "" : ", ") + entry.first;
    for (const auto &entry : stoppedLocks())
        names += ", " + entry.first;
    for (const auto &entry : deathsWhileWaiting())
        names += ", " + entry.first;
    return names;
}

bool playScenario(const DoubleOptions &options, std::string &failure)
{
    const auto lock = stoppedLocks().find(options.scenario);
    if (lock != stoppedLocks().end())
        return stoppedLockScenario(options, failure, lock->second);
    const auto death = deathsWhileWaiting().find(options.scenario);
    if (death != deathsWhileWaiting().end())
        return dieWhileWaiting(options, failure, death->second);
    const auto it = scenarios().find(options.scenario);
    if (it == scenarios().end()) {
        failure = "no scenario " + options.scenario + " (" + scenarioNames() + ")";
        return false;
    }
    return it->second(options, failure);
}
