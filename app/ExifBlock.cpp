// Reading and in-place updates of a JPEG's EXIF block.
#include "app/ExifBlock.h"

#include <cmath>
#include <cstdint>

namespace {

// Reads orientation and resolution from an EXIF block and overwrites single values in it without
// moving a byte. Each public function wraps the block in a TiffView, whose open must succeed first
// because it settles the byte order for every later read and write. Lookups then chain from
// firstDirectory through findEntry to a value function, with -1 passed along as "not there", so
// callers test only the end of the chain. Large blocks are joined from their segments before this
// and split again afterwards by the same sizes.
constexpr int HeaderSize = 6; // "Exif\0\0"
constexpr std::uint16_t ImageWidthTag = 0x0100;
constexpr std::uint16_t ImageLengthTag = 0x0101;
constexpr std::uint16_t ExifDirectoryTag = 0x8769;
constexpr std::uint16_t PixelXDimensionTag = 0xA002;
constexpr std::uint16_t PixelYDimensionTag = 0xA003;
constexpr std::uint16_t OrientationTag = 0x0112;
constexpr std::uint16_t XResolutionTag = 0x011A;
constexpr std::uint16_t YResolutionTag = 0x011B;
constexpr std::uint16_t ResolutionUnitTag = 0x0128;
constexpr std::uint16_t TypeShort = 3;
constexpr std::uint16_t TypeLong = 4;
constexpr std::uint16_t TypeRational = 5;
constexpr std::uint16_t TypeSignedLong = 9;

// Reads and writes the TIFF structure after the header, bounds-checked.
// Reads of the block are const; only the write functions change it.
class TiffView
{
public:
    explicit TiffView(const QByteArray &data) : m_data(const_cast<QByteArray &>(data)) {}

    bool open()
    {
        // The 14 bytes required here cover the whole TIFF header, so the reads at offsets 2 and 4
        // stay inside the block.
        if (!isExifBlock(m_data) || m_data.size() < HeaderSize + 8)
            return false;
        const char *p = m_data.constData() + HeaderSize;
        if (p[0] == 'I' && p[1] == 'I')
            m_little = true;
        else if (p[0] == 'M' && p[1] == 'M')
            m_little = false;
        else
            return false;
        return read16(2) == 42;
    }

    bool fits(std::int64_t offset, std::int64_t size) const
    {
        // Offsets count from the TIFF structure, six bytes into the block. In a block of 100
        // bytes, 4 bytes at offset 90 just fit (6 + 90 + 4) and at 91 do not. The 64-bit sum
        // cannot overflow for offsets read as 32 bits.
        return offset >= 0 && size >= 0 && HeaderSize + offset + size <= m_data.size();
    }

    std::uint32_t read16(std::int64_t offset) const
    {
        // Does not check the range itself: callers go through fits first or use an entry from
        // findEntry, which has checked the whole table.
        const auto *p = reinterpret_cast<const unsigned char *>(m_data.constData()) + HeaderSize + offset;
        return m_little ? std::uint32_t(p[0] | (p[1] << 8)) : std::uint32_t((p[0] << 8) | p[1]);
    }
    std::uint32_t read32(std::int64_t offset) const
    {
        // The halves lie in file order; in a little-endian block the first is the low one.
        const std::uint32_t a = read16(offset), b = read16(offset + 2);
        return m_little ? (a | (b << 16)) : ((a << 16) | b);
    }
    void write16(std::int64_t offset, std::uint32_t v)
    {
        // data() detaches a QByteArray that shares its bytes, so other copies of the block keep
        // the old values.
        auto *p = reinterpret_cast<unsigned char *>(m_data.data()) + HeaderSize + offset;
        p[m_little ? 0 : 1] = static_cast<unsigned char>(v & 0xFF);
        p[m_little ? 1 : 0] = static_cast<unsigned char>((v >> 8) & 0xFF);
    }
    void write32(std::int64_t offset, std::uint32_t v)
    {
        write16(offset + (m_little ? 0 : 2), v & 0xFFFF);
        write16(offset + (m_little ? 2 : 0), v >> 16);
    }

    std::int64_t firstDirectory() const { return fits(4, 4) ? std::int64_t(read32(4)) : -1; }

    // Offset of the 12-byte entry of tag in the directory at offset, or -1.
    std::int64_t findEntry(std::int64_t directory, std::uint16_t tag) const
    {
        if (directory < 0 || !fits(directory, 2))
            return -1;
        const std::uint32_t count = read16(directory);
        // The whole table must lie in the block before any entry is read; a damaged count of 65535
        // would need 786420 bytes and ends the search here.
        if (!fits(directory + 2, std::int64_t(count) * 12))
            return -1;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::int64_t entry = directory + 2 + std::int64_t(i) * 12;
            if (read16(entry) == tag)
                return entry;
        }
        return -1;
    }

    // The one SHORT of an entry, or -1.
    std::int64_t shortValue(std::int64_t entry) const
    {
        if (entry < 0 || read16(entry + 2) != TypeShort || read32(entry + 4) != 1)
            return -1;
        // A SHORT fills the first two bytes of the four-byte value field in either byte order,
        // hence a 16-bit read.
        return read16(entry + 8);
    }

    // Where the one RATIONAL of an entry lies, or -1.
    std::int64_t rationalAt(std::int64_t entry) const
    {
        if (entry < 0 || read16(entry + 2) != TypeRational || read32(entry + 4) != 1)
            return -1;
        // A rational takes 8 bytes, too many for the value field, which therefore holds its
        // offset.
        const std::int64_t at = read32(entry + 8);
        return fits(at, 8) ? at : -1;
    }

    double rational(std::int64_t entry) const
    {
        const std::int64_t at = rationalAt(entry);
        if (at < 0)
            return 0.0;
        const double num = read32(at), den = read32(at + 4);
        // A zero denominator gives 0, which readExifFacts treats as not stated.
        return den > 0.0 ? num / den : 0.0;
    }

    bool setDimension(std::int64_t entry, int value)
    {
        if (entry < 0 || value < 0 || read32(entry + 4) != 1)
            return false;
        const std::uint32_t type = read16(entry + 2);
        if (type == TypeShort && value <= 0xFFFF) {
            write32(entry + 8, 0); // clear the unused half of the value field
            write16(entry + 8, std::uint32_t(value));
            return true;
        }
        if (type == TypeShort || type == TypeLong) {
            // The type changes together with the value: 70000 does not fit a SHORT, but as a LONG
            // it still fits the same four bytes, so the entry keeps its 12 bytes and no offset
            // shifts.
            write16(entry + 2, TypeLong);
            write32(entry + 8, std::uint32_t(value));
            return true;
        }
        // Some writers state the size as a signed LONG; it keeps its type.
        if (type == TypeSignedLong && value <= 0x7FFFFFFF) {
            write32(entry + 8, std::uint32_t(value));
            return true;
        }
        return false;
    }

    bool setShort(std::int64_t entry, std::uint32_t value)
    {
        // Overwrites only an entry that already is a single SHORT; a missing tag is not added,
        // since that would move the bytes behind it.
        if (shortValue(entry) < 0)
            return false;
        write16(entry + 8, value);
        return true;
    }

private:
    QByteArray &m_data;
    bool m_little = true;
};

// A resolution as an EXIF rational: whole numbers over 1, else in
// ten-thousandths; false when it cannot be written.
bool asRational(double ppi, std::uint32_t &num, std::uint32_t &den)
{
    if (!std::isfinite(ppi) || ppi <= 0.0)
        return false;
    if (ppi == std::floor(ppi) && ppi <= 4294967295.0) {
        num = std::uint32_t(ppi);
        den = 1;
        return true;
    }
    // 299.72 becomes 2997200 over 10000. A value that rounds to 0, such as 0.00001, is refused, as
    // is one too large for 32 bits.
    const double scaled = std::round(ppi * 10000.0);
    if (scaled < 1.0 || scaled > 4294967295.0)
        return false;
    num = std::uint32_t(scaled);
    den = 10000;
    return true;
}

} // namespace

bool isExifBlock(const QByteArray &app1)
{
    return app1.startsWith(QByteArray("Exif\0\0", 6));
}

bool continuesExifBlock(const QByteArray &app1)
{
    if (!isExifBlock(app1))
        return false;
    // A TIFF header after "Exif" marks a new block of its own, not a continuation.
    const QByteArray next = app1.mid(HeaderSize, 4);
    return next != QByteArray("II*\0", 4) && next != QByteArray("MM\0*", 4);
}

QByteArray joinExifSegments(const QVector<QByteArray> &segments)
{
    QByteArray block;
    for (int i = 0; i < segments.size(); ++i)
        block += i == 0 ? segments.at(i) : segments.at(i).mid(HeaderSize);
    return block;
}

QVector<QByteArray> splitExifBlock(const QByteArray &block, const QVector<int> &sizes)
{
    QVector<QByteArray> segments;
    int at = 0;
    for (int i = 0; i < sizes.size(); ++i) {
        // Sizes include each continuation's six-byte header, which the block lacks: sizes 100 and
        // 50 take 100 and 44 bytes, so the block must have 144.
        const int part = i == 0 ? sizes.at(i) : sizes.at(i) - HeaderSize;
        if (part < 0 || at + part > block.size())
            return {};
        segments.append(i == 0 ? block.mid(at, part) : QByteArray("Exif\0\0", HeaderSize) + block.mid(at, part));
        at += part;
    }
    // Bytes left over would be lost on writing, so the split fails as a whole.
    if (at != block.size())
        return {};
    return segments;
}

ExifFacts readExifFacts(const QByteArray &app1)
{
    ExifFacts facts;
    TiffView tiff(app1);
    if (!tiff.open())
        return facts;
    const std::int64_t ifd0 = tiff.firstDirectory();
    const std::int64_t orientation = tiff.shortValue(tiff.findEntry(ifd0, OrientationTag));
    if (orientation >= 1 && orientation <= 8)
        facts.orientation = int(orientation);
    const std::int64_t unitEntry = tiff.findEntry(ifd0, ResolutionUnitTag);
    // An absent unit means inches, but one present in a wrong form gives -1 and leaves the
    // resolution at 0; the orientation found above is still returned.
    const std::int64_t unit = unitEntry < 0 ? 2 : tiff.shortValue(unitEntry);
    if (unit != 2 && unit != 3)
        return facts;
    // Per centimetre to per inch: 118 becomes 299.72.
    const double scale = unit == 3 ? 2.54 : 1.0;
    const double x = tiff.rational(tiff.findEntry(ifd0, XResolutionTag));
    const double y = tiff.rational(tiff.findEntry(ifd0, YResolutionTag));
    if (x > 0.0 && y > 0.0 && std::isfinite(x) && std::isfinite(y)) {
        facts.dpiX = x * scale;
        facts.dpiY = y * scale;
    }
    return facts;
}

bool updateExifDimensions(QByteArray &app1, int width, int height)
{
    TiffView tiff(app1);
    if (!tiff.open())
        return false;
    // Some cameras state the size in IFD0 as well, where readers find it
    // beside the EXIF directory's.
    const std::int64_t ifd0 = tiff.firstDirectory();
    const bool imageWidth = tiff.setDimension(tiff.findEntry(ifd0, ImageWidthTag), width);
    const bool imageLength = tiff.setDimension(tiff.findEntry(ifd0, ImageLengthTag), height);
    const std::int64_t pointer = tiff.findEntry(ifd0, ExifDirectoryTag);
    if (pointer < 0)
        return imageWidth || imageLength;
    // The offset comes unchecked from the file; findEntry returns -1 when no directory fits there.
    const std::int64_t exif = tiff.read32(pointer + 8);
    const bool x = tiff.setDimension(tiff.findEntry(exif, PixelXDimensionTag), width);
    const bool y = tiff.setDimension(tiff.findEntry(exif, PixelYDimensionTag), height);
    // The four writes ran as separate statements because a chain of calls joined by || would stop
    // at the first success and leave the other dimensions old.
    return imageWidth || imageLength || x || y;
}

bool updateExifOrientation(QByteArray &app1, int orientation)
{
    TiffView tiff(app1);
    if (orientation < 1 || orientation > 8 || !tiff.open())
        return false;
    return tiff.setShort(tiff.findEntry(tiff.firstDirectory(), OrientationTag), std::uint32_t(orientation));
}

bool updateExifResolution(QByteArray &app1, double dpiX, double dpiY)
{
    TiffView tiff(app1);
    std::uint32_t xn = 0, xd = 0, yn = 0, yd = 0;
    // Both values are converted before anything is written, so a resolution that cannot be
    // expressed leaves the block unchanged.
    if (!asRational(dpiX, xn, xd) || !asRational(dpiY, yn, yd) || !tiff.open())
        return false;
    const std::int64_t ifd0 = tiff.firstDirectory();
    const std::int64_t x = tiff.rationalAt(tiff.findEntry(ifd0, XResolutionTag));
    const std::int64_t y = tiff.rationalAt(tiff.findEntry(ifd0, YResolutionTag));
    // Both places must be known before the first write, or one axis could change without the
    // other.
    if (x < 0 || y < 0)
        return false;
    tiff.write32(x, xn);
    tiff.write32(x + 4, xd);
    tiff.write32(y, yn);
    tiff.write32(y + 4, yd);
    // The new values are per inch, so a unit of centimetres must not remain. Without a unit entry
    // nothing is written, and inches are the default.
    tiff.setShort(tiff.findEntry(ifd0, ResolutionUnitTag), 2);
    return true;
}
