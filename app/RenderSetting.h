// A setting file applied to renders without a window: reading it for a
// render, and the size it asks of each image.
#pragma once

#include <QMap>
#include <QString>

class BFImageBuffer;
class FilterParameters;
struct PixelLayout;

class QVariant;

// Merges the setting document at path into parameters. False, with error
// saying why ("cannot read setting '<path>': ..."), when the file cannot be
// read (as readSettingDocumentBytes reads it: once, from the descriptor
// whose type was checked; a named pipe or a device is refused at once, a
// file past the size limit with its size) or is not a setting document, or
// ("cannot use setting '<path>': ...") when a value it sets is one the
// window's fields would not take (settingProblem, which refuses every value
// renderParameterProblem refuses); parameters are then unchanged. written,
// when given, receives the text of each value read as the file holds it,
// for the messages that quote a value later (settingSizeProblem).
bool readRenderSetting(const QString &path, FilterParameters &parameters, QString &error,
                       QMap<int, QString> *written = nullptr);

// Why value cannot be key's in a render; empty when it can: the registered
// range (parameterValueProblem), and for the output size a finite number
// above 0 in percent ('SSpw', 'SSph') and at least 1 pixel, or -1 for the
// image's own side, as a width or height ('SSrw', 'SSrh'). The message
// names the key and the value as quotedSettingValue(value, written) quotes
// it: written, its text as it was typed, where that is not null.
QString renderValueProblem(int key, const QVariant &value, const QString &written = QString());
// The first problem of any value of parameters; empty when there is none.
QString renderParameterProblem(const FilterParameters &parameters);

// Puts the size of an image of width x height into parameters: the
// original size ('SSow', 'SSoh') is the image's, and the output size
// ('SSrw', 'SSrh', with 'SSpw' and 'SSph' in step) is what the setting asks
// of this image by the rule the window follows (OutputSizeRule): its own
// size, a percentage of its own sides, or a box fitted to its picture by
// the resize mode. The crop is left as it is (applySettingCutToImage).
void applySettingSizeToImage(FilterParameters &parameters, int width, int height);

// After applySettingSizeToImage, with the image's pixels: in Crop & Resize a
// crop ('Sscl', 'Ssct', 'Sscr', 'Sscb') whose proportions are not the
// output's (cropFitsOutput) is replaced, as the window replaces it, by the
// largest part of the picture of the output's proportions in whole pixels
// centred on the picture's point of interest (photoInterestCenter; its
// middle with "Crop Mode" not 0). True when the crop was replaced. Throws
// BadAllocation when the picture cannot be analysed.
bool applySettingCutToImage(FilterParameters &parameters, const BFImageBuffer &image, const PixelLayout &layout);
