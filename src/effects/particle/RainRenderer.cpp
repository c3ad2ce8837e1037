#include "effects/particle/RainRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "BackEnd/Blend/BlendOps.h"
#include "BackEnd/HostServices/Host.h"
#include "BackEnd/KeyFrames/KeyFrame.h"
#include "BackEnd/Renderers/RendererBases.h"
#include "XPlatform/Classes/AERecords.h"
#include "XPlatform/Classes/PixelOps.h"
#include "XPlatform/Classes/XGWorld.h"
#include "effects/particle/ParticleBands.h"
#include "effects/particle/ParticleFrame.h"
#include "helpers/FrameSumCache.h"
#include "helpers/ParticleGeometry.h"
#include "platform/KernelPath.h"
#include "shell/FilterShell.h"
#include "shell/ParamValues.h"

#if KIV_HAVE_AVX2_PATH
#include <immintrin.h>
#endif

KIV_BEGIN_DEPTH
namespace RainFilterNS {

namespace {

bool Stops(Host* host) { return host && host->ReportProgress(0, 0, false); }

// v modulo 50 into 0..50; a negative exact multiple of 50 gives 50.
float WrapBox(float v) { return v >= 0 ? std::fmod(v, 50.0f) : 50.0f - std::fmod(-v, 50.0f); }

// The pixel's value of the drop's colour word (0xAARRGGBB), alpha opaque.
Pixel FromColorWord(uint32_t word) {
    return Pixel{FromChannel8(uint8_t(word)), FromChannel8(uint8_t(word >> 8)), FromChannel8(uint8_t(word >> 16)),
                 Channel(kWhite)};
}

// The rows a drop's streak can reach: [lo, hi).
struct DropRows {
    float lo, hi;
};

DropRows RowsOf(const RainDrop& drop) {
    const float m = std::floor(std::max(drop.width, 1.0f) + 1);
    return DropRows{std::min(drop.y1, drop.y2) - m, std::max(drop.y1, drop.y2) + m + 1};
}

class RainPass final : public BaseGenericXYPass {
public:
    RainPass(Host* host, const XGWorld& source, XGWorld& destination, const RainParams& p,
             const std::vector<RainDrop>& drops, const std::vector<DropRows>& rows, bool copyRows, bool draw)
        : BaseGenericXYPass(host, nullptr, &destination),
          fSource(source),
          fDestination(destination),
          fParams(p),
          fDrops(drops),
          fRows(rows),
          fCopyRows(copyRows),
          fDraw(draw) {}

    // The band in slices of a few rows, each copied (its rows in memory
    // order) and then drawn on while it is still in the cache: every slice
    // draws, in order, the drops that reach it, so every pixel sees the same
    // drops in the same order.
    void RenderRect(const Rect& rect, int32_t band) override {
        (void)band;
        constexpr int32_t kSliceRows = 16;
        const int32_t width = fDestination.GetWidth();
        // The drops that reach the band, in order of the first slice they
        // reach and, within it, in drawing order.
        Scratch& s = BandScratch();
        s.waiting.clear(), s.active.clear();
        if (fDraw)
            for (size_t i = 0; i < fDrops.size(); ++i)
                if (Meets(fRows[i], rect.top, rect.bottom)) {
                    const float first = std::max(std::floor(fRows[i].lo), float(rect.top));
                    s.waiting.push_back({(int32_t(first) - rect.top) / kSliceRows, int32_t(i)});
                }
        std::sort(s.waiting.begin(), s.waiting.end(), [](const Waiting& l, const Waiting& r) {
            return l.slice < r.slice || (l.slice == r.slice && l.drop < r.drop);
        });
        size_t next = 0;
        int32_t drawn = 0;
        bool stopped = false;
        for (int32_t top = rect.top, slice = 0; top < rect.bottom; top += kSliceRows, ++slice) {
            const int32_t bottom = std::min<int32_t>(top + kSliceRows, rect.bottom);
            if (fCopyRows) {
                kivparticle::ForRowsInMemoryOrder(fDestination, top, bottom, [this, width](int32_t y) {
                    const Pixel* src = fSource.GetRow(y).row;
                    Pixel* d = fDestination.GetRow(y).row;
                    if (fParams.dropsOnly) {
                        for (int32_t x = 0; x < width; ++x) d[x] = Pixel{src[x].b, src[x].g, src[x].r, 0};
                    } else {
                        std::copy(src, src + width, d);
                    }
                });
            }
            // The drops of this slice: those still reaching down to it, and
            // those that start here, merged back into drawing order.
            s.merged.clear();
            const size_t from = next;
            while (next < s.waiting.size() && s.waiting[next].slice <= slice) ++next;
            size_t j = from;
            for (const int32_t i : s.active) {
                if (!(fRows[size_t(i)].hi >= float(top))) continue;
                for (; j < next && s.waiting[j].drop < i; ++j) s.merged.push_back(s.waiting[j].drop);
                s.merged.push_back(i);
            }
            for (; j < next; ++j) s.merged.push_back(s.waiting[j].drop);
            s.active.swap(s.merged);
            const Rect sliceRect{int16_t(top), 0, int16_t(bottom), int16_t(width)};
            for (const int32_t i : s.active) {
                if (stopped) break;
                if (!Meets(fRows[size_t(i)], top, bottom)) continue;
                DrawRainStreak(fDestination, sliceRect, fDrops[size_t(i)], fParams.color, fParams.dropsOnly);
                if ((++drawn & 0x5F) == 0 && Stops(fHost)) stopped = true;
            }
            if (fCopyRows && fParams.dropsOnly) {
                kivparticle::ForRowsInMemoryOrder(fDestination, top, bottom, [this, width](int32_t y) {
                    MultiplyAlphaRow(fSource.GetRow(y).row, fDestination.GetRow(y).row, width);
                });
            }
        }
    }

private:
    static bool Meets(const DropRows& r, int32_t top, int32_t bottom) {
        return r.hi >= float(top) && r.lo < float(bottom);
    }
    // A drop's index and the first slice of the band it reaches.
    struct Waiting {
        int32_t slice, drop;
    };
    // The rendering thread's lists of a band's drops, kept from band to band.
    struct Scratch {
        std::vector<Waiting> waiting;
        std::vector<int32_t> active, merged;
    };
    static Scratch& BandScratch() {
        thread_local Scratch scratch;
        return scratch;
    }

    const XGWorld& fSource;
    XGWorld& fDestination;
    const RainParams& fParams;
    const std::vector<RainDrop>& fDrops;
    const std::vector<DropRows>& fRows;
    bool fCopyRows, fDraw;
};

}  // namespace

void ReadRainValues(KeyFrame& values, RainParams& p) {
    p.dropCount = values.GetFloat(kAmountId) * 5;
    p.slope = values.GetFloat(kAngleId) * 0.1f;
    p.slopeSpread = values.GetFloat(kSpreadId) * 0.1f;
    p.dropWidth = values.GetFloat(kSizeId) * p.xRatio;
    p.frontDepth = values.GetFloat(kSourceDepthId) * 50;
    p.seed = int32_t(std::clamp(values.GetFloat(kSeedId) + 0.5f, -2e9f, 2e9f));
    const float q = values.GetFloat(kPerspectiveId) * 0.01f + 1.0180339813f;
    p.perspective = q * q - 0.25f;
    p.color = FromColorWord(values.GetBits(kColorId));
    const float alpha = std::clamp(values.GetFloat(kOpacityId), 0.0f, 1.0f) * float(kWhite) + 0.5f;
    p.color.a = Channel(alpha);
}

float SumOverFrames(FilterShell& shell, int32_t id, int32_t currentTime, int32_t duration) {
    if (duration == 0) return 0;
    KIVFilterShell reader(&shell);
    const double q = double(currentTime) / double(duration);
    const double n = std::floor(double(float(q)));
    // A parameter without keys has one value at every time: it is read once
    // and summed the same way, so the sum is the one of the reads.
    const bool constant = !shell.IsParamAnimated(id);
    const float once = constant ? float(reader.GetParamIntAtTime(nullptr, id, currentTime, duration)) : 0.0f;
    float sum = 0;
    for (double k = 0; k < n; k += 1)
        sum += constant ? once : float(reader.GetParamIntAtTime(nullptr, id, int32_t(k * duration), duration));
    if (q - n > 0) {
        const double last = constant ? double(once) : double(reader.GetParamIntAtTime(nullptr, id, int32_t(n * duration), duration));
        sum = float(double(sum) + last * (q - n));
    }
    return sum;
}

bool ComputeRainMotion(FilterShell& shell, KeyFrame& values, RainParams& p, FrameSumCache* speedSum) {
    p.fallDistance = 0, p.streakLength = 0;
    const InData* in = shell.GetInData();
    ShutterInput input;
    if (in) input = ShutterInput{in->currentTime, in->timeStep, in->timeScale, 0};
    ShutterTiming T;
    ComputeShutterTiming(T, input, shell.GetLocalTimeStep(true));
    const double d = T.duration, s = T.timeScale;
    if (d == 0 || s == 0) return false;
    float L = float(double(values.GetFloat(kSpeedId)) * 80.0 * (d / s));
    switch (values.GetInt(kMotionBlurId)) {
        case kBlurOff: break;
        case kBlurHost:
            if (float(T.shutter) > 0) L = float(double(L) * T.shutter);
            break;
        default: L *= std::max(values.GetFloat(kShutterAngleId) * 0.0027777778f, 0.00001f); break;
    }
    p.streakLength = L;
    const float S = speedSum ? speedSum->Sum(shell, kSpeedId, T.currentTime, T.duration)
                             : SumOverFrames(shell, kSpeedId, T.currentTime, T.duration);
    p.fallDistance = float((d / s) * double(S) * 0.0012207031);
    return true;
}

namespace {

// The projection's constants for a frame of width x height.
struct RainView {
    float cx, cy, G, D, L;
    RainView(const RainParams& p, int32_t width, int32_t height)
        : cx(float(int32_t(float(width) * 0.5f))),
          cy(float(int32_t(float(height) * 0.5f))),
          G(std::sqrt(float(int64_t(width) * width + int64_t(height) * height)) * 0.04f),
          D(p.perspective * 25),
          L(p.streakLength) {}
};

// The next drop of the stream (five draws, whatever becomes of it); false
// when it is left out.
bool NextDrop(const RainParams& p, const RainView& v, kivparticle::ParticleRandom& random, RainDrop& drop) {
    constexpr float k = 25.0f / 16384.0f;
    const int32_t r1 = random.Next(), r2 = random.Next(), r3 = random.Next(), r4 = random.Next();
    const int32_t r5 = random.Next();
    const float A = ((float(r1) / 32768 - 0.5f) * p.slopeSpread + p.slope) * 0.1f;
    const float B = (float(r2) / 32768 - 0.5f) * (p.slope + 1) * p.slopeSpread * 0.1f;
    const float X = WrapBox(float(r3) * k + p.fallDistance * A) - 25;
    const float Y = WrapBox(float(r4) * k + p.fallDistance) - 25;
    const float Z = WrapBox(float(r5) * k + p.fallDistance * B);
    const float X2 = X - v.L * A, Y2 = Y - v.L, Z2 = Z - v.L * B;
    // A streak end at or behind the eye plane has no projection.
    if (!(v.D + Z > 0) || !(v.D + Z2 > 0)) return false;
    const float s1 = v.D / (v.D + Z), s2 = v.D / (v.D + Z2);
    drop.x1 = v.cx + s1 * v.G * X, drop.y1 = v.cy + s1 * v.G * Y;
    drop.x2 = v.cx + s2 * v.G * X2, drop.y2 = v.cy + s2 * v.G * Y2;
    drop.width = s1 * p.dropWidth;
    drop.front = Z < p.frontDepth;
    return std::isfinite(drop.x1) && std::isfinite(drop.y1) && std::isfinite(drop.x2) && std::isfinite(drop.y2) &&
           std::isfinite(drop.width);
}

}  // namespace

bool ProjectRainDrops(const RainParams& p, int32_t width, int32_t height, Host* host, std::vector<RainDrop>& out) {
    out.clear();
    if (!(p.dropCount >= 1)) return true;
    const RainView view(p, width, height);
    out.reserve(size_t(std::min(p.dropCount, 1e7f)));
    kivparticle::ParticleRandom random{uint32_t(p.seed) + 1024u};
    int32_t i = 1;
    for (float fi = 1; fi <= p.dropCount; fi = float(++i)) {
        RainDrop drop;
        const bool kept = NextDrop(p, view, random, drop);
        if ((i & 0x5F) == 0 && Stops(host)) return false;
        if (kept) out.push_back(drop);
    }
    return true;
}

namespace {

// A streak's part of one row: the fades past each end and the columns where
// the distance from the line, |b x + a y + c|, can be below 1.
struct StreakRow {
    float headFade, tailFade, ay;
    int32_t x0, xe;
};

// Row y's part of the streak between the columns xmin..xmax; false when the
// row has none.
inline bool StreakRowSpan(float fy, float y1, float y2, float w, float a, float b, float c, int32_t xmin,
                          int32_t xmax, StreakRow& r) {
    // The fades over one width beyond each end.
    r.headFade = fy > y1 ? 1 - (fy - y1) / w : 1;
    r.tailFade = fy < y2 ? 1 - (y2 - fy) / w : 1;
    if (!(r.headFade * r.tailFade > 0)) return false;
    // The columns where |b x + a y + c| can be below 1, a pixel wide on
    // each side; every pixel is still tested exactly.
    r.x0 = xmin, r.xe = xmax;
    r.ay = a * fy;
    const float e = r.ay + c;
    if (b != 0) {
        const float u = (-1 - e) / b, v = (1 - e) / b;
        const float lo = std::min(u, v) - 1, hi = std::max(u, v) + 1;
        if (hi < float(xmin) || lo > float(xmax)) return false;
        r.x0 = std::max(xmin, int32_t(std::floor(std::max(lo, float(xmin)))));
        r.xe = std::min(xmax, int32_t(std::ceil(std::min(hi, float(xmax)))));
    }
    return true;
}

// The drop's colour at alpha pa over the pixel (in front) or under it.
template <bool kFront>
inline void PaintStreakPixel(Pixel& px, const Pixel& color, int32_t pa) {
    Pixel paint = color;
    paint.a = Channel(pa);
    if constexpr (kFront) {
        CompositeOverFast(px, paint);
    } else {
        CompositeOverFast(paint, px);
        px = paint;
    }
}

// The pixels of one row's span, one at a time.  The coverage is (1 - d)
// times the fades past each end (a factor of exactly 1 where there is none).
template <bool kDropsOnly, bool kFront>
void StreakSpan(Pixel* row, const StreakRow& r, const Pixel& color, float b, float c) {
    const int32_t alpha = color.a;
    for (int32_t x = r.x0; x <= r.xe; ++x) {
        const float d = std::fabs(b * float(x) + r.ay + c);
        if (!(d < 1)) continue;
        const float cov = (1 - d) * r.headFade * r.tailFade;
        if (!(cov > 0)) continue;
        Pixel& px = row[x];
        if constexpr (kDropsOnly) {
            const int32_t v = int32_t(cov * float(kWhite) + 0.5f);
            px.a = Channel(kWhite - (kWhite - v) * (kWhite - int32_t(px.a)) / kWhite);
        } else {
            PaintStreakPixel<kFront>(px, color, int32_t(float(alpha) * cov + 0.5f));
        }
    }
}

#if KIV_HAVE_AVX2_PATH
// The same span eight columns at a time: the plain loop's single-precision
// steps in its order for the coverage and the drawn alpha.  At 8 bits, eight
// pixels in front of an opaque picture are mixed together (the "over" step's
// opaque form, d + ((s - d) a >> 8)), and behind an opaque picture nothing
// shows; any other pixel goes through the plain step with the lanes' alpha.
template <bool kFront>
KIV_TARGET_AVX2 void StreakSpanLanes(Pixel* row, const StreakRow& r, const Pixel& color, float b, float c) {
    const __m256 vb = _mm256_set1_ps(b), vay = _mm256_set1_ps(r.ay), vc = _mm256_set1_ps(c);
    const __m256 head = _mm256_set1_ps(r.headFade), tail = _mm256_set1_ps(r.tailFade);
    const __m256 one = _mm256_set1_ps(1.0f), half = _mm256_set1_ps(0.5f), zero = _mm256_setzero_ps();
    const __m256 valpha = _mm256_set1_ps(float(int32_t(color.a)));
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    for (int32_t x = r.x0; x <= r.xe; x += 8) {
        const __m256i live = _mm256_cmpgt_epi32(_mm256_set1_epi32(r.xe - x + 1), lane);
        const __m256 fx = _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(x), lane));
        const __m256 d = _mm256_and_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(vb, fx), vay), vc), absMask);
        const __m256 cov = _mm256_mul_ps(_mm256_mul_ps(_mm256_sub_ps(one, d), head), tail);
        const __m256 on = _mm256_and_ps(_mm256_cmp_ps(d, one, _CMP_LT_OQ), _mm256_cmp_ps(cov, zero, _CMP_GT_OQ));
        const __m256i in = _mm256_and_si256(live, _mm256_castps_si256(on));
        if (_mm256_testz_si256(in, in)) continue;
        // The drawn alpha (the coverage is at most 1: both fades are).
        const __m256i pa = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(valpha, cov), half));
        if constexpr (!kIs16Bit) {
            int32_t* const at = reinterpret_cast<int32_t*>(row + x);
            const __m256i px = _mm256_maskload_epi32(at, live);
            const __m256i opaque = _mm256_cmpeq_epi32(_mm256_srli_epi32(px, 24), _mm256_set1_epi32(255));
            // Lanes that draw: in front those with some alpha, behind those
            // the picture does not cover.
            const __m256i drawn = kFront ? _mm256_andnot_si256(_mm256_cmpeq_epi32(pa, _mm256_setzero_si256()), in)
                                         : _mm256_andnot_si256(opaque, in);
            if (_mm256_testz_si256(drawn, drawn)) continue;
            if (kFront && _mm256_testc_si256(opaque, drawn)) {
                const __m256i bytes = _mm256_set1_epi32(0xFF);
                __m256i mixed = _mm256_set1_epi32(int32_t(0xFF000000u));
                for (int32_t k = 0; k < 3; ++k) {
                    const int32_t shift = 8 * k;
                    const __m256i dc = _mm256_and_si256(_mm256_srli_epi32(px, shift), bytes);
                    const int32_t sc = k == 0 ? color.b : k == 1 ? color.g : color.r;
                    const __m256i diff = _mm256_sub_epi32(_mm256_set1_epi32(sc), dc);
                    const __m256i ch = _mm256_add_epi32(dc, _mm256_srai_epi32(_mm256_mullo_epi32(diff, pa), 8));
                    mixed = _mm256_or_si256(mixed, _mm256_slli_epi32(ch, shift));
                }
                // Full alpha lays the colour itself.
                const __m256i full = _mm256_cmpgt_epi32(pa, _mm256_set1_epi32(254));
                const Pixel solid{color.b, color.g, color.r, 255};
                int32_t solidWord;
                std::memcpy(&solidWord, &solid, 4);
                mixed = _mm256_blendv_epi8(mixed, _mm256_set1_epi32(solidWord), full);
                _mm256_maskstore_epi32(at, drawn, mixed);
                continue;
            }
        }
        alignas(32) int32_t alphas[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(alphas), pa);
        for (uint32_t bits = uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(in))); bits != 0; bits &= bits - 1) {
            const int32_t k = __builtin_ctz(bits);
            PaintStreakPixel<kFront>(row[x + k], color, alphas[k]);
        }
    }
}
#endif

// The pixels of one streak's rows ymin..ymax between the columns xmin..xmax
// (already held to the band and the world), rows reached by the world's step
// from the first one.
template <bool kDropsOnly, bool kFront>
void StreakRows(XGWorld& destination, const RainDrop& drop, const Pixel& color, float w, float a, float b, float c,
                int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax) {
    const PixelRowRef first = destination.GetRow(ymin);
    uint8_t* rowBytes = reinterpret_cast<uint8_t*>(first.row);
    for (int32_t y = ymin; y <= ymax; ++y, rowBytes += first.step) {
        StreakRow r;
        if (!StreakRowSpan(float(y), drop.y1, drop.y2, w, a, b, c, xmin, xmax, r)) continue;
        StreakSpan<kDropsOnly, kFront>(reinterpret_cast<Pixel*>(rowBytes), r, color, b, c);
    }
}

#if KIV_HAVE_AVX2_PATH
// The same rows eight at a time: each row's fades and columns from
// StreakRowSpan's single-precision steps (the same quotients, minima, floors
// and ceilings), then its pixels through StreakSpanLanes.
template <bool kFront>
KIV_TARGET_AVX2 void StreakRowsLanes(XGWorld& destination, const RainDrop& drop, const Pixel& color, float w, float a,
                                     float b, float c, int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax) {
    const PixelRowRef first = destination.GetRow(ymin);
    uint8_t* const firstBytes = reinterpret_cast<uint8_t*>(first.row);
    const __m256 y1 = _mm256_set1_ps(drop.y1), y2 = _mm256_set1_ps(drop.y2), vw = _mm256_set1_ps(w);
    const __m256 va = _mm256_set1_ps(a), vb = _mm256_set1_ps(b), vc = _mm256_set1_ps(c);
    const __m256 one = _mm256_set1_ps(1.0f), minusOne = _mm256_set1_ps(-1.0f), zero = _mm256_setzero_ps();
    const __m256 left = _mm256_set1_ps(float(xmin)), right = _mm256_set1_ps(float(xmax));
    const __m256i ileft = _mm256_set1_epi32(xmin), iright = _mm256_set1_epi32(xmax);
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    alignas(32) float heads[8], tails[8], ays[8];
    alignas(32) int32_t x0s[8], xes[8];
    for (int32_t y = ymin; y <= ymax; y += 8) {
        const __m256 fy = _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(y), lane));
        const __m256 head = _mm256_blendv_ps(one, _mm256_sub_ps(one, _mm256_div_ps(_mm256_sub_ps(fy, y1), vw)),
                                             _mm256_cmp_ps(fy, y1, _CMP_GT_OQ));
        const __m256 tail = _mm256_blendv_ps(one, _mm256_sub_ps(one, _mm256_div_ps(_mm256_sub_ps(y2, fy), vw)),
                                             _mm256_cmp_ps(fy, y2, _CMP_LT_OQ));
        __m256 keep = _mm256_cmp_ps(_mm256_mul_ps(head, tail), zero, _CMP_GT_OQ);
        const __m256 ay = _mm256_mul_ps(va, fy);
        const __m256 e = _mm256_add_ps(ay, vc);
        __m256i x0 = ileft, xe = iright;
        if (b != 0) {
            const __m256 u = _mm256_div_ps(_mm256_sub_ps(minusOne, e), vb);
            const __m256 v = _mm256_div_ps(_mm256_sub_ps(one, e), vb);
            const __m256 lo = _mm256_sub_ps(_mm256_min_ps(v, u), one), hi = _mm256_add_ps(_mm256_max_ps(v, u), one);
            keep = _mm256_andnot_ps(_mm256_or_ps(_mm256_cmp_ps(hi, left, _CMP_LT_OQ), _mm256_cmp_ps(lo, right, _CMP_GT_OQ)),
                                    keep);
            x0 = _mm256_max_epi32(ileft, _mm256_cvttps_epi32(_mm256_floor_ps(_mm256_max_ps(left, lo))));
            xe = _mm256_min_epi32(iright, _mm256_cvttps_epi32(_mm256_ceil_ps(_mm256_min_ps(right, hi))));
        }
        const __m256i live = _mm256_cmpgt_epi32(_mm256_set1_epi32(ymax - y + 1), lane);
        uint32_t rows = uint32_t(_mm256_movemask_ps(_mm256_and_ps(keep, _mm256_castsi256_ps(live))));
        if (rows == 0) continue;
        _mm256_store_ps(heads, head), _mm256_store_ps(tails, tail), _mm256_store_ps(ays, ay);
        _mm256_store_si256(reinterpret_cast<__m256i*>(x0s), x0);
        _mm256_store_si256(reinterpret_cast<__m256i*>(xes), xe);
        for (; rows != 0; rows &= rows - 1) {
            const int32_t k = __builtin_ctz(rows);
            const StreakRow r{heads[k], tails[k], ays[k], x0s[k], xes[k]};
            Pixel* row = reinterpret_cast<Pixel*>(firstBytes + ptrdiff_t(y - ymin + k) * first.step);
            StreakSpanLanes<kFront>(row, r, color, b, c);
        }
    }
}
#endif

}  // namespace

void DrawRainStreak(XGWorld& destination, const Rect& band, const RainDrop& drop, const Pixel& color, bool dropsOnly) {
    const float x1 = drop.x1, y1 = drop.y1, x2 = drop.x2, y2 = drop.y2;
    const float dx = x1 - x2, dy = y1 - y2;
    const float len = std::sqrt(dx * dx + dy * dy);
    if (!(len > 0)) return;
    const float w = std::max(drop.width, 1.0f);
    const float m = std::trunc(w + 1);
    const float a = dx / (w * len), b = -dy / (w * len), c = -(b * x1 + a * y1);
    // The box, held to the band and the world as the clip rules say.
    const int32_t left = std::max<int32_t>(band.left, 0), top = std::max<int32_t>(band.top, 0);
    const int32_t right = std::min<int32_t>(band.right, destination.GetWidth());
    const int32_t bottom = std::min<int32_t>(band.bottom, destination.GetHeight());
    if (left >= right || top >= bottom) return;
    auto box = [](float v) { return int32_t(std::clamp(std::floor(v), -1e9f, 1e9f)); };
    int32_t xmin = box(std::min(x1, x2) - m), xmax = box(std::max(x1, x2) + m) + 1;
    int32_t ymin = box(std::min(y1, y2) - m), ymax = box(std::max(y1, y2) + m) + 1;
    xmin = std::clamp(xmin, left, right - 1);
    xmax = xmax < left ? left : std::min(xmax, right - 1);
    ymin = std::clamp(ymin, top, bottom - 1);
    ymax = ymax < top ? top : std::min(ymax, bottom - 1);
    // The fades fall off past the lower end (the head) and above the upper
    // one whichever end the projection gave first: a streak whose head lies
    // above its tail is the same line with its ends named the other way.
    RainDrop ends = drop;
    if (ends.y1 < ends.y2) std::swap(ends.y1, ends.y2);
    if (dropsOnly) {
        StreakRows<true, false>(destination, ends, color, w, a, b, c, xmin, xmax, ymin, ymax);
        return;
    }
#if KIV_HAVE_AVX2_PATH
    if (kivsimd::UsesAVX2(kivsimd::ActiveKernelPath())) {
        if (drop.front) StreakRowsLanes<true>(destination, ends, color, w, a, b, c, xmin, xmax, ymin, ymax);
        else StreakRowsLanes<false>(destination, ends, color, w, a, b, c, xmin, xmax, ymin, ymax);
        return;
    }
#endif
    if (drop.front) StreakRows<false, true>(destination, ends, color, w, a, b, c, xmin, xmax, ymin, ymax);
    else StreakRows<false, false>(destination, ends, color, w, a, b, c, xmin, xmax, ymin, ymax);
}

RainRenderer::RainRenderer(Host* host, const XGWorld& source, XGWorld& destination, const RainParams& params,
                           int32_t bandCount)
    : fHost(host), fSource(source), fDestination(destination), fParams(params), fBandCount(bandCount) {}

bool RainRenderer::ProjectDrops(std::vector<RainDrop>& drops) const {
    const int32_t width = fDestination.GetWidth(), height = fDestination.GetHeight();
    // Beyond 2^24 drops the count's float steps are not whole numbers.
    if (!(fParams.dropCount < 16777216.0f)) return ProjectRainDrops(fParams, width, height, fHost, drops);
    drops.clear();
    if (!(fParams.dropCount >= 1)) return true;
    const RainView view(fParams, width, height);
    const RainParams& p = fParams;
    return kivparticle::StreamInJobs(fHost, fDestination, fBandCount, size_t(fParams.dropCount),
                                     uint32_t(fParams.seed) + 1024u, 5, 0x5F,
                                     [&p, &view](kivparticle::ParticleRandom& random, RainDrop& item) {
                                         return NextDrop(p, view, random, item);
                                     },
                                     drops);
}

void RainRenderer::Render() {
    if (!fDestination.HasPixels()) return;
    const bool sameSize = fSource.HasPixels() && fSource.GetWidth() == fDestination.GetWidth() &&
                          fSource.GetHeight() == fDestination.GetHeight();
    const bool draw = fParams.dropCount > 0 && fParams.color.a != 0;
    std::vector<RainDrop> drops;
    if (draw && !ProjectDrops(drops)) {
        // Stopped while placing the drops: the copy alone.
        drops.clear();
    }
    if (!sameSize) {
        if (fParams.dropsOnly) CopyColorClearAlpha(fSource, fDestination);
        else fSource.CopyTo(fDestination);
    }
    std::vector<DropRows> rows(drops.size());
    std::transform(drops.begin(), drops.end(), rows.begin(), RowsOf);
    RainPass pass(fHost, fSource, fDestination, fParams, drops, rows, sameSize, draw);
    // Bands as the particle drawers cut them: the work is spread evenly over the rows.
    GenericXYProcess process(fHost, nullptr, &fDestination, false, kivparticle::DrawSliceCount(fBandCount));
    process.Process(&pass, kXYRowRects);
    if (!sameSize && draw && fParams.dropsOnly) MultiplyAlpha(fSource, fDestination);
}

}  // namespace RainFilterNS
KIV_END_DEPTH
