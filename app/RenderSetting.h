// A setting file applied to renders without a window: reading it for a
// render, and the size it asks of each image.
#pragma once

#include <QString>

class FilterParameters;

// Merges the setting document at path into parameters. False, with error
// saying why ("cannot read setting '<path>': ..."), when the file cannot be
// read or is not a setting document; parameters are then unchanged.
bool readRenderSetting(const QString &path, FilterParameters &parameters, QString &error);

// Puts the size of an image of width x height into parameters: the
// original size ('SSow', 'SSoh') is the image's; with the resize unit
// 'SSru' 1 (percent) the output size ('SSrw', 'SSrh') is the image's size
// times the percentages 'SSpw' and 'SSph', otherwise it stays as the
// setting gives it. Until the size model works this out for every unit,
// this is what a setting applied to many images of different sizes means.
void applySettingSizeToImage(FilterParameters &parameters, int width, int height);
