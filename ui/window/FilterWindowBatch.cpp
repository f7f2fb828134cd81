// A run's images: the batch list, switching the current image, keeping the
// selected images' parameters in step, pasting, and the batch thumbnails.
//
// Each photo's parameter set, as the host holds it, is the photo's state;
// the controls and the live set are a view of the current photo. Which
// photos each user action changes:
//  - an edit of a control: the current photo, and every selected photo
//    through TransferParametersToImage;
//  - a loaded setting (settings trees, last used, Reset All Controls) or a
//    size preset: the same photos, merged once the controls have taken the
//    whole set (a SettingLoad scope);
//  - Ctrl+V: the selected photos, the current one among them;
//  - selecting, stepping, clicking a thumbnail, showing a photo and the
//    controls' reload of it: no photo's parameters change beyond what the
//    shown photo derives from its own pixels (a ShowingPhoto scope);
//  - adding photos: only the new photos get parameters
//    (GetParametersForNewImage); the others keep theirs;
//  - undo and redo: the photos the undone action changed get back exactly
//    their sets of before (or after) it; no other photo changes. A switch of
//    the current photo is no step.
#include "ui/window/FilterWindow.h"

#include "app/FinalRender.h"
#include "app/RenderJob.h"
#include "engine/pipeline/RenderPipeline.h"
#include "filter/Filter.h"
#include "filter/GeneralFilter.h"
#include "params/ParameterKeys.h"
#include "platform/Debugger.h"
#include "ui/controls/FieldEntry.h"
#include "ui/preview/MultipleThumbnailsWidget.h"
#include "ui/preview/Preview.h"
#include "ui/preview/PreviewView.h"
#include "ui/preview/ThumbnailWidget.h"

#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QSet>
#include <QToolButton>

#include <cmath>

namespace K = ParameterKey;

namespace {

int nearest(double v)
{
    return int(std::floor(v + 0.5));
}

} // namespace

bool FilterWindow::isEmptyParameterSet(const FilterParameters &parameters)
{
    for (auto it = parameters.values().cbegin(); it != parameters.values().cend(); ++it) {
        const int key = it.key();
        if (key == K::LocalizedNames || key == K::LocalizedCategories || key == K::LocalizedDescriptions) {
            if (it.value().toMap().isEmpty())
                continue;
        }
        return false;
    }
    return true;
}

void FilterWindow::updateImagesFromHost()
{
    IHostAdapter *adapter = host();
    if (!adapter)
        return;
    // Connected first: an image that cannot be shown may leave at once, and
    // the message that names it runs an event loop of its own, in which
    // another start may hand over photos: they join the strip and wait
    // there, as they do behind any message.
    connect(adapter, &IHostAdapter::FilesRemoved, this, &FilterWindow::filesRemoved, Qt::UniqueConnection);
    connect(adapter, &IHostAdapter::FilesAdded, this, &FilterWindow::filesAdded, Qt::UniqueConnection);
    filesAdded(adapter->imageIDs());
    if (m_navigator)
        m_navigator->NewImage();
    // A window given no photograph, or none it could read, is the same
    // empty window.
    updateForPhotoCount();
}

void FilterWindow::filesRemoved(QList<int> ids)
{
    for (const int id : ids) {
        m_thumbnailCache.remove(id);
        m_settingMarks.remove(id);
    }
    if (m_batchList)
        m_batchList->filesRemoved(ids);
    updateForPhotoCount();
    // The photo shown may have gone while others wait in the strip.
    wakeRedrawTick();
}

void FilterWindow::updateForPhotoCount()
{
    labelOkButton();
    updateStepButtons();
    if (m_previewScene)
        showZoomFigure(m_previewScene->zoom());
    // Without a photo shown the title names nothing, and the controls show
    // what a photo opened gets.
    if (showsNoPhoto()) {
        UpdateWindowTitle();
        ShowValuesWithoutPhoto();
    }
}

void FilterWindow::ShowValuesWithoutPhoto()
{
}

void FilterWindow::updateStepButtons()
{
    if (!m_batchList)
        return;
    // Next and Previous lead to the photo after and before the one shown,
    // wherever photos were added or removed.
    const int row = m_batchList->currentRow();
    if (m_nextButton)
        m_nextButton->setEnabled(row < m_batchList->count() - 1);
    if (m_previousButton)
        m_previousButton->setEnabled(row > 0);
}

void FilterWindow::filesAdded(QList<int> ids)
{
    IHostAdapter *adapter = host();
    // A hand-over of files the batch already holds adds nothing, and
    // changes nothing: the selection stays as the user left it.
    if (!m_batchList || !adapter || ids.isEmpty())
        return;
    // Each item renders its own icon from the placeholder; the view over
    // the scaled picture lives only as long as this call.
    const int size = m_batchList->itemSize();
    const QImage placeholder = m_placeholderImage->scaled(size, size, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                                   .convertToFormat(QImage::Format_RGBA8888);
    const BFImageBuffer pixels(const_cast<uchar *>(placeholder.constBits()), placeholder.bytesPerLine(), 1, 4,
                               Rect(0, 0, placeholder.width(), placeholder.height()));
    const Image<unsigned char> placeholderImage(PixelLayout(ColourModeRGB, 3, true, 1, 1), pixels);

    // A size being typed is ended first, as at any other end of its entry:
    // taken for the photos it was typed for (the new ones start at their
    // own size), or refused with its reason, which then stays in view (the
    // new photos wait in the strip). Also while a dialog is open: one
    // opened by a key (Ctrl+O, the preferences) leaves the entry as it was,
    // and the new photos join the selection it would reach once the
    // keyboard comes back.
    const bool dialogOpen = QApplication::activeModalWidget() != nullptr;
    const bool entryTaken = finishEntryOf(focusWidget());

    const int firstRow = m_batchList->count();
    for (const int id : ids) {
        m_thumbnailCache[id] = ThumbnailEntry();
        if (isEmptyParameterSet(adapter->parameters(id))) {
            FilterParameters fresh;
            GetParametersForNewImage(fresh);
            adapter->setParameters(id, fresh);
        }
        const QString name = adapter->shownImageName(id);
        m_batchList->addThumbnail(id, placeholderImage, name, name);
    }
    // The first new photo is shown, unless one was shown less than three
    // seconds ago, a dialog is open (it acts on the photo it was opened
    // for), or the size being typed was refused.
    if (m_lastBatchSwitch.elapsed() > 3000 && !dialogOpen && entryTaken) {
        const ShowingPhoto showing(this);
        // Restarted at once: photos that arrive while the message of one
        // that cannot be read is open wait in the strip.
        const Stopwatch lastSwitch = m_lastBatchSwitch;
        m_lastBatchSwitch.restart();
        // The first new image that can be read is shown: one that cannot
        // (its message names it) leaves, the photo shown stays shown with
        // its own values, and the next is tried, so that the window is not
        // left empty while others wait in the strip.
        for (const int id : ids) {
            if (!adapter->imageIDs().contains(id))
                continue;
            UpdateForNewImageLoaded(0, id);
            if (adapter->currentImageID() == id)
                break;
        }
        // Only a photo shown here holds back the next ones.
        if (!ids.contains(adapter->currentImageID()))
            m_lastBatchSwitch = lastSwitch;
        // A host that drops an image it cannot read has taken its row out
        // of the strip: the row is found by id. With none of them shown,
        // the strip names no photo the window does not show.
        const int shownRow = m_batchList->rowOfImage(adapter->currentImageID());
        if (shownRow >= 0)
            m_batchList->setCurrentThumbnail(shownRow, QItemSelectionModel::Select, true, false, false);
    }
    SetBatchControlsVisible(adapter->hasMultipleImages());
    // The new photos join the selection; whether the others are selected
    // stays as the user left it.
    for (int row = firstRow; row < m_batchList->count(); ++row)
        m_batchList->item(row)->setSelected(true);
    updateForPhotoCount();
    // None of them could be read, or they came while a message or dialog
    // was open: a window that shows no photo shows one that waits. Their
    // thumbnails, and photos still waiting, are the tick's to do.
    showWaitingPhoto();
    wakeRedrawTick();
}

void FilterWindow::showWaitingPhoto()
{
    IHostAdapter *adapter = host();
    if (!m_batchList || !adapter || m_batchList->count() == 0 || !showsNoPhoto())
        return;
    // Photos wait while a message or dialog is open, and a switch, a load
    // or an undo step under way (whose event loops run the redraw tick)
    // ends first.
    if (QApplication::activeModalWidget() || m_switchingImage || m_showingPhoto > 0 || m_loadDepth > 0 ||
        m_undoBusy || m_thumbnailRenderBusy)
        return;
    const ShowingPhoto showing(this);
    // The photo the strip names first (where it moved when the photo shown
    // left), then the others in the strip's order; one that cannot be read
    // leaves with its message, in which more photos may come.
    QSet<int> tried;
    for (;;) {
        int next = -1;
        const int current = m_batchList->currentRow();
        if (current >= 0 && !tried.contains(m_batchList->imageIdAt(current)))
            next = m_batchList->imageIdAt(current);
        for (int row = 0; next < 0 && row < m_batchList->count(); ++row)
            if (!tried.contains(m_batchList->imageIdAt(row)))
                next = m_batchList->imageIdAt(row);
        if (next < 0)
            break;
        tried.insert(next);
        if (!adapter->imageIDs().contains(next))
            continue;
        UpdateForNewImageSelected(adapter->currentImageID(), next);
        if (!showsNoPhoto())
            break;
    }
    const int shownRow = m_batchList->rowOfImage(adapter->currentImageID());
    if (shownRow >= 0) {
        // Photos added took the window: the next ones wait their three
        // seconds.
        m_lastBatchSwitch.restart();
        m_batchList->setCurrentThumbnail(shownRow, QItemSelectionModel::Select, false, false, true);
    }
    updateForPhotoCount();
}

bool FilterWindow::UpdateForNewImageSelected(int, int p_NewFileIndex)
{
    if (p_NewFileIndex == -1 || m_switchingImage)
        return false;
    updateStepButtons();
    IHostAdapter *adapter = host();
    GeneralFilter *live = liveFilter();
    if (!adapter || !live)
        return false;
    const int shownBefore = adapter->currentImageID();
    if (p_NewFileIndex == shownBefore)
        return true;
    const ShowingPhoto showing(this);
    const bool noneShownBefore = showsNoPhoto();
    bool result = true;
    if (adapter->imageIDs().contains(p_NewFileIndex)) {
        if (m_previewScene)
            m_previewScene->abortRenderingAndWait();
        m_switchingImage = true;
        const bool switched = adapter->setCurrentImage(p_NewFileIndex, true);
        m_switchingImage = false;
        if (switched) {
            live->loadSetting(adapter->parameters(p_NewFileIndex));
            CopyCurrentParametersToControls();
            UpdateWindowTitle();
        } else {
            // The photo shown before stays shown: the controls and the live
            // set still hold its values, which the next edit or OK stores
            // into the photo current in the host. A host that cannot read
            // the other photo keeps it current; one that moved on all the
            // same is taken back to it (whatever the caller took for the
            // old photo: the window's own view is what counts).
            if (adapter->currentImageID() != shownBefore && adapter->imageIDs().contains(shownBefore)) {
                m_switchingImage = true;
                adapter->setCurrentImage(shownBefore, true);
                m_switchingImage = false;
            }
            // The strip shows the image that is current after all.
            const int row = m_batchList ? m_batchList->rowOfImage(adapter->currentImageID()) : -1;
            if (row >= 0 && row != m_batchList->currentRow()) {
                m_batchList->setCurrentThumbnail(row, QItemSelectionModel::ClearAndSelect, false, false, false);
                updateStepButtons();
            }
            result = false;
        }
        if (const boost::shared_ptr<Filter> filter = live->filter()) {
            // The image now current is analysed afresh before its first
            // render.
            const int seed = adapter->renderSeed(adapter->currentImageID());
            filter->renderPipeline8()->resetAnalysis(true, seed);
            filter->renderPipeline16()->resetAnalysis(true, seed);
            filter->renderPipeline8()->prepare(live->parameters());
            filter->renderPipeline16()->prepare(live->parameters());
        }
    }
    if (m_previewView)
        m_previewView->resetForNewImage();
    if (m_navigator)
        m_navigator->NewImage();
    ReloadSettingTrees();
    restartRedraw();
    // OK, Save, the zoom figure and the title follow whether a photo is
    // shown.
    if (showsNoPhoto() != noneShownBefore)
        updateForPhotoCount();
    return result;
}

void FilterWindow::UpdateForNewImageLoaded(int p_OldFileIndex, int p_NewFileIndex)
{
    UpdateForNewImageSelected(p_OldFileIndex, p_NewFileIndex);
}

void FilterWindow::MaximumItemSizeChanged(int)
{
    if (m_batchList)
        m_batchList->queueAllThumbnails();
    wakeRedrawTick();
}

void FilterWindow::MoveNext()
{
    if (m_batchList)
        m_batchList->GotoNextImage();
}

void FilterWindow::MovePrevious()
{
    if (m_batchList)
        m_batchList->GotoPreviousImage();
}

void FilterWindow::SelectAllNone()
{
    if (!m_batchList)
        return;
    if (m_batchList->selectedFileIndices().size() == 1)
        m_batchList->setAllSelected(true);
    else
        m_batchList->selectCurrentOnly();
}

QList<int> FilterWindow::selectedBatchImages() const
{
    return m_batchList ? m_batchList->selectedFileIndices() : QList<int>();
}

void FilterWindow::ApplyParametersToSelectedImages(const FilterParameters &source, bool includeCurrent)
{
    IHostAdapter *adapter = host();
    if (!m_batchList || !adapter)
        return;
    const int current = adapter->currentImageID();
    // The form that queues their thumbnails again: they are drawn from
    // their new parameters once the preview has done its pass.
    std::vector<int> selected;
    m_batchList->selectedFileIndices(selected);
    if (!selected.empty())
        wakeRedrawTick();
    for (const int id : selected) {
        if (id == current && !includeCurrent)
            continue;
        FilterParameters target = adapter->parameters(id);
        TransferParametersToImage(source, target, id);
        storePhotoParameters(id, target);
    }
}

void FilterWindow::TransferParametersToImage(const FilterParameters &source, FilterParameters &target, int)
{
    target = source;
}

void FilterWindow::GetParametersForNewImage(FilterParameters &out)
{
    if (GeneralFilter *live = liveFilter())
        out = live->parameters();
}

void FilterWindow::BatchPasteOperation(FilterParameters p_PasteParameters)
{
    IHostAdapter *adapter = host();
    GeneralFilter *live = liveFilter();
    if (!adapter || !live)
        return;
    BatchChange change;
    change.kind = BatchChange::Paste;
    change.setting = p_PasteParameters;
    change.settingKnown = true;
    followInSelection(change, p_PasteParameters, true);
    live->loadSetting(adapter->parameters(adapter->currentImageID()));
    CopyCurrentParametersToControls();
}

void FilterWindow::queueThumbnail(int imageId)
{
    if (!m_batchList)
        return;
    m_batchList->queueThumbnail(imageId);
    wakeRedrawTick();
}

void FilterWindow::SetThumbnailEntry(int imageId, const ThumbnailEntry &entry)
{
    auto it = m_thumbnailCache.find(imageId);
    if (it != m_thumbnailCache.end())
        *it = entry;
}

ThumbnailEntry FilterWindow::GetThumbnailEntry(int imageId)
{
    return m_thumbnailCache.value(imageId);
}

void FilterWindow::RefreshBatchThumbnail()
{
    // A tick that comes while a thumbnail renders starts no second one. A
    // closed window starts none at all: the render waits in the event loop,
    // where the application may delete a closed window.
    if (m_thumbnailRenderBusy || !isVisible())
        return;
    m_thumbnailRenderBusy = true;
    RenderBatchThumbnail();
    m_thumbnailRenderBusy = false;
}

FilterWindow::ThumbnailGeometry FilterWindow::thumbnailGeometry(const QSize &source,
                                                               const FilterParameters &parameters, int s) const
{
    ThumbnailGeometry geometry;
    QSize out;
    if (m_thumbnailFilter)
        m_thumbnailFilter->outputSize(4, parameters, source, out);
    if (out.width() < 1 || out.height() < 1)
        out = source;
    double f = 1.0;
    fitRectIntoSize(Rect(0, 0, out.width(), out.height()), 0.9, 0.9, QSize(s, s), geometry.thumbnail, f);
    const auto edge = [&parameters](int key, double fallback) {
        return parameters.contains(key) ? parameters.doubleValue(key) : fallback;
    };
    const Rect crop(nearest(edge(K::CropLeft, 0.0) * source.width()), nearest(edge(K::CropTop, 0.0) * source.height()),
                    nearest(edge(K::CropRight, 1.0) * source.width()),
                    nearest(edge(K::CropBottom, 1.0) * source.height()));
    if (out == source && crop.width() == source.width() && crop.height() == source.height()) {
        geometry.scaledSource = geometry.thumbnail;
        geometry.zoom = f;
        return geometry;
    }
    double z = 1.0;
    Rect fitted;
    fitRectIntoSize(crop, 0.9, 0.9, QSize(s, s), fitted, z);
    if (z >= 1.0) {
        geometry.scaledSource = Rect(0, 0, source.width(), source.height());
        geometry.zoom = 1.0;
    } else {
        geometry.scaledSource = Rect(0, 0, nearest(z * source.width()), nearest(z * source.height()));
        geometry.zoom = z;
    }
    return geometry;
}

void FilterWindow::RenderBatchThumbnail()
{
    IHostAdapter *adapter = host();
    if (!m_batchList || !adapter || !adapter->supportsBatch() || adapter->imageCount() < 2)
        return;
    const int id = m_batchList->takeNextPendingThumbnail();
    if (id == -1)
        return;
    // Whatever fails below (out of memory included) keeps the old icon:
    // nothing of a thumbnail may end the run.
    try {
        ThumbnailEntry entry = GetThumbnailEntry(id);
        const FilterParameters parameters = adapter->parameters(id);
        ThumbnailGeometry geometry;
        bool reuse = false;
        if (entry.scaledSource) {
            geometry = thumbnailGeometry(QSize(entry.sourceRect.width(), entry.sourceRect.height()), parameters,
                                         m_batchList->itemSize());
            entry.zoom = geometry.zoom;
            reuse = geometry.scaledSource == entry.scaledSource->bounds();
        }
        if (!reuse) {
            PixelLayout layout;
            const boost::shared_ptr<Image<unsigned char>> loaded = loadBatchImage(id, layout);
            if (!loaded) {
                const QString name = adapter->shownImageName(id);
                adapter->removeImages({id});
                // A host that already dropped the image (a failed switch to
                // it) has said why; its thumbnail just goes.
                if (!name.isEmpty())
                    debugOutput(
                        tr("'%1' left the batch: it can no longer be read.").arg(name).toLocal8Bit().toStdString());
                return;
            }
            entry.layout = layout;
            entry.sourceRect = entry.secondRect = entry.thirdRect = loaded->bounds();
            geometry = thumbnailGeometry(QSize(loaded->width(), loaded->height()), parameters, m_batchList->itemSize());
            entry.scaledSource.reset(new Image<unsigned char>(layout, geometry.scaledSource));
            entry.scaledSource->resample(*loaded, loaded->bounds(), geometry.scaledSource, 3);
            entry.zoom = geometry.zoom;
        }
        SetThumbnailEntry(id, entry);

        Image<unsigned char> output(entry.layout, geometry.thumbnail);
        const boost::shared_ptr<BFImageBuffer> source(new BFImageBuffer(entry.scaledSource->pixels));
        const boost::shared_ptr<BFImageBuffer> destination(new BFImageBuffer(output.pixels));
        RenderJob job = makeRenderJob(nullptr, &m_lowPriorityAbort, m_thumbnailFilter, entry.zoom, false, parameters,
                                      entry.layout, entry.sourceRect, entry.secondRect, entry.thirdRect,
                                      adapter->renderSeed(id), 4, source, destination, entry.secondImage,
                                      entry.thirdImage);
        if (renderFinal(job) == 0)
            m_batchList->updateThumbnail(id, output, true);
    } catch (...) {
    }
}
