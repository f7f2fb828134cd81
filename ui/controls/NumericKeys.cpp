// Key filter of the numeric text fields.
#include "ui/controls/NumericKeys.h"

#include <QKeyEvent>

// Decides by typed character or key code which keys a numeric field accepts, with keyCodeSet
// preparing the codes allowed besides digits.
QSet<quint16> keyCodeSet(std::initializer_list<int> keys)
{
    QSet<quint16> codes;
    for (int key : keys)
        codes.insert(quint16(key & 0xffff));
    return codes;
}

bool isNumericFieldKey(const QKeyEvent *event, const QSet<quint16> &allowed)
{
    const QChar first = event->text().at(0);
    const bool digit = (first >= QLatin1Char('0') && first <= QLatin1Char('9')) ||
                       (first.unicode() > 127 && first.isNumber());
    // Cut to 16 bits as in keyCodeSet, so Backspace, 0x01000003, compares as 3.
    return digit || allowed.contains(quint16(event->key() & 0xffff));
}
