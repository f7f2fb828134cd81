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
