/*
 * Describes the rows of the spot group, reads them back from a key frame as one settings record,
 * and supplies the filter callbacks for controls, on-screen handles and tracker targets.
 * SpotGroupDecls and ReadSpotShape meet only through the parameter ids: a point takes two ids in a
 * row, x then y, so both step through the four positions by twos. The overrides that extend the
 * edge filter's own work call it first and add the spot's part afterwards.
 */
#include "effects/edges/SpotEffect.h"

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "overlays/ContainerOverlay.h"
#include "params/FrameworkIds.h"

KIV_BEGIN_DEPTH

namespace kivedges {

// The item is an index into kSpotTrackerItems, so the cases must keep the order of that list. Item
// 0, "None", falls through to the default 0.
int32_t SpotTrackerTarget(int32_t item) {
    switch (item) {
    case 1: return kPCPoint1Id;
    case 2: return kSpotPosition1Id;
    case 3: return kSpotPosition2Id;
    case 4: return kSpotPosition3Id;
    case 5: return kSpotPosition4Id;
    case 6: return kSpotOffsetId;
    default: return 0;
    }
}

std::vector<kivparams::ParamDecl> SpotGroupDecls(const SpotShapeDefaults& d, bool withOffset,
                                                 bool withBorderPosition, bool withCornerRounding) {
    std::vector<kivparams::ParamDecl> rows;
    rows.push_back(kivparams::GroupStart(kSpotGroupStartId, "Spot Shape"));
    rows.push_back(kivparams::Popup(kSpotShapeId, "Spot Shape",
                                    "Triangle|Quadrilateral|Ellipse|Circle|Rectangle|Parallelogram", d.shape));
    const float xs[4] = {d.p1x, d.p2x, d.p3x, d.p4x}, ys[4] = {d.p1y, d.p2y, d.p3y, d.p4y};
    const char* names[4] = {"Position 1", "Position 2", "Position 3", "Position 4"};
    for (int32_t i = 0; i < 4; ++i) rows.push_back(FramePoint(kSpotPosition1Id + 2 * i, names[i], xs[i], ys[i]));
    if (withOffset) rows.push_back(FramePoint(kSpotOffsetId, "Offset", 0.5f, 0.5f));
    rows.push_back(Slider(kSpotBorderWidthId, "Border Width", {0, 1000}, {0, 100}, d.borderWidth));
    if (withBorderPosition)
        rows.push_back(kivparams::Popup(kSpotBorderPositionId, "Border Position", "Inside|Centered|Outside",
                                        d.borderPosition));
    kivparams::ParamDecl angle = CycleAngle(kSpotAngleId, "Spot Angle", d.spotAngle);
    angle.row.count = 2;
    rows.push_back(angle);
    rows.push_back(kivparams::Popup(kSpotRotateAboutId, "Rotate About", "Center|Point1|Point2|Point3|Point4",
                                    d.rotateAbout));
    if (withCornerRounding)
        rows.push_back(Slider(kSpotCornerRoundingId, "Corner Rounding", {0, 1000}, {0, 100}, d.cornerRounding));
    rows.push_back(kivparams::GroupEnd(kSpotGroupEndId));
    return rows;
}

// Only the offset depends on a flag, which must agree with the one given to SpotGroupDecls. Border
// position and corner rounding are read even when the effect's group leaves out those rows.
SpotShapeSettings ReadSpotShape(KeyFrame& k, int32_t width, int32_t height, float sx, float sy, bool withOffset) {
    SpotShapeSettings s;
    s.shape = k.GetInt(kSpotShapeId);
    // One half on each axis is also the default of the "Offset" row, so an effect without the row
    // places its spot as one with an untouched row does.
    const float ox = withOffset ? k.GetFloat(kSpotOffsetId) : 0.5f;
    const float oy = withOffset ? k.GetFloat(kSpotOffsetId + 1) : 0.5f;
    for (int32_t i = 0; i < 4; ++i) {
        const uint32_t id = uint32_t(kSpotPosition1Id + 2 * i);
        s.positions[i] = SpotPositionToPixels(k.GetFloat(id), k.GetFloat(id + 1), ox, oy, width, height, sx, sy);
    }
    s.borderWidth = k.GetFloat(kSpotBorderWidthId);
    s.borderPosition = k.GetInt(kSpotBorderPositionId);
    s.angle = k.GetFloat(kSpotAngleId) * kRadiansPerDegree;
    s.rotateAbout = k.GetInt(kSpotRotateAboutId);
    s.cornerRounding = k.GetFloat(kSpotCornerRoundingId);
    return s;
}

}  // namespace kivedges

KIVSpotFilter::KIVSpotFilter(const CatalogueRow& row, const Traits& traits, const SpotShapeDefaults& defaults)
    : KIVEdgeFilter(row, traits), fDefaults(defaults) {}

bool KIVSpotFilter::DescribeParams(ParamDescriptionTable& table) {
    KIVEdgeFilter::DescribeParams(table);
    DescribeIfAbsent(table, uint32_t(kivedges::kSpotHiddenPopupId), InitPopupDescription(0, 48, 1));
    DescribeSpotShapeParams(table, fDefaults);
    SetGroupFlag(kSpotGroupStartId);
    return false;
}

// A non-zero result of the edge filter is passed on as it is, and the spot's controls are then
// left alone.
int32_t KIVSpotFilter::HandleUserChangedSupervisorParameter() {
    const int32_t result = KIVEdgeFilter::HandleUserChangedSupervisorParameter();
    if (!CanUpdateControls()) return result;
    if (result != 0) return result;
    UpdateSpotShapeParamsUI(*this);
    return 0;
}

void KIVSpotFilter::AddHandles(EventExtra* event, void* overlay) {
    if (!overlay) return;
    auto* container = static_cast<ContainerOverlay*>(overlay);
    container->AddWidget(NewSpotShapeWidget(*this, event));
    // The centre comes out of building the spot overlay, so the effect's own handles can only be
    // added after it.
    const OverlayPoint centre = BuildSpotShapeOverlay(event, *container, *this, AddsCornerHandle(), AddsBorderHandle());
    AddEffectHandles(*container, centre);
}

int32_t KIVSpotFilter::GetTrackerParamId(int32_t track) {
    // An index out of range gives the same 0 as a track set to "None".
    if (track < 0 || track >= GetTrackerPointCount()) return 0;
    return kivedges::SpotTrackerTarget(GetPopup(kTrkApplyId + track));
}

int32_t KIVSpotFilter::GetPopupText(std::string& text) {
    text = kivedges::kSpotTrackerItems;
    // The number of items in kSpotTrackerItems; the two must change together.
    return 7;
}

KIV_END_DEPTH
