// The 8-bit colour-map rows on every kernel path this processor has (and
// the 16-bit window forms against the window's definition): the same bytes
// as the plain form, on every count up to a few vector steps (the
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

// The lane forms of windows give WindowMapValue of every word value in
// every colour channel, alpha kept, at every count up to a few vector steps
// and off the vectors' alignment, in place too, nothing written past the
// row: thresholds of the glow's kind, a scale from 0, gains of 0, 1 and the
// largest (a hard step), a window of one value, gains at which a difference
// of exactly one reaches white, and values past white.
TEST(ColourMap8, SixteenBitWindowsInLanesGiveEveryValuesWindow) {
    const blur::WindowMap windows[] = {
        {16706, 21205, 1456, 0x8000},    {0, 65535, 256, 0x8000},      {0, 65535, 5000000, 0x8000},
        {12000, 12000, 2000000000, 0x8000}, {0, 65535, 0, 0x8000},     {300, 40000, 1, 0x8000},
        {100, 200, 8388480, 0x8000},     {100, 200, 8388479, 0x8000},  {0, 0, 2048, 0x8000},
        {65535, 65535, 7, 0xFFFF},       {0, 65535, 2000000000, 0xFFFF}, {32768, 65535, 3, 0x8000}};
    std::vector<Pixel64> every(65536 + 2);
    for (int32_t k = 0; k < 65536; ++k)
        every[size_t(k) + 1] = Pixel64{uint16_t(k), uint16_t(0xFFFF - k), uint16_t(k * 40503), uint16_t(k * 7)};
    every.front() = every.back() = Pixel64{1, 2, 3, 4};
    const auto same = [](const Pixel64& p, const Pixel64& q) { return p.b == q.b && p.g == q.g && p.r == q.r && p.a == q.a; };
    int32_t forms = 0;
    for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
        if (!kivsimd::KernelPathAvailable(KernelPath(path))) continue;
        const blur::MapWindow16Fn form = blur::MapWindow16For(KernelPath(path));
        if (!form) continue;
        ++forms;
        for (const blur::WindowMap& m : windows)
            for (int32_t n : {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 33, 65536}) {
                const Pixel64* const in = every.data() + 1 + (n < 65536 ? 7 * n : 0);
                std::vector<Pixel64> out(size_t(n) + 2, Pixel64{9, 9, 9, 9});
                form(m, in, out.data() + 1, n);
                std::vector<Pixel64> inPlace(in - 1, in + n + 1);
                form(m, inPlace.data() + 1, inPlace.data() + 1, n);
                for (int32_t k = 0; k < n; ++k) {
                    const Pixel64 p = in[k];
                    const Pixel64 want{uint16_t(blur::WindowMapValue(m, p.b)), uint16_t(blur::WindowMapValue(m, p.g)),
                                       uint16_t(blur::WindowMapValue(m, p.r)), p.a};
                    ASSERT_TRUE(same(out[size_t(k) + 1], want) && same(inPlace[size_t(k) + 1], want))
                        << "path " << path << " window " << m.low << " " << m.high << " " << m.gain << " x " << k;
                }
                EXPECT_TRUE(same(out.front(), Pixel64{9, 9, 9, 9}) && same(out.back(), Pixel64{9, 9, 9, 9}));
                EXPECT_TRUE(same(inPlace.front(), in[-1]) && same(inPlace.back(), in[n]));
            }
    }
    // The definition itself at a few documented points.
    EXPECT_EQ(blur::WindowMapValue(windows[0], 16706), 0);
    EXPECT_EQ(blur::WindowMapValue(windows[0], 16707), (1456 + 128) >> 8);
    EXPECT_EQ(blur::WindowMapValue(windows[0], 21206), 0x8000);
    EXPECT_EQ(blur::WindowMapValue(windows[1], 1000), 1000);
    EXPECT_EQ(blur::WindowMapValue(windows[6], 101), 0x8000);
    EXPECT_EQ(blur::WindowMapValue(windows[7], 101), 0x7FFF);
    if (kivsimd::KernelPathAvailable(KernelPath::kAVX2)) {
        EXPECT_GT(forms, 0);
    }
}

}  // namespace
}  // namespace ColourMap8Tests
