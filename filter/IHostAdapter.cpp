// The host adapter interface: its meta-object and the types its signals carry.
#include "filter/IHostAdapter.h"

#include <QMetaType>

IHostAdapter::IHostAdapter()
{
    // The id lists also travel through queued connections.
    qRegisterMetaType<QList<int>>("QList<int>");
}

IHostAdapter::~IHostAdapter() = default;

void IHostAdapter::addFoundFiles(QStringList paths, const FoundLocations &)
{
    addFiles(paths);
}

ImageFileRead IHostAdapter::imageFileRead(int)
{
    return {};
}
