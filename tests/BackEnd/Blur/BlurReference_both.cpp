// The fixed-point blur routines against a straightforward reference: every
// output computed on its own from the whole weighted window (no running
// sums, no tables, no blocks), on random pictures of odd sizes, with and
// without the pool.  Any difference of one level is a fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <random>
#include <vector>

#include "BackEnd/Blur/BlurTestUtil.h"
#include "BackEnd/Blur/ChannelBlur.h"
#include "BackEnd/Blur/PixWorldBlur.h"
#include "BackEnd/MultiProcessing/MultiProcessor.h"
#include "platform/KernelPath.h"

namespace BlurReferenceTests {
namespace {

using blurtest::TestHost;
using worldtest::At;

// ---------------------------------------------------------------- shared arithmetic

// The edge fold written out step by step: subtract or add the period n - 1
// and count, reflecting when the count is odd.
int32_t Fold(int32_t i, int32_t n, bool mirror) {
    if (i >= 0 && i < n) return i;
    if (!mirror) return i < 0 ? 0 : n - 1;
    // Mirroring does not repeat the edge sample: with n = 5, m is 4, so i = -2 takes one step to
    // 2, the count is odd and the result is 4 - 2 = 2. i = 5 becomes 1 after one step and reflects
    // to 3; i = 9 takes two steps and stays at 1.
    const int32_t m = n - 1;
    // A single sample has period 0, and the loops below would never end on it.
    if (m == 0) return 0;
    int32_t count = 0;
    while (i >= m) i -= m, ++count;
    while (i < 0) i += m, --count;
    // The low bit also tells odd from even for a negative count, since -1 & 1 is 1.
    return (count & 1) ? m - i : i;
}

// Multiplies by a factor with 30 fraction bits, so k = 2^30 stands for 1. Adding 2^29 before the
// shift rounds to nearest, with halves going up.
int64_t Round30(int64_t k, int64_t v) { return (k * v + (int64_t(1) << 29)) >> 30; }

// The conversion truncates toward zero, which is already the ceiling for negative values; only a
// positive fraction needs the extra step. 2.3 gives 3, and 3.0 stays 3.
int32_t CeilRadius(float r) {
    const int32_t t = int32_t(r);
    return (float(t) != r && r >= 0.0f) ? t + 1 : t;
}

// Kernel sum of output x of one row of lanes (each lane on its own):
//   box       sum_{|k|<=R} p(x+k) - d(p(x-R)) - d(p(x+R))
//   triangle  sum_{|k|<=R} (R + 1 - |k|) p(x+k) - sum_{|k|<=R} d(p(x+k))
// with d(v) = (G v + 2^29) >> 30.
int64_t WindowSum(const std::vector<int64_t>& row, int32_t x, int32_t R, int64_t G, bool triangle, bool mirror) {
    const int32_t n = int32_t(row.size());
    // Folding on every access lets the window be far longer than the row, so short rows need no
    // case of their own.
    auto p = [&](int32_t i) { return row[size_t(Fold(i, n, mirror))]; };
    int64_t s = 0;
    for (int32_t k = -R; k <= R; ++k) {
        const int64_t v = p(x + k);
        // With G standing for R - r, the weights come to r + 1 - |k|: for r = 1.5, R is 2 and they
        // are 0.5, 1.5, 2.5, 1.5, 0.5. The fractional part is rounded sample by sample; rounding
        // it once for the whole window would give other sums.
        if (triangle) s += (R + 1 - std::abs(k)) * v - Round30(G, v);
        else s += v;
    }
    // Only the two end samples lose the fraction. For r = 2.3, R is 3 and the ends keep a weight
    // of 0.3 each, which makes a total of 5.6 = 2r + 1.
    if (!triangle) s -= Round30(G, p(x - R)) + Round30(G, p(x + R));
    return s;
}

// ---------------------------------------------------------------- pixel worlds

using Picture = std::vector<std::vector<Pixel>>;  // [row][column]

Picture Read(const XGWorld& w) {
    Picture p(size_t(w.GetHeight()), std::vector<Pixel>(size_t(w.GetWidth())));
    for (int y = 0; y < w.GetHeight(); ++y)
        for (int x = 0; x < w.GetWidth(); ++x) p[size_t(y)][size_t(x)] = At(w, x, y);
    return p;
}

int64_t Clamp(int64_t v) { return std::clamp<int64_t>(v, 0, kWhite); }

// Product of a colour and an alpha, scaled back to the channel's range and rounded. The 8-bit form
// divides by 255 with shifts alone: 255 * 128 + 128 is 32768, its high byte 128 is added, and the
// last shift gives 128.
int64_t Premul(int64_t c, int64_t a) {
    if constexpr (kIs16Bit) return (c * a + 0x4000) >> 15;
    const int64_t t = c * a + 128;
    return ((t >> 8) + t) >> 8;
}

// One fixed-point pass: every row of `in` filtered, written transposed.
Picture ReferencePass(const Picture& in, float r, bool triangle, bool mirror, bool opaque) {
    // Rows are taken to be of equal length. An empty picture gives n = 0 and an empty result.
    const size_t rows = in.size(), n = in.empty() ? 0 : in[0].size();
    Picture out(n, std::vector<Pixel>(rows));
    // Share of the blurred value in 1/65536. A triangle radius below 1 is computed at radius 1 and
    // then mixed with the source: r = 0.3 gives 19661. This must come before R and G are derived,
    // as they need the raised radius.
    int64_t blend = 65536;
    if (triangle && r < 1.0f) {
        blend = int64_t(65536.0f * r + 0.5f);
        r = 1.0f;
    }
    const int32_t R = CeilRadius(r);
    const int64_t white = kWhite;
    int64_t G, N;
    if (triangle) {
        G = int64_t((float(R) - r) * 1073741824.0f + 0.5f);
        // D is the window sum of a white row from the exact weights, rounded up; N is white / D
        // with 30 fraction bits. For r = 1.5 at 8 bits the weights total 9 - 0.5 * 5 = 6.5, so D
        // is ceil(1657.5) = 1658.
        const int64_t D = int64_t(std::ceil(double(white) * (double(R + 1) * double(R + 1) -
                                                              double(G) / 1073741824.0 * double(2 * R + 1))));
        N = (D / 2 + (white << 30)) / D;
    } else {
        G = int64_t((float(R) - r) * 1073741824.0f);
        // Here D takes off the ends' fraction with the same rounding as WindowSum, so it equals
        // the sum of a white row exactly and white comes back as white. For r = 0.5 at 8 bits: 3 *
        // 255 - 2 * 128 = 509.
        const int64_t D = white * (2 * R + 1) - 2 * Round30(G, white);
        N = (D / 2 + (white << 30)) / D;
    }
    for (size_t y = 0; y < rows; ++y) {
        std::vector<int64_t> lane[4];
        for (const Pixel& q : in[y]) {
            // Colours are weighted by their alpha before summing, so transparent pixels do not
            // bleed into the result. In an opaque picture they go in as they are, and the alpha
            // lane is not used for the output.
            const int64_t a = opaque ? white : q.a;
            lane[0].push_back(opaque ? q.b : Premul(q.b, a));
            lane[1].push_back(opaque ? q.g : Premul(q.g, a));
            lane[2].push_back(opaque ? q.r : Premul(q.r, a));
            lane[3].push_back(q.a);
        }
        for (size_t x = 0; x < n; ++x) {
            int64_t s[4];
            for (int l = 0; l < 4; ++l) s[l] = WindowSum(lane[l], int32_t(x), R, G, triangle, mirror);
            int64_t c[4];
            if (opaque) {
                for (int l = 0; l < 3; ++l) c[l] = Clamp(Round30(N, s[l]));
                c[3] = white;
            } else {
                const int64_t A = Round30(N, s[3]);
                // A rounded alpha of 0 clears the colours too, and keeps the divisions below away
                // from a zero divisor.
                if (A <= 0) {
                    c[0] = c[1] = c[2] = c[3] = 0;
                } else if (A >= white) {
                    // At full alpha there is nothing to divide out, so the colours are only
                    // normalised.
                    for (int l = 0; l < 3; ++l) c[l] = Clamp(Round30(N, s[l]));
                    c[3] = white;
                } else if (kIs16Bit) {
                    // The normaliser N cancels when one raw sum is divided by the other. s[3] is
                    // positive here because A is, and half of it is added to round.
                    for (int l = 0; l < 3; ++l) c[l] = Clamp((s[l] * white + s[3] / 2) / s[3]);
                    c[3] = A;
                } else {
                    // At 8 bits the division goes through a reciprocal of the rounded alpha, not
                    // of the raw sum. Q is white / A with 16 fraction bits: A = 128 gives 130560,
                    // or 1.992.
                    const int64_t Q = (A / 2 + (white << 16)) / A;
                    // F and N2 are the same product of normaliser and reciprocal, with 16 and 30
                    // fraction bits. The rounding differs between them, so the choice below
                    // affects the result.
                    const int64_t F = (Q * ((N + (1 << 13)) >> 14) + (1 << 15)) >> 16;
                    const int64_t N2 = (N * Q + (1 << 15)) >> 16;
                    // The coarser factor serves only when it exceeds 1, which takes a small radius
                    // and a low alpha: a box of r = 0.5 has N near 0.501, and A = 64 gives a Q
                    // near 3.98, so F is about 2 * 65536.
                    for (int l = 0; l < 3; ++l)
                        c[l] = F > 65536 ? Clamp((s[l] * F + (1 << 15)) >> 16) : Clamp(Round30(N2, s[l]));
                    c[3] = A;
                }
            }
            if (blend < 65536) {
                const Pixel& src = in[y][x];
                const int64_t from[4] = {src.b, src.g, src.r, src.a};
                // The mix is made on the final, unpremultiplied channels. The shift rounds down
                // for negative differences too: at half blend, 10 toward 5 gives 10 - 3 = 7, and 5
                // toward 10 gives 5 + 2 = 7. An opaque picture keeps its white alpha.
                for (int l = 0; l < (opaque ? 3 : 4); ++l) c[l] = from[l] + ((blend * (c[l] - from[l])) >> 16);
            }
            out[x][y] = Pixel{Channel(c[0]), Channel(c[1]), Channel(c[2]), Channel(c[3])};
        }
    }
    return out;
}

// Random channels; alpha white everywhere (opaque), or random with about a
// third of the pixels fully transparent, so that averaged alphas of 0 occur.
void PaintPicture(XGWorld& w, uint32_t seed, bool opaque) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> level(0, kWhite);
    worldtest::Paint(w, [&](int, int) {
        // Braces fix the order of the draws from left to right, so a seed gives the same picture
        // with every compiler.
        Pixel p{Channel(level(rng)), Channel(level(rng)), Channel(level(rng)), Channel(level(rng))};
        if (opaque) p.a = Channel(kWhite);
        else if (rng() % 3 == 0) p.a = 0;
        return p;
    });
}

struct Size {
    int32_t w, h;
};

// The sides of 1, 2 and 3 pixels are shorter than most windows, so the fold has to reflect
// repeatedly or meets its single-sample case.
constexpr Size kSizes[] = {{37, 23}, {23, 41}, {1, 7}, {9, 1}, {2, 3}, {53, 29}};

template <class Blur>
void CheckWorldBlur(bool triangle, const std::vector<float>& radii,
                    const std::vector<Size>& sizes = {std::begin(kSizes), std::end(kSizes)}) {
    // Declared outside the loops, so it outlives every blur that is given its address.
    TestHost pooled(true);
    for (const Size size : sizes)
        for (const bool opaque : {false, true})
            for (const bool mirror : {false, true})
                for (const float rx : radii) {
                    // Pairs each horizontal radius with another entry of the list as the vertical
                    // one, repeatably: in the box list, rx = 0.5 gives index 3 + 1 = 4, a radius
                    // of 3.
                    const float ry = radii[(size_t(rx * 7.0f) + 1) % radii.size()];
                    PixWorld src(size.w, size.h), dst(size.w, size.h);
                    PaintPicture(src, uint32_t(size.w * 131 + size.h + (opaque ? 7 : 0)), opaque);
                    const Picture in = Read(src);
                    // The first pass filters rows and transposes; the second then filters the
                    // former columns and turns the picture back. Channels are rounded to whole
                    // levels in between, so neither the order nor the split into two passes may
                    // change.
                    const Picture mid = ReferencePass(in, rx, triangle, mirror, opaque);
                    const Picture want = ReferencePass(mid, ry, triangle, mirror, opaque);
                    for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path)
                    for (Host* host : {static_cast<Host*>(nullptr), static_cast<Host*>(&pooled)}) {
                        if (host && !GetSharedMPPool()) continue;
                        if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
                        const kivsimd::ScopedKernelPath kernels{kivsimd::KernelPath(path)};
                        Blur blur(nullptr, &dst, &src, host, kBlurAlphaAuto, mirror);
                        // The reference is told which mode to compute, while the blur finds it
                        // from the pixels. If they disagreed, the comparison below would set two
                        // different formulas against each other.
                        ASSERT_EQ(blur.GetAlphaMode(), opaque ? kBlurAlphaOpaque : kBlurAlphaPremultiplied);
                        blur.Blur(rx, ry, true, false);
                        const Picture got = Read(dst);
                        for (int32_t y = 0; y < size.h; ++y)
                            for (int32_t x = 0; x < size.w; ++x)
                                ASSERT_TRUE(worldtest::Same(got[size_t(y)][size_t(x)], want[size_t(y)][size_t(x)]))
                                    << size.w << "x" << size.h << " r " << rx << "," << ry << " opaque " << opaque
                                    << " mirror " << mirror << " pool " << (host != nullptr) << " path " << path << " at " << x << ","
                                    << y << ": " << got[size_t(y)][size_t(x)] << " want " << want[size_t(y)][size_t(x)];
                    }
                }
}

TEST(KIV_SUITE(BlurReference), WorldBoxMatchesDirectWindows) {
    SetProcessorCountOverride(5);  // bands of uneven size
    CheckWorldBlur<PixWorldBoxBlur>(false, {0.5f, 1.0f, 1.5f, 2.3f, 3.0f, 6.7f, 10.0f, 31.4f});
    // A failed ASSERT returns only from CheckWorldBlur, so this reset still runs and the override
    // does not reach later tests.
    SetProcessorCountOverride(0);
}

TEST(KIV_SUITE(BlurReference), WorldTriangleMatchesDirectWindows) {
    SetProcessorCountOverride(5);
    // The two radii below 1 take the mix with the source, and 1.0 is the first that does not.
    CheckWorldBlur<PixWorldTriangleBlur>(true, {0.3f, 0.999f, 1.0f, 1.5f, 2.0f, 4.6f, 10.0f, 27.2f});
    SetProcessorCountOverride(0);
}

// Frames wider than a chunk of the columns' sums and taller than a block of
// their rows, with a last chunk and a last block that are not whole: the
// radii of the 16-bit sums (up to 10), whole and fractional.
TEST(KIV_SUITE(BlurReference), WideWorldTriangleMatchesDirectWindows) {
    SetProcessorCountOverride(5);
    // Radius 10 is the last whole one whose 8-bit sums stay within 32767: 255 * 11^2 is 30855,
    // while radius 11 would need 255 * 12^2 = 36720.
    CheckWorldBlur<PixWorldTriangleBlur>(true, {1.5f, 2.663f, 4.0f, 7.3f, 10.0f}, {{301, 67}, {259, 130}});
    SetProcessorCountOverride(0);
}

// Frames wider than several of the column strips' lane buffers, with a
// last one not whole, at radii beyond the 16-bit sums: the 32-bit lanes at
// both depths, opaque and premultiplied, the rows written and the window
// moving down in one sweep.
TEST(KIV_SUITE(BlurReference), WideWorldLaneSumsMatchDirectWindows) {
    SetProcessorCountOverride(5);
    CheckWorldBlur<PixWorldTriangleBlur>(true, {12.5f, 27.2f}, {{203, 157}});
    CheckWorldBlur<PixWorldBoxBlur>(false, {30.0f, 66.6f}, {{203, 157}});
    SetProcessorCountOverride(0);
}

// An opaque source blurred in the premultiplied mode on request: alpha
// stays white and the colours take the opaque path's values.
TEST(KIV_SUITE(BlurReference), PremultipliedModeOnOpaqueSource) {
    PixWorld src(19, 11), dst(19, 11);
    PaintPicture(src, 77, true);
    // The reference runs with opaque false on an alpha of white throughout. The box normaliser
    // returns exactly white for it, so each pixel takes the branch that does not divide by alpha.
    const Picture want = ReferencePass(ReferencePass(Read(src), 2.6f, false, true, false), 1.2f, false, true, false);
    // The mode is given outright, because the automatic choice would be the opaque one for this
    // picture.
    PixWorldBoxBlur blur(nullptr, &dst, &src, nullptr, kBlurAlphaPremultiplied, true);
    blur.Blur(2.6f, 1.2f, true, false);
    const Picture got = Read(dst);
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 19; ++x) {
            ASSERT_TRUE(worldtest::Same(got[size_t(y)][size_t(x)], want[size_t(y)][size_t(x)])) << x << "," << y;
            EXPECT_EQ(got[size_t(y)][size_t(x)].a, kWhite);
        }
}

// ---------------------------------------------------------------- channel planes

using Plane = std::vector<std::vector<int64_t>>;  // [row][column]

// One fixed-point pass over 8-bit samples, written transposed; the output
// range is the written plane's (0..hi).
Plane ReferenceChannelPass(const Plane& in, float r, bool triangle, bool mirror, int64_t hi) {
    const size_t rows = in.size(), n = in.empty() ? 0 : in[0].size();
    Plane out(n, std::vector<int64_t>(rows));
    int64_t f = 65536;
    if (triangle && r < 1.0f) {
        f = int64_t(65536.0f * r + 0.5f);
        r = 1.0f;
    }
    const int32_t R = CeilRadius(r);
    for (size_t y = 0; y < rows; ++y)
        for (size_t x = 0; x < n; ++x) {
            int64_t v;
            if (triangle) {
                const int64_t t = int64_t((float(R) - r) * 1073741824.0f + 0.5f);
                // V is the total weight with 16 fraction bits, and E its reciprocal with 30, hence
                // the 2^46. For r = 1.5 the weight is 6.5, V is 425984 and E is 165191050. Unlike
                // the pixel pass, no white level enters the scale.
                const int64_t V = int64_t(
                    (double((R + 1) * (R + 1)) - double(t) / 1073741824.0 * double(2 * R + 1)) * 65536.0 + 0.5);
                const int64_t E = (V / 2 + (int64_t(1) << 46)) / V;
                v = std::clamp<int64_t>(Round30(E, WindowSum(in[y], int32_t(x), R, t, true, mirror)), 0, hi);
                // The clamp comes first, so the mix works on a value already within range.
                if (f < 65536) v = in[y][x] + ((f * (v - in[y][x])) >> 16);
            } else {
                const int64_t e = int64_t((float(R) - r) * 1073741824.0f);
                // No clamp is needed here: N is the window sum of a row of 255s with the same
                // rounding, no row of 8-bit samples sums higher, and that sum scales back to 255.
                const int64_t N = 255 * (2 * R + 1) - 2 * Round30(e, 255);
                const int64_t g = (N / 2 + (int64_t(255) << 30)) / N;
                v = Round30(g, WindowSum(in[y], int32_t(x), R, e, false, mirror));
            }
            out[x][y] = v;
        }
    return out;
}

template <class Blur>
void CheckChannelBlur(bool triangle, const std::vector<float>& radii) {
    TestHost pooled(true);
    for (const Size size : kSizes)
        for (const bool mirror : {false, true})
            for (const float rx : radii) {
                const float ry = radii[(size_t(rx * 5.0f) + 2) % radii.size()];
                ChannelBuffer<unsigned char> src(size.w, size.h), dst(size.w, size.h);
                std::mt19937 rng(uint32_t(size.w * 17 + size.h));
                Plane in(size_t(size.h), std::vector<int64_t>(size_t(size.w)));
                // One draw fills both the source byte and the reference sample, so the two inputs
                // cannot differ.
                for (int32_t y = 0; y < size.h; ++y)
                    for (int32_t x = 0; x < size.w; ++x)
                        src.GetRow(y)[x] = (unsigned char)(in[size_t(y)][size_t(x)] = int64_t(rng() & 0xFF));
                const Plane want = ReferenceChannelPass(ReferenceChannelPass(in, rx, triangle, mirror, 255), ry,
                                                        triangle, mirror, 255);
                for (Host* host : {static_cast<Host*>(nullptr), static_cast<Host*>(&pooled)}) {
                    if (host && !GetSharedMPPool()) continue;
                    Blur blur(&src, &dst, nullptr, host, mirror ? kChannelBlurMirror : kChannelBlurClamp);
                    blur.Blur(rx, ry);
                    for (int32_t y = 0; y < size.h; ++y)
                        for (int32_t x = 0; x < size.w; ++x)
                            ASSERT_EQ(int64_t(dst.GetRow(y)[x]), want[size_t(y)][size_t(x)])
                                << size.w << "x" << size.h << " r " << rx << "," << ry << " mirror " << mirror
                                << " pool " << (host != nullptr) << " at " << x << "," << y;
                }
            }
}

TEST(KIV_SUITE(BlurReference), ChannelBoxMatchesDirectWindows) {
    SetProcessorCountOverride(3);
    // At radius 40 the window spans 81 samples, more than the longest side of 53, so every output
    // reads folded positions.
    CheckChannelBlur<ChannelBoxBlur<unsigned char>>(false, {0.5f, 0.7077f, 1.0f, 2.3f, 4.0f, 9.6f, 40.0f});
    SetProcessorCountOverride(0);
}

TEST(KIV_SUITE(BlurReference), ChannelTriangleMatchesDirectWindows) {
    SetProcessorCountOverride(3);
    CheckChannelBlur<ChannelTriangleBlur<unsigned char>>(true,
                                                         {0.4f, 0.999f, 1.0f, 1.5f, 3.0f, 7.3f, 33.0f});
    SetProcessorCountOverride(0);
}

}  // namespace
}  // namespace BlurReferenceTests
