// Image resources in a JPEG's APP13 marker.
#include "app/PhotoshopResources.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

const char signature[] = "Photoshop 3.0";
constexpr int signatureSize = sizeof signature; // with its zero
// The signature of an earlier version, whose resources begin 27 bytes in.
const char earlierSignature[] = "Adobe_Photoshop2.5:";
constexpr int earlierSignatureSize = sizeof earlierSignature - 1;
constexpr int earlierResourcesAt = 27;
constexpr std::uint16_t resolutionResource = 0x03ED;
// Of the record (hRes, hResUnit, widthUnit as fixed point and two 16-bit
// words, then vRes, vResUnit, heightUnit), where readers take the two
// resolutions from, and the bytes each needs.
constexpr std::int64_t horizontalAt = 0;
constexpr std::int64_t verticalAt = 8;
constexpr std::int64_t fixedSize = 4;

// The resources of markers right after each other, joined as readers join
// them, and where each marker's bytes are in the joined ones.
class JoinedResources
{
public:
    explicit JoinedResources(QVector<QByteArray> &markers) : m_markers(markers)
    {
        for (int k = 0; k < markers.size(); ++k) {
            const int skipped = k == 0 ? 0 : signatureSize;
            m_starts.push_back(m_bytes.size() - skipped);
            m_bytes += markers.at(k).mid(skipped);
        }
        // Only a resource marker alone in its earlier version is read by
        // its own signature: one that others continue is read from where
        // theirs ends.
        m_resourcesAt =
            markers.size() == 1 && !continuesPhotoshopResources(markers.front()) ? earlierResourcesAt : signatureSize;
    }

    std::int64_t size() const { return m_bytes.size(); }
    std::int64_t resourcesAt() const { return m_resourcesAt; }

    std::uint32_t byteAt(std::int64_t at) const { return std::uint8_t(m_bytes[int(at)]); }
    std::uint32_t read16(std::int64_t at) const { return byteAt(at) << 8 | byteAt(at + 1); }
    std::uint32_t read32(std::int64_t at) const { return read16(at) << 16 | read16(at + 2); }
    bool spells(std::int64_t at, const char *text) const
    {
        return std::memcmp(m_bytes.constData() + at, text, std::strlen(text)) == 0;
    }

    // value at joined byte at, big-endian, into the markers it lies in.
    void write32(std::int64_t at, std::uint32_t value)
    {
        for (int k = 0; k < 4; ++k) {
            const std::int64_t byte = at + k;
            int marker = int(m_starts.size()) - 1;
            while (marker > 0 && (byte < m_starts[std::size_t(marker)] + signatureSize))
                --marker;
            const char b = char((value >> (24 - 8 * k)) & 0xFF);
            m_bytes[int(byte)] = b;
            m_markers[marker][int(byte - m_starts[std::size_t(marker)])] = b;
        }
    }

private:
    QVector<QByteArray> &m_markers;
    QByteArray m_bytes;
    // Where each marker's own byte 0 would be in the joined bytes.
    std::vector<std::int64_t> m_starts;
    std::int64_t m_resourcesAt = signatureSize;
};

bool isResourceSignature(const JoinedResources &r, std::int64_t at)
{
    for (const char *known : {"8BIM", "MeSa", "PHUT", "AgHg", "DCSR"})
        if (r.spells(at, known))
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
    return continuesPhotoshopResources(app13) ||
           app13.startsWith(QByteArray::fromRawData(earlierSignature, earlierSignatureSize));
}

bool continuesPhotoshopResources(const QByteArray &app13)
{
    return app13.size() >= signatureSize && std::memcmp(app13.constData(), signature, signatureSize) == 0;
}

bool updatePhotoshopResolution(QVector<QByteArray> &app13s, double dpiX, double dpiY)
{
    std::uint32_t x = 0, y = 0;
    if (app13s.isEmpty() || !asFixed(dpiX, x) || !asFixed(dpiY, y))
        return false;
    if (!isPhotoshopResources(app13s.front()))
        return false;
    for (int k = 1; k < app13s.size(); ++k)
        if (!continuesPhotoshopResources(app13s.at(k)))
            return false;
    JoinedResources r(app13s);
    const std::int64_t size = r.size();
    bool written = false;
    // Each resource: its signature, id, name (a Pascal string padded to an
    // even size), the size of its data and the data (padded to an even
    // size). The walk ends at anything else, and at a resource that
    // passes the end, as readers end it.
    for (std::int64_t at = r.resourcesAt(); at + 8 < size && isResourceSignature(r, at);) {
        const std::uint32_t id = r.read16(at + 4);
        const std::int64_t nameLength = r.byteAt(at + 6);
        const std::int64_t dataAt = at + 6 + ((nameLength + 2) & ~std::int64_t(1)) + 4;
        if (dataAt > size)
            break;
        const std::int64_t dataSize = r.read32(dataAt - 4);
        if (dataSize > size - dataAt)
            break;
        if (id == resolutionResource && r.spells(at, "8BIM")) {
            if (dataSize >= horizontalAt + fixedSize) {
                r.write32(dataAt + horizontalAt, x);
                written = true;
            }
            if (dataSize >= verticalAt + fixedSize)
                r.write32(dataAt + verticalAt, y);
        }
        at = dataAt + dataSize + (dataSize & 1);
    }
    return written;
}
