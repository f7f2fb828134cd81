// Reading the service's answers: what is collected from a successful one,
// what a failure gives, and replies that are not service answers at all;
// replies that are not UTF-8, characters across the pieces the reader is
// handed, and the cap on the elements kept.
#include "flickr/QtfReplyReader.h"

#include <QTextCodec>

#include <gtest/gtest.h>

namespace {

// The two results of one reading, kept together because a reply that breaks off can give both
// elements and an error.
struct Read
{
    QtfResponse response;
    QtfError err;
};

// Reads body with "rsp" as the root's expected name. The selection maps an element's name to the
// attributes wanted, separated by commas. The response starts empty for each call, so an empty one
// afterwards means nothing was collected.
Read read(const QByteArray &body, const QtfSelection &selection = {})
{
    Read r;
    r.err = readServiceReply(body, QStringLiteral("rsp"), selection, r.response);
    return r;
}

// The texts of the elements of one name, in the response's order. Entries of one name lie side by
// side, so the loop starts at the first and stops where the name changes.
QStringList texts(const QtfResponse &response, const QString &name)
{
    QStringList out;
    for (auto it = response.constFind(name); it != response.constEnd() && it.key() == name; ++it)
        out.append(it.value().text);
    return out;
}

// text in an encoding of the system's, with its byte-order mark or without.
QByteArray encoded(const QString &text, const char *encoding, bool marked)
{
    // Keeps the codec from writing a byte-order mark of its own, so that marked alone decides
    // whether there is one.
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    const QString written = marked ? QChar(0xfeff) + text : text;
    return QTextCodec::codecForName(encoding)->fromUnicode(written.constData(), written.size(), &state);
}

// The elements of selection named in the reply, as "name=text" in the
// response's order.
QStringList collected(const QtfResponse &response)
{
    // Covers the whole response and not one name, so an element that should not have been
    // collected shows up in the comparison.
    QStringList out;
    for (auto it = response.constBegin(); it != response.constEnd(); ++it)
        out.append(it.key() + QLatin1Char('=') + it.value().text);
    return out;
}

} // namespace

TEST(ReplyReader, ElementsOfOneNameComeBackLastFirst)
{
    // The groups stand in the reply as a, b, c; the third has no attributes at all.
    const Read r = read("<rsp stat=\"ok\"><groups><group nsid=\"1@N1\">a</group><group nsid=\"2@N2\">b</group>"
                        "<group>c</group></groups></rsp>",
                        {{"group", "nsid,name"}});
    EXPECT_EQ(r.err.code, 0);
    EXPECT_EQ(r.err.message, QLatin1String("No Errors"));
    EXPECT_EQ(texts(r.response, QStringLiteral("group")), QStringList({"c", "b", "a"}));
    // The list runs backwards: index 2 is the first group of the reply, "a", and index 0 is the
    // last, "c".
    const QList<QtfElement> groups = r.response.values(QStringLiteral("group"));
    // The "name" asked for is missing from the reply, yet has an entry with an empty value.
    // Callers can't tell a missing attribute from an empty one.
    EXPECT_EQ(groups.at(2).attributes, (QMap<QString, QString>{{"nsid", "1@N1"}, {"name", ""}}));
    EXPECT_EQ(groups.at(0).attributes.value(QStringLiteral("nsid")), QString());
    // The enclosing element was not asked for, so it leaves no entry although its children do.
    EXPECT_FALSE(r.response.contains(QStringLiteral("groups")));
}

TEST(ReplyReader, TextIsWhatFollowsTheStartTag)
{
    // The first two cases read the same body. The photoset's text is empty because its child
    // begins at once; "Trip" belongs to the title alone. In the third, an entity and a CDATA
    // section join the plain text around them.
    const struct
    {
        const char *what;
        QByteArray body;
        QtfSelection selection;
        QString name;
        // A list with one empty string means an element without text; an empty list means no
        // element was collected, as for the root.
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
    // The neighbouring perms element was not asked for and must not count. The test stops here on
    // failure, as value() would otherwise supply a default element for the checks below.
    ASSERT_EQ(r.response.size(), 1);
    const QtfElement token = r.response.value(QStringLiteral("token"));
    EXPECT_EQ(token.text, QLatin1String("72157-abc"));
    // One entry with an empty name and an empty value, not an empty map: code that walks the
    // attributes of such an element meets this entry.
    EXPECT_EQ(token.attributes, (QMap<QString, QString>{{QString(), QString()}}));
}

TEST(ReplyReader, FailuresAndUnreadableReplies)
{
    const struct
    {
        const char *what;
        QByteArray body;
        // The service's own number passes through, like 98. Everything else here gives 1002, also
        // a code of 0, which would read as success if it were passed on.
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
        // "x" is asked for because the first case has one inside its failure: the check for an
        // empty response then shows that a failure collects nothing.
        const Read r = read(c.body, {{"frob", ""}, {"x", ""}});
        EXPECT_EQ(r.err.code, c.code) << c.what;
        // These cases fix only that there is some message, even where the service sent an empty
        // one.
        if (c.message.isEmpty()) {
            EXPECT_FALSE(r.err.message.isEmpty()) << c.what;
        } else {
            EXPECT_EQ(r.err.message, c.message) << c.what;
        }
        // The reply cut short is left out because it may leave elements behind. The conversion
        // makes this a comparison of the characters; two plain literals would be compared by
        // address.
        if (QByteArray(c.what) != "cut short") {
            EXPECT_TRUE(r.response.isEmpty()) << c.what;
        }
    }
    // What was read before the reply broke off stays.
    const Read cut = read("<rsp stat=\"ok\"><frob>12</frob><frob>13", {{"frob", ""}});
    EXPECT_EQ(cut.err.code, 1002);
    // The first frob was complete and must be there. Whether the unfinished "13" is kept as well
    // is left open.
    EXPECT_TRUE(texts(cut.response, QStringLiteral("frob")).contains(QStringLiteral("12")));
}

TEST(ReplyReader, DocumentTypesAndEntitiesOfTheReplysOwnAreRefused)
{
    // Only the five predefined entities and character references are read;
    // what a comment or a CDATA section holds is no markup.
    const struct
    {
        const char *what;
        // The same characters occur as markup and as plain content: "<!DOCTYPE" is refused as a
        // declaration but is ordinary text in a CDATA section. In the last case "<!--" stands
        // inside a processing instruction, where it opens no comment, so the document type behind
        // it still counts.
        QByteArray body;
        int code;
        const char *message; // in the error; null: none
        // Character references give the letter of that number: hexadecimal 42 is 66, "B", and
        // decimal 67 is "C". With the five predefined entities before them the text is &<>'"BC.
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
            // Only the telling part of the message is compared, so the words around it may change.
            EXPECT_TRUE(r.err.message.contains(QLatin1String(c.message))) << r.err.message.toStdString();
            EXPECT_TRUE(r.response.isEmpty());
        } else {
            // Compares the whole list, so a second frob would fail as well as a wrong text.
            EXPECT_EQ(texts(r.response, QStringLiteral("frob")), QStringList({c.text}));
        }
    }
}

TEST(ReplyReader, AReplyInAnotherEncodingMeetsTheSameRefusalsAsInUtf8)
{
    // The reader reads what the check saw: a reply that is not UTF-8 is
    // refused before either reads it, marked or not, whatever it holds.
    QString attributes = QStringLiteral("<rsp stat=\"ok\"><group \u3e41=\"\"");
    // Adds a1 to a1398. With the first attribute and the nsid at the end that makes 1,400, far
    // above the 128 named in the expected message.
    for (int i = 1; i < 1399; ++i)
        attributes += QStringLiteral(" a%1=\"\"").arg(i);
    attributes += QStringLiteral(" nsid=\"1@N1\"/></rsp>");
    // The parameter entity a holds the declaration of another entity with 1,000 letters. Its
    // hundred uses below would expand a text of under 2,000 characters to more than 100,000.
    QString expanding = QStringLiteral("<!DOCTYPE rsp [<!ENTITY % a \"<!ENTITY b '");
    expanding += QString(1000, QLatin1Char('x')) + QStringLiteral("'>\">");
    for (int i = 0; i < 100; ++i)
        expanding += QStringLiteral("%a;");
    expanding += QStringLiteral("]><rsp stat=\"ok\"><frob>F1</frob></rsp>");
    const struct
    {
        const char *what;
        QString text;
        const char *inUtf8; // what the refusal says of it in UTF-8; null: read
    } replies[] = {
        // The first attribute's name holds the byte of ">" in UTF-16 and
        // UTF-32.
        {"an element of 1,400 attributes", attributes, "more than 128 attributes"},
        {"a document type whose parameter entities expand", expanding, "declares a document type"},
        {"an entity of the reply's own", QStringLiteral("<rsp stat=\"ok\"><frob>&a;</frob></rsp>"),
         "refers to the entity &a;"},
        {"an ordinary answer", QStringLiteral("<rsp stat=\"ok\"><frob>F\u00e9</frob></rsp>"), nullptr},
    };
    // UTF-8 is the yardstick: there each reply meets the refusal that fits its content, or is
    // read. In the other four encodings the encoding itself is the reason.
    const char *const encodings[] = {"UTF-8", "UTF-16LE", "UTF-16BE", "UTF-32LE", "UTF-32BE"};
    for (const auto &reply : replies) {
        for (const char *encoding : encodings) {
            for (const bool marked : {false, true}) {
                SCOPED_TRACE(std::string(reply.what) + " in " + encoding + (marked ? " with" : " without") +
                             " its byte-order mark");
                // Both names are asked for in every round, so an element collected from either
                // kind of reply would show.
                const Read r = read(encoded(reply.text, encoding, marked), {{"frob", ""}, {"group", "nsid"}});
                // Holds for the ordinary answer too: good content does not save a reply in the
                // wrong encoding.
                if (qstrcmp(encoding, "UTF-8") != 0) {
                    EXPECT_EQ(r.err.code, 1002);
                    EXPECT_TRUE(r.err.message.startsWith(QLatin1String("The reply is not UTF-8 text")))
                        << r.err.message.toStdString();
                    EXPECT_TRUE(r.response.isEmpty());
                } else if (reply.inUtf8) {
                    EXPECT_EQ(r.err.code, 1002);
                    EXPECT_TRUE(r.err.message.contains(QLatin1String(reply.inUtf8))) << r.err.message.toStdString();
                    EXPECT_TRUE(r.response.isEmpty());
                } else {
                    EXPECT_EQ(r.err.code, 0) << r.err.message.toStdString();
                    // The same result with and without the mark, so a byte-order mark is accepted
                    // in UTF-8 and does not turn up in the text.
                    EXPECT_EQ(collected(r.response), QStringList({QStringLiteral("frob=F\u00e9")}));
                }
            }
        }
    }
}

TEST(ReplyReader, WhatIsNotUtf8IsRefusedWithAMessage)
{
    // Plain ASCII, so its bytes are valid UTF-8 in every case that puts something before it. A
    // declaration of another encoding is therefore refused for what it says alone.
    const QByteArray ok = "<rsp stat=\"ok\"><frob>F1</frob></rsp>";
    const struct
    {
        const char *what;
        // The zero byte needs the explicit length of 37, since a literal would otherwise end
        // there. It has 21 bytes of tags and the "F" before it, which makes it byte 23 counted
        // from 1. The literal is split after \0 so that the "1" is not read as part of the escape.
        QByteArray body;
        // The refused sequences follow the rules of UTF-8: C0 BC is a longer spelling of 3C, "<";
        // ED A0 80 would be D800, half of a UTF-16 pair; F4 90 80 80 would be 110000, one past the
        // last character 10FFFF. E2 82 lacks its third byte, and is refused even after the root
        // has closed.
        const char *message; // in the error; null: read
    } cases[] = {
        {"UTF-8 declared", "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n" + ok, nullptr},
        {"UTF-8 declared in capitals", "<?xml version='1.0' encoding='UTF-8'?>" + ok, nullptr},
        {"no encoding declared", "<?xml version=\"1.0\"?>" + ok, nullptr},
        {"a processing instruction that is no declaration", "<?xml-stylesheet href=\"a.css\"?>" + ok, nullptr},
        {"Latin-1 declared", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + ok, "declares the encoding ISO-8859-1"},
        {"UTF-16 declared in UTF-8", "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + ok, "declares the encoding UTF-16"},
        {"an encoding nobody knows", "<?xml version=\"1.0\" encoding=\"x-none\"?>" + ok, "declares the encoding x-none"},
        {"a zero byte", QByteArray("<rsp stat=\"ok\"><frob>F\0" "1</frob></rsp>", 37), "byte 23 is zero"},
        {"a byte that begins no character", "<rsp stat=\"ok\"><frob>\xff</frob></rsp>", "no UTF-8 character"},
        {"a lone continuation byte", "<rsp stat=\"ok\"><frob>\x80</frob></rsp>", "no UTF-8 character"},
        {"\"<\" in two bytes", "<rsp stat=\"ok\"><frob>\xc0\xbc!DOCTYPE</frob></rsp>", "no UTF-8 character"},
        {"a UTF-16 half in three bytes", "<rsp stat=\"ok\"><frob>\xed\xa0\x80</frob></rsp>", "no UTF-8 character"},
        {"past the last character", "<rsp stat=\"ok\"><frob>\xf4\x90\x80\x80</frob></rsp>", "no UTF-8 character"},
        {"a character cut at the end", "<rsp stat=\"ok\"><frob>F1</frob></rsp>\xe2\x82", "no UTF-8 character"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Read r = read(c.body, {{"frob", ""}});
        if (c.message) {
            EXPECT_EQ(r.err.code, 1002);
            // All refusals share this beginning; the next check tells which of them it was.
            EXPECT_TRUE(r.err.message.startsWith(QLatin1String("The reply is not UTF-8 text")))
                << r.err.message.toStdString();
            EXPECT_TRUE(r.err.message.contains(QLatin1String(c.message))) << r.err.message.toStdString();
            EXPECT_TRUE(r.response.isEmpty());
        } else {
            EXPECT_EQ(r.err.code, 0) << r.err.message.toStdString();
            EXPECT_EQ(texts(r.response, QStringLiteral("frob")), QStringList({"F1"}));
        }
    }
}

TEST(ReplyReader, CharactersOfManyBytesArriveWholeWhereverTheReplyIsCut)
{
    // The reader takes a long reply a piece at a time: accented letters
    // and characters outside the first plane fall on every byte of the
    // first few hundred thousand, so across every place it could be cut.
    const QString unit = QStringLiteral("\u00e9\u20ac") + QString::fromUcs4(U"\U0001F600") + QStringLiteral("a");
    QString title;
    // Counts bytes and not characters: 307,200 bytes make 30,720 units.
    for (int bytes = 0; bytes < 300 * 1024; bytes += unit.toUtf8().size())
        title += unit;
    const QByteArray body = "<rsp stat=\"ok\"><photoset id=\"1\"><title>" + title.toUtf8() + "</title></photoset></rsp>";
    // Up to three spaces in front push the whole reply along, so a cut at a fixed place falls on
    // four neighbouring bytes in turn, as many as the longest character has. White space may stand
    // there because the body has no XML declaration, which would have to come first.
    for (int shift = 0; shift < 4; ++shift) {
        SCOPED_TRACE(shift);
        const Read r = read(QByteArray(shift, ' ') + body, {{"title", ""}});
        EXPECT_EQ(r.err.code, 0) << r.err.message.toStdString();
        // Compared inside EXPECT_TRUE, so a failure does not print two titles of some 300 KB each.
        EXPECT_TRUE(texts(r.response, QStringLiteral("title")) == QStringList({title}));
    }
}

TEST(ReplyReader, TwentyThousandElementsAreKeptAndOneMoreIsRefused)
{
    // Builds a reply with count empty groups, numbered from 0 in their nsid.
    const auto groups = [](int count) {
        QByteArray body = "<rsp stat=\"ok\"><groups>";
        for (int i = 0; i < count; ++i)
            body += "<group nsid=\"" + QByteArray::number(i) + "@N1\"/>";
        return body + "</groups></rsp>";
    };
    const Read taken = read(groups(20000), {{"group", "nsid"}});
    EXPECT_EQ(taken.err.code, 0) << taken.err.message.toStdString();
    EXPECT_EQ(taken.response.size(), 20000);
    // value() gives the element read last, number 19,999 when counting from 0. It shows that the
    // end of the reply was kept, not just the right number of entries.
    EXPECT_EQ(taken.response.value(QStringLiteral("group")).attributes.value(QStringLiteral("nsid")),
              QLatin1String("19999@N1"));
    // One element over the cap turns the whole reply into an error; it is not quietly shortened to
    // the first 20,000.
    const Read refused = read(groups(20001), {{"group", "nsid"}});
    EXPECT_EQ(refused.err.code, 1002);
    EXPECT_TRUE(refused.err.message.contains(QLatin1String("more than 20000 of the elements")))
        << refused.err.message.toStdString();
    // Elements not asked for do not count.
    const Read others = read(groups(20001), {{"photoid", ""}});
    EXPECT_EQ(others.err.code, 0) << others.err.message.toStdString();
}
