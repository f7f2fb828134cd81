// The editable part of the tool bar's zoom box: reads what the user types as
// a percentage and shows the preview's zoom.
#pragma once

#include "ui/controls/FieldEntry.h"

#include <QLineEdit>
#include <QSet>
#include <QString>

class ZoomLineEdit : public QLineEdit, public FieldEntry
{
    Q_OBJECT

public:
    explicit ZoomLineEdit(QWidget *parent = nullptr);

    // The last zoom received through newZoomValue; 1.0 (100 %) at first.
    double zoom() const { return m_zoom; }

    // Takes the typed zoom as Return does; a zoom is never refused (it is
    // clamped).
    bool finishEntry() override;

signals:
    // A zoom factor in [0.01, 1.0] for the preview.
    void NewZoomLevel(double zoom);

public slots:
    // The user finished an entry (an item chosen, Enter, or the focus left).
    // An unchanged text does nothing; a number is a percentage, clamped to
    // 1..100 % and sent; anything else re-sends the current zoom.
    void textModified();
    // The preview's zoom changed: shown as "33.33%" below 100 %, else as a
    // whole percentage ("100%"). Sends nothing.
    void newZoomValue(double newZoom);

protected:
    // Only digits, the full stop and the editing keys are typed; keys with
    // Control are the field's commands (select all, copy, paste), except
    // Ctrl+Z and Ctrl+Y, which go to the window (two parents up). Return and
    // Enter take the typed zoom; Escape drops it and shows the zoom in use.
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    double m_zoom = 1.0;
    // Low 16 bits of the key codes typed besides digits.
    QSet<quint16> m_allowedKeys;
    QString m_lastText;
};
