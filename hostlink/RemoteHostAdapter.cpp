// The remote host adapter: connection, the plug-in's requests, image
// exchange, output tiles, colour services and reports.
#include "hostlink/RemoteHostAdapter.h"

#include "app/ColourDialog.h"
#include "app/DecodeLimits.h"
#include "app/UserMessage.h"
#include "filter/GeneralFilter.h"
#include "hostlink/HostRecordCheck.h"
#include "hostlink/ParameterPayload.h"
#include "image/ImageResize.h"
#include "platform/Debugger.h"
#include "platform/UserSettingsKeys.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMutexLocker>
#include <QThread>
#include <QWidget>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

const int fetchCellSize = 500;

namespace {

constexpr std::int32_t outDataSize = 2097152;
constexpr std::int32_t colourBufferSize = 3145728;
constexpr int pollIntervalMs = 100;
constexpr qint64 idleBeforePeerCheckMs = 3000;
constexpr int sendTimeoutMs = 10000;
constexpr int acknowledgementSliceMs = 1000;
// A reply is awaited in slices that ask whether the plug-in still lives; a
// live but silent plug-in is waited for without limit, with a line in the
// debug output every minute.
constexpr int replySliceMs = 1000;
constexpr int replyReportEveryMs = 60000;
constexpr int renderSeedOfNewImages = 10075;

PixelLayout maskLayout()
{
    return PixelLayout(ColourModeAny, 1, false);
}

std::int64_t paddedRowBytes(std::int64_t width, std::int64_t bytesPerPixel)
{
    return (width * bytesPerPixel + 3) / 4 * 4;
}

// Pixel operations never throw: what the link or the memory refuses becomes
// their result.
template <typename Body>
BFResult withoutExceptions(Body body)
{
    try {
        return body();
    } catch (const std::bad_alloc &) {
        return BFResult::OutOfMemory;
    } catch (const InterProcessException &e) {
        debugOutput(e.what());
        return BFResult::Failure;
    }
}

void fillOpaque(BFImageBuffer &mask)
{
    if (mask.bytesPerSample == 2) {
        Image<unsigned short> view(maskLayout(), mask);
        view.fill(32768);
    } else {
        Image<unsigned char> view(maskLayout(), mask);
        view.fill(255);
    }
}

bool samePixelSize(const BFImageBuffer &a, const BFImageBuffer &b)
{
    return a.bytesPerSample == b.bytesPerSample && a.samplesPerPixel == b.samplesPerPixel &&
           a.bytesPerPixel == b.bytesPerPixel;
}

// The 8-bit source of the pyramid, keeping the pixels it views alive for as
// long as the pyramid holds it.
ImagePyramid::LevelPointer viewKeepingAlive(const PixelLayout &layout,
                                           const boost::shared_ptr<BFImageBuffer> &pixels)
{
    return ImagePyramid::LevelPointer(new Image<unsigned char>(layout, *pixels),
                                      [pixels](Image<unsigned char> *view) { delete view; });
}

} // namespace

RemoteHostAdapter::RemoteHostAdapter(const QString &connectionName, quint32 clientPid)
    : ClientProxy(connectionName.toUtf8().toStdString(), clientPid), m_connectionName(connectionName),
      m_clientPid(clientPid)
{
    const std::string suffix = connectionName.toUtf8().toStdString();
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

template <typename Reply>
Reply RemoteHostAdapter::requestExchange(const void *request, int length, std::int32_t expectedSelector)
{
    if (broken())
        throw std::runtime_error("Coms are broken");
    ScopedLock lock(requestLock());
    if (!outgoingChannel()->sendRequest(request, length, sendTimeoutMs)) {
        setBroken();
        debugOutput("Unable to post message on outgoing channel.");
        throw std::runtime_error("Unable to post message on outgoing channel.");
    }
    alignas(8) unsigned char slot[slotBytes];
    int waited = 0;
    while (!outgoingChannel()->receiveResponse(slot, slotBytes, replySliceMs)) {
        if (peerFoundGone()) {
            debugOutput("The remote process is not running.");
            throw std::runtime_error("The remote process is not running.");
        }
        waited += replySliceMs;
        if (waited % replyReportEveryMs == 0)
            debugOutput("The remote process is running but is not responding.");
    }
    const Reply reply = recordFrom<Reply>(slot);
    if (reply.selector != expectedSelector)
        throw std::runtime_error("Unexpected selector received.");
    return reply;
}

void RemoteHostAdapter::sendMessage(const void *record, int length)
{
    // A plug-in found gone gets nothing more: the run ends through the poll.
    if (m_peerGone)
        return;
    if (broken())
        throw std::runtime_error("Coms are broken in sendMessage.");
    if (!outgoingChannel()->sendRequest(record, length, sendTimeoutMs)) {
        if (peerFoundGone())
            return;
        setBroken();
        debugOutput("Unable to send message on outgoing channel.");
        throw std::runtime_error("Unable to send message on outgoing channel.");
    }
}

void RemoteHostAdapter::sendProgress(std::int32_t thousandths)
{
    if (broken())
        throw std::runtime_error("Coms are broken");
    const msgProgress record = makeProgress(thousandths);
    // A full queue drops the record: the render never waits for the plug-in.
    outgoingChannel()->sendRequest(&record, sizeof record, 0);
}

bool RemoteHostAdapter::bufferStillIntact(const IPCMemoryBuffer &buffer, const char *what)
{
    if (buffer.intact())
        return true;
    if (!m_sharedDataLost)
        debugOutput(std::string("The plug-in shrank the buffer of ") + what + " (" + buffer.name() +
                    "): the request failed.");
    m_sharedDataLost = true;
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
    imageId = -1;
    return QString();
}

bool RemoteHostAdapter::peerFoundGone()
{
    if (!m_peerGone && !m_sharedDataLost && !channelsFailed() && isPeerAlive())
        return false;
    if (!m_peerGone && isPeerAlive())
        debugOutput("The link to the plug-in failed: a queue or buffer it shares was shrunk, or its lock held "
                    "too long.");
    m_peerGone = true;
    m_cancelled = true;
    setBroken();
    return true;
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
    if (!m_peerGone && checkForRequest(0)) {
        m_idleClock.restart();
        // A deadline lives until the next request after the one that set it.
        if (hadDeadline || !m_deadlineMs)
            m_deadlineMs.reset();
        return;
    }
    if (m_deadlineMs && m_deadline.hasExpired(*m_deadlineMs))
        endProcessNow();
    if (!m_peerGone && !m_sharedDataLost && !channelsFailed() && m_idleClock.elapsed() <= idleBeforePeerCheckMs)
        return;
    if (!peerFoundGone()) {
        m_idleClock.restart();
        return;
    }
    m_pollTimer.stop();
    showProductMessage(QMessageBox::Critical, QApplication::activeWindow(),
                       tr("An unexpected error has occurred.  The filter will now exit."));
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

void RemoteHostAdapter::onSetParameters(msgBase *message)
{
    const std::string name = bufferNameOf(recordFrom<msgSetParameters>(message));
    bool refused = true;
    if (!isValidHostBufferName(name)) {
        debugOutput("The host named a parameter buffer that cannot be a name: it was not read.");
    } else {
        try {
            IPCMemoryBuffer buffer(false);
            buffer.setName(name);
            buffer.createOrOpen();
            const std::vector<unsigned char> payload(buffer.data(), buffer.data() + buffer.size());
            if (bufferStillIntact(buffer, "the parameters")) {
                const FilterParameters parameters = readParameterPayload(payload);
                const QString problem = HostRecordCheck::parameterProblem(parameters);
                if (problem.isEmpty()) {
                    setParameters(currentImageID(), parameters);
                    m_refusedParameters.remove(currentImageID());
                    refused = false;
                } else {
                    debugOutput(QStringLiteral("The host's parameters for image %1 cannot be used: %2")
                                    .arg(currentImageID())
                                    .arg(problem)
                                    .toStdString());
                    m_refusedParameters.insert(currentImageID(), problem);
                }
            }
        } catch (const InterProcessException &e) {
            debugOutput(std::string("The host's parameter buffer could not be read: ") + e.what());
        }
    }
    // The host waits for the answer whatever became of its buffer; -1 tells
    // it that its parameters were not taken.
    msgSetParametersResponse reply = emptyRecord<msgSetParametersResponse>(HostLinkSelector::SetParametersResponse);
    if (refused)
        reply.value = -1;
    sendResponse(&reply, sizeof reply);
}

namespace {

// The current image's parameters as the host gets them: with the user's
// choice of a new layer for the result.
std::vector<unsigned char> parametersForHost(FilterParameters parameters)
{
    parameters.setValue(ParameterKey::CreateNewLayer,
                        UserSettingsKeys::read(UserSettingsKeys::OutputOnNewLayer).toBool());
    return writeParameterPayload(parameters);
}

} // namespace

void RemoteHostAdapter::onGetParameters(msgBase *message)
{
    const std::string name = bufferNameOf(recordFrom<msgGetParameters>(message));
    msgGetParametersResponse reply = emptyRecord<msgGetParametersResponse>(HostLinkSelector::GetParametersResponse);
    // -1 unless the payload is really in the buffer.
    reply.value = -1;
    if (!isValidHostBufferName(name)) {
        debugOutput("The host named a parameter buffer that cannot be a name: nothing was written.");
    } else {
        try {
            IPCMemoryBuffer buffer(false);
            buffer.setName(name);
            buffer.createOrOpen();
            const std::vector<unsigned char> payload = parametersForHost(parameters(currentImageID()));
            if (payload.size() <= std::size_t(buffer.size())) {
                if (!payload.empty())
                    std::memcpy(buffer.data(), payload.data(), payload.size());
                if (bufferStillIntact(buffer, "the parameters"))
                    reply.value = 0;
            } else {
                debugOutput("The host's parameter buffer is too small for the parameters: nothing was written.");
            }
        } catch (const InterProcessException &e) {
            debugOutput(std::string("The host's parameter buffer could not be written: ") + e.what());
        }
    }
    sendResponse(&reply, sizeof reply);
}

void RemoteHostAdapter::onGetParametersSize(msgBase *)
{
    msgGetParametersSizeResponse reply =
        emptyRecord<msgGetParametersSizeResponse>(HostLinkSelector::GetParametersSizeResponse);
    reply.byteCount = std::int32_t(parametersForHost(parameters(currentImageID())).size());
    sendResponse(&reply, sizeof reply);
}

void RemoteHostAdapter::onOutputPixelsDone(msgBase *message)
{
    if (recordFrom<msgOutputPixelsDone>(message).status != 0)
        m_cancelled = true;
    m_outputPending = false;
    m_outputUnanswered = false;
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
    emit exitApplication();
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

// The pyramid.

void RemoteHostAdapter::BuildImagePyramid()
{
    m_pyramid.clear();
    try {
        if (!m_input8Bit)
            return;
        const ImagePyramid::LevelPointer source = viewKeepingAlive(pixelLayout({}), m_input8Bit);
        ImagePyramid::LevelPointer mask;
        if (hasMask()) {
            mask.reset(new Image<unsigned char>(maskLayout(), maskBounds()));
            const BFResult read = readMaskPixels(maskBounds(), mask->pixels);
            if (read != BFResult::Success)
                throw read;
        }
        const BFResult built = m_pyramid.build(source, mask);
        if (built != BFResult::Success)
            throw built;
    } catch (...) {
        // The preview works without a pyramid; nothing is reported.
        m_pyramid.clear();
    }
}

void RemoteHostAdapter::DestroyImagePyramid()
{
    m_pyramid.clear();
}

void RemoteHostAdapter::PyramidCompleted()
{
    emit ImagePyramidDone();
}

void RemoteHostAdapter::requestCancel()
{
    DestroyImagePyramid();
    onCancel();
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

// The images the plug-in described.

const ImageInfo *RemoteHostAdapter::currentInfo() const
{
    const auto it = m_imageInfos.constFind(m_currentImageId);
    return it == m_imageInfos.cend() ? nullptr : &it.value();
}

int RemoteHostAdapter::bytesPerChannel()
{
    const ImageInfo *info = currentInfo();
    return info ? info->bytesPerChannel : 0;
}

Rect RemoteHostAdapter::imageBounds()
{
    const ImageInfo *info = currentInfo();
    return info ? info->imageBounds : Rect();
}

Rect RemoteHostAdapter::filterBounds()
{
    const ImageInfo *info = currentInfo();
    return info ? info->filterBounds : Rect();
}

Rect RemoteHostAdapter::maskBounds()
{
    const ImageInfo *info = currentInfo();
    return info ? info->maskBounds : Rect();
}

QString RemoteHostAdapter::currentImageName()
{
    const ImageInfo *info = currentInfo();
    return info ? info->name : QString();
}

bool RemoteHostAdapter::hasMask()
{
    const ImageInfo *info = currentInfo();
    return info && info->hasMask;
}

PixelLayout RemoteHostAdapter::pixelLayout(boost::shared_ptr<BFImageBuffer>)
{
    const ImageInfo *info = currentInfo();
    if (!info)
        return PixelLayout(ColourModeAny, 0, false);
    return PixelLayout(info->colourMode, info->colourChannels, info->hasAlpha != 0);
}

bool RemoteHostAdapter::currentImageFlag()
{
    const ImageInfo *info = currentInfo();
    return info && info->imageFlag != 0;
}

bool RemoteHostAdapter::hasMultipleImages()
{
    return m_imageParameters.size() > 1;
}

int RemoteHostAdapter::imageCount()
{
    return m_imageParameters.size();
}

int RemoteHostAdapter::currentImageID()
{
    return m_currentImageId;
}

QList<int> RemoteHostAdapter::imageIDs()
{
    return m_imageInfos.keys();
}

QString RemoteHostAdapter::imageName(int imageID)
{
    const auto it = m_imageInfos.constFind(imageID);
    return it == m_imageInfos.cend() ? QString() : it->name;
}

int RemoteHostAdapter::renderSeed(int imageID)
{
    return m_renderSeeds.value(imageID, 0);
}

void RemoteHostAdapter::setParameters(int imageID, const FilterParameters &parameters)
{
    if (m_imageInfos.contains(imageID))
        m_imageParameters.insert(imageID, parameters);
}

FilterParameters RemoteHostAdapter::parameters(int imageID)
{
    const auto it = m_imageParameters.constFind(imageID);
    return it == m_imageParameters.cend() ? FilterParameters() : it.value();
}

bool RemoteHostAdapter::setCurrentImage(int imageID, bool load)
{
    if (!m_imageParameters.contains(imageID))
        return false;
    if (imageID != m_currentImageId) {
        m_currentImageId = imageID;
        dropInputCache();
        emit currentImageChanged(imageID);
    }
    if (load) {
        make8BitInput();
        if (!m_inputFailed)
            BuildImagePyramid();
    }
    return true;
}

void RemoteHostAdapter::removeImages(const QList<int> &imageIDs)
{
    if (!m_hostInfo || !m_hostInfo->flag(6))
        return;
    QList<int> removed;
    for (const int id : imageIDs) {
        if (!m_imageInfos.contains(id))
            continue;
        m_imageInfos.remove(id);
        m_imageParameters.remove(id);
        m_renderSeeds.remove(id);
        removed.append(id);
    }
    if (!removed.isEmpty())
        emit FilesRemoved(removed);
}

void RemoteHostAdapter::addFiles(QStringList)
{
}

boost::shared_ptr<BFImageBuffer> RemoteHostAdapter::openImage(int, PixelLayout &)
{
    return {};
}

void RemoteHostAdapter::prepareOutputBuffer(const QSize &)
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

// Colour services.

void RemoteHostAdapter::convertColor(int sourceSpace, const qint16 in[4], int targetSpace, qint16 out[4])
{
    if (sourceSpace == targetSpace) {
        std::copy(in, in + 4, out);
        return;
    }
    // Before the request lock, in every thread: the one lock order.
    const QMutexLocker colourLock(&m_colorMutex);
    const msgConvertColor request = makeConvertColor(sourceSpace, in, targetSpace);
    const msgConvertColor reply = requestExchange<msgConvertColor>(&request, sizeof request,
                                                                   HostLinkSelector::ConvertColor);
    for (int i = 0; i < 4; ++i)
        out[i] = reply.components[i];
}

void RemoteHostAdapter::colorCorrectForDisplay(Image<unsigned char> &image, QPoint origin,
                                               unsigned char *destination)
{
    const Rect bounds = image.bounds();
    const int width = bounds.width();
    const int height = bounds.height();
    if (width <= 0 || height <= 0)
        return;
    const BFImageBuffer &pixels = image.pixels;
    const std::int64_t paddedRow = paddedRowBytes(width, pixels.bytesPerPixel);
    const std::int64_t sourceBytes = paddedRow * height;
    const std::int64_t resultBytes = std::int64_t(width) * 4 * height;
    if (sourceBytes > INT32_MAX - 4 || resultBytes > INT32_MAX - 4)
        throw std::runtime_error("The image is too large for the host's colour correction.");

    ColorCorrectRequest request;
    request.area.left = origin.x() > 0 ? origin.x() : 0;
    request.area.top = origin.y() > 0 ? origin.y() : 0;
    request.area.right = request.area.left + width;
    request.area.bottom = request.area.top + height;
    request.outRecreated = m_ccOutBuffer->ensureSize(std::int32_t(sourceBytes));
    request.rowBytes = std::int32_t(paddedRow);
    request.bytesPerSample = pixels.bytesPerSample;
    request.samplesPerPixel = pixels.samplesPerPixel;
    request.bytesPerPixel = pixels.bytesPerPixel;
    request.layout = image.layout;
    request.outBufferName = m_ccOutBuffer->name();
    // The source goes out in rows of the padded length, whatever the image's
    // own row pitch is.
    BFImageBuffer outView(m_ccOutBuffer->data(), int(paddedRow), pixels.bytesPerSample, pixels.samplesPerPixel,
                          bounds);
    outView.copyFrom(bounds, pixels);
    request.inPlace = destination == nullptr;
    if (destination) {
        request.inRecreated = m_ccInBuffer->ensureSize(std::int32_t(resultBytes));
        request.inBufferName = m_ccInBuffer->name();
    }
    const msgColorCorrect record = makeColorCorrect(request);
    requestExchange<msgColorCorrectResponse>(&record, sizeof record, HostLinkSelector::ColorCorrectResponse);
    if (!bufferStillIntact(*m_ccOutBuffer, "the colour correction") ||
        (destination && !bufferStillIntact(*m_ccInBuffer, "the colour correction")))
        throw std::runtime_error("The host's colour correction failed.");
    if (destination)
        std::memcpy(destination, m_ccInBuffer->data(), std::size_t(resultBytes));
    else
        image.pixels.copyFrom(bounds, outView);
}

BFResult RemoteHostAdapter::pickColor(int &colourSpace, qint16 components[4])
{
    return pickColourWithDialog(colourSpace, components);
}

// Image exchange.

void RemoteHostAdapter::dropInputCache()
{
    m_inputImage.reset();
    m_input8Bit.reset();
    m_fetchFailed = false;
}

BFResult RemoteHostAdapter::failedInputResult() const
{
    return m_fetchFailed ? BFResult(m_fetchFailure) : BFResult(BFResult::Failure);
}

int RemoteHostAdapter::readInputStrips(BFImageBuffer &destination, int mode)
{
    const std::int64_t bufferBytes = std::int64_t(fetchCellSize) * destination.rowBytes;
    if (bufferBytes > INT32_MAX - 4)
        return BFResult::Failure;
    const std::vector<Rect> cells = Rect::splitIntoCells(destination.bounds, fetchCellSize);
    if (cells.empty())
        return BFResult::Success;
    IPCMemoryBuffer bulk("In", m_connectionName.toUtf8().toStdString(), std::int32_t(bufferBytes), true);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const Rect &cell = cells[i];
        const msgReadScaledInputPixels request =
            makeReadScaledInputPixels(cell, mode, i == 0, destination.rowBytes, destination.bytesPerSample,
                                      destination.samplesPerPixel, bulk.name());
        msgReadScaledInputPixelsResponse reply;
        try {
            reply = requestExchange<msgReadScaledInputPixelsResponse>(
                &request, sizeof request, HostLinkSelector::ReadScaledInputPixelsResponse);
        } catch (const std::runtime_error &e) {
            debugOutput(std::string("The host's pixels could not be fetched: ") + e.what());
            return BFResult::Failure;
        }
        if (reply.result == -128) {
            QTimer::singleShot(0, this, &RemoteHostAdapter::requestCancel);
            return BFResult::Cancelled;
        }
        if (reply.result != 0)
            return BFResult::Failure;
        if (!bufferStillIntact(bulk, "the image's pixels"))
            return BFResult::Failure;
        const BFImageBuffer cellPixels(bulk.data(), destination.rowBytes, destination.bytesPerSample,
                                       destination.samplesPerPixel, cell);
        destination.copyFrom(cell, cellPixels);
        // Shrunk during the copy: zeros came in place of the pixels.
        if (!bufferStillIntact(bulk, "the image's pixels"))
            return BFResult::Failure;
    }
    return BFResult::Success;
}

void RemoteHostAdapter::loadInput()
{
    if (m_inputImage || m_fetchFailed || !currentInfo())
        return;
    m_inputFailed = false;
    boost::shared_ptr<BFImageBuffer> input(
        new BFImageBuffer(imageBounds(), bytesPerChannel(), pixelLayout({}).totalChannels));
    const int result = readInputStrips(*input, 1);
    if (result == BFResult::Success) {
        m_inputImage = input;
        return;
    }
    // A half-filled image is never served: reads answer the failure until
    // the current image changes.
    m_inputFailed = true;
    m_fetchFailed = true;
    m_fetchFailure = result == BFResult::Cancelled ? int(BFResult::Cancelled) : int(BFResult::Failure);
}

void RemoteHostAdapter::make8BitInput()
{
    if (m_input8Bit)
        return;
    loadInput();
    if (!m_inputImage)
        return;
    if (m_inputImage->bytesPerSample == 1) {
        m_input8Bit = m_inputImage;
    } else if (m_inputImage->bytesPerSample == 2) {
        boost::shared_ptr<BFImageBuffer> eight(
            new BFImageBuffer(m_inputImage->bounds, 1, m_inputImage->samplesPerPixel));
        const PixelLayout layout = pixelLayout({});
        Image<unsigned char> to(layout, *eight);
        to.copyFrom16Bit(Image<unsigned short>(layout, *m_inputImage));
        m_input8Bit = eight;
    }
}

BFResult RemoteHostAdapter::readInputPixels(BFImageBuffer &destination)
{
    return withoutExceptions([&]() -> BFResult {
        loadInput();
        if (!m_inputImage)
            return failedInputResult();
        if (destination.bytesPerSample == m_inputImage->bytesPerSample) {
            if (&destination == m_inputImage.get())
                return readInputStrips(destination, 1);
            if (!samePixelSize(destination, *m_inputImage))
                return BFResult::Failure;
            destination.copyFrom(destination.bounds, *m_inputImage);
            return BFResult::Success;
        }
        if (destination.bytesPerSample == 1) {
            make8BitInput();
            if (!m_input8Bit || !samePixelSize(destination, *m_input8Bit))
                return BFResult::Failure;
            destination.copyFrom(destination.bounds, *m_input8Bit);
            return BFResult::Success;
        }
        return BFResult::Failure;
    });
}

BFResult RemoteHostAdapter::readScaledInputPixels(BFImageBuffer &destination, const QSize &size)
{
    return withoutExceptions([&]() -> BFResult {
        const Rect target(0, 0, size.width(), size.height());
        const Rect bounds = imageBounds();
        if (bounds.width() == size.width() && bounds.height() == size.height())
            return readInputPixels(destination);
        loadInput();
        if (!m_inputImage)
            return failedInputResult();
        boost::shared_ptr<BFImageBuffer> source;
        int bytes = 0;
        if (destination.bytesPerSample == m_inputImage->bytesPerSample) {
            source = m_inputImage;
            bytes = bytesPerChannel();
        } else if (destination.bytesPerSample == 1) {
            make8BitInput();
            source = m_input8Bit;
            bytes = 1;
        }
        if (!source || source->samplesPerPixel != destination.samplesPerPixel)
            return BFResult::Failure;
        ImageResize::scaleInTiles(destination, *source, bytes, pixelLayout({}), bounds, target, 1,
                                  QThread::idealThreadCount());
        return BFResult::Success;
    });
}

BFResult RemoteHostAdapter::readScaledPreviewPixels(Image<unsigned char> &destination, const QSize &size,
                                                    bool usePyramid)
{
    if (destination.bounds().isEmpty())
        return BFResult::Success;
    const Rect target(0, 0, size.width(), size.height());
    if (usePyramid && m_pyramid.currentLevel() != 0) {
        const ImagePyramid::LevelPointer level = m_pyramid.levelFor(target);
        if (level && level->pixels.samplesPerPixel == destination.pixels.samplesPerPixel) {
            return withoutExceptions([&]() -> BFResult {
                ImageResize::scaleInTiles(destination.pixels, level->pixels, 1, pixelLayout({}), level->bounds(),
                                          target, 1, QThread::idealThreadCount());
                return BFResult::Success;
            });
        }
    }
    return readScaledInputPixels(destination.pixels, size);
}

void RemoteHostAdapter::loadMask()
{
    if (m_maskImage || !currentInfo())
        return;
    m_maskImage.reset(new BFImageBuffer(maskBounds(), bytesPerChannel(), 1));
    BFImageBuffer &mask = *m_maskImage;
    const std::int64_t bufferBytes = std::int64_t(fetchCellSize) * mask.rowBytes;
    const std::vector<Rect> cells = Rect::splitIntoCells(mask.bounds, fetchCellSize);
    if (cells.empty())
        return;
    if (bufferBytes > INT32_MAX - 4) {
        fillOpaque(mask);
        return;
    }
    IPCMemoryBuffer bulk("MaskBuffer", m_connectionName.toUtf8().toStdString(), std::int32_t(bufferBytes), true);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const Rect &cell = cells[i];
        const msgReadScaledMaskPixels request = makeReadScaledMaskPixels(
            cell, i == 0, mask.rowBytes, mask.bytesPerSample, 1, bulk.name());
        msgReadScaledMaskPixelsResponse reply;
        try {
            reply = requestExchange<msgReadScaledMaskPixelsResponse>(&request, sizeof request,
                                                                     HostLinkSelector::ReadScaledMaskPixelsResponse);
        } catch (const std::runtime_error &e) {
            // As for a host without a mask: everything is selected.
            debugOutput(std::string("The host's mask could not be fetched; the whole image is used: ") + e.what());
            fillOpaque(mask);
            return;
        }
        if ((reply.maskPresent & 0xff) == 0) {
            fillOpaque(mask);
            return;
        }
        const BFImageBuffer cellPixels(bulk.data(), mask.rowBytes, mask.bytesPerSample, 1, cell);
        if (bufferStillIntact(bulk, "the mask"))
            mask.copyFrom(cell, cellPixels);
        if (!bufferStillIntact(bulk, "the mask")) {
            fillOpaque(mask);
            return;
        }
    }
}

BFResult RemoteHostAdapter::readMaskPixels(const Rect &area, BFImageBuffer &destination)
{
    return withoutExceptions([&]() -> BFResult {
        loadMask();
        if (!m_maskImage)
            return BFResult::Failure;
        const BFImageBuffer &mask = *m_maskImage;
        if (destination.bytesPerPixel == mask.bytesPerPixel) {
            destination.copyFrom(area.intersected(mask.bounds), mask);
            return BFResult::Success;
        }
        if (bytesPerChannel() == 2 && mask.bytesPerSample == 2 && destination.bytesPerSample == 1 &&
            destination.samplesPerPixel == 1) {
            Image<unsigned char> to(maskLayout(), destination);
            to.copyFrom16Bit(Image<unsigned short>(maskLayout(), mask));
            return BFResult::Success;
        }
        return BFResult::Failure;
    });
}

BFResult RemoteHostAdapter::readScaledMaskPixels(Image<unsigned char> &destination, const QSize &size)
{
    return withoutExceptions([&]() -> BFResult {
        if (destination.bounds().isEmpty())
            return BFResult::Success;
        if (destination.pixels.bytesPerPixel != 1)
            return BFResult::Failure;
        const Rect target(0, 0, size.width(), size.height());
        const Rect bounds = imageBounds();
        destination.fill(0);
        loadMask();
        if (!m_maskImage)
            return BFResult::Failure;
        if (bounds.width() <= 0)
            return BFResult::Success;
        const double factor = double(size.width()) / double(bounds.width());
        const Rect scaledMask = maskBounds().scaled(factor).intersected(target);
        if (scaledMask.width() < 10 || scaledMask.height() < 10)
            return BFResult::Success;
        Image<unsigned char> scaled(maskLayout(), scaledMask);
        const BFImageBuffer &mask = *m_maskImage;
        if (mask.bytesPerSample == 1) {
            const Image<unsigned char> source(maskLayout(), mask);
            scaled.resample(source, bounds, target, 1);
        } else {
            Image<unsigned char> source(maskLayout(), mask.bounds);
            source.copyFrom16Bit(Image<unsigned short>(maskLayout(), mask));
            scaled.resample(source, bounds, target, 1);
        }
        destination.pixels.copyFrom(scaledMask, scaled.pixels);
        return BFResult::Success;
    });
}

// Output tiles.

bool RemoteHostAdapter::awaitOutputAcknowledgement()
{
    if (m_outputPending && m_outputUnanswered)
        return false;
    QElapsedTimer waiting;
    waiting.start();
    while (m_outputPending) {
        checkForRequest(std::min(acknowledgementSliceMs, m_acknowledgementPatienceMs));
        if (!m_outputPending)
            break;
        if (peerFoundGone())
            return false;
        if (waiting.elapsed() > m_acknowledgementPatienceMs) {
            m_outputUnanswered = true;
            return false;
        }
    }
    return true;
}

BFResult RemoteHostAdapter::writeOutputPixels(const BFImageBuffer &source)
{
    if (m_cancelled)
        return BFResult::Success;
    checkForRequest(0);
    // A cancel that was waiting in the queue stops this tile too; one that
    // comes with the acknowledgement the tile waits for lets it go.
    if (m_cancelled)
        return BFResult::Success;
    if (!awaitOutputAcknowledgement())
        return peerFoundGone() ? BFResult::Success : BFResult::Failure;

    const Rect &tile = source.bounds;
    const std::int64_t paddedRow = paddedRowBytes(tile.width(), source.bytesPerPixel);
    const std::int64_t bytes = paddedRow * std::max(tile.height(), 0);
    if (bytes > INT32_MAX - 4)
        return BFResult::Failure;
    bool recreated = false;
    try {
        recreated = m_outDataBuffer->ensureSize(std::int32_t(bytes));
    } catch (const InterProcessException &e) {
        debugOutput(std::string("No output buffer for the tile: ") + e.what());
        return BFResult::Failure;
    }
    const msgWriteOutputPixels record =
        makeWriteOutputPixels(tile, std::int32_t(paddedRow), source.bytesPerSample, source.samplesPerPixel,
                              pixelLayout({}), m_outDataBuffer->name(), recreated);
    if (bytes > 0) {
        BFImageBuffer out(m_outDataBuffer->data(), int(paddedRow), source.bytesPerSample, source.samplesPerPixel,
                          tile);
        out.copyFrom(tile, source);
    }
    if (!bufferStillIntact(*m_outDataBuffer, "the output tile"))
        return BFResult::Failure;
    m_outputPending = true;
    try {
        sendMessage(&record, sizeof record);
    } catch (const std::runtime_error &) {
        return BFResult::Failure;
    }
    return BFResult::Success;
}
