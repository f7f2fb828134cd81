// The assertion handler and its default, application-less report.
#include "app/AssertionHandler.h"

#include "app/UserMessage.h"
#include "platform/Debugger.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

// Null until the first instance() call stores the handler, and never cleared after that. exists()
// only reads it, so asking does not create a handler.
std::atomic<AssertionHandler *> handlerInstance{nullptr};

} // namespace

AssertionHandler::AssertionHandler()
    : m_callback([](const char *file, unsigned line, const char *function, int *) {
          // The result pointer is dropped here, so with this callback the caller's int keeps the
          // value it had before report().
          defaultAssertionHandler(file, line, function);
      })
{
}

AssertionHandler *AssertionHandler::instance()
{
    static std::once_flag made;
    // Threads racing on the first call wait here until the store is done, so the load below cannot
    // give null.
    std::call_once(made, [] { handlerInstance.store(new AssertionHandler); });
    return handlerInstance.load();
}

bool AssertionHandler::exists()
{
    return handlerInstance.load() != nullptr;
}

void AssertionHandler::setCallback(const Callback &callback)
{
    m_callback = callback;
}

void AssertionHandler::report(const char *file, unsigned line, const char *function, int *result)
{
    if (m_callback)
        m_callback(file, line, function, result);
}

std::string defaultAssertionText(const char *file, unsigned line, const char *function,
                                 bool debuggerHint)
{
    char buffer[1024];
    std::snprintf(buffer, sizeof buffer,
                  "Assertion failed on line %u in file %s (function %s). Continue displaying "
                  "assertions?",
                  line, file ? file : "", function ? function : "");
    if (debuggerHint) {
        // snprintf ends even a cut text with a zero byte, so used is at most 1023 and at least one
        // byte is left; in a full buffer the hint adds nothing.
        const std::size_t used = std::strlen(buffer);
        std::snprintf(buffer + used, sizeof buffer - used, "%s", "\n\nPress Cancel to debug.");
    }
    return buffer;
}

void defaultAssertionHandler(const char *file, unsigned line, const char *function)
{
    const bool debugger = isDebuggerAttached();
    UserMessage message;
    message.title = QStringLiteral("Assertion");
    message.text = QString::fromLocal8Bit(defaultAssertionText(file, line, function, debugger).c_str());
    message.buttons = QMessageBox::Yes | QMessageBox::No;
    if (debugger)
        message.buttons |= QMessageBox::Cancel;
    // Only Cancel acts; Yes and No both simply return.
    if (showUserMessage(message) == QMessageBox::Cancel)
        breakIntoDebugger();
}
