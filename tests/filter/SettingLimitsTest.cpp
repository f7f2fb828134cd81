// The values a setting may bring: those the window's size fields take. A
// value written by hand that no field would take is refused by key, value
// and limit, the same words for the window and for a run without one.
#include "filter/Filter.h"
#include "filter/ParameterRegistry.h"
#include "filter/SettingDocument.h"
#include "filter/SettingLimits.h"
#include "params/FilterParameters.h"
#include "params/ParameterKeys.h"

#include <QDirIterator>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace K = ParameterKey;

namespace {

// The value as a setting file holds it: text, read by the key's type.
FilterParameters settingOf(const QList<QPair<int, QString>> &values, QList<QPair<int, QString>> *passedOver = nullptr)
{
    QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                  "<setting set=\"Ampliro 3\" filter=\"Ampliro\" bfxml_version=\"1\">\n"
                                  "<languages><lang locale=\"en_US\" name=\"Mine\" category=\"\" desc=\"\"/></languages>\n"
                                  "<parameters>\n");
    for (const auto &value : values)
        text += QStringLiteral("<param keyid=\"%1\">%2</param>\n").arg(value.first).arg(value.second);
    text += QStringLiteral("</parameters>\n</setting>\n");
    FilterParameters set;
    QXmlStreamReader reader(text);
    readSettingParametersXml(reader, set, passedOver);
    return set;
}

class SettingLimitsTest : public ::testing::Test
{
protected:
    // The registry (ranges, display names) is the product filter's.
    void SetUp() override { filter = Filter::create(0); }
    boost::shared_ptr<Filter> filter;
};

} // namespace

// Each value as a user may write it into a file, mistakes included: what
// the fields take passes, anything else is named with its limit.
TEST_F(SettingLimitsTest, ValuesNoFieldTakesAreNamedWithTheirLimits)
{
    struct Row
    {
        int key;
        const char *typed;
        const char *limit; // in the message; nullptr: the value is taken
    };
    const char *side = "not a size from 4 to 300000 pixels (or -1 for the photo's own)";
    const char *resolution = "not a resolution from 1 pixel/inch to 4800 pixels/cm (12192 pixels/inch)";
    const Row rows[] = {
        // Width and height in pixels: 4 to 300000, or -1 for the photo's own.
        {K::Width, "4", nullptr},
        {K::Width, "300000", nullptr},
        {K::Height, "-1", nullptr},
        {K::Height, "2666.6666666666665", nullptr},
        {K::Width, "3", side},
        {K::Width, "3.99", side},
        {K::Height, "1", side},
        {K::Width, "0", side},
        {K::Height, "-5", side},
        {K::Width, "300001", side},
        {K::Height, "1000000", side},
        {K::Width, "1e9", side},
        // Percent: a number above 0 (what it makes of a photo is the
        // photo's matter, below).
        {K::WidthPercentage, "0.001", nullptr},
        {K::WidthPercentage, "90000", nullptr},
        {K::HeightPercentage, "0", "not a size above 0 percent"},
        {K::WidthPercentage, "-200", "not a size above 0 percent"},
        // Resolution: the field takes 1 to 4800 in pixels per inch or per
        // centimetre.
        {K::ResizedResolution, "1", nullptr},
        {K::ResizedResolution, "4800", nullptr},
        {K::ResizedResolution, "12192", nullptr},
        {K::ResizedResolution, "0.5", resolution},
        {K::ResizedResolution, "0", resolution},
        {K::ResizedResolution, "12193", resolution},
        {K::ResizedResolution, "65535", resolution},
        // Units: the seven of the list.
        {K::ResizeUnit, "0", nullptr},
        {K::ResizeUnit, "6", nullptr},
        {K::ResizeUnit, "7", "not a whole number from 0 to 6"},
        {K::ResizeUnit, "-1", "not a whole number from 0 to 6"},
        {K::ResizeUnit, "99", "not a whole number from 0 to 6"},
        // The sliders' registered ranges.
        {K::SharpenAmount, "100", nullptr},
        {K::SharpenAmount, "101", "not a whole number from 0 to 100"},
    };
    for (const Row &row : rows) {
        const QString typed = QString::fromLatin1(row.typed);
        SCOPED_TRACE(parameterKeyText(row.key).toStdString() + " = " + row.typed);
        QList<QPair<int, QString>> passedOver;
        const FilterParameters setting = settingOf({{row.key, typed}}, &passedOver);
        ASSERT_TRUE(passedOver.isEmpty());
        const QString problem = settingProblem(setting, passedOver);
        if (!row.limit) {
            EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
            continue;
        }
        EXPECT_TRUE(problem.startsWith(parameterKeyText(row.key) + QStringLiteral(" is '"))) << problem.toStdString();
        EXPECT_TRUE(problem.contains(QString::fromLatin1(row.limit))) << problem.toStdString();
    }
}

// What the reader passes over (text where a number belongs, a fraction
// where a whole number does, no value, an element, a truth value mistyped)
// is named as it was written, with what the key takes, before any value
// read.
TEST_F(SettingLimitsTest, ValuesTheReaderPassesOverAreNamedAsWritten)
{
    const struct
    {
        int key;
        const char *typed;
        const char *kind;
    } rows[] = {{K::Width, "1000px", "a number"},
                {K::WidthPercentage, "150 %", "a number"},
                {K::ResizedResolution, "300,0", "a number"},
                {K::ResizeUnit, "percent", "a whole number"},
                {K::ResizeUnit, "1.5", "a whole number from 0 to 6"},
                {K::ResizeUnit, "2.5", "a whole number from 0 to 6"},
                {K::WidthPercentage, "", "a number"},
                {K::WidthPercentage, "<v>200</v>", "a number"},
                {K::AutoRotate, "yes", "true or false"},
                {K::DocumentSize, "<b>A4</b>", "plain text"}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.typed);
        QList<QPair<int, QString>> passedOver;
        const FilterParameters setting =
            settingOf({{K::Height, QStringLiteral("2")}, {row.key, QString::fromLatin1(row.typed)}}, &passedOver);
        ASSERT_EQ(passedOver.size(), 1);
        EXPECT_EQ(settingProblem(setting, passedOver).toStdString(),
                  (parameterKeyText(row.key) + QStringLiteral(" is '%1', not %2").arg(row.typed, row.kind))
                      .toStdString());
    }

    // A value of any length, or of many lines, is quoted on one line and
    // cut short: a message never carries a whole file.
    const QString typed[] = {QString(5000, QLatin1Char('7')) + QStringLiteral(".5"),
                             QStringLiteral("12\n") + QString(50, QLatin1Char('y')),
                             QStringLiteral("<a>").repeated(3000) + QStringLiteral("</a>").repeated(3000)};
    for (const QString &text : typed) {
        SCOPED_TRACE(text.left(20).toStdString());
        QList<QPair<int, QString>> passedOver;
        const FilterParameters setting = settingOf({{K::ResizeUnit, text}}, &passedOver);
        ASSERT_EQ(passedOver.size(), 1);
        const QString problem = settingProblem(setting, passedOver);
        EXPECT_TRUE(problem.startsWith(parameterKeyText(K::ResizeUnit) + QStringLiteral(" is '"))) << problem.toStdString();
        EXPECT_TRUE(problem.endsWith(QStringLiteral("\u2026', not a whole number"))) << problem.toStdString();
        EXPECT_LT(problem.size(), 160);
        EXPECT_FALSE(problem.contains(QLatin1Char('\n')));
    }
}

// A value is quoted so that what it holds cannot hide in the message, act
// on the terminal that shows it, or break its line: "200" behind a zero
// width space is no number, and the message shows why.
TEST_F(SettingLimitsTest, QuotedValuesShowWhatWouldHideOrTurnThem)
{
    const struct
    {
        const char16_t *typed;
        const char *shown;
    } rows[] = {{u"\u200B200", "\\u200B200"},     {u"\u2066200", "\\u2066200"}, {u"200\u202E%", "200\\u202E%"},
                {u"2\u00850", "2\\u00850"},       {u"20\u20280", "20\\u20280"}, {u"2\t00", "2\\x0900"},
                {u"\\u200B200", "\\\\u200B200"}};
    for (const auto &row : rows) {
        const QString typed = QString::fromUtf16(row.typed);
        SCOPED_TRACE(row.shown);
        const QString expected = parameterKeyText(K::WidthPercentage) +
                                 QStringLiteral(" is '%1', not a number").arg(QString::fromLatin1(row.shown));
        // Read from a setting file.
        QList<QPair<int, QString>> passedOver;
        const FilterParameters setting = settingOf({{K::WidthPercentage, typed}}, &passedOver);
        ASSERT_EQ(passedOver.size(), 1);
        EXPECT_EQ(settingProblem(setting, passedOver).toStdString(), expected.toStdString());
        // Held as text in a set (handed over by a host, typed into an
        // argument).
        EXPECT_EQ(settingValueProblem(K::WidthPercentage, typed).toStdString(), expected.toStdString());
    }
    // Characters no setting file holds, in a value from elsewhere.
    EXPECT_EQ(parameterValueProblem(K::ResizeUnit, QStringLiteral("\x1B]0;title\x07")).toStdString(),
              (parameterKeyText(K::ResizeUnit) + QStringLiteral(" is '\\x1B]0;title\\x07', not a number")).toStdString());
}

// A percentage is of the photo's own side: it must make a side the fields
// take of the photo it sizes. The limits are the percentages of this
// photo, in the percent field's tenths, rounded to the inside.
TEST_F(SettingLimitsTest, APercentageMustGiveThePhotoASideTheFieldsTake)
{
    struct Row
    {
        QSize photo;
        const char *unit; // nullptr: the setting holds none, the set in use is in percent
        const char *width;
        const char *height;
        const char *refused; // nullptr: taken
    };
    const Row rows[] = {
        {{800, 600}, "1", "90000", "90000",
         "'SSpw' (Resized Width Percentage) is '90000', not a percentage from 0.5 to 37500, which give this "
         "photo's width of 800 pixels a side of 4 to 300000 pixels"},
        {{800, 600}, "1", "37500", "37500", nullptr},
        {{800, 600}, "1", "37500.1", "100", "not a percentage from 0.5 to 37500,"},
        {{800, 600}, "1", "100", "0.6",
         "'SSph' (Resized Height Percentage) is '0.6', not a percentage from 0.7 to 50000, which give this "
         "photo's height of 600 pixels a side of 4 to 300000 pixels"},
        {{700, 250}, "1", "42857", "100", nullptr},
        {{700, 250}, "1", "42858", "100", "from 0.6 to 42857.1,"},
        {{1, 1}, "1", "30000000", "400", nullptr},
        {{131072, 4}, "1", "200", "100", nullptr},
        {{131072, 4}, "1", "300", "100", "from 0.1 to 228.8,"},
        // In pixels the percentages say nothing.
        {{800, 600}, "0", "90000", "90000", nullptr},
        {{800, 600}, nullptr, "90000", "100", "'SSpw' (Resized Width Percentage) is '90000'"},
        // No photo shown: nothing to size.
        {{0, 0}, "1", "90000", "90000", nullptr},
    };
    FilterParameters inPercent;
    inPercent.setValue(K::ResizeUnit, 1);
    for (const Row &row : rows) {
        SCOPED_TRACE(std::to_string(row.photo.width()) + "x" + std::to_string(row.photo.height()) + " at " +
                     row.width + " x " + row.height + " %");
        QList<QPair<int, QString>> values{{K::WidthPercentage, QString::fromLatin1(row.width)},
                                          {K::HeightPercentage, QString::fromLatin1(row.height)}};
        if (row.unit)
            values.append({K::ResizeUnit, QString::fromLatin1(row.unit)});
        const FilterParameters setting = settingOf(values);
        EXPECT_TRUE(settingProblem(setting).isEmpty());
        const QString problem = settingSizeProblem(setting, inPercent, row.photo);
        if (!row.refused)
            EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
        else
            EXPECT_TRUE(problem.contains(QString::fromLatin1(row.refused))) << problem.toStdString();
    }
}

// Every setting and preset the program ships is taken, for photos small
// and large.
TEST_F(SettingLimitsTest, EveryShippedSettingIsTaken)
{
    QDirIterator files(QStringLiteral(AMPLIRO_SOURCE_DIR "/resources"), {QStringLiteral("*.f1s")}, QDir::Files,
                       QDirIterator::Subdirectories);
    FilterParameters defaults;
    filter->fillDefaults(defaults);
    int count = 0;
    while (files.hasNext()) {
        const QString path = files.next();
        SCOPED_TRACE(path.toStdString());
        FilterParameters setting;
        QString why;
        QList<QPair<int, QString>> passedOver;
        ASSERT_TRUE(readSettingFile(path, setting, why, &passedOver)) << why.toStdString();
        EXPECT_EQ(settingProblem(setting, passedOver).toStdString(), "");
        for (const QSize &photo : {QSize(64, 48), QSize(2560, 1600), QSize(12000, 8000)})
            EXPECT_EQ(settingSizeProblem(setting, defaults, photo).toStdString(), "");
        ++count;
    }
    EXPECT_GE(count, 12);
}
