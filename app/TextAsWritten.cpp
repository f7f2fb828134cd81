// Outside texts shown as written by widgets that guess their format.
#include "app/TextAsWritten.h"

#include <QTextDocument>

QString textAsWritten(const QString &text)
{
    // The same test the widgets make: a text that passes it is shown as
    // plain text already, and keeps the look of every other tool tip.
    if (!Qt::mightBeRichText(text))
        return text;
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}
