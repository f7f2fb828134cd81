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

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPalette>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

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

// Text that is no number counts as 0; digits too many for a double are a
// number too large for anything.
double readNumber(const QString &text)
{
    bool ok = false;
    const double value = QLocale::c().toDouble(text, &ok);
    if (ok)
        return value;
    for (const QChar c : text)
        if (c.isDigit())
            return std::numeric_limits<double>::infinity();
    return 0.0;
}

// No length limit: a number typed in full is taken or refused as a whole,
// never cut to its first digits.
SizeLineEdit *sizeField(int width, const QString &tip = QString())
{
    auto *field = new SizeLineEdit;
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

// A number to show in a message: its decimals at most, trailing zeros
// dropped.
QString numberText(double value, int decimals)
{
    QString text = QString::number(value, 'f', decimals);
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    return text;
}

// value rounded down (or up) to the given decimals.
double roundedDown(double value, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    return std::floor(value * scale + 1e-9) / scale;
}

double roundedUp(double value, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    return std::ceil(value * scale - 1e-9) / scale;
}

// Whether the text holds a digit at all ("" and "." hold none).
bool holdsNumber(const QString &text)
{
    for (const QChar c : text)
        if (c.isDigit())
            return true;
    return false;
}

// The model kept the value as given: no clamp moved it.
bool keptExactly(double shown, double typed)
{
    return std::isfinite(typed) && std::abs(shown - typed) <= 1e-9 * std::max(1.0, std::abs(typed));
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
    m_heightEdit = sizeField(56, heightTip);
    m_widthEdit = sizeField(56, widthTip);
    m_resolutionEdit = sizeField(32, resolutionTip);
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
    replaceValidator(m_resolutionEdit, new AmpliroDoubleValidator(1, 4800, 1));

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

    // The reason for a refused entry takes the resize report's room while
    // it shows: nothing in the panel moves when it comes or goes, so no
    // click meant for a field lands on another.
    QSizePolicy keepsRoom = m_report->sizePolicy();
    keepsRoom.setRetainSizeWhenHidden(true);
    m_report->setSizePolicy(keepsRoom);
    m_refusalLabel = new QLabel(this);
    m_refusalLabel->setObjectName(QStringLiteral("sizeRefusal"));
    m_refusalLabel->setWordWrap(true);
    m_refusalLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    {
        QPalette palette = m_refusalLabel->palette();
        palette.setColor(QPalette::WindowText, QColor(0xa0, 0x10, 0x10));
        m_refusalLabel->setPalette(palette);
    }
    m_refusalLabel->hide();
    m_report->installEventFilter(this);

    // A typed value is taken when its entry ends (Return, leaving the
    // field, OK or Save), as a whole or not at all: the digits on the way
    // to it are no sizes of their own.
    for (SizeLineEdit *field : {m_heightEdit, m_widthEdit, m_resolutionEdit}) {
        connect(field, &QLineEdit::textEdited, this, [this, field] { entryTyped(field); });
        connect(field, &SizeLineEdit::entryEnded, this, [this, field] { entryEnded(field); });
        connect(field, &SizeLineEdit::entryAbandoned, this, [this, field] { entryAbandoned(field); });
    }
    connect(m_unitBox, &ComboBox::sanitizedCurrentIndexChanged, this,
            &AmpliroSizeView::SetUnitsFromUI);
    connect(m_resolutionUnitBox, &ComboBox::sanitizedCurrentIndexChanged, this,
            &AmpliroSizeView::SetResolutionUnitsFromUI);
    connect(m_presetBox, &ComboBox::sanitizedCurrentIndexChanged, this,
            &AmpliroSizeView::ResolutionPresetChosen);
    // The item that is still current after a typed resolution, chosen
    // again, sets its resolution too: the field then shows it.
    connect(m_presetBox, qOverload<int>(&QComboBox::activated), this, &AmpliroSizeView::ResolutionPresetChosen);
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

QString AmpliroSizeView::refusalShown() const
{
    return m_refusalLabel->text();
}

void AmpliroSizeView::showRefusal(SizeLineEdit *field, const QString &refusal)
{
    const QString &tip = field == m_widthEdit ? m_widthTip : field == m_heightEdit ? m_heightTip : m_resolutionTip;
    field->setToolTip(refusal.isEmpty() ? tip : refusal);
    m_refusalLabel->setText(refusal);
    placeRefusal();
    m_refusalLabel->setVisible(!refusal.isEmpty());
    m_report->setVisible(refusal.isEmpty());
}

void AmpliroSizeView::placeRefusal()
{
    const QRect room = m_report->geometry();
    const int height = std::max(room.height(), m_refusalLabel->heightForWidth(room.width()));
    m_refusalLabel->setGeometry(room.left(), room.top(), room.width(), height);
}

bool AmpliroSizeView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_report && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        placeRefusal();
    return ParameterControl::eventFilter(watched, event);
}

QString AmpliroSizeView::shownValue(const SizeLineEdit *field) const
{
    if (field == m_resolutionEdit)
        return resolutionText();
    return FormatSizeValue(field == m_widthEdit ? m_model.widthValue() : m_model.heightValue());
}

QString AmpliroSizeView::withUnit(const SizeLineEdit *field, const QString &number) const
{
    const QString unit = field == m_resolutionEdit ? m_resolutionUnitBox->itemText(m_model.resolutionUnits())
                                                   : m_unitBox->itemText(m_model.units());
    // A long run of digits is told by its start.
    constexpr int longest = 16;
    const QString shown = number.size() > longest ? number.left(longest - 1) + QChar(0x2026) : number;
    return shown + QLatin1Char(' ') + unit;
}

AmpliroSizeView::Refusal AmpliroSizeView::refusalOf(const SizeLineEdit *field, const QString &text) const
{
    if (!holdsNumber(text)) {
        const QString name = field == m_widthEdit ? tr("width") : field == m_heightEdit ? tr("height") : tr("resolution");
        return {tr("The %1 needs a number.").arg(name), true};
    }
    const auto *validator = qobject_cast<const QDoubleValidator *>(field->validator());
    const int decimals = validator ? validator->decimals() : 2;
    if (AmpliroDoubleValidator::decimalsOf(text) > decimals) {
        const QString unit = field == m_resolutionEdit ? m_resolutionUnitBox->itemText(m_model.resolutionUnits())
                                                       : m_unitBox->itemText(m_model.units());
        const QString typed = withUnit(field, text);
        if (decimals == 0)
            return {tr("%1 is refused: %2 take no decimals.").arg(typed, unit)};
        if (decimals == 1)
            return {tr("%1 is refused: %2 take at most one decimal.").arg(typed, unit)};
        return {tr("%1 is refused: %2 take at most %3 decimals.").arg(typed, unit).arg(decimals)};
    }
    return field == m_resolutionEdit ? resolutionRefusal(text) : sideRefusal(field == m_widthEdit, text);
}

AmpliroSizeView::Refusal AmpliroSizeView::sideRefusal(bool width, const QString &text) const
{
    const SizeLineEdit *field = width ? m_widthEdit : m_heightEdit;
    const double value = readNumber(text);
    // The model takes a size only as typed and only when the output can be
    // written: tried on a copy, which moves the linked side as well.
    AmpliroSizeModel trial(m_model);
    if (width)
        trial.setWidthValue(value, false);
    else
        trial.setHeightValue(value, false);
    if (sizeRefusal(trial).isEmpty() && keptExactly(width ? trial.widthValue() : trial.heightValue(), value))
        return {};

    // The pixels of this side that the output can take, the link moving
    // the other side: an interval, found by halving from a size it takes.
    const auto takes = [&](double pixels) {
        AmpliroSizeModel probe(m_model);
        if (width)
            probe.setWidthPixels(pixels, false);
        else
            probe.setHeightPixels(pixels, false);
        return pixels >= ImageSize::minimumPixels && pixels <= ImageSize::maximumPixels &&
               sizeRefusal(probe).isEmpty();
    };
    const ImageSize side = width ? m_model.widthSize() : m_model.heightSize();
    // The typed value in pixels, before any clamp: the unit is a factor.
    const double pixelsPerUnit = side.value() > 0 ? side.pixels() / side.value() : 1.0;
    const double typedPixels = value * pixelsPerUnit;
    const int decimals = decimalsFor(m_model.units());
    const QString typed = withUnit(field, text);
    const QString name = width ? tr("width") : tr("height");
    const QString tooFew = tr("A side of the output needs at least %1 pixels.").arg(ImageSize::minimumPixels);
    double inside = side.pixels();
    if (!takes(inside))
        inside = ImageSize::minimumPixels;
    if (!takes(inside)) {
        const QString why = sizeRefusal(trial);
        return {tr("%1 is refused: %2").arg(typed, why.isEmpty() ? tooFew : why)};
    }
    // Halving between a size taken and one refused, to the edge of the
    // sizes taken.
    const auto edge = [&](double taken, double refused) {
        for (int i = 0; i < 64; ++i) {
            const double middle = (taken + refused) / 2;
            (takes(middle) ? taken : refused) = middle;
        }
        return taken;
    };
    if (typedPixels < inside) {
        const double least = takes(ImageSize::minimumPixels) ? ImageSize::minimumPixels
                                                             : edge(inside, ImageSize::minimumPixels);
        const QString shown = withUnit(field, numberText(roundedUp(least / pixelsPerUnit, decimals), decimals));
        return {tr("%1 is too small: the %2 is at least %3 here. %4").arg(typed, name, shown, tooFew), true};
    }
    const double most = takes(ImageSize::maximumPixels) ? ImageSize::maximumPixels
                                                        : edge(inside, ImageSize::maximumPixels);
    // Why: what refuses the first whole pixel past that edge, the other
    // side following.
    QString why;
    if (most < ImageSize::maximumPixels) {
        AmpliroSizeModel past(m_model);
        if (width)
            past.setWidthPixels(std::floor(most) + 1, false);
        else
            past.setHeightPixels(std::floor(most) + 1, false);
        why = sizeRefusal(past);
    }
    if (why.isEmpty())
        why = tr("A side of the output has at most %1 pixels.").arg(ImageSize::maximumPixels);
    const QString shown = withUnit(field, numberText(roundedDown(most / pixelsPerUnit, decimals), decimals));
    return {tr("%1 is too large: the %2 is at most %3 here. %4").arg(typed, name, shown, why)};
}

AmpliroSizeView::Refusal AmpliroSizeView::resolutionRefusal(const QString &text) const
{
    const double value = readNumber(text);
    const auto *range = qobject_cast<const QDoubleValidator *>(m_resolutionEdit->validator());
    const QString typed = withUnit(m_resolutionEdit, text);
    if (range && value < range->bottom())
        return {tr("%1 is too small: the resolution is at least %2.")
                    .arg(typed, withUnit(m_resolutionEdit, numberText(range->bottom(), 1))),
                true};
    if (range && value > range->top())
        return {tr("%1 is too large: the resolution is at most %2.")
                    .arg(typed, withUnit(m_resolutionEdit, numberText(range->top(), 1)))};
    // In a physical unit the sizes keep their values and their pixels
    // follow the resolution: the output must still be written.
    AmpliroSizeModel trial(m_model);
    trial.setResolution(value, true);
    if (!keptExactly(trial.resolution(), value))
        return {tr("%1 is too small: the resolution is at least %2.")
                    .arg(typed, withUnit(m_resolutionEdit, QStringLiteral("1"))),
                true};
    QString refusal = sizeRefusal(trial);
    if (!refusal.isEmpty())
        return {tr("%1 is refused: %2").arg(typed, refusal), trial.widthPixels() < ImageSize::minimumPixels ||
                                                                   trial.heightPixels() < ImageSize::minimumPixels};
    if (!keptExactly(trial.widthValue(), m_model.widthValue()) ||
        !keptExactly(trial.heightValue(), m_model.heightValue())) {
        // The clamp moved a side: it fell under 4 pixels or rose over the
        // program's limit.
        const bool under = trial.widthPixels() <= ImageSize::minimumPixels ||
                           trial.heightPixels() <= ImageSize::minimumPixels;
        return {tr("%1 is refused: %2")
                    .arg(typed, under ? tr("A side of the output needs at least %1 pixels.").arg(ImageSize::minimumPixels)
                                      : tr("A side of the output has at most %1 pixels.").arg(ImageSize::maximumPixels)),
                under};
    }
    return {};
}

void AmpliroSizeView::entryTyped(SizeLineEdit *field)
{
    const Refusal refusal = refusalOf(field, field->text());
    showRefusal(field, refusal.passing ? QString() : refusal.reason);
}

void AmpliroSizeView::entryEnded(SizeLineEdit *field)
{
    // Nothing typed since the field was last set: nothing to take.
    if (!field->isModified())
        return;
    const QString text = field->text();
    const Refusal refusal = refusalOf(field, text);
    if (!refusal.isEmpty()) {
        // The parameters keep the last valid value, and the field shows it.
        field->refuseEntry(shownValue(field));
        showRefusal(field, refusal.reason);
        return;
    }
    showRefusal(field, QString());
    if (field == m_resolutionEdit)
        SetResolutionFromUI(text);
    else if (field == m_widthEdit)
        SetWidthFromUI(text);
    else
        SetHeightFromUI(text);
    // What the parameters now hold, in the form the field shows it ("05"
    // reads 5).
    field->setText(shownValue(field));
}

void AmpliroSizeView::entryAbandoned(SizeLineEdit *field)
{
    field->setText(shownValue(field));
    field->selectAll();
    showRefusal(field, QString());
}

void AmpliroSizeView::sideEdited(bool width, const QString &text)
{
    if (text.isEmpty() || !sideRefusal(width, text).isEmpty())
        return;
    const double value = readNumber(text);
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
    clearRefusals();
    m_model.setUnits(new_index);
    m_heightEdit->setText(FormatSizeValue(m_model.heightValue()));
    m_widthEdit->setText(FormatSizeValue(m_model.widthValue()));
    UpdateSizeValidators();
    emit ValueChanged(K::ResizeUnit, m_model.units());
    emit AddUndoStep();
}

void AmpliroSizeView::SetResolutionFromUI(const QString &new_resolution)
{
    if (new_resolution.isEmpty() || !resolutionRefusal(new_resolution).isEmpty())
        return;
    if (!m_model.setResolution(readNumber(new_resolution), true))
        return;
    emit ValueChanged(K::ResizedResolution, m_model.resolutionPpi());
    emit AddUndoStep();
    if (m_model.units() != ImageSize::Pixels && m_model.units() != ImageSize::Percent)
        m_model.setSizeEditedByUser(true);
}

void AmpliroSizeView::ResolutionPresetChosen(int index)
{
    const QString preset = m_presetBox->itemText(index);
    const Refusal refusal = resolutionRefusal(preset);
    showRefusal(m_resolutionEdit, refusal.reason);
    if (!refusal.isEmpty()) {
        // The box put the preset's text in the field; the resolution in
        // use shows again.
        m_resolutionEdit->setText(resolutionText());
        return;
    }
    SetResolutionFromUI(preset);
}

void AmpliroSizeView::SetResolutionUnitsFromUI(int new_index)
{
    clearRefusals();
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
    clearRefusals();
    m_model.setSizeEditedByUser(true);
    m_model.swap();
    emit ValueChanged(K::AutoRotate, false);
    emit PixelWidthChangedInUI(m_model.widthSize(), Trigger::DirectUserAction);
    emit PixelHeightChangedInUI(m_model.heightSize(), Trigger::DirectUserAction);
}

void AmpliroSizeView::Reset()
{
    clearRefusals();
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
        ImageSize top = field == m_widthEdit ? m_model.widthSize() : m_model.heightSize();
        top.setPixels(topPixels);
        replaceValidator(field, new AmpliroDoubleValidator(0, top.value(), decimalsFor(unit)));
    }
}

void AmpliroSizeView::clearRefusals()
{
    for (SizeLineEdit *field : {m_heightEdit, m_widthEdit, m_resolutionEdit})
        showRefusal(field, QString());
}

void AmpliroSizeView::RefreshAllFields()
{
    // New values in every field: a reason given for an earlier entry no
    // longer applies.
    clearRefusals();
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
    // The percentages follow the sizes whatever the unit: a set loaded in
    // pixels may carry percentages of another photo, which would become
    // this photo's size once it is shown in percent.
    const FilterParameters &loaded = liveParameters();
    const double heightPercent = m_model.heightSize().value(ImageSize::Percent);
    const double widthPercent = m_model.widthSize().value(ImageSize::Percent);
    if (!changed && std::abs(loaded.doubleValue(K::HeightPercentage) - heightPercent) > 1e-9)
        emit ValueChanged(K::HeightPercentage, heightPercent);
    if (!changed && std::abs(loaded.doubleValue(K::WidthPercentage) - widthPercent) > 1e-9)
        emit ValueChanged(K::WidthPercentage, widthPercent);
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
    // The photos now hold what the undo gave them; a setting loaded before
    // asks no other photo for its size any more.
    m_model.clearCachedSizes();
    reload({true, false, false});
    // The set shown carries its own modified mark: an undo back to the
    // setting as loaded shows it unmodified.
}

void AmpliroSizeView::UpdateForRedo()
{
    m_model.clearCachedSizes();
    reload({true, false, false});
}

void AmpliroSizeView::PresetDidLoad(int, bool user_setting)
{
    m_model.cacheSizeParameters();
    reload({false, !user_setting, !user_setting});
    emit AddUndoStep();
}
