// Layers and host images reaching an effect through the emulated host: a
// layer menu checked out as a LayerCheckout (input chosen, "None", a size
// asked for, the layer's pixel aspect), and the images and framework values
// the shell asks the driver for while a frame renders.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "acf/ACF.h"
#include "host/EffectInstanceFixture.h"
#include "hostemu/Clips.h"
#include "hostemu/Images.h"
#include "hostemu/Parameters.h"
#include "hostemu/Render.h"
#include "shell/controls/AEControl.h"
#include "shell/FilterShell.h"
#include "shell/LayerCheckout.h"

KIV_BEGIN_DEPTH

namespace LayerImagesTests {
namespace {

using ruv2host::HostImage;
using ruv2host::HostRef;

constexpr uint32_t kInput0 = 0xFF102030u;  // BGRA words: b 0x30, g 0x20, r 0x10
constexpr uint32_t kInput1 = 0xFF405060u;

// The effect's input (0), the preset header's record (1) and a layer menu
// "Matte Layer" (2).  The render runs `during` with the shell and its worlds.
class LayerImageEffect : public TestEffect {
public:
    LayerImageEffect() {
        effectId = 207;
        paramCount = 3;
    }
    const char* GetCategory() override { return "KIV Test"; }
    int32_t ParamIdOfIndex(int32_t index) override { return index; }
    void BuildControls() override {
        AddControl(0, new AEInputLayerControl(this, 0));
        AddControl(1, new AECheckboxControl(this, 1, "Header", "", false, 1));
        AddControl(2, new AELayerControl(this, 2, "Matte Layer", 0));
    }
    bool WantsLayerAspectCorrection(int32_t, int32_t, int32_t) override { return frameAspect; }
    int32_t RenderFrame(PixWorld* source, PixWorld* output) override {
        if (during) during(*this, *source, *output);
        return TestEffect::RenderFrame(source, output);
    }
    static inline std::function<void(LayerImageEffect&, PixWorld&, PixWorld&)> during;
    static inline bool frameAspect = false;
};

uint32_t Word(const XIImage* image, int32_t x, int32_t y) {
    if (!image || !image->GetBaseAddress()) return 0;
    const uint8_t* p = ImageRow(*image, y) + size_t(x) * 4;
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

struct LayerImageFixture : EffectInstanceFixture {
    void SetUp() override {
        LayerImageEffect::during = nullptr;
        LayerImageEffect::frameAspect = false;
        RegisterInstance([] { return new LayerImageEffect(); }, u"KIV Test Effect");
    }
    void TearDown() override {
        LayerImageEffect::during = nullptr;
        LayerImageEffect::frameAspect = false;
        EffectInstanceFixture::TearDown();
    }
    HostRef<HostImage> Filled(uint32_t word) {
        HostRef<HostImage> image = ruv2host::MakeHostImage(host.Tracker(), kSize, kSize, {});
        for (int32_t y = 0; y < kSize; ++y)
            for (int32_t x = 0; x < kSize; ++x) image->SetPixelBGRA(x, y, word);
        return image;
    }
    // Two inputs in their natural order; pictureAspect 1 gives square
    // pixels on the 16 x 16 frame, 2 pixels twice as wide as high.
    acf::Result Render(double pictureAspect = 1.0, int32_t inputs = 2) {
        HostRef<HostImage> out = ruv2host::MakeHostImage(host.Tracker(), kSize, kSize, {});
        ruv2host::EffectContextSettings settings;
        settings.frameWidth = kSize;
        settings.frameHeight = kSize;
        settings.pictureAspect = pictureAspect;
        settings.inputOrder = 2;
        std::vector<HostRef<ruv2host::InputClipObject>> clips{ruv2host::MakeStillClip(host.Tracker(), Filled(kInput0))};
        if (inputs > 1) clips.push_back(ruv2host::MakeStillClip(host.Tracker(), Filled(kInput1)));
        ruv2host::RenderCall call = ruv2host::MakeRenderCall(host.Tracker(), settings, store.get(), clips, out, 0, 0);
        return effect->Render(call.effectContext.Get(), nullptr, nullptr, call.framePosition.Get(), nullptr,
                              call.renderContext.Get(), call.outputHolder.Get());
    }
    void SetMenu(int32_t value) {
        auto slot = store->Find(NameUid("207_2"));
        ASSERT_TRUE(slot);
        const ruv2host::TypedValue v = ruv2host::TypedValue::OfInt32(acf::kType_Integer, value);
        ASSERT_EQ(slot->SetValue(v.type, v.bytes.data(), uint32_t(v.bytes.size())), acf::kOk);
    }
    static constexpr int32_t kSize = 16;
};

using KIV_SUITE(Ruv2LayerCheckout) = LayerImageFixture;
using KIV_SUITE(Ruv2HostImages) = LayerImageFixture;

TEST_F(KIV_SUITE(Ruv2LayerCheckout), ALayerMenuChecksOutTheInputItNamesOrNothingForNone) {
    struct Seen {
        bool checkedOut = false;
        int32_t width = 0, height = 0;
        uint32_t pixel = 0;
        int32_t status = -1;
    };
    std::vector<Seen> seen;
    auto look = [&](LayerImageEffect& e, int32_t height, int32_t width) {
        Seen s;
        {
            LayerCheckout checkout(&e, 2, height, width);
            s.checkedOut = checkout.IsCheckedOut();
            s.width = checkout.GetWorld().GetWidth();
            s.height = checkout.GetWorld().GetHeight();
            s.pixel = Word(&checkout.GetWorld(), s.width / 2, s.height / 2);
        }
        s.status = e.GetStatus();
        seen.push_back(s);
    };
    LayerImageEffect::during = [&](LayerImageEffect& e, PixWorld&, PixWorld&) {
        look(e, 0, 0);
        look(e, 6, 8);  // both sides: resampled to that size
    };
    SetMenu(2);  // input 1
    ASSERT_EQ(Render(), acf::kOk);
    SetMenu(1);  // input 0, the effect's own
    ASSERT_EQ(Render(), acf::kOk);
    SetMenu(0);  // "None": nothing checked out, and no error
    ASSERT_EQ(Render(), acf::kOk);
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_TRUE(seen[0].checkedOut);
    EXPECT_EQ(seen[0].width, kSize);
    EXPECT_EQ(seen[0].height, kSize);
    EXPECT_EQ(seen[0].pixel, kInput1);
    EXPECT_EQ(seen[1].width, 8);
    EXPECT_EQ(seen[1].height, 6);
    EXPECT_EQ(seen[1].pixel, kInput1);
    EXPECT_EQ(seen[2].pixel, kInput0);
    for (int i : {4, 5}) {
        EXPECT_FALSE(seen[size_t(i)].checkedOut);
        EXPECT_EQ(seen[size_t(i)].status, 0);
    }
}

TEST_F(KIV_SUITE(Ruv2LayerCheckout), TheLayersPixelAspectWidensItAndTheFramesAspectIsDroppedWhenEqual) {
    struct Seen {
        int32_t width = 0;
        bool own = false;
        bool frameAspect = false;
        AERatio aspect;
    };
    std::vector<Seen> seen;
    LayerImageEffect::during = [&](LayerImageEffect& e, PixWorld&, PixWorld&) {
        {
            // The chooser's form, asking for the layer's own aspect.
            LayerCheckout checkout(&e, 2, 0, 0, 0, true, false, kLayerTimePlain, true);
            seen.push_back({checkout.GetWorld().GetWidth(), checkout.HasOwnCopy(), checkout.UsesFrameAspect(), {}});
        }
        {
            // An effect that asks for the frame's aspect: the layer has it
            // already, so the correction is dropped and the layer is viewed.
            LayerImageEffect::frameAspect = true;
            LayerCheckout checkout(&e, 2, 0, 0);
            LayerImageEffect::frameAspect = false;
            seen.push_back({checkout.GetWorld().GetWidth(), checkout.HasOwnCopy(), checkout.UsesFrameAspect(), {}});
        }
        ParamDef record{};
        ASSERT_EQ(e.CheckoutParam(e.HostIndexOfChecked(2), &record, e.GetInData()->currentTime, true, 100), 0);
        seen.push_back({record.u.layer.world.width, false, false, record.u.layer.world.pixelAspect});
        e.CheckinParam(&record);
    };
    SetMenu(2);
    ASSERT_EQ(Render(2.0), acf::kOk);  // 16 x 16 at 2:1 pixels
    ASSERT_EQ(Render(1.0), acf::kOk);
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_EQ(seen[0].width, 2 * kSize);
    EXPECT_TRUE(seen[0].own);
    EXPECT_EQ(seen[1].width, kSize);
    EXPECT_FALSE(seen[1].own);
    EXPECT_FALSE(seen[1].frameAspect);
    EXPECT_EQ(seen[2].aspect.num, 32);
    EXPECT_EQ(seen[2].aspect.den, 16u);
    // Square pixels: nothing to correct, the layer is viewed in place.
    EXPECT_EQ(seen[3].width, kSize);
    EXPECT_FALSE(seen[3].own);
    EXPECT_EQ(seen[5].aspect.num, 16);
}

TEST_F(KIV_SUITE(Ruv2HostImages), TheShellGetsTheFramesImagesFromTheDriverAndTheyStayForTheFrame) {
    struct Seen {
        uint32_t input0 = 0, input1 = 0, second = 0, layer = 0, layerNone = 1;
        bool sameInput0 = false, sameSecond = false, outputIsTheRendersWorld = false;
        bool titleBackground = true;
        int32_t checkin = -1;
        uint32_t input1AfterCheckin = 0;
        bool dropShadow = false, natural = false, two = false;
    } s;
    LayerImageEffect::during = [&](LayerImageEffect& e, PixWorld& source, PixWorld& output) {
        // Input 0 is the effect's own source: the host's pixels themselves.
        XIImage* in0 = e.GetHostInputImage(0);
        s.input0 = Word(in0, 3, 4);
        s.sameInput0 = in0 && in0->GetBaseAddress() == source.GetBaseAddress();
        XIImage* in1 = e.GetHostInputImage(1);
        s.input1 = Word(in1, 3, 4);
        PixWorld* second = e.GetSecondInputImage();
        s.second = Word(second, 5, 5);
        s.sameSecond = second && second == e.GetSecondInputImage();
        s.layer = Word(e.GetLayerImageById(2), 1, 1);
        XIImage* out = e.GetHostOutputWorld();
        s.outputIsTheRendersWorld = out && out->GetBaseAddress() == output.GetBaseAddress();
        s.titleBackground = e.GetTitleBackground() != nullptr;
        // A layer record over an image handed to the effect is checked in
        // without freeing it: the image stays for the frame.
        ParamDef record{};
        record.paramType = kParamTypeLayer;
        record.u.layer.world.data = in1 ? in1->GetBaseAddress() : nullptr;
        s.checkin = e.CheckinParam(&record);
        s.input1AfterCheckin = Word(in1, 3, 4);
        s.dropShadow = e.GetHostDropShadow() != nullptr;
        s.natural = e.HostUsesNaturalInputOrder();
        s.two = e.HasTwoInputs();
    };
    SetMenu(2);
    ASSERT_EQ(Render(), acf::kOk);
    EXPECT_EQ(s.input0, kInput0);
    EXPECT_TRUE(s.sameInput0);
    EXPECT_EQ(s.input1, kInput1);
    EXPECT_EQ(s.second, kInput1);
    EXPECT_TRUE(s.sameSecond);
    EXPECT_EQ(s.layer, kInput1);
    EXPECT_TRUE(s.outputIsTheRendersWorld);
    // Only effects that work on host pixels get a title background.
    EXPECT_FALSE(s.titleBackground);
    EXPECT_EQ(s.checkin, 0);
    EXPECT_EQ(s.input1AfterCheckin, kInput1);
    EXPECT_TRUE(s.dropShadow);
    EXPECT_TRUE(s.natural);
    EXPECT_TRUE(s.two);

    // "None" in the menu hands no layer image.
    bool none = true;
    LayerImageEffect::during = [&](LayerImageEffect& e, PixWorld&, PixWorld&) {
        none = e.GetLayerImageById(2) == nullptr;
    };
    SetMenu(0);
    ASSERT_EQ(Render(), acf::kOk);
    EXPECT_TRUE(none);
}

TEST_F(KIV_SUITE(Ruv2HostImages), GeometricsValuesReachTheShellOnlyWhenTheFrameworkAppliesThem) {
    std::vector<bool> seen;
    bool two = true;
    LayerImageEffect::during = [&](LayerImageEffect& e, PixWorld&, PixWorld&) {
        seen.push_back(e.GetHostGeometrics() != nullptr);
        two = e.HasTwoInputs();
    };
    ASSERT_EQ(Render(1.0, 1), acf::kOk);
    ASSERT_EQ(seen.size(), 1u);
    // A single input never carries Geometrics, and is not two inputs.
    EXPECT_FALSE(seen[0]);
    EXPECT_FALSE(two);
}

}  // namespace

}  // namespace LayerImagesTests
KIV_END_DEPTH
