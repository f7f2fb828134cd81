// The setting document: the XML form in which settings, size presets and the
// last used parameters are stored, with its writer and readers.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

class FilterParameters;
class QXmlStreamReader;
class QXmlStreamWriter;

// Larger documents are refused unread: bytes for files, characters for text.
constexpr qint64 MaxSettingDocumentSize = 1024 * 1024;
// A document with an element of more attributes is refused unread, as one
// with a document type or an entity other than the predefined ones.
constexpr int MaxSettingAttributes = 64;

// The file's bytes, or false when it cannot be opened or read or is larger
// than MaxSettingDocumentSize; a larger file is not read into memory. The
// bytes are not checked as a document.
bool readSettingDocumentBytes(const QString &path, QByteArray &bytes);

// Writes the file form through a temporary file that replaces the target only
// once complete, so an existing setting survives a failed write. False when
// the file cannot be created or written; no folder is created.
bool writeSettingFile(const QString &path, const FilterParameters &set, const QString &filterName);
// Writes the document; fileForm adds the encoding and leaves out the
// modified and user-setting flags. Characters that XML cannot hold are
// dropped, so every document written reads back.
bool writeSettingXml(QXmlStreamWriter &writer, const FilterParameters &set, const QString &filterName,
                     bool fileForm);
// Appends the string form (for the preferences) to out; the filter attribute
// names the live filter.
bool writeSettingToString(QString &out, const FilterParameters &set);

// Name, category and description of a setting file for a settings list.
// False for a file of another filter or program, an unreadable or refused
// document, or one without a usable language entry.
bool readSettingHeader(const QString &path, const QString &expectedFilter, QString &name,
                       QString &category, QString &description);
// The readers of a QXmlStreamReader read what they are given: text from
// outside goes through the checks of the readers of files and strings
// (OutsideXml) first, which refuse what that reader would expand.
bool readSettingHeaderXml(QXmlStreamReader &reader, const QString &expectedFilter, QString &name,
                          QString &category, QString &description);

// Sets the shown name, category and description from the per-locale maps:
// the system locale's texts, else "en_US", else the first locale. False when
// there is no locale at all.
bool chooseLocalizedTexts(FilterParameters &set);
bool chooseLocalizedTexts(FilterParameters &set, const QString &systemLocaleName);

// Merge a document's parameters into set, converting each value by its
// registered type. A refused document (too large, a document type, an
// entity other than the five predefined ones, an element of more than
// MaxSettingAttributes attributes, another root element, malformed XML)
// changes nothing; a keyid that is not a number empties the set. False also
// when the document has no usable language entry, although its parameters
// were merged. A value that does not convert to its key's type is passed
// over; passedOver, when given, receives each such key with the value's
// text.
bool readSettingParameters(const QString &path, FilterParameters &set,
                           QList<QPair<int, QString>> *passedOver = nullptr);
// readSettingParameters for a file the user chose: false, with why it
// cannot be read as a setting, when it cannot: the system's reason when it
// cannot be opened ("No such file or directory", "Permission denied"),
// "it is a folder, not a file" and the like for what is not a regular file
// (never waited on), else "it holds no setting that can be read".
// passedOver, when given, receives what readSettingParameters passed over.
bool readSettingFile(const QString &path, FilterParameters &set, QString &why,
                     QList<QPair<int, QString>> *passedOver = nullptr);
bool readSettingParametersXml(QXmlStreamReader &reader, FilterParameters &set,
                              QList<QPair<int, QString>> *passedOver = nullptr);
bool readSettingParametersFromString(const QString &text, FilterParameters &set);

// A map stored as text: triples of entry name, variant type name and value
// text joined by " -=- "; a trailing incomplete triple is ignored, a type
// name the variant system does not know gives an invalid value.
QVariantMap mapFromText(const QString &text);
// A stored value as its key's registered type wants it: a text under a key
// registered as a map becomes the map it spells; anything else unchanged.
QVariant parameterValueFromText(int key, const QVariant &value);

// The previous version's reader behind Filter::readSettingXml: only keys the
// set holds are read, each by the type of the value it holds; every problem
// appends a line to messages. A refused document changes nothing.
bool readPreviousVersionSettingXml(const QString &text, FilterParameters &set, QString &messages);
