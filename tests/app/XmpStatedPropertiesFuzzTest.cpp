// Random packets made from a few seeds by seeded mutations (pieces of XMP
// and of tags inserted, units dropped, doubled, changed, bytes flipped),
// each scanned and cut: the promises of XmpCutChecks hold for every one.
// AMPLIRO_XMP_FUZZ_SEED and AMPLIRO_XMP_FUZZ_RUNS choose another run; a
// failure names its seed and run, and prints the packet.
#include "XmpCutChecks.h"

#include "ImageFileFixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using xmpcut::Name;

const Name creatorTool{"http://ns.adobe.com/xap/1.0/", "CreatorTool"};
const Name orientation{"http://ns.adobe.com/tiff/1.0/", "Orientation"};
const Name width{"http://ns.adobe.com/exif/1.0/", "PixelXDimension"};
const Name partName{"http://ns.adobe.com/xmp/note/", "HasExtendedXMP"};
const std::vector<Name> allNames{creatorTool, orientation, width, partName};

const QByteArray head = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">";
const QByteArray tail = "</rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";
const QByteArray description = "<rdf:Description rdf:about=\"\" xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" "
                               "xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" "
                               "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmlns:t=\"http://ns.example.com/t/\"";

struct Seed
{
    QByteArray packet;
    // Bytes a unit takes, most significant first where bigEndian.
    int width;
    bool bigEndian;
};

// Packets of the shapes photos and editors give, and of the shapes that
// nest, in each form readers read.
std::vector<Seed> seeds()
{
    const std::vector<QByteArray> eightBit{
        head + description +
            "><tiff:Orientation><rdf:RDF><rdf:Description tiff:Orientation=\"3\"/></rdf:RDF></tiff:Orientation>"
            "<exif:PixelXDimension>64</exif:PixelXDimension><xmp:CreatorTool>OldCam</xmp:CreatorTool>"
            "</rdf:Description>" +
            tail,
        head + description +
            " xmp:CreatorTool=\"A\" tiff:Orientation='6'><xmp:Rating>1</xmp:Rating><xmp:Rating>2</xmp:Rating>"
            "<t:label>harbour</t:label></rdf:Description>" +
            tail,
        head + description +
            " xmlns:xmpMM=\"http://ns.adobe.com/xap/1.0/mm/\"><xmpMM:Pantry><rdf:Bag><rdf:li><rdf:Description "
            "tiff:Orientation=\"3\" exif:PixelXDimension=\"64\"/></rdf:li></rdf:Bag></xmpMM:Pantry></rdf:Description>" +
            tail,
        "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><tiff:Orientation "
        "xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\"><rdf:RDF "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">" +
            description + " tiff:Orientation=\"3\"><xmp:CreatorTool>X</xmp:CreatorTool></rdf:Description></rdf:RDF>"
                          "</tiff:Orientation></x:xmpmeta><?xpacket end=\"w\"?>",
        head + description +
            "><rdf:Description xmp:CreatorTool=\"B\"/><rdf:Bag><rdf:li tiff:Orientation=\"3\"/></rdf:Bag><t:s "
            "rdf:parseType=\"Resource\"><xmp:CreatorTool>C</xmp:CreatorTool></t:s><!-- "
            "<xmp:CreatorTool>D</xmp:CreatorTool> --><t:n><![CDATA[<xmp:CreatorTool>E</xmp:CreatorTool>]]></t:n>"
            "</rdf:Description>" +
            tail,
        "<!DOCTYPE x:xmpmeta [<!ENTITY a \"<\">]>" + head +
            "<rdf:Description&#x20;xmp:CreatorTool=\"A\" rdf:about=\"\"\x01tiff:Orientation=\"6\" "
            "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"/>" +
            tail,
        head + description +
            " xmlns:xmpNote=\"http://ns.adobe.com/xmp/note/\" "
            "xmpNote:HasExtendedXMP=\"3C8D5A1B9E0F47A2B6C4D8E1F2A3B4C5\"><xmpNote:HasExtendedXMP> x "
            "</xmpNote:HasExtendedXMP></rdf:Description>" +
            tail,
        head + "<rdf:Description tiff:Orientation=\"6\" tiff:Orientation=\"6\"t:note=\" tiff:Orientation=\" " +
            description.mid(16) + "/>" + tail,
    };
    std::vector<Seed> all;
    for (const QByteArray &packet : eightBit) {
        all.push_back({packet, 1, false});
        all.push_back({fixtures::utf16(packet, false, false), 2, false});
        all.push_back({fixtures::utf16(packet, true, true), 2, true});
        all.push_back({fixtures::utf32(packet, false, true), 4, false});
    }
    return all;
}

// Pieces of XMP and of tags that make places nest, join or end.
const char *const pieces[] = {
    "<", ">", "\"", "'", "/", "=", " ", "</", "/>", "<rdf:RDF>", "</rdf:RDF>", "<rdf:Description ",
    "</rdf:Description>",
    "tiff:Orientation=\"3\"", "<tiff:Orientation>", "</tiff:Orientation>", "<xmp:CreatorTool>", "</xmp:CreatorTool>",
    "xmp:CreatorTool=\"A\"", "&#x20;", "&#x9;", "<!--", "-->", "<![CDATA[", "]]>", "<?", "?>", "<!DOCTYPE x [", "]>",
    "xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\"", "xmlns=\"http://ns.adobe.com/tiff/1.0/\"", "<x:xmpmeta>",
    "</x:xmpmeta>", "<rdf:Bag>", "<rdf:li>", "</rdf:li>", "rdf:parseType=\"Resource\"", "exif:PixelXDimension=\"64\"",
    "<exif:PixelXDimension>", "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"", "&quot;", "\x01", "\x81",
};

class Mutator
{
public:
    explicit Mutator(unsigned seed) : m_random(seed) {}

    int below(int n) { return n <= 1 ? 0 : int(m_random() % unsigned(n)); }

    // packet changed one to eight times, in units of width bytes (most
    // significant first where bigEndian), or byte by byte now and then.
    QByteArray mutate(QByteArray packet, int width, bool bigEndian)
    {
        for (int changes = 1 + below(8); changes > 0; --changes) {
            const int units = packet.size() / width;
            const int at = below(units + 1) * width;
            switch (below(6)) {
            case 0:
            case 1:
                packet.insert(at, spelt(pieces[below(int(sizeof pieces / sizeof *pieces))], width, bigEndian));
                break;
            case 2:
                packet.remove(at, below(16) * width);
                break;
            case 3:
                packet.insert(at, packet.mid(below(units + 1) * width, below(64) * width));
                break;
            case 4:
                if (at < packet.size())
                    packet.replace(at, width, spelt(QByteArray(1, char(32 + below(95))), width, bigEndian));
                break;
            default:
                if (!packet.isEmpty())
                    packet[below(packet.size())] = char(below(256));
            }
        }
        return packet;
    }

    // A choice among names: those scanned for, and of them those to cut.
    void choose(std::vector<Name> &scanned, std::vector<Name> &cut)
    {
        scanned.clear();
        cut.clear();
        for (const Name &name : allNames)
            if (below(4) != 0) {
                scanned.push_back(name);
                if (below(3) != 0)
                    cut.push_back(name);
            }
    }

private:
    static QByteArray spelt(const QByteArray &text, int width, bool bigEndian)
    {
        QByteArray out;
        for (const char c : text) {
            QByteArray unit(width, '\0');
            unit[bigEndian ? width - 1 : 0] = c;
            out += unit;
        }
        return out;
    }

    std::mt19937 m_random;
};

unsigned fromEnvironment(const char *name, unsigned otherwise)
{
    const char *value = std::getenv(name);
    return value && *value ? unsigned(std::strtoul(value, nullptr, 10)) : otherwise;
}

// The packet with every byte that is no printable ASCII as \xNN.
std::string printed(const QByteArray &packet)
{
    std::string text;
    for (const char c : packet) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7F && b != '\\') {
            text += c;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", b);
            text += escaped;
        }
    }
    return text;
}

} // namespace

TEST(XmpCutOfRandomPackets, KeepsItsPromises)
{
    const unsigned seed = fromEnvironment("AMPLIRO_XMP_FUZZ_SEED", 20261218u);
    const unsigned runs = fromEnvironment("AMPLIRO_XMP_FUZZ_RUNS", 20000u);
    const std::vector<Seed> from = seeds();
    Mutator mutator(seed);
    std::vector<Name> scanned, cut;
    for (unsigned run = 0; run < runs; ++run) {
        const Seed &original = from[std::size_t(mutator.below(int(from.size())))];
        const QByteArray packet = mutator.mutate(original.packet, original.width, original.bigEndian);
        mutator.choose(scanned, cut);
        const std::string broken = xmpcut::brokenPromise(packet, scanned, cut);
        ASSERT_EQ(broken, std::string()) << "seed " << seed << ", run " << run << ", packet: " << printed(packet);
    }
}
