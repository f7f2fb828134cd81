// Modal questions with replaceable answers.
#include "ui/settings/ModalPrompts.h"

#include <QDialog>
#include <QFileDialog>

namespace {

ModalDialogRunner &runnerSlot()
{
    static ModalDialogRunner runner;
    return runner;
}

FolderChooser &chooserSlot()
{
    static FolderChooser chooser;
    return chooser;
}

} // namespace

int askUser(QMessageBox::Icon icon, QWidget *parent, const QString &title, const QString &text,
            QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    return showUserMessage(UserMessage::make(icon, parent, title, text, buttons, defaultButton));
}

int runModalDialog(QDialog &dialog)
{
    if (const ModalDialogRunner &runner = runnerSlot())
        return runner(dialog);
    return dialog.exec();
}

ModalDialogRunner setModalDialogRunner(ModalDialogRunner runner)
{
    ModalDialogRunner previous = std::move(runnerSlot());
    runnerSlot() = std::move(runner);
    return previous;
}

QString chooseExistingFolder(QWidget *parent, const QString &start)
{
    if (const FolderChooser &chooser = chooserSlot())
        return chooser(parent, start);
    return QFileDialog::getExistingDirectory(parent, QString(), start, QFileDialog::ShowDirsOnly);
}

FolderChooser setFolderChooser(FolderChooser chooser)
{
    FolderChooser previous = std::move(chooserSlot());
    chooserSlot() = std::move(chooser);
    return previous;
}
