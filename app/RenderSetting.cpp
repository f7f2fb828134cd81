// Reading a setting for a render, and its size for one image.
#include "app/RenderSetting.h"

#include "params/FilterParameters.h"
#include "params/ParameterKeys.h"
#include "engine/pipeline/CenteredCropRectangle.h"
#include "engine/pipeline/InterestCenter.h"
#include "filter/OutputSizeRule.h"
#include "filter/ParameterRegistry.h"
#include "filter/SettingDocument.h"
#include "filter/SettingLimits.h"
#include "platform/FileIdentity.h"
#include "platform/FileNameCodec.h"
#include "platform/UserSettingsKeys.h"

#include <QVariant>

#include <cerrno>
#include <cmath>

bool readRenderSetting(const QString &path, FilterParameters &parameters, QString &error,
                       QMap<int, QString> *written)
{
    // Read on its own first: a refused document changes nothing, so only a
    // set that gained parameters tells an accepted one (whose missing
    // language entries alone make the reader answer false). The file is
    // opened once, and what is read is what that open checked.
    FilterParameters read;
    const int emptyCount = read.count();
    SettingValueTexts texts;
    SettingFileProblem unreadable;
    if (!readSettingParameters(path, read, &texts, &unreadable) && read.count() <= emptyCount) {
        const QString why = unreadable.isEmpty()                ? QStringLiteral("not a setting document")
                            : unreadable.systemError == ENOENT ? QStringLiteral("no such file")
                                                               : unreadable.text();
        error = QStringLiteral("cannot read setting '%1': %2").arg(shownFileName(path), why);
        return false;
    }
    // A value no render can use would otherwise fall back to a default
    // somewhere below (a size of 0 to the image's own size) and the photo
    // would be saved over itself as something nobody asked for; a value the
    // window's fields would not take is refused as the window refuses it.
    const QString problem = settingProblem(read, texts);
    if (!problem.isEmpty()) {
        error = QStringLiteral("cannot use setting '%1': %2").arg(shownFileName(path), problem);
        return false;
    }
    parameters.merge(read);
    if (written)
        *written = texts.read;
    return true;
}

QString renderValueProblem(int key, const QVariant &value, const QString &written)
{
    namespace K = ParameterKey;
    const QString problem = parameterValueProblem(key, value, written);
    if (!problem.isEmpty())
        return problem;
    const bool percent = key == K::WidthPercentage || key == K::HeightPercentage;
    const bool side = key == K::Width || key == K::Height;
    if (!percent && !side)
        return QString();
    bool ok = false;
    const double v = value.toDouble(&ok);
    const QString shown = QStringLiteral("%1 is %2").arg(parameterKeyText(key), quotedSettingValue(value, written));
    if (!ok || !std::isfinite(v))
        return shown + QStringLiteral(", not a number");
    if (percent && !(v > 0.0))
        return shown + QStringLiteral(", not a size above 0 percent");
    if (side && !(v >= 1.0) && v != -1.0)
        return shown + QStringLiteral(", not a size of at least 1 pixel (or -1 for the image's own)");
    return QString();
}

QString renderParameterProblem(const FilterParameters &parameters)
{
    const auto &values = parameters.values();
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const QString problem = renderValueProblem(it.key(), it.value());
        if (!problem.isEmpty())
            return problem;
    }
    return QString();
}

void applySettingSizeToImage(FilterParameters &parameters, int width, int height)
{
    namespace K = ParameterKey;
    parameters.setValue(K::OriginalWidth, width);
    parameters.setValue(K::OriginalHeight, height);
    SizeGiven given;
    if (!OutputSizeRule::sizeGivenBy(parameters, parameters, given))
        given.kind = SizeGiven::OwnSize;
    const int mode = parameters.intValue(K::RetargetMethod);
    const QSizeF size = OutputSizeRule::sizeForPhoto(given, mode, QSize(width, height));
    parameters.setValue(K::Width, size.width());
    parameters.setValue(K::Height, size.height());
    if (width > 0 && height > 0) {
        parameters.setValue(K::WidthPercentage, size.width() / width * 100.0);
        parameters.setValue(K::HeightPercentage, size.height() / height * 100.0);
    }
}

bool applySettingCutToImage(FilterParameters &parameters, const BFImageBuffer &image, const PixelLayout &layout)
{
    namespace K = ParameterKey;
    const int width = parameters.intValue(K::OriginalWidth);
    const int height = parameters.intValue(K::OriginalHeight);
    const QSizeF size(parameters.doubleValue(K::Width), parameters.doubleValue(K::Height));
    if (parameters.intValue(K::RetargetMethod) != RetargetMethod::CropAndResize || width < 1 || height < 1)
        return false;
    // The crop a setting brings was drawn on another picture: kept only
    // when it has the output's proportions here.
    if (cropFitsOutput(cropOf(parameters), QSize(width, height), size))
        return false;
    InterestCenter centre;
    if (UserSettingsKeys::read(UserSettingsKeys::CropMode).toInt() == 0)
        centre = photoInterestCenter(image, layout);
    const QRectF crop = CenteredCropRectangle(width, height, int(std::floor(size.width() + 0.5)),
                                              int(std::floor(size.height() + 0.5)), QPointF(centre.x, centre.y));
    parameters.setValue(K::CropLeft, crop.left());
    parameters.setValue(K::CropTop, crop.top());
    parameters.setValue(K::CropRight, crop.left() + crop.width());
    parameters.setValue(K::CropBottom, crop.top() + crop.height());
    return true;
}
