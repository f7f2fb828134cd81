// The texture blend of an enlarged band: a conventional cubic resampling of
// the source laid over the mesh enlargement where the source is textured,
// since the mesh renders fine texture as flat facets.
#include "engine/pipeline/ResizeRenderStageTask.h"

#include "engine/kernels/AbortTester.h"
#include "image/SampleMath.h"

#include <cstdint>
#include <mutex>

namespace {

// Filled by fillBlendTable through textureBlendTable(). The 8-bit blendStraightWithAlpha reads the
// array directly, so textureBlendTable() must have returned before it runs.
TextureBlendEntry blendTable[256 * 256];
std::once_flag blendTableOnce;

void fillBlendTable()
{
    for (int V = 0; V < 256; ++V) {
        for (int k = 0; k < 256; ++k) {
            // Example: V = 128 over k = 100 gives 100 * 127 / 255 = 49 and an alpha of 177. The
            // sum stays within 255, since dw is at most 255 - V, so the narrowing casts lose
            // nothing.
            const int dw = k * (255 - V) / 255;
            blendTable[V * 256 + k] = {static_cast<unsigned char>(dw), static_cast<unsigned char>(V + dw)};
        }
    }
}

// The layer's opacity from the resampled mask m and, when the source has
// alpha, the layer's own alpha a.
inline int layerOpacity(unsigned char m, unsigned char a)
{
    // The fraction is cut off, not rounded: m = 128 with a = 200 gives 100.39, stored as 100. A
    // mask of 255 passes a through unchanged.
    const int v = int(float(m) / 255.0f * float(a));
    return clampTo8Bit(v);
}

inline int layerOpacity(unsigned short m, unsigned short a)
{
    // Full scale is 32768 here, not 65535, so a half mask of 16384 over an alpha of 32768 gives
    // 16384.
    const int v = int(float(m) * (1.0f / 32768.0f) * float(a));
    return clampTo16BitScale(v);
}

// Packed 8-bit RGB under a packed RGBA layer whose opacity is the mask m:
// the general step below for every pixel, which leaves an opacity of 0
// and gives an opacity of 255 the layer's colour exactly, so that the
// pixels need no branches and the compiler vectorises the row, built for
// AVX2 and for the baseline processor.
__attribute__((target_clones("avx2", "default"))) void blendPackedRgbRow(unsigned char *w, const unsigned char *l,
                                                                        const unsigned char *m, int n)
{
    for (int x = 0; x < n; ++x, w += 3, l += 4) {
        const int V = m[x];
        // The signed division truncates towards zero, so the step never goes past the layer's
        // sample and needs no clamp. From 10 towards 200 at V = 128 the step is 190 * 128 / 255 =
        // 95, giving 105.
        for (int c = 0; c < 3; ++c)
            w[c] = static_cast<unsigned char>(int(w[c]) + (int(l[c]) - int(w[c])) * V / 255);
    }
}

// Straight colour with alpha, top alpha V strictly between 0 and full.
inline void blendStraightWithAlpha(unsigned char *w, const unsigned char *l, int n, int wa, int V)
{
    // wa is the alpha's offset from the first colour sample, not from the start of the pixel, so
    // it is negative where alpha comes first. As V is above 0, e.alpha is too and the division
    // below is defined. With V = 128 over alpha 100, the weights 49 and 128 over 177 take 10 under
    // 200 to 147.
    const TextureBlendEntry e = blendTable[V * 256 + w[wa]];
    for (int c = 0; c < n; ++c)
        w[c] = static_cast<unsigned char>((int(e.remainingWeight) * w[c] + int(l[c]) * V) / int(e.alpha));
    w[wa] = e.alpha;
}

// The 16-bit form takes the whole range of V, both ends included. V = 0 leaves dw = k and so gives
// the old colour and alpha back; V = 32768 leaves dw = 0 and gives the layer's colour at full
// alpha.
inline void blendStraightWithAlpha(unsigned short *w, const unsigned short *l, int n, int wa, int V)
{
    const std::int64_t k = w[wa];
    const std::int64_t dw = k * (32768 - V) / 32768;
    // Zero only when both alphas are zero. The colour then has no weight to divide by and is left
    // as it was.
    const std::int64_t a = dw + V;
    if (a > 0)
        for (int c = 0; c < n; ++c)
            w[c] = static_cast<unsigned short>(clampTo16BitScale(int((dw * w[c] + std::int64_t(l[c]) * V) / a)));
    w[wa] = static_cast<unsigned short>(clampTo16BitScale(int(a)));
}

} // namespace

const TextureBlendEntry *textureBlendTable()
{
    std::call_once(blendTableOnce, fillBlendTable);
    return blendTable;
}

template <typename T>
boost::shared_ptr<const Image<T>> ResizeRenderStageTask<T>::textureLayerSource(const Image<T> &source,
                                                                               const AbortTester &A)
{
    constexpr int full = SampleTraits<T>::maxValue;
    const PixelLayout &sl = source.layout;
    // The layer always has an alpha channel, as blendTextureLayer stores its opacity there. It
    // goes last when the source has none, which gives RGB sources the RGBA order that the packed
    // row blend expects.
    const PixelLayout layerLayout(sl.colourMode, sl.colourChannels, true, sl.straightAlpha,
                                  sl.hasAlpha ? sl.alphaLast : 1);
    const int n = sl.colourChannels;
    boost::shared_ptr<Image<T>> layer(new Image<T>(layerLayout, source.bounds()));
    Image<T> &textureSource = *layer;
    const Rect b = source.bounds();
    const int sc = sl.colourOffset();
    const int sa = sl.alphaIndex();
    const int dc = layerLayout.colourOffset();
    const int da = layerLayout.alphaIndex();
    for (int y = b.top; y < b.bottom; ++y) {
        A.testAbort();
        const T *s = source.row(y);
        T *d = textureSource.row(y);
        for (int x = b.left; x < b.right; ++x, s += source.pixelStride, d += textureSource.pixelStride) {
            for (int c = 0; c < n; ++c)
                d[dc + c] = s[sc + c];
            d[da] = sl.hasAlpha ? s[sa] : T(full);
        }
    }
    return layer;
}

template <typename T>
void ResizeRenderStageTask<T>::blendTexture(Image<T> &work, const Image<T> &source, const SingleChannelImage<T> &mask,
                                            const Rect &crop, const Rect &out, const AbortTester &A)
{
    // The layer's own layout always reports alpha, so the source's layout is passed along to tell
    // whether that alpha came from the source or was filled in.
    const boost::shared_ptr<const Image<T>> layerSource = textureLayerSource(source, A);
    blendTextureLayer(work, *layerSource, source.layout, mask, crop, out, A);
}

// Resamples mask and layer to the band, turns the layer's alpha into its opacity, then blends by
// the work image's alpha state: premultiplied, straight or none. The work image is written in
// place, row by row, with a cancel test before each row.
template <typename T>
void ResizeRenderStageTask<T>::blendTextureLayer(Image<T> &work, const Image<T> &textureSource,
                                                 const PixelLayout &sl, const SingleChannelImage<T> &mask,
                                                 const Rect &crop, const Rect &out, const AbortTester &A)
{
    constexpr int full = SampleTraits<T>::maxValue;
    constexpr bool eightBit = sizeof(T) == 1;
    if (eightBit)
        textureBlendTable();

    const PixelLayout &layerLayout = textureSource.layout;
    const int n = sl.colourChannels;
    const Rect wb = work.bounds();
    // Mask and layer use the same crop, out and filter argument, so each opacity falls on the
    // texture pixel it belongs to.
    SingleChannelImage<T> resampledMask(wb);
    resampledMask.resample(mask, crop, out, 2);
    Image<T> layer(layerLayout, wb);
    layer.resample(textureSource, crop, out, 2);

    const int la = layerLayout.alphaIndex();
    const int lc = layerLayout.colourOffset();
    // Must be a compile-time test: blendPackedRgbRow takes only 8-bit pointers, so the 16-bit
    // instantiation would not compile with a plain if.
    if constexpr (eightBit) {
        const PixelLayout &wl = work.layout;
        if (!sl.hasAlpha && !wl.hasAlpha && n == 3 && wl.colourChannels == 3 && work.pixelStride == 3 &&
            wl.colourOffset() == 0 && layer.pixelStride == 4 && lc == 0 && resampledMask.pixelStride == 1) {
            // The mask is the layer's opacity as it is: read straight from it.
            for (int y = wb.top; y < wb.bottom; ++y) {
                A.testAbort();
                blendPackedRgbRow(work.row(y), layer.row(y), resampledMask.row(y), wb.width());
            }
            return;
        }
    }
    // From here on the layer's alpha holds the final opacity, and the loops below read only that,
    // not the mask.
    for (int y = wb.top; y < wb.bottom; ++y) {
        A.testAbort();
        T *l = layer.row(y);
        const T *m = resampledMask.row(y);
        for (int x = wb.left; x < wb.right; ++x, l += layer.pixelStride, ++m)
            l[la] = sl.hasAlpha ? T(layerOpacity(*m, l[la])) : *m;
    }

    const PixelLayout &wl = work.layout;
    // Where the channel counts differ, only the shared ones are blended; further colour channels
    // of the work image keep their samples.
    const int wn = std::min(wl.colourChannels, n);
    const int wc = wl.colourOffset();
    const int wa = wl.alphaIndex();

    if (wl.hasAlpha && !wl.straightAlpha) {
        // Premultiplied: the layer too, then source-over on every sample.
        if (layer.layout.straightAlpha)
            layer.premultiplyAlpha();
        // Colour and alpha follow the same formula, with no division by alpha. For 8 bits, a layer
        // sample of 60 at V = 128 over 100 gives 60 + 100 - 50 = 110.
        for (int y = wb.top; y < wb.bottom; ++y) {
            A.testAbort();
            T *w = work.row(y);
            const T *l = layer.row(y);
            for (int x = wb.left; x < wb.right; ++x, w += work.pixelStride, l += layer.pixelStride) {
                const int V = l[la];
                for (int c = 0; c < wn; ++c)
                    w[wc + c] = T(SampleTraits<T>::clamp(int(l[lc + c]) + int(w[wc + c]) - int(w[wc + c]) * V / full));
                w[wa] = T(SampleTraits<T>::clamp(int(l[la]) + int(w[wa]) - int(w[wa]) * V / full));
            }
        }
        return;
    }

    for (int y = wb.top; y < wb.bottom; ++y) {
        A.testAbort();
        T *w = work.row(y);
        const T *l = layer.row(y);
        for (int x = wb.left; x < wb.right; ++x, w += work.pixelStride, l += layer.pixelStride) {
            const int V = l[la];
            if (wl.hasAlpha) {
                if (eightBit) {
                    // The table form is kept to opacities strictly between the ends: V = 0 over an
                    // alpha of 0 would make it divide by zero. At V = 0 the pixel is left alone,
                    // alpha included.
                    if (V == full) {
                        for (int c = 0; c < wn; ++c)
                            w[wc + c] = l[lc + c];
                        w[wa] = T(full);
                    } else if (V > 0) {
                        blendStraightWithAlpha(w + wc, l + lc, wn, wa - wc, V);
                    }
                } else {
                    blendStraightWithAlpha(w + wc, l + lc, wn, wa - wc, V);
                }
            } else if (eightBit && V == full) {
                for (int c = 0; c < wn; ++c)
                    w[wc + c] = l[lc + c];
            } else if (!eightBit || V > 0) {
                // Plain interpolation for a work image without alpha. In 16 bits, 1000 under 3000
                // at V = 8192 moves by 2000 * 8192 / 32768 = 500 to 1500; V = 0 adds nothing and
                // full scale adds the whole difference, so no branch is needed.
                for (int c = 0; c < wn; ++c)
                    w[wc + c] = T(int(w[wc + c]) + (int(l[lc + c]) - int(w[wc + c])) * V / full);
            }
        }
    }
}

// The header declares both class instantiations extern and these bodies exist only here, so each
// sample type must be instantiated here for other files to link.
#define AMPLIRO_INSTANTIATE_TEXTURE_LAYER(T)                                                               \
    template boost::shared_ptr<const Image<T>> ResizeRenderStageTask<T>::textureLayerSource(const Image<T> &,     \
                                                                                           const AbortTester &); \
    template void ResizeRenderStageTask<T>::blendTextureLayer(Image<T> &, const Image<T> &, const PixelLayout &,  \
                                                              const SingleChannelImage<T> &, const Rect &,      \
                                                              const Rect &, const AbortTester &);
AMPLIRO_INSTANTIATE_TEXTURE_LAYER(unsigned char)
AMPLIRO_INSTANTIATE_TEXTURE_LAYER(unsigned short)

template void ResizeRenderStageTask<unsigned char>::blendTexture(Image<unsigned char> &, const Image<unsigned char> &,
                                                                 const SingleChannelImage<unsigned char> &,
                                                                 const Rect &, const Rect &, const AbortTester &);
template void ResizeRenderStageTask<unsigned short>::blendTexture(Image<unsigned short> &,
                                                                  const Image<unsigned short> &,
                                                                  const SingleChannelImage<unsigned short> &,
                                                                  const Rect &, const Rect &, const AbortTester &);
