// The values a setting may bring: those the window's size fields take. A
// setting chosen in the window and one given to a run without a window are
// checked here, and refused with the same words, which name the key, the
// value and the limit.
#pragma once

#include "filter/SettingDocument.h"

#include <QMap>
#include <QSize>
#include <QString>

class FilterParameters;
class QVariant;

namespace SettingLimits {

// A side of the output in pixels, as the width and height fields take it
// in any unit. A setting may also hold -1: the photo's own side.
constexpr double minimumSide = 4.0;
constexpr double maximumSide = 300000.0;
// A resolution in use is 1 pixel per inch to 4800 pixels per centimetre; a
// setting holds it in pixels per inch. The resolution field takes this one
// range in whichever unit it shows (1 to 12192 pixels per inch, 1/2.54 to
// 4800 per centimetre), so that the value in use is always one it takes
// back after a switch of its unit.
constexpr double centimetresPerInch = 2.54;
constexpr double minimumResolution = 1.0;
constexpr double maximumResolutionPerCentimetre = 4800.0;
constexpr double maximumResolution = maximumResolutionPerCentimetre * centimetresPerInch;

} // namespace SettingLimits

// Why value cannot be key's in a setting that is used; empty when it can:
// the registered range (parameterValueProblem), and for the size a width or
// height ('SSrw', 'SSrh') of 4 to 300000 pixels or -1 for the photo's own, a
// percentage ('SSpw', 'SSph') that is a number above 0, a resolution
// ('SSrr') of 1 pixel per inch to 4800 pixels per centimetre. Every value
// a render without a window refuses (renderValueProblem) is refused here
// too. written, when not null, is the value's text as it was written (in a
// file, an argument): the message quotes it rather than the number it was
// read as ('NaN', not 'nan').
QString settingValueProblem(int key, const QVariant &value, const QString &written = QString());

// A text read from a setting file (a value, a setting's name) as a message
// quotes it: all of it, spelt as a file name is (shownText: a line break as
// \x0A), so that nothing of it acts on a terminal, hides or breaks the
// line, and two texts that differ anywhere read apart; at most 100
// characters as spelt, with "…" where it was cut (never inside an escape,
// nor inside a character as the user sees it).
QString shownSettingText(const QString &text);

// A value as every message quotes it: 'TEXT', written (its text as it was
// written in a file or typed) where that is not null, else the value's own
// text, spelt as shownSettingText spells it; a value without text shows
// its type ('QVariantMap').
QString quotedSettingValue(const QVariant &value, const QString &written = QString());

// The first problem of a setting read from a file: a value the reader
// passed over (key and text, as readSettingParameters lists them: text
// where a number belongs, a fraction where a whole number does, with the
// key's range where it has one, no value, an element), then
// settingValueProblem of each value, quoted as texts holds it where it
// does. Empty when there is none.
QString settingProblem(const FilterParameters &setting, const SettingValueTexts &texts = {});

// The first problem of the size setting gives a photo of that size (its
// own width and height): in percent (setting's unit, or fallback's where it
// holds none) each percentage it holds must make a side of 4 to 300000
// pixels of this photo. Empty when there is none, and for a photo without
// area (no photo to size). A value of the setting is quoted as written
// holds it where it does (the texts of a setting file's values read).
QString settingSizeProblem(const FilterParameters &setting, const FilterParameters &fallback, const QSize &photo,
                           const QMap<int, QString> &written = {});
