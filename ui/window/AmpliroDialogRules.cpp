// The product window's answers to the filter window's questions: which
// changes redraw, what OK adds, where a run starts, what a new image gets.
#include "ui/window/AmpliroDialog.h"

#include "filter/GeneralFilter.h"
#include "filter/SettingFileNames.h"
#include "ui/settings/PresetGroupbox.h"
#include "params/ParameterKeys.h"
#include "platform/UserSettingsKeys.h"
#include "ui/controls/AmpliroPreferencesDialog.h"
#include "ui/controls/AmpliroSizeView.h"
#include "ui/controls/SizeFieldText.h"

#include <QScopedValueRollback>
#include <QSet>

#include <cmath>

namespace K = ParameterKey;

namespace {

// A new image derives its sizes from its own pixels: its own size, also
// when shown in percent.
void forgetSizes(FilterParameters &parameters)
{
    parameters.setValue(K::OriginalWidth, -1);
    parameters.setValue(K::OriginalHeight, -1);
    parameters.setValue(K::Width, -1.0);
    parameters.setValue(K::Height, -1.0);
    parameters.setValue(K::WidthPercentage, 100.0);
    parameters.setValue(K::HeightPercentage, 100.0);
}

// A new image is not cut: another photo's crop box and interest centre
// say nothing about its picture.
void forgetCrop(FilterParameters &parameters)
{
    parameters.setValue(K::CropLeft, 0.0);
    parameters.setValue(K::CropTop, 0.0);
    parameters.setValue(K::CropRight, 1.0);
    parameters.setValue(K::CropBottom, 1.0);
    parameters.setValue(K::SmartCropCenterX, -1.0);
    parameters.setValue(K::SmartCropCenterY, -1.0);
}

} // namespace

bool AmpliroDialog::ParameterChangeNeedsRedraw(int key)
{
    // The crop alone changes nothing the preview shows (it shows the output,
    // which the size keys drive), and neither do units and bookkeeping.
    static const QSet<int> quiet{K::CropLeft,   K::CropRight,          K::CropTop,         K::CropBottom,
                                 K::ResizeUnit, K::AutoRotate,         K::RenderRun,       K::Scripted,
                                 K::DuplicateImage, K::OriginalWidth, K::OriginalHeight, K::WidthLastTouched};
    return !quiet.contains(key);
}

void AmpliroDialog::PrepareParametersForOk()
{
    if (GeneralFilter *live = liveFilter())
        live->parameters().setValue(K::DuplicateImage,
                                    UserSettingsKeys::read(UserSettingsKeys::Duplicate).toBool());
}

PreferencesDialog *AmpliroDialog::CreatePreferencesDialog()
{
    // Its constructor runs before its own reading hook exists.
    auto *dialog = new AmpliroPreferencesDialog(this);
    dialog->loadPreferences();
    return dialog;
}

bool AmpliroDialog::ShouldLoadLastSettings()
{
    IHostAdapter *adapter = host();
    GeneralFilter *live = liveFilter();
    if (!adapter || !live)
        return true;
    const FilterParameters &parameters = live->parameters();
    return adapter->supportsBatch() || parameters.boolValue(K::RenderRun) ||
           !parameters.boolValue(K::ValidHostParameters);
}

void AmpliroDialog::GetParametersForNewImage(FilterParameters &out)
{
    FilterWindow::GetParametersForNewImage(out);
    forgetSizes(out);
    forgetCrop(out);
    // Its own size is no preset's and no setting's size, and the other
    // values are the photo shown's: no setting as stored.
    nameSet(out, originalSizeName());
    out.setValue(K::SettingModified, true);
}

void AmpliroDialog::ShowValuesWithoutPhoto()
{
    if (m_sizeView)
        m_sizeView->UpdateWithoutPhoto();
}

bool AmpliroDialog::isNamingReport(int key) const
{
    // Only the report of a preset saved from the photo names it; the box
    // reports its reference with every edit of its controls too.
    return key == K::DocumentSize && m_sizePresetBox && m_sizePresetBox->reportsName();
}

void AmpliroDialog::takeNamingReport(int key)
{
    GeneralFilter *live = liveFilter();
    if (key != K::DocumentSize || !live)
        return;
    nameSet(live->parameters(), presetDisplayName(originalSizeName()));
    noteUnmodified(false);
}

void AmpliroDialog::presetSavedFromPhoto(int imageId, const QString &referenceText, const QString &displayName)
{
    IHostAdapter *adapter = host();
    if (!adapter || !adapter->imageIDs().contains(imageId))
        return;
    FilterParameters set = adapter->parameters(imageId);
    set.setValue(K::DocumentSize, referenceText);
    nameSet(set, displayName);
    set.setValue(K::SettingModified, false);
    adapter->setParameters(imageId, set);
    noteSettingOf(imageId, set, false);
}

void AmpliroDialog::userPresetRenamed(const QString &oldReferenceText, const QString &oldName,
                                      const QString &newReferenceText, const QString &newName)
{
    renameHeldSets([&](FilterParameters &set) {
        if (!setHoldsPreset(set, oldReferenceText, oldName))
            return false;
        set.setValue(K::SettingName, newName);
        set.setValue(K::DocumentSize, newReferenceText);
        return true;
    });
}

bool AmpliroDialog::reportGivesItsValue(int key) const
{
    return key == K::RetargetMethod;
}

FilterParameters AmpliroDialog::shownValues(const FilterParameters &parameters)
{
    FilterParameters shown = FilterWindow::shownValues(parameters);
    for (const int key : {int(K::Width), int(K::Height), int(K::WidthPercentage), int(K::HeightPercentage),
                          int(K::AutoRotate), int(K::WidthLastTouched), int(K::DocumentSize),
                          int(K::ResizedResolution), int(K::CropLeft), int(K::CropTop), int(K::CropRight),
                          int(K::CropBottom)})
        shown.remove(key);
    QSize original(parameters.intValue(K::OriginalWidth), parameters.intValue(K::OriginalHeight));
    if (original.width() <= 0 || original.height() <= 0) {
        IHostAdapter *adapter = host();
        const Rect bounds = adapter ? adapter->filterBounds() : Rect();
        original = QSize(bounds.width(), bounds.height());
    }
    const int unit = parameters.intValue(K::ResizeUnit);
    const double resolution = parameters.doubleValue(K::ResizedResolution);
    const auto side = [&](int key, int percentKey, int own) {
        const int decimals = SizeFieldText::decimalsFor(unit);
        if (unit == ImageSize::Percent)
            return QString::number(parameters.doubleValue(percentKey), 'f', decimals);
        const double pixels = parameters.doubleValue(key) > 0.0 ? parameters.doubleValue(key) : double(own);
        const ImageSize size(own, pixels, ImageSize::Pixels, resolution, ImageSize::PixelsPerInch);
        return QString::number(size.value(unit), 'f', decimals);
    };
    shown.setValue(K::Width, side(K::Width, K::WidthPercentage, original.width()));
    shown.setValue(K::Height, side(K::Height, K::HeightPercentage, original.height()));
    shown.setValue(K::ResizedResolution, QString::number(resolution, 'f', 1));
    // The cut shows only in "Crop & Resize"; the other modes take the
    // whole picture, whatever cut the photo keeps for later.
    if (parameters.intValue(K::RetargetMethod) != RetargetMethod::CropAndResize)
        return shown;
    const auto edge = [&](int key, int length) {
        return QString::number(std::floor(parameters.doubleValue(key) * length + 0.5));
    };
    shown.setValue(K::CropLeft, edge(K::CropLeft, original.width()));
    shown.setValue(K::CropTop, edge(K::CropTop, original.height()));
    shown.setValue(K::CropRight, edge(K::CropRight, original.width()));
    shown.setValue(K::CropBottom, edge(K::CropBottom, original.height()));
    return shown;
}

FilterParameters AmpliroDialog::shownValuesOf(int imageId, const FilterParameters &parameters)
{
    // The sizes shown depend on the photo's own size, which its set may not
    // hold yet: the one the window knows of it.
    const QSize held(parameters.intValue(K::OriginalWidth), parameters.intValue(K::OriginalHeight));
    if (held.width() > 0 && held.height() > 0)
        return shownValues(parameters);
    FilterParameters completed = parameters;
    QSize own;
    IHostAdapter *adapter = host();
    if (adapter && adapter->currentImageID() == imageId) {
        const Rect bounds = adapter->filterBounds();
        own = QSize(bounds.width(), bounds.height());
    } else {
        own = originalSizeOf(imageId, completed);
    }
    if (!own.isEmpty()) {
        completed.setValue(K::OriginalWidth, own.width());
        completed.setValue(K::OriginalHeight, own.height());
    }
    return shownValues(completed);
}

bool AmpliroDialog::photoChangedForUser(int imageId, const FilterParameters &before, const FilterParameters &after)
{
    QSize own;
    for (const FilterParameters *set : {&after, &before}) {
        const QSize held(set->intValue(K::OriginalWidth), set->intValue(K::OriginalHeight));
        if (own.isEmpty() && held.width() > 0 && held.height() > 0)
            own = held;
    }
    const auto known = m_originalSizes.constFind(imageId);
    if (own.isEmpty() && known != m_originalSizes.cend())
        own = QSize(known->first, known->second);
    const auto asShown = [&](FilterParameters set) {
        if (!own.isEmpty()) {
            set.setValue(K::OriginalWidth, own.width());
            set.setValue(K::OriginalHeight, own.height());
            if (set.doubleValue(K::Width) <= 0.0)
                set.setValue(K::Width, double(own.width()));
            if (set.doubleValue(K::Height) <= 0.0)
                set.setValue(K::Height, double(own.height()));
        }
        FilterParameters shown = shownValues(set);
        // Not shown in the fields, but it turns the boxes given later, and
        // the save dialog starts with it.
        shown.setValue(K::AutoRotate, set.boolValue(K::AutoRotate));
        // The size in pixels, to a thousandth: a field in a print unit may
        // show two sizes alike (0.67 inches for 200 and 201 pixels), and a
        // size the next resolution scales is kept as typed.
        const auto thousandths = [&](int key) { return std::floor(set.doubleValue(key) * 1000.0 + 0.5); };
        shown.setValue(K::Width, QStringList{shown.value(K::Width).toString(),
                                             QString::number(thousandths(K::Width), 'f', 0)});
        shown.setValue(K::Height, QStringList{shown.value(K::Height).toString(),
                                              QString::number(thousandths(K::Height), 'f', 0)});
        // So is the cut, which a drag may move by less than a pixel.
        for (const auto &edge : {std::make_pair(int(K::CropLeft), own.width()),
                                 std::make_pair(int(K::CropRight), own.width()),
                                 std::make_pair(int(K::CropTop), own.height()),
                                 std::make_pair(int(K::CropBottom), own.height())})
            shown.setValue(edge.first, std::floor(set.doubleValue(edge.first) * std::max(edge.second, 1) * 1000.0 + 0.5));
        return shown;
    };
    return !(asShown(before) == asShown(after));
}

void AmpliroDialog::SetThumbnailEntry(int imageId, const ThumbnailEntry &entry)
{
    if (IHostAdapter *adapter = host()) {
        FilterParameters parameters = adapter->parameters(imageId);
        parameters.setValue(K::OriginalHeight, entry.sourceRect.height());
        parameters.setValue(K::OriginalWidth, entry.sourceRect.width());
        adapter->setParameters(imageId, parameters);
    }
    FilterWindow::SetThumbnailEntry(imageId, entry);
}

void AmpliroDialog::UpdateForNewImageLoaded(int old_index, int new_index)
{
    const ShowingPhoto showing(this);
    const QScopedValueRollback<bool> loading(m_loadingNewImage, true);
    IHostAdapter *adapter = host();
    if (adapter && adapter->supportsBatch()) {
        FilterParameters parameters = adapter->parameters(new_index);
        forgetSizes(parameters);
        adapter->setParameters(new_index, parameters);
    }
    FilterWindow::UpdateForNewImageLoaded(old_index, new_index);
}

QString AmpliroDialog::originalSizeName()
{
    return tr("Original Size");
}

void AmpliroDialog::nameSet(FilterParameters &set, const QString &name)
{
    // A preset's name and the photo's own size belong to no category of
    // settings: the title names no category with them. Nor are they a
    // setting of the user's: one of the same name renamed or moved leaves
    // them as they are.
    set.setValue(K::SettingName, name);
    set.setValue(K::SettingCategory, QString());
    set.setValue(K::IsUserSetting, false);
}

bool AmpliroDialog::setHoldsPreset(const FilterParameters &set, const QString &referenceText, const QString &name)
{
    return !set.boolValue(K::IsUserSetting) && set.value(K::SettingCategory).toString().isEmpty() &&
           set.value(K::SettingName).toString() == name && set.value(K::DocumentSize).toString() == referenceText;
}

bool AmpliroDialog::holdsPreset() const
{
    // The box's reference is the photo's; the name is compared by the box.
    const GeneralFilter *live = liveFilter();
    if (!live)
        return false;
    const FilterParameters &parameters = live->parameters();
    return !parameters.boolValue(K::IsUserSetting) && parameters.value(K::SettingCategory).toString().isEmpty();
}

bool AmpliroDialog::presetBoxNames(QString &name, bool &modified) const
{
    const GeneralFilter *live = liveFilter();
    if (!live || !m_controlsBuilt)
        return false;
    // The box names what the title names: nothing without a photo shown.
    if (showsNoPhoto()) {
        name.clear();
        modified = false;
        return true;
    }
    const FilterParameters &parameters = live->parameters();
    name = parameters.value(K::SettingName).toString();
    if (name.isEmpty())
        name = originalSizeName();
    modified = parameters.boolValue(K::SettingModified);
    return true;
}

void AmpliroDialog::UpdateWindowTitle()
{
    FilterWindow::UpdateWindowTitle();
    // The size preset box names what the title names.
    if (m_sizePresetBox)
        m_sizePresetBox->refreshLabel();
}

QString AmpliroDialog::presetDisplayName(const QString &fallback) const
{
    if (!m_sizePresetBox)
        return fallback;
    PresetReference reference = m_sizePresetBox->currentReference();
    return reference.DisplayName();
}

void AmpliroDialog::resetSizeCropAndName()
{
    FilterParameters &parameters = liveFilter()->parameters();
    forgetSizes(parameters);
    parameters.setValue(K::CropLeft, 0.0);
    parameters.setValue(K::CropTop, 0.0);
    parameters.setValue(K::CropRight, 1.0);
    parameters.setValue(K::CropBottom, 1.0);
    showCropRectangle(QRectF(0.0, 0.0, 1.0, 1.0));
    // Every photo the load reaches gets its own size and whole picture,
    // whatever size the set was stored with.
    loadGivesOwnSize();
    // The set is no longer the setting as stored: its sizes and crop are
    // the photo's own, and it is marked modified until a setting is loaded
    // or saved.
    parameters.setValue(K::SettingModified, true);
    nameSet(parameters, originalSizeName());
}

void AmpliroDialog::OnLastSettingsLoaded()
{
    GeneralFilter *live = liveFilter();
    if (!live)
        return;
    live->parameters().setValue(K::OriginalResolution, live->parameters().doubleValue(K::ResizedResolution));
    resetSizeCropAndName();
    if (m_sizeView)
        m_sizeView->UpdateFromNewUserSetting();
    UpdateWindowTitle();
}

void AmpliroDialog::OnNeutralSettingsLoaded()
{
    if (!liveFilter())
        return;
    resetSizeCropAndName();
    if (m_sizeView)
        m_sizeView->UpdateFromNewFactorySetting();
    UpdateWindowTitle();
}

void AmpliroDialog::nameCurrentImage(const QString &name, bool modified)
{
    GeneralFilter *live = liveFilter();
    if (!live)
        return;
    nameSet(live->parameters(), name);
    live->parameters().setValue(K::SettingModified, modified);
    storeLiveSetInCurrentPhoto();
    UpdateWindowTitle();
}

bool AmpliroDialog::UpdateForNewImageSelected(int old_index, int new_index)
{
    const ShowingPhoto showing(this);
    IHostAdapter *adapter = host();
    const bool alreadyShown = adapter && adapter->currentImageID() == new_index;
    if (!FilterWindow::UpdateForNewImageSelected(old_index, new_index))
        return false;
    GeneralFilter *live = liveFilter();
    if (!adapter || !live)
        return true;
    // A click on the thumbnail of the photo shown changes nothing: only
    // the first photo shown is named after its own size here.
    if (alreadyShown && adapter->supportsBatch() && !m_loadingNewImage)
        return true;
    FilterParameters parameters = adapter->parameters(new_index);
    QString name;
    if (parameters.contains(K::SettingModified))
        name = parameters.value(K::SettingName).toString();
    // Another photo is shown now (also where the strip names the one it
    // moved to after the photo shown was removed as both old and new).
    if ((old_index != new_index || !alreadyShown) && adapter->supportsBatch()) {
        if (name.isEmpty()) {
            name = originalSizeName();
            nameSet(parameters, name);
            parameters.setValue(K::SettingModified, false);
        }
    } else {
        name = originalSizeName();
        if (parameters.contains(K::SettingName))
            nameSet(parameters, name);
        emit initialImageLoad();
    }
    // The shown set carries the name as well: the photo and the controls
    // stay one.
    live->parameters().setValue(K::SettingName, parameters.value(K::SettingName));
    live->parameters().setValue(K::SettingCategory, parameters.value(K::SettingCategory));
    if (parameters.contains(K::SettingModified))
        live->parameters().setValue(K::SettingModified, parameters.value(K::SettingModified));
    adapter->setParameters(new_index, parameters);
    emit currentImageChanged();
    // The title names the photo now shown, as the box does.
    UpdateWindowTitle();
    return true;
}

void AmpliroDialog::BatchPasteOperation(FilterParameters p_PasteParameters)
{
    FilterWindow::BatchPasteOperation(p_PasteParameters);
    if (m_sizeView)
        m_sizeView->UpdateFromNewUserSetting();
    // The photo shown may have taken the copied set: the title and the
    // size preset box name what it holds now.
    UpdateWindowTitle();
}

void AmpliroDialog::ParametersFromHostLoaded()
{
    if (GeneralFilter *live = liveFilter()) {
        nameSet(live->parameters(), originalSizeName());
        storeLiveSetInCurrentPhoto();
    }
    UpdateWindowTitle();
}

void AmpliroDialog::ResetModifiedFlags()
{
    // The size view's reload after a load, a paste, a photo shown again or
    // an undo step changed what the fields show, not what the photo holds:
    // its name and mark are the load's or the step's, which the title and
    // the box show.
    UpdateWindowTitle();
}
