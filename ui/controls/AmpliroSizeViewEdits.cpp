// Size view: the user's edits of sizes, unit, resolution, swap and reset,
// the model's reports of sides it moved, and the reloads of whole
// parameter sets.
#include "ui/controls/AmpliroSizeView.h"

#include "filter/IHostAdapter.h"
#include "ui/controls/ComboBox.h"
#include "ui/controls/LiveFilter.h"
#include "ui/controls/ResolutionComboBox.h"
#include "ui/controls/SizeFieldText.h"
#include "ui/controls/SizeLineEdit.h"

#include <QSignalBlocker>

#include <cmath>

using SizeFieldText::readNumber;

namespace {

namespace K = ParameterKey;
namespace Trigger = ValueUpdateTrigger;

} // namespace

void AmpliroSizeView::sideEdited(bool width, const QString &text)
{
    if (text.isEmpty() || !sideRefusal(width, text).isEmpty())
        return;
    const double value = readNumber(text);
    const bool changed =
        width ? m_model.setWidthValue(value, false) : m_model.setHeightValue(value, false);
    if (!changed)
        return;
    m_model.setSizeEditedByUser(true);
    const ImageSize size = width ? m_model.widthSize() : m_model.heightSize();
    emit ValueChanged(width ? K::Width : K::Height, size.pixels());
    emit ValueChanged(width ? K::WidthPercentage : K::HeightPercentage,
                      size.value(ImageSize::Percent));
    emit ValueChanged(K::WidthLastTouched, width);
    emit ValueChanged(K::AutoRotate, false);
    if (width)
        emit PixelWidthChangedInUI(size, Trigger::DirectUserAction);
    else
        emit PixelHeightChangedInUI(size, Trigger::DirectUserAction);
    emit AddUndoStep();
}

void AmpliroSizeView::SetHeightFromUI(const QString &new_height)
{
    sideEdited(false, new_height);
}

void AmpliroSizeView::SetWidthFromUI(const QString &new_width)
{
    sideEdited(true, new_width);
}

void AmpliroSizeView::SetUnitsFromUI(int new_index)
{
    clearRefusals();
    m_model.setUnits(new_index);
    m_heightEdit->setText(FormatSizeValue(m_model.heightValue()));
    m_widthEdit->setText(FormatSizeValue(m_model.widthValue()));
    UpdateSizeValidators();
    emit ValueChanged(K::ResizeUnit, m_model.units());
    emit AddUndoStep();
}

void AmpliroSizeView::SetResolutionFromUI(const QString &new_resolution)
{
    if (new_resolution.isEmpty() || !resolutionRefusal(new_resolution).isEmpty())
        return;
    if (!m_model.setResolution(readNumber(new_resolution), true))
        return;
    emit ValueChanged(K::ResizedResolution, m_model.resolutionPpi());
    emit AddUndoStep();
    if (m_model.units() != ImageSize::Pixels && m_model.units() != ImageSize::Percent)
        m_model.setSizeEditedByUser(true);
}

void AmpliroSizeView::ResolutionPresetChosen(int index)
{
    const QString preset = m_presetBox->itemText(index);
    const Refusal refusal = resolutionRefusal(preset);
    showRefusal(m_resolutionEdit, refusal.reason);
    if (!refusal.isEmpty()) {
        // The box put the preset's text in the field; the resolution in
        // use shows again.
        m_resolutionEdit->setText(resolutionText());
        return;
    }
    SetResolutionFromUI(preset);
}

void AmpliroSizeView::SetResolutionUnitsFromUI(int new_index)
{
    clearRefusals();
    {
        const QSignalBlocker quiet(m_presetBox);
        m_presetBox->clear();
        m_presetBox->addItems(new_index == ImageSize::PixelsPerCentimetre ? m_ppcmPresets
                                                                          : m_ppiPresets);
    }
    m_model.setResolutionUnits(new_index);
    m_resolutionEdit->setText(resolutionText());
}

void AmpliroSizeView::Swap()
{
    clearRefusals();
    m_model.setSizeEditedByUser(true);
    m_model.swap();
    emit ValueChanged(K::AutoRotate, false);
    emit PixelWidthChangedInUI(m_model.widthSize(), Trigger::DirectUserAction);
    emit PixelHeightChangedInUI(m_model.heightSize(), Trigger::DirectUserAction);
}

void AmpliroSizeView::Reset()
{
    clearRefusals();
    m_model.clearCachedSizes();
    m_model.reset();
    emit PixelWidthChangedInUI(m_model.widthSize(), Trigger::DirectUserAction);
    emit PixelHeightChangedInUI(m_model.heightSize(), Trigger::DirectUserAction);
}

void AmpliroSizeView::sideFromModel(bool width, const ImageSize &size,
                                    ValueUpdateTrigger::source_type reason)
{
    (width ? m_widthEdit : m_heightEdit)->setText(FormatSizeValue(size.value()));
    emit ValueChanged(width ? K::Width : K::Height, size.pixels());
    const ImageSize current = width ? m_model.widthSize() : m_model.heightSize();
    emit ValueChanged(width ? K::WidthPercentage : K::HeightPercentage,
                      current.value(ImageSize::Percent));
    if (width)
        emit PixelWidthChangedInUI(current, reason);
    else
        emit PixelHeightChangedInUI(current, reason);
}

void AmpliroSizeView::UpdateHeightFromModel(ImageSize new_height,
                                            ValueUpdateTrigger::source_type reason)
{
    sideFromModel(false, new_height, reason);
}

void AmpliroSizeView::UpdateWidthFromModel(ImageSize new_width,
                                           ValueUpdateTrigger::source_type reason)
{
    sideFromModel(true, new_width, reason);
}

void AmpliroSizeView::UpdateResolutionFromModel()
{
    m_resolutionEdit->setText(QVariant(m_model.resolution()).toString());
    emit ValueChanged(K::ResizedResolution, m_model.resolutionPpi());
}

void AmpliroSizeView::StoreOriginalSizeInImage()
{
    IHostAdapter *host = liveHost();
    if (!host)
        return;
    const int image = host->currentImageID();
    FilterParameters stored = host->parameters(image);
    stored.setValue(K::OriginalHeight, m_model.originalHeight());
    stored.setValue(K::OriginalWidth, m_model.originalWidth());
    host->setParameters(image, stored);
}

bool AmpliroSizeView::reload(const ReloadFlags &flags)
{
    bool failed = false;
    bool changed = m_model.loadFromParameters(flags.readMode, flags.keepCurrentResolution, &failed);
    if (failed)
        return false;
    showMode(m_model.mode());
    RefreshAllFields();
    if (changed) {
        emit ValueChanged(K::Height, m_model.heightPixels());
        emit ValueChanged(K::Width, m_model.widthPixels());
        emit ValueChanged(K::HeightPercentage, m_model.heightSize().value(ImageSize::Percent));
        emit ValueChanged(K::WidthPercentage, m_model.widthSize().value(ImageSize::Percent));
        emit ValueChanged(K::OriginalHeight, m_model.originalHeight());
        emit ValueChanged(K::OriginalWidth, m_model.originalWidth());
        StoreOriginalSizeInImage();
        emit PixelWidthChangedInUI(m_model.widthSize(), Trigger::Reload);
        emit PixelHeightChangedInUI(m_model.heightSize(), Trigger::Reload);
    }
    // The percentages follow the sizes whatever the unit: a set loaded in
    // pixels may carry percentages of another photo, which would become
    // this photo's size once it is shown in percent.
    const FilterParameters &loaded = liveParameters();
    const double heightPercent = m_model.heightSize().value(ImageSize::Percent);
    const double widthPercent = m_model.widthSize().value(ImageSize::Percent);
    if (!changed && std::abs(loaded.doubleValue(K::HeightPercentage) - heightPercent) > 1e-9)
        emit ValueChanged(K::HeightPercentage, heightPercent);
    if (!changed && std::abs(loaded.doubleValue(K::WidthPercentage) - widthPercent) > 1e-9)
        emit ValueChanged(K::WidthPercentage, widthPercent);
    if (flags.checkResolution &&
        m_model.resolutionPpi() != liveParameters().doubleValue(K::ResizedResolution)) {
        emit ValueChanged(K::ResizedResolution, m_model.resolutionPpi());
        changed = true;
    }
    if (changed) {
        emit AddUndoStep();
        if (m_model.mode() != ImageResizeModes::Proportional)
            emit ValueChangedWasInconsequential();
    }
    return true;
}

void AmpliroSizeView::UpdateFromNewFactorySetting()
{
    m_model.cacheSizeParameters();
    reload({true, true, true});
}

void AmpliroSizeView::UpdateFromNewUserSetting()
{
    m_model.cacheSizeParameters();
    reload({true, false, false});
}

void AmpliroSizeView::UpdateForNewImageSelected()
{
    m_model.clearCachedSizes();
    reload({true, false, false});
}

void AmpliroSizeView::UpdateForNewImageLoaded()
{
    reload({true, false, false});
}

void AmpliroSizeView::InitialImageLoaded()
{
    reload({true, false, false});
}

void AmpliroSizeView::UpdateForUndo()
{
    // The photos now hold what the undo gave them; a setting loaded before
    // asks no other photo for its size any more.
    m_model.clearCachedSizes();
    reload({true, false, false});
    // The set shown carries its own modified mark: an undo back to the
    // setting as loaded shows it unmodified.
}

void AmpliroSizeView::UpdateForRedo()
{
    m_model.clearCachedSizes();
    reload({true, false, false});
}

void AmpliroSizeView::PresetDidLoad(int, bool user_setting)
{
    m_model.cacheSizeParameters();
    reload({false, !user_setting, !user_setting});
    emit AddUndoStep();
}
