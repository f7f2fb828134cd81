// EXIF and GPS directories: reading TIFF structures, laying out new ones.
#include "app/ExifDirectories.h"

#include <QIODevice>

#include <algorithm>
#include <cmath>

namespace {

// Carries EXIF, GPS and interoperability directories from one TIFF structure to another.
// StructureReader reads classic and BigTIFF files of either byte order through a callback and
// turns values into little-endian, the one order that the writing side produces.
// layOutExifDirectories places the directories at a given offset, and pointToExifDirectories then
// enters the resulting offsets in an existing file. makeExifBlock instead builds a complete
// classic block around them.
constexpr std::uint16_t ExifPointerTag = 34665;
constexpr std::uint16_t GpsPointerTag = 34853;
constexpr std::uint16_t InteropPointerTag = 0xA005;
constexpr std::uint16_t PixelXDimensionTag = 0xA002;
constexpr std::uint16_t PixelYDimensionTag = 0xA003;
constexpr std::uint16_t OrientationTag = 274;
constexpr std::uint16_t XResolutionTag = 282;
constexpr std::uint16_t YResolutionTag = 283;
constexpr std::uint16_t ResolutionUnitTag = 296;

constexpr std::uint16_t TypeAscii = 2;
constexpr std::uint16_t TypeShort = 3;
constexpr std::uint16_t TypeLong = 4;
constexpr std::uint16_t TypeRational = 5;
constexpr std::uint16_t TypeIfd8 = 18;

// Bounds on what counts stated in the file can make the reader fetch: the bytes of one value and
// the entries of one directory.
constexpr std::int64_t maxValueBytes = std::int64_t(16) << 20;
constexpr std::uint64_t maxEntries = 4096;

const std::uint16_t primaryTextTags[] = {270, 271, 272, 306, 315, 33432};

// Bytes of one element of a type, and the unit in which it is byte-swapped
// (a rational is two 4-byte numbers); 0 for unknown types.
int elementSize(std::uint16_t type)
{
    switch (type) {
    case 1: case 2: case 6: case 7:
        return 1;
    case 3: case 8:
        return 2;
    case 4: case 9: case 11: case 13:
        return 4;
    case 5: case 10: case 12: case 16: case 17: case 18:
        return 8;
    default:
        return 0;
    }
}

int swapUnit(std::uint16_t type)
{
    // Reversing all 8 bytes of a rational would swap numerator and denominator, so its unit is 4;
    // a double, also 8 bytes, is reversed whole.
    return type == 5 || type == 10 ? 4 : elementSize(type);
}

class StructureReader
{
public:
    explicit StructureReader(const TiffReader &read) : m_read(read) {}

    bool open()
    {
        // Asks for the 16 bytes of a BigTIFF header, but a classic file needs only 8, so a shorter
        // answer is accepted here and tested again for BigTIFF below.
        const QByteArray header = m_read(0, 16);
        if (header.size() < 8)
            return false;
        if (header.startsWith("II"))
            m_little = true;
        else if (header.startsWith("MM"))
            m_little = false;
        else
            return false;
        const std::uint64_t magic = number(header, 2, 2);
        if (magic == 42) {
            m_first = number(header, 4, 4);
            return true;
        }
        // BigTIFF states the size of its offsets, which must be 8, ahead of the first directory's
        // offset at byte 8.
        if (magic == 43 && header.size() >= 16 && number(header, 4, 2) == 8) {
            m_big = true;
            m_first = number(header, 8, 8);
            return true;
        }
        return false;
    }

    std::uint64_t firstDirectory() const { return m_first; }

    QVector<TiffEntry> directory(std::uint64_t offset) const
    {
        QVector<TiffEntry> entries;
        const int countSize = m_big ? 8 : 2;
        const int entrySize = m_big ? 20 : 12;
        const int inlineSize = m_big ? 8 : 4;
        // Offset 0 means no directory. Larger values than INT64_MAX would turn negative in the
        // signed offset the callback takes.
        if (offset == 0 || offset > std::uint64_t(INT64_MAX))
            return entries;
        const QByteArray countBytes = m_read(std::int64_t(offset), countSize);
        if (countBytes.size() < countSize)
            return entries;
        const std::uint64_t count = number(countBytes, 0, countSize);
        // Tested before the table is requested, which thus stays within 4096 x 20 = 81920 bytes.
        if (count == 0 || count > maxEntries)
            return entries;
        const QByteArray table = m_read(std::int64_t(offset) + countSize, std::int64_t(count) * entrySize);
        if (table.size() < std::int64_t(count) * entrySize)
            return entries;
        for (std::uint64_t i = 0; i < count; ++i) {
            const int at = int(i) * entrySize;
            TiffEntry e;
            e.tag = std::uint16_t(number(table, at, 2));
            e.type = std::uint16_t(number(table, at + 2, 2));
            const std::uint64_t n = number(table, at + 4, m_big ? 8 : 4);
            const int size = elementSize(e.type);
            // Dividing the limit, rather than multiplying n, avoids overflow with a 64-bit count:
            // a LONG may have up to 4194304 elements. An entry that fails is skipped while the
            // others are kept.
            if (size == 0 || n == 0 || n > std::uint64_t(maxValueBytes / size))
                continue;
            e.count = std::uint32_t(n);
            const std::int64_t bytes = std::int64_t(n) * size;
            const int valueAt = at + 4 + (m_big ? 8 : 4);
            // Small values lie in the entry itself, larger ones at an offset. Three SHORTs, 6
            // bytes, are inline in BigTIFF but not in a classic file.
            if (bytes <= inlineSize) {
                e.data = table.mid(valueAt, int(bytes));
            } else {
                const std::uint64_t where = number(table, valueAt, inlineSize);
                if (where > std::uint64_t(INT64_MAX))
                    continue;
                e.data = m_read(std::int64_t(where), bytes);
                // The callback may return fewer bytes than asked for at the end of the data; a
                // partial value is dropped with its entry.
                if (e.data.size() != bytes)
                    continue;
            }
            // From here on an entry no longer depends on its file's byte order, which littleNumber
            // and appendDirectory rely on.
            toLittleEndian(e);
            entries.append(e);
        }
        return entries;
    }

private:
    std::uint64_t number(const QByteArray &b, int at, int size) const
    {
        std::uint64_t v = 0;
        for (int i = 0; i < size; ++i) {
            // Takes the most significant byte first: the bytes 01 02 give 0x0102 in a big-endian
            // file and 0x0201 in a little-endian one.
            const std::uint64_t byte = std::uint8_t(b[at + (m_little ? size - 1 - i : i)]);
            v = (v << 8) | byte;
        }
        return v;
    }

    void toLittleEndian(TiffEntry &e) const
    {
        const int unit = swapUnit(e.type);
        if (m_little || unit <= 1)
            return;
        for (int at = 0; at + unit <= e.data.size(); at += unit)
            std::reverse(e.data.begin() + at, e.data.begin() + at + unit);
    }

    // The fields below are set by open and decide how directory reads: byte order, entry layout
    // and where to start.
    TiffReader m_read;
    bool m_little = true;
    bool m_big = false;
    std::uint64_t m_first = 0;
};

std::uint64_t littleNumber(const QByteArray &data)
{
    std::uint64_t v = 0;
    // Works for values of differing width, so a pointer may be stored in 4 or 8 bytes; an empty
    // array gives 0.
    for (int i = data.size() - 1; i >= 0; --i)
        v = (v << 8) | std::uint8_t(data[i]);
    return v;
}

void appendLittle(QByteArray &out, std::uint64_t v, int size)
{
    for (int i = 0; i < size; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

TiffEntry numberEntry(std::uint16_t tag, std::uint16_t type, std::uint64_t value)
{
    TiffEntry e;
    e.tag = tag;
    e.type = type;
    e.count = 1;
    appendLittle(e.data, value, elementSize(type));
    return e;
}

TiffEntry pointerEntry(std::uint16_t tag, bool big, std::uint64_t offset)
{
    return numberEntry(tag, big ? TypeIfd8 : TypeLong, offset);
}

TiffEntry rationalEntry(std::uint16_t tag, double value)
{
    // 72 over 1 stands in for a resolution that is zero, negative or not finite. 300 becomes 300
    // over 1, and 299.72 becomes 2997200 over 10000.
    std::uint32_t num = 72, den = 1;
    if (std::isfinite(value) && value > 0.0) {
        if (value == std::floor(value) && value <= 4294967295.0) {
            num = std::uint32_t(value);
        } else if (value * 10000.0 < 4294967295.0) {
            num = std::uint32_t(std::lround(value * 10000.0));
            den = 10000;
        }
    }
    TiffEntry e;
    e.tag = tag;
    e.type = TypeRational;
    e.count = 1;
    appendLittle(e.data, num, 4);
    appendLittle(e.data, den, 4);
    return e;
}

// Appends a directory to out, whose first byte lies at base, with the
// values that do not fit an entry after it; returns the directory's offset.
std::int64_t appendDirectory(QByteArray &out, std::int64_t base, bool big, QVector<TiffEntry> entries)
{
    // Classic files have no 8-byte integers.
    if (!big)
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [](const TiffEntry &e) { return e.type >= 16 && e.type <= 18; }),
                      entries.end());
    // TIFF requires ascending tags, while callers append pointers and fixed entries in any order.
    // Entries with equal tags keep their order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const TiffEntry &a, const TiffEntry &b) { return a.tag < b.tag; });
    // Directories must begin at an even offset; this evens out the position within out, so base
    // has to be even too.
    if (out.size() % 2)
        out.append('\0');
    const int countSize = big ? 8 : 2;
    const int entrySize = big ? 20 : 12;
    const int inlineSize = big ? 8 : 4;
    const std::int64_t at = base + out.size();
    // Values start after the count, the entries and the next-directory field: a classic directory
    // of 3 entries at 8 has them at 8 + 2 + 36 + 4 = 50.
    const std::int64_t valuesAt = at + countSize + std::int64_t(entries.size()) * entrySize + (big ? 8 : 4);
    QByteArray directory;
    QByteArray values;
    appendLittle(directory, std::uint64_t(entries.size()), countSize);
    for (const TiffEntry &e : entries) {
        appendLittle(directory, e.tag, 2);
        appendLittle(directory, e.type, 2);
        appendLittle(directory, e.count, big ? 8 : 4);
        if (e.data.size() <= inlineSize) {
            directory += e.data;
            // Zeros fill the rest of the value field, keeping every entry the same size.
            directory += QByteArray(inlineSize - e.data.size(), '\0');
        } else {
            // The offset is taken before the value is appended, so it names the value's first
            // byte.
            appendLittle(directory, std::uint64_t(valuesAt + values.size()), inlineSize);
            values += e.data;
            // Padding keeps the next value at an even offset; it is not part of the count in the
            // entry.
            if (values.size() % 2)
                values.append('\0');
        }
    }
    appendLittle(directory, 0, big ? 8 : 4); // no next directory
    out += directory;
    out += values;
    return at;
}

} // namespace

ExifDirectories readExifDirectories(const TiffReader &read)
{
    ExifDirectories d;
    StructureReader reader(read);
    if (!reader.open())
        return d;
    const QVector<TiffEntry> first = reader.directory(reader.firstDirectory());
    for (const TiffEntry &e : first) {
        if (e.tag == ExifPointerTag && e.count == 1) {
            // A pointer that leads nowhere readable gives an empty list, which the writing
            // functions treat as no directory.
            d.exif = reader.directory(littleNumber(e.data));
        } else if (e.tag == GpsPointerTag && e.count == 1) {
            d.gps = reader.directory(littleNumber(e.data));
        } else if (e.type == TypeAscii &&
                   std::find(std::begin(primaryTextTags), std::end(primaryTextTags), e.tag) !=
                       std::end(primaryTextTags)) {
            // Of the first directory's other entries, just these texts are kept, and only if
            // stored as ASCII.
            d.primaryText.append(e);
        }
    }
    for (int i = 0; i < d.exif.size(); ++i)
        if (d.exif[i].tag == InteropPointerTag) {
            if (d.exif[i].count == 1)
                d.interop = reader.directory(littleNumber(d.exif[i].data));
            // The pointer holds an offset of the source structure, meaningless elsewhere;
            // layOutExifDirectories adds a new one. Stepping i back makes the loop look at the
            // entry that moved into this place.
            d.exif.remove(i--);
        }
    return d;
}

ExifDirectories readExifDirectories(const QByteArray &exifBlock)
{
    if (!exifBlock.startsWith(QByteArray("Exif\0\0", 6)))
        return ExifDirectories();
    const QByteArray tiff = exifBlock.mid(6);
    return readExifDirectories([&tiff](std::int64_t offset, std::int64_t size) {
        if (offset < 0 || size < 0 || offset >= tiff.size())
            return QByteArray();
        // Clips a read at the end of the block, which StructureReader notices by the short result.
        // Offsets count from after the six header bytes.
        return tiff.mid(int(offset), int(std::min<std::int64_t>(size, tiff.size() - offset)));
    });
}

void updateExifPixelSize(ExifDirectories &directories, int width, int height)
{
    for (TiffEntry &e : directories.exif)
        if (e.tag == PixelXDimensionTag || e.tag == PixelYDimensionTag)
            e = numberEntry(e.tag, TypeLong, std::uint32_t(e.tag == PixelXDimensionTag ? width : height));
}

QByteArray layOutExifDirectories(const ExifDirectories &directories, std::int64_t base, bool big,
                                 std::int64_t &exifOffset, std::int64_t &gpsOffset)
{
    QByteArray out;
    // An offset left at 0 tells the caller that there is no such directory.
    exifOffset = gpsOffset = 0;
    if (!directories.exif.isEmpty()) {
        QVector<TiffEntry> exif = directories.exif;
        // The interoperability directory is laid out first because its offset goes into an entry
        // of the EXIF directory. It has no other way to be reached, so without EXIF entries it is
        // not written.
        if (!directories.interop.isEmpty())
            exif.append(pointerEntry(InteropPointerTag, big, appendDirectory(out, base, big, directories.interop)));
        exifOffset = appendDirectory(out, base, big, exif);
    }
    if (!directories.gps.isEmpty())
        gpsOffset = appendDirectory(out, base, big, directories.gps);
    return out;
}

bool pointToExifDirectories(QIODevice &device, std::int64_t exifOffset, std::int64_t gpsOffset)
{
    if (!device.seek(0))
        return false;
    const QByteArray header = device.read(16);
    // The new offsets are written in little-endian order, so a big-endian file is refused.
    if (header.size() < 8 || !header.startsWith("II"))
        return false;
    const bool big = littleNumber(header.mid(2, 2)) == 43;
    const std::int64_t first = std::int64_t(big ? littleNumber(header.mid(8, 8)) : littleNumber(header.mid(4, 4)));
    const int countSize = big ? 8 : 2;
    const int entrySize = big ? 20 : 12;
    if (!device.seek(first))
        return false;
    const std::uint64_t count = littleNumber(device.read(countSize));
    if (count == 0 || count > maxEntries)
        return false;
    const QByteArray table = device.read(std::int64_t(count) * entrySize);
    if (table.size() != std::int64_t(count) * entrySize)
        return false;
    int patched = 0;
    // Counts the directories that need a pointer: 2 with both offsets, 0 with none, when success
    // means that nothing was patched.
    const int wanted = (exifOffset != 0) + (gpsOffset != 0);
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint16_t tag = std::uint16_t(littleNumber(table.mid(int(i) * entrySize, 2)));
        const std::int64_t value = tag == ExifPointerTag ? exifOffset : (tag == GpsPointerTag ? gpsOffset : 0);
        // Skips unrelated tags as well as a pointer whose directory was not laid out.
        if (value == 0)
            continue;
        QByteArray bytes;
        appendLittle(bytes, std::uint64_t(value), big ? 8 : 4);
        // The value field follows tag, type and count: for entry 3 of a classic directory at 8, it
        // lies at 8 + 2 + 36 + 8 = 54.
        const std::int64_t at = first + countSize + std::int64_t(i) * entrySize + 4 + (big ? 8 : 4);
        if (!device.seek(at) || device.write(bytes) != bytes.size())
            return false;
        ++patched;
    }
    // The pointer entries must already exist in the first directory, as none are added. When one
    // is missing the result is false, though the other may have been written.
    return patched == wanted;
}

QByteArray makeExifBlock(const ExifDirectories &directories, int orientation, double dpiX, double dpiY)
{
    // The first directory takes the fixed entries and the pointers; its
    // offset is known before the directories after it are laid out.
    QVector<TiffEntry> first = directories.primaryText;
    first.append(numberEntry(OrientationTag, TypeShort, std::uint32_t(orientation)));
    first.append(rationalEntry(XResolutionTag, dpiX));
    first.append(rationalEntry(YResolutionTag, dpiY));
    first.append(numberEntry(ResolutionUnitTag, TypeShort, 2));
    const bool hasExif = !directories.exif.isEmpty();
    const bool hasGps = !directories.gps.isEmpty();
    if (hasExif)
        first.append(pointerEntry(ExifPointerTag, false, 0));
    if (hasGps)
        first.append(pointerEntry(GpsPointerTag, false, 0));
    QByteArray probe;
    // A trial layout to learn the first directory's size. Pointers are inline LONGs, so the final
    // offsets will not change it.
    appendDirectory(probe, 8, false, first);

    // Must agree with the padding before rest is joined below, or the offsets would miss. With no
    // texts and both pointers, 6 entries take 78 bytes and the two rationals 16, so the rest
    // starts at 8 + 94 = 102.
    const std::int64_t after = 8 + probe.size() + (probe.size() % 2);
    std::int64_t exifOffset = 0, gpsOffset = 0;
    const QByteArray rest = layOutExifDirectories(directories, after, false, exifOffset, gpsOffset);
    for (TiffEntry &e : first) {
        if (e.tag == ExifPointerTag)
            e = pointerEntry(ExifPointerTag, false, std::uint64_t(exifOffset));
        else if (e.tag == GpsPointerTag)
            e = pointerEntry(GpsPointerTag, false, std::uint64_t(gpsOffset));
    }
    // Little-endian mark, 42 and the first directory's offset 8, the same base used in both
    // layouts. The length is given because the literal contains zero bytes.
    QByteArray tiff("II*\0\x08\0\0\0", 8);
    QByteArray directory;
    appendDirectory(directory, 8, false, first);
    tiff += directory;
    if (tiff.size() % 2)
        tiff.append('\0');
    tiff += rest;
    return QByteArray("Exif\0\0", 6) + tiff;
}
