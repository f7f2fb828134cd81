// Test files made on the spot with libtiff and libjpeg, and an independent
// metadata reader (exiftool) to check what the program wrote.
#pragma once

#include "app/ImageIOException.h"
#include "image/BFImageBuffer.h"
#include "Patience.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QVector>

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <tiffio.h>

#include <ostream>

// Readable QStrings in test failure messages.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace fixtures {

// A sample value that differs for every (x, y, channel), so that any
// misplaced pixel shows.
inline unsigned patternValue(int x, int y, int c, int bits)
{
    const unsigned v = unsigned(x * 7 + y * 131 + c * 53 + (x * y) % 17);
    return bits == 8 ? v % 256 : (v * 97) % 65536;
}

struct TiffRecipe
{
    int width = 7;
    int height = 5;
    int samples = 3;
    int bits = 8;
    int sampleFormat = SAMPLEFORMAT_UINT;
    int photometric = PHOTOMETRIC_RGB;
    int compression = COMPRESSION_NONE;
    int orientation = 0; // 0: no tag
    bool planar = false;
    bool tiled = false;
    bool bigEndian = false;
    float dpi = 0.0f; // 0: no resolution tags
    int resolutionUnit = RESUNIT_INCH;
    QByteArray icc;
    const char *make = nullptr;
    QByteArray xmp; // the XMP packet (tag 700); none when empty
    // Samples of seeded noise in place of the pattern: a compressed file as
    // large as the picture.
    bool noise = false;
    // Rows of each strip; 0 for one strip holding all of them.
    int rowsPerStrip = 2;
};

// Writes a TIFF whose samples follow patternValue (explicit samples when
// given, interleaved).
inline bool writeTiff(const QString &path, const TiffRecipe &s,
                      const std::vector<std::uint16_t> *explicitSamples = nullptr)
{
    TIFF *tif = TIFFOpen(QFile::encodeName(path).constData(), s.bigEndian ? "wb" : "wl");
    if (!tif)
        return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, std::uint32_t(s.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, std::uint32_t(s.height));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, s.samples);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, s.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, s.sampleFormat);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, s.photometric);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, s.compression);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, s.planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    if (s.samples == 4 && s.photometric == PHOTOMETRIC_RGB) {
        std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    if (s.orientation)
        TIFFSetField(tif, TIFFTAG_ORIENTATION, s.orientation);
    if (s.dpi > 0) {
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, s.dpi);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, s.dpi);
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, s.resolutionUnit);
    }
    if (!s.icc.isEmpty())
        TIFFSetField(tif, TIFFTAG_ICCPROFILE, std::uint32_t(s.icc.size()), s.icc.constData());
    if (s.make)
        TIFFSetField(tif, TIFFTAG_MAKE, s.make);
    if (!s.xmp.isEmpty())
        TIFFSetField(tif, TIFFTAG_XMLPACKET, std::uint32_t(s.xmp.size()), s.xmp.constData());
    const int bytes = s.bits / 8;
    std::uint32_t state = 12345;
    auto sampleAt = [&](int x, int y, int c) -> unsigned {
        if (explicitSamples)
            return (*explicitSamples)[(std::size_t(y) * s.width + x) * s.samples + c];
        if (s.noise) {
            state = state * 1664525u + 1013904223u;
            return (state >> 16) & (s.bits == 16 ? 0xFFFFu : 0xFFu);
        }
        return patternValue(x, y, c, s.bits);
    };
    auto put = [&](unsigned char *p, unsigned v) {
        if (bytes == 1)
            *p = static_cast<unsigned char>(v);
        else if (bytes == 2) {
            const std::uint16_t w = static_cast<std::uint16_t>(v);
            std::memcpy(p, &w, 2);
        } else {
            const float f = float(v) / 255.0f;
            std::memcpy(p, &f, 4);
        }
    };
    const int planes = s.planar ? s.samples : 1;
    const int perPixel = s.planar ? 1 : s.samples;
    bool ok = true;
    if (s.tiled) {
        const int tw = 16, th = 16;
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, tw);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, th);
        std::vector<unsigned char> tile(std::size_t(tw) * th * perPixel * bytes);
        for (int p = 0; p < planes; ++p)
            for (int ty = 0; ty < s.height; ty += th)
                for (int tx = 0; tx < s.width; tx += tw) {
                    std::fill(tile.begin(), tile.end(), 0);
                    for (int y = ty; y < std::min(ty + th, s.height); ++y)
                        for (int x = tx; x < std::min(tx + tw, s.width); ++x)
                            for (int c = 0; c < perPixel; ++c)
                                put(&tile[((std::size_t(y - ty) * tw + (x - tx)) * perPixel + c) *
                                          bytes],
                                    sampleAt(x, y, s.planar ? p : c));
                    ok = ok && TIFFWriteTile(tif, tile.data(), tx, ty, 0, p) >= 0;
                }
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, s.rowsPerStrip > 0 ? s.rowsPerStrip : s.height);
        std::vector<unsigned char> row(std::size_t(s.width) * perPixel * bytes);
        for (int p = 0; p < planes; ++p)
            for (int y = 0; y < s.height; ++y) {
                for (int x = 0; x < s.width; ++x)
                    for (int c = 0; c < perPixel; ++c)
                        put(&row[(std::size_t(x) * perPixel + c) * bytes],
                            sampleAt(x, y, s.planar ? p : c));
                ok = ok && TIFFWriteScanline(tif, row.data(), y, p) >= 0;
            }
    }
    TIFFClose(tif);
    return ok;
}

struct TiffTags
{
    bool ok = false;
    int width = 0, height = 0, bits = 0, samples = 0, compression = 0, orientation = 0;
    float xres = 0, yres = 0;
    int unit = 0;
    QByteArray icc;
    QByteArray make;
    QByteArray xmp; // tag 700, as stored
    std::vector<std::uint16_t> samplesData; // interleaved, as stored
};

inline TiffTags readTiffTags(const QString &path)
{
    TiffTags t;
    TIFF *tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tif)
        return t;
    std::uint32_t w = 0, h = 0;
    std::uint16_t bits = 0, spp = 0, comp = 0, orient = 0, unit = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &comp);
    if (TIFFGetField(tif, TIFFTAG_ORIENTATION, &orient))
        t.orientation = orient;
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &t.xres);
    TIFFGetField(tif, TIFFTAG_YRESOLUTION, &t.yres);
    if (TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &unit))
        t.unit = unit;
    std::uint32_t n = 0;
    void *data = nullptr;
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &n, &data))
        t.icc = QByteArray(static_cast<const char *>(data), int(n));
    if (TIFFGetField(tif, TIFFTAG_XMLPACKET, &n, &data))
        t.xmp = QByteArray(static_cast<const char *>(data), int(n));
    char *make = nullptr;
    if (TIFFGetField(tif, TIFFTAG_MAKE, &make))
        t.make = make;
    t.width = int(w);
    t.height = int(h);
    t.bits = bits;
    t.samples = spp;
    t.compression = comp;
    std::vector<unsigned char> line(TIFFScanlineSize64(tif));
    for (std::uint32_t y = 0; y < h; ++y) {
        if (TIFFReadScanline(tif, line.data(), y, 0) < 0) {
            TIFFClose(tif);
            return t;
        }
        for (std::uint32_t i = 0; i < w * spp; ++i) {
            if (bits == 8) {
                t.samplesData.push_back(line[i]);
            } else {
                std::uint16_t v;
                std::memcpy(&v, &line[i * 2], 2);
                t.samplesData.push_back(v);
            }
        }
    }
    t.ok = true;
    TIFFClose(tif);
    return t;
}

// An EXIF block (the payload of an APP1 marker) holding only an orientation
// and a maker name.
inline QByteArray exifBlock(int orientation)
{
    QByteArray b("Exif\0\0", 6);
    const unsigned char tiff[] = {
        'I', 'I', 42, 0, 8, 0, 0, 0, // header, first IFD at 8
        2, 0,                         // two entries
        0x0F, 0x01, 2, 0, 4, 0, 0, 0, 'A', 'c', 'm', 0, // Make "Acm"
        0x12, 0x01, 3, 0, 1, 0, 0, 0, static_cast<unsigned char>(orientation), 0, 0, 0,
        0, 0, 0, 0 // no next IFD
    };
    b.append(reinterpret_cast<const char *>(tiff), sizeof tiff);
    return b;
}

struct JpegRecipe
{
    int width = 64;
    int height = 48;
    int components = 3;
    J_COLOR_SPACE inSpace = JCS_RGB;
    int orientation = 0; // 0: no EXIF
    QByteArray icc;
    int dpi = 0;
    bool progressive = false;
    QByteArray xmp; // the XMP packet of a standard XMP marker; none when empty
    // Payloads of further APP1 markers, written after the XMP packet in
    // this order (extended XMP, see extendedXmpMarkers).
    QVector<QByteArray> app1;
    // Markers of any code (APPn, COM) with their payloads, written after
    // those, before the colour profile.
    QVector<QPair<int, QByteArray>> markers;
    // Pixels of seeded noise in place of the quadrants: a file as large as
    // a photograph's of its size.
    bool noise = false;
};

// A small XMP packet with a keyword, a rating and a creator tool.
inline QByteArray xmpPacket(const char *keyword = "harbour")
{
    return QByteArray("<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                      "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
                      "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:Rating=\"4\" "
                      "xmp:CreatorTool=\"Camera 1.0\"><dc:subject><rdf:Bag><rdf:li>") +
           keyword +
           "</rdf:li></rdf:Bag></dc:subject></rdf:Description></rdf:RDF></x:xmpmeta>\n"
           "<?xpacket end=\"w\"?>";
}

// An XMP packet whose elements nest depth levels deep (at least 4): a
// property of structs each holding the next (as cameras and editors nest
// their settings, only deeper), the keyword in the innermost.
inline QByteArray nestedXmpPacket(int depth, const char *keyword = "harbour")
{
    QByteArray packet("<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                      "<rdf:Description rdf:about=\"\" xmlns:t=\"http://ns.example.com/nesting/1.0/\">");
    const int structs = depth - 4;
    packet.reserve(packet.size() + structs * 50 + 200);
    for (int i = 0; i < structs; ++i)
        packet += "<t:s rdf:parseType=\"Resource\">";
    packet += QByteArray("<t:leaf>") + keyword + "</t:leaf>";
    for (int i = 0; i < structs; ++i)
        packet += "</t:s>";
    packet += "</rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";
    return packet;
}

// The same packet, its description also declaring the namespaces given and
// holding the attributes and elements given beside its structures.
inline QByteArray nestedXmpPacketHolding(int depth, const QByteArray &declarations, const QByteArray &attributes,
                                         const QByteArray &elements)
{
    const QByteArray nesting = "xmlns:t=\"http://ns.example.com/nesting/1.0/\"";
    return nestedXmpPacket(depth).replace(nesting + ">", nesting + declarations + attributes + ">" + elements);
}

// The same text as UTF-16, with or without a byte-order mark: each byte
// one unit.
inline QByteArray utf16(const QByteArray &latin1, bool bigEndian, bool mark)
{
    QByteArray out;
    const auto unit = [&](unsigned v) {
        out += bigEndian ? char(v >> 8) : char(v & 0xFF);
        out += bigEndian ? char(v & 0xFF) : char(v >> 8);
    };
    if (mark)
        unit(0xFEFF);
    for (const char c : latin1)
        unit(static_cast<unsigned char>(c));
    return out;
}

// The same text as UTF-32, with or without a byte-order mark.
inline QByteArray utf32(const QByteArray &latin1, bool bigEndian, bool mark)
{
    QByteArray out;
    const auto unit = [&](unsigned v) {
        for (int k = 0; k < 4; ++k)
            out += char((v >> (bigEndian ? 24 - 8 * k : 8 * k)) & 0xFF);
    };
    if (mark)
        unit(0xFEFF);
    for (const char c : latin1)
        unit(static_cast<unsigned char>(c));
    return out;
}

// An XMP packet whose description has that many attributes (properties in
// the short form), the first holding the keyword.
inline QByteArray wideXmpPacket(int attributes, const char *keyword = "harbour")
{
    QByteArray packet("<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                      "<rdf:Description xmlns:w=\"http://ns.example.com/width/1.0/\"");
    packet.reserve(packet.size() + attributes * 16 + 200);
    for (int i = 0; i < attributes; ++i)
        packet += " w:p" + QByteArray::number(i) + "=\"" + (i == 0 ? QByteArray(keyword) : QByteArray("1")) + "\"";
    packet += "/></rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";
    return packet;
}

// An XMP packet of one list of that many items, written without blanks
// between them.
inline QByteArray listXmpPacket(int items)
{
    QByteArray packet("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
                      "xmlns:t=\"http://ns.example.com/items/1.0/\"><t:list><rdf:Seq>");
    for (int item = 0; item < items; ++item)
        packet += "<rdf:li>1</rdf:li>";
    return packet + "</rdf:Seq></t:list></rdf:Description></rdf:RDF></x:xmpmeta>";
}

// How an element of a namespace other than RDF's comes to be named as
// RDF's structure is: n5:li; li in the default namespace; rdf:li where the
// prefix rdf is bound to another namespace.
enum class RdfLookalike { Prefixed, DefaultNamespace, PrefixRebound };

// An XMP packet of structs, each holding an li and a Description of each
// of namespaces namespaces, empty and named as shape says: to the XMP
// library every one of them is a field of its struct.
inline QByteArray lookalikeXmpPacket(int structs, int namespaces, RdfLookalike shape)
{
    QByteArray packet("<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                      "<rdf:Description rdf:about=\"\" xmlns:t=\"http://ns.example.com/structs/1.0/\"");
    const auto uri = [](int n) { return "\"http://ns.example.com/n" + QByteArray::number(n) + "/\""; };
    if (shape == RdfLookalike::Prefixed)
        for (int n = 0; n < namespaces; ++n)
            packet += " xmlns:n" + QByteArray::number(n) + "=" + uri(n);
    packet += ">";
    QByteArray children;
    for (int n = 0; n < namespaces; ++n) {
        for (const char *local : {"li", "Description"}) {
            if (shape == RdfLookalike::Prefixed)
                children += "<n" + QByteArray::number(n) + ":" + local + "/>";
            else if (shape == RdfLookalike::DefaultNamespace)
                children += QByteArray("<") + local + " xmlns=" + uri(n) + "/>";
            else
                children += QByteArray("<rdf:") + local + " xmlns:rdf=" + uri(n) + "/>";
        }
    }
    packet.reserve(packet.size() + structs * (children.size() + 60) + 100);
    for (int s = 0; s < structs; ++s)
        packet += "<t:s" + QByteArray::number(s) + " rdf:parseType=\"Resource\">" + children + "</t:s" +
                  QByteArray::number(s) + ">";
    return packet + "</rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";
}

// Quadrants of solid colour (red, green, blue, white from top left, clockwise
// order: TL red, TR green, BR blue, BL white), so orientation survives JPEG
// loss.
inline void quadrantColour(int x, int y, int w, int h, unsigned char *rgb)
{
    const bool right = x >= w / 2, bottom = y >= h / 2;
    const unsigned char colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    const int q = !bottom ? (right ? 1 : 0) : (right ? 2 : 3);
    std::memcpy(rgb, colours[q], 3);
}

inline bool writeJpeg(const QString &path, const JpegRecipe &s)
{
    FILE *f = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!f)
        return false;
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = s.width;
    cinfo.image_height = s.height;
    cinfo.input_components = s.components;
    cinfo.in_color_space = s.inSpace;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 95, TRUE);
    if (s.progressive)
        jpeg_simple_progression(&cinfo);
    if (s.dpi) {
        cinfo.density_unit = 1;
        cinfo.X_density = cinfo.Y_density = s.dpi;
    }
    jpeg_start_compress(&cinfo, TRUE);
    if (s.orientation) {
        const QByteArray exif = exifBlock(s.orientation);
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, reinterpret_cast<const JOCTET *>(exif.constData()),
                          exif.size());
    }
    if (!s.xmp.isEmpty()) {
        const QByteArray marker = QByteArray("http://ns.adobe.com/xap/1.0/", 29) + s.xmp;
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, reinterpret_cast<const JOCTET *>(marker.constData()),
                          marker.size());
    }
    for (const QByteArray &marker : s.app1)
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, reinterpret_cast<const JOCTET *>(marker.constData()),
                          marker.size());
    for (const auto &marker : s.markers)
        jpeg_write_marker(&cinfo, marker.first, reinterpret_cast<const JOCTET *>(marker.second.constData()),
                          marker.second.size());
    if (!s.icc.isEmpty())
        jpeg_write_icc_profile(&cinfo, reinterpret_cast<const JOCTET *>(s.icc.constData()),
                               s.icc.size());
    std::vector<unsigned char> row(std::size_t(s.width) * s.components);
    std::uint32_t state = 12345;
    while (cinfo.next_scanline < cinfo.image_height) {
        const int y = int(cinfo.next_scanline);
        for (int x = 0; x < s.width; ++x) {
            unsigned char rgb[3];
            quadrantColour(x, y, s.width, s.height, rgb);
            for (int c = 0; c < s.components; ++c) {
                if (s.noise) {
                    state = state * 1664525u + 1013904223u;
                    rgb[c % 3] = static_cast<unsigned char>(state >> 24);
                }
                row[std::size_t(x) * s.components + c] = rgb[c % 3];
            }
        }
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&cinfo, &p, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(f);
    return true;
}

// An image editor's resources (the payload of an APP13 marker): an IPTC
// record of a keyword, then the resolution the photo is printed at, ppi
// pixels per inch shown in centimetres.
inline QByteArray photoshopResources(int ppi)
{
    const auto resource = [](quint16 id, const QByteArray &data) {
        QByteArray r = "8BIM";
        r += char(id >> 8);
        r += char(id & 0xFF);
        r += QByteArray(2, '\0'); // an empty name, padded
        for (int shift = 24; shift >= 0; shift -= 8)
            r += char((data.size() >> shift) & 0xFF);
        return r + data + (data.size() % 2 ? QByteArray(1, '\0') : QByteArray());
    };
    const QByteArray iptc("\x1c\x02\x19\x00\x07harbour", 12);
    QByteArray resolution;
    for (int k = 0; k < 2; ++k) {
        for (int shift = 24; shift >= 0; shift -= 8)
            resolution += char(((ppi << 16) >> shift) & 0xFF);
        resolution += QByteArray("\x00\x01\x00\x02", 4); // per inch, shown in centimetres
    }
    return QByteArray("Photoshop 3.0\0", 14) + resource(0x0404, iptc) + resource(0x03ED, resolution);
}

// The signature that opens a JPEG's extended XMP markers, with its zero.
inline QByteArray extendedXmpName()
{
    return QByteArray("http://ns.adobe.com/xmp/extension/", 35);
}

// The MD5 digest of text in 32 upper-case hexadecimal digits: the GUID
// that names an extended XMP part holding text.
inline QByteArray md5Guid(const QByteArray &text)
{
    return QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex().toUpper();
}

// Why the XMP library does not read an extended part, which exiftool
// reads.
enum class Unread {
    // Nested 150 levels deep, past the limit of 100.
    PastALimit,
    // As deep, and named by the digest of an earlier version of it (an
    // editor that changed the part and kept its name).
    NotWhatItsNameSays,
    // 10 levels deep in UTF-32 with its mark, which the library's XML
    // reader fails on.
    Utf32,
    // 10 levels deep, stating a label twice, which the library refuses.
    PropertyTwice,
};

// Such a part (nestedXmpPacketHolding), holding what is given.
inline QByteArray unreadXmpPart(Unread how, const QByteArray &declarations, const QByteArray &attributes,
                                const QByteArray &elements)
{
    switch (how) {
    case Unread::Utf32:
        return utf32(nestedXmpPacketHolding(10, declarations, attributes, elements), false, true);
    case Unread::PropertyTwice:
        return nestedXmpPacketHolding(10, declarations, attributes,
                                      elements + "<t:label>harbour</t:label><t:label>quay</t:label>");
    default:
        return nestedXmpPacketHolding(150, declarations, attributes, elements);
    }
}

// The name such a part is given: the digest of an earlier version for one
// not what its name says, else its own.
inline QByteArray unreadXmpPartName(Unread how, const QByteArray &part)
{
    return how == Unread::NotWhatItsNameSays ? md5Guid(part + "<!-- an earlier version -->") : md5Guid(part);
}

// The APP1 payloads of an extended XMP part as the XMP specification lays
// them out: the text cut into pieces of at most share bytes, each after
// the signature, the GUID, the length of the whole part (statedLength, or
// the text's when negative) and the piece's offset, both big-endian.
inline QVector<QByteArray> extendedXmpMarkers(const QByteArray &text, const QByteArray &guid, int share = 65400,
                                              qint64 statedLength = -1)
{
    const quint32 length = quint32(statedLength < 0 ? text.size() : statedLength);
    QVector<QByteArray> markers;
    for (int offset = 0; offset < text.size(); offset += share) {
        QByteArray m = extendedXmpName() + guid;
        for (const quint32 v : {length, quint32(offset)})
            for (int shift = 24; shift >= 0; shift -= 8)
                m += char((v >> shift) & 0xFF);
        markers.append(m + text.mid(offset, share));
    }
    return markers;
}

// The markers of a JPEG file before its pixels (code, payload), in the
// order of the file.
inline QVector<QPair<int, QByteArray>> markersOf(const QByteArray &file)
{
    QVector<QPair<int, QByteArray>> markers;
    for (int pos = 2; pos + 4 <= file.size();) {
        const int code = quint8(file[pos + 1]);
        const int length = (quint8(file[pos + 2]) << 8) | quint8(file[pos + 3]);
        if (quint8(file[pos]) != 0xFF || code == 0xDA)
            break;
        markers.append(qMakePair(code, file.mid(pos + 4, length - 2)));
        pos += 2 + length;
    }
    return markers;
}

// The payloads of a JPEG file's APP1 markers in the order of the file.
inline QVector<QByteArray> app1Payloads(const QByteArray &file)
{
    QVector<QByteArray> payloads;
    for (const auto &marker : markersOf(file))
        if (marker.first == 0xE1)
            payloads.append(marker.second);
    return payloads;
}

// A JPEG file's standard XMP packet (empty when it has none).
inline QByteArray standardXmpOf(const QByteArray &file)
{
    const QByteArray name("http://ns.adobe.com/xap/1.0/", 29);
    for (const QByteArray &payload : app1Payloads(file))
        if (payload.startsWith(name))
            return payload.mid(name.size());
    return QByteArray();
}

// The pieces of extended XMP a JPEG file holds, each without its marker's
// name, in the order of the file.
inline QVector<QByteArray> extendedXmpPieces(const QByteArray &file)
{
    QVector<QByteArray> pieces;
    for (const QByteArray &payload : app1Payloads(file))
        if (payload.startsWith(extendedXmpName()))
            pieces.append(payload.mid(extendedXmpName().size()));
    return pieces;
}

// A JPEG's XMP in two: the standard packet, which names the extended part
// by its MD5 digest, and the part.
struct SplitXmp
{
    QByteArray standard;
    QByteArray part;
};

// The standard packet holding the properties given (in RDF/XML, as
// attributes of its description) and the name of a part of that text.
inline QByteArray standardXmpNaming(const QByteArray &part, const QByteArray &attributes)
{
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description rdf:about=\"\" xmlns:xmpNote=\"http://ns.adobe.com/xmp/note/\" "
           "xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" xmpNote:HasExtendedXMP=\"" +
           md5Guid(part) + "\"" + attributes + "/></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
}

// The id exiftool is given for the document ancestor i below.
inline QByteArray ancestorId(int i)
{
    return "xmp.did:" + QByteArray::number(i, 16).toUpper().rightJustified(8, '0') + "-0a1b-4c2d-8e3f-" +
           QByteArray::number(i, 16).rightJustified(12, '0');
}

// The XMP exiftool 12.57 writes for a photo given its pixel size (64 x 48)
// and items document ancestors (photoshop:DocumentAncestors, a list image
// editors are known to bloat): the size in the standard packet, the list in
// the extended part, each item on a line of its own. Byte for byte its
// extended part (its standard packet here without its padding).
inline SplitXmp exiftoolAncestorsXmp(int items)
{
    SplitXmp xmp;
    xmp.part = "<x:xmpmeta xmlns:x='adobe:ns:meta/' x:xmptk='Image::ExifTool 12.57'>\n"
               "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\n\n"
               " <rdf:Description rdf:about=''\n  xmlns:photoshop='http://ns.adobe.com/photoshop/1.0/'>\n"
               "  <photoshop:DocumentAncestors>\n   <rdf:Bag>\n";
    xmp.part.reserve(xmp.part.size() + items * 66 + 100);
    for (int i = 0; i < items; ++i)
        xmp.part += "    <rdf:li>" + ancestorId(i) + "</rdf:li>\n";
    xmp.part += "   </rdf:Bag>\n  </photoshop:DocumentAncestors>\n </rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n";
    xmp.standard = "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
                   "<x:xmpmeta xmlns:x='adobe:ns:meta/' x:xmptk='Image::ExifTool 12.57'>\n"
                   "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\n\n"
                   " <rdf:Description rdf:about=''\n  xmlns:xmpNote='http://ns.adobe.com/xmp/note/'>\n"
                   "  <xmpNote:HasExtendedXMP>" +
                   md5Guid(xmp.part) +
                   "</xmpNote:HasExtendedXMP>\n </rdf:Description>\n\n"
                   " <rdf:Description rdf:about=''\n  xmlns:exif='http://ns.adobe.com/exif/1.0/'>\n"
                   "  <exif:PixelXDimension>64</exif:PixelXDimension>\n"
                   "  <exif:PixelYDimension>48</exif:PixelYDimension>\n </rdf:Description>\n</rdf:RDF>\n"
                   "</x:xmpmeta>\n<?xpacket end='w'?>";
    return xmp;
}

// How a standard packet and its extended part, each within the limits a
// photo is read with, pass one once merged: 990 namespaces each (1,980
// merged), or 1,990 fields on the description each (the library merges the
// two descriptions into one of 3,980).
enum class MergedExcess { Namespaces, Fields };

// The two halves of such XMP. The standard packet states 64 x 48 pixels;
// the part states "lighthouse" as its label and, with partStatesSave, also
// the pixel size and a creator tool, which a reader takes from the part.
inline SplitXmp mergedPastALimit(MergedExcess excess, bool partStatesSave)
{
    const auto halfOf = [&](const char *prefix) {
        QByteArray half;
        for (int n = 0; n < (excess == MergedExcess::Namespaces ? 990 : 1990); ++n) {
            const QByteArray name = prefix + QByteArray::number(n);
            if (excess == MergedExcess::Namespaces)
                half += " xmlns:" + name + "=\"http://ns.example.com/" + name + "/\" " + name + ":p=\"1\"";
            else
                half += " crs:" + name + "=\"0\"";
        }
        return half;
    };
    const QByteArray crs = excess == MergedExcess::Fields
                               ? QByteArray(" xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\"")
                               : QByteArray();
    SplitXmp xmp;
    xmp.part = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
               "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"" +
               crs + halfOf("e") + " xmp:Label=\"lighthouse\"";
    if (partStatesSave)
        xmp.part += " xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" exif:PixelXDimension=\"64\" "
                    "exif:PixelYDimension=\"48\" xmp:CreatorTool=\"Editor 1.0\"";
    xmp.part += "/></rdf:RDF></x:xmpmeta>";
    xmp.standard = standardXmpNaming(xmp.part, crs + halfOf("s") +
                                                   " exif:PixelXDimension=\"64\" exif:PixelYDimension=\"48\"");
    return xmp;
}

// A photo of 64 x 48 pixels holding xmp, the part in pieces of at most
// share bytes.
inline bool writeSplitXmpJpeg(const QString &path, const SplitXmp &xmp, int share = 65458)
{
    JpegRecipe recipe;
    recipe.xmp = xmp.standard;
    recipe.app1 = extendedXmpMarkers(xmp.part, md5Guid(xmp.part), share);
    return writeJpeg(path, recipe);
}

// A stand-in colour profile: the bytes only have to travel unchanged.
inline QByteArray fakeProfile(int size = 600)
{
    QByteArray p(size, '\0');
    for (int i = 0; i < size; ++i)
        p[i] = char((i * 31 + 7) & 0xFF);
    std::memcpy(p.data() + 36, "acsp", 4);
    return p;
}

inline QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A setting document with the given parameters (four-character key, value
// as the file's text), written as it stands: values no writer of the
// program would produce included.
inline QByteArray settingDocument(const QList<QPair<QByteArray, QByteArray>> &values)
{
    QByteArray text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<setting set=\"Ampliro 3\" filter=\"Ampliro\" bfxml_version=\"1\">\n"
                      "    <languages>\n"
                      "        <lang locale=\"en_US\" name=\"Test\" category=\"Size\" desc=\"\"/>\n"
                      "    </languages>\n"
                      "    <parameters>\n";
    for (const auto &value : values) {
        const QByteArray &k = value.first;
        const quint32 key = quint32(quint8(k[0])) << 24 | quint32(quint8(k[1])) << 16 |
                            quint32(quint8(k[2])) << 8 | quint32(quint8(k[3]));
        text += "        <param keyid=\"" + QByteArray::number(qint32(key)) + "\">" + value.second + "</param>\n";
    }
    return text + "    </parameters>\n</setting>\n";
}

// The message of the ImageIOException that f throws; "(no exception)" or
// "(other exception)" otherwise.
template <typename F>
QString failureOf(F &&f)
{
    try {
        f();
    } catch (const ImageIOException &e) {
        return e.message();
    } catch (...) {
        return QStringLiteral("(other exception)");
    }
    return QStringLiteral("(no exception)");
}

inline QString exiftoolPath()
{
    return QStandardPaths::findExecutable(QStringLiteral("exiftool"));
}

// exiftool's output for the arguments, or an empty string.
inline QString exiftool(const QStringList &arguments)
{
    QProcess p;
    p.start(exiftoolPath(), arguments);
    if (!p.waitForFinished(patient(30000)))
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// One tag's value printed alone (-s -s -s), numeric (-n).
inline QString exifValue(const QString &path, const QString &tag)
{
    return exiftool({QStringLiteral("-s"), QStringLiteral("-s"), QStringLiteral("-s"),
                     QStringLiteral("-n"), QStringLiteral("-") + tag, path});
}

} // namespace fixtures
