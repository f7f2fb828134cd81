// What the dialog shows of the service's texts: short ones as they are,
// long ones cut between two whole characters, with an ellipsis; and no more
// lines than a box shows at once, whatever breaks them.
#include "flickr/ServiceText.h"

#include "WidgetTestApplication.h"

#include <QLabel>
#include <QMessageBox>

#include <gtest/gtest.h>

// A text over 300 UTF-16 units keeps at most 299, leaving one for the ellipsis, and the cut moves
// back to the start of any character it would split.
TEST(ServiceText, LongTextsAreCutBetweenWholeCharacters)
{
    // This character takes two units. After 298 letters it fills units 299 and 300, so a cut after
    // 299 would halve it and the whole pair goes; after 297 letters it ends at 299 and stays.
    const QString pair = QString::fromUcs4(U"\U0001F600");
    const QString ellipsis(QChar(0x2026));
    QString tenLines;
    // The last number gets no break, so ten lines hold nine breaks.
    for (int i = 1; i <= 10; ++i)
        tenLines += QString::number(i) + (i < 10 ? QStringLiteral("\n") : QString());
    const struct
    {
        const char *what;
        QString text;
        QString shown;
    } cases[] = {
        {"a short message", QStringLiteral("Invalid frob"), QStringLiteral("Invalid frob")},
        {"300 characters", QString(300, 'a'), QString(300, 'a')},
        {"301 characters", QString(301, 'a'), QString(299, 'a') + ellipsis},
        {"a pair of halves across the cut", QString(298, 'a') + pair + QStringLiteral("zz"),
         QString(298, 'a') + ellipsis},
        {"a pair of halves before the cut", QString(297, 'a') + pair + QStringLiteral("zz"),
         QString(297, 'a') + pair + ellipsis},
        {"accents across the cut", QString(297, 'a') + QStringLiteral("e\u0301\u0301zz"),
         QString(297, 'a') + ellipsis},
        {"one character longer than the limit", QStringLiteral("e") + QString(400, QChar(0x0301)), ellipsis},
        {"eight lines", QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8"), QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8")},
        {"ten lines", tenLines, QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8") + ellipsis},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // EXPECT rather than ASSERT lets the remaining rows run after a mismatch.
        EXPECT_EQ(shownServiceText(c.text), c.shown);
    }
}

TEST(ServiceText, EveryKindOfLineBreakCountsAndMarkupIsNone)
{
    // Qt needs an application object before the first widget, here the message box below, is
    // constructed.
    widgetTestApplication();
    const QString ellipsis(QChar(0x2026));
    const auto lines = [](int count, const QString &lineBreak) {
        QString text = QStringLiteral("line 1");
        for (int i = 2; i <= count; ++i)
            text += lineBreak + QStringLiteral("line ") + QString::number(i);
        return text;
    };
    const struct
    {
        const char *what;
        QString lineBreak;
        // For LF CR, four numbered lines hold six breaks; one more LF starts the eighth line,
        // which holds only the ellipsis.
        QString shown; // of twenty lines
    } breaks[] = {
        {"LF", QStringLiteral("\n"), lines(8, QStringLiteral("\n")) + ellipsis},
        {"CR", QStringLiteral("\r"), lines(8, QStringLiteral("\r")) + ellipsis},
        {"CR LF, one break", QStringLiteral("\r\n"), lines(8, QStringLiteral("\r\n")) + ellipsis},
        {"LF CR, two breaks", QStringLiteral("\n\r"), lines(4, QStringLiteral("\n\r")) + QStringLiteral("\n") + ellipsis},
        {"the line separator", QString(QChar(0x2028)), lines(8, QString(QChar(0x2028))) + ellipsis},
        {"the paragraph separator", QString(QChar(0x2029)), lines(8, QString(QChar(0x2029))) + ellipsis},
        {"the mark of a frame's start", QString(QChar(0xfdd0)), lines(8, QString(QChar(0xfdd0))) + ellipsis},
        {"the mark of a frame's end", QString(QChar(0xfdd1)), lines(8, QString(QChar(0xfdd1))) + ellipsis},
        // Shown as plain text, markup breaks no line.
        {"a tag that breaks lines in rich text", QStringLiteral("<br>"), lines(20, QStringLiteral("<br>"))},
        {"a paragraph of rich text", QStringLiteral("<p>"), lines(20, QStringLiteral("<p>"))},
    };
    for (const auto &b : breaks) {
        SCOPED_TRACE(b.what);
        // Even with "<br>" twenty lines come to 207 units, below 300, so only the line limit can
        // cut here.
        const QString shown = shownServiceText(lines(20, b.lineBreak));
        EXPECT_EQ(shown, b.shown);
        // A box shows it in no more than eight lines of its font.
        QMessageBox box(QMessageBox::Information, QStringLiteral("Ampliro 3"), QString());
        // The default format guesses from the text and could take "<br>" for markup.
        box.setTextFormat(Qt::PlainText);
        box.setText(shown);
        // QMessageBox gives its inner text label this object name.
        auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        ASSERT_TRUE(label);
        // Staying under nine line spacings leaves less than one line for margins beyond the eight
        // allowed.
        EXPECT_LT(label->sizeHint().height(), 9 * label->fontMetrics().lineSpacing());
    }
}
