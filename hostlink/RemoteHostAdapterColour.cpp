// The remote host adapter's parameters (per image, through the host's buffers) and colour services.
#include "hostlink/RemoteHostAdapter.h"

#include "app/ColourDialog.h"
#include "hostlink/HostRecordCheck.h"
#include "hostlink/ParameterPayload.h"
#include "hostlink/RemoteHostAdapterInternal.h"
#include "platform/Debugger.h"
#include "platform/UserSettingsKeys.h"

#include <QMutexLocker>

#include <algorithm>
#include <climits>
#include <cstring>
#include <stdexcept>

using namespace RemoteHostAdapterDetail;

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
                QString problem = HostRecordCheck::parameterProblem(parameters);
                // The size they ask of the image they are for is known now:
                // the host hears at once that no render can give it.
                if (problem.isEmpty())
                    if (const ImageInfo *info = currentInfo())
                        problem = HostRecordCheck::outputProblem(parameters, *info);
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

// Colour services.

void RemoteHostAdapter::convertColor(int sourceSpace, const qint16 in[4], int targetSpace, qint16 out[4])
{
    if (sourceSpace == targetSpace) {
        std::copy(in, in + 4, out);
        return;
    }
    // A run that ends (asked to, the plug-in gone or the link to it
    // failed) converts nothing more: the colour stays as it was.
    const auto leaveAsItWas = [&] { std::copy(in, in + 4, out); };
    if (m_exitRequested || m_peerGone) {
        leaveAsItWas();
        return;
    }
    // Before the request lock, in every thread: the one lock order.
    const QMutexLocker colourLock(&m_colorMutex);
    const msgConvertColor request = makeConvertColor(sourceSpace, in, targetSpace);
    msgConvertColor reply;
    try {
        reply = requestExchange<msgConvertColor>(&request, sizeof request, HostLinkSelector::ConvertColor);
    } catch (const std::runtime_error &) {
        if (!m_exitRequested && !m_peerGone)
            throw;
        leaveAsItWas();
        return;
    }
    for (int i = 0; i < 4; ++i)
        out[i] = reply.components[i];
}

void RemoteHostAdapter::colorCorrectForDisplay(Image<unsigned char> &image, QPoint origin,
                                               unsigned char *destination)
{
    const Rect bounds = image.bounds();
    const int width = bounds.width();
    const int height = bounds.height();
    // A run that ends (asked to, the plug-in gone or the link to it failed)
    // corrects nothing more: the pixels stay as they were.
    if (width <= 0 || height <= 0 || m_exitRequested || m_peerGone)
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
    try {
        requestExchange<msgColorCorrectResponse>(&record, sizeof record, HostLinkSelector::ColorCorrectResponse);
    } catch (const std::runtime_error &) {
        if (!m_exitRequested && !m_peerGone)
            throw;
        return;
    }
    // A buffer the plug-in shrank fails the link: the run ends.
    if (!bufferStillIntact(*m_ccOutBuffer, "the colour correction") ||
        (destination && !bufferStillIntact(*m_ccInBuffer, "the colour correction")))
        return;
    if (destination)
        std::memcpy(destination, m_ccInBuffer->data(), std::size_t(resultBytes));
    else
        image.pixels.copyFrom(bounds, outView);
}

BFResult RemoteHostAdapter::pickColor(int &colourSpace, qint16 components[4])
{
    return pickColourWithDialog(colourSpace, components);
}
