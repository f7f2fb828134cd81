// Registration of the product's compiled-in resource tree.
#include "platform/ProductResources.h"

#include <QResource>

#include <cstddef>

// Generated from resources/product.qrc by the build.
extern const unsigned char productResourceData[];

bool registerProductResources()
{
    return QResource::registerResource(productResourceData);
}

void unregisterProductResources()
{
    QResource::unregisterResource(productResourceData);
}
