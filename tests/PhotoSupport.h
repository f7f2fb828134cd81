// A real photograph for tests and benchmarks (Debian's
// plasma-workspace-wallpapers), read through QImage: whoever includes this
// links QtGui.
#pragma once

#include "image/Image.h"

#include <QImage>
#include <QString>

#include <memory>

constexpr const char *photoPath = "/usr/share/wallpapers/EveningGlow/contents/images/2560x1600.jpg";

// A region of the photograph as RGB at the depth of T, placed with its
// top-left pixel at (0, 0); the whole photograph for a width or height of 0.
// Null when the file is missing, unreadable or smaller than the region.
template <typename T>
std::unique_ptr<Image<T>> photoRegion(int left = 0, int top = 0, int width = 0, int height = 0)
{
    QImage photo(QString::fromLatin1(photoPath));
    if (photo.isNull())
        return nullptr;
    if (width <= 0 || height <= 0) {
        width = photo.width() - left;
        height = photo.height() - top;
    }
    if (left < 0 || top < 0 || width <= 0 || height <= 0 || photo.width() < left + width ||
        photo.height() < top + height)
        return nullptr;
    photo = photo.convertToFormat(QImage::Format_RGB888);
    auto img = std::make_unique<Image<T>>(PixelLayout::rgb(), Rect(0, 0, width, height));
    for (int y = 0; y < height; ++y) {
        const uchar *s = photo.constScanLine(top + y) + 3 * left;
        T *d = img->row(y);
        for (int i = 0; i < 3 * width; ++i)
            d[i] = sizeof(T) == 1 ? T(s[i]) : T((int(s[i]) * 32768 + 127) / 255);
    }
    return img;
}
