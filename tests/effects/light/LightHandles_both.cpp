// The on-screen handles and tracker targets of the light effects and Simple
// Wire Removal: each handle's parameter, colour and angle, and the point
// each item of a tracker's "Apply" popup moves.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "effects/image/SimpleWireRemoval.h"
#include "effects/light/LightRays.h"
#include "effects/light/LightSmear.h"
#include "effects/light/LightTestSupport.h"
#include "effects/light/Spotlight.h"
#include "overlays/ContainerOverlay.h"
#include "params/FrameworkIds.h"

// Checks which on-screen handles each filter asks for and which point parameter its tracker popup
// selects. For each row of a table, a filter is made and rendered once, and then its AddHandles
// call is pointed at a recording overlay that stores the requests as plain values. The stored list
// is compared with the table, after which the popup is stepped through its items and the tracker's
// answer is read back for each. The render has to come before both queries.
KIV_BEGIN_DEPTH
namespace LightHandlesTests {
namespace {

// One request in a form common to both widget kinds. The dial flag tells a rotation widget from a
// size oval, so the same parameter requested as the wrong kind does not compare equal.
struct Handle {
    bool dial;
    int32_t id;
    uint32_t colour;
    float angle;
    int32_t anchor;
    // Floats are compared exactly, which suits angles such as 15 or -45 that a float holds without
    // rounding.
    bool operator==(const Handle& o) const {
        return dial == o.dial && id == o.id && colour == o.colour && angle == o.angle && anchor == o.anchor;
    }
};

// Overrides only the two calls under test; a handle added through another method of the base class
// would not show up in the list.
class Recorder final : public ContainerOverlay {
public:
    explicit Recorder(FilterShell* shell) : ContainerOverlay(nullptr, shell) {}
    // The rotation offset goes into the field that holds the angle for ovals; the unnamed fourth
    // argument is not recorded.
    void AddRotationWidget(int32_t angleId, float offset, uint32_t colour, int32_t, int32_t centre) override {
        handles.push_back({true, angleId, colour, offset, centre});
    }
    void AddSizeOval(int32_t sizeId, uint32_t colour, float angle, int32_t centre, OverlayPoint) override {
        handles.push_back({false, sizeId, colour, angle, centre});
    }
    std::vector<Handle> handles;
};

struct Subject {
    const char* name;
    std::function<std::unique_ptr<KIVEffectFilter>()> make;
    std::vector<Handle> handles;
    // The position in the list is the popup value, so the order matters. For Light Rays, item 2
    // gives its centre, while items 0 and 3 give 0, meaning no point.
    std::vector<int32_t> targets;  // "Apply" items 0, 1, 2, ... -> the point moved
};

constexpr uint32_t kR = 0xFFE62020u, kG = 0xFF20C020u, kB = 0xFF2020E6u, kY = 0xFFE6E620u;

TEST(KIV_SUITE(LightHandles), HandlesAndTrackerTargetsAreThePartsOnes) {
    using namespace kivlight;
    const int32_t to = KIVSpotlightFilterNS::kToId, centre = LightRaysFilterNS::kCenterId;
    const Subject subjects[] = {
        {"Spotlight", [] { return std::make_unique<KIVSpotlightFilterNS::SpotlightFilter>(); },
         {{false, KIVSpotlightFilterNS::kHeightId, kR, 15.0f, to},
          {false, KIVSpotlightFilterNS::kConeAngleId, kG, -15.0f, to},
          {false, KIVSpotlightFilterNS::kEdgeSoftnessId, kB, 45.0f, to},
          {false, KIVSpotlightFilterNS::kIntensityId, kY, -45.0f, to}},
         {0, kPCPoint1Id, KIVSpotlightFilterNS::kFromId, to, KIVSpotlightFilterNS::kOffsetId, 0}},
        {"Light Rays", [] { return std::make_unique<LightRaysFilterNS::LightRaysFilter>(); },
         {{false, LightRaysFilterNS::kRadiusId, kR, 15.0f, centre},
          {false, LightRaysFilterNS::kIntensityId, kB, -15.0f, centre}},
         {0, kPCPoint1Id, centre, 0}},
        {"Light Blast", [] { return std::make_unique<LightBlastFilterNS::LightBlastFilter>(); },
         {{false, kLightStrengthId, kR, 0.0f, kLightPositionId},
          {false, kLightFocusId, kG, 30.0f, kLightPositionId},
          {false, kRayLengthId, kB, -30.0f, kLightPositionId}},
         {0, kPCPoint1Id, kLightPositionId, 0}},
        {"Light Tornado", [] { return std::make_unique<LightTornadoFilterNS::LightTornadoFilter>(); },
         {{true, kRayArcId, kR, 0.0f, kLightPositionId},
          {false, kLightStrengthId, kG, 15.0f, kLightPositionId},
          {false, kLightFocusId, kB, -15.0f, kLightPositionId},
          {false, kRayLengthId, kY, 45.0f, kLightPositionId}},
         {0, kPCPoint1Id, kLightPositionId, 0}},
        {"Light Whirl", [] { return std::make_unique<LightWhirlFilterNS::LightWhirlFilter>(); },
         {{true, kRayArcId, kR, 0.0f, kLightPositionId},
          {false, kLightStrengthId, kG, 15.0f, kLightPositionId},
          {false, kLightFocusId, kB, -15.0f, kLightPositionId}},
         {0, kPCPoint1Id, kLightPositionId, 0}},
        {"Simple Wire Removal", [] { return std::make_unique<SimpleWireRemovalFilterNS::SimpleWireRemovalFilter>(); },
         {},
         {0, kPCPoint1Id, SimpleWireRemovalFilterNS::kPointAId, SimpleWireRemovalFilterNS::kPointBId, 0}},
    };
    for (const Subject& s : subjects) {
        SCOPED_TRACE(s.name);
        const std::unique_ptr<KIVEffectFilter> fx = s.make();
        EffectHarness h(*fx);
        kivlighttest::RenderCopy(h, RampWorld(8, 6));  // the host's records bound to the controls
        Recorder recorder(fx.get());
        fx->AddHandles(nullptr, &recorder);
        // Vector equality covers count and order as well as content, so the same handles added in
        // another sequence fail. The empty list for Simple Wire Removal requires that neither kind
        // is added.
        EXPECT_TRUE(recorder.handles == s.handles);
        std::string items;
        // The returned number is one less than the count of items: 5 for the six Spotlight
        // targets.
        EXPECT_EQ(fx->GetPopupText(items), int32_t(s.targets.size()) - 1);
        for (size_t item = 0; item < s.targets.size(); ++item) {
            h.Set(kTrkApplyId, double(item));
            EXPECT_EQ(fx->GetTrackerParamId(0), s.targets[item]) << "item " << item;
        }
        // The second tracker index yields 0, checked with the popup still on its last item.
        EXPECT_EQ(fx->GetTrackerParamId(1), 0);
    }
}

}  // namespace
}  // namespace LightHandlesTests
KIV_END_DEPTH
