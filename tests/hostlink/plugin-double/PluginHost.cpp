// The plug-in's service of the program's requests.
#include "plugin-double/PluginHost.h"

#include <algorithm>
#include <cstring>

namespace {

template <typename Record>
Record answerTo(std::int32_t selector)
{
    return emptyRecord<Record>(selector);
}

} // namespace

// Only keeps the reference to side, which must outlive this object; no thread runs until start().
PluginHost::PluginHost(PluginSide &side) : m_side(side) {}

PluginHost::~PluginHost()
{
    // Destroying a std::thread that is still joinable ends the process, and this one works on the
    // members, so it is joined before they go.
    stop();
}

void PluginHost::start()
{
    // Cleared before the thread is made: after an earlier stop() the flag is still set, and the
    // new loop would end at once.
    m_stop = false;
    m_thread = std::thread([this] {
        while (!m_stop)
            serveOne(20);
    });
}

// Joins only a thread that was started, so it may come without start() or twice. It must not be
// called from a callback that runs on the serving thread, since a thread cannot join itself.
void PluginHost::stop()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

PluginHost::Seen PluginHost::seen() const
{
    // The copy is made under the lock, so the caller holds one consistent moment while serving
    // goes on.
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_seen;
}

// Keeps the first text and drops later ones. It takes m_mutex, which is not recursive, so the
// caller must not hold that lock.
void PluginHost::problem(const std::string &what)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_seen.problem.empty())
        m_seen.problem = what;
}

// Buffers stay open between records, keyed by name and used without a lock by the serving code.
// The reference survives the adding of other names, as std::map does not move its values, but not
// a later call for the same name with again set.
IPCMemoryBuffer &PluginHost::opened(const std::string &name, bool again)
{
    std::unique_ptr<IPCMemoryBuffer> &buffer = m_buffers[name];
    if (!buffer || again) {
        buffer.reset(new IPCMemoryBuffer(false));
        buffer->setName(name);
        buffer->createOrOpen();
    }
    return *buffer;
}

// True says that a record was taken, not that it was answered: what went wrong while serving it
// goes to m_seen.problem.
bool PluginHost::serveOne(int timeoutMs)
{
    alignas(8) unsigned char slot[hostLinkSlotBytes];
    if (!m_side.receiveProgramRequest(slot, int(sizeof slot), timeoutMs))
        return false;
    const std::int32_t selector = recordFrom<msgBase>(slot).selector;
    {
        // Noted before serving, so that a record whose serving throws is listed too. The lock ends
        // with this block because the cases below take it again.
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_seen.selectors.push_back(selector);
    }
    // On the thread of start() an escaping exception would end the process. Here it becomes the
    // problem text, and the program gets no answer if the throw came before the reply.
    try {
        switch (selector) {
        case HostLinkSelector::ReadScaledInputPixels:
            serveCell(slot);
            break;
        case HostLinkSelector::ReadScaledMaskPixels:
            serveMask(slot);
            break;
        case HostLinkSelector::WriteOutputPixels:
            takeTile(slot);
            break;
        case HostLinkSelector::ConvertColor:
            serveConversion(slot);
            break;
        case HostLinkSelector::ColorCorrect:
            serveCorrection(slot);
            break;
        // Progress, the two reports and FinishedRendering are recorded only; nothing is sent back
        // for them.
        case HostLinkSelector::Progress: {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_seen.progress.push_back(recordFrom<msgProgress>(slot));
            break;
        }
        case HostLinkSelector::OKReport:
        case HostLinkSelector::CancelReport: {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_seen.reports.push_back(selector);
            break;
        }
        case HostLinkSelector::FinishedRendering: {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_seen.finished.push_back(recordFrom<msgFinishedRendering>(slot));
            break;
        }
        default:
            problem("the program sent selector " + std::to_string(selector));
        }
    } catch (const std::exception &e) {
        problem(std::string("serving selector ") + std::to_string(selector) + ": " + e.what());
    }
    return true;
}

// Rows of rect between a buffer of the host's and a cell laid out from the
// start of a shared buffer with rowBytes.
namespace {

bool fits(const IPCMemoryBuffer &shared, const Rect &rect, std::int32_t rowBytes, int bytesPerPixel)
{
    if (rect.isEmpty())
        return true;
    // The last row needs its pixels but no padding: 10 by 3 pixels of 4 bytes with rowBytes 64
    // take 2 * 64 + 40 = 168 bytes, not 192. The sum is made in 64 bits because the product can
    // pass 32.
    const std::int64_t need = std::int64_t(rect.height() - 1) * rowBytes + std::int64_t(rect.width()) * bytesPerPixel;
    return rowBytes >= rect.width() * bytesPerPixel && need <= shared.size();
}

} // namespace

void PluginHost::serveCell(const unsigned char *slot)
{
    const msgReadScaledInputPixels r = recordFrom<msgReadScaledInputPixels>(slot);
    int index = 0;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // The index counts every cell request, including those that answerCell then leaves
        // unanswered.
        index = int(m_seen.cells.size());
        m_seen.cells.push_back(r);
    }
    if (answerCell && !answerCell(index))
        return;
    msgReadScaledInputPixelsResponse reply =
        answerTo<msgReadScaledInputPixelsResponse>(HostLinkSelector::ReadScaledInputPixelsResponse);
    reply.result = cellResult ? cellResult(index) : 0;
    const Rect cell = rectFrom(r.cell);
    // With a result other than 0 the reply goes out alone: the buffer is neither opened nor
    // written.
    if (reply.result == 0) {
        const std::string name = stringFromField(r.bufferName, sizeof r.bufferName);
        IPCMemoryBuffer &shared = opened(name, r.first != 0);
        if (r.first) {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_seen.cellBufferSizes.push_back(shared.size());
        }
        const int bytesPerPixel = r.bytesPerSample * r.samplesPerPixel;
        // The copy needs the same sample format on both sides, the cell within the image and room
        // in the shared buffer. m_input is tested first, as the other tests read through it.
        if (!m_input || m_input->bytesPerSample != r.bytesPerSample || m_input->samplesPerPixel != r.samplesPerPixel ||
            !cell.isInside(m_input->bounds) || !fits(shared, cell, r.rowBytes, bytesPerPixel)) {
            problem("a cell that the host cannot serve");
            reply.result = -1;
        } else {
            // The view has the cell as its bounds, so the same image coordinates serve for source
            // and target.
            BFImageBuffer view(shared.data(), r.rowBytes, r.bytesPerSample, r.samplesPerPixel, cell);
            view.copyFrom(cell, *m_input);
            if (onCellWritten)
                onCellWritten(index, name);
        }
    }
    m_side.answerProgram(&reply, sizeof reply);
}

void PluginHost::serveMask(const unsigned char *slot)
{
    const msgReadScaledMaskPixels r = recordFrom<msgReadScaledMaskPixels>(slot);
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_seen.maskCells.push_back(r);
    }
    // maskPresent is set to 1 only after the mask's pixels were copied; on the other paths it
    // keeps the value of the empty record, and the reply still goes out.
    msgReadScaledMaskPixelsResponse reply = answerTo<msgReadScaledMaskPixelsResponse>(maskAnswerSelector);
    const Rect cell = rectFrom(r.cell);
    if (m_mask) {
        const std::string name = stringFromField(r.bufferName, sizeof r.bufferName);
        IPCMemoryBuffer &shared = opened(name, r.first != 0);
        if (m_mask->bytesPerSample != r.bytesPerSample || !cell.isInside(m_mask->bounds) ||
            !fits(shared, cell, r.rowBytes, r.bytesPerSample)) {
            problem("a mask cell that the host cannot serve");
        } else {
            BFImageBuffer view(shared.data(), r.rowBytes, r.bytesPerSample, 1, cell);
            view.copyFrom(cell, *m_mask);
            reply.maskPresent = 1;
        }
    }
    m_side.answerProgram(&reply, sizeof reply);
}

void PluginHost::takeTile(const unsigned char *slot)
{
    const msgWriteOutputPixels r = recordFrom<msgWriteOutputPixels>(slot);
    int index = 0;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // The tile is appended only after its copy. The index is still its place in the list, as
        // no other code adds tiles.
        index = int(m_seen.tiles.size());
    }
    const std::string name = stringFromField(r.bufferName, sizeof r.bufferName);
    // A buffer made again has a new name, which the record says; the flag
    // says so too.
    IPCMemoryBuffer &shared = opened(name, r.recreated != 0);
    const Rect tile = rectFrom(r.tile);
    const int bytesPerPixel = r.bytesPerSample * r.samplesPerPixel;
    // A tile that fails a check is not copied, but it is still recorded, passed to onTile and
    // acknowledged like the others.
    if (!fits(shared, tile, r.rowBytes, bytesPerPixel)) {
        problem("a tile larger than its buffer");
    } else if (m_output) {
        if (m_output->bytesPerSample != r.bytesPerSample || m_output->samplesPerPixel != r.samplesPerPixel ||
            !tile.isInside(m_output->bounds))
            problem("a tile that does not fit the output");
        else
            m_output->copyFrom(tile, BFImageBuffer(shared.data(), r.rowBytes, r.bytesPerSample, r.samplesPerPixel, tile));
    }
    // Seen once its pixels are in the output.
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_seen.tiles.push_back(r);
    }
    if (onTile)
        onTile(index);
    if (!acknowledge || acknowledge(index)) {
        // The acknowledgement travels as a request in the plug-in's own queue, not as an answer in
        // the program's pair.
        const msgOutputPixelsDone done =
            withValue<msgOutputPixelsDone>(HostLinkSelector::OutputPixelsDone, tileStatus ? tileStatus(index) : 0);
        m_side.sendRequest(&done, sizeof done);
    }
}

void PluginHost::serveConversion(const unsigned char *slot)
{
    // The reply is this same record with new components, so its selector and spaces go back
    // unchanged. The copy in m_seen is taken first and keeps the components as sent.
    msgConvertColor r = recordFrom<msgConvertColor>(slot);
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_seen.conversions.push_back(r);
    }
    qint16 in[4];
    qint16 out[4];
    for (int i = 0; i < 4; ++i)
        in[i] = r.components[i];
    if (convert) {
        convert(r.sourceSpace, in, r.targetSpace, out);
    } else {
        // With target space 3 a component of 100 becomes 203. The sum is made in int and then cut
        // to 16 bits, so 20000 with space 0 comes out as -25536.
        for (int i = 0; i < 4; ++i)
            out[i] = qint16(in[i] * 2 + r.targetSpace);
    }
    for (int i = 0; i < 4; ++i)
        r.components[i] = out[i];
    m_side.answerProgram(&r, sizeof r);
}

// The names are from the program's view: pixels are read from outBufferName, and the result goes
// to inBufferName unless inPlace is set. The reply is the same whether or not a problem was noted.
void PluginHost::serveCorrection(const unsigned char *slot)
{
    const msgColorCorrect r = recordFrom<msgColorCorrect>(slot);
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_seen.corrections.push_back(r);
    }
    // The host's display colours: every colour sample inverted.
    IPCMemoryBuffer &source = opened(stringFromField(r.outBufferName, sizeof r.outBufferName), r.outRecreated != 0);
    const int width = r.area.right - r.area.left;
    const int height = r.area.bottom - r.area.top;
    // Only the size of the area counts, since its first pixel lies at the start of the buffer:
    // columns 100 to 164 are read as 0 to 64.
    const Rect area(0, 0, width, height);
    if (!fits(source, area, r.rowBytes, r.bytesPerPixel) || r.bytesPerSample != 1) {
        problem("a colour correction larger than its buffer");
    } else if (r.inPlace) {
        for (int y = 0; y < height; ++y) {
            unsigned char *p = source.data() + std::ptrdiff_t(y) * r.rowBytes;
            // At most three samples change; with 4 bytes per pixel and 3 colour channels the
            // fourth byte stays as it was.
            for (int x = 0; x < width; ++x, p += r.bytesPerPixel)
                for (int k = 0; k < std::min(3, int(r.colourChannels)); ++k)
                    p[k] = std::uint8_t(255 - p[k]);
        }
    } else {
        IPCMemoryBuffer &result = opened(stringFromField(r.inBufferName, sizeof r.inBufferName), r.inRecreated != 0);
        // The result has 4 bytes per pixel and no row padding, whatever the source's rowBytes: 64
        // by 48 pixels need 12288 bytes.
        if (std::int64_t(width) * height * 4 > result.size()) {
            problem("a colour correction result larger than its buffer");
        } else {
            unsigned char *d = result.data();
            for (int y = 0; y < height; ++y) {
                const unsigned char *p = source.data() + std::ptrdiff_t(y) * r.rowBytes;
                for (int x = 0; x < width; ++x, p += r.bytesPerPixel, d += 4) {
                    // The channel order is reversed as well as the values inverted: source bytes
                    // 10, 20, 30 become 225, 235, 245, 255.
                    d[0] = std::uint8_t(255 - p[2]);
                    d[1] = std::uint8_t(255 - p[1]);
                    d[2] = std::uint8_t(255 - p[0]);
                    d[3] = 255;
                }
            }
        }
    }
    if (onCorrection)
        onCorrection(r);
    const msgColorCorrectResponse reply = answerTo<msgColorCorrectResponse>(HostLinkSelector::ColorCorrectResponse);
    m_side.answerProgram(&reply, sizeof reply);
}
