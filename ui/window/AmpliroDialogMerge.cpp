// The batch merge: what the action under way gives each selected photo
// besides the one shown. The README's "Which size each photo gets" is the
// rule; in short:
//  - an edit of a value that is no size gives the photo that value;
//  - a size typed or the size view's reset gives a size (the box the fields
//    show, their percentages, or the photo's own size) by OutputSizeRule;
//    another unit, resolution or mode, and a swap, change each photo's own
//    size as the README says, once per edit;
//  - a setting or preset loaded, and a paste, give the values the setting
//    holds, and a size when it holds one;
//  - nothing else changes a photo's size or cut: a photo's cut is centred
//    anew on its point of interest when its output gets other proportions,
//    and kept while they stay.
#include "ui/window/AmpliroDialog.h"

#include "engine/pipeline/CenteredCropRectangle.h"
#include "filter/GeneralFilter.h"
#include "filter/OutputSizeRule.h"
#include "params/ParameterKeys.h"
#include "ui/controls/AmpliroSizeView.h"
#include "ui/controls/ImageSize.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace K = ParameterKey;

namespace {

// What a photo's size and cut are made of: given only by the actions that
// give a size, a unit, a resolution or a mode.
bool isSizeKey(int key)
{
    static const QSet<int> keys{K::Width,
                                K::Height,
                                K::WidthPercentage,
                                K::HeightPercentage,
                                K::OriginalWidth,
                                K::OriginalHeight,
                                K::OriginalResolution,
                                K::ResizeUnit,
                                K::ResizedResolution,
                                K::RetargetMethod,
                                K::AutoRotate,
                                K::WidthLastTouched,
                                K::CropLeft,
                                K::CropTop,
                                K::CropRight,
                                K::CropBottom,
                                K::SmartCropCenterX,
                                K::SmartCropCenterY,
                                K::DocumentSize,
                                K::SizeDisclosure};
    return keys.contains(key);
}

// Which setting the photo's set is, and whether it was changed since.
bool isSettingIdentity(int key)
{
    static const QSet<int> keys{K::SettingName,        K::SettingCategory,   K::SettingDescription,
                                K::IsUserSetting,      K::SettingModified,   K::LocalizedNames,
                                K::LocalizedCategories, K::LocalizedDescriptions};
    return keys.contains(key);
}

bool holdsCrop(const FilterParameters &set)
{
    return set.contains(K::CropLeft) && set.contains(K::CropTop) && set.contains(K::CropRight) &&
           set.contains(K::CropBottom);
}

// The output's sides as the render makes them: rounded to whole pixels.
QSize wholePixels(const QSizeF &size)
{
    return QSize(int(std::floor(size.width() + 0.5)), int(std::floor(size.height() + 0.5)));
}

// A percentage becomes pixels between 4 and 300000 per side, as the size
// fields keep it.
QSizeF keptInRange(const QSizeF &size, const SizeGiven &given)
{
    if (given.kind != SizeGiven::Percent)
        return size;
    const auto kept = [](double pixels) {
        return std::min(std::max(pixels, ImageSize::minimumPixels), ImageSize::maximumPixels);
    };
    return QSizeF(kept(size.width()), kept(size.height()));
}

// The output size a photo's set holds; a side of 0 or less is the photo's
// own.
QSizeF sizeHeld(const FilterParameters &set, const QSize &original)
{
    const auto side = [&](int key, int own) {
        const double value = set.doubleValue(key);
        return value > 0.0 ? value : double(own);
    };
    return QSizeF(side(K::Width, original.width()), side(K::Height, original.height()));
}

double resolutionOf(const FilterParameters &set)
{
    const double resolution = set.doubleValue(K::ResizedResolution);
    return resolution > 0.0 ? resolution : 300.0;
}

} // namespace

void AmpliroDialog::takeSizeAsIs(const FilterParameters &source, FilterParameters &target)
{
    // Without the photo's own size nothing can be worked out for it: it
    // takes the size and cut as they are, and is named after its own size,
    // which it cannot yet show.
    for (const int key : {int(K::Width), int(K::Height), int(K::WidthPercentage), int(K::HeightPercentage),
                          int(K::CropLeft), int(K::CropTop), int(K::CropRight), int(K::CropBottom)})
        if (source.contains(key))
            target.setValue(key, source.value(key));
    nameSet(target, originalSizeName());
}

QSize AmpliroDialog::originalSizeOf(int imageId, FilterParameters &target)
{
    int width = target.contains(K::OriginalWidth) ? target.intValue(K::OriginalWidth) : -1;
    int height = target.contains(K::OriginalHeight) ? target.intValue(K::OriginalHeight) : -1;
    if (width > 0 && height > 0)
        return QSize(width, height);
    const auto known = m_originalSizes.constFind(imageId);
    if (known != m_originalSizes.cend())
        return QSize(known->first, known->second);
    IHostAdapter *adapter = host();
    PixelLayout layout;
    // Read once per image and window: the size goes into the cache.
    if (adapter && adapter->supportsBatch())
        if (const auto image = loadBatchImage(imageId, layout)) {
            m_originalSizes.insert(imageId, qMakePair(image->width(), image->height()));
            return QSize(image->width(), image->height());
        }
    return QSize();
}

void AmpliroDialog::placeSize(FilterParameters &photo, const FilterParameters &before, const QSizeF &size,
                              int imageId, const QSize &original, const QRectF *offeredCrop)
{
    photo.setValue(K::OriginalWidth, original.width());
    photo.setValue(K::OriginalHeight, original.height());
    photo.setValue(K::Width, size.width());
    photo.setValue(K::Height, size.height());
    // The percentages say the same size as the pixels, relative to the
    // photo's own: shown in percent it shows its own size.
    photo.setValue(K::WidthPercentage, size.width() / original.width() * 100.0);
    photo.setValue(K::HeightPercentage, size.height() / original.height() * 100.0);

    // The crop has the output's proportions: one offered by a setting that
    // has them, or the photo's own while it has them, else the largest of
    // those proportions centred on the point of interest.
    const QSize output = wholePixels(size);
    QRectF crop(0.0, 0.0, 1.0, 1.0);
    if (offeredCrop && cropFitsOutput(*offeredCrop, original, size)) {
        crop = *offeredCrop;
    } else if (!holdsCrop(before) || !cropFitsOutput(cropOf(before), original, size)) {
        const QPointF centre = InterestCenterForImage(imageId, photo);
        crop = CenteredCropRectangle(original.width(), original.height(), output.width(), output.height(), centre);
    } else {
        crop = cropOf(before);
    }
    storeCrop(photo, crop);
}

void AmpliroDialog::TransferParametersToImage(const FilterParameters &source, FilterParameters &target,
                                              int imageId)
{
    const BatchChange &change = batchChange();
    if (change.kind == BatchChange::Edit) {
        const SizeEdit edit = m_sizeView ? m_sizeView->editUnderWay() : SizeEdit();
        if (edit.kind != SizeEdit::None) {
            // One edit reports several values; each photo takes it once.
            if (m_sizeEditsTaken.value(imageId, 0) != edit.serial) {
                m_sizeEditsTaken.insert(imageId, edit.serial);
                takeSizeEdit(edit, source, target, imageId);
            }
        } else if (change.key == K::RetargetMethod) {
            takeMode(source.intValue(K::RetargetMethod), target, imageId);
        } else if (!isSizeKey(change.key) && !isSettingIdentity(change.key) && source.contains(change.key) &&
                   !(target.contains(change.key) && target.value(change.key) == source.value(change.key))) {
            target.setValue(change.key, source.value(change.key));
            markEdited(target, imageId);
        }
        return;
    }
    takeSetting(change, source, target, imageId);
    // A setting, a preset or a set pasted unmodified is what the photo's
    // mark compares with from now on; one pasted modified stays marked.
    if (target.boolValue(K::SettingModified))
        forgetSettingOf(imageId);
    else
        noteSettingOf(imageId, target);
}

void AmpliroDialog::markEdited(FilterParameters &target, int imageId)
{
    // Marked while the photo shows other values than its setting did.
    target.setValue(K::SettingModified, differsFromItsSetting(imageId, target));
}

void AmpliroDialog::takeSizeEdit(const SizeEdit &edit, const FilterParameters &source, FilterParameters &target,
                                 int imageId)
{
    const FilterParameters before = target;
    const QSize original = originalSizeOf(imageId, target);
    if (original.isEmpty()) {
        takeSizeAsIs(source, target);
        return;
    }
    const int mode = target.intValue(K::RetargetMethod);
    QSizeF size = sizeHeld(before, original);
    switch (edit.kind) {
    case SizeEdit::None:
        return;
    case SizeEdit::Given:
        size = keptInRange(OutputSizeRule::sizeForPhoto(edit.given, mode, original), edit.given);
        if (edit.given.kind != SizeGiven::OwnSize) {
            // A box in a print unit is a print size at the resolution the
            // fields show.
            target.setValue(K::ResizedResolution, source.value(K::ResizedResolution));
            target.setValue(K::ResizeUnit, source.value(K::ResizeUnit));
            target.setValue(K::AutoRotate, false);
        }
        // Each photo keeps the preset it refers to: a size typed is no
        // preset's, and the reference of the photo shown names its own.
        break;
    case SizeEdit::Unit:
        target.setValue(K::ResizeUnit, edit.unit);
        break;
    case SizeEdit::Resolution:
        if (edit.keepPrintSize)
            size *= edit.resolutionPpi / resolutionOf(before);
        target.setValue(K::ResizedResolution, edit.resolutionPpi);
        break;
    case SizeEdit::Swap:
        size = OutputSizeRule::fittedToMode(size.transposed(), mode, original);
        target.setValue(K::AutoRotate, false);
        break;
    }
    placeSize(target, before, size, imageId, original, nullptr);
    if (!(target == before))
        markEdited(target, imageId);
}

void AmpliroDialog::takeMode(int mode, FilterParameters &target, int imageId)
{
    if (target.contains(K::RetargetMethod) && target.intValue(K::RetargetMethod) == mode)
        return;
    const FilterParameters before = target;
    target.setValue(K::RetargetMethod, mode);
    const QSize original = originalSizeOf(imageId, target);
    if (!original.isEmpty())
        placeSize(target, before, OutputSizeRule::fittedToMode(sizeHeld(before, original), mode, original),
                  imageId, original, nullptr);
    markEdited(target, imageId);
}

void AmpliroDialog::takeSetting(const BatchChange &change, const FilterParameters &source, FilterParameters &target,
                                int imageId)
{
    // A load whose values were not read gives what the set in use holds
    // but no size: nothing says which size it asked for.
    const FilterParameters &setting = change.settingKnown ? change.setting : source;
    const FilterParameters before = target;
    for (auto it = setting.values().cbegin(); it != setting.values().cend(); ++it)
        if (!isSizeKey(it.key()) && !isSettingIdentity(it.key()) && source.contains(it.key()))
            target.setValue(it.key(), source.value(it.key()));
    for (auto it = source.values().cbegin(); it != source.values().cend(); ++it)
        if (isSettingIdentity(it.key()))
            target.setValue(it.key(), it.value());

    const QSize original = originalSizeOf(imageId, target);
    if (original.isEmpty()) {
        takeSizeAsIs(source, target);
        return;
    }
    // A side the setting does not hold is the photo's own, as the photo
    // shown keeps its own; so is Auto Rotate.
    FilterParameters fallback = source;
    for (const int key : {int(K::Width), int(K::Height), int(K::WidthPercentage), int(K::HeightPercentage),
                          int(K::AutoRotate)}) {
        if (before.contains(key))
            fallback.setValue(key, before.value(key));
        else
            fallback.remove(key);
    }
    SizeGiven given;
    const bool givesSize = change.settingKnown && OutputSizeRule::sizeGivenBy(setting, fallback, given);
    int mode = before.intValue(K::RetargetMethod);
    if (setting.contains(K::RetargetMethod))
        mode = source.intValue(K::RetargetMethod);
    target.setValue(K::RetargetMethod, mode);
    if (setting.contains(K::ResizeUnit))
        target.setValue(K::ResizeUnit, source.value(K::ResizeUnit));
    // A shipped setting keeps each photo's resolution and its own print
    // size; one of the user's brings its resolution.
    const int unit = target.intValue(K::ResizeUnit);
    const bool printUnit = unit != 0 && unit != 1;
    const bool shipped = change.kind == BatchChange::Load && !change.userSetting;
    if (setting.contains(K::ResizedResolution) && setting.doubleValue(K::ResizedResolution) > 0.0) {
        if (shipped) {
            if (given.kind == SizeGiven::Box && printUnit) {
                const double scale = resolutionOf(before) / setting.doubleValue(K::ResizedResolution);
                given.width *= scale;
                given.height *= scale;
            }
        } else {
            target.setValue(K::ResizedResolution, setting.value(K::ResizedResolution));
        }
    }

    QSizeF size = sizeHeld(before, original);
    if (givesSize) {
        target.setValue(K::AutoRotate, given.autoRotate);
        size = keptInRange(OutputSizeRule::sizeForPhoto(given, mode, original), given);
        if (source.contains(K::DocumentSize))
            target.setValue(K::DocumentSize, source.value(K::DocumentSize));
    } else {
        size = OutputSizeRule::fittedToMode(size, mode, original);
    }
    const QRectF offered = cropOf(setting);
    placeSize(target, before, size, imageId, original, holdsCrop(setting) ? &offered : nullptr);
}
