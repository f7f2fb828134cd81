// The control panel of the filter window.
#include "ui/window/ControlLayoutWidget.h"

#include <QFrame>
#include <QTabWidget>
#include <QVBoxLayout>

// Builds the panel's empty container by mode: 1 gives a single framed column, any other value a
// tab widget whose tab changes are passed on as the panel's own signal.
ControlLayoutWidget::ControlLayoutWidget(int mode) : m_mode(mode)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (m_mode == 1) {
        m_columnLayout = new QVBoxLayout;
        m_columnLayout->setContentsMargins(0, 0, 0, 0);
        auto *frame = new QFrame;
        frame->setFrameShape(QFrame::Box);
        frame->setContentsMargins(0, 0, 0, 0);
        frame->setLayout(m_columnLayout);
        layout->addWidget(frame);
    } else {
        m_tabWidget = new QTabWidget;
        m_tabWidget->setUsesScrollButtons(false);
        layout->addWidget(m_tabWidget);
        // Connected while there are no tabs yet, so adding the first one already reports index 0.
        connect(m_tabWidget, &QTabWidget::currentChanged, this, &ControlLayoutWidget::currentTabChanged);
    }
}

void ControlLayoutWidget::currentTabChanged(int index)
{
    emit currentChanged(index);
}
