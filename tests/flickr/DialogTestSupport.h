// What the upload-dialog tests share: isolated user settings holding the
// test credentials and the fake service's addresses, the fake with the
// service's usual answers, a stand-alone host with real photographs asking
// for 640 x 400 pixels, the live filter over it, a catcher for the pages the
// dialog opens in the browser, and a prompt that answers the dialog's boxes
// from a script.
#pragma once

#include "ClientTestSupport.h"
#include "HostFileSupport.h"
#include "ScopedUserSettings.h"

#include "app/StandaloneHostAdapter.h"
#include "filter/GeneralFilter.h"
#include "flickr/QtFlickr.h"
#include "flickr/ToFlickrDialog.h"

#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QUrl>

#include <deque>

// Receives the addresses the dialog opens in the browser.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> urls;

public slots:
    void open(const QUrl &url) { urls.append(url); }
};

const char *const GroupId = "1234567@N01";
const QString StoredToken = QStringLiteral("72157-stored");
const QString NewToken = QStringLiteral("72157-new");

// The three photographs of the end-to-end runs.
inline QStringList wallpaperPaths()
{
    QStringList paths;
    for (const char *name : {"BytheWater", "ColorfulCups", "EveningGlow"})
        paths.append(QStringLiteral("/usr/share/wallpapers/%1/contents/images/2560x1600.jpg").arg(name));
    return paths;
}

// The name of a photograph's copy: "BytheWater.jpg".
inline QString copyName(const QString &source)
{
    return source.section(QLatin1Char('/'), -4, -4) + QStringLiteral(".jpg");
}

class UploadDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureTestApplication();
        for (const QString &path : wallpaperPaths())
            if (!QFileInfo::exists(path))
                GTEST_SKIP() << path.toStdString() << " is not installed";
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
        ASSERT_TRUE(settings.isValid());
        ASSERT_TRUE(photos.isValid());
        ASSERT_TRUE(service.listen());
        const QString base = QStringLiteral("http://127.0.0.1:%1").arg(service.port());
        writeSetting("API Key", FakeFlickrService::ApiKey);
        writeSetting("Shared Secret", FakeFlickrService::Secret);
        writeSetting("Group Id", QString::fromLatin1(GroupId));
        for (const char *key : {"Auth Address", "REST Address", "Upload Address", "Web Address"})
            writeSetting(key, base);
        answerAsTheServiceDoes();

        live = GeneralFilter::create(&host, 0);
        ASSERT_TRUE(live);
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");
    }

    void TearDown() override
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        dialog.reset();
        GeneralFilter::destroy(live);
    }

    static void writeSetting(const char *key, const QVariant &value)
    {
        QSettings s;
        s.beginGroup(QStringLiteral("Flickr"));
        s.setValue(QLatin1String(key), value);
    }
    static QVariant readSetting(const char *key)
    {
        QSettings s;
        s.beginGroup(QStringLiteral("Flickr"));
        return s.value(QLatin1String(key));
    }

    // A signed-in user "ann" with write permission, two photosets, member
    // of the group, and uploads that answer photo ids 5001, 5002, ...
    void answerAsTheServiceDoes()
    {
        service.on(QStringLiteral("flickr.auth.getFrob"), FakeAnswer::ok("<frob>F1</frob>"));
        service.on(QStringLiteral("flickr.auth.getToken"), [](const FakeRequest &r) {
            if (r.value(QStringLiteral("frob")) != QLatin1String("F1"))
                return FakeAnswer::fail(108, QStringLiteral("Invalid frob"));
            return FakeAnswer::ok("<auth>\n<token>" + NewToken.toUtf8() +
                                  "</token>\n<perms>write</perms>\n<user nsid=\"1@N1\" username=\"ann\" "
                                  "fullname=\"Ann Example\" />\n</auth>");
        });
        service.on(QStringLiteral("flickr.auth.checkToken"), [this](const FakeRequest &r) {
            return FakeAnswer::ok("<auth>\n<token>" + r.value(QStringLiteral("auth_token")).toUtf8() +
                                  "</token>\n<perms>" + perms + "</perms>\n<user nsid=\"1@N1\" username=\"ann\" "
                                  "fullname=\"Ann Example\" />\n</auth>");
        });
        service.on(QStringLiteral("flickr.photosets.getList"),
                   FakeAnswer::ok("<photosets page=\"1\" pages=\"1\">\n<photoset id=\"72157-holiday\" "
                                  "primary=\"1\">\n<title>Holiday</title>\n<description/>\n</photoset>\n"
                                  "<photoset id=\"72157-family\" primary=\"2\">\n<title>Family</title>\n"
                                  "<description/>\n</photoset>\n</photosets>"));
        service.on(QStringLiteral("flickr.groups.pools.getGroups"), [this](const FakeRequest &) {
            return FakeAnswer::ok(member ? QByteArray("<groups>\n<group nsid=\"") + GroupId +
                                               "\" name=\"Ampliro\" />\n<group nsid=\"9@N9\" name=\"Other\" />\n"
                                               "</groups>"
                                         : QByteArray("<groups>\n<group nsid=\"9@N9\" name=\"Other\" />\n</groups>"));
        });
        service.on(QStringLiteral("upload"), [this](const FakeRequest &) {
            FakeAnswer a = FakeAnswer::ok("<photoid>" + QByteArray::number(5000 + ++uploads) + "</photoid>");
            a.delayMs = uploadDelayMs;
            return a;
        });
        service.on(QStringLiteral("flickr.photosets.create"),
                   FakeAnswer::ok("<photoset id=\"72157-trip\" url=\"http://example.invalid/trip\" />"));
        service.on(QStringLiteral("flickr.photosets.addPhoto"), FakeAnswer::ok());
        service.on(QStringLiteral("flickr.groups.pools.add"), FakeAnswer::ok());
    }

    // The photographs as files of the test, each asking for 640 x 400.
    QList<int> addPhotographs(int count = 3)
    {
        QStringList paths;
        const QStringList sources = wallpaperPaths();
        for (int i = 0; i < count; ++i) {
            const QString copy = photos.filePath(copyName(sources.at(i)));
            EXPECT_TRUE(QFile::copy(sources.at(i), copy));
            paths.append(copy);
        }
        return addFiles(paths);
    }
    QList<int> addFiles(const QStringList &paths)
    {
        return addFilesAskingFor(host, paths, QSize(2560, 1600), QSize(640, 400));
    }

    // The prompt: records every box and answers from the script, else with
    // the box's default.
    UserMessagePresenter prompt()
    {
        return [this](const UserMessage &m) {
            boxes.push_back(m);
            if (answers.empty())
                return m.defaultAnswer();
            const int a = answers.front();
            answers.pop_front();
            return a;
        };
    }

    // The dialog answers its boxes through the prompt above, or shows the
    // real ones when realBoxes is set.
    ToFlickrDialog &open(const QList<int> &ids, bool realBoxes = false)
    {
        dialog.reset(new ToFlickrDialog(nullptr, ids, realBoxes ? UserMessagePresenter() : prompt()));
        dialog->setGroupPollInterval(50);
        QObject::connect(dialog.get(), &QDialog::finished, [this](int r) { result = r; });
        dialog->show();
        return *dialog;
    }
    // Opens the dialog with a stored token and user name and waits until it
    // is signed in.
    ToFlickrDialog &openSignedIn(const QList<int> &ids, const QString &userName = QStringLiteral("ann"))
    {
        writeSetting("token", StoredToken);
        writeSetting("username", userName);
        open(ids);
        // The dialog hears of each finished request before this counter.
        finishedRequests = 0;
        QObject::connect(dialog->findChild<QtFlickr *>(), &QtFlickr::requestFinished, dialog.get(),
                         [this] { ++finishedRequests; });
        EXPECT_TRUE(QTest::qWaitFor([this]() { return button("upload")->isEnabled(); }, 10000));
        // The photosets and the membership arrive after the token check.
        if (!readSetting("Group Id").toString().isEmpty()) {
            EXPECT_TRUE(QTest::qWaitFor(
                [this]() { return !widget("group")->isHidden() || !widget("groupJoin")->isHidden(); }, 10000));
        }
        // The photosets come on a connection of their own: done once the
        // service has been asked for them and every request it saw has been
        // handled.
        EXPECT_TRUE(QTest::qWaitFor(
            [this]() {
                return !service.requestsFor(QStringLiteral("flickr.photosets.getList")).isEmpty() &&
                       finishedRequests >= service.requests.size();
            },
            30000));
        return *dialog;
    }

    template <typename W = QWidget>
    W *widget(const char *name) const
    {
        W *w = dialog->findChild<W *>(QLatin1String(name));
        EXPECT_TRUE(w) << name;
        return w;
    }
    QPushButton *button(const char *name) const { return widget<QPushButton>(name); }
    bool isDone() const { return !widget<QLabel>("done")->isHidden(); }
    // Waits for the end of the run.
    bool waitForDone() const
    {
        return QTest::qWaitFor([this]() { return isDone(); }, 60000);
    }

    ScopedUserSettings settings;
    QTemporaryDir photos;
    FakeFlickrService service;
    StandaloneHostAdapter host;
    IGeneralFilter *live = nullptr;
    UrlCatcher browser;
    std::unique_ptr<ToFlickrDialog> dialog;
    std::vector<UserMessage> boxes;
    std::deque<int> answers;
    int result = -1;
    int finishedRequests = 0;
    QByteArray perms = "write";
    bool member = true;
    int uploads = 0;
    int uploadDelayMs = 0;
};
