// A control page of the filter window.
#include "ui/window/TabWidget.h"

#include <QHBoxLayout>
#include <QPalette>
#include <QVBoxLayout>

TabWidget::TabWidget()
{
    auto *outer = new QHBoxLayout;
    outer->setSizeConstraint(QLayout::SetFixedSize);
    outer->setContentsMargins(4, 4, 4, 4);
    m_controlColumn = new QVBoxLayout;
    m_controlColumn->setSizeConstraint(QLayout::SetFixedSize);
    m_controlColumn->setContentsMargins(0, 0, 0, 0);
    outer->addLayout(m_controlColumn);
    outer->addSpacing(10);

    auto *content = new QWidget;
    content->setLayout(outer);
    setWidget(content);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette palette = viewport()->palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setBrush(group, QPalette::Window, QBrush());
    viewport()->setPalette(palette);
    setFrameShape(QFrame::NoFrame);
}
