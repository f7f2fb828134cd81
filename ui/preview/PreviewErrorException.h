// The error value of the live preview, carried by value through signals.
#pragma once

#include <QMetaType>
#include <QString>

#include <exception>
#include <new>

// The message is the translated text of the code; the std::exception part
// has no text of its own.
class PreviewErrorException : public std::exception
{
public:
    PreviewErrorException() = default;
    // -1: a general failure, -108: out of memory; any other code: no text.
    explicit PreviewErrorException(int code);
    // A failure (-1) for want of threads: the system started none of the
    // wanted threads a pass runs on, for reason ("Resource temporarily
    // unavailable").
    static PreviewErrorException threadsRefused(int wanted, const QString &reason);

    int code = 0;
    QString message;
};

Q_DECLARE_METATYPE(PreviewErrorException)

// The preview's error box: critical, on the focus widget, titled with the
// product name, one OK button (through showUserMessage, so a run without a
// display is never blocked by it).
void showPreviewError(const PreviewErrorException &e);

// Runs start; an error of the preview goes to report, exhausted memory as
// the error -108; any other exception (a cancelled or failed host read) is
// dropped, since the next redraw asks again.
template <typename Start, typename Report>
void runReportingPreviewErrors(Start &&start, Report &&report)
{
    try {
        start();
    } catch (const PreviewErrorException &e) {
        report(e);
    } catch (const std::bad_alloc &) {
        report(PreviewErrorException(-108));
    } catch (...) {
    }
}
