// The wipes at both depths: the phases of the distortion wipes, the ends of
// a wipe on one clip and between two, what each member's settings do, and a
// frame that does not depend on the band count.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "BackEnd/Maps/ProcessMap.h"
#include "BackEnd/MultiProcessing/MPTestHost.h"
#include "BackEnd/MultiProcessing/MultiProcessor.h"
#include "BackEnd/Sampling/WorldSampler.h"
#include "XPlatform/Classes/PixWorld.h"
#include "XPlatform/Toolbox/HostKinds.h"
#include "effects/distort/Lens.h"
#include "effects/distort/PowerPin.h"
#include "effects/distort/Slant.h"
#include "effects/distort/Spherize.h"
#include "effects/distort/Zozudore.h"
#include "effects/framework/EffectHarness.h"
#include "effects/transitions/SecondInput.h"
#include "effects/transitions/DistortionWipes.h"
#include "effects/transitions/ScaleWipes.h"
#include "effects/transitions/Twister.h"
#include "effects/transitions/WipeFrame.h"
#include "helpers/TransitionAnimation.h"
#include "imaging/world/Composite.h"
#include "params/FrameworkIds.h"
#include "platform/KernelPath.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace WipesTests {
namespace {

using namespace kivtrans;

Pixel W8(int32_t r, int32_t g, int32_t b, int32_t a) {
    return Pixel{FromChannel8(uint8_t(b)), FromChannel8(uint8_t(g)), FromChannel8(uint8_t(r)), FromChannel8(uint8_t(a))};
}

// A picture with detail everywhere: a distortion moves something.
PixWorld Picture(int32_t w, int32_t h, int32_t seed) {
    PixWorld world(w, h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            world.GetRow(y).row[x] = W8((x * 37 + seed * 11) & 255, (y * 53 + seed) & 255, ((x ^ y) * 29) & 255, 255);
    return world;
}

bool SameWorlds(const PixWorld& a, const PixWorld& b) {
    for (int32_t y = 0; y < a.GetHeight(); ++y)
        for (int32_t x = 0; x < a.GetWidth(); ++x)
            if (!(PixelAt(a, x, y) == PixelAt(b, x, y))) return false;
    return true;
}

bool AllClear(const PixWorld& world) {
    for (int32_t y = 0; y < world.GetHeight(); ++y)
        for (int32_t x = 0; x < world.GetWidth(); ++x)
            if (!(PixelAt(world, x, y) == Pixel{0, 0, 0, 0})) return false;
    return true;
}

TEST(KIV_SUITE(WipePhases), GrowthAndSettleBands) {
    float G = 0.0f, S = 0.0f;
    // Default midpoint 50 and overlap 5.
    BlendBand(50.0f, 5.0f, false, G, S);
    EXPECT_FLOAT_EQ(G, 0.525f);
    EXPECT_FLOAT_EQ(S, 0.475f);
    // Midpoint 0: growth is instantaneous, the settle phase spans the wipe.
    BlendBand(0.0f, 5.0f, false, G, S);
    EXPECT_FLOAT_EQ(G, 0.0001f);
    EXPECT_EQ(S, 0.0f);
    // Overlap 0: one phase ends where the other starts.
    BlendBand(30.0f, 0.0f, false, G, S);
    EXPECT_FLOAT_EQ(G, 0.3f);
    EXPECT_FLOAT_EQ(S, 0.3f);

    struct Case {
        float a, g1, g2;
    } cases[] = {{0.2625f, 0.5f, 0.0f}, {0.5f, 0.5f / 0.525f, 0.025f / 0.525f}, {0.7375f, 1.0f, 0.5f}, {0.999f, 1.0f, 1.0f}};
    for (const Case& c : cases) {
        const WipePhases f = ComputeWipePhases(c.a, 0.525f, 0.475f);
        EXPECT_NEAR(f.g1, c.g1, 1e-5f) << c.a;
        EXPECT_NEAR(f.g2, c.g2, 2e-3f) << c.a;
    }
    // Inside the overlap both phases act.
    const WipePhases inside = ComputeWipePhases(0.5f, 0.525f, 0.475f);
    EXPECT_LT(inside.g1, 1.0f);
    EXPECT_GT(inside.g2, 0.0f);
}

TEST(KIV_SUITE(WipePhases), LayOverIsTheCompositeOfThePictureOverTheOtherClip) {
    // Any alpha, opaque and clear runs included.
    PixWorld under = Picture(300, 3, 2), picture = Picture(300, 3, 5);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 300; ++x) {
            Pixel& p = picture.GetRow(y).row[x];
            p.a = x < 256 && y == 0 ? Channel(kWhite) : FromChannel8(uint8_t((x * 7 + y * 91) & 255));
            under.GetRow(y).row[x].a = FromChannel8(uint8_t((x * 13) & 255));
        }
    PixWorld expected(300, 3), laid(300, 3);
    picture.CopyTo(expected);
    CompositeWithOpacity(under, expected, nullptr, 256.0f, false, nullptr);
    // On every kernel path (the lanes, the rows' tails).
    for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
        if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
        const kivsimd::ScopedKernelPath scoped{kivsimd::KernelPath(path)};
        picture.CopyTo(laid);
        LayOver(nullptr, under, laid);
        EXPECT_TRUE(SameWorlds(laid, expected)) << kivsimd::KernelPathName(kivsimd::KernelPath(path));
    }
}

using WipeMaker = std::function<KIVEffectFilter*()>;

struct WipeCase {
    const char* name;
    WipeMaker make;
};

const WipeCase kDistortionWipes[] = {
    {"Zozudore", [] { return new ZozudoreWipeFilterNS::ZozudoreWipeFilter(); }},
    {"Lens", [] { return new LensWipeFilterNS::LensWipeFilter(); }},
    {"Pin", [] { return new PinWipeFilterNS::PinWipeFilter(); }},
    {"Slant", [] { return new SlantWipeFilterNS::SlantWipeFilter(); }},
    {"Spherize", [] { return new SpherizeWipeFilterNS::SpherizeWipeFilter(); }},
};

class KIV_SUITE(DistortionWipeRender) : public ::testing::Test {
protected:
    void Make(const WipeMaker& make) {
        SetDSHostFlag(0);
        effect.reset(make());
        harness = std::make_unique<EffectHarness>(*effect);
    }
    // One clip, "Pct. Done" at the slider value.
    void AtPercent(float slider) {
        harness->Set(kAnimationModeId, 2);
        harness->Set(kPercentDoneId, slider);
    }
    // A point at fractions of a frame of that size (the host holds pixels).
    void SetPoint(int32_t id, float x, float y, int32_t width, int32_t height) {
        ParamDef& r = harness->host.Record(*effect, id);
        r.u.point.x = int32_t(x * float(width) * 65536.0f);
        r.u.point.y = int32_t(y * float(height) * 65536.0f);
    }
    // Two clips, "Pct. Done" at the slider value.
    void TwoClipsAtPercent(PixWorld& incoming, float slider) {
        second.world = &incoming;
        second.Attach(*effect);
        harness->Set(kSecondAnimationModeId, 1);
        harness->Set(kPercentDoneId, slider);
    }
    PixWorld RenderOf(PixWorld& source) {
        PixWorld output(source.GetWidth(), source.GetHeight());
        FillWorld(output, W8(1, 2, 3, 4));
        EXPECT_EQ(harness->Render(source, output), 0);
        return output;
    }
    // The frame rendered on one band and on seven, which must agree.
    void ExpectOneBandGivesSevensFrame(PixWorld& source) {
        SetProcessorCountOverride(1);
        const PixWorld one = RenderOf(source);
        SetProcessorCountOverride(7);
        const PixWorld seven = RenderOf(source);
        SetProcessorCountOverride(0);
        EXPECT_FALSE(SameWorlds(one, source));
        EXPECT_TRUE(SameWorlds(one, seven));
    }
    std::unique_ptr<KIVEffectFilter> effect;
    std::unique_ptr<EffectHarness> harness;
    SecondInput second;
};

TEST_F(KIV_SUITE(DistortionWipeRender), OneClipEndsOnTheSourceAndOnNothing) {
    for (const WipeCase& w : kDistortionWipes) {
        SCOPED_TRACE(w.name);
        Make(w.make);
        PixWorld source = Picture(24, 16, 1);
        // Stored Percent Done 100 - slider: slider 0 is progress 1, the
        // untouched source, with no shadow even when it is on.
        harness->Set(kDropShadowOnId, 1);
        AtPercent(0.0f);
        EXPECT_TRUE(SameWorlds(RenderOf(source), source));
        AtPercent(100.0f);
        EXPECT_TRUE(AllClear(RenderOf(source)));
        // Reverse Transition runs the other way.
        harness->Set(kWipeReverseId, 1);
        AtPercent(0.0f);
        EXPECT_TRUE(AllClear(RenderOf(source)));
        AtPercent(100.0f);
        EXPECT_TRUE(SameWorlds(RenderOf(source), source));
        // Halfway the source is distorted.
        harness->Set(kWipeReverseId, 0);
        AtPercent(50.0f);
        EXPECT_FALSE(SameWorlds(RenderOf(source), source));
    }
}

TEST_F(KIV_SUITE(DistortionWipeRender), TwoClipsStartOnTheSourceAndEndOnTheIncomingClipUndistorted) {
    for (const WipeCase& w : kDistortionWipes) {
        SCOPED_TRACE(w.name);
        Make(w.make);
        PixWorld source = Picture(24, 16, 1), incoming = Picture(24, 16, 7);
        for (bool reverse : {false, true}) {
            harness->Set(kWipeReverseId, reverse ? 1 : 0);
            TwoClipsAtPercent(incoming, 0.0f);
            EXPECT_TRUE(SameWorlds(RenderOf(source), source)) << reverse;
            TwoClipsAtPercent(incoming, 100.0f);
            EXPECT_TRUE(SameWorlds(RenderOf(source), incoming)) << reverse;
            // In between, opaque: one clip distorted over the other.
            TwoClipsAtPercent(incoming, 40.0f);
            const PixWorld mid = RenderOf(source);
            EXPECT_FALSE(SameWorlds(mid, source));
            EXPECT_FALSE(SameWorlds(mid, incoming));
            for (int32_t y = 0; y < 16; ++y)
                for (int32_t x = 0; x < 24; ++x) ASSERT_EQ(PixelAt(mid, x, y).a, Channel(kWhite)) << x << ", " << y;
        }
    }
}

TEST_F(KIV_SUITE(DistortionWipeRender), AFrameDoesNotDependOnTheBandCount) {
    for (const WipeCase& w : kDistortionWipes) {
        SCOPED_TRACE(w.name);
        Make(w.make);
        PixWorld source = Picture(61, 47, 3);
        harness->Set(kDropShadowOnId, 1);
        AtPercent(35.0f);
        ExpectOneBandGivesSevensFrame(source);
    }
}

TEST_F(KIV_SUITE(DistortionWipeRender), ZozudoreLockScaleIgnoresTheVerticalScale) {
    using namespace ZozudoreFilterNS;
    Make(kDistortionWipes[0].make);
    PixWorld source = Picture(32, 20, 2);
    AtPercent(60.0f);
    const PixWorld locked = RenderOf(source);
    harness->Set(kVerticalScaleId, 200.0f);
    EXPECT_TRUE(SameWorlds(RenderOf(source), locked));
    harness->Set(kLockScaleId, 0);
    EXPECT_FALSE(SameWorlds(RenderOf(source), locked));
}

TEST_F(KIV_SUITE(DistortionWipeRender), LensSettlesOnTheUndistortedPicture) {
    Make(kDistortionWipes[1].make);
    PixWorld source = Picture(32, 20, 2);
    // Progress 0.999: Undistort close to 100, the lens at the frame centre
    // and 102 % of the half diagonal wide: nearly the source, but for the
    // lens's soft rim over the outermost corner pixels.
    SetPoint(LensFilterNS::kCenterId, 0.1f, 0.2f, 32, 20);
    AtPercent(0.1f);
    const PixWorld out = RenderOf(source);
    for (int32_t y = 2; y < 18; ++y)
        for (int32_t x = 2; x < 30; ++x) {
            const Pixel a = PixelAt(out, x, y), b = PixelAt(source, x, y);
            ASSERT_NEAR(double(a.g), double(b.g), double(kWhite) * 0.08) << x << ", " << y;
            ASSERT_EQ(a.a, b.a) << x << ", " << y;
        }
}

TEST_F(KIV_SUITE(DistortionWipeRender), SlantOfHeightZeroLeavesNothingOfTheWipedLayer) {
    Make(kDistortionWipes[3].make);
    harness->Set(SlantFilterNS::kHeightId, 0.0f);
    PixWorld source = Picture(24, 16, 1), incoming = Picture(24, 16, 5);
    // Progress 0.3, before the settle phase: the height stays 0.
    AtPercent(70.0f);
    EXPECT_TRUE(AllClear(RenderOf(source)));
    // Between two clips the renderer clears its target and the other clip
    // shows through the composite.
    TwoClipsAtPercent(incoming, 30.0f);
    EXPECT_TRUE(SameWorlds(RenderOf(source), source));
}

// A step for each row that keeps what it saw and how often it came.
class SeenRows final : public OutputRowFinisher {
public:
    explicit SeenRows(int32_t width, int32_t height) : seen(width, height), calls(size_t(height)) {}
    void FinishRow(Pixel* row, int32_t y, int32_t width) override {
        std::copy(row, row + width, seen.GetRow(y).row);
        calls[size_t(y)]++;
    }
    PixWorld seen;
    std::vector<std::atomic<int32_t>> calls;
};

// The renderers whose rows the wipes' composite rides on: each row takes the
// step once, as the renderer leaves it, on one band and on rows shared out
// among the pool's jobs, on every kernel path, and the step changes nothing
// the renderer writes: the frame is the one of its rows made one after
// another on one thread.  Pin's renderer, whose wipe changes its target
// after it, shares its rows out the same way.  Where the rows are not the
// renderer's last word they take no step (the wipe then composites in a pass
// of its own): Slant at "Undistort" 100 % copies the source, Zozudore's
// composite over the source follows its rows.
TEST(KIV_SUITE(DistortionWipeRows), EachRowTakesTheStepOnceAsTheRendererLeavesIt) {
    using Render = std::function<bool(Host*, KeyFrame&, PixWorld&, PixWorld&, OutputRowFinisher*)>;
    const auto run = [](auto renderer, OutputRowFinisher* rows, auto&& render) {
        renderer.SetRowFinisher(rows);
        render(renderer);
        return renderer.RowsFinished();
    };
    ZozudoreWipeFilterNS::ZozudoreWipeFilter zozudore;  // describe the wipes' defaults
    LensWipeFilterNS::LensWipeFilter lens;
    SlantWipeFilterNS::SlantWipeFilter slant;
    SpherizeWipeFilterNS::SpherizeWipeFilter spherize;
    PinWipeFilterNS::PinWipeFilter pin;
    struct Case {
        const char* name;
        int32_t id;
        void (*animate)(KeyFrame&, const WipePhases&);
        Render render;
        int32_t noStepId = 0;  // the setting (to noStepValue) under which no row takes the step
        float noStepValue = 0.0f;
    };
    const Case cases[] = {
        {"Zozudore", ZozudoreWipeFilterNS::kZozudoreWipeFilterId, ZozudoreWipeFilterNS::AnimateZozudore,
         [&](Host* h, KeyFrame& k, PixWorld& in, PixWorld& out, OutputRowFinisher* rows) {
             return run(ZozudoreFilterNS::ZozudoreRenderer(h, &k, &in, &out, nullptr), rows, [](auto& r) { r.Render(); });
         },
         ZozudoreFilterNS::kCompositeId, 1.0f},
        {"Lens", LensWipeFilterNS::kLensWipeFilterId, LensWipeFilterNS::AnimateLens,
         [&](Host* h, KeyFrame& k, PixWorld& in, PixWorld& out, OutputRowFinisher* rows) {
             return run(LensFilterNS::LensRenderer(h, &k, &in, &out, nullptr), rows, [](auto& r) { r.Render(); });
         }},
        {"Slant", SlantWipeFilterNS::kSlantWipeFilterId, SlantWipeFilterNS::AnimateSlant,
         [&](Host* h, KeyFrame& k, PixWorld& in, PixWorld& out, OutputRowFinisher* rows) {
             return run(SlantFilterNS::SlantRenderer(h, &k, &in, &out, nullptr), rows, [](auto& r) { r.Render(false); });
         },
         kivdistort::kUndistortParamId, 100.0f},
        {"Spherize", SpherizeWipeFilterNS::kSpherizeWipeFilterId, SpherizeWipeFilterNS::AnimateSpherize,
         [&](Host* h, KeyFrame& k, PixWorld& in, PixWorld& out, OutputRowFinisher* rows) {
             return run(SpherizeFilterNS::SpherizeRenderer(h, &k, &in, &out, nullptr, true), rows,
                        [](auto& r) { r.Render(); });
         }},
        {"Pin", PinWipeFilterNS::kPinWipeFilterId,
         [](KeyFrame& k, const WipePhases& f) { PinWipeFilterNS::AnimatePin(k, f); },
         [&](Host* h, KeyFrame& k, PixWorld& in, PixWorld& out, OutputRowFinisher* rows) {
             return run(PowerPinFilterNS::PowerPinRenderer(h, &k, &in, &out, nullptr, 0, 0), rows,
                        [](auto& r) { r.Render(); });
         }},
    };
    const PixWorld source = Picture(61, 47, 3);
    for (const Case& c : cases)
        for (const bool noStep : {false, true})
            for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
                if (noStep && !c.noStepId) continue;
                if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
                const kivsimd::ScopedKernelPath scoped{kivsimd::KernelPath(path)};
                const auto set = [&](KeyFrame& k) {
                    c.animate(k, ComputeWipePhases(0.5f, 0.525f, 0.475f));
                    if (noStep)
                        k.SetValue(uint32_t(c.noStepId), c.noStepId == kivdistort::kUndistortParamId
                                                             ? ParamFloatBits(c.noStepValue)
                                                             : uint32_t(c.noStepValue));
                };
                PixWorld in(61, 47), want(61, 47);
                in.CopyFrom(source);
                {
                    SetProcessorCountOverride(1);
                    FixedTestHost host(false);
                    KeyFrame k(c.id, &host);
                    set(k);
                    c.render(&host, k, in, want, nullptr);
                }
                for (const int32_t processors : {1, 3, 9}) {
                    SCOPED_TRACE(std::string(c.name) + (noStep ? " without a step" : "") + " on " +
                                 std::to_string(processors) + ", " +
                                 kivsimd::KernelPathName(kivsimd::KernelPath(path)));
                    SetProcessorCountOverride(processors);
                    FixedTestHost host(processors > 1);
                    KeyFrame k(c.id, &host);
                    set(k);
                    PixWorld plain(61, 47), out(61, 47);
                    plain.Fill(0x01020304u);
                    out.Fill(0x05060708u);
                    EXPECT_FALSE(c.render(&host, k, in, plain, nullptr));
                    SeenRows rows(61, 47);
                    const bool finished = c.render(&host, k, in, out, &rows);
                    SetProcessorCountOverride(0);
                    EXPECT_EQ(finished, !noStep);
                    EXPECT_TRUE(SameWorlds(plain, want));
                    EXPECT_TRUE(SameWorlds(out, want));
                    EXPECT_FALSE(SameWorlds(out, source) && !noStep);
                    for (int32_t y = 0; y < 47; ++y)
                        ASSERT_EQ(rows.calls[size_t(y)], finished ? 1 : 0) << "row " << y;
                    if (finished) {
                        EXPECT_TRUE(SameWorlds(rows.seen, out));
                    }
                }
            }
}

// The composite over the other clip where the renderer leaves the clear
// columns outside its picture unwritten (Spherize clipped to its ellipse,
// Lens outside its disc, Slant's runs whose boxes miss the source): the bytes of the whole-row
// composite of every column written, on every kernel path, one band and
// many, with the clip below the size of the output and smaller (what it does
// not cover stays clear); nothing of what the output held before shows.
class WholeRowsLaidOver final : public OutputRowFinisher {
public:
    explicit WholeRowsLaidOver(const XGWorld& under) : fRows(under) {}
    void FinishRow(Pixel* row, int32_t y, int32_t width) override { fRows.FinishRow(row, y, width); }

private:
    LayOverRows fRows;
};

TEST(KIV_SUITE(DistortionWipeRows), ClearColumnsLeftUnwrittenTakeTheClipBelow) {
    SpherizeWipeFilterNS::SpherizeWipeFilter spherize;  // describe the wipes' defaults
    SlantWipeFilterNS::SlantWipeFilter slant;
    LensWipeFilterNS::LensWipeFilter lens;
    PixWorld in = Picture(61, 47, 3);
    for (int32_t y = 0; y < 47; ++y)
        for (int32_t x = 0; x < 61; ++x) in.GetRow(y).row[x].a = FromChannel8(uint8_t(x * 23 + y * 5 < 700 ? 255 : x * 11));
    // A renderer at progress a with one setting: the centre (Spherize,
    // Lens) or the floor (Slant) at p, the height (Lens: the size) h; it
    // renders out with rows.
    using Render = std::function<bool(Host*, float a, float p, float h, PixWorld& out, OutputRowFinisher* rows)>;
    const auto run = [](auto renderer, OutputRowFinisher* rows) {
        renderer.SetRowFinisher(rows);
        renderer.Render();
        return renderer.RowsFinished();
    };
    struct Case {
        const char* name;
        Render render;
        float a, p, h;
    };
    const Render spherized = [&](Host* host, float a, float p, float h, PixWorld& out, OutputRowFinisher* rows) {
        KeyFrame k(SpherizeWipeFilterNS::kSpherizeWipeFilterId, host);
        k.SetValue(SpherizeFilterNS::kCenterId, ParamFloatBits(p));
        k.SetValue(SpherizeFilterNS::kHeightId, ParamFloatBits(h));
        SpherizeWipeFilterNS::AnimateSpherize(k, ComputeWipePhases(a, 0.525f, 0.475f));
        return run(SpherizeFilterNS::SpherizeRenderer(host, &k, &in, &out, nullptr, true), rows);
    };
    const Render slanted = [&](Host* host, float a, float p, float h, PixWorld& out, OutputRowFinisher* rows) {
        KeyFrame k(SlantWipeFilterNS::kSlantWipeFilterId, host);
        k.SetValue(SlantWipeFilterNS::kWipeFloorId, ParamFloatBits(p));
        k.SetValue(SlantFilterNS::kHeightId, ParamFloatBits(h));
        k.SetValue(SlantFilterNS::kSlantId, ParamFloatBits(h < 0.0f ? -300.0f : 70.0f));
        SlantWipeFilterNS::AnimateSlant(k, ComputeWipePhases(a, 0.525f, 0.475f));
        return run(SlantFilterNS::SlantRenderer(host, &k, &in, &out, nullptr), rows);
    };
    const Render lensed = [&](Host* host, float a, float p, float h, PixWorld& out, OutputRowFinisher* rows) {
        KeyFrame k(LensWipeFilterNS::kLensWipeFilterId, host);
        k.SetValue(LensFilterNS::kCenterId, ParamFloatBits(p));
        k.SetValue(LensFilterNS::kSizeId, ParamFloatBits(h));
        LensWipeFilterNS::AnimateLens(k, ComputeWipePhases(a, 0.525f, 0.475f));
        return run(LensFilterNS::LensRenderer(host, &k, &in, &out, nullptr), rows);
    };
    const Case cases[] = {
        {"Lens", lensed, 0.5f, 0.5f, 50.0f},        {"Lens", lensed, 0.3f, 0.05f, 80.0f},
        {"Lens", lensed, 0.8f, 0.9f, 1.0f},
        {"Spherize", spherized, 0.5f, 0.5f, 50.0f}, {"Spherize", spherized, 0.2f, 0.1f, 70.0f},
        {"Spherize", spherized, 0.9f, 0.7f, 30.0f}, {"Spherize", spherized, 0.5f, 0.5f, 0.2f},
        {"Slant", slanted, 0.5f, 100.0f, 100.0f},   {"Slant", slanted, 0.3f, 30.0f, -250.0f},
        {"Slant", slanted, 0.6f, -40.0f, 400.0f},   {"Slant", slanted, 0.05f, 150.0f, 60.0f},
    };
    for (const Case& c : cases)
        for (const int32_t underWidth : {61, 50})
            for (const int32_t processors : {1, 7})
                for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
                    if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
                    const kivsimd::ScopedKernelPath scoped{kivsimd::KernelPath(path)};
                    SCOPED_TRACE(::testing::Message() << c.name << " at " << c.a << ", " << c.p << ", " << c.h
                                                      << ", clip below " << underWidth << " wide on " << processors
                                                      << ", " << kivsimd::KernelPathName(kivsimd::KernelPath(path)));
                    SetProcessorCountOverride(processors);
                    FixedTestHost host(processors > 1);
                    PixWorld under = Picture(underWidth, 47 - (61 - underWidth), 8);
                    for (int32_t y = 0; y < under.GetHeight(); ++y)
                        for (int32_t x = 0; x < underWidth; ++x)
                            under.GetRow(y).row[x].a = FromChannel8(uint8_t((x * 13 + y) & 255));
                    PixWorld spans(61, 47), whole(61, 47);
                    spans.Fill(0x01020304u);
                    whole.Fill(0x05060708u);
                    LayOverRows laid(under);
                    WholeRowsLaidOver wholeRows(under);
                    const bool finished = c.render(&host, c.a, c.p, c.h, spans, &laid);
                    c.render(&host, c.a, c.p, c.h, whole, &wholeRows);
                    SetProcessorCountOverride(0);
                    EXPECT_TRUE(finished);
                    EXPECT_TRUE(SameWorlds(spans, whole));
                    EXPECT_FALSE(SameWorlds(whole, in));
                }
}

TEST_F(KIV_SUITE(DistortionWipeRender), PinShrinksToTheCornersCentroidBelowTheFadePoint) {
    Make(kDistortionWipes[2].make);
    // The frame's corners: the centroid is the frame centre.
    SetPoint(0x8E004D, 0.0f, 0.0f, 40, 40);
    PixWorld source(40, 40);
    FillWorld(source, W8(200, 100, 50, 255));
    // "Fade %" 10: t0 = 0.1 x 0.525; progress 0.02 shrinks the picture to
    // 0.02 / 0.0525 of its size about the centre.
    AtPercent(98.0f);
    const PixWorld out = RenderOf(source);
    EXPECT_EQ(PixelAt(out, 20, 20), W8(200, 100, 50, 255));
    EXPECT_EQ(PixelAt(out, 20, 30).a, 0);
    EXPECT_EQ(PixelAt(out, 5, 5).a, 0);
    // Progress 0.3 is past the fade point: the corners converge by
    // (0.525 - 0.3) / 0.525 and the picture spans about 57 % of the frame.
    AtPercent(70.0f);
    const PixWorld grown = RenderOf(source);
    EXPECT_EQ(PixelAt(grown, 20, 30), W8(200, 100, 50, 255));
    EXPECT_EQ(PixelAt(grown, 20, 38).a, 0);
}

// Between two clips the pinned picture is laid over the clip below as its
// rows are written above the fade point, and only after the collapse below
// it: where the shrunken picture leaves the frame the clip below shows, on
// one band and many.
TEST_F(KIV_SUITE(DistortionWipeRender), PinBetweenTwoClipsShowsTheClipBelowAroundTheCollapse) {
    Make(kDistortionWipes[2].make);
    SetPoint(0x8E004D, 0.0f, 0.0f, 40, 40);
    PixWorld source(40, 40), incoming = Picture(40, 40, 7);
    FillWorld(source, W8(200, 100, 50, 255));
    harness->Set(kWipeReverseId, 1);  // the source is the wiped clip, as with one clip
    for (const int32_t processors : {1, 7}) {
        SCOPED_TRACE(processors);
        SetProcessorCountOverride(processors);
        // Progress 0.02, below the fade point (0.1 x 0.525): the picture
        // shrinks to the centre.
        TwoClipsAtPercent(incoming, 98.0f);
        const PixWorld shrunk = RenderOf(source);
        EXPECT_EQ(PixelAt(shrunk, 20, 20), W8(200, 100, 50, 255));
        for (const auto& [x, y] : {std::pair{5, 5}, {20, 30}, {38, 2}})
            EXPECT_EQ(PixelAt(shrunk, x, y), PixelAt(incoming, x, y)) << x << ", " << y;
        // Progress 0.3: the corners converge and the rows are laid as the
        // renderer writes them.
        TwoClipsAtPercent(incoming, 70.0f);
        const PixWorld grown = RenderOf(source);
        EXPECT_EQ(PixelAt(grown, 20, 30), W8(200, 100, 50, 255));
        for (const auto& [x, y] : {std::pair{20, 38}, {1, 1}, {38, 20}})
            EXPECT_EQ(PixelAt(grown, x, y), PixelAt(incoming, x, y)) << x << ", " << y;
    }
    SetProcessorCountOverride(0);
}

// ---------------------------------------------------------------- scale wipes

class KIV_SUITE(ScaleWipeRender) : public KIV_SUITE(DistortionWipeRender) {};

TEST_F(KIV_SUITE(ScaleWipeRender), RadialScaleWipeEndsAndManualRadiusZero) {
    using namespace RadialScaleWipeFilterNS;
    Make([] { return new RadialScaleWipeFilter(); });
    PixWorld source = Picture(30, 20, 4);
    // "Pct. Done" holds the progress as a fraction: 0 the source, 1 nothing.
    harness->Set(kAnimationModeId, kPctDone);
    harness->Set(kPercentDoneId, 0.0f);
    EXPECT_TRUE(SameWorlds(RenderOf(source), source));
    harness->Set(kPercentDoneId, 1.0f);
    EXPECT_TRUE(AllClear(RenderOf(source)));
    // Halfway a hole at the centre, the outer frame untouched.
    harness->Set(kPercentDoneId, 0.5f);
    const PixWorld half = RenderOf(source);
    EXPECT_EQ(PixelAt(half, 15, 10).a, 0);
    EXPECT_EQ(PixelAt(half, 0, 0), PixelAt(source, 0, 0));
    // Reverse Transition keeps the inside instead.
    harness->Set(kInvertId, 1);
    const PixWorld inverted = RenderOf(source);
    EXPECT_EQ(PixelAt(inverted, 15, 10), PixelAt(source, 15, 10));
    EXPECT_EQ(PixelAt(inverted, 0, 0).a, 0);
    harness->Set(kInvertId, 0);
    // Manual with Radius 0: every pixel lies on or beyond the outer radius.
    harness->Set(kAnimationModeId, kManual);
    harness->Set(kRadiusId, 0.0f);
    EXPECT_TRUE(SameWorlds(RenderOf(source), source));
    harness->Set(kRadiusId, 20.0f);
    EXPECT_FALSE(SameWorlds(RenderOf(source), source));
}

// At high quality the fold ring's boxes are sampled a run of a row at a
// time, on vector lanes where the kernel path has them: the same bytes as
// the portable path's box by box, for both rings, forward and inverted,
// stretched either way.  The rows go out in many bands of unequal cost:
// the pool's bands give the bytes of one band without it.
TEST(KIV_SUITE(ScaleWipeKernel), FoldRingBoxesGiveTheSameBytesOnEveryKernelPathAndInBands) {
    using namespace RadialScaleWipeFilterNS;
    using RectangularScaleWipeFilterNS::kRectangularScaleWipeFilterId;
    using RectangularScaleWipeFilterNS::RectangularScaleWipeFilter;
    static RadialScaleWipeFilter radialDescriptions;  // the rows the key frames read
    static RectangularScaleWipeFilter rectangularDescriptions;
    const int32_t width = 301, height = 141;
    PixWorld source = Picture(width, height, 7);
    FixedTestHost host(false), pooled(true);  // quality 2
    for (const bool rectangular : {false, true})
        for (const int32_t invert : {0, 1})
            for (const float stretch : {100.0f, 160.0f, 70.0f}) {
                const auto render = [&](PixWorld& out, FixedTestHost& on) {
                    KeyFrame k(rectangular ? kRectangularScaleWipeFilterId : kRadialScaleWipeFilterId, &on);
                    k.SetFloat(kPercentDoneId, 45.0f);
                    k.SetValue(kInvertId, uint32_t(invert));
                    k.SetFloat(kStretchId, stretch);
                    RadialScaleWipeRenderer(&on, &k, &source, &out, rectangular).Render();
                };
                PixWorld want(width, height);
                {
                    const kivsimd::ScopedKernelPath portable(kivsimd::KernelPath::kPortable);
                    render(want, host);
                }
                EXPECT_FALSE(SameWorlds(want, source));
                {
                    SetProcessorCountOverride(7);
                    PixWorld banded(width, height);
                    render(banded, pooled);
                    SetProcessorCountOverride(0);
                    PixWorld whole(width, height);
                    render(whole, host);
                    EXPECT_TRUE(SameWorlds(banded, whole)) << "rectangular " << rectangular << " invert " << invert
                                                           << " stretch " << stretch << " in bands";
                }
                for (int32_t path = 1; path < kivsimd::kKernelPathCount; ++path) {
                    if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
                    const kivsimd::ScopedKernelPath scoped{kivsimd::KernelPath(path)};
                    PixWorld got(width, height);
                    render(got, host);
                    EXPECT_TRUE(SameWorlds(got, want)) << "rectangular " << rectangular << " invert " << invert
                                                       << " stretch " << stretch << " on path " << path;
                }
            }
}

TEST_F(KIV_SUITE(ScaleWipeRender), RectangularShapeHundredIsACircle) {
    using namespace RadialScaleWipeFilterNS;
    Make([] { return new RectangularScaleWipeFilterNS::RectangularScaleWipeFilter(); });
    PixWorld source = Picture(40, 40, 6);
    // A circle does not change when it turns; a square does.
    const auto differing = [&](float shape) {
        harness->Set(kShapeId, shape);
        harness->Set(kRotateShapeId, 0.0f);
        const PixWorld upright = RenderOf(source);
        harness->Set(kRotateShapeId, 30.0f);
        const PixWorld turned = RenderOf(source);
        int32_t n = 0;
        for (int32_t y = 0; y < 40; ++y)
            for (int32_t x = 0; x < 40; ++x) {
                const Pixel a = PixelAt(upright, x, y), b = PixelAt(turned, x, y);
                n += std::abs(int32_t(a.a) - int32_t(b.a)) > int32_t(kWhite) / 64 ||
                     std::abs(int32_t(a.g) - int32_t(b.g)) > int32_t(kWhite) / 64;
            }
        return n;
    };
    EXPECT_LE(differing(100.0f), 8);
    EXPECT_GT(differing(0.0f), 40);
    // Invert Shape keeps the centre and clears beyond the outer radius.
    harness->Set(kShapeId, 100.0f);
    harness->Set(kInvertId, 1);
    const PixWorld inverted = RenderOf(source);
    EXPECT_EQ(PixelAt(inverted, 20, 20), PixelAt(source, 20, 20));
    EXPECT_EQ(PixelAt(inverted, 0, 0).a, 0);
}

TEST_F(KIV_SUITE(ScaleWipeRender), ScaleWipeStretchesOneSideOfTheLine) {
    using namespace ScaleWipeFilterNS;
    Make([] { return new ScaleWipeFilter(); });
    PixWorld source = Picture(40, 20, 8);
    // Amount 0: a copy.
    EXPECT_TRUE(SameWorlds(RenderOf(source), source));
    // Direction 90: the line is vertical through the centre; a positive
    // amount stretches the right half and leaves the left one.
    harness->Set(kDirectionId, 90.0f);
    harness->Set(kScaleAmountId, 5.0f);
    const PixWorld out = RenderOf(source);
    int32_t leftChanged = 0, rightChanged = 0;
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 40; ++x) {
            const bool changed = !(PixelAt(out, x, y) == PixelAt(source, x, y));
            (x < 20 ? leftChanged : rightChanged) += changed;
        }
    EXPECT_EQ(leftChanged, 0);
    EXPECT_GT(rightChanged, 300);
    // A negative amount takes the other side.
    harness->Set(kScaleAmountId, -5.0f);
    const PixWorld other = RenderOf(source);
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 21; x < 40; ++x) ASSERT_EQ(PixelAt(other, x, y), PixelAt(source, x, y)) << x << ", " << y;
    // "Mix with Original" 100 returns to the source.
    harness->Set(kMixWithOriginalId, 100.0f);
    EXPECT_TRUE(SameWorlds(RenderOf(source), source));
}

// ---------------------------------------------------------------- Twister

TEST(KIV_SUITE(TwisterRender), AnEdgeOnStripStretchesAThousandfold) {
    using namespace TwisterFilterNS;
    PixWorld source = Picture(40, 20, 3), target(40, 20);
    TwisterSettings t;
    t.shading = false;
    t.theta = 0.0f;  // the axis runs down the frame: strips are rows
    t.cx = 19.995f;
    t.cy = 10.0f;
    t.p = 0.5f;      // row 10 stands exactly edge-on
    RenderTwister(nullptr, source, target, t);
    // Column 20 lies 0.005 across the axis: stretched 1000 times it samples
    // 5 units further, near column 25 of the same row.
    const Pixel expected = WorldSampler(source, 0).SampleBilinearF(t.cx + 1000.0f * (20.0f - t.cx), 10.0f);
    EXPECT_EQ(PixelAt(target, 20, 10), expected);
    EXPECT_NE(PixelAt(target, 20, 10).a, 0);
    // Further out the sample leaves the frame.
    EXPECT_EQ(PixelAt(target, 22, 10).a, 0);
    // Rows past edge-on show the back face, which without a backside is
    // clear.
    EXPECT_EQ(PixelAt(target, 7, 1).a, 0);
    // At a quarter the rows the front has not reached keep the source.
    t.p = 0.25f;
    RenderTwister(nullptr, source, target, t);
    EXPECT_EQ(PixelAt(target, 7, 15), PixelAt(source, 7, 15));
    EXPECT_NE(PixelAt(target, 7, 5), PixelAt(source, 7, 5));
}

// The vector paths read the stretched and twisted positions in runs; the
// portable path one by one: the same bytes for both scale directions,
// turned lines, Twister's two faces, with and without shading.
TEST(KIV_SUITE(StretchingWipes), ScaleWipeAndTwisterGiveTheSameBytesOnEveryKernelPath) {
    const int32_t width = 203, height = 37;
    PixWorld source = Picture(width, height, 5), back = Picture(width, height, 11);
    const auto onPaths = [](const std::function<void(PixWorld&)>& render, const char* what) {
        PixWorld want(width, height);
        {
            const kivsimd::ScopedKernelPath portable(kivsimd::KernelPath::kPortable);
            render(want);
        }
        for (int32_t path = 1; path < kivsimd::kKernelPathCount; ++path) {
            if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
            const kivsimd::ScopedKernelPath scoped{kivsimd::KernelPath(path)};
            PixWorld got(width, height);
            render(got);
            EXPECT_TRUE(SameWorlds(got, want)) << what << " on path " << path;
        }
    };
    // Scale Wipe also at half resolution (render pixels of two units).
    for (const float scale : {1.0f, 0.5f})
        for (const float amount : {5.0f, -3.0f, 40.0f})
            for (const float direction : {90.0f, 50.0f, 200.0f}) {
                ScaleWipeFilterNS::ScaleWipeSettings s;
                s.amount = amount;
                s.fx = s.fy = scale;
                s.cx = width * 0.4f / scale;
                s.cy = height * 0.6f / scale;
                s.theta = (direction - 90.0f) * 3.14159265f / 180.0f;
                onPaths([&](PixWorld& out) { ScaleWipeFilterNS::RenderScaleWipe(nullptr, source, out, s); },
                        "Scale Wipe");
            }
    // The first kernel path on which a Scale Wipe of the picture differs
    // from the portable path's, or 0.
    const auto scaleDiffersOn = [](const PixWorld& picture, const ScaleWipeFilterNS::ScaleWipeSettings& s) {
        const int32_t w = picture.GetWidth(), h = picture.GetHeight();
        PixWorld want(w, h);
        {
            const kivsimd::ScopedKernelPath portable(kivsimd::KernelPath::kPortable);
            ScaleWipeFilterNS::RenderScaleWipe(nullptr, picture, want, s);
        }
        for (int32_t path = 1; path < kivsimd::kKernelPathCount; ++path) {
            if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
            const kivsimd::ScopedKernelPath scoped{kivsimd::KernelPath(path)};
            PixWorld got(w, h);
            ScaleWipeFilterNS::RenderScaleWipe(nullptr, picture, got, s);
            if (!SameWorlds(got, want)) return path;
        }
        return 0;
    };
    // A line at `direction` through (cx, cy) of a w x h picture, at render
    // pixels of 1 / scale units.
    const auto lineSettings = [](float amount, float cx, float cy, float direction, float scale, int32_t w,
                                 int32_t h) {
        ScaleWipeFilterNS::ScaleWipeSettings s;
        s.amount = amount;
        s.fx = s.fy = scale;
        s.cx = w * cx / scale;
        s.cy = h * cy / scale;
        s.theta = (direction - 90.0f) * 3.14159265f / 180.0f;
        return s;
    };
    // Across a vertical line (Direction 90) the columns' reads are made
    // once a frame: wider frames, centres near and past the edges, reads
    // past the picture's sides, on whole rows and between two, and pictures
    // with soft and clear pixels among the opaque ones.
    for (const int32_t wide : {203, 517}) {
        PixWorld opaque = Picture(wide, height, 7), soft = Picture(wide, height, 9);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < wide; ++x)
                if ((x * 7 + y * 3) % 29 == 0) soft.GetRow(y).row[x].a = Channel((x * y) % 3 == 0 ? 0 : x % 200);
        const struct {
            float amount, cx, cy, scale;
        } lines[] = {{5, 0.4f, 0.6f, 1}, {-3, 0.7f, 0.5f, 1}, {40, 0.02f, 0.5f, 1}, {-60, 0.98f, 0.3f, 1},
                     {8, 0.5f, 0.37f, 0.5f}, {-0.5f, 1.3f, 0.5f, 1}, {0.5f, -0.2f, 0.5f, 1}};
        for (const PixWorld* picture : {&opaque, &soft})
            for (const auto& line : lines) {
                const auto s = lineSettings(line.amount, line.cx, line.cy, 90.0f, line.scale, wide, height);
                EXPECT_EQ(s.theta, 0.0f);
                EXPECT_EQ(scaleDiffersOn(*picture, s), 0)
                    << "across a vertical line, width " << wide << ", amount " << line.amount;
            }
    }
    // Across turned lines the AVX-512 rows make each step's reads in lanes
    // and fetch their pixels straight from the picture: steep and shallow
    // lines, reads that leave the picture (whole steps past its edges and
    // steps that straddle them), odd widths whose rows start anywhere, and
    // pictures with soft and clear pixels among the opaque ones, with and
    // without the chooser's weights.
    for (const int32_t wide : {517, 1283}) {
        const int32_t tall = 71;
        PixWorld opaque = Picture(wide, tall, 3), soft = Picture(wide, tall, 13);
        for (int32_t y = 0; y < tall; ++y)
            for (int32_t x = 0; x < wide; ++x)
                if ((x * 5 + y * 11) % 37 == 0) soft.GetRow(y).row[x].a = Channel((x + y) % 4 == 0 ? 0 : x % 230);
        ChannelProcessMap map(tall, wide - 40, false, true);
        for (int32_t y = 0; y < tall; ++y)
            for (int32_t x = 0; x < wide - 40; ++x) map.GetRow(y)[x] = (x * 53 + y * 71) % 1025;
        const struct {
            float amount, cx, cy, direction, scale;
        } lines[] = {{5, 0.5f, 0.5f, 50, 1},    {-5, 0.5f, 0.5f, 50, 1},  {40, 0.3f, 0.8f, 20, 1},
                     {-12, 0.9f, 0.1f, 135, 1}, {3, 0.1f, 0.5f, 300, 1},  {8, 0.5f, 0.4f, 70, 0.5f},
                     {60, 0.5f, 0.5f, 89, 1},   {-0.7f, 1.4f, 0.5f, 10, 1}, {2, 0.5f, 1.2f, 178, 1}};
        for (const PixWorld* picture : {&opaque, &soft})
            for (const bool weighed : {false, true})
                for (const auto& line : lines) {
                    auto s = lineSettings(line.amount, line.cx, line.cy, line.direction, line.scale, wide, tall);
                    s.map = weighed ? &map : nullptr;
                    EXPECT_EQ(scaleDiffersOn(*picture, s), 0) << "across a turned line, width " << wide << ", amount "
                                                              << line.amount << ", direction " << line.direction
                                                              << (weighed ? ", weighed" : "");
                }
    }
    // Scale Wipe through the chooser's weights: a map as wide as the frame,
    // and one that ends inside it.
    for (const int32_t mapWidth : {width, 70}) {
        ChannelProcessMap map(height, mapWidth, false, true);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < mapWidth; ++x) map.GetRow(y)[x] = (x * 37 + y * 101) % 1025;
        ScaleWipeFilterNS::ScaleWipeSettings s;
        s.amount = 8.0f;
        s.cx = width * 0.3f;
        s.cy = height * 0.5f;
        s.theta = -40.0f * 3.14159265f / 180.0f;
        s.map = &map;
        onPaths([&](PixWorld& out) { ScaleWipeFilterNS::RenderScaleWipe(nullptr, source, out, s); }, "Scale Wipe map");
    }
    // Twister's axis turned three ways, a render at half width (fx 0.5) and a
    // backside larger than the frame among them.
    PixWorld largerBack = Picture(width + 6, height + 4, 17);
    const struct {
        float axis, fx;
        const PixWorld* back;
    } twists[] = {{60, 1, &back}, {60, 1, nullptr}, {200, 0.5f, &back}, {-10, 1, &largerBack}, {135, 0.5f, nullptr}};
    for (const bool shading : {true, false})
        for (const auto& twist : twists)
            for (const float p : {0.3f, 0.5f, 0.8f}) {
                TwisterFilterNS::TwisterSettings t;
                t.shading = shading;
                t.fx = twist.fx;
                t.cx = width * 0.5f / twist.fx;
                t.cy = height * 0.5f;
                t.theta = twist.axis * 3.14159265f / 180.0f;
                t.p = p;
                t.backside = twist.back;
                onPaths([&](PixWorld& out) { TwisterFilterNS::RenderTwister(nullptr, source, out, t); }, "Twister");
            }
}

TEST_F(KIV_SUITE(ScaleWipeRender), TwisterEndsAndItsAxis) {
    using namespace TwisterFilterNS;
    Make([] { return new TwisterFilter(); });
    PixWorld source = Picture(30, 20, 4), incoming = Picture(30, 20, 9);
    // "Pct. Done" holds the progress as a fraction.
    harness->Set(kAnimationModeId, 1);
    harness->Set(kPercentDoneId, 0.0f);
    EXPECT_TRUE(SameWorlds(RenderOf(source), source));
    // Fully turned without a backside: nothing of the source, the opaque
    // grey background.
    harness->Set(kPercentDoneId, 1.0f);
    const PixWorld grey = RenderOf(source);
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 30; ++x) ASSERT_EQ(PixelAt(grey, x, y), W8(127, 127, 127, 255)) << x << ", " << y;
    harness->Set(kUseBackgroundId, 0);
    EXPECT_TRUE(AllClear(RenderOf(source)));
    // Axis -120 turns strips at 60 degrees.
    harness->Set(kPercentDoneId, 0.5f);
    const PixWorld turned = RenderOf(source);
    bool matched = false;
    for (bool highQuality : {false, true}) {
        PixWorld direct(30, 20);
        TwisterSettings t;
        t.cx = 15.0f;
        t.cy = 10.0f;
        t.theta = 60.0f * 3.14159265358979f / 180.0f;
        t.p = 0.5f;
        t.highQuality = highQuality;
        RenderTwister(nullptr, source, direct, t);
        matched = matched || SameWorlds(turned, direct);
    }
    EXPECT_TRUE(matched);
    // Between two clips the incoming one is the backside: at the end a copy.
    second.world = &incoming;
    second.Attach(*effect);
    harness->Set(kPercentDoneId, 1.0f);
    EXPECT_TRUE(SameWorlds(RenderOf(source), incoming));
}

// ---------------------------------------------------------------- all fifteen

// Each wipe's catalogue row, the class made from it and what the class
// answers: the effect id, the registry id, the size of its table and the
// output flags a host reads.
TEST(KIV_SUITE(WipeCatalogue), EachWipeAnswersItsIdsRowsAndFlags) {
    struct Expected {
        const char* name;
        int32_t effectId, filterId;
        size_t rows;
        uint32_t outFlags;
    };
    const Expected wipes[] = {
        {"KIV Grid Wipe", 285, 294, 58, 0x4},          {"KIV Image Wipe", 286, 295, 59, 0x4},
        {"KIV Razi", 287, 296, 57, 0x4},               {"KIV Light Wipe", 288, 297, 27 + kivrows::kTrackerRowCount, 0x4},
        {"KIV Rain Wipe", 298, 318, 32, 0x6},          {"KIV Zozudore Wipe", 291, 310, 29, 0x4},
        {"KIV Lens Wipe", 290, 309, 26, 0x4},          {"KIV Pin Wipe", 297, 316, 28, 0x4},
        {"KIV Slant Wipe", 293, 312, 26, 0x4},         {"KIV Spherize Wipe", 292, 311, 28, 0x4},
        {"KIV Glass Wipe", 189, 199, 22, 0x4},         {"KIV Twister", 170, 180, 25, 0x4},
        {"KIV Radial Scale Wipe", 168, 178, 25, 0x4},  {"KIV Rectangular Scale Wipe", 338, 371, 55, 0x4},
        {"KIV Scale Wipe", 289, 298, 38, 0},
    };
    SetDSHostFlag(0);
    const CatalogueView full = FullCatalogue();
    for (const Expected& e : wipes) {
        SCOPED_TRACE(e.name);
        const CatalogueRow* row = nullptr;
        for (size_t i = 0; i < full.count; ++i)
            if (std::string(full.rows[i].effectName) == e.name) row = &full.rows[i];
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->effectId, e.effectId);
        EXPECT_EQ(row->filterId, e.filterId);
        // Plain, transition and real-time entries.
        EXPECT_STREQ(row->variants, "PTR");
        const EffectClassFactory make = EffectClassRegistration::Find(row->filterId);
        ASSERT_NE(make, nullptr);
        std::unique_ptr<KIVEffectFilter> effect(dynamic_cast<KIVEffectFilter*>(make()));
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(effect->GetEffectId(), e.effectId);
        EXPECT_EQ(effect->GetParamTable().size(), e.rows);
        EXPECT_EQ(effect->GetOutFlags(), e.outFlags);
    }
}

// Zozudore Wipe's compact view keeps its horizontal scale five times over,
// between the animation rows and the vertical scale.
TEST(KIV_SUITE(WipeCatalogue), ZozudoreViewHoldsTheHorizontalScaleFiveTimes) {
    using namespace ZozudoreFilterNS;
    ZozudoreWipeFilterNS::ZozudoreWipeFilter fx;
    std::vector<int32_t> ids;
    for (const int32_t* id = fx.GetCompactViewParamIds(); *id != -1; ++id) ids.push_back(*id);
    const auto first = std::find(ids.begin(), ids.end(), kHorizontalScaleId);
    ASSERT_NE(first, ids.end());
    EXPECT_EQ(std::count(ids.begin(), ids.end(), kHorizontalScaleId), 5);
    ASSERT_LE(first + 6, ids.end());
    EXPECT_TRUE(std::all_of(first, first + 5, [](int32_t id) { return id == kHorizontalScaleId; }));
    EXPECT_EQ(first[5], kVerticalScaleId);
}

// The stretching wipes give the same frame on one band as on seven.
TEST_F(KIV_SUITE(ScaleWipeRender), StretchingWipesDoNotDependOnTheBandCount) {
    struct Case {
        const char* name;
        WipeMaker make;
        std::function<void(EffectHarness&)> set;
    };
    const Case cases[] = {
        {"Scale Wipe", [] { return new ScaleWipeFilterNS::ScaleWipeFilter(); },
         [](EffectHarness& h) {
             h.Set(ScaleWipeFilterNS::kDirectionId, 50.0f);
             h.Set(ScaleWipeFilterNS::kScaleAmountId, 5.0f);
         }},
        {"Twister", [] { return new TwisterFilterNS::TwisterFilter(); },
         [](EffectHarness& h) {
             h.Set(kAnimationModeId, 1);
             h.Set(kPercentDoneId, 0.35f);
         }},
        {"Radial Scale Wipe", [] { return new RadialScaleWipeFilterNS::RadialScaleWipeFilter(); },
         [](EffectHarness& h) {
             h.Set(kAnimationModeId, RadialScaleWipeFilterNS::kPctDone);
             h.Set(kPercentDoneId, 0.35f);
         }},
        // No animation rows: the hole is "Radius" wide.
        {"Rectangular Scale Wipe", [] { return new RectangularScaleWipeFilterNS::RectangularScaleWipeFilter(); },
         [](EffectHarness& h) { h.Set(RadialScaleWipeFilterNS::kRadiusId, 30.0f); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make(c.make);
        c.set(*harness);
        PixWorld source = Picture(61, 47, 3);
        ExpectOneBandGivesSevensFrame(source);
    }
}

}  // namespace
}  // namespace WipesTests
KIV_END_DEPTH
