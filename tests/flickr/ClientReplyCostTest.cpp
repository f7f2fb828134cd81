// What the XML inside an answer may cost every kind of call (a GET, a POST
// and an upload): a reply that declares a document type is refused before
// anything of it is expanded, wherever its entities are used, and what is
// kept of an answer of any shape within the 4 MB stays within a bound in
// memory and time. The services run in a thread of their own
// (BoundsTestSupport.h).
#include "BoundsTestSupport.h"

#include <QByteArray>

#include <string>

namespace {

constexpr qint64 megabyte = 1024 * 1024;

// The XML of an answer: start, then unit again and again, then end, about
// size bytes in all.
QByteArray repeated(const QByteArray &start, const QByteArray &unit, const QByteArray &end, qint64 size)
{
    QByteArray body = start;
    body.reserve(int(size + unit.size()));
    while (body.size() + unit.size() + end.size() <= size)
        body += unit;
    return body + end;
}

// An element with count attributes: count - 1 that nobody asks for, then
// "nsid".
QByteArray groupWithAttributes(int count)
{
    QByteArray element = "<group";
    for (int i = 0; i < count - 1; ++i)
        element += " a" + QByteArray::number(i) + "=\"\"";
    return element + " nsid=\"1@N1\"/>";
}

} // namespace

TEST_F(BoundsTest, AReplyThatDeclaresADocumentTypeIsRefusedBeforeAnythingIsExpanded)
{
    // An entity of 4,000 characters, used about 20,000 times in 64 KB sent
    // (80 million characters expanded), at each place a reply may use it;
    // and a parameter entity of the declaration itself, used in it again
    // and again, each use a declaration of 4,000 characters.
    const QByteArray value(4000, 'A');
    const QByteArray declared = "<?xml version=\"1.0\"?>\n<!DOCTYPE rsp [<!ENTITY a \"" + value + "\">]>\n";
    const auto used = [](const QByteArray &start, const QByteArray &end) {
        return repeated(start, "&a;", end, 64 * 1024);
    };
    const struct
    {
        const char *place;
        QByteArray body;
    } places[] = {
        {"a selected element's text", used(declared + "<rsp stat=\"ok\"><photoid>", "</photoid></rsp>")},
        {"an attribute", used(declared + "<rsp stat=\"ok\"><photoid title=\"", "\">5001</photoid></rsp>")},
        {"an element nobody asked for",
         used(declared + "<rsp stat=\"ok\"><description>", "</description><photoid>5001</photoid></rsp>")},
        {"the error message", used(declared + "<rsp stat=\"fail\"><err code=\"1\" msg=\"", "\"/></rsp>")},
        {"the declaration itself",
         repeated("<?xml version=\"1.0\"?>\n<!DOCTYPE rsp [<!ENTITY % p \"<!ENTITY b '" + value + "'>\">", "%p;",
                  "]>\n<rsp stat=\"ok\"><photoid>5001</photoid></rsp>", 64 * 1024)},
    };
    for (const CallKind kind : everyCallKind) {
        for (const auto &place : places) {
            SCOPED_TRACE(std::string(nameOf(kind)) + ", " + place.place);
            Outcome o;
            qint64 grew = 0;
            qint64 took = 0;
            if (!sendCountingMemory(kind, answerOf(place.body), o, grew, took))
                GTEST_SKIP() << "the system does not reset the peak of resident memory";
            EXPECT_EQ(o.err.code, QtfError::ReplyError) << o.err.message.left(200).toStdString();
            EXPECT_TRUE(o.err.message.contains(QLatin1String("declares a document type")))
                << o.err.message.left(200).toStdString();
            EXPECT_TRUE(o.response.isEmpty());
            // Refused at once, whatever it would have expanded to.
            EXPECT_LT(took, 5000);
            EXPECT_LT(grew, 16 * megabyte + sanitizerResidentBytes) << grew / megabyte << " MB";
        }
    }
}

TEST_F(BoundsTest, WhatIsKeptOfAnAnswerOfAnyShapeIsBounded)
{
    // Answers of 4 MB (the most an answer may have) made of what costs the
    // reader most: many small elements that the call asks for, elements of
    // many attributes, long texts and values. Each is read or refused
    // within seconds, and the client's memory grows by no more than 32 MB,
    // well under 48.
    const QByteArray ok = "<?xml version=\"1.0\"?>\n<rsp stat=\"ok\">";
    const qint64 bodySize = 4 * megabyte - 200;
    QByteArray atTheCap = ok;
    for (int i = 0; i < 20000; ++i)
        atTheCap += "<photoid>5001</photoid>";
    const struct
    {
        const char *what;
        QtfSelection selection;
        QByteArray body;
        int code;
        const char *message; // in the error; null: none
        int kept;            // elements in the response; -1: any
    } shapes[] = {
        {"small elements asked for", {{"photoid", ""}},
         repeated(ok, "<photoid>5001</photoid>", "</rsp>", bodySize), QtfError::ReplyError,
         "more than 20000 of the elements asked for", -1},
        {"elements with an attribute asked for", {{"group", "nsid"}},
         repeated(ok, "<group nsid=\"1@N1\"/>", "</rsp>", bodySize), QtfError::ReplyError,
         "more than 20000 of the elements asked for", -1},
        {"as many elements asked for as are kept", {{"photoid", ""}},
         repeated(atTheCap, "<x/>", "</rsp>", bodySize), QtfError::NoError, nullptr, 20000},
        {"elements of 128 attributes", {{"group", "nsid"}},
         repeated(ok, groupWithAttributes(128), "</rsp>", bodySize), QtfError::NoError, nullptr, -1},
        {"an element of 100,000 attributes", {{"group", "nsid"}}, ok + groupWithAttributes(100000) + "</rsp>",
         QtfError::ReplyError, "more than 128 attributes", 0},
        {"a long text", {{"photoid", ""}}, repeated(ok + "<photoid>", "A", "</photoid></rsp>", bodySize),
         QtfError::NoError, nullptr, 1},
        {"a long attribute", {{"group", "nsid"}}, repeated(ok + "<group nsid=\"", "A", "\"/></rsp>", bodySize),
         QtfError::NoError, nullptr, 1},
        {"a long error message", {{"photoid", ""}},
         repeated("<?xml version=\"1.0\"?>\n<rsp stat=\"fail\"><err code=\"98\" msg=\"", "A", "\"/></rsp>",
                  bodySize),
         98, nullptr, 0},
        {"elements nobody asked for", {{"photoid", ""}}, repeated(ok, "<x/>", "</rsp>", bodySize),
         QtfError::NoError, nullptr, 0},
    };
    for (const CallKind kind : everyCallKind) {
        for (const auto &shape : shapes) {
            SCOPED_TRACE(std::string(nameOf(kind)) + ", " + shape.what);
            const QByteArray answer = answerOf(shape.body);
            ASSERT_LE(answer.size(), 4 * megabyte);
            selection = shape.selection;
            Outcome o;
            qint64 grew = 0;
            qint64 took = 0;
            if (!sendCountingMemory(kind, answer, o, grew, took))
                GTEST_SKIP() << "the system does not reset the peak of resident memory";
            EXPECT_EQ(o.err.code, shape.code) << o.err.message.left(200).toStdString();
            if (shape.message) {
                EXPECT_TRUE(o.err.message.contains(QLatin1String(shape.message)))
                    << o.err.message.left(200).toStdString();
            }
            if (shape.kept >= 0) {
                EXPECT_EQ(o.response.size(), shape.kept);
            }
            EXPECT_LT(took, 20000);
            if (!underSanitizer) {
                EXPECT_LT(grew, 32 * megabyte) << grew / megabyte << " MB";
            }
        }
    }
}
