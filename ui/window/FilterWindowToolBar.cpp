// The filter window's commands: its actions and shortcuts, the toolbar
// under the preview and the help button with its menu.
#include "ui/window/FilterWindow.h"

#include "platform/ProductInfo.h"
#include "ui/controls/ZoomLineEdit.h"
#include "ui/window/CustomButton.h"

#include <QAction>
#include <QComboBox>
#include <QDoubleValidator>
#include <QMenu>
#include <QShortcut>
#include <QToolBar>
#include <QToolButton>

namespace {

QIcon twoStateIcon(const QString &normal, const QString &active)
{
    QIcon icon;
    icon.addPixmap(QPixmap(normal), QIcon::Normal);
    icon.addPixmap(QPixmap(active), QIcon::Active);
    return icon;
}

void addToolBarSeparator(QToolBar *toolBar)
{
    auto *before = new QWidget;
    before->setMinimumWidth(2);
    toolBar->addWidget(before);
    toolBar->addSeparator();
    auto *after = new QWidget;
    after->setMinimumWidth(2);
    toolBar->addWidget(after);
}

} // namespace

void FilterWindow::CreateActions()
{
    m_oneToOneAction = new QAction(tr("1:1"), this);
    m_oneToOneAction->setShortcut(QKeySequence(tr("CTRL+ALT+0")));
    m_oneToOneAction->setToolTip(tr("Zoom to the actual pixels"));
    m_fitAction = new QAction(tr("Fit"), this);
    m_fitAction->setShortcut(QKeySequence(tr("CTRL+0")));
    m_fitAction->setToolTip(tr("Shrink the image to fit in the preview window"));
    m_zoomInAction = new QAction(
        twoStateIcon(QStringLiteral(":/icons/magnifying_glass_zoom_in_24_normal.png"),
                     QStringLiteral(":/icons/magnifying_glass_zoom_in_24_active.png")),
        tr("Zoom In"), this);
    m_zoomInAction->setToolTip(tr("Zoom into the image by one zoom step"));
    m_zoomOutAction = new QAction(
        twoStateIcon(QStringLiteral(":/icons/magnifying_glass_zoom_out_24_normal.png"),
                     QStringLiteral(":/icons/magnifying_glass_zoom_out_24_active.png")),
        tr("Zoom Out"), this);
    m_zoomOutAction->setToolTip(tr("Zoom out by one zoom step"));
    // Both also belong to the window, so their keys work while the help
    // menu is closed.
    m_helpAction = new QAction(tr("Online Help..."), this);
    m_helpAction->setShortcut(QKeySequence::HelpContents);
    connect(m_helpAction, &QAction::triggered, this, &FilterWindow::Help);
    addAction(m_helpAction);
    m_preferencesAction = new QAction(tr("Preferences..."), this);
    m_preferencesAction->setShortcut(QKeySequence(tr("Ctrl+K")));
    connect(m_preferencesAction, &QAction::triggered, this, &FilterWindow::ShowPreferences);
    addAction(m_preferencesAction);

    const auto shortcut = [this](const QString &keys, Qt::ShortcutContext context) {
        return new QShortcut(QKeySequence(keys), this, nullptr, nullptr, context);
    };
    m_undoShortcut = shortcut(tr("Ctrl+Z", "Undo"), Qt::WidgetWithChildrenShortcut);
    connect(m_undoShortcut, &QShortcut::activated, this, &FilterWindow::Undo);
    m_redoShortcut = shortcut(tr("Ctrl+Y", "Redo"), Qt::WidgetWithChildrenShortcut);
    connect(m_redoShortcut, &QShortcut::activated, this, &FilterWindow::Redo);
    m_loadNeutralShortcut = shortcut(tr("F5", "Load Neutral Settings"), Qt::WindowShortcut);
    connect(m_loadNeutralShortcut, &QShortcut::activated, this, [this] { LoadNeutralSettings(); });
    m_loadLastShortcut = shortcut(tr("Ctrl+L", "Load Last Settings"), Qt::WindowShortcut);
    connect(m_loadLastShortcut, &QShortcut::activated, this, [this] { LoadLastSettings(); });
    m_saveShortcut = shortcut(tr("Ctrl+S", "Save Current Setting"), Qt::WindowShortcut);
    connect(m_saveShortcut, &QShortcut::activated, this, &FilterWindow::Save);
}

QToolBar *FilterWindow::BuildToolBar()
{
    auto *toolBar = new QToolBar(tr("ToolBar"));
    // Its own width where there is room; under a narrow preview the tools
    // that do not fit go into the toolbar's extension menu.
    toolBar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    toolBar->setStyleSheet(QStringLiteral("QToolBar { border: 0px }"));

    const auto toolButton = [toolBar](const char *name, const QString &tooltip, bool checked) {
        auto *button = new CustomButton;
        button->setIcon(twoStateIcon(QStringLiteral(":/icons/%1_24_normal.png").arg(QLatin1String(name)),
                                     QStringLiteral(":/icons/%1_24_active.png").arg(QLatin1String(name))));
        button->setCheckable(true);
        button->setChecked(checked);
        button->setToolTip(tooltip);
        button->setFocusPolicy(Qt::NoFocus);
        toolBar->addWidget(button);
        return button;
    };
    m_handButton = toolButton("hand", tr("Switches to the Hand tool; moves the image within the preview window."),
                              true);
    m_handButton->setObjectName(QStringLiteral("handToolButton"));
    connect(m_handButton, &CustomButton::clicked, this, &FilterWindow::setHandDrag);
    m_zoomButton = toolButton("magnifying_glass",
                              tr("Switches to the Zoom tool; zooms in or out of the preview window."), false);
    m_zoomButton->setObjectName(QStringLiteral("zoomToolButton"));
    connect(m_zoomButton, &CustomButton::clicked, this, &FilterWindow::setZoomTool);
    if (m_filterHasInPreviewTool) {
        m_inPreviewButton = toolButton("inpreview", InPreviewToolTip(), false);
        m_inPreviewButton->setObjectName(QStringLiteral("inPreviewToolButton"));
        connect(m_inPreviewButton, &CustomButton::clicked, this, &FilterWindow::setInPreviewTool);
    }
    addToolBarSeparator(toolBar);

    toolBar->addAction(m_oneToOneAction);
    toolBar->addAction(m_fitAction);

    m_zoomBox = new QComboBox;
    m_zoomBox->setObjectName(QStringLiteral("zoomBox"));
    m_zoomField = new ZoomLineEdit(m_zoomBox);
    connect(m_zoomBox, QOverload<int>::of(&QComboBox::activated), m_zoomField, &ZoomLineEdit::textModified);
    m_zoomField->setAlignment(Qt::AlignRight);
    m_zoomField->setMaxLength(7);
    m_zoomBox->setLineEdit(m_zoomField);
    m_zoomBox->setMinimumContentsLength(7);
    m_zoomBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_zoomBox->addItems({QStringLiteral("12.5%"), QStringLiteral("25%"), QStringLiteral("50%"),
                         QStringLiteral("75%"), QStringLiteral("100%")});
    m_zoomBox->setEditable(true);
    m_zoomBox->setInsertPolicy(QComboBox::NoInsert);
    auto *validator = new QDoubleValidator(12.5, 100, 2, m_zoomBox);
    validator->setNotation(QDoubleValidator::StandardNotation);
    m_zoomBox->setValidator(validator);
    m_zoomBox->setToolTip(tr("Type to set a new zoom level or choose one from the menu"));
    toolBar->addWidget(m_zoomBox);
    addToolBarSeparator(toolBar);

    m_splitModeBox = new QComboBox;
    m_splitModeBox->setObjectName(QStringLiteral("splitModeBox"));
    for (const char *mode : {"none", "horizontal_AB", "vertical_BA", "horizontal_BA", "vertical_AB"})
        m_splitModeBox->addItem(QIcon(QStringLiteral(":/icons/split_%1_24_normal.png").arg(QLatin1String(mode))),
                                QString());
    connect(m_splitModeBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &FilterWindow::HandleSplitModeChange);
    m_splitModeBox->setFocusPolicy(Qt::NoFocus);
    m_splitModeBox->setToolTip(tr("Selects split mode for the preview"));
    toolBar->addWidget(m_splitModeBox);

    m_beforeButton = new QToolButton(this);
    m_beforeButton->setObjectName(QStringLiteral("beforeButton"));
    m_beforeButton->setText(tr("Before"));
    m_beforeButton->setToolTip(tr("Press to show original image"));
    connect(m_beforeButton, &QToolButton::pressed, this, &FilterWindow::originalPressed);
    connect(m_beforeButton, &QToolButton::released, this, &FilterWindow::originalReleased);
    toolBar->addWidget(m_beforeButton);
    addToolBarSeparator(toolBar);

    if (HasFlickrButton()) {
        auto *upload = new QToolButton;
        upload->setObjectName(QStringLiteral("uploadButton"));
        upload->setIcon(twoStateIcon(QStringLiteral(":/icons/flickr_24_inactive.png"),
                                     QStringLiteral(":/icons/flickr_24_active.png")));
        upload->setToolTip(tr("Upload the image to Flickr with the current setting applied"));
        connect(upload, &QToolButton::clicked, this, &FilterWindow::OnToFlickrClicked);
        toolBar->addWidget(upload);
    }
    toolBar->addWidget(BuildHelpMenuButton());
    AddToolBarItems(toolBar);
    return toolBar;
}

void FilterWindow::AddToolBarItems(QToolBar *)
{
}

QString FilterWindow::InPreviewToolTip()
{
    return tr("Switches to the Adjustment Tool; used to adjust the controls in the preview that are "
              "specific to this filter.");
}

bool FilterWindow::HasFlickrButton()
{
    return true;
}

QToolButton *FilterWindow::BuildHelpMenuButton()
{
    auto *button = new QToolButton;
    button->setFocusPolicy(Qt::NoFocus);
    button->setObjectName(QStringLiteral("toolbarHelpButton"));
    button->setPopupMode(QToolButton::InstantPopup);
    button->setIcon(twoStateIcon(QStringLiteral(":/icons/help_24_normal.png"),
                                 QStringLiteral(":/icons/help_24_active.png")));
    button->setToolTip(tr("Configuration and help options"));
    button->setIconSize(QSize(24, 24));
    auto *menu = new QMenu(tr("Help"), button);
    menu->addAction(m_helpAction);
    menu->addSeparator();
    menu->addAction(m_preferencesAction);
    menu->addAction(tr("About %1...").arg(ProductInfo::productName()), this, &FilterWindow::OnHelpMenuAbout);
    button->setMenu(menu);
    button->setStyleSheet(QStringLiteral("QToolButton#toolbarHelpButton {padding-left:9px;padding-right:9px;"
                                         "padding-top:3px;padding-bottom:3px;}"));
    return button;
}
