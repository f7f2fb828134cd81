// Writer and readers of the setting document.
#include "filter/SettingDocument.h"

#include "filter/Filter.h"
#include "params/FilterParameters.h"
#include "filter/GeneralFilter.h"
#include "params/ParameterKeys.h"
#include "filter/ParameterRegistry.h"
#include "platform/FileIdentity.h"
#include "platform/OutsideXml.h"
#include "platform/ProductInfo.h"
#include "platform/ReplacementFile.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QLocale>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>

QString SettingFileProblem::text() const
{
    const auto tr = [](const char *text) { return QCoreApplication::translate("SettingDocument", text); };
    if (!notRegular.isEmpty())
        return tr("it is %1, not a file").arg(notRegular);
    if (tooLargeSize >= 0)
        return tr("too large: %1 bytes, the limit is %2")
            .arg(QString::number(tooLargeSize), QString::number(MaxSettingDocumentSize));
    return qt_error_string(systemError);
}

namespace {

// The bytes of the setting file open at fd (which is closed), as
// readSettingDocumentBytes reads them; fd -1 is an open that failed, with
// why already filled by it.
bool readOpenedSettingDocument(int fd, QByteArray &bytes, SettingFileProblem &why)
{
    if (fd < 0) {
        // Neither filled: something came and went between two looks.
        if (why.systemError == 0 && why.notRegular.isEmpty())
            why.systemError = EIO;
        return false;
    }
    const auto sizeOf = [fd](qint64 fallback) {
        struct stat status;
        return ::fstat(fd, &status) == 0 ? std::max(qint64(status.st_size), fallback) : fallback;
    };
    qint64 size = sizeOf(0);
    QByteArray read;
    if (size <= MaxSettingDocumentSize) {
        // One byte past the limit shows a file that grew since its size
        // was taken.
        char chunk[64 * 1024];
        while (read.size() <= MaxSettingDocumentSize) {
            const qint64 room = MaxSettingDocumentSize + 1 - read.size();
            const ssize_t got = ::read(fd, chunk, size_t(std::min<qint64>(qint64(sizeof chunk), room)));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                why.systemError = errno;
                ::close(fd);
                return false;
            }
            if (got == 0)
                break;
            read.append(chunk, int(got));
        }
        if (read.size() > MaxSettingDocumentSize)
            size = sizeOf(read.size());
    }
    ::close(fd);
    if (size > MaxSettingDocumentSize) {
        why.tooLargeSize = size;
        return false;
    }
    bytes = read;
    return true;
}

} // namespace

bool readSettingDocumentBytes(const QString &path, QByteArray &bytes, SettingFileProblem *problem)
{
    SettingFileProblem local;
    SettingFileProblem &why = problem ? *problem : local;
    why = SettingFileProblem();
    // One descriptor, checked for its type where it was opened: the name
    // is never looked up again, so nothing put in the file's place meanwhile
    // (a named pipe) is read, or waited on.
    return readOpenedSettingDocument(openRegularFile(path, why.systemError, why.notRegular), bytes, why);
}

bool readSettingDocumentBytesAt(int folder, const QByteArray &name, QByteArray &bytes, SettingFileProblem *problem)
{
    SettingFileProblem local;
    SettingFileProblem &why = problem ? *problem : local;
    why = SettingFileProblem();
    return readOpenedSettingDocument(openRegularFileAt(folder, name, true, why.systemError, why.notRegular), bytes,
                                     why);
}

namespace {

namespace K = ParameterKey;

const QLatin1String SettingTag("setting");
const QLatin1String LanguagesTag("languages");
const QLatin1String LangTag("lang");
const QLatin1String ParametersTag("parameters");
const QLatin1String ParamTag("param");

// Why a document is refused before anything of it is used.
enum class Refusal { None, TooLarge, DocumentType, EntityReference, TooManyAttributes, WrongRoot, Malformed };

QString refusalMessage(Refusal refusal)
{
    switch (refusal) {
    case Refusal::TooLarge:
        return QStringLiteral("The setting is larger than 1 MiB\n");
    case Refusal::DocumentType:
        return QStringLiteral("A setting must not contain a document type declaration\n");
    case Refusal::EntityReference:
        return QStringLiteral("A setting must not contain entity references\n");
    case Refusal::TooManyAttributes:
        return QStringLiteral("An element of the setting has more than %1 attributes\n").arg(MaxSettingAttributes);
    case Refusal::WrongRoot:
        return QStringLiteral("The document is not a setting\n");
    case Refusal::Malformed:
    case Refusal::None:
        break;
    }
    return QStringLiteral("Error found while trying to read setting\n");
}

// Walks a document token by token and stops at the first token that makes it
// unacceptable: settings come from other people and other programs, so a
// document type (and with it entity expansion), a foreign root element or
// an oversized document is never read.
class DocumentWalker
{
public:
    explicit DocumentWalker(QXmlStreamReader &reader) : m_reader(reader) {}

    // Moves to the next token. False at the end of the document or when
    // it was refused.
    bool next()
    {
        if (m_refusal != Refusal::None || m_reader.tokenType() == QXmlStreamReader::EndDocument)
            return false;
        m_reader.readNext();
        m_refusal = check();
        return m_refusal == Refusal::None && m_reader.tokenType() != QXmlStreamReader::EndDocument;
    }

    enum class Value { Read, Element, Stopped };

    // The value of the element whose start tag was the last token: its
    // whole character content as XML has it, text and CDATA sections
    // joined across comments and processing instructions, up to and with
    // its end tag. Element when it holds an element; text then spells the
    // content with the elements' tags, so that a message can show it.
    // Stopped when the walk stopped inside.
    Value readValue(QString &text)
    {
        text.clear();
        bool element = false;
        int depth = 0;
        while (next()) {
            switch (m_reader.tokenType()) {
            case QXmlStreamReader::Characters:
                text += m_reader.text();
                break;
            case QXmlStreamReader::StartElement:
                element = true;
                ++depth;
                text += QLatin1Char('<') + m_reader.qualifiedName() + QLatin1Char('>');
                break;
            case QXmlStreamReader::EndElement:
                if (depth == 0)
                    return element ? Value::Element : Value::Read;
                --depth;
                text += QStringLiteral("</") + m_reader.qualifiedName() + QLatin1Char('>');
                break;
            default:
                // Comments and processing instructions are no part of it.
                break;
            }
        }
        return Value::Stopped;
    }

    Refusal refusal() const { return m_refusal; }

private:
    Refusal check()
    {
        if (m_reader.hasError())
            return Refusal::Malformed;
        if (m_reader.characterOffset() > MaxSettingDocumentSize)
            return Refusal::TooLarge;
        switch (m_reader.tokenType()) {
        case QXmlStreamReader::DTD:
            return Refusal::DocumentType;
        case QXmlStreamReader::EntityReference:
            return Refusal::EntityReference;
        case QXmlStreamReader::StartElement:
            if (!m_seenRoot) {
                m_seenRoot = true;
                if (m_reader.name() != SettingTag)
                    return Refusal::WrongRoot;
            }
            break;
        default:
            break;
        }
        return Refusal::None;
    }

    QXmlStreamReader &m_reader;
    Refusal m_refusal = Refusal::None;
    bool m_seenRoot = false;
};

// A whole-document check before a reader merges anything.
Refusal checkDocument(QXmlStreamReader &reader)
{
    DocumentWalker walker(reader);
    while (walker.next()) {
    }
    return walker.refusal();
}

// The whole check of a document's text before anything reads it: its
// size, then what the reader would expand or compare without bound (a
// document type, entities, crowded elements), refused before the reader
// sees the text, then the reader's walk through it.
Refusal checkDocumentText(const QString &text)
{
    if (text.size() > MaxSettingDocumentSize)
        return Refusal::TooLarge;
    switch (OutsideXml::check(text, MaxSettingAttributes).refusal) {
    case OutsideXml::Refusal::Declaration:
        return Refusal::DocumentType;
    case OutsideXml::Refusal::Entity:
        return Refusal::EntityReference;
    case OutsideXml::Refusal::TooManyAttributes:
        return Refusal::TooManyAttributes;
    case OutsideXml::Refusal::None:
        break;
    }
    QXmlStreamReader reader(text);
    return checkDocument(reader);
}

// The document's text, or false when the file cannot be read, is too large
// or is refused by checkDocumentText; nothing is read into a set before
// that. The readers read this text, not the file's bytes.
bool readCheckedDocumentFile(const QString &path, QString &text, SettingFileProblem *problem = nullptr)
{
    QByteArray bytes;
    if (!readSettingDocumentBytes(path, bytes, problem))
        return false;
    text = OutsideXml::decode(bytes);
    return checkDocumentText(text) == Refusal::None;
}

// The format version; missing or not a number counts as 0.
double formatVersion(const QXmlStreamAttributes &attributes)
{
    bool ok = false;
    const double version = attributes.value(QLatin1String("bfxml_version")).toDouble(&ok);
    return ok ? version : 0.0;
}

void setMapEntry(FilterParameters &set, int key, const QString &entry, const QString &text)
{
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
    setMapEntry(set, K::LocalizedNames, locale, name);
    setMapEntry(set, K::LocalizedCategories, locale, attributes.value(QLatin1String("category")).toString());
    setMapEntry(set, K::LocalizedDescriptions, locale, attributes.value(QLatin1String("desc")).toString());
}

// The previous version wrote a setting saved without a name with a language
// entry all the same, its category and description in it: they are kept
// (under no name) unless an entry of that locale names the setting.
void storeNamelessLanguage(const QXmlStreamAttributes &attributes, FilterParameters &set)
{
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
        if (!ok || d != std::trunc(d) || !truncatedToInt(d, i))
            return false;
        value = i;
        return true;
    }
    case ParameterTypeDouble: {
        const double d = text.toDouble(&ok);
        if (!ok)
            return false;
        value = atRangeEnd(key, d);
        return true;
    }
    case ParameterTypeBool: {
        const QString word = text.trimmed();
        if (word != QLatin1String("true") && word != QLatin1String("false"))
            return false;
        value = word == QLatin1String("true");
        return true;
    }
    default:
        return false;
    }
}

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

void chooseLocale(FilterParameters &set, const QString &locale)
{
    set.setValue(K::SettingName, set.value(K::LocalizedNames).toMap().value(locale).toString());
    set.setValue(K::SettingCategory, set.value(K::LocalizedCategories).toMap().value(locale).toString());
    set.setValue(K::SettingDescription, set.value(K::LocalizedDescriptions).toMap().value(locale).toString());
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
    FilterParameters scratch;
    DocumentWalker walker(reader);
    while (walker.next()) {
        if (!reader.isStartElement())
            continue;
        if (reader.name() == SettingTag) {
            const QXmlStreamAttributes attributes = reader.attributes();
            if (formatVersion(attributes) != 1.0)
                return false;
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
    QXmlStreamReader reader(text);
    return readSettingParametersXml(reader, set, texts);
}

bool readSettingFile(const QString &path, FilterParameters &set, QString &why, SettingValueTexts *texts)
{
    const auto tr = [](const char *text) { return QCoreApplication::translate("SettingDocument", text); };
    SettingFileProblem problem;
    if (!readSettingParameters(path, set, texts, &problem)) {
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
    SettingValueTexts found;
    DocumentWalker walker(reader);
    while (walker.next()) {
        if (!reader.isStartElement())
            continue;
        if (reader.name() == SettingTag) {
            if (formatVersion(reader.attributes()) != 1.0)
                return false;
        } else if (reader.name() == LangTag) {
            storeLanguage(reader.attributes(), work);
        } else if (reader.name() == ParamTag) {
            bool ok = false;
            const int key = int(reader.attributes().value(QLatin1String("keyid")).toUInt(&ok));
            if (!ok) {
                set.clear();
                return false;
            }
            QString text;
            const DocumentWalker::Value result = walker.readValue(text);
            if (result == DocumentWalker::Value::Stopped)
                break;
            // A value that holds an element, or that is no value of its
            // key's type (none at all, a fraction for a whole number), is
            // passed over: never read as something it does not say.
            QVariant value;
            if (result == DocumentWalker::Value::Read && convertByRegisteredType(key, text, value)) {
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
    return chooseLocalizedTexts(set);
}

QVariantMap mapFromText(const QString &text)
{
    QVariantMap map;
    const QStringList parts = text.split(QStringLiteral(" -=- "));
    if (parts.size() < 3)
        return map;
    for (int i = 0; i + 2 < parts.size(); i += 3) {
        QVariant value(parts.at(i + 2));
        value.convert(QMetaType::type(parts.at(i + 1).toLatin1().constData()));
        map.insert(parts.at(i), value);
    }
    return map;
}

QVariant parameterValueFromText(int key, const QVariant &value)
{
    if (value.userType() == QMetaType::QString && parameterType(key) == ParameterTypeMap)
        return mapFromText(value.toString());
    return value;
}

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
                set = work;
                return false;
            }
            const int key = int(keyNumber);
            if (!work.contains(key)) {
                messages += QStringLiteral("keyid %1 does not exist in the new settings\n").arg(keyNumber);
                continue;
            }
            QString valueText;
            const DocumentWalker::Value result = walker.readValue(valueText);
            if (result == DocumentWalker::Value::Stopped)
                break;
            if (result == DocumentWalker::Value::Element || valueText.isEmpty()) {
                messages += QStringLiteral("There were no characters for keyid \"%1\" \n").arg(keyText);
                set = work;
                return false;
            }
            const QVariant current = work.value(key);
            switch (current.userType()) {
            case QMetaType::Int: {
                int i = valueText.toInt(&ok);
                if (!ok) {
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
                work.setValue(key, d);
                break;
            }
            case QMetaType::QString:
                work.setValue(key, valueText);
                break;
            case QMetaType::Bool:
                work.setValue(key, !(valueText.isEmpty() || valueText == QLatin1String("0") ||
                                     valueText.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0));
                break;
            default:
                break;
            }
        }
    }
    if (walker.refusal() != Refusal::None) {
        messages += refusalMessage(walker.refusal());
        return false;
    }
    set = work;
    return true;
}
