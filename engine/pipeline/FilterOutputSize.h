// The one question the render pipeline asks of its filter: how large the
// output of a render is. The filter answers it; the pipeline sees only this
// interface, so that the engine does not depend on the filter model.
#pragma once

#include <QSize>

class FilterParameters;

class FilterOutputSize
{
public:
    // The output size of a render of the given kind for an input size. Called
    // from render threads too: it reads only its arguments.
    virtual void outputSize(int renderMode, const FilterParameters &parameters, const QSize &input,
                            QSize &output) const = 0;

protected:
    ~FilterOutputSize() = default;
};
