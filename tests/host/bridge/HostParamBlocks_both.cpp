// Geometrics and Drop Shadow settings: when a block changes the picture, and
// the key frame values it becomes.
#include <gtest/gtest.h>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "host/RUV2NUXInterface.h"
#include "host/bridge/HostParamBlocks.h"
#include "params/HostFake.h"

namespace HostParamBlocksTests {
namespace {

constexpr int32_t kFilter = 7;

// An enabled, loaded block whose other members keep their defaults. The activity cases depend on
// those defaults: the result must be inactive, and the scale lock must start on, since "scale y
// 150 locked" never sets it.
GeometricsValues Identity() {
    GeometricsValues g;
    g.enable = true;
    g.loaded = true;
    return g;
}

// The resting state of a shadow: full source opacity and no intensity, which counts as inactive
// although the block is enabled. Each check then moves a single value away from it.
DropShadowValues Shadow() {
    DropShadowValues d;
    d.enable = true;
    d.loaded = true;
    d.sourceOpacity = 100.0;
    d.intensity = 0.0;
    return d;
}

}  // namespace

TEST(KIV_SUITE(ParamBlocks), GeometricsActivity) {
    struct Case {
        const char* what;
        void (*change)(GeometricsValues&);
        bool active;
    };
    // Most cases come in pairs on either side of a tolerance. A position offset of 0.000005 is
    // ignored and 0.00002 counts, a scale of 100.05 is ignored and 100.2 counts, a spin of 0.005
    // is ignored and 0.02 counts. The vertical scale matters only when the lock is off.
    const Case cases[] = {
        {"identity", [](GeometricsValues&) {}, false},
        {"position 0.00002", [](GeometricsValues& g) { g.position[0] = 0.00002; }, true},
        {"position 0.000005", [](GeometricsValues& g) { g.position[1] = 0.000005; }, false},
        {"position y -0.00002", [](GeometricsValues& g) { g.position[1] = -0.00002; }, true},
        {"scale x 100.05", [](GeometricsValues& g) { g.scaleX = 100.05; }, false},
        {"scale x 100.2", [](GeometricsValues& g) { g.scaleX = 100.2; }, true},
        {"scale y 150 locked", [](GeometricsValues& g) { g.scaleY = 150.0; }, false},
        {"scale y 150 unlocked", [](GeometricsValues& g) { g.scaleY = 150.0; g.lockScale = false; }, true},
        {"spin 0.005", [](GeometricsValues& g) { g.spin = 0.005; }, false},
        {"spin 0.02", [](GeometricsValues& g) { g.spin = 0.02; }, true},
        {"bottom crop -1", [](GeometricsValues& g) { g.bottomCrop = -1.0; }, true},
        {"blend 5", [](GeometricsValues& g) { g.blend = 5.0; }, true},
        {"not loaded", [](GeometricsValues& g) { g.loaded = false; g.rotate = 45.0; }, false},
        {"not enabled", [](GeometricsValues& g) { g.enable = false; g.scaleX = 50.0; }, false},
    };
    for (const Case& c : cases) {
        // Start from fresh values in each case, so that one change cannot carry over into the
        // next.
        GeometricsValues g = Identity();
        c.change(g);
        EXPECT_EQ(GeometricsPass::IsActive(g), c.active) << c.what;
    }
}

TEST(KIV_SUITE(ParamBlocks), DropShadowActivity) {
    DropShadowValues d = Shadow();
    EXPECT_FALSE(DropShadowPass::IsActive(d));
    // Opacity has a tolerance around 100 as well: 99.8 is 0.2 away and counts, 99.95 is 0.05 away
    // and does not.
    d.sourceOpacity = 99.8;
    EXPECT_TRUE(DropShadowPass::IsActive(d));
    d.sourceOpacity = 99.95;
    EXPECT_FALSE(DropShadowPass::IsActive(d));
    // The opacity is still 99.95 here, so the intensity alone makes the block active.
    d.intensity = 1.0;
    EXPECT_TRUE(DropShadowPass::IsActive(d));
    d.enable = false;
    EXPECT_FALSE(DropShadowPass::IsActive(d));
    // The loaded flag is not looked at.
    d = Shadow();
    d.loaded = false;
    d.intensity = 60.0;
    EXPECT_TRUE(DropShadowPass::IsActive(d));
}

TEST(KIV_SUITE(ParamBlocks), ColourWordAndOpacity) {
    DropShadowValues d = Shadow();
    d.color[0] = 1.0;
    d.color[1] = 0.5;
    d.color[2] = 0.0;
    // The bytes from the top are opaque alpha, red, green and blue. Red 1.0 gives FF, green 0.5 x
    // 255 = 127.5 goes up to 80 hex, blue gives 00.
    EXPECT_EQ(DropShadowPass::ColourWord(d), 0xFFFF8000u);
    // Components outside 0..1 stay inside their byte.
    d.color[0] = 1.5;
    d.color[1] = -0.2;
    d.color[2] = 2.0 / 255.0;
    EXPECT_EQ(DropShadowPass::ColourWord(d), 0xFFFF0002u);
    // Percent maps to 0..256, not 0..255: 50 gives 128 and 100 gives 256. Values outside 0..100
    // are held at the ends.
    for (auto [opacity, want] : {std::pair{100.0, 256}, {50.0, 128}, {0.0, 0}, {150.0, 256}, {-10.0, 0}}) {
        d.sourceOpacity = opacity;
        EXPECT_EQ(DropShadowPass::Opacity(d), want) << opacity;
    }
}

TEST(KIV_SUITE(ParamBlocks), GeometricsKeyFrame) {
    FakeHost host;
    KeyFrame kf(kFilter, &host);
    GeometricsValues g = Identity();
    g.position[0] = 0.25;
    g.position[1] = -0.125;
    g.lockScale = false;
    g.scaleX = 80.0;
    g.scaleY = 120.0;
    g.tumble = 10.0;
    g.spin = 20.0;
    g.rotate = 30.0;
    g.leftCrop = 5.0;
    g.topCrop = 6.0;
    g.rightCrop = 7.0;
    g.bottomCrop = 8.0;
    g.blend = 40.0;
    GeometricsPass::StoreValues(kf, g);
    struct Want {
        uint32_t id;
        float value;
    };
    // Positions are stored from the frame's corner instead of its centre: 0.5 + 0.25 = 0.75 and
    // 0.5 - 0.125 = 0.375, each under two ids. Crops and blend go from percent to fractions, with
    // the blend repeated under four ids. The crop products are formed in double and then narrowed,
    // because the comparison is exact.
    const Want wants[] = {{1, 80.0f},    {2, 120.0f},  {4, 0.75f},  {9, 0.75f},    {5, 0.375f},
                          {10, 0.375f},  {6, 30.0f},   {7, 10.0f},  {8, 20.0f},    {24, float(5.0 * 0.01)},
                          {25, float(6.0 * 0.01)}, {26, float(7.0 * 0.01)}, {27, float(8.0 * 0.01)},
                          {28, 0.4f},    {29, 0.4f},   {30, 0.4f},  {31, 0.4f}};
    for (const Want& w : wants) EXPECT_EQ(kf.GetFloat(w.id), w.value) << w.id;
    EXPECT_EQ(kf.GetBits(2049), 1u);
    EXPECT_FALSE(kf.GetParamState(1));

    // The lock changes only the stored state of parameter 1. The vertical scale is still written
    // as 120, not replaced by the horizontal 80.
    KeyFrame locked(kFilter, &host);
    g.lockScale = true;
    GeometricsPass::StoreValues(locked, g);
    EXPECT_TRUE(locked.GetParamState(1));
    EXPECT_EQ(locked.GetFloat(1), 80.0f);
    EXPECT_EQ(locked.GetFloat(2), 120.0f);
}

TEST(KIV_SUITE(ParamBlocks), DropShadowKeyFrame) {
    FakeHost host;
    KeyFrame kf(kFilter, &host);
    DropShadowValues d = Shadow();
    d.distance = 12.5;
    d.angle = 135.0;
    d.intensity = 60.0;
    d.softness = 10.0;
    d.color[0] = 1.0;
    d.color[1] = 0.5;
    d.color[2] = 0.0;
    DropShadowPass::StoreValues(kf, d);
    EXPECT_EQ(kf.GetFloat(15), 12.5f);
    // The angle is converted on the way, 135 becoming 45, while distance, intensity and softness
    // are stored unchanged.
    EXPECT_EQ(kf.GetFloat(16), 45.0f);
    EXPECT_EQ(kf.GetFloat(14), 60.0f);
    EXPECT_EQ(kf.GetFloat(23), 10.0f);
    EXPECT_EQ(kf.GetBits(17), 0xFFFF8000u);
}
}  // namespace HostParamBlocksTests
