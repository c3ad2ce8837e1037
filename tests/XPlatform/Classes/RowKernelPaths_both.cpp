// Every form of the whole-pixel row kernels (invert RGB and RGBA, the opaque
// copy) that this processor can run gives
// the same bytes as the portable one and as the channel-wise definition: odd
// widths (the vector loops' tails), rows that start at any pixel offset from
// a vector boundary, in place and into another row, at both depths.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "XPlatform/Classes/RowKernels.h"

namespace RowKernelPathsTests {
namespace {

using kivsimd::KernelPath;

// What each kernel does to one pixel, channel by channel.
Pixel Reference(RowKernelId id, Pixel p) {
    const auto inv = [](Channel c) { return Channel(Channel(kWhite) - c); };
    switch (id) {
        case RowKernelId::kInvertRGB: return Pixel{inv(p.b), inv(p.g), inv(p.r), p.a};
        case RowKernelId::kInvertRGBA: return Pixel{inv(p.b), inv(p.g), inv(p.r), inv(p.a)};
        case RowKernelId::kCopyOpaque: return Pixel{p.b, p.g, p.r, Channel(kWhite)};
    }
    return p;
}

bool Same(const Pixel& a, const Pixel& b) { return a.b == b.b && a.g == b.g && a.r == b.r && a.a == b.a; }

TEST(KIV_SUITE(RowKernelPaths), EveryKernelMatchesItsDefinitionOnEveryPath) {
    std::mt19937 rng(7);
    // Values past white too: the 16-bit kernels wrap as the channel type does.
    std::vector<Pixel> source(1921 + 8);
    for (Pixel& p : source)
        p = Pixel{Channel(rng()), Channel(rng()), Channel(rng()), Channel(rng())};
    for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
        if (!kivsimd::KernelPathAvailable(KernelPath(path))) continue;
        for (const RowKernelId id : {RowKernelId::kInvertRGB, RowKernelId::kInvertRGBA, RowKernelId::kCopyOpaque}) {
            const PixelRowFunction kernel = FindRowKernel(id, KernelPath(path));
            ASSERT_NE(kernel, nullptr);
            for (const int32_t width : {1, 7, 1921})
                for (const int32_t offset : {0, 1, 3, 5}) {
                    const Pixel* in = source.data() + offset;
                    std::vector<Pixel> out(size_t(width) + 16, Pixel{1, 2, 3, 4});
                    kernel(in, out.data() + offset, width);
                    std::vector<Pixel> inPlace(source.begin() + offset, source.begin() + offset + width);
                    kernel(inPlace.data(), inPlace.data(), width);
                    for (int32_t x = 0; x < width; ++x) {
                        const Pixel want = Reference(id, in[x]);
                        ASSERT_TRUE(Same(out[size_t(offset + x)], want))
                            << kivsimd::KernelPathName(KernelPath(path)) << " kernel " << int(id) << " width " << width << " offset "
                            << offset << " x " << x;
                        ASSERT_TRUE(Same(inPlace[size_t(x)], want)) << "in place, x " << x;
                    }
                    // Nothing written outside the row.
                    for (int32_t x = 0; x < offset; ++x) ASSERT_TRUE(Same(out[size_t(x)], Pixel{1, 2, 3, 4}));
                    for (size_t x = size_t(offset + width); x < out.size(); ++x)
                        ASSERT_TRUE(Same(out[x], Pixel{1, 2, 3, 4}));
                }
        }
    }
}

TEST(KIV_SUITE(RowKernelPaths), OverrideChoosesThePath) {
    for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
        if (!kivsimd::KernelPathAvailable(KernelPath(path))) continue;
        kivsimd::ScopedKernelPath scoped{KernelPath(path)};
        EXPECT_EQ(int32_t(kivsimd::ActiveKernelPath()), path);
        EXPECT_EQ(FindRowKernel(RowKernelId::kInvertRGB), FindRowKernel(RowKernelId::kInvertRGB, KernelPath(path)));
        // A wider path runs the AVX2 form of a kernel that has no form of its own.
        if (path > int32_t(KernelPath::kAVX2)) {
            EXPECT_EQ(FindRowKernel(RowKernelId::kInvertRGB, KernelPath(path)),
                      FindRowKernel(RowKernelId::kInvertRGB, KernelPath::kAVX2));
        }
    }
    EXPECT_TRUE(kivsimd::KernelPathAvailable(KernelPath::kPortable));
}

}  // namespace
}  // namespace RowKernelPathsTests
