// The main window of a run: the filter's controls and preview live in it,
// and its end decides whether the run is accepted or cancelled.
#pragma once

#include <QMainWindow>

class QCloseEvent;

// The application makes the window through its window hook, calls
// InitializeUI once, shows it and waits for mainWindowClosed; it then reads
// cancelledFlag and releases the window. The window reaches the filter only
// through the live GeneralFilter and, through it, the host adapter; both
// exist before any window and outlive it.
//
// The window flags come from the application object's "mainWindowFlags"
// property (a plain window when it has none).
class FilterWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit FilterWindow(QWidget *parent = nullptr);
    ~FilterWindow() override;

    // Builds the layout and sets the title; called once, before show.
    void InitializeUI();

    // Non-zero unless the user accepted: 1 from construction, 0 after OK,
    // 1 again after reject. A close by the title bar keeps the last value.
    int cancelledFlag() const { return m_cancelled; }

signals:
    // A running preview render is about to be superseded; abort it.
    void rerunFilterComingSoon();
    // The window has closed; the application acts on it.
    void mainWindowClosed();

public slots:
    // Stores the current parameters as the current image's, clears the
    // cancelled flag and closes.
    void OnOk();
    void OnCancel();
    // Reloads the preview and the navigator from the host's new pyramid.
    void ForceReloadOfImages();
    // Sets the cancelled flag and closes.
    virtual void reject();

protected:
    virtual void PrepareParametersForOk();
    virtual void BuildMainLayout();
    // "<maker> <application> | <filter>", then the setting's category and
    // name when set, and " (modified)" when the parameters were changed.
    virtual void UpdateWindowTitle();

    void closeEvent(QCloseEvent *event) override;

private:
    int m_cancelled = 1;
};
