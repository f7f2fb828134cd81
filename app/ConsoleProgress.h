// Progress of a render without a window (the engine tool, the program's
// run without a window) on standard error, and its cancel by Ctrl+C.
#pragma once

#include "engine/pipeline/ProgressAbortDelegate.h"

#include <QString>

class ConsoleProgress : public ProgressAbortDelegate
{
public:
    // label names what runs ("Rendering photo.jpg").
    explicit ConsoleProgress(const QString &label);

    // True once the user pressed Ctrl+C (SIGINT) or the process got SIGTERM.
    bool isAborted() override;
    // Rewrites one line on a terminal whenever the percentage changes (the
    // debug output's open line, setDebugOutputLineOpen); a line per tenth
    // when standard error is not a terminal.
    void setProgress(double fraction) override;
    void setOverallProgress(double fraction) override;

    // Ends the progress line.
    void finish();
    // Ends the progress line and names what runs next; its progress starts
    // from nothing.
    void setLabel(const QString &label);

    // Installs the handlers that turn SIGINT and SIGTERM into a cancel.
    static void installInterruptHandlers();

private:
    QString m_label;
    int m_shown = -1;
    bool m_terminal = false;
};
