// Every kind of request through the network to the fake service and back:
// the signature verified there, the selected elements and the service's
// errors read here.
#include "ClientTestSupport.h"

TEST_F(ClientTest, EveryKindOfRequestRoundTrips)
{
    service.on(QStringLiteral("flickr.auth.getFrob"), FakeAnswer::ok("<frob>F1</frob>"));
    service.on(QStringLiteral("flickr.photosets.getList"),
               FakeAnswer::ok("<photosets><photoset id=\"10\">\n<title>Holiday</title></photoset>"
                              "<photoset id=\"11\">\n<title>Family</title></photoset></photosets>"));
    service.on(QStringLiteral("flickr.photosets.create"), [](const FakeRequest &r) {
        return FakeAnswer::ok("<photoset id=\"77\" url=\"u\"/>" + r.value(QStringLiteral("title")).toUtf8());
    });
    service.on(QStringLiteral("upload"), FakeAnswer::ok("<photoid>5001</photoid>"));
    service.on(QStringLiteral("flickr.groups.pools.add"), FakeAnswer::fail(5, QStringLiteral("Photo limit reached")));
    QtfUpload photo;
    photo.filePath = writeFile(QStringLiteral("a.jpg"), "jpeg");
    client->setToken(QStringLiteral("72157-abc"));

    const Outcome frob = run([](QtFlickr &c) { return c.get(call("flickr.auth.getFrob"), {{"frob", ""}}); });
    EXPECT_EQ(frob.response.value(QStringLiteral("frob")).text, QLatin1String("F1"));

    const Outcome list = run([](QtFlickr &c) {
        return c.get(call("flickr.photosets.getList"), {{"photoset", "id"}, {"title", ""}});
    });
    EXPECT_EQ(list.err.code, 0);
    QStringList ids, titles;
    for (const QtfElement &e : list.response.values(QStringLiteral("photoset")))
        ids.append(e.attributes.value(QStringLiteral("id")));
    for (const QtfElement &e : list.response.values(QStringLiteral("title")))
        titles.append(e.text);
    EXPECT_EQ(ids, QStringList({"11", "10"}));
    EXPECT_EQ(titles, QStringList({"Family", "Holiday"}));

    const Outcome created = run([](QtFlickr &c) {
        return c.post(call("flickr.photosets.create", {{"title", "Trip"}, {"primary_photo_id", "5001"}}),
                      {{"photoset", "id"}});
    });
    EXPECT_EQ(created.response.value(QStringLiteral("photoset")).attributes.value(QStringLiteral("id")),
              QLatin1String("77"));

    const Outcome uploaded = run([&](QtFlickr &c) { return c.upload(photo, {{"photoid", ""}}); });
    EXPECT_EQ(uploaded.response.value(QStringLiteral("photoid")).text, QLatin1String("5001"));

    const Outcome refused = run([](QtFlickr &c) {
        return c.post(call("flickr.groups.pools.add", {{"photo_id", "5001"}, {"group_id", "1@N1"}}), {});
    });
    EXPECT_EQ(refused.err.code, 5);
    EXPECT_EQ(refused.err.message, QLatin1String("Photo limit reached"));
    EXPECT_TRUE(refused.response.isEmpty());

    // A method the service does not know.
    const Outcome unknown = run([](QtFlickr &c) { return c.get(call("flickr.no.such"), {}); });
    EXPECT_EQ(unknown.err.code, 112);

    ASSERT_EQ(service.requests.size(), 6);
    for (const FakeRequest &r : service.requests)
        EXPECT_TRUE(r.signatureValid) << r.key().toStdString();
}
