// Characters a file name may hold that would act on a terminal (set its
// title or its colours, overwrite or split a line, move to the next tab),
// hide (as a format character, or as one a font draws as nothing), or turn
// the text around, with how a message spells each: for the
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
            {QStringLiteral("\u202e"), QStringLiteral("\\u202E")}, {QStringLiteral("\u200b"), QStringLiteral("\\u200B")},
            {QStringLiteral("\u00ad"), QStringLiteral("\\u00AD")}, {QStringLiteral("\ufeff"), QStringLiteral("\\uFEFF")},
            // Characters that fonts draw as nothing although they are no
            // format characters: joiners and variation selectors (marks),
            // fillers (letters), and places Unicode keeps for more of them.
            {QStringLiteral("\u034f"), QStringLiteral("\\u034F")}, {QStringLiteral("\ufe0f"), QStringLiteral("\\uFE0F")},
            {QStringLiteral("\U000e0100"), QStringLiteral("\\U000E0100")},
            {QStringLiteral("\u17b4"), QStringLiteral("\\u17B4")}, {QStringLiteral("\u180b"), QStringLiteral("\\u180B")},
            {QStringLiteral("\u115f"), QStringLiteral("\\u115F")}, {QStringLiteral("\u3164"), QStringLiteral("\\u3164")},
            {QStringLiteral("\uffa0"), QStringLiteral("\\uFFA0")}, {QStringLiteral("\ufe00"), QStringLiteral("\\uFE00")},
            {QStringLiteral("\U000e01ef"), QStringLiteral("\\U000E01EF")},
            {QStringLiteral("\u2065"), QStringLiteral("\\u2065")}, {QStringLiteral("\ufff0"), QStringLiteral("\\uFFF0")},
            // Characters that fonts draw as a blank or as nothing, or as a
            // picture of their own (private use), at the private use
            // ranges' ends.
            {QStringLiteral("\u2800"), QStringLiteral("\\u2800")}, {QStringLiteral("\ue000"), QStringLiteral("\\uE000")},
            {QStringLiteral("\uf8ff"), QStringLiteral("\\uF8FF")},
            {QStringLiteral("\U000f0000"), QStringLiteral("\\U000F0000")},
            {QStringLiteral("\U0010fffd"), QStringLiteral("\\U0010FFFD")}};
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
