// The host application's plug-in as the tests play it: its own pair of
// queues, made under its process id H, and the program's pair, opened once
// the program has made it.
#pragma once

#include "hostlink/HostLinkMessages.h"
#include "hostlink/MessageQueue.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class PluginSide
{
public:
    // Makes "bfipcreq" + C + H and "bfipcrsp" + C + H.
    PluginSide(const std::string &connectionName, std::uint32_t pluginPid);

    // Opens the program's pair under its process id; false (nothing opened)
    // while it does not exist yet.
    bool openProgram(std::uint32_t programPid);
    // Tries openProgram until it succeeds or timeoutMs passed.
    bool waitForProgram(std::uint32_t programPid, int timeoutMs);
    bool programOpened() const { return bool(m_program); }

    // A request of the plug-in to the program, and the program's answer.
    bool sendRequest(const void *record, int length, int timeoutMs = 10000);
    // A request stored while the program can store nothing: the lock of the
    // plug-in's request queue, then that of the program's (the order in which
    // the program takes them), are held meanwhile, and the program's records
    // that wait in its queue at that moment are counted into waiting. No
    // wait for room.
    bool sendRequestCounting(const void *record, int length, int &waiting);
    bool receiveResponse(void *buffer, int length, int timeoutMs);
    // A request of the program (or one of its one-way reports), and the
    // plug-in's answer to it.
    bool receiveProgramRequest(void *buffer, int length, int timeoutMs);
    bool answerProgram(const void *record, int length, int timeoutMs = 10000);

    const std::string &connectionName() const { return m_connectionName; }
    std::uint32_t pluginPid() const { return m_pluginPid; }

private:
    std::string m_connectionName;
    std::uint32_t m_pluginPid = 0;
    std::uint32_t m_programPid = 0;
    boost::shared_ptr<ProxyChannel> m_own;
    boost::shared_ptr<ProxyChannel> m_program;
};

// How many records wait in the queue of that name (its lock held by the
// caller).
int recordsWaitingIn(const std::string &queueName);
// The selectors of the records that wait in the queue of that name, in the
// order they are taken; looked at without its lock, as a process that
// watches the queue sees it.
std::vector<std::int32_t> selectorsWaitingIn(const std::string &queueName);

// Records as the plug-in writes them.

// One image: colour mode RGB, its bounds as image, filter and mask bounds.
msgImageInfo pluginImageRecord(std::int32_t id, const Rect &bounds, int bytesPerChannel, int colourChannels,
                               bool alpha, bool mask, const QString &name);

// Request 9 or 11 naming a buffer.
template <typename Record>
Record namedRequest(std::int32_t selector, const std::string &name)
{
    Record r = emptyRecord<Record>(selector);
    strncpyToField(r.bufferName, sizeof r.bufferName, name);
    return r;
}

// A record of a selector and one int32 after it (8 bytes: 20, 26).
template <typename Record>
Record withValue(std::int32_t selector, std::int32_t value)
{
    Record r = emptyRecord<Record>(selector);
    std::memcpy(reinterpret_cast<unsigned char *>(&r) + 4, &value, 4);
    return r;
}
