// The RGB channel mixer at 8 bits: set-up, the levels curve, the row forms,
// the final layer step and the per-pixel mixer.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "BackEnd/Blend/TransferModes.h"
#include "imaging/world/ChannelMixer.h"
#include "XPlatform/Classes/CompositeTestWorlds.h"

namespace ChannelMixerTests {
using namespace comptest;

namespace {

ApplyModeLevels Levels(int mode, int amount = 256) {
    ApplyModeLevels l;
    InitApplyModeLevels(l);
    l.mode = mode;
    l.amountR = l.amountG = l.amountB = l.amountA = amount;
    return l;
}

// One pixel through Run: front f, layer l.
Pixel Mix(const ApplyModeLevels& levels, Pixel f, Pixel l) {
    const XGWorld front = Solid(1, 1, f);
    XGWorld layer = Solid(1, 1, l);
    XGWorld dst = Solid(1, 1, Px(9, 9, 9, 9));
    RGBMix mixer(front, front, layer, dst, levels);
    mixer.Run(nullptr);
    return At(dst, 0, 0);
}

TEST(ChannelMixer, LevelsCurve) {
    const XGWorld w = Solid(1, 1, Px(0, 0, 0, 255));
    XGWorld layer = Solid(1, 1, Px(0, 0, 0, 255));
    XGWorld dst = Solid(1, 1, Px(0, 0, 0, 255));
    ApplyModeLevels l = Levels(3);
    EXPECT_FALSE(RGBMix(w, w, layer, dst, l).AreCurvesActive());
    l.levelsOn = 1;
    l.inWhite = 255.0f;
    l.outWhite = 255.0f;
    EXPECT_FALSE(RGBMix(w, w, layer, dst, l).AreCurvesActive());
    l.inBlack = 16.0f;
    l.inWhite = 235.0f;
    RGBMix mixer(w, w, layer, dst, l);
    ASSERT_TRUE(mixer.AreCurvesActive());
    for (int i = 0; i < RGBMix::kCurveEntries; ++i) {
        const float x = i < 512 ? (255.0f / 1024.0f) * float(i) : 255.0f - (255.0f / 1024.0f) * float(1024 - i);
        if (x <= 16.0f) {
            EXPECT_EQ(mixer.CurveEntry(i), 0) << i;
        } else if (x >= 235.0f) {
            EXPECT_EQ(mixer.CurveEntry(i), 255) << i;
        } else {
            EXPECT_GE(mixer.CurveEntry(i), mixer.CurveEntry(i - 1)) << i;
        }
    }
    // Input 127.5: (111.5 / 219) x 255 + 0.5 = 130.3.
    EXPECT_EQ(mixer.CurveEntry(512), 130);
}

TEST(ChannelMixer, SetupFlags) {
    const XGWorld w = Solid(1, 1, Px(0, 0, 0, 255));
    XGWorld layer = Solid(1, 1, Px(0, 0, 0, 255));
    XGWorld dst = Solid(1, 1, Px(0, 0, 0, 255));
    ApplyModeLevels l = Levels(0);
    EXPECT_FALSE(RGBMix(w, w, layer, dst, l).IsApplyActive());
    l.mode2 = 4;
    l.modeWeight = 100;
    RGBMix two(w, w, layer, dst, l);
    EXPECT_TRUE(two.IsApplyActive());
    EXPECT_FALSE(two.IsSingleApply());
    l.modeWeight = 256;
    EXPECT_TRUE(RGBMix(w, w, layer, dst, l).IsSingleApply());
}

TEST(ChannelMixer, PlainRows) {
    // Amount 256 with an opaque front and layer writes T exactly: multiply of
    // the layer 100 on the front 200 is 78.
    EXPECT_EQ(Str(Mix(Levels(3), Px(200, 200, 200, 255), Px(100, 0, 255, 255))), Str(Px(78, 0, 200, 255)));
    // A transparent front shows the layer's colour; alpha from the amount of the union.
    EXPECT_EQ(Str(Mix(Levels(3), Px(200, 200, 200, 0), Px(100, 0, 255, 128))), Str(Px(100, 0, 255, 128)));
    // A transparent layer keeps the front.
    EXPECT_EQ(Str(Mix(Levels(3), Px(200, 10, 20, 255), Px(100, 0, 255, 0))), Str(Px(200, 10, 20, 255)));
    // Amount 128 on an opaque pair: w = 127, 200 + ((127 x (78 - 200)) >> 8) = 139.
    const Pixel half = Mix(Levels(3, 128), Px(200, 200, 200, 255), Px(100, 100, 100, 255));
    EXPECT_EQ(half.b, 200 + ((127 * (78 - 200)) >> 8));
    EXPECT_EQ(half.a, 255);
}

TEST(ChannelMixer, OverRows) {
    ApplyModeLevels l = Levels(3);
    l.overVariant = 1;
    // Full weight on an opaque front: O = T whole.
    EXPECT_EQ(Str(Mix(l, Px(200, 200, 200, 255), Px(100, 0, 255, 255))), Str(Px(78, 0, 200, 255)));
    // A transparent front: the layer with its alpha scaled by the amount.
    l.amountR = 128;
    EXPECT_EQ(Str(Mix(l, Px(200, 200, 200, 0), Px(100, 0, 255, 200))), Str(Px(100, 0, 255, 100)));
    // No weight left (q <= 255): the front.
    l.amountR = 1;
    EXPECT_EQ(Str(Mix(l, Px(1, 2, 3, 77), Px(100, 0, 255, 200))), Str(Px(1, 2, 3, 77)));
}

TEST(ChannelMixer, TwoModesAndFinalAmount) {
    // Lighten gives 200, darken 0; weight 192 keeps 3/4 of the first.
    ApplyModeLevels l = Levels(1);
    l.mode2 = 2;
    l.modeWeight = 192;
    EXPECT_EQ(Mix(l, Px(0, 0, 0, 255), Px(200, 200, 200, 255)).b, 150);
    // Final amount -256: the front, with the applied result laid over at opacity 0.
    l = Levels(3);
    l.finalAmount = -256;
    EXPECT_EQ(Str(Mix(l, Px(10, 20, 30, 255), Px(200, 200, 200, 255))), Str(Px(10, 20, 30, 255)));
    // Final amount 256: the layer over the front at full opacity.
    l.finalAmount = 256;
    EXPECT_EQ(Str(Mix(l, Px(10, 20, 30, 255), Px(200, 200, 200, 255))), Str(Px(200, 200, 200, 255)));
}

TEST(ChannelMixer, MaskScalesTheLayer) {
    const XGWorld front = Solid(2, 1, Px(200, 200, 200, 255));
    XGWorld layer = Solid(2, 1, Px(100, 100, 100, 255));
    const XGWorld mask = MakeWorld(2, 1, [](int32_t x, int32_t) { return Px(0, 0, 0, x == 0 ? 0 : 255); });
    XGWorld dst = Solid(2, 1, Px(9, 9, 9, 9));
    RGBMix mixer(front, front, layer, dst, Levels(3));
    mixer.Run(&mask);
    EXPECT_EQ(Str(At(dst, 0, 0)), Str(Px(200, 200, 200, 255)));
    EXPECT_EQ(Str(At(dst, 1, 0)), Str(Px(78, 78, 78, 255)));
}

TEST(ChannelMixer, MixPixel) {
    const XGWorld w = Solid(1, 1, Px(0, 0, 0, 255));
    XGWorld layer = Solid(1, 1, Px(0, 0, 0, 255));
    XGWorld dst = Solid(1, 1, Px(0, 0, 0, 255));
    ApplyModeLevels l = Levels(3);
    Pixel out;
    RGBMix(w, w, layer, dst, l).MixPixel(out, Px(100, 100, 100, 255), Px(200, 200, 200, 255));
    EXPECT_EQ(Str(out), Str(Px(78, 78, 78, 255)));
    // Negative final amount: halfway back toward the destination.
    l.finalAmount = -128;
    RGBMix(w, w, layer, dst, l).MixPixel(out, Px(100, 100, 100, 255), Px(200, 200, 200, 255));
    EXPECT_EQ(out.b, 78 + (((200 - 78) * 128) >> 8));
    // Positive: halfway toward the plain composite (the opaque source).
    l.finalAmount = 128;
    RGBMix(w, w, layer, dst, l).MixPixel(out, Px(100, 100, 100, 255), Px(200, 200, 200, 255));
    EXPECT_EQ(out.b, 78 + (((100 - 78) * 128) >> 8));
    // A boost code gets its object from the mixer.
    l = Levels(31);
    RGBMix(w, w, layer, dst, l).MixPixel(out, Px(100, 0, 0, 255), Px(0, 0, 0, 255));
    EXPECT_EQ(out.b, 70);
    // Two modes mixed by weight: lighten 200 and darken 0 at 192 give 150.
    l = Levels(1);
    l.mode2 = 2;
    l.modeWeight = 192;
    RGBMix(w, w, layer, dst, l).MixPixel(out, Px(200, 200, 200, 255), Px(0, 0, 0, 255));
    EXPECT_EQ(out.b, 150);
}

TEST(ChannelMixer, TablesThroughTheCurve) {
    const XGWorld w = Solid(1, 1, Px(0, 0, 0, 255));
    XGWorld layer = Solid(1, 1, Px(0, 0, 0, 255));
    XGWorld dst = Solid(1, 1, Px(0, 0, 0, 255));
    ApplyModeLevels l = Levels(3);
    l.levelsOn = 1;
    l.inWhite = 255.0f;
    l.outBlack = 16.0f;
    l.outWhite = 235.0f;
    RGBMix mixer(w, w, layer, dst, l);
    ASSERT_TRUE(mixer.AreCurvesActive());
    Pixel out{};
    // Index 4 x 100 + ((100 x 128) >> 6) = 600.
    mixer.TableLerp(Px(100, 100, 100, 1), Px(200, 200, 200, 1), out, 128);
    EXPECT_EQ(out.b, mixer.CurveEntry(600));
    // An opaque destination at full coverage goes through the curve alone.
    mixer.CompositeModeResultThroughTables(out, Px(200, 200, 200, 1), Px(9, 9, 9, 255), Px(100, 100, 100, 255));
    EXPECT_EQ(Str(out), Str(Px(mixer.CurveEntry(800), mixer.CurveEntry(800), mixer.CurveEntry(800), 255)));
    // Over through the curve: a = 255 at b = 255 takes y whole (index 4 y).
    mixer.TableOver(Px(100, 100, 100, 1), Px(200, 200, 200, 1), out, 255, 255);
    EXPECT_EQ(out.b, mixer.CurveEntry(800));
}

// The plain row on every kernel path gives the plain form's bytes: random
// colours with transparent, opaque and partial alphas on either side,
// amounts of the usual 256, partial, 0 and beyond the range (whose weight
// wraps as a channel does), odd widths and rows at any pixel offset.
TEST(ChannelMixer, PlainRowOnEveryPathGivesThePlainBytes) {
    std::mt19937 rng(11);
    const auto alpha = [&] {
        const uint32_t k = rng() % 4;
        return k == 0 ? 0 : k == 1 ? 255 : int(rng() % 256);
    };
    const auto pixels = [&](size_t n) {
        std::vector<Pixel> row(n);
        for (Pixel& p : row) p = Px(int(rng() % 256), int(rng() % 256), int(rng() % 256), alpha());
        return row;
    };
    const std::vector<Pixel> front = pixels(1940), layer = pixels(1940), applied = pixels(1940);
    const int32_t amountSets[][4] = {{256, 256, 256, 256}, {128, 200, 17, 64}, {0, 0, 0, 0}, {300, 256, 511, 256},
                                     {256, 256, 256, 0}};
    for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
        if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
        for (const auto& amounts : amountSets)
            for (const int32_t width : {1, 7, 8, 9, 1921})
                for (const int32_t offset : {0, 1, 5}) {
                    std::vector<Pixel> want(static_cast<size_t>(width)), got(static_cast<size_t>(width + 16), Px(1, 2, 3, 4));
                    MixPlainRowOn(kivsimd::KernelPath::kPortable, front.data() + offset, layer.data() + offset,
                                  applied.data() + offset, want.data(), width, amounts);
                    MixPlainRowOn(kivsimd::KernelPath(path), front.data() + offset, layer.data() + offset,
                                  applied.data() + offset, got.data() + offset, width, amounts);
                    for (int32_t x = 0; x < width; ++x) {
                        const Pixel g = got[size_t(offset + x)], w = want[size_t(x)];
                        ASSERT_TRUE(g.b == w.b && g.g == w.g && g.r == w.r && g.a == w.a)
                            << kivsimd::KernelPathName(kivsimd::KernelPath(path)) << " amounts " << amounts[0]
                            << " width " << width << " offset " << offset << " x " << x;
                    }
                    for (size_t x = 0; x < got.size(); ++x) {
                        if (x < size_t(offset) || x >= size_t(offset + width)) {
                            ASSERT_EQ(got[x].a, 4) << "outside the row at " << x;
                        }
                    }
                }
    }
}

// Without an applied mode the rows read the layer itself: the same bytes
// whether the destination is a world of its own or the layer, for the plain
// and the over rows (with and without the levels curve) and the
// one-channel form, with part amounts.
TEST(ChannelMixer, NoModeReadsTheLayerInPlace) {
    const auto world = [](int32_t seed) {
        return MakeWorld(37, 5, [seed](int32_t x, int32_t y) { return Pattern(x, y, seed); });
    };
    for (const int32_t variant : {0, 1, 2, 3}) {
        ApplyModeLevels l = Levels(0, 200);
        l.amountG = 90;
        l.amountA = 256;
        if (variant >= 1) l.overVariant = 1;
        if (variant == 2) {
            l.levelsOn = 1;
            l.gamma = 1.4f;
        }
        if (variant == 3) l.channel = 3;
        const XGWorld front = world(1);
        XGWorld layer = world(2), own = world(3), inPlace = world(2);
        RGBMix(front, front, layer, own, l).Run(nullptr);
        RGBMix(front, front, inPlace, inPlace, l).Run(nullptr);
        EXPECT_EQ(Bytes(own), Bytes(inPlace)) << "variant " << variant;
        EXPECT_EQ(Bytes(layer), Bytes(world(2))) << "the layer is read, not written, variant " << variant;
    }
}

// Hard Light and the plain row in one pass give the bytes of the two rows
// apart (the layer through the mode with the front as its back, mixed back by
// the mode amount, then the plain row): every pair of channel levels under
// transparent, opaque and partial alphas on either side (and runs of an
// opaque layer), mode amounts and mix amounts across their range, odd widths
// and offsets, out separate or the layer itself.  Out-of-range amounts and
// the portable path are refused without a write.
TEST(ChannelMixer, HardLightPlainRowGivesTheSeparateRowsBytes) {
    std::mt19937 rng(5);
    const int alphas[] = {0, 255, 1, 128, 254};
    const size_t n = 65536 + 19;
    std::vector<Pixel> front(n), layer(n);
    for (size_t i = 0; i < n; ++i) {
        const int f = int(i & 0xFF), l = int((i >> 8) & 0xFF);
        const int fa = rng() % 3 == 0 ? alphas[rng() % 5] : int(rng() % 256);
        // Runs of an opaque layer, for the steps that find eight at once.
        const int la = (i >> 4) % 3 == 0 ? 255 : rng() % 3 == 0 ? alphas[rng() % 5] : int(rng() % 256);
        front[i] = Px(f, 255 - f, int(rng() % 256), fa);
        layer[i] = Px(l, int(rng() % 256), 255 - l, la);
    }
    const int32_t amountSets[][4] = {{256, 256, 256, 256}, {128, 200, 17, 64}, {0, 0, 0, 0}, {256, 256, 256, 0}};
    const auto separate = [](const Pixel* f, const Pixel* l, Pixel* out, int32_t width, int32_t modeAmount,
                             const int32_t amounts[4]) {
        std::vector<Pixel> applied(l, l + width), kept(l, l + width);
        ApplyModeRowOn(kivsimd::KernelPath::kPortable, f, applied.data(), width, kApplyHardLight, nullptr);
        if (modeAmount != 256) {
            LerpRowColor(applied.data(), kept.data(), width, 256 - modeAmount);
            applied = kept;
        }
        MixPlainRowOn(kivsimd::KernelPath::kPortable, f, l, applied.data(), out, width, amounts);
    };
    const auto same = [](const Pixel& a, const Pixel& b) {
        return a.b == b.b && a.g == b.g && a.r == b.r && a.a == b.a;
    };
    for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
        const kivsimd::KernelPath on = kivsimd::KernelPath(path);
        if (!kivsimd::KernelPathAvailable(on)) continue;
        const std::string name = kivsimd::KernelPathName(on);
        std::vector<Pixel> untouched(9, Px(1, 2, 3, 4));
        const int32_t full[4] = {256, 256, 256, 256}, beyond[4] = {256, 300, 256, 256};
        EXPECT_FALSE(MixPlainHardLightRowOn(on, front.data(), layer.data(), untouched.data(), 9, 257, full)) << name;
        EXPECT_FALSE(MixPlainHardLightRowOn(on, front.data(), layer.data(), untouched.data(), 9, 256, beyond)) << name;
        if (!kivsimd::UsesAVX2(on)) {
            EXPECT_FALSE(MixPlainHardLightRowOn(on, front.data(), layer.data(), untouched.data(), 9, 256, full));
            continue;
        }
        for (const Pixel& p : untouched) ASSERT_TRUE(same(p, Px(1, 2, 3, 4))) << name;
        for (const auto& amounts : amountSets)
            for (const int32_t modeAmount : {256, 255, 128, 1, 0}) {
                std::vector<Pixel> want(n), got(n), inPlace(layer);
                separate(front.data(), layer.data(), want.data(), int32_t(n), modeAmount, amounts);
                ASSERT_TRUE(MixPlainHardLightRowOn(on, front.data(), layer.data(), got.data(), int32_t(n), modeAmount,
                                                   amounts));
                ASSERT_TRUE(MixPlainHardLightRowOn(on, front.data(), inPlace.data(), inPlace.data(), int32_t(n),
                                                   modeAmount, amounts));
                for (size_t x = 0; x < n; ++x)
                    ASSERT_TRUE(same(got[x], want[x]) && same(inPlace[x], want[x]))
                        << name << " mode amount " << modeAmount << " amounts " << amounts[0] << " x " << x;
                // Short rows at odd offsets: the tail alone, and a step and a tail.
                for (const int32_t width : {1, 7, 8, 9, 23})
                    for (const int32_t offset : {0, 3}) {
                        std::vector<Pixel> shortWant(static_cast<size_t>(width));
                        std::vector<Pixel> shortGot(static_cast<size_t>(width) + 2, Px(1, 2, 3, 4));
                        separate(front.data() + offset, layer.data() + offset, shortWant.data(), width, modeAmount,
                                 amounts);
                        ASSERT_TRUE(MixPlainHardLightRowOn(on, front.data() + offset, layer.data() + offset,
                                                           shortGot.data() + 1, width, modeAmount, amounts));
                        for (int32_t x = 0; x < width; ++x)
                            ASSERT_TRUE(same(shortGot[size_t(x) + 1], shortWant[size_t(x)]))
                                << name << " width " << width << " offset " << offset << " x " << x;
                        ASSERT_TRUE(same(shortGot[0], Px(1, 2, 3, 4)) &&
                                    same(shortGot[size_t(width) + 1], Px(1, 2, 3, 4)))
                            << name << " width " << width;
                    }
            }
    }
}

}  // namespace
}  // namespace ChannelMixerTests
