// A run's images in the window: the batch list, switching, the selected
// images kept in step, paste, and the batch thumbnails.
#include "filter/GeneralFilter.h"
#include "params/ParameterKeys.h"
#include "ui/controls/IntSliderControl.h"
#include "ui/preview/MultipleThumbnailsWidget.h"
#include "ui/window/FilterWindow.h"
#include "ui/window/TabWidget.h"
#include "ImageListHost.h"
#include "WindowTestSupport.h"
#include "ManualClock.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace K = ParameterKey;

namespace {

class BatchWindow : public FilterWindow
{
public:
    MultipleThumbnailsWidget *list() const { return m_batchList; }
    QPushButton *okButton() const { return m_okButton; }
    ThumbnailEntry entry(int id) { return GetThumbnailEntry(id); }
    ThumbnailGeometry geometry(const QSize &source, const FilterParameters &parameters, int itemSize = 50) const
    {
        return thumbnailGeometry(source, parameters, itemSize);
    }
    void renderOneThumbnail() { RefreshBatchThumbnail(); }
    void paste(const FilterParameters &parameters) { BatchPasteOperation(parameters); }
    bool switchTo(int oldId, int newId) { return UpdateForNewImageSelected(oldId, newId); }
    bool redrawRestarted() const { return !m_firstStepDone && !m_secondStepDone; }
    void settle() { m_firstStepDone = m_secondStepDone = true; }
    bool tickRunning() const { return m_redrawTimer.isActive(); }
    void itemSizeChanged() { MaximumItemSizeChanged(60); }
    void selectAllOrCurrent() { QMetaObject::invokeMethod(this, "SelectAllNone"); }
    IntSliderControl *addGrainSlider()
    {
        TabWidget *page = AddControlPage(QStringLiteral("Tests"));
        auto *slider = new IntSliderControl(K::GrainAmount, QStringLiteral("Add Grain"), QString(), 0, 100);
        AddParameterControl(slider, page);
        return slider;
    }
};

class BatchTest : public WindowTest<BatchWindow, ImageListHost>
{
protected:
    void open()
    {
        window.reset(new BatchWindow);
        window->setClock(&clock);
        window->InitializeUI();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QTest::qWait(10);
    }
    QList<int> selected() const { return window->list()->selectedFileIndices(); }

    ManualClock clock{1000000};
};

} // namespace

TEST_F(BatchTest, ImagesArriveSelectedWithTheFirstCurrent)
{
    for (int i = 0; i < 3; ++i)
        host.add(400, 300);
    // An image that comes with parameters of its own keeps them.
    host.images[2].parameters.setValue(K::GrainAmount, 61);
    open();
    MultipleThumbnailsWidget *list = window->list();
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->currentRow(), 0);
    EXPECT_EQ(host.currentImageID(), 0);
    EXPECT_EQ(selected().size(), 3);
    EXPECT_EQ(window->okButton()->text(), QStringLiteral("Finish Batch"));
    for (int row = 0; row < 3; ++row)
        EXPECT_FALSE(list->item(row)->icon().isNull()) << row;
    EXPECT_EQ(host.parameters(2).intValue(K::GrainAmount), 61);
    EXPECT_EQ(host.parameters(1).intValue(K::GrainAmount), 15);

    // A fourth 2 s after the last switch is added and selected, no more.
    clock.now += 2000;
    host.addAndAnnounce({QSize(200, 100)});
    EXPECT_EQ(list->count(), 4);
    EXPECT_EQ(host.currentImageID(), 0);
    EXPECT_EQ(selected().size(), 4);
    // One 4 s after it takes the focus.
    clock.now += 4000;
    const QList<int> late = host.addAndAnnounce({QSize(200, 100)});
    EXPECT_EQ(host.currentImageID(), late.first());
    EXPECT_EQ(list->currentRow(), 4);
    // A hand-over that adds nothing (files already in the batch) leaves
    // the selection as the user made it.
    list->selectCurrentOnly();
    clock.now += 4000;
    host.addAndAnnounce({});
    EXPECT_EQ(list->count(), 5);
    EXPECT_EQ(selected(), QList<int>{late.first()});
    EXPECT_EQ(host.currentImageID(), late.first());
}

TEST_F(BatchTest, EditsReachTheSelectedImagesAndTheCurrentOne)
{
    for (int i = 0; i < 3; ++i)
        host.add(400, 300);
    open();
    IntSliderControl *grain = window->addGrainSlider();
    MultipleThumbnailsWidget *list = window->list();
    // Images 0 (current) and 2 selected, 1 not.
    list->setAllSelected(false);
    list->item(2)->setSelected(true);
    ASSERT_EQ(selected(), QList<int>{2});
    host.images[1].parameters.setValue(K::GrainAmount, 7);
    emit grain->ValueChanged(K::GrainAmount, 44);
    EXPECT_EQ(host.parameters(0).intValue(K::GrainAmount), 44);
    EXPECT_EQ(host.parameters(2).intValue(K::GrainAmount), 44);
    EXPECT_EQ(host.parameters(1).intValue(K::GrainAmount), 7);
}

TEST_F(BatchTest, SelectAllSelectsAllFromOneAndOnlyTheCurrentOtherwise)
{
    for (int i = 0; i < 3; ++i)
        host.add(400, 300);
    open();
    MultipleThumbnailsWidget *list = window->list();
    struct Case
    {
        QList<int> before;
        QList<int> after;
    };
    for (const Case &c : {Case{{1}, {0, 1, 2}}, Case{{}, {0}}, Case{{1, 2}, {0}}, Case{{0, 1, 2}, {0}}}) {
        list->setAllSelected(false);
        for (const int row : c.before)
            list->item(row)->setSelected(true);
        window->selectAllOrCurrent();
        QList<int> now = selected();
        std::sort(now.begin(), now.end());
        EXPECT_EQ(now, c.after);
    }
}

TEST_F(BatchTest, APasteReachesTheSelectionAndTheControlsOnlyWithTheCurrentImage)
{
    for (int i = 0; i < 3; ++i)
        host.add(400, 300);
    open();
    MultipleThumbnailsWidget *list = window->list();
    FilterParameters pasted = GeneralFilter::instance()->parameters();
    pasted.setValue(K::GrainAmount, 91);

    list->setAllSelected(false);
    list->item(1)->setSelected(true);
    list->item(2)->setSelected(true);
    window->paste(pasted);
    EXPECT_EQ(host.parameters(1).intValue(K::GrainAmount), 91);
    EXPECT_EQ(host.parameters(2).intValue(K::GrainAmount), 91);
    EXPECT_NE(GeneralFilter::instance()->parameters().intValue(K::GrainAmount), 91);

    list->item(0)->setSelected(true);
    pasted.setValue(K::GrainAmount, 92);
    window->paste(pasted);
    EXPECT_EQ(GeneralFilter::instance()->parameters().intValue(K::GrainAmount), 92);
}

TEST_F(BatchTest, ThumbnailsRenderOneAtATimeFromACachedSource)
{
    const int a = host.add(4000, 3000);
    const int b = host.add(640, 480);
    open();
    host.opened.clear();
    window->renderOneThumbnail();
    window->renderOneThumbnail();
    EXPECT_EQ(host.opened.size(), 2);
    const ThumbnailEntry entry = window->entry(a);
    ASSERT_TRUE(entry.scaledSource);
    EXPECT_EQ(entry.sourceRect, Rect(0, 0, 4000, 3000));
    const int s = window->list()->itemSize();
    EXPECT_EQ(entry.scaledSource->bounds(),
              window->geometry(QSize(4000, 3000), host.parameters(a), s).scaledSource);
    EXPECT_TRUE(window->entry(b).scaledSource);

    // Queued again: rendered from the cached source, no file opened.
    window->list()->queueAllThumbnails();
    window->renderOneThumbnail();
    window->renderOneThumbnail();
    EXPECT_EQ(host.opened.size(), 2);
}

// An idle window wakes no processor: its 10 ms tick rests once both steps
// have fired and no batch thumbnail is left to render, and what gives it
// work (a change of the view, a finished pass, thumbnails queued again, a
// request) wakes it.
TEST_F(BatchTest, TheRedrawTickRestsWithNothingLeftToDo)
{
    host.add(4000, 3000);
    host.add(640, 480);
    open();
    const auto tick = [&] {
        clock.now += 600;
        window->TriggerRedraw(RedrawTimerTick);
    };
    window->TriggerRedraw(RedrawGeometryChanged);
    tick();
    ASSERT_TRUE(window->list()->hasPendingThumbnails());
    // Before the pass is done no thumbnail renders: nothing to tick for.
    EXPECT_FALSE(window->tickRunning());

    window->PreviewProcessingDone();
    EXPECT_TRUE(window->tickRunning());
    tick();
    EXPECT_TRUE(window->tickRunning()) << "one thumbnail is left";
    tick();
    EXPECT_FALSE(window->list()->hasPendingThumbnails());
    EXPECT_FALSE(window->tickRunning());

    window->itemSizeChanged();
    EXPECT_TRUE(window->tickRunning());
    tick();
    tick();
    EXPECT_FALSE(window->tickRunning());

    window->TriggerRedraw(RedrawRequested);
    EXPECT_TRUE(window->tickRunning());
    tick();
    EXPECT_FALSE(window->tickRunning());
    window->TriggerRedraw(RedrawGeometryChanged);
    EXPECT_TRUE(window->tickRunning());
}

TEST_F(BatchTest, AClosedWindowRendersNoThumbnail)
{
    // A thumbnail's render waits in the event loop, where the application
    // deletes a closed window: a closed window must not start one.
    host.add(4000, 3000);
    host.add(640, 480);
    open();
    host.opened.clear();
    window->close();
    ASSERT_FALSE(window->isVisible());
    window->renderOneThumbnail();
    EXPECT_TRUE(host.opened.isEmpty());
}

TEST_F(BatchTest, ThumbnailGeometryFitsTheOutputIntoTheItem)
{
    host.add(400, 300);
    host.add(400, 300);
    open();
    FilterParameters defaults = GeneralFilter::instance()->parameters();
    FilterParameters leftHalf = defaults;
    leftHalf.setValue(K::CropRight, 0.5);
    FilterParameters doubled = defaults;
    doubled.setValue(K::Width, 8000.0);
    doubled.setValue(K::Height, 6000.0);
    struct Case
    {
        const char *name;
        QSize source;
        FilterParameters parameters;
        Rect thumbnail;
        Rect scaledSource;
        double zoom;
    };
    const Case cases[] = {
        {"defaults", {4000, 3000}, defaults, {0, 0, 45, 34}, {0, 0, 45, 34}, 0.01125},
        {"left half", {4000, 3000}, leftHalf, {0, 0, 45, 34}, {0, 0, 60, 45}, 0.015},
        {"doubled", {4000, 3000}, doubled, {0, 0, 45, 34}, {0, 0, 45, 34}, 0.01125},
        {"small", {30, 20}, defaults, {0, 0, 45, 30}, {0, 0, 45, 30}, 1.5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto g = window->geometry(c.source, c.parameters);
        EXPECT_EQ(g.thumbnail, c.thumbnail);
        EXPECT_EQ(g.scaledSource, c.scaledSource);
        EXPECT_DOUBLE_EQ(g.zoom, c.zoom);
    }
}

TEST_F(BatchTest, AnUnreadableImageLeavesTheBatchWhenItsThumbnailIsDue)
{
    // A file that cannot be read any more, and one whose pixels do not fit
    // into memory: both leave the batch, named on standard error, and the
    // run goes on.
    for (const bool outOfMemory : {false, true}) {
        SCOPED_TRACE(outOfMemory ? "out of memory" : "unreadable");
        host.images.clear();
        host.current = -1;
        host.removed.clear();
        host.add(400, 300);
        const int broken = host.add(400, 300, QStringLiteral("gone.jpg"));
        host.add(400, 300);
        host.images[broken].readable = outOfMemory;
        host.images[broken].outOfMemory = outOfMemory;
        open();
        testing::internal::CaptureStderr();
        for (int i = 0; i < 3; ++i)
            window->renderOneThumbnail();
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(host.removed, QList<int>{broken});
        EXPECT_EQ(window->list()->count(), 2);
        EXPECT_NE(errors.find("'gone.jpg'"), std::string::npos) << errors;
    }
}

TEST_F(BatchTest, AFirstImageThatCannotBeShownGivesWayToTheNext)
{
    // A host with no image current yet, as at the start of a run, whose
    // first image cannot be made current (a grey-scale file, say): the
    // window shows the next one instead of staying empty. A host that drops
    // the image takes its thumbnail with it.
    for (const bool drop : {false, true}) {
        SCOPED_TRACE(drop ? "dropped" : "kept");
        host.images.clear();
        host.nextId = 0;
        for (int i = 0; i < 3; ++i)
            host.add(400, 300);
        host.current = -1;
        host.failSwitchTo = 0;
        host.dropOnFailedSwitch = drop;
        open();
        EXPECT_EQ(host.currentImageID(), 1);
        EXPECT_EQ(window->list()->count(), drop ? 2 : 3);
        EXPECT_EQ(window->list()->imageIdAt(window->list()->currentRow()), 1);
        EXPECT_EQ(selected().size(), drop ? 2 : 3);
    }
}

TEST_F(BatchTest, AClickedImageTheHostDropsLeavesTheStripAndTheOldOneStaysShown)
{
    // The user clicks the thumbnail of a file that can no longer be read:
    // the host drops it, and the strip must neither keep a dead thumbnail
    // nor show another image than the one still current. With one image
    // left no thumbnail is rendered any more, so nothing later tidies up.
    struct Case
    {
        int images;
        int clickedRow;
    };
    for (const Case &c : {Case{2, 1}, Case{4, 3}, Case{4, 2}}) {
        SCOPED_TRACE(testing::Message() << c.images << " images, row " << c.clickedRow);
        host.images.clear();
        host.nextId = 0;
        host.current = -1;
        for (int i = 0; i < c.images; ++i)
            host.add(400, 300);
        open();
        MultipleThumbnailsWidget *list = window->list();
        for (int i = 0; i < c.images; ++i)
            window->renderOneThumbnail();
        const int dead = c.clickedRow;
        ASSERT_TRUE(window->entry(dead).scaledSource);
        host.failSwitchTo = dead;
        host.dropOnFailedSwitch = true;
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                          list->visualItemRect(list->item(c.clickedRow)).center());
        EXPECT_EQ(host.currentImageID(), 0);
        EXPECT_EQ(list->count(), c.images - 1);
        EXPECT_EQ(list->rowOfImage(dead), -1);
        EXPECT_EQ(list->imageIdAt(list->currentRow()), 0);
        EXPECT_EQ(selected(), QList<int>{0});
        EXPECT_FALSE(window->entry(dead).scaledSource);
    }
}

TEST_F(BatchTest, OneImageOrAHostWithoutBatchesRendersNoThumbnail)
{
    host.add(400, 300);
    open();
    host.opened.clear();
    window->renderOneThumbnail();
    EXPECT_TRUE(host.opened.isEmpty());
    EXPECT_EQ(window->okButton()->text(), QStringLiteral("OK"));

    host.add(400, 300);
    host.batch = false;
    open();
    host.opened.clear();
    window->renderOneThumbnail();
    EXPECT_TRUE(host.opened.isEmpty());
    EXPECT_EQ(window->okButton()->toolTip(), QStringLiteral("Applies the filter with the current setting"));
    EXPECT_EQ(window->okButton()->text(), QStringLiteral("OK"));
}

TEST_F(BatchTest, AFailedSwitchGoesBackAndStillRefreshes)
{
    for (int i = 0; i < 3; ++i)
        host.add(400, 300);
    open();
    host.failSwitchTo = 2;
    window->settle();
    EXPECT_FALSE(window->switchTo(0, 2));
    EXPECT_EQ(host.currentImageID(), 0);
    EXPECT_TRUE(window->redrawRestarted());
    EXPECT_TRUE(window->switchTo(0, 1));
    EXPECT_EQ(host.currentImageID(), 1);
}
