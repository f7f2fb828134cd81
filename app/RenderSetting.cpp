// Reading a setting for a render, and its size for one image.
#include "app/RenderSetting.h"

#include "params/FilterParameters.h"
#include "params/ParameterKeys.h"
#include "filter/SettingDocument.h"

#include <QFileInfo>

namespace {

// Value of 'SSru' for sizes in percent of the original.
constexpr int percentUnit = 1;

} // namespace

bool readRenderSetting(const QString &path, FilterParameters &parameters, QString &error)
{
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable()) {
        error = QStringLiteral("cannot read setting '%1': no such file").arg(path);
        return false;
    }
    // Read on its own first: a refused document changes nothing, so only a
    // set that gained parameters tells an accepted one (whose missing
    // language entries alone make the reader answer false).
    FilterParameters read;
    const int emptyCount = read.count();
    if (!readSettingParameters(path, read) && read.count() <= emptyCount) {
        error = QStringLiteral("cannot read setting '%1': not a setting document").arg(path);
        return false;
    }
    parameters.merge(read);
    return true;
}

void applySettingSizeToImage(FilterParameters &parameters, int width, int height)
{
    namespace K = ParameterKey;
    parameters.setValue(K::OriginalWidth, width);
    parameters.setValue(K::OriginalHeight, height);
    if (parameters.intValue(K::ResizeUnit) != percentUnit)
        return;
    parameters.setValue(K::Width, width * parameters.doubleValue(K::WidthPercentage) / 100.0);
    parameters.setValue(K::Height, height * parameters.doubleValue(K::HeightPercentage) / 100.0);
}
