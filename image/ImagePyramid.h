// The preview's image pyramid: half-size 8-bit copies of the current image,
// computed in the background one level at a time on at most half the
// cores (of the program's work threads, WorkThreads), so that a zoomed-out
// preview can scale from a small level. Every operation runs on the thread
// that owns the pyramid (the user-interface thread); level runs report back
// through its event loop.
#pragma once

#include "image/BFResult.h"
#include "image/Image.h"
#include "image/ImageResize.h"
#include "image/Rect.h"
#include "image/WorkThreads.h"

#include <boost/shared_ptr.hpp>

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>

#include <memory>
#include <vector>

class ImagePyramid : public QObject
{
    Q_OBJECT

public:
    using LevelImage = Image<unsigned char>;
    using LevelPointer = boost::shared_ptr<LevelImage>;

    // The levels are computed on threads (the program's shared set when
    // null), which must outlive the pyramid.
    explicit ImagePyramid(QObject *parent = nullptr, WorkThreads *threads = nullptr);
    // Withdraws a level run's tiles not begun yet and waits for those under
    // way before the levels go.
    ~ImagePyramid() override;

    // Empties the pyramid (cancelling and waiting for a run in progress),
    // allocates every level and starts computing level 1. image is level 0
    // and is shared, not copied; mask (may be null) is scaled along with it.
    // Returns 0 when the levels are under way, -108 when memory ran out and
    // -1 for anything else, a null image or one with an empty side among
    // them; after a failure the pyramid is empty. The outcome of the level
    // runs is told only by PyramidCompleted (a failed run empties the
    // pyramid and emits nothing).
    BFResult build(const LevelPointer &image, const LevelPointer &mask);

    // Cancels a level run in progress, waits until its workers have let go
    // of the level buffers, and empties the pyramid. Never emits.
    void clear();

    // The smallest complete level whose shorter side is still about as long
    // as the request's shorter side. Level 0 for an empty request and for
    // one not wholly inside level 0; null while no level is complete.
    LevelPointer levelFor(const Rect &request) const;

    // 0 while empty; k while level k is being computed; the level count
    // once all levels are done. Levels below it are complete.
    int currentLevel() const { return m_currentLevel; }
    int levelCount() const { return int(m_levels.size()); }

    // The levels a shorter side gives: one below 64 pixels, then one more
    // for every doubling. 0 for a side under 1 pixel.
    static int levelCountFor(int shorterSide);

signals:
    void PyramidCompleted();

private slots:
    // Finishes one level run and starts the next; emits PyramidCompleted
    // once the last level is done.
    void advancePyramid();

private:
    void cancelAndWait();
    void empty();

    int m_currentLevel = 0;
    std::vector<LevelPointer> m_levels;
    std::vector<LevelPointer> m_maskLevels;
    std::vector<boost::shared_ptr<ImageResize::ScaleTileData<unsigned char>>> m_levelTiles;
    std::vector<boost::shared_ptr<ImageResize::ScaleTileData<unsigned char>>> m_maskTiles;
    WorkThreads *m_threads;
    std::shared_ptr<WorkThreads::Batch> m_run; // the level run's tiles
    QFuture<BFResult> m_future;
    QFutureWatcher<BFResult> m_watcher;
    bool m_hasMask = false;
};
