/*
 * Fills rows of output pixels from a source image with weights that stay fixed for the whole row.
 * An Init call stores the source, the alpha mode and the weights; a row method then reads
 * neighbouring pixels through Tap, Pair or Taps reduces them to one Sample, and Put merges that
 * into the output by the mode. The row methods are const and only read this stored state, so one
 * setup serves many rows. The row method must match the Init call, because taps holds vertical
 * weights for some methods and the weights of a two by two block for BlendBilinear.
 */
#include "BackEnd/Sampling/ShiftKernel.h"

#include <cmath>

#include "XPlatform/Classes/PixelOps.h"
#include "XPlatform/Classes/XGWorld.h"

KIV_BEGIN_DEPTH

namespace {

constexpr Pixel kClear{};

inline bool Same(const Pixel& a, const Pixel& b) {
    return a.b == b.b && a.g == b.g && a.r == b.r && a.a == b.a;
}

// q + (p - q) * w / 256 per colour channel (arithmetic shift).
inline Channel Lerp(int32_t p, int32_t q, int32_t w) { return Channel(q + (((p - q) * w) >> 8)); }

// sum / total as (sum * floor(2^23 / total)) >> 23.
inline Channel Divide(int64_t sum, int64_t total) {
    // The total must not be zero; both callers test for that first. The truncated inverse can land
    // one below the exact quotient: 30000 / 300 gives 30000 * 27962 >> 23 = 99.
    const int64_t inverse = (int64_t(1) << 23) / total;
    return Channel((sum * inverse) >> 23);
}

// A blended sample before it meets the output: the colour and alpha of the
// alpha-weighted (mode 0) result, whether the taps were all equal or shared
// one alpha, and whether the colour is undefined (no alpha in any tap).
struct Sample {
    Pixel pixel;
    bool uniform = false;
    bool noColour = false;
};

// Blends p with weight w and q with 256 - w. Taps of equal alpha need no alpha weighting, since
// the common factor cancels, so they take the plain Lerp. The order of the cases matters: the
// division at the end is reached only when the alphas differ and neither is zero.
Sample Pair(const Pixel& p, const Pixel& q, int32_t w, bool opaque) {
    Sample s;
    if (opaque) {
        s.pixel = Pixel{Lerp(p.b, q.b, w), Lerp(p.g, q.g, w), Lerp(p.r, q.r, w), Channel(kWhite)};
        s.uniform = true;
        return s;
    }
    if (Same(p, q)) {
        s.pixel = p;
        s.uniform = true;
    } else if (p.a == q.a) {
        s.pixel = Pixel{Lerp(p.b, q.b, w), Lerp(p.g, q.g, w), Lerp(p.r, q.r, w), p.a};
        s.uniform = true;
    } else if (q.a == 0) {
        // A clear tap has no say in the colour, so the other tap's colour stays undimmed and only
        // its alpha shrinks: alpha 255 at w 64 becomes 63.
        s.pixel = p;
        s.pixel.a = Channel((int32_t(p.a) * w) >> 8);
    } else if (p.a == 0) {
        s.pixel = q;
        s.pixel.a = Channel((int32_t(q.a) * (256 - w)) >> 8);
    } else {
        const int64_t a = (int64_t(p.a) * w) >> 8, b = (int64_t(q.a) * (256 - w)) >> 8;
        // Both products can truncate to zero although neither tap is clear: alphas 1 and 2 at w
        // 200 give 200 >> 8 and 112 >> 8. With nothing to divide by, the colour is left unset and
        // the flag makes Put's mode 0 write alpha alone.
        if (a + b == 0) {
            s.noColour = true;
        } else {
            s.pixel.b = Divide(a * p.b + b * q.b, a + b);
            s.pixel.g = Divide(a * p.g + b * q.g, a + b);
            s.pixel.r = Divide(a * p.r + b * q.r, a + b);
        }
        // Interpolated directly because a + b has been truncated twice: alphas 3 and 1 at w 128
        // give a + b = 1, but 2 here.
        s.pixel.a = Channel(int32_t(q.a) + (((int32_t(p.a) - int32_t(q.a)) * w) >> 8));
    }
    return s;
}

// n taps with weights summing to 256.  zeroIsClear: a total alpha of 0 gives
// the clear pixel (else only alpha 0, the colour undefined).
Sample Taps(const Pixel* t, const int32_t* w, int n, bool opaque, bool zeroIsClear) {
    Sample s;
    bool equal = true, sameAlpha = true;
    for (int i = 1; i < n; ++i) {
        equal = equal && Same(t[i], t[0]);
        sameAlpha = sameAlpha && t[i].a == t[0].a;
    }
    // Equal taps are returned as they are, so flat areas pass through without any rounding.
    if (equal) {
        s.pixel = t[0];
        if (opaque && n == 4) s.pixel.a = Channel(kWhite);
        s.uniform = true;
        return s;
    }
    int64_t cb = 0, cg = 0, cr = 0;
    if (opaque || sameAlpha) {
        for (int i = 0; i < n; ++i) {
            cb += int64_t(w[i]) * t[i].b;
            cg += int64_t(w[i]) * t[i].g;
            cr += int64_t(w[i]) * t[i].r;
        }
        s.pixel = Pixel{Channel(cb >> 8), Channel(cg >> 8), Channel(cr >> 8), opaque ? Channel(kWhite) : t[0].a};
        s.uniform = true;
        return s;
    }
    int64_t total = 0;
    for (int i = 0; i < n; ++i) {
        const int64_t wa = int64_t(w[i]) * t[i].a;
        // The colours are divided by this alpha-weighted total and not by 256, so clear taps do
        // not darken the result. One tap of alpha 255 and blue 200 at weight 64 among clear ones
        // gives total 16320, blue 199 and alpha 63.
        total += wa;
        cb += wa * t[i].b;
        cg += wa * t[i].g;
        cr += wa * t[i].r;
    }
    if (total == 0) {
        s.pixel = kClear;
        s.noColour = !zeroIsClear;
        return s;
    }
    s.pixel = Pixel{Divide(cb, total), Divide(cg, total), Divide(cr, total), Channel(total >> 8)};
    return s;
}

// Writes a sample into the output pixel by the alpha mode.
inline void Put(Pixel& d, const Sample& s, int32_t mode, const Pixel& background, bool opaque) {
    if (opaque) {
        d = s.pixel;
        return;
    }
    const Pixel& p = s.pixel;
    const int32_t a = p.a;
    switch (mode) {
        case 1:
            if (a == 0) {
                // A uniform sample without alpha copies the background whole, its alpha included;
                // a mixed one takes the background's colours and sets full alpha.
                d = s.uniform ? background : Pixel{background.b, background.g, background.r, Channel(kWhite)};
            } else if (a == kWhite) {
                d = Pixel{p.b, p.g, p.r, Channel(kWhite)};
            } else {
                const Pixel& b = background;
                d = Pixel{Channel(b.b + (((int32_t(p.b) - b.b) * a) >> kProductShift)),
                          Channel(b.g + (((int32_t(p.g) - b.g) * a) >> kProductShift)),
                          Channel(b.r + (((int32_t(p.r) - b.r) * a) >> kProductShift)), Channel(kWhite)};
            }
            return;
        case 2:
            if (a == 0) return;
            if (a == kWhite) {
                d = Pixel{p.b, p.g, p.r, Channel(kWhite)};
                return;
            }
            d.b = Channel(d.b + (((int32_t(p.b) - d.b) * a) >> kProductShift));
            d.g = Channel(d.g + (((int32_t(p.g) - d.g) * a) >> kProductShift));
            d.r = Channel(d.r + (((int32_t(p.r) - d.r) * a) >> kProductShift));
            return;
        case 3:
            CompositeOverFast(d, p);
            return;
        default:
            // Mode 0 keeps the output's old colour when the sample has none.
            if (s.noColour) {
                d.a = p.a;
                return;
            }
            d = p;
            return;
    }
}

constexpr int32_t kTriple[3] = {64, 128, 64};

}  // namespace

// Keeps a pointer to the world, which must outlive the kernel's use, and caches its size. It also
// resets the background and the mode, so SetBackground has to come after the Init call.
void ShiftKernel::InitCommon(const XGWorld& world, int32_t samplingMode, int32_t mode, bool smooth) {
    background = Pixel{0, 0, 0, Channel(kWhite)};
    opaque = samplingMode == 1;
    alphaMode = mode;
    smoothing = smooth;
    source = &world;
    sourceHeight = world.GetHeight();
    sourceWidth = world.GetWidth();
}

void ShiftKernel::InitCopy(const XGWorld& world, int32_t samplingMode, int32_t mode, bool smooth) {
    InitCommon(world, samplingMode, mode, smooth);
    pairWeight = 256;
    pairRest = 0;
}

void ShiftKernel::InitPair(int32_t w, const XGWorld& world, int32_t samplingMode, int32_t mode, bool smooth) {
    InitCommon(world, samplingMode, mode, smooth);
    pairWeight = w;
    pairRest = 256 - w;
    // BlendRows reads taps when smoothing; BlendColumns smooths with kTriple and uses only
    // pairWeight.
    if (smooth) SmoothingWeights(w, taps);
}

void ShiftKernel::InitBilinear(int32_t w00, int32_t w10, int32_t w01, int32_t w11, const XGWorld& world,
                               int32_t samplingMode, int32_t mode) {
    InitCommon(world, samplingMode, mode, false);
    // This order has to match the taps gathered in BlendBilinear.
    taps[0] = w00;
    taps[1] = w10;
    taps[2] = w01;
    taps[3] = w11;
}

void ShiftKernel::InitSmoothBilinear(int32_t wx, int32_t wy, const XGWorld& world, int32_t samplingMode,
                                     int32_t mode) {
    InitCommon(world, samplingMode, mode, true);
    // The horizontal fraction stays a pair weight, while the vertical one is spread over four rows
    // in taps.
    pairWeight = wx;
    pairRest = 256 - wx;
    SmoothingWeights(wy, taps);
}

void ShiftKernel::SetBackground(const Pixel& pixel) {
    background = pixel;
    alphaMode = 1;
}

void ShiftKernel::SmoothingWeights(int32_t w, int32_t out[4]) {
    auto round = [](double v) { return int32_t(v < 0 ? v - 0.5 : v + 0.5); };
    out[0] = round(w / 4.0);
    out[1] = round((256 - w) / 4.0 + w / 2.0);
    out[2] = round((256 - w) / 2.0 + w / 4.0);
    // Rounding can push the first three past 256: w = 254 gives 64, 128 and 65, so the third is
    // cut to 64 and the last is 0. Otherwise the last takes the remainder, as w = 128 gives 32,
    // 96, 96, 32. Taps relies on the sum being exactly 256.
    if (out[0] + out[1] + out[2] > 256) {
        out[3] = 0;
        out[2] = 256 - out[0] - out[1];
    } else {
        out[3] = 256 - out[0] - out[1] - out[2];
    }
}

int32_t ShiftKernel::RowAvailability(int32_t r) const {
    if (r >= 0 && r + 1 < sourceHeight) return 0;
    if (r + 1 == sourceHeight) return 1;
    return 2;
}

Pixel ShiftKernel::Tap(int32_t r, int32_t x) const {
    // This check lets the row methods step past the edges freely; border pixels then blend towards
    // clear.
    if (r < 0 || r >= sourceHeight || x < 0 || x >= sourceWidth) return kClear;
    return source->GetRow(r).row[x];
}

void ShiftKernel::CopyRow(Pixel* out, int32_t r, int32_t x0, int32_t n) const {
    if (smoothing) {
        for (int32_t i = 0; i < n; ++i) {
            const Pixel t[3] = {Tap(r - 1, x0 + i), Tap(r, x0 + i), Tap(r + 1, x0 + i)};
            Put(out[i], Taps(t, kTriple, 3, opaque, false), alphaMode, background, opaque);
        }
        return;
    }
    const bool inside = r >= 0 && r < sourceHeight;
    const Pixel* row = inside ? source->GetRow(r).row : nullptr;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t x = x0 + i;
        const Pixel p = row && x >= 0 && x < sourceWidth ? row[x] : kClear;
        if (opaque || alphaMode == 0) {
            out[i] = p;
            continue;
        }
        Sample s;
        s.pixel = p;
        // Marked uniform so that mode 1 shows the whole background through a clear pixel.
        s.uniform = true;
        Put(out[i], s, alphaMode, background, false);
    }
}

void ShiftKernel::BlendRows(Pixel* out, int32_t r, int32_t x0, int32_t n) const {
    if (smoothing) {
        for (int32_t i = 0; i < n; ++i) {
            const int32_t x = x0 + i;
            const Pixel t[4] = {Tap(r - 1, x), Tap(r, x), Tap(r + 1, x), Tap(r + 2, x)};
            Put(out[i], Taps(t, taps, 4, opaque, true), alphaMode, background, opaque);
        }
        return;
    }
    for (int32_t i = 0; i < n; ++i) {
        const int32_t x = x0 + i;
        Put(out[i], Pair(Tap(r, x), Tap(r + 1, x), pairWeight, opaque), alphaMode, background, opaque);
    }
}

void ShiftKernel::BlendColumns(Pixel* out, int32_t r, int32_t x0, int32_t n) const {
    if (!smoothing) {
        for (int32_t i = 0; i < n; ++i) {
            const int32_t x = x0 + i;
            Put(out[i], Pair(Tap(r, x), Tap(r, x + 1), pairWeight, opaque), alphaMode, background, opaque);
        }
        return;
    }
    // Each column smoothed once; the previous column's result is kept.
    auto smoothed = [&](int32_t x) {
        const Pixel t[3] = {Tap(r - 1, x), Tap(r, x), Tap(r + 1, x)};
        // Smoothed with opaque off, so real alphas reach Pair, which applies the opaque flag
        // itself.
        return Taps(t, kTriple, 3, false, false).pixel;
    };
    // Carrying the right column over as the next left one takes n + 1 smoothings instead of 2n.
    Pixel left = smoothed(x0);
    for (int32_t i = 0; i < n; ++i) {
        const Pixel right = smoothed(x0 + i + 1);
        Put(out[i], Pair(left, right, pairWeight, opaque), alphaMode, background, opaque);
        left = right;
    }
}

void ShiftKernel::BlendBilinear(Pixel* out, int32_t r, int32_t x0, int32_t n) const {
    for (int32_t i = 0; i < n; ++i) {
        const int32_t x = x0 + i;
        const Pixel t[4] = {Tap(r, x), Tap(r, x + 1), Tap(r + 1, x), Tap(r + 1, x + 1)};
        Put(out[i], Taps(t, taps, 4, opaque, true), alphaMode, background, opaque);
    }
}

// Blends vertically first, four rows by taps, then joins neighbouring columns by pairWeight. It
// needs the setup of InitSmoothBilinear, which fills both.
void ShiftKernel::BlendBilinearSmoothed(Pixel* out, int32_t r, int32_t x0, int32_t n) const {
    auto smoothed = [&](int32_t x) {
        const Pixel t[4] = {Tap(r - 1, x), Tap(r, x), Tap(r + 1, x), Tap(r + 2, x)};
        return Taps(t, taps, 4, false, true).pixel;
    };
    Pixel left = smoothed(x0);
    for (int32_t i = 0; i < n; ++i) {
        const Pixel right = smoothed(x0 + i + 1);
        Put(out[i], Pair(left, right, pairWeight, opaque), alphaMode, background, opaque);
        left = right;
    }
}

KIV_END_DEPTH
