// The product's names.
#include "app/ProductInfo.h"

QString ProductInfo::productName()
{
    return QStringLiteral("Ampliro");
}

QString ProductInfo::makerName()
{
    return QStringLiteral("Halcyra Software");
}

QString ProductInfo::applicationName()
{
    return QStringLiteral("Ampliro 3");
}
