// The modal questions of the settings trees and the preset box: message
// boxes, the folder chooser and their own dialogs all pass through here, so
// that tests answer them without a nested event loop of their own.
#pragma once

#include "app/UserMessage.h"

#include <QString>

#include <functional>

class QDialog;
class QWidget;

// A message box (through showUserMessage, whose presenter tests replace);
// returns the button pressed.
int askUser(QMessageBox::Icon icon, QWidget *parent, const QString &title, const QString &text,
            QMessageBox::StandardButtons buttons = QMessageBox::Ok,
            QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

// Runs a dialog modally and returns its result code (QDialog::Accepted or
// QDialog::Rejected).
int runModalDialog(QDialog &dialog);
using ModalDialogRunner = std::function<int(QDialog &)>;
// Returns the runner it replaces; an empty runner restores QDialog::exec.
ModalDialogRunner setModalDialogRunner(ModalDialogRunner runner);

// Asks for an existing folder, starting in start; empty when cancelled.
QString chooseExistingFolder(QWidget *parent, const QString &start);
using FolderChooser = std::function<QString(QWidget *parent, const QString &start)>;
// Returns the chooser it replaces; an empty chooser restores the file dialog.
FolderChooser setFolderChooser(FolderChooser chooser);
