// The upload dialog's sign-in: asking the user, the frob and token exchange, checking and storing the token.
#include "flickr/ToFlickrDialog.h"
#include "flickr/QtFlickr.h"
#include "flickr/QtfEndpoints.h"
#include "flickr/ServiceText.h"
#include "flickr/ToFlickrDialogInternal.h"
#include "platform/FileNameCodec.h"
#include "platform/ProductInfo.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QUrl>

using namespace ToFlickrDialogInternal;

// Chooses the first step: leave when the credentials are missing, check a stored token, or ask the
// user first. It runs in the constructor, before exec, so each next step waits on a zero timer; a
// reject called here directly would be lost, as exec then shows the dialog.
void ToFlickrDialog::startSignIn()
{
    if (ProductInfo::flickrApiKey().isEmpty() || ProductInfo::flickrSharedSecret().isEmpty()) {
        // Nothing can be signed: say what is missing and where it goes.
        QSettings settings;
        prompt(QMessageBox::Critical, parentWidget(), ProductInfo::productName(),
               tr("Uploading to Flickr needs the product's Flickr API key and shared secret, and this "
                  "installation has none.\nEnter them as \"API Key\" and \"Shared Secret\" in group \"Flickr\" "
                  "of the settings file %1, then try again.")
                   .arg(shownFileName(QDir::toNativeSeparators(settings.fileName()))),
               QMessageBox::Ok);
        QTimer::singleShot(0, this, &ToFlickrDialog::reject);
        return;
    }
    if (!readOption(TokenKey).toString().isEmpty()) {
        QTimer::singleShot(0, this, &ToFlickrDialog::Authenticate);
        return;
    }
    // The dialog is not on screen yet, so this box belongs to the parent window.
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

// Runs for a stored token, a new one and none at all. With a token it asks the service to check
// it, which leads to onTokenChecked. Without one it asks for a frob: onFrobReceived sends the user
// to the browser, onTokenReceived stores the token, and this method runs again to check it.
void ToFlickrDialog::Authenticate()
{
    QString token = readOption(TokenKey).toString();
    // The settings may not have kept the token; the one in memory still serves this dialog.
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
    QString failure = err.code != 0 ? shownServiceText(err.message) : QString();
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
    // The service grants a token for the frob once the user has agreed in the browser, so the box
    // holds the next request back until then.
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
                       .arg(shownServiceText(err.message)),
               QMessageBox::Ok);
        reject();
        return;
    }
    const QString token = elementText(response, QStringLiteral("token"));
    // The name is only ever shown: it is kept as it is shown.
    const QString userName =
        shownServiceText(response.value(QStringLiteral("user")).attributes.value(QStringLiteral("username")));
    m_client->setToken(token);
    storeSignIn(userName, token);
    m_userNameLabel->setText(userName);
    // A new token goes through the same check as a stored one: onTokenChecked is what enables
    // Upload.
    QTimer::singleShot(0, this, &ToFlickrDialog::Authenticate);
}

// The copies in memory are set first, so the sign-in works for this dialog even when the settings
// cannot be written. In that case the message joins m_uploadErrors and shows when the dialog is
// destroyed.
void ToFlickrDialog::storeSignIn(const QString &userName, const QString &token)
{
    m_userName = userName;
    m_token = token;
    QSettings settings;
    settings.beginGroup(QLatin1String(SettingsGroup));
    settings.setValue(QLatin1String(UserNameKey), userName);
    settings.setValue(QLatin1String(TokenKey), token);
    settings.endGroup();
    // sync writes the file now: status then tells whether that worked, and there is a file whose
    // permissions can be set.
    settings.sync();
    // The token lets anyone upload as the user: the file is the user's alone.
    const bool stored = settings.status() == QSettings::NoError &&
                        QFile::setPermissions(settings.fileName(), QFile::ReadOwner | QFile::WriteOwner);
    if (!stored)
        m_uploadErrors += tr("Your Flickr sign-in could not be stored safely in %1; you will be asked to sign "
                             "in again next time.\n")
                              .arg(shownFileName(QDir::toNativeSeparators(settings.fileName())));
}

// A token counts when the service accepts it and its permissions include "write"; one for "read"
// ends in the question below.
void ToFlickrDialog::onTokenChecked(const QtfError &err, const QtfResponse &response)
{
    QString failure;
    if (err.code != 0)
        failure = shownServiceText(err.message);
    else if (!elementText(response, QStringLiteral("perms")).contains(QLatin1String("write")))
        failure = tr("Not authorized to write.");
    if (!failure.isEmpty()) {
        const int answer = prompt(QMessageBox::Information, this, QCoreApplication::applicationName(),
                                  tr("Failed to authenticate with Flickr.\n\n Message From Flickr: %1\nDo you "
                                     "want to try again?")
                                      .arg(failure),
                                  QMessageBox::Yes | QMessageBox::No);
        // Yes goes to ChangeUser, not Authenticate, which would offer the same refused token
        // again. The timers let this handler return first.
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
    m_userNameLabel->setText(shownServiceText(userName));
    m_uploadButton->setEnabled(true);
    m_cancelButton->setDefault(false);
    m_uploadButton->setDefault(true);
    // A check answered in a later phase must not set the run back: from Uploading, say, the phase
    // stays as it is.
    if (m_phase == Phase::SigningIn)
        m_phase = Phase::SignedIn;
    // Both lists belong to the account, so they are asked for after every successful check, once
    // the token is known to work.
    m_photosetListRequest = m_client->get(restCall("flickr.photosets.getList"), {{"photoset", "id"}, {"title", ""}});
    RequestGroupList();
}

// Forgets the sign-in in the settings, the memory and the client, then starts a new one. All have
// to go: Authenticate looks in the settings and then in m_token, and a token left in either would
// be checked again instead of a new frob being asked for. m_phase goes back so that onTokenChecked
// can set SignedIn again.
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
