// The remote host adapter's connection: the link, the poll, the plug-in's requests, reports, host capabilities.
#include "hostlink/RemoteHostAdapter.h"

#include "app/UserMessage.h"
#include "filter/GeneralFilter.h"
#include "hostlink/HostRecordCheck.h"
#include "hostlink/RemoteHostAdapterInternal.h"
#include "platform/Debugger.h"
#include "platform/FileNameCodec.h"
#include "platform/ProductInfo.h"

#include <QApplication>
#include <QCoreApplication>
#include <QThread>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

using namespace RemoteHostAdapterDetail;

namespace {

constexpr std::int32_t outDataSize = 2097152;
constexpr std::int32_t colourBufferSize = 3145728;
constexpr int pollIntervalMs = 100;
constexpr qint64 idleBeforePeerCheckMs = 3000;
constexpr int renderSeedOfNewImages = 10075;
// Milliseconds in place of the two minutes for which a lock of the shared
// queues may stay with another process (shorter only).
constexpr const char *lockLimitVariable = "AMPLIRO_LOCK_LIMIT_MS";

} // namespace

RemoteHostAdapter::RemoteHostAdapter(const QString &connectionName, quint32 clientPid)
    : ClientProxy(encodeFileName(connectionName).toStdString(), clientPid), m_connectionName(connectionName),
      m_clientPid(clientPid)
{
    const std::string suffix = encodeFileName(connectionName).toStdString();
    m_outDataBuffer.reset(new IPCMemoryBuffer("OutData", suffix, outDataSize, true));
    m_ccOutBuffer.reset(new IPCMemoryBuffer("CCOutBuffer", suffix, colourBufferSize, true));
    m_ccInBuffer.reset(new IPCMemoryBuffer("CCInBuffer", suffix, colourBufferSize, true));

    connect(&m_pyramid, &ImagePyramid::PyramidCompleted, this, &RemoteHostAdapter::PyramidCompleted);

    const auto handler = [this](void (RemoteHostAdapter::*member)(msgBase *)) {
        return [this, member](msgBase *message) { (this->*member)(message); };
    };
    registerHandler(HostLinkSelector::HostInfo, handler(&RemoteHostAdapter::onHostInfo));
    registerHandler(HostLinkSelector::ShowUI, handler(&RemoteHostAdapter::onShowUI));
    registerHandler(HostLinkSelector::HideUI, handler(&RemoteHostAdapter::onHideUI));
    registerHandler(HostLinkSelector::ActivateWindow, handler(&RemoteHostAdapter::onActivateWindow));
    registerHandler(HostLinkSelector::Exit, handler(&RemoteHostAdapter::onExitRequested));
    registerHandler(HostLinkSelector::SetDeadline, handler(&RemoteHostAdapter::onSetDeadline));
    registerHandler(HostLinkSelector::ImageInfo, handler(&RemoteHostAdapter::onImageInfo));
    registerHandler(HostLinkSelector::Render, handler(&RemoteHostAdapter::onRenderRequested));
    registerHandler(HostLinkSelector::SetParameters, handler(&RemoteHostAdapter::onSetParameters));
    registerHandler(HostLinkSelector::GetParameters, handler(&RemoteHostAdapter::onGetParameters));
    registerHandler(HostLinkSelector::GetParametersSize, handler(&RemoteHostAdapter::onGetParametersSize));
    registerHandler(HostLinkSelector::GetFilterInfo, handler(&RemoteHostAdapter::onGetFilterInfo));
    registerHandler(HostLinkSelector::OutputPixelsDone, handler(&RemoteHostAdapter::onOutputPixelsDone));
    registerHandler(HostLinkSelector::HostCancel, handler(&RemoteHostAdapter::onCancelRequested));

    // A shorter limit for a lock of the shared queues that another process
    // keeps, for tests; never a longer one.
    bool limitGiven = false;
    const int lockLimitMs = qEnvironmentVariableIntValue(lockLimitVariable, &limitGiven);
    if (limitGiven && lockLimitMs > 0 && lockLimitMs < NamedMutex::defaultPatience.count())
        setLockPatience(std::chrono::milliseconds(lockLimitMs));

    connect(&m_pollTimer, &QTimer::timeout, this, &RemoteHostAdapter::processClientMessage);
    m_pollTimer.start(pollIntervalMs);
    m_idleClock.start();
}

RemoteHostAdapter::~RemoteHostAdapter()
{
    m_pollTimer.stop();
    m_pyramid.clear();
    m_hostInfo.reset();
    m_maskImage.reset();
    m_inputImage.reset();
    m_input8Bit.reset();
    m_ccInBuffer.reset();
    m_ccOutBuffer.reset();
    m_outDataBuffer.reset();
}

// The link.

bool RemoteHostAdapter::postRecord(const void *record, int length, RoomWait &wait)
{
    // On the adapter's thread a record is stored only while no request to
    // end waits in the plug-in's queue, looked at under that queue's lock:
    // a plug-in that asked the run to end gets nothing stored after it
    // asked. (Another thread cannot look into that queue; see stopWaiting.)
    const bool ownThread = QThread::currentThread() == thread();
    for (;;) {
        const int slice = wait.nextSliceMs();
        if (!ownThread) {
            if (outgoingChannel()->sendRequest(record, length, slice))
                return true;
        } else {
            if (stopWaiting())
                return false;
            switch (incomingChannel()->sendRequestOnUnless(*outgoingChannel(), HostLinkSelector::Exit, record, length,
                                                           true)) {
            case MessageQueue::GuardedSend::Sent:
                return true;
            case MessageQueue::GuardedSend::Refused:
                noteExitRequest();
                return false;
            case MessageQueue::GuardedSend::Full:
                outgoingChannel()->waitForRequestRoom(slice);
                break;
            case MessageQueue::GuardedSend::Busy:
                // The lock of the program's queue, waited for as every lock
                // is (the plug-in's queue is not held meanwhile); a peer that
                // takes it back each time it is let go has the record's time.
                if (!outgoingChannel()->awaitRequestLock())
                    return false;
                break;
            case MessageQueue::GuardedSend::Failed:
                return false;
            }
        }
        if (outgoingChannel()->failed() || !waitGoesOn() || wait.over())
            return false;
    }
}

bool RemoteHostAdapter::stopWaiting()
{
    if (m_exitRequested)
        return true;
    // The queue object is the poll's: only its thread looks into it.
    if (QThread::currentThread() != thread() || !incomingChannel() ||
        !incomingChannel()->requestWaiting(HostLinkSelector::Exit))
        return false;
    noteExitRequest();
    return true;
}

void RemoteHostAdapter::noteExitRequest()
{
    m_cancelled = true;
    if (!m_exitRequested.exchange(true))
        emit exitApplication();
}

void RemoteHostAdapter::sendMessage(const void *record, int length)
{
    // A plug-in found gone gets nothing more, nor does one whose link
    // failed: the run ends through the poll. Nor does one that asked the
    // run to end: it waits for no report.
    if (m_exitRequested || m_peerGone)
        return;
    if (broken()) {
        if (peerFoundGone())
            return;
        throw std::runtime_error("Coms are broken in sendMessage.");
    }
    RoomWait wait(*this);
    if (!postRecord(record, length, wait)) {
        if (m_exitRequested || peerFoundGone())
            return;
        linkFailedBecause("a record found no room in " + outgoingChannel()->requestQueueName() + " " +
                          wait.waitedText());
    }
}

void RemoteHostAdapter::sendProgress(std::int32_t thousandths)
{
    // Progress to a link that failed is dropped; the run ends through the
    // poll.
    if (broken() && peerFoundGone())
        return;
    if (broken())
        throw std::runtime_error("Coms are broken");
    const msgProgress record = makeProgress(thousandths);
    // A full queue drops the record: the render never waits for the plug-in,
    // nor for the lock of its queue, which is looked at for a request to end
    // first (as in postRecord).
    if (QThread::currentThread() != thread()) {
        outgoingChannel()->sendRequest(&record, sizeof record, 0);
        return;
    }
    if (stopWaiting())
        return;
    if (incomingChannel()->sendRequestOnUnless(*outgoingChannel(), HostLinkSelector::Exit, &record, sizeof record,
                                               false) == MessageQueue::GuardedSend::Refused)
        noteExitRequest();
}

bool RemoteHostAdapter::bufferStillIntact(const IPCMemoryBuffer &buffer, const char *what)
{
    if (buffer.intact())
        return true;
    linkFailedBecause(std::string("it shrank the buffer of ") + what + " (" + buffer.name() + ")");
    return false;
}

QString RemoteHostAdapter::renderRequestProblem(int &imageId) const
{
    for (auto it = m_refusedImages.cbegin(); it != m_refusedImages.cend(); ++it) {
        imageId = it.key();
        return QStringLiteral("image %1 was refused (%2)").arg(it.key()).arg(it.value());
    }
    for (auto it = m_refusedParameters.cbegin(); it != m_refusedParameters.cend(); ++it) {
        imageId = it.key();
        return QStringLiteral("the parameters of image %1 were refused (%2)").arg(it.key()).arg(it.value());
    }
    // The window sets parameters too, without the check of the host's.
    for (auto it = m_imageInfos.cbegin(); it != m_imageInfos.cend(); ++it) {
        const QString problem = HostRecordCheck::outputProblem(m_imageParameters.value(it.key()), it.value());
        if (!problem.isEmpty()) {
            imageId = it.key();
            return QStringLiteral("image %1 asks for %2").arg(it.key()).arg(problem);
        }
    }
    imageId = -1;
    return QString();
}

bool RemoteHostAdapter::peerFoundGone()
{
    if (m_peerGone)
        return true;
    const std::string failure = linkFailure();
    if (failure.empty() && isPeerAlive())
        return false;
    // Whatever became of the link, a plug-in whose process ended is said
    // to be gone, not the link to it failed; nor is a run asked to end (a
    // lock wait that the request ended leaves a queue failed).
    const bool linkFailed = isPeerAlive() && !m_exitRequested;
    if (linkFailed) {
        // What is said from now on, whatever else fails later.
        failLink(failure);
        m_linkFailed = true;
    }
    m_cancelled = true;
    setBroken();
    if (m_peerGone.exchange(true))
        return true;
    if (linkFailed)
        debugOutput(linkFailureLine().toStdString());
    return true;
}

QString RemoteHostAdapter::linkFailureLine() const
{
    return m_linkFailed ? tr("The link to the plug-in failed: %1.").arg(QString::fromStdString(linkFailure()))
                        : QString();
}

bool RemoteHostAdapter::linkDown()
{
    return m_peerGone || ((broken() || channelsFailed()) && peerFoundGone());
}

void RemoteHostAdapter::linkFailedBecause(const std::string &why)
{
    failLink(why);
    peerFoundGone();
}

void RemoteHostAdapter::endProcessNow()
{
    removeOwnSharedObjects();
    std::_Exit(0);
}

// The poll.

void RemoteHostAdapter::processClientMessage()
{
    const bool hadDeadline = m_deadlineMs.has_value();
    // Nothing is answered over a link that failed (a run asked to end goes
    // on answering: a lock wait that the request ended leaves a queue
    // failed).
    if (!m_peerGone && (m_exitRequested || !linkDown()) && checkForRequest(0)) {
        m_idleClock.restart();
        // A deadline lives until the next request after the one that set it.
        if (hadDeadline || !m_deadlineMs)
            m_deadlineMs.reset();
        return;
    }
    if (m_deadlineMs && m_deadline.hasExpired(*m_deadlineMs))
        endProcessNow();
    // A run the plug-in asked to end ends that way, whatever became of the
    // link meanwhile (a wait that the request ended leaves a queue failed).
    if (m_exitRequested)
        return;
    if (!m_peerGone && !broken() && !channelsFailed() && m_idleClock.elapsed() <= idleBeforePeerCheckMs)
        return;
    if (!peerFoundGone()) {
        m_idleClock.restart();
        return;
    }
    // The same end whatever the run was doing when the plug-in went or the
    // link to it failed; the box also says what happened to the link.
    m_pollTimer.stop();
    UserMessage message =
        UserMessage::make(QMessageBox::Critical, QApplication::activeWindow(), ProductInfo::productName(),
                          tr("An unexpected error has occurred.  The filter will now exit."));
    message.informativeText = linkFailureLine();
    showUserMessage(message);
    QCoreApplication::quit();
}

// Handlers.

void RemoteHostAdapter::onHostInfo(msgBase *message)
{
    m_hostInfo = hostInfoFrom(recordFrom<msgHostInfo>(message));
}

void RemoteHostAdapter::onImageInfo(msgBase *message)
{
    const ImageInfo info = imageInfoFrom(recordFrom<msgImageInfo>(message));
    const QString problem = HostRecordCheck::imageRecordProblem(info);
    if (!problem.isEmpty()) {
        debugOutput(QStringLiteral("An image record of the host was refused (id %1: %2).")
                        .arg(info.id)
                        .arg(problem)
                        .toStdString());
        // Nothing of an earlier record of the same image is used either:
        // the host no longer describes the image that way.
        m_imageInfos.remove(info.id);
        m_imageParameters.remove(info.id);
        m_renderSeeds.remove(info.id);
        m_refusedParameters.remove(info.id);
        m_refusedImages.insert(info.id, problem);
        m_lastRecordRefused = info.id;
        if (info.id == m_currentImageId)
            dropInputCache();
        return;
    }
    m_refusedImages.remove(info.id);
    m_lastRecordRefused.reset();
    m_imageInfos.insert(info.id, info);
    m_imageParameters.insert(info.id, FilterParameters());
    m_renderSeeds.insert(info.id, renderSeedOfNewImages);
    // The pixels cached for the current image belong to its old record.
    if (info.id == m_currentImageId)
        dropInputCache();
    setCurrentImage(info.id, false);
}

void RemoteHostAdapter::onShowUI(msgBase *)
{
    m_pollTimer.start(pollIntervalMs);
    // The image the host described last is the one it wants shown.
    if (m_lastRecordRefused && m_refusedImages.contains(*m_lastRecordRefused)) {
        debugOutput(QStringLiteral("The host's request to show the window was refused: image %1 was refused (%2).")
                        .arg(*m_lastRecordRefused)
                        .arg(m_refusedImages.value(*m_lastRecordRefused))
                        .toStdString());
        onCancel();
        return;
    }
    setCurrentImage(currentImageID(), true);
    if (!m_inputFailed)
        emit showUI();
}

void RemoteHostAdapter::onHideUI(msgBase *)
{
    emit hideUI();
}

void RemoteHostAdapter::onActivateWindow(msgBase *)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String("FilterWindow")) {
            widget->activateWindow();
            return;
        }
    }
}

void RemoteHostAdapter::onRenderRequested(msgBase *)
{
    m_pollTimer.start(pollIntervalMs);
    int imageId = -1;
    const QString problem = renderRequestProblem(imageId);
    if (!problem.isEmpty()) {
        debugOutput(QStringLiteral("The host's render request was refused: %1.").arg(problem).toStdString());
        const msgFinishedRendering record = makeFinishedRendering(imageId, BFResult::Failure);
        sendMessage(&record, sizeof record);
        return;
    }
    emit RenderFiles(imageIDs());
}

void RemoteHostAdapter::onExitRequested(msgBase *)
{
    // The host wants nothing more of this run: a render that took the
    // request in its waiting loop stops at its next look at the cancel,
    // sends no further tile and no report, and the event loop ends once it
    // has let go. Rendering on would keep the run going for as long as the
    // render takes.
    noteExitRequest();
}

void RemoteHostAdapter::onSetDeadline(msgBase *message)
{
    incomingChannel()->setMode(1);
    const std::int32_t seconds = recordFrom<msgSetDeadline>(message).seconds;
    if (seconds > 0) {
        m_deadline.start();
        m_deadlineMs = qint64(seconds) * 1000;
    } else {
        m_deadlineMs.reset();
    }
}

void RemoteHostAdapter::onGetFilterInfo(msgBase *)
{
    GeneralFilter *live = GeneralFilter::instance();
    const msgGetFilterInfoResponse reply =
        live ? makeFilterInfoResponse(live->DisplayName(), live->FullName(), live->HostOutputMode(),
                                      live->WindowTitle())
             : makeFilterInfoResponse(QString(), QString(), 0, QString());
    sendResponse(&reply, sizeof reply);
}

void RemoteHostAdapter::onCancelRequested(msgBase *)
{
    m_cancelled = true;
}

// Reports.

void RemoteHostAdapter::onOK()
{
    const msgOKReport record = emptyRecord<msgOKReport>(HostLinkSelector::OKReport);
    sendMessage(&record, sizeof record);
}

void RemoteHostAdapter::onCancel()
{
    const msgCancelReport record = emptyRecord<msgCancelReport>(HostLinkSelector::CancelReport);
    sendMessage(&record, sizeof record);
}

void RemoteHostAdapter::onFinishedRendering(int ImageID, int result)
{
    // A host that asked the run to end waits for no report, and may take
    // no tile any more (nor one that asks while the last tile waits). One
    // that is gone, or whose link failed, gets nothing more.
    if (m_exitRequested || peerFoundGone())
        return;
    // The last tile's answer may still be on its way: a plug-in that
    // refused it has cancelled the render, and one that never took it has
    // not got the whole image; neither is reported as done.
    const bool delivered = !m_outputPending || awaitOutputAcknowledgement();
    if (!delivered)
        debugOutput("The plug-in did not answer the last tile.");
    if (result == BFResult::Success && m_cancelled)
        result = BFResult::Cancelled;
    else if (result == BFResult::Success && !delivered)
        result = BFResult::Failure;
    const msgFinishedRendering record = makeFinishedRendering(ImageID, result);
    sendMessage(&record, sizeof record);
}

bool RemoteHostAdapter::isAborted()
{
    if (m_cancelled)
        return true;
    sendProgress(-1);
    return m_cancelled;
}

void RemoteHostAdapter::setProgress(double fraction)
{
    if (m_cancelled)
        return;
    sendProgress(std::int32_t(fraction * 1000.0));
}

void RemoteHostAdapter::setOverallProgress(double)
{
}

// The host's capabilities.

bool RemoteHostAdapter::supportsBatch()
{
    return m_hostInfo && m_hostInfo->flag(0);
}

bool RemoteHostAdapter::canOutputOnNewLayer()
{
    return m_hostInfo && m_hostInfo->flag(4);
}

bool RemoteHostAdapter::hostRenderFlag()
{
    return m_hostInfo && m_hostInfo->flag(8);
}

bool RemoteHostAdapter::suppressLastSettings()
{
    return m_hostInfo && m_hostInfo->flag(9);
}

void RemoteHostAdapter::foregroundColor(int &colourSpace, qint16 components[4])
{
    if (!m_hostInfo)
        return;
    colourSpace = ColourModeRGB;
    for (int i = 0; i < 4; ++i)
        components[i] = qint16(m_hostInfo->foreground[i]);
}

void RemoteHostAdapter::backgroundColor(int &colourSpace, qint16 components[4])
{
    if (!m_hostInfo)
        return;
    colourSpace = ColourModeRGB;
    for (int i = 0; i < 4; ++i)
        components[i] = qint16(m_hostInfo->background[i]);
}
