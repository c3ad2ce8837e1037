// What the distortion effects tell the host and the viewer beyond their
// pixels: every on-screen handle (parameter, kind, colour, knob angle,
// anchor; the conditional ones following their checkbox), the parameters
// each item of the reactor's "Apply Parameter" popups drives, the host's
// reduced view, the field-rendering choices, the Geometrics order and the
// drop-shadow answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "effects/distort/BendIt.h"
#include "effects/distort/Bulge.h"
#include "effects/distort/DistortTestSupport.h"
#include "effects/distort/FloMotion.h"
#include "effects/distort/Lens.h"
#include "effects/distort/PowerPin.h"
#include "effects/distort/RAWaves.h"
#include "effects/distort/RipplePulse.h"
#include "effects/distort/Slant.h"
#include "effects/distort/Smear.h"
#include "effects/distort/Spherize.h"
#include "effects/distort/Split.h"
#include "effects/distort/Tiler.h"
#include "effects/distort/Twirl.h"
#include "effects/distort/Variru.h"
#include "effects/distort/WaterWaves.h"
#include "effects/distort/Zozudore.h"
#include "effects/framework/ParamRowGroups.h"
#include "overlays/ContainerOverlay.h"

// Compares what each listed effect reports about itself with a hand-written table of expected
// answers. Subjects() builds that table, and the three tests walk it, making a new effect for each
// entry through its factory. The handle test has to render once before it asks for handles; it
// then passes the effect a Recorder, which stores the widget calls in place of an overlay so that
// they can be compared as a list. The other two tests put their questions to an effect that has
// not rendered. Lists are compared element by element, so order counts as much as content.
KIV_BEGIN_DEPTH
namespace DistortHandlesTests {
namespace {
namespace distorthandles {

// Unscoped, so a failure message shows the kind as a plain number: 0 slider, 1 dial, 2 pair.
enum Kind { kSlider, kDial, kPair };

// An aggregate filled by position, both in the table and in Recorder, so a change in the order of
// its fields has to be made in both places.
struct Handle {
    Kind kind;
    int32_t id;   // the slider or angle; a pair's horizontal slider
    int32_t id2;  // a pair's vertical slider, else -1
    uint32_t colour;
    // The -1000 of a pair is the angle the effect itself passes to AddScaleOval; Recorder stores
    // it unchanged.
    float angle;  // a slider's knob angle, a dial's start, a pair's -1000
    int32_t anchor;
    // Lets EXPECT_EQ compare whole vectors of handles. The angle is compared exactly, which works
    // because the expected angles are small whole numbers that a float holds without rounding.
    bool operator==(const Handle& o) const {
        return kind == o.kind && id == o.id && id2 == o.id2 && colour == o.colour && angle == o.angle &&
               anchor == o.anchor;
    }
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Handle. Ids and colours print in hexadecimal, so an unused id2 or anchor of -1 shows as
// ffffffff; the stream is set back to decimal before the angle and again at the end.
void PrintTo(const Handle& h, std::ostream* os) {
    *os << "{" << h.kind << ", " << std::hex << h.id << ", " << h.id2 << ", " << h.colour << std::dec << ", "
        << h.angle << ", " << std::hex << h.anchor << std::dec << "}";
}

// Stands in for the real overlay while AddHandles runs. The three overrides do not call the base
// class; they append to one vector in call order, so the order in which an effect registers its
// handles is part of what is tested.
class Recorder final : public ContainerOverlay {
public:
    explicit Recorder(FilterShell* shell) : ContainerOverlay(nullptr, shell) {}
    // Handle has no field for the size class, so it is checked here, during the call, rather than
    // in the list comparison.
    void AddRotationWidget(int32_t angleId, float offset, uint32_t colour, int32_t sizeClass, int32_t centre) override {
        EXPECT_EQ(sizeClass, 0);
        handles.push_back({kDial, angleId, -1, colour, offset, centre});
    }
    // A single slider is expected at the point 0.5, 0.5. The table has no column for it, so an
    // effect that passes another point fails here even if its list matches.
    void AddSizeOval(int32_t sizeId, uint32_t colour, float angle, int32_t centre, OverlayPoint at) override {
        EXPECT_EQ(at.h, 0.5f);
        EXPECT_EQ(at.v, 0.5f);
        handles.push_back({kSlider, sizeId, -1, colour, angle, centre});
    }
    // The pair is identified by its two scale sliders; the separate size id has to be -1 and the
    // extra value 0, or the call fails before the lists are compared.
    void AddScaleOval(int32_t sizeId, int32_t xId, int32_t yId, uint32_t colour, float angle, float extra,
                      int32_t centre) override {
        EXPECT_EQ(sizeId, -1);
        EXPECT_EQ(extra, 0.0f);
        handles.push_back({kPair, xId, yId, colour, angle, centre});
    }
    std::vector<Handle> handles;
};

constexpr uint32_t kR = 0xFFE62020u, kG = 0xFF20C020u, kB = 0xFF2020E6u, kY = 0xFFE6E620u;
// Short name for the one id that comes from the shared family code; it turns up in reduced views
// and in reactor lists.
constexpr int32_t kU = kivdistort::kUndistortParamId;

// One effect and its expected answers, filled by position. Empty lists differ in meaning: an empty
// ownIds skips the comparison of the reduced view, while an empty reactorTargets asserts that the
// effect has no reactor.
struct Subject {
    const char* name;
    std::function<std::unique_ptr<KIVDistortFilter>()> make;
    std::vector<Handle> handles;
    // A checkbox that switches handles, and the handles with it turned over.
    int32_t lockId = 0;
    // The handles after the checkbox is flipped from its starting state, whichever state that is;
    // the list is not tied to "off".
    std::vector<Handle> unlocked;
    std::vector<int32_t> ownIds;          // the host's reduced view
    // Indexed by popup item, and the non-empty lists start with 0. For Bulge, item 1 drives
    // 0x8E005C and item 3 drives 0x8E0059.
    std::vector<int32_t> reactorTargets;  // item i -> the parameter driven; empty: no reactor
};

// The lambda's unique_ptr<T> converts to a pointer to the base class, which lets effects of
// different types sit in one vector. Each call makes a separate effect, so no state passes from
// one test to the next.
template <class T>
std::function<std::unique_ptr<KIVDistortFilter>()> Make() {
    return [] { return std::make_unique<T>(); };
}

// Each block opens its effect's namespace for itself alone, because names such as kBendId and
// kCenterId exist in several of them and would be ambiguous together. Ids written as literals pin
// the number itself; a named constant would follow a renumbering unnoticed.
std::vector<Subject> Subjects() {
    std::vector<Subject> s;
    {
        using namespace KIVBulgeFilterNS;
        // The flip replaces the height slider with a pair in which height is the vertical half;
        // the depth slider stays as it was.
        s.push_back({"Bulge", Make<KIVBulgeFilter>(),
                     {{kSlider, kDepthId, -1, kR, 15, kCenterId}, {kSlider, kHeightId, -1, kB, -15, kCenterId}},
                     kWidthFollowsHeightId,
                     {{kSlider, kDepthId, -1, kR, 15, kCenterId}, {kPair, kWidthId, kHeightId, kB, -1000, kCenterId}},
                     {0x8E0059, 0x8E005B, 0x8E005C, 0x8E005D, 0x8E005E},
                     {0, 0x8E005C, 0x8E005E, 0x8E0059, 0x8E005A}});
    }
    {
        using namespace KIVTwirlFilterNS;
        s.push_back({"Twirl", Make<KIVTwirlFilter>(),
                     {{kDial, kAngleId, -1, kR, 0, kCenterId}, {kSlider, kRadiusId, -1, kB, 0, kCenterId}},
                     0, {}, {0x8E005F, 0x8E0060, 0x8E0061, kU}, {}});
    }
    {
        using namespace VariruFilterNS;
        s.push_back({"Variru", Make<VariruFilter>(), {{kSlider, kBendId, -1, kR, 0, -1}}, 0, {},
                     {0x890001, 0x890003, 0x890006, 0x890005, 0x890007},
                     {0, 0x890005, 0x890001, 0x890002, 0x890003, 0x890004}});
    }
    {
        using namespace BendItFilterNS;
        // The reactor list is the same as Variru's, number for number, but the two are written out
        // separately and have to be kept up separately.
        s.push_back({"Bend It", Make<BendItFilter>(), {{kSlider, kBendId, -1, kR, 0, -1}}, 0, {},
                     {kStartId, kEndId, kBendId, kPrestartId, kDistortId},
                     {0, 0x890005, 0x890001, 0x890002, 0x890003, 0x890004}});
    }
    {
        using namespace RAReziZorudFilterNS;
        using namespace WaterWavesFilterNS;
        s.push_back({"RA Rezi Zorud", Make<RAReziZorudFilter>(),
                     {{kDial, kDirectionId, -1, kR, 0, -1}, {kSlider, kSpeedId, -1, kB, 15, -1}}, 0, {}, {}, {}});
        // Differs from the entry above only in the knob angle of the speed slider: 0 here, 15
        // there.
        s.push_back({"RA Zideved", Make<RAZidevedFilterNS::RAZidevedFilter>(),
                     {{kDial, kDirectionId, -1, kR, 0, -1}, {kSlider, kSpeedId, -1, kB, 0, -1}}, 0, {}, {}, {}});
    }
    {
        using namespace FloMotionFilterNS;
        s.push_back({"Flo Motion", Make<FloMotionFilter>(),
                     {{kSlider, kKnot1AmountId, -1, kR, 0, kKnot1Id}, {kSlider, kKnot2AmountId, -1, kB, 0, kKnot2Id}},
                     0, {}, {}, {0, 0x8E0004, 0x8E0007, kU}});
    }
    {
        using namespace ZozudoreFilterNS;
        // Starts with the pair and flips to a single slider, the opposite direction to Bulge,
        // Spherize and Tiler.
        s.push_back({"Zozudore", Make<ZozudoreFilter>(),
                     {{kDial, kRotationId, -1, kR, 0, -1},
                      {kSlider, kTileSizeId, -1, kG, 15, -1},
                      {kPair, kHorizontalScaleId, kVerticalScaleId, kB, -1000, -1}},
                     kLockScaleId,
                     {{kDial, kRotationId, -1, kR, 0, -1},
                      {kSlider, kTileSizeId, -1, kG, 15, -1},
                      {kSlider, kHorizontalScaleId, -1, kB, -15, -1}},
                     {0x950001, 0x950002, 0x8E000B, 0x950003, 0x950004, 0x950005, kU, 0x8E0068},
                     {}});
    }
    {
        using namespace LensFilterNS;
        s.push_back({"Lens", Make<LensFilter>(),
                     {{kSlider, kSizeId, -1, kR, 15, kCenterId}, {kSlider, kConvergenceId, -1, kB, -15, kCenterId}},
                     0, {}, {0x8E000F, 0x8E0011, 0x8E0012, kU}, {0, 0x8E000F, 0x8E0010, kU}});
    }
    {
        using namespace WaterWavesFilterNS;
        // The reduced view does not run in numeric order: 0x8E0044 stands between 0x8E0034 and
        // 0x8E0035, and 0x8E003A comes before 0x8E0039. Sorting this list would break the
        // comparison.
        s.push_back({"Water Waves", Make<WaterWavesFilter>(),
                     {{kDial, 0x8E0031, -1, kR, 0, -1},
                      {kSlider, 0x8E0030, -1, kB, 0, -1},
                      {kSlider, 0x8E002F, -1, kG, 30, -1},
                      {kSlider, 0x8E0033, -1, kY, -30, -1}},
                     0, {},
                     {0x8E002E, 0x8E002F, 0x8E0030, 0x8E0031, 0x8E0032, 0x8E0033, 0x8E0034, 0x8E0044, 0x8E0035,
                      0x8E0037, 0x8E0038, 0x8E003A, 0x8E0039, 0x8E003B, 0x8E0041, 0x8E0045, 0x8E0042, kU},
                     {}});
    }
    s.push_back({"Power Pin", Make<PowerPinFilterNS::PowerPinFilter>(), {{kSlider, 0x8E0055, -1, kR, 0, -1}}, 0,
                 {}, {0x8E004D, 0x8E004F, 0x8E0051, 0x8E0053, 0x8E0055, 0x8E0056, kU}, {}});
    // Shared by both Slant effects; Slant Matte differs only in its reduced view, which has
    // 0x8E002D as well.
    const std::vector<Handle> slant = {{kSlider, 0x8E0029, -1, kR, 15, -1}, {kSlider, 0x8E002C, -1, kB, -15, -1}};
    s.push_back({"Slant", Make<SlantFilterNS::SlantFilter>(), slant, 0, {}, {0x8E0029, 0x8E002A, 0x8E002C, kU}, {}});
    s.push_back({"Slant Matte", Make<SlantMatteFilterNS::SlantMatteFilter>(), slant, 0, {},
                 {0x8E0029, 0x8E002A, 0x8E002C, 0x8E002D, kU}, {}});
    s.push_back({"Smear", Make<SmearFilterNS::SmearFilter>(),
                 {{kSlider, 0x8E0017, -1, kR, 15, 0x8E0013}, {kSlider, 0x8E0018, -1, kB, -15, 0x8E0013}}, 0, {},
                 {0x8E0013, 0x8E0015, 0x8E0017, 0x8E0018, kU}, {}});
    // The single slider 0x8E0026 becomes the vertical half of the pair. In Tiler the single slider
    // 0x8E0019 becomes the horizontal half.
    s.push_back({"Spherize", Make<SpherizeFilterNS::SpherizeFilter>(),
                 {{kSlider, 0x8E0026, -1, kR, 15, 0x8E0022}, {kSlider, 0x8E0028, -1, kB, -15, 0x8E0022}},
                 0x8E0024,
                 {{kPair, 0x8E0027, 0x8E0026, kR, -1000, 0x8E0022}, {kSlider, 0x8E0028, -1, kB, -15, 0x8E0022}},
                 {0x8E0022, 0x8E0024, 0x8E0025, 0x8E0026, 0x8E0027, 0x8E0028, kU}, {}});
    s.push_back({"Split", Make<SplitFilterNS::SplitFilter>(), {{kSlider, 0x8E0067, -1, kR, 0, -1}}, 0, {},
                 {0x8E0063, 0x8E0065, 0x8E0067, kU}, {0, 0x8E0067, 0x8E0063, 0x8E0064, 0x8E0065, 0x8E0066}});
    s.push_back({"Tiler", Make<TilerFilterNS::TilerFilter>(),
                 {{kSlider, 0x8E0019, -1, kR, 15, 0x8E001B}, {kSlider, 0x8E001F, -1, kB, -15, 0x8E001B}},
                 0x8E000B,
                 {{kPair, 0x8E0019, 0x8E001E, kR, -1000, 0x8E001B}, {kSlider, 0x8E001F, -1, kB, -15, 0x8E001B}},
                 {0x8E0019, 0x8E001E, 0x8E000B, 0x8E001B, 0x8E001F, 0x8E001D, 0x8E0021, 0x840023, kU},
                 {0, 0x8E0019, 0x8E001B, 0x8E001C, kU}});
    return s;
}

// The items of the first "Apply Parameter" popup of a table (empty without
// the reactor group).
int32_t ReactorItemCount(KIVDistortFilter& fx) {
    // The first row with this id decides; later rows that carry it are not looked at.
    for (const ParamTableRow& row : fx.GetParamTable())
        if (row.id == 0xBCD) return row.count;
    // Zero equals the size of an empty reactorTargets, so the caller needs no special case for
    // effects without a reactor.
    return 0;
}

// Copies a list that ends in -1, without the end mark: 7, 9, -1 gives two ids. A null list gives
// an empty vector.
std::vector<int32_t> Ids(const int32_t* list) {
    std::vector<int32_t> ids;
    while (list && *list != -1) ids.push_back(*list++);
    return ids;
}

TEST(KIV_SUITE(DistortHandles), EachEffectRegistersItsHandlesAndTheLockSwitchesThem) {
    for (const Subject& s : Subjects()) {
        SCOPED_TRACE(s.name);
        const std::unique_ptr<KIVDistortFilter> fx = s.make();
        EffectHarness h(*fx);
        PixWorld in = OpaqueRamp(8, 6), out(8, 6);
        ASSERT_EQ(h.Render(in, out), 0);  // the host's records bound to the controls
        {
            // The inner block ends this recorder's life, so the one after the flip starts with an
            // empty list.
            Recorder recorder(fx.get());
            fx->AddHandles(nullptr, &recorder);
            EXPECT_EQ(recorder.handles, s.handles);
        }
        if (s.lockId == 0) continue;
        // Reads the present state and sets the opposite, so the table need not say how the
        // checkbox starts.
        h.Set(s.lockId, fx->GetCheckbox(s.lockId) ? 0.0 : 1.0);
        // The flip was made on the harness; this render comes before the handles are asked for
        // again, so that the effect sees the new value.
        ASSERT_EQ(h.Render(in, out), 0);
        Recorder recorder(fx.get());
        fx->AddHandles(nullptr, &recorder);
        EXPECT_EQ(recorder.handles, s.unlocked);
    }
}

TEST(KIV_SUITE(DistortHandles), TheReactorDrivesThePopupsItemsAndTheReducedViewIsTheOwnRows) {
    for (const Subject& s : Subjects()) {
        SCOPED_TRACE(s.name);
        const std::unique_ptr<KIVDistortFilter> fx = s.make();
        if (!s.ownIds.empty()) {
            EXPECT_EQ(Ids(fx->GetCompactViewIdList()), s.ownIds);
        }
        // Every effect lists its own rows only: none of the shared groups.
        std::vector<int32_t> rows;
        // Collects ids up to the first tracker row, where the shared groups begin.
        for (const ParamTableRow& row : fx->GetParamTable()) {
            if (row.id == kivrows::kTrackerRows[0].id) break;
            rows.push_back(row.id);
        }
        // The search leaves out the table's first two rows, so a reduced view that names one of
        // them fails, as does one that names a row from the tracker onwards.
        for (int32_t id : Ids(fx->GetCompactViewIdList()))
            EXPECT_NE(std::find(rows.begin() + 2, rows.end(), id), rows.end()) << std::hex << id;
        int32_t count = -1;
        const int32_t* targets = fx->GetReactorTargets(count);
        EXPECT_EQ(fx->HasAudioReactor(), !s.reactorTargets.empty());
        // The popup and the target list have to be equally long, or an item would have no target:
        // Bulge needs five items for its five entries.
        EXPECT_EQ(ReactorItemCount(*fx), int32_t(s.reactorTargets.size()));
        // A null pointer gives an empty range whatever count holds, so the starting value of -1 is
        // not used as a length.
        EXPECT_EQ(std::vector<int32_t>(targets, targets + (targets ? count : 0)), s.reactorTargets);
        // The audio effects say they use audio, except to Premiere.
        if (!s.reactorTargets.empty()) {
            EXPECT_EQ(fx->GetOutFlags(), 0x100004u);
        }
    }
}

TEST(KIV_SUITE(DistortHandles), HostAnswersFollowTheEffect) {
    for (const Subject& s : Subjects()) {
        SCOPED_TRACE(s.name);
        const std::unique_ptr<KIVDistortFilter> fx = s.make();
        // A std::string, so that the comparisons below compare text and not pointers. They depend
        // on the exact spelling in Subjects().
        const std::string name = s.name;
        const bool reduced = name == "Flo Motion" || name == "Lens" || name == "Split";
        // "Field Rendering": the default item and the number of choices.
        EXPECT_EQ(fx->GetDefaultFieldMode(), reduced ? 1 : 0);
        EXPECT_EQ(fx->GetFieldOptions(), reduced ? 2 : 3);
        // The answer comes back through this variable, not the return value. It starts as true, so
        // an effect that leaves it alone passes, and Power Pin has to set it to false.
        bool first = true;
        fx->AppliesGeometricsFirst(0, first);
        EXPECT_EQ(first, name != "Power Pin");
        EXPECT_EQ(fx->UsesHostDropShadow(), name != "Slant Matte");
        // Variru and Split write the reactor's values before the chooser
        // draws its region; the others after.
        EXPECT_EQ(fx->RunsReactorBeforeChooser(), name == "Variru" || name == "Split");
    }
}

}  // namespace distorthandles
}  // namespace
}  // namespace DistortHandlesTests
KIV_END_DEPTH
