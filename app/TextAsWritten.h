// Texts that came from outside (a photo's file name or folder, a setting's
// name, category or description read from its file, a name the host sent)
// where a widget guesses whether a text is markup.
#pragma once

#include <QString>

// text in a form that a widget which takes a text for markup when it looks
// like markup (every tool tip, a QLabel in Qt::AutoText, a message box's
// informative text) shows exactly as written: unchanged when the widget
// reads it as plain text anyway, else escaped inside a paragraph that keeps
// its blanks and line breaks. Markup in it is then text, and nothing that
// markup names (an image file, a FIFO, a device) is ever read.
QString textAsWritten(const QString &text);
