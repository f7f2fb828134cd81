// The resolution record an image editor keeps among its resources in a
// JPEG's APP13 markers, saved at a chosen resolution and read back with
// exiftool: it states the new resolution wherever exiftool finds it.
#include "app/ImageIO.h"
#include "params/FilterParameters.h"
#include "params/ParameterKeys.h"

#include "ImageFileFixtures.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <jpeglib.h>

using namespace fixtures;

namespace {

const QByteArray signature("Photoshop 3.0\0", 14);
// An earlier version's, its resources 27 bytes into the marker.
const QByteArray earlierSignature = QByteArray("Adobe_Photoshop2.5:") + QByteArray(8, '\0');

QByteArray big32(quint32 value)
{
    QByteArray b;
    for (int shift = 24; shift >= 0; shift -= 8)
        b += char((value >> shift) & 0xFF);
    return b;
}

QByteArray resource(quint16 id, const QByteArray &data)
{
    QByteArray r = "8BIM";
    r += char(id >> 8);
    r += char(id & 0xFF);
    r += QByteArray(2, '\0'); // an empty name, padded
    return r + big32(quint32(data.size())) + data + (data.size() % 2 ? QByteArray(1, '\0') : QByteArray());
}

// An editor's resources: an IPTC record of that many keywords, then the
// resolution record, 72 ppi per inch shown in centimetres, its first
// recordBytes bytes (16 in full).
struct Resources
{
    QByteArray bytes;
    // Where the resolution record's data begins, and its size.
    int recordAt = 0;
    int recordBytes = 0;
};

Resources editorsResources(int keywords, int recordBytes)
{
    QByteArray iptc;
    for (int k = 0; k < keywords; ++k) {
        const QByteArray word = "harbour" + QByteArray::number(k).rightJustified(5, '0');
        iptc += QByteArray("\x1c\x02\x19", 3) + char(0) + char(word.size()) + word;
    }
    QByteArray record;
    for (int k = 0; k < 2; ++k)
        record += big32(72u << 16) + QByteArray("\x00\x01\x00\x02", 4);
    Resources r;
    r.bytes = resource(0x0404, iptc);
    r.recordAt = r.bytes.size() + 12;
    r.recordBytes = recordBytes;
    r.bytes += resource(0x03ED, record.left(recordBytes));
    return r;
}

struct Row
{
    const char *what;
    int keywords;
    int recordBytes;
    // Where the resources are cut into markers: into the IPTC record at
    // these fractions of it, or (negative) that many bytes into the
    // resolution record's data.
    std::vector<double> cuts;
    // What exiftool reads of the record after the save; empty for none.
    const char *x;
    const char *y;
    const QByteArray *opening = &signature;
};

void PrintTo(const Row &row, std::ostream *os)
{
    *os << row.what;
}

// Writers split resources longer than one marker holds (65,519 bytes
// after the signature): 5,000 keywords take 85 KB, 8,000 take 136 KB.
const Row rows[] = {
    {"one marker", 1, 16, {}, "300", "300"},
    {"split in the IPTC record, the resolution record after the split", 5000, 16, {0.6}, "300", "300"},
    {"split over three markers, the resolution record in the third", 8000, 16, {0.45, 0.9}, "300", "300"},
    {"split in the resolution record's horizontal value", 1, 16, {-2}, "300", "300"},
    {"split in the resolution record's vertical value", 5000, 16, {0.5, -10}, "300", "300"},
    {"a record of 15 bytes", 1, 15, {}, "300", "300"},
    {"a record of 15 bytes after a split", 5000, 15, {0.6}, "300", "300"},
    {"a record of 12 bytes", 1, 12, {}, "300", "300"},
    // exiftool reads the vertical value from bytes 8 to 11 alone.
    {"a record of 11 bytes, its horizontal value read alone", 1, 11, {}, "300", ""},
    {"a record of 4 bytes, its horizontal value read alone", 1, 4, {}, "300", ""},
    {"a record of 3 bytes, none read", 1, 3, {}, "", ""},
    {"an earlier version's signature", 1, 16, {}, "300", "300", &earlierSignature},
};

// The resources in APP13 markers, each opening with the signature, cut
// where the row says.
QVector<QPair<int, QByteArray>> markersHolding(const Resources &r, const Row &row)
{
    std::vector<int> at{0};
    for (const double cut : row.cuts)
        at.push_back(cut < 0 ? r.recordAt + int(-cut) : 14 + int(cut * (r.recordAt - 26)));
    at.push_back(r.bytes.size());
    QVector<QPair<int, QByteArray>> markers;
    for (std::size_t k = 0; k + 1 < at.size(); ++k)
        markers.append(
            qMakePair(int(JPEG_APP0 + 13), (k == 0 ? *row.opening : signature) + r.bytes.mid(at[k], at[k + 1] - at[k])));
    return markers;
}

QVector<QByteArray> app13Payloads(const QString &path)
{
    QVector<QByteArray> payloads;
    for (const auto &marker : markersOf(fileBytes(path)))
        if (marker.first == JPEG_APP0 + 13)
            payloads.append(marker.second);
    return payloads;
}

class EditorResolutionRecord : public ::testing::TestWithParam<Row>
{
protected:
    void SetUp() override
    {
        if (exiftoolPath().isEmpty())
            GTEST_SKIP() << "exiftool is not installed";
    }
    QTemporaryDir dir;
};

} // namespace

// A photo whose editor's resources state 72 ppi, saved at 300 ppi over
// itself: exiftool reads 300 ppi in the resolution record wherever it
// reads one (resources split over markers joined, a record shorter than
// the editor's own read as far as it goes), as it reads it in the JFIF
// header; the markers keep their sizes and every byte but the record's
// values, and exiftool finds nothing amiss in them. Before, a record
// after a split or shorter than 16 bytes kept 72 ppi.
TEST_P(EditorResolutionRecord, StatesTheChosenResolutionWhereverExiftoolReadsIt)
{
    const Row &row = GetParam();
    const QString path = dir.filePath(QStringLiteral("photo.jpg"));
    const Resources resources = editorsResources(row.keywords, row.recordBytes);
    JpegRecipe recipe;
    recipe.dpi = 72;
    recipe.markers = markersHolding(resources, row);
    for (const auto &marker : recipe.markers)
        ASSERT_LE(marker.second.size(), 65533);
    ASSERT_TRUE(writeJpeg(path, recipe));
    const QString before = exifValue(path, QStringLiteral("Photoshop:XResolution"));
    ASSERT_EQ(before, QString::fromLatin1(*row.x ? "72" : ""));
    const QVector<QByteArray> held = app13Payloads(path);

    ImageIO io;
    ASSERT_NO_THROW(io.load(path));
    FilterParameters parameters;
    parameters.setValue(ParameterKey::ResizedResolution, 300.0);
    ASSERT_NO_THROW(io.save(path, path, parameters, io.image, 0.9f));

    EXPECT_EQ(exifValue(path, QStringLiteral("JFIF:XResolution")), QStringLiteral("300"));
    EXPECT_EQ(exifValue(path, QStringLiteral("Photoshop:XResolution")).toStdString(), row.x);
    EXPECT_EQ(exifValue(path, QStringLiteral("Photoshop:YResolution")).toStdString(), row.y);
    EXPECT_EQ(exiftool({QStringLiteral("-a"), QStringLiteral("-s3"), QStringLiteral("-Warning"), path}), QString());
    EXPECT_EQ(exiftool({QStringLiteral("-s3"), QStringLiteral("-sep"), QStringLiteral(","), QStringLiteral("-Keywords"),
                        path})
                  .count(QLatin1Char(',')),
              row.keywords - 1);
    const QVector<QByteArray> saved = app13Payloads(path);
    ASSERT_EQ(saved.size(), held.size());
    // The bytes that changed, as offsets into the resources.
    int offset = 0;
    for (int k = 0; k < saved.size(); ++k) {
        ASSERT_EQ(saved[k].size(), held[k].size()) << k;
        const int skipped = (k == 0 ? *row.opening : signature).size();
        EXPECT_TRUE(saved[k].left(skipped) == held[k].left(skipped)) << k;
        for (int i = skipped; i < saved[k].size(); ++i) {
            const int at = offset + i - skipped;
            if (saved[k][i] != held[k][i]) {
                EXPECT_TRUE(at >= resources.recordAt && at < resources.recordAt + resources.recordBytes)
                    << "resources byte " << at;
            }
        }
        offset += saved[k].size() - skipped;
    }
}

INSTANTIATE_TEST_SUITE_P(Photos, EditorResolutionRecord, ::testing::ValuesIn(rows));
