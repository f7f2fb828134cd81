// The plug-in's end of the queues.
#include "plugin-double/PluginSide.h"

#include "hostlink/Proxy.h"

#include <chrono>
#include <exception>
#include <thread>

// Only the plug-in's own pair is made here. m_program stays empty until openProgram succeeds, and
// the calls that need it answer false until then.
PluginSide::PluginSide(const std::string &connectionName, std::uint32_t pluginPid)
    : m_connectionName(connectionName), m_pluginPid(pluginPid)
{
    m_own.reset(new ProxyChannel(ClientProxy::requestQueueName(connectionName, pluginPid),
                                 ClientProxy::responseQueueName(connectionName, pluginPid), 1));
}

bool PluginSide::openProgram(std::uint32_t programPid)
{
    try {
        m_program.reset(new ProxyChannel(ClientProxy::requestQueueName(m_connectionName, programPid),
                                         ClientProxy::responseQueueName(m_connectionName, programPid), 0));
        // Set only after the channel was opened, so that while m_program is set this id names its
        // queues.
        m_programPid = programPid;
        return true;
    } catch (const std::exception &) {
        // A failed attempt also drops a pair opened earlier, so programOpened() tells how the last
        // attempt went.
        m_program.reset();
        return false;
    }
}

// The clock is read after an attempt, so even a timeout of 0 tries once. The 10 ms sleep can carry
// the call slightly past its end.
bool PluginSide::waitForProgram(std::uint32_t programPid, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (openProgram(programPid))
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool PluginSide::sendRequest(const void *record, int length, int timeoutMs)
{
    return m_own->sendRequest(record, length, timeoutMs);
}

bool PluginSide::sendRequestCounting(const void *record, int length, int &waiting)
{
    if (!m_program)
        return false;
    const std::string own = ClientProxy::requestQueueName(m_connectionName, m_pluginPid);
    const std::string program = ClientProxy::requestQueueName(m_connectionName, m_programPid);
    try {
        NamedMutex ownLock(MessageQueue::mutexNameFor(own), NamedMutex::Mode::Open);
        NamedMutex programLock(MessageQueue::mutexNameFor(program), NamedMutex::Mode::Open);
        ScopedLock first(ownLock);
        ScopedLock second(programLock);
        // Counted before the send and under both locks, so the number belongs to the moment of
        // storing. It is set even when the send then answers false.
        waiting = recordsWaitingIn(program);
        // The timeout is 0 because waiting for room would be in vain: the program cannot take a
        // record while these locks are held.
        return m_own->sendRequest(record, length, 0);
    } catch (const std::exception &) {
        return false;
    }
}

bool PluginSide::receiveResponse(void *buffer, int length, int timeoutMs)
{
    return m_own->receiveResponse(buffer, length, timeoutMs);
}

bool PluginSide::receiveProgramRequest(void *buffer, int length, int timeoutMs)
{
    // Without an opened pair this is false at once; timeoutMs is not waited out.
    return m_program && m_program->receiveRequest(buffer, length, timeoutMs);
}

bool PluginSide::answerProgram(const void *record, int length, int timeoutMs)
{
    return m_program && m_program->sendResponse(record, length, timeoutMs);
}

int recordsWaitingIn(const std::string &queueName)
{
    return int(selectorsWaitingIn(queueName).size());
}

std::vector<std::int32_t> selectorsWaitingIn(const std::string &queueName)
{
    IPCMemoryBuffer queue(false);
    queue.setName(queueName);
    queue.createOrOpen();
    // Slot count, slot size, read index, the occupied flags, then the slots;
    // the occupied ones form one run from the read index on.
    const auto *header = reinterpret_cast<const std::int32_t *>(queue.data());
    std::vector<std::int32_t> selectors;
    // The three header numbers take 12 bytes, so they are read only from a buffer that holds them.
    if (queue.size() < 12)
        return selectors;
    const std::int32_t slots = header[0];
    const std::int32_t slotSize = header[1];
    const std::int32_t readIndex = header[2];
    // The header must make sense before it is used: slots is a divisor below, a slot must hold the
    // 4 bytes of a selector, and the last slot must end within the buffer.
    if (slots <= 0 || slotSize < 4 || readIndex < 0 || readIndex >= slots ||
        MessageQueue::dataSizeFor(slots, slotSize) > queue.size())
        return selectors;
    // With 4 slots the flags take 16 bytes and the first slot begins at byte 28.
    const unsigned char *first = queue.data() + 12 + 4 * std::size_t(slots);
    for (std::int32_t k = 0; k < slots; ++k) {
        // The run wraps at the end: with 4 slots, read index 3 and flags 1, 0, 0, 1 the slots 3
        // and 0 are read, and the empty slot 1 ends the loop.
        const std::int32_t index = (readIndex + k) % slots;
        if (header[3 + index] != 1)
            break;
        std::int32_t selector = 0;
        // Copied rather than read through a pointer, as the slot size need not be a multiple of 4.
        std::memcpy(&selector, first + std::size_t(index) * std::size_t(slotSize), 4);
        selectors.push_back(selector);
    }
    return selectors;
}

msgImageInfo pluginImageRecord(std::int32_t id, const Rect &bounds, int bytesPerChannel, int colourChannels,
                               bool alpha, bool mask, const QString &name)
{
    msgImageInfo r = emptyRecord<msgImageInfo>(HostLinkSelector::ImageInfo);
    r.imageId = id;
    r.bytesPerChannel = std::uint8_t(bytesPerChannel);
    r.hasMask = mask ? 1 : 0;
    // The name is written through its byte offset in the record, with 256 as the size of the
    // field.
    utf16ToField(reinterpret_cast<unsigned char *>(&r) + offsetof(msgImageInfo, name), 256, name);
    r.imageBounds = hostRectFrom(bounds);
    r.filterBounds = hostRectFrom(bounds);
    r.maskBounds = hostRectFrom(bounds);
    r.colourMode = ColourModeRGB;
    r.colourChannels = std::uint8_t(colourChannels);
    r.hasAlpha = alpha ? 1 : 0;
    return r;
}
