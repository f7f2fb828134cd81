// File names are bytes: a name that is not valid UTF-8 still names a file.
#pragma once

#include <QByteArray>
#include <QString>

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

// A file name (or path) as a message shows it: as it is spelt, except that
// each byte that is not part of valid UTF-8 (kept as U+DC80..U+DCFF by the
// conversions above) shows as \xHH, two upper-case hex digits, and a
// backslash as \\. No two names read the same: "bad\xFF.jpg" in a message
// is the byte 0xFF, a name spelt with a backslash reads "bad\\xFF.jpg".
// A lone surrogate no byte was escaped into shows as U+FFFD (a '?' would
// spell another name).
QString shownFileName(const QString &name);
