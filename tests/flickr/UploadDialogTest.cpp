// The upload dialog against the fake service, driven with mouse and keys:
// sign-in with and without a stored token and its refusals, whole runs over
// real photographs with the photoset and the group pool, failures that must
// not stop a run, cancelling, photoset names and the membership poll; the
// service's texts shown cut and as written, reading nothing they name.
#include "DialogTestSupport.h"
#include "ReadWatch.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QTimer>
#include <QUrlQuery>


namespace {

QStringList keysOf(const QList<FakeRequest> &requests)
{
    QStringList keys;
    for (const FakeRequest &r : requests)
        keys.append(r.key());
    return keys;
}

void replaceText(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

// A million characters from the service: letters, characters of two
// UTF-16 halves and letters with a combining accent, so that a cut
// anywhere may break one.
QString millionCharacters()
{
    const QString unit = QStringLiteral("ab") + QString::fromUcs4(U"\U0001F600") + QStringLiteral("e\u0301");
    QString text = QStringLiteral("Invalid auth token ");
    text.reserve(1000000 + unit.size());
    while (text.size() < 1000000)
        text += unit;
    return text;
}

// What a box or a widget shows of millionCharacters(): its start, cut to a
// length one box shows at once, with "..." where it was cut and every
// character whole (no lone half, no letter without its accent).
void expectCut(const QString &shown)
{
    SCOPED_TRACE(shown.left(300).toStdString());
    EXPECT_LT(shown.size(), 1000);
    EXPECT_TRUE(shown.isValidUtf16());
    const int cut = shown.indexOf(QChar(0x2026));
    ASSERT_GT(cut, 0);
    EXPECT_TRUE(shown.left(cut).contains(QLatin1String("Invalid auth token ab")));
    EXPECT_NE(shown.at(cut - 1), QLatin1Char('e'));
}

} // namespace

TEST_F(UploadDialogTest, AStoredTokenIsCheckedAndTheAccountListed)
{
    openSignedIn(addPhotographs(1));

    // The token is checked first; the photosets and the membership then go
    // out together, on connections of their own, in either order.
    QStringList keys = keysOf(service.requests);
    ASSERT_EQ(keys.size(), 3);
    EXPECT_EQ(keys.takeFirst(), QLatin1String("flickr.auth.checkToken"));
    keys.sort();
    EXPECT_EQ(keys, QStringList({"flickr.groups.pools.getGroups", "flickr.photosets.getList"}));
    EXPECT_EQ(service.requests.at(0).value(QStringLiteral("auth_token")), StoredToken);
    for (const FakeRequest &r : service.requests)
        EXPECT_TRUE(r.signatureValid);
    auto *sets = widget<QComboBox>("photoset");
    ASSERT_EQ(sets->count(), 2);
    EXPECT_EQ(sets->itemText(0), QLatin1String("Holiday"));
    EXPECT_EQ(sets->itemData(0).toString(), QLatin1String("72157-holiday"));
    EXPECT_EQ(sets->itemText(1), QLatin1String("Family"));
    EXPECT_EQ(widget<QLabel>("userName")->text(), QLatin1String("ann"));
    EXPECT_TRUE(button("upload")->isEnabled());
    EXPECT_TRUE(button("upload")->isDefault());
    EXPECT_FALSE(button("cancel")->isDefault());
    EXPECT_FALSE(widget<QCheckBox>("group")->isHidden());
    EXPECT_TRUE(widget<QLabel>("groupJoin")->isHidden());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(UploadDialogTest, ThreePhotographsAreRenderedUploadedAndFiled)
{
    uploadDelayMs = 30; // replies come while the next photograph renders
    const QList<int> ids = addPhotographs(3);
    openSignedIn(ids);
    ASSERT_FALSE(widget<QCheckBox>("group")->isHidden());

    auto *sets = widget<QComboBox>("photoset");
    replaceText(sets->lineEdit(), QStringLiteral(" Trip "));
    auto *size = widget<QComboBox>("size");
    size->setFocus();
    QTest::keyClick(size, Qt::Key_End);
    ASSERT_EQ(size->currentText(), QLatin1String("Small (320 pixels long)"));
    replaceText(widget<QLineEdit>("tags"), QStringLiteral("sea"));

    auto *bar = widget<QProgressBar>("progress");
    std::vector<std::pair<int, int>> progress; // value, maximum
    QObject::connect(bar, &QProgressBar::valueChanged,
                     [&progress, bar](int v) { progress.emplace_back(v, bar->maximum()); });
    QTest::mouseClick(button("upload"), Qt::LeftButton);
    ASSERT_TRUE(waitForDone());
    const QString folder = dialog->temporaryFolder();
    EXPECT_FALSE(folder.isEmpty());
    // "All done!" comes with the last answer of the service.
    EXPECT_EQ(service.requests.size(), 3 + 3 + 1 + 2 + 3);

    // Three uploads, one at a time, each a 640 x 400 JPEG with the options.
    const QList<FakeRequest> sent = service.requestsFor(QStringLiteral("upload"));
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(service.mostInFlight(QStringLiteral("upload")), 1);
    for (const FakeRequest &r : sent) {
        EXPECT_TRUE(r.signatureValid);
        EXPECT_EQ(r.value(QStringLiteral("tags")), QLatin1String("sea \"Ampliro\""));
        EXPECT_EQ(r.value(QStringLiteral("is_public")), QLatin1String("1"));
        EXPECT_EQ(r.value(QStringLiteral("is_friend")), QLatin1String("0"));
        EXPECT_EQ(r.value(QStringLiteral("is_family")), QLatin1String("0"));
        EXPECT_EQ(r.value(QStringLiteral("auth_token")), StoredToken);
        const QImage photo = QImage::fromData(r.fileBytes, "JPEG");
        EXPECT_EQ(photo.size(), QSize(640, 400)) << r.fileName.constData();
    }
    EXPECT_EQ(sent.at(0).fileName, "BytheWater.jpg");

    // The bar counts renders and uploads: 600 in all, 500 with three saved
    // and two uploaded; then six organising steps.
    bool sawFiveHundred = false;
    int organisingMaximum = 0;
    for (const auto &p : progress) {
        sawFiveHundred = sawFiveHundred || (p.first == 500 && p.second == 600);
        if (p.second != 600)
            organisingMaximum = p.second;
        EXPECT_LE(p.first, p.second);
    }
    EXPECT_TRUE(sawFiveHundred);
    EXPECT_EQ(organisingMaximum, 6);
    EXPECT_EQ(bar->value(), 6);
    EXPECT_EQ(bar->format(), QLatin1String("Done"));

    // The new set with the first photo, the other two added to it, all
    // three in the pool.
    const QList<FakeRequest> created = service.requestsFor(QStringLiteral("flickr.photosets.create"));
    ASSERT_EQ(created.size(), 1);
    EXPECT_EQ(created.at(0).value(QStringLiteral("title")), QLatin1String("Trip"));
    EXPECT_EQ(created.at(0).value(QStringLiteral("primary_photo_id")), QLatin1String("5001"));
    const QList<FakeRequest> added = service.requestsFor(QStringLiteral("flickr.photosets.addPhoto"));
    ASSERT_EQ(added.size(), 2);
    EXPECT_EQ(added.at(0).value(QStringLiteral("photo_id")), QLatin1String("5002"));
    EXPECT_EQ(added.at(1).value(QStringLiteral("photo_id")), QLatin1String("5003"));
    for (const FakeRequest &r : added)
        EXPECT_EQ(r.value(QStringLiteral("photoset_id")), QLatin1String("72157-trip"));
    const QList<FakeRequest> pooled = service.requestsFor(QStringLiteral("flickr.groups.pools.add"));
    ASSERT_EQ(pooled.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pooled.at(i).value(QStringLiteral("photo_id")), QString::number(5001 + i));
        EXPECT_EQ(pooled.at(i).value(QStringLiteral("group_id")), QLatin1String(GroupId));
    }
    // Nothing is organised before the last upload has been answered.
    EXPECT_GT(created.at(0).number, sent.last().number);

    // Close ends the dialog; the renders and their folder go with it.
    EXPECT_EQ(button("cancel")->text(), QLatin1String("Close"));
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());
    QTest::mouseClick(button("cancel"), Qt::LeftButton);
    EXPECT_EQ(result, int(QDialog::Accepted));
    dialog.reset();
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(boxes.empty()) << boxes.front().text.toStdString();
    EXPECT_EQ(readSetting("Photoset").toString(), QLatin1String("Trip"));
    EXPECT_EQ(readSetting("resizeIndex").toInt(), 3);
    EXPECT_EQ(readSetting("tags").toString(), QLatin1String("sea"));
    EXPECT_TRUE(readSetting("Public").toBool());
    EXPECT_FALSE(readSetting("Friends").toBool());
    EXPECT_TRUE(readSetting("AddOurTag").toBool());
    EXPECT_TRUE(readSetting("AddToOurGroup").toBool());
    // The photographs themselves are untouched.
    for (const QString &source : wallpaperPaths())
        EXPECT_EQ(QFileInfo(photos.filePath(copyName(source))).size(), QFileInfo(source).size());
}

TEST_F(UploadDialogTest, WithoutATokenTheUserSignsInThroughTheBrowser)
{
    answers = {QMessageBox::Ok, QMessageBox::Ok};
    open(addPhotographs(1));
    ASSERT_TRUE(QTest::qWaitFor([this]() { return button("upload")->isEnabled(); }, 10000));

    ASSERT_GE(boxes.size(), 2u);
    EXPECT_EQ(boxes.at(0).title, QLatin1String("Authorize for Flickr Access"));
    EXPECT_EQ(boxes.at(0).parent, nullptr); // the caller's window, not the dialog
    EXPECT_TRUE(boxes.at(1).text.startsWith(QLatin1String("Press Ok button")));
    EXPECT_EQ(keysOf(service.requests).mid(0, 3),
              QStringList({"flickr.auth.getFrob", "flickr.auth.getToken", "flickr.auth.checkToken"}));
    EXPECT_FALSE(service.requests.at(0).has(QStringLiteral("auth_token")));
    EXPECT_EQ(service.requests.at(1).value(QStringLiteral("frob")), QLatin1String("F1"));
    EXPECT_EQ(service.requests.at(2).value(QStringLiteral("auth_token")), NewToken);

    // The browser got the authorisation page with its parameters in order.
    ASSERT_EQ(browser.urls.size(), 1);
    const QUrl page = browser.urls.at(0);
    EXPECT_EQ(page.path(), QLatin1String("/services/auth/"));
    const auto items = QUrlQuery(page).queryItems();
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items.at(0), qMakePair(QStringLiteral("api_key"), FakeFlickrService::ApiKey));
    EXPECT_EQ(items.at(1), qMakePair(QStringLiteral("perms"), QStringLiteral("write")));
    EXPECT_EQ(items.at(2), qMakePair(QStringLiteral("frob"), QStringLiteral("F1")));
    EXPECT_EQ(items.at(3).first, QLatin1String("api_sig"));

    // The sign-in is kept, in a file only its owner can read.
    EXPECT_EQ(readSetting("token").toString(), NewToken);
    EXPECT_EQ(readSetting("username").toString(), QLatin1String("ann"));
    EXPECT_EQ(widget<QLabel>("userName")->text(), QLatin1String("ann"));
    const QFile::Permissions permissions = QFile::permissions(QSettings().fileName());
    EXPECT_TRUE(permissions & QFile::ReadOwner);
    EXPECT_FALSE(permissions & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther));
}

TEST_F(UploadDialogTest, CancelOnTheFirstQuestionSendsNothing)
{
    answers = {QMessageBox::Cancel};
    open(addPhotographs(1));
    ASSERT_TRUE(QTest::qWaitFor([this]() { return result != -1; }, 10000));
    EXPECT_EQ(result, int(QDialog::Rejected));
    QTest::qWait(50);
    EXPECT_TRUE(service.requests.isEmpty());
    ASSERT_EQ(boxes.size(), 1u);
    dialog.reset();
    // The options are stored all the same.
    EXPECT_EQ(readSetting("resizeIndex").toInt(), 2);
}

// A token without write permission is refused; signing in anew drops it,
// also from the requests.
TEST_F(UploadDialogTest, ARefusedTokenLeadsToANewSignInWithoutIt)
{
    perms = "read";
    answers = {QMessageBox::Yes, QMessageBox::Ok};
    writeSetting("token", StoredToken);
    writeSetting("username", QStringLiteral("ann"));
    open(addPhotographs(1));
    ASSERT_TRUE(QTest::qWaitFor(
        [this]() { return !service.requestsFor(QStringLiteral("flickr.auth.getToken")).isEmpty(); }, 10000));

    ASSERT_GE(boxes.size(), 1u);
    EXPECT_EQ(boxes.at(0).title, QCoreApplication::applicationName());
    EXPECT_TRUE(boxes.at(0).text.contains(QLatin1String("Not authorized to write."))) << boxes.at(0).text.toStdString();
    EXPECT_EQ(boxes.at(0).buttons, QMessageBox::Yes | QMessageBox::No);
    const QList<FakeRequest> frobs = service.requestsFor(QStringLiteral("flickr.auth.getFrob"));
    ASSERT_EQ(frobs.size(), 1);
    EXPECT_FALSE(frobs.at(0).has(QStringLiteral("auth_token")));
    EXPECT_FALSE(service.requestsFor(QStringLiteral("flickr.auth.getToken")).at(0).has(QStringLiteral("auth_token")));
    EXPECT_FALSE(button("upload")->isEnabled());
}

// The second upload fails and one image cannot be loaded: both are in the
// report, nothing is left behind, and the run ends.
TEST_F(UploadDialogTest, FailuresAreReportedAndTheRunStillEnds)
{
    service.on(QStringLiteral("upload"), [this](const FakeRequest &) {
        ++uploads;
        if (uploads == 2)
            return FakeAnswer::fail(5, QStringLiteral("Filetype was not recognised"));
        return FakeAnswer::ok("<photoid>" + QByteArray::number(5000 + uploads) + "</photoid>");
    });
    member = false;
    QList<int> ids = addPhotographs(3);
    // A file that is no photograph.
    const QString broken = photos.filePath(QStringLiteral("broken.jpg"));
    {
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a photograph");
    }
    ids.insert(1, addFiles({broken}).value(0));
    openSignedIn(ids);
    widget<QComboBox>("photoset")->lineEdit()->clear();
    QTest::mouseClick(button("upload"), Qt::LeftButton);
    ASSERT_TRUE(waitForDone());

    EXPECT_EQ(service.requestsFor(QStringLiteral("upload")).size(), 3);
    EXPECT_EQ(widget<QProgressBar>("progress")->value(), 800);
    EXPECT_TRUE(QDir(dialog->temporaryFolder()).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(boxes.empty());
    dialog.reset();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes.at(0).title, QLatin1String("Ampliro: Upload Errors"));
    EXPECT_TRUE(boxes.at(0).text.contains(
        QLatin1String("Failed to upload photo ColorfulCups.jpg. Filetype was not recognised\n")))
        << boxes.at(0).text.toStdString();
    EXPECT_TRUE(boxes.at(0).text.contains(QStringLiteral("Unable to load '%1'").arg(broken)));
}

TEST_F(UploadDialogTest, CancelStopsTheRunAndRemovesTheRenders)
{
    FakeAnswer held = FakeAnswer::ok("<photoid>5001</photoid>");
    held.hold = true;
    service.on(QStringLiteral("upload"), held);
    openSignedIn(addPhotographs(3));
    // Cancel as soon as the first upload goes out, while the next photograph
    // renders.
    QObject::connect(&service, &FakeFlickrService::requestReceived, dialog.get(), [this](const FakeRequest &r) {
        if (r.key() == QLatin1String("upload"))
            QTimer::singleShot(0, dialog.get(), [this]() { QTest::mouseClick(button("cancel"), Qt::LeftButton); });
    });
    QTest::mouseClick(button("upload"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([this]() { return result != -1; }, 30000));
    EXPECT_EQ(result, int(QDialog::Rejected));
    const QString folder = dialog->temporaryFolder();

    // The held reply comes back; still nothing further goes out.
    service.release();
    QTest::qWait(200);
    EXPECT_EQ(service.requestsFor(QStringLiteral("upload")).size(), 1);
    EXPECT_TRUE(service.requestsFor(QStringLiteral("flickr.photosets.create")).isEmpty());
    EXPECT_FALSE(isDone());
    dialog.reset();
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST_F(UploadDialogTest, PhotosetNames)
{
    const struct
    {
        const char *typed;
        const char *created; // null: no photoset request
    } cases[] = {{"holiday", "holiday"}, {"Holiday", nullptr}, {"", nullptr}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        service.requests.clear();
        member = false;
        const QList<int> ids = addPhotographs(1);
        openSignedIn(ids);
        replaceText(widget<QComboBox>("photoset")->lineEdit(), QLatin1String(c.typed));
        QTest::mouseClick(button("upload"), Qt::LeftButton);
        ASSERT_TRUE(waitForDone());
        const QList<FakeRequest> created = service.requestsFor(QStringLiteral("flickr.photosets.create"));
        const QList<FakeRequest> added = service.requestsFor(QStringLiteral("flickr.photosets.addPhoto"));
        if (c.created) {
            ASSERT_EQ(created.size(), 1);
            EXPECT_EQ(created.at(0).value(QStringLiteral("title")), QLatin1String(c.created));
            EXPECT_TRUE(added.isEmpty());
        } else if (QByteArray(c.typed).isEmpty()) {
            EXPECT_TRUE(created.isEmpty());
            EXPECT_TRUE(added.isEmpty());
        } else {
            // An existing set: the photo joins it.
            EXPECT_TRUE(created.isEmpty());
            ASSERT_EQ(added.size(), 1);
            EXPECT_EQ(added.at(0).value(QStringLiteral("photoset_id")), QLatin1String("72157-holiday"));
        }
        EXPECT_TRUE(service.requestsFor(QStringLiteral("flickr.groups.pools.add")).isEmpty());
        dialog.reset();
        // The next case's photograph is a new one of the batch: a file the
        // batch holds is not added again.
        host.removeImages(ids);
        QFile::remove(photos.filePath(QStringLiteral("BytheWater.jpg")));
    }
}

TEST_F(UploadDialogTest, AListWithMoreTitlesThanIdsLeavesTheItems)
{
    service.on(QStringLiteral("flickr.photosets.getList"),
               FakeAnswer::ok("<photosets>\n<photoset id=\"1\">\n<title>A</title>\n</photoset>\n"
                              "<photoset>\n<title>B</title>\n</photoset>\n<title>C</title>\n</photosets>"));
    writeSetting("Photoset", QStringLiteral("Summer"));
    openSignedIn(addPhotographs(1));
    auto *sets = widget<QComboBox>("photoset");
    EXPECT_EQ(sets->count(), 0);
    EXPECT_EQ(sets->currentText(), QLatin1String("Summer"));
}

// A second sign-in lists the new account's sets in place of the old ones.
TEST_F(UploadDialogTest, ChangingTheUserReplacesTheList)
{
    openSignedIn(addPhotographs(1));
    answers = {QMessageBox::Ok};
    QTest::mouseClick(button("change"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [this]() { return service.requestsFor(QStringLiteral("flickr.photosets.getList")).size() == 2; }, 10000));
    QTest::qWait(50);
    EXPECT_FALSE(service.requestsFor(QStringLiteral("flickr.auth.getFrob")).at(0).has(QStringLiteral("auth_token")));
    EXPECT_EQ(widget<QComboBox>("photoset")->count(), 2);
    EXPECT_EQ(readSetting("token").toString(), NewToken);
}

TEST_F(UploadDialogTest, TheMembershipIsPolledUntilTheUserJoins)
{
    int asked = 0;
    service.on(QStringLiteral("flickr.groups.pools.getGroups"), [&asked](const FakeRequest &) {
        ++asked;
        return FakeAnswer::ok(asked >= 3 ? QByteArray("<groups>\n<group nsid=\"") + GroupId + "\" />\n</groups>"
                                         : QByteArray("<groups />"));
    });
    openSignedIn(addPhotographs(1));
    auto *join = widget<QLabel>("groupJoin");
    ASSERT_FALSE(join->isHidden());
    ASSERT_TRUE(widget<QCheckBox>("group")->isHidden());

    // A click on the link, which ends the label's text.
    const QFontMetrics metrics(join->font());
    const int x = join->contentsRect().left() + metrics.horizontalAdvance(QStringLiteral("Share your pictures! Join our"));
    QTest::mouseClick(join, Qt::LeftButton, Qt::NoModifier, QPoint(x, join->contentsRect().center().y()));
    ASSERT_EQ(browser.urls.size(), 1);
    EXPECT_EQ(browser.urls.at(0).path(), QStringLiteral("/groups/%1/").arg(QLatin1String(GroupId)));

    ASSERT_TRUE(QTest::qWaitFor([this]() { return !widget<QCheckBox>("group")->isHidden(); }, 10000));
    EXPECT_EQ(asked, 3);
    EXPECT_TRUE(join->isHidden());
    QTest::qWait(300);
    EXPECT_EQ(asked, 3);
}

TEST_F(UploadDialogTest, WithoutCredentialsNothingIsSent)
{
    writeSetting("Shared Secret", QString());
    open(addPhotographs(1));
    ASSERT_TRUE(QTest::qWaitFor([this]() { return result != -1; }, 10000));
    EXPECT_EQ(result, int(QDialog::Rejected));
    EXPECT_TRUE(service.requests.isEmpty());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes.at(0).text.contains(QLatin1String("\"API Key\" and \"Shared Secret\"")));
}

TEST_F(UploadDialogTest, WithoutAGroupTheGroupIsLeftOut)
{
    writeSetting("Group Id", QString());
    openSignedIn(addPhotographs(1));
    EXPECT_TRUE(service.requestsFor(QStringLiteral("flickr.groups.pools.getGroups")).isEmpty());
    EXPECT_TRUE(widget<QCheckBox>("group")->isHidden());
    EXPECT_TRUE(widget<QLabel>("groupJoin")->isHidden());
    widget<QComboBox>("photoset")->lineEdit()->clear();
    QTest::mouseClick(button("upload"), Qt::LeftButton);
    ASSERT_TRUE(waitForDone());
    EXPECT_EQ(keysOf(service.requests).last(), QLatin1String("upload"));
}

TEST_F(UploadDialogTest, TheServicesMessagesReachTheBoxesCut)
{
    // A failure of a million characters at each step of the sign-in: the
    // token check (a stored token), the frob and the token (a new sign-in).
    const struct
    {
        const char *method;
        bool storedToken;
        std::deque<int> answers;
        size_t box; // the box that shows the failure
    } steps[] = {
        {"flickr.auth.checkToken", true, {QMessageBox::No}, 0},
        {"flickr.auth.getFrob", false, {QMessageBox::Ok}, 1},
        {"flickr.auth.getToken", false, {QMessageBox::Ok, QMessageBox::Ok}, 2},
    };
    const QString message = millionCharacters();
    for (const auto &step : steps) {
        SCOPED_TRACE(step.method);
        answerAsTheServiceDoes();
        service.on(QLatin1String(step.method), FakeAnswer::fail(98, message));
        if (step.storedToken)
            writeSetting("token", StoredToken);
        else
            writeSetting("token", QString());
        boxes.clear();
        answers = step.answers;
        result = -1;
        open({});
        ASSERT_TRUE(QTest::qWaitFor([&]() { return boxes.size() > step.box; }, 30000));
        expectCut(boxes.at(step.box).text);
        ASSERT_TRUE(QTest::qWaitFor([this]() { return result != -1; }, 10000));
        dialog.reset();
    }
}

TEST_F(UploadDialogTest, TheServicesNamesAreShownCut)
{
    // A new sign-in whose user name is a million characters, and a
    // photoset of that title.
    const QString name = millionCharacters();
    service.on(QStringLiteral("flickr.auth.getToken"), [&name](const FakeRequest &) {
        return FakeAnswer::ok("<auth>\n<token>" + NewToken.toUtf8() + "</token>\n<perms>write</perms>\n"
                              "<user nsid=\"1@N1\" username=\"" + name.toHtmlEscaped().toUtf8() + "\" />\n</auth>");
    });
    service.on(QStringLiteral("flickr.photosets.getList"),
               FakeAnswer::ok("<photosets>\n<photoset id=\"72157-long\">\n<title>" + name.toHtmlEscaped().toUtf8() +
                              "</title>\n</photoset>\n</photosets>"));
    answers = {QMessageBox::Ok, QMessageBox::Ok};
    open({});
    auto *sets = widget<QComboBox>("photoset");
    ASSERT_TRUE(QTest::qWaitFor([&]() { return button("upload")->isEnabled() && sets->count() == 1; }, 30000));
    expectCut(widget<QLabel>("userName")->text());
    // The name is kept as it is shown.
    EXPECT_EQ(readSetting("username").toString(), widget<QLabel>("userName")->text());
    expectCut(sets->itemText(0));
    EXPECT_EQ(sets->itemData(0).toString(), QLatin1String("72157-long"));
}

TEST_F(UploadDialogTest, AnUploadFailureIsReportedCut)
{
    service.on(QStringLiteral("upload"), FakeAnswer::fail(5, millionCharacters()));
    openSignedIn(addPhotographs(1));
    widget<QComboBox>("photoset")->lineEdit()->clear();
    QTest::mouseClick(button("upload"), Qt::LeftButton);
    ASSERT_TRUE(waitForDone());
    dialog.reset();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes.at(0).text.startsWith(QLatin1String("Failed to upload photo BytheWater.jpg. Invalid auth")));
    expectCut(boxes.at(0).text);
}

TEST_F(UploadDialogTest, TheServicesTextsAreShownAsWrittenAndNothingTheyNameIsRead)
{
    // Markup naming a FIFO (whose reader would wait for a writer for good),
    // a device without end and a picture of the user's, as the stored user
    // name, the refusal of the token check, a photoset's title and an
    // upload's failure.
    const MarkupTargets targets;
    ASSERT_TRUE(targets.ready());
    const QString &fifo = targets.fifo;
    const QString &picture = targets.picture;
    const QList<int> ids = addPhotographs(1);

    for (const QString &target : {fifo, QStringLiteral("/dev/zero"), picture}) {
        const QString text = QStringLiteral("<img src=\"%1\"><b>ann</b><br>").arg(target);
        SCOPED_TRACE(text.toStdString());
        const qint64 readBefore = bytesReadByProcess();

        answerAsTheServiceDoes();
        service.on(QStringLiteral("flickr.auth.checkToken"), FakeAnswer::fail(98, text));
        writeSetting("token", StoredToken);
        boxes.clear();
        answers = {QMessageBox::No};
        result = -1;
        open(ids);
        ASSERT_TRUE(QTest::qWaitFor([this]() { return result != -1; }, 30000));
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(boxes.at(0).text.contains(QStringLiteral("Message From Flickr: ") + text));
        EXPECT_EQ(boxes.at(0).textFormat, Qt::PlainText);
        dialog.reset();

        answerAsTheServiceDoes();
        service.on(QStringLiteral("flickr.photosets.getList"),
                   FakeAnswer::ok("<photosets>\n<photoset id=\"72157-odd\">\n<title>" + text.toHtmlEscaped().toUtf8() +
                                  "</title>\n</photoset>\n</photosets>"));
        service.on(QStringLiteral("upload"), FakeAnswer::fail(5, text));
        boxes.clear();
        service.requests.clear();
        openSignedIn(ids, text);
        auto *name = widget<QLabel>("userName");
        EXPECT_EQ(name->text(), text);
        EXPECT_EQ(name->textFormat(), Qt::PlainText);
        auto *sets = widget<QComboBox>("photoset");
        ASSERT_EQ(sets->count(), 1);
        EXPECT_EQ(sets->itemText(0), text);
        // Laid out and painted as the user would see it.
        EXPECT_FALSE(dialog->grab().isNull());
        sets->lineEdit()->clear();
        QTest::mouseClick(button("upload"), Qt::LeftButton);
        ASSERT_TRUE(waitForDone());
        dialog.reset();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(boxes.at(0).text.contains(QStringLiteral("Failed to upload photo BytheWater.jpg. ") + text));
        EXPECT_EQ(boxes.at(0).textFormat, Qt::PlainText);

        // A photograph, a few requests and their answers: nothing like the
        // endless device.
        EXPECT_LT(bytesReadByProcess() - readBefore, 64 * 1024 * 1024);
    }
    EXPECT_FALSE(targets.fifoOpened());
    EXPECT_FALSE(targets.pictureOpened());
}
