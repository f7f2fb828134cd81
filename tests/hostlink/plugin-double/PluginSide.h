// The host application's plug-in as the tests play it: its own pair of
// queues, made under its process id H, and the program's pair, opened once
// the program has made it.
#pragma once

#include "hostlink/MessageQueue.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>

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
    boost::shared_ptr<ProxyChannel> m_own;
    boost::shared_ptr<ProxyChannel> m_program;
};
