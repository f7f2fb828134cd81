// The product's application icon, beside its names in ProductInfo.
#pragma once

#include <QIcon>

namespace ProductInfo {
// The icon of the filter window in four sizes (128, 48, 24 and 16 pixels)
// from the product's resources, which the live filter registers. Empty
// while they are not registered.
QIcon applicationIcon();
} // namespace ProductInfo
