// The batch renderer: renders a list of images one after another at full
// resolution, through a delegate that loads, saves and reports them.
#pragma once

#include <QList>
#include <QObject>

class RenderDelegate;

// Built on the stack for one batch; it keeps no state. Both runs take the
// images' names, parameters and render seeds from the program-wide host
// adapter (the live filter's) and render with a fresh filter of the live
// filter's id, so nothing the window does meanwhile reaches the batch.
// They run on the user-interface thread, which keeps serving its events
// while each image renders.
//
// Result: the render result of the last image rendered (0 done, 1
// cancelled, -108 out of memory, -1 failure), -1 when none was. A cancel
// ends the batch after saveImage has counted the cancelled image (1 also
// when the cancel came between two images); images that fail to load or
// render are reported and skipped. The report of the whole batch goes to
// reportErrors once at the end, also after a cancel.
class Renderer : public QObject
{
    Q_OBJECT

public:
    explicit Renderer(QObject *parent = nullptr);

    // Each image from its file (loadImage), scaled down when the delegate
    // limits its longest side, rendered in memory on all cores and handed
    // to saveImage. An image whose output cannot be allocated counts as a
    // render that ran out of memory.
    int RenderFilesFromDisk(RenderDelegate *delegate, QList<int> ids);
    // Each image read from the host adapter and rendered back into it;
    // saveImage gets no pixels.
    int RenderFilesFromHost(RenderDelegate *delegate, QList<int> ids);
};
