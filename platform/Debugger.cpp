// Debugger services on Linux: the tracer of /proc/self/status, SIGTRAP and
// standard error.
#include "platform/Debugger.h"

#include "platform/ProductInfo.h"
#include "platform/StandardErrorRelay.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

namespace {

// Set at the start; every name set is kept for the whole run, so that a
// thread that read the pointer never reads a string that is gone.
std::atomic<const std::string *> outputName{nullptr};
// Read by signal handlers too.
std::atomic<bool> lineOpen{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the open line is read in signal handlers");
std::mutex namesMutex;
std::deque<std::string> &namesSet()
{
    static std::deque<std::string> names;
    return names;
}

} // namespace

bool isDebuggerAttached()
{
    std::FILE *status = std::fopen("/proc/self/status", "r");
    if (!status)
        return false;
    bool attached = false;
    char line[256];
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, "TracerPid:", 10) == 0) {
            attached = std::strtol(line + 10, nullptr, 10) != 0;
            break;
        }
    }
    std::fclose(status);
    return attached;
}

void breakIntoDebugger()
{
    if (isDebuggerAttached())
        std::raise(SIGTRAP);
}

void setDebugOutputName(const std::string &name)
{
    const std::lock_guard<std::mutex> lock(namesMutex);
    namesSet().push_back(name);
    outputName.store(&namesSet().back());
    setRelayedLinePrefix(name + ": ");
}

const std::string &debugOutputName()
{
    if (const std::string *name = outputName.load())
        return *name;
    static const std::string product = ProductInfo::productName().toStdString();
    return product;
}

std::string debugOutputLines(const std::string &text)
{
    const std::string &name = debugOutputName();
    std::string lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start) {
            lines += name;
            lines += ": ";
            lines.append(text, start, end - start);
            lines += '\n';
        }
        start = end + 1;
    }
    return lines;
}

void debugOutput(const char *text)
{
    if (!text)
        return;
    // One write per report, so that reports from several threads do not
    // interleave within a line.
    const std::string lines = debugOutputLines(text);
    if (!lines.empty())
        writeStandardError(lines.data(), lines.size(), OwnText::Lines);
}

void debugOutput(const std::string &text)
{
    debugOutput(text.c_str());
}

void debugOutputNamedLines(const std::string &lines)
{
    if (!lines.empty())
        writeStandardError(lines.data(), lines.size(), OwnText::Lines);
}

void setDebugOutputLineOpen(bool open)
{
    lineOpen.store(open);
}

bool takeDebugOutputLineOpen()
{
    return lineOpen.exchange(false);
}

namespace {

void toDebugOutput(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    debugOutput(qFormatLogMessage(type, context, message).toUtf8().toStdString());
}

} // namespace

void sendQtMessagesToDebugOutput()
{
    qInstallMessageHandler(&toDebugOutput);
}
