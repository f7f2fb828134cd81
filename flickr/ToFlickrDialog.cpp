// The upload dialog: sign-in, rendering and uploading, photosets and the
// group pool.
#include "flickr/ToFlickrDialog.h"

#include "app/Renderer.h"
#include "filter/GeneralFilter.h"
#include "filter/IHostAdapter.h"
#include "flickr/QtFlickr.h"
#include "flickr/QtfEndpoints.h"
#include "platform/ProductInfo.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <new>

// Outside any namespace, as the resource system needs it.
static void initialiseFlickrResources()
{
    Q_INIT_RESOURCE(flickr);
}

namespace {

// The dialog's keys in group "Flickr" of the user settings.
const char *const SettingsGroup = "Flickr";
const char *const TokenKey = "token";
const char *const UserNameKey = "username";
const char *const PhotosetKey = "Photoset";
const char *const PublicKey = "Public";
const char *const FriendsKey = "Friends";
const char *const FamilyKey = "Family";
const char *const AddToOurGroupKey = "AddToOurGroup";
const char *const ResizeIndexKey = "resizeIndex";
const char *const TagsKey = "tags";
const char *const AddOurTagKey = "AddOurTag";

QVariant readOption(const char *key, const QVariant &defaultValue = QVariant())
{
    QSettings settings;
    settings.beginGroup(QLatin1String(SettingsGroup));
    return settings.value(QLatin1String(key), defaultValue);
}

QtfCall restCall(const char *method, const QMap<QString, QString> &arguments = {})
{
    QtfCall call;
    call.method = QLatin1String(method);
    call.arguments = arguments;
    return call;
}

QString elementText(const QtfResponse &response, const QString &name)
{
    return response.value(name).text;
}

QLabel *rightAligned(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

QString link(const QUrl &url, const QString &text)
{
    return QStringLiteral("<a href=\"%1\">%2</a>")
        .arg(url.toString(QUrl::FullyEncoded).toHtmlEscaped(), text.toHtmlEscaped());
}

} // namespace

ToFlickrDialog::ToFlickrDialog(QWidget *parent, const QList<int> &imageIds, UserMessagePresenter prompt)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint),
      RenderAndSaveToDiskDelegate(nullptr, QString(), QString()),
      m_prompt(prompt ? std::move(prompt) : UserMessagePresenter(showUserMessage)),
      m_groupId(ProductInfo::flickrGroupId()),
      m_imageIds(imageIds)
{
    initialiseFlickrResources();
    setWindowTitle(ProductInfo::productName() + tr(": Upload to Flickr"));

    m_client = new QtFlickr(ProductInfo::flickrApiKey(), ProductInfo::flickrSharedSecret(), this);
    m_client->setEndpoints(QtfEndpoints::fromProductSettings());
    connect(m_client, &QtFlickr::requestFinished, this, &ToFlickrDialog::requestFinished);

    buildWidgets();
    connect(m_client, &QtFlickr::uploadProgress, this, &ToFlickrDialog::uploadUpdateSlot);
    startSignIn();
}

ToFlickrDialog::~ToFlickrDialog()
{
    QSettings settings;
    settings.beginGroup(QLatin1String(SettingsGroup));
    settings.setValue(QLatin1String(FamilyKey), m_familyCheck->isChecked());
    settings.setValue(QLatin1String(FriendsKey), m_friendsCheck->isChecked());
    settings.setValue(QLatin1String(PublicKey), m_publicCheck->isChecked());
    settings.setValue(QLatin1String(AddOurTagKey), m_autoTagCheck->isChecked());
    settings.setValue(QLatin1String(AddToOurGroupKey), m_groupCheck->isChecked());
    settings.setValue(QLatin1String(ResizeIndexKey), m_sizeCombo->currentIndex());
    settings.setValue(QLatin1String(PhotosetKey), m_photosetCombo->currentText());
    settings.setValue(QLatin1String(TagsKey), m_tagEdit->text());
    settings.endGroup();
    settings.sync();

    dropUploadQueue();
    if (!m_uploadErrors.isEmpty())
        prompt(QMessageBox::Information, parentWidget(), ProductInfo::productName() + tr(": Upload Errors"),
               m_uploadErrors, QMessageBox::Ok);
}

int ToFlickrDialog::uploadImages(QWidget *parent, const QList<int> &imageIds)
{
    ToFlickrDialog dialog(parent, imageIds);
    return dialog.exec();
}

QString ToFlickrDialog::temporaryFolder() const
{
    return m_folder ? m_folder->path() : QString();
}

int ToFlickrDialog::prompt(QMessageBox::Icon icon, QWidget *parent, const QString &title, const QString &text,
                           QMessageBox::StandardButtons buttons)
{
    return m_prompt(UserMessage::make(icon, parent, title, text, buttons));
}

void ToFlickrDialog::buildWidgets()
{
    const QString product = ProductInfo::productName();
    const QtfEndpoints endpoints = m_client->endpoints();

    auto *outer = new QVBoxLayout(this);
    outer->setSpacing(10);
    outer->setSizeConstraint(QLayout::SetFixedSize);
    m_headerLabel = new QLabel(this);
    m_headerLabel->setPixmap(QPixmap(QStringLiteral(":/Flickr-header.png")));
    m_headerLabel->setAlignment(Qt::AlignCenter);
    outer->addWidget(m_headerLabel);
    auto *grid = new QGridLayout;
    grid->setVerticalSpacing(20);
    outer->addLayout(grid);

    // Row 0: who is signed in.
    grid->addWidget(rightAligned(tr("Welcome:"), this), 0, 0);
    auto *userRow = new QHBoxLayout;
    m_userNameLabel = new QLabel(tr("Hello") + QString(6, QLatin1Char(' ')), this);
    m_changeButton = new QPushButton(tr("Change"), this);
    m_changeButton->setAutoDefault(false);
    connect(m_changeButton, &QPushButton::clicked, this, &ToFlickrDialog::ChangeUser);
    userRow->addWidget(m_userNameLabel);
    userRow->addSpacing(12);
    userRow->addWidget(m_changeButton);
    userRow->addStretch();
    grid->addLayout(userRow, 0, 1);

    // Row 2: the photoset, chosen or typed.
    grid->addWidget(rightAligned(tr("Photoset:"), this), 2, 0);
    m_photosetCombo = new QComboBox(this);
    m_photosetCombo->setEditable(true);
    m_photosetCombo->setInsertPolicy(QComboBox::NoInsert);
    // A name that differs from a set's only in case is a new set: typing it
    // must not turn into the existing one.
    m_photosetCombo->completer()->setCaseSensitivity(Qt::CaseSensitive);
    m_photosetCombo->setEditText(readOption(PhotosetKey).toString());
    grid->addWidget(m_photosetCombo, 2, 1);

    // Row 3: who may see the photos, the group pool.
    auto *permissionLabel = new QLabel(tr("Permission:"), this);
    permissionLabel->setAlignment(Qt::AlignRight | Qt::AlignTop);
    grid->addWidget(permissionLabel, 3, 0);
    auto *permissions = new QVBoxLayout;
    auto *checks = new QHBoxLayout;
    m_publicCheck = new QCheckBox(tr("Public"), this);
    m_publicCheck->setChecked(readOption(PublicKey, true).toBool());
    m_friendsCheck = new QCheckBox(tr("Friends"), this);
    m_friendsCheck->setChecked(readOption(FriendsKey, false).toBool());
    m_familyCheck = new QCheckBox(tr("Family"), this);
    m_familyCheck->setChecked(readOption(FamilyKey, false).toBool());
    checks->addWidget(m_publicCheck);
    checks->addSpacing(20);
    checks->addWidget(m_friendsCheck);
    checks->addSpacing(20);
    checks->addWidget(m_familyCheck);
    checks->addStretch();
    permissions->addLayout(checks);
    m_groupCheck = new QCheckBox(tr("Add to %1 group pool").arg(product), this);
    m_groupCheck->setToolTip(tr("Add your photos to the %1 group pool").arg(product));
    m_groupCheck->setChecked(readOption(AddToOurGroupKey, true).toBool());
    m_groupCheck->hide();
    permissions->addWidget(m_groupCheck);
    m_groupJoinLabel = new QLabel(this);
    m_groupJoinLabel->setTextFormat(Qt::RichText);
    m_groupJoinLabel->setText(tr("Share your pictures! ").toHtmlEscaped() +
                              link(endpoints.webPage(QStringLiteral("/groups/") + m_groupId + QLatin1Char('/')),
                                   tr("Join our Group!")));
    m_groupJoinLabel->hide();
    connect(m_groupJoinLabel, &QLabel::linkActivated, this, &ToFlickrDialog::launchGroupPage);
    permissions->addWidget(m_groupJoinLabel);
    grid->addLayout(permissions, 3, 1);

    // Row 4: the size the photos are uploaded at.
    grid->addWidget(rightAligned(tr("Size:"), this), 4, 0);
    m_sizeCombo = new QComboBox(this);
    m_sizeCombo->addItem(tr("Original"), -1);
    m_sizeCombo->addItem(tr("Large (1600 pixels long)"), 1600);
    m_sizeCombo->addItem(tr("Medium (640 pixels long)"), 640);
    m_sizeCombo->addItem(tr("Small (320 pixels long)"), 320);
    m_sizeCombo->setCurrentIndex(readOption(ResizeIndexKey, 2).toInt());
    m_sizeCombo->setSizePolicy(QSizePolicy::Maximum, m_sizeCombo->sizePolicy().verticalPolicy());
    grid->addWidget(m_sizeCombo, 4, 1);

    // Row 5: tags.
    grid->addWidget(rightAligned(tr("Tag:"), this), 5, 0);
    auto *tagRow = new QHBoxLayout;
    m_tagEdit = new QLineEdit(readOption(TagsKey).toString(), this);
    m_autoTagCheck = new QCheckBox(tr("Auto"), this);
    m_autoTagCheck->setChecked(readOption(AddOurTagKey, true).toBool());
    m_autoTagCheck->setToolTip(tr("Tag your pictures with \"%1\"").arg(product));
    tagRow->addWidget(m_tagEdit);
    tagRow->addWidget(m_autoTagCheck);
    grid->addLayout(tagRow, 5, 1);

    // Row 6: the buttons.
    auto *buttons = new QHBoxLayout;
    m_cancelButton = new QPushButton(tr("Cancel"), this);
    m_cancelButton->setDefault(true);
    connect(m_cancelButton, &QPushButton::clicked, this, &ToFlickrDialog::cancelUpload);
    m_uploadButton = new QPushButton(tr("Upload"), this);
    m_uploadButton->setEnabled(false);
    connect(m_uploadButton, &QPushButton::clicked, this, &ToFlickrDialog::ProcessAndUpload);
    buttons->addWidget(m_cancelButton);
    buttons->addStretch();
    buttons->addWidget(m_uploadButton);
    grid->addLayout(buttons, 6, 1);

    // Rows 7 to 9: the run.
    m_waitLabel = rightAligned(tr("While you\n  wait..."), this);
    m_waitLabel->hide();
    grid->addWidget(m_waitLabel, 7, 0);
    m_poolPageLabel = new QLabel(this);
    m_poolPageLabel->setTextFormat(Qt::RichText);
    m_poolPageLabel->setText(
        link(endpoints.webPage(QStringLiteral("/groups/") + m_groupId + QStringLiteral("/pool/")),
             tr("See what others are doing!")));
    m_poolPageLabel->setOpenExternalLinks(true);
    m_poolPageLabel->hide();
    grid->addWidget(m_poolPageLabel, 7, 1);
    m_doneLabel = rightAligned(tr("All done!"), this);
    m_doneLabel->hide();
    grid->addWidget(m_doneLabel, 8, 0);
    m_picturesLabel = new QLabel(this);
    m_picturesLabel->setTextFormat(Qt::RichText);
    m_picturesLabel->setText(
        link(endpoints.webPage(QStringLiteral("/")), tr("Click here to see your pictures in Flickr!")));
    m_picturesLabel->hide();
    connect(m_picturesLabel, &QLabel::linkActivated, this, &ToFlickrDialog::linkClicked);
    grid->addWidget(m_picturesLabel, 8, 1);
    m_progressLabel = rightAligned(tr("Progress:"), this);
    m_progressLabel->hide();
    grid->addWidget(m_progressLabel, 9, 0);
    m_progressBar = new QProgressBar(this);
    m_progressBar->setRange(0, 100);
    m_progressBar->setValue(0);
    m_progressBar->hide();
    grid->addWidget(m_progressBar, 9, 1);

    // Names for whoever looks the widgets up.
    m_userNameLabel->setObjectName(QStringLiteral("userName"));
    m_changeButton->setObjectName(QStringLiteral("change"));
    m_photosetCombo->setObjectName(QStringLiteral("photoset"));
    m_publicCheck->setObjectName(QStringLiteral("public"));
    m_friendsCheck->setObjectName(QStringLiteral("friends"));
    m_familyCheck->setObjectName(QStringLiteral("family"));
    m_groupCheck->setObjectName(QStringLiteral("group"));
    m_groupJoinLabel->setObjectName(QStringLiteral("groupJoin"));
    m_sizeCombo->setObjectName(QStringLiteral("size"));
    m_tagEdit->setObjectName(QStringLiteral("tags"));
    m_autoTagCheck->setObjectName(QStringLiteral("autoTag"));
    m_cancelButton->setObjectName(QStringLiteral("cancel"));
    m_uploadButton->setObjectName(QStringLiteral("upload"));
    m_poolPageLabel->setObjectName(QStringLiteral("poolPage"));
    m_picturesLabel->setObjectName(QStringLiteral("pictures"));
    m_doneLabel->setObjectName(QStringLiteral("done"));
    m_progressBar->setObjectName(QStringLiteral("progress"));
}

void ToFlickrDialog::startSignIn()
{
    if (ProductInfo::flickrApiKey().isEmpty() || ProductInfo::flickrSharedSecret().isEmpty()) {
        // Nothing can be signed: say what is missing and where it goes.
        QSettings settings;
        prompt(QMessageBox::Critical, parentWidget(), ProductInfo::productName(),
               tr("Uploading to Flickr needs the product's Flickr API key and shared secret, and this "
                  "installation has none.\nEnter them as \"API Key\" and \"Shared Secret\" in group \"Flickr\" "
                  "of the settings file %1, then try again.")
                   .arg(QDir::toNativeSeparators(settings.fileName())),
               QMessageBox::Ok);
        QTimer::singleShot(0, this, &ToFlickrDialog::reject);
        return;
    }
    if (!readOption(TokenKey).toString().isEmpty()) {
        QTimer::singleShot(0, this, &ToFlickrDialog::Authenticate);
        return;
    }
    const int answer =
        prompt(QMessageBox::Question, parentWidget(), tr("Authorize for Flickr Access"),
               tr("You need to authorize this product on Flickr so it can upload your photos.\nPress OK to "
                  "launch the authorization or Cancel to go back."),
               QMessageBox::Ok | QMessageBox::Cancel);
    if (answer == QMessageBox::Ok)
        QTimer::singleShot(0, this, &ToFlickrDialog::Authenticate);
    else
        QTimer::singleShot(0, this, &ToFlickrDialog::reject);
}

// Sign-in.

void ToFlickrDialog::Authenticate()
{
    QString token = readOption(TokenKey).toString();
    if (token.isEmpty())
        token = m_token;
    if (!token.isEmpty()) {
        m_client->setToken(token);
        m_checkTokenRequest = m_client->get(restCall("flickr.auth.checkToken"), {{"perms", ""}});
    } else {
        m_frobRequest = m_client->get(restCall("flickr.auth.getFrob"), {{"frob", ""}});
    }
}

void ToFlickrDialog::onFrobReceived(const QtfError &err, const QtfResponse &response)
{
    const QString tail = tr("Error from Flickr : %1.\n Please try again and contact support if the problem "
                            "persists.\n");
    QString failure = err.code != 0 ? err.message : QString();
    QUrl page;
    if (failure.isEmpty()) {
        page = m_client->authorizationUrl(elementText(response, QStringLiteral("frob")), QStringLiteral("write"));
        if (page.isEmpty())
            failure = QtfEndpoints::refusalFor(m_client->endpoints().authPage());
    }
    if (!failure.isEmpty()) {
        prompt(QMessageBox::Critical, this, tr("Error in Flickr Upload"),
               tr("There has been an error connecting to the Flickr servers.") + QString(66, QLatin1Char(' ')) +
                   tail.arg(failure),
               QMessageBox::Ok);
        reject();
        return;
    }
    QDesktopServices::openUrl(page);
    const int answer = prompt(QMessageBox::NoIcon, this, QString(),
                              tr("Press Ok button when you have completed authorization through web browser"),
                              QMessageBox::Ok);
    if (answer != QMessageBox::Ok)
        return;
    m_tokenRequest = m_client->get(
        restCall("flickr.auth.getToken", {{"frob", elementText(response, QStringLiteral("frob"))}}),
        {{"token", ""}, {"user", "username,fullname"}});
}

void ToFlickrDialog::onTokenReceived(const QtfError &err, const QtfResponse &response)
{
    if (err.code != 0) {
        prompt(QMessageBox::Critical, this, tr("Error in Flickr Upload"),
               tr("There has been an error authenticating to the Flickr servers.") +
                   QString(67, QLatin1Char(' ')) +
                   tr("Error from Flickr : %1.\n Please try again and contact support if the problem "
                      "persists.\n")
                       .arg(err.message),
               QMessageBox::Ok);
        reject();
        return;
    }
    const QString token = elementText(response, QStringLiteral("token"));
    const QString userName = response.value(QStringLiteral("user")).attributes.value(QStringLiteral("username"));
    m_client->setToken(token);
    storeSignIn(userName, token);
    m_userNameLabel->setText(userName);
    QTimer::singleShot(0, this, &ToFlickrDialog::Authenticate);
}

void ToFlickrDialog::storeSignIn(const QString &userName, const QString &token)
{
    m_userName = userName;
    m_token = token;
    QSettings settings;
    settings.beginGroup(QLatin1String(SettingsGroup));
    settings.setValue(QLatin1String(UserNameKey), userName);
    settings.setValue(QLatin1String(TokenKey), token);
    settings.endGroup();
    settings.sync();
    // The token lets anyone upload as the user: the file is the user's alone.
    const bool stored = settings.status() == QSettings::NoError &&
                        QFile::setPermissions(settings.fileName(), QFile::ReadOwner | QFile::WriteOwner);
    if (!stored)
        m_uploadErrors += tr("Your Flickr sign-in could not be stored safely in %1; you will be asked to sign "
                             "in again next time.\n")
                              .arg(QDir::toNativeSeparators(settings.fileName()));
}

void ToFlickrDialog::onTokenChecked(const QtfError &err, const QtfResponse &response)
{
    QString failure;
    if (err.code != 0)
        failure = err.message;
    else if (!elementText(response, QStringLiteral("perms")).contains(QLatin1String("write")))
        failure = tr("Not authorized to write.");
    if (!failure.isEmpty()) {
        const int answer = prompt(QMessageBox::Information, this, QCoreApplication::applicationName(),
                                  tr("Failed to authenticate with Flickr.\n\n Message From Flickr: %1\nDo you "
                                     "want to try again?")
                                      .arg(failure),
                                  QMessageBox::Yes | QMessageBox::No);
        if (answer == QMessageBox::Yes)
            QTimer::singleShot(0, this, &ToFlickrDialog::ChangeUser);
        else
            QTimer::singleShot(0, this, &ToFlickrDialog::reject);
        return;
    }
    QString token = readOption(TokenKey).toString();
    if (token.isEmpty())
        token = m_token;
    QString userName = readOption(UserNameKey).toString();
    if (userName.isEmpty())
        userName = m_userName;
    m_client->setToken(token);
    m_userNameLabel->setText(userName);
    m_uploadButton->setEnabled(true);
    m_cancelButton->setDefault(false);
    m_uploadButton->setDefault(true);
    if (m_phase == Phase::SigningIn)
        m_phase = Phase::SignedIn;
    m_photosetListRequest = m_client->get(restCall("flickr.photosets.getList"), {{"photoset", "id"}, {"title", ""}});
    RequestGroupList();
}

void ToFlickrDialog::ChangeUser()
{
    QSettings settings;
    settings.beginGroup(QLatin1String(SettingsGroup));
    settings.remove(QLatin1String(TokenKey));
    settings.remove(QLatin1String(UserNameKey));
    settings.endGroup();
    settings.sync();
    // The refused token must not go out with the new sign-in, nor a photo
    // before it is done.
    m_token.clear();
    m_userName.clear();
    m_client->setToken(QString());
    m_phase = Phase::SigningIn;
    m_uploadButton->setEnabled(false);
    Authenticate();
}

void ToFlickrDialog::requestFinished(int reqId, QtfResponse data, QtfError err, void *)
{
    if (reqId == m_uploadRequest) {
        onPhotoUploaded(err, data);
    } else if (reqId == m_createPhotosetRequest) {
        onPhotosetCreated(err, data);
        afterPhotosetReply();
    } else if (reqId == m_addPhotoRequest) {
        afterPhotosetReply();
    } else if (reqId == m_frobRequest) {
        onFrobReceived(err, data);
    } else if (reqId == m_tokenRequest) {
        onTokenReceived(err, data);
    } else if (reqId == m_checkTokenRequest) {
        onTokenChecked(err, data);
    } else if (reqId == m_photosetListRequest) {
        getPhotoSetListDone(err, data);
    } else if (reqId == m_groupListRequest) {
        getGroupListDone(err, data);
    } else if (reqId == m_poolAddRequest) {
        addToGroupDone();
    }
}

// Rendering and uploading.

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
    if (!m_folder->isValid()) {
        m_uploadErrors += tr("No temporary folder could be made for the rendered photos in %1: %2\n")
                              .arg(QDir::toNativeSeparators(QDir::tempPath()), m_folder->errorString());
        m_folder.reset();
        showDone();
        return;
    }
    m_phase = Phase::Uploading;
    Renderer().RenderFilesFromDisk(this, m_imageIds);
    if (m_cancelled || m_phase != Phase::Uploading)
        return;
    // Images the renderer skipped (they did not load; the report says why)
    // and a batch it could not start still end the run.
    if (total() < m_imageIds.size()) {
        m_uploadErrors += tr("The images could not be rendered.\n");
        setTotal(m_imageIds.size());
        m_progressBar->setMaximum(200 * total());
    }
    while (m_renderedCount < total())
        countWithoutUpload();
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
    if (m_phase != Phase::Uploading)
        return;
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
    m_productTag = QStringLiteral("\"%1\"").arg(ProductInfo::productName());
}

boost::shared_ptr<BFImageBuffer> ToFlickrDialog::loadImage(QString &errors, PixelLayout &layout,
                                                           Rect &imageBounds, Rect &filterBounds, Rect &maskBounds)
{
    boost::shared_ptr<BFImageBuffer> image;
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
        if (host->readInputPixels(*image) != 0) {
            errors += tr("Unable to load '%1'.\n").arg(currentPath());
            image.reset();
        }
    }
    return image;
}

int ToFlickrDialog::maxImageDimension()
{
    return m_sizeCombo->currentData().toInt();
}

void ToFlickrDialog::saveImage(boost::shared_ptr<BFImageBuffer> result, int renderResult, QString &errors)
{
    const int savedBefore = saved();
    RenderAndSaveToDiskDelegate::saveImage(result, renderResult, errors);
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
    uploadNextPhoto();
    ++m_renderedCount;
    writeProgress(0.0);
}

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
    const QString suffix =
        hostRendersFiles() && !input.completeSuffix().isEmpty() ? input.completeSuffix() : QStringLiteral("jpg");
    // Two inputs of one name (from two folders) never share a file.
    for (int attempt = 1;; ++attempt) {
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
    m_currentUploadPath = record.filePath;
    m_uploadRequest = m_client->upload(record, {{"photoid", ""}});
}

void ToFlickrDialog::uploadUpdateSlot(int percent)
{
    setProgress(percent / 100.0);
}

void ToFlickrDialog::onPhotoUploaded(const QtfError &err, const QtfResponse &response)
{
    if (err.code != 0) {
        m_uploadErrors += tr("Failed to upload photo %1. %2\n").arg(QFileInfo(m_currentUploadPath).fileName(),
                                                                    err.message);
    } else {
        const QString photoId = elementText(response, QStringLiteral("photoid"));
        if (!photoId.isEmpty()) {
            if (!m_groupCheck->isHidden() && m_groupCheck->isChecked())
                m_groupQueue.append(photoId);
            organizePhotos(photoId);
        }
    }
    ++m_uploadedCount;
    writeProgress(0.0);
    QFile::remove(m_currentUploadPath);
    m_uploadRequest = 0;
    m_currentUploadPath.clear();
    uploadNextPhoto();
    finishRunIfComplete();
}

void ToFlickrDialog::finishRunIfComplete()
{
    if (m_cancelled || m_phase != Phase::Uploading || m_renderedCount + m_uploadedCount < 2 * total())
        return;
    if (m_photosetQueue.isEmpty() && m_groupQueue.isEmpty()) {
        showDone();
        return;
    }
    m_phase = Phase::Organizing;
    m_progressBar->setFormat(tr("Organizing %p%"));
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

void ToFlickrDialog::reject()
{
    m_progressLabel->hide();
    m_progressBar->hide();
    m_cancelled = true;
    m_photosetId.clear();
    m_addPhotoRequest = m_createPhotosetRequest = m_uploadRequest = 0;
    m_photosetQueue.clear();
    m_groupQueue.clear();
    dropUploadQueue();
    m_renderedCount = m_uploadedCount = 0;
    QDialog::reject();
}

void ToFlickrDialog::closeEvent(QCloseEvent *event)
{
    reject();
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
    if (m_phase == Phase::Done)
        return;
    m_phase = Phase::Done;
    disconnect(m_cancelButton, &QPushButton::clicked, this, &ToFlickrDialog::cancelUpload);
    connect(m_cancelButton, &QPushButton::clicked, this, &ToFlickrDialog::accept);
    m_progressBar->setFormat(tr("Done"));
    m_cancelButton->setText(tr("Close"));
    m_picturesLabel->show();
    m_doneLabel->show();
    activateWindow();
    raise();
}

// Photosets and the group pool.

void ToFlickrDialog::getPhotoSetListDone(const QtfError &err, const QtfResponse &response)
{
    if (err.code != 0)
        return;
    // The response holds the later element of a name first: the service's
    // own order is the reverse.
    QStringList titles;
    QStringList ids;
    for (auto it = response.constEnd(); it != response.constBegin();) {
        --it;
        if (it.key() == QLatin1String("title"))
            titles.append(it.value().text);
        else if (it.key() == QLatin1String("photoset"))
            ids.append(it.value().attributes.value(QStringLiteral("id")));
    }
    if (titles.size() == ids.size()) {
        // A second sign-in lists the new account's sets, not both.
        m_photosetCombo->clear();
        for (int i = 0; i < titles.size(); ++i)
            m_photosetCombo->addItem(titles.at(i), ids.at(i));
        m_photosetCombo->setCurrentIndex(-1);
    }
    const QString stored = readOption(PhotosetKey).toString();
    m_photosetCombo->setCurrentIndex(m_photosetCombo->findText(stored, Qt::MatchExactly | Qt::MatchCaseSensitive));
    m_photosetCombo->setEditText(stored);
}

void ToFlickrDialog::organizePhotos(const QString &photoId)
{
    if (m_photosetCombo->currentText().isEmpty())
        return;
    if (!photoId.isEmpty()) {
        m_photosetQueue.append(photoId);
        return;
    }
    if (m_photosetQueue.isEmpty())
        return;
    if (m_createPhotosetRequest == 0) {
        m_photosetId.clear();
        const QString primary = m_photosetQueue.takeFirst();
        ++m_organizingInFlight;
        m_createPhotosetRequest =
            m_client->post(restCall("flickr.photosets.create",
                                    {{"title", m_photosetCombo->currentText()}, {"primary_photo_id", primary}}),
                           {{"photoset", "id"}});
    } else if (!m_photosetId.isEmpty() && m_addPhotoRequest == 0) {
        const QString photo = m_photosetQueue.takeFirst();
        ++m_organizingInFlight;
        m_addPhotoRequest = m_client->post(
            restCall("flickr.photosets.addPhoto", {{"photoset_id", m_photosetId}, {"photo_id", photo}}), {});
    }
}

void ToFlickrDialog::onPhotosetCreated(const QtfError &err, const QtfResponse &response)
{
    if (err.code != 0) {
        m_uploadErrors +=
            tr("Error creating %1 Photoset. %2\n").arg(m_photosetCombo->currentText(), err.message);
        m_photosetQueue.clear();
        return;
    }
    const QString id = response.value(QStringLiteral("photoset")).attributes.value(QStringLiteral("id"));
    if (id.isEmpty())
        m_photosetQueue.clear();
    else
        m_photosetId = id;
}

void ToFlickrDialog::afterPhotosetReply()
{
    raiseOrganizingProgress();
    if (!m_photosetQueue.isEmpty()) {
        m_addPhotoRequest = 0;
        organizePhotos(QString());
    } else {
        showDoneWhenOrganized();
    }
}

void ToFlickrDialog::raiseOrganizingProgress()
{
    --m_organizingInFlight;
    m_progressBar->setValue(m_progressBar->value() + 1);
}

void ToFlickrDialog::showDoneWhenOrganized()
{
    // "All done!" only once the last request of both chains is answered.
    if (m_photosetQueue.isEmpty() && m_groupQueue.isEmpty() && m_organizingInFlight == 0)
        showDone();
}

void ToFlickrDialog::RequestGroupList()
{
    // Without the maker's group there is nothing to look for.
    if (m_groupId.isEmpty())
        return;
    m_groupListRequest = m_client->get(restCall("flickr.groups.pools.getGroups"), {{"group", "nsid"}});
}

void ToFlickrDialog::getGroupListDone(const QtfError &err, const QtfResponse &response)
{
    if (err.code != 0)
        return;
    bool member = false;
    for (const QtfElement &group : response.values(QStringLiteral("group"))) {
        if (group.attributes.value(QStringLiteral("nsid")) == m_groupId) {
            member = true;
            m_waitingForGroupJoin = false;
        }
    }
    m_groupCheck->setVisible(member);
    m_groupJoinLabel->setVisible(!member);
    if (m_waitingForGroupJoin)
        QTimer::singleShot(m_groupPollInterval, this, &ToFlickrDialog::RequestGroupList);
}

void ToFlickrDialog::launchGroupPage(const QString &link)
{
    openLink(link);
    m_waitingForGroupJoin = true;
    QTimer::singleShot(m_groupPollInterval, this, &ToFlickrDialog::RequestGroupList);
}

void ToFlickrDialog::AddToOurGroup()
{
    if (m_groupQueue.isEmpty())
        return;
    if (m_groupId.isEmpty()) {
        m_groupQueue.clear();
        return;
    }
    const QString photo = m_groupQueue.takeFirst();
    ++m_organizingInFlight;
    m_poolAddRequest =
        m_client->post(restCall("flickr.groups.pools.add", {{"photo_id", photo}, {"group_id", m_groupId}}), {});
}

void ToFlickrDialog::addToGroupDone()
{
    raiseOrganizingProgress();
    AddToOurGroup();
    showDoneWhenOrganized();
}

void ToFlickrDialog::linkClicked(const QString &link)
{
    openLink(link);
    accept();
}

void ToFlickrDialog::openLink(const QString &link)
{
    QDesktopServices::openUrl(QUrl(link, QUrl::TolerantMode));
}
