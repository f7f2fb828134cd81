// The batch delegate that reads each image from its file and writes the
// result back to disk, forwarding progress and cancel to a progress window.
#pragma once

#include "app/RenderDelegate.h"

#include <QCoreApplication>
#include <QSize>
#include <QString>

#include <boost/shared_ptr.hpp>

class ImageIO;

// Results go to outputPathFor(input): with an empty folder and suffix that
// is the input itself, which is then replaced in its own format with its
// metadata carried over. A file is only ever replaced by a complete result:
// an image that fails to load, render or save leaves its file as it was and
// adds one entry to the batch's report, which names the file's path as
// shownFileName spells it.
class RenderAndSaveToDiskDelegate : public RenderDelegate
{
    Q_DECLARE_TR_FUNCTIONS(RenderAndSaveToDiskDelegate)

public:
    // wrapped (not owned, may be null) gets the progress and is asked about
    // cancelling; outputFolder empty: each input's own folder.
    RenderAndSaveToDiskDelegate(ProgressAbortDelegate *wrapped, const QString &outputFolder,
                                const QString &nameSuffix);
    ~RenderAndSaveToDiskDelegate() override;

    // The wrapped delegate's answer; false without one.
    bool isAborted() override;
    void setProgress(double fraction) override;
    void setOverallProgress(double fraction) override;

    // Counts the paths; true.
    bool beginBatch(const QStringList &paths) override;
    // Keeps index, path and parameters, and reports the batch as done so far.
    void beginImage(int index, const QString &path, const FilterParameters &parameters) override;
    // The file the image's values were worked out from (for this image
    // only; beginImage forgets it).
    void expectImageFile(const ImageFileRead &read) override;
    // Why this image's render failed (for this image only; beginImage
    // forgets it): saveImage names it in place of the result code.
    void renderFailedBecause(const QString &reason) override;
    // The file's upright pixels, in the layout the program-wide host adapter
    // gives them (RGB without one), with all three rectangles the image's.
    // A failure appends "Unable to load '<path>': <reason>\n" and answers an
    // empty pointer. A file that is no longer the one expected (another
    // file, content or pixel size) is not rendered from values worked out
    // for the old one: it is left as it is, with "Unable to save '<path>':
    // <name> was changed by another program ...\n". A file that the walk
    // of a folder found (the expected file's found location) is read in
    // that folder, and only while its path still leads there: else "Unable
    // to load '<path>': The folder of <name> was moved or replaced ...\n",
    // and no file that the path leads to now is read.
    boost::shared_ptr<BFImageBuffer> loadImage(QString &errors, PixelLayout &layout, Rect &imageBounds,
                                               Rect &filterBounds, Rect &maskBounds) override;
    // 0: images render at their own size.
    int maxImageDimension() override;
    // Counts the image as done. With a render result of 0 it writes result
    // to outputPathFor(the input) at JPEG quality 0.9; a failed write
    // appends "Unable to save '<input path>': <reason>\n". A render that
    // failed (other than by a cancel) appends "Unable to render '<input
    // path>': <reason>\n" and writes nothing. A save that the run's request
    // to stop (Ctrl+C, SIGTERM) kept from replacing the file is a cancel:
    // nothing is appended, and saveCancelled() is true.
    void saveImage(boost::shared_ptr<BFImageBuffer> result, int renderResult, QString &errors) override;
    bool saveCancelled() const override { return m_saveCancelled; }
    // Writes a non-empty report to standard error and shows it in one modal
    // window, where a window can be seen.
    void reportErrors(const QString &errors) override;
    // folder + "/" + base name (up to the first dot) + suffix + "." + the
    // rest of the name; folder is outputFolder, else the input's absolute
    // folder.
    QString outputPathFor(const QString &inputPath) override;

    int total() const { return m_total; }
    int currentIndex() const { return m_currentIndex; }
    // Images that reached saveImage, rendered or not.
    int done() const { return m_done; }
    // Images whose result was written.
    int saved() const { return m_saved; }
    const QString &currentPath() const { return m_currentPath; }
    // Where the last result was written (or was to be written).
    const QString &outputPath() const { return m_outputPath; }
    const FilterParameters &parameters() const { return m_parameters; }

protected:
    // Why the image's values cannot size an image of that size, before its
    // output is worked out; empty (the base) when they can.
    virtual QString settingRefusalFor(const QSize &) const { return QString(); }
    // done / total, 0 for an empty batch.
    double batchFraction() const;
    void setTotal(int total) { m_total = total; }
    void setDone(int done) { m_done = done; }
    void setParameters(const FilterParameters &parameters) { m_parameters = parameters; }

private:
    // Whether a file seen now (and its pixel size, when read) is not the
    // one expected; false when none is expected or the path names no file.
    bool changedSinceRead(const FileIdentity &file, const QSize &size) const;

    ProgressAbortDelegate *m_wrapped;
    QString m_outputFolder;
    QString m_nameSuffix;
    QString m_currentPath;
    int m_total = 0;
    int m_currentIndex = 0;
    int m_done = 0;
    boost::shared_ptr<ImageIO> m_io;
    QString m_outputPath;
    FilterParameters m_parameters;
    int m_saved = 0;
    ImageFileRead m_expected;
    QString m_renderFailure;
    bool m_saveCancelled = false;
};
