// What the dialog shows of the service's texts: short ones as they are,
// long ones cut between two whole characters, with an ellipsis.
#include "flickr/ServiceText.h"

#include <gtest/gtest.h>

TEST(ServiceText, LongTextsAreCutBetweenWholeCharacters)
{
    const QString pair = QString::fromUcs4(U"\U0001F600");
    const QString ellipsis(QChar(0x2026));
    QString tenLines;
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
        EXPECT_EQ(shownServiceText(c.text), c.shown);
    }
}
