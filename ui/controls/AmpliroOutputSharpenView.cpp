// Output sharpening view.
#include "ui/controls/AmpliroOutputSharpenView.h"

#include "engine/pipeline/ResizeGeometry.h"
#include "params/ParameterKeys.h"
#include "ui/controls/ComboBox.h"
#include "ui/controls/DoubleSliderControl.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

namespace K = ParameterKey;

} // namespace

// Ties two combo boxes and a radius slider together as one control for three parameters. Edits
// pass through the three FromUI slots, which send them on as ValueChanged under the parameter's
// key; values from outside enter through SetValueWithKey. The device rules the radius: choosing
// one sets whether the slider is usable and, for all but "Custom", sends a radius as a second
// value.
AmpliroOutputSharpenView::AmpliroOutputSharpenView()
    : m_radius(new DoubleSliderControl(
          0, tr("Custom Sharpening Radius"),
          tr("The radius of the sharpening (only active with the Custom output device type)"), 0.5,
          30.0)),
      m_amount(new ComboBox),
      m_device(new ComboBox),
      m_layout(new QVBoxLayout),
      m_keys({K::OutputSharpeningRadius, K::OutputSharpeningMethod, K::OutputSharpeningAmount})
{
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Maximum);
    setToolTip(tr("Controls for adjusting output sharpening"));

    m_amount->addItems({tr("Low"), tr("Medium"), tr("High")});
    m_amount->setToolTip(tr("Amount of output sharpening"));
    m_amount->setCurrentIndex(0);
    m_device->addItems({tr("None"), tr("Screen (web)"), tr("Inkjet Matte Paper"),
                        tr("Inkjet Luster Paper"), tr("Inkjet Glossy Paper"), tr("Custom")});
    m_device->setToolTip(tr("Sharpen for the chosen output device type. Use the Custom option to "
                            "change the sharpening radius."));
    m_device->setCurrentIndex(0);
    // Connected only after the boxes have been filled and set to index 0, so that building them
    // does not run the slots and send edits.
    connect(m_amount, &ComboBox::sanitizedCurrentIndexChanged, this,
            &AmpliroOutputSharpenView::SetAmountFromUI);
    connect(m_device, &ComboBox::sanitizedCurrentIndexChanged, this,
            &AmpliroOutputSharpenView::SetTypeFromUI);

    connect(m_radius, &ParameterControl::ValueChanged, this,
            &AmpliroOutputSharpenView::SetCustomRadiusFromUI);
    // One undo step per gesture on the radius (release, end of an edit), not
    // one per value the slider passes.
    connect(m_radius, &SliderControl::AddUndoStep, this, &AmpliroOutputSharpenView::AddUndoStep);
    connect(this, &AmpliroOutputSharpenView::EnableSlider, m_radius, &QWidget::setEnabled);

    auto *row = new QHBoxLayout;
    row->addWidget(m_device, 0, Qt::AlignRight);
    row->addWidget(m_amount, 0, Qt::AlignRight);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->addLayout(row);
    m_layout->addSpacing(10);
    m_layout->addWidget(m_radius);
    setLayout(m_layout);
}

void AmpliroOutputSharpenView::SetAmountFromUI(int index)
{
    emit ValueChanged(K::OutputSharpeningAmount, index);
    emit AddUndoStep();
}

void AmpliroOutputSharpenView::SetTypeFromUI(int index)
{
    emit EnableSlider(index == customDevice);
    emit ValueChanged(K::OutputSharpeningMethod, index);
    // "Custom" sends no radius of its own: the slider keeps the one it shows, which becomes the
    // starting point for the user's changes.
    if (index != customDevice) {
        // Single precision, as the renderer reads it: 0.85 is stored as
        // 0.8500000238418579.
        const double radius = deviceSharpeningRadius(index);
        // The slider is not bound to the parameter, so it is moved here as well; otherwise it
        // would go on showing the radius of the device before.
        m_radius->SetValueWithKey(0, radius);
        emit ValueChanged(K::OutputSharpeningRadius, radius);
    }
    // Last, so that the method and its radius have both been sent when the undo step is asked for.
    emit AddUndoStep();
}

void AmpliroOutputSharpenView::SetCustomRadiusFromUI(int, QVariant val)
{
    // The key that the slider sends is dropped and replaced by the parameter's own; the slider
    // itself is addressed with key 0.
    emit ValueChanged(K::OutputSharpeningRadius, val);
}

void AmpliroOutputSharpenView::SetValueWithKey(int in_key, QVariant val)
{
    switch (in_key) {
    case K::OutputSharpeningRadius:
        m_radius->SetValueWithKey(0, val.toDouble());
        break;
    case K::OutputSharpeningMethod:
        // Taken from the pushed value and not left to the box, so the slider's state is right even
        // when the box already shows this device and has no change to report.
        emit EnableSlider(val.toInt() == customDevice);
        m_device->setCurrentIndex(val.toInt());
        break;
    case K::OutputSharpeningAmount:
        m_amount->setCurrentIndex(val.toInt());
        break;
    default:
        break;
    }
}
