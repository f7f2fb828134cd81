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
FilterParameters settingOf(const QList<QPair<int, QString>> &values, SettingValueTexts *texts = nullptr)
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
    readSettingParametersXml(reader, set, texts);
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
// the fields take passes, anything else is named with its limit, and
// quoted as it was written, never as the number it was read as.
TEST_F(SettingLimitsTest, ValuesNoFieldTakesAreNamedWithTheirLimits)
{
    struct Row
    {
        int key;
        const char *typed;
        const char *limit;         // in the message; nullptr: the value is taken
        const char *shown = nullptr; // as the message quotes it, where not as typed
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
        {K::Width, "3e0", side},
        {K::Height, " 3 ", side},
        {K::Height, "\n\t3\n", side, "\\x0A\\x093\\x0A"},
        {K::Width, "+300001.0", side},
        {K::Width, "NaN", "not a number"},
        {K::Height, "-Inf", "not a number"},
        {K::WidthPercentage, "INF", "not a number"},
        {K::HeightPercentage, "nan", "not a number"},
        // Percent: a number above 0 (what it makes of a photo is the
        // photo's matter, below).
        {K::WidthPercentage, "0.001", nullptr},
        {K::WidthPercentage, "90000", nullptr},
        {K::HeightPercentage, "0", "not a size above 0 percent"},
        {K::WidthPercentage, "-200", "not a size above 0 percent"},
        {K::HeightPercentage, "-0", "not a size above 0 percent"},
        {K::WidthPercentage, "0.0e5", "not a size above 0 percent"},
        // Resolution: 1 pixel per inch to 4800 pixels per centimetre, the
        // range the field takes in either unit.
        {K::ResizedResolution, "1", nullptr},
        {K::ResizedResolution, "4800", nullptr},
        {K::ResizedResolution, "12192", nullptr},
        {K::ResizedResolution, "0.5", resolution},
        {K::ResizedResolution, "0", resolution},
        {K::ResizedResolution, "12193", resolution},
        {K::ResizedResolution, "65535", resolution},
        {K::ResizedResolution, "1.2193E4", resolution},
        // Units: the seven of the list.
        {K::ResizeUnit, "0", nullptr},
        {K::ResizeUnit, "6", nullptr},
        {K::ResizeUnit, "7", "not a whole number from 0 to 6"},
        {K::ResizeUnit, "-1", "not a whole number from 0 to 6"},
        {K::ResizeUnit, "99", "not a whole number from 0 to 6"},
        {K::ResizeUnit, "7.0", "not a whole number from 0 to 6"},
        {K::ResizeUnit, "1e1", "not a whole number from 0 to 6"},
        // The sliders' registered ranges.
        {K::SharpenAmount, "100", nullptr},
        {K::SharpenAmount, "101", "not a whole number from 0 to 100"},
        {K::SharpenAmount, "0101", "not a whole number from 0 to 100"},
    };
    for (const Row &row : rows) {
        const QString typed = QString::fromLatin1(row.typed);
        SCOPED_TRACE(parameterKeyText(row.key).toStdString() + " = " + row.typed);
        SettingValueTexts texts;
        const FilterParameters setting = settingOf({{row.key, typed}}, &texts);
        ASSERT_TRUE(texts.passedOver.isEmpty());
        const QString problem = settingProblem(setting, texts);
        if (!row.limit) {
            EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
            continue;
        }
        const QString shown = row.shown ? QString::fromLatin1(row.shown) : typed;
        EXPECT_TRUE(problem.startsWith(parameterKeyText(row.key) + QStringLiteral(" is '%1', ").arg(shown)))
            << problem.toStdString();
        EXPECT_TRUE(problem.contains(QString::fromLatin1(row.limit))) << problem.toStdString();
    }
}

// An edge of a cut that earlier builds of the window worked out at the
// picture's side and stored as it came, a rounding error outside 0..1, is
// read as that side; a value further out is refused as any other.
TEST_F(SettingLimitsTest, ACutEdgeARoundingErrorOutsideThePictureIsItsSide)
{
    struct Row
    {
        int key;
        const char *written;
        double read;  // the value taken
        bool refused; // named with its limit instead
    };
    const Row rows[] = {
        {K::CropTop, "-9.020562075079397e-17", 0.0, false},
        {K::CropLeft, "-2.7755575615628914e-17", 0.0, false},
        {K::CropRight, "1.0000000000000002", 1.0, false},
        {K::CropBottom, "1.0000000000000004", 1.0, false},
        {K::CropLeft, "0", 0.0, false},
        {K::CropRight, "1", 1.0, false},
        {K::CropTop, "0.25", 0.25, false},
        {K::CropTop, "-1e-9", 0.0, true},
        {K::CropLeft, "-0.001", 0.0, true},
        {K::CropBottom, "1.000001", 0.0, true},
        {K::CropRight, "2", 0.0, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(parameterKeyText(row.key).toStdString() + " = " + row.written);
        SettingValueTexts texts;
        const FilterParameters setting = settingOf({{row.key, QString::fromLatin1(row.written)}}, &texts);
        ASSERT_TRUE(texts.passedOver.isEmpty());
        const QString problem = settingProblem(setting, texts);
        if (row.refused) {
            EXPECT_TRUE(problem.contains(QStringLiteral("is '%1', not a value from 0 to 1").arg(row.written)))
                << problem.toStdString();
            continue;
        }
        EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
        EXPECT_EQ(setting.doubleValue(row.key), row.read);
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
                {K::Width, "0x200", "a number"},
                {K::Width, "1e400", "a number"},
                {K::SharpenAmount, "Infinity", "a whole number"},
                {K::DocumentSize, "<b>A4</b>", "plain text"}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.typed);
        SettingValueTexts texts;
        const FilterParameters setting =
            settingOf({{K::Height, QStringLiteral("2")}, {row.key, QString::fromLatin1(row.typed)}}, &texts);
        ASSERT_EQ(texts.passedOver.size(), 1);
        EXPECT_EQ(settingProblem(setting, texts).toStdString(),
                  (parameterKeyText(row.key) + QStringLiteral(" is '%1', not %2").arg(row.typed, row.kind))
                      .toStdString());
    }

    // A value of many lines is quoted whole on one line, each line break
    // spelt, so that values differing after one read apart. One longer
    // than 100 characters as spelt is cut short with "…" (a message never
    // carries a whole file), between whole escapes and whole characters.
    const QString a96(96, QLatin1Char('a'));
    const struct
    {
        QString typed;
        QString shown;
    } spelt[] = {
        {QStringLiteral("200\nabc"), QStringLiteral("200\\x0Aabc")},
        {QStringLiteral("200\ndef"), QStringLiteral("200\\x0Adef")},
        {QStringLiteral("12\n") + QString(50, QLatin1Char('y')), QStringLiteral("12\\x0A") + QString(50, QLatin1Char('y'))},
        {a96 + QStringLiteral("\n"), a96 + QStringLiteral("\\x0A")},
        {a96 + QStringLiteral("a\nb"), a96 + QStringLiteral("a\u2026")},
        {a96 + QStringLiteral("aa\\b"), a96 + QStringLiteral("aa\u2026")},
        {a96 + QStringLiteral("a\\b"), a96 + QStringLiteral("a\\\\b")},
        {a96 + QStringLiteral("\u202Eb"), a96 + QStringLiteral("\u2026")},
        {a96 + QStringLiteral("aae\u0301z"), a96 + QStringLiteral("aa\u2026")},
        // One letter under more accents than the room holds: cut among them.
        {QStringLiteral("e") + QString(150, QChar(0x301)), QStringLiteral("e") + QString(98, QChar(0x301)) + QStringLiteral("\u2026")},
        {QStringLiteral("12\n") + QString(200, QLatin1Char('y')), QStringLiteral("12\\x0A") + QString(93, QLatin1Char('y')) + QStringLiteral("\u2026")},
        {QString(5000, QLatin1Char('7')) + QStringLiteral(".5"), QString(99, QLatin1Char('7')) + QStringLiteral("\u2026")},
        {QStringLiteral("<a>").repeated(3000) + QStringLiteral("</a>").repeated(3000),
         QStringLiteral("<a>").repeated(33) + QStringLiteral("\u2026")},
    };
    for (const auto &row : spelt) {
        SCOPED_TRACE(row.shown.toStdString());
        SettingValueTexts texts;
        const FilterParameters setting = settingOf({{K::ResizeUnit, row.typed}}, &texts);
        ASSERT_EQ(texts.passedOver.size(), 1);
        const QString expected = parameterKeyText(K::ResizeUnit) + QStringLiteral(" is '%1', not a whole number").arg(row.shown);
        EXPECT_EQ(settingProblem(setting, texts).toStdString(), expected.toStdString());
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
                {u"\\u200B200", "\\\\u200B200"}, {u"200\nabc", "200\\x0Aabc"}, {u"12\n34", "12\\x0A34"}};
    for (const auto &row : rows) {
        const QString typed = QString::fromUtf16(row.typed);
        SCOPED_TRACE(row.shown);
        const QString expected = parameterKeyText(K::WidthPercentage) +
                                 QStringLiteral(" is '%1', not a number").arg(QString::fromLatin1(row.shown));
        // Read from a setting file.
        SettingValueTexts texts;
        const FilterParameters setting = settingOf({{K::WidthPercentage, typed}}, &texts);
        ASSERT_EQ(texts.passedOver.size(), 1);
        EXPECT_EQ(settingProblem(setting, texts).toStdString(), expected.toStdString());
        // Held as text in a set (handed over by a host, typed into an
        // argument).
        EXPECT_EQ(settingValueProblem(K::WidthPercentage, typed).toStdString(), expected.toStdString());
    }
    // A line break as XML reads it: a character reference is the character
    // it names, a carriage return written as it is ends a line.
    const struct
    {
        const char *content;
        const char *shown;
    } asXmlReadsThem[] = {{"200&#10;abc", "200\\x0Aabc"},
                          {"2&#13;00", "2\\x0D00"},
                          {"2\r00", "2\\x0A00"},
                          {"2\r\n00", "2\\x0A00"}};
    for (const auto &row : asXmlReadsThem) {
        SCOPED_TRACE(row.content);
        SettingValueTexts texts;
        const FilterParameters setting = settingOf({{K::WidthPercentage, QString::fromLatin1(row.content)}}, &texts);
        const QString expected =
            parameterKeyText(K::WidthPercentage) + QStringLiteral(" is '%1', not a number").arg(row.shown);
        EXPECT_EQ(settingProblem(setting, texts).toStdString(), expected.toStdString());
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
        // Quoted as written, not as the number read.
        {{800, 600}, "1", "9e4", "9e4", "'SSpw' (Resized Width Percentage) is '9e4', not a percentage from 0.5 to"},
        {{800, 600}, "1", "100", " 0.60\n", "'SSph' (Resized Height Percentage) is ' 0.60\\x0A', not a percentage"},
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
        SettingValueTexts texts;
        const FilterParameters setting = settingOf(values, &texts);
        EXPECT_TRUE(settingProblem(setting, texts).isEmpty());
        const QString problem = settingSizeProblem(setting, inPercent, row.photo, texts.read);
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
        SettingValueTexts texts;
        ASSERT_TRUE(readSettingFile(path, setting, why, &texts)) << why.toStdString();
        EXPECT_EQ(settingProblem(setting, texts).toStdString(), "");
        for (const QSize &photo : {QSize(64, 48), QSize(2560, 1600), QSize(12000, 8000)})
            EXPECT_EQ(settingSizeProblem(setting, defaults, photo).toStdString(), "");
        ++count;
    }
    EXPECT_GE(count, 12);
}
