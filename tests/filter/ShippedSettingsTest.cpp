// The setting files that ship with the program (the factory settings below
// resources/appdata) are exactly what our writer makes of their sets, so a
// change of the defaults or of the writer shows here. Run with
// AMPLIRO_UPDATE_SHIPPED_SETTINGS=1 to write them anew.
#include "filter/Filter.h"
#include "filter/ParameterRegistry.h"
#include "filter/SettingDocument.h"
#include "filter/SettingFileNames.h"
#include "params/FilterParameters.h"
#include "params/ParameterKeys.h"

#include "FileBytes.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace K = ParameterKey;

namespace {

// Builds each factory setting in code, saves it with writeSettingFile and compares the bytes with
// the file stored below AppDataRoot. shippedSettings() is the table of settings, setOf() turns a
// row into the parameter set to write, and the first test goes through the rows, rewriting the
// stored files first when asked to. The other two tests only read stored files and compare their
// values with the registry and with what fillDefaults gives. Each test creates a filter before it
// writes or reads, because that fills the registry through which parameters are named.
const QString AppDataRoot = QStringLiteral(AMPLIRO_SOURCE_DIR "/resources/appdata/Brindle Fox/Ampliro 3");

// One row of the table. subfolder and name lead to the file, while filterName goes to the writer
// and to the header reader.
struct ShippedSetting
{
    QString subfolder; // the filter's name, or the presets' category folder
    QString filterName; // a preset's file is named without its category
    QString category;
    QString name;
    QString description;
    // When false, the set holds just values and the three localized texts, so the file says
    // nothing about other parameters.
    bool withDefaults;
    std::vector<std::pair<int, QVariant>> values;
};

// The order matters: defaults first, then the row's values, then its texts, so that what the row
// says wins over a default of the same key.
FilterParameters setOf(const ShippedSetting &shipped)
{
    FilterParameters set;
    if (shipped.withDefaults) {
        const boost::shared_ptr<Filter> filter = Filter::create(0);
        filter->fillDefaults(set);
    }
    for (const auto &value : shipped.values)
        set.setValue(value.first, value.second);
    const QString locale = QStringLiteral("en_US");
    // Each text goes in as a map from locale to text, with en_US as its one entry. An empty
    // category still gets an entry, and the tests expect it back as an empty string.
    set.setValue(K::LocalizedNames, QVariantMap{{locale, shipped.name}});
    set.setValue(K::LocalizedCategories, QVariantMap{{locale, shipped.category}});
    set.setValue(K::LocalizedDescriptions, QVariantMap{{locale, shipped.description}});
    return set;
}

// The same percentage for both sides keeps the proportions; 150.0 makes each side one and a half
// times as long. Unit 1 goes with sizes given in percent.
std::vector<std::pair<int, QVariant>> percent(double p)
{
    return {{K::ResizeUnit, 1}, {K::WidthPercentage, p}, {K::HeightPercentage, p}};
}

// A print size at 300 pixels per inch, shown in unit (2 inches, 4 mm).
std::vector<std::pair<int, QVariant>> printSize(double width, double height, int unit, double unitsPerInch)
{
    const double ppi = 300.0;
    // Width and Height are stored in pixels, not in unit. They stay unrounded: 210 mm gives 210 /
    // 25.4 * 300, about 2480.31.
    return {{K::Width, width / unitsPerInch * ppi},
            {K::Height, height / unitsPerInch * ppi},
            {K::ResizedResolution, ppi},
            {K::ResizeUnit, unit},
            {K::WidthLastTouched, true},
            {K::AutoRotate, true},
            {K::HeightPercentage, 100.0},
            {K::WidthPercentage, 100.0}};
}

// For example, 4 x 6 becomes 1200 x 1800 pixels.
std::vector<std::pair<int, QVariant>> inches(double width, double height)
{
    return printSize(width, height, 2, 1.0);
}

std::vector<std::pair<int, QVariant>> millimetres(double width, double height)
{
    return printSize(width, height, 4, 25.4);
}

// A new row fails the first test until its file exists below AppDataRoot, which an update run
// takes care of.
std::vector<ShippedSetting> shippedSettings()
{
    const QString product = QStringLiteral("Ampliro");
    const QString enlarge = QStringLiteral("Enlarge");
    const QString presets = sizePresetsFolderName();
    const QString photo = QStringLiteral("Photo Prints");
    const QString iso = QStringLiteral("ISO Paper");
    // The registered defaults of the size view's keys.
    const std::vector<std::pair<int, QVariant>> defaults = {
        {K::Width, -1.0},         {K::Height, -1.0},    {K::ResizedResolution, 300.0},
        {K::ResizeUnit, 0},       {K::WidthLastTouched, true}, {K::AutoRotate, true},
        {K::HeightPercentage, 100.0}, {K::WidthPercentage, 100.0}};
    // The Default preset lists its eight values by hand rather than setting withDefaults, which
    // would also bring in parameters that have nothing to do with size. The second test holds them
    // to the registry.
    return {
        {presets, presets, QString(), QStringLiteral("Default"),
         QStringLiteral("The photo's own size, or the size set by hand."), false, defaults},
        {presets, presets, photo, QStringLiteral("4 x 6 in"), QStringLiteral("4 x 6 inches at 300 ppi"), false,
         inches(4, 6)},
        {presets, presets, photo, QStringLiteral("5 x 7 in"), QStringLiteral("5 x 7 inches at 300 ppi"), false,
         inches(5, 7)},
        {presets, presets, photo, QStringLiteral("8 x 10 in"), QStringLiteral("8 x 10 inches at 300 ppi"), false,
         inches(8, 10)},
        {presets, presets, iso, QStringLiteral("A5"), QStringLiteral("148 x 210 mm at 300 ppi"), false,
         millimetres(148, 210)},
        {presets, presets, iso, QStringLiteral("A4"), QStringLiteral("210 x 297 mm at 300 ppi"), false,
         millimetres(210, 297)},
        {presets, presets, iso, QStringLiteral("A3"), QStringLiteral("297 x 420 mm at 300 ppi"), false,
         millimetres(297, 420)},
        {product, product, QString(), QStringLiteral("Factory Default"),
         QStringLiteral("The starting point of every enlargement: the program's own settings."), true, {}},
        {product, product, enlarge, QStringLiteral("150 %"),
         QStringLiteral("One and a half times the width and height of each photo."), false, percent(150.0)},
        {product, product, enlarge, QStringLiteral("200 %"),
         QStringLiteral("Twice the width and height of each photo."), false, percent(200.0)},
        {product, product, enlarge, QStringLiteral("400 %"),
         QStringLiteral("Four times the width and height of each photo."), false, percent(400.0)},
    };
}

} // namespace

TEST(ShippedSettings, AreWhatTheWriterMakesOfTheirSets)
{
    // The writer names each parameter from the registry, which the first
    // filter fills.
    ASSERT_TRUE(Filter::create(0));
    // Only the variable's presence counts, so setting it to 0 or to nothing also rewrites the
    // files.
    const bool update = qEnvironmentVariableIsSet("AMPLIRO_UPDATE_SHIPPED_SETTINGS");
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    for (const ShippedSetting &shipped : shippedSettings()) {
        // A preset's category lives in its header only.
        const QString fileCategory = shipped.subfolder == sizePresetsFolderName() ? QString() : shipped.category;
        const QString path = settingFilePath(fileCategory, shipped.name, AppDataRoot, shipped.subfolder);
        const FilterParameters set = setOf(shipped);
        // The comparison below runs after an update too, so it then checks that writing the same
        // set twice gives the same bytes.
        if (update) {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
            ASSERT_TRUE(writeSettingFile(path, set, shipped.filterName)) << path.toStdString();
        }
        // All rows share this one name, so each write has to replace the previous content
        // completely.
        const QString fresh = temp.filePath(QStringLiteral("fresh.f1s"));
        ASSERT_TRUE(writeSettingFile(fresh, set, shipped.filterName));
        EXPECT_EQ(fileBytes(path), fileBytes(fresh)) << path.toStdString();

        // And they read back under their names.
        QString name, category, description;
        ASSERT_TRUE(readSettingHeader(path, shipped.filterName, name, category, description));
        EXPECT_EQ(name, shipped.name);
        // Qt treats a null and an empty QString as equal, so rows without a category pass when an
        // empty one is read.
        EXPECT_EQ(category, shipped.category);
    }
}

// Ties the hand-written values of the Default row, by way of the stored file, to the registry:
// changing a registered size default fails here until the row and the file follow.
TEST(ShippedSettings, DefaultSizePresetHoldsTheRegisteredDefaults)
{
    ASSERT_TRUE(Filter::create(0));
    FilterParameters preset;
    ASSERT_TRUE(readSettingParameters(AppDataRoot + QStringLiteral("/Size-Presets/Default.f1s"), preset));
    for (const int key : {K::Width, K::Height, K::ResizedResolution, K::ResizeUnit, K::WidthLastTouched,
                          K::AutoRotate, K::HeightPercentage, K::WidthPercentage})
        EXPECT_EQ(preset.value(key), parameterRegistry().value(key).defaultValue) << key;
    // The registered preset reference names this file.
    EXPECT_EQ(parameterRegistry().value(K::DocumentSize).defaultValue.toString(), QStringLiteral("Factory: Default"));
}

TEST(ShippedSettings, FactoryDefaultIsTheNeutralSetting)
{
    // The filter registers the parameters, which the reader knows by name.
    const boost::shared_ptr<Filter> filter = Filter::create(0);
    ASSERT_TRUE(filter);
    const QString path =
        settingFilePath(QString(), FactoryDefaultSettingName(), AppDataRoot, QStringLiteral("Ampliro"));
    FilterParameters read;
    ASSERT_TRUE(readSettingParameters(path, read));
    FilterParameters defaults;
    filter->fillDefaults(defaults);
    // Every saveable default is in the file with its value.
    int compared = 0;
    for (auto it = defaults.values().cbegin(); it != defaults.values().cend(); ++it) {
        // Keys the file lacks are passed over and not counted, and so are maps such as the
        // localized texts, which setOf() replaces with the row's own.
        if (!read.contains(it.key()) || it.value().userType() == QMetaType::QVariantMap)
            continue;
        // In the file these come from the row's texts, not from fillDefaults.
        if (it.key() == K::SettingName || it.key() == K::SettingDescription)
            continue;
        EXPECT_EQ(read.value(it.key()), it.value()) << it.key();
        ++compared;
    }
    // Guards against a loop that compared next to nothing: with an empty read, every key would be
    // skipped and no expectation above would fail.
    EXPECT_GT(compared, 20);
    EXPECT_EQ(read.value(K::SettingName).toString(), QStringLiteral("Factory Default"));
    EXPECT_EQ(read.value(K::SettingCategory).toString(), QString());
}
