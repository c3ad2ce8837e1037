/*
 * Support for blurs that run as a cascade of passes with few taps: planning the passes, copying a
 * row with a gain, and preparing pixels for the vector rows. A caller first asks one of the fit
 * tests whether the vector path can read a world. It then has the pixels premultiplied in place or
 * during a copy, once per picture, since a second time would multiply alpha in again.
 */
#include "effects/blur/TapCascade.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>

#include "BackEnd/Blur/BlurPassPlan.h"
#include "effects/blur/TapLanes.h"
#include "effects/framework/RowRunner.h"
#include "XPlatform/Classes/XGWorld.h"

KIV_BEGIN_DEPTH
namespace kivblur {

// Splits span into ever finer steps and returns the number of passes written. A span of 90 over
// two 3-tap passes gives steps of 30 and 10. Passes beyond capacity are dropped.
int32_t PlanCascade(int32_t requested, float span, CascadePass* passes, int32_t capacity) {
    int32_t counts[6];
    PlanBlurPasses(requested, counts);
    float s = span;
    int32_t count = 0;
    for (int32_t g : {3, 4, 5, 2})
        for (int32_t k = 0; k < counts[g] && count < capacity; ++k) {
            s = s / float(g);
            passes[count++] = CascadePass{g, s};
        }
    return count;
}

void GainCopyRow(const Pixel* in, Pixel* out, int32_t width, float gain) {
    // Adding 0.5 before the cast rounds to nearest; alpha gets the gain as well.
    const auto g = [gain](Channel c) { return ClampChannel(int32_t(float(c) * gain + 0.5f)); };
    for (int32_t x = 0; x < width; ++x) out[x] = Pixel{g(in[x].b), g(in[x].g), g(in[x].r), g(in[x].a)};
}

bool TapLanesFit(const WorldSampler& sampler, int32_t width, int32_t height) {
    if (kIs16Bit || !KIV_HAVE_AVX2_PATH || !kivsimd::UsesAVX2(kivsimd::ActiveKernelPath())) return false;
    // The size test must come first, because the step below is measured between rows 0 and 1.
    if (width < 2 || height < 2 || sampler.GetWidth() < width || sampler.GetHeight() < height) return false;
    const ptrdiff_t step = reinterpret_cast<const uint8_t*>(sampler.Row(1)) - reinterpret_cast<const uint8_t*>(sampler.Row(0));
    // Gather indices (row times step plus column) stay 32-bit.
    return step % 4 == 0 && int64_t(std::llabs(step / 4)) * (int64_t(height) + 1) + width < int64_t(1) << 31;
}

bool PremultipliedSourceLanesFit(const XGWorld& source, const XGWorld& destination) {
    const int32_t width = std::min(source.GetWidth(), destination.GetWidth());
    const int32_t height = std::min(source.GetHeight(), destination.GetHeight());
    // The pixel checks stand before the sampler, so none is built on a world without pixels.
    return width >= 8 && source.HasPixels() && destination.HasPixels() &&
           TapLanesFit(WorldSampler(source, 0), width, height);
}

namespace {

void PremultiplyRowPlain(Pixel* row, int32_t from, int32_t width) {
    for (int32_t x = from; x < width; ++x) {
        Pixel& p = row[x];
        p = Pixel{Channel(pixel_detail::MulWhiteRounded(p.b, p.a)), Channel(pixel_detail::MulWhiteRounded(p.g, p.a)),
                  Channel(pixel_detail::MulWhiteRounded(p.r, p.a)), p.a};
    }
}

#if KIV_HAVE_AVX2_PATH
KIV_TARGET_AVX2 void PremultiplyRowAVX2(Pixel* row, int32_t width) {
    int32_t x = 0;
    // With 16-bit channels x stays 0 and the plain loop does the whole row. Otherwise a width of
    // 19 takes two groups of eight and leaves pixels 16 to 18 to it.
    if constexpr (!kIs16Bit) {
        for (; x + 8 <= width; x += 8) {
            __m256i* at = reinterpret_cast<__m256i*>(row + x);
            _mm256_storeu_si256(at, tap_lanes_detail::PremultiplyPixels(_mm256_loadu_si256(at)));
        }
    }
    PremultiplyRowPlain(row, x, width);
}
#endif

}  // namespace

void PremultiplyForLanes(Host* host, XGWorld& source) {
#if KIV_HAVE_AVX2_PATH
    // Source is both input and output, so the straight colours are lost.
    RunRows(host, source, source, [](const Pixel*, Pixel* out, int32_t width) { PremultiplyRowAVX2(out, width); });
#else
    RunRows(host, source, source, [](const Pixel*, Pixel* out, int32_t width) { PremultiplyRowPlain(out, 0, width); });
#endif
}

void CopyRowForLanes(const Pixel* in, Pixel* out, int32_t width, bool premultiply) {
    // A row may be its own source; then it is just premultiplied.
    if (in != out) std::copy(in, in + width, out);
    if (!premultiply) return;
    // Each row premultiplied right after its copy, while it is in cache.
#if KIV_HAVE_AVX2_PATH
    PremultiplyRowAVX2(out, width);
#else
    PremultiplyRowPlain(out, 0, width);
#endif
}

void CopyForLanes(Host* host, const XGWorld& from, XGWorld& to, bool premultiply) {
    if (!premultiply) {
        CopyRowsInBands(host, from, to);
        return;
    }
    RunRows(host, from, to, [](const Pixel* in, Pixel* out, int32_t width) { CopyRowForLanes(in, out, width, true); });
}

}  // namespace kivblur
KIV_END_DEPTH
