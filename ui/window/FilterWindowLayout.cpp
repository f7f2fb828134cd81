// The filter window's widget tree: preview in the middle, navigator and
// settings trees on the left, the control panel on the right, toolbar and
// OK/Cancel row below, the batch list under all of it; the three pane
// toggles and the operations through which a window fills its control
// panel.
#include "ui/window/FilterWindow.h"

#include "filter/Filter.h"
#include "filter/GeneralFilter.h"
#include "ui/settings/SettingsTreeWidget.h"
#include "platform/UserSettingsKeys.h"
#include "ui/controls/ParameterControl.h"
#include "ui/controls/ZoomLineEdit.h"
#include "ui/preview/InPreviewParameterControl.h"
#include "ui/preview/MultipleThumbnailsWidget.h"
#include "ui/preview/Preview.h"
#include "ui/preview/PreviewView.h"
#include "ui/preview/ThumbnailWidget.h"
#include "ui/window/CustomButton.h"
#include "ui/window/ControlLayoutWidget.h"
#include "ui/window/TabWidget.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace {

QToolButton *createPaneToggleButton(const QString &tooltip, QSizePolicy policy)
{
    auto *button = new QToolButton;
    button->setToolTip(tooltip);
    button->setSizePolicy(policy);
    button->setContentsMargins(0, 0, 0, 0);
    button->setIconSize(QSize(10, 10));
    button->setAutoRaise(true);
    button->setStyleSheet(QStringLiteral("QToolButton{ border:none }"));
    return button;
}

bool readFilterDialogFlag(const QString &key)
{
    QSettings settings;
    settings.beginGroup(UserSettingsKeys::FilterDialog);
    return settings.value(key, true).toBool();
}

void writeFilterDialogFlag(const QString &key, bool value)
{
    QSettings settings;
    settings.beginGroup(UserSettingsKeys::FilterDialog);
    settings.setValue(key, value);
}

// The settings pane is 255 pixels wide where the window has the room; a
// window on a small screen may take it down to this, so that the window
// fits 1024 pixels with the preview and the controls beside it.
constexpr int SettingsPaneMinimumWidth = 160;

const QString LeftPaneKey = QStringLiteral("LeftPane Visible");
const QString RightPaneKey = QStringLiteral("RightPane Visible");
const QString BatchListKey = QStringLiteral("BatchWidget Visible");

} // namespace

void FilterWindow::BuildMainLayout()
{
    CreateActions();
    for (const char letter : {'L', 'R', 'U', 'D'}) {
        QIcon icon;
        icon.addPixmap(QPixmap(QStringLiteral(":/icons/%1-Arrow-Side-Passive").arg(QLatin1Char(letter))),
                       QIcon::Normal);
        icon.addPixmap(QPixmap(QStringLiteral(":/icons/%1-Arrow-Side-Hover").arg(QLatin1Char(letter))),
                       QIcon::Active);
        m_arrowIcons[letter == 'L' ? 0 : letter == 'R' ? 1 : letter == 'U' ? 2 : 3] = icon;
    }
    QToolBar *toolBar = BuildToolBar();
    ConnectPreview();
    IHostAdapter *adapter = host();

    auto *previewContainer = new QWidget;
    auto *previewLayout = new QHBoxLayout(previewContainer);
    previewLayout->setContentsMargins(2, 4, 2, 0);
    if (QWidget *view = previewViewWidget())
        previewLayout->addWidget(view);

    m_toolBarRow = new QHBoxLayout;
    m_toolBarRow->addStretch();
    m_toolBarRow->addWidget(toolBar);
    m_toolBarRow->addStretch();

    m_leftToggle = createPaneToggleButton(tr("Show or hide the left pane"),
                                          QSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding));
    connect(m_leftToggle, &QToolButton::clicked, this, &FilterWindow::ShowHideLeftPane);
    auto *leftColumn = new QHBoxLayout;
    leftColumn->setContentsMargins(0, 4, 2, 0);
    leftColumn->setSpacing(0);
    m_leftPane = new QWidget;
    auto *leftPaneLayout = new QVBoxLayout(m_leftPane);
    leftPaneLayout->setContentsMargins(0, 0, 0, 0);
    leftPaneLayout->setSpacing(0);
    // Narrower than its settings want where the window is small, never
    // wider.
    m_leftPane->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Minimum);
    leftColumn->addWidget(m_leftToggle);
    leftColumn->addWidget(m_leftPane);

    if (adapter) {
        m_navigator = new ThumbnailWidget(adapter);
        m_navigator->setToolTip(
            tr("Movable red box shows how much of your image is visible in the preview window"));
    }
    m_controlPanel = new ControlLayoutWidget(UsesSingleControlPanel() ? 1 : 0);
    m_settingsContainer = new QWidget;
    m_settingsContainer->setMinimumWidth(SettingsPaneMinimumWidth);
    m_settingsContainer->setMaximumWidth(255);
    m_controlPanel->setMinimumWidth(ControlPanelWidth() + 30);
    BuildSettingsPane();
    BuildControls();
    m_controlPanel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    connect(m_controlPanel, &ControlLayoutWidget::currentChanged, this, [this] { currentTabChanged(); });

    auto *navigatorRow = new QHBoxLayout;
    if (m_navigator)
        navigatorRow->addWidget(m_navigator);
    leftPaneLayout->addLayout(navigatorRow);
    leftPaneLayout->addWidget(m_settingsContainer);

    auto *rightColumn = new QWidget;
    rightColumn->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Minimum);
    auto *rightLayout = new QHBoxLayout(rightColumn);
    rightLayout->setContentsMargins(2, 4, 0, 0);
    rightLayout->setSpacing(0);
    rightLayout->addWidget(m_controlPanel);
    m_rightToggle = createPaneToggleButton(tr("Show or hide the controls"),
                                           QSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding));
    connect(m_rightToggle, &QToolButton::clicked, this, &FilterWindow::ShowHideRightPane);
    rightLayout->addWidget(m_rightToggle);

    m_okButton = new QPushButton(tr("OK"));
    m_okButton->setObjectName(QStringLiteral("okButton"));
    m_okButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(m_okButton, &QPushButton::clicked, this, &FilterWindow::OnOk);
    // A click on OK or Save leaves the keyboard where it is, so that OK and
    // Save end the entry of the field being typed into themselves and stop
    // at a value it refuses (Tab still reaches them).
    m_okButton->setFocusPolicy(Qt::TabFocus);
    auto *cancelButton = new QPushButton(tr("Cancel"));
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    connect(cancelButton, &QPushButton::clicked, this, &FilterWindow::OnCancel);
    cancelButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    const bool batch = adapter && adapter->supportsBatch();
    auto *buttonLayout = new QHBoxLayout;
    if (!batch) {
        m_okButton->setToolTip(tr("Applies the filter with the current setting"));
        cancelButton->setToolTip(tr("Cancels the filter and closes the preview window"));
        buttonLayout->addWidget(cancelButton);
        buttonLayout->addSpacing(30);
        buttonLayout->addWidget(m_okButton);
    } else {
        labelOkButton();
        const auto batchButton = [this](const char *icon, const QString &tooltip, const char *name) {
            auto *button = new QToolButton;
            button->setObjectName(QLatin1String(name));
            button->setIcon(QIcon(QLatin1String(icon)));
            button->setToolTip(tooltip);
            button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
            return button;
        };
        m_nextButton = batchButton(":icons/R-Arrow-Button", tr("Move to the next image in the batch"),
                                   "nextButton");
        connect(m_nextButton, &QToolButton::clicked, this, &FilterWindow::MoveNext);
        m_previousButton = batchButton(":icons/L-Arrow-Button",
                                       tr("Move to the previous image in the batch"), "previousButton");
        connect(m_previousButton, &QToolButton::clicked, this, &FilterWindow::MovePrevious);
        m_selectAllButton = batchButton(":icons/SelectAll-Button",
                                        tr("Select or deselect all images in the batch"), "selectAllButton");
        connect(m_selectAllButton, &QToolButton::clicked, this, &FilterWindow::SelectAllNone);
        cancelButton->setToolTip(
            tr("Cancels the filter and closes the preview window.  All previous work will be lost."));
        buttonLayout->addWidget(cancelButton);
        buttonLayout->addSpacing(20);
        buttonLayout->addWidget(m_previousButton);
        buttonLayout->addWidget(m_selectAllButton);
        buttonLayout->addWidget(m_nextButton);
        buttonLayout->addSpacing(20);
        buttonLayout->addWidget(m_okButton);
    }
    m_okButton->setDefault(true);
    buttonLayout->setAlignment(Qt::AlignHCenter);
    m_buttonRow = new QWidget;
    m_buttonRow->setObjectName(QStringLiteral("buttonRow"));
    m_buttonRow->setLayout(buttonLayout);
    m_buttonRow->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The row is no taller than its buttons, so that the row under the
    // preview is as tall as the tool bar beside it and every pixel besides
    // goes to the preview and the control page above it: a maximised window
    // on a 1366 x 768 screen holds the whole page only with them in some
    // fonts. Its sides keep the style's margins.
    const QMargins sides = buttonLayout->contentsMargins();
    buttonLayout->setContentsMargins(sides.left(), 0, sides.right(), 0);

    m_saveButton = new QPushButton(tr("Save"));
    m_saveButton->setObjectName(QStringLiteral("saveButton"));
    connect(m_saveButton, &QPushButton::clicked, this, &FilterWindow::onSaveCurrentSettings);
    m_saveButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_saveButton->setToolTip(tr("Save the current filter settings for later use"));
    m_saveButton->setFocusPolicy(Qt::TabFocus);
    labelOkButton();

    m_batchList = new MultipleThumbnailsWidget(this, 50, 0.0f, 1, false, 0.0f, false);
    m_batchList->setObjectName(QStringLiteral("batchList"));
    m_batchList->setToolTip(
        tr("Select the photo to process. Use the %1 and Shift keys to select multiple photos.").arg(tr("Ctrl")));
    m_batchList->setItemStyleSheet(QStringLiteral("QListView {background-color: #f0f0f0;}"));
    connect(m_batchList, &MultipleThumbnailsWidget::CurrentItemChangedSignal, this,
            &FilterWindow::UpdateForNewImageSelected);
    connect(m_batchList, &MultipleThumbnailsWidget::MaximumItemSizeChanged, this,
            &FilterWindow::MaximumItemSizeChanged);

    if (GeneralFilter *live = liveFilter())
        if (live->filter())
            m_thumbnailFilter = Filter::create(live->filter()->filterId());

    auto *filterArea = new QWidget;
    m_filterGrid = new QGridLayout(filterArea);
    m_filterGrid->setSpacing(0);
    m_filterGrid->setContentsMargins(0, 0, 0, 0);
    m_filterGrid->addLayout(leftColumn, 0, 0, 5, 1);
    m_filterGrid->addWidget(previewContainer, 0, 1, 5, 3);
    m_filterGrid->addWidget(rightColumn, 0, 4, 5, 1);
    m_filterGrid->addWidget(m_saveButton, 5, 0, 1, 1, Qt::AlignHCenter);
    m_filterGrid->addLayout(m_toolBarRow, 5, 1, 1, 1);

    m_mainSplitter = new QSplitter(Qt::Vertical);
    m_mainSplitter->addWidget(filterArea);
    m_mainSplitter->addWidget(m_batchList);
    m_mainSplitter->setCollapsible(1, false);
    // A drag of the handle is the user's division, which the window keeps.
    connect(m_mainSplitter, &QSplitter::splitterMoved, this, [this] { m_defaultDivision = false; });
    m_divisionTimer.setSingleShot(true);
    m_divisionTimer.setInterval(0);
    connect(&m_divisionTimer, &QTimer::timeout, this, &FilterWindow::divideByDefault);

    m_batchToggle = createPaneToggleButton(tr("Show or hide the batch area"),
                                           QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed));
    connect(m_batchToggle, &QToolButton::clicked, this, &FilterWindow::ShowHideBatchWidget);

    auto *central = new QWidget;
    auto *centralLayout = new QVBoxLayout(central);
    centralLayout->setContentsMargins(0, 0, 0, 0);
    centralLayout->setSpacing(0);
    centralLayout->addWidget(m_mainSplitter);
    centralLayout->addWidget(m_batchToggle);
    setCentralWidget(central);

    const bool multiple = adapter && adapter->hasMultipleImages();
    SetBatchControlsVisible(multiple);

    if (m_previewScene && m_navigator)
        connect(m_previewScene, &Preview::CurrentRectangleChanged, m_navigator, &ThumbnailWidget::setCurrentRectangle);
    if (m_previewScene && m_zoomField)
        connect(m_previewScene, &Preview::CurrentZoomChanged, this, &FilterWindow::showZoomFigure);
    if (m_navigator && m_previewView)
        connect(m_navigator, &ThumbnailWidget::viewRecentered, m_previewView, &PreviewView::recenterView);
    if (m_zoomButton && m_previewView)
        connect(m_zoomButton, &CustomButton::doubleClicked, m_previewView, &PreviewView::ZoomOneToOne);
    if (m_zoomField && m_previewView)
        connect(m_zoomField, &ZoomLineEdit::NewZoomLevel, m_previewView, &PreviewView::setZoomLevel);

    if (m_filterHasInPreviewTool)
        setInPreviewTool();
    else
        setHandDrag();

    SetLeftPaneVisible(readFilterDialogFlag(LeftPaneKey));
    SetRightPaneVisible(readFilterDialogFlag(RightPaneKey));
    SetBatchListVisible(readFilterDialogFlag(BatchListKey) && multiple);
}

void FilterWindow::divideByDefault()
{
    if (!m_defaultDivision || !m_mainSplitter || !m_batchList || m_mainSplitter->count() != 2)
        return;
    QWidget *area = m_mainSplitter->widget(0);
    if (!area->isVisible() || !m_batchList->isVisible())
        return;
    const QList<int> sizes = m_mainSplitter->sizes();
    const int total = sizes[0] + sizes[1];
    if (total <= 0)
        return;
    // The share the parts' size hints give, as the splitter divides them
    // on its own (a part pixel going to the filter area).
    const qint64 areaHint = std::max(area->sizeHint().height(), 1);
    const qint64 stripHint = std::max(m_batchList->sizeHint().height(), 1);
    int areaHeight = static_cast<int>((total * areaHint + areaHint + stripHint - 1) / (areaHint + stripHint));
    areaHeight = std::max(areaHeight, sizes[0] + controlPageLack());
    // The strip keeps a row of thumbnails.
    areaHeight = std::min(areaHeight, total - m_batchList->minimumSizeHint().height());
    if (areaHeight > 0 && areaHeight != sizes[0])
        m_mainSplitter->setSizes({areaHeight, total - areaHeight});
}

int FilterWindow::controlPageLack() const
{
    if (!m_controlPanel || !m_controlPanel->isVisible())
        return 0;
    // What a page lacks of its whole height, with the spacing it keeps
    // wherever it has the room (it narrows its gaps only where the window
    // cannot give it that).
    const auto lack = [](const TabWidget *page, int room) {
        return page && page->widget() ? page->wholeHeight() - room : 0;
    };
    if (const QTabWidget *tabs = m_controlPanel->tabWidget()) {
        // The tabs share the room of the one shown.
        const auto *shown = qobject_cast<const TabWidget *>(tabs->currentWidget());
        if (!shown || tabs->count() == 0)
            return 0;
        int most = std::numeric_limits<int>::min();
        for (int index = 0; index < tabs->count(); ++index)
            most = std::max(most, lack(qobject_cast<const TabWidget *>(tabs->widget(index)),
                                       shown->viewport()->height()));
        return most;
    }
    // Pages stacked in one column: what they lack together, or the least
    // room any of them has to spare.
    int lacking = 0;
    int spare = std::numeric_limits<int>::min();
    for (const TabWidget *page : m_controlPanel->findChildren<TabWidget *>()) {
        const int pageLack = lack(page, page->viewport()->height());
        lacking += std::max(pageLack, 0);
        spare = std::max(spare, pageLack);
    }
    return lacking > 0 ? lacking : spare == std::numeric_limits<int>::min() ? 0 : spare;
}

void FilterWindow::showZoomFigure(double zoom)
{
    if (!m_zoomField)
        return;
    // An empty window has no zoom to show: the scene's figure then
    // describes no photograph.
    IHostAdapter *adapter = host();
    if ((adapter && adapter->imageCount() == 0) || showsNoPhoto()) {
        const QSignalBlocker quiet(m_zoomField);
        m_zoomField->clear();
        return;
    }
    m_zoomField->newZoomValue(zoom);
}

bool FilterWindow::showsNoPhoto() const
{
    IHostAdapter *adapter = host();
    return adapter && adapter->supportsBatch() && !adapter->imageIDs().contains(adapter->currentImageID());
}

void FilterWindow::labelOkButton()
{
    IHostAdapter *adapter = host();
    if (adapter && adapter->supportsBatch()) {
        // A window that opens photographs itself may show none (none was
        // opened, none could be read, or those added wait behind a
        // message): then there is nothing it shows to render and no
        // setting of one to save. (A host that hands over its image always
        // has one.)
        const bool open = !showsNoPhoto();
        if (m_okButton)
            m_okButton->setEnabled(open);
        if (m_saveButton)
            m_saveButton->setEnabled(open);
    }
    if (!m_okButton || !adapter || !adapter->supportsBatch())
        return;
    if (adapter->imageCount() < 2) {
        m_okButton->setText(tr("OK"));
        m_okButton->setToolTip(tr("Applies the filter with the current setting"));
    } else {
        m_okButton->setText(tr("Finish Batch"));
        m_okButton->setToolTip(tr("Finish the batch session. The current setting will be applied to any "
                                  "unmodified images in the batch list."));
    }
}

void FilterWindow::BuildSettingsPane()
{
    if (!m_settingsContainer)
        return;
    auto *layout = new QVBoxLayout(m_settingsContainer);
    QSettings settings;
    settings.beginGroup(UserSettingsKeys::FilterDialog);
    GeneralFilter *live = liveFilter();
    const QString filterName = live && live->filter() ? live->filter()->name() : QString();
    const QString lastMode = settings.value(QStringLiteral("Last Mode"), filterName).toString();

    m_factoryTree = new SettingsTreeWidget(false, false);
    m_factoryTree->SetFilterName(lastMode);
    m_factoryTree->setToolTip(tr("Built-in settings for the current filter"));
    m_userTree = new SettingsTreeWidget(true, CustomSettingsTreeOption());
    m_userTree->SetFilterName(lastMode);
    m_userTree->setToolTip(tr("Custom settings you have saved"));

    if (!UserSettingsKeys::read(UserSettingsKeys::UserSettingsImported).toBool()) {
        // A child of the window, so that a window closed first starts none.
        auto *importTimer = new QTimer(this);
        importTimer->setObjectName(QStringLiteral("userSettingsImportTimer"));
        importTimer->setSingleShot(true);
        connect(importTimer, &QTimer::timeout, this, &FilterWindow::runUserSettingsImport);
        importTimer->start(200);
    }

    connect(this, &FilterWindow::SaveCurrentSettings, m_userTree, &SettingsTreeWidget::onSaveCurrentSetting);
    connect(m_factoryTree, &SettingsTreeWidget::AddUndoStep, this, &FilterWindow::AddStepToUndoStack);
    connect(m_userTree, &SettingsTreeWidget::AddUndoStep, this, &FilterWindow::AddStepToUndoStack);
    for (SettingsTreeWidget *tree : {m_factoryTree, m_userTree}) {
        connect(tree, &SettingsTreeWidget::settingLoadStarting, this, [this] { beginSettingLoad(); });
        connect(tree, &SettingsTreeWidget::settingLoadFinished, this, [this] { endSettingLoad(); });
        connect(tree, &SettingsTreeWidget::settingRead, this, [this, tree](const FilterParameters &setting) {
            settingRead(setting, tree == m_userTree);
        });
    }
    connect(m_userTree, &SettingsTreeWidget::settingSaved, this, [this](int photo, bool shown) {
        // A photo no longer shown has taken the name in its own set, which
        // its mark now compares with.
        IHostAdapter *adapter = host();
        if (shown)
            settingSaved();
        else if (adapter && adapter->imageIDs().contains(photo))
            noteSettingOf(photo, adapter->parameters(photo), false);
    });
    connect(m_userTree, &SettingsTreeWidget::settingRenamed, this, &FilterWindow::userSettingRenamed);
    layout->setContentsMargins(0, 0, 0, 0);

    m_settingsSplitter = new QSplitter(Qt::Vertical, m_settingsContainer);
    m_settingsSplitter->addWidget(m_factoryTree);
    m_settingsSplitter->addWidget(m_userTree);
    m_settingsSplitter->setCollapsible(0, false);
    m_settingsSplitter->setCollapsible(1, false);
    layout->addWidget(m_settingsSplitter);
}

void FilterWindow::BuildControls()
{
}

int FilterWindow::ControlPanelWidth()
{
    return 300;
}

int FilterWindow::ControlMinimumWidth()
{
    return ControlPanelWidth() * 8 / 10;
}

bool FilterWindow::UsesSingleControlPanel()
{
    return false;
}

bool FilterWindow::CustomSettingsTreeOption()
{
    return false;
}

// Pane toggles -------------------------------------------------------------

void FilterWindow::ShowHideLeftPane()
{
    const bool visible = !readFilterDialogFlag(LeftPaneKey);
    SetLeftPaneVisible(visible);
    writeFilterDialogFlag(LeftPaneKey, visible);
}

void FilterWindow::ShowHideRightPane()
{
    const bool visible = !readFilterDialogFlag(RightPaneKey);
    SetRightPaneVisible(visible);
    writeFilterDialogFlag(RightPaneKey, visible);
}

void FilterWindow::ShowHideBatchWidget()
{
    QWidget *list = batchListWidget();
    if (!list)
        return;
    const bool visible = list->isHidden();
    SetBatchListVisible(visible);
    writeFilterDialogFlag(BatchListKey, visible);
}

void FilterWindow::SetLeftPaneVisible(bool visible)
{
    if (m_leftPane)
        m_leftPane->setVisible(visible);
    if (m_saveButton)
        m_saveButton->setVisible(visible);
    if (m_leftToggle)
        m_leftToggle->setIcon(m_arrowIcons[visible ? 0 : 1]);
    if (visible && m_navigator)
        m_navigator->NewImage();
}

void FilterWindow::SetRightPaneVisible(bool visible)
{
    if (m_controlPanel)
        m_controlPanel->setVisible(visible);
    if (m_buttonRow && m_filterGrid && m_toolBarRow) {
        if (visible) {
            m_toolBarRow->removeWidget(m_buttonRow);
            m_filterGrid->addWidget(m_buttonRow, 5, 4, 1, 1);
        } else {
            m_filterGrid->removeWidget(m_buttonRow);
            m_toolBarRow->addWidget(m_buttonRow);
        }
    }
    if (m_rightToggle)
        m_rightToggle->setIcon(m_arrowIcons[visible ? 1 : 0]);
}

void FilterWindow::SetBatchListVisible(bool visible)
{
    if (QWidget *list = batchListWidget())
        list->setVisible(visible);
    if (m_batchToggle)
        m_batchToggle->setIcon(m_arrowIcons[visible ? 3 : 2]);
}

void FilterWindow::SetBatchControlsVisible(bool multiple)
{
    if (batchListWidget())
        SetBatchListVisible(multiple);
    for (QWidget *widget : {static_cast<QWidget *>(m_nextButton), static_cast<QWidget *>(m_previousButton),
                            static_cast<QWidget *>(m_selectAllButton), static_cast<QWidget *>(m_batchToggle)})
        if (widget)
            widget->setVisible(multiple);
}

// Control pages ------------------------------------------------------------

TabWidget *FilterWindow::AddControlPage(const QString &title)
{
    auto *page = new TabWidget;
    if (!m_controlPanel)
        return page;
    if (m_controlPanel->isSingleColumn())
        m_controlPanel->columnLayout()->addWidget(page);
    else
        m_controlPanel->tabWidget()->addTab(page, title);
    return page;
}

ParameterControl *FilterWindow::AddParameterControl(ParameterControl *control, TabWidget *page)
{
    ConnectParameterControl(control);
    page->controlColumn()->addWidget(control);
    control->setMinimumWidth(ControlPanelWidth() - 10);
    return control;
}

ParameterControl *FilterWindow::AddParameterControl(InPreviewParameterControl *control, TabWidget *page)
{
    AddParameterControl(static_cast<ParameterControl *>(control), page);
    control->QWidget::hide();
    if (m_previewScene)
        m_previewScene->addItem(control);
    return control;
}

QGroupBox *FilterWindow::AddControlGroup(const QString &title, TabWidget *page)
{
    auto *group = new QGroupBox(title);
    group->setMinimumWidth(ControlPanelWidth() - 10);
    page->controlColumn()->addWidget(group);
    auto *layout = new QVBoxLayout(group);
    layout->setContentsMargins(8, 8, 8, 8);
    return group;
}

ParameterControl *FilterWindow::AddParameterControlToGroup(ParameterControl *control, QGroupBox *group)
{
    control->setMinimumWidth(ControlMinimumWidth());
    ConnectParameterControl(control);
    group->layout()->addWidget(control);
    return control;
}
