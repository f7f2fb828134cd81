// Preferences dialog: layout, reading and writing the preferences, the
// style icons.
#include "ui/controls/PreferencesDialog.h"

#include "filter/Filter.h"
#include "filter/GeneralFilter.h"
#include "filter/SettingsImport.h"
#include "platform/ProductInfo.h"
#include "platform/UserSettingsKeys.h"
#include "platform/UserSettingsLock.h"
#include "ui/controls/ColorControl.h"
#include "ui/controls/IntSpinBox.h"
#include "ui/controls/LiveFilter.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QSlider>
#include <QStackedLayout>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

namespace Keys = UserSettingsKeys;

// Keys of the dialog's own colour controls; no filter parameters.
constexpr int checkerKey1 = 1;
constexpr int checkerKey2 = 2;
constexpr int matteKey = 3;

// A key missing from the table gives an invalid QVariant, which reads as 0, false or an empty
// text.
QVariant defaultOf(const QString &key)
{
    const Keys::Entry *entry = Keys::find(key);
    return entry ? entry->defaultValue : QVariant();
}

// The settings of the filter's own subgroup of "FilterDialog".
QString filterGroup()
{
    // Looked up afresh at each call. Reading and saving both go through here, so they use the same
    // subgroup as long as the live filter stays the same; with no filter alive both fall back to
    // the product's name.
    const GeneralFilter *live = GeneralFilter::instance();
    return live && live->filter() ? live->filter()->name() : ProductInfo::productName();
}

// The row has no parent yet: the caller must add it to a layout, which then owns it and gives its
// widgets their parent. With stretch, the spare width goes to the right of the widgets instead of
// into them.
QHBoxLayout *rowOf(std::initializer_list<QWidget *> widgets, bool stretch)
{
    auto *row = new QHBoxLayout;
    for (QWidget *w : widgets)
        row->addWidget(w);
    if (stretch)
        row->addStretch(1);
    return row;
}

} // namespace

// The order matters: widgets first, then the groups and pages that take them, then the colour
// connections, and the first reading last, since it writes to all of them.
PreferencesDialog::PreferencesDialog(QWidget *parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint)
{
    m_progressive = new QCheckBox(tr("Use progressive preview"));
    m_progressive->setToolTip(
        tr("Uncheck this box if you want to disable the progressive refinement in the preview"));
    m_network = new QCheckBox(tr("Allow network connection"));
    m_output = new QCheckBox(tr("Output in New Layer"));
    // Without a host, or with one that cannot make layers, the box is only disabled. It still
    // shows the stored choice, and OnOk writes that choice back unchanged.
    IHostAdapter *host = liveHost();
    m_output->setEnabled(host && host->canOutputOnNewLayer());

    m_speed = new QSlider(Qt::Horizontal);
    // The slider's position is the stored factor itself, and a stored value outside 0 to 100 is
    // brought to the nearer end. The ticks fall at 0, 25, 50, 75 and 100.
    m_speed->setRange(0, 100);
    m_speed->setTickInterval(25);
    m_speed->setTickPosition(QSlider::TicksBelow);
    m_speed->setToolTip(tr("Favor Memory or Speed"));

    m_gridSize = new IntSpinBox;
    m_gridSize->setFocusPolicy(Qt::StrongFocus);
    m_gridSize->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_gridSize->setRange(2, 30);

    // The keys must differ: one signal, setBackgroundColor, reaches all three controls, and each
    // takes only the value sent with its own key.
    m_checkerColor1 = new ColorControl(checkerKey1, tr("Color 1"), tr("Color 1"), false);
    m_checkerColor2 = new ColorControl(checkerKey2, tr("Color 2"), tr("Color 2"), false);
    m_matteColor = new ColorControl(matteKey, tr("Color"), tr("Custom Matte Color"), false);
    for (ColorControl *control : {m_checkerColor1, m_checkerColor2, m_matteColor})
        control->layout()->setContentsMargins(3, 1, 3, 1);

    m_style = new QComboBox;
    // The order must follow BackgroundStyle, because an item's index is the enum value, the page
    // number and the stored number all at once. "None" is therefore Checkerboard, 0, and "Custom
    // Matte" is 4.
    m_style->addItems(
        {tr("None"), tr("Black Matte"), tr("Gray Matte"), tr("White Matte"), tr("Custom Matte")});
    // Connected only after the items are in: adding the first one moves the index from -1 to 0,
    // and UpdateUI would then use the group boxes, which are not created until further down.
    connect(m_style, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &PreferencesDialog::UpdateUI);
    m_style->setToolTip(tr("Changes the way the background is drawn on images with transparency"));

    m_importLabel = new QLabel;
    m_network->setToolTip(tr("This program can use an internet connection to check\n for product "
                             "updates and special offers"));
    m_output->setToolTip(tr("Draw the output on a new layer above the original"));

    // Performance.
    auto *performance = new QGroupBox(tr("Performance"));
    auto *performanceLayout = new QVBoxLayout(performance);
    performanceLayout->addLayout(rowOf({new QLabel(tr("Memory")), m_speed, new QLabel(tr("Speed"))},
                                       false));
    performanceLayout->addWidget(m_progressive);

    // Transparency settings: the style, then the page of its controls.
    m_checkerboardGroup = new QGroupBox(tr("Checkerboard"));
    auto *grid = new QGridLayout(m_checkerboardGroup);
    grid->addWidget(m_checkerColor1, 0, 0);
    grid->addWidget(m_checkerColor2, 1, 0);
    // Column 1 holds nothing; it is the gap between the colours in column 0 and the grid size and
    // reset button in column 2.
    grid->setColumnMinimumWidth(1, 30);
    auto *gridLabel = new QLabel(tr("Grid Size (pixels)"));
    const QString gridTip = tr("Size of squares in checkerboard pattern");
    gridLabel->setToolTip(gridTip);
    m_gridSize->setToolTip(gridTip);
    grid->addLayout(rowOf({gridLabel, m_gridSize}, true), 0, 2);
    auto *reset = new QPushButton(tr("Reset to Default"));
    reset->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    reset->setToolTip(tr("Reset the checkerboard parameters to the factory default"));
    connect(reset, &QPushButton::clicked, this, &PreferencesDialog::ResetCheckerboardToDefaults);
    grid->addWidget(reset, 1, 2);

    m_matteGroup = new QGroupBox(tr("Matte Color"));
    auto *matteLayout = new QVBoxLayout(m_matteGroup);
    matteLayout->addWidget(m_matteColor);
    matteLayout->addStretch(1);

    // The pages' layout is in its group before it gets its pages: a
    // stacked layout shows its first page at once, and a page without a
    // parent would come up as a window of its own, taking the activation
    // from the window the user works in.
    m_transparencyGroup = new QGroupBox(tr("Transparency Settings"));
    auto *transparencyLayout = new QVBoxLayout(m_transparencyGroup);
    auto *styleLabel = new QLabel(tr("Style: "));
    styleLabel->setToolTip(m_style->toolTip());
    transparencyLayout->addLayout(rowOf({styleLabel, m_style}, true));
    auto *pages = new QStackedLayout;
    transparencyLayout->addLayout(pages);
    pages->addWidget(m_checkerboardGroup);
    // Blank pages for the black, gray and white mattes, which have nothing to set. They keep the
    // custom matte's page at index 4, the same as its place in the style box.
    for (int i = 0; i < 3; ++i)
        pages->addWidget(new QWidget);
    pages->addWidget(m_matteGroup);
    // Box and pages both stand at 0 here, so they start in step. This slot was connected after
    // UpdateUI and so runs after it when the style changes.
    connect(m_style, qOverload<int>(&QComboBox::currentIndexChanged), pages,
            &QStackedLayout::setCurrentIndex);

    // Miscellaneous.
    auto *miscellaneous = new QGroupBox(tr("Miscellaneous"));
    auto *miscellaneousLayout = new QVBoxLayout(miscellaneous);
    miscellaneousLayout->addWidget(m_output);
    miscellaneousLayout->addWidget(m_network);
    auto *import = new QPushButton(tr("Import"));
    import->setToolTip(tr("Import user settings from the previous version"));
    connect(import, &QPushButton::clicked, this, &PreferencesDialog::doUpdate);
    miscellaneousLayout->addLayout(rowOf({import, m_importLabel}, false));

    m_leftColumn = new QVBoxLayout;
    m_leftColumn->addWidget(performance);
    m_leftColumn->addWidget(m_transparencyGroup);
    m_leftColumn->addWidget(miscellaneous);

    auto *ok = new QPushButton(tr("OK"));
    ok->setDefault(true);
    ok->setToolTip(tr("Close the dialog and apply changes"));
    connect(ok, &QPushButton::clicked, this, &PreferencesDialog::OnOk);
    auto *cancel = new QPushButton(tr("Cancel"));
    cancel->setToolTip(tr("Close the dialog and discard changes"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto *rightColumn = new QVBoxLayout;
    rightColumn->addWidget(ok);
    rightColumn->addWidget(cancel);
    rightColumn->addStretch(1);

    auto *outer = new QHBoxLayout(this);
    outer->addLayout(m_leftColumn);
    outer->addLayout(rightColumn);

    // These connections must be in place before the first reading, which delivers the stored
    // colours by signal. ValueChanged reports the user's edits only, so code that pushes a colour
    // has to refresh the icons itself.
    for (ColorControl *control : {m_checkerColor1, m_checkerColor2, m_matteColor}) {
        connect(this, &PreferencesDialog::setBackgroundColor, control,
                &ColorControl::SetValueWithKey);
        connect(control, &ParameterControl::ValueChanged, this, &PreferencesDialog::UpdateUI);
    }

    readPreferences(false);

    // The dialog keeps to the size its contents ask for and cannot be resized by hand; it grows by
    // itself when a subclass adds a group to the left column.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    setWindowTitle(tr("Preferences"));
}

void PreferencesDialog::loadPreferences()
{
    // Overwrites whatever the widgets hold, so edits not yet confirmed with "OK" are lost.
    readPreferences(true);
}

// The groups opened here must match those in OnOk, or a saved value would not be found again. The
// speed factor lies outside any group, the network permission in "RSSFeed", the progressive
// preview in the filter's subgroup, and the rest directly in "FilterDialog".
void PreferencesDialog::readPreferences(bool withExtras)
{
    QSettings settings;
    m_speed->setValue(settings.value(Keys::FavorSpeedFactor, defaultOf(Keys::FavorSpeedFactor)).toInt());

    settings.beginGroup(Keys::RSSFeed);
    m_network->setChecked(
        settings.value(Keys::AllowNetworkConnection, defaultOf(Keys::AllowNetworkConnection)).toBool());
    settings.endGroup();

    settings.beginGroup(Keys::FilterDialog);
    settings.beginGroup(filterGroup());
    m_progressive->setChecked(
        settings.value(Keys::UseProgressivePreview, defaultOf(Keys::UseProgressivePreview)).toBool());
    m_importLabel->setText(tr("Import user settings from the previous version."));
    // Closes the filter's subgroup only; the values that follow are shared by all filters.
    settings.endGroup();

    emit setBackgroundColor(matteKey, settings.value(Keys::CustomMatteColor,
                                                     defaultOf(Keys::CustomMatteColor)));
    emit setBackgroundColor(checkerKey1, settings.value(Keys::PreviewCheckerboardColor1,
                                                        defaultOf(Keys::PreviewCheckerboardColor1)));
    emit setBackgroundColor(checkerKey2, settings.value(Keys::PreviewCheckerboardColor2,
                                                        defaultOf(Keys::PreviewCheckerboardColor2)));
    m_style->setCurrentIndex(settings.value(Keys::PreviewMatte, defaultOf(Keys::PreviewMatte)).toInt());
    m_gridSize->setValue(
        settings.value(Keys::PreviewCheckerboardSize, defaultOf(Keys::PreviewCheckerboardSize)).toInt());
    m_output->setChecked(settings.value(Keys::OutputOnNewLayer, defaultOf(Keys::OutputOnNewLayer)).toBool());
    // Runs while "FilterDialog" is still open. A hook that opens a group of its own must close it
    // again, or the endGroup below would close the wrong one.
    if (withExtras)
        loadExtraPreferences(settings);
    settings.endGroup();

    // Called outright because the index signal cannot be relied on: when the stored style is the
    // one already chosen, nothing is emitted, although the colours may have changed.
    FillBackgroundStyleImages();
    showStyleControls();
}

// The mirror of readPreferences, group by group. The dialog is accepted last, so code that reacts
// to its closing already finds the new values.
void PreferencesDialog::OnOk()
{
    QSettings settings;
    settings.setValue(Keys::FavorSpeedFactor, m_speed->value());
    settings.beginGroup(Keys::RSSFeed);
    settings.setValue(Keys::AllowNetworkConnection, m_network->isChecked());
    settings.endGroup();
    settings.beginGroup(Keys::FilterDialog);
    settings.beginGroup(filterGroup());
    settings.setValue(Keys::UseProgressivePreview, m_progressive->isChecked());
    settings.endGroup();
    // Colours are stored as text, the form in which setBackgroundColor hands them back to the
    // controls.
    settings.setValue(Keys::CustomMatteColor, m_matteColor->color().toString());
    settings.setValue(Keys::PreviewCheckerboardColor1, m_checkerColor1->color().toString());
    settings.setValue(Keys::PreviewCheckerboardColor2, m_checkerColor2->color().toString());
    settings.setValue(Keys::PreviewMatte, m_style->currentIndex());
    settings.setValue(Keys::PreviewCheckerboardSize, m_gridSize->value());
    settings.setValue(Keys::OutputOnNewLayer, m_output->isChecked());
    // The subclass writes here, in the same group in which loadExtraPreferences reads, and has to
    // leave that group open as it found it.
    savePreferences(settings);
    settings.endGroup();
    accept();
}

// Both hooks are empty here because the base dialog handles all its own preferences itself; an
// override has no need to call them.
void PreferencesDialog::savePreferences(QSettings &) {}

void PreferencesDialog::loadExtraPreferences(QSettings &) {}

void PreferencesDialog::doUpdate()
{
    // The result can be dropped: an import asked for never returns Busy or DoneElsewhere.
    runImport(ImportRun::OnRequest);
}

PreferencesDialog::FirstStartImport PreferencesDialog::doFirstStartImport()
{
    return runImport(ImportRun::FirstStart);
}

// Takes the lock, lets a first start turn back, imports each folder, sets the mark and frees the
// lock; only then come the report and the signal.
PreferencesDialog::FirstStartImport PreferencesDialog::runImport(ImportRun run)
{
    QString report;
    bool added = false;
    {
        // One import at a time among all the user's programs, each looking
        // at the mark on the disk once it has the lock. One asked for waits
        // a little for another's to end and then goes ahead, as it always
        // did; a first start's tries again later.
        const UserSettingsLock lock(UserSettingsLock::SettingsImport, run == ImportRun::OnRequest ? 5000 : 0);
        // Both early returns leave the mark as it was and come before the wait cursor is set.
        // After Busy a later try can therefore still run the import.
        if (run == ImportRun::FirstStart) {
            if (lock.isHeldElsewhere())
                return FirstStartImport::Busy;
            if (UserSettingsKeys::read(UserSettingsKeys::UserSettingsImported).toBool())
                return FirstStartImport::DoneElsewhere;
        }
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // The cursor comes back even when the import throws.
        const auto restoreCursor = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
        if (GeneralFilter *live = GeneralFilter::instance()) {
            if (live->filter()) {
                for (const QString &folder : live->filter()->settingsFolderNames()) {
                    // Every folder is tried, also after one has added something; a single success
                    // is enough for the signal at the end.
                    if (upgradeSettingsFolder(folder, report))
                        added = true;
                }
            }
        }
        // Done whatever the outcome, and on the disk before the lock is let
        // go: no window here or elsewhere imports by itself again.
        UserSettingsKeys::write(UserSettingsKeys::UserSettingsImported, true);
        QSettings().sync();
    }

    // Shown outside the block above, so that neither the lock nor the wait cursor lasts while the
    // user reads the report.
    if (!report.isEmpty()) {
        QDialog dialog(this, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
        dialog.setWindowTitle(ProductInfo::productName());
        auto *layout = new QVBoxLayout(&dialog);
        auto *ok = new QPushButton(tr("OK"));
        connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
        layout->addWidget(ok, 0, Qt::AlignRight);
        auto *text = new QTextEdit;
        text->setReadOnly(true);
        text->setHtml(report);
        text->setMinimumWidth(450);
        layout->addWidget(text);
        dialog.exec();
    }
    // Emitted after the report has been closed and with the lock free, so the receivers' work
    // holds up no other import.
    if (added)
        emit newUserSettingsAdded();
    // Ran means that the attempt was made here, even if no filter was alive or no folder had
    // anything to add.
    return FirstStartImport::Ran;
}

void PreferencesDialog::FillBackgroundStyleImages()
{
    m_style->setIconSize(QSize(16, 16));
    const auto plain = [](const QColor &c) { return QIcon(ColorControl::colorChip(c)); };
    // The checkerboard: the first colour, its top-left and bottom-right
    // quarters in the second.
    QPixmap checkerboard = ColorControl::colorChip(m_checkerColor1->color().toQColor());
    {
        // The painter has a block of its own so that it has finished before the pixmap is copied
        // into an icon. The squares cover pixels 2 to 7 and 8 to 13 in both directions, meeting at
        // the centre.
        QPainter painter(&checkerboard);
        const QColor second = m_checkerColor2->color().toQColor();
        painter.fillRect(QRect(2, 2, 6, 6), second);
        painter.fillRect(QRect(8, 8, 6, 6), second);
    }
    m_style->setItemIcon(Checkerboard, QIcon(checkerboard));
    m_style->setItemIcon(BlackMatte, plain(Qt::black));
    m_style->setItemIcon(GrayMatte, plain(Qt::gray));
    m_style->setItemIcon(WhiteMatte, plain(Qt::white));
    m_style->setItemIcon(CustomMatte, plain(m_matteColor->color().toQColor()));
}

void PreferencesDialog::showStyleControls()
{
    // Styles 1 to 3 hide both groups, and so does -1, the index of a box with no current item.
    const int style = m_style->currentIndex();
    m_checkerboardGroup->setEnabled(style == Checkerboard);
    m_checkerboardGroup->setVisible(style == Checkerboard);
    m_matteGroup->setEnabled(style == CustomMatte);
    m_matteGroup->setVisible(style == CustomMatte);
}

// Serves both the style box and the colour controls; the arguments of their signals are dropped,
// and everything is read from the widgets again.
void PreferencesDialog::UpdateUI()
{
    FillBackgroundStyleImages();
    showStyleControls();
}

void PreferencesDialog::ResetCheckerboardToDefaults()
{
    emit setBackgroundColor(checkerKey1, defaultOf(Keys::PreviewCheckerboardColor1));
    emit setBackgroundColor(checkerKey2, defaultOf(Keys::PreviewCheckerboardColor2));
    m_gridSize->setValue(defaultOf(Keys::PreviewCheckerboardSize).toInt());
    // Needed because pushed colours emit no ValueChanged; without it the checkerboard icon would
    // keep the old colours.
    UpdateUI();
}
