// The upload dialog: signs the user in to the photo service, renders the
// chosen images and uploads them, then files them into a photoset and the
// maker's group pool.
#pragma once

#include "app/RenderAndSaveToDiskDelegate.h"
#include "app/UserMessage.h"
#include "flickr/QtfRecords.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTemporaryDir;
class QtFlickr;

// Built for a list of image ids of the live filter's host adapter
// (GeneralFilter::instance()->host()), which it renders with the batch
// renderer as its own render delegate; each result goes into a private
// temporary folder, is uploaded and deleted, and the folder goes with the
// dialog. The options and the sign-in live in group "Flickr" of the user
// settings, beside the service's credentials (ProductInfo); the options are
// stored, and the errors of the run reported, when the dialog is destroyed.
// Everything runs on the user-interface thread; the service's replies arrive
// while the event loop runs, also between and during renders.
class ToFlickrDialog : public QDialog, public RenderAndSaveToDiskDelegate
{
    Q_OBJECT

public:
    // Every message box of the dialog goes through prompt (showUserMessage
    // when empty), which answers with the button pressed. With a stored
    // token the sign-in is checked once the event loop runs; without one the
    // user is asked first.
    ToFlickrDialog(QWidget *parent, const QList<int> &imageIds, UserMessagePresenter prompt = {});
    ~ToFlickrDialog() override;

    // The window's entry: runs the dialog modally for the images, then
    // destroys it. Returns QDialog::Accepted or QDialog::Rejected.
    static int uploadImages(QWidget *parent, const QList<int> &imageIds);

    // How long the membership poll waits between two questions (2000 ms).
    void setGroupPollInterval(int milliseconds) { m_groupPollInterval = milliseconds; }
    // Where the renders are written while they wait for their upload; empty
    // before the first run.
    QString temporaryFolder() const;
    QtFlickr *client() const { return m_client; }

    // The render delegate.
    bool isAborted() override;
    void setProgress(double fraction) override;
    bool beginBatch(const QStringList &paths) override;
    void beginImage(int index, const QString &path, const FilterParameters &parameters) override;
    boost::shared_ptr<BFImageBuffer> loadImage(QString &errors, PixelLayout &layout, Rect &imageBounds,
                                               Rect &filterBounds, Rect &maskBounds) override;
    int maxImageDimension() override;
    void saveImage(boost::shared_ptr<BFImageBuffer> result, int renderResult, QString &errors) override;
    // The renderer's texts join the dialog's own report.
    void reportErrors(const QString &errors) override;
    // A new file of the private folder, named after the input: in the
    // input's format when the host renders files, else as JPEG.
    QString outputPathFor(const QString &inputPath) override;

public slots:
    // Every way out before the end (Cancel, the close box, Escape, a failed
    // sign-in) stops the run: no render or upload starts afterwards.
    void reject() override;

private slots:
    void requestFinished(int reqId, QtfResponse data, QtfError err, void *userData);
    void addToGroupDone();
    void getGroupListDone(const QtfError &err, const QtfResponse &response);
    void getPhotoSetListDone(const QtfError &err, const QtfResponse &response);
    void RequestGroupList();
    void Authenticate();
    void ChangeUser();
    void ProcessAndUpload();
    void cancelUpload();
    void uploadUpdateSlot(int percent);
    void launchGroupPage(const QString &link);
    void AddToOurGroup();
    void linkClicked(const QString &link);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    enum class Phase { SigningIn, SignedIn, Uploading, Organizing, Done };

    void buildWidgets();
    void startSignIn();
    int prompt(QMessageBox::Icon icon, QWidget *parent, const QString &title, const QString &text,
               QMessageBox::StandardButtons buttons);
    void onFrobReceived(const QtfError &err, const QtfResponse &response);
    void onTokenReceived(const QtfError &err, const QtfResponse &response);
    void onTokenChecked(const QtfError &err, const QtfResponse &response);
    void onPhotoUploaded(const QtfError &err, const QtfResponse &response);
    void onPhotosetCreated(const QtfError &err, const QtfResponse &response);
    void afterPhotosetReply();
    void uploadNextPhoto();
    void organizePhotos(const QString &photoId);
    // Counts an image that gets no upload (it failed to load, render or
    // save) as rendered and uploaded, so that the run still ends.
    void countWithoutUpload();
    // Ends the uploads once every image is rendered and uploaded: the done
    // state, or the photoset and pool requests.
    void finishRunIfComplete();
    void writeProgress(double fraction);
    void raiseOrganizingProgress();
    void showDoneWhenOrganized();
    void showDone();
    void openLink(const QString &link);
    void storeSignIn(const QString &userName, const QString &token);
    // The queued renders are deleted with their records.
    void dropUploadQueue();
    bool hostRendersFiles() const;

    UserMessagePresenter m_prompt;
    QtFlickr *m_client = nullptr;

    int m_checkTokenRequest = 0;
    int m_frobRequest = -2;
    int m_tokenRequest = -2;
    int m_uploadRequest = 0;
    int m_createPhotosetRequest = 0; // 0: to be created; -1: an existing set
    int m_poolAddRequest = 0;
    int m_addPhotoRequest = 0;
    int m_photosetListRequest = 0;
    int m_groupListRequest = 0;
    // Photoset and pool requests sent and not yet answered.
    int m_organizingInFlight = 0;

    int m_renderedCount = 0;
    int m_uploadedCount = 0;
    bool m_cancelled = false;
    bool m_waitingForGroupJoin = false;
    Phase m_phase = Phase::SigningIn;
    int m_groupPollInterval = 2000;

    QString m_photosetId;
    QString m_currentUploadPath;
    QString m_uploadErrors;
    QString m_groupId;
    QString m_productTag;
    // The sign-in in hand, for when the settings could not keep it.
    QString m_userName;
    QString m_token;

    QList<QtfUpload> m_uploadQueue;
    QStringList m_photosetQueue;
    QStringList m_groupQueue;
    QList<int> m_imageIds;
    std::unique_ptr<QTemporaryDir> m_folder;

    QLabel *m_userNameLabel = nullptr;
    QPushButton *m_changeButton = nullptr;
    QComboBox *m_photosetCombo = nullptr;
    QCheckBox *m_publicCheck = nullptr;
    QCheckBox *m_friendsCheck = nullptr;
    QCheckBox *m_familyCheck = nullptr;
    QCheckBox *m_groupCheck = nullptr;
    QLabel *m_groupJoinLabel = nullptr;
    QComboBox *m_sizeCombo = nullptr;
    QLineEdit *m_tagEdit = nullptr;
    QCheckBox *m_autoTagCheck = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QPushButton *m_uploadButton = nullptr;
    QLabel *m_waitLabel = nullptr;
    QLabel *m_poolPageLabel = nullptr;
    QLabel *m_doneLabel = nullptr;
    QLabel *m_picturesLabel = nullptr;
    QLabel *m_progressLabel = nullptr;
    QProgressBar *m_progressBar = nullptr;
    QLabel *m_headerLabel = nullptr;
};
