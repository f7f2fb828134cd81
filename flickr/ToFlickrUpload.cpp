// The upload dialog's run: rendering each image through the batch renderer, uploading it and ending the run.
#include "flickr/ToFlickrDialog.h"
#include "app/Renderer.h"
#include "filter/GeneralFilter.h"
#include "filter/IHostAdapter.h"
#include "flickr/QtFlickr.h"
#include "flickr/ServiceText.h"
#include "flickr/ToFlickrDialogInternal.h"
#include "platform/FileNameCodec.h"
#include "platform/ProductInfo.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>

#include <new>

using namespace ToFlickrDialogInternal;

// Carries one upload run from the click to the closing state. ProcessAndUpload resets the run's
// state and starts the batch renderer, whose work comes back through beginBatch, loadImage and
// saveImage. saveImage queues each written file, and the files are uploaded one at a time,
// onPhotoUploaded starting the next. Each image counts twice, once as rendered and once as
// uploaded, and finishRunIfComplete moves on when both counts are full. A run without a host, or
// with a host that supports batches, works from files; otherwise the host supplies its current
// image.
bool ToFlickrDialog::hostRendersFiles() const
{
    const GeneralFilter *live = GeneralFilter::instance();
    IHostAdapter *host = live ? live->host() : nullptr;
    return !host || host->supportsBatch();
}

void ToFlickrDialog::ProcessAndUpload()
{
    if (m_phase != Phase::SignedIn)
        return;
    m_renderedCount = m_uploadedCount = 0;
    // Zero means that no request is under way. uploadNextPhoto starts nothing while
    // m_uploadRequest is non-zero, so a value left from an earlier run would hold up the whole
    // queue.
    m_addPhotoRequest = m_createPhotosetRequest = m_uploadRequest = 0;
    m_cancelled = false;
    m_photosetId.clear();

    m_poolPageLabel->show();
    m_photosetCombo->setEditText(m_photosetCombo->currentText().trimmed());
    m_waitLabel->show();

    const QString name = m_photosetCombo->currentText();
    for (int i = 0; i < m_photosetCombo->count(); ++i) {
        // A listed set without an id could never be filled: its name makes a
        // new set.
        if (m_photosetCombo->itemText(i) == name && !m_photosetCombo->itemData(i).toString().isEmpty()) {
            // The set exists and its id is known, so the field gets -1 instead of the 0 that a set
            // still to be made would leave.
            m_createPhotosetRequest = -1;
            m_photosetId = m_photosetCombo->itemData(i).toString();
            break;
        }
    }

    m_uploadButton->setEnabled(false);
    m_uploadButton->setDefault(false);
    m_cancelButton->setDefault(true);
    // The run's photos go to the account it started with.
    m_changeButton->setEnabled(false);

    // The renders wait in a folder of their own, which nobody else writes
    // into and which goes with the dialog.
    m_folder.reset(new QTemporaryDir(QDir::tempPath() + QStringLiteral("/ampliro-upload-XXXXXX")));
    // Without a folder nothing is rendered, so the run goes straight to its closing state with the
    // reason in the report.
    if (!m_folder->isValid()) {
        m_uploadErrors += tr("No temporary folder could be made for the rendered photos in %1: %2\n")
                              .arg(shownFileName(QDir::toNativeSeparators(QDir::tempPath())), m_folder->errorString());
        m_folder.reset();
        showDone();
        return;
    }
    // Must come before the rendering: writeProgress and finishRunIfComplete ignore calls made in
    // any other phase.
    m_phase = Phase::Uploading;
    Renderer().RenderFilesFromDisk(this, m_imageIds);
    // The run can already be over here: reject() may have cancelled it, or the callbacks may have
    // counted the last image and left the Uploading phase.
    if (m_cancelled || m_phase != Phase::Uploading)
        return;
    // Images the renderer skipped (they did not load; the report says why)
    // and a batch it could not start still end the run.
    if (total() < m_imageIds.size()) {
        m_uploadErrors += tr("The images could not be rendered.\n");
        // The total is raised to the full list so that the loop below counts the images that never
        // entered the batch.
        setTotal(m_imageIds.size());
        m_progressBar->setMaximum(200 * total());
    }
    // Images that never reached saveImage are counted here. With 5 images of which 3 were saved,
    // the loop runs twice; uploads still under way then bring the uploaded count to 5 as they end.
    while (m_renderedCount < total())
        countWithoutUpload();
    // With no images the loop never runs, so nothing else would close the run.
    if (total() == 0)
        showDone();
}

bool ToFlickrDialog::isAborted()
{
    return m_cancelled;
}

void ToFlickrDialog::setProgress(double fraction)
{
    writeProgress(fraction);
}

void ToFlickrDialog::writeProgress(double fraction)
{
    // In the Organizing phase the bar counts queue entries instead, so a late percentage must not
    // overwrite it.
    if (m_phase != Phase::Uploading)
        return;
    // Each finished half of an image is worth 100 steps and the fraction is the part under way.
    // With 2 rendered, 1 uploaded and a fraction of 0.5 the value is 350; for 4 images that is out
    // of 800.
    m_progressBar->setValue(int((m_renderedCount + m_uploadedCount) * 100 + 100.0 * fraction));
}

bool ToFlickrDialog::beginBatch(const QStringList &paths)
{
    m_renderedCount = m_uploadedCount = 0;
    m_progressLabel->show();
    m_progressBar->show();
    m_progressBar->reset();
    m_progressBar->setMaximum(200 * paths.size());
    m_progressBar->setMinimum(0);
    m_progressBar->setFormat(tr("Uploading : %p%"));
    return RenderAndSaveToDiskDelegate::beginBatch(paths);
}

void ToFlickrDialog::beginImage(int index, const QString &path, const FilterParameters &parameters)
{
    RenderAndSaveToDiskDelegate::beginImage(index, path, parameters);
    // The quotes keep a product name with spaces together as one tag, since spaces separate the
    // tags in the list.
    m_productTag = QStringLiteral("\"%1\"").arg(ProductInfo::productName());
}

boost::shared_ptr<BFImageBuffer> ToFlickrDialog::loadImage(QString &errors, PixelLayout &layout,
                                                           Rect &imageBounds, Rect &filterBounds, Rect &maskBounds)
{
    boost::shared_ptr<BFImageBuffer> image;
    // This is false only when a live filter has a host, so the other branch can use instance() and
    // host() without testing for null.
    if (hostRendersFiles()) {
        image = RenderAndSaveToDiskDelegate::loadImage(errors, layout, imageBounds, filterBounds, maskBounds);
    } else {
        // The host hands over its current image itself.
        IHostAdapter *host = GeneralFilter::instance()->host();
        layout = host->pixelLayout(boost::shared_ptr<BFImageBuffer>());
        imageBounds = host->imageBounds();
        filterBounds = host->filterBounds();
        maskBounds = host->maskBounds();
        image.reset(new BFImageBuffer(imageBounds, host->bytesPerChannel(), layout.totalChannels));
        // Any result but 0 is a failure: the message is added and the caller gets a null image.
        if (host->readInputPixels(*image) != 0) {
            errors += tr("Unable to load '%1'.\n").arg(shownFileName(currentPath()));
            image.reset();
        }
    }
    return image;
}

int ToFlickrDialog::maxImageDimension()
{
    // An entry whose data is missing or not a number gives 0.
    return m_sizeCombo->currentData().toInt();
}

void ToFlickrDialog::saveImage(boost::shared_ptr<BFImageBuffer> result, int renderResult, QString &errors)
{
    // Whether the base class wrote a file shows only in its saved() count, so the count is
    // compared before and after.
    const int savedBefore = saved();
    RenderAndSaveToDiskDelegate::saveImage(result, renderResult, errors);
    // reject() has already cleared the counters and the queue; going on would fill them again for
    // a run that has ended.
    if (m_cancelled)
        return;
    if (saved() == savedBefore) {
        // Nothing was written for this image: nothing of it is sent, and no
        // file of another image in its place.
        countWithoutUpload();
        return;
    }
    QtfUpload record;
    record.filePath = outputPath();
    QString tags = m_tagEdit->text();
    if (m_autoTagCheck->isChecked())
        tags += QLatin1Char(' ') + m_productTag;
    record.arguments.insert(QStringLiteral("tags"), tags);
    const auto flag = [](const QCheckBox *box) { return box->isChecked() ? QStringLiteral("1") : QStringLiteral("0"); };
    record.arguments.insert(QStringLiteral("is_public"), flag(m_publicCheck));
    record.arguments.insert(QStringLiteral("is_family"), flag(m_familyCheck));
    record.arguments.insert(QStringLiteral("is_friend"), flag(m_friendsCheck));
    m_uploadQueue.append(record);
    // Starts at once when no upload is under way; otherwise the record waits until onPhotoUploaded
    // takes it.
    uploadNextPhoto();
    ++m_renderedCount;
    writeProgress(0.0);
}

// Adds both halves of an image that will not be sent. Without this the sum could never reach twice
// the total and the run would not end.
void ToFlickrDialog::countWithoutUpload()
{
    ++m_renderedCount;
    ++m_uploadedCount;
    writeProgress(0.0);
    finishRunIfComplete();
}

void ToFlickrDialog::reportErrors(const QString &errors)
{
    m_uploadErrors += errors;
}

QString ToFlickrDialog::outputPathFor(const QString &inputPath)
{
    const QFileInfo input(inputPath);
    const QString folder = m_folder ? m_folder->path() : QDir::tempPath();
    // The complete suffix pairs with baseName() below: "photo.edit.tif" splits into "photo" and
    // "edit.tif", so the whole name is kept. Images taken from the host directly, and inputs
    // without a suffix, become jpg.
    const QString suffix =
        hostRendersFiles() && !input.completeSuffix().isEmpty() ? input.completeSuffix() : QStringLiteral("jpg");
    // Two inputs of one name (from two folders) never share a file.
    for (int attempt = 1;; ++attempt) {
        // The first try has no number, so the names run "photo.jpg", "photo2.jpg", "photo3.jpg"
        // until one is free. A name is free again once its file has been uploaded and removed.
        const QString candidate = folder + QLatin1Char('/') + input.baseName() +
                                  (attempt > 1 ? QString::number(attempt) : QString()) + QLatin1Char('.') + suffix;
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}

void ToFlickrDialog::uploadNextPhoto()
{
    if (m_cancelled || m_uploadQueue.isEmpty() || m_uploadRequest != 0)
        return;
    const QtfUpload record = m_uploadQueue.takeFirst();
    // Kept because the reply does not carry the path, which onPhotoUploaded needs for its message
    // and for deleting the file.
    m_currentUploadPath = record.filePath;
    m_uploadRequest = m_client->upload(record, {{"photoid", ""}});
}

void ToFlickrDialog::uploadUpdateSlot(int percent)
{
    setProgress(percent / 100.0);
}

void ToFlickrDialog::onPhotoUploaded(const QtfError &err, const QtfResponse &response)
{
    // A failed upload is only reported; it still counts below, so one failure does not stop the
    // rest of the run.
    if (err.code != 0) {
        m_uploadErrors +=
            tr("Failed to upload photo %1. %2\n")
                .arg(shownFileName(QFileInfo(m_currentUploadPath).fileName()), shownServiceText(err.message));
    } else {
        const QString photoId = elementText(response, QStringLiteral("photoid"));
        if (!photoId.isEmpty()) {
            // A hidden group box counts as not ticked, whatever its state.
            if (!m_groupCheck->isHidden() && m_groupCheck->isChecked())
                m_groupQueue.append(photoId);
            organizePhotos(photoId);
        }
    }
    ++m_uploadedCount;
    writeProgress(0.0);
    QFile::remove(m_currentUploadPath);
    // Must be cleared before uploadNextPhoto(), which returns at once while a request is set.
    m_uploadRequest = 0;
    m_currentUploadPath.clear();
    uploadNextPhoto();
    finishRunIfComplete();
}

void ToFlickrDialog::finishRunIfComplete()
{
    // Three images need a sum of 6. The phase test lets the step below happen once, even if the
    // check is called again afterwards.
    if (m_cancelled || m_phase != Phase::Uploading || m_renderedCount + m_uploadedCount < 2 * total())
        return;
    if (m_photosetQueue.isEmpty() && m_groupQueue.isEmpty()) {
        showDone();
        return;
    }
    m_phase = Phase::Organizing;
    m_progressBar->setFormat(tr("Organizing %p%"));
    // From here one step stands for one queued photo, not for a percentage of an image.
    m_progressBar->setMaximum(m_photosetQueue.size() + m_groupQueue.size());
    m_progressBar->setMinimum(0);
    m_progressBar->setValue(0);
    organizePhotos(QString());
    AddToOurGroup();
    showDoneWhenOrganized();
}

void ToFlickrDialog::cancelUpload()
{
    reject();
}

// Ends the run from the cancel button, the window's close box or Escape. The flag is set before
// the state is cleared, so rendering code that tests it afterwards adds nothing more.
void ToFlickrDialog::reject()
{
    m_progressLabel->hide();
    m_progressBar->hide();
    m_cancelled = true;
    m_photosetId.clear();
    m_addPhotoRequest = m_createPhotosetRequest = m_uploadRequest = 0;
    m_photosetQueue.clear();
    m_groupQueue.clear();
    // Deletes the files still waiting. The one being uploaded has already left the queue and is
    // not touched here.
    dropUploadQueue();
    m_renderedCount = m_uploadedCount = 0;
    QDialog::reject();
}

void ToFlickrDialog::closeEvent(QCloseEvent *event)
{
    reject();
    // reject() has done the clean-up and hidden the dialog, so Qt's own close handling is
    // declined.
    event->ignore();
}

void ToFlickrDialog::dropUploadQueue()
{
    for (const QtfUpload &record : qAsConst(m_uploadQueue))
        QFile::remove(record.filePath);
    m_uploadQueue.clear();
}

void ToFlickrDialog::showDone()
{
    // Several paths lead here. A second pass would connect accept() again, and one click would
    // then call it twice.
    if (m_phase == Phase::Done)
        return;
    m_phase = Phase::Done;
    // The same button now closes the dialog. Left connected, cancelUpload would also reject a
    // finished run.
    disconnect(m_cancelButton, &QPushButton::clicked, this, &ToFlickrDialog::cancelUpload);
    connect(m_cancelButton, &QPushButton::clicked, this, &ToFlickrDialog::accept);
    m_progressBar->setFormat(tr("Done"));
    m_cancelButton->setText(tr("Close"));
    m_picturesLabel->show();
    m_doneLabel->show();
    activateWindow();
    raise();
}
