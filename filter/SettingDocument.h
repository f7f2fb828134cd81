// The setting document: the XML form in which settings, size presets and the
// last used parameters are stored, with its writer and readers.
#pragma once

#include "platform/FileIdentity.h"

#include <QByteArray>
#include <QList>
#include <QMap>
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

// Why the bytes of a setting file could not be read.
struct SettingFileProblem
{
    // The system's error of the open or the read; 0 when neither failed.
    int systemError = 0;
    // What the path names when it is not a regular file ("a named pipe
    // (FIFO)", "a device", "a folder"; describeFileType).
    QString notRegular;
    // The size of a file larger than MaxSettingDocumentSize; -1 otherwise.
    qint64 tooLargeSize = -1;

    bool isEmpty() const { return systemError == 0 && notRegular.isEmpty() && tooLargeSize < 0; }
    // "No such file or directory" (the system's words), "it is a named pipe
    // (FIFO), not a file", "too large: 2000000 bytes, the limit is 1048576".
    QString text() const;
};

// The file's bytes, or false when it cannot be opened or read, is not a
// regular file or is larger than MaxSettingDocumentSize; problem, when
// given, then says why. The file is opened once, without waiting (a named
// pipe, a device or a socket is refused from its type, on the open
// descriptor too, should one have been put in the file's place), and its
// bytes come from that descriptor; a larger file is not read into memory.
// The bytes are not checked as a document.
bool readSettingDocumentBytes(const QString &path, QByteArray &bytes, SettingFileProblem *problem = nullptr);
// The same for the file name in the open folder (a link at name is
// followed, as a path's would be).
bool readSettingDocumentBytesAt(int folder, const QByteArray &name, QByteArray &bytes,
                                SettingFileProblem *problem = nullptr);

// Writes the file form where nobody sees it and puts it in place of the
// target only once complete and on the disk (ReplacementFile), so an
// existing setting survives a failed write. False when the file cannot be
// made or written, with the system's reason in why when given ("No such
// file or directory", "File name too long", "Permission denied", "File
// too large"); no folder is created. With expected known, a target that is
// no longer that file (another program changed it) is left alone and the
// write fails. True as well when the new file took the target's place but
// the disk did not confirm it (its folder's flush after the rename
// failed), with that reason in why; why is untouched after a confirmed
// write.
bool writeSettingFile(const QString &path, const FilterParameters &set, const QString &filterName,
                      QString *why = nullptr, const FileIdentity &expected = FileIdentity());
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
// document, one without a usable language entry, or what is not a regular
// file (a named pipe is never waited on).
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
// The locale whose texts those are: of names (a 'SEls' map), the system
// locale's, else "en_US", else the first; empty when names is empty.
QString chosenLocaleName(const QVariantMap &names, const QString &systemLocaleName);

// The texts of a setting file's values as the file holds them, for the
// messages that quote them: a value is named as it was written ("NaN",
// "1e3", " 200"), never as the number it was read as.
struct SettingValueTexts
{
    // Each value passed over (one that is no value of its key's type), by
    // key and text, in the file's order.
    QList<QPair<int, QString>> passedOver;
    // The text of each value read, by key.
    QMap<int, QString> read;
};

// Merge a document's parameters into set, converting each value by its
// registered type. A refused document (too large, a document type, an
// entity other than the five predefined ones, an element of more than
// MaxSettingAttributes attributes, another root element, malformed XML)
// changes nothing; a keyid that is not a number empties the set. False also
// when the document has no usable language entry, although its parameters
// were merged. A value is the param's whole character content (text and
// CDATA, across comments and processing instructions); one that is not a
// value of its key's type is passed over: a number that does not read as
// one (a fraction for a key of whole numbers, which "2.0" is not; blanks
// around a number are no part of it), a truth value other than "true" or
// "false", no value at all where a number or a truth value belongs, and a
// param that holds an element. texts, when given, receives each such key
// with the value's text (an element's content with its tags) and the text
// of each value read; a document refused leaves it as it was. The file is
// read as readSettingDocumentBytes reads it; problem, when given, says why
// it could not be, and stays empty when the file was read (a document
// refused then leaves it empty).
bool readSettingParameters(const QString &path, FilterParameters &set, SettingValueTexts *texts = nullptr,
                           SettingFileProblem *problem = nullptr);
// readSettingParameters for a file the user chose: false, with why it
// cannot be read as a setting, when it cannot: the system's reason when it
// cannot be opened ("No such file or directory", "Permission denied"),
// "it is a folder, not a file" and the like for what is not a regular file
// (never waited on), its size when it is too large, else "it holds no
// setting that can be read". texts, when given, receives the values'
// texts as readSettingParameters gives them.
bool readSettingFile(const QString &path, FilterParameters &set, QString &why, SettingValueTexts *texts = nullptr);
bool readSettingParametersXml(QXmlStreamReader &reader, FilterParameters &set, SettingValueTexts *texts = nullptr);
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
