// Pieces whose widgets come with the preview, trees and batch list.
#include "ui/window/FilterWindow.h"

#include "filter/GeneralFilter.h"
#include "ui/window/ControlLayoutWidget.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>

// Gives the window's preview, batch list and photo hooks plain answers, such as null, false or an
// empty list, and does the real work for control tabs, the thumbnail cache and parameter copies.
// Tab calls go through the control panel and allow for its having no tabs. Thumbnails are read and
// replaced by image id in one shared cache. A reload goes through the redraw clock instead of
// rendering directly.
QWidget *FilterWindow::previewViewWidget() const { return nullptr; }
void FilterWindow::previewViewSpacePressed() {}
void FilterWindow::previewViewSpaceReleased() {}
void FilterWindow::previewViewUseTool(int) {}
bool FilterWindow::selectAllBatchItems() { return false; }
bool FilterWindow::selectCurrentBatchItemOnly() { return false; }
bool FilterWindow::batchListHasFocus() const { return false; }

int FilterWindow::currentControlTab() const
{
    // Without tabs the answer is 0, the same as for the first tab, so callers cannot tell the two
    // apart.
    if (!m_controlPanel || m_controlPanel->isSingleColumn())
        return 0;
    return m_controlPanel->tabWidget()->currentIndex();
}

void FilterWindow::setCurrentControlTab(int index)
{
    // In a single column the index is dropped, not kept for a later switch to tabs.
    if (m_controlPanel && !m_controlPanel->isSingleColumn())
        m_controlPanel->tabWidget()->setCurrentIndex(index);
}


void FilterWindow::ManageinPreviewControlVisibility() {}
void FilterWindow::ForceReloadOfImages()
{
    // Clears both step flags and restarts the clock, so a burst of reloads renders after the last
    // one.
    restartRedraw();
}
void FilterWindow::filesAdded(QList<int>) {}
void FilterWindow::updateImagesFromHost() {}
bool FilterWindow::UpdateForNewImageSelected(int, int) { return true; }
void FilterWindow::UpdateForNewImageLoaded(int p_OldFileIndex, int p_NewFileIndex)
{
    UpdateForNewImageSelected(p_OldFileIndex, p_NewFileIndex);
}
void FilterWindow::MaximumItemSizeChanged(int) {}
QList<int> FilterWindow::selectedBatchImages() const { return {}; }
void FilterWindow::MoveNext() {}
void FilterWindow::MovePrevious() {}
void FilterWindow::SelectAllNone() {}

void FilterWindow::TransferParametersToImage(const FilterParameters &source, FilterParameters &target, int)
{
    // Replaces the whole set, so the target also takes the source's setting name and modified
    // mark.
    target = source;
}
void FilterWindow::SetThumbnailEntry(int imageId, const ThumbnailEntry &entry)
{
    auto it = m_thumbnailCache.find(imageId);
    // Only an id already in the cache is updated; an entry for any other id is dropped, not added.
    if (it != m_thumbnailCache.end())
        *it = entry;
}
ThumbnailEntry FilterWindow::GetThumbnailEntry(int imageId)
{
    // An unknown id gives a default-constructed entry and leaves the cache as it was.
    return m_thumbnailCache.value(imageId);
}
QString FilterWindow::InPreviewToolTip()
{
    return tr("Switches to the Adjustment Tool; used to adjust the controls in the preview that are "
              "specific to this filter.");
}
void FilterWindow::RefreshBatchThumbnail()
{
    if (m_thumbnailRenderBusy)
        return;
    m_thumbnailRenderBusy = true;
    m_thumbnailRenderBusy = false;
}
void FilterWindow::GetParametersForNewImage(FilterParameters &out)
{
    // Without a live filter the caller's set stays untouched, so it must hold usable values
    // beforehand.
    if (GeneralFilter *live = liveFilter())
        out = live->parameters();
}
bool FilterWindow::HasFlickrButton() { return true; }
void FilterWindow::BatchPasteOperation(FilterParameters) {}
void FilterWindow::ApplyParametersToSelectedImages(const FilterParameters &) {}

QWidget *FilterWindow::batchListWidget() const { return nullptr; }
void FilterWindow::fitPreviewView() {}
