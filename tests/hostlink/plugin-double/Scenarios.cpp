// The double's scenarios: what the plug-in sends, and what the program must
// answer or do.
#include "plugin-double/Scenarios.h"

#include "plugin-double/PluginSide.h"
#include "plugin-double/ProgramRun.h"

#include "hostlink/HostLinkMessages.h"
#include "hostlink/ParameterPayload.h"
#include "params/ParameterKeys.h"

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Slot = std::vector<unsigned char>;

constexpr int startTimeoutMs = 30000;
constexpr int answerTimeoutMs = 5000;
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

// One run of the program under the plug-in: the stand-in, the plug-in's
// queues, the program.
class Session
{
public:
    Session(const DoubleOptions &options, std::string &failure) : m_options(options), m_failure(failure) {}
    ~Session()
    {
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
        if (!m_plugin->receiveResponse(slot.data(), 768, timeoutMs))
            return fail("no answer " + std::to_string(selector));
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
            return fail(std::string("the program still runs ") + why);
        if (m_program->exitCode() != code)
            return fail(std::string("the program ended with ") + std::to_string(m_program->exitCode()) + " " + why);
        return true;
    }
    bool expectRunning(const char *why)
    {
        return !m_program->ended() || fail(std::string("the program ended ") + why);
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

    return s.send(emptyRecord<msgExit>(HostLinkSelector::Exit)) && s.expectEnd(2000, 0, "2 s after request 24");
}

// A deadline ends a silent run; a request within it keeps the program.
bool deadlineScenario(const DoubleOptions &options, std::string &failure)
{
    {
        Session s(options, failure);
        if (!s.start() || !s.send(deadline(1)) || !s.expectEnd(3000, 0, "3 s after a deadline of 1 s"))
            return false;
    }
    Session s(options, failure);
    if (!s.start() || !s.send(deadline(2)))
        return false;
    const Clock::time_point sent = Clock::now();
    sleepMs(1000);
    if (!s.ping())
        return false;
    std::this_thread::sleep_until(sent + std::chrono::milliseconds(3000));
    if (!s.expectRunning("although a ping came within its deadline of 2 s"))
        return false;
    return s.send(emptyRecord<msgExit>(HostLinkSelector::Exit)) && s.expectEnd(2000, 0, "2 s after request 24");
}

// The plug-in's process dies while the program waits for requests.
bool dieIdle(const DoubleOptions &options, std::string &failure)
{
    Session s(options, failure);
    if (!s.start() || !s.ping())
        return false;
    s.standIn().kill();
    if (!s.expectEnd(5000, 0, "5 s after the plug-in's process died"))
        return false;
    if (s.program().standardError().find(peerDeathMessage) == std::string::npos)
        return s.fail("the program did not say why it ended");
    return true;
}

using Scenario = std::function<bool(const DoubleOptions &, std::string &)>;

const std::map<std::string, Scenario> &scenarios()
{
    static const std::map<std::string, Scenario> table = {
        {"handshake", handshake},
        {"deadline", deadlineScenario},
        {"die-idle", dieIdle},
    };
    return table;
}

} // namespace

std::string scenarioNames()
{
    std::string names;
    for (const auto &entry : scenarios())
        names += (names.empty() ? "" : ", ") + entry.first;
    return names;
}

bool playScenario(const DoubleOptions &options, std::string &failure)
{
    const auto it = scenarios().find(options.scenario);
    if (it == scenarios().end()) {
        failure = "no scenario " + options.scenario + " (" + scenarioNames() + ")";
        return false;
    }
    return it->second(options, failure);
}
