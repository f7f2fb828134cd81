// Identity strings of the product.
#include "platform/ProductInfo.h"

#include <QCoreApplication>

namespace ProductInfo {

QString formerMakerName()
{
    return QStringLiteral("Brindle Fox");
}

QString makerName()
{
    return QStringLiteral("Halcyra Software");
}

QString applicationName()
{
    return QStringLiteral("Ampliro 3");
}

QString productName()
{
    return QStringLiteral("Ampliro");
}

QString filterDisplayName(int filterId)
{
    if (filterId == 0)
        return QCoreApplication::translate("ProductInfo", "Ampliro");
    return QCoreApplication::translate("ProductInfo", "Unknown");
}

} // namespace ProductInfo
