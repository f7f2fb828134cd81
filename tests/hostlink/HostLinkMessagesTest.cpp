// The message records: sizes, hand-made records of the host read as the
// plug-in writes them, and the program's records compared byte for byte.
#include "hostlink/HostLinkMessages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A record written by hand, little-endian, at the offsets of the tables.
class Bytes
{
public:
    explicit Bytes(std::size_t size) : m_bytes(size, 0) {}
    Bytes &i32(std::size_t offset, std::int32_t v)
    {
        std::memcpy(&m_bytes.at(offset + 3) - 3, &v, 4);
        return *this;
    }
    Bytes &i16(std::size_t offset, std::int16_t v)
    {
        m_bytes.at(offset) = std::uint8_t(v & 0xff);
        m_bytes.at(offset + 1) = std::uint8_t((v >> 8) & 0xff);
        return *this;
    }
    Bytes &u8(std::size_t offset, std::uint8_t v)
    {
        m_bytes.at(offset) = v;
        return *this;
    }
    Bytes &text(std::size_t offset, const std::string &s)
    {
        for (std::size_t i = 0; i < s.size(); ++i)
            m_bytes.at(offset + i) = std::uint8_t(s[i]);
        return *this;
    }
    Bytes &utf16(std::size_t offset, const std::u16string &s)
    {
        for (std::size_t i = 0; i < s.size(); ++i)
            i16(offset + 2 * i, std::int16_t(s[i]));
        return *this;
    }
    const unsigned char *data() const { return m_bytes.data(); }
    const std::vector<unsigned char> &bytes() const { return m_bytes; }

private:
    std::vector<unsigned char> m_bytes;
};

template <typename Record>
std::vector<unsigned char> bytesOf(const Record &record)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(&record);
    return std::vector<unsigned char>(p, p + sizeof record);
}

} // namespace

TEST(HostLinkRecords, SizesOfTheCatalogue)
{
    struct Row
    {
        const char *name;
        std::size_t size;
        std::size_t expected;
    };
    const Row rows[] = {
        {"msgPing", sizeof(msgPing), 4},
        {"msgPingResponse", sizeof(msgPingResponse), 4},
        {"msgHostInfo", sizeof(msgHostInfo), 32},
        {"msgImageInfo", sizeof(msgImageInfo), 576},
        {"msgSetParametersResponse", sizeof(msgSetParametersResponse), 8},
        {"msgGetParametersResponse", sizeof(msgGetParametersResponse), 8},
        {"msgGetParametersSizeResponse", sizeof(msgGetParametersSizeResponse), 8},
        {"msgReadScaledInputPixelsResponse", sizeof(msgReadScaledInputPixelsResponse), 8},
        {"msgOutputPixelsDone", sizeof(msgOutputPixelsDone), 8},
        {"msgSetDeadline", sizeof(msgSetDeadline), 8},
        {"msgColorCorrectResponse", sizeof(msgColorCorrectResponse), 8},
        {"msgReadScaledMaskPixelsResponse", sizeof(msgReadScaledMaskPixelsResponse), 12},
        {"msgFinishedRendering", sizeof(msgFinishedRendering), 12},
        {"msgProgress", sizeof(msgProgress), 16},
        {"msgConvertColor", sizeof(msgConvertColor), 24},
        {"msgReadScaledInputPixels", sizeof(msgReadScaledInputPixels), 76},
        {"msgReadScaledMaskPixels", sizeof(msgReadScaledMaskPixels), 76},
        {"msgWriteOutputPixels", sizeof(msgWriteOutputPixels), 76},
        {"msgColorCorrect", sizeof(msgColorCorrect), 108},
        {"msgGetFilterInfoResponse", sizeof(msgGetFilterInfoResponse), 200},
        {"msgSetParameters", sizeof(msgSetParameters), 768},
        {"msgGetParameters", sizeof(msgGetParameters), 768},
    };
    for (const Row &row : rows)
        EXPECT_EQ(row.size, row.expected) << row.name;
}

TEST(HostLinkRecords, ImageRecordReadsAsTheHostWroteIt)
{
    const std::u16string name = u"Fotó ж 1";
    Bytes b(576);
    b.i32(0, 3).i32(4, 7).u8(8, 2).u8(9, 1).u8(10, 5).utf16(11, name);
    b.i32(524, 10).i32(528, 110).i32(532, 20).i32(536, 220);  // image: left, right, top, bottom
    b.i32(540, 15).i32(544, 100).i32(548, 25).i32(552, 200);  // filter
    b.i32(556, -4).i32(560, 50).i32(564, 30).i32(568, 60);    // mask
    b.u8(572, 3).u8(573, 3).u8(574, 1);

    const ImageInfo info = imageInfoFrom(recordFrom<msgImageInfo>(b.data()));
    EXPECT_EQ(info.id, 7);
    EXPECT_EQ(info.bytesPerChannel, 2);
    EXPECT_TRUE(info.hasMask);
    EXPECT_EQ(info.imageFlag, 5);
    EXPECT_EQ(info.name, QString::fromStdU16String(name));
    EXPECT_EQ(info.imageBounds, Rect(10, 20, 110, 220));
    EXPECT_EQ(info.filterBounds, Rect(15, 25, 100, 200));
    EXPECT_EQ(info.maskBounds, Rect(-4, 30, 50, 60));
    EXPECT_EQ(info.colourMode, 3);
    EXPECT_EQ(info.colourChannels, 3);
    EXPECT_EQ(info.hasAlpha, 1);

    // A name that fills its field without a 0 unit stops at the field's end,
    // before the byte at 523 and the rectangles.
    Bytes full(576);
    full.i32(0, 3).utf16(11, std::u16string(256, u'ж')).u8(523, 'x').i32(524, 0x41);
    EXPECT_EQ(imageInfoFrom(recordFrom<msgImageInfo>(full.data())).name, QString(256, QChar(0x436)));
}

TEST(HostLinkRecords, HostRecordGivesItsFlagsAndColours)
{
    Bytes b(32);
    b.i32(0, 2).u8(4, 1).u8(8, 2).u8(10, 255).u8(12, 1).u8(13, 1).u8(5, 0);
    for (int i = 0; i < 4; ++i) {
        b.i16(16 + 2 * i, std::int16_t(100 + i));
        b.i16(24 + 2 * i, std::int16_t(-1 - i)); // 65535 - i as uint16
    }
    const HostInfo info = hostInfoFrom(recordFrom<msgHostInfo>(b.data()));
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(info.flag(i), i == 0 || i == 4 || i == 6 || i == 8 || i == 9) << i;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(info.background[i], 100 + i);
        EXPECT_EQ(info.foreground[i], 65535 - i);
    }
}

TEST(HostLinkRecords, HostBufferNamesMustBeSharedMemoryNames)
{
    struct Case
    {
        std::string name;
        bool valid;
    };
    const Case cases[] = {
        {"ParamBuffer_1.x-2", true}, {std::string(255, 'p'), true}, {"", false},
        {"a/b", false},              {".x", false},                 {"..", false},
        {std::string(256, 'p'), false}, {"a b", false},             {"na\xc3\xafve", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(isValidHostBufferName(c.name), c.valid) << c.name;
}

TEST(HostLinkRecords, BufferNameOfARequestStopsAtItsNulOrTheSlotsEnd)
{
    Bytes b(768);
    b.i32(0, 9).text(4, "HostParams42");
    EXPECT_EQ(bufferNameOf(recordFrom<msgSetParameters>(b.data())), "HostParams42");
    Bytes full(768);
    full.i32(0, 11).text(4, std::string(764, 'n'));
    EXPECT_EQ(bufferNameOf(recordFrom<msgGetParameters>(full.data())), std::string(764, 'n'));
}

TEST(HostLinkRecords, FilterInfoReplyCutsItsTexts)
{
    const QString title = QString(70, QChar(0x416)); // 70 units of Ж
    const msgGetFilterInfoResponse r =
        makeFilterInfoResponse(QString(40, QLatin1Char('D')), QStringLiteral("Full Näme"), 4, title);
    Bytes expected(200);
    expected.i32(0, 28).text(4, std::string(32, 'D')).text(36, "Full N\xc3\xa4me").u8(69, 1);
    expected.utf16(70, std::u16string(64, u'Ж'));
    EXPECT_EQ(bytesOf(r), expected.bytes());

    const msgGetFilterInfoResponse three = makeFilterInfoResponse("A", "B", 3, "T");
    Bytes short3(200);
    short3.i32(0, 28).text(4, "A").text(36, "B").u8(68, 1).utf16(70, u"T");
    EXPECT_EQ(bytesOf(three), short3.bytes());
}

TEST(HostLinkRecords, ProgramRequestsMatchTheirTables)
{
    const Rect cell(500, 200, 1000, 700);
    Bytes r15(76);
    r15.i32(0, 15).i32(4, 500).i32(8, 1000).i32(12, 200).i32(16, 700).i32(20, 1).u8(25, 1);
    r15.i32(28, 3600).i32(32, 1).i32(36, 3).text(43, "InConn0");
    EXPECT_EQ(bytesOf(makeReadScaledInputPixels(cell, 1, true, 3600, 1, 3, "InConn0")), r15.bytes());

    Bytes r17(76);
    r17.i32(0, 17).i32(4, 500).i32(8, 1000).i32(12, 200).i32(16, 700).i32(24, 1000).i32(28, 2).i32(32, 1);
    r17.text(44, std::string(32, 'M'));
    EXPECT_EQ(bytesOf(makeReadScaledMaskPixels(cell, false, 1000, 2, 1, std::string(40, 'M'))), r17.bytes());

    Bytes r19(76);
    r19.i32(0, 19).i32(4, 0).i32(8, 101).i32(12, 5).i32(16, 15).i32(20, 304).i32(24, 1).i32(28, 3);
    r19.i32(32, 3).i32(36, 3).u8(40, 1).text(41, "OutDataC1").u8(73, 1);
    EXPECT_EQ(bytesOf(makeWriteOutputPixels(Rect(0, 5, 101, 15), 304, 1, 3, PixelLayout(ColourModeLab, 3, true),
                                            "OutDataC1", true)),
              r19.bytes());

    const qint16 lab[4] = {50, -20, 30, 0};
    Bytes r30(24);
    r30.i32(0, 30).u8(4, 3).i16(6, 50).i16(8, -20).i16(10, 30).i16(12, 0).u8(20, 0);
    EXPECT_EQ(bytesOf(makeConvertColor(ColourModeLab, lab, ColourModeRGB)), r30.bytes());

    ColorCorrectRequest cc;
    cc.area = Rect(0, 7, 100, 57);
    cc.rowBytes = 300;
    cc.bytesPerSample = 1;
    cc.samplesPerPixel = 3;
    cc.bytesPerPixel = 3;
    cc.layout = PixelLayout(ColourModeRGB, 3, false);
    cc.outBufferName = "CCOutBufferC0";
    cc.inPlace = false;
    cc.inBufferName = "CCInBufferC1";
    cc.inRecreated = true;
    Bytes r31(108);
    r31.i32(0, 31).i32(4, 0).i32(8, 100).i32(12, 7).i32(16, 57).i32(20, 300).i32(24, 1).i32(28, 3).i32(32, 3);
    r31.u8(36, 0).u8(37, 3).u8(38, 0).text(39, "CCOutBufferC0").u8(72, 1).u8(73, 0).text(74, "CCInBufferC1");
    EXPECT_EQ(bytesOf(makeColorCorrect(cc)), r31.bytes());
    // In place: no in buffer named, and it counts as not re-created.
    cc.inPlace = true;
    Bytes r31inPlace(108);
    r31inPlace.i32(0, 31).i32(8, 100).i32(12, 7).i32(16, 57).i32(20, 300).i32(24, 1).i32(28, 3).i32(32, 3);
    r31inPlace.u8(37, 3).text(39, "CCOutBufferC0").u8(73, 1);
    EXPECT_EQ(bytesOf(makeColorCorrect(cc)), r31inPlace.bytes());

    Bytes r33(16);
    r33.i32(0, 33).i32(4, 456).i32(8, 1000);
    EXPECT_EQ(bytesOf(makeProgress(456)), r33.bytes());
    Bytes r23(12);
    r23.i32(0, 23).i32(4, 7).i32(8, -1);
    EXPECT_EQ(bytesOf(makeFinishedRendering(7, -1)), r23.bytes());
}
