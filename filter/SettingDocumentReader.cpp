// The readers of the setting document: its header, its parameters, and the previous version's dialect.
#include "filter/SettingDocument.h"

#include "params/FilterParameters.h"
#include "params/ParameterKeys.h"
#include "filter/ParameterRegistry.h"
#include "filter/SettingDocumentCheck.h"
#include "platform/ProductInfo.h"

#include <QCoreApplication>
#include <QLocale>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

namespace K = ParameterKey;
using namespace SettingXml;

// The format version; missing or not a number counts as 0.
double formatVersion(const QXmlStreamAttributes &attributes)
{
    // The result is compared exactly: "1" and "1.0" both give 1.0. A result of 0 makes the current
    // readers refuse the document, while the previous version's reader takes it as the sign of the
    // oldest form.
    bool ok = false;
    const double version = attributes.value(QLatin1String("bfxml_version")).toDouble(&ok);
    return ok ? version : 0.0;
}

void setMapEntry(FilterParameters &set, int key, const QString &entry, const QString &text)
{
    // toMap gives a copy, so the changed map has to be stored back. A key without a map starts
    // from an empty one, and a repeated entry replaces the earlier text.
    QVariantMap map = set.value(key).toMap();
    map.insert(entry, text);
    set.setValue(key, map);
}

// A language entry counts when it names both its locale and the setting.
void storeLanguage(const QXmlStreamAttributes &attributes, FilterParameters &set)
{
    const QString locale = attributes.value(QLatin1String("locale")).toString();
    const QString name = attributes.value(QLatin1String("name")).toString();
    if (locale.isEmpty() || name.isEmpty())
        return;
    // The three maps share the locale as their key. Category and description are stored even when
    // empty, so a second entry for a locale replaces all of its texts and leaves none of the first
    // entry's behind.
    setMapEntry(set, K::LocalizedNames, locale, name);
    setMapEntry(set, K::LocalizedCategories, locale, attributes.value(QLatin1String("category")).toString());
    setMapEntry(set, K::LocalizedDescriptions, locale, attributes.value(QLatin1String("desc")).toString());
}

// The previous version wrote a setting saved without a name with a language
// entry all the same, its category and description in it: they are kept
// (under no name) unless an entry of that locale names the setting.
void storeNamelessLanguage(const QXmlStreamAttributes &attributes, FilterParameters &set)
{
    // The order of the entries does not matter: a named entry read earlier is found in
    // LocalizedNames and wins, and one read later overwrites these two texts through
    // storeLanguage.
    const QString locale = attributes.value(QLatin1String("locale")).toString();
    if (locale.isEmpty() || !attributes.value(QLatin1String("name")).isEmpty() ||
        set.value(K::LocalizedNames).toMap().contains(locale))
        return;
    setMapEntry(set, K::LocalizedCategories, locale, attributes.value(QLatin1String("category")).toString());
    setMapEntry(set, K::LocalizedDescriptions, locale, attributes.value(QLatin1String("desc")).toString());
}

// A double truncated toward zero, when it is a number an int can hold.
bool truncatedToInt(double value, int &result)
{
    const double t = std::trunc(value);
    // Written as a negated "inside the range" so that NaN, for which every comparison is false, is
    // turned away as well. The test must precede the conversion, which is undefined for a double
    // outside int. 2147483647.9 truncates to 2147483647 and passes; 3000000000 does not.
    if (!(t >= double(std::numeric_limits<int>::min()) && t <= double(std::numeric_limits<int>::max())))
        return false;
    result = int(t);
    return true;
}

// A value that misses an end of its key's registered range by no more than
// the last bits of double arithmetic is that end: earlier builds of the
// window stored a cut's edge worked out at the picture's side as it came
// (a top of -9.02e-17). Any other value stays as written, to be judged.
double atRangeEnd(int key, double value)
{
    ParameterRange range;
    if (!parameterRange(key, &range) || !std::isfinite(value))
        return value;
    // The tolerance is absolute for ends up to 1 and grows with larger ones: 1e-12 at an end of 0,
    // 1e-9 at an end of 1000. With a minimum of 0, -9.02e-17 becomes 0, while -0.001 is returned
    // as it is.
    const auto within = [&](double end) { return std::abs(value - end) <= 1e-12 * std::max(1.0, std::abs(end)); };
    if (value < range.minimum && within(range.minimum))
        return range.minimum;
    if (value > range.maximum && within(range.maximum))
        return range.maximum;
    return value;
}

// Converts a param's text by its key's registered type; false passes it over.
bool convertByRegisteredType(int key, const QString &text, QVariant &value)
{
    bool ok = false;
    switch (parameterType(key)) {
    case ParameterTypeString:
        value = text;
        return true;
    case ParameterTypeInt: {
        // A whole number, as "2" or "2.0": a fraction means nothing where
        // only whole numbers do (a unit, a mode), and is not cut to one.
        const double d = text.toDouble(&ok);
        int i = 0;
        // "2.5" fails the comparison with its truncated value, and so does NaN, which equals
        // nothing. Infinity and 3000000000 equal theirs and are stopped by the range test of
        // truncatedToInt. "1e3" is whole and gives 1000.
        if (!ok || d != std::trunc(d) || !truncatedToInt(d, i))
            return false;
        value = i;
        return true;
    }
    case ParameterTypeDouble: {
        const double d = text.toDouble(&ok);
        if (!ok)
            return false;
        // Only a rounding miss at an end is corrected; a number further outside the range is still
        // accepted and stored.
        value = atRangeEnd(key, d);
        return true;
    }
    case ParameterTypeBool: {
        // Blanks around the word are ignored but its case counts: " true " is read, "True" and "1"
        // are passed over. The previous version's reader is far looser.
        const QString word = text.trimmed();
        if (word != QLatin1String("true") && word != QLatin1String("false"))
            return false;
        value = word == QLatin1String("true");
        return true;
    }
    // A param under a key of any other registered type, a map among them, or under an unregistered
    // key is not converted.
    default:
        return false;
    }
}

void chooseLocale(FilterParameters &set, const QString &locale)
{
    // A locale missing from one of the maps gives an empty text there, so nothing of the locale
    // shown before remains.
    set.setValue(K::SettingName, set.value(K::LocalizedNames).toMap().value(locale).toString());
    set.setValue(K::SettingCategory, set.value(K::LocalizedCategories).toMap().value(locale).toString());
    set.setValue(K::SettingDescription, set.value(K::LocalizedDescriptions).toMap().value(locale).toString());
}

} // namespace

// The strings describe this file only when the result is true; some failures return before
// touching them.
bool readSettingHeader(const QString &path, const QString &expectedFilter, QString &name,
                       QString &category, QString &description)
{
    QString text;
    if (!readCheckedDocumentFile(path, text))
        return false;
    QXmlStreamReader reader(text);
    return readSettingHeaderXml(reader, expectedFilter, name, category, description);
}

bool readSettingHeaderXml(QXmlStreamReader &reader, const QString &expectedFilter, QString &name,
                          QString &category, QString &description)
{
    // The language entries are gathered in a set of their own, because storeLanguage and
    // chooseLocalizedTexts work on one; no params are read into it.
    FilterParameters scratch;
    DocumentWalker walker(reader);
    while (walker.next()) {
        if (!reader.isStartElement())
            continue;
        if (reader.name() == SettingTag) {
            const QXmlStreamAttributes attributes = reader.attributes();
            if (formatVersion(attributes) != 1.0)
                return false;
            // Both attributes must match exactly. They stand on the root element, so a foreign
            // setting is turned away before its language entries are looked at.
            if (attributes.value(QLatin1String("set")) != ProductInfo::applicationName() ||
                attributes.value(QLatin1String("filter")) != expectedFilter) {
                name.clear();
                category.clear();
                return false;
            }
        } else if (reader.name() == LangTag) {
            storeLanguage(reader.attributes(), scratch);
        }
    }
    // The texts are chosen only after the walk has reached the end, so an error behind the last
    // language entry still refuses the header.
    if (walker.refusal() != Refusal::None)
        return false;
    name.clear();
    category.clear();
    if (!chooseLocalizedTexts(scratch))
        return false;
    name = scratch.value(K::SettingName).toString();
    category = scratch.value(K::SettingCategory).toString();
    description = scratch.value(K::SettingDescription).toString();
    return true;
}

bool chooseLocalizedTexts(FilterParameters &set)
{
    return chooseLocalizedTexts(set, QLocale::system().name());
}

// The match is on the whole name, not on the language: with "de_DE" and "en_US" stored, a system
// locale of "de_AT" gets "en_US". The first locale is the first in the map's sorted order, not in
// the document: "fr_FR" followed by "de_DE" gives "de_DE".
QString chosenLocaleName(const QVariantMap &names, const QString &systemLocaleName)
{
    if (names.contains(systemLocaleName))
        return systemLocaleName;
    if (names.contains(QStringLiteral("en_US")))
        return QStringLiteral("en_US");
    return names.isEmpty() ? QString() : names.firstKey();
}

bool chooseLocalizedTexts(FilterParameters &set, const QString &systemLocaleName)
{
    // Cleared before the search, so that a set without any locale ends up with an empty name and
    // category instead of stale ones.
    set.setValue(K::SettingName, QString());
    set.setValue(K::SettingCategory, QString());
    // The description comes with the texts of the locale chosen, so that it
    // never belongs to another setting.
    const QString locale = chosenLocaleName(set.value(K::LocalizedNames).toMap(), systemLocaleName);
    if (locale.isEmpty())
        return false;
    chooseLocale(set, locale);
    return true;
}

bool readSettingParameters(const QString &path, FilterParameters &set, SettingValueTexts *texts,
                           SettingFileProblem *problem)
{
    QString text;
    if (!readCheckedDocumentFile(path, text, problem))
        return false;
    // The reader for the merge starts afresh at the beginning of the text that has just passed the
    // check.
    QXmlStreamReader reader(text);
    return readSettingParametersXml(reader, set, texts);
}

bool readSettingFile(const QString &path, FilterParameters &set, QString &why, SettingValueTexts *texts)
{
    const auto tr = [](const char *text) { return QCoreApplication::translate("SettingDocument", text); };
    SettingFileProblem problem;
    // False does not mean that set is unchanged: it is emptied after a bad keyid, and holds the
    // merged parameters when only a usable language entry was lacking.
    if (!readSettingParameters(path, set, texts, &problem)) {
        // An empty problem means that the bytes were read and the document itself was at fault, so
        // only the general reason can be given.
        why = problem.isEmpty() ? tr("it holds no setting that can be read") : problem.text();
        return false;
    }
    return true;
}

bool readSettingParametersFromString(const QString &text, FilterParameters &set)
{
    if (checkDocumentText(text) != Refusal::None)
        return false;
    QXmlStreamReader reader(text);
    return readSettingParametersXml(reader, set);
}

bool readSettingParametersXml(QXmlStreamReader &reader, FilterParameters &set, SettingValueTexts *texts)
{
    // Read into a copy, so that a document refused halfway changes nothing.
    FilterParameters work = set;
    // Collected aside like the parameters, so that texts never describes a document that was
    // refused.
    SettingValueTexts found;
    DocumentWalker walker(reader);
    while (walker.next()) {
        if (!reader.isStartElement())
            continue;
        if (reader.name() == SettingTag) {
            if (formatVersion(reader.attributes()) != 1.0)
                return false;
        } else if (reader.name() == LangTag) {
            // The maps in work begin with what set already held, so locales from before stay
            // available to the choice at the end.
            storeLanguage(reader.attributes(), work);
        } else if (reader.name() == ParamTag) {
            bool ok = false;
            // The keyid has to be taken before readValue, which moves the reader past this
            // element. A missing keyid and a negative one fail to convert just like a word does.
            const int key = int(reader.attributes().value(QLatin1String("keyid")).toUInt(&ok));
            if (!ok) {
                // This drops the values the caller passed in as well, not only those read from the
                // document; texts is left alone.
                set.clear();
                return false;
            }
            QString text;
            const DocumentWalker::Value result = walker.readValue(text);
            // Leaving the loop leads to the refusal test below, which discards work.
            if (result == DocumentWalker::Value::Stopped)
                break;
            // A value that holds an element, or that is no value of its
            // key's type (none at all, a fraction for a whole number), is
            // passed over: never read as something it does not say.
            QVariant value;
            if (result == DocumentWalker::Value::Read && convertByRegisteredType(key, text, value)) {
                // When a key occurs twice, the later readable value wins here and in found.read. A
                // later unreadable one leaves the earlier value in force, and the key then appears
                // in both lists.
                work.setValue(key, value);
                found.read.insert(key, text);
            } else if (parameterType(key) != ParameterTypeNone) {
                found.passedOver.append(qMakePair(key, text));
            }
        }
    }
    if (walker.refusal() != Refusal::None)
        return false;
    set = work;
    if (texts)
        *texts = found;
    // The parameters are already in place at this point; the result tells only whether a locale
    // was found to name the setting.
    return chooseLocalizedTexts(set);
}

QVariantMap mapFromText(const QString &text)
{
    QVariantMap map;
    const QStringList parts = text.split(QStringLiteral(" -=- "));
    if (parts.size() < 3)
        return map;
    // "a -=- int -=- 5" gives one entry, a with the number 5. If " -=- b -=- bool" follows, there
    // are five parts, the second triple lacks its value and the loop ends before it. A repeated
    // entry name keeps the last value.
    for (int i = 0; i + 2 < parts.size(); i += 3) {
        QVariant value(parts.at(i + 2));
        value.convert(QMetaType::type(parts.at(i + 1).toLatin1().constData()));
        map.insert(parts.at(i), value);
    }
    return map;
}

QVariant parameterValueFromText(int key, const QVariant &value)
{
    // Only a text is converted, so a value that is already a map passes through and calling this
    // twice does no harm.
    if (value.userType() == QMetaType::QString && parameterType(key) == ParameterTypeMap)
        return mapFromText(value.toString());
    return value;
}

// There are two kinds of failure. A refused document leaves set alone, but a bad keyid or value
// ends the reading there and keeps what was read before it. The shown name, category and
// description are not chosen here; only the per-locale maps are filled.
bool readPreviousVersionSettingXml(const QString &text, FilterParameters &set, QString &messages)
{
    const Refusal refusal = checkDocumentText(text);
    if (refusal != Refusal::None) {
        messages += refusalMessage(refusal);
        return false;
    }
    FilterParameters work = set;
    QXmlStreamReader reader(text);
    DocumentWalker walker(reader);
    while (walker.next()) {
        if (!reader.isStartElement())
            continue;
        const QXmlStreamAttributes attributes = reader.attributes();
        if (reader.name() == SettingTag) {
            // The oldest files name the setting on the root element.
            if (formatVersion(attributes) == 0.0) {
                // The root names no locale, so its texts are filed under the system's, the one
                // chooseLocalizedTexts looks for first.
                const QString locale = QLocale::system().name();
                setMapEntry(work, K::LocalizedNames, locale, attributes.value(QLatin1String("name")).toString());
                setMapEntry(work, K::LocalizedCategories, locale,
                            attributes.value(QLatin1String("category")).toString());
            }
        } else if (reader.name() == LangTag) {
            storeLanguage(attributes, work);
            storeNamelessLanguage(attributes, work);
        } else if (reader.name() == ParamTag) {
            const QString keyText = attributes.value(QLatin1String("keyid")).toString();
            bool ok = false;
            const uint keyNumber = keyText.toUInt(&ok);
            if (!ok) {
                messages += QStringLiteral("keyid \"%1\" was not a number\n").arg(keyText);
                // Unlike readSettingParametersXml, which empties the set at this point, this keeps
                // the parameters read so far.
                set = work;
                return false;
            }
            const int key = int(keyNumber);
            if (!work.contains(key)) {
                messages += QStringLiteral("keyid %1 does not exist in the new settings\n").arg(keyNumber);
                // The value is left unread; its characters and end tag then pass through the outer
                // loop, which looks only at start elements.
                continue;
            }
            QString valueText;
            const DocumentWalker::Value result = walker.readValue(valueText);
            if (result == DocumentWalker::Value::Stopped)
                break;
            // An empty value ends the reading even for a key that holds a text, where
            // readSettingParametersXml would store the empty text.
            if (result == DocumentWalker::Value::Element || valueText.isEmpty()) {
                messages += QStringLiteral("There were no characters for keyid \"%1\" \n").arg(keyText);
                set = work;
                return false;
            }
            // The type comes from the value now held, not from the registry, and each branch
            // stores the same type again, so a repeated param is read in the same way.
            const QVariant current = work.value(key);
            switch (current.userType()) {
            case QMetaType::Int: {
                int i = valueText.toInt(&ok);
                if (!ok) {
                    // A fraction is cut toward zero here, not passed over: "2.7" gives 2 and
                    // "-2.7" gives -2. "3000000000" fails both ways and ends the reading.
                    const double d = valueText.toDouble(&ok);
                    ok = ok && truncatedToInt(d, i);
                }
                if (!ok) {
                    messages += QStringLiteral("could not convert \"%1\" to int for key %2\n")
                                    .arg(valueText, QString::number(keyNumber));
                    set = work;
                    return false;
                }
                work.setValue(key, i);
                break;
            }
            case QMetaType::Double: {
                const double d = valueText.toDouble(&ok);
                if (!ok) {
                    messages += QStringLiteral("could not convert \"%1\" to double for key %2\n")
                                    .arg(valueText, QString::number(keyNumber));
                    set = work;
                    return false;
                }
                // Stored as written, without the correction at the ends of the range that
                // atRangeEnd makes for the current format.
                work.setValue(key, d);
                break;
            }
            case QMetaType::QString:
                work.setValue(key, valueText);
                break;
            case QMetaType::Bool:
                // Any text but "0" and "false", in whatever case, counts as true: "False" is
                // false, "no" is true.
                work.setValue(key, !(valueText.isEmpty() || valueText == QLatin1String("0") ||
                                     valueText.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0));
                break;
            // A value of another type, such as a map, stays as it is, and no message is added.
            default:
                break;
            }
        }
    }
    // A refusal during the walk returns before set is assigned, so everything gathered in work is
    // dropped.
    if (walker.refusal() != Refusal::None) {
        messages += refusalMessage(walker.refusal());
        return false;
    }
    set = work;
    return true;
}
