// The report of an error that ends the program.
#pragma once

#include <string>

class QWidget;

// Shows captionUtf8 and textUtf8 (every byte, embedded NULs included,
// decoded as UTF-8) in a box with an OK button and no icon, and returns when
// it is closed; the text also goes to standard error. Needs no application
// object: main calls it after its own is gone.
void showFatalErrorBox(const std::string &captionUtf8, const std::string &textUtf8,
                       QWidget *owner = nullptr);
