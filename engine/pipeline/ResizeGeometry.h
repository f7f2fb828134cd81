// Geometry of the resize stage read from the parameter set: the crop, the
// scale factors, the tile and source margins, the output-sharpening radius
// and amount, and the source region an output rectangle needs.
#pragma once

#include "engine/pipeline/PipelineAnalysis.h"
#include "engine/pipeline/RenderStageContext.h"
#include "image/Rect.h"

class FilterParameters;

// The crop of the source in the source rectangle's pixels. Only outside the
// preview passes (render modes 1 and 2) and for the crop-and-resize retarget
// method; the box comes from the crop keys, or for scripted renders from the
// original and target sizes around the interest centre (fractions). Never
// less than one pixel wide or high.
Rect cropRectFromParameters(const FilterParameters &parameters, const Rect &sourceRect, int renderMode,
                            double interestX, double interestY);

// Output-sharpening radius of an output device type at 240 pixels per inch:
// 0 (none) and 1 (screen) 0.85, 2 inkjet matte 3.25, 3 luster 2.25, 4 glossy
// 1.75, any other type 1.0. Single precision, as the renderer uses it and the
// output sharpening control stores it.
float deviceSharpeningRadius(int device);

// Output-sharpening radius in pixels of an image rendered at 1/scale of full
// size, by the output-sharpening method; single precision.
float outputSharpeningRadius(const FilterParameters &parameters, float scale);

// Output-sharpening strength for the amount (0 low, 1 medium, 2 high) and
// method, divided by the inverse zoom.
float outputSharpeningAmount(int amount, int method, double inverseZoom);

// Extra source pixels around a band's mapped region: 4 with JPEG repair, 2
// with texture, 8 when enlarging, else 0 (the largest that applies).
int resizeSourceMargin(const FilterParameters &parameters, double sx, double sy);

// True when neither axis is enlarged and at least one is reduced.
bool isReduction(double sx, double sy);

// The output margin of one tile: at least 8 pixels, 4 sqrt(scale) for large
// enlargements, and at least the output-sharpening radius.
int resizeTileMargin(const FilterParameters &parameters, double sx, double sy);

struct ResizeScale
{
    double sx = 1.0;
    double sy = 1.0;
};

// Output size over crop size per axis, a crop side below 2 counting as 1.
ResizeScale resizeScaleFactors(const Rect &crop, const Rect &outputRect);

// The source rectangle (render scale, unclipped) needed to compute out,
// mapped centre to centre through the scale and grown by the tile margin,
// 2 pixels and the source margin. sourceRect and outputRect are those of the
// render context; the interest centre counts only once the analysis has run.
Rect resizeSourceRegion(const Rect &out, const Rect &sourceRect, const Rect &outputRect,
                        const FilterParameters &parameters, int renderMode, const PipelineAnalysis &analysis);

template <typename T>
Rect resizeSourceRegion(const Rect &out, const RenderStageContext<T> &context, const PipelineAnalysis &analysis);

extern template Rect resizeSourceRegion(const Rect &, const RenderStageContext<unsigned char> &,
                                        const PipelineAnalysis &);
extern template Rect resizeSourceRegion(const Rect &, const RenderStageContext<unsigned short> &,
                                        const PipelineAnalysis &);
