// Files given to a host adapter for a batch, each asking for one output
// size with the live filter's defaults otherwise.
#pragma once

#include "filter/Filter.h"
#include "filter/GeneralFilter.h"
#include "filter/IHostAdapter.h"
#include "params/ParameterKeys.h"

#include <QList>
#include <QSize>
#include <QStringList>

// Adds paths to host and gives each new image the parameters that enlarge
// an image of originalSize to outputSize (in pixels); returns the new ids.
inline QList<int> addFilesAskingFor(IHostAdapter &host, const QStringList &paths, const QSize &originalSize,
                                    const QSize &outputSize)
{
    const QList<int> before = host.imageIDs();
    host.addFiles(paths);
    QList<int> ids = host.imageIDs();
    for (const int id : before)
        ids.removeOne(id);
    FilterParameters parameters;
    GeneralFilter::instance()->filter()->fillDefaults(parameters);
    parameters.setValue(ParameterKey::OriginalWidth, originalSize.width());
    parameters.setValue(ParameterKey::OriginalHeight, originalSize.height());
    parameters.setValue(ParameterKey::Width, double(outputSize.width()));
    parameters.setValue(ParameterKey::Height, double(outputSize.height()));
    for (const int id : ids)
        host.setParameters(id, parameters);
    return ids;
}
