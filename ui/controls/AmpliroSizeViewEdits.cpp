// Size view: the user's edits of sizes, unit, resolution, swap and reset,
// the model's reports of sides it moved, and the reloads of whole
// parameter sets.
#include "ui/controls/AmpliroSizeView.h"

#include "filter/IHostAdapter.h"
#include "ui/controls/AmpliroResizeReportView.h"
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

SizeEdit edit(SizeEdit::Kind kind)
{
    SizeEdit made;
    made.kind = kind;
    return made;
}

} // namespace

AmpliroSizeView::EditScope::EditScope(AmpliroSizeView *view, SizeEdit edit) : m_view(view), m_outer(view->m_edit)
{
    edit.serial = ++view->m_editCount;
    view->m_edit = edit;
}

AmpliroSizeView::EditScope::~EditScope()
{
    m_view->m_edit = m_outer;
}

SizeGiven AmpliroSizeView::givenByFields(const AmpliroSizeModel &model)
{
    SizeGiven given;
    if (model.units() == ImageSize::Percent) {
        given.kind = SizeGiven::Percent;
        given.width = model.widthSize().value(ImageSize::Percent);
        given.height = model.heightSize().value(ImageSize::Percent);
    } else {
        given.kind = SizeGiven::Box;
        given.width = model.widthPixels();
        given.height = model.heightPixels();
    }
    return given;
}

void AmpliroSizeView::sideEdited(bool width, const QString &text)
{
    // No photo shown: nothing to size (the fields are greyed out then).
    if (!livePhotoShown() || text.isEmpty() || !sideRefusal(width, text).isEmpty())
        return;
    const double value = readNumber(text);
    // Tried on a copy first: the size given is the one the fields will
    // show, the linked side included, and it is known before the first
    // value is reported.
    // The value is taken in pixels as typed: 0.83 inches are 249 pixels at
    // 300 pixels per inch even where the field showed 0.83 for 250.
    ImageSize typedSide = width ? m_model.widthSize() : m_model.heightSize();
    typedSide.setValue(value);
    const double pixels = typedSide.pixels();
    AmpliroSizeModel trial(m_model);
    width ? trial.setWidthPixels(pixels, false) : trial.setHeightPixels(pixels, false);
    const bool changes = std::abs(trial.widthPixels() - m_model.widthPixels()) > 0.01 ||
                         std::abs(trial.heightPixels() - m_model.heightPixels()) > 0.01;
    SizeEdit typed = edit(SizeEdit::Given);
    typed.given = givenByFields(trial);
    const EditScope scope(this, typed);
    if (!changes) {
        // The photo shown has that size already; the other photos the edit
        // reaches are given it all the same. A size typed is no long and
        // short side: Auto Rotate goes off, as for any size typed.
        emit ValueChanged(K::AutoRotate, false);
        emit SizeEditGiven();
        emit AddUndoStep();
        return;
    }
    width ? m_model.setWidthPixels(pixels, false) : m_model.setHeightPixels(pixels, false);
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
    emit SizeEditGiven();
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
    SizeEdit unit = edit(SizeEdit::Unit);
    unit.unit = new_index;
    const EditScope scope(this, unit);
    m_model.setUnits(new_index);
    // Without a photo shown there is no size to show in the unit.
    const bool photo = livePhotoShown();
    m_heightEdit->showValue(photo ? FormatSizeValue(m_model.heightValue()) : QString());
    m_widthEdit->showValue(photo ? FormatSizeValue(m_model.widthValue()) : QString());
    UpdateSizeValidators();
    emit ValueChanged(K::ResizeUnit, m_model.units());
    emit SizeEditGiven();
    emit AddUndoStep();
}

void AmpliroSizeView::SetResolutionFromUI(const QString &new_resolution)
{
    if (new_resolution.isEmpty() || !resolutionRefusal(new_resolution).isEmpty())
        return;
    const double value = readNumber(new_resolution);
    if (!std::isfinite(value))
        return;
    // With no photo shown there is no size whose print size to keep: the
    // pixels stay, and the photo opened later starts at its own size.
    const bool keepValue = livePhotoShown();
    AmpliroSizeModel trial(m_model);
    trial.setResolution(value, keepValue);
    // A change as the size value judges one: more than a thousandth in the
    // unit shown.
    const bool changes = std::abs(trial.resolution() - m_model.resolution()) > 0.001;
    SizeEdit resolution = edit(SizeEdit::Resolution);
    resolution.resolutionPpi = trial.resolutionPpi();
    resolution.keepPrintSize = m_model.units() != ImageSize::Pixels && m_model.units() != ImageSize::Percent;
    const EditScope scope(this, resolution);
    // A resolution chosen is given to every photo the edit reaches, also
    // when the photo shown has it already.
    if (changes) {
        m_model.setResolution(value, keepValue);
        emit ValueChanged(K::ResizedResolution, m_model.resolutionPpi());
    }
    emit SizeEditGiven();
    emit AddUndoStep();
}

void AmpliroSizeView::showResolutionText(const QString &text)
{
    m_resolutionEdit->showValue(text);
    presetItemFollowsField();
}

void AmpliroSizeView::presetItemFollowsField()
{
    // The list takes the end of an entry (Return, the field left) for a
    // choice of the item whose text the field shows, when that is not its
    // current item; but a resolution shown after an undo, a switch or a
    // refused entry is no choice of the user's (it would be given to every
    // photo selected).
    const QString text = m_resolutionEdit->text();
    const int item = m_presetBox->findText(text);
    if (item >= 0 && item != m_presetBox->currentIndex()) {
        const QSignalBlocker quiet(m_presetBox);
        m_presetBox->setCurrentIndex(item);
        m_resolutionEdit->showValue(text);
    }
}

void AmpliroSizeView::ResolutionPresetChosen(int index)
{
    const QString preset = m_presetBox->itemText(index);
    const Refusal refusal = resolutionRefusal(preset);
    showRefusal(m_resolutionEdit, refusal.reason);
    if (!refusal.isEmpty()) {
        // The box put the preset's text in the field; the resolution in
        // use shows again.
        showResolutionText(resolutionText());
        return;
    }
    SetResolutionFromUI(preset);
    // The list put its item into the field, also where that was the text
    // already there (typed, or the item chosen again): it is a value the
    // window shows, which the next key replaces.
    m_resolutionEdit->showValue(preset);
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
    UpdateResolutionValidator();
    showResolutionText(resolutionText());
}

void AmpliroSizeView::Swap()
{
    if (!livePhotoShown())
        return;
    clearRefusals();
    const EditScope scope(this, edit(SizeEdit::Swap));
    m_model.swap();
    emit ValueChanged(K::AutoRotate, false);
    emit PixelWidthChangedInUI(m_model.widthSize(), Trigger::DirectUserAction);
    emit PixelHeightChangedInUI(m_model.heightSize(), Trigger::DirectUserAction);
    emit SizeEditGiven();
    // A step of its own: otherwise the next action's undo would take the
    // swap back with it.
    emit AddUndoStep();
}

void AmpliroSizeView::Reset()
{
    if (!livePhotoShown())
        return;
    clearRefusals();
    SizeEdit own = edit(SizeEdit::Given);
    own.given.kind = SizeGiven::OwnSize;
    const EditScope scope(this, own);
    m_model.reset();
    emit PixelWidthChangedInUI(m_model.widthSize(), Trigger::DirectUserAction);
    emit PixelHeightChangedInUI(m_model.heightSize(), Trigger::DirectUserAction);
    emit SizeEditGiven();
    emit AddUndoStep();
}

void AmpliroSizeView::sideFromModel(bool width, const ImageSize &size,
                                    ValueUpdateTrigger::source_type reason)
{
    (width ? m_widthEdit : m_heightEdit)->showValue(livePhotoShown() ? FormatSizeValue(size.value()) : QString());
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
    showResolutionText(QVariant(m_model.resolution()).toString());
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
    // Without a photo shown a set gives no size: no field and no figure of
    // the report describes a photo that is not there, and no size is
    // reported (the preview would show an output of nothing). The unit,
    // the resolution and the mode are the set's, which the next photo
    // opened takes.
    if (!livePhotoShown()) {
        clearRefusals();
        m_heightEdit->showValue(QString());
        m_widthEdit->showValue(QString());
        m_report->describesPhoto();
        showSetWithoutPhoto(flags);
        return false;
    }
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

void AmpliroSizeView::showSetWithoutPhoto(const ReloadFlags &flags)
{
    const FilterParameters &set = liveParameters();
    m_model.setUnits(set.intValue(K::ResizeUnit));
    if (!flags.keepCurrentResolution)
        m_model.setResolutionPpi(set.doubleValue(K::ResizedResolution), false);
    if (flags.readMode)
        m_model.setMode(set.intValue(K::RetargetMethod), true);
    {
        const QSignalBlocker quiet(m_unitBox);
        m_unitBox->setCurrentIndex(m_model.units());
    }
    {
        const QSignalBlocker quiet(m_resolutionEdit);
        showResolutionText(resolutionText());
    }
    showPhotoPresence();
    // A shipped setting keeps the resolution in use, as it does with a
    // photo shown.
    if (flags.checkResolution && m_model.resolutionPpi() != set.doubleValue(K::ResizedResolution))
        emit ValueChanged(K::ResizedResolution, m_model.resolutionPpi());
}

void AmpliroSizeView::UpdateFromNewFactorySetting()
{
    reload({true, true, true});
}

void AmpliroSizeView::UpdateFromNewUserSetting()
{
    reload({true, false, false});
}

void AmpliroSizeView::UpdateForNewImageSelected()
{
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
    reload({true, false, false});
    // The set shown carries its own modified mark: an undo back to the
    // setting as loaded shows it unmodified.
}

void AmpliroSizeView::UpdateForRedo()
{
    reload({true, false, false});
}

void AmpliroSizeView::UpdateWithoutPhoto()
{
    if (!livePhotoShown())
        reload({true, false, false});
}

void AmpliroSizeView::PresetDidLoad(int, bool user_setting)
{
    reload({false, !user_setting, !user_setting});
    emit AddUndoStep();
}
