// Unsharp Mask's combine row on every kernel path this processor runs gives
// the bytes of the channel-by-channel definition (UnsharpRow): odd widths
// (the vector loops' tails), rows at any pixel offset from a vector
// boundary, thresholds from none to past every difference, amounts that
// clamp, every set of channels kept from the source (the bytes of copying
// them back first), at both depths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "effects/blur/UnsharpMask.h"
#include "effects/blur/UnsharpRow.h"

namespace UnsharpRowPathsTests {
namespace {

using kivsimd::KernelPath;
using namespace KIVUnsharpMaskFilterNS;

bool Same(const Pixel& a, const Pixel& b) { return a.b == b.b && a.g == b.g && a.r == b.r && a.a == b.a; }

TEST(KIV_SUITE(UnsharpRowPaths), EveryPathGivesTheDefinitionsBytes) {
    std::mt19937 rng(11);
    // Channels over the whole range, and near neighbours (small differences
    // that the threshold takes away).
    const auto channel = [&] { return Channel(rng() % (uint32_t(kWhite) + 1)); };
    std::vector<Pixel> source(1921 + 8), blurred(source.size());
    for (size_t i = 0; i < source.size(); ++i) {
        source[i] = Pixel{channel(), channel(), channel(), channel()};
        if (i % 3 == 0) {
            const auto near = [&](Channel c) {
                return Channel(std::clamp<int32_t>(int32_t(c) + int32_t(rng() % 41) - 20, 0, kWhite));
            };
            blurred[i] = Pixel{near(source[i].b), near(source[i].g), near(source[i].r), near(source[i].a)};
        } else {
            blurred[i] = Pixel{channel(), channel(), channel(), channel()};
        }
    }
    const int32_t levels = kIs16Bit ? 128 : 1;  // one 8-bit level
    for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
        if (!kivsimd::KernelPathAvailable(KernelPath(path))) continue;
        const UnsharpRowFunction kernel = FindUnsharpRow(KernelPath(path));
        ASSERT_NE(kernel, nullptr);
        for (const int32_t t : {0, 5 * levels, 17 * levels, int32_t(kWhite)})
            for (const float amount : {0.0f, 0.5f, 1.0f, 2.0f, 0.37f, 5.0f, -0.25f})
                for (const int32_t width : {1, 3, 7, 9, 1921})
                    for (const int32_t offset : {0, 1, 3})
                        for (uint32_t kept = 0; kept < 16; ++kept) {
                        // Plain widths and offsets only once the kept channels are covered.
                        if (kept != 0 && kept != kUnsharpKeepAlpha && !(width == 1921 && offset == 1) &&
                            width != 7)
                            continue;
                        std::vector<Pixel> want(blurred.begin() + offset, blurred.begin() + offset + width);
                        for (int32_t x = 0; x < width; ++x) {
                            const Pixel& o = source[size_t(offset + x)];
                            Pixel& w = want[size_t(x)];
                            if (kept & kUnsharpKeepBlue) w.b = o.b;
                            if (kept & kUnsharpKeepGreen) w.g = o.g;
                            if (kept & kUnsharpKeepRed) w.r = o.r;
                            if (kept & kUnsharpKeepAlpha) w.a = o.a;
                        }
                        UnsharpRow(source.data() + offset, want.data(), width, t, amount, 0);
                        std::vector<Pixel> got(blurred.begin(), blurred.begin() + offset + width + 4);
                        kernel(source.data() + offset, got.data() + offset, width, t, amount, kept);
                        for (int32_t x = 0; x < width; ++x)
                            ASSERT_TRUE(Same(got[size_t(offset + x)], want[size_t(x)]))
                                << kivsimd::KernelPathName(KernelPath(path)) << " t " << t << " amount " << amount
                                << " width " << width << " offset " << offset << " kept " << kept << " x " << x;
                        // Nothing written outside the row.
                        for (int32_t x = 0; x < offset; ++x) ASSERT_TRUE(Same(got[size_t(x)], blurred[size_t(x)]));
                        for (size_t x = size_t(offset + width); x < got.size(); ++x)
                            ASSERT_TRUE(Same(got[x], blurred[x]));
                        }
    }
}

}  // namespace
}  // namespace UnsharpRowPathsTests
