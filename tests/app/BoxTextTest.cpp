// The text of a message as its box shows it, laid out as the box lays out a
// plain text (wrapped at word boundaries, a longer word cut at the edge):
// what users give the program, a path many folders deep, a long name, two
// of them, accents and emoji among them, is shown whole within each line,
// or, where it would take more lines than the box has, by its start and
// its end with "…" between; an ordinary message is shown as it was.
#include "app/BoxText.h"
#include "WidgetTestApplication.h"

#include <QFontMetrics>
#include <QTextLayout>

#include <gtest/gtest.h>

namespace {

// The lines the box draws of text at that width, each as wide as drawn.
QVector<qreal> drawnLines(const QString &text, const QFont &font, int width)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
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

// What a reader reads: the text without the places to wrap that were put in.
QString read(QString text)
{
    return text.remove(QChar(0x200B));
}

QString folders(int count, int length, QChar letter = QLatin1Char('n'))
{
    QString path;
    for (int i = 0; i < count; ++i)
        path += QLatin1Char('/') + QString(length, letter);
    return path;
}

} // namespace

TEST(BoxTextTest, ALongNameIsShownWithinTheLinesWholeOrByItsStartAndEnd)
{
    widgetTestApplication();
    const QFont font;
    const QFontMetrics metrics(font);
    const int width = 400;
    const int lines = 15;
    const QString unable = QStringLiteral("Unable to load '%1': The image may be corrupt.");
    const QString deep = QStringLiteral("/tmp/w1/deep0") + folders(18, 244) + QStringLiteral("/deep-notes.jpg");
    const QString accents = QStringLiteral("/home/zoë/") + QString(60, QChar(0x00E9)) +
                            QString::fromUtf8("e\xCC\x81\xF0\x9F\x93\xB7") + QString(60, QLatin1Char('a')) +
                            QStringLiteral(".jpg");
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
        const QString shown = textForBox(row.text, metrics, width, lines);
        const QVector<qreal> drawn = drawnLines(shown, font, width);
        for (int i = 0; i < drawn.size(); ++i)
            EXPECT_LE(drawn.at(i), width) << "line " << i + 1 << " is cut at the box's edge";
        // The long names within their lines, and a line or two of the rest.
        EXPECT_LE(drawn.size(), lines + 3);
        if (row.whole) {
            EXPECT_EQ(read(shown).toStdString(), row.text.toStdString());
            continue;
        }
        const QString reads = read(shown);
        EXPECT_LT(reads.size(), row.text.size());
        EXPECT_EQ(reads.count(QChar(0x2026)), row.start.size()) << reads.toStdString();
        for (const QString &part : row.start)
            EXPECT_TRUE(reads.contains(part + QString(40, part.back()))) << part.toStdString();
        for (const QString &part : row.end)
            EXPECT_TRUE(reads.contains(QString(40, part.front()) + part)) << part.toStdString();
        // What is shown of it is the text's own, its start and its end.
        const QStringList pieces = reads.split(QChar(0x2026));
        int at = 0;
        for (int i = 0; i < pieces.size(); ++i) {
            const int found = row.text.indexOf(pieces.at(i), at);
            EXPECT_GE(found, at) << "piece " << i + 1 << " is not the text's";
            at = found + pieces.at(i).size();
        }
        EXPECT_TRUE(row.text.startsWith(pieces.first()));
        EXPECT_TRUE(row.text.endsWith(pieces.last()));
    }
}

// A name is made to wrap only between its characters: an accent stays on
// its letter and a camera's two halves together.
TEST(BoxTextTest, ANameWrapsBetweenWholeCharactersOnly)
{
    widgetTestApplication();
    const QFontMetrics metrics{QFont()};
    const QString combined = QString::fromUtf8("e\xCC\x81");
    const QString camera = QString::fromUtf8("\xF0\x9F\x93\xB7");
    QString name;
    for (int i = 0; i < 80; ++i)
        name += combined + camera;
    const QString shown = textForBox(name, metrics, 200, 10);
    ASSERT_EQ(read(shown), name);
    for (int i = 0; i < shown.size(); ++i) {
        if (shown.at(i) != QChar(0x200B))
            continue;
        ASSERT_GT(i, 0);
        ASSERT_LT(i + 1, shown.size());
        EXPECT_FALSE(shown.at(i + 1).category() == QChar::Mark_NonSpacing) << "an accent off its letter at " << i;
        EXPECT_FALSE(shown.at(i - 1).isHighSurrogate()) << "a camera split at " << i;
    }
}
