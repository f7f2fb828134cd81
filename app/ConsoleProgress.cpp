// Console progress and the interrupt that cancels a render.
#include "app/ConsoleProgress.h"

#include "platform/Interruption.h"
#include "platform/StandardErrorRelay.h"

#include <QByteArray>

#include <unistd.h>

namespace {

// "LABEL  42%": the percentage three characters wide.
QByteArray progressText(const QString &label, int percent)
{
    return label.toLocal8Bit() + ' ' + QByteArray::number(percent).rightJustified(3, ' ') + '%';
}

} // namespace

ConsoleProgress::ConsoleProgress(const QString &label)
    : m_label(label), m_terminal(isatty(standardErrorDescriptor()) != 0)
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
        const QByteArray line = "\r" + progressText(m_label, percent);
        writeStandardError(line.constData(), std::size_t(line.size()), OwnText::OpenLine);
    } else {
        // Logs get a line per tenth, not a stream of carriage returns.
        if (percent / 10 == m_shown / 10 && m_shown >= 0)
            return;
        const QByteArray line = progressText(m_label, percent / 10 * 10) + '\n';
        writeStandardError(line.constData(), std::size_t(line.size()), OwnText::Lines);
    }
    m_shown = percent;
}

void ConsoleProgress::setOverallProgress(double)
{
}

void ConsoleProgress::finish()
{
    // Whatever wrote a line since has ended it already.
    writeStandardError(nullptr, 0, OwnText::Lines);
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
