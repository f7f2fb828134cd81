// The filter window's commands: its actions and shortcuts, the toolbar
// under the preview and the help button with its menu.
#include "ui/window/FilterWindow.h"

#include "platform/FileNameCodec.h"
#include "platform/ProductInfo.h"
#include "ui/controls/ZoomLineEdit.h"
#include "ui/preview/Preview.h"
#include "ui/window/CustomButton.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleValidator>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>
#include <QShortcut>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QWidgetAction>

#include <functional>
#include <vector>

namespace {

// The help entry says what it opens: the file by its name (the README that
// ships with the program, or the file the settings name), a web address as
// the online help.
QString helpActionText()
{
    const QUrl url(ProductInfo::helpUrl(), QUrl::TolerantMode);
    if (url.isLocalFile())
        return QCoreApplication::translate("FilterWindow", "Open %1...")
            .arg(shownFileName(QFileInfo(url.toLocalFile()).fileName()));
    return QCoreApplication::translate("FilterWindow", "Online Help...");
}

QIcon twoStateIcon(const QString &normal, const QString &active)
{
    QIcon icon;
    icon.addPixmap(QPixmap(normal), QIcon::Normal);
    icon.addPixmap(QPixmap(active), QIcon::Active);
    return icon;
}

// A tool of the toolbar that the toolbar's extension menu offers too. In
// the toolbar the action shows the window's widget; in a menu (the toolbar's
// "»" once the tool no longer fits beside the others) it is an entry of its
// own with the text, icon, check mark or submenu the window gives the
// action. A toolbar outside a main window lists only such actions in that
// menu: widgets added as they are would leave it empty.
class ToolBarToolAction : public QWidgetAction
{
public:
    ToolBarToolAction(QWidget *tool, const QString &text, QObject *parent) : QWidgetAction(parent), m_tool(tool)
    {
        setText(text);
        setToolTip(tool->toolTip());
    }

protected:
    QWidget *createWidget(QWidget *parent) override
    {
        if (!m_tool || !qobject_cast<QToolBar *>(parent))
            return nullptr;
        QWidget *tool = m_tool;
        m_tool = nullptr;
        tool->setParent(parent);
        return tool;
    }

private:
    QPointer<QWidget> m_tool;
};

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
    m_helpAction = new QAction(helpActionText(), this);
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

    // Each entry of the extension menu shows the state of its tool when the
    // menu opens: the widget may have changed meanwhile (a tool chosen with
    // its key, a control that disables the in-preview tool).
    std::vector<std::function<void()>> showStates;
    const auto addTool = [toolBar](QWidget *tool, const QString &text) {
        auto *action = new ToolBarToolAction(tool, text, toolBar);
        toolBar->addAction(action);
        return action;
    };

    const auto toolButton = [&](const char *name, const QString &tooltip, bool checked, const QString &text,
                                void (FilterWindow::*choose)()) {
        auto *button = new CustomButton;
        const QIcon icon = twoStateIcon(QStringLiteral(":/icons/%1_24_normal.png").arg(QLatin1String(name)),
                                        QStringLiteral(":/icons/%1_24_active.png").arg(QLatin1String(name)));
        button->setIcon(icon);
        button->setCheckable(true);
        button->setChecked(checked);
        button->setToolTip(tooltip);
        button->setFocusPolicy(Qt::NoFocus);
        QAction *entry = addTool(button, text);
        entry->setIcon(icon);
        entry->setCheckable(true);
        connect(entry, &QAction::triggered, this, choose);
        showStates.push_back([entry, button] {
            // The widget's state first: the action hands its own enabled
            // state to the widget whenever it changes.
            entry->setEnabled(button->isEnabled());
            entry->setChecked(button->isChecked());
        });
        return button;
    };
    m_handButton = toolButton("hand", tr("Switches to the Hand tool; moves the image within the preview window."),
                              true, tr("Hand Tool"), &FilterWindow::setHandDrag);
    m_handButton->setObjectName(QStringLiteral("handToolButton"));
    connect(m_handButton, &CustomButton::clicked, this, &FilterWindow::setHandDrag);
    m_zoomButton = toolButton("magnifying_glass",
                              tr("Switches to the Zoom tool; zooms in or out of the preview window."), false,
                              tr("Zoom Tool"), &FilterWindow::setZoomTool);
    m_zoomButton->setObjectName(QStringLiteral("zoomToolButton"));
    connect(m_zoomButton, &CustomButton::clicked, this, &FilterWindow::setZoomTool);
    if (m_filterHasInPreviewTool) {
        m_inPreviewButton = toolButton("inpreview", InPreviewToolTip(), false, tr("Adjustment Tool"),
                                       &FilterWindow::setInPreviewTool);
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
    {
        // In the menu: the box's levels, each chosen as from the box's list.
        QAction *entry = addTool(m_zoomBox, tr("Zoom"));
        auto *levels = new QMenu(toolBar);
        auto *group = new QActionGroup(levels);
        for (int i = 0; i < m_zoomBox->count(); ++i) {
            QAction *level = levels->addAction(m_zoomBox->itemText(i));
            level->setCheckable(true);
            group->addAction(level);
            connect(level, &QAction::triggered, this, [this, i] {
                m_zoomBox->setCurrentIndex(i);
                m_zoomField->textModified();
            });
        }
        entry->setMenu(levels);
        showStates.push_back([this, entry, levels] {
            entry->setEnabled(m_zoomBox->isEnabled());
            // The field shows "50.00%" for the item "50%".
            const auto percent = [](QString text) { return text.remove(QLatin1Char('%')).toDouble(); };
            const double shown = percent(m_zoomField->text());
            const QList<QAction *> all = levels->actions();
            for (int i = 0; i < all.size(); ++i)
                all[i]->setChecked(shown > 0 && qFuzzyCompare(percent(m_zoomBox->itemText(i)), shown));
        });
    }
    addToolBarSeparator(toolBar);

    m_splitModeBox = new QComboBox;
    m_splitModeBox->setObjectName(QStringLiteral("splitModeBox"));
    const char *const splitIcons[] = {"none", "horizontal_AB", "vertical_BA", "horizontal_BA", "vertical_AB"};
    for (const char *mode : splitIcons)
        m_splitModeBox->addItem(QIcon(QStringLiteral(":/icons/split_%1_24_normal.png").arg(QLatin1String(mode))),
                                QString());
    connect(m_splitModeBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &FilterWindow::HandleSplitModeChange);
    m_splitModeBox->setFocusPolicy(Qt::NoFocus);
    m_splitModeBox->setToolTip(tr("Selects split mode for the preview"));
    {
        // In the menu: the five modes by name, where the box shows icons.
        QAction *entry = addTool(m_splitModeBox, tr("Split Mode"));
        entry->setIcon(m_splitModeBox->itemIcon(0));
        auto *modes = new QMenu(toolBar);
        auto *group = new QActionGroup(modes);
        const QString names[] = {tr("No Split"), tr("Before Above"), tr("Before Left"), tr("Before Below"),
                                 tr("Before Right")};
        for (int i = 0; i < m_splitModeBox->count(); ++i) {
            QAction *mode = modes->addAction(m_splitModeBox->itemIcon(i), names[i]);
            mode->setCheckable(true);
            group->addAction(mode);
            connect(mode, &QAction::triggered, m_splitModeBox, [this, i] { m_splitModeBox->setCurrentIndex(i); });
        }
        entry->setMenu(modes);
        showStates.push_back([this, entry, modes] {
            entry->setEnabled(m_splitModeBox->isEnabled());
            const QList<QAction *> all = modes->actions();
            for (int i = 0; i < all.size(); ++i)
                all[i]->setChecked(i == m_splitModeBox->currentIndex());
        });
    }

    m_beforeButton = new QToolButton(this);
    m_beforeButton->setObjectName(QStringLiteral("beforeButton"));
    m_beforeButton->setText(tr("Before"));
    m_beforeButton->setToolTip(tr("Press to show original image"));
    connect(m_beforeButton, &QToolButton::pressed, this, &FilterWindow::originalPressed);
    connect(m_beforeButton, &QToolButton::released, this, &FilterWindow::originalReleased);
    {
        // A menu closes when it is clicked: there the original stays in
        // view until the entry is chosen again (or a key is pressed).
        QAction *entry = addTool(m_beforeButton, tr("Show Before"));
        entry->setCheckable(true);
        connect(entry, &QAction::triggered, this, [this](bool shown) {
            if (shown)
                originalPressed();
            else
                originalReleased();
        });
        showStates.push_back([this, entry] {
            entry->setEnabled(m_beforeButton->isEnabled());
            entry->setChecked(m_previewScene && m_previewScene->showsOriginal());
        });
    }
    addToolBarSeparator(toolBar);

    if (HasFlickrButton()) {
        auto *upload = new QToolButton;
        upload->setObjectName(QStringLiteral("uploadButton"));
        const QIcon icon = twoStateIcon(QStringLiteral(":/icons/flickr_24_inactive.png"),
                                        QStringLiteral(":/icons/flickr_24_active.png"));
        upload->setIcon(icon);
        upload->setToolTip(tr("Upload the image to Flickr with the current setting applied"));
        connect(upload, &QToolButton::clicked, this, &FilterWindow::OnToFlickrClicked);
        QAction *entry = addTool(upload, tr("Upload to Flickr..."));
        entry->setIcon(icon);
        connect(entry, &QAction::triggered, this, [this] { OnToFlickrClicked(false); });
        showStates.push_back([entry, upload] { entry->setEnabled(upload->isEnabled()); });
    }
    QToolButton *help = BuildHelpMenuButton();
    {
        // In the menu: the help button's own menu.
        QAction *entry = addTool(help, tr("Help"));
        entry->setIcon(help->icon());
        entry->setMenu(help->menu());
    }
    AddToolBarItems(toolBar);

    // The toolbar's own extension button and menu (a toolbar outside a main
    // window always has both).
    if (auto *extension = toolBar->findChild<QToolButton *>(QStringLiteral("qt_toolbar_ext_button"),
                                                            Qt::FindDirectChildrenOnly)) {
        extension->setToolTip(tr("More tools"));
        // It only opens the menu: checkable, it would stay pressed after it.
        extension->setCheckable(false);
        if (QMenu *more = extension->menu())
            connect(more, &QMenu::aboutToShow, this, [showStates] {
                for (const auto &show : showStates)
                    show();
            });
    }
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
    // The address may have changed in the settings since the window opened.
    connect(menu, &QMenu::aboutToShow, this, [this] { m_helpAction->setText(helpActionText()); });
    menu->addAction(m_helpAction);
    menu->addSeparator();
    menu->addAction(m_preferencesAction);
    menu->addAction(tr("About %1...").arg(ProductInfo::productName()), this, &FilterWindow::OnHelpMenuAbout);
    button->setMenu(menu);
    button->setStyleSheet(QStringLiteral("QToolButton#toolbarHelpButton {padding-left:9px;padding-right:9px;"
                                         "padding-top:3px;padding-bottom:3px;}"));
    return button;
}
