// Pictures and checks shared by the tests of the edge and spot effects.
#pragma once
#include <algorithm>
#include <cstdint>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "XPlatform/Classes/PixWorld.h"
#include "effects/framework/EffectHarness.h"

KIV_BEGIN_DEPTH

// Random colours over an alpha that is clear in the cells (cellW x cellH)
// whose index sum is a multiple of `every`, random in each column that is a
// multiple of `column` and opaque elsewhere: runs of clear, soft and opaque
// pixels together.
inline PixWorld LatticeAlphaWorld(int32_t width, int32_t height, uint32_t seed, int32_t cellW, int32_t cellH,
                                  int32_t every, int32_t column) {
    PixWorld w(width, height);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> level(0, kWhite);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const int32_t a = (x / cellW + y / cellH) % every == 0 ? 0 : (x % column == 0 ? level(rng) : kWhite);
            w.GetRow(y).row[x] = PixelRGBA(level(rng), level(rng), level(rng), a);
        }
    return w;
}

// A variable blur's renderer into a frame of its own, in 1 and 3 bands,
// gives the bytes of the same renderer in place in bands of one row.
template <class Renderer, class Params>
void ExpectWindowedPassesEqualOneRowBands(const PixWorld& source, const Params& p, const std::string& what) {
    const int32_t w = source.GetWidth(), h = source.GetHeight();
    for (const int32_t bands : {1, 3}) {
        PixWorld windowed(w, h), inPlace(w, h);
        source.CopyTo(inPlace);
        ASSERT_TRUE(Renderer(nullptr, nullptr, source, windowed, p, bands).Render());
        ASSERT_TRUE(Renderer(nullptr, nullptr, inPlace, inPlace, p, h).Render());
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                ASSERT_EQ(PixelAt(windowed, x, y), PixelAt(inPlace, x, y))
                    << what << " bands " << bands << " at " << x << ", " << y;
    }
}

// A renderer whose rows are shared out among its jobs writes every row of
// its frame once, whatever the band count: render(out, bands) into frames
// first filled with one of two colours gives, on 2, 3, 8 and the pool's
// band count (0), the bytes of one band, and on one band the same bytes
// over either fill (so no pixel is left as it was).
template <class RenderFn>
void ExpectEveryRowOnAnyBandCount(int32_t width, int32_t height, const RenderFn& render, const std::string& what) {
    const Pixel fills[2] = {PixelRGBA(0, 0, 0, 0), PixelRGBA(kWhite, 1, kWhite / 3, 7)};
    auto rendered = [&](int32_t bands, int32_t fill) {
        PixWorld out(width, height);
        for (int32_t y = 0; y < height; ++y) std::fill(out.GetRow(y).row, out.GetRow(y).row + width, fills[fill]);
        render(out, bands);
        return out;
    };
    const PixWorld one = rendered(1, 0);
    for (const int32_t bands : {1, 2, 3, 8, 0})
        for (const int32_t fill : {0, 1}) {
            if (bands == 1 && fill == 0) continue;
            const PixWorld many = rendered(bands, fill);
            for (int32_t y = 0; y < height; ++y)
                for (int32_t x = 0; x < width; ++x)
                    ASSERT_EQ(PixelAt(many, x, y), PixelAt(one, x, y))
                        << what << " bands " << bands << " fill " << fill << " at " << x << ", " << y;
        }
}

KIV_END_DEPTH
