// When the filter window starts the preview's two passes: the 10 ms tick,
// the redraw clock and the three reasons that touch them.
#include "ui/window/FilterWindow.h"

#include "filter/GeneralFilter.h"
#include "ui/preview/InPreviewParameterControl.h"
#include "ui/preview/MultipleThumbnailsWidget.h"
#include "ui/preview/Preview.h"
#include "ui/preview/PreviewView.h"
#include "ui/preview/ThumbnailWidget.h"

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QKeySequence>
#include <QShortcut>

// A parameter change only clears the step flags: the clock has long passed
// both delays, so both passes start on the next tick. A geometry change
// restarts the clock as well, so that a burst of zooms or scrolls starts the
// fast pass 10 ms and the full pass 500 ms after its last change.
void FilterWindow::TriggerRedraw(RedrawReason reason)
{
    switch (reason) {
    case RedrawTimerTick:
        // Photos that came while a message or dialog was open wait in the
        // strip; a window that shows none shows one once it has closed.
        if (isVisible() && m_batchList && m_batchList->count() > 0 && showsNoPhoto())
            showWaitingPhoto();
        if (!m_firstStepDone && m_redrawClock.elapsed() >= m_firstStepDelay) {
            emit FilterStep1();
            m_firstStepDone = true;
        }
        if (!m_secondStepDone && m_redrawClock.elapsed() >= m_secondStepDelay) {
            emit FilterStep2();
            m_secondStepDone = true;
        }
        if (m_thumbnailRefreshPending)
            RefreshBatchThumbnail();
        if (!redrawTickHasWork())
            m_redrawTimer.stop();
        break;
    case RedrawGeometryChanged:
        // Changes that follow each other within 10 ms abort the running
        // pass only once.
        if (m_redrawClock.elapsed() > 10)
            emit rerunFilterComingSoon();
        m_firstStepDone = false;
        m_secondStepDone = false;
        m_thumbnailRefreshPending = false;
        m_redrawClock.restart();
        wakeRedrawTick();
        break;
    case RedrawRequested:
        m_firstStepDone = false;
        m_secondStepDone = false;
        m_thumbnailRefreshPending = false;
        wakeRedrawTick();
        break;
    }
}

bool FilterWindow::redrawTickHasWork() const
{
    if (!m_firstStepDone || !m_secondStepDone)
        return true;
    // Photos that wait in the strip of a window that shows none.
    if (m_batchList && m_batchList->count() > 0 && showsNoPhoto())
        return true;
    // Batch thumbnails render one per tick once a pass is done, where the
    // host renders a batch of two photos or more.
    if (!m_thumbnailRefreshPending || !m_batchList || !m_batchList->hasPendingThumbnails())
        return false;
    IHostAdapter *adapter = host();
    return adapter && adapter->supportsBatch() && adapter->imageCount() >= 2;
}

void FilterWindow::wakeRedrawTick()
{
    if (!m_closed && !m_redrawTimer.isActive())
        m_redrawTimer.start(10);
}

void FilterWindow::requestRedraw()
{
    TriggerRedraw(RedrawRequested);
}

void FilterWindow::restartRedraw()
{
    TriggerRedraw(RedrawGeometryChanged);
}

void FilterWindow::RedrawTimerTimeout()
{
    TriggerRedraw(RedrawTimerTick);
}

void FilterWindow::UpdateView()
{
    TriggerRedraw(RedrawRequested);
}

void FilterWindow::PreviewProcessingDone()
{
    m_thumbnailRefreshPending = true;
    wakeRedrawTick();
}

void FilterWindow::ConnectPreview()
{
    if (IHostAdapter *adapter = host()) {
        m_previewScene = new Preview(this, adapter);
        connect(this, &FilterWindow::FilterStep1, m_previewScene, &Preview::RunFilterStep1);
        connect(this, &FilterWindow::FilterStep2, m_previewScene, &Preview::RunFilterStep2);
        connect(this, &FilterWindow::rerunFilterComingSoon, m_previewScene, &Preview::abortRendering);
        connect(m_previewScene, &Preview::forcePipelineRerun, this, &FilterWindow::UpdateView);
        connect(m_previewScene, &Preview::PreviewProcessingDone, this, &FilterWindow::PreviewProcessingDone);
        m_previewView = new PreviewView(m_previewScene, nullptr);
    }
    if (m_previewView) {
        connect(m_zoomInAction, &QAction::triggered, m_previewView, &PreviewView::ZoomIn);
        const auto zoomKey = [this](const QKeySequence &keys, void (PreviewView::*slot)()) {
            auto *shortcut = new QShortcut(keys, this, nullptr, nullptr, Qt::WindowShortcut);
            connect(shortcut, &QShortcut::activated, m_previewView, slot);
        };
        zoomKey(QKeySequence(Qt::CTRL + Qt::Key_Equal), &PreviewView::ZoomIn);
        zoomKey(QKeySequence::ZoomIn, &PreviewView::ZoomIn);
        zoomKey(QKeySequence::ZoomOut, &PreviewView::ZoomOut);
        connect(m_zoomOutAction, &QAction::triggered, m_previewView, &PreviewView::ZoomOut);
        connect(m_fitAction, &QAction::triggered, m_previewView, &PreviewView::ZoomFit);
        connect(m_oneToOneAction, &QAction::triggered, m_previewView, &PreviewView::ZoomOneToOne);
    }
    createRunKeys();
    if (m_previewView) {
        connect(m_previewView, &PreviewView::geometryChanged, this, &FilterWindow::TriggerRedraw);
        m_zoomMenu.reset(new QMenu);
        m_zoomMenu->addAction(m_fitAction);
        m_zoomMenu->addAction(m_oneToOneAction);
        m_zoomMenu->addAction(m_zoomInAction);
        m_zoomMenu->addAction(m_zoomOutAction);
        m_previewView->setContextMenu(m_zoomMenu.get());
    }
}

QWidget *FilterWindow::previewViewWidget() const
{
    return m_previewView;
}

QWidget *FilterWindow::batchListWidget() const
{
    return m_batchList;
}

void FilterWindow::previewViewSpacePressed()
{
    if (m_previewView)
        m_previewView->spacePressed();
}

void FilterWindow::previewViewSpaceReleased()
{
    if (m_previewView)
        m_previewView->spaceReleased();
}

void FilterWindow::previewViewUseTool(int tool)
{
    if (!m_previewView)
        return;
    if (tool == 1)
        m_previewView->useInPreviewTool();
    else if (tool == 2)
        m_previewView->useZoomTool();
    else
        m_previewView->useHandDrag();
}

void FilterWindow::fitPreviewView()
{
    if (m_previewView)
        m_previewView->ZoomFit();
}

void FilterWindow::ForceReloadOfImages()
{
    restartRedraw();
    if (m_navigator)
        m_navigator->NewImage();
}

bool FilterWindow::selectAllBatchItems()
{
    if (!m_batchList)
        return false;
    m_batchList->setAllSelected(true);
    return true;
}

bool FilterWindow::selectCurrentBatchItemOnly()
{
    if (!m_batchList)
        return false;
    m_batchList->selectCurrentOnly();
    return true;
}

bool FilterWindow::batchListHasFocus() const
{
    return m_batchList && m_batchList->hasFocus();
}

void FilterWindow::ManageinPreviewControlVisibility()
{
    // Controls drawn on the preview only take the mouse with their own tool.
    if (!m_previewScene)
        return;
    const bool visible = m_previewTool == 1;
    for (QGraphicsItem *item : m_previewScene->items())
        if (dynamic_cast<InPreviewParameterControl *>(item))
            item->setVisible(visible);
}

void FilterWindow::UpdatePreview()
{
    if (QWidget *view = previewViewWidget())
        view->update();
    if (m_previewScene)
        m_previewScene->update(QRectF());
}

void FilterWindow::showOriginal(bool original)
{
    if (m_previewScene)
        m_previewScene->setShowOriginal(original);
}

void FilterWindow::applySplitMode()
{
    if (m_splitModeBox && m_previewScene) {
        const int index = m_splitModeBox->currentIndex();
        m_previewScene->setSplitMode(SPLITMODE(index >= 0 && index <= 4 ? index : 0));
    }
    requestRedraw();
}

void FilterWindow::createRunKeys()
{
    const auto shortcut = [this](const char *keyName) {
        auto *key = new QShortcut(QKeySequence(QString::fromLatin1(keyName), QKeySequence::NativeText), this,
                                  nullptr, nullptr, Qt::WindowShortcut);
        // Each replaces the photos or ends the window: a key held down acts
        // once, by its press, and its repeats do nothing.
        key->setAutoRepeat(false);
        return key;
    };
    connect(shortcut("Escape"), &QShortcut::activated, this, &FilterWindow::OnCancel);
    connect(shortcut("Enter"), &QShortcut::activated, this, &FilterWindow::OnOk);
    connect(shortcut("Return"), &QShortcut::activated, this, &FilterWindow::OnOk);
}
