// The plug-in's answers to the program: cells of its image, its mask, the
// colour services, and the output tiles it takes back, with a record of
// everything the program sent.
#pragma once

#include "plugin-double/PluginSide.h"

#include "hostlink/HostLinkMessages.h"
#include "image/BFImageBuffer.h"

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Serves on the calling thread (serveOne) or on a thread of its own
// (start/stop). Settings are made before serving starts; what it saw is read
// through the accessors at any time.
class PluginHost
{
public:
    explicit PluginHost(PluginSide &side);
    ~PluginHost();
    PluginHost(const PluginHost &) = delete;
    PluginHost &operator=(const PluginHost &) = delete;

    // The image whose cells answer request 15 (its bounds are the image's).
    void setInput(const boost::shared_ptr<BFImageBuffer> &input) { m_input = input; }
    const boost::shared_ptr<BFImageBuffer> &input() const { return m_input; }
    // The mask whose cells answer 17; without one, 17 is answered "no mask".
    void setMask(const boost::shared_ptr<BFImageBuffer> &mask) { m_mask = mask; }
    // Where output tiles go (bounds of the host's output image).
    void setOutput(const boost::shared_ptr<BFImageBuffer> &output) { m_output = output; }

    // The result of the input cell of the given index (0 first); 0 by
    // default, -128 for the user's cancel. No answer at all goes out when
    // answerCell answers false.
    std::function<std::int32_t(int cellIndex)> cellResult;
    std::function<bool(int cellIndex)> answerCell;
    // The status of the acknowledgement of a tile (0 taken, else the user
    // cancelled); none is sent when acknowledge answers false.
    std::function<std::int32_t(int tileIndex)> tileStatus;
    std::function<bool(int tileIndex)> acknowledge;
    // Called once a tile was taken, before its acknowledgement.
    std::function<void(int tileIndex)> onTile;
    // Called once the pixels of an input cell are in the program's buffer
    // (named bufferName), before the answer goes out.
    std::function<void(int cellIndex, const std::string &bufferName)> onCellWritten;
    // Called once a colour correction (31) is in the program's buffers,
    // before its answer.
    std::function<void(const msgColorCorrect &)> onCorrection;
    // The selector of the answer to 17 (18 unless a test wants another).
    std::int32_t maskAnswerSelector = HostLinkSelector::ReadScaledMaskPixelsResponse;
    // The conversion of 30: by default each component times 2 plus the
    // target space.
    std::function<void(int source, const qint16 in[4], int target, qint16 out[4])> convert;

    // Takes and answers one record of the program; false when none came
    // within timeoutMs.
    bool serveOne(int timeoutMs);
    void start();
    void stop();

    // What the program sent.
    struct Seen
    {
        std::vector<msgReadScaledInputPixels> cells;
        std::vector<msgReadScaledMaskPixels> maskCells;
        std::vector<msgWriteOutputPixels> tiles;
        std::vector<msgConvertColor> conversions;
        std::vector<msgColorCorrect> corrections;
        std::vector<std::int32_t> cellBufferSizes; // of the bulk buffer, at each first cell
        std::vector<msgProgress> progress;
        std::vector<std::int32_t> reports;     // 4 and 5, in order
        std::vector<msgFinishedRendering> finished;
        std::vector<std::int32_t> selectors;   // every record, in order
        std::string problem;                   // the first thing that was wrong
    };
    Seen seen() const;

private:
    void serveCell(const unsigned char *slot);
    void serveMask(const unsigned char *slot);
    void takeTile(const unsigned char *slot);
    void serveConversion(const unsigned char *slot);
    void serveCorrection(const unsigned char *slot);
    void problem(const std::string &what);
    IPCMemoryBuffer &opened(const std::string &name, bool again);

    PluginSide &m_side;
    boost::shared_ptr<BFImageBuffer> m_input;
    boost::shared_ptr<BFImageBuffer> m_mask;
    boost::shared_ptr<BFImageBuffer> m_output;
    std::map<std::string, std::unique_ptr<IPCMemoryBuffer>> m_buffers;
    mutable std::mutex m_mutex;
    Seen m_seen;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
};
