// The application icon.
#include "ui/window/ApplicationIcon.h"

#include <QPixmap>

namespace ProductInfo {

// Starts from one file and adds three smaller pixmaps, so Qt can choose a near size instead of
// shrinking the largest.
QIcon applicationIcon()
{
    QIcon icon(QStringLiteral(":/icons/app_128.png"));
    for (const char *name : {":/icons/app_48.png", ":/icons/app_24.png", ":/icons/app_16.png"})
        icon.addPixmap(QPixmap(QLatin1String(name)), QIcon::Normal, QIcon::Off);
    return icon;
}

} // namespace ProductInfo
