// The writer of the setting document: its XML, its file (replaced only once complete) and its string form.
#include "filter/SettingDocument.h"

#include "filter/Filter.h"
#include "params/FilterParameters.h"
#include "filter/GeneralFilter.h"
#include "params/ParameterKeys.h"
#include "filter/ParameterRegistry.h"
#include "filter/SettingDocumentCheck.h"
#include "platform/FileIdentity.h"
#include "platform/ProductInfo.h"
#include "platform/ReplacementFile.h"

#include <QBuffer>
#include <QLocale>
#include <QXmlStreamWriter>

#include <cerrno>
#include <cmath>

namespace {

namespace K = ParameterKey;
using namespace SettingXml;

// Drops what XML 1.0 cannot carry: control characters other than tab, line
// feed and carriage return, unpaired surrogates, U+FFFE and U+FFFF.
QString xmlSafe(const QString &text)
{
    QString out;
    out.reserve(text.size());
    const int n = text.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        const ushort u = c.unicode();
        if (c.isHighSurrogate()) {
            if (i + 1 < n && text.at(i + 1).isLowSurrogate()) {
                out += c;
                out += text.at(++i);
            }
            continue;
        }
        if (c.isLowSurrogate())
            continue;
        if (u < 0x20 && u != 0x9 && u != 0xA && u != 0xD)
            continue;
        if (u == 0xFFFE || u == 0xFFFF)
            continue;
        out += c;
    }
    return out;
}

// A comment may not hold "--" nor end in "-".
QString commentSafe(const QString &text)
{
    QString out = xmlSafe(text);
    while (out.contains(QLatin1String("--")))
        out.replace(QLatin1String("--"), QLatin1String("- -"));
    if (out.endsWith(QLatin1Char('-')))
        out += QLatin1Char(' ');
    return out;
}

// The text of a stored value; false for values that have no param form (the
// per-locale maps travel as language entries).
bool valueText(const QVariant &value, QString &text)
{
    switch (value.userType()) {
    case QMetaType::Bool:
        text = value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        return true;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Float:
        text = value.toString();
        return true;
    case QMetaType::Double: {
        const double d = value.toDouble();
        // The shortest form drops the sign of a negative zero.
        text = d == 0.0 && std::signbit(d) ? QStringLiteral("-0")
                                            : QString::number(d, 'g', QLocale::FloatingPointShortest);
        return true;
    }
    case QMetaType::QString:
        text = xmlSafe(value.toString());
        return true;
    default:
        return false;
    }
}

// XML reads a carriage return in text as a line feed: keep it as a reference.
void writeText(QXmlStreamWriter &writer, const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('\r'));
    for (int i = 0; i < parts.size(); ++i) {
        if (i > 0)
            writer.writeEntityReference(QStringLiteral("#13"));
        writer.writeCharacters(parts.at(i));
    }
}

bool isWritten(int key, const FilterParameters &set, bool fileForm)
{
    if (parameterFlagCodes(key).contains(DoNotSaveFlag))
        return false;
    if (set.contains(K::ModeFlag) && !isSaveableParameter(key, set.intValue(K::ModeFlag)))
        return false;
    switch (key) {
    case K::SettingName:
    case K::SettingCategory:
    case K::LocalizedNames:
    case K::LocalizedCategories:
    case K::LocalizedDescriptions:
        return false;
    case K::SettingModified:
    case K::IsUserSetting:
        return !fileForm;
    default:
        return true;
    }
}

} // namespace

bool writeSettingXml(QXmlStreamWriter &writer, const FilterParameters &set, const QString &filterName,
                     bool fileForm)
{
    writer.setCodec("UTF-8");
    writer.setAutoFormatting(true);
    writer.writeStartDocument();

    writer.writeStartElement(SettingTag);
    writer.writeAttribute(QStringLiteral("set"), xmlSafe(ProductInfo::applicationName()));
    writer.writeAttribute(QStringLiteral("filter"), xmlSafe(filterName));
    writer.writeAttribute(QStringLiteral("bfxml_version"), QStringLiteral("1"));

    writer.writeStartElement(LanguagesTag);
    const QVariantMap names = set.value(K::LocalizedNames).toMap();
    const QVariantMap categories = set.value(K::LocalizedCategories).toMap();
    const QVariantMap descriptions = set.value(K::LocalizedDescriptions).toMap();
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        writer.writeEmptyElement(LangTag);
        writer.writeAttribute(QStringLiteral("locale"), xmlSafe(it.key()));
        writer.writeAttribute(QStringLiteral("name"), xmlSafe(it.value().toString()));
        writer.writeAttribute(QStringLiteral("category"), xmlSafe(categories.value(it.key()).toString()));
        writer.writeAttribute(QStringLiteral("desc"), xmlSafe(descriptions.value(it.key()).toString()));
    }
    writer.writeEndElement();

    writer.writeStartElement(ParametersTag);
    const FilterParameters::Map &values = set.values();
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const int key = it.key();
        QString text;
        if (!isWritten(key, set, fileForm) || !valueText(it.value(), text))
            continue;
        const QString displayName = parameterDisplayName(key);
        if (!displayName.isEmpty())
            writer.writeComment(commentSafe(displayName));
        writer.writeStartElement(ParamTag);
        writer.writeAttribute(QStringLiteral("keyid"), QString::number(key));
        writeText(writer, text);
        writer.writeEndElement();
    }
    writer.writeEndElement();

    writer.writeEndElement();
    writer.writeEndDocument();
    return true;
}

bool writeSettingFile(const QString &path, const FilterParameters &set, const QString &filterName, QString *why,
                      const FileIdentity &expected)
{
    if (path.isEmpty()) {
        if (why)
            *why = qt_error_string(ENOENT);
        return false;
    }
    QByteArray document;
    {
        QBuffer buffer(&document);
        buffer.open(QIODevice::WriteOnly);
        QXmlStreamWriter writer(&buffer);
        writeSettingXml(writer, set, filterName, true);
    }
    // Written where nobody sees it and put in place of the old file only
    // once complete and on the disk: a failed write keeps the old setting.
    ReplacementFile file(path);
    file.setExpectedTarget(expected);
    const bool written = file.create() && file.write(document) == document.size() && file.commit();
    // Only the flush after the rename failed: the new file is the one
    // there, which the caller must go by; the reason tells that the disk
    // did not confirm it.
    if (!written && why)
        *why = file.errorString();
    return written || file.replacedUnconfirmed();
}

bool writeSettingToString(QString &out, const FilterParameters &set)
{
    QString filterName;
    if (const GeneralFilter *live = GeneralFilter::instance()) {
        if (const auto filter = live->filter())
            filterName = filter->name();
    }
    QString document;
    QXmlStreamWriter writer(&document);
    writeSettingXml(writer, set, filterName, false);
    out += document;
    return true;
}
