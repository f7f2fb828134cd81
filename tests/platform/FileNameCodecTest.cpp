// File names as bytes: every byte string comes back as itself.
#include "platform/FileNameCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QTextCodec>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

TEST(FileNameCodec, EveryByteStringRoundTripsAndValidUtf8ReadsAsUtf8)
{
    const QByteArray cases[] = {
        QByteArray("plain.jpg"),
        QByteArray("\xff\xfe.jpg"),
        QByteArray("caf\xc3\xa9.jpg"),                // é
        QByteArray("\xf0\x9f\x93\xb7.jpg"),           // a character past U+FFFF
        QByteArray("half \xc3.jpg"),                  // a cut sequence
        QByteArray("\xed\xb3\xbf surrogate.jpg"),     // an encoded surrogate is no valid UTF-8
        QByteArray("\xc0\xaf overlong.jpg"),
        QByteArray("latin1 \xe9t\xe9.jpg"),
    };
    for (const QByteArray &bytes : cases) {
        SCOPED_TRACE(bytes.toHex().toStdString());
        EXPECT_EQ(encodeFileName(decodeFileName(bytes)), bytes);
    }
    EXPECT_EQ(decodeFileName("caf\xc3\xa9.jpg"), QString::fromUtf8("caf\xc3\xa9.jpg"));
    EXPECT_EQ(decodeFileName("\xf0\x9f\x93\xb7"), QString::fromUtf8("\xf0\x9f\x93\xb7"));
    EXPECT_EQ(decodeFileName("\xff").at(0).unicode(), 0xDCFF);
}

TEST(FileNameCodec, AShownNameSpellsItsBytesAndNoOtherName)
{
    struct Row {
        QByteArray bytes;
        QString shown;
    };
    const Row rows[] = {
        {"plain.jpg", "plain.jpg"},
        {"/home/ann/caf\xc3\xa9 %1.jpg", QString::fromUtf8("/home/ann/caf\xc3\xa9 %1.jpg")},
        {"\xf0\x9f\x93\xb7.jpg", QString::fromUtf8("\xf0\x9f\x93\xb7.jpg")},
        {"bad\xff\xfename.jpg", "bad\\xFF\\xFEname.jpg"},
        {"latin1 \xe9t\xe9.f1s", "latin1 \\xE9t\\xE9.f1s"},
        {"half \xc3.jpg", "half \\xC3.jpg"},
        {"\xed\xb3\xbf.jpg", "\\xED\\xB3\\xBF.jpg"},
        // Spelt with a backslash: shown so that it cannot be read as the
        // name of the row above.
        {"\\xED.jpg", "\\\\xED.jpg"},
        {"a\\b.jpg", "a\\\\b.jpg"},
        // What a plain '?' would have made of the bytes is another name.
        {"bad??name.jpg", "bad??name.jpg"},
    };
    QSet<QString> seen;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.bytes.toHex().toStdString());
        const QString shown = shownFileName(decodeFileName(row.bytes));
        EXPECT_EQ(shown, row.shown);
        EXPECT_FALSE(shown.contains(QChar(QChar::ReplacementCharacter)));
        EXPECT_FALSE(seen.contains(shown));
        seen.insert(shown);
    }
    // A surrogate that stands for no byte (text from elsewhere) is shown as
    // no character rather than as '?'.
    EXPECT_EQ(shownFileName(QString(QChar(ushort(0xD800))) + "x"), QString(QChar(QChar::ReplacementCharacter)) + "x");
}

TEST(FileNameCodec, InstalledQtOpensAndListsANameThatIsNotUtf8)
{
    installFileNameCodec();
    if (QTextCodec::codecForLocale()->mibEnum() != -106)
        GTEST_SKIP() << "the locale's encoding is neither UTF-8 nor ASCII";
    QTemporaryDir dir;
    const QByteArray bytes = QFile::encodeName(dir.path()) + "/\xff\xfe.jpg";
    const int fd = ::open(bytes.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);

    const QStringList listed = QDir(dir.path()).entryList(QDir::Files);
    ASSERT_EQ(listed.size(), 1);
    const QString path = dir.filePath(listed.first());
    EXPECT_EQ(QFile::encodeName(path), bytes);
    EXPECT_TRUE(QFileInfo(path).isFile());
    EXPECT_EQ(QString::fromLocal8Bit(bytes), path);
    // Text read piece by piece: a character cut between two pieces and a
    // byte order mark read as UTF-8 reads them.
    EXPECT_EQ(QString::fromLocal8Bit("caf\xc3\xa9"), QString::fromUtf8("caf\xc3\xa9"));
    QTextDecoder decoder(QTextCodec::codecForLocale());
    QString pieces = decoder.toUnicode("\xef\xbb", 2);
    pieces += decoder.toUnicode("\xbf" "caf\xc3", 5);
    pieces += decoder.toUnicode("\xa9!", 2);
    EXPECT_EQ(pieces, QString::fromUtf8("caf\xc3\xa9!"));
}

} // namespace
