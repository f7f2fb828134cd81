// The stand-alone batch's progress window.
#include "app/StandAloneProgressAbort.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>

namespace {

int percentOf(double fraction)
{
    // Also turns NaN into 0 before the conversion to int.
    if (!(fraction > 0.0))
        return 0;
    if (fraction >= 1.0)
        return 100;
    return int(fraction * 100.0);
}

} // namespace

StandAloneProgressAbort::StandAloneProgressAbort(bool withBatchBar, QWidget *parent)
    : QDialog(parent, Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setMinimumSize(250, 50);
    auto *layout = new QVBoxLayout(this);
    m_imageBar = new QProgressBar(this);
    layout->addWidget(m_imageBar);
    if (withBatchBar) {
        m_overallBar = new QProgressBar(this);
        layout->addWidget(m_overallBar);
    }
    auto *row = new QHBoxLayout;
    row->addStretch();
    m_cancelButton = new QPushButton(tr("Cancel"), this);
    row->addWidget(m_cancelButton);
    row->addStretch();
    layout->addLayout(row);
    connect(m_cancelButton, &QPushButton::clicked, this, &StandAloneProgressAbort::onCancel);
}

bool StandAloneProgressAbort::isAborted()
{
    // Nothing sets the flag back, so once true it stays true for the life of the dialog; a later
    // batch needs a dialog of its own.
    return m_aborted;
}

void StandAloneProgressAbort::setProgress(double fraction)
{
    // No range is set on either bar: percentOf() yields 0 to 100, which is the default range of
    // QProgressBar.
    m_imageBar->setValue(percentOf(fraction));
}

void StandAloneProgressAbort::setOverallProgress(double fraction)
{
    if (m_overallBar)
        m_overallBar->setValue(percentOf(fraction));
}

void StandAloneProgressAbort::reject()
{
    // The base class is not called, because QDialog::reject() would hide the dialog.
    onCancel();
}

void StandAloneProgressAbort::onCancel()
{
    m_aborted = true;
}

// Installing the filter again on a later show is harmless: Qt moves a filter that is already
// installed instead of adding it twice.
void StandAloneProgressAbort::showEvent(QShowEvent *event)
{
    // The window's surface has every key before any of its widgets, each
    // once.
    if (QWindow *surface = windowHandle())
        surface->installEventFilter(this);
    QDialog::showEvent(event);
}

bool StandAloneProgressAbort::eventFilter(QObject *watched, QEvent *event)
{
    // The type tests come first because they make the cast valid. Returning true ends the event at
    // the window's surface, so no button or dialog shortcut sees a key whose press did not start
    // here.
    if (watched == windowHandle() && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) &&
        !m_heldKeys.pressedIn(static_cast<QKeyEvent *>(event), this))
        return true;
    return QDialog::eventFilter(watched, event);
}
