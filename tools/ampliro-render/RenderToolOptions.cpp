// Command line of ampliro-render: options, parameter values by their
// registered types, and the size request as parameters.
#include "RenderToolOptions.h"

#include "app/RenderSetting.h"
#include "engine/pipeline/CenteredCropRectangle.h"
#include "filter/ParameterRegistry.h"
#include "filter/SettingLimits.h"
#include "platform/FileNameCodec.h"

#include <cmath>
#include <cstdint>
#include <limits>

// Turns the command line into a RenderToolOptions, and that request into filter parameters.
// parseRenderToolArguments walks the arguments once and stops at the first fault, leaving its
// message in error. requestedOutputSize then resolves the factor or the sides against the input's
// size, and applyRenderRequest writes sizes and crop into the parameter set. A scale, width or
// height of 0 means "not given" throughout, which is why the parser refuses 0 as a typed value.
// The input's sides must be above 0, since both later steps divide by them.
QString renderToolUsage()
{
    return QStringLiteral(
        "Usage: ampliro-render INPUT OUTPUT SIZE [--param KEY=VALUE]... [--setting FILE] [--seed N]\n"
        "\n"
        "Enlarges or reduces INPUT (JPEG, TIFF or PNG) and writes OUTPUT, whose\n"
        "format follows its suffix (.jpg, .jpeg, .tif, .tiff, .png).\n"
        "\n"
        "SIZE is one of:\n"
        "  --scale F             both sides times F\n"
        "  --width W             W pixels wide, the height keeping the input's aspect\n"
        "  --height H            H pixels high, the width keeping the input's aspect\n"
        "  --width W --height H  exactly W x H; the input is cropped centrally to that\n"
        "                        aspect, never stretched\n"
        "\n"
        "  --setting FILE        parameters from a setting file (.f1s) over the defaults\n"
        "  --param KEY=VALUE     one parameter by its four-character key, after the\n"
        "                        setting file; e.g. Ssgr=0 (no grain), SSha=0 (no\n"
        "                        sharpening), Ssar=50 (JPEG repair). The size and crop\n"
        "                        keys come from SIZE.\n"
        "  --seed N              seed of the film grain (default 1)\n"
        "  --                    ends the options: the arguments after it are files\n"
        "\n"
        "INPUT must be a regular file (a link to one will do); OUTPUT must not exist\n"
        "or be one: a pipe, a device or a link to one is refused before any work.\n"
        "\n"
        "Exit status: 0 done, 1 the render or the writing failed, 2 usage error or an\n"
        "unreadable input.\n");
}

bool parameterKeyFromText(const QString &text, int &key)
{
    if (text.size() != 4)
        return false;
    // Unsigned, so that shifting a character of 0x80 or above into the top byte is well defined.
    std::uint32_t k = 0;
    for (const QChar c : text) {
        // A code above 0xff would spill into the neighbouring byte of the key; control characters
        // are refused too.
        if (c.unicode() > 0xff || c.unicode() < 0x20)
            return false;
        // Earlier characters move up one byte each time: "Ssgr" is 53 73 67 72 in hex and becomes
        // 0x53736772.
        k = (k << 8) | std::uint32_t(c.unicode());
    }
    // Written only on success; a refused text leaves the caller's key as it was.
    key = int(k);
    return true;
}

namespace {

// The registered type of the key decides both how the text is read and which type the QVariant
// holds. On false, value is left untouched.
bool convertParameterValue(int key, const QString &text, QVariant &value)
{
    bool ok = false;
    switch (parameterType(key)) {
    case ParameterTypeBool: {
        const QString t = text.trimmed().toLower();
        if (t == QLatin1String("true") || t == QLatin1String("yes") || t == QLatin1String("on") ||
            t == QLatin1String("1"))
            value = true;
        else if (t == QLatin1String("false") || t == QLatin1String("no") || t == QLatin1String("off") ||
                 t == QLatin1String("0"))
            value = false;
        else
            return false;
        return true;
    }
    case ParameterTypeInt: {
        const int v = text.trimmed().toInt(&ok);
        if (ok)
            value = v;
        return ok;
    }
    case ParameterTypeDouble: {
        const double v = text.trimmed().toDouble(&ok);
        if (ok && std::isfinite(v))
            value = v;
        return ok && std::isfinite(v);
    }
    case ParameterTypeString:
        // Not trimmed, unlike the other types: spaces at the ends belong to the string.
        value = text;
        return true;
    default:
        return false;
    }
}

// The value of an option given as "--name value" or "--name=value".
bool takeValue(const QStringList &arguments, int &i, const QString &name, QString &value, QString &error)
{
    const QString &a = arguments.at(i);
    if (a.startsWith(name + QLatin1Char('='))) {
        // Only the name and the first '=' are cut off, so "--param=Ssgr=0" yields "Ssgr=0";
        // "--setting=" yields an empty value and still succeeds.
        value = a.mid(name.size() + 1);
        return true;
    }
    if (i + 1 >= arguments.size()) {
        error = QStringLiteral("%1 needs a value").arg(name);
        return false;
    }
    // Moves the caller's index onto the value, so that its loop steps past it. The value is taken
    // whatever it looks like, even when it begins with two dashes.
    value = arguments.at(++i);
    return true;
}

bool isOption(const QString &a, const QString &name)
{
    // The name must be whole or followed by '=': "--widths" does not match "--width" and ends up
    // as an unknown option.
    return a == name || a.startsWith(name + QLatin1Char('='));
}

bool positiveSide(const QString &name, const QString &text, int &side, QString &error)
{
    bool ok = false;
    // side is overwritten even when the text is refused. toInt also fails for "12.5" and for
    // numbers beyond an int.
    side = text.toInt(&ok);
    if (!ok || side < 1) {
        error = QStringLiteral("%1 wants a whole number of pixels of at least 1, not '%2'").arg(name, shownText(text));
        return false;
    }
    return true;
}

int roundedSide(double v)
{
    // Halves go up: 2.5 gives 3, while 0.3 gives 0 and is raised to 1. The caller must have
    // checked that the result fits an int, as the cast does not.
    const double r = std::floor(v + 0.5);
    return r < 1.0 ? 1 : int(r);
}

} // namespace

bool parseRenderToolArguments(const QStringList &arguments, RenderToolOptions &options, QString &error)
{
    QStringList positional;
    bool optionsEnded = false;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments.at(i);
        QString value;
        // Tested before every option, so that after "--" even "-h" is taken as a file name.
        if (optionsEnded) {
            positional.append(a);
        } else if (a == QLatin1String("--")) {
            optionsEnded = true;
        } else if (a == QLatin1String("-h") || a == QLatin1String("--help")) {
            // Returns before the checks on files and size, so "--help" needs nothing beside it; a
            // fault in an earlier argument is still reported first.
            options.help = true;
            return true;
        } else if (isOption(a, QStringLiteral("--scale"))) {
            if (!takeValue(arguments, i, QStringLiteral("--scale"), value, error))
                return false;
            bool ok = false;
            options.scale = value.toDouble(&ok);
            if (!ok || !std::isfinite(options.scale) || options.scale <= 0.0) {
                error = QStringLiteral("--scale wants a factor above 0, not '%1'").arg(shownText(value));
                return false;
            }
        } else if (isOption(a, QStringLiteral("--width"))) {
            if (!takeValue(arguments, i, QStringLiteral("--width"), value, error) ||
                !positiveSide(QStringLiteral("--width"), value, options.width, error))
                return false;
        } else if (isOption(a, QStringLiteral("--height"))) {
            if (!takeValue(arguments, i, QStringLiteral("--height"), value, error) ||
                !positiveSide(QStringLiteral("--height"), value, options.height, error))
                return false;
        } else if (isOption(a, QStringLiteral("--setting"))) {
            if (!takeValue(arguments, i, QStringLiteral("--setting"), value, error))
                return false;
            options.settingPath = value;
        } else if (isOption(a, QStringLiteral("--seed"))) {
            if (!takeValue(arguments, i, QStringLiteral("--seed"), value, error))
                return false;
            bool ok = false;
            options.seed = value.toInt(&ok);
            if (!ok) {
                error = QStringLiteral("--seed wants a whole number, not '%1'").arg(shownText(value));
                return false;
            }
        } else if (isOption(a, QStringLiteral("--param"))) {
            if (!takeValue(arguments, i, QStringLiteral("--param"), value, error))
                return false;
            // The first '=' separates key and value, so the value may contain more of them but the
            // key cannot contain one.
            const int eq = value.indexOf(QLatin1Char('='));
            int key = 0;
            if (eq < 0 || !parameterKeyFromText(value.left(eq), key)) {
                error = QStringLiteral("--param wants KEY=VALUE with a four-character key, not '%1'").arg(shownText(value));
                return false;
            }
            // Tells an unknown key apart from a bad value, which conversion would otherwise report
            // for both.
            if (parameterType(key) == ParameterTypeNone) {
                error = QStringLiteral("--param: '%1' is not a parameter of the filter").arg(shownText(value.left(eq)));
                return false;
            }
            // The value is quoted as it was typed, as a setting file's is.
            const QString typed = value.mid(eq + 1);
            QVariant v;
            if (!convertParameterValue(key, typed, v)) {
                error = QStringLiteral("--param: %1 is not a valid value for %2")
                            .arg(quotedSettingValue(typed), shownText(value.left(eq)));
                return false;
            }
            const QString problem = renderValueProblem(key, v, typed);
            if (!problem.isEmpty()) {
                error = QStringLiteral("--param: %1").arg(problem);
                return false;
            }
            // Repeated keys are all kept, in the order typed, whereas a repeated --width or --seed
            // overwrites the earlier one.
            options.parameters.append(qMakePair(key, v));
        } else if (a.startsWith(QLatin1String("--")) && a.size() > 2) {
            error = QStringLiteral("unknown option '%1'").arg(shownText(a));
            return false;
        } else {
            // An argument with a single dash, such as "-x", also lands here and counts as a file.
            positional.append(a);
        }
    }

    if (positional.size() != 2) {
        error = positional.size() < 2 ? QStringLiteral("an input and an output file are needed")
                                      : QStringLiteral("unexpected argument '%1'").arg(shownText(positional.at(2)));
        return false;
    }
    options.inputPath = positional.at(0);
    options.outputPath = positional.at(1);
    // Checked after the loop because the options may come in any order.
    if (options.scale > 0.0 && (options.width > 0 || options.height > 0)) {
        error = QStringLiteral("--scale cannot be combined with --width or --height");
        return false;
    }
    if (!(options.scale > 0.0) && options.width <= 0 && options.height <= 0) {
        error = QStringLiteral("a size is needed: --scale, --width or --height");
        return false;
    }
    return true;
}

bool requestedOutputSize(const RenderToolOptions &options, int inputWidth, int inputHeight, int &width,
                         int &height)
{
    // Doubles, since the product of two sides could overflow an int.
    const double w = inputWidth;
    const double h = inputHeight;
    double ow = options.width;
    double oh = options.height;
    if (options.scale > 0.0) {
        ow = w * options.scale;
        oh = h * options.scale;
    } else if (options.width > 0 && options.height <= 0) {
        // An input of 4000 x 3000 with --width 1000 gives 3000 * 1000 / 4000 = 750.
        oh = h * ow / w;
    } else if (options.height > 0 && options.width <= 0) {
        ow = w * oh / h;
    }
    const double limit = double(std::numeric_limits<int>::max());
    // The same 0.5 that roundedSide adds is counted here, which keeps its cast in range. Written
    // as a negated "less than" so that NaN is refused as well; width and height then stay unset.
    if (!(ow + 0.5 < limit) || !(oh + 0.5 < limit))
        return false;
    // Each side is rounded on its own: 101 pixels at a scale of 1.5 are 151.5 and become 152.
    width = roundedSide(ow);
    height = roundedSide(oh);
    return true;
}

void applyRenderRequest(FilterParameters &parameters, int inputWidth, int inputHeight, int width, int height,
                        bool cropToAspect)
{
    namespace K = ParameterKey;
    parameters.setValue(K::OriginalWidth, inputWidth);
    parameters.setValue(K::OriginalHeight, inputHeight);
    parameters.setValue(K::Width, double(width));
    parameters.setValue(K::Height, double(height));
    // Derived from the rounded side and not from the factor asked for: 152 from 101 is about 150.5
    // percent, not 150. Starting with 100.0 keeps the arithmetic in doubles.
    parameters.setValue(K::WidthPercentage, 100.0 * width / inputWidth);
    parameters.setValue(K::HeightPercentage, 100.0 * height / inputHeight);
    // Set for every request; with the whole image as crop, the method has nothing to cut.
    parameters.setValue(K::RetargetMethod, RetargetMethod::CropAndResize);

    // Only an exact size asks for another aspect; a side computed from the
    // input's aspect differs from it by rounding alone, which must not cut a
    // sliver off the image.
    const QRectF crop = cropToAspect
                            ? CenteredCropRectangle(inputWidth, inputHeight, width, height, QPointF(0.5, 0.5))
                            : QRectF(0.0, 0.0, 1.0, 1.0);
    // The crop is stored as edges in fractions of the input, not as a position and an extent. For
    // 4000 x 3000 cropped to a square, the central 3000 columns give left 0.125 and right 0.125 +
    // 0.75 = 0.875, with top 0 and bottom 1.
    parameters.setValue(K::CropLeft, crop.left());
    parameters.setValue(K::CropTop, crop.top());
    parameters.setValue(K::CropRight, crop.left() + crop.width());
    parameters.setValue(K::CropBottom, crop.top() + crop.height());
}
