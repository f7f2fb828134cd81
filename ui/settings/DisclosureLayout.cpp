// The disclosure layout.
#include "ui/settings/DisclosureLayout.h"

#include "platform/UserSettingsKeys.h"

#include <QIcon>
#include <QSettings>
#include <QToolButton>
#include <QWidget>

DisclosureLayout::DisclosureLayout(int disclosureKey) : disclosureKey(disclosureKey)
{
    contentLayout = new QVBoxLayout;
    contentLayout->setContentsMargins(25, contentTopMargin, 5, 0);

    disclosureButton = new QToolButton;
    disclosureButton->setObjectName(QStringLiteral("DisclosureButton"));
    disclosureButton->setContentsMargins(0, 0, 0, 0);
    disclosureButton->setIconSize(QSize(12, 12));
    disclosureButton->setAutoRaise(true);
    disclosureButton->setIcon(QIcon(QStringLiteral(":/icons/disclosure_closed.png")));
    connect(disclosureButton, &QToolButton::clicked, this, &DisclosureLayout::OpenControlsButtonClicked);

    QSettings settings;
    settings.beginGroup(UserSettingsKeys::FilterDialog);
    const bool stored = settings.value(settingsKey(disclosureKey), false).toBool();
    settings.endGroup();
    setOpen(stored);
}

DisclosureLayout::~DisclosureLayout()
{
    if (!disclosureButton->parent())
        delete disclosureButton;
    if (!contentLayout->parent())
        delete contentLayout;
}

QString DisclosureLayout::settingsKey(int disclosureKey)
{
    return QStringLiteral("Disclosure Control (%1)").arg(disclosureKey);
}

void DisclosureLayout::setOpen(bool open)
{
    openState = open;
    if (open) {
        disclosureButton->setIcon(QIcon(QStringLiteral(":/icons/disclosure_opened.png")));
        for (QWidget *widget : qAsConst(widgets))
            widget->show();
    } else {
        disclosureButton->setIcon(QIcon(QStringLiteral(":/icons/disclosure_closed.png")));
        for (int i = 0; i < widgets.size(); ++i) {
            if (!alwaysVisible.at(i))
                widgets.at(i)->hide();
        }
    }
    QSettings settings;
    settings.beginGroup(UserSettingsKeys::FilterDialog);
    settings.setValue(settingsKey(disclosureKey), openState);
    settings.endGroup();
}

void DisclosureLayout::addWidget(QWidget *widget, bool visibleWhenShut)
{
    contentLayout->addWidget(widget);
    widgets.append(widget);
    alwaysVisible.append(visibleWhenShut);
    if (!openState && !visibleWhenShut)
        widget->hide();
}

void DisclosureLayout::OpenControlsButtonClicked()
{
    setOpen(!openState);
    emit disclosureClicked(openState);
}
