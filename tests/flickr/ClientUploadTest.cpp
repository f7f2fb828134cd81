// Photo uploads against the fake service: the multipart body byte for byte,
// new photos and replacements, the boundary, the part's file name, files
// that cannot be read, the progress percentage, and an upload over HTTPS.
#include "ClientTestSupport.h"
#include "ServiceCertificate.h"

#include "flickr/QtfWire.h"

#include <QDir>
#include <QRegularExpression>
#include <QSet>
#include <QSslSocket>

#include <algorithm>

namespace {

const QString Token = QStringLiteral("72157-abc");

QByteArray plainPart(const QByteArray &boundary, const QByteArray &name, const QByteArray &value)
{
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
}

class UploadTest : public ClientTest
{
protected:
    void SetUp() override
    {
        ClientTest::SetUp();
        service.on(QStringLiteral("upload"), FakeAnswer::ok("<photoid>5001</photoid>"));
        service.on(QStringLiteral("replace"), FakeAnswer::ok("<photoid secret=\"s\">5001</photoid>"));
    }
};

} // namespace

TEST_F(UploadTest, TheBodyIsTheSignedPartsThenThePhotoThenTheClosingDelimiter)
{
    // Bytes that look like the form's own structure stay the photo's.
    const QByteArray bytes("\xff\xd8 photo\r\n--not-a-boundary\r\n\0\x01\xff\xd9", 33);
    QtfUpload photo;
    photo.filePath = writeFile(QStringLiteral("small.jpg"), bytes);
    photo.arguments = {{"tags", "sea \"Ampliro\""}, {"is_public", "1"}};
    client->setToken(Token);

    const Outcome o = run([&](QtFlickr &c) { return c.upload(photo, {{"photoid", ""}}); });
    ASSERT_EQ(o.err.code, 0) << o.err.message.toStdString();
    EXPECT_EQ(o.response.value(QStringLiteral("photoid")).text, QLatin1String("5001"));

    ASSERT_EQ(service.requests.size(), 1);
    const FakeRequest &sent = service.requests.at(0);
    EXPECT_EQ(sent.verb, "POST");
    EXPECT_EQ(sent.path, QLatin1String("/services/upload/"));
    EXPECT_TRUE(sent.signatureValid);
    EXPECT_EQ(sent.headers.value("host"), "127.0.0.1:" + QByteArray::number(service.port()));
    const QByteArray contentType = sent.headers.value("content-type");
    ASSERT_TRUE(contentType.startsWith("multipart/form-data; boundary="));
    const QByteArray boundary = contentType.mid(30);

    QByteArray expected;
    expected += plainPart(boundary, "api_key", FakeFlickrService::ApiKey.toUtf8());
    expected += plainPart(boundary, "auth_token", Token.toUtf8());
    expected += plainPart(boundary, "is_public", "1");
    expected += plainPart(boundary, "tags", "sea \"Ampliro\"");
    expected += plainPart(boundary, "api_sig", sent.value(QStringLiteral("api_sig")).toUtf8());
    expected += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"photo\"; filename=\"small.jpg\"\r\n" +
                "Content-Type: image/jpeg\r\n\r\n" + bytes + "\r\n--" + boundary + "--\r\n\r\n";
    EXPECT_EQ(sent.body, expected);
    EXPECT_FALSE(sent.has(QStringLiteral("photo_id")));
    EXPECT_FALSE(sent.has(QStringLiteral("method")));
}

TEST_F(UploadTest, AReplacementGoesToReplaceWithTheSignedPhotoId)
{
    QtfUpload photo;
    photo.filePath = writeFile(QStringLiteral("p.jpg"), "jpeg");
    photo.photoId = QStringLiteral("5001");
    photo.arguments = {{"photo_id", "666"}};

    const Outcome o = run([&](QtFlickr &c) { return c.upload(photo, {{"photoid", "secret"}}); });
    EXPECT_EQ(o.err.code, 0);
    EXPECT_EQ(o.response.value(QStringLiteral("photoid")).attributes.value(QStringLiteral("secret")),
              QLatin1String("s"));
    const FakeRequest &sent = service.requests.at(0);
    EXPECT_EQ(sent.path, QLatin1String("/services/replace/"));
    EXPECT_EQ(sent.value(QStringLiteral("photo_id")), QLatin1String("5001"));
    EXPECT_EQ(sent.names(), QStringList({"api_key", "photo_id", "api_sig"}));
    EXPECT_TRUE(sent.signatureValid);
}

// The part names the file, never the folders above it (the user's name
// among them), and nothing in the name can end the header.
TEST_F(UploadTest, ThePartCarriesOnlyTheFilesOwnName)
{
    const QString path = writeFile(QStringLiteral("my \"best\"\nshot.jpg"), "jpeg");
    QtfUpload photo;
    photo.filePath = path;
    run([&](QtFlickr &c) { return c.upload(photo, {}); });
    ASSERT_EQ(service.requests.size(), 1);
    EXPECT_EQ(service.requests.at(0).fileName, "my _best__shot.jpg");
    EXPECT_EQ(service.requests.at(0).fileContentType, "image/jpeg");
    EXPECT_FALSE(service.requests.at(0).body.contains(QDir(files.path()).dirName().toUtf8()));

    EXPECT_EQ(QtfWire::partFileName(QStringLiteral("/home/ann/Pictures/a.b.jpg")), QLatin1String("a.b.jpg"));
    EXPECT_EQ(QtfWire::partFileName(QStringLiteral("a\r\"b")), QLatin1String("a__b"));
}

TEST(QtfWire, BoundariesAreFifteenCharactersOfTheirAlphabet)
{
    const QRegularExpression alphabet(QStringLiteral("^[1-9b-x]{15}$"));
    bool digits = false;
    bool letters = false;
    QSet<QByteArray> seen;
    for (int i = 0; i < 200; ++i) {
        const QByteArray b = QtfWire::makeBoundary();
        ASSERT_TRUE(alphabet.match(QString::fromLatin1(b)).hasMatch()) << b.constData();
        digits = digits || b.contains('1') || b.contains('9');
        letters = letters || b.contains('b') || b.contains('x');
        seen.insert(b);
    }
    EXPECT_TRUE(digits);
    EXPECT_TRUE(letters);
    EXPECT_EQ(seen.size(), 200);
}

TEST_F(UploadTest, AFileThatCannotBeReadIsNotSent)
{
    QtfUpload missing;
    missing.filePath = files.filePath(QStringLiteral("gone.jpg"));
    QtfUpload folder;
    folder.filePath = files.path();
    for (const QtfUpload &photo : {missing, folder}) {
        const Outcome o = run([&](QtFlickr &c) { return c.upload(photo, {}); });
        EXPECT_EQ(o.err.code, 1001);
        EXPECT_FALSE(o.err.message.isEmpty());
    }
    EXPECT_TRUE(service.requests.isEmpty());
}

TEST(QtfWire, UploadPercentages)
{
    const struct
    {
        qint64 sent, total;
        int percent;
    } cases[] = {{512, 1024, 50}, {0, -1, -1}, {700, -1, -1}, {0, 0, 0},
                 {1, 3, 33},      {2, 3, 67},  {1, 200, 1},   {1024, 1024, 100}};
    for (const auto &c : cases)
        EXPECT_EQ(QtfWire::uploadPercent(c.sent, c.total), c.percent) << c.sent << " of " << c.total;
}

TEST_F(UploadTest, ProgressIsReportedInPercent)
{
    QtfUpload photo;
    photo.filePath = writeFile(QStringLiteral("big.jpg"), QByteArray(256 * 1024, 'j'));
    std::vector<int> percents;
    QObject::connect(client.get(), &QtFlickr::uploadProgress, [&percents](int p) { percents.push_back(p); });
    run([&](QtFlickr &c) { return c.upload(photo, {}); });
    // The network layer ends with a report of 0 bytes of 0.
    EXPECT_NE(std::find(percents.begin(), percents.end(), 100), percents.end());
    for (const int p : percents) {
        EXPECT_GE(p, 0);
        EXPECT_LE(p, 100);
    }
}

TEST_F(UploadTest, AnUploadOverHttpsArrivesWhole)
{
    if (!QSslSocket::supportsSsl())
        GTEST_SKIP() << "no TLS library";
    QSslCertificate certificate;
    FakeFlickrService secure;
    ASSERT_TRUE(listenOverHttps(secure, certificate));
    secure.on(QStringLiteral("upload"), FakeAnswer::ok("<photoid>6001</photoid>"));
    client->setEndpoints(secure.endpoints());
    ASSERT_EQ(secure.endpoints().upload.scheme(), QLatin1String("https"));
    // Several megabytes: many records, written as the service takes them.
    QByteArray bytes(3 * 1024 * 1024 + 17, Qt::Uninitialized);
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char((quint32(i) * 7919u) >> 5);
    QtfUpload photo;
    photo.filePath = writeFile(QStringLiteral("secure.jpg"), bytes);

    // A service whose certificate no one vouches for gets nothing.
    const Outcome refused = run([&](QtFlickr &c) { return c.upload(photo, {{"photoid", ""}}); });
    EXPECT_EQ(refused.err.code, QtfError::NetworkError);
    EXPECT_FALSE(refused.err.message.isEmpty());
    EXPECT_TRUE(secure.requests.isEmpty());

    // The service's certificate is trusted by this process alone, for the
    // rest of this test alone.
    const TrustedForTheTest trusted(certificate);
    std::vector<int> percents;
    QObject::connect(client.get(), &QtFlickr::uploadProgress, [&percents](int p) { percents.push_back(p); });
    const Outcome o = run([&](QtFlickr &c) { return c.upload(photo, {{"photoid", ""}}); });
    ASSERT_EQ(o.err.code, 0) << o.err.message.toStdString();
    EXPECT_EQ(o.response.value(QStringLiteral("photoid")).text, QLatin1String("6001"));
    ASSERT_EQ(secure.requests.size(), 1);
    EXPECT_TRUE(secure.requests.at(0).signatureValid);
    EXPECT_TRUE(secure.requests.at(0).fileBytes == bytes);
    EXPECT_NE(std::find(percents.begin(), percents.end(), 100), percents.end());
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_TRUE(service.requests.isEmpty());
}
