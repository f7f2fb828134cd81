// The progress window of a stand-alone batch: a bar for the current image,
// a bar for the whole batch, and Cancel.
#pragma once

#include "app/HeldKeys.h"
#include "engine/pipeline/ProgressAbortDelegate.h"

#include <QDialog>

class QProgressBar;
class QPushButton;

// A title bar without close, minimise or maximise buttons: the batch ends
// only by finishing or by Cancel. Shown modeless while the batch renderer
// runs on the same thread and serves its events, so the bars repaint and a
// click on Cancel arrives during a render.
class StandAloneProgressAbort : public QDialog, public ProgressAbortDelegate
{
    Q_OBJECT

public:
    // withBatchBar adds the bar of the whole batch below the image's bar.
    explicit StandAloneProgressAbort(bool withBatchBar, QWidget *parent = nullptr);

    // True once Cancel was clicked.
    bool isAborted() override;
    // The image's bar at fraction x 100, truncated (0.999 shows 99); values
    // outside 0..1 are held to it.
    void setProgress(double fraction) override;
    // The same for the batch bar; nothing without one.
    void setOverallProgress(double fraction) override;

    QProgressBar *imageBar() const { return m_imageBar; }
    // Null when the batch bar is not shown.
    QProgressBar *overallBar() const { return m_overallBar; }
    QPushButton *cancelButton() const { return m_cancelButton; }

    // Escape (and a close the window manager asks for) cancels like the
    // button and keeps the window up: hidden, the batch would run on with
    // nothing left to stop it.
    void reject() override;

protected:
    // Only a key pressed in this window cancels: Return or Escape held down
    // in the photo window, whose press started or ended the run, reaches
    // this window as repeats and a release, which it leaves alone.
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private slots:
    // Sets the flag and nothing else: the window stays until the batch
    // renderer notices and ends the batch.
    void onCancel();

private:
    QProgressBar *m_overallBar = nullptr;
    QProgressBar *m_imageBar = nullptr;
    QPushButton *m_cancelButton = nullptr;
    bool m_aborted = false;
    HeldKeys m_heldKeys;
};
