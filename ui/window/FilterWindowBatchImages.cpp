// The batch images' pixels as the window reads them for thumbnails and for
// the product's size and crop rules.
#include "ui/window/FilterWindow.h"

#include "filter/GeneralFilter.h"

boost::shared_ptr<Image<unsigned char>> FilterWindow::loadBatchImage(int imageId, PixelLayout &layout)
{
    IHostAdapter *adapter = host();
    if (!adapter)
        return {};
    // Out of memory and every other failure alike: the image cannot be had.
    try {
        PixelLayout opened;
        const boost::shared_ptr<BFImageBuffer> buffer = adapter->openImage(imageId, opened);
        if (!buffer || (buffer->bytesPerSample != 1 && buffer->bytesPerSample != 2))
            return {};
        boost::shared_ptr<Image<unsigned char>> image(new Image<unsigned char>(opened, buffer->bounds));
        if (buffer->bytesPerSample == 1)
            image->copyFrom(Image<unsigned char>(opened, *buffer), buffer->bounds);
        else
            image->copyFrom16Bit(Image<unsigned short>(opened, *buffer));
        layout = opened;
        return image;
    } catch (...) {
        return {};
    }
}
