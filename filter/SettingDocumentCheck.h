// The checks a setting document passes before anything reads it, and the walk every reader takes through its tokens.
#pragma once

#include "filter/SettingDocument.h"

#include <QLatin1String>
#include <QString>
#include <QXmlStreamReader>

namespace SettingXml {

const QLatin1String SettingTag("setting");
const QLatin1String LanguagesTag("languages");
const QLatin1String LangTag("lang");
const QLatin1String ParametersTag("parameters");
const QLatin1String ParamTag("param");

// Why a document is refused before anything of it is used.
enum class Refusal { None, TooLarge, DocumentType, EntityReference, TooManyAttributes, WrongRoot, Malformed };

// The message of the previous version's reader for a refused document.
QString refusalMessage(Refusal refusal);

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

// The whole check of a document's text before anything reads it: its
// size, then what the reader would expand or compare without bound (a
// document type, entities, crowded elements), refused before the reader
// sees the text, then the reader's walk through it.
Refusal checkDocumentText(const QString &text);

// The document's text, or false when the file cannot be read, is too large
// or is refused by checkDocumentText; nothing is read into a set before
// that. The readers read this text, not the file's bytes.
bool readCheckedDocumentFile(const QString &path, QString &text, SettingFileProblem *problem = nullptr);

} // namespace SettingXml
