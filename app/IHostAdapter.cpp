// The host adapter interface: registration of the id lists its signals carry.
#include "app/IHostAdapter.h"

#include <QMetaType>

IHostAdapter::IHostAdapter()
{
    // Id lists cross threads in queued connections of the remote adapter.
    qRegisterMetaType<QList<int>>("QList<int>");
}

IHostAdapter::~IHostAdapter() = default;
