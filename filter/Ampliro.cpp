// The product filter.
#include "filter/Ampliro.h"

#include "params/ParameterKeys.h"
#include "filter/ParameterRegistry.h"
#include "platform/AppDataPaths.h"

#include <QDir>

#include <cmath>
#include <limits>

namespace {

// Carried in every default set; nothing reads it.
constexpr int ShhhhhhhDefault = fourCC("hush");

// Output sides are rounded to the nearest pixel; values no image can have
// (not a number, beyond the int range) must not reach the conversion.
int roundToSide(double v)
{
    // Only a NaN differs from itself; it becomes 0.
    if (!(v == v))
        return 0;
    // Halves go up, also below zero: 2.5 gives 3 and -2.5 gives -2.
    const double r = std::floor(v + 0.5);
    // Both int limits are exact in a double, so the comparisons are exact too. Converting a value
    // outside the range would be undefined behaviour.
    if (r >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (r <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(r);
}

// The previous version's amounts ran from 0 to 50.
int doubledAmount(double v)
{
    double r = std::floor(2.0 * v + 0.5);
    // The negated comparison catches NaN as well as negative values, and both end as 0.
    if (!(r >= 0.0))
        r = 0.0;
    // An old amount above 50 would leave the new scale: 60 doubles to 120 and is held at 100.
    if (r > 100.0)
        r = 100.0;
    return int(r);
}

} // namespace

// The 8-bit pipeline is built first, when the 16-bit one does not exist yet, so its constructor
// may keep the filter pointer but must not reach for the other pipeline through it.
Ampliro::Ampliro() : m_pipeline8(this), m_pipeline16(this)
{
}

Ampliro::~Ampliro() = default;

int Ampliro::hostOutputMode() const
{
    return 4;
}

void Ampliro::fillDefaults(FilterParameters &set) const
{
    // Emptied first, so that no key from the caller's earlier set survives beside the defaults.
    set.clear();
    Filter::fillDefaults(set);
}

void Ampliro::inputRegionForOutput(const Rect &output, const FilterParameters &, Rect &input) const
{
    // Every output pixel may depend on the whole image (analysis, crop).
    input = output.expanded(1000000);
}

bool Ampliro::changesImageSize() const
{
    return true;
}

void Ampliro::outputSize(int renderMode, const FilterParameters &parameters, const QSize &input,
                         QSize &output) const
{
    double w = parameters.doubleValue(ParameterKey::Width);
    double h = parameters.doubleValue(ParameterKey::Height);
    // The registered default of -1 means that no side was asked for, and the input's own side is
    // used. The negated test sends zero and NaN the same way.
    if (!(w > 0.0))
        w = input.width();
    if (!(h > 0.0))
        h = input.height();

    // In crop-and-resize mode the preview shows the whole image at the scale
    // at which its crop box comes out at the requested size.
    if (renderMode == 1 || renderMode == 2) {
        // A copy, because convert() changes the variant in place and the caller's set is const. A
        // missing or unconvertible method skips the whole block and keeps the size found above.
        QVariant method = parameters.value(ParameterKey::RetargetMethod);
        if (method.isValid() && method.convert(QMetaType::Int) &&
            method.toInt() == RetargetMethod::CropAndResize) {
            const double l = parameters.doubleValue(ParameterKey::CropLeft);
            const double t = parameters.doubleValue(ParameterKey::CropTop);
            const double r = parameters.doubleValue(ParameterKey::CropRight);
            const double b = parameters.doubleValue(ParameterKey::CropBottom);
            const double cw = r - l;
            const double ch = b - t;
            // An empty or inverted crop box leaves the size unscaled; this also keeps the division
            // below away from zero.
            if (cw > 0.0 && ch > 0.0) {
                const double s = 1.0 / std::max(cw, ch);
                w = w * s;
                h = h * s;
            }
            // The larger side is kept and the other recomputed from the input's proportions. An
            // input side below 1 gives 0 instead of a division by zero.
            if (w >= h)
                h = input.width() < 1 ? 0.0 : double(input.height()) * w / double(input.width());
            else
                w = input.height() < 1 ? 0.0 : double(input.width()) * h / double(input.height());
        }
    }
    output = QSize(roundToSide(w), roundToSide(h));
}

const char *Ampliro::fullName() const
{
    return "Brindle Fox Ampliro 3";
}

void Ampliro::registerParameters()
{
    namespace K = ParameterKey;
    // One parameter per row, so adding one means adding a row here and, if its values are limited,
    // a range further down.
    struct Row
    {
        int key;
        int type;
        // The literal decides the type held by the variant, so it has to agree with the type
        // column: a double parameter takes 300.0, not 300.
        QVariant defaultValue;
        const char *displayName;
        // Marks values that belong to one run or one image; they get DoNotSaveFlag once
        // registered.
        bool neverSaved;
    };
    const Row rows[] = {
        {K::RenderRun, ParameterTypeBool, false, "Render Run", true},
        {K::AutoRotate, ParameterTypeBool, true, "Auto Rotate", false},
        {K::Scripted, ParameterTypeBool, false, "Scripted", true},
        {K::ValidHostParameters, ParameterTypeBool, false, "Valid PS parameters", true},
        {K::DuplicateImage, ParameterTypeBool, true, "Duplicate Image", true},
        {K::Shhhhhhh, ParameterTypeInt, ShhhhhhhDefault, "Shhhhhhh", true},
        {K::OriginalWidth, ParameterTypeInt, -1, "Original Width", true},
        {K::OriginalHeight, ParameterTypeInt, -1, "Original Height", true},
        {K::OriginalResolution, ParameterTypeDouble, 300.0, "Original Resolution", true},
        {K::WidthLastTouched, ParameterTypeBool, true, "Width Last touched", false},
        {K::RetargetMethod, ParameterTypeInt, RetargetMethod::CropAndResize, "Retarget Method", false},
        {K::Width, ParameterTypeDouble, -1.0, "Width", false},
        {K::Height, ParameterTypeDouble, -1.0, "Height", false},
        {K::ResizedResolution, ParameterTypeDouble, 300.0, "Resized Resolution", false},
        {K::ResizeUnit, ParameterTypeInt, 0, "Resize Unit", false},
        {K::HeightPercentage, ParameterTypeDouble, 100.0, "Resized Height Percentage", false},
        {K::WidthPercentage, ParameterTypeDouble, 100.0, "Resized Width Percentage", false},
        {K::SharpenAmount, ParameterTypeInt, 25, "Sharpen Amount", false},
        {K::GrainAmount, ParameterTypeInt, 15, "Grain Amount", false},
        {K::TextureAmount, ParameterTypeInt, 50, "Texture Amount", false},
        {K::JpegRepairAmount, ParameterTypeInt, 0, "JPEG Repair Amount", false},
        {K::OutputSharpeningRadius, ParameterTypeDouble, 0.85, "Output Sharpening Radius", false},
        {K::OutputSharpeningMethod, ParameterTypeInt, 1, "Output Sharpening Method", false},
        {K::OutputSharpeningAmount, ParameterTypeInt, 0, "Output Sharpening Amount", false},
        {K::DocumentSize, ParameterTypeString, QStringLiteral("Factory: Default"), "document size", false},
        {K::SizeDisclosure, ParameterTypeBool, false, "size disclosure", false},
        {K::SmartCropCenterX, ParameterTypeDouble, -1.0, "Smart Crop Center X", true},
        {K::SmartCropCenterY, ParameterTypeDouble, -1.0, "Smart Crop Center Y", true},
    };
    for (const Row &row : rows) {
        // Registration comes before the flag and the ranges, which refer to the key.
        registerParameter(row.key, row.type, row.defaultValue, QString::fromLatin1(row.displayName));
        if (row.neverSaved)
            addParameterFlag(row.key, DoNotSaveFlag);
    }
    // What the controls offer and the render is made for; the output size
    // keys depend on the unit and the image and have no fixed range.
    for (const int key : {K::SharpenAmount, K::GrainAmount, K::TextureAmount, K::JpegRepairAmount})
        registerParameterRange(key, 0.0, 100.0);
    // These bounds match the indices that readSettingXml translates the old codes into: 0 to 5 for
    // the method, 0 to 2 for the amount. A new choice needs the bound raised.
    registerParameterRange(K::OutputSharpeningMethod, 0.0, 5.0);
    registerParameterRange(K::OutputSharpeningAmount, 0.0, 2.0);
    registerParameterRange(K::OutputSharpeningRadius, 0.5, 30.0);
    // A JPEG states whole pixels per inch up to 65535.
    registerParameterRange(K::ResizedResolution, 1.0, 65535.0);
    registerParameterRange(K::ResizeUnit, 0.0, 6.0);
    Filter::registerParameters();
}

QString Ampliro::name() const
{
    return QStringLiteral("Ampliro");
}

// The pipeline is a member, so the pointer is borrowed: the caller must not delete it or use it
// after the filter is gone.
RenderPipeline<unsigned char> *Ampliro::renderPipeline8()
{
    return &m_pipeline8;
}

RenderPipeline<unsigned short> *Ampliro::renderPipeline16()
{
    return &m_pipeline16;
}

// Lets the base class read the text, then translates the old values inside the set. The steps look
// at what the set holds, not at the text, and the amounts are doubled on each call, so running it
// again on a translated set would turn a sharpening of 25 into 50 and then 100.
bool Ampliro::readSettingXml(const QString &text, FilterParameters &set, QString &messages) const
{
    namespace K = ParameterKey;
    // Both the presence and the value are remembered, because a failed read must put back a key
    // that was there and remove one that was not.
    const bool hadConstrain = set.contains(K::PreviousConstrainProportions);
    const QVariant oldConstrain = set.value(K::PreviousConstrainProportions);
    // Lets the reader accept the previous version's proportion flag as an int.
    set.setValue(K::PreviousConstrainProportions, 123);
    if (!Filter::readSettingXml(text, set, messages)) {
        if (hadConstrain)
            set.setValue(K::PreviousConstrainProportions, oldConstrain);
        else
            set.remove(K::PreviousConstrainProportions);
        // Only the proportion flag is restored on this path; other keys are left as the base
        // reader left them.
        return false;
    }

    // The previous version stored these choices as four-character codes.
    struct Code
    {
        int key;
        int from;
        int to;
    };
    // A four-character code is far larger than any index up to 5, so a value already in the new
    // form matches no row and passes through unchanged.
    static const Code codes[] = {
        {K::OutputSharpeningMethod, fourCC("SSmn"), 0}, {K::OutputSharpeningMethod, fourCC("SSms"), 1},
        {K::OutputSharpeningMethod, fourCC("SSmm"), 2}, {K::OutputSharpeningMethod, fourCC("SSml"), 3},
        {K::OutputSharpeningMethod, fourCC("SSmg"), 4}, {K::OutputSharpeningMethod, fourCC("SScu"), 5},
        {K::OutputSharpeningAmount, fourCC("SSlo"), 0}, {K::OutputSharpeningAmount, fourCC("SSmd"), 1},
        {K::OutputSharpeningAmount, fourCC("SShi"), 2},
    };
    // Once a row has matched, the key holds a small index that no later row matches, so the order
    // of the rows does not matter.
    for (const Code &code : codes) {
        if (set.contains(code.key) && set.intValue(code.key) == code.from)
            set.setValue(code.key, code.to);
    }

    // A unit that is none of the three codes is kept as it is.
    if (set.contains(K::ResizeUnit)) {
        const int unit = set.intValue(K::ResizeUnit);
        if (unit == fourCC("#Pxl")) {
            set.setValue(K::ResizeUnit, 0);
        } else if (unit == fourCC("#Prc")) {
            set.setValue(K::ResizeUnit, 1);
            // In this unit the old width and height are percentages, so they are copied to the
            // percentage keys: a width of 150 becomes 150 percent.
            set.setValue(K::WidthPercentage, set.doubleValue(K::Width));
            set.setValue(K::HeightPercentage, set.doubleValue(K::Height));
        } else if (unit == fourCC("#Rlt")) {
            set.setValue(K::ResizeUnit, 2);
            // Read once and applied to both sides. A width of 144 at a resolution of 300 becomes
            // 144 * 300 / 72 = 600.
            const double resolution = set.doubleValue(K::ResizedResolution);
            set.setValue(K::Width, set.doubleValue(K::Width) * resolution / 72.0);
            set.setValue(K::Height, set.doubleValue(K::Height) * resolution / 72.0);
        }
    }

    if (set.contains(K::RetargetMethod)) {
        // The old flag chooses between these two methods, and any other method is kept. Where the
        // text states no flag, the 123 set above is not 1, so the result is CropAndResize.
        const int method = set.intValue(K::RetargetMethod);
        if (method == RetargetMethod::CropAndResize || method == RetargetMethod::Proportional)
            set.setValue(K::RetargetMethod, set.intValue(K::PreviousConstrainProportions) == 1
                                                           ? RetargetMethod::Proportional
                                                           : RetargetMethod::CropAndResize);
    }
    // Not a parameter of this version: it would only be written into the
    // imported file as a value nothing reads.
    set.remove(K::PreviousConstrainProportions);

    // Read as a double so that a fraction survives until after the doubling: 12.5 becomes 25,
    // where cutting it to 12 first would give 24.
    if (set.contains(K::SharpenAmount))
        set.setValue(K::SharpenAmount, doubledAmount(set.doubleValue(K::SharpenAmount)));
    if (set.contains(K::GrainAmount))
        set.setValue(K::GrainAmount, doubledAmount(set.doubleValue(K::GrainAmount)));
    // The old texture and JPEG repair amounts are not carried over. Both keys are set to the
    // defaults registered above, 50 and 0, and only where the set has them.
    if (set.contains(K::TextureAmount))
        set.setValue(K::TextureAmount, 50);
    if (set.contains(K::JpegRepairAmount))
        set.setValue(K::JpegRepairAmount, 0);
    return true;
}

QString Ampliro::legacySettingsFolder(const QString &) const
{
    const QString base = userAppDataPath();
    // Without an application data folder the result is empty, not a path relative to the root.
    if (base.isEmpty())
        return QString();
    QString path = base + QStringLiteral("\\Brindle Fox\\Ampliro 2\\") + QStringLiteral("Vastrel") +
                   QStringLiteral("\\");
    // Qt uses forward slashes on every platform. Replacing them in the finished path also converts
    // those in the base folder, and the closing slash lets a file name be appended directly.
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path;
}

bool Ampliro::hasInPreviewTool() const
{
    return true;
}
