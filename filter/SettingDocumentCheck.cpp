// The checks of a setting document before any reader uses it.
#include "filter/SettingDocumentCheck.h"

#include "platform/OutsideXml.h"

#include <QByteArray>

namespace SettingXml {

// Each text ends with its own newline because readPreviousVersionSettingXml appends it to a
// running list of messages.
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

namespace {

// A whole-document check before a reader merges anything.
Refusal checkDocument(QXmlStreamReader &reader)
{
    DocumentWalker walker(reader);
    // The loop body is empty because next() does the checking itself; the walk ends at the first
    // refused token or at the end of the document.
    while (walker.next()) {
    }
    return walker.refusal();
}

} // namespace

Refusal checkDocumentText(const QString &text)
{
    // Size comes first, so that an oversized text is never scanned. A text of exactly
    // MaxSettingDocumentSize characters still passes.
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
    // This reader is used up by the walk, so callers start a new one on the same text.
    QXmlStreamReader reader(text);
    return checkDocument(reader);
}

bool readCheckedDocumentFile(const QString &path, QString &text, SettingFileProblem *problem)
{
    QByteArray bytes;
    if (!readSettingDocumentBytes(path, bytes, problem))
        return false;
    // Decoded once, so that the text checked here is the very text the caller parses. It is filled
    // even when the check then refuses it, with problem left empty.
    text = OutsideXml::decode(bytes);
    return checkDocumentText(text) == Refusal::None;
}

} // namespace SettingXml
