// An error the effect reports reaches the host as a failed frame, and the
// user sees the effect's message in an error box titled from string list
// 424.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acf/ACF.h"
#include "host/EffectInstanceFixture.h"
#include "shell/HostServices.h"
#include "hostemu/Clips.h"
#include "hostemu/Images.h"
#include "hostemu/Render.h"
#include "shell/controls/AEControl.h"
#include "platform/UiServices.h"
#include "shell/FilterShell.h"

// Renders one small frame through the effect component with an effect that answers an error code
// or throws, and checks both ends of the report: the result the host gets and the message box the
// user sees. Two globals tell the registered factory how the effect shall fail, and a recording UI
// service collects boxes and beeps. The second test calls the message functions directly, without
// a render.
KIV_BEGIN_DEPTH

namespace EffectErrorsTests {
namespace {

using ruv2host::HostImage;
using ruv2host::HostRef;

// Keeps its own copies of title and text and gives the default answer, so a box never waits for a
// user.
struct RecordingUi : kivplat::UiServices {
    struct Box {
        std::string title, text;
    };
    std::vector<Box> boxes;
    int beeps = 0;
    kivplat::MessageAnswer ShowMessageBox(const kivplat::MessageBoxRequest& r) override {
        boxes.push_back(Box{std::string(r.title), std::string(r.text)});
        return r.defaultAnswer;
    }
    void Beep() override { ++beeps; }
};

class FailingEffect : public TestEffect {
public:
    FailingEffect() {
        effectId = 207;
        paramCount = 1;
    }
    const char* GetCategory() override { return "KIV Test"; }
    void BuildControls() override { AddControl(0, new AEInputLayerControl(this, 0)); }
};

int32_t gAnswer = 0;
// The factory reads both globals when it makes an effect, so a test sets them before RenderFrame;
// the registration in SetUp can then serve several cases.
bool gThrow = false;

struct ErrorFixture : EffectInstanceFixture {
    void SetUp() override {
        RegisterInstance(
            [] {
                auto* e = new FailingEffect();
                e->renderResult = gAnswer;
                if (gThrow) e->onRender = [](TestEffect&) { throw int32_t(77); };
                return e;
            },
            u"KIV Test Effect");
    }
    // Builds a fresh 8 x 8 input, output and render call over the shared store, so the cases in
    // one test do not see each other's images.
    acf::Result RenderFrame() {
        ruv2host::EffectContextSettings s;
        s.frameWidth = 8;
        s.frameHeight = 8;
        HostRef<HostImage> in = ruv2host::MakeHostImage(host.Tracker(), 8, 8, {});
        ruv2host::RenderCall call =
            ruv2host::MakeRenderCall(host.Tracker(), s, store.get(), {ruv2host::MakeStillClip(host.Tracker(), in)},
                                     ruv2host::MakeHostImage(host.Tracker(), 8, 8, {}), 0, 0);
        return effect->Render(call.effectContext.Get(), nullptr, nullptr, call.framePosition.Get(), nullptr,
                              call.renderContext.Get(), call.outputHolder.Get());
    }
};

using KIV_SUITE(Ruv2EffectErrors) = ErrorFixture;

TEST_F(KIV_SUITE(Ruv2EffectErrors), AReportedErrorFailsTheFrameAndShowsTheEffectsMessage) {
    // The third case answers 0 but throws an int: the exception must not reach the host, and the
    // user sees the same text as for an internal error.
    const struct {
        int32_t answer;
        bool raise;
        const char* text;
    } cases[] = {
        {kShellErrInternal, false, "An unspecified error has occurred."},
        {4, false, "There is not enough memory available"},
        {0, true, "An unspecified error has occurred."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        gAnswer = c.answer;
        gThrow = c.raise;
        RecordingUi ui;
        kivplat::ScopedUiServices installed(ui);
        // The host gets one and the same result for the three failures; the cause shows just in
        // the message.
        EXPECT_EQ(RenderFrame(), acf::Result(0xA0000069u));
        ASSERT_EQ(ui.boxes.size(), 1u);
        EXPECT_EQ(ui.boxes[0].title, "Kivara");
        EXPECT_EQ(ui.boxes[0].text.rfind(c.text, 0), 0u) << ui.boxes[0].text;
        EXPECT_EQ(ui.beeps, 1);
    }
    // A frame without error is done and shows nothing.
    gAnswer = 0;
    gThrow = false;
    RecordingUi ui;
    kivplat::ScopedUiServices installed(ui);
    EXPECT_EQ(RenderFrame(), acf::kOk);
    EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(KIV_SUITE(Ruv2EffectErrors), MessageBoxesAreTitledFromList424) {
    RecordingUi ui;
    kivplat::ScopedUiServices installed(ui);
    ShowErrorText("text");
    ShowErrorString(25);
    // The title comes from the given list and entry, so this box is not called Kivara like the two
    // before it.
    ShowErrorBox(424, 86, "");
    ASSERT_EQ(ui.boxes.size(), 3u);
    EXPECT_EQ(ui.boxes[0].title, "Kivara");
    EXPECT_EQ(ui.boxes[1].title, "Kivara");
    EXPECT_EQ(ui.boxes[1].text, "An unspecified error has occurred.");
    EXPECT_EQ(ui.boxes[2].title, "Choose Watch Folder");
    EXPECT_EQ(ui.boxes[2].text, "No resource string for this error");
}

}  // namespace

}  // namespace EffectErrorsTests
KIV_END_DEPTH
