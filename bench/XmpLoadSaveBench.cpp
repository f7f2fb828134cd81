// What a photo's XMP packet costs a load and a save at the worst the limits
// let in (DecodeLimits): a 64 x 48 TIFF holding the packet, or a JPEG
// holding it as the extended part of a standard packet that names it
// ("_jpeg": the name alone, as a save writes it; "_merged": the name and a
// title, which the load merges with the part), is loaded and saved with
// ImageIO, as a run without a window does. Each iteration runs in
// a process of its own, so that the counters give that load and save alone:
// its processor seconds (cpu_s, also the iteration's time) and its peak
// memory (peak_MB, the process's whole resident set, the benchmark's own
// included). The other counters say how near the packet is to each limit.
// The README promises a few seconds and a few hundred MB.
//
// The packets: "fields", 50 elements of 2,000 attributes (the look-ups of
// the most fields the limits allow, each among as many others as allowed);
// "parts", a list of 250,000 items, 500,000 elements and texts; "deep", the
// same list nested 100 levels deep; "all", every limit approached at once:
// 100 levels, 1,000 namespaces, 100,000 attributes in elements of 2,000,
// 500,000 parts and nearly 16 MB; "names", "default" and "rebound", 50
// structs each holding 1,992 elements of other namespaces than RDF's named
// li and Description (n5:li; li in a default namespace; rdf:li with rdf
// bound to another namespace), which the library takes for fields. Before
// the limit of fields in all, 240 elements of 1,990 attributes were let in
// and took 14 to 20 s and 520 MB, and "all" with 480,000 attributes 19 s
// and 580 MB; while such names were taken for RDF's, 249 structs of "names"
// were let in and took 8 to 10.5 s and 260 MB.
#include "tests/app/ImageFileFixtures.h"

#include "app/DecodeLimits.h"
#include "app/ImageIO.h"
#include "app/XmpShape.h"
#include "params/FilterParameters.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Shape
{
    // Structs around the rest, each a level.
    int structs = 0;
    // Namespaces declared beside the packet's own three; the wide elements'
    // attributes take turns among them.
    int namespaces = 0;
    // Attributes of elements 2,000 wide (the last one less).
    int attributes = 0;
    // Items of a list, and the bytes of each item's text.
    int items = 0;
    int itemBytes = 1;
    // Structs of elements named as RDF's structure is, and how they are.
    int lookalikeStructs = 0;
    fixtures::RdfLookalike lookalike = fixtures::RdfLookalike::Prefixed;
};

QByteArray packetOf(const Shape &shape)
{
    if (shape.lookalikeStructs > 0)
        return fixtures::lookalikeXmpPacket(shape.lookalikeStructs, 996, shape.lookalike);
    QByteArray packet("<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                      "<rdf:Description rdf:about=\"\" xmlns:t=\"http://ns.example.com/worst/1.0/\"");
    for (int n = 0; n < shape.namespaces; ++n)
        packet += " xmlns:n" + QByteArray::number(n) + "=\"http://ns.example.com/n" + QByteArray::number(n) + "/\"";
    packet += ">";
    for (int i = 0; i < shape.structs; ++i)
        packet += "<t:s rdf:parseType=\"Resource\">";
    if (shape.attributes > 0) {
        packet += "<t:wide><rdf:Bag>";
        for (int e = 0; e * 2000 < shape.attributes; ++e) {
            packet += "<rdf:li><rdf:Description";
            for (int a = 0; a < 2000 && e * 2000 + a < shape.attributes; ++a) {
                const QByteArray prefix =
                    shape.namespaces > 0 ? "n" + QByteArray::number(a % shape.namespaces) : QByteArray("t");
                packet += " " + prefix + ":p" + QByteArray::number(a) + "=\"" + QByteArray::number(e) + "\"";
            }
            packet += "/></rdf:li>";
        }
        packet += "</rdf:Bag></t:wide>";
    }
    if (shape.items > 0) {
        const QByteArray text(shape.itemBytes, 'v');
        packet += "<t:list><rdf:Seq>";
        for (int i = 0; i < shape.items; ++i)
            packet += "<rdf:li>" + text + "</rdf:li>";
        packet += "</rdf:Seq></t:list>";
    }
    for (int i = 0; i < shape.structs; ++i)
        packet += "</t:s>";
    packet += "</rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";
    return packet;
}

double seconds(const timeval &t)
{
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

enum class Container { Tiff, Jpeg, JpegMerged };

// A JPEG of 64 x 48 pixels whose standard packet names an extended part
// holding packet, and states a title when merged.
bool writeExtendedJpeg(const QString &path, const QByteArray &packet, bool merged)
{
    const QByteArray guid = fixtures::md5Guid(packet);
    fixtures::JpegRecipe recipe;
    recipe.xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                 "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
                 "xmlns:xmpNote=\"http://ns.adobe.com/xmp/note/\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
                 "xmpNote:HasExtendedXMP=\"" +
                 guid + "\">" + (merged ? "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">harbour</rdf:li></rdf:Alt></dc:title>" : "") +
                 "</rdf:Description></rdf:RDF></x:xmpmeta>";
    recipe.app1 = fixtures::extendedXmpMarkers(packet, guid);
    return fixtures::writeJpeg(path, recipe);
}

void xmpLoadSave(benchmark::State &state, const Shape &shape, Container container)
{
    const bool jpeg = container != Container::Tiff;
    QTemporaryDir dir;
    const QString suffix = jpeg ? QStringLiteral(".jpg") : QStringLiteral(".tif");
    const QString in = dir.filePath(QStringLiteral("in") + suffix);
    const QString out = dir.filePath(QStringLiteral("out") + suffix);
    {
        fixtures::TiffRecipe recipe;
        recipe.width = 64;
        recipe.height = 48;
        recipe.xmp = packetOf(shape);
        XmpShape measured;
        const XmpShape::Excess excess = XmpShape::measure(recipe.xmp, DecodeLimits::xmpLimits(), measured);
        if (excess != XmpShape::Excess::None || !DecodeLimits::xmpWithinLimits(recipe.xmp)) {
            static const std::string passed[] = {"none", "bytes", "depth", "parts", "width", "fields", "namespaces"};
            state.SkipWithError(("the packet passes the limit of " + passed[int(excess)]).c_str());
            return;
        }
        state.counters["packet_MB"] = double(measured.bytes) / (1 << 20);
        state.counters["depth"] = double(measured.depth);
        state.counters["parts"] = double(measured.parts);
        state.counters["fields"] = double(measured.fields);
        state.counters["namespaces"] = double(measured.namespaces);
        if (jpeg ? !writeExtendedJpeg(in, recipe.xmp, container == Container::JpegMerged) : !fixtures::writeTiff(in, recipe)) {
            state.SkipWithError("the photo could not be written");
            return;
        }
    }
    double cpu = 0.0;
    double peak = 0.0;
    for (auto _ : state) {
        const pid_t child = ::fork();
        if (child == 0) {
            int code = 1;
            try {
                ImageIO io;
                io.load(in);
                io.save(in, out, FilterParameters(), io.image, 0.9f);
                code = 0;
            } catch (...) {
                code = 2;
            }
            ::_exit(code);
        }
        int status = 0;
        rusage usage{};
        if (child < 0 || ::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            state.SkipWithError("the load and save failed");
            return;
        }
        const double used = seconds(usage.ru_utime) + seconds(usage.ru_stime);
        state.SetIterationTime(used);
        cpu += used;
        peak = std::max(peak, double(usage.ru_maxrss) / 1024.0);
    }
    state.counters["cpu_s"] = cpu / double(state.iterations());
    state.counters["peak_MB"] = peak;
}

Shape fields()
{
    Shape s;
    s.attributes = 99996;
    return s;
}

Shape parts()
{
    Shape s;
    s.items = 249990;
    return s;
}

Shape deep()
{
    Shape s;
    s.structs = 94;
    s.items = 249896;
    return s;
}

Shape all()
{
    Shape s;
    s.structs = 93;
    s.namespaces = 997;
    s.attributes = 99808;
    s.items = 199000;
    s.itemBytes = 59;
    return s;
}

Shape names(fixtures::RdfLookalike lookalike)
{
    Shape s;
    s.lookalikeStructs = 50;
    s.lookalike = lookalike;
    return s;
}

} // namespace

// Each packet in a TIFF, and in a JPEG's extended part.
#define XMP_LOAD_SAVE_IN(name, shape, container)                                                                      \
    BENCHMARK_CAPTURE(xmpLoadSave, name, shape, container)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond)
#define XMP_LOAD_SAVE(name, shape)                                                                                     \
    XMP_LOAD_SAVE_IN(name, shape, Container::Tiff);                                                                    \
    XMP_LOAD_SAVE_IN(name##_jpeg, shape, Container::Jpeg);                                                             \
    XMP_LOAD_SAVE_IN(name##_merged, shape, Container::JpegMerged)

XMP_LOAD_SAVE(fields, fields());
XMP_LOAD_SAVE(parts, parts());
XMP_LOAD_SAVE(deep, deep());
XMP_LOAD_SAVE(all, all());
XMP_LOAD_SAVE(names, names(fixtures::RdfLookalike::Prefixed));
XMP_LOAD_SAVE(default, names(fixtures::RdfLookalike::DefaultNamespace));
XMP_LOAD_SAVE(rebound, names(fixtures::RdfLookalike::PrefixRebound));
