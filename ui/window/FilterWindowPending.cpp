// Pieces whose widgets come with the preview, trees and batch list.
#include "ui/window/FilterWindow.h"

#include "filter/GeneralFilter.h"
#include "ui/window/ControlLayoutWidget.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>

void FilterWindow::showOriginal(bool) {}
QWidget *FilterWindow::previewViewWidget() const { return nullptr; }
void FilterWindow::previewViewSpacePressed() {}
void FilterWindow::previewViewSpaceReleased() {}
void FilterWindow::previewViewUseTool(int) {}
void FilterWindow::stepFactorySetting(bool) {}
bool FilterWindow::selectAllBatchItems() { return false; }
bool FilterWindow::selectCurrentBatchItemOnly() { return false; }
bool FilterWindow::batchListHasFocus() const { return false; }
void FilterWindow::clearSettingTreeItems() {}
void FilterWindow::reselectActiveSetting(bool) {}

int FilterWindow::currentControlTab() const
{
    if (!m_controlPanel || m_controlPanel->isSingleColumn())
        return 0;
    return m_controlPanel->tabWidget()->currentIndex();
}

void FilterWindow::setCurrentControlTab(int index)
{
    if (m_controlPanel && !m_controlPanel->isSingleColumn())
        m_controlPanel->tabWidget()->setCurrentIndex(index);
}

void FilterWindow::applySplitMode()
{
    requestRedraw();
}

void FilterWindow::ManageinPreviewControlVisibility() {}
void FilterWindow::UpdatePreview() {}
void FilterWindow::ForceReloadOfImages()
{
    restartRedraw();
}
void FilterWindow::filesAdded(QList<int>) {}
void FilterWindow::updateImagesFromHost() {}
bool FilterWindow::UpdateForNewImageSelected(int, int) { return true; }
void FilterWindow::UpdateForNewImageLoaded(int p_OldFileIndex, int p_NewFileIndex)
{
    UpdateForNewImageSelected(p_OldFileIndex, p_NewFileIndex);
}
void FilterWindow::MaximumItemSizeChanged(int) {}
void FilterWindow::ReloadSettingTrees() {}
void FilterWindow::LoadNeutralSettings()
{
    CopyCurrentParametersToControls();
}
QList<int> FilterWindow::selectedBatchImages() const { return {}; }
void FilterWindow::ShowHideBatchWidget() {}
void FilterWindow::ShowHideLeftPane() {}
void FilterWindow::ShowHideRightPane() {}
void FilterWindow::ShowPreferences() {}
void FilterWindow::MoveNext() {}
void FilterWindow::MovePrevious() {}
void FilterWindow::SelectAllNone() {}
void FilterWindow::runUserSettingsImport() {}

void FilterWindow::TransferParametersToImage(const FilterParameters &source, FilterParameters &target, int)
{
    target = source;
}
void FilterWindow::SetThumbnailEntry(int imageId, const ThumbnailEntry &entry)
{
    auto it = m_thumbnailCache.find(imageId);
    if (it != m_thumbnailCache.end())
        *it = entry;
}
ThumbnailEntry FilterWindow::GetThumbnailEntry(int imageId)
{
    return m_thumbnailCache.value(imageId);
}
bool FilterWindow::CustomSettingsTreeOption() { return false; }
bool FilterWindow::UsesSingleControlPanel() { return false; }
QString FilterWindow::InPreviewToolTip()
{
    return tr("Switches to the Adjustment Tool; used to adjust the controls in the preview that are "
              "specific to this filter.");
}
void FilterWindow::BuildSettingsPane() {}
void FilterWindow::BuildControls() {}
int FilterWindow::ControlPanelWidth() { return 300; }
int FilterWindow::ControlMinimumWidth() { return ControlPanelWidth() * 8 / 10; }
void FilterWindow::RefreshBatchThumbnail()
{
    if (m_thumbnailRenderBusy)
        return;
    m_thumbnailRenderBusy = true;
    m_thumbnailRenderBusy = false;
}
void FilterWindow::GetParametersForNewImage(FilterParameters &out)
{
    if (GeneralFilter *live = liveFilter())
        out = live->parameters();
}
bool FilterWindow::HasFlickrButton() { return true; }
void FilterWindow::BatchPasteOperation(FilterParameters) {}
void FilterWindow::ApplyParametersToSelectedImages(const FilterParameters &) {}

void FilterWindow::BuildMainLayout()
{
    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);

    auto *previewArea = new QFrame(central);
    previewArea->setObjectName(QStringLiteral("previewArea"));
    previewArea->setFrameStyle(QFrame::Box | QFrame::Plain);
    previewArea->setMinimumSize(640, 420);
    previewArea->setStyleSheet(QStringLiteral("QFrame#previewArea { background-color: #808080; }"));
    layout->addWidget(previewArea, 1);

    auto *buttons = new QHBoxLayout;
    CreateActions();
    buttons->addWidget(BuildToolBar());
    buttons->addStretch(1);
    auto *cancel = new QPushButton(tr("Cancel"), central);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    m_okButton = new QPushButton(tr("OK"), central);
    m_okButton->setObjectName(QStringLiteral("okButton"));
    buttons->addWidget(cancel);
    buttons->addWidget(m_okButton);
    layout->addLayout(buttons);

    connect(m_okButton, &QPushButton::clicked, this, &FilterWindow::OnOk);
    connect(cancel, &QPushButton::clicked, this, &FilterWindow::OnCancel);
    setCentralWidget(central);
    createRunKeys();
}
