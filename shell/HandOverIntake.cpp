// Opening the starts handed to the open window.
#include "shell/HandOverIntake.h"

#include "platform/Debugger.h"
#include "platform/FileNameCodec.h"

#include <QFileInfo>
#include <QTimer>

HandOverIntake::HandOverIntake(const QStringList &extensions, Hooks hooks, QObject *parent)
    : QObject(parent), m_extensions(extensions), m_hooks(std::move(hooks)), m_retry(new QTimer(this))
{
    // Without later starts (a window on its own) nothing else would look
    // again once the message or dialog that held the reasons back closes.
    m_retry->setInterval(250);
    m_retry->setSingleShot(true);
    connect(m_retry, &QTimer::timeout, this, &HandOverIntake::tellRefusals);
}

void HandOverIntake::tell(const CommandLine::Refusals &refusals)
{
    m_untold.append(refusals);
    if (!m_untold.isEmpty())
        schedule();
}

void HandOverIntake::receive(const QList<QStringList> &starts)
{
    m_waiting += starts;
    // Reasons held back while a dialog was open are told at a later look.
    if (!m_waiting.isEmpty() || !m_untold.isEmpty())
        schedule();
}

void HandOverIntake::clear()
{
    // A window that closes in the moment between taking starts and opening
    // them: what they handed over is named, not silently lost.
    for (const QStringList &paths : qAsConst(m_waiting)) {
        if (paths.isEmpty())
            continue;
        QStringList shown;
        for (const QString &path : paths)
            shown << shownFileName(path);
        debugOutput(QStringLiteral("The window closed before these handed-over files were opened: %1")
                        .arg(shown.join(QStringLiteral(", ")))
                        .toStdString());
    }
    m_waiting.clear();
    m_retry->stop();
    if (!m_untold.isEmpty())
        debugOutput(m_untold.text().toStdString());
    m_untold = CommandLine::Refusals();
}

void HandOverIntake::schedule()
{
    // The look that received the starts returns at once: a message opened
    // from its own call would hold that look, and with it the next ones
    // (a timer is not delivered again while its last delivery runs).
    if (m_scheduled)
        return;
    m_scheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_scheduled = false;
        openWaiting();
    });
}

void HandOverIntake::openWaiting()
{
    // Each start leaves the queue before it is opened: a message it brings
    // lets the starts after it be opened in there, in their order, and
    // none twice.
    while (!m_waiting.isEmpty()) {
        const QStringList paths = m_waiting.takeFirst();
        if (paths.isEmpty()) {
            if (m_hooks.raise)
                m_hooks.raise();
            continue;
        }
        QStringList absolute;
        for (const QString &path : paths) {
            // Another start sends absolute paths; a relative one would name
            // a file of this process's working folder.
            if (QFileInfo(path).isRelative())
                debugOutput(QStringLiteral("A relative path handed over by another start was refused: %1")
                                .arg(shownFileName(path))
                                .toStdString());
            else
                absolute << path;
        }
        QStringList files;
        CommandLine::Refusals refusals;
        FoundLocations found;
        CommandLine::addPaths(absolute, m_extensions, files, refusals, &found);
        m_untold.append(refusals);
        if (!files.isEmpty() && m_hooks.open)
            m_hooks.open(files, found);
    }
    tellRefusals();
}

void HandOverIntake::tellRefusals()
{
    // One message at a time: reasons that come while it is open are told
    // in the next.
    if (m_telling || !m_hooks.tell)
        return;
    m_telling = true;
    while (!m_untold.isEmpty() && (!m_hooks.mayTell || m_hooks.mayTell())) {
        const QString text = m_untold.text();
        m_untold = CommandLine::Refusals();
        m_hooks.tell(text);
    }
    m_telling = false;
    if (!m_untold.isEmpty())
        m_retry->start();
}
