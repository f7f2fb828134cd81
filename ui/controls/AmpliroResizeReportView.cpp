// Resize report: the table and its refreshes.
#include "ui/controls/AmpliroResizeReportView.h"

#include "ui/controls/LiveFilter.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <climits>
#include <cmath>

namespace {

namespace K = ParameterKey;

// Shows a table of the original or cropped size, the new size and the percentage between them.
// Each paint emits NeedMode, and UpdateMode, given a mode, sets the header and rereads the live
// parameters for the crop or the whole image. The four slots that take an ImageSize fill one side
// at a time through showSide. Every route to the figures first passes describesPhoto, which
// empties them while no photo is shown.
QString percentText(double percent)
{
    return QString::number(percent, 'f', 0) + QLatin1Char('%');
}

// The figure labels are made without a text, the same empty state to which describesPhoto returns
// them.
QLabel *cell(Qt::Alignment alignment, const QString &text = QString())
{
    auto *label = new QLabel(text);
    label->setAlignment(alignment | Qt::AlignVCenter);
    return label;
}

// Each row is a layout of its own, with no grid behind it; the equal stretch is what lets the
// columns line up.
QHBoxLayout *row(std::initializer_list<QLabel *> labels)
{
    auto *layout = new QHBoxLayout;
    for (QLabel *label : labels)
        layout->addWidget(label, 1);
    return layout;
}

} // namespace

AmpliroResizeReportView::AmpliroResizeReportView(QWidget *parent)
    : QWidget(parent),
      m_layout(new QVBoxLayout),
      m_sourceHeader(cell(Qt::AlignHCenter, tr("Original"))),
      m_originalWidth(cell(Qt::AlignHCenter)),
      m_originalHeight(cell(Qt::AlignHCenter)),
      m_resizedWidth(cell(Qt::AlignHCenter)),
      m_resizedHeight(cell(Qt::AlignHCenter)),
      m_widthPercent(cell(Qt::AlignLeft)),
      m_heightPercent(cell(Qt::AlignLeft))
{
    m_layout->addLayout(
        row({cell(Qt::AlignLeft), m_sourceHeader, cell(Qt::AlignHCenter, tr("Resized")),
             cell(Qt::AlignHCenter)}));
    m_layout->addLayout(
        row({cell(Qt::AlignRight, tr("Width")), m_originalWidth, m_resizedWidth, m_widthPercent}));
    m_layout->addLayout(row(
        {cell(Qt::AlignRight, tr("Height")), m_originalHeight, m_resizedHeight, m_heightPercent}));
    setLayout(m_layout);
    setToolTip(tr("Original and new document sizes in pixels and percentage"));
}

void AmpliroResizeReportView::paintEvent(QPaintEvent *)
{
    // Nothing is drawn here, as the labels paint themselves. Whatever answers the signal must
    // settle on the same texts: a figure that changed on every paint would call for the next paint
    // without end.
    emit NeedMode();
}

void AmpliroResizeReportView::UpdateMode(ImageResizeModes::mode_type new_mode)
{
    // A code that is none of the three modes leaves the header and the figures as they are.
    if (new_mode == ImageResizeModes::CropAndResize) {
        m_sourceHeader->setText(tr("Crop"));
        refreshCrop();
    } else if (new_mode == ImageResizeModes::Stretch || new_mode == ImageResizeModes::Proportional) {
        m_sourceHeader->setText(tr("Original"));
        refreshWholeImage();
    }
}

// More than a question: on false it has also cleared the figures, and the caller must return
// before it writes new ones.
bool AmpliroResizeReportView::describesPhoto()
{
    if (livePhotoShown())
        return true;
    // Asked on every paint: a label cleared again repaints, which would ask
    // again without end. Only a figure still shown is cleared.
    for (QLabel *figure : {m_originalWidth, m_originalHeight, m_resizedWidth, m_resizedHeight, m_widthPercent,
                           m_heightPercent})
        if (!figure->text().isEmpty())
            figure->clear();
    return false;
}

// Fills the original size and the percentages only; the resized pixels come from showSide alone.
void AmpliroResizeReportView::refreshWholeImage()
{
    if (!describesPhoto())
        return;
    const FilterParameters &set = liveParameters();
    const int originalHeight = set.intValue(K::OriginalHeight);
    const int originalWidth = set.intValue(K::OriginalWidth);
    // Both sizes are divisors below. Without a usable original, the figures shown before stay.
    if (originalHeight < 1 || originalWidth < 1)
        return;
    m_originalHeight->setText(QString::number(originalHeight));
    m_originalWidth->setText(QString::number(originalWidth));
    const double height = set.doubleValue(K::Height);
    const double width = set.doubleValue(K::Width);
    // The original is already shown at this point; a new size of 0 or less only leaves the
    // percentages unchanged. A height of 3000 from 2000 gives 150%.
    if (height > 0 && width > 0) {
        m_heightPercent->setText(percentText(height / originalHeight * 100));
        m_widthPercent->setText(percentText(width / originalWidth * 100));
    }
}

void AmpliroResizeReportView::refreshCrop()
{
    if (!describesPhoto())
        return;
    const FilterParameters &set = liveParameters();
    const int originalHeight = set.intValue(K::OriginalHeight);
    const int originalWidth = set.intValue(K::OriginalWidth);
    if (originalHeight < 1 || originalWidth < 1)
        return;
    // Crop edges are fractions of the image; edges far outside 0..1 (from a
    // damaged setting) must not overflow the int that the labels show.
    const double cropWidth =
        std::floor((set.doubleValue(K::CropRight) - set.doubleValue(K::CropLeft)) * originalWidth +
                   0.5);
    // Rounds to the nearest pixel: edges at 0.25 and 0.75 of 1001 rows give 500.5, and floor(500.5
    // + 0.5) is 501.
    const double cropHeight =
        std::floor((set.doubleValue(K::CropBottom) - set.doubleValue(K::CropTop)) * originalHeight +
                   0.5);
    // Written as a negated whole so that a NaN, which fails every comparison, returns too, as do
    // crossed or equal edges. What passes is at least 1 after the floor, so the divisions below
    // are sound.
    if (!(cropWidth > 0 && cropHeight > 0 && cropWidth < INT_MAX && cropHeight < INT_MAX))
        return;
    m_originalWidth->setText(QString::number(int(cropWidth)));
    m_originalHeight->setText(QString::number(int(cropHeight)));
    // Measured against the rounded crop that the label shows, so that the figures of a row agree
    // with each other.
    m_heightPercent->setText(percentText(set.doubleValue(K::Height) / int(cropHeight) * 100));
    m_widthPercent->setText(percentText(set.doubleValue(K::Width) / int(cropWidth) * 100));
}

void AmpliroResizeReportView::showSide(const ImageSize &size, QLabel *original, QLabel *resized,
                                       QLabel *percent)
{
    // The negated test stops a NaN as well as sizes of 0 or less.
    if (!describesPhoto() || !(size.pixels() > 0))
        return;
    // Formatted as a double without passing through int, so a very large size cannot overflow;
    // 1250.5 is shown as 1251.
    resized->setText(QString::number(std::floor(size.pixels() + 0.5), 'f', 0));
    // Of an original of 0 there is no percentage to show.
    const double ofOriginal = size.value(ImageSize::Percent);
    // The percentage and the original are guarded separately from the resized size: with an
    // original of 0, only the resized figure changes.
    if (size.originalPixels() != 0 && std::isfinite(ofOriginal))
        percent->setText(percentText(ofOriginal));
    if (size.originalPixels() > 0)
        original->setText(QString::number(size.originalPixels()));
}

// The trigger is ignored here and in the three slots that follow: a size is shown alike whether
// the model or the user set it.
void AmpliroResizeReportView::UpdateHeightFromModel(ImageSize new_height,
                                                    ValueUpdateTrigger::source_type)
{
    showSide(new_height, m_originalHeight, m_resizedHeight, m_heightPercent);
}

void AmpliroResizeReportView::UpdateWidthFromModel(ImageSize new_width,
                                                   ValueUpdateTrigger::source_type)
{
    showSide(new_width, m_originalWidth, m_resizedWidth, m_widthPercent);
}

void AmpliroResizeReportView::UpdateHeightFromUI(ImageSize new_height,
                                                 ValueUpdateTrigger::source_type)
{
    showSide(new_height, m_originalHeight, m_resizedHeight, m_heightPercent);
}

void AmpliroResizeReportView::UpdateWidthFromUI(ImageSize new_width,
                                                ValueUpdateTrigger::source_type)
{
    showSide(new_width, m_originalWidth, m_resizedWidth, m_widthPercent);
}

// Writes the crop's figures without asking for the mode and leaves the header alone; the next
// UpdateMode brings both in line with the mode.
void AmpliroResizeReportView::UpdateAfterCropRectangleSizeChanged()
{
    refreshCrop();
}
