// The values of a carried EXIF block that an enlargement changes, updated in place.
#include "app/ExifBlock.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// An EXIF block: IFD0 with one entry (the EXIF directory pointer), then the
// EXIF directory with PixelXDimension and PixelYDimension of the given type.
// Appends numbers to an EXIF block in its byte order.
struct BlockWriter
{
    QByteArray &b;
    bool little;
    void put16(std::uint32_t v)
    {
        const char lo = char(v & 0xFF), hi = char((v >> 8) & 0xFF);
        b.append(little ? lo : hi).append(little ? hi : lo);
    }
    void put32(std::uint32_t v)
    {
        put16(little ? (v & 0xFFFF) : (v >> 16));
        put16(little ? (v >> 16) : (v & 0xFFFF));
    }
};

QByteArray exifBlock(bool little, std::uint16_t type, std::uint32_t w, std::uint32_t h)
{
    QByteArray b("Exif\0\0", 6);
    BlockWriter writer{b, little};
    auto put16 = [&](std::uint32_t v) { writer.put16(v); };
    auto put32 = [&](std::uint32_t v) { writer.put32(v); };
    auto putValue = [&](std::uint32_t v) {
        if (type == 3) {
            put16(v);
            put16(0);
        } else {
            put32(v);
        }
    };
    b.append(little ? "II" : "MM");
    put16(42);
    put32(8);       // IFD0
    put16(1);       // one entry
    put16(0x8769);  // EXIF directory
    put16(4);
    put32(1);
    put32(26);      // 8 + 2 + 12 + 4
    put32(0);       // no next directory
    put16(2);
    put16(0xA002);
    put16(type);
    put32(1);
    putValue(w);
    put16(0xA003);
    put16(type);
    put32(1);
    putValue(h);
    put32(0);
    return b;
}

TEST(ExifDimensions, WritesBothByteOrdersAndWidensAShortThatCannotHoldTheValue)
{
    struct Case
    {
        bool little;
        std::uint16_t type;
        int width;
        int height;
    };
    // Type 9, a signed LONG, is what some cameras and editors write.
    for (const Case c : {Case{true, 3, 640, 480}, Case{false, 3, 640, 480}, Case{true, 4, 100000, 7},
                         Case{false, 3, 70000, 3}, Case{true, 9, 600, 1200}, Case{false, 9, 2000, 1250}}) {
        QByteArray block = exifBlock(c.little, c.type, 16, 12);
        ASSERT_TRUE(updateExifDimensions(block, c.width, c.height));
        const bool fitsShort = c.type == 3 && c.width <= 0xFFFF;
        const QByteArray expected = exifBlock(c.little, fitsShort ? 3 : c.type == 9 ? 9 : 4, std::uint32_t(c.width),
                                              std::uint32_t(c.height));
        if (fitsShort || c.type == 4 || c.type == 9) {
            EXPECT_EQ(block.toHex(), expected.toHex()) << c.little << " " << c.type;
        } else {
            // The width entry became a LONG; the height stays a SHORT.
            QByteArray widthLong = exifBlock(c.little, 4, std::uint32_t(c.width), 0);
            EXPECT_EQ(block.left(26 + 6 + 2 + 12).toHex(), widthLong.left(26 + 6 + 2 + 12).toHex());
        }
    }
}

TEST(ExifDimensions, LeavesAnythingElseAlone)
{
    const QByteArray good = exifBlock(true, 3, 16, 12);
    for (int cut : {0, 5, 10, 20, 30, 40, 50, 57}) {
        QByteArray truncated = good.left(cut);
        const QByteArray before = truncated;
        updateExifDimensions(truncated, 99, 99);
        EXPECT_EQ(truncated, before) << cut;
    }
    QByteArray xmp("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>", 40);
    const QByteArray xmpBefore = xmp;
    EXPECT_FALSE(updateExifDimensions(xmp, 99, 99));
    EXPECT_EQ(xmp, xmpBefore);
    // A directory count that runs past the block.
    QByteArray hostile = good;
    hostile[6 + 8] = char(0xFF);
    hostile[6 + 9] = char(0xFF);
    const QByteArray hostileBefore = hostile;
    EXPECT_FALSE(updateExifDimensions(hostile, 99, 99));
    EXPECT_EQ(hostile, hostileBefore);
}

} // namespace

namespace {

// An EXIF block whose first directory holds Orientation, XResolution,
// YResolution (rationals after the directory) and ResolutionUnit.
QByteArray cameraBlock(bool little, std::uint16_t orientation, std::uint32_t xNum, std::uint32_t xDen,
                       std::uint16_t unit)
{
    QByteArray b("Exif\0\0", 6);
    BlockWriter writer{b, little};
    auto put16 = [&](std::uint32_t v) { writer.put16(v); };
    auto put32 = [&](std::uint32_t v) { writer.put32(v); };
    b.append(little ? "II" : "MM");
    put16(42);
    put32(8);
    put16(4);
    const std::uint32_t values = 8 + 2 + 4 * 12 + 4;
    put16(0x0112), put16(3), put32(1), put16(orientation), put16(0);
    put16(0x011A), put16(5), put32(1), put32(values);
    put16(0x011B), put16(5), put32(1), put32(values + 8);
    put16(0x0128), put16(3), put32(1), put16(unit), put16(0);
    put32(0);
    put32(xNum), put32(xDen), put32(xNum), put32(xDen);
    return b;
}

} // namespace

TEST(ExifBlock, ReadsAndRewritesOrientationAndResolutionInPlace)
{
    for (const bool little : {true, false}) {
        SCOPED_TRACE(little ? "II" : "MM");
        QByteArray block = cameraBlock(little, 6, 7200, 100, 3);
        const ExifFacts facts = readExifFacts(block);
        EXPECT_EQ(facts.orientation, 6);
        EXPECT_DOUBLE_EQ(facts.dpiX, 72.0 * 2.54);
        EXPECT_DOUBLE_EQ(facts.dpiY, 72.0 * 2.54);

        ASSERT_TRUE(updateExifOrientation(block, 1));
        ASSERT_TRUE(updateExifResolution(block, 300.0, 300.0));
        EXPECT_EQ(block.toHex(), cameraBlock(little, 1, 300, 1, 2).toHex());
        ASSERT_TRUE(updateExifResolution(block, 299.5, 299.5));
        EXPECT_EQ(block.toHex(), cameraBlock(little, 1, 2995000, 10000, 2).toHex());

        // Nothing else is touched, and nothing is made up.
        QByteArray cut = block.left(block.size() - 10);
        const QByteArray before = cut;
        EXPECT_FALSE(updateExifResolution(cut, 72.0, 72.0));
        EXPECT_FALSE(updateExifOrientation(block, 9));
        EXPECT_EQ(cut, before);
    }
}

// A block larger than one marker comes in several: the first holds the
// structure's start, each further one "Exif\0\0" and the continuation.
TEST(ExifSegments, OnlyAPayloadWithoutAStructuresStartContinuesABlock)
{
    const struct {
        QByteArray payload;
        bool continues;
    } cases[] = {
        {QByteArray("Exif\0\0", 6) + "0123456789", true},
        {QByteArray("Exif\0\0", 6), true},
        {QByteArray("Exif\0\0II*\0", 10) + "rest", false},
        {QByteArray("Exif\0\0MM\0*", 10) + "rest", false},
        {QByteArray("http://ns.adobe.com/xap/1.0/\0", 29), false},
        {QByteArray("Exif", 4), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(continuesExifBlock(c.payload), c.continues) << c.payload.toHex().toStdString();
}

// Cut anywhere (inside the EXIF directory, between the two dimensions),
// the parts join into the block, the block's values change as one, and it
// is cut back into parts of the sizes it came in; the values read through
// one part alone would not be found.
TEST(ExifSegments, JoinedPartsChangeAsOneBlockAndAreCutBackAsTheyCame)
{
    const QByteArray block = exifBlock(false, 3, 640, 480);
    for (const int cut : {20, 32, 44, 50}) {
        SCOPED_TRACE(cut);
        const QVector<QByteArray> parts{block.left(cut), QByteArray("Exif\0\0", 6) + block.mid(cut)};
        EXPECT_TRUE(continuesExifBlock(parts[1]));
        QByteArray joined = joinExifSegments(parts);
        EXPECT_EQ(joined, block);
        ASSERT_TRUE(updateExifDimensions(joined, 2560, 1920));
        const QVector<int> sizes{int(parts[0].size()), int(parts[1].size())};
        const QVector<QByteArray> written = splitExifBlock(joined, sizes);
        ASSERT_EQ(written.size(), 2);
        EXPECT_EQ(written[0].size(), parts[0].size());
        EXPECT_EQ(written[1].size(), parts[1].size());
        EXPECT_EQ(joinExifSegments(written), exifBlock(false, 3, 2560, 1920));
        QByteArray first = parts[0];
        EXPECT_FALSE(updateExifDimensions(first, 2560, 1920));
    }
    // Sizes that do not add up to the block cut nothing.
    EXPECT_TRUE(splitExifBlock(block, {10, 10}).isEmpty());
    EXPECT_TRUE(splitExifBlock(block, {int(block.size()), 7}).isEmpty());
}
