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
        // The lowest byte that is no part of UTF-8 (the euro sign of a
        // Windows name) beside the highest.
        {"\x80 \xff.jpg", "\\x80 \\xFF.jpg"},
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

// Characters that would act on a terminal (set its title, its colours,
// move its cursor), break the line, draw as nothing or turn the text
// around: each shows as an escape, so that the shown name holds none of
// them, stays on one line, and reads apart from the name without it, the
// name with a space in its place, the name spelt with the escape's own
// characters and the name holding the byte of the same number. Each range
// of such characters is tried at both its ends; where fonts draw nothing
// for a character the window showed a name holding it exactly as the name
// without it.
TEST(FileNameCodec, ControlAndInvisibleCharactersAreSpeltVisibly)
{
    struct Row {
        uint character;
        const char *shown;
    };
    const Row rows[] = {
        {0x00, "a\\x00b.jpg"},         // in no file name, but in a text from elsewhere
        {0x07, "a\\x07b.jpg"},         // BEL
        {0x09, "a\\x09b.jpg"},         // TAB
        {0x0A, "a\\x0Ab.jpg"},         // LF
        {0x0D, "a\\x0Db.jpg"},         // CR: overwrites the line
        {0x1B, "a\\x1Bb.jpg"},         // ESC: "\e]0;title\a" sets a terminal's title
        {0x1F, "a\\x1Fb.jpg"},         // the last C0 control
        {0x7F, "a\\x7Fb.jpg"},         // DEL
        {0x80, "a\\u0080b.jpg"},       // the first C1 control
        {0x85, "a\\u0085b.jpg"},       // NEL
        {0x9B, "a\\u009Bb.jpg"},       // CSI, which some terminals take as ESC [
        {0x9F, "a\\u009Fb.jpg"},       // the last C1 control
        {0x00AD, "a\\u00ADb.jpg"},     // soft hyphen
        {0x034F, "a\\u034Fb.jpg"},     // combining grapheme joiner
        {0x061C, "a\\u061Cb.jpg"},     // Arabic letter mark
        {0x0600, "a\\u0600b.jpg"},     // a format character that draws
        {0x115F, "a\\u115Fb.jpg"},     // Hangul choseong filler
        {0x1160, "a\\u1160b.jpg"},     // Hangul jungseong filler
        {0x17B4, "a\\u17B4b.jpg"},     // Khmer inherent vowels
        {0x17B5, "a\\u17B5b.jpg"},
        {0x180B, "a\\u180Bb.jpg"},     // Mongolian free variation selectors
        {0x180E, "a\\u180Eb.jpg"},     // Mongolian vowel separator
        {0x180F, "a\\u180Fb.jpg"},
        {0x200B, "a\\u200Bb.jpg"},     // zero width space
        {0x200E, "a\\u200Eb.jpg"},     // left-to-right mark
        {0x200F, "a\\u200Fb.jpg"},     // right-to-left mark
        {0x2028, "a\\u2028b.jpg"},     // line separator
        {0x2029, "a\\u2029b.jpg"},     // paragraph separator
        {0x202A, "a\\u202Ab.jpg"},     // left-to-right embedding
        {0x202E, "a\\u202Eb.jpg"},     // right-to-left override
        {0x2060, "a\\u2060b.jpg"},     // word joiner
        {0x2065, "a\\u2065b.jpg"},     // no character yet, kept invisible
        {0x2066, "a\\u2066b.jpg"},     // left-to-right isolate
        {0x206F, "a\\u206Fb.jpg"},     // nominal digit shapes
        {0x2800, "a\\u2800b.jpg"},     // braille pattern blank: a symbol with no dot
        {0x3164, "a\\u3164b.jpg"},     // Hangul filler
        {0xE000, "a\\uE000b.jpg"},     // private use: a font draws it as nothing, a blank or a picture of its own
        {0xF8FF, "a\\uF8FFb.jpg"},
        {0xFDD0, "a\\uFDD0b.jpg"},     // no character; Qt's text layout breaks there
        {0xFDEF, "a\\uFDEFb.jpg"},
        {0xFE00, "a\\uFE00b.jpg"},     // variation selectors
        {0xFE0F, "a\\uFE0Fb.jpg"},
        {0xFEFF, "a\\uFEFFb.jpg"},     // zero width no-break space
        {0xFFA0, "a\\uFFA0b.jpg"},     // halfwidth Hangul filler
        {0xFFF0, "a\\uFFF0b.jpg"},     // no characters yet, kept invisible
        {0xFFF8, "a\\uFFF8b.jpg"},
        {0xFFF9, "a\\uFFF9b.jpg"},     // interlinear annotation anchor
        {0xFFFC, "a\\uFFFCb.jpg"},     // drawn as nothing
        {0xFFFE, "a\\uFFFEb.jpg"},     // no characters
        {0xFFFF, "a\\uFFFFb.jpg"},
        {0x0378, "a\\u0378b.jpg"},     // unassigned
        {0x16FE4, "a\\U00016FE4b.jpg"}, // Khitan small script filler, drawn as nothing
        {0x1BCA0, "a\\U0001BCA0b.jpg"}, // shorthand format controls
        {0x1BCA3, "a\\U0001BCA3b.jpg"},
        {0x1D159, "a\\U0001D159b.jpg"}, // musical null notehead, drawn as a blank
        {0x1D173, "a\\U0001D173b.jpg"}, // musical format controls
        {0x1D17A, "a\\U0001D17Ab.jpg"},
        {0x1FAE0, "a\\U0001FAE0b.jpg"}, // later than the tables the program knows
        {0x1FFFE, "a\\U0001FFFEb.jpg"}, // no character
        {0x40000, "a\\U00040000b.jpg"}, // unassigned
        {0xE0000, "a\\U000E0000b.jpg"}, // the tags' block, from its start
        {0xE0001, "a\\U000E0001b.jpg"}, // language tag
        {0xE007F, "a\\U000E007Fb.jpg"}, // cancel tag
        {0xE0080, "a\\U000E0080b.jpg"}, // unassigned, kept invisible
        {0xE0100, "a\\U000E0100b.jpg"}, // variation selectors 17..256
        {0xE01EF, "a\\U000E01EFb.jpg"},
        {0xE0FFF, "a\\U000E0FFFb.jpg"}, // the block's end
        {0xF0000, "a\\U000F0000b.jpg"}, // the private use planes, at both ends
        {0xFFFFD, "a\\U000FFFFDb.jpg"},
        {0x100000, "a\\U00100000b.jpg"},
        {0x10FFFD, "a\\U0010FFFDb.jpg"},
        {0x10FFFF, "a\\U0010FFFFb.jpg"}, // the last code point, no character
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.shown);
        // Not QString::fromUcs4, which takes a U+FEFF at the start for a
        // byte order mark and drops it.
        QString character;
        if (QChar::requiresSurrogates(row.character))
            character = QString(QChar(QChar::highSurrogate(row.character))) + QChar(QChar::lowSurrogate(row.character));
        else
            character = QChar(ushort(row.character));
        const QString name = QStringLiteral("a") + character + QStringLiteral("b.jpg");
        const QString shown = shownFileName(name);
        EXPECT_EQ(shown, QString::fromLatin1(row.shown));
        // Nothing but printable characters that draw as themselves.
        for (const uint c : shown.toUcs4())
            EXPECT_TRUE(c >= 0x20 && c < 0x7F) << std::hex << c;
        // Other names that would read the same if the character were shown
        // as it is, or dropped.
        const QStringList others = {QStringLiteral("ab.jpg"), QStringLiteral("a b.jpg"),
                                    QStringLiteral("a?b.jpg"), QString::fromLatin1(row.shown),
                                    QStringLiteral("a") + character + character + QStringLiteral("b.jpg")};
        for (const QString &other : others)
            EXPECT_NE(shownFileName(other), shown) << other.toStdString();
        if (row.character >= 0x80 && row.character <= 0xFF) {
            // The lone byte of that number is another name.
            EXPECT_NE(shownFileName(decodeFileName(QByteArray("a") + char(row.character) + "b.jpg")), shown);
        }
        // A quoted value is spelt the same way.
        EXPECT_EQ(shownText(name), shown);
    }
    // Characters that are neither are shown as they are: accents, scripts
    // that run right to left, pictures, a no-break space.
    for (const char *text : {"caf\xc3\xa9", "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d", "\xf0\x9f\x93\xb7", "a b", "a\xc2\xa0" "b"}) {
        const QString plain = QString::fromUtf8(text);
        EXPECT_EQ(shownFileName(plain), plain);
    }
    // Nor are the characters that draw next to those ranges: the escapes
    // stop where the ranges do.
    for (const uint character : {0xA0u, 0xA1u, 0x034Eu, 0x0350u, 0x061Bu, 0x115Eu, 0x1161u, 0x17B3u, 0x17B6u, 0x180Au,
                                 0x1810u, 0x205Fu, 0x3163u, 0x3165u, 0xFDC7u, 0xFDF0u, 0xFE10u, 0xFE20u, 0xFF9Fu, 0xFFA1u,
                                 0xFFFDu, 0x1BC9Fu, 0x1D172u, 0x1D17Bu, 0x1FAD6u, 0x30000u, 0x27FFu, 0x2801u,
                                 0xF900u, 0x16FE3u, 0x1D158u, 0x1D15Au}) {
        const QString plain = QStringLiteral("a") + QString::fromUcs4(&character, 1) + QStringLiteral("b.jpg");
        EXPECT_EQ(shownFileName(plain), plain) << std::hex << character;
    }
}

// A name too long for its room loses its middle to "…" and keeps both
// ends, cut only between what a reader sees as one character: never
// inside an escape, between a letter and its accent or within a character
// past U+FFFF. Each name is built from such units (the name's raw form and
// its spelling), which give the places it may be cut; every width from
// nothing to the whole is tried, each character one unit wide.
TEST(FileNameCodec, ANameTooLongForItsRoomKeepsItsEndsAndWholeEscapes)
{
    struct Unit
    {
        QString raw;
        QString shown;
    };
    const auto letters = [](const QString &text) {
        QList<Unit> units;
        for (const QChar c : text)
            units << Unit{c, c};
        return units;
    };
    const auto repeated = [](const QList<Unit> &units, int times) {
        QList<Unit> all;
        for (int i = 0; i < times; ++i)
            all << units;
        return all;
    };
    const QString camera = QString::fromUtf8("\xf0\x9f\x93\xb7");
    const QString tag = QString(QChar(QChar::highSurrogate(0xE0001))) + QChar(QChar::lowSurrogate(0xE0001));
    const QList<Unit> controls{{QStringLiteral("a"), QStringLiteral("a")},
                               {QStringLiteral("\x1b"), QStringLiteral("\\x1B")},
                               {QStringLiteral("\x07"), QStringLiteral("\\x07")},
                               {QStringLiteral("\u202e"), QStringLiteral("\\u202E")},
                               {QStringLiteral("\\"), QStringLiteral("\\\\")},
                               // A backslash spelt, then letters that would make an escape.
                               {QStringLiteral("x"), QStringLiteral("x")},
                               {QStringLiteral("4"), QStringLiteral("4")},
                               {QStringLiteral("1"), QStringLiteral("1")},
                               // An accent after an escape belongs to its last digit.
                               {QStringLiteral("\x1b\u0301"), QStringLiteral("\\x1B\u0301")},
                               {tag, QStringLiteral("\\U000E0001")},
                               {decodeFileName("\xff"), QStringLiteral("\\xFF")}};
    const QList<Unit> bytes{{decodeFileName("\xff"), QStringLiteral("\\xFF")},
                            {decodeFileName("\xfe"), QStringLiteral("\\xFE")}};
    struct Row
    {
        const char *what;
        QList<Unit> units;
    };
    const Row rows[] = {
        {"a long plain name", repeated(letters(QStringLiteral("long")), 40) + letters(QStringLiteral(".jpg"))},
        {"escapes everywhere", repeated(controls, 12) + letters(QStringLiteral(".jpg"))},
        {"bytes that are not UTF-8", repeated(bytes, 20) + letters(QStringLiteral(".jpg"))},
        {"accents written apart",
         repeated({{QStringLiteral("e\u0301"), QStringLiteral("e\u0301")}}, 30) + letters(QStringLiteral(".jpg"))},
        {"characters past U+FFFF", repeated({{camera, camera}}, 30) + letters(QStringLiteral(".jpg"))},
    };
    const QString ellipsis(QChar(0x2026));
    const auto measure = [](const QString &text) { return text.size(); };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        QString raw;
        QString shown;
        QSet<int> cuts{0};
        for (const Unit &unit : row.units) {
            raw += unit.raw;
            shown += unit.shown;
            cuts << shown.size();
        }
        ASSERT_EQ(shownFileName(raw), shown);
        for (int width = 0; width <= shown.size() + 1; ++width) {
            SCOPED_TRACE(width);
            const QString elided = elideShownText(shown, width, measure);
            if (width >= shown.size()) {
                EXPECT_EQ(elided, shown);
                continue;
            }
            if (width < 1) {
                EXPECT_EQ(elided, QString());
                continue;
            }
            ASSERT_EQ(elided.count(ellipsis), 1) << elided.toStdString();
            EXPECT_LE(elided.size(), width);
            const int head = elided.indexOf(ellipsis);
            const int tail = elided.size() - head - 1;
            EXPECT_TRUE(shown.startsWith(elided.left(head))) << elided.toStdString();
            EXPECT_TRUE(shown.endsWith(elided.mid(head + 1))) << elided.toStdString();
            EXPECT_TRUE(cuts.contains(head)) << "cut at " << head << ": " << elided.toStdString();
            EXPECT_TRUE(cuts.contains(shown.size() - tail))
                << "cut at " << shown.size() - tail << ": " << elided.toStdString();
            // The room is used: the next unit on either side would not fit.
            int nextHead = shown.size();
            int nextTail = 0;
            for (const int cut : cuts) {
                if (cut > head)
                    nextHead = std::min(nextHead, cut);
                if (cut < shown.size() - tail)
                    nextTail = std::max(nextTail, cut);
            }
            if (nextHead < shown.size() - tail)
                EXPECT_GT(elided.size() + nextHead - head, width) << elided.toStdString();
            if (nextTail > head)
                EXPECT_GT(elided.size() + shown.size() - tail - nextTail, width) << elided.toStdString();
            // With room for a little of each end, the start and the suffix
            // both show.
            if (width >= 24) {
                EXPECT_TRUE(elided.endsWith(QStringLiteral(".jpg"))) << elided.toStdString();
                EXPECT_TRUE(elided.startsWith(row.units.first().shown)) << elided.toStdString();
            }
        }
    }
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
    // Names that end in the first half of a character, as Latin-1 names
    // do: a folder Qt would pass over if the test of its name waited for
    // the rest.
    const QByteArray folder = QFile::encodeName(dir.path()) + "/\xe9t\xe9";
    ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);
    const QByteArray cut = folder + "/half \xc3";
    const int cutFd = ::open(cut.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(cutFd, 0);
    ::close(cutFd);

    const QStringList listed = QDir(dir.path()).entryList(QDir::Files);
    ASSERT_EQ(listed.size(), 1);
    const QString path = dir.filePath(listed.first());
    EXPECT_EQ(QFile::encodeName(path), bytes);
    EXPECT_TRUE(QFileInfo(path).isFile());
    EXPECT_EQ(QString::fromLocal8Bit(bytes), path);
    const QStringList folders = QDir(dir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(folders.size(), 1);
    EXPECT_EQ(QFile::encodeName(dir.filePath(folders.first())), folder);
    const QStringList inFolder = QDir(QFile::decodeName(folder)).entryList(QDir::Files);
    ASSERT_EQ(inFolder.size(), 1);
    EXPECT_EQ(QFile::encodeName(QFile::decodeName(folder) + QLatin1Char('/') + inFolder.first()), cut);
    // And so the folder goes with the temporary one.
    EXPECT_TRUE(dir.remove());
    EXPECT_FALSE(QFileInfo::exists(QFile::decodeName(folder)));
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
