// The batch delegate of a render into the host: the pixels travel through
// the host adapter, so it only counts the images that finished.
#pragma once

#include "app/RenderAndSaveToDiskDelegate.h"

// Progress and cancel go to the delegate given at construction (the host
// adapter in server mode); nothing is loaded, written or reported here.
class RemoteRenderDelegate : public RenderAndSaveToDiskDelegate
{
public:
    using RenderAndSaveToDiskDelegate::RenderAndSaveToDiskDelegate;

    // Counts the paths, so that the batch fraction means something; true.
    bool beginBatch(const QStringList &paths) override;
    // Nothing.
    void beginImage(int index, const QString &path, const FilterParameters &parameters) override;
    // Counts the image and reports done / batch size (0 for an empty
    // batch); writes no file.
    void saveImage(boost::shared_ptr<BFImageBuffer> result, int renderResult, QString &errors) override;
    // Nothing: the host reports the result.
    void reportErrors(const QString &errors) override;
};
