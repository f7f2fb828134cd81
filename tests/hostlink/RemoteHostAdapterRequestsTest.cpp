// The plug-in's requests as the remote adapter takes them: image and host
// records, parameters through named buffers, the filter's names, deadlines,
// renders and acknowledgements.
#include "AdapterTestSupport.h"

#include "filter/GeneralFilter.h"
#include "hostlink/ParameterPayload.h"
#include "platform/UserSettingsKeys.h"
#include "Patience.h"

#include <QSignalSpy>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <thread>

using namespace hostlinktest;

namespace {

class AdapterRequests : public AdapterTest
{
protected:
    // A parameter buffer of the plug-in holding payload (or size bytes).
    std::unique_ptr<IPCMemoryBuffer> hostBuffer(const std::string &prefix, const std::vector<unsigned char> &payload,
                                                std::int32_t size = -1)
    {
        std::unique_ptr<IPCMemoryBuffer> b(
            new IPCMemoryBuffer(prefix, tag, size < 0 ? std::int32_t(payload.size()) : size, false));
        if (!payload.empty())
            std::memcpy(b->data(), payload.data(), payload.size());
        return b;
    }
    // Request 11 into a fresh buffer of the size 13 announces; the payload
    // read back, or nothing when the answer was not 0.
    std::vector<unsigned char> parametersFromProgram()
    {
        deliver(emptyRecord<msgGetParametersSize>(HostLinkSelector::GetParametersSize));
        const std::vector<unsigned char> size = answer();
        EXPECT_EQ(intAt(size, 0), 14);
        const std::int32_t count = intAt(size, 4);
        const auto buffer = hostBuffer("Get", {}, count);
        deliver(namedRequest<msgGetParameters>(HostLinkSelector::GetParameters, buffer->name()));
        const std::vector<unsigned char> reply = answer();
        EXPECT_EQ(intAt(reply, 0), 12);
        if (intAt(reply, 4) != 0)
            return {};
        return std::vector<unsigned char>(buffer->data(), buffer->data() + count);
    }
};

const int textureKey = fourCC("Ssta");
const int widthKey = fourCC("SSrw");
const int heightKey = fourCC("SSrh");

} // namespace

TEST_F(AdapterRequests, NoImageIsCurrentBeforeTheFirstRecord)
{
    EXPECT_EQ(adapter->currentImageID(), -1);
    EXPECT_EQ(adapter->imageBounds(), Rect());
    EXPECT_EQ(adapter->bytesPerChannel(), 0);
    EXPECT_TRUE(adapter->currentImageName().isEmpty());
    const PixelLayout none = adapter->pixelLayout({});
    EXPECT_EQ(none.colourMode, ColourModeAny);
    EXPECT_EQ(none.colourChannels, 0);
    EXPECT_EQ(none.totalChannels, 0);
}

TEST_F(AdapterRequests, SecondRecordOfAnImageResetsItsParametersAndSeed)
{
    QSignalSpy changed(adapter.get(), &IHostAdapter::currentImageChanged);
    deliver(imageRecord(5, Rect(0, 0, 40, 30)));
    EXPECT_EQ(adapter->currentImageID(), 5);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(adapter->renderSeed(5), 10075);
    EXPECT_EQ(adapter->imageName(5), QStringLiteral("Layer 5"));
    const PixelLayout layout = adapter->pixelLayout({});
    EXPECT_EQ(layout.colourChannels, 3);
    EXPECT_EQ(layout.totalChannels, 3);

    FilterParameters edited;
    edited.setValue(textureKey, 80);
    adapter->setParameters(5, edited);
    EXPECT_EQ(adapter->parameters(5), edited);

    deliver(imageRecord(5, Rect(0, 0, 60, 30)));
    EXPECT_EQ(adapter->parameters(5), FilterParameters());
    EXPECT_EQ(adapter->renderSeed(5), 10075);
    EXPECT_EQ(adapter->imageBounds(), Rect(0, 0, 60, 30));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(adapter->imageCount(), 1);
}

TEST_F(AdapterRequests, RecordsOutsideWhatThePluginCanSendAreNotStored)
{
    struct Case
    {
        const char *what;
        msgImageInfo record;
    };
    std::vector<Case> cases;
    const Rect ok(0, 0, 100, 100);
    cases.push_back({"3 bytes per channel", imageRecord(1, ok, 3)});
    cases.push_back({"0 bytes per channel", imageRecord(2, ok, 0)});
    cases.push_back({"no colour channel", imageRecord(3, ok, 1, 0)});
    cases.push_back({"5 colour channels", imageRecord(4, ok, 1, 5)});
    msgImageInfo unknownMode = imageRecord(5, ok);
    unknownMode.colourMode = 7;
    cases.push_back({"colour mode 7", unknownMode});
    cases.push_back({"RGB in two channels", imageRecord(12, ok, 1, 2)});
    cases.push_back({"empty", imageRecord(13, Rect(0, 0, 0, 0))});
    cases.push_back({"bounds near INT_MAX", imageRecord(14, Rect(INT_MAX - 10, INT_MAX - 10, INT_MAX, INT_MAX))});
    cases.push_back({"a negative origin", imageRecord(15, Rect(-10, -10, 90, 90))});
    cases.push_back({"8 GiB of 16-bit RGBA", imageRecord(16, Rect(0, 0, 32768, 32768), 2, 3, true)});
    msgImageInfo alpha = imageRecord(6, ok);
    alpha.hasAlpha = 2;
    cases.push_back({"alpha 2", alpha});
    cases.push_back({"inverted", imageRecord(7, Rect(0, 50, 100, 10))});
    cases.push_back({"side beyond the limit", imageRecord(8, Rect(0, 0, 200000, 10))});
    cases.push_back({"too many pixels", imageRecord(9, Rect(0, 0, 100000, 100000))});
    msgImageInfo farMask = imageRecord(10, ok);
    farMask.maskBounds = hostRectFrom(Rect(-2000000000, 0, 2000000000, 10));
    cases.push_back({"mask wider than an int", farMask});
    for (const Case &c : cases) {
        deliver(c.record);
        EXPECT_EQ(adapter->imageCount(), 0) << c.what;
    }
    EXPECT_EQ(adapter->currentImageID(), -1);
    deliver(imageRecord(11, ok, 2, 4, true));
    EXPECT_EQ(adapter->imageIDs(), QList<int>{11});
}

TEST_F(AdapterRequests, ActivateReachesOnlyTheFilterWindow)
{
    QWidget other;
    other.setObjectName(QStringLiteral("SomethingElse"));
    other.show();
    const auto makeActive = [](QWidget &w) {
        w.activateWindow();
        QCoreApplication::processEvents();
    };
    makeActive(other);
    deliver(emptyRecord<msgActivateWindow>(HostLinkSelector::ActivateWindow));
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), &other);

    QWidget window;
    window.setObjectName(QStringLiteral("FilterWindow"));
    window.show();
    makeActive(other);
    ASSERT_EQ(QApplication::activeWindow(), &other);
    deliver(emptyRecord<msgActivateWindow>(HostLinkSelector::ActivateWindow));
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), &window);
}

TEST_F(AdapterRequests, AcknowledgementClearsThePendingTileAndCarriesTheCancel)
{
    deliver(imageRecord(1, Rect(0, 0, 8, 8)));
    BFImageBuffer tile(Rect(0, 0, 8, 2), 1, 3);
    std::memset(tile.data, 0, tile.byteCount());
    EXPECT_EQ(adapter->writeOutputPixels(tile), 0);
    EXPECT_TRUE(adapter->outputPending());
    EXPECT_EQ(intAt(programRecord(), 0), 19);

    deliver(withValue<msgOutputPixelsDone>(HostLinkSelector::OutputPixelsDone, 0));
    EXPECT_FALSE(adapter->outputPending());
    EXPECT_FALSE(adapter->cancelled());

    EXPECT_EQ(adapter->writeOutputPixels(tile), 0);
    EXPECT_EQ(intAt(programRecord(), 0), 19);
    deliver(withValue<msgOutputPixelsDone>(HostLinkSelector::OutputPixelsDone, 5));
    EXPECT_FALSE(adapter->outputPending());
    EXPECT_TRUE(adapter->cancelled());
}

TEST_F(AdapterRequests, RenderWithoutRecordsAsksForNoImage)
{
    QSignalSpy render(adapter.get(), &IHostAdapter::RenderFiles);
    deliver(emptyRecord<msgRender>(HostLinkSelector::Render));
    ASSERT_EQ(render.count(), 1);
    EXPECT_TRUE(render.at(0).at(0).value<QList<int>>().isEmpty());

    deliver(imageRecord(9, Rect(0, 0, 4, 4)));
    deliver(imageRecord(3, Rect(0, 0, 4, 4)));
    deliver(emptyRecord<msgRender>(HostLinkSelector::Render));
    EXPECT_EQ(render.at(1).at(0).value<QList<int>>(), (QList<int>{3, 9}));
}

TEST_F(AdapterRequests, ExitAsksTheApplicationToQuit)
{
    QSignalSpy exit(adapter.get(), &IHostAdapter::exitApplication);
    deliver(emptyRecord<msgExit>(HostLinkSelector::Exit));
    EXPECT_EQ(exit.count(), 1);
}

// The exit request during a render (its waiting loop takes requests):
// the render's cancel question answers yes, and neither a further tile nor
// the finished report goes out, nor is the last tile's answer waited for.
TEST_F(AdapterRequests, ExitDuringARenderStopsIt)
{
    deliver(imageRecord(1, Rect(0, 0, 8, 8)));
    BFImageBuffer tile(Rect(0, 0, 8, 2), 1, 3);
    std::memset(tile.data, 0, tile.byteCount());
    EXPECT_EQ(adapter->writeOutputPixels(tile), 0);
    EXPECT_EQ(intAt(programRecord(), 0), HostLinkSelector::WriteOutputPixels);
    EXPECT_FALSE(adapter->isAborted());
    EXPECT_EQ(intAt(programRecord(), 0), HostLinkSelector::Progress);

    deliver(emptyRecord<msgExit>(HostLinkSelector::Exit));
    EXPECT_TRUE(adapter->isAborted());
    EXPECT_EQ(adapter->writeOutputPixels(tile), 0);
    adapter->onFinishedRendering(1, 0);
    EXPECT_TRUE(programRecord(200).empty());
}

// The exit request waits in the plug-in's queue, not yet taken by the poll,
// when the adapter is about to send: no record of any kind follows it, and
// the application is asked to quit.
TEST_F(AdapterRequests, NothingFollowsAnExitNotYetTaken)
{
    struct Case
    {
        const char *what;
        std::function<void()> send;
    };
    const Case cases[] = {
        {"a request for pixels",
         [this] {
             BFImageBuffer read(Rect(0, 0, 100, 100), 1, 3);
             EXPECT_NE(adapter->readInputPixels(read), 0);
         }},
        {"a tile",
         [this] {
             BFImageBuffer tile(Rect(0, 0, 8, 2), 1, 3);
             std::memset(tile.data, 0, tile.byteCount());
             EXPECT_EQ(adapter->writeOutputPixels(tile), 0);
         }},
        {"progress", [this] { adapter->setProgress(0.5); }},
        {"the cancel question", [this] { EXPECT_TRUE(adapter->isAborted()); }},
        {"the OK report", [this] { adapter->onOK(); }},
        {"the finished report", [this] { adapter->onFinishedRendering(1, 0); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        adapter.reset();
        plugin.reset();
        plugin.reset(new PluginSide(tag, standIn.pid()));
        adapter.reset(new RemoteHostAdapter(QString::fromStdString(tag), standIn.pid()));
        ASSERT_TRUE(plugin->openProgram(std::uint32_t(::getpid())));
        deliver(imageRecord(1, Rect(0, 0, 100, 100)));
        QSignalSpy exit(adapter.get(), &IHostAdapter::exitApplication);
        const msgExit request = emptyRecord<msgExit>(HostLinkSelector::Exit);
        ASSERT_TRUE(plugin->sendRequest(&request, sizeof request));
        c.send();
        EXPECT_TRUE(adapter->exitRequested());
        EXPECT_EQ(exit.count(), 1);
        EXPECT_TRUE(programRecord(200).empty());
    }
}

// The exit request comes while the adapter waits on the plug-in, which
// lives but does not serve it: for the answer to a request for pixels, for
// the lock of the queue its reports go on (held by another of the plug-in's
// threads), and for room in that queue. Each wait ends within a second or
// so (not when its patience runs out: a minute, two, ten seconds), the
// application is asked to quit, and nothing goes out after the request.
TEST_F(AdapterRequests, ExitEndsEveryWaitOnThePlugIn)
{
    const std::string programQueue = ClientProxy::requestQueueName(tag, std::uint32_t(::getpid()));
    const std::string lockName = MessageQueue::mutexNameFor(programQueue);
    // The records of the program that wait in its queue.
    const auto waiting = [&] {
        NamedMutex lock(lockName, NamedMutex::Mode::Open);
        ScopedLock held(lock);
        return recordsWaitingIn(programQueue);
    };
    struct Case
    {
        const char *what;
        // What the program sent before the wait, which the plug-in leaves.
        int before;
        std::function<void()> wait;
    };
    const Case cases[] = {
        {"the answer to a request", 1,
         [this] {
             BFImageBuffer read(Rect(0, 0, 100, 100), 1, 3);
             EXPECT_EQ(adapter->readInputPixels(read), -1);
         }},
        {"a queue's lock held by the plug-in", 0,
         [&] {
             LockHeldElsewhere holder(lockName);
             adapter->onOK();
         }},
        {"room in a full queue", ProxyQueue::slotCount,
         [this] {
             for (int i = 0; i <= ProxyQueue::slotCount; ++i)
                 adapter->onOK();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A link of its own for each wait.
        adapter.reset();
        plugin.reset();
        plugin.reset(new PluginSide(tag, standIn.pid()));
        adapter.reset(new RemoteHostAdapter(QString::fromStdString(tag), standIn.pid()));
        ASSERT_TRUE(plugin->openProgram(std::uint32_t(::getpid())));
        deliver(imageRecord(1, Rect(0, 0, 100, 100)));
        adapter->setReplyPatience(60000);
        QSignalSpy exit(adapter.get(), &IHostAdapter::exitApplication);
        // The exit request comes once the adapter waits: after what it sends
        // before the wait (a request stored before it is never followed by
        // one of the adapter's records).
        std::atomic<bool> posted{false};
        std::thread poster([&] {
            QElapsedTimer patience;
            patience.start();
            while (c.before > 0 && waiting() < c.before && patience.elapsed() < patient(10000))
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const msgExit request = emptyRecord<msgExit>(HostLinkSelector::Exit);
            posted = plugin->sendRequest(&request, sizeof request);
        });
        QElapsedTimer waited;
        waited.start();
        c.wait();
        poster.join();
        ASSERT_TRUE(posted);
        EXPECT_LT(waited.elapsed(), 5000);
        EXPECT_TRUE(adapter->exitRequested());
        EXPECT_EQ(exit.count(), 1);
        EXPECT_FALSE(adapter->broken());
        adapter->onFinishedRendering(1, 0);
        for (int i = 0; i < c.before; ++i)
            EXPECT_FALSE(programRecord(200).empty());
        EXPECT_TRUE(programRecord(200).empty());
    }
}

// Another process of the plug-in keeps the lock of the queue the program's
// records go on past the lock's patience while the adapter is at work, as
// the window, the preview or a render has it: the link fails, and whatever
// the adapter is asked then, before and after the lock is let go, nothing
// throws (the colour services leave colours and pixels as they were),
// nothing reaches the plug-in, and the failure names the lock.
TEST_F(AdapterRequests, ALockHeldTooLongFailsTheLinkQuietlyWhateverTheAdapterDoes)
{
    const std::string programQueue = ClientProxy::requestQueueName(tag, std::uint32_t(::getpid()));
    const std::string lockName = MessageQueue::mutexNameFor(programQueue);
    const std::chrono::milliseconds patience(200);
    struct Case
    {
        const char *what;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"a colour conversion",
         [this] {
             const qint16 lab[4] = {50, -20, 30, 7};
             qint16 out[4] = {};
             adapter->convertColor(ColourModeLab, lab, ColourModeRGB, out);
             EXPECT_EQ(std::vector<qint16>(out, out + 4), std::vector<qint16>(lab, lab + 4));
         }},
        {"a display correction",
         [this] {
             Image<unsigned char> image(PixelLayout::rgb(), Rect(0, 0, 16, 8));
             image.fill(77);
             std::vector<unsigned char> shown(16 * 8 * 4, 0);
             adapter->colorCorrectForDisplay(image, QPoint(0, 0), shown.data());
             adapter->colorCorrectForDisplay(image, QPoint(0, 0), nullptr);
             EXPECT_EQ(image.row(7)[47], 77);
         }},
        {"a read of pixels",
         [this] {
             BFImageBuffer read(Rect(0, 0, 100, 100), 1, 3);
             EXPECT_NE(adapter->readInputPixels(read), 0);
         }},
        {"a tile",
         [this] {
             BFImageBuffer tile(Rect(0, 0, 8, 2), 1, 3);
             std::memset(tile.data, 0, tile.byteCount());
             adapter->writeOutputPixels(tile);
         }},
        {"progress and the cancel question",
         [this] {
             adapter->setProgress(0.5);
             adapter->isAborted();
         }},
        {"the reports", [this] {
             adapter->onOK();
             adapter->onCancel();
             adapter->onFinishedRendering(1, 0);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        adapter.reset();
        plugin.reset();
        plugin.reset(new PluginSide(tag, standIn.pid()));
        adapter.reset(new RemoteHostAdapter(QString::fromStdString(tag), standIn.pid()));
        ASSERT_TRUE(plugin->openProgram(std::uint32_t(::getpid())));
        deliver(imageRecord(1, Rect(0, 0, 100, 100)));
        adapter->setLockPatience(patience);
        LockHeldElsewhere holder(lockName);
        // The action meets the held lock; a report then waits for it for
        // the patience, if the action did not.
        EXPECT_NO_THROW(c.act());
        EXPECT_NO_THROW(adapter->onOK());
        holder.letGo();
        EXPECT_NO_THROW(c.act());
        EXPECT_TRUE(adapter->broken());
        EXPECT_TRUE(adapter->cancelled());
        const std::string failure = adapter->linkFailure();
        EXPECT_NE(failure.find("the lock of " + programQueue + " was held for more than 200 ms"), std::string::npos)
            << failure;
        EXPECT_TRUE(programRecord(200).empty());
    }
}

TEST_F(AdapterRequests, ParametersTravelThroughTheHostsBuffers)
{
    deliver(imageRecord(2, Rect(0, 0, 10, 10)));
    FilterParameters sent;
    sent.clear();
    sent.setValue(textureKey, 77);
    sent.setValue(widthKey, 1234.5);
    const auto in = hostBuffer("Set", writeParameterPayload(sent));
    deliver(namedRequest<msgSetParameters>(HostLinkSelector::SetParameters, in->name()));
    EXPECT_EQ(intAt(answer(), 0), 10);
    FilterParameters expected;
    expected.merge(sent);
    EXPECT_EQ(adapter->parameters(2), expected);

    // 'NLnl' follows the user's setting, without entering the stored set.
    const std::vector<unsigned char> first = parametersFromProgram();
    FilterParameters withLayer = expected;
    withLayer.setValue(ParameterKey::CreateNewLayer, true);
    EXPECT_EQ(readParameterPayload(first), withLayer);
    UserSettingsKeys::write(UserSettingsKeys::OutputOnNewLayer, false);
    withLayer.setValue(ParameterKey::CreateNewLayer, false);
    EXPECT_EQ(readParameterPayload(parametersFromProgram()), withLayer);
    EXPECT_EQ(adapter->parameters(2), expected);
}

TEST_F(AdapterRequests, MissingOrSmallBuffersAreAnsweredAndChangeNothing)
{
    deliver(imageRecord(2, Rect(0, 0, 10, 10)));
    FilterParameters before;
    before.setValue(textureKey, 5);
    adapter->setParameters(2, before);

    for (const std::string &name : {"Missing" + tag, std::string("a/b"), std::string("..")}) {
        deliver(namedRequest<msgSetParameters>(HostLinkSelector::SetParameters, name));
        EXPECT_EQ(intAt(answer(), 0), 10) << name;
        deliver(namedRequest<msgGetParameters>(HostLinkSelector::GetParameters, name));
        const std::vector<unsigned char> reply = answer();
        EXPECT_EQ(intAt(reply, 0), 12) << name;
        EXPECT_EQ(intAt(reply, 4), -1) << name;
    }
    // A buffer smaller than the payload gets nothing written.
    const auto small = hostBuffer("Small", {}, 4);
    std::memset(small->data(), 0x5a, 4);
    deliver(namedRequest<msgGetParameters>(HostLinkSelector::GetParameters, small->name()));
    EXPECT_EQ(intAt(answer(), 4), -1);
    EXPECT_EQ(intAt(std::vector<unsigned char>(small->data(), small->data() + 4), 0), 0x5a5a5a5a);
    EXPECT_EQ(adapter->parameters(2), before);
}

TEST_F(AdapterRequests, FilterInfoNamesTheLiveFilter)
{
    IGeneralFilter *filter = GeneralFilter::create(adapter.get(), 0);
    ASSERT_TRUE(filter);
    deliver(emptyRecord<msgGetFilterInfo>(HostLinkSelector::GetFilterInfo));
    const std::vector<unsigned char> reply = answer();
    ASSERT_EQ(reply.size(), 768u);
    const msgGetFilterInfoResponse expected =
        makeFilterInfoResponse(filter->DisplayName(), filter->FullName(), 4, filter->WindowTitle());
    EXPECT_EQ(std::memcmp(reply.data(), &expected, sizeof expected), 0);
    EXPECT_EQ(reply[68], 0);
    EXPECT_EQ(reply[69], 1);
    EXPECT_FALSE(filter->DisplayName().isEmpty());
    GeneralFilter::destroy(filter);
}

TEST_F(AdapterRequests, DeadlineLivesUntilTheNextRequest)
{
    struct Step
    {
        std::int32_t selector;
        std::int32_t seconds;
        bool deadlineAfter;
    };
    const Step steps[] = {
        {26, 5, true},   // set
        {0, 0, false},   // a ping clears it
        {26, 5, true},   // set again
        {26, 5, false},  // a second one while one is pending leaves none
        {26, 0, false},  // 0: none
        {26, -3, false}, // negative: none
        {26, 1, true},
    };
    for (const Step &s : steps) {
        deliver(withValue<msgSetDeadline>(s.selector, s.seconds));
        EXPECT_EQ(adapter->hasDeadline(), s.deadlineAfter) << s.selector << " " << s.seconds;
        if (s.selector == 0)
            answer();
    }
}

TEST_F(AdapterRequests, HostRecordSetsFlagsAndColours)
{
    int space = 7;
    qint16 colour[4] = {1, 2, 3, 4};
    adapter->foregroundColor(space, colour);
    EXPECT_EQ(space, 7);
    EXPECT_EQ(colour[0], 1);
    EXPECT_FALSE(adapter->supportsBatch() || adapter->canOutputOnNewLayer() || adapter->hostRenderFlag() ||
                 adapter->suppressLastSettings());

    deliver(hostRecord({0, 4, 8, 9}));
    EXPECT_TRUE(adapter->supportsBatch() && adapter->canOutputOnNewLayer() && adapter->hostRenderFlag() &&
                adapter->suppressLastSettings());
    adapter->foregroundColor(space, colour);
    EXPECT_EQ(space, 0);
    EXPECT_EQ(colour[3], 203);
    adapter->backgroundColor(space, colour);
    EXPECT_EQ(colour[0], 10);
}

TEST_F(AdapterRequests, CancelOfTheHostStaysSet)
{
    EXPECT_FALSE(adapter->cancelled());
    deliver(emptyRecord<msgHostCancel>(HostLinkSelector::HostCancel));
    EXPECT_TRUE(adapter->cancelled());
    EXPECT_TRUE(adapter->isAborted());
    EXPECT_TRUE(programRecord(0).empty()); // the answer needs no question
}

// HSB and Lab images are described like any other; a refused record or
// parameter set turns the host's render request into the finished report
// -1 and its show request into the cancel report, and nothing is rendered
// or shown until the host describes the image anew.
TEST_F(AdapterRequests, RefusedRecordsAreAnsweredWithErrors)
{
    for (const int mode : {int(ColourModeHSB), int(ColourModeLab)}) {
        msgImageInfo record = imageRecord(20 + mode, Rect(0, 0, 40, 30));
        record.colourMode = std::uint8_t(mode);
        deliver(record);
        EXPECT_EQ(adapter->pixelLayout({}).colourMode, mode);
    }
    QSignalSpy render(adapter.get(), &IHostAdapter::RenderFiles);
    QSignalSpy show(adapter.get(), &IHostAdapter::showUI);

    deliver(imageRecord(4, Rect(INT_MAX - 10, 0, INT_MAX, 10)));
    deliver(emptyRecord<msgRender>(HostLinkSelector::Render));
    std::vector<unsigned char> sent = programRecord();
    EXPECT_EQ(intAt(sent, 0), HostLinkSelector::FinishedRendering);
    EXPECT_EQ(intAt(sent, 4), 4);
    EXPECT_EQ(intAt(sent, 8), -1);
    deliver(emptyRecord<msgShowUI>(HostLinkSelector::ShowUI));
    EXPECT_EQ(intAt(programRecord(), 0), HostLinkSelector::CancelReport);
    EXPECT_EQ(render.count(), 0);
    EXPECT_EQ(show.count(), 0);

    // Described anew, the image is rendered; refused sizes stop it again.
    deliver(imageRecord(4, Rect(0, 0, 10, 10)));
    deliver(emptyRecord<msgRender>(HostLinkSelector::Render));
    EXPECT_EQ(render.count(), 1);
    for (const QVariant &width : {QVariant(std::nan("")), QVariant(0.0), QVariant(QStringLiteral("wide"))}) {
        FilterParameters bad;
        bad.clear();
        bad.setValue(widthKey, width);
        const auto in = hostBuffer("Bad", writeParameterPayload(bad));
        deliver(namedRequest<msgSetParameters>(HostLinkSelector::SetParameters, in->name()));
        const std::vector<unsigned char> reply = answer();
        EXPECT_EQ(intAt(reply, 0), HostLinkSelector::SetParametersResponse);
        EXPECT_EQ(intAt(reply, 4), -1) << width.toString().toStdString();
    }
    deliver(emptyRecord<msgRender>(HostLinkSelector::Render));
    sent = programRecord();
    EXPECT_EQ(intAt(sent, 0), HostLinkSelector::FinishedRendering);
    EXPECT_EQ(intAt(sent, 8), -1);
    EXPECT_EQ(render.count(), 1);
}

// The output the filter makes of an image's parameters may be no larger
// than a render without a window allows: sides of 1 to 131072 pixels, 2^30
// pixels in all. A render request while the window's parameters ask for
// more is answered with the finished report -1 and renders nothing; the
// host's own sets are answered -1 at once, a set at the limit is taken.
TEST_F(AdapterRequests, OutputsPastTheRenderLimitAreRefused)
{
    const auto sizes = [](double width, double height) {
        FilterParameters set;
        set.clear();
        set.setValue(widthKey, width);
        set.setValue(heightKey, height);
        return set;
    };
    QSignalSpy render(adapter.get(), &IHostAdapter::RenderFiles);
    deliver(imageRecord(6, Rect(0, 0, 64, 48)));
    adapter->setParameters(6, sizes(4000000.0, 4000000.0));
    deliver(emptyRecord<msgRender>(HostLinkSelector::Render));
    const std::vector<unsigned char> sent = programRecord();
    EXPECT_EQ(intAt(sent, 0), HostLinkSelector::FinishedRendering);
    EXPECT_EQ(intAt(sent, 4), 6);
    EXPECT_EQ(intAt(sent, 8), -1);
    EXPECT_EQ(render.count(), 0);
    adapter->setParameters(6, sizes(256.0, 192.0));
    deliver(emptyRecord<msgRender>(HostLinkSelector::Render));
    EXPECT_EQ(render.count(), 1);

    struct Case
    {
        const char *what;
        Rect image;
        double width, height;
        bool taken;
    };
    const Case cases[] = {
        {"4000 x 4000 at 100000 %", Rect(0, 0, 4000, 4000), 4000000.0, 4000000.0, false},
        {"2^30 pixels", Rect(0, 0, 64, 48), 32768.0, 32768.0, true},
        {"a row more", Rect(0, 0, 64, 48), 32768.0, 32769.0, false},
        {"a side past 131072", Rect(0, 0, 64, 48), 131073.0, 1.0, false},
        {"the image's own width of 40000 (-1), 30000 high", Rect(0, 0, 40000, 100), -1.0, 30000.0, false},
        {"the image's own size (-1)", Rect(0, 0, 40000, 100), -1.0, -1.0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        deliver(imageRecord(7, c.image));
        const auto in = hostBuffer("Size", writeParameterPayload(sizes(c.width, c.height)));
        deliver(namedRequest<msgSetParameters>(HostLinkSelector::SetParameters, in->name()));
        const std::vector<unsigned char> reply = answer();
        EXPECT_EQ(intAt(reply, 0), HostLinkSelector::SetParametersResponse);
        EXPECT_EQ(intAt(reply, 4), c.taken ? 0 : -1);
    }
}
