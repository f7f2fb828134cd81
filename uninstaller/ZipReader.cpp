// Reading a zip archive's central directory and local headers (PKWARE's
// application note), little-endian, from a block of memory.
//
// Offsets and sizes in the archive are 32-bit and come from outside: every
// position is computed in 64 bits and every read is checked against the
// block, so no sum can wrap around and point back into it.
#include "uninstaller/ZipReader.h"

#include "uninstaller/TextEncoding.h"

#include <cstring>
#include <ctime>
#include <new>

// Finds the end record by searching backward from the block's end, then walks the central
// directory header by header to describe one item at a time. openMemory checks the end record and
// returns a handle that owns a Reader; item moves that reader's cursor to the wanted header,
// compares it with the local header and fills a ZipItem; close frees both objects. The cursor
// moves forward and restarts for a lower index, so asking in rising order is cheapest. lastError
// is shared by all handles, so read it before the next call.
int ZipReader::lastError = 0;

namespace {

const std::uint32_t centralSignature = 0x02014b50;
const std::uint32_t localSignature = 0x04034b50;
const std::size_t centralHeaderSize = 46;
const std::size_t localHeaderSize = 30;
const std::size_t maxNameBytes = 259;
const std::size_t maxNameUnits = 259;
// Seconds from 1601-01-01 to 1970-01-01, and FILETIME units per second.
const std::uint64_t unixEpochInFileTime = 116444736000000000ull;
const std::uint64_t fileTimeUnitsPerSecond = 10000000ull;

// A bounds-checked view of the caller's bytes. It owns nothing: a copy, such as the one in Reader,
// points at the same memory. u16 and u32 go through read and leave their output untouched when it
// fails.
class Block
{
public:
    Block(const unsigned char *base, std::uint64_t size) : m_base(base), m_size(size) {}

    std::uint64_t size() const { return m_size; }

    bool read(std::uint64_t at, void *out, std::uint64_t length) const
    {
        // Testing at first keeps m_size - at from going below zero, and subtracting avoids a sum
        // that could wrap. With 100 bytes, reading 4 at 98 fails because 4 > 2, while reading 0 at
        // 100 succeeds.
        if (at > m_size || length > m_size - at)
            return false;
        if (length != 0)
            std::memcpy(out, m_base + at, std::size_t(length));
        return true;
    }
    bool u16(std::uint64_t at, std::uint16_t &value) const
    {
        unsigned char b[2];
        if (!read(at, b, 2))
            return false;
        value = std::uint16_t(b[0] | b[1] << 8);
        return true;
    }
    bool u32(std::uint64_t at, std::uint32_t &value) const
    {
        unsigned char b[4];
        if (!read(at, b, 4))
            return false;
        // Widened before shifting: as an int, a byte of 0x80 or more shifted by 24 would run into
        // the sign bit.
        value = std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16
                | std::uint32_t(b[3]) << 24;
        return true;
    }

private:
    const unsigned char *m_base;
    std::uint64_t m_size;
};

struct CentralHeader
{
    std::uint16_t versionMadeBy = 0, versionNeeded = 0, flags = 0, method = 0;
    std::uint32_t dosDateTime = 0, crc = 0, compressedSize = 0, size = 0;
    std::uint16_t nameLength = 0, extraLength = 0, commentLength = 0, firstDisk = 0, internalAttributes = 0;
    std::uint32_t externalAttributes = 0, localHeaderOffset = 0;
    std::string name; // at most 259 bytes
};

// One open archive and its cursor. currentIndex, currentPosition and current describe the same
// header while currentValid is true; after a failed read, item starts again from the first header.
struct Reader
{
    explicit Reader(Block b) : block(b) {}

    Block block;
    std::uint32_t itemCount = 0;
    std::uint16_t commentLength = 0;
    std::uint64_t dataBefore = 0;
    std::uint32_t centralOffset = 0, centralSize = 0;
    std::uint64_t endRecordPosition = 0;

    std::uint32_t currentIndex = 0;
    std::uint64_t currentPosition = 0; // in the archive, before dataBefore
    bool currentValid = false;
    CentralHeader current;

    ZipItem cachedItem;
    int cachedIndex = -1;

    bool readCentralHeader();
    bool goToFirst();
    bool goToNext();
    bool checkLocalHeader(std::uint64_t *extraStart, std::uint16_t *extraLength) const;
};

// Reads the header at currentPosition into a local copy and moves it to current once the header
// and its name were read. On failure current still holds the previous header, but currentValid
// stays false.
bool Reader::readCentralHeader()
{
    currentValid = false;
    const std::uint64_t at = dataBefore + currentPosition;
    CentralHeader h;
    std::uint32_t signature = 0;
    if (!block.u32(at, signature) || signature != centralSignature || !block.u16(at + 4, h.versionMadeBy)
        || !block.u16(at + 6, h.versionNeeded) || !block.u16(at + 8, h.flags) || !block.u16(at + 10, h.method)
        || !block.u32(at + 12, h.dosDateTime) || !block.u32(at + 16, h.crc)
        || !block.u32(at + 20, h.compressedSize) || !block.u32(at + 24, h.size)
        || !block.u16(at + 28, h.nameLength) || !block.u16(at + 30, h.extraLength)
        || !block.u16(at + 32, h.commentLength) || !block.u16(at + 34, h.firstDisk)
        || !block.u16(at + 36, h.internalAttributes) || !block.u32(at + 38, h.externalAttributes)
        || !block.u32(at + 42, h.localHeaderOffset))
        return false;
    // Cuts the kept name, not nameLength, because goToNext and checkLocalHeader need the full
    // length. A 300-byte name is kept as its first 259 bytes, yet the step to the next header
    // still counts 300.
    const std::size_t nameBytes = h.nameLength > maxNameBytes ? maxNameBytes : h.nameLength;
    h.name.resize(nameBytes);
    if (!block.read(at + centralHeaderSize, &h.name[0], nameBytes))
        return false;
    current = std::move(h);
    currentValid = true;
    return true;
}

bool Reader::goToFirst()
{
    currentIndex = 0;
    currentPosition = centralOffset;
    return readCentralHeader();
}

bool Reader::goToNext()
{
    if (!currentValid || std::uint64_t(currentIndex) + 1 >= itemCount)
        return false;
    // A header with a 9-byte name, 24 bytes of extra field and no comment moves the position by 46
    // + 9 + 24 = 79.
    currentPosition += centralHeaderSize + std::uint64_t(current.nameLength) + current.extraLength
                       + current.commentLength;
    ++currentIndex;
    return readCentralHeader();
}

// Checks that the local header agrees with the current central one, then tells where its extra
// field starts. The length is taken from the local header because the two extra fields may differ.
// Use the outputs only after true: extraLength may be written before a later check fails.
bool Reader::checkLocalHeader(std::uint64_t *extraStart, std::uint16_t *extraLength) const
{
    const std::uint64_t at = dataBefore + current.localHeaderOffset;
    std::uint32_t signature = 0, crc = 0, compressedSize = 0, size = 0, dosDateTime = 0;
    std::uint16_t version = 0, flags = 0, method = 0, nameLength = 0;
    if (!block.u32(at, signature) || signature != localSignature || !block.u16(at + 4, version)
        || !block.u16(at + 6, flags) || !block.u16(at + 8, method) || !block.u32(at + 10, dosDateTime)
        || !block.u32(at + 14, crc) || !block.u32(at + 18, compressedSize) || !block.u32(at + 22, size)
        || !block.u16(at + 26, nameLength) || !block.u16(at + 28, *extraLength))
        return false;
    // Method 0 is stored and 8 is deflate; other methods are refused even when both headers agree.
    if (method != current.method || (method != 0 && method != 8))
        return false;
    // Bit 3: the sizes and CRC follow the data in a descriptor.
    if (!(flags & 0x8) && (crc != current.crc || compressedSize != current.compressedSize || size != current.size))
        return false;
    if (nameLength != current.nameLength)
        return false;
    *extraStart = at + localHeaderSize + nameLength;
    return true;
}

// The position of the end record nearest the block's end within its last
// 65535 bytes, searched in overlapping steps of 1024 bytes.
bool findEndRecord(const Block &block, std::uint64_t *position)
{
    const std::uint64_t range = block.size() < 65535 ? block.size() : 65535;
    if (range <= 4)
        return false;
    unsigned char buffer[1028];
    // Starting at 4 makes the first full window 1028 bytes and lets neighbouring windows share at
    // least 4, so a signature across a step's edge is seen whole. In a 5000-byte block the windows
    // start at 3972 and then 2948, the second ending at 3975.
    std::uint64_t distance = 4;
    for (;;) {
        distance = distance + 1024 < range ? distance + 1024 : range;
        const std::uint64_t start = block.size() - distance;
        const std::uint64_t length = distance < 1028 ? distance : 1028;
        if (!block.read(start, buffer, length))
            return false;
        // Runs backward so that the match nearest the end wins. i starts at length - 4, where i +
        // 3 is the window's last byte, and testing before the decrement lets the unsigned i stop
        // after 0.
        for (std::uint64_t i = length - 4 + 1; i-- > 0;) {
            if (buffer[i] == 'P' && buffer[i + 1] == 'K' && buffer[i + 2] == 5 && buffer[i + 3] == 6) {
                *position = start + i;
                return true;
            }
        }
        if (distance == range)
            return false;
    }
}

// Strips a drive, a leading separator, or everything through a parent step, and starts over
// because each removal can expose another. "C:/a/../b" becomes "/a/../b", then "a/../b", then "b".
// A repeated round has removed at least one unit, so the loop ends; the result may be empty.
std::u16string cleanName(const std::string &stored)
{
    std::u16string name = Utf8ToUtf16(stored);
    name = name.substr(0, name.find(u'\0'));
    static const char16_t *const parentSteps[] = {u"\\..\\", u"\\../", u"/../", u"/..\\"};
    for (;;) {
        if (name.size() >= 2 && name[1] == u':') {
            name.erase(0, 2);
            continue;
        }
        if (!name.empty() && (name[0] == u'\\' || name[0] == u'/')) {
            name.erase(0, 1);
            continue;
        }
        bool stepped = false;
        for (const char16_t *step : parentSteps) {
            const std::u16string::size_type at = name.find(step);
            if (at != std::u16string::npos) {
                name.erase(0, at + 4);
                stepped = true;
                break;
            }
        }
        if (!stepped)
            break;
    }
    if (name.size() > maxNameUnits)
        name.resize(maxNameUnits);
    return name;
}

// Chooses the meaning of the external attributes by the host in the high byte of versionMadeBy.
// For the hosts listed, the low bits are picked one by one, which drops the others. For the rest,
// 0x41ED0000 (mode 040755) gives directory and archive without read-only, 0x30.
std::uint32_t attributesOf(const CentralHeader &h)
{
    const unsigned host = h.versionMadeBy >> 8;
    const std::uint32_t external = h.externalAttributes;
    bool readOnly, hidden = false, system = false, directory, archive;
    if (host == 0 || host == 7 || host == 11 || host == 14) {
        readOnly = external & 0x01;
        hidden = external & 0x02;
        system = external & 0x04;
        directory = external & 0x10;
        archive = external & 0x20;
    } else {
        // A Unix mode in the high half: S_IFDIR and the owner's write bit.
        directory = external & (1u << 30);
        readOnly = !(external & (1u << 23));
        archive = true;
    }
    return (directory ? 0x10 : 0) | (archive ? 0x20 : 0) | (hidden ? 0x02 : 0) | (readOnly ? 0x01 : 0)
           | (system ? 0x04 : 0);
}

// The DOS date and time as local time; 0 for a date that does not exist.
std::uint64_t fileTimeOfDos(std::uint32_t dosDateTime)
{
    // The date is in the upper half and the time in the lower: 0x5A216000 splits into year 45,
    // month 1, day 1 and hour 12, which is 2025-01-01 12:00:00.
    const int month = int(dosDateTime >> 21 & 0x0f);
    const int day = int(dosDateTime >> 16 & 0x1f);
    if (month < 1 || month > 12 || day < 1)
        return 0;
    std::tm t = {};
    t.tm_year = 80 + int(dosDateTime >> 25 & 0x7f);
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = int(dosDateTime >> 11 & 0x1f);
    t.tm_min = int(dosDateTime >> 5 & 0x3f);
    t.tm_sec = 2 * int(dosDateTime & 0x1f);
    // A negative value lets mktime work out whether daylight saving time applied; 0 would shift
    // summer times where it is observed.
    t.tm_isdst = -1;
    const std::time_t seconds = std::mktime(&t);
    if (seconds == std::time_t(-1))
        return 0;
    return std::uint64_t(std::int64_t(seconds) * std::int64_t(fileTimeUnitsPerSecond)
                         + std::int64_t(unixEpochInFileTime));
}

// Times of an extended-timestamp ("UT") block of the local extra field.
void applyExtendedTimes(const std::string &extra, ZipItem &item)
{
    if (extra.size() <= 4)
        return;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(extra[i]); };
    // The condition guarantees the 4-byte block header and the flags byte after it. A skipped
    // block moves at by at least 4, so a zero length cannot stall the loop.
    for (std::size_t at = 0; at + 4 < extra.size();) {
        const unsigned id = byte(at) | byte(at + 1) << 8;
        const unsigned length = byte(at + 2) | byte(at + 3) << 8;
        if (id != 0x5455) {
            at += 4 + std::size_t(length);
            continue;
        }
        // Bits 0, 1 and 2 announce modification, access and creation time, and next moves on for
        // set bits only. With flags 5, the modification time is read at at + 5 and the creation
        // time at at + 9.
        const unsigned flags = byte(at + 4);
        std::size_t next = at + 5;
        std::uint64_t *const targets[] = {&item.modificationTime, &item.accessTime, &item.creationTime};
        for (int bit = 0; bit < 3; ++bit) {
            if (!(flags & 1u << bit))
                continue;
            if (next + 4 <= extra.size()) {
                const std::uint32_t raw = std::uint32_t(byte(next)) | std::uint32_t(byte(next + 1)) << 8
                                          | std::uint32_t(byte(next + 2)) << 16
                                          | std::uint32_t(byte(next + 3)) << 24;
                // Signed, so that times before 1970 work: 0xFFFFFFFF is -1, one second before the
                // epoch.
                const std::int64_t seconds = std::int32_t(raw);
                *targets[bit] = std::uint64_t(seconds * std::int64_t(fileTimeUnitsPerSecond)
                                              + std::int64_t(unixEpochInFileTime));
            }
            next += 4;
        }
        return;
    }
}

Reader *readerOf(ZipHandle *handle)
{
    return static_cast<Reader *>(handle->reader);
}

} // namespace

ZipHandle *ZipReader::openMemory(const void *block, std::size_t size)
{
    // Set first so that the early returns below report it; success replaces it at the end.
    lastError = CannotOpen;
    if (!block)
        return nullptr;
    Block source(static_cast<const unsigned char *>(block), size);
    std::uint64_t end = 0;
    if (!findEndRecord(source, &end))
        return nullptr;
    std::uint16_t disk = 0, centralDisk = 0, entriesHere = 0, entriesTotal = 0, commentLength = 0;
    std::uint32_t signature = 0, centralSize = 0, centralOffset = 0;
    // The record's 22 fixed bytes must fit in the block, so a signature too close to the end fails
    // here.
    if (!source.u32(end, signature) || !source.u16(end + 4, disk) || !source.u16(end + 6, centralDisk)
        || !source.u16(end + 8, entriesHere) || !source.u16(end + 10, entriesTotal)
        || !source.u32(end + 12, centralSize) || !source.u32(end + 16, centralOffset)
        || !source.u16(end + 20, commentLength))
        return nullptr;
    // Archives spread over several disks are not read.
    if (disk != 0 || centralDisk != 0 || entriesHere != entriesTotal)
        return nullptr;
    const std::uint64_t centralEnd = std::uint64_t(centralOffset) + centralSize;
    if (end < centralEnd)
        return nullptr;

    Reader *reader = new (std::nothrow) Reader(source);
    ZipHandle *handle = new (std::nothrow) ZipHandle;
    if (!reader || !handle) {
        delete reader;
        delete handle;
        return nullptr;
    }
    reader->itemCount = entriesHere;
    reader->commentLength = commentLength;
    reader->centralOffset = centralOffset;
    reader->centralSize = centralSize;
    reader->endRecordPosition = end;
    // With the directory at offset 1000, 200 bytes long, and the end record at 1712, 1712 - 1200 =
    // 512 bytes stand before the archive. Stored offsets do not count them, so this must be set
    // before goToFirst adds it.
    reader->dataBefore = end - centralEnd;
    // A bad first header shows when an item is asked for.
    reader->goToFirst();
    handle->kind = 1;
    handle->reader = reader;
    lastError = Ok;
    return handle;
}

int ZipReader::item(ZipHandle *handle, int index, ZipItem &out)
{
    // Cleared before the checks so that a failing call leaves no earlier item's name or size
    // behind.
    out.index = 0;
    out.name.clear();
    out.size = 0;
    if (!handle)
        return lastError = BadArgument;
    if (handle->kind != 1 || !handle->reader)
        return lastError = NotAReader;
    Reader &reader = *readerOf(handle);
    if (index < -1 || (index >= 0 && std::uint32_t(index) >= reader.itemCount))
        return lastError = BadArgument;
    // cachedIndex starts at -1, which is also the request for the count; without the first test,
    // that request could get the still empty cachedItem.
    if (index != -1 && index == reader.cachedIndex) {
        out = reader.cachedItem;
        return lastError = Ok;
    }
    if (index == -1) {
        out = ZipItem();
        out.index = std::int32_t(reader.itemCount);
        return lastError = Ok;
    }

    const std::uint32_t wanted = std::uint32_t(index);
    bool reached = true;
    // From index 5, item 7 takes two steps, while item 3 goes back to the first header and takes
    // three.
    if (wanted < reader.currentIndex || !reader.currentValid)
        reached = reader.goToFirst();
    while (reached && reader.currentIndex < wanted)
        reached = reader.goToNext();
    if (!reached)
        return lastError = LocalHeaderMismatch;
    // Read again: the header the walk stopped at is the item's.
    if (!reader.readCentralHeader())
        return lastError = LocalHeaderMismatch;

    std::uint64_t extraStart = 0;
    std::uint16_t extraLength = 0;
    if (!reader.checkLocalHeader(&extraStart, &extraLength))
        return lastError = LocalHeaderMismatch;
    std::string extra(extraLength, '\0');
    if (!reader.block.read(extraStart, &extra[0], extraLength))
        return lastError = LocalExtraUnreadable;

    const CentralHeader &h = reader.current;
    ZipItem item;
    item.index = index;
    item.name = cleanName(h.name);
    item.attributes = attributesOf(h);
    item.compressedSize = std::int32_t(h.compressedSize);
    item.size = std::int32_t(h.size);
    // The DOS time stands in for all three until applyExtendedTimes replaces those the extra field
    // gives; in the reverse order it would overwrite them.
    item.modificationTime = item.accessTime = item.creationTime = fileTimeOfDos(h.dosDateTime);
    applyExtendedTimes(extra, item);

    // Cached only after every check has passed, so an item that failed is read again when next
    // asked for.
    reader.cachedItem = item;
    reader.cachedIndex = index;
    out = item;
    return lastError = Ok;
}

int ZipReader::close(ZipHandle *handle)
{
    if (!handle)
        return lastError = BadArgument;
    if (handle->kind != 1 || !handle->reader)
        return lastError = NotAReader;
    // The cast back to Reader is needed: deleting through the void pointer would not run its
    // destructor.
    delete readerOf(handle);
    handle->kind = 0;
    handle->reader = nullptr;
    delete handle;
    return lastError = Ok;
}
