// Copies of an XMP packet: each a packet of its own, however the original
// came to be and however often either is used afterwards.
#include "app/ImageIO.h"
#include "app/XmpPacket.h"
#include "params/FilterParameters.h"

#include "ImageFileFixtures.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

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

} // namespace
