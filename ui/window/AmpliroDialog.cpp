// The product window: construction, its settings pane and control page, and
// Space in the size fields.
#include "ui/window/AmpliroDialog.h"

#include "filter/Filter.h"
#include "filter/GeneralFilter.h"
#include "ui/settings/DisclosureLayout.h"
#include "ui/settings/PresetGroupbox.h"
#include "ui/settings/SettingsTreeWidget.h"
#include "params/ParameterKeys.h"
#include "platform/UserSettingsKeys.h"
#include "ui/controls/AmpliroModeSwitchView.h"
#include "ui/controls/AmpliroOutputSharpenView.h"
#include "ui/controls/AmpliroResizeReportView.h"
#include "ui/controls/AmpliroSizeView.h"
#include "ui/controls/IntSliderControl.h"
#include "ui/controls/ResolutionComboBox.h"
#include "ui/controls/SizeLineEdit.h"
#include "ui/preview/InPreviewCropRectangle.h"
#include "ui/window/ControlLayoutWidget.h"
#include "ui/window/TabWidget.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

namespace K = ParameterKey;

namespace {

// The least height of the control page, which scrolls below it.
constexpr int ControlPageMinimumHeight = 160;

} // namespace

AmpliroDialog::AmpliroDialog(QWidget *parent) : FilterWindow(parent)
{
    GeneralFilter *live = liveFilter();
    if (live && live->host())
        disconnect(live->host(), &IHostAdapter::ImagePyramidDone, this, &FilterWindow::ForceReloadOfImages);
    // Every product window renders the full pass only, whatever was stored.
    const QString filterName = live && live->filter() ? live->filter()->name() : QString();
    UserSettingsKeys::write(UserSettingsKeys::UseProgressivePreview, false, filterName);
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
}

AmpliroDialog::~AmpliroDialog()
{
    disconnectChildren();
}

bool AmpliroDialog::eventFilter(QObject *watched, QEvent *event)
{
    // A key pressed in another window is not the window's here either.
    if (keyFromElsewhere(watched, event))
        return true;
    if (event->type() == QEvent::KeyPress && keyAimedHere(watched)) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Space shows the original; held, its repeats type nothing either.
        // Within a value being typed it is typed, so that "1 000" is
        // refused as a whole, not taken as 1000.
        QLineEdit *field = qobject_cast<SizeLineEdit *>(watched);
        if (auto *box = qobject_cast<ResolutionComboBox *>(watched))
            field = box->lineEdit();
        if (key->key() == Qt::Key_Space && field && !(field->isModified() && !spaceHeld())) {
            if (!key->isAutoRepeat())
                beginSpaceHold();
            return true;
        }
    }
    return FilterWindow::eventFilter(watched, event);
}

void AmpliroDialog::BuildSettingsPane()
{
    FilterWindow::BuildSettingsPane();
    if (!m_settingsContainer || !m_settingsSplitter)
        return;
    // Only the user's settings show; the factory tree stays, hidden, for
    // the neutral setting and its reports.
    m_settingsSplitter->hide();
    QLayout *old = m_settingsContainer->layout();
    const QMargins margins = old->contentsMargins();
    delete old;
    auto *layout = new QVBoxLayout(m_settingsContainer);
    layout->setContentsMargins(margins);
    layout->addWidget(m_userTree);
}

ParameterControl *AmpliroDialog::AddParameterControlToPresetGroupBox(ParameterControl *control,
                                                                     PresetGroupbox *groupbox, bool always_visible)
{
    control->setMinimumWidth(ControlMinimumWidth());
    ConnectParameterControl(control);
    connect(groupbox, SIGNAL(PresetFinishedLoading(int, bool)), control, SLOT(PresetDidLoad(int, bool)),
            Qt::UniqueConnection);
    groupbox->AddParameterControl(control, always_visible);
    return control;
}

void AmpliroDialog::BuildControls()
{
    GeneralFilter *live = liveFilter();
    m_controlPage = AddControlPage(tr("Controls"));
    // The page scrolls: its controls need about 585 pixels of height, more
    // than a small screen leaves the window, so it asks for only the mode
    // switch and the start of the size box.
    m_controlPage->setMinimumHeight(ControlPageMinimumHeight);

    m_modeSwitch = new AmpliroModeSwitchView;
    AddParameterControl(m_modeSwitch, m_controlPage);
    const int W = m_modeSwitch->sizeHint().width();
    const int S = m_controlPage->verticalScrollBar()->sizeHint().width();
    if (m_controlPanel)
        m_controlPanel->setMinimumWidth(W + int(S * 1.4));

    m_sizePresetBox = new PresetGroupbox(K::DocumentSize, K::SizeDisclosure, this, tr(""),
                                         tr("Select a document size preset"), QStringLiteral("Size-Presets"), true,
                                         CustomSettingsTreeOption());
    m_sizePresetBox->SetLabel(tr("Document Size "), tr("Select a document size preset"));
    if (DisclosureLayout *disclosure = m_sizePresetBox->disclosureLayout()) {
        if (disclosure->disclosureButton)
            disclosure->disclosureButton->hide();
        // Without its button the size view needs no indent under it: the
        // room goes to the unit boxes, whose texts are cut off otherwise.
        if (disclosure->contentLayout) {
            const QMargins margins = disclosure->contentLayout->contentsMargins();
            disclosure->contentLayout->setContentsMargins(0, margins.top(), margins.right(), margins.bottom());
        }
    }
    connect(this, &FilterWindow::CurrentParametersChanged, m_sizePresetBox, &PresetGroupbox::SetValueWithKey);
    connect(m_sizePresetBox, &PresetGroupbox::ValueChanged, this, &FilterWindow::OnUIParameterChanged);
    if (live)
        connect(live, &GeneralFilter::newSettingLoaded, m_sizePresetBox, &PresetGroupbox::VerifyPreset);
    m_sizePresetBox->setFixedWidth(W);
    m_controlPage->controlColumn()->addWidget(m_sizePresetBox);

    m_sizeView = new AmpliroSizeView;
    AmpliroResizeReportView *report = m_sizeView->resizeReportView();
    connect(this, &AmpliroDialog::currentImageChanged, m_sizeView, &AmpliroSizeView::UpdateForNewImageSelected);
    connect(this, &AmpliroDialog::initialImageLoad, m_sizeView, &AmpliroSizeView::InitialImageLoaded);
    connect(this, &AmpliroDialog::newImageLoaded, m_sizeView, &AmpliroSizeView::UpdateForNewImageLoaded);
    connect(this, &FilterWindow::UndoOccured, m_sizeView, &AmpliroSizeView::UpdateForUndo);
    connect(this, &FilterWindow::RedoOccured, m_sizeView, &AmpliroSizeView::UpdateForRedo);
    // After the size view has shown the step: the box names what it holds.
    connect(m_sizeView, &AmpliroSizeView::ValueChangedWasInconsequential, this, &AmpliroDialog::ResetModifiedFlags);
    // Each user edit of the size reaches the selection once it has reported
    // its values, whether or not it changed the photo shown.
    connect(m_sizeView, &AmpliroSizeView::SizeEditGiven, this, [this] {
        if (m_sizeView->editUnderWay().kind == SizeEdit::Resolution)
            resolutionGiven();
        GeneralFilter *live = liveFilter();
        if (live && selectionFollowsEdits())
            followInSelection(BatchChange(), live->parameters());
    });
    if (m_factoryTree)
        connect(m_factoryTree, &SettingsTreeWidget::SettingLoadedFromControl, m_sizeView,
                &AmpliroSizeView::UpdateFromNewFactorySetting);
    if (m_userTree)
        connect(m_userTree, &SettingsTreeWidget::SettingLoadedFromControl, this, &AmpliroDialog::UserSettingLoaded);
    connect(m_modeSwitch, &AmpliroModeSwitchView::ModeChanged, m_sizeView, &AmpliroSizeView::UpdateMode);
    if (report) {
        connect(m_modeSwitch, &AmpliroModeSwitchView::ModeChanged, report, &AmpliroResizeReportView::UpdateMode);
        connect(report, &AmpliroResizeReportView::NeedMode, m_modeSwitch, &AmpliroModeSwitchView::ModeRequested);
        connect(m_modeSwitch, &AmpliroModeSwitchView::ModeReport, report, &AmpliroResizeReportView::UpdateMode);
        // A mode given to the switch (undo, redo, a setting or photo shown)
        // checks its button silently and may leave every figure of the table
        // as it was, so nothing repaints the table: the switch tells it.
        connect(this, &FilterWindow::CurrentParametersChanged, m_modeSwitch, [this](int key) {
            if (key == K::RetargetMethod)
                m_modeSwitch->ModeRequested();
        });
    }
    connect(m_sizeView, &AmpliroSizeView::PixelWidthChangedInUI, this, &AmpliroDialog::WidthUIChanged);
    connect(m_sizeView, &AmpliroSizeView::PixelHeightChangedInUI, this, &AmpliroDialog::HeightUIChanged);
    // A preset is one action: the selected photos take it once every
    // control, the size view's reload included, has it.
    connect(m_sizePresetBox, &PresetGroupbox::presetLoadStarting, this, [this] { beginSettingLoad(LoadKind::Preset); });
    connect(m_sizePresetBox, &PresetGroupbox::presetLoadFinished, this, [this] { endSettingLoad(); });
    connect(m_sizePresetBox, &PresetGroupbox::presetRead, this,
            [this](const FilterParameters &values, bool user) { settingRead(values, user); });
    connect(m_sizePresetBox, &PresetGroupbox::presetSavedFromPhoto, this, &AmpliroDialog::presetSavedFromPhoto);
    connect(m_sizePresetBox, &PresetGroupbox::presetRenamed, this, &AmpliroDialog::userPresetRenamed);
    // The size view is added as slot 4 does, which also connects its preset
    // reload, once.
    AddParameterControlToPresetGroupBox(m_sizeView, m_sizePresetBox, true);
    // After the size view's reload: the crop follows the size the preset
    // gave the photo, not the one it had before.
    connect(m_sizePresetBox, &PresetGroupbox::PresetFinishedLoading, this,
            &AmpliroDialog::PresetGroupboxFinishedLoading);

    QGroupBox *tuning = AddControlGroup(tr("Enlargement Tuning"), m_controlPage);
    tuning->setFixedWidth(W);
    AddParameterControlToGroup(new IntSliderControl(K::SharpenAmount, tr("Sharpen Edges"),
                                                    tr("Sharpen image edges (only active during enlargement)"), 0,
                                                    100),
                               tuning);
    AddParameterControlToGroup(new IntSliderControl(K::GrainAmount, tr("Add Grain"),
                                                    tr("Intensity of film grain (only active during enlargement)"),
                                                    0, 100),
                               tuning);

    m_cropRectangle = new InPreviewCropRectangle(this);
    AddParameterControl(m_cropRectangle, m_controlPage);
    connect(m_cropRectangle, &InPreviewCropRectangle::CropRectangleSizeChanged, this,
            &AmpliroDialog::UpdateZoomAfterCropRectangleSizeChanged);
    if (report)
        connect(m_cropRectangle, &InPreviewCropRectangle::CropRectangleSizeChanged, report,
                &AmpliroResizeReportView::UpdateAfterCropRectangleSizeChanged);

    QGroupBox *output = AddControlGroup(tr("Sharpening For Output Medium"), m_controlPage);
    output->setFixedWidth(W);
    auto *sharpen = new AmpliroOutputSharpenView;
    sharpen->setToolTip(tr("Controls for adjusting output sharpening"));
    AddParameterControlToGroup(sharpen, output);

    auto *reset = new QPushButton(tr("Reset All Controls"));
    reset->setObjectName(QStringLiteral("resetAllControlsButton"));
    reset->setToolTip(tr("Reset all controls to their default state"));
    connect(reset, &QPushButton::clicked, this, &AmpliroDialog::LoadNeutralSettings);
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(reset);
    row->addStretch();
    m_controlPage->controlColumn()->addLayout(row);

    m_controlsBuilt = true;
}
