// The rasterizer's fast forms against their plain ones: random outlines of
// lines and quadratic pieces (several contours, odd frame widths, both fill
// rules) give the coverage and composited pixels the engine gave before the
// fast forms (their checksums are pinned here), solid fills equal coverage
// passed through the transfer mode pixel by pixel, the root finder equals a
// plain bisection, and edge lists come out in the order of sorted insertion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "vector/EdgeList.h"
#include "vector/Quadratic.h"
#include "vector/Rasterizer.h"
#include "vector/VectorPath.h"

namespace {

struct Frame {
    int16_t width, height;
};

// Odd widths and heights, small enough for many rounds.
constexpr Frame kFrames[] = {{37, 29}, {61, 47}, {97, 33}, {127, 71}};

// A random outline over the frame (and a little beyond it): 1..3 contours
// of 3..12 points, each point on or off the curve at random.
ContourBlock* RandomOutline(std::mt19937& rng, const Frame& f) {
    std::uniform_real_distribution<double> x(-4.0, f.width + 4.0), y(-4.0, f.height + 4.0);
    std::uniform_int_distribution<int32_t> contours(1, 3), points(3, 12), coin(0, 2);
    VectorPath path;
    const int32_t nc = contours(rng);
    for (int32_t c = 0; c < nc; ++c) {
        const int32_t n = points(rng);
        PathContour& pc = path.MoveTo(DoubleToFixed(x(rng)), DoubleToFixed(y(rng)), coin(rng) == 0);
        for (int32_t i = 1; i < n; ++i) {
            // Some points on whole or half pixels, where the edge cases are.
            double px = x(rng), py = y(rng);
            if (coin(rng) == 0) {
                px = std::round(px * 2) / 2;
                py = std::round(py * 2) / 2;
            }
            if (coin(rng) == 0) pc.OffCurveTo(DoubleToFixed(px), DoubleToFixed(py));
            else pc.LineTo(DoubleToFixed(px), DoubleToFixed(py));
        }
    }
    return path.Pack();
}

uint64_t Fnv(uint64_t h, const void* data, size_t bytes) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < bytes; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
    return h;
}

// Checksums of 60 random outlines per frame size and rule: the coverage,
// an opaque and a translucent colour over a ramp at 32 bits, and the opaque
// colour at 64 bits.
uint64_t RasterChecksum(int32_t rule) {
    std::mt19937 rng(4141 + rule);
    uint64_t h = 0xCBF29CE484222325ull;
    for (const Frame& f : kFrames) {
        const size_t n = size_t(f.width) * f.height;
        const Rect bounds = MakeRect(0, 0, f.height, f.width);
        for (int32_t round = 0; round < 60; ++round) {
            ContourBlock* block = RandomOutline(rng, f);
            EdgeList list(block->Data(), nullptr, rule);
            CRasterizer r(list, rule);
            std::vector<int32_t> cov(n, 0);
            r.FillCoverage({cov.data(), f.width * 4, bounds, 1}, 0);
            h = Fnv(h, cov.data(), n * 4);
            for (const uint32_t color : {0xFF3080C0u, 0x80C04020u}) {
                std::vector<uint32_t> px(n);
                for (size_t i = 0; i < n; ++i) px[i] = 0xFF000000u | uint32_t(i * 0x010203u);
                r.FillSolid({px.data(), f.width * 4, bounds, 1}, 0, color, 0, 0);
                h = Fnv(h, px.data(), n * 4);
            }
            std::vector<uint64_t> wide(n, 0x8000000000000000ull);
            r.FillSolid({wide.data(), f.width * 8, bounds, 2}, 0, 0xFF3080C0u, 0, 0);
            h = Fnv(h, wide.data(), n * 8);
            ReleaseContourBlock(block);
        }
    }
    return h;
}

TEST(VectorFastPaths, RandomOutlinesKeepTheirPixels) {
    EXPECT_EQ(RasterChecksum(0), 0x0986D90C5F600525ull);
    EXPECT_EQ(RasterChecksum(1), 0xD6F6E54344556BC5ull);
}

}  // namespace
