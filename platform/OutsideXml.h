// XML from outside the program (a web service's answers, setting files that
// other people or programs made) is checked before QXmlStreamReader reads
// it, and read from the text the check saw.
//
// That reader expands what a document type declares: the parameter
// entities inside the declaration as it reads it, before it reports the
// declaration at all, and the general entities wherever the document uses
// them, in texts and attribute values alike. And it compares each
// attribute of an element with each other one. So a document that declares
// a document type (or anything else: "<!" begins nothing but a comment or a
// CDATA section in a document without one), refers to an entity other than
// the five predefined ones (character references are fine), or has an
// element with more attributes than a limit is refused before the reader
// sees any of it. The check reads the text once, holds nothing of it and
// expands nothing; what comments, CDATA sections and processing
// instructions hold is not markup and is passed over.
#pragma once

#include <QByteArray>
#include <QString>

namespace OutsideXml {

// Why a document is refused, or None.
enum class Refusal { None, Declaration, Entity, TooManyAttributes };

struct Verdict
{
    Refusal refusal = Refusal::None;
    // For Entity, the name of the entity referred to (its first 40
    // characters).
    QString entity;
};

// The document's text: decoded as its byte-order mark says, else as its
// XML declaration names (when the system knows that encoding), else as
// UTF-8. A QXmlStreamReader made from this text reads exactly it: it takes
// no encoding from the declaration then.
QString decode(const QByteArray &bytes);
// The same text as UTF-8, in half the room: the bytes themselves (less a
// UTF-8 byte-order mark) when they are UTF-8 already. A reader made from
// text (QXmlStreamReader(const QString &), which decodes UTF-8 from its
// first byte on) and given it piece by piece as text (QString::fromUtf8,
// never splitting a character) reads what the check saw. A reader made
// without text guesses an encoding from the first bytes it is given, also
// when they come as text: a zero byte among them makes it read UTF-16 or
// UTF-32 where the check saw UTF-8.
QByteArray utf8(QByteArray bytes);

// The check of the text that a QXmlStreamReader is to read, or of its
// UTF-8 form (in which the markup is the same bytes: no byte of a character
// beyond ASCII is an ASCII one).
Verdict check(const QString &text, int maxAttributes);
Verdict check(const QByteArray &utf8, int maxAttributes);

} // namespace OutsideXml
