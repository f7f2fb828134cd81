// Characters a file name may hold that would act on a terminal (set its
// title or its colours, overwrite or split a line, move to the next tab),
// hide, or turn the text around, with how a message spells each: for the
// tests that give such names to the program and read what it shows.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

struct ActingCharacter
{
    // The character as a name holds it, and as a message shows it.
    QString character;
    QString shown;
};

inline QList<ActingCharacter> actingCharacters()
{
    return {{QStringLiteral("\x1b"), QStringLiteral("\\x1B")},     {QStringLiteral("\x07"), QStringLiteral("\\x07")},
            {QStringLiteral("\r"), QStringLiteral("\\x0D")},       {QStringLiteral("\n"), QStringLiteral("\\x0A")},
            {QStringLiteral("\t"), QStringLiteral("\\x09")},       {QStringLiteral("\x7f"), QStringLiteral("\\x7F")},
            {QStringLiteral("\u0085"), QStringLiteral("\\u0085")}, {QStringLiteral("\u2028"), QStringLiteral("\\u2028")},
            {QStringLiteral("\u202e"), QStringLiteral("\\u202E")}, {QStringLiteral("\u200b"), QStringLiteral("\\u200B")}};
}

// The characters' UTF-8 forms but the line break's: none may reach a
// terminal, a log or a box.
inline QList<QByteArray> actingCharacterBytes()
{
    QList<QByteArray> bytes;
    for (const ActingCharacter &c : actingCharacters())
        if (c.character != QLatin1String("\n"))
            bytes << c.character.toUtf8();
    return bytes;
}

// Whether text holds one of the characters other than a line break.
inline bool holdsActingCharacter(const QByteArray &text)
{
    for (const QByteArray &character : actingCharacterBytes())
        if (text.contains(character))
            return true;
    return false;
}
