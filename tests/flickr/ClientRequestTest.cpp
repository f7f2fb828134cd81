// Signed REST calls and the authorisation page against the fake service:
// signatures checked against independently hashed vectors, what the query
// and the form carry, request ids, the addresses a request may go to, and
// calls over HTTPS.
#include "ClientTestSupport.h"
#include "ServiceCertificate.h"

#include "flickr/QtfEndpoints.h"

#include <QSslSocket>
#include <QTcpServer>
#include <QUrlQuery>

namespace {

const QString Token = QStringLiteral("72157-abc");
const QString Echo = QStringLiteral("flickr.test.echo");

QString utf8(const char *text)
{
    return QString::fromUtf8(text);
}

} // namespace

// The vectors were hashed with md5sum from the secret 0123456789abcdef and
// the key 11112222333344445555666677778888.
TEST_F(ClientTest, SignaturesMatchIndependentlyHashedVectors)
{
    service.on(Echo, FakeAnswer::ok());
    service.on(QStringLiteral("flickr.auth.checkToken"), FakeAnswer::ok());
    service.on(QStringLiteral("flickr.photosets.create"), FakeAnswer::ok());
    service.on(QStringLiteral("upload"), FakeAnswer::ok("<photoid>1</photoid>"));
    const QString photo = writeFile(QStringLiteral("p.jpg"), "\xff\xd8\xff\xd9");

    struct Case
    {
        const char *what;
        QString token;
        std::function<int(QtFlickr &)> send;
        const char *signature;
    };
    const std::vector<Case> cases = {
        {"echo", QString(),
         [](QtFlickr &c) { return c.get(call(Echo, {{"foo", "Bar"}}), {}); },
         "c0d02a5a06a7cbd3a1b65c4e3fa6dfa6"},
        {"upper case first", QString(),
         [](QtFlickr &c) { return c.get(call(Echo, {{"Zeta", "z"}, {"alpha", "a"}}), {}); },
         "4c1c7e7597661e88f25538349652aa33"},
        {"check token", Token,
         [](QtFlickr &c) { return c.get(call(QStringLiteral("flickr.auth.checkToken")), {}); },
         "5ec31e7f8de735da5ea8852536ab66f1"},
        {"upload", Token,
         [photo](QtFlickr &c) {
             QtfUpload u;
             u.filePath = photo;
             u.arguments = {{"tags", " \"Ampliro\""}, {"is_public", "1"}, {"is_family", "0"}, {"is_friend", "0"}};
             return c.upload(u, {});
         },
         "66812f8a7af3c2315f192e2e788f4fe3"},
        {"non-ASCII title", Token,
         [](QtFlickr &c) {
             return c.post(call(QStringLiteral("flickr.photosets.create"),
                                {{"title", utf8("Tokyo 東京")}, {"primary_photo_id", "5001"}}),
                           {});
         },
         "e6c9e824975888aaada801eca87abd89"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        client->setToken(c.token);
        const Outcome o = run(c.send);
        ASSERT_FALSE(service.requests.isEmpty());
        const FakeRequest &sent = service.requests.last();
        EXPECT_EQ(sent.value(QStringLiteral("api_sig")), QLatin1String(c.signature));
        EXPECT_TRUE(sent.signatureValid);
        EXPECT_EQ(o.err.code, 0) << o.err.message.toStdString();
    }
    // The title arrives as it was typed.
    EXPECT_EQ(service.requests.last().value(QStringLiteral("title")), utf8("Tokyo 東京"));

    client->setToken(Token); // no part of the authorisation address
    const QUrlQuery query(client->authorizationUrl(QStringLiteral("F1"), QStringLiteral("write")));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("api_sig")), QLatin1String("1a0474df95974d9231e2441633c785c4"));
}

TEST_F(ClientTest, TheClientsOwnArgumentsReplaceTheCallersAndApiSigComesLast)
{
    service.on(Echo, FakeAnswer::ok());
    const QMap<QString, QString> arguments = {{"method", "flickr.people.delete"},
                                              {"api_key", "ffffffffffffffffffffffffffffffff"},
                                              {"auth_token", "caller-token"},
                                              {"b", "2"},
                                              {"B", "1"}};
    // Without a token of its own the client leaves the caller's alone.
    run([&](QtFlickr &c) { return c.get(call(Echo, arguments), {}); });
    // With one, its token goes out.
    client->setToken(Token);
    run([&](QtFlickr &c) { return c.post(call(Echo, arguments), {}); });
    // Without any, there is no auth_token at all.
    client->setToken(QString());
    run([&](QtFlickr &c) { return c.get(call(Echo, {{"x", "1"}}), {}); });

    ASSERT_EQ(service.requests.size(), 3);
    const QStringList order = {"B", "api_key", "auth_token", "b", "method", "api_sig"};
    const FakeRequest &plain = service.requests.at(0);
    const FakeRequest &held = service.requests.at(1);
    EXPECT_EQ(plain.verb, "GET");
    EXPECT_EQ(held.verb, "POST");
    for (const FakeRequest *r : {&plain, &held}) {
        EXPECT_EQ(r->path, QLatin1String("/services/rest/"));
        EXPECT_EQ(r->names(), order);
        EXPECT_EQ(r->value(QStringLiteral("method")), Echo);
        EXPECT_EQ(r->value(QStringLiteral("api_key")), FakeFlickrService::ApiKey);
        EXPECT_TRUE(r->signatureValid);
    }
    EXPECT_EQ(plain.value(QStringLiteral("auth_token")), QLatin1String("caller-token"));
    EXPECT_EQ(held.value(QStringLiteral("auth_token")), Token);
    // A POST carries everything in its body, nothing in the address.
    EXPECT_TRUE(held.rawQuery.isEmpty());
    EXPECT_EQ(held.headers.value("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(service.requests.at(2).names(), QStringList({"api_key", "method", "x", "api_sig"}));
}

// Values that a form would read as delimiters or spaces arrive unchanged, in
// the address and in the body alike.
TEST_F(ClientTest, ValuesAreFullyEncoded)
{
    service.on(Echo, FakeAnswer::ok());
    const QString tricky = utf8("a&b=c#d+e f/%20東");
    run([&](QtFlickr &c) { return c.get(call(Echo, {{"v", tricky}}), {}); });
    run([&](QtFlickr &c) { return c.post(call(Echo, {{"v", tricky}}), {}); });

    ASSERT_EQ(service.requests.size(), 2);
    const QByteArray encoded = "v=a%26b%3Dc%23d%2Be%20f%2F%2520%E6%9D%B1";
    EXPECT_TRUE(service.requests.at(0).rawQuery.contains(encoded)) << service.requests.at(0).rawQuery.constData();
    EXPECT_TRUE(service.requests.at(1).body.contains(encoded)) << service.requests.at(1).body.constData();
    for (const FakeRequest &r : service.requests) {
        EXPECT_EQ(r.value(QStringLiteral("v")), tricky);
        EXPECT_TRUE(r.signatureValid);
    }
}

TEST_F(ClientTest, RequestIdsCountUpAcrossEveryKind)
{
    service.on(Echo, FakeAnswer::ok());
    service.on(QStringLiteral("upload"), FakeAnswer::ok("<photoid>9</photoid>"));
    QtfUpload photo;
    photo.filePath = writeFile(QStringLiteral("p.jpg"), "x");
    int marker = 0;

    EXPECT_EQ(client->get(call(Echo), {}), 1);
    EXPECT_EQ(client->post(call(Echo), {}), 2);
    EXPECT_EQ(client->upload(photo, {}, &marker), 3);
    ASSERT_TRUE(recorder->waitFor(3));
    for (int id = 1; id <= 3; ++id) {
        const Outcome *o = recorder->find(id);
        ASSERT_TRUE(o) << id;
        EXPECT_EQ(o->err.code, 0);
        EXPECT_EQ(o->userData, id == 3 ? &marker : nullptr);
    }
}

TEST_F(ClientTest, TheAuthorisationAddressKeepsItsOrderAndEncodesItsValues)
{
    client->setToken(Token);
    const QString frob = QStringLiteral("F1&perms=delete#top");
    const QUrl url = client->authorizationUrl(frob, QStringLiteral("write"));

    EXPECT_EQ(url.toString(QUrl::RemoveQuery), service.endpoints().auth.toString() + "/services/auth/");
    const QList<QPair<QString, QString>> items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    ASSERT_EQ(items.size(), 4) << url.toString().toStdString();
    EXPECT_EQ(items.at(0), qMakePair(QStringLiteral("api_key"), FakeFlickrService::ApiKey));
    EXPECT_EQ(items.at(1), qMakePair(QStringLiteral("perms"), QStringLiteral("write")));
    EXPECT_EQ(items.at(2), qMakePair(QStringLiteral("frob"), frob));
    EXPECT_EQ(items.at(3).first, QLatin1String("api_sig"));
    EXPECT_TRUE(url.fragment().isEmpty());
}

TEST(QtfEndpoints, OnlyHttpsLeavesThisMachine)
{
    ensureTestApplication();
    const QtfEndpoints defaults;
    EXPECT_EQ(defaults.restEndpoint(), QUrl(QStringLiteral("https://api.flickr.com/services/rest/")));
    EXPECT_EQ(defaults.uploadEndpoint(false), QUrl(QStringLiteral("https://up.flickr.com/services/upload/")));
    EXPECT_EQ(defaults.uploadEndpoint(true), QUrl(QStringLiteral("https://up.flickr.com/services/replace/")));
    EXPECT_EQ(defaults.authPage(), QUrl(QStringLiteral("https://www.flickr.com/services/auth/")));

    const struct
    {
        const char *url;
        bool allowed;
    } cases[] = {
        {"https://api.flickr.com", true},  {"https://example.org:8443", true}, {"http://127.0.0.1:8080", true},
        {"http://localhost", true},        {"http://[::1]:99", true},          {"http://api.flickr.com", false},
        {"http://192.168.1.5", false},     {"ftp://127.0.0.1", false},         {"not an address", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QtfEndpoints::refusalFor(QUrl(QString::fromLatin1(c.url))).isEmpty(), c.allowed) << c.url;
}

TEST_F(ClientTest, PlainHttpToAnotherHostIsNeverSent)
{
    QtfEndpoints insecure = service.endpoints();
    insecure.rest = QUrl(QStringLiteral("http://api.flickr.com"));
    insecure.upload = QUrl(QStringLiteral("http://up.flickr.com"));
    insecure.auth = QUrl(QStringLiteral("http://www.flickr.com"));
    client->setEndpoints(insecure);
    client->setToken(Token);
    QtfUpload photo;
    photo.filePath = QStringLiteral("/no/such.jpg");

    const Outcome get = run([](QtFlickr &c) { return c.get(call(Echo), {}); });
    const Outcome upload = run([&](QtFlickr &c) { return c.upload(photo, {}); });
    for (const Outcome *o : {&get, &upload}) {
        EXPECT_EQ(o->err.code, 1001);
        EXPECT_TRUE(o->err.message.contains(QLatin1String("in the clear"))) << o->err.message.toStdString();
        EXPECT_FALSE(o->err.message.contains(Token));
    }
    EXPECT_TRUE(client->authorizationUrl(QStringLiteral("F1"), QStringLiteral("write")).isEmpty());
    EXPECT_TRUE(service.requests.isEmpty());
}

TEST_F(ClientTest, NetworkFailuresAreCode1001WithoutSecrets)
{
    client->setToken(Token);
    // An HTTP error status: the network layer's text names the address.
    service.on(Echo, FakeAnswer::raw("oops", 500));
    const Outcome status = run([](QtFlickr &c) { return c.get(call(Echo, {{"x", "1"}}), {}); });
    EXPECT_EQ(status.err.code, 1001);
    EXPECT_TRUE(status.response.isEmpty());

    // A port where nobody listens.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    QtfEndpoints gone = service.endpoints();
    gone.rest = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort()));
    closed.close();
    client->setEndpoints(gone);
    const Outcome refused = run([](QtFlickr &c) { return c.get(call(Echo), {}); });
    EXPECT_EQ(refused.err.code, 1001);
    EXPECT_FALSE(refused.err.message.isEmpty());

    for (const Outcome *o : {&status, &refused}) {
        for (const QString &secret : {Token, FakeFlickrService::ApiKey, FakeFlickrService::Secret})
            EXPECT_FALSE(o->err.message.contains(secret)) << o->err.message.toStdString();
    }
}

TEST_F(ClientTest, AWrongSecretBringsTheServicesError96)
{
    QtFlickr wrong(FakeFlickrService::ApiKey, QStringLiteral("fedcba9876543210"));
    wrong.setEndpoints(service.endpoints());
    OutcomeRecorder outcomes(wrong);
    service.on(Echo, FakeAnswer::ok());

    wrong.get(call(Echo), {});
    ASSERT_TRUE(outcomes.waitFor(1));
    EXPECT_EQ(outcomes.outcomes.at(0).err.code, 96);
    EXPECT_EQ(outcomes.outcomes.at(0).err.message, QLatin1String("Invalid signature"));
    EXPECT_FALSE(service.requests.at(0).signatureValid);
}

// The client may go while a reply is still outstanding: nothing is reported
// and nothing is touched afterwards.
TEST_F(ClientTest, ADestroyedClientReportsNothing)
{
    FakeAnswer later = FakeAnswer::ok();
    later.hold = true;
    service.on(Echo, later);
    client->get(call(Echo), {});
    ASSERT_TRUE(QTest::qWaitFor([&]() { return service.heldCount() == 1; }, 10000));
    recorder.reset();
    int reports = 0;
    QObject::connect(client.get(), &QtFlickr::requestFinished, [&reports]() { ++reports; });
    client.reset();
    service.release();
    QTest::qWait(50);
    EXPECT_EQ(reports, 0);
}

TEST_F(ClientTest, RestCallsOverHttpsGoOnlyToACertifiedService)
{
    if (!QSslSocket::supportsSsl())
        GTEST_SKIP() << "no TLS library";
    QSslCertificate certificate;
    FakeFlickrService secure;
    ASSERT_TRUE(listenOverHttps(secure, certificate));
    secure.on(Echo, FakeAnswer::ok("<photo>7</photo>"));
    client->setEndpoints(secure.endpoints());
    client->setToken(Token);
    const auto both = [this]() {
        return std::vector<Outcome>{run([](QtFlickr &c) { return c.get(call(Echo, {{"x", "1"}}), {{"photo", ""}}); }),
                                    run([](QtFlickr &c) { return c.post(call(Echo, {{"x", "1"}}), {{"photo", ""}}); })};
    };

    // A service whose certificate no one vouches for gets nothing, and the
    // message carries no secret.
    for (const Outcome &refused : both()) {
        EXPECT_EQ(refused.err.code, QtfError::NetworkError);
        EXPECT_FALSE(refused.err.message.isEmpty());
        for (const QString &secret : {Token, FakeFlickrService::ApiKey, FakeFlickrService::Secret})
            EXPECT_FALSE(refused.err.message.contains(secret)) << refused.err.message.toStdString();
    }
    EXPECT_TRUE(secure.requests.isEmpty());

    const TrustedForTheTest trusted(certificate);
    for (const Outcome &o : both()) {
        EXPECT_EQ(o.err.code, QtfError::NoError) << o.err.message.toStdString();
        EXPECT_EQ(o.response.value(QStringLiteral("photo")).text, QLatin1String("7"));
    }
    ASSERT_EQ(secure.requests.size(), 2);
    EXPECT_EQ(secure.requests.at(0).verb, "GET");
    EXPECT_EQ(secure.requests.at(1).verb, "POST");
    for (const FakeRequest &r : secure.requests)
        EXPECT_TRUE(r.signatureValid);
    EXPECT_TRUE(service.requests.isEmpty());
}
