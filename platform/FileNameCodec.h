// File names are bytes: a name that is not valid UTF-8 still names a file.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// Makes the program's 8-bit text (QString::toLocal8Bit and fromLocal8Bit,
// and with them QFile::encodeName, QCoreApplication::arguments and the
// names in folder listings) UTF-8 in which every byte that is not part of
// valid UTF-8 is kept: it becomes the lone surrogate U+DC80..U+DCFF on the
// way in and the same byte again on the way out, so that a name such as
// "\xff\xfe.jpg" from the command line or a folder opens and saves as
// itself instead of as "??.jpg". Valid UTF-8 reads and writes as before.
// Text streams (which convert piece by piece) keep the ordinary UTF-8
// conversion. Does nothing unless the locale's own encoding is UTF-8 or
// plain ASCII (the C locale); call before anything reads the arguments.
void installFileNameCodec();

// The conversions themselves, whatever the locale.
QString decodeFileName(const QByteArray &bytes);
QByteArray encodeFileName(const QString &name);

// A file name (or path) as a message, a caption, a tool tip or a terminal
// shows it: as it is spelt, except for what would act on a terminal, break
// the line, hide itself or turn the text around, so that no byte of it acts
// and no other name reads the same:
// - each byte that is not part of valid UTF-8 (kept as U+DC80..U+DCFF by
//   the conversions above) and each control character below U+0080 (C0,
//   DEL) shows as \xHH, two upper-case hex digits ("\x1B", "\x0A", "\xFF");
// - the other control characters (C1), the line and paragraph separators,
//   the invisible and direction-changing format characters (U+200B, U+200E,
//   U+202E, U+2066, U+FEFF, ...), every other character Unicode allows to
//   draw as nothing (its default-ignorable ones: U+034F, the variation
//   selectors U+FE00..U+FE0F and U+E0100..U+E01EF, U+17B4, U+180B, the
//   fillers U+115F, U+3164, ...), the characters that are none (U+FDD0,
//   U+FFFE, ...), those Qt's Unicode tables hold no character for (U+0378,
//   U+2065, U+FFF0, ...), U+FFFC, which the text layout draws as nothing,
//   the characters with no ink that draw as a blank (U+2800 braille blank,
//   U+16FE4, U+1D159) and the private use characters (U+E000..U+F8FF,
//   U+F0000..U+FFFFD, U+100000..U+10FFFD), which are whatever a font draws,
//   show as \uHHHH ("\u0085", "\u2028", "\u034F"), or \UHHHHHHHH past
//   U+FFFF ("\U000E0100");
// - a backslash shows as \\.
// The escapes cannot be confused: \x stands for a byte, \u and \U for a
// character (so "\x85" is the lone byte 0x85, "\u0085" the character NEL),
// and a name spelt with a backslash reads "bad\\xFF.jpg". A lone
// surrogate no byte was escaped into shows as U+FFFD (a '?' would spell
// another name). The result is one line.
QString shownFileName(const QString &name);
// Any text a message quotes that came from outside (a value of a setting
// file, an argument), spelt the same way.
QString shownText(const QString &text);

// A text spelt as above shortened to width, as measure gives the width of
// a text, by "…" in place of its middle: its start and its end (a name's
// suffix) stay, as equal in width as the pieces allow. It is cut only
// between characters as they are drawn (a letter with its accents) and
// never inside an escape ("\x1B", "\u202E", "\\"). The text itself when
// it fits; "…" alone, or nothing, where even its ends do not.
QString elideShownText(const QString &shown, int width, const std::function<int(const QString &)> &measure);
