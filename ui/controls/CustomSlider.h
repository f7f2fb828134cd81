// The slider of the slider controls: its caption drawn above the groove, a
// click that jumps to the pointer, a hold at zero near the centre of a range
// symmetric about zero, a double-click that resets, and the end of a drag
// reported as an undo step.
#pragma once

#include <QSlider>
#include <QString>

class CustomSlider : public QSlider
{
    Q_OBJECT

public:
    explicit CustomSlider(Qt::Orientation orientation, QWidget *parent = nullptr);

    QString caption() const { return m_caption; }
    void setCaption(const QString &caption);

    // QSlider's, taller by one and a half lines of the widget's font, which
    // the caption takes.
    QSize sizeHint() const override;

signals:
    // The left button was released: the drag or click is complete.
    void AddUndoStep();

protected:
    void paintEvent(QPaintEvent *event) override;
    // The value jumps to the pointer; the drag then starts from there.
    void mousePressEvent(QMouseEvent *event) override;
    // Over a range symmetric about zero the value holds at 0 while the
    // pointer is within 4 pixels of the groove's centre.
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    // Sets 0, clamped into the range: the minimum of a range above zero.
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    // The wheel scrolls the control panel; a value never changes under it.
    void wheelEvent(QWheelEvent *event) override;

private:
    bool isSymmetric() const { return minimum() == -maximum(); }

    QString m_caption;
};
