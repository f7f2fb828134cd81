// Size view: its fields, boxes and buttons, how they show the model, and the
// mode display. The entry of typed values is in AmpliroSizeViewEntry.cpp,
// the user's edits, the model's reports and the reloads of whole parameter
// sets in AmpliroSizeViewEdits.cpp.
#include "ui/controls/AmpliroSizeView.h"

#include "app/ImageIO.h"
#include "filter/IHostAdapter.h"
#include "filter/SettingLimits.h"
#include "ui/controls/AmpliroDoubleValidator.h"
#include "ui/controls/AmpliroResizeReportView.h"
#include "ui/controls/ComboBox.h"
#include "ui/controls/LiveFilter.h"
#include "ui/controls/ResolutionComboBox.h"
#include "ui/controls/SizeFieldText.h"
#include "ui/controls/SizeLineEdit.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

using SizeFieldText::decimalsFor;

namespace {

namespace K = ParameterKey;
namespace Trigger = ValueUpdateTrigger;

// No length limit: a number typed in full is taken or refused as a whole,
// never cut to its first digits. 56 pixels wide, and wider for a value
// that needs more (up to 21600000.0: 300000 pixels in points at 1 pixel
// per inch), in every unit.
SizeLineEdit *sizeField(const QString &tip)
{
    auto *field = new SizeLineEdit;
    field->setLeastWidth(56);
    field->setSizePolicy(QSizePolicy::Fixed, field->sizePolicy().verticalPolicy());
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
    m_heightEdit = sizeField(heightTip);
    m_widthEdit = sizeField(widthTip);
    // The preset box places its text and measures it (below).
    m_resolutionEdit = new SizeLineEdit;
    m_resolutionEdit->setAlignment(Qt::AlignRight);
    m_resolutionEdit->setToolTip(resolutionTip);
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
    // Wider when the resolution shown needs more room ("118.1" pixels/cm,
    // up to "12191.7" pixels/in for 4799.9 pixels/cm) beside the arrow.
    m_resolutionEdit->setLeastWidth(57);
    // Completion would turn a typed "2" into "240" before the user is done.
    m_resolutionEdit->setCompleter(nullptr);
    {
        const QSignalBlocker quiet(m_presetBox);
        m_presetBox->addItems(m_ppiPresets);
    }
    UpdateResolutionValidator();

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
    m_heightEdit->showValue(livePhotoShown() ? QString::number(m_model.heightValue()) : QString());
    m_widthEdit->showValue(livePhotoShown() ? QString::number(m_model.widthValue()) : QString());
    showResolutionText(resolutionText());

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
    m_refusalLabel->setTextFormat(Qt::PlainText);
    m_refusalLabel->setWordWrap(true);
    m_refusalLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    {
        QPalette palette = m_refusalLabel->palette();
        palette.setColor(QPalette::WindowText, QColor(0xa0, 0x10, 0x10));
        m_refusalLabel->setPalette(palette);
    }
    m_refusalLabel->hide();
    m_report->installEventFilter(this);
    showPhotoPresence();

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
    // Every choice of the user's (list, keys), also of the item that is
    // current: a resolution chosen is given whether or not the photo shown
    // has it, and the item still current after a typed resolution sets its
    // resolution too (the field then shows it). Once per choice.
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

void AmpliroSizeView::showMode(ImageResizeModes::mode_type mode)
{
    if (mode == ImageResizeModes::Proportional) {
        m_linkIndicator->setPixmap(m_linkIcon.pixmap(48, 48));
        m_swapButton->setEnabled(false);
    } else if (mode == ImageResizeModes::CropAndResize || mode == ImageResizeModes::Stretch) {
        m_linkIndicator->clear();
        m_swapButton->setEnabled(livePhotoShown());
    }
}

void AmpliroSizeView::UpdateMode(ImageResizeModes::mode_type new_mode)
{
    showMode(new_mode);
    m_model.setMode(new_mode, false);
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

void AmpliroSizeView::UpdateResolutionValidator()
{
    // One range in either unit, with one decimal as the field shows the
    // resolution: whatever resolution is in use shows as a value the field
    // takes back (1 pixel/in shows as 0.4 pixels/cm, 4800 pixels/cm as
    // 12192 pixels/in).
    const double perUnit =
        m_model.resolutionUnits() == ImageSize::PixelsPerCentimetre ? SettingLimits::centimetresPerInch : 1.0;
    replaceValidator(m_resolutionEdit, new AmpliroDoubleValidator(SettingLimits::minimumResolution / perUnit,
                                                                  SettingLimits::maximumResolution / perUnit, 1));
}

void AmpliroSizeView::RefreshAllFields()
{
    // New values in every field: a reason given for an earlier entry no
    // longer applies.
    clearRefusals();
    m_heightEdit->showValue(livePhotoShown() ? FormatSizeValue(m_model.heightValue()) : QString());
    m_widthEdit->showValue(livePhotoShown() ? FormatSizeValue(m_model.widthValue()) : QString());
    {
        const QSignalBlocker quiet(m_resolutionEdit);
        m_resolutionEdit->setEnabled(true);
        showResolutionText(resolutionText());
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
    UpdateResolutionValidator();
    showPhotoPresence();
    emit PixelWidthChangedInUI(m_model.widthSize(), Trigger::DisplayRefresh);
    emit PixelHeightChangedInUI(m_model.heightSize(), Trigger::DisplayRefresh);
}

void AmpliroSizeView::showPhotoPresence()
{
    // Without a photo there is no size to type, exchange or reset: nothing
    // would be sized. The unit, the resolution and the link of the mode
    // stay for the photos to come.
    const bool photo = livePhotoShown();
    for (QWidget *widget : {static_cast<QWidget *>(m_widthEdit), static_cast<QWidget *>(m_heightEdit),
                            static_cast<QWidget *>(m_resetButton)})
        widget->setEnabled(photo);
    showMode(m_model.mode());
    if (!photo)
        m_swapButton->setEnabled(false);
}
