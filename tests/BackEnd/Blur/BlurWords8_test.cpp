// The 16-bit-sum kernels of the 8-bit opaque box blur on every kernel path
// this processor has: the same bytes as the 64-bit definition, on odd
// widths (the vector loops' tails) and rows at any pixel offset, and nothing
// written outside the row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "BackEnd/Blur/BlurKernels.h"
#include "BackEnd/Blur/BlurWords8.h"
#include "LineStarts.h"

namespace BlurWords8Tests {
namespace {

using kivsimd::KernelPath;

uint8_t Scaled(int64_t s, int64_t N) {
    const int64_t v = (N * s + (int64_t(1) << 29)) >> 30;
    return uint8_t(v > 255 ? 255 : v);
}

// N of a box of whole radius R (as the blur computes it) and of a few
// fractional ones, with their largest sums.
struct Scale {
    int64_t N, largest;
};
std::vector<Scale> Scales() {
    std::vector<Scale> scales;
    for (const int64_t R : {1, 2, 10, 33, 63}) {
        const int64_t D = 255 * (2 * R + 1);
        scales.push_back({(D / 2 + (int64_t(255) << 30)) / D, D});
    }
    scales.push_back({(int64_t(1) << 30) - 1, 32767});  // the largest factor the kernels take
    scales.push_back({123456789, 2550});
    scales.push_back({int64_t(40000) << 11, 32767});  // one with an exact one-multiply form
    return scales;
}

// Factors of the fractional parts: plain, and (negated here) those to
// take with their one-multiply form where they have one (the fraction of a
// Gaussian 5's passes, 0.337 of a pixel, among them).
std::vector<int64_t> FractionFactors() {
    std::vector<int64_t> factors;
    for (const int64_t G : {int64_t(0), int64_t(1) << 29, int64_t(987654321), (int64_t(1) << 30) - 1,
                            int64_t(362049792)}) {
        factors.push_back(G);
        if (G != 0) factors.push_back(-G);
    }
    return factors;
}

// The one-multiply form of a factor, where attached, gives the exact
// product for every value up to the largest it was asked for, and the
// factor itself comes back from it.  The fractional parts of the triangle
// passes (values up to 255) get it in most cases, the Gaussian 5's among
// them; the passes' output factors, whose sums reach 255 (R + 1)^2, seldom
// (sixteen bits of factor are too few for most).
TEST(BlurWords8, OneMultiplyFormsGiveTheExactProducts) {
    std::mt19937 rng(23);
    const auto attaches = [&](int64_t factor, int64_t largest) {
        const int64_t F = blur::WithOneMultiply(factor, largest);
        EXPECT_EQ(blur::PlainFactor(F), factor);
        if (!blur::HasOneMultiply(F)) return false;
        const int64_t M = blur::OneMultiplier(F);
        const int32_t b = blur::OneShift(F);
        EXPECT_GE(b, 1);
        for (int64_t v = 0; v <= largest; ++v)
            if ((((v * M) >> 16) + (int64_t(1) << (b - 1))) >> b != (factor * v + (int64_t(1) << 29)) >> 30) {
                ADD_FAILURE() << "factor " << factor << " largest " << largest << " v " << v;
                return true;
            }
        return true;
    };
    int32_t fractions = 0, fractionsWithForm = 0;
    for (int32_t R = 1; R <= 10; ++R)
        for (int32_t step = 1; step < 16; ++step) {
            const double fraction = (step + double(rng() % 1000) / 1000.0) / 16.0;
            const int64_t G = int64_t(fraction * 1073741824.0 + 0.5);
            const int64_t D =
                int64_t(std::ceil(255.0 * (double(R + 1) * (R + 1) - double(G) / 1073741824.0 * (2 * R + 1))));
            attaches((D / 2 + (int64_t(255) << 30)) / D, 255 * int64_t(R + 1) * (R + 1));
            ++fractions;
            fractionsWithForm += attaches(G, 255) ? 1 : 0;
        }
    for (int32_t i = 0; i < 200; ++i) {
        ++fractions;
        fractionsWithForm += attaches(int64_t(rng() % (uint32_t(1) << 30)) + 1, 255) ? 1 : 0;
    }
    EXPECT_GT(fractionsWithForm, fractions / 2);
    // The Gaussian 5's passes: R 3, radius 2.6628 (G of 0.3372).
    EXPECT_TRUE(attaches(362049792, 255));
    // A factor with an exact 16-bit form: N = M 2^(14 - b) for every value.
    EXPECT_TRUE(attaches(int64_t(40000) << 11, 32767));
    // Factors the kernels do not take, and nothing to scale, keep no form.
    EXPECT_EQ(blur::WithOneMultiply(0, 255), 0);
    EXPECT_EQ(blur::WithOneMultiply(int64_t(1) << 30, 255), int64_t(1) << 30);
    EXPECT_EQ(blur::WithOneMultiply(12345678, 0), 12345678);
}

TEST(BlurWords8, EveryKernelMatchesTheDefinitionOnEveryPath) {
    std::mt19937 rng(11);
    constexpr int32_t kGuard = 9;  // pixels before and after the row
    for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
        if (!kivsimd::KernelPathAvailable(KernelPath(path))) continue;
        const blur::WordKernels& k = blur::WordKernelsFor(KernelPath(path));
        const char* name = kivsimd::KernelPathName(KernelPath(path));
        for (const Scale scale : Scales())
            for (const int32_t width : {1, 7, 29, 1921})
                for (const int32_t offset : {0, 1, 3}) {
                    ASSERT_TRUE(blur::WordSumsFit(scale.N, scale.largest));
                    const size_t total = size_t(width + 2 * kGuard) * 4;
                    std::vector<uint8_t> enter(total), leave(total), out(total, 0x5A);
                    std::vector<uint16_t> sum(total, 0x7777), want(total, 0x7777);
                    std::vector<int32_t> lanes(total, 0x7777);
                    const size_t at = size_t(kGuard + offset) * 4;
                    const size_t end = at + size_t(width) * 4;
                    for (size_t i = at; i < end; ++i) {
                        // A window sum with room for the row that enters.
                        const int64_t s = int64_t(rng() % uint32_t(scale.largest - 255 + 1));
                        sum[i] = want[i] = uint16_t(s);
                        lanes[i] = int32_t(s);
                        enter[i] = uint8_t(rng());
                        leave[i] = uint8_t(std::min<int64_t>(s, int64_t(uint8_t(rng()))));
                    }
                    k.add(sum.data() + at, enter.data() + at, width);
                    for (size_t i = at; i < end; ++i) want[i] = uint16_t(want[i] + enter[i]);
                    ASSERT_EQ(sum, want) << name << " add, width " << width << " offset " << offset;
                    k.step(sum.data() + at, leave.data() + at, enter.data() + at, width);
                    for (size_t i = at; i < end; ++i) want[i] = uint16_t(want[i] + leave[i] - enter[i]);
                    ASSERT_EQ(sum, want) << name << " step, width " << width << " offset " << offset;
                    // out from the plain factor, then from the factor with its
                    // one-multiply form where it has one.
                    for (const int form : {0, 1, 2}) {
                        const bool fromLanes = form == 0;
                        const int64_t factor = form == 2 ? blur::WithOneMultiply(scale.N, scale.largest) : scale.N;
                        std::fill(out.begin(), out.end(), 0x5A);
                        if (fromLanes) k.outLanes(lanes.data() + at, out.data() + at, width, scale.N);
                        else k.out(sum.data() + at, out.data() + at, width, factor);
                        for (size_t i = 0; i < total; ++i) {
                            const bool inside = i >= at && i < end;
                            const int64_t s = fromLanes ? lanes[i] : sum[i];
                            const uint8_t expected = !inside ? 0x5A : (i % 4 == 3 ? 255 : Scaled(s, scale.N));
                            ASSERT_EQ(out[i], expected) << name << (fromLanes ? " outLanes" : " out") << ", N "
                                                        << factor << " width " << width << " offset " << offset
                                                        << " byte " << i;
                        }
                    }
                }
    }
}

// Opaque pixels from 32-bit lane sums of any size below 2^31 (the blurs'
// radii beyond the 16-bit sums) on every path: the definition's bytes on
// widths about each form's step (4, 8 and 16 pixels) and at pixel offsets,
// nothing written outside the row.  Sums at, just below and just above a
// rounding tie of a power-of-two factor, and random ones up to 2^31 - 1.
TEST(BlurWords8, WideLaneOutputMatchesTheDefinitionOnEveryPath) {
    std::mt19937 rng(23);
    constexpr int32_t kGuard = 5;  // pixels before and after the row
    constexpr int64_t kOne = int64_t(1) << 30;
    struct Case {
        int64_t N;
        bool ties;
    };
    // Factors of the size of a triangle of radius 30 and a box of radius 30, a
    // factor whose products near 2^61 and ties of N = 2^20 (s = 1024 j + 512).
    const Case cases[] = {{4381, false}, {69031, false}, {(int64_t(1) << 31) - 1, false}, {int64_t(1) << 20, true}};
    for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
        if (!kivsimd::KernelPathAvailable(KernelPath(path))) continue;
        const blur::OpaqueLanesOutFn out = blur::OpaqueLanesOut8For(KernelPath(path));
        const char* name = kivsimd::KernelPathName(KernelPath(path));
        for (const Case c : cases)
            for (const int32_t width : {1, 3, 4, 7, 8, 15, 16, 17, 31, 483})
                for (const int32_t offset : {0, 1, 3}) {
                    const size_t pixels = size_t(width + 2 * kGuard);
                    std::vector<blur::Lanes4> lanes(pixels);
                    std::vector<Pixel32> got(pixels, Pixel32{0x5A, 0x5A, 0x5A, 0x5A});
                    const size_t at = size_t(kGuard + offset);
                    for (size_t i = 0; i < pixels; ++i)
                        for (int l = 0; l < 4; ++l) {
                            int64_t v = int64_t(rng() & 0x7FFFFFFFu);
                            if (c.ties) v = int64_t(rng() % 300) * 1024 + 512 + int64_t(rng() % 3) - 1;
                            else if (rng() % 2) v = int64_t(rng() % uint32_t(256 * std::max<int64_t>(1, kOne / c.N)));
                            lanes[i][l] = int32_t(v);
                        }
                    out(lanes.data() + at, got.data() + at, width, c.N);
                    for (size_t i = 0; i < pixels; ++i) {
                        const bool inside = i >= at && i < at + size_t(width);
                        const blur::Lanes4& s = lanes[i];
                        const Pixel32 want = inside
                                                 ? Pixel32{Scaled(s[0], c.N), Scaled(s[1], c.N), Scaled(s[2], c.N), 255}
                                                 : Pixel32{0x5A, 0x5A, 0x5A, 0x5A};
                        const Pixel32 g = got[i];
                        ASSERT_TRUE(g.b == want.b && g.g == want.g && g.r == want.r && g.a == want.a)
                            << name << ", N " << c.N << " width " << width << " offset " << offset << " pixel " << i;
                    }
                }
    }
}

// The streamed output gives out's bytes and writes nothing outside the row
// wherever the row starts relative to a 64-byte line (every pixel position
// in a line, and a start off the pixels' alignment), for widths about a
// line's 16 pixels and a long row, with plain and one-multiply factors.
TEST(BlurWords8, StreamedOutputEqualsThePlainOneAtEveryStartInALine) {
    std::mt19937 rng(12);
    for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
        if (!kivsimd::KernelPathAvailable(KernelPath(path))) continue;
        const blur::WordKernels& k = blur::WordKernelsFor(KernelPath(path));
        const char* name = kivsimd::KernelPathName(KernelPath(path));
        for (const Scale scale : Scales())
            for (const int64_t factor : {scale.N, blur::WithOneMultiply(scale.N, scale.largest)})
                for (const int32_t width : {1, 15, 16, 17, 33, 100, 1921}) {
                    std::vector<uint16_t> sum(size_t(width) * 4);
                    for (uint16_t& s : sum) s = uint16_t(rng() % uint32_t(scale.largest + 1));
                    blurtest::ExpectSameBytesAtEveryStartInALine(
                        size_t(width) * 4, 0x5A, [&](uint8_t* out) { k.out(sum.data(), out, width, factor); },
                        [&](uint8_t* out) { k.outStreamed(sum.data(), out, width, factor); },
                        std::string(name) + " N " + std::to_string(factor) + " width " + std::to_string(width));
                }
    }
}

// Window sums along a padded row, for radii from 1 to 63 and rows shorter
// than the radius.
TEST(BlurWords8, BoxRowSumsMatchTheWindowsOnEveryPath) {
    std::mt19937 rng(5);
    for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
        if (!kivsimd::KernelPathAvailable(KernelPath(path))) continue;
        const blur::WordKernels& k = blur::WordKernelsFor(KernelPath(path));
        for (const int32_t R : {1, 2, 10, 63})
            for (const int32_t width : {1, 7, 1921})
                for (const int32_t offset : {0, 1, 3}) {
                    std::vector<uint8_t> row(size_t(width + 2 * R + offset) * 4);
                    for (uint8_t& b : row) b = uint8_t(rng());
                    const uint8_t* p = row.data() + size_t(offset + R) * 4;
                    std::vector<uint16_t> sum(size_t(width + 2) * 4, 0x7777);
                    k.boxRow(sum.data() + 4, p, width, R);
                    for (int32_t x = 0; x < width; ++x)
                        for (int c = 0; c < 4; ++c) {
                            int32_t want = 0;
                            for (int32_t i = -R; i <= R; ++i) want += p[4 * (x + i) + c];
                            ASSERT_EQ(sum[size_t(4 * (x + 1) + c)], want)
                                << kivsimd::KernelPathName(KernelPath(path)) << " R " << R << " width " << width
                                << " offset " << offset << " x " << x;
                        }
                    for (int c = 0; c < 4; ++c) {
                        ASSERT_EQ(sum[size_t(c)], 0x7777);
                        ASSERT_EQ(sum[size_t(4 * (width + 1) + c)], 0x7777);
                    }
                }
    }
}

// One step of the triangle window: the three running arrays and the ring
// row of parts (d of the leaving row in, d of the entering row out; left
// alone without fractional parts) against the step written out channel by
// channel, with and without fractional parts; nothing outside the row
// changes.
TEST(BlurWords8, TentStepMatchesTheDefinitionOnEveryPath) {
    std::mt19937 rng(3);
    for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
        if (!kivsimd::KernelPathAvailable(KernelPath(path))) continue;
        const blur::WordKernels& k = blur::WordKernelsFor(KernelPath(path));
        for (const int64_t listed : FractionFactors())
            for (const int32_t width : {1, 7, 13, 1921})
                for (const int32_t offset : {0, 1, 3}) {
                    const int64_t factor = listed < 0 ? blur::WithOneMultiply(-listed, 255) : listed;
                    const int64_t G = blur::PlainFactor(factor);
                    const size_t total = size_t(width + offset + 1) * 4, at = size_t(offset) * 4;
                    std::vector<uint8_t> e(total), c(total), l(total);
                    std::vector<uint16_t> arrays[4], want[4];
                    for (auto& a : arrays) a.assign(total, 0);
                    const auto d = [G](int64_t v) { return int64_t((G * v + (int64_t(1) << 29)) >> 30); };
                    for (size_t i = 0; i < total; ++i) {
                        e[i] = uint8_t(rng());
                        c[i] = uint8_t(rng());
                        l[i] = uint8_t(rng());
                        for (int j = 0; j < 3; ++j) arrays[j][i] = uint16_t(rng() % 20000);
                        arrays[3][i] = uint16_t(d(l[i]));
                    }
                    for (int j = 0; j < 4; ++j) want[j] = arrays[j];
                    for (size_t i = at; i < at + size_t(width) * 4; ++i) {
                        want[1][i] = uint16_t(want[1][i] + e[i] - c[i]);
                        want[0][i] = uint16_t(want[0][i] + want[1][i] - (want[2][i] + c[i]) - (d(e[i]) - d(l[i])));
                        want[2][i] = uint16_t(want[2][i] + c[i] - l[i]);
                        if (G != 0) want[3][i] = uint16_t(d(e[i]));
                    }
                    k.tentStep(arrays[0].data() + at, arrays[1].data() + at, arrays[2].data() + at,
                               arrays[3].data() + at, e.data() + at, c.data() + at, l.data() + at, width, factor);
                    for (int j = 0; j < 4; ++j)
                        ASSERT_EQ(arrays[j], want[j]) << kivsimd::KernelPathName(KernelPath(path)) << " array " << j
                                                      << " G " << factor << " width " << width << " offset " << offset;
                }
    }
}

// Triangle sums along a padded row against the weighted window written out,
// modulo 2^16, with and without fractional parts: radii 1 to 12, rows of one
// and two pixels (the vector forms start at the third), odd widths, widths
// about the ends of the vectors, of the blocks of 128 pixels the small radii
// widen ahead and of the part whose neighbours come from whole vectors, and
// rows at any byte offset; nothing is written outside the row.
TEST(BlurWords8, TentRowSumsMatchTheWeightedWindowsOnEveryPath) {
    std::mt19937 rng(17);
    for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
        if (!kivsimd::KernelPathAvailable(KernelPath(path))) continue;
        const blur::WordKernels& k = blur::WordKernelsFor(KernelPath(path));
        for (const int64_t listed : FractionFactors())
            for (const int32_t R : {1, 2, 3, 4, 5, 12})
                for (const int32_t width : {1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 15, 16, 17, 20, 23, 24, 25, 31, 33, 127,
                                            128, 129, 133, 136, 137, 143, 1921})
                    for (const int32_t offset : {0, 1, 3}) {
                        const int64_t factor = listed < 0 ? blur::WithOneMultiply(-listed, 255) : listed;
                        const int64_t G = blur::PlainFactor(factor);
                        // Bytes of one pixel's offset too, so rows start anywhere.
                        std::vector<uint8_t> bytes(size_t(width + 2 * R + offset + 1) * 4 + 3);
                        for (uint8_t& b : bytes) b = uint8_t(rng());
                        if (width == 7) std::fill(bytes.begin(), bytes.end(), uint8_t(255));  // the largest sums
                        const uint8_t* p = bytes.data() + size_t(offset) + size_t(offset + R) * 4;
                        std::vector<uint16_t> sum(size_t(width + 2) * 4, 0x7777);
                        std::vector<uint16_t> parts(size_t(width + 2 * R) * 8);
                        k.tentRow(sum.data() + 4, parts.data(), p, width, R, factor);
                        const auto d = [G](int64_t v) { return (G * v + (int64_t(1) << 29)) >> 30; };
                        for (int32_t x = 0; x < width; ++x)
                            for (int c = 0; c < 4; ++c) {
                                int64_t want = 0;
                                for (int32_t i = -R; i <= R; ++i) {
                                    const int64_t v = p[4 * (x + i) + c];
                                    want += (R + 1 - (i < 0 ? -i : i)) * v - d(v);
                                }
                                ASSERT_EQ(sum[size_t(4 * (x + 1) + c)], uint16_t(want))
                                    << kivsimd::KernelPathName(KernelPath(path)) << " G " << factor << " R " << R
                                    << " width " << width << " offset " << offset << " x " << x << " c " << c;
                            }
                        for (int c = 0; c < 4; ++c) {
                            ASSERT_EQ(sum[size_t(c)], 0x7777);
                            ASSERT_EQ(sum[size_t(4 * (width + 1) + c)], 0x7777);
                        }
                    }
    }
}

TEST(BlurWords8, SumsAndFactorsOutsideTheWordRangeAreRefused) {
    EXPECT_TRUE(blur::WordSumsFit((int64_t(1) << 30) - 1, 32767));
    EXPECT_FALSE(blur::WordSumsFit(int64_t(1) << 30, 255));
    EXPECT_FALSE(blur::WordSumsFit(1000, 32768));
    EXPECT_FALSE(blur::WordSumsFit(-1, 10));
}

}  // namespace
}  // namespace BlurWords8Tests
