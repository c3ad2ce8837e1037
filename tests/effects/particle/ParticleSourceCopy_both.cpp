// The particle effects read a copy of their source that may be a working
// world an earlier render gave back: a frame rendered after the store of
// kept worlds was left full of other pictures (and after a frame of another
// size) has the bytes of the first render.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "XPlatform/Classes/KeptWorld.h"
#include "effects/framework/EffectHarness.h"
#include "effects/particle/DozeVidide.h"
#include "effects/particle/Hair.h"
#include "effects/particle/Ruzoruz.h"
#include "ParticleWorlds.h"

KIV_BEGIN_DEPTH
namespace ParticleSourceCopyTests {
namespace {

using particletest::Picture;

// Leaves every slot of the store of kept worlds of this size full of
// another picture.
void FillKeptWorlds(int32_t width, int32_t height, const Pixel& p) {
    std::vector<std::unique_ptr<KeptWorld>> held;
    for (size_t k = 0; k < KeptWorld::kKept; ++k) {
        held.push_back(std::make_unique<KeptWorld>(width, height));
        ASSERT_TRUE((*held.back())->HasPixels());
        FillWorld(**held.back(), p);
    }
}

template <class Filter>
void ExpectKeptCopiesGiveTheFirstFrame(const char* name) {
    constexpr int32_t kW = 173, kH = 97;  // a size no other render of the suite uses first
    const PixWorld source = Picture(kW, kH, 45);
    Filter fx;
    EffectHarness h(fx);
    PixWorld first(kW, kH);
    PixWorld in = Picture(kW, kH, 45);
    ASSERT_EQ(h.Render(in, first), 0) << name;
    // Something was drawn: the frame is not the picture it started from.
    bool drawn = false;
    for (int32_t y = 0; y < kH && !drawn; ++y)
        for (int32_t x = 0; x < kW && !drawn; ++x) drawn = !(PixelAt(first, x, y) == PixelAt(source, x, y));
    ASSERT_TRUE(drawn) << name;
    PixWorld small = Picture(60, 40, 7), smallOut(60, 40);
    ASSERT_EQ(h.Render(small, smallOut), 0) << name;
    const Pixel others[] = {PixelRGBA(kWhite, 3, kWhite / 2, kWhite / 5), PixelRGBA(0, 0, 0, 0),
                            PixelRGBA(kWhite, kWhite, kWhite, kWhite)};
    for (const Pixel& other : others) {
        FillKeptWorlds(kW, kH, other);
        PixWorld again(kW, kH);
        PixWorld input = Picture(kW, kH, 45);
        ASSERT_EQ(h.Render(input, again), 0) << name;
        for (int32_t y = 0; y < kH; ++y)
            for (int32_t x = 0; x < kW; ++x)
                ASSERT_EQ(PixelAt(again, x, y), PixelAt(first, x, y)) << name << " " << x << ", " << y;
    }
}

TEST(KIV_SUITE(ParticleSourceCopy), AFrameOverKeptWorldsFullOfOtherPicturesIsTheFirstFrame) {
    ExpectKeptCopiesGiveTheFirstFrame<HairFilterNS::HairFilter>("Hair");
    ExpectKeptCopiesGiveTheFirstFrame<RuzoruzFilterNS::RuzoruzFilter>("Ruzoruz");
    ExpectKeptCopiesGiveTheFirstFrame<DozeVidideFilterNS::DozeVidideFilter>("Doze Vidide");
}

}  // namespace
}  // namespace ParticleSourceCopyTests
KIV_END_DEPTH
