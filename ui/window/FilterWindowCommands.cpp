// The filter window's small commands: online help, the about box and the
// upload.
#include "ui/window/FilterWindow.h"

#include "app/UserMessage.h"
#include "filter/IHostAdapter.h"
#include "ui/settings/ModalPrompts.h"
#include "ui/settings/SettingsTreeWidget.h"
#include "flickr/ToFlickrDialog.h"
#include "platform/FileNameCodec.h"
#include "platform/ProductInfo.h"
#include "ui/controls/PreferencesDialog.h"
#include "ui/preview/Preview.h"
#include "ui/window/AboutBox.h"

#include <QApplication>
#include <QDesktopServices>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace {

FilterWindow::UrlOpener &urlOpener()
{
    static FilterWindow::UrlOpener opener;
    return opener;
}

FilterWindow::UploadLauncher &uploadLauncher()
{
    static FilterWindow::UploadLauncher launcher;
    return launcher;
}

} // namespace

FilterWindow::UrlOpener FilterWindow::setUrlOpener(UrlOpener opener)
{
    UrlOpener previous = urlOpener();
    urlOpener() = std::move(opener);
    return previous;
}

FilterWindow::UploadLauncher FilterWindow::setUploadLauncher(UploadLauncher launcher)
{
    UploadLauncher previous = uploadLauncher();
    uploadLauncher() = std::move(launcher);
    return previous;
}

void FilterWindow::Help()
{
    const QUrl url(ProductInfo::helpUrl(), QUrl::TolerantMode);
    const bool opened = urlOpener() ? urlOpener()(url) : QDesktopServices::openUrl(url);
    if (opened)
        return;
    // A file's address keeps the bytes of its path: spelt as a name is.
    showProductMessage(QMessageBox::Warning, this, tr("Unable to open '%1'.").arg(shownFileName(url.toString())));
}

void FilterWindow::OnHelpMenuAbout()
{
    AboutBox box(this);
    box.exec();
}

QList<int> FilterWindow::imagesToUpload()
{
    IHostAdapter *adapter = host();
    if (!adapter)
        return {};
    if (!adapter->supportsBatch())
        return adapter->imageIDs();
    return selectedBatchImages();
}

void FilterWindow::OnToFlickrClicked(bool)
{
    const QList<int> ids = imagesToUpload();
    if (uploadLauncher())
        uploadLauncher()(QApplication::activeWindow(), ids);
    else
        ToFlickrDialog::uploadImages(QApplication::activeWindow(), ids);
}

PreferencesDialog *FilterWindow::CreatePreferencesDialog()
{
    return new PreferencesDialog(this);
}

void FilterWindow::ShowPreferences()
{
    const std::unique_ptr<PreferencesDialog> dialog(CreatePreferencesDialog());
    if (!dialog)
        return;
    if (m_userTree)
        connect(dialog.get(), &PreferencesDialog::newUserSettingsAdded, m_userTree,
                &SettingsTreeWidget::PopulateList);
    runModalDialog(*dialog);
    // Accepted or not: the preview shows the preferences as they now are.
    if (m_previewScene)
        m_previewScene->resetForNewImage();
    requestRedraw();
}

void FilterWindow::runUserSettingsImport()
{
    PreferencesDialog dialog(nullptr);
    if (m_userTree)
        connect(&dialog, &PreferencesDialog::newUserSettingsAdded, m_userTree, &SettingsTreeWidget::PopulateList);
    switch (dialog.doFirstStartImport()) {
    case PreferencesDialog::FirstStartImport::Ran:
        break;
    case PreferencesDialog::FirstStartImport::Busy:
        // Another program of the user is importing: looked at again once
        // the timer has run again.
        if (auto *due = findChild<QTimer *>(QStringLiteral("userSettingsImportTimer"), Qt::FindDirectChildrenOnly))
            due->start();
        break;
    case PreferencesDialog::FirstStartImport::DoneElsewhere:
        // Another window or program imported since this window listed the
        // user's settings, and may have added some.
        if (m_userTree)
            m_userTree->PopulateList();
        break;
    }
}
