// Where the product window's crop goes: the image's interest centre.
#include "ui/window/AmpliroDialog.h"

#include "engine/pipeline/CenteredCropRectangle.h"
#include "engine/pipeline/InterestCenter.h"
#include "engine/pipeline/ResizeGeometry.h"
#include "filter/Filter.h"
#include "filter/GeneralFilter.h"
#include "params/ParameterKeys.h"
#include "filter/ScaleFactors.h"
#include "ui/settings/PresetGroupbox.h"
#include "platform/UserSettingsKeys.h"
#include "ui/controls/AmpliroSizeModel.h"
#include "ui/controls/AmpliroSizeView.h"
#include "ui/controls/ParameterControl.h"
#include "ui/preview/InPreviewCropRectangle.h"
#include "ui/preview/Preview.h"
#include "ui/preview/PreviewView.h"
#include "ui/window/CustomButton.h"

#include <QApplication>

#include <algorithm>
#include <cmath>

namespace K = ParameterKey;

QPointF AmpliroDialog::InterestCenterForImage(int imageId, FilterParameters &parameters)
{
    const QPointF middle(0.5, 0.5);
    if (UserSettingsKeys::read(UserSettingsKeys::CropMode).toInt() != 0)
        return middle;
    QPointF centre(-1.0, -1.0);
    if (parameters.contains(K::SmartCropCenterX) && parameters.contains(K::SmartCropCenterY))
        centre = QPointF(parameters.doubleValue(K::SmartCropCenterX), parameters.doubleValue(K::SmartCropCenterY));
    if (centre.x() >= -0.000001 && centre.y() >= -0.000001)
        return centre;
    IHostAdapter *adapter = host();
    if (m_thumbnailCache.isEmpty() || !adapter)
        return middle;

    try {
        // The whole picture at its own resolution and depth, the photo shown
        // or not: the point its cut is centred on is the one a run without
        // a window finds on the same file (photoInterestCenter).
        const bool current = !adapter->supportsBatch() || imageId == adapter->currentImageID();
        PixelLayout layout;
        boost::shared_ptr<BFImageBuffer> photo;
        if (current) {
            layout = adapter->pixelLayout(boost::shared_ptr<BFImageBuffer>());
            const Rect bounds = adapter->filterBounds();
            if (bounds.isEmpty())
                return centre;
            photo.reset(new BFImageBuffer(bounds, adapter->bytesPerChannel(), layout.totalChannels));
            if (adapter->readInputPixels(*photo) != BFResult::Success)
                return middle;
        } else {
            photo = adapter->openImage(imageId, layout);
            if (!photo)
                return middle;
            if (photo->bounds.isEmpty())
                return centre;
        }
        const InterestCenter found = photoInterestCenter(*photo, layout);
        parameters.setValue(K::SmartCropCenterX, found.x);
        parameters.setValue(K::SmartCropCenterY, found.y);
        return QPointF(found.x, found.y);
    } catch (...) {
        // No pixels to analyse (out of memory): the middle, and nothing
        // stored, so a later try may succeed.
        return middle;
    }
}

// The coupling of crop, output size, mode and preview zoom ---------------

bool AmpliroDialog::ShouldCropReset(ValueUpdateTrigger::source_type reason)
{
    // A user edit, a reload that changed the sizes and the aspect link
    // move the crop; a redisplay and a resolution change leave it.
    return reason == ValueUpdateTrigger::DirectUserAction || reason == ValueUpdateTrigger::Reload ||
           reason == ValueUpdateTrigger::AspectLink;
}

QSize AmpliroDialog::sizeViewPixels() const
{
    if (!m_sizeView)
        return QSize();
    // Whole pixels, as the render makes them.
    AmpliroSizeModel &model = m_sizeView->sizeModel();
    return QSize(int(std::floor(model.widthPixels() + 0.5)), int(std::floor(model.heightPixels() + 0.5)));
}

void AmpliroDialog::showCurrentCrop()
{
    if (const GeneralFilter *live = liveFilter())
        showCropRectangle(cropOf(live->parameters()));
}

bool AmpliroDialog::cropFitsCurrentOutput() const
{
    const GeneralFilter *live = liveFilter();
    if (!live || !m_sizeView)
        return false;
    const AmpliroSizeModel &model = m_sizeView->sizeModel();
    return cropFitsOutput(cropOf(live->parameters()), QSize(model.originalWidth(), model.originalHeight()),
                          QSizeF(model.widthPixels(), model.heightPixels()));
}

void AmpliroDialog::WidthUIChanged(const ImageSize p_Size, ValueUpdateTrigger::source_type reason)
{
    outputSizeChangedInUI(QSize(int(std::floor(p_Size.pixels() + 0.5)), sizeViewPixels().height()), reason);
}

void AmpliroDialog::HeightUIChanged(const ImageSize p_Size, ValueUpdateTrigger::source_type reason)
{
    outputSizeChangedInUI(QSize(sizeViewPixels().width(), int(std::floor(p_Size.pixels() + 0.5))), reason);
}

void AmpliroDialog::outputSizeChangedInUI(const QSize &pixels, ValueUpdateTrigger::source_type reason)
{
    // The crop is centred anew when the output gets other proportions; one
    // that has the output's proportions (a size in the same proportions, a
    // reset of a photo at its own size) stays.
    if (ShouldCropReset(reason)) {
        if (cropFitsCurrentOutput())
            showCurrentCrop();
        else if (!keepCropFromBeforeLoad())
            centreCropOnCurrentImage(pixels.width(), pixels.height());
    }
    // A size typed is no preset's any more (the box still names the
    // photo's setting, marked).
    if (reason == ValueUpdateTrigger::DirectUserAction && m_sizePresetBox)
        m_sizePresetBox->MakeModeCustom();
    refitScene();
    if (reason == ValueUpdateTrigger::ResolutionChange && m_sizePresetBox)
        m_sizePresetBox->MakeModeCustomWithName(presetDisplayName(QString()));
}

void AmpliroDialog::resolutionGiven()
{
    // Both sides have their new pixels by now (the size view reports them
    // one by one, each with the other's old one). Their proportions stay,
    // but not those of the whole pixels a cut centred for them has: at a
    // tiny output half a pixel more or less is a few per cent.
    if (showsNoPhoto() || cropFitsCurrentOutput())
        return;
    const QSize size = sizeViewPixels();
    centreCropOnCurrentImage(size.width(), size.height());
}

void AmpliroDialog::PresetGroupboxFinishedLoading(int key, bool)
{
    if (key != K::DocumentSize)
        return;
    // The preset's values reached the parameters before the size view's
    // reload, which so finds no change to report: the crop is centred anew
    // here when the preset gave the output other proportions.
    const QSize size = sizeViewPixels();
    if (!cropFitsCurrentOutput())
        centreCropOnCurrentImage(size.width(), size.height());
    else
        showCurrentCrop();
    refitScene();
    // Named after the preset as its file names it: what the controls did
    // with its values since does not rename it.
    QString name = m_sizePresetBox ? m_sizePresetBox->loadedPresetName() : QString();
    if (name.isEmpty())
        name = presetDisplayName(QString());
    nameCurrentImage(name, false);
}

void AmpliroDialog::UserSettingLoaded()
{
    if (m_sizeView)
        m_sizeView->UpdateFromNewUserSetting();
    if (GeneralFilter *live = liveFilter())
        FixUpCropRectangle(live->parameters());
}

void AmpliroDialog::FixUpCropRectangle(FilterParameters &p)
{
    const int ow = p.intValue(K::OriginalWidth);
    const int oh = p.intValue(K::OriginalHeight);
    const QSizeF output(p.doubleValue(K::Width), p.doubleValue(K::Height));
    // The crop already has the output's proportions (as the other photos
    // of the selection keep theirs): kept.
    if (cropFitsOutput(cropOf(p), QSize(ow, oh), output)) {
        OnUIParameterChanged(K::CropBottom, p.doubleValue(K::CropBottom));
        return;
    }
    GeneralFilter *live = liveFilter();
    if (live && &p == &live->parameters() && keepCropFromBeforeLoad())
        return;
    IHostAdapter *adapter = host();
    const QPointF centre = InterestCenterForImage(adapter ? adapter->currentImageID() : -1, p);
    const QRectF crop = CenteredCropRectangle(ow, oh, int(std::floor(output.width() + 0.5)),
                                              int(std::floor(output.height() + 0.5)), centre);
    giveCrop(p, crop);
}

void AmpliroDialog::HandleParameterChange(int key, QVariant value)
{
    GeneralFilter *live = liveFilter();
    IHostAdapter *adapter = host();
    if (!live || !adapter || !live->filter())
        return;
    // The mode decides as well whether the cut is used at all.
    if (key == K::Height || key == K::Width || key == K::CropLeft || key == K::CropTop || key == K::CropRight ||
        key == K::CropBottom || key == K::RetargetMethod) {
        const Rect bounds = adapter->imageBounds();
        const Rect crop = cropRectFromParameters(live->parameters(), bounds, 0, 0.5, 0.5);
        QSize out;
        live->filter()->outputSize(0, live->parameters(), QSize(bounds.width(), bounds.height()), out);
        // Without a photo shown nothing is enlarged, whatever size the set
        // in use holds.
        const bool enlarging =
            !showsNoPhoto() && isEnlargement(scaleFactors(QSize(crop.width(), crop.height()), out));
        // Sharpening and grain act only while the image grows.
        bool disabledOne = false;
        for (const int enlargementOnly : {int(K::SharpenAmount), int(K::GrainAmount)})
            if (ParameterControl *control = m_controlsByKey.value(enlargementOnly)) {
                disabledOne = disabledOne || !enlarging;
                control->setEnabled(enlarging);
            }
        // Only a keyboard that went nowhere moves: before the window is
        // active, its own focus (the preview's at start) is kept.
        if (disabledOne && !QApplication::focusWidget() && !focusWidget() && m_sizeView)
            m_sizeView->setFocus(Qt::OtherFocusReason);
    }
    if (key == K::RetargetMethod) {
        if (value.toInt() == RetargetMethod::CropAndResize) {
            if (m_inPreviewButton)
                m_inPreviewButton->setEnabled(true);
            setInPreviewTool();
        } else {
            if (m_inPreviewButton)
                m_inPreviewButton->setEnabled(false);
            setHandDrag();
            setCropRectangleVisible(false);
        }
        refitScene();
    }
}

void AmpliroDialog::ManageinPreviewControlVisibility()
{
    bool converts = false;
    const GeneralFilter *live = liveFilter();
    const int mode = live ? live->parameters().value(K::RetargetMethod).toInt(&converts) : 0;
    setCropRectangleVisible(converts && mode == RetargetMethod::CropAndResize && m_previewTool == 1);
    UpdatePreview();
}

void AmpliroDialog::refitScene()
{
    GeneralFilter *live = liveFilter();
    if (!live || !m_previewScene)
        return;
    const QSize size = live->outputSizeForCurrentImage();
    // No output to show: nothing to fit (a zoom would divide by it).
    if (size.width() < 1 || size.height() < 1)
        return;
    const QRectF wanted(0, 0, size.width(), size.height());
    const bool differs = m_previewScene->sceneRect() != wanted;
    if (differs)
        m_previewScene->setSceneRect(wanted);
    m_previewScene->GeometryHasChanged();
    if (differs)
        fitPreviewView();
}

bool AmpliroDialog::keepCropFromBeforeLoad()
{
    // A load whose set brings a cut of other proportions (or none) leaves
    // the photo the cut it had, where that has the new output's
    // proportions, as every other photo the load reaches keeps its own.
    GeneralFilter *live = liveFilter();
    if (!live || m_loadDepth == 0 || !m_sizeView)
        return false;
    const FilterParameters &before = m_setBeforeLoad;
    if (!before.contains(K::CropLeft) || !before.contains(K::CropTop) || !before.contains(K::CropRight) ||
        !before.contains(K::CropBottom))
        return false;
    const AmpliroSizeModel &model = m_sizeView->sizeModel();
    const QRectF crop = cropOf(before);
    if (!cropFitsOutput(crop, QSize(model.originalWidth(), model.originalHeight()),
                        QSizeF(model.widthPixels(), model.heightPixels())))
        return false;
    giveCrop(live->parameters(), crop);
    return true;
}

void AmpliroDialog::giveCrop(FilterParameters &p, const QRectF &crop)
{
    storeCrop(p, crop);
    showCropRectangle(cropOf(p));
    // One report stores the whole set in the photo and reaches the
    // selection.
    OnUIParameterChanged(K::CropBottom, p.value(K::CropBottom));
}

void AmpliroDialog::centreCropOnCurrentImage(int width, int height)
{
    GeneralFilter *live = liveFilter();
    IHostAdapter *adapter = host();
    if (!m_cropRectangle || !live || !adapter)
        return;
    const QPointF centre = InterestCenterForImage(adapter->currentImageID(), live->parameters());
    m_cropRectangle->setCropForTargetSize(width, height, centre);
}

void AmpliroDialog::showCropRectangle(const QRectF &crop)
{
    if (!m_cropRectangle)
        return;
    m_cropRectangle->SetValueWithKey(K::CropLeft, crop.left());
    m_cropRectangle->SetValueWithKey(K::CropTop, crop.top());
    m_cropRectangle->SetValueWithKey(K::CropRight, crop.left() + crop.width());
    m_cropRectangle->SetValueWithKey(K::CropBottom, crop.top() + crop.height());
}

void AmpliroDialog::setCropRectangleVisible(bool visible)
{
    if (m_cropRectangle)
        m_cropRectangle->QGraphicsItem::setVisible(visible);
}

void AmpliroDialog::UpdateZoomAfterCropRectangleSizeChanged()
{
    GeneralFilter *live = liveFilter();
    if (!live || !m_previewScene || !m_previewView)
        return;
    const QSize size = live->outputSizeForCurrentImage();
    // No output to show: no zoom can follow it.
    if (size.width() < 1 || size.height() < 1)
        return;
    // The part of the output under the middle of the view stays there while
    // the output grows or shrinks with the crop.
    const QRect view = m_previewView->viewport()->rect();
    const QPointF p = m_previewView->mapToScene(QPoint((view.width() - 1) / 2, (view.height() - 1) / 2));
    const QRectF old = m_previewScene->sceneRect();
    m_previewScene->setSceneRect(0, 0, size.width(), size.height());
    const double d = std::max(old.width() / size.width(), old.height() / size.height());
    if (!(d > 0.0))
        return;
    m_previewView->setZoomLevel(m_previewScene->zoom() * d);
    m_previewView->centerOn((p.x() - 8) / d, (p.y() - 8) / d);
}
