// The preview's tools (hand, zoom, in-preview), the Before button and the
// split mode.
#include "ui/window/FilterWindow.h"

#include "ui/window/CustomButton.h"

#include <QComboBox>

void FilterWindow::setHandDrag()
{
    if (m_zoomButton)
        m_zoomButton->setChecked(false);
    if (m_inPreviewButton)
        m_inPreviewButton->setChecked(false);
    if (m_handButton)
        m_handButton->setChecked(true);
    m_previewTool = 0;
    ManageinPreviewControlVisibility();
    resetViewportCursor();
    previewViewUseTool(0);
}

void FilterWindow::setZoomTool()
{
    if (m_zoomButton)
        m_zoomButton->setChecked(true);
    if (m_inPreviewButton)
        m_inPreviewButton->setChecked(false);
    if (m_handButton)
        m_handButton->setChecked(false);
    m_previewTool = 2;
    ManageinPreviewControlVisibility();
    resetViewportCursor();
    previewViewUseTool(2);
}

void FilterWindow::setInPreviewTool()
{
    if (!m_inPreviewButton || !m_inPreviewButton->isEnabled())
        return;
    m_inPreviewButton->setChecked(true);
    if (m_handButton)
        m_handButton->setChecked(false);
    if (m_zoomButton)
        m_zoomButton->setChecked(false);
    m_previewTool = 1;
    ManageinPreviewControlVisibility();
    resetViewportCursor();
    previewViewUseTool(1);
    emit InPreviewToolSelected();
}

void FilterWindow::resetViewportCursor()
{
    // The view's own reset of its viewport cursor, a private slot of
    // QGraphicsView.
    if (QWidget *view = previewViewWidget())
        QMetaObject::invokeMethod(view, "_q_unsetViewportCursor");
}

void FilterWindow::originalPressed()
{
    showOriginal(true);
}

void FilterWindow::originalReleased()
{
    showOriginal(false);
}

void FilterWindow::HandleSplitModeChange()
{
    applySplitMode();
}

void FilterWindow::currentTabChanged()
{
    ManageinPreviewControlVisibility();
}
