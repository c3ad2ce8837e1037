/*
 * Maps each pixel through a threshold ramp: 0 up to a low bound, white from a high bound on, and a
 * straight line between. RenderThreshold builds lookup tables from the settings, wraps them in a
 * ThresholdRows and runs that over the rows. The ThresholdRows constructor looks at the tables
 * once and picks a vector kernel for hard steps or soft ramps where one fits; other cases use the
 * table loop in ThresholdRow. ThresholdLevel defines the result, and the kernels must reproduce
 * its entries, so a change to its rounding or its edge tests has to be made in them as well.
 */
#include "effects/color/ThresholdPass.h"
#include "effects/color/ThresholdRampLanes.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <type_traits>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "effects/framework/RowRunner.h"
#include "XPlatform/Classes/HLSColor.h"

KIV_BEGIN_DEPTH

RampBounds ComputeRampBounds(float t, float softness, bool clampSoftness) {
    // Threshold and softness are fractions of white, and softness is the full width of the ramp,
    // half on each side of the threshold.
    float s = softness;
    // Clamping narrows the ramp evenly so that it stays centred on the threshold. Threshold 0.9
    // with softness 0.5 would reach 1.15, so the softness becomes 0.2 and the ramp runs from 0.8
    // to 1. Unclamped, the bounds are only cut off below, giving 0.65 to 1, whose middle is no
    // longer 0.9.
    if (clampSoftness) {
        const float h = s * 0.5f;
        if (t + h > 1.0f)
            s = (1.0f - t) * 2.0f;
        else if (t - h < 0.0f)
            s = t * 2.0f;
    }
    const float half = s * 0.5f;
    constexpr float white = float(kWhite);
    RampBounds b;
    b.low = (t - half) * white;
    if (b.low < 0.0f) b.low = 0.0f;
    b.high = (t + half) * white;
    if (b.high > white) b.high = white;
    return b;
}

namespace {

// The reciprocal of the ramp's width that the entries are scaled by.
float RampScale(const RampBounds& b) {
    const float width = b.high - b.low;
    // Avoids a division by zero, or a huge factor, when the bounds meet. The kernels take their
    // scale from here too, so they agree with the table.
    return double(width) >= 0.0001 ? 1.0f / width : 1.0f;
}

}  // namespace

// With threshold 0.5 and softness 0.2 at 8 bits the bounds are about 102 and 153. Level 110 gives
// 8 / 51 x 255 + 0.5 = 40.5, cut to 40, or 215 when inverted.
int32_t ThresholdLevel(int32_t v, const RampBounds& b, bool invert) {
    const float width = b.high - b.low;
    const float scale = RampScale(b);
    const float g = float(v);
    int32_t entry;
    if (width >= 0.0001f || b.high >= 0.0001f) {
        // The low test comes first, so a level lying on both bounds of a ramp with no width gives
        // 0. At threshold 1 and softness 0 even white therefore maps to 0.
        if (g <= b.low)
            entry = 0;
        else if (g >= b.high)
            entry = int32_t(kWhite);
        else
            entry = kivcolor::TruncSaturated((g - b.low) * scale * float(kWhite) + 0.5f);
    } else {
        entry = int32_t(kWhite);  // threshold 0 with no ramp left
    }
    return invert ? int32_t(kWhite) - entry : entry;
}

// Looks for a 32-bit slope and offset that reproduce every 8-bit entry by a multiply, an add and a
// shift. The ramp from 102 to 153 has slope 5, so the scale is 327680 and the offset -510 x 65536;
// level 110 gives 40 after the shift. The other fields of the plan stay as they are, and 16-bit
// builds always leave fixed false.
void FitThresholdRamp(ThresholdRampPlan& plan) {
    plan.fixed = false;
    if constexpr (!kIs16Bit) {
        constexpr int32_t kLevels = int32_t(kWhite) + 1;
        int32_t entries[kLevels];
        for (int32_t v = 0; v < kLevels; ++v) entries[v] = ThresholdLevel(v, plan.bounds, plan.invert);
        // Level v gives x = v A + B: x >> 16 must be its entry, but x need
        // only stay below 2^16 for an entry of 0 and reach white 2^16 for
        // white (the clamps take the rest).  For one A, B's bounds are the
        // tightest of every level's.
        const auto offsetFor = [&](int64_t a, int64_t& b) {
            constexpr int64_t one = 65536;
            int64_t lo = INT64_MIN, hi = INT64_MAX;
            for (int32_t v = 0; v < kLevels; ++v) {
                const int64_t e = entries[v], va = int64_t(v) * a;
                if (e > 0) lo = std::max(lo, e * one - va);
                if (e < int64_t(kWhite)) hi = std::min(hi, (e + 1) * one - 1 - va);
            }
            // An all-zero table sets no lower bound, so the upper one serves as the offset.
            if (lo == INT64_MIN) lo = hi == INT64_MAX ? 0 : hi;
            if (lo > hi) return false;
            b = lo;
            // x is linear in v: its ends must be 32-bit signed values.
            for (const int64_t x : {b, int64_t(kWhite) * a + b})
                if (x < INT32_MIN || x > INT32_MAX) return false;
            return true;
        };
        // The ramp's own slope first (none where the table holds one
        // value), then its neighbours.
        bool constant = true;
        for (int32_t v = 1; v < kLevels; ++v) constant = constant && entries[v] == entries[0];
        const double width = double(plan.bounds.high) - double(plan.bounds.low);
        // Inverting mirrors the entries, so the line falls with the same steepness and only the
        // sign changes.
        double slope = constant || !(width > 0.0) ? 0.0 : double(kWhite) / width;
        if (plan.invert) slope = -slope;
        const double centre = std::round(slope * 65536.0);
        // A ramp narrower than about 0.0078 levels needs a scale beyond 32 bits and keeps the
        // float form. Writing the test as a negation turns NaN away too.
        if (!(std::fabs(centre) < 2147483648.0)) return;
        // Rounding the slope can miss an entry at the far end of a long ramp, so up to four units
        // either side are tried, nearest first. Each candidate is checked against all 256 entries
        // before it is accepted.
        for (int64_t step = 0; step <= 4; ++step)
            for (const int64_t a : {int64_t(centre) + step, int64_t(centre) - step}) {
                int64_t b = 0;
                if (a >= INT32_MIN && a <= INT32_MAX && offsetFor(a, b)) {
                    plan.fixedScale = int32_t(a);
                    plan.fixedOffset = int32_t(b);
                    plan.fixed = true;
                    return;
                }
                // Plus zero and minus zero are the same slope, so the second try is skipped.
                if (step == 0) break;
            }
    }
}

void BuildThresholdTables(ThresholdTables& tables, const ThresholdSettings& st) {
    const auto fill = [&](kivcolor::LevelTable& table, float t, bool invert) {
        const RampBounds b = ComputeRampBounds(t, st.softness, st.clampSoftness);
        kivcolor::FillEveryLevel(table, [&](int32_t v) { return ThresholdLevel(v, b, invert); });
    };
    tables.mode = st.mode;
    tables.singleFromRamp = false;
    tables.channelsFromRamp = false;
    // Tables the mode does not use stay empty, and StepOf relies on the size to tell them from
    // filled ones. An unknown mode leaves all four empty.
    tables.single.clear();
    tables.red.clear();
    tables.green.clear();
    tables.blue.clear();
    if (st.mode == kThresholdRGBChannels) {
        fill(tables.red, st.redThreshold, st.invertRed);
        fill(tables.green, st.greenThreshold, st.invertGreen);
        fill(tables.blue, st.blueThreshold, st.invertBlue);
        tables.channelsFromRamp = true;
        // Index 0 is blue, 1 green and 2 red, the order of the channels in a pixel word; the
        // steps, weights and ramps of ThresholdRows follow it too.
        const float thresholds[3] = {st.blueThreshold, st.greenThreshold, st.redThreshold};
        const bool inverts[3] = {st.invertBlue, st.invertGreen, st.invertRed};
        for (int32_t c = 0; c < 3; ++c) {
            // The same inputs as in fill, so a kernel working from these bounds describes the same
            // ramp as the table.
            tables.channelBounds[c] = ComputeRampBounds(thresholds[c], st.softness, st.clampSoftness);
            tables.channelInvert[c] = inverts[c];
        }
    } else if (st.mode >= 0 && st.mode <= kThresholdAlphaChannel) {
        fill(tables.single, st.threshold, st.invert);
        tables.singleFromRamp = true;
        tables.singleBounds = ComputeRampBounds(st.threshold, st.softness, st.clampSoftness);
        tables.singleInvert = st.invert;
    }
}

namespace {

// Grey of the table entry of a measure; source alpha kept.
template <class Measure>
void GreyRow(const Pixel* source, Pixel* output, int32_t count, const Channel* t, Measure&& measure) {
    for (int32_t x = 0; x < count; ++x) {
        // The pixel is copied before the write, so source and output may be the same row.
        const Pixel s = source[x];
        const Channel v = t[measure(s)];
        output[x] = Pixel{v, v, v, s.a};
    }
}

}  // namespace

// The reference form of the pass: it handles each mode, including those with no vector kernel. The
// tables must have been built for the same mode, since an entry is read without a size check.
void ThresholdRow(const Pixel* source, Pixel* output, int32_t count, const ThresholdTables& tables) {
    const Channel* t = tables.single.data();
    switch (tables.mode) {
    case kThresholdLuminance:
        GreyRow(source, output, count, t, [](const Pixel& p) { return kivcolor::WeightedLevel<29, 150, 77>(p); });
        return;
    case kThresholdLightness:
        GreyRow(source, output, count, t, [](const Pixel& p) { return kivcolor::WeightedLevel<85, 86, 85>(p); });
        return;
    case kThresholdSaturation:
        GreyRow(source, output, count, t, [](const Pixel& p) {
            return GetPixelSaturation(p);
        });
        return;
    case kThresholdRed: GreyRow(source, output, count, t, [](const Pixel& p) { return p.r; }); return;
    case kThresholdGreen: GreyRow(source, output, count, t, [](const Pixel& p) { return p.g; }); return;
    case kThresholdBlue: GreyRow(source, output, count, t, [](const Pixel& p) { return p.b; }); return;
    case kThresholdRGBChannels:
        kivcolor::LookUpRow(source, output, count, tables.red.data(), tables.green.data(), tables.blue.data());
        return;
    case kThresholdAlpha:
        // The colour is replaced by white, so only the thresholded alpha carries the picture; the
        // next mode keeps the colour instead.
        for (int32_t x = 0; x < count; ++x) {
            const Channel w = Channel(kWhite);
            output[x] = Pixel{w, w, w, t[source[x].a]};
        }
        return;
    case kThresholdAlphaChannel:
        for (int32_t x = 0; x < count; ++x) {
            Pixel p = source[x];
            p.a = t[p.a];
            output[x] = p;
        }
        return;
    default:
        // Only a stored value can hold another mode: the frame stays as it was.
        if (source != output)
            for (int32_t x = 0; x < count; ++x) output[x] = source[x];
        return;
    }
}

namespace {

// The table as a hard step, when it is one (a constant table: level 0).
bool StepOf(const kivcolor::LevelTable& table, ThresholdRows::Step& step) {
    // Finds the first level whose entry differs from entry 0 and requires that value up to the
    // end. Threshold 0.5 without softness puts the bounds at 127.5, so the step is at level 128. A
    // soft ramp also qualifies if no whole level falls inside it. On false, step may be partly
    // written and must not be used.
    if (table.size() != size_t(kivcolor::kLevelCount)) return false;
    step.low = table[0];
    size_t k = 1;
    while (k < table.size() && table[k] == table[0]) ++k;
    if (k == table.size()) {
        // Each level is at least 0, so the comparison always picks high, which equals low here.
        step.level = 0;
        step.high = step.low;
        return true;
    }
    step.level = int32_t(k);
    step.high = table[k];
    for (size_t j = k; j < table.size(); ++j)
        if (table[j] != table[k]) return false;
    return true;
}

// VB is the size of the whole vector in bytes, not the number of lanes.
template <class T, int VB>
struct VecOf {
    typedef T type __attribute__((vector_size(VB)));
};

// A pixel as one word (8-bit: 32 bits; 16-bit: 64 bits), channels S bits
// apart from blue up; N words a vector.  Grey modes: the weighted measure
// (w_b b + w_g g + w_r r) >> 8 against the step, the value in every colour
// channel; three-channel mode: each colour channel against its own step.
// Alpha is kept.
template <int VB, bool Grey>
__attribute__((always_inline)) inline void StepBody(const Pixel* source, Pixel* output, int32_t count,
                                                    const ThresholdRows::StepPlan& plan) {
    using W = std::conditional_t<kIs16Bit, uint64_t, uint32_t>;
    constexpr int S = kIs16Bit ? 16 : 8;
    // Four or eight 8-bit pixels, and two or four 16-bit ones, for 16 and 32 bytes.
    constexpr int N = VB / int(sizeof(W));
    using V = typename VecOf<W, VB>::type;
    const V m = V{} + W((W(1) << S) - 1);
    const V alpha = m << (3 * S);
    const ThresholdRows::Step* st = plan.steps;
    V k0 = V{} + W(st[0].level), lo0 = V{} + W(st[0].low), hi0 = V{} + W(st[0].high);
    V k1 = V{} + W(st[1].level), lo1 = V{} + W(st[1].low), hi1 = V{} + W(st[1].high);
    V k2 = V{} + W(st[2].level), lo2 = V{} + W(st[2].low), hi2 = V{} + W(st[2].high);
    const V wb = V{} + W(plan.weights[0]), wg = V{} + W(plan.weights[1]), wr = V{} + W(plan.weights[2]);
    int32_t x = 0;
    for (; x + N <= count; x += N) {
        V p;
        // Copying through memcpy allows rows of any alignment. The load is complete before the
        // store, so a row can be worked in place.
        std::memcpy(&p, source + x, VB);
        const V b = p & m, g = (p >> S) & m, r = (p >> (2 * S)) & m;
        V out;
        if constexpr (Grey) {
            // The constructor's weights add up to 256, so white survives the shift: 255 x 256 >> 8
            // = 255. At 8 bits the sum is at most 65280 and fits its 32-bit lane.
            const V l = (wb * b + wg * g + wr * r) >> 8;
            const V v = l >= k0 ? hi0 : lo0;
            out = v | (v << S) | (v << (2 * S));
        } else {
            out = (b >= k0 ? hi0 : lo0) | ((g >= k1 ? hi1 : lo1) << S) | ((r >= k2 ? hi2 : lo2) << (2 * S));
        }
        out |= p & alpha;
        std::memcpy(output + x, &out, VB);
    }
    // The pixels left over use the same integer arithmetic, so the result does not depend on where
    // the vectors end, and nothing past count is touched.
    for (; x < count; ++x) {
        const Pixel s = source[x];
        if constexpr (Grey) {
            const int32_t l = (plan.weights[0] * int32_t(s.b) + plan.weights[1] * int32_t(s.g) +
                               plan.weights[2] * int32_t(s.r)) >> 8;
            const Channel v = Channel(l >= st[0].level ? st[0].high : st[0].low);
            output[x] = Pixel{v, v, v, s.a};
        } else {
            output[x] = Pixel{Channel(s.b >= st[0].level ? st[0].high : st[0].low),
                              Channel(s.g >= st[1].level ? st[1].high : st[1].low),
                              Channel(s.r >= st[2].level ? st[2].high : st[2].low), s.a};
        }
    }
}

template <bool Grey>
void StepRowPortable(const Pixel* source, Pixel* output, int32_t count, const ThresholdRows::StepPlan& plan) {
    StepBody<16, Grey>(source, output, count, plan);
}

#if KIV_HAVE_AVX2_PATH
template <bool Grey>
KIV_TARGET_AVX2 void StepRowAVX2(const Pixel* source, Pixel* output, int32_t count,
                                 const ThresholdRows::StepPlan& plan) {
    // The body is forced inline so that it is compiled with this function's AVX2 target; as a
    // separate function it would not get those instructions.
    StepBody<32, Grey>(source, output, count, plan);
    // Clears the upper register halves, since SSE code running after AVX code can otherwise be
    // slowed down.
    _mm256_zeroupper();
}
#endif

// Pixels from..count of a ramp row one at a time.
void RampPixels(const Pixel* source, Pixel* output, int32_t from, int32_t count, const ThresholdRampPlan& plan) {
    for (int32_t x = from; x < count; ++x) output[x] = ThresholdRampPixel(source[x], plan);
}

// A soft table of the grey modes worked out on the lanes: the weighted
// measure g, then ThresholdLevel's entry in single precision, 0 up to low,
// white from high on, trunc((g - low) x scale x white + 0.5) between (the
// measure held inside the bounds first, so that every lane converts a
// value in range), inverted on request.  Alpha is kept.
template <int VB>
__attribute__((always_inline)) inline void RampBody(const Pixel* source, Pixel* output, int32_t count,
                                                    const ThresholdRows::RampPlan& plan) {
    using W = std::conditional_t<kIs16Bit, uint64_t, uint32_t>;
    constexpr int S = kIs16Bit ? 16 : 8;
    constexpr int N = VB / int(sizeof(W));
    using V = typename VecOf<W, VB>::type;
    using F = typename VecOf<float, N * 4>::type;
    using I = typename VecOf<int32_t, N * 4>::type;
    const V m = V{} + W((W(1) << S) - 1);
    const V alpha = m << (3 * S);
    const V wb = V{} + W(plan.weights[0]), wg = V{} + W(plan.weights[1]), wr = V{} + W(plan.weights[2]);
    const F low = F{} + plan.bounds.low, high = F{} + plan.bounds.high, scale = F{} + plan.scale,
            white = F{} + float(kWhite), half = F{} + 0.5f;
    const I whiteEntry = I{} + int32_t(kWhite), zero = I{};
    const bool invert = plan.invert;
    int32_t x = 0;
    for (; x + N <= count; x += N) {
        V p;
        std::memcpy(&p, source + x, VB);
        const V b = p & m, g = (p >> S) & m, r = (p >> (2 * S)) & m;
        // The measure is summed and shifted in whole numbers before it becomes a float, so it is
        // the same level that indexes the table.
        const F level = __builtin_convertvector((wb * b + wg * g + wr * r) >> 8, F);
        const F inside = level < low ? low : (level > high ? high : level);
        I entry = __builtin_convertvector((inside - low) * scale * white + half, I);
        // The low test is applied last so that it wins where the bounds meet, matching the order
        // of tests in ThresholdLevel.
        entry = level >= high ? whiteEntry : entry;
        entry = level <= low ? zero : entry;
        // The entry already lies within 0..white, so the difference does too and cannot spill into
        // the neighbouring channel.
        if (invert) entry = whiteEntry - entry;
        const V v = __builtin_convertvector(entry, V);
        V out = v | (v << S) | (v << (2 * S));
        out |= p & alpha;
        std::memcpy(output + x, &out, VB);
    }
    RampPixels(source, output, x, count, plan);
}

void RampRowPortable(const Pixel* source, Pixel* output, int32_t count, const ThresholdRows::RampPlan& plan) {
    RampBody<16>(source, output, count, plan);
}

#if KIV_HAVE_AVX2_PATH
#if KIV_DEPTH == 16
KIV_TARGET_AVX2 void RampRowAVX2(const Pixel* source, Pixel* output, int32_t count,
                                 const ThresholdRows::RampPlan& plan) {
    RampBody<32>(source, output, count, plan);
    _mm256_zeroupper();
}
#else
KIV_TARGET_AVX2 void RampRowAVX2(const Pixel* source, Pixel* output, int32_t count,
                                 const ThresholdRows::RampPlan& plan) {
    // The constants are set up once per row, outside the loop.
    const ThresholdRampLanes8 lanes = MakeThresholdRampLanes8(plan);
    int32_t x = 0;
    for (; x + 8 <= count; x += 8) {
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + x));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(output + x),
                            ThresholdGreyPixels8(ThresholdRampEntries8(p, lanes), p, lanes));
    }
    // Comes before RampPixels, which is not an AVX2 function; it finishes the up to seven pixels
    // left over.
    _mm256_zeroupper();
    RampPixels(source, output, x, count, plan);
}

// The three-channel mode's ramps on eight lanes.
KIV_TARGET_AVX2 void ChannelRampRowAVX2(const Pixel* source, Pixel* output, int32_t count,
                                        const ThresholdLanePlan& plan) {
    const ThresholdChannelLanes8 lanes = MakeThresholdChannelLanes8(plan);
    int32_t x = 0;
    for (; x + 8 <= count; x += 8) {
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + x));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(output + x), ThresholdChannelPixels8(p, lanes));
    }
    _mm256_zeroupper();
    for (; x < count; ++x) output[x] = ThresholdLanePixel(source[x], plan);
}
#endif
#endif

}  // namespace

// Takes the kernel path currently active; the other constructor lets the caller name one.
ThresholdRows::ThresholdRows(const ThresholdTables& tables) : ThresholdRows(tables, kivsimd::ActiveKernelPath()) {}

// Sets at most one of the three row pointers. Leaving early with none set is the normal way to
// choose the table loop, so a plan counts only when its pointer is set.
ThresholdRows::ThresholdRows(const ThresholdTables& tables, kivsimd::KernelPath path) : fTables(tables) {
    bool stepped = false;
    switch (tables.mode) {
    case kThresholdLuminance:
    case kThresholdLightness:
    case kThresholdRed:
    case kThresholdGreen:
    case kThresholdBlue: {
        // Blue, green, red. A weight of 256 followed by the shift by 8 returns the channel itself,
        // so one grey kernel serves all five modes. The first two rows must match the weights in
        // ThresholdRow.
        static constexpr int32_t kWeights[5][3] = {{29, 150, 77}, {85, 86, 85}, {0, 0, 256}, {0, 256, 0}, {256, 0, 0}};
        const int32_t i = tables.mode == kThresholdLuminance   ? 0
                          : tables.mode == kThresholdLightness ? 1
                          : tables.mode == kThresholdRed       ? 2
                          : tables.mode == kThresholdGreen     ? 3
                                                               : 4;
        for (int32_t c = 0; c < 3; ++c) fPlan.weights[c] = kWeights[i][c];
        fPlan.grey = true;
        stepped = StepOf(tables.single, fPlan.steps[0]);
        break;
    }
    case kThresholdRGBChannels:
        fPlan.grey = false;
        // All three channels must be steps; one soft channel rules out the step kernel for the
        // whole row.
        stepped = StepOf(tables.blue, fPlan.steps[0]) && StepOf(tables.green, fPlan.steps[1]) &&
                  StepOf(tables.red, fPlan.steps[2]);
        break;
    // Saturation is not a weighted sum, and the alpha modes do not write a grey from the colours,
    // so these stay on the tables.
    default: return;
    }
    [[maybe_unused]] const bool avx2 = KIV_HAVE_AVX2_PATH && kivsimd::UsesAVX2(path) && kivsimd::KernelPathAvailable(path);
    // A step needs only comparisons, so it is preferred to the ramp kernels; with softness 0 every
    // table is one.
    if (stepped) {
        fStepRow = fPlan.grey ? &StepRowPortable<true> : &StepRowPortable<false>;
#if KIV_HAVE_AVX2_PATH
        if (avx2) fStepRow = fPlan.grey ? &StepRowAVX2<true> : &StepRowAVX2<false>;
#endif
        return;
    }
    // The three-channel mode's soft ramps on the 8-bit AVX2 lanes (the
    // portable form keeps the three table loads, which its lanes do not
    // beat), where every table is ThresholdLevel's of known bounds.
#if KIV_THRESHOLD_RAMP_LANES8
    if (!fPlan.grey) {
        if (!avx2 || !tables.channelsFromRamp) return;
        for (int32_t c = 0; c < 3; ++c) {
            const RampBounds& b = tables.channelBounds[c];
            // A channel with both bounds at 0 is white at every level, but the ramp tests would
            // give 0 at level 0. One such channel, say red at threshold 0 with clamped softness,
            // sends the whole row to the tables.
            if (!(b.high - b.low >= 0.0001f || b.high >= 0.0001f)) return;
            fChannelPlan.ramps[c].bounds = b;
            fChannelPlan.ramps[c].scale = RampScale(b);
            fChannelPlan.ramps[c].invert = tables.channelInvert[c];
        }
        fChannelPlan.channels = true;
        fChannelRampRow = &ChannelRampRowAVX2;
        return;
    }
#endif
    // A soft ramp of a weighted measure on the lanes (where the table is
    // ThresholdLevel's of known bounds and not the constant table of a
    // ramp with no width at 0).
    const RampBounds& bounds = tables.singleBounds;
    const float width = bounds.high - bounds.low;
    // Reached by the three-channel mode only in builds without the eight-lane ramps; it then keeps
    // its tables.
    if (!fPlan.grey || !tables.singleFromRamp || !(width >= 0.0001f || bounds.high >= 0.0001f)) return;
    fRampPlan.bounds = bounds;
    fRampPlan.scale = RampScale(bounds);
    fRampPlan.invert = tables.singleInvert;
    for (int32_t c = 0; c < 3; ++c) fRampPlan.weights[c] = fPlan.weights[c];
    fRampRow = &RampRowPortable;
#if KIV_HAVE_AVX2_PATH
    if (avx2) fRampRow = &RampRowAVX2;
#endif
}

// Hands out the ramp for callers that work pixels out themselves. False means the rows use a step
// or the tables, and plan is left untouched.
bool ThresholdRows::GetLanePlan(ThresholdLanePlan& plan) const {
    if (fRampRow) {
        // Starting from a fresh plan clears what an earlier use left in the other ramps; a grey
        // measure fills only the first.
        plan = ThresholdLanePlan{};
        plan.ramps[0] = fRampPlan;
        // The fit runs on the caller's copy, so this object stays unchanged. If no exact fit is
        // found, the plan is still valid and fixed stays false.
        FitThresholdRamp(plan.ramps[0]);
        return true;
    }
    if (fChannelRampRow) {
        plan = fChannelPlan;
        for (ThresholdRampPlan& ramp : plan.ramps) FitThresholdRamp(ramp);
        return true;
    }
    return false;
}

// Since at most one pointer is set, the order of the tests does not matter.
void ThresholdRows::operator()(const Pixel* source, Pixel* output, int32_t count) const {
    if (fStepRow)
        fStepRow(source, output, count, fPlan);
    else if (fRampRow)
        fRampRow(source, output, count, fRampPlan);
    else if (fChannelRampRow)
        fChannelRampRow(source, output, count, fChannelPlan);
    else
        ThresholdRow(source, output, count, fTables);
}

Threshold::~Threshold() = default;

void Threshold::RenderThreshold(Host* host, const XGWorld& source, XGWorld& destination,
                                const ThresholdSettings& settings) {
    ThresholdTables tables;
    BuildThresholdTables(tables, settings);
    // The tables are analysed once per frame, not per row. The rows share this one object, which
    // works because its call operator is const.
    const ThresholdRows rows(tables);
    RunRows(host, source, destination, [&rows](const Pixel* s, Pixel* o, int32_t n) { rows(s, o, n); });
}

KIV_END_DEPTH
