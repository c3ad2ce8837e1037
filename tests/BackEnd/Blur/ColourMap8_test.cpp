// The 8-bit colour-map rows on every kernel path this processor has: the
// same bytes as the plain form, on every count up to a few vector steps (the
// last step's partial load and store) and a long row, out of place and in
// place, alpha untouched, and nothing written past the row.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "BackEnd/Blur/ColourMap8.h"

namespace ColourMap8Tests {
namespace {

using kivsimd::KernelPath;

TEST(ColourMap8, EveryPathGivesThePlainBytes) {
    std::mt19937 rng(5);
    uint8_t map[256];
    for (uint8_t& v : map) v = uint8_t(rng());
    map[0] = 0x5A;  // a value of 0 must be looked up too, not kept
    const Pixel32 sentinel{1, 2, 3, 4};
    for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
        if (!kivsimd::KernelPathAvailable(KernelPath(path))) continue;
        const blur::MapColours8Fn form = blur::MapColours8For(KernelPath(path));
        for (int32_t n = 0; n <= 1000; n = n < 50 ? n + 1 : n + 950) {
            std::vector<Pixel32> in(static_cast<size_t>(n) + 1);
            for (Pixel32& p : in) p = Pixel32{uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
            in[0].b = in[0].g = in[0].r = 0;
            if (n > 1) in[size_t(n) - 1] = Pixel32{255, 128, 127, 0};  // both table halves' ends
            std::vector<Pixel32> want(static_cast<size_t>(n));
            blur::MapColoursPlain(map, in.data(), want.data(), n);
            for (int32_t k = 0; k < n; ++k) {
                ASSERT_EQ(want[size_t(k)].a, in[size_t(k)].a);
                ASSERT_EQ(want[size_t(k)].b, map[in[size_t(k)].b]);
            }
            std::vector<Pixel32> out(static_cast<size_t>(n) + 1, sentinel);
            form(map, in.data(), out.data(), n);
            std::vector<Pixel32> inPlace = in;
            form(map, inPlace.data(), inPlace.data(), n);
            for (int32_t k = 0; k < n; ++k) {
                const Pixel32 &w = want[size_t(k)], &o = out[size_t(k)], &p = inPlace[size_t(k)];
                ASSERT_TRUE(o.b == w.b && o.g == w.g && o.r == w.r && o.a == w.a) << "path " << path << " n " << n << " x " << k;
                ASSERT_TRUE(p.b == w.b && p.g == w.g && p.r == w.r && p.a == w.a) << "path " << path << " n " << n << " x " << k;
            }
            const Pixel32 &past = out[size_t(n)], &pastInPlace = inPlace[size_t(n)], &source = in[size_t(n)];
            EXPECT_TRUE(past.b == 1 && past.g == 2 && past.r == 3 && past.a == 4) << "path " << path << " n " << n;
            EXPECT_TRUE(pastInPlace.b == source.b && pastInPlace.g == source.g && pastInPlace.r == source.r &&
                        pastInPlace.a == source.a);
        }
    }
}

}  // namespace
}  // namespace ColourMap8Tests
