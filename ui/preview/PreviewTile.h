// One resolution of the live preview: the visible part of the enlarged image
// rendered stage by stage on all cores from the host's scaled pixels, and
// turned into pixmaps for the preview scene.
#pragma once

#include "engine/kernels/AbortTester.h"
#include "engine/pipeline/RenderStageContext.h"
#include "image/Image.h"
#include "image/Rect.h"
#include "image/WorkThreads.h"
#include "params/FilterParameters.h"
#include "ui/preview/PreviewErrorException.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QRectF>
#include <QSize>

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <memory>
#include <vector>

template <typename T>
class RenderStage;
template <typename T>
class RenderStageTask;
class RenderStageTaskProgress;

// Nesting depth of the preview's host pixel reads (user-interface thread
// only). Host reads may process events; a tile or the navigator reads only
// while it is 0, so a repaint during a read never starts a second one.
extern int previewHostReadDepth;

// Raises previewHostReadDepth for its lifetime, however the read ends.
class PreviewHostReadScope
{
public:
    PreviewHostReadScope() { ++previewHostReadDepth; }
    ~PreviewHostReadScope() { --previewHostReadDepth; }
    PreviewHostReadScope(const PreviewHostReadScope &) = delete;
    PreviewHostReadScope &operator=(const PreviewHostReadScope &) = delete;
};

// The tester the stages of a preview pass poll. The user-interface thread
// sets the flag; tasks on pool threads read it.
class PreviewRenderAbortTester : public AbortTester
{
public:
    bool isAborted() const override { return abortFlag.load(std::memory_order_relaxed) != 0; }
    std::atomic<int> abortFlag{0};
};

// Makes image cover rect in layout: an empty rect releases it; an image of
// the same size and layout keeps its pixels and only moves its bounds;
// otherwise a new image replaces it. Throws std::bad_alloc.
void fitImage(boost::shared_ptr<Image<unsigned char>> &image, const PixelLayout &layout, const Rect &rect);

// The current output size (of the live filter's current image) times zoom,
// each side rounded and at least 4.
QSize scaledImageSize(double zoom);

// Four frames: output pixels (the scene), scaled pixels (output times zoom,
// the screen), tile pixels (scaled divided by the divisor, the factor cut to
// an integer; in output pixels for the full tile above zoom 1 and for both
// tiles from zoom 2) and source pixels (for the product: the whole input
// divided by the divisor). Everything runs on the user-interface thread
// except the stage tasks, which run on the program's work threads
// (WorkThreads); only one of the two tiles of a renderer runs a pass at a
// time, since they share the filter's pipeline. A pass for which no thread
// can be had reports the failure as an error of the preview, as it does
// exhausted memory, and publishes nothing.
class PreviewTile : public QObject
{
    Q_OBJECT

public:
    // factor 3 (id 1, the quick pass) or 1 (id 2, the full pass); the id is
    // also the resampling filter that scales the tile to the screen. The
    // stage tasks run on threads (the program's shared set when null),
    // which must outlive the tile.
    PreviewTile(double factor, int id, QObject *parent = nullptr, WorkThreads *threads = nullptr);
    // Stops the running pass, withdraws its tasks no thread has begun and
    // waits for those under way, serving the blocking calls that failed
    // checks on those tasks make to the application object.
    ~PreviewTile() override;

    // A new view geometry: the visible rectangle in output and in scaled
    // pixels, the scaled size and the zoom. Makes the source dirty and the
    // result stale and cancels a running stage.
    void setGeometry(const QRectF &visibleOutput, const QRectF &visibleScaled, int scaledWidth,
                     int scaledHeight, double zoom);
    // A new image: the next preparation reads the source again, a pass
    // started before publishes nothing, and the next pass starts from a
    // fresh analysis.
    void invalidate();
    // Reads the source when it is dirty: false when it was not dirty, true
    // otherwise (also when a host read under way made it wait). Host
    // failures throw: RenderAbortException for 1, std::bad_alloc for -108,
    // RenderException otherwise.
    bool prepare();
    // Starts a pass over the visible rectangle; false (and the running one
    // told to stop) while the previous one still runs. Host failures throw as
    // in prepare.
    bool startPipeline();
    // True when no stage runs; otherwise tells the running stage to stop and
    // returns false. A pass waiting between two stages ends here. Never waits.
    bool cancel();
    bool isBusy() const;
    // Fraction 0..1 of the running pass by the stages' weights; 0 without
    // weight.
    double progress() const;

    // The result at screen scale; null while the result is stale. The
    // position goes to the host's display correction as it is.
    QPixmap *processedPixmap(QPoint screenPosition);
    // The unfiltered source at screen scale, prepared first when dirty; null
    // without a source.
    QPixmap *originalPixmap(QPoint screenPosition);
    // The source lies wholly inside the visible scaled rectangle.
    bool sourceInsideView() const;

    bool isResultStale() const { return m_resultStale; }
    // The renderer marks the full result stale when a newer quick result is
    // to be shown.
    void setResultStale() { m_resultStale = true; }
    bool isSourceDirty() const { return m_sourceDirty; }

    double factor() const { return m_factor; }
    int id() const { return m_id; }
    int divisor() const;
    const Rect &tileImageRect() const { return m_tileImageRect; }
    const Rect &scaledRect() const { return m_scaledRect; }
    const Rect &sourceRect() const { return m_sourceRect; }
    const Rect &visibleTileRect() const { return m_visibleTileRect; }
    const QRectF &pixmapRect() const { return m_pixmapRect; }
    boost::shared_ptr<Image<unsigned char>> resultImage() const { return m_resultImage; }
    boost::shared_ptr<Image<unsigned char>> sourceImage() const { return m_sourceImage; }
    int renderMode() const;

signals:
    void processDone();
    void renderingError(PreviewErrorException e);
    void forcePipelineRerun();

public slots:
    void advanceStage();
    void OnFutureCanceled();

private:
    void runNextStage();
    void publish();
    void endPassWithError(const PreviewErrorException &e);
    // Cancels the stage's future and withdraws its tasks not begun yet;
    // never waits.
    void stopStage();
    // Reads the whole current image scaled to size into image under the
    // depth counter; host results become exceptions.
    void readFromHost(Image<unsigned char> &image, const QSize &size, bool usePyramid);
    QPixmap *buildPixmap(const Image<unsigned char> &source, const Rect &sourceRect, QPoint screenPosition,
                         QPixmap &pixmap);

    boost::shared_ptr<Image<unsigned char>> m_resultImage;
    QPixmap m_processedPixmap;
    QPixmap m_originalPixmap;
    double m_factor;
    int m_id;
    Rect m_tileImageRect;
    Rect m_scaledRect;
    Rect m_sourceRect;
    boost::shared_ptr<Image<unsigned char>> m_displayImage;
    std::vector<unsigned char> m_displayPixels; // the 4-byte display colours the pixmap was made from
    PreviewRenderAbortTester m_abortTester;
    WorkThreads *m_threads;
    std::shared_ptr<WorkThreads::Batch> m_stage; // the running stage's tasks
    QFuture<int> m_future;
    QFutureWatcher<int> m_watcher;
    std::vector<boost::shared_ptr<RenderStageTask<unsigned char>>> m_tasks;
    std::vector<boost::shared_ptr<RenderStageTaskProgress>> m_sinks;
    std::size_t m_stageCursor = 0;
    std::vector<boost::shared_ptr<RenderStage<unsigned char>>> m_stages;
    RenderStageContext<unsigned char> m_context;
    FilterParameters m_parameters;
    boost::shared_ptr<Image<unsigned char>> m_stageSourceImage;
    boost::shared_ptr<Image<unsigned char>> m_outputImage;
    boost::shared_ptr<SingleChannelImage<unsigned char>> m_maskImage;
    boost::shared_ptr<SingleChannelImage<unsigned char>> m_scaledMaskImage;
    double m_totalWeight = 0.0;
    double m_finishedWeight = 0.0;
    double m_currentWeight = 0.0;
    QRectF m_pixmapRect;
    QRectF m_visibleOutput;
    QRectF m_visibleScaled;
    QSize m_scaledSize;
    double m_zoom = 0.0;
    bool m_sourceDirty = true;
    bool m_resultStale = true;
    bool m_running = false;
    bool m_errorReported = false;
    bool m_rebuild = false;
    bool m_analysisResetPending = false;
    bool m_stageStarted = false; // the pass has started a stage's tasks
    boost::shared_ptr<Image<unsigned char>> m_sourceImage;
    Rect m_visibleTileRect;
    int m_generation = 1;
    int m_passGeneration = 0;
};
