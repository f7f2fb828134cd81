// In-place update of the EXIF pixel dimensions.
#include "app/ExifDimensions.h"

#include <cstdint>

namespace {

// Overwrites the width and height in the EXIF directory of a JPEG's EXIF block, keeping the
// block's length and layout. updateExifDimensions opens a TiffView on the caller's bytes, follows
// the pointer in the first directory to the EXIF directory and sets each dimension it finds there.
// open must come first, since it settles the byte order the other methods use.
constexpr int HeaderSize = 6; // "Exif\0\0"
constexpr std::uint16_t ExifDirectoryTag = 0x8769;
constexpr std::uint16_t PixelXDimensionTag = 0xA002;
constexpr std::uint16_t PixelYDimensionTag = 0xA003;
constexpr std::uint16_t TypeShort = 3;
constexpr std::uint16_t TypeLong = 4;

// Reads and writes the TIFF structure after the header, bounds-checked.
class TiffView
{
public:
    TiffView(QByteArray &data) : m_data(data) {}

    bool open()
    {
        // The length is tested before the byte order mark and the number 42 are read, which lie
        // within these 14 bytes.
        if (m_data.size() < HeaderSize + 8 || !m_data.startsWith(QByteArray("Exif\0\0", 6)))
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
        // The six header bytes are added because offsets count from the TIFF structure: in a block
        // of 50 bytes, offset 40 has room for 4 bytes, not 5.
        return offset >= 0 && size >= 0 && HeaderSize + offset + size <= m_data.size();
    }

    std::uint32_t read16(std::int64_t offset) const
    {
        // Relies on the caller for the range; findEntry checks the table before it hands out an
        // entry.
        const auto *p = reinterpret_cast<const unsigned char *>(m_data.constData()) + HeaderSize + offset;
        return m_little ? std::uint32_t(p[0] | (p[1] << 8)) : std::uint32_t((p[0] << 8) | p[1]);
    }
    std::uint32_t read32(std::int64_t offset) const
    {
        const std::uint32_t a = read16(offset), b = read16(offset + 2);
        return m_little ? (a | (b << 16)) : ((a << 16) | b);
    }
    void write16(std::int64_t offset, std::uint32_t v)
    {
        auto *p = reinterpret_cast<unsigned char *>(m_data.data()) + HeaderSize + offset;
        p[m_little ? 0 : 1] = static_cast<unsigned char>(v & 0xFF);
        p[m_little ? 1 : 0] = static_cast<unsigned char>((v >> 8) & 0xFF);
    }
    void write32(std::int64_t offset, std::uint32_t v)
    {
        // The low half goes first in a little-endian block and last in a big-endian one, mirroring
        // read32.
        write16(offset + (m_little ? 0 : 2), v & 0xFFFF);
        write16(offset + (m_little ? 2 : 0), v >> 16);
    }

    // Offset of the 12-byte entry of tag in the directory at offset, or -1.
    std::int64_t findEntry(std::int64_t directory, std::uint16_t tag) const
    {
        if (!fits(directory, 2))
            return -1;
        const std::uint32_t count = read16(directory);
        // A count that runs past the block rejects the directory before any of its entries is
        // read.
        if (!fits(directory + 2, std::int64_t(count) * 12))
            return -1;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::int64_t entry = directory + 2 + std::int64_t(i) * 12;
            if (read16(entry) == tag)
                return entry;
        }
        return -1;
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
            // Reached by a SHORT only when the value exceeds 65535. The type must change with it,
            // or a reader would take just two of the four bytes.
            write16(entry + 2, TypeLong);
            write32(entry + 8, std::uint32_t(value));
            return true;
        }
        return false;
    }

private:
    QByteArray &m_data;
    bool m_little = true;
};

} // namespace

bool updateExifDimensions(QByteArray &app1, int width, int height)
{
    TiffView tiff(app1);
    if (!tiff.open() || !tiff.fits(4, 4))
        return false;
    const std::int64_t ifd0 = tiff.read32(4);
    const std::int64_t pointer = tiff.findEntry(ifd0, ExifDirectoryTag);
    if (pointer < 0)
        return false;
    const std::int64_t exif = tiff.read32(pointer + 8);
    const bool x = tiff.setDimension(tiff.findEntry(exif, PixelXDimensionTag), width);
    const bool y = tiff.setDimension(tiff.findEntry(exif, PixelYDimensionTag), height);
    // Both dimensions are set before the results are combined, so success with the width does not
    // skip the height.
    return x || y;
}
