// The product window's answers to the filter window's questions: which
// changes redraw, what OK adds, where a run starts, what a new image gets.
#include "ui/window/AmpliroDialog.h"

#include "filter/GeneralFilter.h"
#include "params/ParameterKeys.h"
#include "platform/UserSettingsKeys.h"
#include "ui/controls/AmpliroPreferencesDialog.h"

#include <QSet>

namespace K = ParameterKey;

namespace {

// A new image derives its sizes from its own pixels.
void forgetSizes(FilterParameters &parameters)
{
    parameters.setValue(K::OriginalWidth, -1);
    parameters.setValue(K::OriginalHeight, -1);
    parameters.setValue(K::Width, -1.0);
    parameters.setValue(K::Height, -1.0);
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

QString AmpliroDialog::presetDisplayName(const QString &fallback) const
{
    return fallback;
}

const AmpliroSizeModel *AmpliroDialog::sizeViewModel() const
{
    return nullptr;
}
