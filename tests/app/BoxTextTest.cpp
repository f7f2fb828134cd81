// The text of a message as its box shows it, laid out as the box lays out a
// plain text (wrapped at word boundaries, and anywhere within a word wider
// than a line): what users give the program, a path many folders deep, a
// long name, two of them, accents, combining marks, emoji and right-to-left
// names among them, is shown as written, nothing added to it, or, where it
// would take more lines than the box has, by its start and its end with "…"
// between; an ordinary message is shown as it was.
#include "app/BoxText.h"
#include "WidgetTestApplication.h"

#include <QFont>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <gtest/gtest.h>

namespace {

const QChar Ellipsis(0x2026);

// The lines the box draws of text at that width, each as wide as drawn.
QVector<qreal> drawnLines(const QString &text, const QFont &font, int width)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QVector<qreal> widths;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        widths << line.naturalTextWidth();
    }
    layout.endLayout();
    return widths;
}

// The characters drawn as nothing in text (the zero-width space, joiners,
// the soft hyphen, marks of direction).
int invisibleCount(const QString &text)
{
    int count = 0;
    for (const QChar c : text)
        count += c.category() == QChar::Other_Format ? 1 : 0;
    return count;
}

QString folders(int count, int length, QChar letter = QLatin1Char('n'))
{
    QString path;
    for (int i = 0; i < count; ++i)
        path += QLatin1Char('/') + QString(length, letter);
    return path;
}

} // namespace

TEST(BoxTextTest, ALongNameIsShownAsWrittenOrByItsStartAndEnd)
{
    widgetTestApplication();
    const QFont font;
    const int width = 400;
    const int lines = 15;
    const QString unable = QStringLiteral("Unable to load '%1': The image may be corrupt.");
    const QString deep = QStringLiteral("/tmp/w1/deep0") + folders(18, 244) + QStringLiteral("/deep-notes.jpg");
    const QString camera = QStringLiteral("IMG_20240812_123456_holiday_by_the_sea_with_all_my_family_final_version_2.jpg");
    QString sixDeep = QStringLiteral("/home/ana");
    for (int i = 1; i <= 6; ++i)
        sixDeep += QStringLiteral("/summer_holiday_by_the_sea_the_photos_from_each_camera_we_had_long_name_number_%1").arg(i);
    const QString accents = QStringLiteral("/home/zoë/") + QString(60, QChar(0x00E9)) +
                            QString::fromUtf8("e\xCC\x81\xF0\x9F\x93\xB7") + QString(60, QLatin1Char('a')) +
                            QStringLiteral(".jpg");
    // Hebrew folder and file names: drawn from right to left.
    const QString hebrew = QString::fromUtf8("\xD7\xAA\xD7\x9E\xD7\x95\xD7\xA0\xD7\x95\xD7\xAA"); // "pictures"
    const QString rightToLeft = QStringLiteral("/home/dana/") + QString(hebrew + QLatin1Char('_')).repeated(12) +
                                QLatin1Char('/') + hebrew + QStringLiteral(".jpg");
    const QString rightToLeftDeep =
        QStringLiteral("/home/dana") + QString(QLatin1Char('/') + QString(hebrew).repeated(40)).repeated(18) +
        QLatin1Char('/') + hebrew + QStringLiteral(".jpg");
    const struct
    {
        const char *name;
        QString text;
        // Whether it is shown whole, and the parts it must show where not.
        bool whole;
        QStringList start;
        QStringList end;
    } rows[] = {
        {"an ordinary message", QStringLiteral("The Name cannot be empty"), true, {}, {}},
        {"a short path", unable.arg(QStringLiteral("/home/ana/Photos/2024/harbour.jpg")), true, {}, {}},
        {"a camera's 77-character name in a short folder", unable.arg(QStringLiteral("/home/ana/") + camera), true,
         {}, {}},
        {"that name six folders of 79 characters deep", unable.arg(sixDeep + QLatin1Char('/') + camera), true, {},
         {}},
        {"a path 18 folders of 244 characters deep",
         unable.arg(deep),
         false,
         {QStringLiteral("Unable to load '/tmp/w1/deep0/nnnn")},
         {QStringLiteral("nnnn/deep-notes.jpg': The image may be corrupt.")}},
        {"a folder name of 244 characters", unable.arg(QStringLiteral("/srv") + folders(1, 244) + QStringLiteral("/a.jpg")),
         true, {}, {}},
        {"a name of 300 characters without a folder", unable.arg(QString(300, QLatin1Char('x')) + QStringLiteral(".tif")),
         true, {}, {}},
        {"accents and a camera among 120 characters of a name", unable.arg(accents), true, {}, {}},
        {"a right-to-left name", unable.arg(rightToLeft), true, {}, {}},
        {"a right-to-left path 18 folders deep",
         unable.arg(rightToLeftDeep),
         false,
         {QStringLiteral("Unable to load '/home/dana/") + hebrew},
         {hebrew + QLatin1Char('/') + hebrew + QStringLiteral(".jpg': The image may be corrupt.")}},
        {"two deep paths in one message",
         QStringLiteral("The file '%1' could not be moved to '%2'.")
             .arg(QStringLiteral("/a") + folders(12, 200, QLatin1Char('p')) + QStringLiteral("/x.jpg"),
                  QStringLiteral("/b") + folders(12, 200, QLatin1Char('q')) + QStringLiteral("/y.jpg")),
         false,
         {QStringLiteral("The file '/a/pppp"), QStringLiteral("could not be moved to '/b/qqqq")},
         {QStringLiteral("pppp/x.jpg' could"), QStringLiteral("qqqq/y.jpg'.")}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QString shown = textForBox(row.text, font, width, lines);
        EXPECT_EQ(invisibleCount(shown), invisibleCount(row.text)) << "characters drawn as nothing were added";
        const QVector<qreal> drawn = drawnLines(shown, font, width);
        for (int i = 0; i < drawn.size(); ++i)
            EXPECT_LE(drawn.at(i), width) << "line " << i + 1 << " is cut at the box's edge";
        // The long names within their lines, and a line or two of the rest.
        EXPECT_LE(drawn.size(), lines + 3);
        EXPECT_EQ(linesInBox(shown, font, width), drawn.size());
        if (row.whole) {
            EXPECT_EQ(shown.toStdString(), row.text.toStdString());
            continue;
        }
        EXPECT_LT(shown.size(), row.text.size());
        EXPECT_EQ(shown.count(Ellipsis), row.start.size()) << shown.toStdString();
        for (const QString &part : row.start + row.end)
            EXPECT_TRUE(shown.contains(part)) << part.toStdString();
        // What is shown of it is the text's own, its start and its end, a
        // good part of each: lines of it, not a few characters.
        const QStringList pieces = shown.split(Ellipsis);
        int at = 0;
        for (int i = 0; i < pieces.size(); ++i) {
            EXPECT_GE(pieces.at(i).size(), 100) << "piece " << i + 1 << ": " << pieces.at(i).toStdString();
            const int found = row.text.indexOf(pieces.at(i), at);
            EXPECT_GE(found, at) << "piece " << i + 1 << " is not the text's";
            at = found + pieces.at(i).size();
        }
        EXPECT_TRUE(row.text.startsWith(pieces.first()));
        EXPECT_TRUE(row.text.endsWith(pieces.last()));
    }
}

// A name too long for the box is shortened only between its characters: an
// accent stays on its letter and a camera's two halves together, on both
// sides of the "…".
TEST(BoxTextTest, ANameIsShortenedBetweenWholeCharactersOnly)
{
    widgetTestApplication();
    const QFont font;
    const QString combined = QString::fromUtf8("e\xCC\x81");
    const QString camera = QString::fromUtf8("\xF0\x9F\x93\xB7");
    for (const int count : {80, 400, 401}) {
        SCOPED_TRACE(count);
        QString name = QStringLiteral("x");
        for (int i = 0; i < count; ++i)
            name += combined + camera;
        const QString shown = textForBox(name, font, 200, 10);
        EXPECT_LE(linesInBox(shown, font, 200), 10);
        if (count == 80) {
            EXPECT_EQ(shown, name) << "a name that fits its lines is shortened";
            continue;
        }
        const int cut = shown.indexOf(Ellipsis);
        ASSERT_GT(cut, 0) << "the name is not shortened";
        EXPECT_EQ(shown.count(Ellipsis), 1);
        EXPECT_TRUE(name.startsWith(shown.left(cut)));
        EXPECT_TRUE(name.endsWith(shown.mid(cut + 1)));
        // Whole characters on both sides: the cut lies on a boundary between
        // characters of the name, as it would be drawn.
        QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, name);
        characters.setPosition(cut);
        EXPECT_TRUE(characters.isAtBoundary()) << "a character is cut before the \"…\"";
        characters.setPosition(name.size() - (shown.size() - cut - 1));
        EXPECT_TRUE(characters.isAtBoundary()) << "a character is cut after the \"…\"";
    }
}
