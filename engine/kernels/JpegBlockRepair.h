// Softening of the steps a JPEG block grid leaves along its lines, before a
// tile's source is enlarged.
#pragma once

#include "engine/kernels/AbortTester.h"
#include "image/Image.h"
#include "image/ProgressUpdateSink.h"
#include "image/Rect.h"

// Moves two neighbouring samples towards each other by about the fraction w
// of their step when the step is at most stepLimit (a block artefact), else
// by about stepLimit * w (a real edge). The first sample is the left or
// upper one. Results are kept within the sample range.
template <typename T>
void reduceStep(T &a, T &b, int stepLimit, double w);

// Repairs every grid line of the image in place: vertical lines row by row
// (first half of the progress), then horizontal lines column by column. A
// grid line lies between columns x and x + 1 when (x - gridOrigin.x) mod
// blockSize equals phaseX (rows likewise), taken as a non-negative modulo so
// that lines left of or above the origin are found too. Does nothing below
// a blockiness of 1.5, full strength from 6. strength (repair amount / 100)
// is limited to 0..1. Pixels with alpha 0 next to a line keep that line as
// it is. Throws RenderAbortException at the start of a row or column when
// the render is cancelled. sink may be null.
template <typename T>
void repairJpegBlocks(float strength, float blockiness, Point gridOrigin, Image<T> &image, int phaseX,
                      int phaseY, int blockSize, const AbortTester &abortTester, ProgressUpdateSink *sink);

extern template void reduceStep(unsigned char &, unsigned char &, int, double);
extern template void reduceStep(unsigned short &, unsigned short &, int, double);
extern template void repairJpegBlocks(float, float, Point, Image<unsigned char> &, int, int, int,
                                      const AbortTester &, ProgressUpdateSink *);
extern template void repairJpegBlocks(float, float, Point, Image<unsigned short> &, int, int, int,
                                      const AbortTester &, ProgressUpdateSink *);
