// The spline mask in the emulated host's parameters: stores and loads, the
// clear service, the commit of the editor's insertions and deletions (key
// frames move with the points), the mask at a frame, the stream form and
// whether the chooser shows the mask.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "XPlatform/Toolbox/Handles.h"
#include "host/EffectInstanceFixture.h"
#include "shell/ParamHelper.h"
#include "host/SplineInterface.h"
#include "hostemu/Layouts.h"
#include "hostemu/Render.h"
#include "params/FrameworkIds.h"
#include "params/HostFake.h"
#include "params/PresetParameters.h"
#include "params/Stream.h"
#include "shell/controls/AEControl.h"
#include "effects/framework/PixelChooserLayer.h"
#include "shell/tables/TempEnvironment.h"

// Drives the spline mask through the emulated host's parameters and checks the result in the
// host's own slots. The fixture registers a small pixel-chooser effect, attaches a shell to a
// render call and wraps both in a ParamHelper. Tests then store a mask through the helper, add key
// frames straight to the slots, run one operation (load, clear, commit, mask at a frame,
// visibility, outline or preset) and compare. The effect takes its options from a global, which
// must be set before the fixture's SetUp. The stream test at the end works on bytes alone and
// needs no host.
KIV_BEGIN_DEPTH

namespace SplineMaskHostTests {
namespace {

using ruv2host::HostRef;

// A pixel-chooser effect with the chooser's mode and shape menus.
class SplineChooserEffect : public AEPixelChooserFilter {
public:
    explicit SplineChooserEffect(uint32_t options) : AEPixelChooserFilter(kTestFilterId, options) {}
    const char* GetDisplayName() override { return "KIV Spline Test"; }
    const char* GetCategory() override { return "KIV Test"; }
    // This id is part of the name of the count parameter: Count() looks up "207_" followed by
    // kSplineCountId, so the two must change together.
    int32_t GetEffectId() override { return 207; }
    int32_t GetLimitValue() override { return 9000; }
    // Must agree with the three entries in ParamIdOfIndex and the three controls added in
    // BuildControls.
    int16_t GetParamCount() override { return 3; }
    uint32_t GetOutFlags() override { return 4; }
    int32_t GetAboutText(char*) override { return 0; }
    // Maps a control's index to its parameter id: 0 is the input layer, 1 the chooser's mode, 2
    // its shape. An index outside 0 to 2 gives -1.
    int32_t ParamIdOfIndex(int32_t index) override {
        static const int32_t kIds[] = {0, kPCModeId, kPCShapeId};
        return index >= 0 && index < 3 ? kIds[index] : -1;
    }
    // The item counts 4 and 14 must match the number of names between the bars. The tests pick
    // items by zero-based index, so SetMode(0) is "Off" and SetShape(10) is "K", the eleventh
    // item.
    void BuildControls() override {
        AddControl(0, new AEInputLayerControl(this, 0));
        AddControl(1, new AEPopupControl(this, 1, "PixelChooser", "Off|On|View Chosen Pixels|Mask Unchosen Pixels", 4,
                                         1, kPCModeId));
        AddControl(2, new AEPopupControl(this, 2, "Shape", "A|B|C|D|E|F|G|H|I|J|K|L|M|N", 14, 1, kPCShapeId));
    }
};

// The factory lambda in SetUp captures nothing and reads this when it makes the effect. A fixture
// that wants other options has to set it before SplineHostFixture::SetUp runs and put it back to 0
// afterwards, or later tests would get a different shape menu.
uint32_t gOptions = 0;

// Holds the driver, the render call whose contexts the driver points to, and a ParamHelper made
// from the driver's shell. These depend on one another, which fixes the order in both SetUp and
// TearDown.
struct SplineHostFixture : EffectInstanceFixture {
    void SetUp() override {
        // Registration comes first because the driver is constructed from the registry's class id
        // for this effect.
        RegisterInstance([] { return new SplineChooserEffect(gOptions); }, u"KIV Spline Test");
        driver = std::make_unique<RUV2NUX_Interface>(TestHostRegistry::ClassId(0, kComponentEffect), host.Unknown());
        ruv2host::EffectContextSettings settings;
        settings.frameWidth = 64;
        settings.frameHeight = 32;
        // Thirty frames make 0 to 29 the valid range that the MaskAtFrame test probes at both
        // ends.
        settings.duration = 30;
        call = ruv2host::MakeRenderCall(host.Tracker(), settings, store.get(), {}, HostRef<ruv2host::HostImage>(), 0, 0);
        // The host and both contexts are in place before the shell is created and attached; the
        // helper comes last because it needs the finished shell.
        driver->mHost = host.Unknown();
        driver->mEffectContext = call.effectContext.Get();
        driver->mRenderContext = call.renderContext.Get();
        driver->CreateShell(true);
        driver->AttachShell();
        ASSERT_NE(driver->GetShell(), nullptr);
        helper = std::make_unique<ParamHelper>(driver->GetShell(), host.Unknown(), driver->mEffectContext,
                                               driver->mRenderContext);
    }
    // Undoes SetUp backwards. The helper goes first since it was built on the driver's shell, then
    // the driver's pointers are cleared and the driver destroyed, and only then does the call give
    // up the contexts. The base fixture is torn down last.
    void TearDown() override {
        helper.reset();
        driver->mRenderContext = nullptr;
        driver->mEffectContext = nullptr;
        driver->mHost = nullptr;
        driver.reset();
        call = {};
        EffectInstanceFixture::TearDown();
    }
    // The spline point parameters are shared by every effect: no effect id.
    std::shared_ptr<ruv2host::ParameterSlot> Slot(int32_t id, const char* suffix) {
        // One point parameter is two host slots, named by the id plus "_x" or "_y".
        return store->Find(NameUid(std::to_string(id) + suffix));
    }
    // The host's value at frame 0, in frame units.
    double X(int32_t id) { return *Slot(id, "_x")->ValueAt(0.0).Double() / 1000.0; }
    // Host values are thousandths of the frame, so a stored 0.125 is held as 125. The slot and its
    // value are dereferenced unchecked: the id must belong to an existing point parameter.
    double Y(int32_t id) { return *Slot(id, "_y")->ValueAt(0.0).Double() / 1000.0; }
    // Counts the x slot's keys only; AddKey below writes x and y at the same time, so one stands
    // for both.
    size_t Keys(int32_t id) { return Slot(id, "_x")->Keys().size(); }
    int32_t Count() { return *store->Find(NameUid("207_" + std::to_string(kSplineCountId)))->StaticValue().Int32(); }
    // Copies the flag bytes out of a handle that this caller must dispose of. A null handle gives
    // an empty vector. The layout is two bytes a point, linked then mirrored, so point i has bytes
    // 2 * i and 2 * i + 1.
    std::vector<uint8_t> Blob() {
        std::vector<uint8_t> out;
        Handle h = helper->GetArbitraryData(kSplineFlagsId);
        if (h) out.assign(h->data, h->data + GetHandleSize(h));
        DisposeHandle(h);
        return out;
    }
    // Takes frame units and writes host units, so 0.7 becomes a key of 700. A failed ASSERT in
    // this helper, as in SetShape, SetMode and MakeMask, records the failure but returns only from
    // the helper, and the test goes on.
    void AddKey(int32_t id, double time, double x, double y) {
        double hx = x * 1000.0, hy = y * 1000.0;
        ASSERT_EQ(Slot(id, "_x")->AddKey(time, acf::kType_Double, &hx, 8), acf::kOk);
        ASSERT_EQ(Slot(id, "_y")->AddKey(time, acf::kType_Double, &hy, 8), acf::kOk);
    }
    void SetShape(int32_t item) { ASSERT_EQ(helper->SetIntValue(kPCShapeId, item), acf::kOk); }
    void SetMode(int32_t item) { ASSERT_EQ(helper->SetIntValue(kPCModeId, item), acf::kOk); }

    std::unique_ptr<RUV2NUX_Interface> driver;
    ruv2host::RenderCall call;
    std::unique_ptr<ParamHelper> helper;
};

// Points 0.1/0.2/0.3 across with handles apart from the centres.
void MakeMask(SplineMaskData& m, int32_t n) {
    m.Reset(false);
    for (int32_t i = 0; i < n; ++i) {
        // Point 1, for example, gets centre x 0.2, next handle x 0.25 and previous handle x 0.15.
        // The three y values differ (0.25, 0.5, 0.125), so a mix-up of centre and handles shows.
        // Only odd points are linked, which lets the tests follow the flag bytes as points move.
        ASSERT_TRUE(m.AppendPoint(0.1 * (i + 1), 0.25));
        SplinePoint p = m.GetPoint(i);
        p.nx = p.cx + 0.05;
        p.ny = 0.5;
        p.px = p.cx - 0.05;
        p.py = 0.125;
        p.linked = uint8_t(i % 2);
        p.mirrored = 1;
        m.SetPoint(i, p);
    }
}

using KIV_SUITE(Ruv2SplineMask) = SplineHostFixture;

TEST_F(KIV_SUITE(Ruv2SplineMask), AStoreWritesTheCountedPointsAndALoadReadsThemBack) {
    SplineMaskDataRUV2 data;
    MakeMask(data, 3);
    StoreSplineMaskToHost(data, *helper, 0.0, false);
    EXPECT_EQ(Count(), 3);
    EXPECT_DOUBLE_EQ(X(SplineCentreId(2)), 0.3);
    EXPECT_DOUBLE_EQ(X(SplineNextId(2)), 0.35);
    EXPECT_DOUBLE_EQ(Y(SplinePrevId(1)), 0.125);
    const std::vector<uint8_t> blob = Blob();
    // Forty points at two bytes each: the block has its full size however few points are in use.
    ASSERT_EQ(blob.size(), 80u);
    EXPECT_EQ((std::vector<uint8_t>(blob.begin(), blob.begin() + 6)), (std::vector<uint8_t>{0, 1, 1, 1, 0, 1}));
    // Three points fill bytes 0 to 5; a store writes zeros for the unused rest, whereas a clear
    // leaves ones.
    for (size_t k = 6; k < 80; ++k) EXPECT_EQ(blob[k], 0) << k;
    // A store must leave no editing mark behind. If the data stayed marked as being edited, the
    // next load would leave it as it was, as the end of this test shows.
    EXPECT_FALSE(GetWritingParamsFlag());
    EXPECT_FALSE(GetSplineEditingFlag());
    EXPECT_FALSE(data.IsBeingEdited());

    SplineMaskDataRUV2 back;
    LoadSplineMaskFromHost(back, *helper, 0.0);
    ASSERT_EQ(back.GetPointCount(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        const SplinePoint &a = data.GetPoint(i), &b = back.GetPoint(i);
        EXPECT_DOUBLE_EQ(b.cx, a.cx);
        EXPECT_DOUBLE_EQ(b.ny, a.ny);
        EXPECT_DOUBLE_EQ(b.px, a.px);
        EXPECT_EQ(b.linked, a.linked);
        EXPECT_EQ(b.mirrored, 1);
    }

    // While the overlay marks the data as being edited a load keeps it.
    SplineMaskDataRUV2 edited;
    MakeMask(edited, 1);
    edited.SetBeingEdited(true);
    LoadSplineMaskFromHost(edited, *helper, 0.0);
    // The host still holds three points here, so a count of 1 proves that the load did not touch
    // the data.
    EXPECT_EQ(edited.GetPointCount(), 1);
}

TEST_F(KIV_SUITE(Ruv2SplineMask), ClearingEmptiesTheMaskAndDropsEveryKeyFrame) {
    SplineMaskDataRUV2 data;
    MakeMask(data, 4);
    StoreSplineMaskToHost(data, *helper, 0.0, false);
    // Keys go on a centre and on a handle of different points, so clearing just one kind of
    // parameter would not pass.
    AddKey(SplineCentreId(1), 0.0, 0.2, 0.25);
    AddKey(SplineCentreId(1), 10.0, 0.6, 0.25);
    AddKey(SplineNextId(3), 5.0, 0.9, 0.9);
    ASSERT_EQ(Keys(SplineCentreId(1)), 2u);

    // The shell reaches it through its host-service entry.
    driver->GetShell()->ForwardToHost(0, 0, 0);
    EXPECT_EQ(Count(), 0);
    // Checks the slots of all forty points, not only the four that were stored.
    for (int32_t i = 0; i < kSplineMaxPoints; ++i) {
        for (int32_t id : {SplineCentreId(i), SplineNextId(i), SplinePrevId(i)}) {
            EXPECT_EQ(Keys(id), 0u) << id;
            EXPECT_EQ(X(id), 0.0) << id;
            EXPECT_EQ(Y(id), 0.0) << id;
        }
    }
    // After a clear every point is flagged linked and mirrored, including those never used.
    EXPECT_EQ(Blob(), std::vector<uint8_t>(80, 1));
    // The request to drop key frames must not outlast the clear, or it would still be set on the
    // interface's mask data for later work.
    EXPECT_FALSE(driver->GetSplineInterface()->GetMaskData()->ClearsKeyFrames());
}

TEST_F(KIV_SUITE(Ruv2SplineMask), CommittingAnInsertionMovesThePointsWithTheirKeyFrames) {
    SplineMaskDataRUV2 data;
    MakeMask(data, 3);
    StoreSplineMaskToHost(data, *helper, 0.0, false);
    AddKey(SplineCentreId(1), 0.0, 0.2, 0.25);
    AddKey(SplineCentreId(1), 10.0, 0.7, 0.75);
    AddKey(SplineCentreId(2), 20.0, 0.3, 0.35);

    // A host that writes a point at all of its key frames.
    SetNaturalOrderSicore102Answer(0);
    EXPECT_FALSE(data.CommitSplineEdits());  // no helper for edits
    data.SetEditHelper(helper.get());
    EXPECT_FALSE(data.CommitSplineEdits());  // nothing to commit
    // The index names the point before the new one: 0 puts (0.15, 0.6) at index 1, and old points
    // 1 and 2 become 2 and 3. The host is unchanged until the commit.
    data.InsertPointAt(0, 0.15, 0.6);
    ASSERT_EQ(data.GetEdits().size(), 3u);
    EXPECT_TRUE(data.CommitSplineEdits());
    EXPECT_TRUE(data.GetEdits().empty());
    EXPECT_EQ(Count(), 4);

    // Old point 1 is point 2 now, with both its keys; old 2 is 3.
    ASSERT_EQ(Keys(SplineCentreId(2)), 2u);
    const auto keys = Slot(SplineCentreId(2), "_x")->Keys();
    EXPECT_EQ(keys[0].time, 0.0);
    EXPECT_EQ(keys[1].time, 10.0);
    EXPECT_DOUBLE_EQ(*keys[1].value.Double(), 700.0);
    ASSERT_EQ(Keys(SplineCentreId(3)), 1u);
    EXPECT_EQ(Slot(SplineCentreId(3), "_x")->Keys()[0].time, 20.0);
    // The new point 1 holds the inserted position; the data shows the host.
    EXPECT_DOUBLE_EQ(X(SplineCentreId(1)), 0.15);
    EXPECT_DOUBLE_EQ(Y(SplineCentreId(1)), 0.6);
    ASSERT_EQ(Keys(SplineCentreId(1)), 2u);  // old point 1's key times, all at the new position
    EXPECT_DOUBLE_EQ(*Slot(SplineCentreId(1), "_x")->Keys()[1].value.Double(), 150.0);
    SetNaturalOrderSicore102Answer(-1);
    EXPECT_EQ(data.GetPointCount(), 4);
    EXPECT_DOUBLE_EQ(data.GetPoint(1).cx, 0.15);
    EXPECT_DOUBLE_EQ(data.GetPoint(3).cx, 0.3);
    // Bytes 2, 4 and 6 are the linked flags of points 1, 2 and 3.
    EXPECT_EQ(Blob()[2], 1);  // the new point is linked and mirrored
    EXPECT_EQ(Blob()[4], 1);  // old point 1's linked byte moved to 2
    EXPECT_EQ(Blob()[6], 0);  // old point 2's moved to 3
    EXPECT_FALSE(data.IsBeingEdited());
}

TEST_F(KIV_SUITE(Ruv2SplineMask), CommittingADeletionMovesTheLaterPointsDown) {
    SplineMaskDataRUV2 data;
    MakeMask(data, 3);
    StoreSplineMaskToHost(data, *helper, 0.0, false);
    AddKey(SplineNextId(2), 4.0, 0.5, 0.5);
    data.SetEditHelper(helper.get());
    // Old points 1 and 2 become 0 and 1, so centre x 0.2 is now found at point 0, and the key on
    // point 2's next handle turns up on point 1's.
    data.DeletePoint(0);
    EXPECT_TRUE(data.CommitSplineEdits());
    EXPECT_EQ(Count(), 2);
    EXPECT_DOUBLE_EQ(X(SplineCentreId(0)), 0.2);
    EXPECT_DOUBLE_EQ(X(SplineCentreId(1)), 0.3);
    EXPECT_EQ(Keys(SplineNextId(1)), 1u);
    EXPECT_EQ(data.GetPointCount(), 2);
}

TEST_F(KIV_SUITE(Ruv2SplineMask), TheMaskAtAFrameFollowsTheKeysAndIsNullOutsideTheClip) {
    SplineMaskDataRUV2 data;
    MakeMask(data, 2);
    StoreSplineMaskToHost(data, *helper, 0.0, false);
    AddKey(SplineCentreId(0), 0.0, 0.1, 0.2);
    AddKey(SplineCentreId(0), 20.0, 0.5, 0.6);
    FakeHost fake;
    // Between the keys at 0 and 20 the centre runs from 0.1 to 0.5, giving 0.3 at frame 10. Frame
    // 29 lies past the last key and holds 0.5. The next handle has no keys and stays at 0.15.
    for (const auto& [frame, x] : {std::pair{0, 0.1}, std::pair{10, 0.3}, std::pair{29, 0.5}}) {
        KeyFrame kf(kTestFilterId, &fake);
        ASSERT_TRUE(driver->MaskAtFrame(&kf, frame)) << frame;
        EXPECT_EQ(kf.GetInt(kSplineCountId), 2);
        EXPECT_NEAR(kf.GetFloat(kSplineCentreId), x, 1e-6) << frame;
        EXPECT_NEAR(kf.GetFloat(kSplineCentreId + 2), 0.15, 1e-6);  // next handle x
    }
    KeyFrame kf(kTestFilterId, &fake);
    // Valid frames run from 0 to the duration less one, so 30 is already outside. A null key frame
    // is refused as well.
    EXPECT_FALSE(driver->MaskAtFrame(&kf, -1));
    EXPECT_FALSE(driver->MaskAtFrame(&kf, 30));
    EXPECT_FALSE(driver->MaskAtFrame(nullptr, 3));

    // Field renders (here: no render context) count twice the frames, at
    // half the time.
    driver->mWholeFrames = 0;
    driver->mRenderContext = nullptr;
    KeyFrame fields(kTestFilterId, &fake);
    // Thirty frames are sixty fields, 0 to 59. Field 59 falls at time 29.5, past the last key, and
    // field 20 at time 10, halfway between the keys.
    ASSERT_FALSE(driver->MaskAtFrame(&fields, 60));
    ASSERT_TRUE(driver->MaskAtFrame(&fields, 59));
    EXPECT_NEAR(fields.GetFloat(kSplineCentreId), 0.5, 1e-6);
    ASSERT_TRUE(driver->MaskAtFrame(&fields, 20));
    EXPECT_NEAR(fields.GetFloat(kSplineCentreId), 0.3, 1e-6);
}

TEST_F(KIV_SUITE(Ruv2SplineMask), AnyPointAnimatedAsksEveryPointParameter) {
    SplineMaskDataRUV2 data;
    EXPECT_FALSE(AnySplinePointAnimated(data, *helper, nullptr));
    EXPECT_FALSE(driver->AnyParamAnimated(nullptr));
    // A single key on the very last point is enough to count as animated; the value need not
    // change, unlike in the "Animated" view mode tested below.
    AddKey(SplinePrevId(39), 3.0, 0.5, 0.5);
    EXPECT_TRUE(AnySplinePointAnimated(data, *helper, nullptr));
    // The callback chooses which ids are asked. This one leaves out the only parameter with a key,
    // so the answer turns to false.
    EXPECT_FALSE(AnySplinePointAnimated(data, *helper, [](FilterShell*, int32_t id) { return id < SplinePrevId(39); }));
    // The shell's animation query reaches the mask's points too, and a
    // pixel-chooser preset's filter takes the last point.
    EXPECT_TRUE(driver->AnyParamAnimated(nullptr));
    EXPECT_TRUE(driver->AnyParamAnimated(&PixelChooserPresetFilter));
    EXPECT_TRUE(PixelChooserPresetFilter(driver->GetShell(), SplinePrevId(39)));
    // The last parameter takes two ids, x and y, so adding 2 gives the first id beyond the mask.
    EXPECT_FALSE(PixelChooserPresetFilter(driver->GetShell(), SplinePrevId(39) + 2));
}

TEST_F(KIV_SUITE(Ruv2SplineMask), ThePointViewsFollowTheParameterViewMode) {
    auto state = std::make_shared<ruv2host::LayoutState>();
    auto layouts = ruv2host::MakeHostObject<ruv2host::LayoutContextObject>(
        host.Tracker(), *host.Registry().ResolveComponent(definition, nullptr), state);
    // A view is named by the bare id, without "_x" or "_y": one view serves both parts of a point.
    auto hidden = [&](int32_t id) { return state->IsHidden(NameUid(std::to_string(id))); };
    SplineMaskDataRUV2 data;
    // The fourth argument is the view mode and the last says whether the mask is shown. With
    // false, the points are hidden in mode 0 and in mode 2 alike.
    SetSplinePointVisibility(data, *helper, layouts.Get(), 0, false);
    EXPECT_TRUE(hidden(SplineCentreId(0)));
    EXPECT_TRUE(hidden(SplinePrevId(39)));
    SetSplinePointVisibility(data, *helper, layouts.Get(), 0, true);
    EXPECT_FALSE(hidden(SplineCentreId(0)));
    EXPECT_FALSE(hidden(SplinePrevId(39)));
    // "Animated": only the points whose keys change the value.
    AddKey(SplineNextId(5), 2.0, 0.5, 0.5);
    AddKey(SplineNextId(5), 8.0, 0.7, 0.5);
    SetSplinePointVisibility(data, *helper, layouts.Get(), 2, true);
    EXPECT_FALSE(hidden(SplineNextId(5)));
    EXPECT_TRUE(hidden(SplineCentreId(5)));
    EXPECT_TRUE(hidden(SplineCentreId(0)));
    SetSplinePointVisibility(data, *helper, layouts.Get(), 2, false);
    EXPECT_TRUE(hidden(SplineNextId(5)));
    // Shows the points again first, so that the hidden state checked next must come from the mode
    // 3 call.
    SetSplinePointVisibility(data, *helper, layouts.Get(), 0, true);
    SetSplinePointVisibility(data, *helper, layouts.Get(), 3, true);
    EXPECT_TRUE(hidden(SplineCentreId(7)));
    EXPECT_FALSE(GetSplineEditingFlag());
}

TEST_F(KIV_SUITE(Ruv2SplineMask), TheParameterViewShowsThePointsWhileTheMaskIs) {
    auto state = std::make_shared<ruv2host::LayoutState>();
    auto layouts = ruv2host::MakeHostObject<ruv2host::LayoutContextObject>(
        host.Tracker(), *host.Registry().ResolveComponent(definition, nullptr), state);
    auto hidden = [&](int32_t id) { return state->IsHidden(NameUid(std::to_string(id))); };
    // The driver finds the views through this context. It is cleared at the end of the test,
    // before the local layout object goes away.
    driver->mParamChangeContext = layouts.Get();
    SetMode(1);
    SetShape(10);
    driver->RefreshFrameworkVisibility(*helper, 0);
    EXPECT_FALSE(hidden(SplineCentreId(0)));
    EXPECT_FALSE(hidden(SplinePrevId(39)));
    SetShape(3);
    driver->RefreshFrameworkVisibility(*helper, 0);
    EXPECT_TRUE(hidden(SplineCentreId(0)));
    SetShape(10);
    SetMode(0);  // the chooser off: the mask is not shown
    driver->RefreshFrameworkVisibility(*helper, 0);
    EXPECT_TRUE(hidden(SplineNextId(12)));
    driver->mParamChangeContext = nullptr;
}

TEST_F(KIV_SUITE(Ruv2SplineMask), TheMaskIsActiveWhileTheShapeMenuShowsCustom) {
    RUV2SplineInterface* spline = driver->GetSplineInterface();
    ASSERT_NE(spline, nullptr);
    EXPECT_FALSE(spline->IsSplineMaskActive());  // no ParamHelper yet
    spline->SetParamHelper(helper.get());
    SetMode(1);
    SetShape(9);
    EXPECT_FALSE(spline->IsSplineMaskActive());
    SetShape(10);
    EXPECT_TRUE(spline->IsSplineMaskActive());
    EXPECT_TRUE(spline->IsActive());
    EXPECT_TRUE(spline->IsSplineMaskShown());
    // Active depends on the shape menu alone, while shown also needs the chooser's mode to be on.
    // Switching the mode off therefore changes only the second answer.
    SetMode(0);
    EXPECT_FALSE(spline->IsSplineMaskShown());
    EXPECT_TRUE(spline->IsSplineMaskActive());
}

TEST_F(KIV_SUITE(Ruv2SplineMask), TheMaskOutlineIsNoneWhileTheMaskIsOff) {
    RUV2SplineInterface* spline = driver->GetSplineInterface();
    ASSERT_NE(spline, nullptr);
    const int16_t frame[4] = {0, 0, 100, 200};  // top, left, bottom, right
    EXPECT_EQ(spline->GetMaskOutline(), nullptr);  // no ParamHelper
    spline->SetParamHelper(helper.get());
    SetMode(1);
    SetShape(9);
    SplineMaskDataRUV2 data;
    MakeMask(data, 3);
    StoreSplineMaskToHost(data, *helper, 0.0, false);
    // The outline is drawn from the interface's own mask data, so the stored points are loaded
    // into it first. The null results that follow are then due to the shape item, not to an empty
    // mask.
    LoadSplineMaskFromHost(*spline->GetMaskData(), *helper, 0.0);
    EXPECT_EQ(spline->GetMaskOutline(), nullptr);
    EXPECT_EQ(spline->GetMaskOutline(frame, nullptr), nullptr);
    // "Custom": one shape through the points, inside the frame.
    SetShape(10);
    std::unique_ptr<VectorPicture> outline = spline->GetMaskOutline(frame, nullptr);
    ASSERT_NE(outline, nullptr);
    ASSERT_EQ(outline->Count(), 1);
    const FixedRect b = outline->GetBounds();
    EXPECT_FALSE(b.Empty());
    // Bounds are 16.16 fixed point: -0x10000 is -1.0 and 201 << 16 is 201.0, which allows one
    // pixel of slack on either side of the 200 wide frame.
    EXPECT_GE(b.left, -0x10000);
    EXPECT_LE(b.right, 201 << 16);
    // Through a mapping: moved by (30, 40).
    Mapping m;
    MoveMapping(m, 30 << 16, 40 << 16);
    std::unique_ptr<VectorPicture> moved = spline->GetMaskOutline(frame, &m);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->GetBounds().left, b.left + (30 << 16));
    EXPECT_EQ(moved->GetBounds().top, b.top + (40 << 16));
    // Without arguments the editor's frame stays as it was.
    ASSERT_NE(spline->GetMaskOutline(), nullptr);
    // Equal to the unmoved bounds: the mapping passed above applied to that one call only.
    EXPECT_EQ(spline->GetMaskOutline()->GetBounds(), b);
    SetMode(0);  // the chooser off: still active, still an outline
    EXPECT_NE(spline->GetMaskOutline(), nullptr);
}

TEST_F(KIV_SUITE(Ruv2SplineMask), APresetCarriesTheHostsMaskAndLoadingItWritesTheMaskBack) {
    SplineMaskDataRUV2 data;
    MakeMask(data, 3);
    StoreSplineMaskToHost(data, *helper, 0.0, false);
    kivtest::TempFolder folder;
    const std::string path = folder.Path() + "/mask.qsp";
    {
        PresetParametersXML preset(nullptr);
        preset.filterName = "KIV Spline Test";
        driver->SaveSplineMaskToPreset(preset);
        ASSERT_NE(preset.FindParamRecord(kSplineCountId), nullptr);
        EXPECT_EQ(preset.FindParamRecord(kSplineCountId)->intValue, 3);
        EXPECT_EQ(preset.FindParamRecord(SplinePrevId(2))->name, "Spline Prev Pt 2");
        ASSERT_TRUE(preset.Write(path, nullptr, 0));
    }
    // Empties the host, so the three points found after loading can only come from the preset
    // file.
    driver->ClearSplineMask();
    ASSERT_EQ(Count(), 0);

    PresetParametersXML read(nullptr);
    ASSERT_TRUE(read.Read(path, true));
    driver->LoadSplineMaskFromPreset(read);
    EXPECT_EQ(Count(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(X(SplineCentreId(i)), data.GetPoint(i).cx, 1e-6) << i;
        EXPECT_NEAR(X(SplineNextId(i)), data.GetPoint(i).nx, 1e-6) << i;
        EXPECT_NEAR(Y(SplinePrevId(i)), data.GetPoint(i).py, 1e-6) << i;
    }
    // Points read with their handles are neither linked nor mirrored.
    EXPECT_EQ(Blob()[0], 0);
    EXPECT_EQ(Blob()[1], 0);
    EXPECT_EQ(Blob()[6], 1);  // an unused point keeps the reset's flags
}

struct SplineOptionsFixture : SplineHostFixture {
    void SetUp() override {
        // Set before the base SetUp, which creates the effect with these options.
        gOptions = 0x100 | 0x400;  // two options that add Shape items
        SplineHostFixture::SetUp();
    }
    void TearDown() override {
        SplineHostFixture::TearDown();
        gOptions = 0;
    }
};
using KIV_SUITE(Ruv2SplineMaskOptions) = SplineOptionsFixture;

TEST_F(KIV_SUITE(Ruv2SplineMaskOptions), EachShapeItemOptionMovesCustomDownOne) {
    RUV2SplineInterface* spline = driver->GetSplineInterface();
    ASSERT_NE(spline, nullptr);
    spline->SetParamHelper(helper.get());
    SetMode(1);
    // Item 10 is the custom shape without options; two added items move it to 12, and 10 now
    // selects something else.
    SetShape(10);
    EXPECT_FALSE(spline->IsSplineMaskActive());
    SetShape(12);
    EXPECT_TRUE(spline->IsSplineMaskActive());
}

TEST(SplineMaskStream, FlattenWritesTenPlus48BytesAPointAndUnflattenReadsThemBack) {
    SplineMaskDataRUV2 data;
    MakeMask(data, 2);
    // This is 16 more than the 106 bytes Flatten writes below (2 for the version, 8 for the count,
    // 48 for each of two points), so the handle's size gives the true length.
    EXPECT_EQ(data.FlattenedSize(), 122);
    Handle h = nullptr;
    {
        StreamOutHandle<BigEndian> out(&h, 64);
        data.Flatten(out);
        ASSERT_EQ(out.GetError(), 0);
    }
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(GetHandleSize(h), 106);
    EXPECT_EQ(uint8_t(h->data[0]), 0);  // version 1, big-endian
    EXPECT_EQ(uint8_t(h->data[1]), 1);
    double count = 0, nx1 = 0;
    std::memcpy(&count, h->data + 2, 8);  // as held in memory
    // Skips the 10 byte header, the 48 bytes of point 0, and point 1's centre x and y at 8 bytes
    // each. Like the count, it is a double in memory order, although the version is big-endian.
    std::memcpy(&nx1, h->data + 10 + 48 + 16, 8);
    EXPECT_EQ(count, 2.0);
    EXPECT_DOUBLE_EQ(nx1, 0.25);

    SplineMaskDataRUV2 back;
    {
        StreamInPointer<BigEndian> in(h->data, GetHandleSize(h));
        back.Unflatten(in);
        EXPECT_EQ(in.GetError(), 0);
    }
    ASSERT_EQ(back.GetPointCount(), 2);
    EXPECT_DOUBLE_EQ(back.GetPoint(1).nx, 0.25);
    EXPECT_DOUBLE_EQ(back.GetPoint(0).py, 0.125);

    // Version 0 reads nothing more; a truncated or impossible count leaves the mask.
    for (int variant = 0; variant < 3; ++variant) {
        // Each variant spoils a fresh copy of the good bytes. Cutting to 60 ends the data two
        // bytes into point 1, after a complete point 0, and still nothing is taken over. A count
        // of 41 is one above the maximum of forty.
        std::vector<char> bytes(h->data, h->data + GetHandleSize(h));
        if (variant == 0) bytes[1] = 0;
        if (variant == 1) bytes.resize(60);
        if (variant == 2) {
            const double bad = 41.0;
            std::memcpy(bytes.data() + 2, &bad, 8);
        }
        SplineMaskDataRUV2 other;
        MakeMask(other, 1);
        StreamInPointer<BigEndian> in(bytes.data(), int32_t(bytes.size()));
        other.Unflatten(in);
        EXPECT_EQ(other.GetPointCount(), 1) << variant;
        EXPECT_DOUBLE_EQ(other.GetPoint(0).cx, 0.1) << variant;
    }
    // The test owns the handle that the output stream filled, and frees it only after the last
    // variant has copied from it.
    DisposeHandle(h);
}

}  // namespace

}  // namespace SplineMaskHostTests
KIV_END_DEPTH
