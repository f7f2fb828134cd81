// Which typed keys a numeric text field takes: digits and a few editing
// keys; letters, signs, commas and '%' are dropped.
#pragma once

#include <QSet>

#include <initializer_list>

class QKeyEvent;

// The low 16 bits of the given key codes.
QSet<quint16> keyCodeSet(std::initializer_list<int> keys);

// For a key that carries text: true when its first character is a digit
// (ASCII, or beyond it a character Unicode counts as a number) or its code's
// low 16 bits are in allowed.
bool isNumericFieldKey(const QKeyEvent *event, const QSet<quint16> &allowed);
