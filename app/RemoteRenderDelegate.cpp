// Counting the images of a render into the host.
#include "app/RemoteRenderDelegate.h"

bool RemoteRenderDelegate::beginBatch(const QStringList &paths)
{
    setTotal(paths.size());
    setDone(0);
    return true;
}

void RemoteRenderDelegate::beginImage(int, const QString &, const FilterParameters &)
{
}

void RemoteRenderDelegate::saveImage(boost::shared_ptr<BFImageBuffer>, int, QString &)
{
    setDone(done() + 1);
    setOverallProgress(batchFraction());
}

void RemoteRenderDelegate::reportErrors(const QString &)
{
}
