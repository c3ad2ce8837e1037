// The services the driver offers the effect while a frame renders, through
// the emulated host: the abort check reaching the host's progress query,
// one parameter written back to the host, and momentary buttons that act
// for one frame.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "acf/ACF.h"
#include "host/EffectInstanceFixture.h"
#include "hostemu/Clips.h"
#include "hostemu/Images.h"
#include "hostemu/Parameters.h"
#include "hostemu/Render.h"
#include "shell/controls/AEControl.h"
#include "shell/FilterShell.h"

KIV_BEGIN_DEPTH

namespace HostCallbacksTests {
namespace {

using ruv2host::HostImage;
using ruv2host::HostRef;

const int32_t kButtons[] = {2, 3, 0};

// Momentary buttons 2 ("Go") and 3 ("Stop"), a checkbox 4 ("Keep") and a
// slider 5 ("Amount"); record 1 stands for the preset header, which takes no
// host value.  The render runs `during` with the shell.
class CallbackEffect : public TestEffect {
public:
    CallbackEffect() {
        effectId = 207;
        paramCount = 6;
    }
    const char* GetCategory() override { return "KIV Test"; }
    int32_t ParamIdOfIndex(int32_t index) override { return index; }
    const int32_t* GetAutoResetParamIds() override { return kButtons; }
    void BuildControls() override {
        AddControl(0, new AEInputLayerControl(this, 0));
        AddControl(1, new AECheckboxControl(this, 1, "Header", "", false, 1));
        AddControl(2, new AECheckboxControl(this, 2, "Go", "Go", false, 2, false, true));
        AddControl(3, new AECheckboxControl(this, 3, "Stop", "Stop", false, 3, false, true));
        AddControl(4, new AECheckboxControl(this, 4, "Keep", "On", false, 4));
        AddControl(5, new AEFixSliderControl(this, 5, "Amount", 5));
    }
    int32_t RenderFrame(PixWorld* source, PixWorld* output) override {
        if (during) during(*this);
        return TestEffect::RenderFrame(source, output);
    }
    static inline std::function<void(CallbackEffect&)> during;
};

struct CallbackFixture : EffectInstanceFixture {
    void SetUp() override {
        CallbackEffect::during = nullptr;
        RegisterInstance([] { return new CallbackEffect(); }, u"KIV Test Effect");
    }
    void TearDown() override {
        CallbackEffect::during = nullptr;
        EffectInstanceFixture::TearDown();
    }
    acf::Result Render(ruv2host::ProgressCallback progress = nullptr,
                       std::function<void(ruv2host::RenderCall&)> fault = nullptr) {
        HostRef<HostImage> in = ruv2host::MakeHostImage(host.Tracker(), 8, 4, {});
        HostRef<HostImage> out = ruv2host::MakeHostImage(host.Tracker(), 8, 4, {});
        ruv2host::EffectContextSettings settings;
        settings.frameWidth = 8;
        settings.frameHeight = 4;
        ruv2host::RenderCall call = ruv2host::MakeRenderCall(
            host.Tracker(), settings, store.get(), {ruv2host::MakeStillClip(host.Tracker(), in)}, out, 0, 0);
        if (progress) call.effectContext->SetProgressCallback(progress);
        if (fault) fault(call);
        return effect->Render(call.effectContext.Get(), nullptr, nullptr, call.framePosition.Get(), nullptr,
                              call.renderContext.Get(), call.outputHolder.Get());
    }
    ruv2host::ParameterSlot& Slot(int32_t id) {
        auto slot = store->Find(NameUid("207_" + std::to_string(id)));
        if (!slot) throw std::runtime_error("no parameter " + std::to_string(id));
        return *slot;
    }
    void SetBool(int32_t id, bool on) {
        const ruv2host::TypedValue v = ruv2host::TypedValue::OfBool(on);
        ASSERT_EQ(Slot(id).SetValue(v.type, v.bytes.data(), uint32_t(v.bytes.size())), acf::kOk);
    }
    bool Bool(int32_t id) { return Slot(id).StaticValue().Bool().value_or(false); }
    double Number(int32_t id) { return Slot(id).StaticValue().Double().value_or(-1.0); }
};

using KIV_SUITE(Ruv2HostCallbacks) = CallbackFixture;

TEST_F(KIV_SUITE(Ruv2HostCallbacks), TheAbortCheckAsksTheHostsProgressQueryAndStopsTheFrameOnItsAnswer) {
    std::vector<std::tuple<int32_t, int32_t, int32_t>> asked;
    std::vector<int32_t> answers;
    CallbackEffect::during = [&](CallbackEffect& e) { answers.push_back(e.ReportProgress(3, 9, 1)); };
    // A host that lets the frame go on hears the three values.
    ASSERT_EQ(Render([&](int32_t a, int32_t b, int32_t c) {
                  asked.emplace_back(a, b, c);
                  return 0;
              }),
              acf::kOk);
    // (After the effect's render the shell asks once more on its own.)
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front(), std::make_tuple(3, 9, 1));
    EXPECT_EQ(answers, std::vector<int32_t>{0});
    // A non-zero answer is an abort: the effect is told 517.
    answers.clear();
    (void)Render([](int32_t, int32_t, int32_t) { return 1; });
    EXPECT_EQ(answers, std::vector<int32_t>{kShellErrCancelled});
    // With the shell's progress checks off, the host is not asked.
    asked.clear();
    answers.clear();
    CallbackEffect::during = [&](CallbackEffect& e) {
        e.SetProgressEnabled(false);
        answers.push_back(e.ReportProgress(1, 2, 0));
    };
    ASSERT_EQ(Render([&](int32_t a, int32_t b, int32_t c) {
                  asked.emplace_back(a, b, c);
                  return 1;
              }),
              acf::kOk);
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(answers, std::vector<int32_t>{0});
}

TEST_F(KIV_SUITE(Ruv2HostCallbacks), OneRecordTheEffectChangedIsWrittenToItsHostParameter) {
    std::vector<bool> written;
    CallbackEffect::during = [&](CallbackEffect& e) {
        ParamDef* amount = e.GetParams()[5];
        amount->u.slider.value = 12 * 65536 + 32768;  // 12.5
        written.push_back(e.WriteParamToHost(amount));
        written.push_back(e.WriteParamToHost(nullptr));
        ParamDef* keep = e.GetParams()[4];
        keep->u.value = 1;  // changed in the record only: not written
    };
    ASSERT_EQ(Render(), acf::kOk);
    EXPECT_EQ(written, (std::vector<bool>{true, false}));
    EXPECT_EQ(Number(5), 12.5);
    EXPECT_FALSE(Bool(4));
}

TEST_F(KIV_SUITE(Ruv2HostCallbacks), APressedMomentaryButtonActsForOneFrame) {
    std::vector<std::vector<int32_t>> seen;
    CallbackEffect::during = [&](CallbackEffect& e) {
        seen.push_back({e.GetParams()[2]->u.value, e.GetParams()[3]->u.value, e.GetParams()[4]->u.value});
    };
    SetBool(4, true);
    SetBool(2, true);
    ASSERT_EQ(Render(), acf::kOk);
    // The button is released at the end of the frame; "Keep" is no button
    // and stays on.
    EXPECT_FALSE(Bool(2));
    EXPECT_FALSE(Bool(3));
    EXPECT_TRUE(Bool(4));
    ASSERT_EQ(Render(), acf::kOk);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], (std::vector<int32_t>{1, 0, 1}));
    EXPECT_EQ(seen[1], (std::vector<int32_t>{0, 0, 1}));
}

TEST_F(KIV_SUITE(Ruv2HostCallbacks), AFrameWhoseOutputWorldCannotBeHadEndsOnceAndFailsToTheHost) {
    int32_t rendered = 0;
    CallbackEffect::during = [&](CallbackEffect&) { ++rendered; };
    SetBool(2, true);
    const uint32_t cacheWrites = Slot(28505).StaticWrites();
    // The host gives its output image to the first two queries (the render
    // entry's format check and the frame's start) and refuses the next one,
    // the output world of the frame.
    const acf::Result r =
        Render(nullptr, [](ruv2host::RenderCall& call) { call.outputHolder->RefuseImageAfter(2, acf::kEFail); });
    EXPECT_EQ(r, acf::kEFail);
    EXPECT_EQ(rendered, 0);
    // The frame's end ran, once: the button is released and the frame's
    // cache word written a single time.
    EXPECT_FALSE(Bool(2));
    EXPECT_EQ(Slot(28505).StaticWrites() - cacheWrites, 1u);
    // The next frame renders as usual.
    EXPECT_EQ(Render(), acf::kOk);
    EXPECT_EQ(rendered, 1);
}

}  // namespace

}  // namespace HostCallbacksTests
KIV_END_DEPTH
