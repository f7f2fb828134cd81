// Loading, saving and reporting the images of a batch rendered to disk.
#include "app/RenderAndSaveToDiskDelegate.h"

#include "app/ImageIO.h"
#include "app/ImageIOException.h"
#include "app/UserMessage.h"
#include "filter/Filter.h"
#include "filter/GeneralFilter.h"
#include "filter/IHostAdapter.h"
#include "platform/Debugger.h"
#include "platform/FileLocation.h"
#include "platform/FileNameCodec.h"
#include "platform/ProductInfo.h"

#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QPushButton>
#include <QTextEdit>
#include <QThread>
#include <QVBoxLayout>

#include <new>

namespace {

constexpr float saveQuality = 0.9f;

PixelLayout layoutOf(const boost::shared_ptr<BFImageBuffer> &image)
{
    if (const GeneralFilter *live = GeneralFilter::instance())
        if (IHostAdapter *host = live->host())
            return host->pixelLayout(image);
    return PixelLayout(ColourModeRGB, 3, image->samplesPerPixel == 4);
}

// A modal window needs a screen and the application's own thread.
bool canShowWindow()
{
    QCoreApplication *app = QCoreApplication::instance();
    return displayAvailable() && qobject_cast<QApplication *>(app) && QThread::currentThread() == app->thread();
}

} // namespace

RenderAndSaveToDiskDelegate::RenderAndSaveToDiskDelegate(ProgressAbortDelegate *wrapped,
                                                         const QString &outputFolder, const QString &nameSuffix)
    : m_wrapped(wrapped), m_outputFolder(outputFolder), m_nameSuffix(nameSuffix), m_io(new ImageIO)
{
}

RenderAndSaveToDiskDelegate::~RenderAndSaveToDiskDelegate() = default;

bool RenderAndSaveToDiskDelegate::isAborted()
{
    return m_wrapped && m_wrapped->isAborted();
}

void RenderAndSaveToDiskDelegate::setProgress(double fraction)
{
    if (m_wrapped)
        m_wrapped->setProgress(fraction);
}

void RenderAndSaveToDiskDelegate::setOverallProgress(double fraction)
{
    if (m_wrapped)
        m_wrapped->setOverallProgress(fraction);
}

double RenderAndSaveToDiskDelegate::batchFraction() const
{
    return m_total > 0 ? double(m_done) / double(m_total) : 0.0;
}

bool RenderAndSaveToDiskDelegate::beginBatch(const QStringList &paths)
{
    m_total = paths.size();
    m_done = 0;
    return true;
}

void RenderAndSaveToDiskDelegate::beginImage(int index, const QString &path, const FilterParameters &parameters)
{
    m_currentIndex = index;
    m_currentPath = path;
    m_parameters = parameters;
    m_expected = ImageFileRead();
    m_renderFailure.clear();
    setOverallProgress(batchFraction());
}

void RenderAndSaveToDiskDelegate::renderFailedBecause(const QString &reason)
{
    m_renderFailure = reason;
}

void RenderAndSaveToDiskDelegate::expectImageFile(const ImageFileRead &read)
{
    m_expected = read;
}

bool RenderAndSaveToDiskDelegate::changedSinceRead(const FileIdentity &file, const QSize &size) const
{
    // A path that names no file now fails the load with its own reason.
    return m_expected.file.known && file.known &&
           (file != m_expected.file || (size.isValid() && size != m_expected.size));
}

boost::shared_ptr<BFImageBuffer> RenderAndSaveToDiskDelegate::loadImage(QString &errors, PixelLayout &layout,
                                                                        Rect &imageBounds, Rect &filterBounds,
                                                                        Rect &maskBounds)
{
    // The values (the output size, the crop) were worked out for the file
    // as the window read it; another picture in its place would be
    // stretched or cut to them. It is left as the other program wrote it.
    const QString changed = tr("Unable to save '%1': %2\n")
                                .arg(shownFileName(m_currentPath),
                                     ImageIOException::changedMeanwhile(QFileInfo(m_currentPath).fileName()).message());
    // A file that a folder's walk found is looked at there: whether its
    // path still leads there is the load's to say.
    const FileLocation &found = m_expected.found;
    if (changedSinceRead(found.holdsFolder() ? found.identity() : FileIdentity::ofPath(m_currentPath), QSize())) {
        errors += changed;
        return {};
    }
    try {
        // The output's size follows from the image's, which its header
        // tells: a size no file can hold is refused before a pixel is
        // decoded, let alone rendered.
        const QSize stored = ImageIO::readImageSize(m_currentPath, found);
        const GeneralFilter *live = GeneralFilter::instance();
        if (live && live->filter()) {
            const QString refusal = settingRefusalFor(stored);
            if (!refusal.isEmpty()) {
                errors += tr("Unable to render '%1': %2\n").arg(shownFileName(m_currentPath), refusal);
                return {};
            }
            FilterParameters sized = m_parameters;
            prepareParameters(sized, Rect(0, 0, stored.width(), stored.height()));
            QSize output;
            live->filter()->outputSize(0, sized, stored, output);
            try {
                ImageIO::checkOutputSize(outputPathFor(m_currentPath), output.width(), output.height());
            } catch (const ImageIOException &e) {
                errors += tr("Unable to render '%1': %2\n").arg(shownFileName(m_currentPath), e.message());
                return {};
            }
        }
        m_io->load(m_currentPath, found);
        if (!m_io->image)
            throw ImageIOException(2);
        // Changed between the look above and the read.
        const Rect &read = m_io->image->bounds;
        if (changedSinceRead(m_io->loadedIdentity(), QSize(read.width(), read.height()))) {
            errors += changed;
            m_io.reset(new ImageIO);
            return {};
        }
        layout = layoutOf(m_io->image);
        imageBounds = filterBounds = maskBounds = m_io->image->bounds;
        return m_io->image;
    } catch (const ImageIOException &e) {
        errors += tr("Unable to load '%1': %2\n").arg(shownFileName(m_currentPath), e.message());
    } catch (const std::bad_alloc &) {
        errors += tr("Unable to load '%1': Ran out of memory.\n").arg(shownFileName(m_currentPath));
    } catch (...) {
        errors +=
            tr("Unable to load '%1'. Please verify that it is a valid TIFF image.\n").arg(shownFileName(m_currentPath));
    }
    // What a failed load leaves in the loader is unspecified; the next image
    // starts from a fresh one.
    m_io.reset(new ImageIO);
    return {};
}

int RenderAndSaveToDiskDelegate::maxImageDimension()
{
    return 0;
}

void RenderAndSaveToDiskDelegate::saveImage(boost::shared_ptr<BFImageBuffer> result, int renderResult,
                                            QString &errors)
{
    ++m_done;
    m_saveCancelled = false;
    setOverallProgress(batchFraction());
    if (renderResult != 0) {
        // A cancel is the user's own doing; any other failure would leave
        // the file unchanged without anyone being told.
        if (renderResult == -108)
            errors += tr("Unable to render '%1': Ran out of memory.\n").arg(shownFileName(m_currentPath));
        else if (renderResult != 1 && !m_renderFailure.isEmpty())
            errors += tr("Unable to render '%1': %2\n").arg(shownFileName(m_currentPath), m_renderFailure);
        else if (renderResult != 1)
            errors += tr("Unable to render '%1': The render failed (code %2).\n")
                          .arg(shownFileName(m_currentPath), QString::number(renderResult));
        return;
    }
    m_outputPath = outputPathFor(m_currentPath);
    try {
        m_io->save(m_currentPath, m_outputPath, m_parameters, result, saveQuality);
        ++m_saved;
    } catch (const ImageIOException &e) {
        // Left as it was by the cancel, as the image whose render a cancel
        // stopped is: the batch's end says so.
        if (e.stoppedByRequest())
            m_saveCancelled = true;
        else
            errors += tr("Unable to save '%1': %2\n").arg(shownFileName(m_currentPath), e.message());
    } catch (const std::bad_alloc &) {
        errors += tr("Unable to save '%1': Ran out of memory.\n").arg(shownFileName(m_currentPath));
    } catch (...) {
        // Ends its line like every other entry, so that the next one is not
        // run into it.
        errors +=
            tr("Unable to save '%1'. Please verify that it is a valid TIFF image.").arg(shownFileName(m_currentPath)) +
            QLatin1Char('\n');
    }
}

void RenderAndSaveToDiskDelegate::reportErrors(const QString &errors)
{
    if (errors.isEmpty())
        return;
    debugOutput(errors.toStdString());
    if (!canShowWindow())
        return;

    QDialog dialog(QApplication::activeWindow(), Qt::WindowTitleHint | Qt::WindowSystemMenuHint);
    dialog.setWindowTitle(ProductInfo::productName());
    auto *layout = new QVBoxLayout(&dialog);
    auto *ok = new QPushButton(tr("OK"), &dialog);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    layout->addWidget(ok, 0, Qt::AlignRight);
    auto *text = new QTextEdit(&dialog);
    text->setReadOnly(true);
    text->setMinimumWidth(450);
    // Plain text: a file name is never taken for markup.
    text->setPlainText(errors);
    layout->addWidget(text);
    dialog.exec();
}

QString RenderAndSaveToDiskDelegate::outputPathFor(const QString &inputPath)
{
    // Beside the file the input names for the system, also where a ".."
    // follows a link on its way. Split by hand: Qt's file names put a
    // relative path under the working folder's name, which is "/" where the
    // system gives none (a folder too deep for it, or removed), and find
    // another folder in a path longer than they take.
    const QString spelt = absolutePathAsTheSystemReadsIt(inputPath);
    const int slash = spelt.lastIndexOf(QLatin1Char('/'));
    const QString name = spelt.mid(slash + 1);
    const int dot = name.indexOf(QLatin1Char('.'));
    const QString base = dot < 0 ? name : name.left(dot);
    const QString suffix = dot < 0 ? QString() : name.mid(dot + 1);
    const QString folder = !m_outputFolder.isEmpty() ? m_outputFolder + QLatin1Char('/')
                           : slash < 0               ? QString()
                                                     : spelt.left(slash + 1);
    return folder + base + m_nameSuffix + QLatin1Char('.') + suffix;
}
