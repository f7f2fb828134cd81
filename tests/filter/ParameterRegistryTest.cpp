// The parameter registry as the product filter fills it.
#include "filter/Filter.h"
#include "params/ParameterKeys.h"
#include "filter/ParameterRegistry.h"

#include <gtest/gtest.h>

namespace K = ParameterKey;

namespace {

// Expected state of one registry entry. The first test walks the table once and compares each
// field with what the registry and the flag lookup return for the key.
struct Row
{
    // Has to differ from row to row: the size check against 42 proves that nothing else is
    // registered only because the 42 rows name 42 different keys.
    int key;
    // Compared twice, with the definition's declared type and with the type its default value
    // really has, so a double key whose default was stored as an int fails.
    int type;
    // An invalid QVariant here means that any value will do. The type of the registered default is
    // still checked, as for the Shhhhhhh row.
    QVariant defaultValue;
    const char *displayName;
    // Checked in both directions: a row with false fails when the key carries DoNotSaveFlag, just
    // as a row with true fails when it does not.
    bool neverSaved;
};

// Every registered key of the product filter.
const Row productTable[] = {
    {K::RenderRun, QMetaType::Bool, false, "Render Run", true},
    {K::AutoRotate, QMetaType::Bool, true, "Auto Rotate", false},
    {K::Scripted, QMetaType::Bool, false, "Scripted", true},
    {K::ValidHostParameters, QMetaType::Bool, false, "Valid PS parameters", true},
    {K::DuplicateImage, QMetaType::Bool, true, "Duplicate Image", true},
    {K::Shhhhhhh, QMetaType::Int, QVariant(), "Shhhhhhh", true}, // any fixed int
    {K::OriginalWidth, QMetaType::Int, -1, "Original Width", true},
    {K::OriginalHeight, QMetaType::Int, -1, "Original Height", true},
    {K::OriginalResolution, QMetaType::Double, 300.0, "Original Resolution", true},
    {K::WidthLastTouched, QMetaType::Bool, true, "Width Last touched", false},
    {K::RetargetMethod, QMetaType::Int, 1397977709, "Retarget Method", false},
    {K::Width, QMetaType::Double, -1.0, "Width", false},
    {K::Height, QMetaType::Double, -1.0, "Height", false},
    {K::ResizedResolution, QMetaType::Double, 300.0, "Resized Resolution", false},
    {K::ResizeUnit, QMetaType::Int, 0, "Resize Unit", false},
    {K::HeightPercentage, QMetaType::Double, 100.0, "Resized Height Percentage", false},
    {K::WidthPercentage, QMetaType::Double, 100.0, "Resized Width Percentage", false},
    {K::SharpenAmount, QMetaType::Int, 25, "Sharpen Amount", false},
    {K::GrainAmount, QMetaType::Int, 15, "Grain Amount", false},
    {K::TextureAmount, QMetaType::Int, 50, "Texture Amount", false},
    {K::JpegRepairAmount, QMetaType::Int, 0, "JPEG Repair Amount", false},
    {K::OutputSharpeningRadius, QMetaType::Double, 0.85, "Output Sharpening Radius", false},
    {K::OutputSharpeningMethod, QMetaType::Int, 1, "Output Sharpening Method", false},
    {K::OutputSharpeningAmount, QMetaType::Int, 0, "Output Sharpening Amount", false},
    {K::DocumentSize, QMetaType::QString, QStringLiteral("Factory: Default"), "document size", false},
    {K::SizeDisclosure, QMetaType::Bool, false, "size disclosure", false},
    {K::SmartCropCenterX, QMetaType::Double, -1.0, "Smart Crop Center X", true},
    {K::SmartCropCenterY, QMetaType::Double, -1.0, "Smart Crop Center Y", true},
    {K::CreateNewLayer, QMetaType::Bool, true, "Create New Layer", true},
    {K::SuppressFinalRendering, QMetaType::Bool, false, "Suppress final rendering", true},
    {K::SettingName, QMetaType::QString, QString(), "Setting Name", false},
    {K::SettingCategory, QMetaType::QString, QString(), "Setting Category", false},
    {K::SettingDescription, QMetaType::QString, QString(), "Setting Description", false},
    {K::IsUserSetting, QMetaType::Bool, false, "Is a User Setting", false},
    {K::SettingModified, QMetaType::Bool, false, "Setting has been modified", false},
    {K::LocalizedNames, QMetaType::QVariantMap, QVariantMap(), "Multi-language Setting Name", false},
    {K::LocalizedCategories, QMetaType::QVariantMap, QVariantMap(), "Multi-language Category Name", false},
    {K::LocalizedDescriptions, QMetaType::QVariantMap, QVariantMap(), "Multi-language Description", false},
    {K::CropLeft, QMetaType::Double, 0.0, "Crop Left", false},
    {K::CropTop, QMetaType::Double, 0.0, "Crop Top", false},
    {K::CropRight, QMetaType::Double, 1.0, "Crop Right", false},
    {K::CropBottom, QMetaType::Double, 1.0, "Crop Bottom", false},
};

// Turns a key back into its four characters for failure messages. The highest byte comes first, so
// 1397977709, which is 0x5353726D, gives "SSrm".
QString keyName(int key)
{
    const char c[5] = {char(key >> 24), char(key >> 16), char(key >> 8), char(key), 0};
    return QString::fromLatin1(c);
}

// Other tests may flag keys of their own that are not registered.
int flaggedKeyCount()
{
    // Counts keys, not codes. It starts from the registered keys instead of parameterFlags(), so a
    // key that another test passed to addParameterFlag() without registering it does not change
    // the total.
    int n = 0;
    for (const int key : parameterRegistry().keys())
        n += parameterFlagCodes(key).isEmpty() ? 0 : 1;
    return n;
}

// Counts each pair of a registered key and one of its codes. Equal to flaggedKeyCount() only while
// no registered key carries more than one code.
int registeredFlagPairCount()
{
    int n = 0;
    for (const int key : parameterRegistry().keys())
        n += parameterFlagCodes(key).size();
    return n;
}

} // namespace

TEST(ParameterRegistry, ProductFilterRegistersItsTable)
{
    // Creating the filter is what fills the registry, so this has to come before the lookups, and
    // a failure here ends the test.
    ASSERT_TRUE(Filter::create(0));
    const auto &registry = parameterRegistry();
    // Together with the contains() check for each row this makes the table exact: an extra key
    // breaks the count, a lost one breaks its row.
    EXPECT_EQ(registry.size(), 42);
    for (const Row &row : productTable) {
        SCOPED_TRACE(keyName(row.key).toStdString());
        // Ends the test at the first lost key, since QMap::value() would hand back a
        // default-constructed definition and the comparisons after it would mean nothing.
        ASSERT_TRUE(registry.contains(row.key));
        const ParameterDefinition &d = registry.value(row.key);
        EXPECT_EQ(d.type, row.type);
        // Checked apart from the value, because QVariant can find numbers of different types
        // equal.
        EXPECT_EQ(d.defaultValue.userType(), row.type);
        if (row.defaultValue.isValid()) {
            EXPECT_EQ(d.defaultValue, row.defaultValue);
        }
        EXPECT_EQ(d.displayName, QString::fromLatin1(row.displayName));
        EXPECT_EQ(parameterFlagCodes(row.key).contains(DoNotSaveFlag), row.neverSaved);
    }
    // Twelve rows of the table have neverSaved set. With twelve keys and twelve pairs,
    // DoNotSaveFlag is the one code each of them carries.
    EXPECT_EQ(flaggedKeyCount(), 12);
    EXPECT_EQ(registeredFlagPairCount(), 12);
}

TEST(ParameterRegistry, Lookups)
{
    ASSERT_TRUE(Filter::create(0));
    // The plain numbers are QMetaType values: 2 is Int, 8 is QVariantMap, and 0 is the unknown
    // type, returned for a key that is not registered.
    EXPECT_EQ(parameterType(K::TextureAmount), 2);
    EXPECT_EQ(parameterType(K::LocalizedNames), 8);
    EXPECT_EQ(parameterType(K::OutputIntensity), 0); // the product has no output intensity
    EXPECT_EQ(parameterDisplayName(K::OutputSharpeningRadius), QStringLiteral("Output Sharpening Radius"));

    // Keys carried in sets without being registered.
    EXPECT_EQ(parameterType(K::NameForTitle), 0);
    EXPECT_TRUE(parameterDisplayName(K::NameForTitle).isEmpty());
    EXPECT_TRUE(parameterFlagCodes(K::NameForTitle).isEmpty());
    EXPECT_TRUE(isSaveableParameter(K::NameForTitle, 0));

    EXPECT_TRUE(isSaveableParameter(K::TextureAmount, 0));
    // Passing the flag as the second argument does not make an unflagged key unsaveable, and
    // passing 0 does not make a flagged one saveable: the key's own flags decide in these cases.
    EXPECT_TRUE(isSaveableParameter(K::TextureAmount, DoNotSaveFlag));
    EXPECT_FALSE(isSaveableParameter(K::OriginalWidth, 0));

    // A default set selects crop and resize.
    EXPECT_EQ(parameterRegistry().value(K::RetargetMethod).defaultValue.toInt(), fourCC("SSrm"));
}

TEST(ParameterRegistry, CreatingMoreFiltersChangesNothing)
{
    ASSERT_TRUE(Filter::create(0));
    // Copies, not references. A reference would compare the registry with itself after the loop
    // and could not show a change.
    const QMap<int, ParameterDefinition> registry = parameterRegistry();
    const QMultiMap<int, int> flags = parameterFlags();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(Filter::create(0));
    EXPECT_EQ(parameterRegistry(), registry);
    EXPECT_EQ(parameterFlags(), flags);
    EXPECT_EQ(registeredFlagPairCount(), 12);
}

TEST(ParameterRegistry, UnknownFilterIdRegistersNothing)
{
    // Fills the registry first, so that the copies below hold the product's table and a refused id
    // that cleared or added entries would show.
    ASSERT_TRUE(Filter::create(0));
    const QMap<int, ParameterDefinition> registry = parameterRegistry();
    const QMultiMap<int, int> flags = parameterFlags();
    EXPECT_FALSE(Filter::create(1));
    EXPECT_FALSE(Filter::create(-1));
    EXPECT_EQ(parameterRegistry(), registry);
    EXPECT_EQ(parameterFlags(), flags);
}
