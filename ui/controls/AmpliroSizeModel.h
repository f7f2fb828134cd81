// The output size of the current image: a height and a width with the
// resize mode, and the rules that tie them together.
#pragma once

#include "ui/controls/ImageResizeModes.h"
#include "ui/controls/ImageSize.h"
#include "ui/controls/ValueUpdateTrigger.h"

#include <QObject>

// Rules:
//  - In proportional mode ('SSrt') one side follows the other by the aspect
//    ratio of the original (original width / original height, both as
//    integers; 1 when the original height is 0).
//  - A resolution change keeps sizes shown in physical units at their shown
//    value; their pixel counts follow.
//  - A parameter set becomes the two sizes only through loadFromParameters.
// The model never writes parameters: it reads the live filter's current set
// and the host's filter bounds, and reports the sides that its own rules
// moved through HeightChanged and WidthChanged (never the side a caller set
// directly). Both sides always share one unit and one resolution unit; the
// model's are read from the height.
//
// The size signals carry an ImageSize, which is not a registered meta-type:
// connect them directly only.
class AmpliroSizeModel : public QObject
{
    Q_OBJECT

public:
    // Both sides at the current image's filter bounds, in pixels, at the
    // original resolution 'SSor'; proportional mode.
    AmpliroSizeModel();
    // Copies the state into a parentless model; no connections are copied.
    AmpliroSizeModel(const AmpliroSizeModel &other);
    AmpliroSizeModel &operator=(const AmpliroSizeModel &) = delete;

    // The setters answer whether the side they set changed. With noLink the
    // other side stays even in proportional mode.
    bool setHeightValue(double value, bool noLink);
    bool setHeightPixels(double pixels, bool noLink);
    bool setWidthValue(double value, bool noLink);
    bool setWidthPixels(double pixels, bool noLink);
    bool setOriginalHeight(double pixels);
    bool setOriginalWidth(double pixels);

    double heightValue() const { return m_height.value(); }
    double widthValue() const { return m_width.value(); }
    double heightPixels() const { return m_height.pixels(); }
    double widthPixels() const { return m_width.pixels(); }
    int originalHeight() const { return m_height.originalPixels(); }
    int originalWidth() const { return m_width.originalPixels(); }
    ImageSize heightSize() const { return m_height; }
    ImageSize widthSize() const { return m_width; }

    bool setUnits(int unit);
    int units() const { return m_height.unit(); }
    bool setResolutionUnits(int code);
    int resolutionUnits() const { return m_height.resolutionUnit(); }
    // In the resolution unit, and in pixels per inch.
    double resolution() const { return m_height.resolution(); }
    double resolutionPpi() const { return m_height.resolutionIn(ImageSize::PixelsPerInch); }
    // value in the resolution unit; sides shown in physical units that moved
    // are reported with reason ResolutionChange.
    bool setResolution(double value, bool keepValue);
    // value in pixels per inch; the resolution unit stays as it was.
    bool setResolutionPpi(double value, bool keepValue);

    ImageResizeModes::mode_type mode() const { return m_mode; }
    // Entering proportional mode refits the sides (reported unless quiet);
    // true when a side moved.
    bool setMode(ImageResizeModes::mode_type mode, bool quiet);

    // The larger of a and b to the longer original side (height when equal
    // gets a); true when a went to the width. Reports nothing.
    bool fitLongAndShortSides(double a, double b);

    // Turns the live filter's current parameter set into the sizes (see the
    // .cpp for the steps). True when the result differs from what the set
    // holds; *failed is set, and nothing changes, when a side would be
    // below 4 pixels. Only the proportional refit reports a side.
    bool loadFromParameters(bool readMode, bool keepCurrentResolution, bool *failed);

    // Exchange the pixel counts (not the originals) / return both sides to
    // the originals; both report both sides with DirectUserAction, always.
    void swap();
    void reset();

    // 300000 pixels in the width's unit: the top of the size validators.
    double maximumWidthValue() const;

signals:
    void WidthChanged(ImageSize new_width, ValueUpdateTrigger::source_type reason);
    void HeightChanged(ImageSize new_height, ValueUpdateTrigger::source_type reason);
    // Declared for the size view, which connects it; the model never sends it.
    void ResolutionChanged();

private:
    double ratio() const;
    bool sidesMatch() const;
    // The other side after a direct edit, in proportional mode.
    bool linkAfterEdit(bool widthEdited, bool changed, bool noLink);
    // Proportional mode: the largest size of the original's proportions
    // inside the two sides (the side too long for the other follows it);
    // true when it moved.
    bool refit(bool report);

    ImageResizeModes::mode_type m_mode = ImageResizeModes::Proportional;
    ImageSize m_height;
    ImageSize m_width;
};
