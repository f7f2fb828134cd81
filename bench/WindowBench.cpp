// The product window's work on the user-interface thread: the smart-crop
// centre of a 2560 x 1600 photograph (analysed at 1024 x 640, then cached),
// one batch thumbnail rendered from its file and from its cached scaled
// source, and the batch merge of one edit into 50 selected images whose
// sizes and centres are known.
#include "app/StandaloneHostAdapter.h"
#include "filter/GeneralFilter.h"
#include "params/ParameterKeys.h"
#include "ui/preview/MultipleThumbnailsWidget.h"
#include "ui/window/AmpliroDialog.h"
#include "BenchApplication.h"

#include <QFileInfo>
#include <QTest>

#include <benchmark/benchmark.h>

#include <memory>

namespace K = ParameterKey;

namespace {

const char *const photo = "/usr/share/wallpapers/EveningGlow/contents/images/2560x1600.jpg";

class BenchWindow : public AmpliroDialog
{
public:
    void apply(const FilterParameters &source) { ApplyParametersToSelectedImages(source); }
    void renderThumbnail() { RenderBatchThumbnail(); }
    void forgetThumbnail(int id) { m_thumbnailCache[id] = ThumbnailEntry(); }
    MultipleThumbnailsWidget *list() const { return m_batchList; }
};

// The product window over the photograph opened count times.
class WindowSetup
{
public:
    explicit WindowSetup(int count)
    {
        benchApplication();
        if (!QFileInfo::exists(QString::fromLatin1(photo)))
            return;
        QStringList paths;
        for (int i = 0; i < count; ++i)
            paths << QString::fromLatin1(photo);
        host.addFiles(paths);
        filter = GeneralFilter::create(&host, 0);
        window.reset(new BenchWindow);
        window->InitializeUI();
        // The images are listed once the event loop turns.
        QTest::qWait(50);
    }
    ~WindowSetup()
    {
        window.reset();
        if (filter)
            GeneralFilter::destroy(filter);
    }
    bool ready() const { return window != nullptr; }

    StandaloneHostAdapter host;
    IGeneralFilter *filter = nullptr;
    std::unique_ptr<BenchWindow> window;
};

void BM_InterestCenterForImage(benchmark::State &state)
{
    WindowSetup setup(1);
    if (!setup.ready()) {
        state.SkipWithError("the photograph is not installed");
        return;
    }
    const bool cached = state.range(0) != 0;
    const int id = setup.host.currentImageID();
    FilterParameters known;
    setup.window->InterestCenterForImage(id, known);
    for (auto _ : state) {
        FilterParameters parameters = cached ? known : FilterParameters();
        benchmark::DoNotOptimize(setup.window->InterestCenterForImage(id, parameters));
    }
}
BENCHMARK(BM_InterestCenterForImage)->ArgName("cached")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_BatchThumbnail(benchmark::State &state)
{
    WindowSetup setup(2);
    if (!setup.ready()) {
        state.SkipWithError("the photograph is not installed");
        return;
    }
    const bool cached = state.range(0) != 0;
    const int id = setup.host.imageIDs().last();
    for (auto _ : state) {
        state.PauseTiming();
        if (!cached)
            setup.window->forgetThumbnail(id);
        setup.window->list()->queueAllThumbnails();
        // The other image's turn comes first when it is nearer the current.
        while (setup.window->list()->takeNextPendingThumbnail() != -1) {
        }
        setup.window->list()->queueAllThumbnails();
        setup.window->list()->takeNextPendingThumbnail();
        state.ResumeTiming();
        setup.window->renderThumbnail();
    }
}
BENCHMARK(BM_BatchThumbnail)->ArgName("cached")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ApplyParametersToSelectedImages(benchmark::State &state)
{
    WindowSetup setup(50);
    if (!setup.ready()) {
        state.SkipWithError("the photograph is not installed");
        return;
    }
    // Every image knows its size and its centre already.
    for (const int id : setup.host.imageIDs()) {
        FilterParameters parameters = setup.host.parameters(id);
        parameters.setValue(K::OriginalWidth, 2560);
        parameters.setValue(K::OriginalHeight, 1600);
        parameters.setValue(K::SmartCropCenterX, 0.5);
        parameters.setValue(K::SmartCropCenterY, 0.4);
        setup.host.setParameters(id, parameters);
    }
    setup.window->list()->setAllSelected(true);
    FilterParameters edit = GeneralFilter::instance()->parameters();
    edit.setValue(K::Width, 5120.0);
    edit.setValue(K::Height, 3200.0);
    for (auto _ : state)
        setup.window->apply(edit);
    state.counters["images"] = double(setup.window->list()->selectedFileIndices().size());
}
BENCHMARK(BM_ApplyParametersToSelectedImages)->Unit(benchmark::kMillisecond);

} // namespace
