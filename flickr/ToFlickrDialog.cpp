// The upload dialog itself: construction, widgets, stored options and the routing of the service's replies.
#include "flickr/ToFlickrDialog.h"
#include "flickr/QtFlickr.h"
#include "flickr/QtfEndpoints.h"
#include "flickr/ToFlickrDialogInternal.h"
#include "platform/ProductInfo.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>
#include <QVBoxLayout>

// Outside any namespace, as the resource system needs it.
static void initialiseFlickrResources()
{
    Q_INIT_RESOURCE(flickr);
}

namespace {

// Every label of the dialog says what format its text has: none guesses
// rich text, and the links are built with every text in them escaped.
QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // The format is set before the text, so that the label's default, which guesses from the
    // content, never gets to see it.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

QLabel *rightAligned(const QString &text, QWidget *parent)
{
    QLabel *label = plainLabel(text, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

QString link(const QUrl &url, const QString &text)
{
    // Both values go into one arg call, which fills the places in a single pass. Chained calls
    // would look for places in the address as well: a "%2F" in it would be read as place 2 and get
    // the text.
    return QStringLiteral("<a href=\"%1\">%2</a>")
        .arg(url.toString(QUrl::FullyEncoded).toHtmlEscaped(), text.toHtmlEscaped());
}

} // namespace

using namespace ToFlickrDialogInternal;

// The order of the body matters. buildWidgets reads the client's endpoints and m_groupId for its
// links, so both are there before it. startSignIn comes last: it may open a box at once, and the
// replies it leads to write to the widgets.
ToFlickrDialog::ToFlickrDialog(QWidget *parent, const QList<int> &imageIds, UserMessagePresenter prompt)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint),
      RenderAndSaveToDiskDelegate(nullptr, QString(), QString()),
      m_prompt(prompt ? std::move(prompt) : UserMessagePresenter(showUserMessage)),
      m_groupId(ProductInfo::flickrGroupId()),
      m_imageIds(imageIds)
{
    initialiseFlickrResources();
    setWindowTitle(ProductInfo::productName() + tr(": Upload to Flickr"));

    // The dialog is the client's parent, so Qt deletes the client after the destructor's body and
    // the members have gone.
    m_client = new QtFlickr(ProductInfo::flickrApiKey(), ProductInfo::flickrSharedSecret(), this);
    m_client->setEndpoints(QtfEndpoints::fromProductSettings());
    connect(m_client, &QtFlickr::requestFinished, this, &ToFlickrDialog::requestFinished);

    buildWidgets();
    connect(m_client, &QtFlickr::uploadProgress, this, &ToFlickrDialog::uploadUpdateSlot);
    startSignIn();
}

// Destruction, not acceptance, stores the options, so a cancelled run keeps them too. The widgets
// can still be read: as children they are deleted by the base class, after this body. The errors
// gathered in m_uploadErrors are then shown in one box, which belongs to the parent window because
// the dialog itself is going.
ToFlickrDialog::~ToFlickrDialog()
{
    QSettings settings;
    settings.beginGroup(QLatin1String(SettingsGroup));
    settings.setValue(QLatin1String(FamilyKey), m_familyCheck->isChecked());
    settings.setValue(QLatin1String(FriendsKey), m_friendsCheck->isChecked());
    settings.setValue(QLatin1String(PublicKey), m_publicCheck->isChecked());
    settings.setValue(QLatin1String(AddOurTagKey), m_autoTagCheck->isChecked());
    settings.setValue(QLatin1String(AddToOurGroupKey), m_groupCheck->isChecked());
    // The size is kept by its position in the list, the photoset by its name: the sizes are fixed,
    // while the sets are listed anew after a sign-in.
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
    // The dialog lives on the stack: exec's result is taken first, then the destructor stores the
    // options and shows the errors, and after that the caller gets the result.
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
    UserMessage message = UserMessage::make(icon, parent, title, text, buttons);
    // The boxes hold the service's texts (its messages, the titles it sent):
    // shown as written, never as markup.
    message.textFormat = Qt::PlainText;
    return m_prompt(message);
}

// Fills a grid with captions on the left and inputs on the right, each input starting from its
// stored option. The widgets for the group and for the run are created hidden; getGroupListDone
// later shows either the group's check box or the link to join.
void ToFlickrDialog::buildWidgets()
{
    const QString product = ProductInfo::productName();
    const QtfEndpoints endpoints = m_client->endpoints();

    auto *outer = new QVBoxLayout(this);
    outer->setSpacing(10);
    // The window keeps to the layout's size hint: the user cannot resize it, and it grows or
    // shrinks by itself when a hidden row is shown or a label's text changes.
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
    // The name the service sent, shown as written.
    m_userNameLabel = plainLabel(tr("Hello") + QString(6, QLatin1Char(' ')), this);
    m_changeButton = new QPushButton(tr("Change"), this);
    // A push button in a dialog becomes the default one while it has the focus, and Enter would
    // press it. Change must not take part, as it drops the stored sign-in.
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
    // Enter would otherwise add the typed name as an entry. The entries filled in by
    // getPhotoSetListDone carry the id of their set as data; a typed one would have none.
    m_photosetCombo->setInsertPolicy(QComboBox::NoInsert);
    // A name that differs from a set's only in case is a new set: typing it
    // must not turn into the existing one.
    m_photosetCombo->completer()->setCaseSensitivity(Qt::CaseSensitive);
    m_photosetCombo->setEditText(readOption(PhotosetKey).toString());
    grid->addWidget(m_photosetCombo, 2, 1);

    // Row 3: who may see the photos, the group pool.
    QLabel *permissionLabel = plainLabel(tr("Permission:"), this);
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
    // The label does not open the link itself: launchGroupPage does, and then starts asking
    // whether the user has joined.
    connect(m_groupJoinLabel, &QLabel::linkActivated, this, &ToFlickrDialog::launchGroupPage);
    permissions->addWidget(m_groupJoinLabel);
    grid->addLayout(permissions, 3, 1);

    // Row 4: the size the photos are uploaded at.
    grid->addWidget(rightAligned(tr("Size:"), this), 4, 0);
    m_sizeCombo = new QComboBox(this);
    // The data of an entry is the length in pixels that its text names, or -1 for the original.
    // The settings keep the position, so the order matters: a new entry at position 1 would turn a
    // stored 2 from 640 pixels into 1600. Without a stored choice, position 2 is taken.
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
    // Enter means Cancel until the token has been checked; onTokenChecked then enables Upload and
    // makes it the default.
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
    // Hidden widgets take no room in the layout, so the rows of the run add to the window's height
    // once they are shown.
    m_waitLabel->hide();
    grid->addWidget(m_waitLabel, 7, 0);
    m_poolPageLabel = new QLabel(this);
    m_poolPageLabel->setTextFormat(Qt::RichText);
    m_poolPageLabel->setText(
        link(endpoints.webPage(QStringLiteral("/groups/") + m_groupId + QStringLiteral("/pool/")),
             tr("See what others are doing!")));
    // The browser opens straight from the label here, and the dialog stays. The pictures link goes
    // through linkClicked instead, because that also closes the dialog.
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
    // The replies to the photoset and pool requests move the bar on by 1 each. QProgressBar
    // ignores a value past its range, so with this one it stays at 100.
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

// The first id that matches takes the reply. A member holds the id of its latest request, so a
// reply to an older one of the same kind matches nothing and is dropped. This relies on the
// client's ids differing from 0, -1 and -2, which the members hold while nothing is sent. data and
// err are copies, so the handlers' references stay valid while a message box is open.
void ToFlickrDialog::requestFinished(int reqId, QtfResponse data, QtfError err, void *)
{
    if (reqId == m_uploadRequest) {
        onPhotoUploaded(err, data);
    } else if (reqId == m_createPhotosetRequest) {
        // The reply is read first: it sets m_photosetId or empties the queue, and
        // afterPhotosetReply goes by that to send the next photo or end.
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
