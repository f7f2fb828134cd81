// The callbacks through which the batch renderer loads, saves and reports
// the images of a batch, next to the progress and cancel of each render.
#pragma once

#include "engine/pipeline/ProgressAbortDelegate.h"
#include "filter/IHostAdapter.h"
#include "params/FilterParameters.h"
#include "image/BFImageBuffer.h"
#include "image/PixelLayout.h"
#include "image/Rect.h"

#include <QString>
#include <QStringList>

#include <boost/shared_ptr.hpp>

// Implemented by the disk and host delegates and by the upload dialog. The
// renderer calls, per batch: beginBatch; per image: beginImage, loadImage
// and, when the image loaded, saveImage; finally reportErrors once. Every
// call comes from the user-interface thread.
class RenderDelegate : public ProgressAbortDelegate
{
public:
    // Gets the paths of the whole batch; false ends it before the first
    // image, without a report.
    virtual bool beginBatch(const QStringList &paths) = 0;
    virtual void beginImage(int index, const QString &path, const FilterParameters &parameters) = 0;
    // The image of the current path with its layout and rectangles; an empty
    // pointer (after appending a line to errors) skips the image.
    virtual boost::shared_ptr<BFImageBuffer> loadImage(QString &errors, PixelLayout &layout, Rect &imageBounds,
                                                       Rect &filterBounds, Rect &maskBounds) = 0;
    // The longest side the render may start from; below 1 no limit.
    virtual int maxImageDimension() = 0;
    // Gets the render's result (0 done, 1 cancelled, -108 out of memory,
    // other values failure) and the rendered pixels, which are complete only
    // when the result is 0; failures are appended to errors.
    virtual void saveImage(boost::shared_ptr<BFImageBuffer> result, int renderResult, QString &errors) = 0;
    // Whether the last saveImage of a render that was done left the image
    // as it was because a cancel came while it was being saved: the image
    // counts as cancelled (the batch ends), as one whose render was, and
    // nothing was appended to errors. False by default.
    virtual bool saveCancelled() const { return false; }
    // Shows what went wrong in the whole batch; nothing for an empty text.
    virtual void reportErrors(const QString &errors) = 0;
    virtual QString outputPathFor(const QString &inputPath) = 0;

    // Called once the image has loaded (and was limited in size), before
    // the output size is worked out from parameters: a setting given in
    // relative units needs the size of the image it is applied to. Nothing
    // changes by default.
    virtual void prepareParameters(FilterParameters & /*parameters*/, const Rect & /*imageBounds*/) {}
    // Called after prepareParameters with the image's pixels: what follows
    // from its picture (where a setting's photo is cut). May throw
    // std::bad_alloc. Nothing changes by default.
    virtual void preparePictureParameters(FilterParameters & /*parameters*/, const BFImageBuffer & /*image*/,
                                          const PixelLayout & /*layout*/)
    {
    }

    // Before loadImage: the file the image's values were worked out from,
    // as the host read it (unknown when it was never read). A delegate that
    // reads files renders the image only while its file is still that one.
    // Nothing by default.
    virtual void expectImageFile(const ImageFileRead & /*read*/) {}

    // Before saveImage of a render that failed: why, when the render could
    // tell more than its result code (RenderJob::failure), as a sentence
    // without the image's name. Nothing by default.
    virtual void renderFailedBecause(const QString & /*reason*/) {}
};
