// Image resources in a JPEG's APP13 marker.
#include "app/PhotoshopResources.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

const char signature[] = "Photoshop 3.0";
constexpr int signatureSize = sizeof signature; // with its zero
constexpr std::uint16_t resolutionResource = 0x03ED;
// hRes (fixed), hResUnit, widthUnit, vRes (fixed), vResUnit, heightUnit.
constexpr std::int64_t resolutionSize = 16;

std::uint32_t read16(const QByteArray &b, std::int64_t at)
{
    return std::uint32_t(std::uint8_t(b[int(at)])) << 8 | std::uint8_t(b[int(at + 1)]);
}

std::uint32_t read32(const QByteArray &b, std::int64_t at)
{
    return read16(b, at) << 16 | read16(b, at + 2);
}

void write32(QByteArray &b, std::int64_t at, std::uint32_t value)
{
    for (int k = 0; k < 4; ++k)
        b[int(at + k)] = char((value >> (24 - 8 * k)) & 0xFF);
}

bool isResourceSignature(const QByteArray &b, std::int64_t at)
{
    for (const char *known : {"8BIM", "MeSa", "PHUT", "AgHg", "DCSR"})
        if (std::memcmp(b.constData() + at, known, 4) == 0)
            return true;
    return false;
}

// A resolution as 16.16 fixed point; false when it does not fit.
bool asFixed(double ppi, std::uint32_t &fixed)
{
    const double value = std::round(ppi * 65536.0);
    if (!std::isfinite(value) || value < 1.0 || value > 4294967295.0)
        return false;
    fixed = std::uint32_t(value);
    return true;
}

} // namespace

bool isPhotoshopResources(const QByteArray &app13)
{
    return app13.size() >= signatureSize && std::memcmp(app13.constData(), signature, signatureSize) == 0;
}

bool updatePhotoshopResolution(QByteArray &app13, double dpiX, double dpiY)
{
    std::uint32_t x = 0, y = 0;
    if (!isPhotoshopResources(app13) || !asFixed(dpiX, x) || !asFixed(dpiY, y))
        return false;
    const std::int64_t size = app13.size();
    bool written = false;
    // Each resource: its signature, id, name (a Pascal string padded to an
    // even size), the size of its data and the data (padded to an even
    // size). The walk ends at anything else: a marker continued in the
    // next one holds a piece of a resource there.
    for (std::int64_t at = signatureSize; at + 12 <= size && isResourceSignature(app13, at);) {
        const std::uint32_t id = read16(app13, at + 4);
        const std::int64_t nameLength = std::uint8_t(app13[int(at + 6)]);
        const std::int64_t dataAt = at + 6 + ((nameLength + 2) & ~std::int64_t(1)) + 4;
        if (dataAt > size)
            break;
        const std::int64_t dataSize = read32(app13, dataAt - 4);
        if (dataSize > size - dataAt)
            break;
        if (id == resolutionResource && std::memcmp(app13.constData() + at, "8BIM", 4) == 0 &&
            dataSize >= resolutionSize) {
            write32(app13, dataAt, x);
            write32(app13, dataAt + 8, y);
            written = true;
        }
        at = dataAt + dataSize + (dataSize & 1);
    }
    return written;
}
