// The command line of ampliro-render and the parameter set it asks for.
#pragma once

#include "params/FilterParameters.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

struct RenderToolOptions
{
    QString inputPath;
    QString outputPath;
    double scale = 0.0; // > 0 when --scale was given
    int width = 0;      // > 0 when --width was given
    int height = 0;     // > 0 when --height was given
    QString settingPath;
    QList<QPair<int, QVariant>> parameters; // --param, converted by the key's registered type
    int seed = 1;
    bool help = false;
};

// Usage text, ending with a line break.
QString renderToolUsage();

// Reads the arguments after the program name. False with a message naming
// the offending argument on a usage error. The filter must have registered
// its parameters, since --param values are converted by their types.
bool parseRenderToolArguments(const QStringList &arguments, RenderToolOptions &options, QString &error);

// The four characters of a parameter key read big-endian; false for a text
// that is not four Latin-1 characters.
bool parameterKeyFromText(const QString &text, int &key);

// The output size for an input of inputWidth x inputHeight: --scale gives
// both sides times the factor; one side alone keeps the input's aspect;
// both give exactly that size. Sides are at least 1. False when a side
// would not fit an int.
bool requestedOutputSize(const RenderToolOptions &options, int inputWidth, int inputHeight, int &width,
                         int &height);

// Puts the request into the set: the input size ('SSow', 'SSoh'), the output
// size ('SSrw', 'SSrh') and the crop, which is the whole image, or with
// cropToAspect (both sides were given) the largest central part of the
// output's aspect, so that nothing is stretched.
void applyRenderRequest(FilterParameters &parameters, int inputWidth, int inputHeight, int width, int height,
                        bool cropToAspect);
