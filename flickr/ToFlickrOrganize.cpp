// The upload dialog's photoset and group steps: listing and creating sets, filing photos, the group pool.
#include "flickr/ToFlickrDialog.h"
#include "flickr/QtFlickr.h"
#include "flickr/ServiceText.h"
#include "flickr/ToFlickrDialogInternal.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QUrl>

using namespace ToFlickrDialogInternal;

// Lists the account's sets in the photoset box, then puts the stored name back. Walking from the
// end of the map restores the service's order: for sets A and B it holds title B before title A,
// and the backward walk appends A, then B. The ids come out in the same order, so equal positions
// belong together.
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
    // Different counts would pair titles with the wrong ids, so the box then keeps its entries.
    if (titles.size() == ids.size()) {
        // A second sign-in lists the new account's sets, not both.
        m_photosetCombo->clear();
        for (int i = 0; i < titles.size(); ++i)
            m_photosetCombo->addItem(shownServiceText(titles.at(i)), ids.at(i));
        m_photosetCombo->setCurrentIndex(-1);
    }
    const QString stored = readOption(PhotosetKey).toString();
    // findText gives -1 when no set has exactly the stored name, for example "Trip" beside a set
    // "trip". Setting the index rewrites the edit field, so the stored text is put in last and
    // stands there either way.
    m_photosetCombo->setCurrentIndex(m_photosetCombo->findText(stored, Qt::MatchExactly | Qt::MatchCaseSensitive));
    m_photosetCombo->setEditText(stored);
}

// Has two uses: an id puts a photo in the queue, an empty string sends the next request, one at a
// time. For the queue a, b, c and a new set, a creates it as the primary photo, and the replies
// then send b and c through afterPhotosetReply. Without a set name nothing is queued.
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
            tr("Error creating %1 Photoset. %2\n").arg(m_photosetCombo->currentText(), shownServiceText(err.message));
        // Without a set there is nothing to add photos to: the empty queue lets afterPhotosetReply
        // end this chain.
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
    // Balances the increment made when a photoset or pool request is sent. A request sent without
    // that increment would push the count below 0, and showDoneWhenOrganized would miss the 0 it
    // waits for.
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
    // Joining happens in the browser, so the question is repeated until the group turns up in the
    // list and clears the flag.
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

// The order keeps the count right. With two photos and no photoset request open, the first reply
// takes it from 1 to 0, AddToOurGroup sends the second photo and raises it to 1, so the done check
// fails; after the second reply it stays at 0 and the check passes.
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
