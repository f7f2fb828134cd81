// Reading the service's answers: what is collected from a successful one,
// what a failure gives, and replies that are not service answers at all.
#include "flickr/QtfReplyReader.h"

#include <gtest/gtest.h>

namespace {

struct Read
{
    QtfResponse response;
    QtfError err;
};

Read read(const QByteArray &body, const QtfSelection &selection = {})
{
    Read r;
    r.err = readServiceReply(body, QStringLiteral("rsp"), selection, r.response);
    return r;
}

QStringList texts(const QtfResponse &response, const QString &name)
{
    QStringList out;
    for (auto it = response.constFind(name); it != response.constEnd() && it.key() == name; ++it)
        out.append(it.value().text);
    return out;
}

} // namespace

TEST(ReplyReader, ElementsOfOneNameComeBackLastFirst)
{
    const Read r = read("<rsp stat=\"ok\"><groups><group nsid=\"1@N1\">a</group><group nsid=\"2@N2\">b</group>"
                        "<group>c</group></groups></rsp>",
                        {{"group", "nsid,name"}});
    EXPECT_EQ(r.err.code, 0);
    EXPECT_EQ(r.err.message, QLatin1String("No Errors"));
    EXPECT_EQ(texts(r.response, QStringLiteral("group")), QStringList({"c", "b", "a"}));
    const QList<QtfElement> groups = r.response.values(QStringLiteral("group"));
    EXPECT_EQ(groups.at(2).attributes, (QMap<QString, QString>{{"nsid", "1@N1"}, {"name", ""}}));
    EXPECT_EQ(groups.at(0).attributes.value(QStringLiteral("nsid")), QString());
    EXPECT_FALSE(r.response.contains(QStringLiteral("groups")));
}

TEST(ReplyReader, TextIsWhatFollowsTheStartTag)
{
    const struct
    {
        const char *what;
        QByteArray body;
        QtfSelection selection;
        QString name;
        QStringList texts;
    } cases[] = {
        {"a child right after the start tag", "<rsp stat=\"ok\"><photoset id=\"7\"><title>Trip</title></photoset></rsp>",
         {{"photoset", "id"}, {"title", ""}}, "photoset", {""}},
        {"that child is still an element of the reply",
         "<rsp stat=\"ok\"><photoset id=\"7\"><title>Trip</title></photoset></rsp>",
         {{"photoset", "id"}, {"title", ""}}, "title", {"Trip"}},
        {"text in pieces", "<rsp stat=\"ok\"><title>Tom &amp; Jerry <![CDATA[<3>]]></title></rsp>",
         {{"title", ""}}, "title", {"Tom & Jerry <3>"}},
        {"an empty element", "<rsp stat=\"ok\"><frob/></rsp>", {{"frob", ""}}, "frob", {""}},
        {"the root is never collected", "<rsp stat=\"ok\">x<frob>f</frob></rsp>", {{"rsp", "stat"}}, "rsp", {}},
    };
    for (const auto &c : cases) {
        const Read r = read(c.body, c.selection);
        EXPECT_EQ(r.err.code, 0) << c.what;
        EXPECT_EQ(texts(r.response, c.name), c.texts) << c.what;
    }
}

TEST(ReplyReader, AnEmptyAttributeListGivesTheTextAndOneEmptyNamedAttribute)
{
    const Read r = read("<rsp stat=\"ok\"><auth><token>72157-abc</token><perms>write</perms></auth></rsp>",
                        {{"token", ""}});
    ASSERT_EQ(r.response.size(), 1);
    const QtfElement token = r.response.value(QStringLiteral("token"));
    EXPECT_EQ(token.text, QLatin1String("72157-abc"));
    EXPECT_EQ(token.attributes, (QMap<QString, QString>{{QString(), QString()}}));
}

TEST(ReplyReader, FailuresAndUnreadableReplies)
{
    const struct
    {
        const char *what;
        QByteArray body;
        int code;
        QString message; // empty: any non-empty text
    } cases[] = {
        {"the service's error", "<rsp stat=\"fail\"><other><x/></other><err code=\"98\" msg=\"Invalid auth token\" />"
                                "</rsp>",
         98, "Invalid auth token"},
        {"a code that is no number", "<rsp stat=\"fail\"><err code=\"abc\" msg=\"Odd\"/></rsp>", 1002, "Odd"},
        {"code 0 in a failure", "<rsp stat=\"fail\"><err code=\"0\" msg=\"\"/></rsp>", 1002, ""},
        {"a failure without err", "<rsp stat=\"fail\"></rsp>", 1002, ""},
        {"another root", "<?xml version=\"1.0\"?><html><body/></html>", 1002, "The file is not an RSP file."},
        {"not XML", "Service Unavailable", 1002, ""},
        {"cut short", "<rsp stat=\"ok\"><frob>12", 1002, ""},
        {"empty", "", 1002, ""},
    };
    for (const auto &c : cases) {
        const Read r = read(c.body, {{"frob", ""}, {"x", ""}});
        EXPECT_EQ(r.err.code, c.code) << c.what;
        if (c.message.isEmpty()) {
            EXPECT_FALSE(r.err.message.isEmpty()) << c.what;
        } else {
            EXPECT_EQ(r.err.message, c.message) << c.what;
        }
        if (QByteArray(c.what) != "cut short") {
            EXPECT_TRUE(r.response.isEmpty()) << c.what;
        }
    }
    // What was read before the reply broke off stays.
    const Read cut = read("<rsp stat=\"ok\"><frob>12</frob><frob>13", {{"frob", ""}});
    EXPECT_EQ(cut.err.code, 1002);
    EXPECT_TRUE(texts(cut.response, QStringLiteral("frob")).contains(QStringLiteral("12")));
}

TEST(ReplyReader, DocumentTypesAndEntitiesOfTheReplysOwnAreRefused)
{
    // Only the five predefined entities and character references are read;
    // what a comment or a CDATA section holds is no markup.
    const struct
    {
        const char *what;
        QByteArray body;
        int code;
        const char *message; // in the error; null: none
        QString text;        // of the first "frob"
    } cases[] = {
        {"a document type", "<?xml version=\"1.0\"?><!DOCTYPE rsp><rsp stat=\"ok\"><frob>1</frob></rsp>", 1002,
         "declares a document type", QString()},
        {"an entity declared in it", "<!DOCTYPE rsp [<!ENTITY a \"x\">]><rsp stat=\"ok\"><frob>&a;</frob></rsp>", 1002,
         "declares a document type", QString()},
        {"a declaration in the reply", "<rsp stat=\"ok\"><!ENTITY a \"x\"><frob>1</frob></rsp>", 1002,
         "declares a document type", QString()},
        {"an entity in a text", "<rsp stat=\"ok\"><frob>&a;</frob></rsp>", 1002, "refers to the entity &a;",
         QString()},
        {"an entity in an attribute", "<rsp stat=\"ok\"><frob id=\"&a;\">1</frob></rsp>", 1002,
         "refers to the entity &a;", QString()},
        {"an entity in a failure", "<rsp stat=\"fail\"><err code=\"98\" msg=\"&a;\"/></rsp>", 1002,
         "refers to the entity &a;", QString()},
        {"predefined entities and character references",
         "<rsp stat=\"ok\"><frob x=\"&lt;\">&amp;&lt;&gt;&apos;&quot;&#x42;&#67;</frob></rsp>", 0, nullptr,
         QStringLiteral("&<>'\"BC")},
        {"markup in a comment and a CDATA section",
         "<rsp stat=\"ok\"><!-- <!DOCTYPE rsp> &a; <x a=\"1\" --><frob><![CDATA[<!DOCTYPE &a;]]></frob></rsp>", 0,
         nullptr, QStringLiteral("<!DOCTYPE &a;")},
        {"a document type after a comment in a processing instruction",
         "<?xml version=\"1.0\"?><?note <!-- ?><!DOCTYPE rsp><rsp stat=\"ok\"/>", 1002, "declares a document type",
         QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Read r = read(c.body, {{"frob", ""}});
        EXPECT_EQ(r.err.code, c.code) << r.err.message.toStdString();
        if (c.message) {
            EXPECT_TRUE(r.err.message.contains(QLatin1String(c.message))) << r.err.message.toStdString();
            EXPECT_TRUE(r.response.isEmpty());
        } else {
            EXPECT_EQ(texts(r.response, QStringLiteral("frob")), QStringList({c.text}));
        }
    }
}
