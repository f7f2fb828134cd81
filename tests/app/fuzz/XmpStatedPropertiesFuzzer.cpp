// libFuzzer's coverage-guided run of the scan of an XMP packet's stated
// properties and of their cut: the first byte chooses the names scanned for
// and those cut, the rest is the packet; the promises of XmpCutChecks hold
// for every input. Built with -DAMPLIRO_FUZZERS=ON by clang (see
// tests/CMakeLists.txt); run from the source folder with its pieces of XMP:
//   build/bin/fuzz_xmp_stated_properties -dict=tests/app/fuzz/xmp.dict corpus/
#include "XmpCutChecks.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace {

const xmpcut::Name names[] = {
    {"http://ns.adobe.com/xap/1.0/", "CreatorTool"},
    {"http://ns.adobe.com/tiff/1.0/", "Orientation"},
    {"http://ns.adobe.com/exif/1.0/", "PixelXDimension"},
    {"http://ns.adobe.com/xmp/note/", "HasExtendedXMP"},
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, std::size_t size)
{
    if (size < 1 || size > 1 << 20)
        return 0;
    // Bit n: the name is scanned for; bit n + 4 as well: it is cut. None
    // scanned: all, and all cut.
    std::vector<xmpcut::Name> scanned, cut;
    for (int n = 0; n < 4; ++n)
        if (data[0] & (1u << n)) {
            scanned.push_back(names[n]);
            if (data[0] & (16u << n))
                cut.push_back(names[n]);
        }
    if (scanned.empty())
        scanned = cut = std::vector<xmpcut::Name>(std::begin(names), std::end(names));
    const QByteArray packet(reinterpret_cast<const char *>(data + 1), int(size - 1));
    const std::string broken = xmpcut::brokenPromise(packet, scanned, cut);
    if (!broken.empty()) {
        std::fprintf(stderr, "%s\n", broken.c_str());
        std::abort();
    }
    return 0;
}
