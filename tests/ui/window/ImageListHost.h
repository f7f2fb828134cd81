// A host adapter holding a list of images in memory, for the window's batch,
// size and crop rules: per-image parameters, a current image, batch support
// to choose, and a count of every pixel read. An image may instead be a file
// on disk, read as the stand-alone host reads its files.
#pragma once

#include "app/ImageIO.h"
#include "app/ImageIOException.h"
#include "app/UserMessage.h"
#include "RecordingHostAdapter.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMap>
#include <QSize>

#include <cerrno>
#include <cstring>
#include <new>

class ImageListHost : public RecordingHostAdapter
{
public:
    struct Entry
    {
        QString name;
        Rect bounds;
        FilterParameters parameters;
        bool readable = true;
        // A bright square at this fraction of the image, on black, so that
        // the interest centre lies there.
        QPointF spot{0.8, 0.25};
        // Reading its pixels runs out of memory.
        bool outOfMemory = false;
        // A file the image is read from (its size then is the file's).
        QString file;
    };

    // Adds an image of the size; the first one added becomes current.
    int add(int width, int height, const QString &name = QString())
    {
        const int id = nextId++;
        Entry &entry = images[id];
        entry.name = name.isEmpty() ? QStringLiteral("image%1.jpg").arg(id) : name;
        entry.bounds = Rect(0, 0, width, height);
        if (current < 0)
            current = id;
        return id;
    }
    // Adds the images and reports them as the host does.
    QList<int> addAndAnnounce(const QList<QSize> &sizes)
    {
        QList<int> ids;
        for (const QSize &size : sizes)
            ids << add(size.width(), size.height());
        emit FilesAdded(ids);
        return ids;
    }

    // Adds an image read from the file when it is first shown or opened, as
    // the stand-alone host adds the files it is given; not announced.
    int addFile(const QString &path)
    {
        const int id = nextId++;
        images[id].name = path;
        images[id].file = path;
        return id;
    }

    bool batch = true;
    int current = -1;
    int nextId = 0;
    QMap<int, Entry> images;
    // What was read: the sizes of scaled preview reads, the bounds of
    // full-resolution reads of the current image and the ids opened.
    QList<QSize> previewReads;
    QList<Rect> inputReads;
    QList<int> opened;
    QList<int> removed;
    int failSwitchTo = -100;
    // A failed switch drops the image, as a host does with a file it can
    // no longer read.
    bool dropOnFailedSwitch = false;

    Rect filterBounds() override { return images.value(current).bounds; }
    Rect imageBounds() override { return images.value(current).bounds; }
    int currentImageID() override { return current; }
    bool setCurrentImage(int id, bool) override
    {
        if (!images.contains(id) || !readFile(id))
            return false;
        if (id == failSwitchTo) {
            if (dropOnFailedSwitch)
                removeImages({id});
            return false;
        }
        current = id;
        emit currentImageChanged(id);
        return true;
    }
    void setParameters(int id, const FilterParameters &p) override
    {
        if (images.contains(id))
            images[id].parameters = p;
    }
    FilterParameters parameters(int id) override { return images.value(id).parameters; }
    QString imageName(int id) override { return images.value(id).name; }
    int renderSeed(int id) override { return images.contains(id) ? 17 + id : 0; }
    bool supportsBatch() override { return batch; }
    bool hasMultipleImages() override { return images.size() > 1; }
    int imageCount() override { return images.size(); }
    QList<int> imageIDs() override { return images.keys(); }
    void removeImages(const QList<int> &ids) override
    {
        QList<int> present;
        for (int id : ids)
            if (images.remove(id))
                present << id;
        removed << present;
        if (!present.isEmpty())
            emit FilesRemoved(present);
    }

    BFResult readScaledPreviewPixels(Image<unsigned char> &destination, const QSize &size, bool) override
    {
        previewReads << size;
        paint(images.value(current), destination);
        return 0;
    }
    BFResult readInputPixels(BFImageBuffer &destination) override
    {
        inputReads << destination.bounds;
        if (destination.bytesPerSample != 1 || destination.samplesPerPixel != 3)
            return -1;
        Image<unsigned char> view(PixelLayout::rgb(), destination);
        paint(images.value(current), view);
        return 0;
    }
    boost::shared_ptr<BFImageBuffer> openImage(int id, PixelLayout &layout) override
    {
        opened << id;
        if (images.contains(id) && images[id].outOfMemory)
            throw std::bad_alloc();
        if (!images.contains(id) || !images[id].readable || !readFile(id))
            return {};
        layout = PixelLayout::rgb();
        boost::shared_ptr<BFImageBuffer> buffer(new BFImageBuffer(images[id].bounds, 1, 3));
        Image<unsigned char> view(layout, *buffer);
        paint(images[id], view);
        return buffer;
    }

private:
    // An image of a file: read as the stand-alone host reads it, its size
    // taken from it. One that cannot be read leaves the list, its message
    // shown, and the image current stays so, as there. A file that is gone
    // is refused at once with the reason the host gives after its retries
    // (the image file tests wait those out).
    bool readFile(int id)
    {
        const QString path = images[id].file;
        if (path.isEmpty())
            return true;
        QString why;
        try {
            if (!QFileInfo::exists(path))
                throw ImageIOException::readFailure(ENOENT);
            ImageIO io;
            io.load(path);
            images[id].bounds = io.image->bounds;
            return true;
        } catch (const ImageIOException &e) {
            why = e.message();
        }
        removeImages({id});
        showProductMessage(QMessageBox::Warning, nullptr,
                           QCoreApplication::translate("StandaloneHostAdapter", "Unable to load '%1': %2")
                               .arg(path, why));
        return false;
    }

    static void paint(const Entry &entry, Image<unsigned char> &image)
    {
        image.fill(0);
        const Rect b = image.bounds();
        const int side = std::max(2, b.width() / 10);
        const int x0 = b.left + int(entry.spot.x() * b.width()) - side / 2;
        const int y0 = b.top + int(entry.spot.y() * b.height()) - side / 2;
        const Rect square(std::max(b.left, x0), std::max(b.top, y0), std::min(b.right, x0 + side),
                          std::min(b.bottom, y0 + side));
        if (!square.isEmpty())
            image.fill(255, square);
    }
};
