// Point parameters between the host and the effect: the host keeps each
// coordinate in thousandths of the frame around its centre; the effect's
// record holds 16.16 pixel positions of the image it renders (the whole
// frame's rows for a field image), and its point control reads fractions.
// Checked as a conversion with exact numbers, through the in-process render
// of a small point effect, and end to end with the pixel chooser's box of
// "KIV Invert" in the build tree's plug-in.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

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
#include "hostemu/FrameRenderer.h"
#include "hostemu/Host.h"
#include "hostemu/Images.h"
#include "hostemu/Parameters.h"
#include "hostemu/Render.h"
#include "shell/controls/AEControl.h"
#include "shell/FilterShell.h"
#include "XPlatform/Toolbox/ParamDescription.h"

KIV_BEGIN_DEPTH

namespace PointParamsTests {
namespace {

using ruv2host::HostImage;
using ruv2host::HostRef;

// ---------------------------------------------------------------- the conversion

// The host's default of a point whose record default is p percent.
double HostDefault(int32_t percent) { return (double(percent) * double(0.01f) - 0.5) * 1000.0; }

TEST(Ruv2PointValues, HostPointsBecomeExactRecordPositions) {
    struct Case {
        double hostX, hostY;  // as the host stores them
        int32_t width, height;
        bool field, clamp;
        int32_t x, y;
    } cases[] = {
        // The 50% default is not quite 0 on the host, yet reaches the effect
        // as the exact centre.
        {HostDefault(50), HostDefault(50), 720, 480, false, false, 360 << 16, 240 << 16},
        {HostDefault(50), HostDefault(50), 200, 100, false, false, 100 << 16, 50 << 16},
        {HostDefault(95), HostDefault(95), 200, 100, false, false, 12451840, 6225920},
        {-300.0, -300.0, 200, 100, false, false, 40 << 16, 20 << 16},
        // 0.1 + 0.5 in single precision lies above 0.6.
        {200.0, 100.0, 200, 100, false, false, 140 << 16, 3932160},
        {100.0, 100.0, 200, 100, false, false, 7864321, 3932160},
        // A field image counts the frame's rows: twice the image height.
        {-300.0, 100.0, 200, 50, true, false, 40 << 16, 3932160},
        // Outside the frame: kept as it is, or clamped to the image.
        {700.0, -700.0, 200, 100, false, false, 15728642, -1310719},
        {700.0, -700.0, 200, 100, false, true, 200 << 16, 0},
        {700.0, -700.0, 200, 50, true, true, 200 << 16, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.hostX << ", " << c.hostY << " on " << c.width << "x" << c.height
                                          << (c.field ? " field" : "") << (c.clamp ? " clamped" : ""));
        HostPoint p;
        p.x = c.hostX * 0.001;  // what GetPointValue answers
        p.y = c.hostY * 0.001;
        int32_t out[2] = {1, 1};
        PointToEffectPosition(p, c.width, c.height, c.field, c.clamp, out);
        EXPECT_EQ(out[0], c.x);
        EXPECT_EQ(out[1], c.y);
    }
}

TEST(Ruv2PointValues, PositionsOutsideTheInt32RangeOrNaNGiveTheMarker) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const int32_t marker = int32_t(0x80000000u);
    struct Case {
        double x, y;
        bool clamp;
    } cases[] = {{1.0e6, -1.0e6, false}, {nan, nan, false}, {nan, nan, true}};
    for (const Case& c : cases) {
        int32_t out[2] = {0, 0};
        PointToEffectPosition(HostPoint{c.x, c.y}, 1920, 1080, false, c.clamp, out);
        EXPECT_EQ(out[0], marker) << c.x;
        EXPECT_EQ(out[1], marker) << c.y;
    }
}

// ---------------------------------------------------------------- in-process render

constexpr int32_t kHeaderId = 0x7E1004;
constexpr int32_t kPointX = 0x7E1005;  // host names 207_8261637_x and _y
constexpr int32_t kPointY = 0x7E1006;

struct SeenPoint {
    int32_t x = -1, y = -1;
    double fx = -1.0, fy = -1.0;
    int32_t renders = 0;
};
SeenPoint gSeen;

// The input layer, a checkbox in the preset header's place (the adapter
// fills records from index 2 on), and one point control ("Centre", default
// 25% across, 75% down) whose record and fractions the render hook keeps.
class PointEffect : public TestEffect {
public:
    PointEffect() {
        effectId = 207;
        paramCount = 3;
        ParamDescriptionTable& t = GetParamDescriptionTable(kTestFilterId);
        ParamDescription d;
        d.kind = 2;
        d.link = -1;
        d.defaultBits = ParamFloatBits(0.25f);
        t.GetDescription(uint32_t(kPointX)) = d;
        d.defaultBits = ParamFloatBits(0.75f);
        t.GetDescription(uint32_t(kPointY)) = d;
        onRender = [](TestEffect& e) {
            auto* point = static_cast<AEPointControl*>(e.GetControl(2));
            gSeen.x = point->GetParamDef().u.point.x;
            gSeen.y = point->GetParamDef().u.point.y;
            gSeen.fx = point->GetX();
            gSeen.fy = point->GetY();
            ++gSeen.renders;
        };
    }
    const char* GetCategory() override { return "KIV Test"; }
    int32_t ParamIdOfIndex(int32_t index) override { return index == 1 ? kHeaderId : index == 2 ? kPointX : index; }
    void BuildControls() override {
        AddControl(0, new AEInputLayerControl(this, 0));
        AddControl(1, new AECheckboxControl(this, 1, "Header", "", false, kHeaderId));
        AddControl(2, new AEPointControl(this, 2, "Centre", kPointX, kPointY, nullptr, false));
    }
};

struct Ruv2PointRender : EffectInstanceFixture {
    void SetUp() override {
        gSeen = SeenPoint{};
        RegisterInstance([] { return new PointEffect(); }, u"KIV Point Effect");
    }

    // Renders frame 0 of a 200x100 frame: whole, or field 1 into a 200x50
    // field image.
    acf::Result Render(bool field) {
        ruv2host::EffectContextSettings settings;
        settings.frameWidth = 200;
        settings.frameHeight = 100;
        ruv2host::ImageFormat format;
        if (field) {
            format.fieldLayout = 2;
            format.wholeFrames = 0;
        }
        const int32_t rows = field ? 50 : 100;
        HostRef<HostImage> input = ruv2host::MakeHostImage(host.Tracker(), 200, rows, format);
        HostRef<HostImage> output = ruv2host::MakeHostImage(host.Tracker(), 200, rows, format);
        std::vector<HostRef<ruv2host::InputClipObject>> clips{ruv2host::MakeStillClip(host.Tracker(), input)};
        ruv2host::RenderCall call = ruv2host::MakeRenderCall(host.Tracker(), settings, store.get(), std::move(clips),
                                                             std::move(output), 0, field ? 1 : 0);
        return effect->Render(call.effectContext.Get(), nullptr, nullptr, call.framePosition.Get(), nullptr,
                              call.renderContext.Get(), call.outputHolder.Get());
    }
    void SetHost(const char* suffix, double value) {
        auto slot = store->Find(NameUid("207_" + std::to_string(kPointX) + suffix));
        ASSERT_TRUE(slot) << suffix;
        ASSERT_EQ(slot->SetValue(acf::kType_Double, &value, 8), acf::kOk) << suffix;
    }

};

TEST_F(Ruv2PointRender, DefaultPointReachesTheEffectAtItsFractions) {
    // The host holds the default the definition gave it.
    auto x = store->Find(NameUid("207_8261637_x"));
    auto y = store->Find(NameUid("207_8261637_y"));
    ASSERT_TRUE(x && y);
    EXPECT_EQ(*x->StaticValue().Double(), HostDefault(25));
    EXPECT_EQ(*y->StaticValue().Double(), HostDefault(75));

    for (bool field : {false, true}) {
        SCOPED_TRACE(field ? "field" : "whole frame");
        gSeen = SeenPoint{};
        ASSERT_EQ(Render(field), acf::kOk);
        ASSERT_EQ(gSeen.renders, 1);
        // 25% of 200 columns, 75% of the frame's 100 rows, whole or field.
        EXPECT_EQ(gSeen.x, 50 << 16);
        EXPECT_EQ(gSeen.y, 75 << 16);
        EXPECT_DOUBLE_EQ(gSeen.fx, 0.25);
        EXPECT_DOUBLE_EQ(gSeen.fy, 0.75);
    }
}

TEST_F(Ruv2PointRender, ExplicitHostPointMapsExactly) {
    SetHost("_x", -300.0);
    SetHost("_y", 100.0);
    for (bool field : {false, true}) {
        SCOPED_TRACE(field ? "field" : "whole frame");
        gSeen = SeenPoint{};
        ASSERT_EQ(Render(field), acf::kOk);
        ASSERT_EQ(gSeen.renders, 1);
        EXPECT_EQ(gSeen.x, 40 << 16);
        EXPECT_EQ(gSeen.y, 3932160);
        EXPECT_DOUBLE_EQ(gSeen.fx, 0.2);
        EXPECT_DOUBLE_EQ(gSeen.fy, 3932160.0 / 65536.0 / 100.0);
    }
}

// ---------------------------------------------------------------- end to end

const std::string kPlugin = std::string(KIV_TEST_BUILD_DIR) + "/plugin/KIV_RUV2.so";

// "KIV Invert" on a flat grey 200x100 frame with the pixel chooser On,
// Inside Rectangle and no region blend.
struct InvertChooser {
    InvertChooser() {
        ruv2host::FrameRendererSetup setup;
        setup.pluginPath = kPlugin;
        setup.effect = "KIV Invert";
        setup.width = 200;
        setup.height = 100;
        renderer = std::make_unique<ruv2host::FrameRenderer>(setup);
        renderer->SetInputRGBA8(std::vector<uint8_t>(200 * 100 * 4, 100));
        renderer->SetPopupItem("181_6357025", "On");
        renderer->SetPopupItem("181_6356996", "Inside Rectangle");
        renderer->SetParameter("181_6357003", ruv2host::TypedValue::OfDouble(0.0));
    }
    int Grey(int x, int y) const { return int(renderer->Output().PixelBGRA(x, y) & 0xFF); }
    // The box the chooser inverted: exactly columns left..right and rows
    // top..bottom changed, the inside fully inverted.
    void ExpectBox(int left, int top, int right, int bottom) const {
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200; ++x) {
                const bool inside = x >= left && x <= right && y >= top && y <= bottom;
                const int v = Grey(x, y);
                if (!inside) {
                    ASSERT_EQ(v, 100) << "outside the box at " << x << "," << y;
                } else if (x > left && x < right && y > top && y < bottom) {
                    ASSERT_EQ(v, 155) << "inside the box at " << x << "," << y;
                } else {
                    ASSERT_GT(v, 100) << "on the box edge at " << x << "," << y;
                }
            }
    }
    std::unique_ptr<ruv2host::FrameRenderer> renderer;
};

TEST(Ruv2PointEndToEnd, ChooserBoxOfTheDefaultPoints) {
    // Point 1 (50%, 50%) and Point 2 (95%, 95%).
    InvertChooser r;
    r.renderer->RenderFrame(0);
    r.ExpectBox(100, 50, 189, 94);
}

TEST(Ruv2PointEndToEnd, ChooserBoxOfExplicitHostPoints) {
    // Point 1 (0.2, 0.2) and Point 2 (0.7, 0.6) of the frame.
    InvertChooser r;
    r.renderer->SetParameter("181_6356997_x", ruv2host::TypedValue::OfDouble(-300.0));
    r.renderer->SetParameter("181_6356997_y", ruv2host::TypedValue::OfDouble(-300.0));
    r.renderer->SetParameter("181_6356999_x", ruv2host::TypedValue::OfDouble(200.0));
    r.renderer->SetParameter("181_6356999_y", ruv2host::TypedValue::OfDouble(100.0));
    r.renderer->RenderFrame(0);
    r.ExpectBox(40, 20, 139, 59);
}

}  // namespace

}  // namespace PointParamsTests
KIV_END_DEPTH
