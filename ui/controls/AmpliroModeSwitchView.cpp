// Resize mode switch.
#include "ui/controls/AmpliroModeSwitchView.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>

namespace {

// Puts the resize modes on checkable buttons in one exclusive group whose ids are the mode codes,
// so a button's id serves directly as the parameter's value. A click moves the dot and is
// announced to the outside; a value that arrives through SetValueWithKey checks the button and
// moves the dot without a signal. The icons do not follow the checked state by themselves, so each
// path that checks a button must also call markActive.
constexpr int kSpacing = 2;
constexpr int kMargin = 2;

} // namespace

AmpliroModeSwitchView::AmpliroModeSwitchView()
    : m_group(new QButtonGroup(this)),
      m_activeIcon(QStringLiteral(":/icons/green_dot")),
      m_inactiveIcon(QStringLiteral(":/icons/grey_dot"))
{
    struct Mode
    {
        ImageResizeModes::mode_type code;
        QString text;
        QString tip;
    };
    const Mode modes[] = {
        {ImageResizeModes::CropAndResize, tr("Crop && Resize"),
         tr("Resize the image inside the crop rectangle to the output dimensions")},
        {ImageResizeModes::Proportional, tr("Resize"),
         tr("Resize the image proportionally to fit inside the document size")},
        {ImageResizeModes::Stretch, tr("Stretch"), tr("Stretch the image to fit the output dimensions")},
    };
    auto *layout = new QHBoxLayout;
    layout->setSpacing(kSpacing);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    for (const Mode &mode : modes) {
        auto *button = new QPushButton(mode.text);
        button->setToolTip(mode.tip);
        button->setCheckable(true);
        button->setIcon(m_inactiveIcon);
        m_group->addButton(button, mode.code);
        layout->addWidget(button);
    }
    setLayout(layout);
    m_group->button(ImageResizeModes::Proportional)->setChecked(true);
    markActive(ImageResizeModes::Proportional);
    // idClicked comes from clicks and not from setChecked, which is what keeps SetValueWithKey
    // silent.
    connect(m_group, &QButtonGroup::idClicked, this,
            &AmpliroModeSwitchView::ChangeModeFromUI);
}

QSize AmpliroModeSwitchView::sizeHint() const
{
    QSize size = layout()->sizeHint();
    // With a button hint of 120 and a layout spacing of 2, this adds 120 / 3 + 4 * 2 + 2 * 2 = 52
    // pixels.
    size.rwidth() += button(ImageResizeModes::CropAndResize)->sizeHint().width() / 3 +
                     4 * layout()->spacing() + 2 * kMargin;
    return size;
}

QPushButton *AmpliroModeSwitchView::button(ImageResizeModes::mode_type mode) const
{
    return static_cast<QPushButton *>(m_group->button(mode));
}

ImageResizeModes::mode_type AmpliroModeSwitchView::checkedMode() const
{
    return m_group->checkedId();
}

void AmpliroModeSwitchView::markActive(int id)
{
    // The button marked before is not remembered, so all are set to grey first; an id without a
    // button then leaves no dot at all.
    for (QAbstractButton *button : m_group->buttons())
        button->setIcon(m_inactiveIcon);
    if (QAbstractButton *active = m_group->button(id))
        active->setIcon(m_activeIcon);
}

void AmpliroModeSwitchView::UpdateFromSizePreset() {}

void AmpliroModeSwitchView::ChangeModeFromUI(int id)
{
    markActive(id);
    emit ModeChanged(id);
    emit ValueChanged(ParameterKey::RetargetMethod, id);
    emit AddUndoStep();
}

void AmpliroModeSwitchView::ModeRequested()
{
    emit ModeReport(m_group->checkedId());
}

void AmpliroModeSwitchView::SetValueWithKey(int key, QVariant val)
{
    if (key != ParameterKey::RetargetMethod)
        return;
    const int id = val.toInt();
    QAbstractButton *button = m_group->button(id);
    if (!button)
        return;
    // The group is exclusive, so checking this button unchecks the one before it.
    button->setChecked(true);
    markActive(id);
}
