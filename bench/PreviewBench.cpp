// The live preview's passes on the evening photograph enlarged to 200 % in a
// 1000 x 700 view, timed from a parameter change and the window's first
// redraw step to the picture: the full pass (zoomed to fit, and at 100 %
// centred) and the quick pass with progressive preview on.
#include "app/StandaloneHostAdapter.h"
#include "filter/GeneralFilter.h"
#include "params/ParameterKeys.h"
#include "platform/UserSettingsKeys.h"
#include "ui/preview/Preview.h"
#include "BenchApplication.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QGraphicsView>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace {

const char *const photo = "/usr/share/wallpapers/EveningGlow/contents/images/2560x1600.jpg";

// The photograph at 200 % in a preview scene shown by a 1000 x 700 view.
class PreviewSetup
{
public:
    explicit PreviewSetup(bool progressive)
    {
        benchApplication();
        if (!QFileInfo::exists(QString::fromLatin1(photo)))
            return;
        UserSettingsKeys::write(UserSettingsKeys::UseProgressivePreview, progressive);
        host.addFiles({QString::fromLatin1(photo)});
        if (!host.setCurrentImage(host.imageIDs().last(), false))
            return;
        filter = GeneralFilter::create(&host, 0);
        if (!filter)
            return;
        const Rect bounds = host.imageBounds();
        FilterParameters &p = GeneralFilter::instance()->parameters();
        p.setValue(ParameterKey::Width, 2.0 * bounds.width());
        p.setValue(ParameterKey::Height, 2.0 * bounds.height());
        scene.reset(new Preview(nullptr, &host));
        view.reset(new QGraphicsView(scene.get()));
        view->setFrameShape(QFrame::NoFrame);
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
        view->resize(1000, 700);
        view->show();
    }
    ~PreviewSetup()
    {
        view.reset();
        scene.reset();
        GeneralFilter::destroy(filter);
    }
    bool ready() const { return scene != nullptr; }

    // Zoomed to fit as the view fits (a margin of 20 and 25 pixels), or at
    // 100 % on the middle of the image.
    void place(bool oneToOne)
    {
        const QRectF r = scene->sceneRect();
        const double fit = std::min({(1000.0 - 20.0) / r.width(),
                                     (700.0 - scene->captionHeight() - 25.0) / r.height(), 1.0});
        scene->setZoom(oneToOne ? 1.0 : fit);
        view->setTransform(QTransform::fromScale(scene->zoom(), scene->zoom()));
        view->centerOn(r.center());
        scene->GeometryHasChanged();
        // The first paint applies the geometry.
        view->viewport()->repaint();
    }

    // A new grain amount, the first redraw step, then events until the
    // signal arrives.
    template <typename Signal>
    void redrawUntil(Signal signal, int grain)
    {
        GeneralFilter::instance()->parameters().setValue(ParameterKey::GrainAmount, grain);
        QEventLoop loop;
        const auto a = QObject::connect(signal.first, signal.second, &loop, &QEventLoop::quit);
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        scene->RunFilterStep1();
        loop.exec();
        QObject::disconnect(a);
    }

    StandaloneHostAdapter host;
    IGeneralFilter *filter = nullptr;
    std::unique_ptr<Preview> scene;
    std::unique_ptr<QGraphicsView> view;
};

void BM_PreviewFullPass(benchmark::State &state)
{
    PreviewSetup setup(false);
    if (!setup.ready()) {
        state.SkipWithError("the evening photograph is not installed");
        return;
    }
    setup.place(state.range(0) == 100);
    int grain = 15;
    for (auto _ : state) {
        setup.redrawUntil(std::make_pair(setup.scene.get(), &Preview::PreviewProcessingDone), grain);
        grain = grain == 15 ? 16 : 15;
    }
    const Rect visible = setup.scene->tileRenderer().fullResTile().visibleTileRect();
    state.counters["pixels"] = double(visible.area());
}
BENCHMARK(BM_PreviewFullPass)->Arg(0)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PreviewQuickPass(benchmark::State &state)
{
    PreviewSetup setup(true);
    if (!setup.ready()) {
        state.SkipWithError("the evening photograph is not installed");
        return;
    }
    setup.place(state.range(0) == 100);
    PreviewTile *quick = &setup.scene->tileRenderer().lowResTile();
    int grain = 15;
    for (auto _ : state) {
        setup.redrawUntil(std::make_pair(quick, &PreviewTile::processDone), grain);
        grain = grain == 15 ? 16 : 15;
        // The full pass that follows is not part of the measure.
        state.PauseTiming();
        setup.scene->abortRenderingAndWait();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PreviewQuickPass)->Arg(0)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
