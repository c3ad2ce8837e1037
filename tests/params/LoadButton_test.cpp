// The load button and its sub-controls: a press is taken inside the button
// only, a release outside fires nothing, events of one button never reach
// another, the button and message are added once; the load modes run the
// right chooser and hand the choice to the effect (its external sound file,
// the watch folder), also from the audio reactor's buttons.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "XPlatform/Classes/AERecords.h"
#include "effects/framework/FrameTestSupport.h"
#include "params/PresetFolders.h"
#include "effects/framework/EffectFrame.h"
#include "shell/media/ExternalMedia.h"
#include "shell/AEOverlay.h"
#include "overlays/ShellOverlay.h"
#include "params/FileSpec.h"
#include "params/PresetParameters.h"
#include "shell/controls/LoadButton.h"
#include "platform/UiServices.h"
#include "hostemu/OverlaySurface.h"
#include "shell/AEHost.h"
#include "XPlatform/Toolbox/HostKinds.h"
#include "shell/tables/TempEnvironment.h"

KIV_BEGIN_DEPTH
namespace LoadButtonTests {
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

// Sends a pane event the way the host's effect-controls window does, with
// the emulator's surface (or none) as the drawing handle; answers the
// pane's result.
int32_t SendPaneEvent(FrameTestHost& host, FilterShell& fx, AECustomControl& pane, EventExtra& event,
                      ruv2host::OverlaySurface* surface) {
    EventContext context;
    context.windowKind = kWindowEffect;
    context.hostData = surface ? static_cast<kivplat::DeviceContext*>(surface) : nullptr;
    event.context = &context;
    host.Prepare(fx, kCmdEvent, &event);
    int32_t result;
    {
        AEHostScope scope(&fx);
        result = pane.HandleEvent(&event);
    }
    fx.FinishCall();
    event.context = nullptr;
    return result;
}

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

// Host codes 6 and 7 keep the pressed picture while the mouse is held
// anywhere and fire at a release outside the button; code 8 does neither.
TEST_F(LoadButtonTest, OnHostCodesSixAndSevenAReleaseAnywhereFires) {
    AECustomUILoadButton pane(&fx, 2, "Load", 3, 0, 0);
    const struct {
        int16_t apiMinor;
        int code;
        bool anywhere;
    } hosts[] = {{12, 6, true}, {13, 7, true}, {14, 8, false}};
    for (const auto& h : hosts) {
        UpdateHostCode(kAfterEffectsAppId, 12, h.apiMinor, true);
        ASSERT_EQ(GetHostCode(), h.code);
        ECWButton button(kLoadButtonId, &fx, &pane, 0, 4, 4, 6111, 6114, 1, -1);
        const int opened = chooser.opened;
        EventExtra press = At(10, 10);
        ASSERT_TRUE(button.Act(WidgetAction::Click, press)) << h.code;
        EventExtra out = At(60, 30, kLoadButtonId);
        EXPECT_EQ(button.Act(WidgetAction::Drag, out), h.anywhere) << h.code;
        EXPECT_EQ(button.LastDrawnPicture(), h.anywhere ? 6114 : 6111) << h.code;
        // Another button's release fires nothing, even here.
        EventExtra foreign = At(60, 30, kLoadButtonId + 1, true);
        EXPECT_FALSE(button.Act(WidgetAction::Drag, foreign)) << h.code;
        EXPECT_EQ(chooser.opened, opened) << h.code;
        EXPECT_EQ(ECWControl::HeldDownId(), -1) << h.code;
        // The release outside.
        ASSERT_TRUE(button.Act(WidgetAction::Click, press)) << h.code;
        EventExtra release = At(60, 30, kLoadButtonId, true);
        EXPECT_EQ(button.Act(WidgetAction::Drag, release), h.anywhere) << h.code;
        EXPECT_EQ(chooser.opened, opened + (h.anywhere ? 1 : 0)) << h.code;
        EXPECT_EQ(button.LastDrawnPicture(), 6111) << h.code;
        EXPECT_EQ(ECWControl::HeldDownId(), -1) << h.code;
    }
    UpdateHostCode(kAvxAppId, 13, 0, true);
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
        EventExtra event;
        event.kind = kEventDraw;
        result = SendPaneEvent(host, fx, pane, event, surface);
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

// ---------------------------------------------------------------- popups

// Shows menus by answering a prepared command; remembers what it showed.
struct MenuStub : kivplat::UiServices {
    int TrackPopupMenu(const std::vector<kivplat::PopupMenuItem>& items, int h, int v) override {
        shown.push_back(items);
        at.push_back({h, v});
        return answer;
    }
    void GetCursorPosition(int& h, int& v) override {
        h = 77;
        v = 33;
    }
    std::vector<std::vector<kivplat::PopupMenuItem>> shown;
    std::vector<std::pair<int, int>> at;
    int answer = 0;
};

// A pane that takes its popups' choices and remembers them.
struct ChoicePane : CustomPopupControl {
    explicit ChoicePane(FilterShell* shell) : CustomPopupControl(shell, 2, "Choice", -1, 0, 0) {
        SetUISize(220, 24);
    }
    bool PopupItemChosen(ECWPopup& popup, int32_t item) override {
        chosen.push_back(item == -1 ? popup.GetCurrent() : item);
        return accept;
    }
    std::vector<int32_t> chosen;
    bool accept = true;
};

MenuHandle ThreeItemMenu() {
    auto* menu = new MenuRecord;
    menu->submenus.push_back({{1, "Soft"}, {2, "Hard"}, {3, "Glass"}});
    return menu;
}

// Sends pane events the way the host's effect-controls window does: the
// drawing handle is the emulator's surface (or none), the gesture's
// continuation words are carried from event to event.
struct PanePopupTest : ::testing::Test {
    static constexpr int16_t kPopupId = 40;
    static constexpr Rect16 kRect{4, 30, 20, 150};

    void SetUp() override {
        ECWControl::ResetHeldDownForTesting();
        InstallOverlayServices();
        host.Ready(fx);
    }
    void TearDown() override { UpdateHostCode(kAvxAppId, 13, 0, true); }

    EventExtra Send(AECustomControl& pane, int32_t kind, int16_t h, int16_t v, bool last = false,
                    ruv2host::OverlaySurface* surface = nullptr) {
        EventExtra event;
        event.kind = kind;
        event.data.position = PackEventPoint(h, v);
        event.data.extra[2] = words[0];
        event.data.extra[3] = words[1];
        LastEventByte(event) = last ? 1 : 0;
        SendPaneEvent(host, fx, pane, event, surface);
        words[0] = event.data.extra[2];
        words[1] = event.data.extra[3];
        return event;
    }
    EventExtra Click(AECustomControl& pane, int16_t h, int16_t v) {
        words[0] = words[1] = 0;
        return Send(pane, kEventClick, h, v, false, &surface);
    }

    ParamsTestEffect fx;
    FrameTestHost host;
    MenuStub menus;
    kivplat::ScopedUiServices scoped{menus};
    ruv2host::OverlaySurface surface;
    int32_t words[2] = {0, 0};
};

// On hosts outside codes 6 to 14 the choice goes to the pane at once; the
// menu opens over the popup with the current item checked; choosing the
// current item again clears it; a closed menu hands nothing on; a pane
// that refuses the choice gets no update asked for.
TEST_F(PanePopupTest, AChoiceIsHandedToItsPaneAtOnce) {
    UpdateHostCode(kAvxAppId, 13, 0, true);
    ChoicePane pane(&fx);
    pane.AddPopup(kPopupId, kRect, ThreeItemMenu(), 0, 2, ECWPopup::kCustomPaneKind);
    auto* popup = dynamic_cast<ECWPopup*>(pane.GetWidget(0));
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->GetLabel(), "Choose Preset");

    menus.answer = 3;
    EventExtra e = Click(pane, 40, 10);
    ASSERT_EQ(menus.shown.size(), 1u);
    EXPECT_EQ(menus.at[0], (std::pair<int, int>{30, 4}));
    ASSERT_EQ(menus.shown[0].size(), 3u);
    EXPECT_FALSE(menus.shown[0][0].checked);
    EXPECT_TRUE(menus.shown[0][1].checked);
    EXPECT_FALSE(menus.shown[0][2].checked);
    EXPECT_EQ(popup->GetCurrent(), 3);
    EXPECT_EQ(pane.chosen, (std::vector<int32_t>{3}));
    EXPECT_EQ(e.data.extra[2], 3);
    EXPECT_EQ(e.data.extra[3], kPopupId);
    EXPECT_EQ(SendDragByte(e), 0);
    EXPECT_NE(e.outFlags & kEventOutFlagHandled, 0);
    EXPECT_NE(e.outFlags & kEventOutFlagUpdate, 0);
    // The check mark was the menu's only for the time it was shown.
    EXPECT_FALSE(popup->GetMenu()->submenus[0][1].checked);

    // The current item chosen again: no choice, nothing handed on.
    e = Click(pane, 40, 10);
    EXPECT_TRUE(menus.shown[1][2].checked);
    EXPECT_EQ(popup->GetCurrent(), -1);
    EXPECT_EQ(e.data.extra[2], -1);
    EXPECT_EQ(pane.chosen.size(), 1u);

    // The menu closed without a choice.
    menus.answer = 0;
    e = Click(pane, 40, 10);
    EXPECT_EQ(popup->GetCurrent(), -1);
    EXPECT_EQ(e.data.extra[2], 0);
    EXPECT_EQ(pane.chosen.size(), 1u);

    // A refused choice stays current but asks for no update.
    pane.accept = false;
    menus.answer = 1;
    e = Click(pane, 40, 10);
    EXPECT_EQ(popup->GetCurrent(), 1);
    EXPECT_EQ(pane.chosen, (std::vector<int32_t>{3, 1}));
    EXPECT_NE(e.outFlags & kEventOutFlagHandled, 0);
    EXPECT_EQ(e.outFlags & kEventOutFlagUpdate, 0);

    // A click beside the popup opens nothing.
    const size_t shown = menus.shown.size();
    e = Click(pane, 200, 10);
    EXPECT_EQ(menus.shown.size(), shown);
    EXPECT_EQ(e.outFlags & kEventOutFlagHandled, 0);

    // Without a drawing device the menu opens at the mouse.
    words[0] = words[1] = 0;
    menus.answer = 2;
    Send(pane, kEventClick, 40, 10);
    EXPECT_EQ(menus.at.back(), (std::pair<int, int>{77, 33}));
    EXPECT_EQ(popup->GetCurrent(), 2);
}

// Hosts 6 to 14 follow the press with drags and hand the choice on at the
// release, inside or outside the popup; Premiere hosts show no menu.
TEST_F(PanePopupTest, HostsSixToFourteenHandTheChoiceOnAtTheRelease) {
    UpdateHostCode(kAfterEffectsAppId, 12, 12, true);
    ASSERT_EQ(GetHostCode(), 6);
    ChoicePane pane(&fx);
    pane.AddPopup(kPopupId, kRect, ThreeItemMenu(), 0, -1, ECWPopup::kCustomPaneKind);
    auto* popup = dynamic_cast<ECWPopup*>(pane.GetWidget(0));
    ASSERT_NE(popup, nullptr);

    menus.answer = 2;
    EventExtra e = Click(pane, 40, 10);
    EXPECT_EQ(popup->GetCurrent(), 2);
    EXPECT_TRUE(pane.chosen.empty());
    EXPECT_EQ(SendDragByte(e), 1);
    EXPECT_EQ(e.data.extra[2], 2);
    EXPECT_EQ(ECWControl::HeldDownId(), kPopupId);
    // A drag inside is taken; the release hands item 2 on.
    e = Send(pane, kEventDrag, 45, 12);
    EXPECT_NE(e.outFlags & kEventOutFlagHandled, 0);
    EXPECT_TRUE(pane.chosen.empty());
    e = Send(pane, kEventDrag, 45, 12, true);
    EXPECT_NE(e.outFlags & kEventOutFlagHandled, 0);
    EXPECT_EQ(pane.chosen, (std::vector<int32_t>{2}));
    EXPECT_EQ(ECWControl::HeldDownId(), -1);

    // Released outside: handed on, but not taken.
    menus.answer = 3;
    Click(pane, 40, 10);
    e = Send(pane, kEventDrag, 190, 30, true);
    EXPECT_EQ(pane.chosen, (std::vector<int32_t>{2, 3}));
    EXPECT_EQ(e.outFlags & kEventOutFlagHandled, 0);
    // Another sub-control's gesture reaches nothing.
    words[0] = 3;
    words[1] = kPopupId + 1;
    e = Send(pane, kEventDrag, 45, 12, true);
    EXPECT_EQ(pane.chosen.size(), 2u);
    EXPECT_EQ(e.outFlags & kEventOutFlagHandled, 0);

    UpdateHostCode(kPremiereAppId, 13, 0, true);
    ASSERT_EQ(GetHostCode(), 18);
    const size_t shown = menus.shown.size();
    e = Click(pane, 40, 10);
    EXPECT_NE(e.outFlags & kEventOutFlagHandled, 0);
    EXPECT_EQ(menus.shown.size(), shown);
}

// A pane draw paints the popup as a white box with a grey border and the
// shell's label "Current" in black, over the pane's grey.
TEST_F(PanePopupTest, ADrawShowsTheLabelInAWhiteBox) {
    UpdateHostCode(kPremiereAppId, 13, 0, true);
    ChoicePane pane(&fx);
    pane.AddPopup(kPopupId, kRect, ThreeItemMenu(), 0, -1, ECWPopup::kCustomPaneKind);
    const EventExtra e = Send(pane, kEventDraw, 0, 0, false, &surface);
    EXPECT_NE(e.outFlags & kEventOutFlagHandled, 0);
    EXPECT_EQ(dynamic_cast<ECWPopup*>(pane.GetWidget(0))->GetLabel(), "Current");
    constexpr int32_t kW = 240, kH = 30;
    std::vector<uint8_t> px(size_t(kW) * kH * 4, 0xAB);
    ruv2host::RgbaCanvas canvas{px.data(), kW, kH, kW * 4};
    surface.Rasterise(canvas);
    auto grey = [&](int32_t x, int32_t y) { return int(px[(size_t(y) * kW + size_t(x)) * 4]); };
    EXPECT_EQ(grey(160, 10), 0x59);  // the pane
    EXPECT_EQ(grey(140, 8), 255);    // inside the box, right of the label
    EXPECT_LT(grey(30, 12), 160);    // its border
    EXPECT_LT(grey(149, 12), 160);
    int darkest = 255;
    for (int32_t y = 5; y < 18; ++y)
        for (int32_t x = 34; x < 100; ++x) darkest = std::min(darkest, grey(x, y));
    EXPECT_LT(darkest, 0x30);
    // The text ends well inside the box: no "..." needed for "Current".
    int lastDark = 0;
    for (int32_t x = 34; x < 149; ++x)
        for (int32_t y = 5; y < 18; ++y)
            if (grey(x, y) < 0x80) lastDark = x;
    EXPECT_LT(lastDark, 100);
}

// A preset header's popup lists the effect's preset files and loads the
// chosen one.
TEST_F(PanePopupTest, APresetHeaderPopupAppliesTheChosenPreset) {
    kivtest::TempFolder temp;
    const std::string settings = temp.Path() + "/settings.ini";
    kivtest::ScopedEnv env{"KIV_SETTINGS", settings.c_str()};
    kivtest::WriteFileBytes(settings, "[Software\\Qorvane, Inc.\\Kivara AVX 7.3]\nPresets = " + temp.Path() + "/P\n");
    const std::string folder = EffectPresetFolder("KIV Test Effect");
    std::filesystem::create_directories(folder);
    for (const auto& [name, value] : {std::pair{"a.qsp", 10}, std::pair{"b.qsp", 20}}) {
        PresetParametersXML p(nullptr);
        p.AddFixedValue(0x5A0002, "Amount", value * 65536, kParamTypeFixSlider);
        ASSERT_TRUE(p.Write(folder + name, nullptr, 0));
    }
    UpdateHostCode(kAvxAppId, 13, 0, true);
    AEPresetHeaderControl header(&fx, 1, "KIV Test Effect");
    header.SetUISize(220, 24);
    header.AddPopup(kPopupId, kRect, MakePresetMenu(fx), 0, -1, 0);
    auto* popup = dynamic_cast<ECWPopup*>(header.GetWidget(0));
    ASSERT_NE(popup, nullptr);
    menus.answer = 2;
    EventExtra e = Click(header, 40, 10);
    ASSERT_EQ(menus.shown.size(), 1u);
    ASSERT_EQ(menus.shown[0].size(), 2u);
    EXPECT_EQ(menus.shown[0][0].text, "a.qsp");
    EXPECT_EQ(menus.shown[0][1].text, "b.qsp");
    EXPECT_NE(e.outFlags & kEventOutFlagUpdate, 0);
    EXPECT_EQ(host.Record(fx, 0x5A0002).u.slider.value, 20 * 65536);
    menus.answer = 1;
    Click(header, 40, 10);
    EXPECT_EQ(host.Record(fx, 0x5A0002).u.slider.value, 10 * 65536);

    // The same popup on a pane that is no preset header loads nothing.
    ChoicePane other(&fx);
    other.AddPopup(kPopupId, kRect, MakePresetMenu(fx), 0, -1, 0);
    menus.answer = 2;
    e = Click(other, 40, 10);
    EXPECT_EQ(host.Record(fx, 0x5A0002).u.slider.value, 10 * 65536);
    EXPECT_EQ(e.outFlags & kEventOutFlagUpdate, 0);
}

// ---------------------------------------------------------------- dynamic picture pane

// An effect that paints a ramp into its pane picture: blue 4x, green 8y,
// red 0x80; it can be told to fail instead.
struct PaneRampEffect : ParamsTestEffect {
    void RenderPanePicture(PixWorld& world, int32_t paramId) override {
        ids.push_back(paramId);
        if (fail) throw int32_t(-108);
        for (int32_t y = 0; y < world.GetHeight(); ++y) {
            Pixel* row = world.GetRow(y).row;
            for (int32_t x = 0; x < world.GetWidth(); ++x)
                row[x] = Pixel{FromChannel8(uint8_t(4 * x)), FromChannel8(uint8_t(8 * y)), FromChannel8(0x80),
                               FromChannel8(0)};
        }
    }
    std::vector<int32_t> ids;
    bool fail = false;
};

// A draw event of a dynamic picture pane fills it grey 0x1e and shows the
// effect's picture inside the one-pixel border, pixel for pixel and opaque;
// a failing render still reports the event handled.
TEST(DynamicPicturePane, ADrawShowsTheEffectsPictureInsideAGreyBorder) {
    InstallOverlayServices();
    PaneRampEffect fx;
    FrameTestHost host;
    host.Ready(fx);
    AEDynamicPixMapSeparatorControl pane(&fx, 2, "Picture", -1, 0x5A00F0, 0);
    pane.SetUISize(40, 20);
    constexpr int32_t kW = 50, kH = 24;
    auto draw = [&](std::vector<uint8_t>& px, int32_t& result) {
        ruv2host::OverlaySurface surface;
        EventExtra event;
        event.kind = kEventDraw;
        result = SendPaneEvent(host, fx, pane, event, &surface);
        px.assign(size_t(kW) * kH * 4, 0xAB);
        ruv2host::RgbaCanvas canvas{px.data(), kW, kH, kW * 4};
        surface.Rasterise(canvas);
        return event.outFlags;
    };
    auto at = [&](const std::vector<uint8_t>& px, int32_t x, int32_t y) {
        const uint8_t* p = px.data() + (size_t(y) * kW + size_t(x)) * 4;
        return std::array<int, 4>{p[0], p[1], p[2], p[3]};
    };
    std::vector<uint8_t> px;
    int32_t result = -1;
    EXPECT_NE(draw(px, result) & kEventOutFlagHandled, 0);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(fx.ids, (std::vector<int32_t>{0x5A00F0}));
    // The border: grey 0x1e on every edge of the 40 x 20 pane.
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{39, 0}, std::pair{0, 19}, std::pair{39, 19},
                               std::pair{20, 0}, std::pair{0, 10}, std::pair{39, 10}, std::pair{20, 19}})
        EXPECT_EQ(at(px, x, y), (std::array<int, 4>{0x1e, 0x1e, 0x1e, 255})) << x << "," << y;
    // The 38 x 18 picture at (1, 1): red 0x80, green 8y, blue 4x.
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{37, 0}, std::pair{0, 17}, std::pair{37, 17},
                               std::pair{12, 5}})
        EXPECT_EQ(at(px, x + 1, y + 1), (std::array<int, 4>{0x80, 8 * y, 4 * x, 255})) << x << "," << y;
    // Beyond the pane the canvas is untouched.
    EXPECT_EQ(at(px, 45, 10), (std::array<int, 4>{0xAB, 0xAB, 0xAB, 0xAB}));

    fx.fail = true;
    EXPECT_NE(draw(px, result) & kEventOutFlagHandled, 0);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(at(px, 12, 6), (std::array<int, 4>{0x1e, 0x1e, 0x1e, 255}));
}

// The shared pane background erases the rectangle everywhere and, on
// Premiere hosts 16..22, fills the control's own area and frames it.
TEST(DynamicPicturePane, TheSharedBackgroundFillsAndFramesOnlyOnPremiereHosts) {
    InstallOverlayServices();
    ParamsTestEffect fx;
    FrameTestHost host;
    host.Ready(fx);
    struct BackgroundPane : AECustomControl {
        explicit BackgroundPane(FilterShell* shell) : AECustomControl(shell, 2, "Pane", -1) { SetUISize(30, 12); }
        int32_t Draw(EventExtra&, bool& handled) override {
            fShell->GetDrawContext()->SetArea(Rect16{0, 0, 45, 70});
            DrawBackground(Rect16{2, 3, 40, 60}, RGB16{0x5900, 0x5900, 0x5900}, RGB16{7680, 7680, 7680});
            handled = true;
            return 0;
        }
    } pane(&fx);
    constexpr int32_t kW = 70, kH = 45;
    auto draw = [&](std::vector<uint8_t>& px) {
        ruv2host::OverlaySurface surface;
        surface.SetBackColor(kivplat::MakeColorRef(200, 200, 200));
        EventExtra event;
        event.kind = kEventDraw;
        SendPaneEvent(host, fx, pane, event, &surface);
        px.assign(size_t(kW) * kH * 4, 0);
        ruv2host::RgbaCanvas canvas{px.data(), kW, kH, kW * 4};
        surface.Rasterise(canvas);
        return event.outFlags;
    };
    auto grey = [&](const std::vector<uint8_t>& px, int32_t x, int32_t y) {
        return int(px[(size_t(y) * kW + size_t(x)) * 4]);
    };
    std::vector<uint8_t> px;
    UpdateHostCode(kPremiereAppId, 13, 0, true);
    EXPECT_NE(draw(px) & kEventOutFlagHandled, 0);
    EXPECT_EQ(grey(px, 3, 2), 0x1e);    // the frame of {2, 3, 14, 33}
    EXPECT_EQ(grey(px, 32, 13), 0x1e);
    EXPECT_EQ(grey(px, 10, 8), 0x59);   // the fill
    EXPECT_EQ(grey(px, 40, 20), 200);   // the rest of the rectangle: erased
    EXPECT_EQ(grey(px, 65, 20), 0);     // outside it: untouched
    UpdateHostCode(kAvxAppId, 13, 0, true);
    draw(px);
    EXPECT_EQ(grey(px, 10, 8), 200);
    EXPECT_EQ(grey(px, 3, 2), 200);
}

// A table row of control kind 60, 61 or 62 becomes a load button pane with
// its button and message, choosing an audio file, a picture or a folder.
constexpr int32_t kLoadKindsFilter = 41;  // a slot no registered effect describes

// An effect whose rows 0x5B0001..3 are control kinds 60, 61 and 62.
struct LoadKindsEffect : TableTestEffect<FilterShell> {
    static const ParamTableRow* Rows() {
        static const std::vector<ParamTableRow> rows = {MakeRow(0x5B0001, "Sound"), MakeRow(0x5B0002, "Picture"),
                                                        MakeRow(0x5B0003, "Folder")};
        return rows.data();
    }
    LoadKindsEffect() : TableTestEffect(kLoadKindsFilter, Rows(), 3) {
        ParamDescriptionOwner owner(kLoadKindsFilter);
        owner.DescribeOnce([](ParamDescriptionTable& t) {
            for (int32_t k = 0; k < 3; ++k) t.GetDescription(0x5B0001 + k) = ChoiceDescription(0, uint8_t(60 + k));
        });
    }
};

TEST(LoadButtonFactory, LoadKindsBecomeLoadButtons) {
    LoadKindsEffect fx;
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

// The shell's load-button event runs the chooser of the button at the
// event's parameter index: a loaded folder asks hosts 1..23 and 26 for a
// re-render; a control that is no load button is not handled.
TEST(LoadButtonFactory, TheShellsLoadEventRunsTheButtonAtTheEventsIndex) {
    LoadKindsEffect fx;
    FrameTestHost host;
    host.Ready(fx);
    ChooserStub chooser;
    kivplat::ScopedUiServices scoped{chooser};
    chooser.folder = "/tmp/kiv-watch-load-event";
    const int32_t folderIndex = fx.GetControlById(0x5B0003)->GetHostIndex();
    const struct {
        uint32_t app;
        int16_t major, minor;
        bool rerender;
    } hosts[] = {{kAfterEffectsAppId, 12, 12, true}, {kAvxAppId, 13, 0, false}};
    for (const auto& h : hosts) {
        UpdateHostCode(h.app, h.major, h.minor, true);
        EventExtra event;
        event.kind = 135;
        event.paramIndex = folderIndex;
        host.Prepare(fx, kCmdEvent, &event);
        fx.GetOutData()->outFlags = 0;
        bool loaded = false;
        EXPECT_TRUE(fx.DoLoadButtonEvent(&event, loaded, 0x5B0003));
        EXPECT_TRUE(loaded);
        EXPECT_EQ((fx.GetOutData()->outFlags & kOutFlagForceRerender) != 0, h.rerender);
        fx.FinishCall();
        EXPECT_EQ(GetWatchFolder(), "/tmp/kiv-watch-load-event");
    }
    EXPECT_EQ(chooser.folders, 2);
    // Cancelled: handled, nothing loaded.
    chooser.folder.clear();
    EventExtra event;
    event.paramIndex = folderIndex;
    host.Prepare(fx, kCmdEvent, &event);
    bool loaded = true;
    EXPECT_TRUE(fx.DoLoadButtonEvent(&event, loaded, 0x5B0003));
    EXPECT_FALSE(loaded);
    // The event names a control that is no load button.
    event.paramIndex = 0;
    EXPECT_FALSE(fx.DoLoadButtonEvent(&event, loaded, 0x5B0003));
    fx.FinishCall();
    SetWatchFolder("");
    ForgetWatchFolder();
    UpdateHostCode(kAvxAppId, 13, 0, true);
}

}  // namespace
}  // namespace LoadButtonTests
KIV_END_DEPTH
