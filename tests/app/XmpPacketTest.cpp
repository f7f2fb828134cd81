// Copies of an XMP packet: each a packet of its own, however the original
// came to be and however often either is used afterwards.
#include "app/ImageIO.h"
#include "app/XmpPacket.h"
#include "params/FilterParameters.h"

#include "ImageFileFixtures.h"

#include <QTemporaryDir>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <iostream>

#include <unistd.h>

namespace {

const char *const dc = "http://purl.org/dc/elements/1.1/";

// The ways a packet comes to be before it is copied.
struct Original
{
    const char *what;
    std::function<void(XmpPacket &)> make;
};

void PrintTo(const Original &o, std::ostream *os)
{
    *os << o.what;
}

const Original originals[] = {
    {"read from a text", [](XmpPacket &p) { ASSERT_TRUE(p.parse(fixtures::xmpPacket("harbour"))); }},
    {"read and then changed",
     [](XmpPacket &p) {
         ASSERT_TRUE(p.parse(fixtures::xmpPacket("harbour")));
         ASSERT_TRUE(p.setProperty(dc, "source", QStringLiteral("changed")));
     }},
    {"read and copied before",
     [](XmpPacket &p) {
         ASSERT_TRUE(p.parse(fixtures::xmpPacket("harbour")));
         const XmpPacket earlier(p);
         EXPECT_EQ(earlier.property(XmpPacket::xmpSchema(), "CreatorTool"), QStringLiteral("Camera 1.0"));
     }},
    {"made empty", [](XmpPacket &) {}},
    {"read from a text that is no packet", [](XmpPacket &p) { EXPECT_FALSE(p.parse("<not xmp")); }},
};

class XmpPacketCopies : public ::testing::TestWithParam<Original>
{
};

// What the original held before it was copied: the copy holds it, and a
// change to either afterwards leaves the other as it was.
void expectIndependent(XmpPacket &original, XmpPacket &copy, const QByteArray &before)
{
    EXPECT_EQ(copy.serialize().toStdString(), before.toStdString());
    EXPECT_EQ(original.serialize().toStdString(), before.toStdString());

    ASSERT_TRUE(copy.setProperty(dc, "title", QStringLiteral("copy's")));
    EXPECT_TRUE(original.property(dc, "title").isEmpty());
    EXPECT_EQ(original.serialize().toStdString(), before.toStdString());

    ASSERT_TRUE(original.setProperty(dc, "rights", QStringLiteral("original's")));
    EXPECT_TRUE(copy.property(dc, "rights").isEmpty());
    EXPECT_EQ(copy.property(dc, "title"), QStringLiteral("copy's"));
    EXPECT_EQ(original.property(dc, "rights"), QStringLiteral("original's"));
}

TEST_P(XmpPacketCopies, ACopyMadeAnewIsAPacketOfItsOwn)
{
    XmpPacket original;
    GetParam().make(original);
    const QByteArray before = original.serialize();
    ASSERT_FALSE(before.isEmpty());
    XmpPacket copy(original);
    expectIndependent(original, copy, before);
}

TEST_P(XmpPacketCopies, ACopyAssignedOverAnotherPacketIsAPacketOfItsOwn)
{
    XmpPacket original;
    GetParam().make(original);
    const QByteArray before = original.serialize();
    ASSERT_FALSE(before.isEmpty());
    XmpPacket copy;
    ASSERT_TRUE(copy.parse(fixtures::xmpPacket("lighthouse")));
    copy = original;
    EXPECT_FALSE(copy.serialize().contains("lighthouse"));
    expectIndependent(original, copy, before);
}

INSTANTIATE_TEST_SUITE_P(Packets, XmpPacketCopies, ::testing::ValuesIn(originals));

// A save copies the loaded packet to edit it: the packet stays the loaded
// one, and a second save from the same load writes it again.
TEST(XmpPacketOfAPhoto, SavingTwiceFromOneLoadWritesThePacketBothTimes)
{
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.tif"));
    fixtures::TiffRecipe recipe;
    recipe.xmp = fixtures::xmpPacket("harbour");
    ASSERT_TRUE(fixtures::writeTiff(in, recipe));
    ImageIO io;
    ASSERT_NO_THROW(io.load(in));
    const QByteArray loaded = io.xmp.serialize();
    for (const char *name : {"first.tif", "second.tif"}) {
        SCOPED_TRACE(name);
        const QString out = dir.filePath(QLatin1String(name));
        ASSERT_NO_THROW(io.save(in, out, FilterParameters(), io.image, 0.9f));
        EXPECT_EQ(io.xmp.serialize().toStdString(), loaded.toStdString());
        XmpPacket saved;
        ASSERT_TRUE(saved.readFromFile(out));
        EXPECT_TRUE(saved.serialize().contains("harbour"));
        EXPECT_EQ(saved.property(XmpPacket::xmpSchema(), "CreatorTool"),
                  QStringLiteral("Halcyra Software Ampliro 3"));
    }
}

struct Reference
{
    const char *what;
    const char *written;
    const char *character; // UTF-8
};

void PrintTo(const Reference &r, std::ostream *os)
{
    *os << r.what;
}

class XmpPacketReferences : public ::testing::TestWithParam<Reference>
{
};

// A packet holding the text "a", the character, "b", in an element and in
// an attribute.
QByteArray packetWith(const char *written)
{
    return QByteArray("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
                      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" dc:format=\"a") +
           written + "b\"><dc:source>a" + written + "b</dc:source></rdf:Description></rdf:RDF></x:xmpmeta>";
}

// A character written as a reference, or raw where XML lets it stand, is
// read as itself, and again from every text the packet is written as:
// the XMP library took every reference of two hexadecimal digits for a
// control character and read a space.
TEST_P(XmpPacketReferences, ACharacterIsReadAsItselfAndWrittenSoThatItIsReadAgain)
{
    const QString expected = QStringLiteral("a") + QString::fromUtf8(GetParam().character) + QStringLiteral("b");
    const auto expectHeld = [&](const XmpPacket &p, const char *how) {
        EXPECT_EQ(p.property(dc, "source").toUtf8().toHex(' ').toStdString(), expected.toUtf8().toHex(' ').toStdString())
            << how;
        EXPECT_EQ(p.property(dc, "format").toUtf8().toHex(' ').toStdString(), expected.toUtf8().toHex(' ').toStdString())
            << how;
    };
    XmpPacket read;
    ASSERT_TRUE(read.parse(packetWith(GetParam().written)));
    expectHeld(read, "as read");
    const struct
    {
        const char *how;
        QByteArray text;
    } writings[] = {{"written", read.serialize()},
                    {"written indented in a wrapper", read.serializePacket(2048, false)},
                    {"written compact", read.serializePacket(0, true)},
                    {"written without formatting", read.serializePacket(0, true, false)}};
    for (const auto &w : writings) {
        XmpPacket again;
        ASSERT_TRUE(again.parse(w.text)) << w.how;
        expectHeld(again, w.how);
    }
    // A copy reads again the text of the packet it was made from.
    XmpPacket copy(read);
    expectHeld(copy, "copied");
    expectHeld(read, "after the copy");
}

INSTANTIATE_TEST_SUITE_P(
    Characters, XmpPacketReferences,
    ::testing::Values(Reference{"DEL", "&#x7F;", "\x7F"}, Reference{"the first C1 control", "&#x80;", "\xC2\x80"},
                      Reference{"next line", "&#x85;", "\xC2\x85"},
                      Reference{"the last C1 control", "&#x9F;", "\xC2\x9F"},
                      Reference{"in lower-case digits", "&#x9f;", "\xC2\x9F"},
                      Reference{"a no-break space", "&#xA0;", "\xC2\xA0"},
                      Reference{"a letter with an accent", "&#xE9;", "\xC3\xA9"},
                      Reference{"a plain letter", "&#x41;", "A"}, Reference{"a blank", "&#x20;", " "},
                      Reference{"DEL in decimal", "&#127;", "\x7F"}, Reference{"DEL in three digits", "&#x07F;", "\x7F"},
                      Reference{"a raw DEL", "\x7F", "\x7F"}, Reference{"a raw next line", "\xC2\x85", "\xC2\x85"},
                      Reference{"a tab", "&#x9;", "\t"}, Reference{"a carriage return", "&#xD;", "\r"},
                      Reference{"a line separator", "&#x2028;", "\xE2\x80\xA8"},
                      Reference{"an ampersand", "&amp;", "&"}));

// What a process writes on its standard error while f runs.
QByteArray standardErrorOf(const std::function<void()> &f)
{
    QTemporaryFile capture;
    if (!capture.open())
        return "cannot capture standard error";
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(capture.handle(), STDERR_FILENO);
    f();
    std::cerr.flush();
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    capture.seek(0);
    return capture.readAll();
}

// The XMP library printed why it could not read a packet on standard
// error ("XML parsing failure"), a line of its own amid the program's
// report; the caller alone says what failed.
TEST(XmpPacketOfAPhoto, APacketTheLibraryCannotReadLeavesStandardErrorAlone)
{
    const QByteArray head = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                            "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
                            "rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">";
    const QByteArray tail = "</rdf:Description></rdf:RDF></x:xmpmeta>";
    const struct
    {
        const char *what;
        QByteArray text;
    } packets[] = {
        {"not XML", head + "<dc:source>harbour</dc:title>" + tail},
        {"a property twice", head + "<dc:source>a</dc:source><dc:source>b</dc:source>" + tail},
        {"two subjects", head + "</rdf:Description><rdf:Description rdf:about=\"uuid:1\"/><rdf:Description "
                                "rdf:about=\"uuid:2\">" +
                             tail},
    };
    for (const auto &p : packets) {
        XmpPacket packet;
        bool parsed = true;
        EXPECT_EQ(standardErrorOf([&] { parsed = packet.parse(p.text); }).toStdString(), "") << p.what;
        EXPECT_FALSE(parsed) << p.what;
    }
}

} // namespace
