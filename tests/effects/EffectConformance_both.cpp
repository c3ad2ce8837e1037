// The conformance suite: what the effect frame promises, checked for every
// registered effect built on it (each effect of the catalogue whose class is
// in the library, and the probe effect), at 8 and at 16 bits.  An effect's
// own tests do not repeat these checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "effects/framework/EffectHarness.h"
#include "effects/framework/ParamRowGroups.h"
#include "effects/framework/ProbeEffect.h"
#include "helpers/AudioReactorEval.h"
#include "helpers/SupportsAudioReactor.h"
#include "overlays/ContainerOverlay.h"
#include "overlays/FilterShellWidgets.h"
#include "overlays/SplitScreen.h"
#include "params/AiffBytes.h"
#include "params/CompareDefaults.h"
#include "params/FileSpec.h"
#include "params/FrameworkIds.h"
#include "shell/SequenceData.h"
#include "shell/media/ExternalMedia.h"
#include "shell/registry/EffectCatalogue.h"
#include "shell/tables/TempEnvironment.h"
#include "XPlatform/Toolbox/HostKinds.h"

KIV_BEGIN_DEPTH
namespace EffectConformanceTests {
namespace {

struct Subject {
    const CatalogueRow* row = nullptr;
    EffectClassFactory make = nullptr;
};

// Every registered class of the catalogue that is built on the frame, then
// the probe.
std::vector<Subject> Subjects() {
    std::vector<Subject> subjects;
    auto add = [&](const CatalogueRow& row) {
        const EffectClassFactory make = EffectClassRegistration::Find(row.filterId);
        if (!make) return;
        std::unique_ptr<FilterShell> effect(make());
        if (dynamic_cast<KIVEffectFilter*>(effect.get())) subjects.push_back({&row, make});
    };
    const CatalogueView full = FullCatalogue();
    for (size_t i = 0; i < full.count; ++i) add(full.rows[i]);
    add(ProbeEffectNS::kProbeCatalogueRow);
    return subjects;
}

void PrintTo(const Subject& subject, std::ostream* os) { *os << subject.row->effectName; }

std::string SubjectName(const ::testing::TestParamInfo<Subject>& info) {
    std::string name;
    for (const char* c = info.param.row->effectName; *c; ++c) name += std::isalnum(uint8_t(*c)) ? *c : '_';
    return name;
}

class KIV_SUITE(EffectConformance) : public ::testing::TestWithParam<Subject> {
protected:
    void SetUp() override {
        SetDSHostFlag(0);
        effect.reset(dynamic_cast<KIVEffectFilter*>(GetParam().make()));
        ASSERT_TRUE(effect);
        harness = std::make_unique<EffectHarness>(*effect);
        ASSERT_EQ(effect->GetStatus(), 0);
    }
    const CatalogueRow& Row() const { return *GetParam().row; }
    const std::vector<ParamTableRow>& Rows() const { return effect->GetParamTable(); }
    // The effects with a transition entry ("T") among their variants: the
    // dissolves and wipes, and effects such as Page Turn that are both.
    bool IsTransition() const { return std::strchr(Row().variants, 'T') != nullptr; }
    // The effect's own rows start after the compare group, in the effects
    // that have one.
    int32_t FirstOwnRow() const { return 2 + (effect->SupportsCompareMode() ? kivrows::kCompareRowCount : 0); }
    // Where the effect's own rows end: the tracker group, or in the effects
    // without one (the transitions) the chooser group or the table's end.
    int32_t OwnRowsEnd() const {
        if (const int32_t tracker = IndexOf(kTrkHelpId); tracker >= 0) return tracker;
        if (const int32_t chooser = IndexOf(kPCHelpId); chooser >= 0) return chooser;
        return int32_t(Rows().size());
    }
    // The text of row 1: the display name, but for the wipes whose preset
    // header kept an older text (their header control shows the display
    // name all the same).
    const char* PresetHeaderText() const {
        static const std::pair<const char*, const char*> kKept[] = {{"KIV Zozudore Wipe", "KIV Zozudore"},
                                                                    {"KIV Scale Wipe", "KIV Scale Wipe (Obs.)"}};
        for (const auto& [name, header] : kKept)
            if (std::strcmp(name, Row().effectName) == 0) return header;
        return Row().effectName;
    }
    // The index of the first row with that id, or -1.
    int32_t IndexOf(int32_t id) const {
        for (size_t i = 0; i < Rows().size(); ++i)
            if (Rows()[i].id == id) return int32_t(i);
        return -1;
    }
    // The pixels of the world that still hold the sentinel.
    static int32_t Unwritten(const PixWorld& world) {
        int32_t count = 0;
        for (int32_t y = 0; y < world.GetHeight(); ++y)
            for (int32_t x = 0; x < world.GetWidth(); ++x) count += PixelAt(world, x, y) == kSentinel;
        return count;
    }

    static constexpr Pixel kSentinel = PixelRGBA(kWhite / 3 + 1, 7, kWhite / 2 + 3, 5);
    std::unique_ptr<KIVEffectFilter> effect;
    std::unique_ptr<EffectHarness> harness;
};

TEST_P(KIV_SUITE(EffectConformance), TableStartsAndEndsWithTheSharedGroups) {
    const std::vector<ParamTableRow>& rows = Rows();
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[0].id, 0);
    EXPECT_EQ(rows[1].id, 1);
    EXPECT_STREQ(rows[1].name, PresetHeaderText());
    // The shell-direct effects carry none of the shared groups.
    if (!effect->HasMotionTracker() && !IsTransition()) {
        EXPECT_FALSE(effect->SupportsCompareMode());
        EXPECT_FALSE(effect->UsesPixelChooser());
        for (const ParamTableRow& r : rows)
            for (int32_t id : {int32_t(kTrkHelpId), int32_t(kPCHelpId), int32_t(kCompareModeId), 3236})
                EXPECT_NE(r.id, id) << r.name;
        return;
    }
    for (int32_t i = 0; i < FirstOwnRow() - 2; ++i) {
        EXPECT_EQ(rows[size_t(2 + i)].id, kivrows::kCompareRows[i].id) << i;
        EXPECT_STREQ(rows[size_t(2 + i)].name, kivrows::kCompareRows[i].name) << i;
    }
    if (!effect->SupportsTracking()) {
        // The transitions: no tracker group; the chooser group, where the
        // effect has one, ends the table.
        EXPECT_EQ(IndexOf(kTrkHelpId), -1);
        const int32_t chooser = IndexOf(kPCHelpId);
        if (chooser < 0) return;
        bool matched = false;
        for (kivrows::ChooserRows form : {kivrows::ChooserRows::kPlain, kivrows::ChooserRows::kWithApply,
                                          kivrows::ChooserRows::kPlainWithCentre}) {
            const std::vector<ParamTableRow> group = kivrows::ChooserGroupRows(form);
            if (size_t(chooser) + group.size() != rows.size()) continue;
            bool same = true;
            for (size_t i = 0; i < group.size(); ++i)
                same = same && rows[size_t(chooser) + i].id == group[i].id &&
                       rows[size_t(chooser) + i].count == group[i].count;
            matched = matched || same;
        }
        EXPECT_TRUE(matched) << "the chooser group does not end the table";
        return;
    }
    // The tracker group follows the effect's own rows, among which stands the
    // mix row (last, or followed by rows of its own as in "KIV Median" and
    // "KIV Glow").
    const int32_t tracker = IndexOf(kTrkHelpId);
    ASSERT_GT(tracker, FirstOwnRow());
    const int32_t mixId = effect->GetEffectTable().mixId;
    if (mixId != 0) {
        const int32_t mix = IndexOf(mixId);
        EXPECT_GE(mix, FirstOwnRow());
        EXPECT_LT(mix, tracker);
    }
    ASSERT_LE(size_t(tracker + kivrows::kTrackerRowCount), rows.size());
    for (int32_t i = 0; i < kivrows::kTrackerRowCount; ++i)
        EXPECT_EQ(rows[size_t(tracker + i)].id, kivrows::kTrackerRows[i].id) << i;
    // Then one form of the chooser group, then at most the reactor group.
    const size_t chooser = size_t(tracker + kivrows::kTrackerRowCount);
    size_t matched = 0;
    for (kivrows::ChooserRows form : {kivrows::ChooserRows::kPlain, kivrows::ChooserRows::kWithApply,
                                      kivrows::ChooserRows::kWithCentre, kivrows::ChooserRows::kPlainWithCentre}) {
        const std::vector<ParamTableRow> group = kivrows::ChooserGroupRows(form);
        if (chooser + group.size() > rows.size()) continue;
        bool same = true;
        for (size_t i = 0; i < group.size(); ++i)
            same = same && rows[chooser + i].id == group[i].id && rows[chooser + i].count == group[i].count;
        if (same) matched = std::max(matched, group.size());
    }
    // An effect without the chooser group goes on with the reactor group,
    // or ends with the tracker group.
    if (matched == 0 && chooser < rows.size() && rows[chooser].id == 3236) return;
    if (!effect->UsesPixelChooser()) {
        EXPECT_EQ(chooser, rows.size()) << "rows after the tracker group of an effect without the chooser";
        return;
    }
    ASSERT_NE(matched, 0u) << "no form of the chooser group follows the tracker group";
    if (chooser + matched < rows.size()) {
        EXPECT_EQ(rows[chooser + matched].id, 3236) << "rows after the chooser group";
    }
}

TEST_P(KIV_SUITE(EffectConformance), IdsAreUniqueAndEveryRowBecomesAControl) {
    std::set<int32_t> ids;
    for (const ParamTableRow& r : Rows()) EXPECT_TRUE(ids.insert(r.id).second) << std::hex << r.id;
    ASSERT_EQ(size_t(effect->GetParamCount()), Rows().size());
    for (size_t i = 0; i < Rows().size(); ++i) {
        EXPECT_NE(effect->GetControl(int32_t(i)), nullptr) << i;
        if (i >= 2) {
            EXPECT_EQ(effect->GetParamIndex(Rows()[i].id), int32_t(i)) << std::hex << Rows()[i].id;
        }
        EXPECT_EQ(effect->ParamIdOfIndex(int32_t(i)), Rows()[i].id);
    }
    EXPECT_EQ(harness->host.out.numParams, effect->GetHostVisibleCount());
    // The host adds every visible parameter but the input layer, which it has already.
    EXPECT_EQ(harness->host.added.size() + 1, size_t(effect->GetHostVisibleCount()));
}

TEST_P(KIV_SUITE(EffectConformance), AnswersAreTheCatalogueRows) {
    EXPECT_EQ(effect->GetFilterId(), Row().filterId);
    EXPECT_EQ(effect->GetEffectId(), Row().effectId);
    EXPECT_STREQ(effect->GetDisplayName(), Row().effectName);
    EXPECT_STREQ(effect->GetCategory(), Row().category);
    EXPECT_STREQ(effect->GetPresetHeaderName(), Row().effectName);
    ASSERT_FALSE(harness->host.added.empty());
    EXPECT_STREQ(harness->host.added[0].name, Row().effectName);
    EXPECT_TRUE(GetParamDescriptionTable(Row().filterId).IsDescribed());
    // The row's registry entries: one per variant.
    EXPECT_EQ(Row().lastEntry - Row().firstEntry + 1, int32_t(std::strlen(Row().variants)));
}

TEST_P(KIV_SUITE(EffectConformance), StopBeforeTheChooserLeavesTheOutputUntouched) {
    PixWorld source = RampWorld(9, 5), output(9, 5);
    FillWorld(output, kSentinel);
    harness->StopRequests(true);
    EXPECT_EQ(harness->Render(source, output), kShellErrCancelled);
    // Only the shell's clearing, for the effects that ask for it, touches the output.
    if (effect->ClearsOutput()) {
        for (int32_t y = 0; y < 5; ++y)
            for (int32_t x = 0; x < 9; ++x) EXPECT_EQ(PixelAt(output, x, y), (Pixel{0, 0, 0, 0})) << x << ", " << y;
        FillWorld(output, kSentinel);
    } else {
        EXPECT_EQ(Unwritten(output), 9 * 5);
    }
    harness->StopRequests(false);
    EXPECT_EQ(harness->Render(source, output), 0);
    EXPECT_EQ(Unwritten(output), 0);
}

TEST_P(KIV_SUITE(EffectConformance), CompareModeWipesBetweenSourceAndResult) {
    if (!effect->SupportsCompareMode()) GTEST_SKIP() << "no compare group";
    PixWorld source = RampWorld(10, 3), result(10, 3), compared(10, 3);
    ASSERT_EQ(harness->Render(source, result), 0);
    harness->Set(int32_t(kCompareModeId), kCompareWipe);
    harness->Set(int32_t(kCompareWipeSlideId), 30);
    ASSERT_EQ(harness->Render(source, compared), 0);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 10; ++x)
            EXPECT_EQ(PixelAt(compared, x, y), PixelAt(x < 3 ? source : result, x, y)) << x << ", " << y;
}

TEST_P(KIV_SUITE(EffectConformance), ViewPreprocessedSourceShowsTheTrackingSource) {
    if (IndexOf(kTrkViewPreprocessedId) < 0) GTEST_SKIP() << "no tracker group";
    PixWorld source = RampWorld(8, 4), output(8, 4);
    harness->Set(kTrkViewPreprocessedId, 1);
    EXPECT_EQ(harness->Render(source, output), 0);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(PixelAt(output, x, y), PixelAt(source, x, y)) << x << ", " << y;
    harness->Set(kTrkViewPreprocessedId, 0);
    EXPECT_EQ(harness->Render(source, output), 0);
}

TEST_P(KIV_SUITE(EffectConformance), OutOfRangePopupValuesStillWriteTheOutput) {
    // The effect's own popups: the rows between the compare group and the tracker group.
    const int32_t tracker = OwnRowsEnd();
    int32_t popups = 0;
    for (int32_t i = FirstOwnRow(); i < tracker; ++i) {
        const ParamTableRow& row = Rows()[size_t(i)];
        if (harness->host.Record(*effect, row.id).paramType != kParamTypePopup) continue;
        ++popups;
        for (int32_t word : {0, row.count + 1, 1000, -5}) {
            SCOPED_TRACE(std::string(row.name) + " = " + std::to_string(word));
            harness->SetRaw(row.id, word);
            PixWorld source = RampWorld(6, 4), output(6, 4);
            FillWorld(output, kSentinel);
            EXPECT_EQ(harness->Render(source, output), 0);
            EXPECT_EQ(Unwritten(output), 0);
        }
        harness->SetRaw(row.id, 1);
    }
    if (popups == 0) GTEST_SKIP() << "no popups of its own";
}

TEST_P(KIV_SUITE(EffectConformance), OneByOneOneByNAndNByOneFramesRender) {
    const struct {
        int32_t width, height;
    } sizes[] = {{1, 1}, {1, 7}, {7, 1}, {1, 130}, {130, 1}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height));
        PixWorld source = RampWorld(s.width, s.height), output(s.width, s.height);
        FillWorld(output, kSentinel);
        EXPECT_EQ(harness->Render(source, output), 0);
        EXPECT_EQ(Unwritten(output), 0);
    }
}

bool IsSliderRecord(const ParamDef& r) {
    return r.paramType == kParamTypeFixSlider || r.paramType == kParamTypeFloatSlider;
}

// Every reactor row an effect shows is live: the effect has a reactor, its
// "Apply Parameter" items each name a parameter of the effect, and with a
// tone sounding the reactor writes the value its range gives into that
// parameter for the frame, which the frame then renders as if the value
// had been set by hand.
TEST_P(KIV_SUITE(EffectConformance), EveryReactorRowReachesATarget) {
    using namespace reactorids;
    const int32_t apply = IndexOf(kTarget);
    if (IndexOf(kEnable) < 0) {
        EXPECT_EQ(effect->GetAudioReactor(), nullptr) << "a reactor without its rows";
        GTEST_SKIP() << "no reactor rows";
    }
    ASSERT_NE(effect->GetAudioReactor(), nullptr) << "reactor rows without a reactor";
    ASSERT_GE(apply, 0);
    EXPECT_TRUE(effect->HasAudioReactor());
    EXPECT_EQ(effect->GetOutFlags() & 0x100000u, 0x100000u) << "the audio bit";
    int32_t count = 0;
    const int32_t* targets = effect->GetReactorTargets(count);
    ASSERT_NE(targets, nullptr);
    ASSERT_EQ(count, Rows()[size_t(apply)].count) << "one target per \"Apply Parameter\" item";
    EXPECT_EQ(targets[0], 0) << "item 0 is \"Unused\"";

    kivtest::TempFolder folder;
    const std::string burst = folder.Path() + "/burst.aif";
    ASSERT_TRUE(aifftest::WriteFile(burst, aifftest::ToneBurst(44100, 1.0, 0.0, 1.0, 440)));
    ExternalAudioCache::Clear();
    ASSERT_EQ(harness->host.Run(*effect, kCmdSequenceSetup), 0);
    auto* record = reinterpret_cast<SequenceData*>(harness->host.in.sequenceData->data);
    ASSERT_NE(record->mediaFile, nullptr);
    static_cast<FileSpec*>(record->mediaFile)->SetPath(burst);
    harness->host.in.currentTime = 300;  // 0.5 s into the tone
    harness->host.in.timeScale = 600;
    const PixWorld source = RampWorld(16, 10);
    for (int32_t item = 1; item < count; ++item) {
        const int32_t id = targets[item];
        SCOPED_TRACE("item " + std::to_string(item) + ", id " + std::to_string(id));
        const uint8_t kind = effect->GetKind(uint32_t(id));
        // A point's y coordinate has no row of its own: its x has.
        const bool point = kind == kKindPointX || kind == kKindPointY;
        ASSERT_GE(IndexOf(kind == kKindPointY ? id - 1 : id), 0) << "the target is not a parameter of the effect";
        ASSERT_TRUE(point || kind == kKindAngle || IsSliderRecord(harness->host.Record(*effect, id)))
            << "the target is neither a slider, an angle nor a point";
        // Replace the value by a custom range whose two ends are one value:
        // three quarters up the target's range (in percent of the frame
        // about its centre for a point).
        float lo = effect->GetSliderMin(uint32_t(id)), hi = effect->GetSliderMax(uint32_t(id));
        if (kind == kKindAngle) lo = std::max(lo, -180.0f), hi = std::min(hi, 180.0f);
        if (point) lo = -50.0f, hi = 50.0f;
        // A quarter up instead when three quarters is the value it already
        // has, so that the reactor's write shows.
        float v = 0, expected = 0;
        for (const float at : {0.75f, 0.25f}) {
            v = lo + (hi - lo) * at;
            expected = point ? v / 100.0f + 0.5f : v;
            expected = std::clamp(expected, effect->GetValidMin(uint32_t(id)), effect->GetValidMax(uint32_t(id)));
            if (point || harness->host.Record(*effect, id).u.value != int32_t(expected * 65536.0f)) break;
        }
        harness->Set(kEnable, 1);
        harness->Set(kShowGraph, 1);  // no graph over the frame
        harness->Set(kTarget, item);
        harness->Set(kEffectMode, 0);   // replace
        harness->Set(kOutputRange, 0);  // custom
        harness->Set(kOutputMin, v);
        harness->Set(kOutputMax, v);
        PixWorld driven(16, 10);
        ASSERT_EQ(harness->Render(const_cast<PixWorld&>(source), driven), 0);
        ASSERT_NE(effect->GetKeyFrame(), nullptr);
        EXPECT_NEAR(effect->GetKeyFrame()->GetFloat(uint32_t(id)), expected, 1e-4f) << "the reactor's value";
        if (!point) {
            EXPECT_NE(harness->host.Record(*effect, id).u.value, int32_t(expected * 65536.0f)) << "pick another value";
        }
        if (!point) {
            // The same frame with the value set by hand, the reactor still
            // driving the parameter (an effect may read that it is driven)
            // but adding nothing to it.
            const int32_t own = harness->host.Record(*effect, id).u.value;
            harness->Set(id, expected);
            harness->Set(kEffectMode, 1);  // add
            harness->Set(kOutputMin, 0);
            harness->Set(kOutputMax, 0);
            PixWorld byHand(16, 10);
            PixWorld copy = RampWorld(16, 10);
            ASSERT_EQ(harness->Render(copy, byHand), 0);
            for (int32_t y = 0; y < 10; ++y)
                for (int32_t x = 0; x < 16; ++x)
                    ASSERT_EQ(PixelAt(driven, x, y), PixelAt(byHand, x, y)) << x << ", " << y;
            harness->SetRaw(id, own);
        }
        harness->Set(kEnable, 0);
    }
    harness->host.Run(*effect, kCmdSequenceSetdown);
    ExternalAudioCache::Clear();
}

// Records the handles an effect adds to its overlay.
class HandleRecorder final : public ContainerOverlay {
public:
    explicit HandleRecorder(FilterShell* shell) : ContainerOverlay(nullptr, shell) {}
    struct Handle {
        bool dial;
        std::vector<int32_t> ids;
        int32_t anchor;
    };
    void AddWidget(AEOverlay* widget) override {
        ++widgets;
        delete widget;
    }
    void AddRotationWidget(int32_t angleId, float, uint32_t, int32_t, int32_t centre) override {
        handles.push_back({true, {angleId}, centre});
    }
    void AddSizeOval(int32_t sizeId, uint32_t, float, int32_t centre, OverlayPoint) override {
        handles.push_back({false, {sizeId}, centre});
    }
    void AddScaleOval(int32_t sizeId, int32_t xId, int32_t yId, uint32_t, float, float, int32_t centre) override {
        std::vector<int32_t> ids;
        for (int32_t id : {sizeId, xId, yId})
            if (id >= 0) ids.push_back(id);
        handles.push_back({false, ids, centre});
    }
    std::vector<Handle> handles;
    int32_t widgets = 0;
};

// Every handle an effect declares is a handle of the viewer's overlay and is
// bound to a parameter the effect has: a slider for an oval, an angle for a
// dial, about a point of the effect or the frame's centre.
TEST_P(KIV_SUITE(EffectConformance), EveryHandleIsBoundToAParameterOfTheEffect) {
    PixWorld source = RampWorld(8, 6), output(8, 6);
    ASSERT_EQ(harness->Render(source, output), 0);  // the host's records bound to the controls
    HandleRecorder recorder(effect.get());
    effect->AddHandles(nullptr, &recorder);
    AEFilterShellOverlayWidget viewer(nullptr, effect.get());
    EXPECT_EQ(viewer.Container().Count(), recorder.handles.size() + size_t(recorder.widgets))
        << "the viewer's overlay does not hold the handles the effect declares";
    for (const HandleRecorder::Handle& h : recorder.handles) {
        ASSERT_FALSE(h.ids.empty());
        for (int32_t id : h.ids) {
            SCOPED_TRACE("handle of id " + std::to_string(id));
            ASSERT_GE(IndexOf(id), 0) << "the handle's parameter is not a parameter of the effect";
            const ParamDef& r = harness->host.Record(*effect, id);
            if (h.dial) {
                EXPECT_EQ(r.paramType, kParamTypeAngle) << "a dial turns an angle";
            } else {
                EXPECT_TRUE(IsSliderRecord(r)) << "an oval sizes a slider";
            }
        }
        // The centre: a point of the effect, or none (-1; an oval also
        // takes 0) for the frame's centre.
        if (h.anchor > 0) {
            ASSERT_GE(IndexOf(h.anchor), 0) << "the handle's centre is not a parameter of the effect";
            EXPECT_EQ(harness->host.Record(*effect, h.anchor).paramType, kParamTypePoint);
        } else {
            EXPECT_TRUE(h.anchor == -1 || (h.anchor == 0 && !h.dial)) << h.anchor;
        }
    }
}

// The suite's name is a macro: one more expansion before the gtest macro pastes it.
#define KIV_INSTANTIATE(prefix, suite, ...) INSTANTIATE_TEST_SUITE_P(prefix, suite, __VA_ARGS__)
KIV_INSTANTIATE(Registered, KIV_SUITE(EffectConformance), ::testing::ValuesIn(Subjects()), SubjectName);

}  // namespace
}  // namespace EffectConformanceTests
KIV_END_DEPTH
