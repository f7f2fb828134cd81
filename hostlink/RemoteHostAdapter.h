// The host adapter of server mode: the host application's plug-in owns the
// images, and the program reaches them, its colour services and its user
// over the host link.
#pragma once

#include "engine/pipeline/ProgressAbortDelegate.h"
#include "filter/IHostAdapter.h"
#include "hostlink/HostLinkMessages.h"
#include "hostlink/Proxy.h"
#include "image/ImagePyramid.h"

#include <QElapsedTimer>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QTimer>

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <memory>
#include <optional>

// The side and row count of the cells in which input and mask are fetched.
extern const int fetchCellSize;

// Made once per run by the application object from the connection name and
// the plug-in's process id (the plug-in's queues must exist), deleted at the
// end of the run. Everything runs on the user-interface thread, except
// colour conversions, which any thread may ask for.
//
// The plug-in's requests are taken by a poll every 100 ms, one per tick
// (and while an output tile waits for its acknowledgement). The poll also
// ends the run: after a deadline the plug-in set has passed without a
// request (at once, exit code 0, the program's shared objects removed), and
// when the plug-in's process has ended or the link to it failed (a queue or
// buffer shrunk by the plug-in, a lock of the queues held too long, a
// request left unanswered, a record or an answer that found no room for
// ten seconds while the plug-in ran, RoomWait; one the machine holds back
// is waited for): a
// line on standard error saying what happened to the link, then the
// message, then quit(), with exit code 0. A failed link ends the run that
// way whatever the adapter was doing (fetching pixels, rendering, copying a
// tile, waiting for an answer, idle with the window): nothing is sent to
// the plug-in after it was found, and no operation fails with an exception
// of the link (the colour services leave colours as they were). The
// plug-in's end is seen by the poll after 3 s without a request, and by
// every wait on the plug-in (for room in a queue, a queue's lock, an answer,
// a tile's acknowledgement) at its next slice, which ends the wait; the
// poll then ends the run at its next tick.
//
// Every record the plug-in describes an image or parameters with passes
// HostRecordCheck first. A refused image record drops what was known of
// that image; a parameter set is also refused when the output it asks of
// the current image is past the limits of HostRecordCheck::outputProblem.
// A render request while any image or parameter set stands refused, or
// while any image's parameters (the window's too) ask for such an output,
// is answered with the finished report -1, a show request for a refused
// current image with the cancel report, each with a line on standard
// error; neither renders nor shows anything.
//
// Once the plug-in reported a cancel, asked the run to end (or died) the
// adapter stays cancelled: no tile, progress or cancel question goes out any
// more, and every abort question answers yes. The request to end is acted
// on within a second whatever the adapter waits for (a request's answer, a
// tile's, room in a queue, a queue's lock) or does (a render's cancel
// question, a tile's copy): the wait ends, exitApplication is emitted, and
// nothing more is asked of the plug-in or reported to it (its requests are
// still answered until the run has ended). On the adapter's thread every
// record goes out only while no request to end waits in the plug-in's
// queue, looked at under that queue's lock: nothing the program sends
// follows the plug-in's request to end. A request to end stored before
// another process took that lock is seen there all the same. A lock of the
// queues that another process keeps for two minutes (less when
// AMPLIRO_LOCK_LIMIT_MS says so) fails the link, whatever the adapter waits
// for: the run ends as with a plug-in gone. Once the link failed it stays
// broken: every later exchange fails at once.
class RemoteHostAdapter : public IHostAdapter, public ClientProxy, public ProgressAbortDelegate
{
    Q_OBJECT

public:
    // Opens the plug-in's queues, makes the program's own and its three bulk
    // buffers, and starts the poll. Exceptions of the link (the plug-in's
    // queues missing, a connection name that cannot be a name) leave it;
    // whatever it had made is removed again.
    RemoteHostAdapter(const QString &connectionName, quint32 clientPid);
    // Stops the pyramid and lets go of every shared object; nothing is sent.
    ~RemoteHostAdapter() override;

    // IHostAdapter. Without a record of the current image the queries answer
    // 0, an empty rectangle, an empty name, false and {666, 0, 0, 1, 1, 0}.
    int bytesPerChannel() override;
    Rect filterBounds() override;
    QString currentImageName() override;
    Rect imageBounds() override;
    Rect maskBounds() override;
    bool hasMask() override;
    BFResult readMaskPixels(const Rect &area, BFImageBuffer &destination) override;
    BFResult readInputPixels(BFImageBuffer &destination) override;
    BFResult readScaledPreviewPixels(Image<unsigned char> &destination, const QSize &size,
                                     bool usePyramid) override;
    BFResult readScaledInputPixels(BFImageBuffer &destination, const QSize &size) override;
    BFResult readScaledMaskPixels(Image<unsigned char> &destination, const QSize &size) override;
    BFResult writeOutputPixels(const BFImageBuffer &source) override;
    PixelLayout pixelLayout(boost::shared_ptr<BFImageBuffer> buffer) override;
    void convertColor(int sourceSpace, const qint16 in[4], int targetSpace, qint16 out[4]) override;
    BFResult pickColor(int &colourSpace, qint16 components[4]) override;
    void foregroundColor(int &colourSpace, qint16 components[4]) override;
    void backgroundColor(int &colourSpace, qint16 components[4]) override;
    bool canOutputOnNewLayer() override;
    bool hostRenderFlag() override;
    void colorCorrectForDisplay(Image<unsigned char> &image, QPoint screenPosition,
                                unsigned char *destination) override;
    bool hasMultipleImages() override;
    int imageCount() override;
    int currentImageID() override;
    bool setCurrentImage(int imageID, bool load) override;
    void setParameters(int imageID, const FilterParameters &parameters) override;
    FilterParameters parameters(int imageID) override;
    QString imageName(int imageID) override;
    int renderSeed(int imageID) override;
    bool supportsBatch() override;
    bool suppressLastSettings() override;
    void prepareOutputBuffer(const QSize &size) override;
    bool currentImageFlag() override;
    boost::shared_ptr<BFImageBuffer> openImage(int imageID, PixelLayout &layout) override;
    QList<int> imageIDs() override;
    void removeImages(const QList<int> &imageIDs) override;
    void addFiles(QStringList paths) override;

    // ProgressAbortDelegate: the render's cancel question and progress go to
    // the plug-in without waiting for room in its queue.
    bool isAborted() override;
    void setProgress(double fraction) override;
    void setOverallProgress(double fraction) override;

    // Handlers of the plug-in's requests (selector in brackets).
    void onHostInfo(msgBase *message);         // 2
    void onImageInfo(msgBase *message);        // 3
    void onShowUI(msgBase *message);           // 6
    void onHideUI(msgBase *message);           // 7
    void onActivateWindow(msgBase *message);   // 8
    void onSetParameters(msgBase *message);    // 9
    void onGetParameters(msgBase *message);    // 11
    void onGetParametersSize(msgBase *message); // 13
    void onOutputPixelsDone(msgBase *message); // 20
    void onRenderRequested(msgBase *message);  // 22
    void onExitRequested(msgBase *message);    // 24
    void onSetDeadline(msgBase *message);      // 26
    void onGetFilterInfo(msgBase *message);    // 27
    void onCancelRequested(msgBase *message);  // 33

    // State the plug-in's requests change.
    bool cancelled() const { return m_cancelled; }
    bool outputPending() const { return m_outputPending; }

    // How long a tile (or the render's end) waits for the plug-in to take
    // the one before while the plug-in lives, held back or not (five
    // minutes unless set, as for a request's answer). A tile not taken in
    // that time fails the render, and the plug-in is not waited for again
    // until it answers.
    void setAcknowledgementPatience(int milliseconds) { m_acknowledgementPatienceMs = milliseconds; }
    // How long a request waits for the plug-in's answer while the plug-in
    // lives (five minutes unless set). A request left unanswered that long
    // fails, and the link counts as failed from then on.
    void setReplyPatience(int milliseconds) { m_replyPatienceMs = milliseconds; }
    bool inputFailed() const { return m_inputFailed; }
    bool exitRequested() const { return m_exitRequested; }

    // The waits on the plug-in end once it has asked the run to end: a
    // request to end waiting in its queue counts as asked (looked for on
    // the adapter's own thread, also while another process holds the
    // queue's lock; another thread learns it from the poll).
    bool stopWaiting() override;
    bool hasDeadline() const { return m_deadlineMs.has_value(); }
    const std::optional<HostInfo> &hostInfo() const { return m_hostInfo; }
    const QString &connectionNameText() const { return m_connectionName; }
    // The current names of the bulk buffers.
    std::string outDataBufferName() const { return m_outDataBuffer->name(); }
    std::string ccOutBufferName() const { return m_ccOutBuffer->name(); }
    std::string ccInBufferName() const { return m_ccInBuffer->name(); }
    const ImagePyramid &pyramid() const { return m_pyramid; }

public slots:
    void onOK() override;
    void onCancel() override;
    void onFinishedRendering(int ImageID, int result) override;
    virtual void BuildImagePyramid();
    virtual void DestroyImagePyramid();
    void PyramidCompleted();
    // The poll: at most one request per call.
    void processClientMessage();
    // Destroys the pyramid, then reports the cancel to the plug-in.
    void requestCancel();

private:
    // A request and its reply (any thread): the request lock is held for
    // both; the reply is awaited while the plug-in lives, up to the reply
    // patience.
    template <typename Reply>
    Reply requestExchange(const void *request, int length, std::int32_t expectedSelector);
    // A record for which no reply comes (without the request lock).
    void sendMessage(const void *record, int length);
    // Stores a record in the program's request queue, waiting for room as
    // wait says (10 s of the plug-in's running time; a plug-in held back is
    // waited for) while the plug-in lives and does not ask the run to end
    // (waitGoesOn); whether it went. On the adapter's thread only while no
    // request to end waits in the plug-in's queue (then the request is
    // noted).
    bool postRecord(const void *record, int length, RoomWait &wait);
    // The plug-in asked the run to end: cancelled, and exitApplication
    // emitted once.
    void noteExitRequest();
    // A progress record, sent only when there is room at once (and, on the
    // adapter's thread, the lock of the plug-in's queue is free and no
    // request to end waits there).
    void sendProgress(std::int32_t thousandths);
    // True (and the adapter cancelled, its link broken) when the plug-in's
    // process has ended or the link to it failed (ProxyBase::linkFailure).
    // A link found failed while the plug-in lives is said once on standard
    // error, with what happened; a plug-in that ended is said at the end.
    bool peerFoundGone();
    // A failure of the link that the adapter found itself: the link counts
    // as failed (and the plug-in as gone) from now on.
    void linkFailedBecause(const std::string &why);
    // What is said of a link that failed, on standard error and in the end
    // message; empty when the plug-in's process ended.
    QString linkFailureLine() const;
    // Whether the plug-in was found gone or the link to it failed; looks at
    // the plug-in's process only once the link is known to be broken.
    bool linkDown();
    // Whether a bulk buffer is still whole after the plug-in wrote or read
    // it; when not, the link counts as failed from now on (what was read is
    // not the plug-in's data) and what happened goes to standard error.
    bool bufferStillIntact(const IPCMemoryBuffer &buffer, const char *what);
    // Why the plug-in's render request cannot be carried out (a refused
    // image or parameter set, an output too large), with the image id to
    // report.
    QString renderRequestProblem(int &imageId) const;
    // Waits for the plug-in to take the last tile sent; false when it is
    // gone or does not answer in time.
    bool awaitOutputAcknowledgement();
    // The deadline's end: the program's shared objects are removed (this
    // platform keeps them after the process), then the process exits with
    // 0 without any tear-down.
    [[noreturn]] void endProcessNow();

    const ImageInfo *currentInfo() const;
    void dropInputCache();
    int readInputStrips(BFImageBuffer &destination, int mode);
    void loadInput();
    void make8BitInput();
    void loadMask();
    BFResult failedInputResult() const;

    QMap<int, ImageInfo> m_imageInfos;
    QMap<int, FilterParameters> m_imageParameters;
    QMap<int, int> m_renderSeeds;
    int m_currentImageId = -1;
    std::optional<HostInfo> m_hostInfo;
    QTimer m_pollTimer;
    QElapsedTimer m_idleClock;
    QString m_connectionName;
    quint32 m_clientPid = 0;
    std::unique_ptr<IPCMemoryBuffer> m_outDataBuffer;
    std::unique_ptr<IPCMemoryBuffer> m_ccOutBuffer;
    std::unique_ptr<IPCMemoryBuffer> m_ccInBuffer;
    boost::shared_ptr<BFImageBuffer> m_maskImage;
    boost::shared_ptr<BFImageBuffer> m_inputImage;
    boost::shared_ptr<BFImageBuffer> m_input8Bit;
    ImagePyramid m_pyramid;
    QMutex m_colorMutex;
    QElapsedTimer m_deadline;
    std::optional<qint64> m_deadlineMs;
    bool m_cancelled = false;
    // The plug-in asked the run to end (request 24); cancelled is set too.
    // Read by any thread that waits on the plug-in.
    std::atomic<bool> m_exitRequested{false};
    bool m_inputFailed = false;
    bool m_outputPending = false;
    bool m_outputUnanswered = false; // a wait for the pending tile timed out
    int m_acknowledgementPatienceMs = 5 * 60 * 1000;
    int m_replyPatienceMs = 5 * 60 * 1000;
    // The current image's fetch failed or was cancelled: no further fetch
    // until the current image changes or is described again.
    bool m_fetchFailed = false;
    // What reads answer meanwhile: -1, or 1 after the plug-in's cancel.
    int m_fetchFailure = -1;
    // The plug-in's process ended or the link to it failed; read by any
    // thread that waits on the plug-in.
    std::atomic<bool> m_peerGone{false};
    // The link failed while the plug-in's process ran (linkFailure says
    // how); read by any thread.
    std::atomic<bool> m_linkFailed{false};
    // Images and parameter sets the plug-in sent that failed the check, by
    // image id, with the reason.
    QMap<int, QString> m_refusedImages;
    QMap<int, QString> m_refusedParameters;
    // The id of the last image record, when it was refused.
    std::optional<int> m_lastRecordRefused;
};
