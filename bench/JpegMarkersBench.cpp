// What a JPEG's markers cost a load and a save through ImageIO, as a run
// without a window does: a 64 x 48 photo with as many empty APP9 markers as
// the argument says (all of them carried into the saved file), and one
// whose extended XMP part is cut into pieces of 200 bytes, as many as the
// argument says. The time grows with the count, as the complexity row
// says; before, libjpeg's list of saved markers, walked to its end for
// each marker it kept, made it grow with its square (100,000 markers: a
// quarter of an hour to load and save on a loaded machine).
#include "tests/app/ImageFileFixtures.h"

#include "app/ImageIO.h"
#include "params/FilterParameters.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <jpeglib.h>

namespace {

void loadSave(benchmark::State &state, const QString &in, const QString &out)
{
    for (auto _ : state) {
        ImageIO io;
        io.load(in);
        io.save(in, out, FilterParameters(), io.image, 0.9f);
    }
    state.SetComplexityN(state.range(0));
}

void jpegEmptyMarkers(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.jpg"));
    fixtures::JpegRecipe recipe;
    recipe.markers.fill(qMakePair(int(JPEG_APP0 + 9), QByteArray()), int(state.range(0)));
    if (!fixtures::writeJpeg(in, recipe)) {
        state.SkipWithError("the photo could not be written");
        return;
    }
    loadSave(state, in, dir.filePath(QStringLiteral("out.jpg")));
}

void jpegExtendedXmpPieces(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.jpg"));
    constexpr int share = 200;
    fixtures::SplitXmp xmp;
    xmp.part = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
               "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
               "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" dc:source=\"";
    xmp.part += QByteArray(int(state.range(0)) * share - xmp.part.size() - 64, 'v');
    xmp.part += "\"/></rdf:RDF></x:xmpmeta>";
    xmp.standard = fixtures::standardXmpNaming(xmp.part, " exif:PixelXDimension=\"64\"");
    if (!fixtures::writeSplitXmpJpeg(in, xmp, share)) {
        state.SkipWithError("the photo could not be written");
        return;
    }
    loadSave(state, in, dir.filePath(QStringLiteral("out.jpg")));
}

} // namespace

BENCHMARK(jpegEmptyMarkers)
    ->RangeMultiplier(2)
    ->Range(25000, 200000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(jpegExtendedXmpPieces)
    ->RangeMultiplier(2)
    ->Range(10000, 80000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);
