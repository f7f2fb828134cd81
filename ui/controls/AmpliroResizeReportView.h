// The read-only table under the size fields: source size, resized size in
// pixels and the factor in percent, for width and height. In crop-and-resize
// mode the source is the crop rectangle.
#pragma once

#include "ui/controls/ImageResizeModes.h"
#include "ui/controls/ImageSize.h"
#include "ui/controls/ValueUpdateTrigger.h"

#include <QWidget>

class QLabel;
class QVBoxLayout;

class AmpliroResizeReportView : public QWidget
{
    Q_OBJECT

public:
    explicit AmpliroResizeReportView(QWidget *parent = nullptr);

signals:
    // Sent on every paint: the mode switch answers through UpdateMode.
    void NeedMode();

public slots:
    // 'SSrm' shows the crop as the source, 'SSrt' and 'SSrs' the whole
    // image, from the live filter's parameters; other codes change nothing.
    void UpdateMode(ImageResizeModes::mode_type new_mode);

    // A side as the model or the size view reports it (the reason is not
    // used): its resized pixels, its percentage and its original. A side of
    // 0 pixels or less changes nothing. Without a photo shown
    // (livePhotoShown) every figure is empty, whatever is reported.
    void UpdateHeightFromModel(ImageSize new_height, ValueUpdateTrigger::source_type reason);
    void UpdateWidthFromModel(ImageSize new_width, ValueUpdateTrigger::source_type reason);
    void UpdateHeightFromUI(ImageSize new_height, ValueUpdateTrigger::source_type reason);
    void UpdateWidthFromUI(ImageSize new_width, ValueUpdateTrigger::source_type reason);
    // The crop refresh, leaving the header.
    void UpdateAfterCropRectangleSizeChanged();

public:
    // Without a photo shown the table shows no figure: false after it was
    // emptied, true when there is a photo to describe.
    bool describesPhoto();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refreshWholeImage();
    void refreshCrop();
    void showSide(const ImageSize &size, QLabel *original, QLabel *resized, QLabel *percent);

    QVBoxLayout *m_layout;
    QLabel *m_sourceHeader;
    QLabel *m_originalWidth;
    QLabel *m_originalHeight;
    QLabel *m_resizedWidth;
    QLabel *m_resizedHeight;
    QLabel *m_widthPercent;
    QLabel *m_heightPercent;
};
