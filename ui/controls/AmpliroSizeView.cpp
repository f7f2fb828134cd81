// Size view: the fields, the user's edits, the model's reports and the
// reloads of whole parameter sets.
#include "ui/controls/AmpliroSizeView.h"

#include "app/ImageIO.h"
#include "app/ImageIOException.h"
#include "filter/IHostAdapter.h"
#include "ui/controls/AmpliroDoubleValidator.h"
#include "ui/controls/AmpliroResizeReportView.h"
#include "ui/controls/ComboBox.h"
#include "ui/controls/LiveFilter.h"
#include "ui/controls/ResolutionComboBox.h"
#include "ui/controls/SizeLineEdit.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

namespace K = ParameterKey;
namespace Trigger = ValueUpdateTrigger;

int decimalsFor(int unit)
{
    switch (unit) {
    case ImageSize::Pixels:
        return 0;
    case ImageSize::Percent:
    case ImageSize::Millimetres:
    case ImageSize::Points:
        return 1;
    default:
        return 2;
    }
}

// An empty window (no photograph yet, so no bounds) has no size to show.
bool hasImage()
{
    return !liveHost() || !liveFilterBounds().isEmpty();
}

// Text that is no number counts as 0.
double readNumber(const QString &text)
{
    return QLocale::c().toDouble(text);
}

SizeLineEdit *sizeField(int maxLength, int width, const QString &tip = QString())
{
    auto *field = new SizeLineEdit;
    field->setMaxLength(maxLength);
    field->setFixedWidth(width);
    field->setAlignment(Qt::AlignRight);
    field->setToolTip(tip);
    return field;
}

QLabel *caption(const QString &text, const QString &tip)
{
    auto *label = new QLabel(text);
    label->setToolTip(tip);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// Whether text is a whole value the field's validator takes.
bool acceptedBy(const QLineEdit *field, QString text)
{
    const QValidator *validator = field->validator();
    int position = 0;
    return !validator || validator->validate(text, position) == QValidator::Acceptable;
}

// The model kept the value as given: no clamp moved it.
bool keptExactly(double shown, double typed)
{
    return std::abs(shown - typed) <= 1e-9 * std::max(1.0, std::abs(typed));
}

// Why no file named like outputName can hold width x height pixels; empty
// when one can. The same check refuses such a size before a render.
QString outputRefusal(const QString &outputName, double width, double height)
{
    try {
        ImageIO::checkOutputSize(outputName, width, height);
    } catch (const ImageIOException &e) {
        return e.message();
    }
    return QString();
}

// A field's validator is replaced by a new one made for it; the old one goes.
void replaceValidator(QLineEdit *field, QValidator *validator)
{
    const QValidator *old = field->validator();
    validator->setParent(field);
    field->setValidator(validator);
    delete old;
}

} // namespace

AmpliroSizeView::AmpliroSizeView()
    : m_keys({K::Width, K::Height, K::ResizedResolution, K::ResizeUnit, K::WidthLastTouched,
              K::AutoRotate, K::HeightPercentage, K::WidthPercentage}),
      m_linkIcon(QStringLiteral(":/icons/chain")),
      m_ppiPresets({"72", "100", "240", "250", "300", "360"}),
      m_ppcmPresets({"28", "38", "59", "100", "118"})
{
    const QString widthTip = tr("Width of the output image. In Resize mode, adjusting the width "
                                "will also change the height.");
    const QString heightTip = tr("Height of the output image. In Resize mode, adjusting the height "
                                 "will also change the width.");
    const QString resolutionTip =
        tr("Resolution of the output image (disabled in the pixels and percent modes)");

    setToolTip(tr("Controls for setting the image size"));
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Maximum);

    m_heightLabel = caption(tr("Height"), heightTip);
    m_widthLabel = caption(tr("Width"), widthTip);
    m_resolutionLabel = caption(tr("Resolution"), resolutionTip);
    m_widthTip = widthTip;
    m_heightTip = heightTip;
    m_resolutionTip = resolutionTip;
    m_heightEdit = sizeField(6, 56, heightTip);
    m_widthEdit = sizeField(6, 56, widthTip);
    m_resolutionEdit = sizeField(5, 32, resolutionTip);
    // Names for style sheets and for tests.
    m_heightEdit->setObjectName(QStringLiteral("heightField"));
    m_widthEdit->setObjectName(QStringLiteral("widthField"));
    m_resolutionEdit->setObjectName(QStringLiteral("resolutionField"));

    m_unitBox = new ComboBox;
    m_unitBox->setObjectName(QStringLiteral("unitBox"));
    m_unitBox->addItems(
        {tr("pixels"), tr("percent"), tr("inches"), tr("cm"), tr("mm"), tr("points"), tr("picas")});
    m_unitBox->setToolTip(tr("The unit used to measure the image dimensions"));
    m_resolutionUnitBox = new ComboBox;
    m_resolutionUnitBox->setObjectName(QStringLiteral("resolutionUnitBox"));
    m_resolutionUnitBox->addItems({tr("pixels/in"), tr("pixels/cm")});
    m_resolutionUnitBox->setToolTip(tr("The unit used to measure the image resolution"));

    m_presetBox = new ResolutionComboBox;
    m_presetBox->setObjectName(QStringLiteral("resolutionPresetBox"));
    m_presetBox->setEditable(true);
    m_presetBox->setLineEdit(m_resolutionEdit);
    m_presetBox->setInsertPolicy(QComboBox::NoInsert);
    m_presetBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_presetBox->setMinimumContentsLength(5);
    m_presetBox->setFixedWidth(57);
    m_presetBox->setToolTip(tr("Type to set a new resolution or choose one from the menu"));
    // Completion would turn a typed "2" into "240" before the user is done.
    m_resolutionEdit->setCompleter(nullptr);
    {
        const QSignalBlocker quiet(m_presetBox);
        m_presetBox->addItems(m_ppiPresets);
    }
    // One decimal, as the field shows the resolution.
    auto *resolutionValidator = new QDoubleValidator(1, 4800, 1);
    resolutionValidator->setNotation(QDoubleValidator::StandardNotation);
    resolutionValidator->setLocale(QLocale::c());
    replaceValidator(m_resolutionEdit, resolutionValidator);

    m_swapButton = new QPushButton;
    m_swapButton->setObjectName(QStringLiteral("swapButton"));
    m_resetButton = new QPushButton;
    m_resetButton->setObjectName(QStringLiteral("resetButton"));
    for (auto [button, icon, tip] :
         {std::make_tuple(m_swapButton, QIcon(QStringLiteral(":/icons/Flip-Button")),
                          tr("Exchange the image width and height (disabled in Resize mode)")),
          std::make_tuple(m_resetButton, QIcon(QStringLiteral(":/icons/Reset-Button")),
                          tr("Reset the image width and height to their original values"))}) {
        button->setFixedSize(45, 45);
        button->setIcon(icon);
        const QList<QSize> sizes = icon.availableSizes();
        if (!sizes.isEmpty())
            button->setIconSize(sizes.first());
        button->setToolTip(tip);
    }
    m_linkIndicator = new QLabel;
    // The chain is drawn in the left half of its 48 by 48 picture; the
    // column takes only that much, so that the row fits a narrow panel.
    m_linkIndicator->setFixedSize(26, 48);
    m_linkIndicator->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    m_report = new AmpliroResizeReportView;

    // The fields show the image's size until the first reload; without an
    // image they show no figure.
    m_heightEdit->setText(hasImage() ? QString::number(m_model.heightValue()) : QString());
    m_widthEdit->setText(hasImage() ? QString::number(m_model.widthValue()) : QString());
    m_resolutionEdit->setText(resolutionText());

    auto *buttons = new QVBoxLayout;
    buttons->addWidget(m_swapButton);
    buttons->addSpacing(8);
    buttons->addWidget(m_resetButton);
    auto *labels = new QVBoxLayout;
    labels->addWidget(m_widthLabel, 0, Qt::AlignRight);
    labels->addWidget(m_heightLabel, 0, Qt::AlignRight);
    labels->addWidget(m_resolutionLabel, 0, Qt::AlignRight);
    auto *fields = new QVBoxLayout;
    fields->addWidget(m_widthEdit, 0, Qt::AlignLeft);
    fields->addWidget(m_heightEdit, 0, Qt::AlignLeft);
    fields->addWidget(m_presetBox, 0, Qt::AlignLeft);
    auto *link = new QVBoxLayout;
    link->addWidget(m_linkIndicator, 0, Qt::AlignRight);
    link->addSpacing(30);
    auto *units = new QVBoxLayout;
    units->addSpacing(15);
    units->addWidget(m_unitBox);
    units->addSpacing(15);
    units->addWidget(m_resolutionUnitBox);
    auto *row = new QHBoxLayout;
    row->setSpacing(0);
    row->addLayout(buttons);
    row->addSpacing(8);
    row->addLayout(labels);
    row->addSpacing(8);
    row->addLayout(fields);
    row->addLayout(link);
    row->addSpacing(8);
    row->addLayout(units, 1);
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    auto *outer = new QVBoxLayout;
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addLayout(row);
    outer->addSpacing(10);
    outer->addWidget(line);
    outer->addWidget(m_report);
    setLayout(outer);

    connect(m_heightEdit, &QLineEdit::textEdited, this, &AmpliroSizeView::SetHeightFromUI);
    connect(m_widthEdit, &QLineEdit::textEdited, this, &AmpliroSizeView::SetWidthFromUI);
    connect(m_resolutionEdit, &QLineEdit::textEdited, this, &AmpliroSizeView::SetResolutionFromUI);
    connect(m_heightEdit, &SizeLineEdit::entryEnded, this, [this] { endEntry(m_heightEdit); });
    connect(m_widthEdit, &SizeLineEdit::entryEnded, this, [this] { endEntry(m_widthEdit); });
    connect(m_resolutionEdit, &SizeLineEdit::entryEnded, this, [this] { endEntry(m_resolutionEdit); });
    connect(m_unitBox, &ComboBox::sanitizedCurrentIndexChanged, this,
            &AmpliroSizeView::SetUnitsFromUI);
    connect(m_resolutionUnitBox, &ComboBox::sanitizedCurrentIndexChanged, this,
            &AmpliroSizeView::SetResolutionUnitsFromUI);
    connect(m_presetBox, &ComboBox::sanitizedCurrentIndexChanged, this,
            &AmpliroSizeView::ResolutionPresetChosen);
    connect(m_swapButton, &QPushButton::clicked, this, &AmpliroSizeView::Swap);
    connect(m_resetButton, &QPushButton::clicked, this, &AmpliroSizeView::Reset);
    connect(&m_model, &AmpliroSizeModel::HeightChanged, this,
            &AmpliroSizeView::UpdateHeightFromModel);
    connect(&m_model, &AmpliroSizeModel::WidthChanged, this, &AmpliroSizeView::UpdateWidthFromModel);
    connect(&m_model, &AmpliroSizeModel::HeightChanged, m_report,
            &AmpliroResizeReportView::UpdateHeightFromModel);
    connect(&m_model, &AmpliroSizeModel::WidthChanged, m_report,
            &AmpliroResizeReportView::UpdateWidthFromModel);
    connect(&m_model, &AmpliroSizeModel::ResolutionChanged, this,
            &AmpliroSizeView::UpdateResolutionFromModel);
    connect(this, &AmpliroSizeView::PixelWidthChangedInUI, m_report,
            &AmpliroResizeReportView::UpdateWidthFromUI);
    connect(this, &AmpliroSizeView::PixelHeightChangedInUI, m_report,
            &AmpliroResizeReportView::UpdateHeightFromUI);
}

QString AmpliroSizeView::FormatSizeValue(double value) const
{
    return QString::number(value, 'f', decimalsFor(m_model.units()));
}

QString AmpliroSizeView::resolutionText() const
{
    QString text = QString::number(m_model.resolution(), 'f', 1);
    if (text.endsWith(QLatin1String(".0")))
        text.chop(2);
    return text;
}

void AmpliroSizeView::SetValueWithKey(int, QVariant) {}

QString AmpliroSizeView::outputName() const
{
    IHostAdapter *host = liveHost();
    return host ? host->currentImageName() : QString();
}

QString AmpliroSizeView::sizeRefusal(const AmpliroSizeModel &trial) const
{
    const QString refusal = outputRefusal(outputName(), trial.widthPixels(), trial.heightPixels());
    if (!refusal.isEmpty())
        return refusal;
    if (trial.widthPixels() < ImageSize::minimumPixels || trial.heightPixels() < ImageSize::minimumPixels)
        return tr("A side of the output needs at least %1 pixels.").arg(ImageSize::minimumPixels);
    return QString();
}

void AmpliroSizeView::showRefusal(SizeLineEdit *field, const QString &refusal)
{
    const QString &tip = field == m_widthEdit ? m_widthTip : field == m_heightEdit ? m_heightTip : m_resolutionTip;
    if (refusal.isEmpty()) {
        if (field->toolTip() != tip) {
            field->setToolTip(tip);
            QToolTip::hideText();
        }
        return;
    }
    // Said at once, where the user types; the field's tip keeps it.
    field->setToolTip(refusal);
    if (field->isVisible())
        QToolTip::showText(field->mapToGlobal(QPoint(0, field->height())), refusal, field);
}

void AmpliroSizeView::endEntry(SizeLineEdit *field)
{
    // What the parameters hold, in the form the field shows it: a refused
    // entry goes, and "05" reads 5.
    QString shown;
    if (field == m_resolutionEdit)
        shown = resolutionText();
    else
        shown = FormatSizeValue(field == m_widthEdit ? m_model.widthValue() : m_model.heightValue());
    if (field->text() != shown)
        field->setText(shown);
    showRefusal(field, QString());
}

void AmpliroSizeView::sideEdited(bool width, const QString &text)
{
    if (text.isEmpty())
        return;
    SizeLineEdit *field = width ? m_widthEdit : m_heightEdit;
    const double value = readNumber(text);
    // The model takes a size only as typed and only when the output can be
    // written: tried on a copy, which moves the linked side as well. A
    // refused entry leaves the parameters as they were; the field shows the
    // value in use again when the entry ends.
    AmpliroSizeModel trial(m_model);
    if (width)
        trial.setWidthValue(value, false);
    else
        trial.setHeightValue(value, false);
    QString refusal = sizeRefusal(trial);
    if (refusal.isEmpty() &&
        (!acceptedBy(field, text) || !keptExactly(width ? trial.widthValue() : trial.heightValue(), value)))
        refusal = tr("A side of the output needs at least %1 pixels.").arg(ImageSize::minimumPixels);
    showRefusal(field, refusal);
    if (!refusal.isEmpty())
        return;
    const bool changed =
        width ? m_model.setWidthValue(value, false) : m_model.setHeightValue(value, false);
    if (!changed)
        return;
    m_model.setSizeEditedByUser(true);
    const ImageSize size = width ? m_model.widthSize() : m_model.heightSize();
    emit ValueChanged(width ? K::Width : K::Height, size.pixels());
    emit ValueChanged(width ? K::WidthPercentage : K::HeightPercentage,
                      size.value(ImageSize::Percent));
    emit ValueChanged(K::WidthLastTouched, width);
    emit ValueChanged(K::AutoRotate, false);
    if (width)
        emit PixelWidthChangedInUI(size, Trigger::DirectUserAction);
    else
        emit PixelHeightChangedInUI(size, Trigger::DirectUserAction);
    emit AddUndoStep();
}

void AmpliroSizeView::SetHeightFromUI(const QString &new_height)
{
    sideEdited(false, new_height);
}

void AmpliroSizeView::SetWidthFromUI(const QString &new_width)
{
    sideEdited(true, new_width);
}

void AmpliroSizeView::SetUnitsFromUI(int new_index)
{
    m_model.setUnits(new_index);
    m_heightEdit->setText(FormatSizeValue(m_model.heightValue()));
    m_widthEdit->setText(FormatSizeValue(m_model.widthValue()));
    UpdateSizeValidators();
    emit ValueChanged(K::ResizeUnit, m_model.units());
    emit AddUndoStep();
}

void AmpliroSizeView::SetResolutionFromUI(const QString &new_resolution)
{
    if (new_resolution.isEmpty())
        return;
    const double value = readNumber(new_resolution);
    // As for the sizes: taken only as typed, and only when the output (whose
    // pixels follow the resolution in the physical units) can be written.
    AmpliroSizeModel trial(m_model);
    trial.setResolution(value, true);
    QString refusal;
    if (!acceptedBy(m_resolutionEdit, new_resolution) || !keptExactly(trial.resolution(), value)) {
        const auto *range = qobject_cast<const QDoubleValidator *>(m_resolutionEdit->validator());
        refusal = range ? tr("The resolution is from %1 to %2.").arg(range->bottom()).arg(range->top())
                        : tr("This is no resolution.");
    } else {
        refusal = sizeRefusal(trial);
        if (refusal.isEmpty() && (!keptExactly(trial.widthValue(), m_model.widthValue()) ||
                                  !keptExactly(trial.heightValue(), m_model.heightValue())))
            refusal = tr("A side of the output needs at least %1 pixels.").arg(ImageSize::minimumPixels);
    }
    showRefusal(m_resolutionEdit, refusal);
    if (!refusal.isEmpty())
        return;
    if (!m_model.setResolution(value, true))
        return;
    emit ValueChanged(K::ResizedResolution, m_model.resolutionPpi());
    emit AddUndoStep();
    if (m_model.units() != ImageSize::Pixels && m_model.units() != ImageSize::Percent)
        m_model.setSizeEditedByUser(true);
}

void AmpliroSizeView::ResolutionPresetChosen(int index)
{
    SetResolutionFromUI(m_presetBox->itemText(index));
}

void AmpliroSizeView::SetResolutionUnitsFromUI(int new_index)
{
    {
        const QSignalBlocker quiet(m_presetBox);
        m_presetBox->clear();
        m_presetBox->addItems(new_index == ImageSize::PixelsPerCentimetre ? m_ppcmPresets
                                                                          : m_ppiPresets);
    }
    m_model.setResolutionUnits(new_index);
    m_resolutionEdit->setText(resolutionText());
}

void AmpliroSizeView::Swap()
{
    m_model.setSizeEditedByUser(true);
    m_model.swap();
    emit ValueChanged(K::AutoRotate, false);
    emit PixelWidthChangedInUI(m_model.widthSize(), Trigger::DirectUserAction);
    emit PixelHeightChangedInUI(m_model.heightSize(), Trigger::DirectUserAction);
}

void AmpliroSizeView::Reset()
{
    m_model.clearCachedSizes();
    m_model.reset();
    emit PixelWidthChangedInUI(m_model.widthSize(), Trigger::DirectUserAction);
    emit PixelHeightChangedInUI(m_model.heightSize(), Trigger::DirectUserAction);
}

void AmpliroSizeView::showMode(ImageResizeModes::mode_type mode)
{
    if (mode == ImageResizeModes::Proportional) {
        m_linkIndicator->setPixmap(m_linkIcon.pixmap(48, 48));
        m_swapButton->setEnabled(false);
    } else if (mode == ImageResizeModes::CropAndResize || mode == ImageResizeModes::Stretch) {
        m_linkIndicator->clear();
        m_swapButton->setEnabled(true);
    }
}

void AmpliroSizeView::UpdateMode(ImageResizeModes::mode_type new_mode)
{
    showMode(new_mode);
    m_model.setMode(new_mode, false);
}

void AmpliroSizeView::sideFromModel(bool width, const ImageSize &size,
                                    ValueUpdateTrigger::source_type reason)
{
    (width ? m_widthEdit : m_heightEdit)->setText(FormatSizeValue(size.value()));
    emit ValueChanged(width ? K::Width : K::Height, size.pixels());
    const ImageSize current = width ? m_model.widthSize() : m_model.heightSize();
    emit ValueChanged(width ? K::WidthPercentage : K::HeightPercentage,
                      current.value(ImageSize::Percent));
    if (width)
        emit PixelWidthChangedInUI(current, reason);
    else
        emit PixelHeightChangedInUI(current, reason);
}

void AmpliroSizeView::UpdateHeightFromModel(ImageSize new_height,
                                            ValueUpdateTrigger::source_type reason)
{
    sideFromModel(false, new_height, reason);
}

void AmpliroSizeView::UpdateWidthFromModel(ImageSize new_width,
                                           ValueUpdateTrigger::source_type reason)
{
    sideFromModel(true, new_width, reason);
}

void AmpliroSizeView::UpdateResolutionFromModel()
{
    m_resolutionEdit->setText(QVariant(m_model.resolution()).toString());
    emit ValueChanged(K::ResizedResolution, m_model.resolutionPpi());
}

void AmpliroSizeView::UpdateSizeValidators()
{
    const int unit = m_model.units();
    // The top is the longest side that the output's format holds (JPEG
    // less than the program's own limit), in each side's own unit.
    const double topPixels = std::min(double(ImageSize::maximumPixels), ImageIO::maxOutputSide(outputName()));
    for (SizeLineEdit *field : {m_heightEdit, m_widthEdit}) {
        if (unit == ImageSize::Pixels) {
            auto *validator = new QIntValidator(0, int(topPixels));
            validator->setLocale(QLocale::c());
            replaceValidator(field, validator);
        } else {
            ImageSize top = field == m_widthEdit ? m_model.widthSize() : m_model.heightSize();
            top.setPixels(topPixels);
            replaceValidator(field, new AmpliroDoubleValidator(0, top.value(), decimalsFor(unit)));
        }
    }
}

void AmpliroSizeView::RefreshAllFields()
{
    m_heightEdit->setText(hasImage() ? FormatSizeValue(m_model.heightValue()) : QString());
    m_widthEdit->setText(hasImage() ? FormatSizeValue(m_model.widthValue()) : QString());
    {
        const QSignalBlocker quiet(m_resolutionEdit);
        m_resolutionEdit->setEnabled(true);
        m_resolutionEdit->setText(resolutionText());
    }
    {
        const QSignalBlocker quiet(m_unitBox);
        m_unitBox->setCurrentIndex(m_model.units());
    }
    {
        const QSignalBlocker quiet(m_resolutionUnitBox);
        m_resolutionUnitBox->setEnabled(true);
        m_resolutionUnitBox->setCurrentIndex(m_model.resolutionUnits());
    }
    UpdateSizeValidators();
    emit PixelWidthChangedInUI(m_model.widthSize(), Trigger::DisplayRefresh);
    emit PixelHeightChangedInUI(m_model.heightSize(), Trigger::DisplayRefresh);
}

void AmpliroSizeView::StoreOriginalSizeInImage()
{
    IHostAdapter *host = liveHost();
    if (!host)
        return;
    const int image = host->currentImageID();
    FilterParameters stored = host->parameters(image);
    stored.setValue(K::OriginalHeight, m_model.originalHeight());
    stored.setValue(K::OriginalWidth, m_model.originalWidth());
    host->setParameters(image, stored);
}

bool AmpliroSizeView::reload(const ReloadFlags &flags)
{
    bool failed = false;
    bool changed = m_model.loadFromParameters(flags.readMode, flags.keepCurrentResolution, &failed);
    if (failed)
        return false;
    showMode(m_model.mode());
    RefreshAllFields();
    if (changed) {
        emit ValueChanged(K::Height, m_model.heightPixels());
        emit ValueChanged(K::Width, m_model.widthPixels());
        emit ValueChanged(K::HeightPercentage, m_model.heightSize().value(ImageSize::Percent));
        emit ValueChanged(K::WidthPercentage, m_model.widthSize().value(ImageSize::Percent));
        emit ValueChanged(K::OriginalHeight, m_model.originalHeight());
        emit ValueChanged(K::OriginalWidth, m_model.originalWidth());
        StoreOriginalSizeInImage();
        emit PixelWidthChangedInUI(m_model.widthSize(), Trigger::Reload);
        emit PixelHeightChangedInUI(m_model.heightSize(), Trigger::Reload);
    }
    if (flags.checkResolution &&
        m_model.resolutionPpi() != liveParameters().doubleValue(K::ResizedResolution)) {
        emit ValueChanged(K::ResizedResolution, m_model.resolutionPpi());
        changed = true;
    }
    if (changed) {
        emit AddUndoStep();
        if (m_model.mode() != ImageResizeModes::Proportional)
            emit ValueChangedWasInconsequential();
    }
    return true;
}

void AmpliroSizeView::UpdateFromNewFactorySetting()
{
    m_model.cacheSizeParameters();
    reload({true, true, true});
}

void AmpliroSizeView::UpdateFromNewUserSetting()
{
    m_model.cacheSizeParameters();
    reload({true, false, false});
}

void AmpliroSizeView::UpdateForNewImageSelected()
{
    m_model.clearCachedSizes();
    reload({true, false, false});
}

void AmpliroSizeView::UpdateForNewImageLoaded()
{
    reload({true, false, false});
}

void AmpliroSizeView::InitialImageLoaded()
{
    reload({true, false, false});
}

void AmpliroSizeView::UpdateForUndo()
{
    reload({true, false, false});
    emit ValueChanged(K::SettingModified, true);
}

void AmpliroSizeView::UpdateForRedo()
{
    reload({true, false, false});
}

void AmpliroSizeView::PresetDidLoad(int, bool user_setting)
{
    m_model.cacheSizeParameters();
    reload({false, !user_setting, !user_setting});
    emit AddUndoStep();
}
