// The zip archive reader over archives built here and made by a standard
// tool, and over damaged archives.
#include "uninstaller/ZipReader.h"

#include "UninstallerTestSupport.h"

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <random>
#include <set>

using namespace uninstallertest;

namespace {

// One item of a built archive; its data is stored as it is.
struct EntrySpec
{
    std::string name;
    std::string data = "item data";
    // Only the number written to both headers; buildArchive stores the data unpacked whatever it
    // says, so an entry marked 8 holds no deflated stream.
    std::uint16_t method = 0;
    std::uint16_t versionMadeBy = 20; // host 0: MS-DOS attributes
    std::uint32_t externalAttributes = 0x20;
    std::uint32_t dosDateTime = 0;
    std::string localExtra;
    std::string centralExtra;
    // Added to the name length in the local header only. The name itself and the central header's
    // length stay true, so any value but 0 makes the two headers disagree.
    int localNameLengthChange = 0;
};

// What buildArchive turns into bytes: the items in order, and the ways to make the end record
// untrue or to put other data around the archive.
struct ArchiveSpec
{
    std::vector<EntrySpec> entries;
    std::string prefix;
    std::string comment;
    // Written to both disk number fields of the end record; 0 is an archive in one part.
    std::uint16_t disk = 0;
    // Changes the total count in the end record but not the count for this disk beside it, so that
    // the two differ.
    int totalEntriesChange = 0;
};

// Appends the low 16 bits, low byte first, as zip fields are stored; higher bits are dropped
// without notice.
void put16(std::string &out, unsigned v)
{
    out += char(v & 0xff);
    out += char(v >> 8 & 0xff);
}

void put32(std::string &out, std::uint32_t v)
{
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

// The CRC-32 that zip uses, one bit at a time: start with all ones, divide by the reflected
// polynomial, invert at the end. Empty data gives 0.
std::uint32_t crc32Of(const std::string &data)
{
    std::uint32_t crc = 0xffffffffu;
    for (const char c : data) {
        // Without the cast a byte from 0x80 up could be a negative char and flip the upper 24 bits
        // as well.
        crc ^= static_cast<unsigned char>(c);
        for (int k = 0; k < 8; ++k)
            crc = crc & 1 ? (crc >> 1) ^ 0xedb88320u : crc >> 1;
    }
    return ~crc;
}

// Packs a time into the DOS format: the date in the upper 16 bits, the time in the lower. Nothing
// is checked, so that tests can store month 0 or 13. Seconds are halved and odd ones round down.
// 2021-06-15 12:30:10 becomes date 0x52CF (41 years, 6, 15) and time 0x63C5 (12, 30, 5).
std::uint32_t dosDateTime(int year, int month, int day, int hour, int minute, int second)
{
    return std::uint32_t(year - 1980) << 25 | std::uint32_t(month) << 21 | std::uint32_t(day) << 16
           | std::uint32_t(hour) << 11 | std::uint32_t(minute) << 5 | std::uint32_t(second / 2);
}

// The fields that a local header and its central header share: version
// needed, flags, method, time, CRC and the two sizes.
void putShared(std::string &archive, const EntrySpec &e)
{
    put16(archive, 20);
    // No flag is set, not even the one that marks a name as UTF-8, though the name tests store
    // UTF-8.
    put16(archive, 0);
    put16(archive, e.method);
    put32(archive, e.dosDateTime);
    put32(archive, crc32Of(e.data));
    // Compressed and plain size are the same because the data is stored as it is.
    put32(archive, std::uint32_t(e.data.size()));
    put32(archive, std::uint32_t(e.data.size()));
}

// Writes the local headers with their data, then the central headers, then the end record. The
// offsets of the first pass go into the second, so the order is fixed.
std::string buildArchive(const ArchiveSpec &spec)
{
    std::string archive;
    std::vector<std::uint32_t> offsets;
    for (const EntrySpec &e : spec.entries) {
        offsets.push_back(std::uint32_t(archive.size()));
        put32(archive, 0x04034b50);
        putShared(archive, e);
        // Added as int so that a change of -1 shortens the length; only this field changes, the
        // name below is written whole.
        put16(archive, unsigned(int(e.name.size()) + e.localNameLengthChange));
        put16(archive, unsigned(e.localExtra.size()));
        archive += e.name + e.localExtra + e.data;
    }
    const std::uint32_t centralOffset = std::uint32_t(archive.size());
    for (std::size_t i = 0; i < spec.entries.size(); ++i) {
        const EntrySpec &e = spec.entries[i];
        put32(archive, 0x02014b50);
        put16(archive, e.versionMadeBy);
        putShared(archive, e);
        put16(archive, unsigned(e.name.size()));
        put16(archive, unsigned(e.centralExtra.size()));
        // Three fields left at 0: comment length, starting disk and internal attributes.
        put16(archive, 0);
        put16(archive, 0);
        put16(archive, 0);
        put32(archive, e.externalAttributes);
        put32(archive, offsets[i]);
        archive += e.name + e.centralExtra;
    }
    // Taken before the end record is appended, which is not part of the central directory.
    const std::uint32_t centralSize = std::uint32_t(archive.size()) - centralOffset;
    put32(archive, 0x06054b50);
    put16(archive, spec.disk);
    put16(archive, spec.disk);
    // The entries on this disk, then the entries in total; a reader can compare the two.
    put16(archive, unsigned(spec.entries.size()));
    put16(archive, unsigned(int(spec.entries.size()) + spec.totalEntriesChange));
    put32(archive, centralSize);
    put32(archive, centralOffset);
    put16(archive, unsigned(spec.comment.size()));
    // The prefix goes in front only now, so every stored offset counts from the end of the prefix
    // and not from the start of the block.
    return spec.prefix + archive + spec.comment;
}

// Three valid items with different names. Each item's data begins with its own name, so a name
// occurs in the local header, in the data and in the central header; a search from the front meets
// the local header first.
ArchiveSpec threeItems()
{
    ArchiveSpec spec;
    for (const char *name : {"first.txt", "folder/second.txt", "third.bin"}) {
        EntrySpec e;
        e.name = name;
        e.data = std::string(name) + " holds this";
        e.dosDateTime = dosDateTime(2021, 6, 15, 12, 30, 10);
        spec.entries.push_back(e);
    }
    return spec;
}

// The block the reader works on: exactly as large as the archive, so that
// the sanitizer build sees any read beyond it.
struct ExactBlock
{
    // An empty archive still gets one byte of memory, while size stays 0.
    explicit ExactBlock(const std::string &bytes)
        : data(new unsigned char[bytes.size() ? bytes.size() : 1]), size(bytes.size())
    {
        std::copy(bytes.begin(), bytes.end(), data.get());
    }
    std::unique_ptr<unsigned char[]> data;
    std::size_t size;
};

// An open reader, closed at the end of the scope.
struct OpenArchive
{
    explicit OpenArchive(const std::string &bytes) : block(bytes), handle(ZipReader::openMemory(block.data.get(), block.size)) {}
    // A test that closes the handle itself must set it to null, or it would be closed a second
    // time here.
    ~OpenArchive()
    {
        if (handle)
            ZipReader::close(handle);
    }
    // Must stay declared before handle: members are built in this order, and the handle is opened
    // on this block. The block also outlives the close in the destructor.
    ExactBlock block;
    ZipHandle *handle;
};

// Every item of a built archive, in index order; an item that cannot be
// read fails the test and comes back empty.
std::vector<ZipItem> itemsOf(const ArchiveSpec &spec)
{
    OpenArchive archive(buildArchive(spec));
    EXPECT_NE(archive.handle, nullptr);
    // Sized from the spec and not from the archive, so callers can index it by case even when
    // opening or reading failed.
    std::vector<ZipItem> items(spec.entries.size());
    for (std::size_t i = 0; archive.handle && i < items.size(); ++i)
        EXPECT_EQ(ZipReader::item(archive.handle, int(i), items[i]), 0) << spec.entries[i].name;
    return items;
}

// The items of an archive with one entry per case, each made by fill.
template <typename Case, std::size_t N, typename Fill>
std::vector<ZipItem> itemsOfCases(const Case (&cases)[N], Fill fill)
{
    // Entries keep the order of the cases, so item i of the result belongs to case i.
    ArchiveSpec spec;
    for (const Case &c : cases) {
        EntrySpec e;
        fill(c, e);
        spec.entries.push_back(e);
    }
    return itemsOf(spec);
}

// FILETIME of a time in seconds since 1970.
std::uint64_t fileTime(std::int64_t seconds)
{
    // Counts steps of 100 ns since 1601; the constant is the distance to 1970. The sum is signed,
    // so times before 1970 work: -86400 gives 116443872000000000.
    return std::uint64_t(seconds * 10000000 + 116444736000000000);
}

// Times are read as local time: the tests fix the zone.
class ZipTimes : public ::testing::Test
{
protected:
    // The member zone is built before SetUp runs, so TZ is already set when tzset reads it.
    void SetUp() override { ::tzset(); }
    void TearDown() override
    {
        // Has to come before tzset. Left to the fixture's destructor, the variable would end only
        // after the zone had been read again.
        zone.reset();
        ::tzset();
    }
    std::unique_ptr<ScopedVariable> zone = std::make_unique<ScopedVariable>("TZ", "UTC");
};

std::string readData(const char *name)
{
    return readFile(std::string(AMPLIRO_TEST_DATA_DIR) + "/uninstaller/" + name);
}

} // namespace

// Index -1 asks for the archive as a whole: the count comes back in index, and the other fields
// are cleared.
TEST(ZipReader, ItemMinusOneGivesTheCount)
{
    OpenArchive archive(buildArchive(threeItems()));
    ASSERT_NE(archive.handle, nullptr);
    EXPECT_EQ(ZipReader::lastError, 0);
    ZipItem item;
    // Values from an earlier use, to show that the call resets the item and does not just fill in
    // the count.
    item.name = u"stale";
    item.size = 5;
    EXPECT_EQ(ZipReader::item(archive.handle, -1, item), 0);
    EXPECT_EQ(item.index, 3);
    EXPECT_EQ(item.name, u"");
    EXPECT_EQ(item.size, 0);
    EXPECT_EQ(item.compressedSize, 0);
    EXPECT_EQ(item.attributes, 0u);

    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(ZipReader::item(archive.handle, i, item), 0) << i;
        EXPECT_EQ(item.index, i);
        EXPECT_EQ(item.size, int(threeItems().entries[std::size_t(i)].data.size()));
    }
    EXPECT_EQ(item.name, u"third.bin");
}

TEST(ZipReader, TheEndRecordIsFoundWithinTheLast65535Bytes)
{
    ArchiveSpec spec = threeItems();
    // The end record takes 22 bytes, so with 65513 bytes of comment it starts exactly 65535 bytes
    // before the end, the farthest place that is still searched.
    spec.comment = std::string(65513, 'c');
    OpenArchive longest(buildArchive(spec));
    ASSERT_NE(longest.handle, nullptr);
    ZipItem item;
    EXPECT_EQ(ZipReader::item(longest.handle, 2, item), 0);

    // One byte more puts the start of the record 65536 bytes from the end, and opening fails.
    spec.comment = std::string(65514, 'c');
    OpenArchive tooFar(buildArchive(spec));
    EXPECT_EQ(tooFar.handle, nullptr);
    EXPECT_EQ(ZipReader::lastError, 0x200);

    // Nothing at all, a signature without the rest of its record, and a block longer than the
    // search range without any signature.
    for (const std::string &bytes : {std::string(), std::string("PK\x05\x06"), std::string(70000, 'x')}) {
        OpenArchive none(bytes);
        EXPECT_EQ(none.handle, nullptr);
        EXPECT_EQ(ZipReader::lastError, 0x200);
    }
}

TEST(ZipReader, AnArchiveAfterOtherDataOpensWithShiftedOffsets)
{
    ArchiveSpec spec = threeItems();
    // Every offset in the archive is now 100 too small, and the reader has to make up for it.
    spec.prefix = std::string(100, 'p');
    OpenArchive archive(buildArchive(spec));
    ASSERT_NE(archive.handle, nullptr);
    ZipItem item;
    // Downwards, so that the way back to the first central header is taken with the shift as well.
    for (int i = 2; i >= 0; --i) {
        ASSERT_EQ(ZipReader::item(archive.handle, i, item), 0) << i;
        EXPECT_EQ(item.size, int(spec.entries[std::size_t(i)].data.size()));
    }
    EXPECT_EQ(item.name, u"first.txt");
}

TEST(ZipReader, TheLastItemIsCachedAndLowerIndexesWalkFromTheFirst)
{
    const std::string bytes = buildArchive(threeItems());
    OpenArchive archive(bytes);
    ASSERT_NE(archive.handle, nullptr);
    // The memory the open reader works on; the changes below reach it without opening again.
    unsigned char *block = archive.block.data.get();
    ZipItem second;
    ASSERT_EQ(ZipReader::item(archive.handle, 2, second), 0);

    // Item 2 again is not read again: its damaged local header goes unseen.
    const std::size_t thirdLocal = bytes.find("PK\x03\x04", bytes.find("third.bin") - 40);
    // The local header is 30 bytes long and ends where the name begins. A search from 40 bytes
    // before the name starts 10 bytes early, in the second item's data, and so meets the third
    // header first.
    ASSERT_NE(thirdLocal, std::string::npos);
    block[thirdLocal] = 'X';
    ZipItem again;
    EXPECT_EQ(ZipReader::item(archive.handle, 2, again), 0);
    EXPECT_EQ(again.name, second.name);
    EXPECT_EQ(again.size, second.size);

    // Item 1 after item 2 starts again at the first central header.
    const std::size_t firstCentral = bytes.find("PK\x01\x02");
    block[firstCentral] = 'X';
    ZipItem first;
    // Item 1's own headers are intact; the error shows that the walk passed through the first
    // central header.
    EXPECT_EQ(ZipReader::item(archive.handle, 1, first), 0x700);
    EXPECT_EQ(ZipReader::lastError, 0x700);
    block[firstCentral] = 'P';
    // A failed read does not spoil the handle: with the byte restored, the same call succeeds.
    EXPECT_EQ(ZipReader::item(archive.handle, 1, first), 0);
    EXPECT_EQ(first.name, u"folder/second.txt");
}

TEST(ZipReader, LocalHeadersMustMatchTheirCentralHeaders)
{
    struct Case
    {
        const char *what;
        void (*change)(EntrySpec &);
        int result;
    };
    // Method 12 stands in both headers alike, so it is refused for itself and not for a mismatch.
    // The name length cases differ in the local header only.
    const Case cases[] = {
        {"stored", [](EntrySpec &) {}, 0},
        {"deflated", [](EntrySpec &e) { e.method = 8; }, 0},
        {"method 12", [](EntrySpec &e) { e.method = 12; }, 0x700},
        {"local name longer", [](EntrySpec &e) { e.localNameLengthChange = 1; }, 0x700},
        {"local name shorter", [](EntrySpec &e) { e.localNameLengthChange = -1; }, 0x700},
    };
    for (const Case &c : cases) {
        ArchiveSpec spec = threeItems();
        c.change(spec.entries[1]);
        OpenArchive archive(buildArchive(spec));
        ASSERT_NE(archive.handle, nullptr) << c.what;
        ZipItem item;
        EXPECT_EQ(ZipReader::item(archive.handle, 1, item), c.result) << c.what;
        // The item before the changed one still reads, even after the failure.
        EXPECT_EQ(ZipReader::item(archive.handle, 0, item), 0) << c.what;
    }

    // A local extra field that runs past the block.
    ArchiveSpec spec;
    EntrySpec e;
    e.name = "cut.txt";
    // The explicit length keeps the zero bytes, at the first of which a plain literal would end.
    e.localExtra = std::string("UT\x05\x00\x01\x00\x00\x00\x00", 9);
    spec.entries.push_back(e);
    std::string bytes = buildArchive(spec);
    // The length of the extra field is the last field before the name in the local header. Set to
    // 65535, it reaches far beyond this archive of 130 bytes, which gives 0x800 instead of 0x700.
    const std::size_t extraLength = bytes.find("cut.txt") - 2;
    bytes[extraLength] = char(0xff);
    bytes[extraLength + 1] = char(0xff);
    OpenArchive cut(bytes);
    ASSERT_NE(cut.handle, nullptr);
    ZipItem item;
    EXPECT_EQ(ZipReader::item(cut.handle, 0, item), 0x800);
}

TEST(ZipReader, NamesLoseDrivesLeadingSeparatorsAndParentSteps)
{
    struct Case
    {
        // A std::string and not a plain pointer, because one case has a zero byte inside the name.
        std::string stored;
        std::u16string name;
    };
    // A parent step goes together with all that stands before it, but only if a separator precedes
    // the dots: a/../b/../c.txt gives c.txt, while ../x stays. D:/x:/y gives y, so more than the
    // first drive is dropped. In the cut case the 259th byte is the first of the three that make
    // up 東.
    const Case cases[] = {
        {"C:\\dir\\..\\file.txt", u"file.txt"},
        {"../x", u"../x"},
        {"/etc/passwd", u"etc/passwd"},
        {"\\\\server\\share\\a.txt", u"server\\share\\a.txt"},
        {"a/../b/../c.txt", u"c.txt"},
        {"a\\../b/..\\c.txt", u"c.txt"},
        {"D:/x:/y", u"y"},
        {"Ünïcødé 東京.txt", u"Ünïcødé 東京.txt"},
        {"bad\xff.txt", u"bad\ufffd.txt"},
        {std::string(300, 'n'), std::u16string(259, u'n')},
        // 259 bytes are read: the cut sequence at the end becomes U+FFFD.
        {std::string(258, 'n') + "東京", std::u16string(258, u'n') + u"\ufffd"},
        {std::string("nul\0after", 9), u"nul"},
    };
    const std::vector<ZipItem> items = itemsOfCases(cases, [](const Case &c, EntrySpec &e) { e.name = c.stored; });
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(items[i].name, cases[i].name) << cases[i].stored;
}

TEST(ZipReader, AttributesFollowTheHostSystem)
{
    struct Case
    {
        const char *what;
        std::uint16_t versionMadeBy;
        std::uint32_t external;
        std::uint32_t attributes;
    };
    // For a Unix host the upper 16 bits hold the file mode: no owner write gives 0x01, a folder
    // 0x10, and 0x20 is always expected, so 0100444 becomes 0x21. Hosts 0, 7, 11 and 14 keep the
    // low bits as they are. Host 10 has an empty mode here, thus no owner write, and reads as
    // 0x21.
    const Case cases[] = {
        {"unix, no owner write", 0x031e, 0100444u << 16, 0x21},
        {"unix, owner write", 0x031e, 0100644u << 16, 0x20},
        {"unix folder", 0x031e, 0040755u << 16, 0x30},
        {"dos, all bits", 0x0014, 0x37, 0x37},
        {"dos folder", 0x0014, 0x10, 0x10},
        {"host 7", 0x0714, 0x01, 0x01},
        {"host 11", 0x0b14, 0x03, 0x03},
        {"host 14", 0x0e14, 0x22, 0x22},
        {"host 10 reads as unix", 0x0a14, 0x01, 0x21},
    };
    const std::vector<ZipItem> items = itemsOfCases(cases, [](const Case &c, EntrySpec &e) {
        e.name = c.what;
        e.versionMadeBy = c.versionMadeBy;
        e.externalAttributes = c.external;
    });
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(items[i].attributes, cases[i].attributes) << cases[i].what;
}

TEST_F(ZipTimes, DosTimesAreLocalAndExtendedTimestampsReplaceThem)
{
    const std::int64_t dosSeconds = 1623760210; // 2021-06-15 12:30:10 UTC
    const std::int64_t unixSeconds = 1000000000;
    // Builds an extended timestamp block: tag, length, flags, then the times. The length is 1 for
    // the flags plus 4 for each time; declareAll writes 13, the length for three times, however
    // many follow.
    const auto timestamp = [](unsigned flags, std::vector<std::int64_t> times, bool declareAll) {
        std::string block = "UT";
        put16(block, declareAll ? 13 : unsigned(1 + 4 * times.size()));
        block += char(flags);
        // Keeps the low 32 bits, so -86400 is stored as 4294880896 and must be read as a signed
        // number.
        for (std::int64_t t : times)
            put32(block, std::uint32_t(t));
        return block;
    };
    struct Case
    {
        const char *what;
        std::uint32_t dos;
        std::string extra;
        std::uint64_t modification, access, creation;
    };
    const std::uint64_t dos = fileTime(dosSeconds);
    const std::uint64_t ext = fileTime(unixSeconds);
    // Each time is replaced by itself: flag 1 stands for modification, 2 for access, 4 for
    // creation, and a time that is not there keeps the DOS value. A DOS date with an impossible
    // month or day counts as 0, which a timestamp can still replace, as the last case shows.
    const Case cases[] = {
        {"dos only", dosDateTime(2021, 6, 15, 12, 30, 10), "", dos, dos, dos},
        {"UT modification", dosDateTime(2021, 6, 15, 12, 30, 10), timestamp(1, {unixSeconds}, false), ext, dos, dos},
        {"UT all three", dosDateTime(2021, 6, 15, 12, 30, 10),
         timestamp(7, {unixSeconds, unixSeconds + 1, unixSeconds + 2}, false), ext, fileTime(unixSeconds + 1),
         fileTime(unixSeconds + 2)},
        // Flags promise three times; the field holds one.
        {"UT cut", dosDateTime(2021, 6, 15, 12, 30, 10), timestamp(7, {unixSeconds}, true), ext, dos, dos},
        {"UT after another block", dosDateTime(2021, 6, 15, 12, 30, 10),
         std::string("\x0a\x00\x04\x00" "abcd", 8) + timestamp(1, {unixSeconds}, false), ext, dos, dos},
        {"UT before 1970", dosDateTime(2021, 6, 15, 12, 30, 10), timestamp(1, {-86400}, false), fileTime(-86400),
         dos, dos},
        {"month 0", dosDateTime(2021, 0, 15, 12, 30, 10), "", 0, 0, 0},
        {"month 13", dosDateTime(2021, 13, 15, 12, 30, 10), "", 0, 0, 0},
        {"day 0", dosDateTime(2021, 6, 0, 12, 30, 10), "", 0, 0, 0},
        {"day 0 with UT", dosDateTime(2021, 6, 0, 12, 30, 10), timestamp(1, {unixSeconds}, false), ext, 0, 0},
    };
    const std::vector<ZipItem> items = itemsOfCases(cases, [](const Case &c, EntrySpec &e) {
        e.name = c.what;
        e.dosDateTime = c.dos;
        // The timestamps go into the local header's extra field; the central one stays empty.
        e.localExtra = c.extra;
    });
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(items[i].modificationTime, cases[i].modification) << cases[i].what;
        EXPECT_EQ(items[i].accessTime, cases[i].access) << cases[i].what;
        EXPECT_EQ(items[i].creationTime, cases[i].creation) << cases[i].what;
    }
}

TEST(ZipReader, ArgumentsAndArchivesItCannotServeAreRefused)
{
    ArchiveSpec spec = threeItems();
    spec.disk = 1;
    // The temporary lives to the end of the statement, so its handle is compared before the
    // destructor runs.
    EXPECT_EQ(OpenArchive(buildArchive(spec)).handle, nullptr);
    EXPECT_EQ(ZipReader::lastError, 0x200);
    spec = threeItems();
    // The end record now claims 4 entries in total but 3 on this disk.
    spec.totalEntriesChange = 1;
    EXPECT_EQ(OpenArchive(buildArchive(spec)).handle, nullptr);
    EXPECT_EQ(ZipReader::lastError, 0x200);
    EXPECT_EQ(ZipReader::openMemory(nullptr, 100), nullptr);

    ZipItem item;
    EXPECT_EQ(ZipReader::item(nullptr, 0, item), 0x10000);
    EXPECT_EQ(ZipReader::close(nullptr), 0x10000);
    EXPECT_EQ(ZipReader::lastError, 0x10000);
    // A handle of another kind, on the stack: close has to refuse it by its kind before it frees
    // anything.
    ZipHandle other;
    other.kind = 2;
    EXPECT_EQ(ZipReader::item(&other, 0, item), 0x80000);
    EXPECT_EQ(ZipReader::close(&other), 0x80000);

    OpenArchive archive(buildArchive(threeItems()));
    ASSERT_NE(archive.handle, nullptr);
    // With three items the indexes run from 0 to 2, and -1 asks for the count; the neighbours on
    // both sides are refused.
    EXPECT_EQ(ZipReader::item(archive.handle, 3, item), 0x10000);
    EXPECT_EQ(ZipReader::item(archive.handle, -2, item), 0x10000);
    EXPECT_EQ(ZipReader::item(archive.handle, 1, item), 0);
    EXPECT_EQ(ZipReader::close(archive.handle), 0);
    // Already closed by the test, so the destructor must not close it again.
    archive.handle = nullptr;
}

TEST_F(ZipTimes, ArchivesOfAStandardToolReadAsTheToolWroteThem)
{
    // Made by Info-ZIP's zip on Linux: a folder, a read-only file and a
    // deflated file with fixed modification times (zip-tool.zip), and the
    // same with a comment after a self-extractor's stub (zip-tool-prefixed.zip).
    struct Expected
    {
        std::u16string name;
        std::uint32_t attributes;
        int size;
    };
    // Both archives must give the same items, whatever stands before or after the entries.
    const Expected items[] = {
        {u"folder/", 0x30, 0},
        {u"folder/read-only.txt", 0x21, 21},
        {u"folder/text.txt", 0x20, 4000},
    };
    for (const char *file : {"zip-tool.zip", "zip-tool-prefixed.zip"}) {
        const std::string bytes = readData(file);
        ASSERT_FALSE(bytes.empty()) << file;
        OpenArchive archive(bytes);
        ASSERT_NE(archive.handle, nullptr) << file;
        ZipItem item;
        ASSERT_EQ(ZipReader::item(archive.handle, -1, item), 0);
        ASSERT_EQ(item.index, 3) << file;
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(ZipReader::item(archive.handle, i, item), 0) << file << " " << i;
            EXPECT_EQ(item.name, items[i].name) << file << " " << i;
            EXPECT_EQ(item.attributes, items[i].attributes) << file << " " << i;
            EXPECT_EQ(item.size, items[i].size) << file << " " << i;
            // touch -d "2020-02-29 23:59:58 UTC"
            EXPECT_EQ(item.modificationTime, fileTime(1583020798)) << file << " " << i;
        }
        ASSERT_EQ(ZipReader::item(archive.handle, 2, item), 0);
        // Shows that the two sizes are not mixed up; in the archives built here they are equal.
        EXPECT_LT(item.compressedSize, item.size);
    }
}

TEST(ZipReader, DamagedArchivesEndWithAResultCode)
{
    const std::set<int> results = {0, 0x700, 0x800};
    // Opens the bytes and reads items in both directions. Opening may fail, but only with 0x200,
    // and each item must end with one of the listed results. A failed ASSERT leaves only this
    // lambda, so the remaining inputs still run.
    const auto walk = [&](const std::string &bytes) {
        OpenArchive archive(bytes);
        if (!archive.handle) {
            EXPECT_EQ(ZipReader::lastError, 0x200);
            return;
        }
        ZipItem item;
        ASSERT_EQ(ZipReader::item(archive.handle, -1, item), 0);
        const int count = item.index;
        // A damaged count can be as high as 65535, so only the first 64 items are read here and
        // the last 63 below; with 3 items both loops read all of them.
        for (int i = 0; i < count && i < 64; ++i)
            EXPECT_TRUE(results.count(ZipReader::item(archive.handle, i, item))) << i;
        for (int i = count - 1; i >= 0 && i > count - 64; --i)
            EXPECT_TRUE(results.count(ZipReader::item(archive.handle, i, item))) << i;
    };

    ArchiveSpec spec = threeItems();
    // Nine bytes after the tag and length: flags 3 and two times, so that changes can also hit a
    // timestamp block.
    spec.entries[1].localExtra = std::string("UT\x09\x00\x03\x01\x02\x03\x04\x05\x06\x07\x08", 13);
    spec.comment = "comment";
    std::vector<std::string> originals = {buildArchive(spec), readData("zip-tool.zip")};
    for (const std::string &original : originals) {
        // Stops when the data file could not be read; an empty original would also make the modulo
        // below divide by zero.
        ASSERT_FALSE(original.empty());
        for (std::size_t size = 0; size < original.size(); ++size)
            walk(original.substr(0, size));
        // Every suffix as well: the offsets then point before the block.
        for (std::size_t start = 1; start < original.size(); ++start)
            walk(original.substr(start));
    }

    // The fixed seed gives the same damage on every run, so a failure can be repeated.
    std::mt19937 random(20250101);
    for (int round = 0; round < 4000; ++round) {
        std::string bytes = originals[std::size_t(round % 2)];
        const int changes = 1 + int(random() % 4);
        for (int c = 0; c < changes; ++c) {
            const std::size_t at = random() % bytes.size();
            // Mostly the headers' neighbourhood: small and large values.
            const unsigned choice = random() % 4;
            // A quarter of the changes write 0xff and a quarter 0, the extremes for lengths and
            // offsets; the rest write a random byte. The byte may keep its value, so a result of 0
            // is fine too.
            bytes[at] = choice == 0 ? char(0xff) : choice == 1 ? char(0) : char(random() & 0xff);
        }
        walk(bytes);
    }
}
