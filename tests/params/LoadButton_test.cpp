// The load button and its sub-controls: a press is taken inside the button
// only, a release outside fires nothing, events of one button never reach
// another, the button and message are added once; the load modes run the
// right chooser and hand the choice to the effect (its external sound file,
// the watch folder), also from the audio reactor's buttons.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BackEnd/HostServices/AERecords.h"
#include "effects/framework/FrameTestSupport.h"
#include "helpers/ExternalMedia.h"
#include "overlays/AEOverlay.h"
#include "overlays/ShellOverlay.h"
#include "params/FileSpec.h"
#include "params/controls/LoadButton.h"
#include "platform/UiServices.h"
#include "hostemu/OverlaySurface.h"
#include "shell/AEHost.h"
#include "shell/tables/HostKinds.h"

KIV_BEGIN_DEPTH
namespace {

// Answers the choosers with prepared paths and remembers what they showed.
struct ChooserStub : kivplat::UiServices {
    std::string ChooseOpenFile(const kivplat::FileDialogRequest& r) override {
        ++opened;
        filter = std::string(r.filter);
        return file;
    }
    std::string ChooseFolder(const kivplat::FileDialogRequest& r) override {
        ++folders;
        title = std::string(r.title);
        return folder;
    }
    std::string file, folder, filter, title;
    int opened = 0, folders = 0;
};

// An effect with the audio reactor's two buttons at indices 4 (3234) and 3
// (3235).
struct ReactorEffect : ParamsTestEffect {
    int32_t ParamIdOfIndex(int32_t index) override {
        return index == 4 ? 3234 : index == 3 ? 3235 : ParamsTestEffect::ParamIdOfIndex(index);
    }
    bool HasAudioReactor() override { return true; }
};

struct LoadButtonTest : ::testing::Test {
    void SetUp() override {
        ECWControl::ResetHeldDownForTesting();
        host.Ready(fx);
    }
    EventExtra At(int16_t h, int16_t v, int32_t id = 0, bool last = false) {
        EventExtra e;
        e.data.position = PackEventPoint(h, v);
        e.data.extra[3] = id;
        LastEventByte(e) = last ? 1 : 0;
        return e;
    }
    ReactorEffect fx;
    FrameTestHost host;
    ChooserStub chooser;
    kivplat::ScopedUiServices scoped{chooser};
};

TEST_F(LoadButtonTest, APressFiresOnlyWhenReleasedInside) {
    AECustomUILoadButton pane(&fx, 2, "Load", 3, 0, 0);
    pane.InitUI();
    pane.InitUI();
    EXPECT_TRUE(pane.ButtonsAdded());
    ASSERT_EQ(pane.GetWidgetCount(), 2u);
    ECWButton button(kLoadButtonId, &fx, &pane, 0, 4, 4, 6111, 6114, 1, -1);
    // The picture rectangle starts at (4, 4): a click at (3, 10) misses.
    EventExtra miss = At(3, 10);
    EXPECT_FALSE(button.Act(WidgetAction::Click, miss));
    EXPECT_EQ(ECWControl::HeldDownId(), -1);

    EventExtra press = At(10, 10);
    ASSERT_TRUE(button.Act(WidgetAction::Click, press));
    EXPECT_EQ(ECWControl::HeldDownId(), kLoadButtonId);
    EXPECT_EQ(SendDragByte(press), 1);
    EXPECT_EQ(press.data.extra[3], kLoadButtonId);
    EXPECT_EQ(button.LastDrawnPicture(), 6114);
    // Dragged out: the normal picture, not taken.
    EventExtra out = At(60, 10, kLoadButtonId);
    EXPECT_FALSE(button.Act(WidgetAction::Drag, out));
    EXPECT_EQ(button.LastDrawnPicture(), 6111);
    // Released outside: nothing chosen.
    EventExtra release = At(60, 10, kLoadButtonId, true);
    EXPECT_FALSE(button.Act(WidgetAction::Drag, release));
    EXPECT_EQ(ECWControl::HeldDownId(), -1);
    EXPECT_EQ(chooser.opened, 0);

    // Pressed and released inside: the pane's audio-file chooser runs.
    press = At(10, 10);
    ASSERT_TRUE(button.Act(WidgetAction::Click, press));
    release = At(12, 12, kLoadButtonId, true);
    EXPECT_TRUE(button.Act(WidgetAction::Drag, release));
    EXPECT_EQ(chooser.opened, 1);
    EXPECT_EQ(chooser.filter, "All Audio Types (*.aif;*.aiff)|*.aif;*.aiff||");

    // A second button never sees the first one's drag or release.
    ECWButton other(136, &fx, &pane, 0, 4, 4, -1, -1, 1, -1);
    EventExtra foreign = At(10, 10, kLoadButtonId);
    EXPECT_FALSE(other.Act(WidgetAction::Drag, foreign));
    foreign = At(10, 10, kLoadButtonId, true);
    EXPECT_FALSE(other.Act(WidgetAction::Drag, foreign));
}

// A pane draw event paints the load-button pane: on a Premiere host the pane
// is grey inside a dark frame with the button's box at (4, 4) and the
// message's text beside it; on other hosts the pane is erased to the back
// colour under the same widgets.  Without a draw context the draw is refused.
TEST_F(LoadButtonTest, ADrawEventPaintsTheLoadButtonPane) {
    InstallOverlayServices();
    AECustomUILoadButton pane(&fx, 2, "Load", 3, 0, 0);
    pane.InitUI();
    constexpr int32_t kW = 220, kH = 30;
    auto draw = [&](ruv2host::OverlaySurface* surface, std::vector<uint8_t>& pixels, int32_t& result) {
        EventContext context;
        context.windowKind = kWindowEffect;
        context.hostData = surface ? static_cast<kivplat::DeviceContext*>(surface) : nullptr;
        EventExtra event;
        event.context = &context;
        event.kind = kEventDraw;
        host.Prepare(fx, kCmdEvent, &event);
        {
            AEHostScope scope(&fx);
            result = pane.HandleEvent(&event);
        }
        fx.FinishCall();
        pixels.assign(size_t(kW) * kH * 4, 0xAB);
        if (surface) {
            ruv2host::RgbaCanvas canvas{pixels.data(), kW, kH, kW * 4};
            surface->Rasterise(canvas);
        }
        return event.outFlags;
    };
    auto grey = [&](const std::vector<uint8_t>& px, int32_t x, int32_t y) {
        const uint8_t* p = px.data() + (size_t(y) * kW + size_t(x)) * 4;
        EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]) << x << "," << y;
        return int(p[0]);
    };
    // The darkest pixel of the message box (text is black).
    auto darkestInMessage = [&](const std::vector<uint8_t>& px) {
        int darkest = 255;
        for (int32_t y = 4; y < 17; ++y)
            for (int32_t x = 29; x < 196; ++x) darkest = std::min(darkest, grey(px, x, y));
        return darkest;
    };

    UpdateHostCode(kPremiereAppId, 13, 0, true);
    ASSERT_TRUE(IsPremiereHost16Plus());
    ruv2host::OverlaySurface premiere;
    std::vector<uint8_t> px;
    int32_t result = -1;
    EXPECT_TRUE(draw(&premiere, px, result) & kEventOutFlagHandled);
    EXPECT_EQ(result, 0);
    // The pane is 200 x 21: grey 0x59 inside, a 0x1e frame on its edges,
    // the canvas beyond it untouched.
    EXPECT_EQ(grey(px, 100, 18), 0x59);
    EXPECT_EQ(grey(px, 2, 10), 0x59);
    EXPECT_LT(grey(px, 0, 10), 0x59);
    // The frame's lines that meet at the pane's last pixel (199, 20).
    auto frameLines = [](const ruv2host::OverlaySurface& surface) {
        int lines = 0;
        for (const ruv2host::OverlayPrimitive& p : surface.Primitives())
            lines += p.kind == ruv2host::OverlayPrimitive::Kind::Line &&
                     p.pen.color == kivplat::MakeColorRef(0x1e, 0x1e, 0x1e) &&
                     ((p.x0 == 199 && p.y0 == 20) || (p.x1 == 199 && p.y1 == 20));
        return lines;
    };
    EXPECT_EQ(frameLines(premiere), 2);
    EXPECT_EQ(grey(px, 205, 10), 0xAB);
    EXPECT_EQ(grey(px, 100, 25), 0xAB);
    // The button's box: white inside, its 16 x 16 outline dark.
    EXPECT_EQ(grey(px, 12, 12), 255);
    EXPECT_LT(grey(px, 4, 12), 160);
    EXPECT_LT(grey(px, 12, 19), 160);
    EXPECT_EQ(grey(px, 21, 12), 0x59);
    // "Select File..." is written in the message box.
    EXPECT_LT(darkestInMessage(px), 0x30);

    UpdateHostCode(kAvxAppId, 13, 0, true);
    ruv2host::OverlaySurface avx;
    EXPECT_TRUE(draw(&avx, px, result) & kEventOutFlagHandled);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(grey(px, 100, 18), 255);
    EXPECT_EQ(grey(px, 100, 0), 255);
    EXPECT_EQ(frameLines(avx), 0);
    EXPECT_EQ(grey(px, 205, 10), 0xAB);
    EXPECT_EQ(grey(px, 12, 12), 255);
    EXPECT_LT(grey(px, 4, 12), 160);
    EXPECT_LT(darkestInMessage(px), 0x30);

    // No drawing handle in the event: no draw context, the draw is refused.
    EXPECT_FALSE(draw(nullptr, px, result) & kEventOutFlagHandled);
    EXPECT_EQ(result, 512);
}

TEST_F(LoadButtonTest, ModesRunTheirChoosers) {
    LoadBase none(2);
    none.SetShell(&fx);
    EXPECT_FALSE(none.Load());
    EXPECT_EQ(chooser.opened + chooser.folders, 0);

    // A cancelled chooser changes nothing.
    LoadBase picture(1);
    picture.SetShell(&fx);
    EXPECT_FALSE(picture.Load());
    EXPECT_EQ(chooser.opened, 1);
    EXPECT_NE(chooser.filter.find("All Picture Types"), std::string::npos);

    chooser.folder = "/tmp/kiv-watch-test";
    LoadBase watch(4);
    watch.SetShell(&fx);
    EXPECT_TRUE(watch.Load());
    EXPECT_EQ(chooser.title, "Choose Watch Folder");
    EXPECT_EQ(GetWatchFolder(), "/tmp/kiv-watch-test");
    SetWatchFolder("");
    ForgetWatchFolder();
}

TEST_F(LoadButtonTest, TheReactorsButtonsChooseTheSoundFileAndTheWatchFolder) {
    InstallOverlayServices();
    ASSERT_EQ(host.Run(fx, kCmdSequenceSetup), 0);
    chooser.file = "/tmp/kiv-song.aif";
    FilterShell::UserChangedParamExtra extra;
    extra.paramIndex = fx.HostIndexOf(4);
    host.out.outFlags = 0;
    host.Run(fx, kCmdUserChangedParam, &extra);
    EXPECT_EQ(chooser.opened, 1);
    EXPECT_NE(host.out.outFlags & kOutFlagForceRerender, 0u);
    host.Prepare(fx, kCmdUserChangedParam, &extra);
    const auto* file = static_cast<const FileSpec*>(fx.GetSequenceMediaFile());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetPath(), "/tmp/kiv-song.aif");
    EXPECT_EQ(MediaButtonLabel(3234, file), "kiv-song.aif");
    fx.FinishCall();

    chooser.folder = "/tmp/kiv-watch-reactor";
    extra.paramIndex = fx.HostIndexOf(3);
    host.Run(fx, kCmdUserChangedParam, &extra);
    EXPECT_EQ(chooser.folders, 1);
    EXPECT_EQ(GetWatchFolder(), "/tmp/kiv-watch-reactor");
    SetWatchFolder("");
    ForgetWatchFolder();
    EXPECT_EQ(host.Run(fx, kCmdSequenceSetdown), 0);
}

// A pane that records what its drag controls report.
struct RecordingPane : AECustomControl {
    explicit RecordingPane(FilterShell* shell) : AECustomControl(shell, 2, "pane", -1) {}
    void HandleCommand(int32_t command, int32_t value, bool final) override {
        reports.push_back({command, value, final});
    }
    struct Report {
        int32_t command, value;
        bool final;
    };
    std::vector<Report> reports;
};

TEST_F(LoadButtonTest, DragControlsReportScaledPositions) {
    RecordingPane pane(&fx);
    // A 16 x 16 picture at (10, 20), scale 2 along x, no negative values.
    ECWDragControl drag(7, &fx, 10, 20, 9999, &pane, 2.0f, false, false);
    EventExtra press = At(25, 12);
    ASSERT_TRUE(drag.Act(WidgetAction::Click, press));
    EventExtra left = At(5, 12, 7);
    ASSERT_TRUE(drag.Act(WidgetAction::Drag, left));
    EventExtra foreign = At(30, 12, 8);
    EXPECT_FALSE(drag.Act(WidgetAction::Drag, foreign));
    ASSERT_EQ(pane.reports.size(), 2u);
    EXPECT_EQ(pane.reports[0].value, 10);
    EXPECT_TRUE(pane.reports[0].final);
    EXPECT_EQ(pane.reports[1].value, 0);
    EXPECT_FALSE(pane.reports[1].final);
    // Negative values allowed: left of the picture counts below zero.
    ECWDragControl signedDrag(7, &fx, 10, 20, 9999, &pane, 2.0f, false, true);
    EXPECT_EQ(signedDrag.ValueAt(At(5, 12)), -30.0f);
    ECWDragControl vertical(7, &fx, 10, 20, 9999, &pane, 1.0f, true, false);
    EXPECT_EQ(vertical.ValueAt(At(25, 14)), 4.0f);
}

// A table row of control kind 60, 61 or 62 becomes a load button pane with
// its button and message, choosing an audio file, a picture or a folder.
TEST(LoadButtonFactory, LoadKindsBecomeLoadButtons) {
    constexpr int32_t kFilter = 444;
    static const std::vector<ParamTableRow> rows = {MakeRow(0x5B0001, "Sound"), MakeRow(0x5B0002, "Picture"),
                                                    MakeRow(0x5B0003, "Folder")};
    struct Effect : TableTestEffect<FilterShell> {
        Effect() : TableTestEffect(kFilter, rows.data(), rows.size()) {
            ParamDescriptionOwner owner(kFilter);
            owner.DescribeOnce([](ParamDescriptionTable& t) {
                for (int32_t k = 0; k < 3; ++k) t.GetDescription(0x5B0001 + k) = ChoiceDescription(0, uint8_t(60 + k));
            });
        }
    } fx;
    FrameTestHost host;
    host.Ready(fx);
    const int32_t modes[3] = {3, 1, 4};
    for (int32_t k = 0; k < 3; ++k) {
        auto* button = dynamic_cast<AECustomUILoadButton*>(fx.GetControlById(0x5B0001 + k));
        ASSERT_NE(button, nullptr) << k;
        EXPECT_EQ(button->GetMode(), modes[k]);
        EXPECT_TRUE(button->ButtonsAdded());
        EXPECT_EQ(button->GetWidgetCount(), 2u);
        EXPECT_EQ(button->GetUIHeight(), 21);
    }
}

}  // namespace
KIV_END_DEPTH
