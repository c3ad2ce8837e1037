// The in-process render of one 8-bit frame through the effect component,
// against the emulated host's images, clips and render objects: the frame
// commands and their input records, bypass, the Effect Cache and sequence
// blobs, the framework passes and the host layouts.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "XPlatform/Classes/PixWorld.h"
#include "acf/ACF.h"
#include "host/ComponentFactory.h"
#include "host/HostAdapterTestSupport.h"
#include "host/EffectInstanceFixture.h"
#include "shell/HostServices.h"
#include "host/ParamDefinition.h"
#include "shell/ParamHelper.h"
#include "host/RUV2NUXInterface.h"
#include "hostemu/Clips.h"
#include "hostemu/DefinitionRegistry.h"
#include "hostemu/Host.h"
#include "hostemu/Images.h"
#include "hostemu/Parameters.h"
#include "hostemu/Render.h"
#include "shell/controls/AEControl.h"
#include "shell/FilterShell.h"
#include "XPlatform/Toolbox/HostKinds.h"

KIV_BEGIN_DEPTH

namespace RenderTests {
namespace {

using ruv2host::HostImage;
using ruv2host::HostRef;
using ruv2host::ImageFormat;

struct CommandRecord {
    int32_t command;
    InData in;
    int32_t outWidth, outHeight;
};
std::vector<CommandRecord> gCommands;

// Records every command it receives with its input record, then runs it.
class RecordingEffect : public TestEffect {
public:
    RecordingEffect() {
        effectId = 207;
        paramCount = 1;
    }
    const char* GetCategory() override { return "KIV Test"; }
    void BuildControls() override { AddControl(0, new AEInputLayerControl(this, 0)); }
    void DoCommand() override {
        CommandRecord r{GetCommand(), GetInData() ? *GetInData() : InData{}, 0, 0};
        if (GetOutData()) r.outWidth = GetOutData()->width, r.outHeight = GetOutData()->height;
        gCommands.push_back(r);
        FilterShell::DoCommand();
    }
};

std::vector<int32_t> Commands() {
    std::vector<int32_t> c;
    // Parameter set-up belongs to building the driver, not to the frame.
    for (const auto& r : gCommands)
        if (r.command != kCmdParamsSetup) c.push_back(r.command);
    return c;
}
const CommandRecord* Find(int32_t command) {
    for (const auto& r : gCommands)
        if (r.command == command) return &r;
    return nullptr;
}

// One registered effect instance in the emulated host, and its effect
// component.
struct RenderFixture : EffectInstanceFixture {
    void SetUp() override {
        gCommands.clear();
        RegisterInstance([] { return new RecordingEffect(); }, u"KIV Test Effect");
        gCommands.clear();
    }

    // Renders frame `frame` of a clip list into `output`.
    acf::Result Render(HostRef<HostImage> output, std::vector<HostRef<ruv2host::InputClipObject>> clips,
                       ruv2host::EffectContextSettings settings = {}, int32_t frame = 0, int32_t fieldCode = 0) {
        ruv2host::RenderCall call = ruv2host::MakeRenderCall(host.Tracker(), settings, store.get(), std::move(clips),
                                                             std::move(output), frame, fieldCode);
        return effect->Render(call.effectContext.Get(), nullptr, nullptr, call.framePosition.Get(), nullptr,
                              call.renderContext.Get(), call.outputHolder.Get());
    }
    HostRef<HostImage> Image(int32_t w, int32_t h, uint32_t bgra, ImageFormat format = {}) {
        HostRef<HostImage> image = ruv2host::MakeHostImage(host.Tracker(), w, h, format);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) image->SetPixelBGRA(x, y, bgra);
        return image;
    }
    HostRef<ruv2host::InputClipObject> Still(HostRef<HostImage> image) {
        return ruv2host::MakeStillClip(host.Tracker(), std::move(image));
    }
    std::vector<uint8_t> Blob(int32_t id) {
        ParamHelper h(nullptr, host.Unknown(), static_cast<acf::IAVXEffectContext*>(nullptr));
        (void)h;
        const acf::UID uid = NameUid("207_" + std::to_string(id));
        auto slot = store->Find(uid);
        if (!slot) return {};
        const ruv2host::TypedValue v = slot->StaticValue();
        return std::vector<uint8_t>(v.bytes.begin(), v.bytes.end());
    }
    void SetInt(int32_t id, int32_t value, const acf::UID& type = acf::kType_Integer) {
        auto slot = store->Find(NameUid("207_" + std::to_string(id)));
        ASSERT_TRUE(slot) << id;
        ASSERT_EQ(slot->SetValue(type, &value, 4), acf::kOk) << id;
    }
    void SetDouble(int32_t id, double value) {
        auto slot = store->Find(NameUid("207_" + std::to_string(id)));
        ASSERT_TRUE(slot) << id;
        ASSERT_EQ(slot->SetValue(acf::kType_Double, &value, 8), acf::kOk) << id;
    }

};

using KIV_SUITE(Ruv2RenderInProcess) = RenderFixture;

TEST_F(KIV_SUITE(Ruv2RenderInProcess), SendsFrameCommandsWithTheInDataFields) {
    ruv2host::EffectContextSettings settings;
    settings.frameWidth = 64;
    settings.frameHeight = 32;
    settings.pictureAspect = 2.0;
    settings.frameRate = 25.0;
    settings.duration = 50;
    HostRef<HostImage> out = Image(64, 32, 0);
    ASSERT_EQ(Render(out, {Still(Image(64, 32, 0xFF102030u))}, settings, 7), acf::kOk);

    // New instance: sequence set-up, the frame, then the sequence stored back.
    const std::vector<int32_t> c = Commands();
    ASSERT_GE(c.size(), 4u);
    EXPECT_EQ(c[0], kCmdSequenceSetup);
    EXPECT_EQ((std::vector<int32_t>(c.begin() + 1, c.begin() + 4)),
              (std::vector<int32_t>{kCmdFrameSetup, kCmdRender, kCmdFrameSetdown}));
    const CommandRecord* r = Find(kCmdRender);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->in.width, 64);
    EXPECT_EQ(r->in.height, 32);
    EXPECT_EQ(r->in.field, 0);
    EXPECT_EQ(r->in.timeScale, 2500u);
    EXPECT_EQ(r->in.timeStep, 100);
    EXPECT_EQ(r->in.currentTime, 700);
    EXPECT_EQ(r->in.totalTime, 5000);
    EXPECT_EQ(r->in.pixelAspectRatio.num, 64);
    EXPECT_EQ(r->in.pixelAspectRatio.den, 64u);
    EXPECT_EQ(r->in.downsampleX.num, 999);
    EXPECT_EQ(r->in.downsampleX.den, 999u);
    EXPECT_EQ(r->in.downsampleY.den, 999u);
    EXPECT_EQ(r->in.quality, 1);
    EXPECT_EQ(r->in.appId, kAvxAppId);
    EXPECT_EQ(r->outWidth, 64);
    EXPECT_EQ(r->outHeight, 32);
    // The test effect inverts; the output has no transparency to flatten.
    EXPECT_EQ(out->PixelBGRA(5, 5), 0xFFEFDFCFu);
}

// After its first frame a component makes each frame's driver from what the
// first driver learned, so the parameter set-up runs once; a host that asks
// the component to let go of what it keeps gets a set-up again.  The frames
// get the same commands and pixels either way.
TEST_F(KIV_SUITE(Ruv2RenderInProcess), LaterFramesReuseTheFirstDriversParameterSetup) {
    const auto setups = [] {
        int32_t n = 0;
        for (const auto& r : gCommands) n += r.command == kCmdParamsSetup;
        return n;
    };
    ruv2host::EffectContextSettings settings;
    settings.frameWidth = 16;
    settings.frameHeight = 8;
    std::vector<std::vector<int32_t>> commands[2];
    for (int32_t round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        for (int32_t frame = 0; frame < 3; ++frame) {
            gCommands.clear();
            HostRef<HostImage> out = Image(16, 8, 0);
            ASSERT_EQ(Render(out, {Still(Image(16, 8, 0xFF102030u + uint32_t(frame)))}, settings, frame), acf::kOk);
            EXPECT_EQ(out->PixelBGRA(3, 3), 0xFFEFDFCFu - uint32_t(frame));
            EXPECT_EQ(setups(), frame == 0 ? 1 : 0) << frame;
            commands[round].push_back(Commands());
        }
        ASSERT_EQ(effect->ReleaseCachedInterface(), acf::kOk);
    }
    // Frame 0 of the second round finds the sequence data of the first, as
    // every later frame does.
    for (const auto& c : {commands[0][2], commands[1][0], commands[1][1], commands[1][2]}) EXPECT_EQ(c, commands[0][1]);
    EXPECT_EQ(commands[0][1].front(), kCmdSequenceResetup);
}

TEST_F(KIV_SUITE(Ruv2RenderInProcess), NtscFrameOf486LinesRendersAs480) {
    struct Case {
        int32_t outputHeight;
        int32_t inDataHeight;
    } cases[] = {{480, 480}, {240, 480}, {486, 486}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.outputHeight);
        gCommands.clear();
        ruv2host::EffectContextSettings s;
        s.frameWidth = 720;
        s.frameHeight = 486;
        ASSERT_EQ(Render(Image(720, k.outputHeight, 0), {Still(Image(720, k.outputHeight, 0xFF000000u))}, s),
                  acf::kOk);
        const CommandRecord* r = Find(kCmdFrameSetup);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->in.height, k.inDataHeight);
    }
}

TEST_F(KIV_SUITE(Ruv2RenderInProcess), EffectCacheAndSequenceBlobAfterTheFrame) {
    ruv2host::EffectContextSettings s;
    s.frameWidth = 16;
    s.frameHeight = 16;
    ASSERT_EQ(Render(Image(16, 16, 0), {Still(Image(16, 16, 0xFF000000u))}, s), acf::kOk);
    // Whole frames wanted by the emulated host's images (descriptor answer 1).
    EXPECT_EQ(Blob(28505), (std::vector<uint8_t>{0x00, 0x12, 0xD5, 0x91, 0, 0, 0, 1, 0, 0, 0, 1}));
    const std::vector<uint8_t> stored = Blob(944);
    EXPECT_GT(stored.size(), 4u);
    // The instance id was made and kept: {654321, id}.
    const std::vector<uint8_t> id = Blob(28504);
    ASSERT_EQ(id.size(), 8u);
    int32_t marker = 0;
    std::memcpy(&marker, id.data(), 4);
    EXPECT_EQ(marker, 654321);

    // The second render re-sets the stored sequence up instead of a new set-up.
    gCommands.clear();
    ASSERT_EQ(Render(Image(16, 16, 0), {Still(Image(16, 16, 0xFF000000u))}, s), acf::kOk);
    const std::vector<int32_t> c = Commands();
    ASSERT_FALSE(c.empty());
    EXPECT_EQ(c[0], kCmdSequenceResetup);
    EXPECT_EQ(std::count(c.begin(), c.end(), kCmdSequenceSetup), 0);
    EXPECT_EQ(Blob(28504), id);
}

// The end of a render stores the sequence data: flatten into 944, then the
// record is rebuilt from the bytes just written and set down.  The next
// render restores those bytes, they stay the same from frame to frame, and
// no shell is left behind.
TEST_F(KIV_SUITE(Ruv2RenderInProcess), ARenderEndsByStoringTheSequenceAndSettingItDown) {
    ruv2host::EffectContextSettings s;
    s.frameWidth = 16;
    s.frameHeight = 8;
    const int32_t liveBefore = FilterShell::LiveCount();
    std::vector<uint8_t> stored;
    for (int32_t frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        gCommands.clear();
        ASSERT_EQ(Render(Image(16, 8, 0), {Still(Image(16, 8, 0xFF000000u))}, s, frame), acf::kOk);
        const std::vector<int32_t> c = Commands();
        ASSERT_GE(c.size(), 5u);
        EXPECT_EQ(c.front(), frame == 0 ? kCmdSequenceSetup : kCmdSequenceResetup);
        EXPECT_EQ((std::vector<int32_t>(c.end() - 4, c.end())),
                  (std::vector<int32_t>{kCmdFrameSetdown, kCmdSequenceFlatten, kCmdSequenceResetup, kCmdSequenceSetdown}));
        const std::vector<uint8_t> blob = Blob(944);
        ASSERT_GT(blob.size(), 4u);
        if (frame > 0) {
            EXPECT_EQ(blob, stored);
        }
        stored = blob;
        EXPECT_EQ(FilterShell::LiveCount(), liveBefore);
    }
}

TEST_F(KIV_SUITE(Ruv2RenderInProcess), BypassCopiesInputRowsOrFillsOpaqueBlack) {
    SetInt(901, 1, acf::kType_Boolean);
    ruv2host::EffectContextSettings s;
    s.frameWidth = 8;
    s.frameHeight = 4;
    HostRef<HostImage> in = Image(8, 4, 0x80402010u);
    in->SetPixelBGRA(3, 2, 0x01020304u);
    HostRef<HostImage> out = Image(8, 4, 0x11111111u);
    ASSERT_EQ(Render(out, {Still(in)}, s), acf::kOk);
    EXPECT_TRUE(Commands().empty());
    EXPECT_EQ(std::memcmp(out->Data(), in->Data(), in->ByteSize()), 0);

    // No input frame from the host: opaque black.
    auto none = ruv2host::MakeHostObject<ruv2host::InputClipObject>(
        host.Tracker(), [](int32_t, int32_t, int32_t) { return HostRef<HostImage>(); }, 0);
    ASSERT_EQ(Render(out, {none}, s), acf::kOk);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 8; ++x) ASSERT_EQ(out->PixelBGRA(x, y), 0xFF000000u);
}

TEST_F(KIV_SUITE(Ruv2RenderInProcess), ViewChannelAndBackgroundPasses) {
    ruv2host::EffectContextSettings s;
    s.frameWidth = 12;
    s.frameHeight = 12;
    // Input: half-transparent colour with an opaque probe pixel (10, 10), so
    // the input keeps its alpha.
    HostRef<HostImage> in = Image(12, 12, 0x80C0A060u);
    in->SetPixelBGRA(10, 10, 0xFFC0A060u);
    // Background None: inverted colours darkened by alpha 0x80, alpha kept.
    // (The test effect takes three inputs, so "Background" exists and starts
    // at "1st Below".)
    SetInt(900, 0);
    HostRef<HostImage> out = Image(12, 12, 0);
    ASSERT_EQ(Render(out, {Still(in)}, s), acf::kOk);
    const uint32_t p = out->PixelBGRA(1, 1);
    EXPECT_EQ(p >> 24, 0x80u);
    // Inverted 0x3F, 0x5F, 0x9F blended towards black by 128/255.
    auto dark = [](uint32_t c) { return (uint32_t((uint64_t(128u * 65536u / 255u) * c + 0x8000u) >> 16)); };
    EXPECT_EQ(p & 0xFF, dark(0x9F));
    EXPECT_EQ((p >> 8) & 0xFF, dark(0x5F));
    EXPECT_EQ((p >> 16) & 0xFF, dark(0x3F));

    // View Channel alpha: alpha as grey, alpha unchanged, and no background
    // even with one chosen.
    SetInt(900, 2);
    SetInt(941, 4);
    ASSERT_EQ(Render(out, {Still(in)}, s), acf::kOk);
    EXPECT_EQ(out->PixelBGRA(1, 1), 0x80808080u);
}

TEST_F(KIV_SUITE(Ruv2RenderInProcess), BackgroundInputIsMattedUnderTheTransparentOutput) {
    ruv2host::EffectContextSettings s;
    s.frameWidth = 12;
    s.frameHeight = 12;
    // Three inputs; the host numbers them in reverse, so the last clip is the
    // effect's input 0 and the middle one its input 1 ("1st Below", the
    // default background).
    HostRef<HostImage> in = Image(12, 12, 0x80C0A060u);
    in->SetPixelBGRA(10, 10, 0xFFC0A060u);
    HostRef<HostImage> background = Image(12, 12, 0xFFC04020u);
    HostRef<HostImage> out = Image(12, 12, 0);
    ASSERT_EQ(Render(out, {Still(Image(12, 12, 0xFF000000u)), Still(background), Still(in)}, s), acf::kOk);
    // The inverted colours (0x3F, 0x5F, 0x9F at alpha 0x80) matted onto the
    // background: g + ((c - g) * a >> 8) per channel, then opaque.
    EXPECT_EQ(out->PixelBGRA(1, 1), 0xFF7F4F5Fu);
    // The opaque probe pixel covers the background.
    EXPECT_EQ(out->PixelBGRA(10, 10), 0xFF3F5F9Fu);
    EXPECT_EQ(background->PixelBGRA(1, 1), 0xFFC04020u);
}

TEST_F(KIV_SUITE(Ruv2RenderInProcess), OpaqueOutputIsLeftByBackgroundNone) {
    ruv2host::EffectContextSettings s;
    s.frameWidth = 12;
    s.frameHeight = 12;
    HostRef<HostImage> out = Image(12, 12, 0);
    ASSERT_EQ(Render(out, {Still(Image(12, 12, 0xFF204060u))}, s), acf::kOk);
    EXPECT_EQ(out->PixelBGRA(11, 11), 0xFFDFBF9Fu);
}

TEST_F(KIV_SUITE(Ruv2RenderInProcess), TransparentProbePixelMakesTheInputOpaqueWithoutTouchingTheHostFrame) {
    ruv2host::EffectContextSettings s;
    s.frameWidth = 12;
    s.frameHeight = 12;
    HostRef<HostImage> in = Image(12, 12, 0x40808080u);
    in->SetPixelBGRA(10, 10, 0x00808080u);
    HostRef<HostImage> out = Image(12, 12, 0);
    ASSERT_EQ(Render(out, {Still(in)}, s), acf::kOk);
    EXPECT_EQ(out->PixelBGRA(3, 3), 0xFF7F7F7Fu);
    EXPECT_EQ(in->PixelBGRA(3, 3), 0x40808080u);
}

TEST_F(KIV_SUITE(Ruv2RenderInProcess), FrameworkPassesGateExactly) {
    // Two inputs: Geometrics and Drop Shadow apply.
    ruv2host::EffectContextSettings s;
    s.frameWidth = 8;
    s.frameHeight = 8;
    auto render = [&] {
        return Render(Image(8, 8, 0), {Still(Image(8, 8, 0xFF000000u)), Still(Image(8, 8, 0xFF000000u))}, s);
    };
    // Identity Geometrics and a disabled drop shadow are inactive.
    EXPECT_EQ(render(), acf::kOk);
    SetDouble(921, 100.05);
    EXPECT_EQ(render(), acf::kOk);
    // A real change runs the Geometrics pass, perspective (tumble) too.
    SetDouble(921, 100.2);
    EXPECT_EQ(render(), acf::kOk);
    SetDouble(921, 100.0);
    SetDouble(923, 30.0);
    EXPECT_EQ(render(), acf::kOk);
    SetDouble(923, 0.0);
    SetInt(911, 1, acf::kType_Boolean);
    SetDouble(914, 0.0);
    EXPECT_EQ(render(), acf::kOk);
    SetDouble(914, 60.0);
    EXPECT_EQ(render(), acf::kOk);  // the drop shadow renders
}

// "Apply to Title-Matte": the effect's input is the fill (input 1) with the
// luminance of input 0 as its matte: alpha 255 - e, or e inverted.
TEST_F(KIV_SUITE(Ruv2RenderInProcess), TitleMatteMattesTheFillByTheLuminanceOfTheFirstInput) {
    ruv2host::EffectContextSettings s;
    s.frameWidth = 8;
    s.frameHeight = 8;
    SetInt(900, 0);  // Background None: colours darkened by alpha, alpha kept
    SetInt(906, 1, acf::kType_Boolean);
    // The host numbers its inputs in reverse: the last clip is input 0.
    auto render = [&](HostRef<HostImage> out) {
        return Render(out, {Still(Image(8, 8, 0xFF0000FFu)), Still(Image(8, 8, 0xFF204060u)),
                            Still(Image(8, 8, 0xFF404040u))},
                      s);
    };
    HostRef<HostImage> out = Image(8, 8, 0);
    ASSERT_EQ(render(out), acf::kOk);
    // e = (77 + 150 + 29) x 0x40 >> 8 = 64: alpha 191; the fill inverted.
    const uint32_t p = out->PixelBGRA(3, 3);
    EXPECT_EQ(p >> 24, 191u);
    auto dark = [](uint32_t c) { return (uint32_t((uint64_t(191u * 65536u / 255u) * c + 0x8000u) >> 16)); };
    EXPECT_EQ(p & 0xFF, dark(0xFF - 0x60));
    EXPECT_EQ((p >> 8) & 0xFF, dark(0xFF - 0x40));
    EXPECT_EQ((p >> 16) & 0xFF, dark(0xFF - 0x20));
    SetInt(907, 1, acf::kType_Boolean);
    ASSERT_EQ(render(out), acf::kOk);
    EXPECT_EQ(out->PixelBGRA(3, 3) >> 24, 64u);
}

TEST_F(KIV_SUITE(Ruv2RenderInProcess), TitleMatteFillFollowsAlphaTypeAndItsMatteLevelsAreStretched) {
    ruv2host::EffectContextSettings s;
    s.frameWidth = 8;
    s.frameHeight = 8;
    SetInt(900, 0);
    SetInt(906, 1, acf::kType_Boolean);
    // Matte (input 0): luminance 12 on the left, 240 on the right, so alpha
    // 243 and 15: a range within 24 of transparent is stretched to 0..255.
    HostRef<HostImage> matte = Image(8, 8, 0xFF0C0C0Cu);
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 4; x < 8; ++x) matte->SetPixelBGRA(x, y, 0xFFF0F0F0u);
    struct Case {
        int32_t alphaType;
        uint32_t left;  // the effect inverts the colours of its input
    };
    // The fill (0x20, 0x40, 0x60) at alpha 243: straight; from black
    // c x 255 / 243; from white (c + 243 - 255) x 255 / 243.
    const Case cases[] = {
        {0, 0xFF000000u | (255u - 0x20) << 16 | (255u - 0x40) << 8 | (255u - 0x60)},
        {1, 0xFF000000u | (255u - 33) << 16 | (255u - 67) << 8 | (255u - 100)},
        {2, 0xFF000000u | (255u - 20) << 16 | (255u - 54) << 8 | (255u - 88)},
    };
    for (const Case& c : cases) {
        SetInt(931, c.alphaType);
        HostRef<HostImage> out = Image(8, 8, 0);
        ASSERT_EQ(Render(out, {Still(Image(8, 8, 0xFF0000FFu)), Still(Image(8, 8, 0xFF204060u)), Still(matte)}, s),
                  acf::kOk);
        EXPECT_EQ(out->PixelBGRA(1, 3), c.left) << "AlphaType " << c.alphaType;
        EXPECT_EQ(out->PixelBGRA(6, 3) >> 24, 0u) << "AlphaType " << c.alphaType;
    }
}

TEST_F(KIV_SUITE(Ruv2RenderInProcess), YCbCrAndRgbaHostLayoutsRoundTrip) {
    ruv2host::EffectContextSettings s;
    s.frameWidth = 6;
    s.frameHeight = 2;
    for (int32_t layout : {ruv2host::kLayoutRGBA, ruv2host::kLayoutARGB, ruv2host::kLayoutUYVY,
                           ruv2host::kLayoutYUYVAlpha}) {
        SCOPED_TRACE(layout);
        ImageFormat f;
        f.layout = layout;
        f.model = ruv2host::IsYCbCrLayout(layout) ? ruv2host::kModel601 : ruv2host::kModelRGB;
        HostRef<HostImage> in = ruv2host::MakeHostImage(host.Tracker(), 6, 2, f);
        std::vector<uint8_t> grey(6 * 2 * 4, 0);
        for (size_t i = 0; i < grey.size(); i += 4) grey[i] = grey[i + 1] = grey[i + 2] = 64, grey[i + 3] = 255;
        ASSERT_TRUE(in->FromRGBA8(grey, 6, 2));
        HostRef<HostImage> out = ruv2host::MakeHostImage(host.Tracker(), 6, 2, f);
        ASSERT_EQ(Render(out, {Still(in)}, s), acf::kOk);
        std::vector<uint8_t> back;
        ASSERT_TRUE(out->ToRGBA8(back));
        // Grey 64 inverted is 191, within the conversions' rounding.
        for (size_t i = 0; i < back.size(); i += 4) {
            ASSERT_NEAR(back[i], 191, 2) << i;
            ASSERT_NEAR(back[i + 1], 191, 2) << i;
            ASSERT_NEAR(back[i + 2], 191, 2) << i;
            ASSERT_EQ(back[i + 3], 255) << i;
        }
    }
}

TEST_F(KIV_SUITE(Ruv2RenderInProcess), FailuresReleaseEverythingAndAnswerTheirCodes) {
    ruv2host::EffectContextSettings s;
    s.frameWidth = 4;
    s.frameHeight = 4;
    // Output holder refuses its image: the code comes back.
    ruv2host::RenderCall call = ruv2host::MakeRenderCall(host.Tracker(), s, store.get(),
                                                         {Still(Image(4, 4, 0))}, Image(4, 4, 0), 0, 0);
    call.outputHolder->RefuseImage(acf::kEFail);
    EXPECT_EQ(effect->Render(call.effectContext.Get(), nullptr, nullptr, call.framePosition.Get(), nullptr,
                             call.renderContext.Get(), call.outputHolder.Get()),
              acf::kEFail);
    // No input frame for the effect: unexpected.
    auto none = ruv2host::MakeHostObject<ruv2host::InputClipObject>(
        host.Tracker(), [](int32_t, int32_t, int32_t) { return HostRef<HostImage>(); }, 0);
    EXPECT_EQ(Render(Image(4, 4, 0), {none}, s), acf::kEUnexpected);
    // Sizes of 0 from the host divide nothing.
    ruv2host::EffectContextSettings zero;
    zero.frameWidth = 0;
    zero.frameHeight = 0;
    EXPECT_EQ(Render(Image(4, 4, 0), {Still(Image(4, 4, 0xFF000000u))}, zero), acf::kOk);
    // An empty output frame has nothing to draw and does not crash.
    EXPECT_EQ(Render(Image(0, 0, 0), {Still(Image(0, 0, 0))}, s), acf::kOk);
}

}  // namespace

}  // namespace RenderTests
KIV_END_DEPTH
