// Console progress and the interrupt that cancels a render.
#include "app/ConsoleProgress.h"

#include "platform/Debugger.h"
#include "platform/Interruption.h"

#include <QByteArray>

#include <cstdio>

#include <unistd.h>

ConsoleProgress::ConsoleProgress(const QString &label) : m_label(label), m_terminal(isatty(STDERR_FILENO) != 0)
{
}

bool ConsoleProgress::isAborted()
{
    return interruptRequested();
}

void ConsoleProgress::setProgress(double fraction)
{
    // NaN reads as nothing done.
    const int percent = !(fraction > 0.0) ? 0 : (fraction > 1.0 ? 100 : int(fraction * 100.0));
    if (m_terminal) {
        if (percent == m_shown)
            return;
        // Open before it is written: a line that ends the process meanwhile
        // (an interruption's, memory's) starts on a line of its own.
        setDebugOutputLineOpen(true);
        std::fprintf(stderr, "\r%s %3d%%", m_label.toLocal8Bit().constData(), percent);
    } else {
        // Logs get a line per tenth, not a stream of carriage returns.
        if (percent / 10 == m_shown / 10 && m_shown >= 0)
            return;
        std::fprintf(stderr, "%s %3d%%\n", m_label.toLocal8Bit().constData(), percent / 10 * 10);
    }
    std::fflush(stderr);
    m_shown = percent;
}

void ConsoleProgress::setOverallProgress(double)
{
}

void ConsoleProgress::finish()
{
    // Whatever wrote a line since has ended it already.
    if (takeDebugOutputLineOpen()) {
        std::fputc('\n', stderr);
        std::fflush(stderr);
    }
}

void ConsoleProgress::setLabel(const QString &label)
{
    finish();
    m_label = label;
    m_shown = -1;
}

void ConsoleProgress::installInterruptHandlers()
{
    ::installInterruptHandlers();
}
