/*
 * Turns the rows of a particle effect into the settings its renderer reads, with one record for
 * each generation of particles. The effect table and the compact list of rows are both built from
 * one array of declarations. Render calls Setup, which reads the values of the current time, works
 * out timing and cameras, then steps back frame by frame and samples the birth settings at each
 * generation's own birth time. The renderer runs if Setup reports something to draw. The guides
 * are drawn after the particles and the mix with the source comes last, so it covers both.
 */
#include "effects/particle/DuzavodaZezav.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "BackEnd/Blend/BlendModes.h"
#include "BackEnd/KeyFrames/KeyFrame.h"
#include "XPlatform/Classes/AERecords.h"
#include "XPlatform/Classes/XGWorld.h"
#include "XPlatform/Toolbox/HostKinds.h"
#include "effects/light/LightEffectSupport.h"
#include "effects/particle/ParticleBands.h"
#include "effects/particle/ParticleFrame.h"
#include "effects/particle/Rain.h"
#include "helpers/SupportsAudioReactor.h"
#include "overlays/ContainerOverlay.h"
#include "shell/controls/FreehandCurveControl.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace DuzavodaZezavFilterNS {

namespace {

using namespace kivparams;

constexpr const char* kAnimationItems =
    "Explosive|Direction Axis|Cone Axis|(-|Viscous|Twirl|Twirly|Vortex|Fire|(-|Jet|Jet Sideways|(-|Fractal Omni|"
    "Fractal Uni";
constexpr const char* kObjectItems =
    "Pixel|Antialiased Pixel|Star|(-|Shaded Sphere|Faded Sphere|Darken&Faded Sphere|Bubble|(-|Motion Polygon|"
    "Motion Square|Polygon|Square|Textured Polygon|Textured Square|TetraHedron|Cuby|(-|Lens Convex|Lens Concave|"
    "Lens Fade|Lens Darken Fade|Lens Bubble";
// Nine entries, matching the indices 0 to 8 that FillOpacityCurve keeps. An entry added here also
// needs a wider clamp and a further curve there.
constexpr const char* kOpacityItems =
    "Fade In-Out|Fade In-Out Soft|Fade In-Out Round|Fade In-Out Fast|Fade Out|Fade Out Sharp|Fade Out Soft|"
    "Fade Out Round|Constant";

// An angle from -35999 to 35999 degrees, shown over one turn either way.
ParamDecl WideAngle(int32_t id, const char* name, float degrees) {
    // Angle supplies the row, and only its description is replaced, so the id and name stay as
    // declared while the range grows beyond one turn.
    ParamDecl d = Angle(id, name, degrees);
    d.description = InitRangedSliderDescription(-35999, 35999, -360, 360, degrees, kKindAngle, 0);
    return d;
}
ParamDecl WithCount(ParamDecl d, int32_t count) {
    d.row.count = count;
    return d;
}
ParamDecl Switch(int32_t id, const char* name, bool on) { return WithCount(Checkbox(id, name, "", on), 2); }
// Holds 0 to 100; Setup multiplies these rows by 0.01 before use, so 65 reaches the settings as
// 0.65.
ParamDecl Percent(int32_t id, const char* name, float value) {
    return Slider(id, name, {0, 100}, {0, 100}, value, 1);
}
// One component of a direction. Setup reads three of these at consecutive ids and scales them to a
// common length, so their ratio matters rather than their size.
ParamDecl Unit(int32_t id, const char* name, float value) { return Slider(id, name, {-1, 1}, {-1, 1}, value, 3); }

// The five custom colours and the three parts of each direction must keep consecutive ids, because
// Setup reads them as the first id plus an offset. The mix row is not declared here:
// GetEffectTable and GetCompactViewParamIds each add it themselves, after these rows.
const ParamDecl kOwnParams[] = {
    GroupStart(kProducerGroupId, "Producer"),
    Slider(kProducerXId, "Producer X", {-10000, 10000}, {-5, 5}, 0, 3),
    Slider(kProducerYId, "Producer Y", {-10000, 10000}, {-5, 5}, 0, 3),
    Slider(kProducerZId, "Producer Z", {-10000, 10000}, {-5, 5}, 0, 3),
    Slider(kRadiusXId, "Radius X", {0, 10000}, {0, 3}, 0.0234375f, 3),
    Slider(kRadiusYId, "Radius Y", {0, 10000}, {0, 3}, 0.0234375f, 3),
    Slider(kRadiusZId, "Radius Z", {0, 10000}, {0, 3}, 0.0234375f, 3),
    Slider(kRadiusScaleId, "Radius Scale", {0, 1000}, {0, 1000}, 100, 1),
    GroupEnd(0x7B0073),
    GroupStart(kAnimationGroupId, "Animation"),
    Popup(kAnimationId, "Animation System", kAnimationItems, kExplosive),
    Slider(kBirthRateId, "Birth Rate", {0, 10000}, {0, 200}, 2, 2),
    Slider(kLongevityId, "Longevity (secs)", {0, 3000}, {0, 10}, 1, 2, kRowStatic),
    Slider(kPrestartId, "Prestart (secs)", {-3000, 3000}, {-20, 20}, 0.2f, 2, kRowStatic),
    Slider(kVelocityId, "Velocity", {-1024, 1024}, {-5, 5}, 1, 2),
    Slider(kGravityId, "Gravity", {-1024, 1024}, {-5, 5}, 0.5f, 2),
    Slider(kExtraId, "Extra", {-1024, 1024}, {-20, 20}, 0.5f, 2),
    WideAngle(kExtraAngleId, "Extra Angle", 360),
    GroupEnd(0x7B0061),
    GroupStart(0x7B0089, "Particle Properties"),
    Popup(kObjectId, "Particle Objects", kObjectItems, kAntialiasedPixel),
    Slider(kBirthSizeId, "Birth Size", {0, 1024}, {0, 10}, 0.25f, 3),
    Slider(kDeathSizeId, "Death Size", {0, 1024}, {0, 10}, 0.25f, 3),
    Percent(kSizeRandomizationId, "Size Randomization", 25),
    Switch(kUseCustomColorsId, "Use Custom Colors", false),
    Popup(kColorMapId, "Color Map", "Birth Death|Original Death|Birth Original|Original Original", kBirthDeath),
    Colour(kBirthColorId, "Birth Color", 0xFFF0F000u),
    Colour(kDeathColorId, "Death Color", 0xFFC80000u),
    Colour(kCustomColor1Id, "Custom Color 1", 0xFFFFFF00u),
    Colour(kCustomColor1Id + 1, "Custom Color 2", 0xFFFFBE00u),
    Colour(kCustomColor1Id + 2, "Custom Color 3", 0xFFFF7F00u),
    Colour(kCustomColor1Id + 3, "Custom Color 4", 0xFFFF3F00u),
    Colour(kCustomColor1Id + 4, "Custom Color 5", 0xFFFF0000u),
    Popup(kOpacityMapId, "Opacity Map", kOpacityItems, 2),
    kivlight::PercentSlider(kMaxOpacityId, "Max Opacity", {0, 1}, {0, 1}, 0.75f, 1),
    GroupEnd(0x7B008B),
    GroupStart(0x7B0068, "Render"),
    Popup(kRenderParticlesId, "Render Particles", "Full Render|Above Floor|On or Below Floor", kFullRender),
    Popup(kRenderAnimationId, "Render Animation", "Standard|Reflected on Floor|Projected on Floor", kStandard),
    Popup(kDepthCueId, "Depth Cue", "None|Fade|Fog", kCueNone),
    Slider(kDepthId, "Depth", {1, 1000}, {1, 20}, 4, 2),
    Colour(kFogColorId, "Fog Color", 0xFFC0C0FFu),
    Popup(kFloorInteractionId, "Floor Interaction", "Ignored|Ice|Glue if Allowed|Bounce if Allowed", kFloorIgnored),
    Slider(kFloorId, "Floor", {-1024, 1024}, {0, 1}, 0.2f, 3),
    Percent(kBounceAmountId, "Bounce Amount", 65),
    Percent(kBounceRandomId, "Bounce Random", 0),
    Percent(kBounceSpreadId, "Bounce Spread", 0),
    Percent(kReleaseDelayId, "Delay Particle Release", 0),
    Switch(kCompositeId, "Composite with Original", false),
    RainFilterNS::MotionBlurRow(),
    Slider(kShutterAngleId, "Shutter Angle", {0, 360}, {0, 360}, 180, 1),
    GroupEnd(0x7B0069),
    GroupStart(0x7B0062, "Camera"),
    Slider(kDistanceId, "Distance", {-1024, 1024}, {0, 4}, 1, 3),
    WideAngle(kXRotationId, "X Rotation", 0),
    WideAngle(kYRotationId, "Y Rotation", 0),
    WideAngle(kZRotationId, "Z Rotation", 0),
    Slider(kLensAngleId, "Lens Angle", {0, 179}, {0, 90}, 45, 1),
    GroupEnd(0x7B0063),
    Popup(kGridModeId, "Grid", "Off|World|Producer|Producer w. particles off|Floor|Floor w. particles off",
          kGridFloor),
    GroupStart(kGridGroupId, "Grid"),
    Switch(kHorizonOnId, "Horizon On", true),
    Colour(kHorizonColorId, "Horizon Color", 0xFFC0C0C0u),
    Switch(kPositionOnId, "Position On", true),
    Colour(kPositionColorId, "Position Color", 0xFFFFFF00u),
    Switch(kPathOnId, "Motion Path On", true),
    Colour(kPathColorId, "Motion Path Color", 0xFF00FF00u),
    Slider(kPathFramesId, "Motion Path Frames", {2, 200}, {2, 200}, 30, 0, kRowStatic),
    Switch(kGridOnId, "Grid On", true),
    Colour(kGridColorId, "Grid Color", 0xFF006698u),
    Slider(kDivisionsId, "Divisions", {2, 64}, {2, 64}, 16, 0, kRowStatic),
    Slider(kGridSizeId, "Grid Size", {0.01f, 20}, {0.01f, 20}, 0.4f, 2, kRowStatic),
    Popup(kViewAxisId, "View Axis", "X|Y|Z", kAxisY),
    Switch(kAxisBoxOnId, "Axis Box On", false),
    GroupEnd(kGridGroupEndId),
    GroupStart(0x7B006C, "Directions"),
    Unit(kGravityXId, "Gravity X", 0),
    Unit(kGravityXId + 1, "Gravity Y", 1),
    Unit(kGravityXId + 2, "Gravity Z", 0),
    Unit(kAxisDirectionXId, "Axis Direction X", 0),
    Unit(kAxisDirectionXId + 1, "Axis Direction Y", 1),
    Unit(kAxisDirectionXId + 2, "Axis Direction Z", 0),
    Unit(kLightXId, "Light X", 0.577f),
    Unit(kLightXId + 1, "Light Y", -0.577f),
    Unit(kLightXId + 2, "Light Z", -0.577f),
    Unit(kRotXDistributionId, "Rot X Distribution", 0.577f),
    Unit(kRotXDistributionId + 1, "Rot Y Distribution", 0.577f),
    Unit(kRotXDistributionId + 2, "Rot Z Distribution", 0.577f),
    GroupEnd(0x7B006D),
    Slider(kSeedId, "Random Seed", {0, 32000}, {0, 32000}, 0, 1),
};

kivstylize::StylizeTraits Traits() {
    kivstylize::StylizeTraits t;
    t.shape = kivstylize::Shape::kShellDirect;
    t.outFlags = 0x80006;
    t.outFlags2 = 0x1000;
    t.geometrics = false;
    return t;
}

// Fills the pixel from the lowest byte up: 0xFFC80000 gives 0x00, 0x00, 0xC8, 0xFF in that order,
// each widened by FromChannel8.
Pixel ColourOf(uint32_t argb) {
    return Pixel{FromChannel8(uint8_t(argb)), FromChannel8(uint8_t(argb >> 8)), FromChannel8(uint8_t(argb >> 16)),
                 FromChannel8(uint8_t(argb >> 24))};
}

}  // namespace

// Maps a popup index to one of the built-in curves 14 to 22. Index 4 takes curve 18, a negative
// index takes 14 and 12 takes 22, so a stray value still yields a valid request.
void FillOpacityCurve(float curve[257], int32_t item) {
    // Has to run before the clamp, which would otherwise turn 9 into 8 and pick the last curve
    // instead of the one for 2.
    if (item == 9) item = 2;
    InitCurve(curve, 14 + std::clamp(item, 0, 8));
}

// Scales a direction by the inverse of its length. A zero vector, or one whose squared length is
// not finite, has no usable direction and gets a fixed vector with equal components instead.
Point3D NormalisedDirection(double x, double y, double z) {
    const double q = x * x + y * y + z * z;
    if (q == 0 || !std::isfinite(q)) return {1.7320508075688772, 1.7320508075688772, 1.7320508075688772};
    // The factor is rounded to float before use, so the length may miss 1 by a tiny amount. An
    // input such as (0, 0.5, 0) still gives exactly (0, 1, 0), which AxisBasis handles as a
    // coordinate axis.
    const double k = double(float(1 / std::sqrt(q)));
    return {x * k, y * k, z * k};
}

// Finds two directions u and v at right angles to the axis a. A general axis uses two cross
// products; an axis with a component of size 1 or more takes ready-made coordinate axes. For a =
// (0, 1, 0) the result is u = (1, 0, 0) and v = (0, 0, 1).
void AxisBasis(const Point3D& a, Point3D& u, Point3D& v) {
    auto cross = [](const Point3D& p, const Point3D& q) {
        return Point3D{p.y * q.z - p.z * q.y, p.z * q.x - p.x * q.z, p.x * q.y - p.y * q.x};
    };
    auto normalise = [](const Point3D& p) {
        const double l = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
        // A zero-length product cannot be divided by its length, so it becomes (1, 1, 1) rather
        // than NaN.
        return l == 0 ? Point3D{1, 1, 1} : Point3D{p.x / l, p.y / l, p.z / l};
    };
    if (std::fabs(a.x) < 1 && std::fabs(a.y) < 1 && std::fabs(a.z) < 1) {
        // The helper vector lies slightly off the y axis on purpose: an axis that rounding left
        // just short of (0, 1, 0) also comes here, and a helper exactly parallel to it would give
        // a zero product. u must be ready before v, which is built from it.
        u = normalise(cross(Point3D{0.0001, -1, 0.00001}, a));
        v = normalise(cross(u, a));
        return;
    }
    u = v = Point3D{};
    // These tests are not exclusive. If several components reach 1, the later one wins, so z goes
    // before y and y before x.
    if (std::fabs(a.x) >= 1) u = {0, 0, 1}, v = {0, 1, 0};
    if (std::fabs(a.y) >= 1) u = {1, 0, 0}, v = {0, 0, 1};
    if (std::fabs(a.z) >= 1) u = {1, 0, 0}, v = {0, 1, 0};
}

// Builds the view from angles in degrees. Setup calls it twice, for the current moment and for one
// host time step earlier.
ParticleCamera MakeParticleCamera(double xRotation, double yRotation, double zRotation, double lensAngle,
                                  double distance) {
    ParticleCamera c;
    RotationMatrixFromAngles(c.matrix, -xRotation, -yRotation, -zRotation);
    // The focal length is half a unit over the tangent of half the lens angle: 45 degrees gives
    // 0.5 / tan(22.5) = about 1.207. The small addend keeps a lens angle of 0 from dividing by
    // zero; it then gives about 50000.
    c.focal = 0.5 / std::tan(lensAngle * 0.017453294f * 0.5 + 0.00001);
    // At distance 1 the offset equals the focal length, so changing the lens angle moves the
    // camera with it.
    c.depthOffset = distance - 1 + c.focal;
    return c;
}

DuzavodaZezavFilter::DuzavodaZezavFilter() : KIVStylizeFilter(CatalogueRowOf(kDuzavodaFilterId), Traits()) {
    DescribeClassOnce();
    SetGroupFlag(kProducerGroupId);
    SetGroupFlag(kAnimationGroupId);
}

// The table is built on the first call and kept in a static, so the returned reference stays
// valid.
const EffectParamTable& DuzavodaZezavFilter::GetEffectTable() {
    static const EffectParamTable kTable =
        kivstylize::TableBuilder(CatalogueRowOf(kDuzavodaFilterId).effectName, false).Add(kOwnParams).Mix().Build();
    return kTable;
}

const int32_t* DuzavodaZezavFilter::GetCompactViewParamIds() {
    // Every row but the guides' group (the "Grid" popup stays).
    static const std::vector<int32_t> kIds = [] {
        std::vector<int32_t> ids;
        for (const ParamDecl& d : kOwnParams) {
            const int32_t id = d.row.id;
            // The range test drops whatever id lies between the first and the last guide row. A
            // new row that belongs in the compact view must therefore not get an id in that range.
            if (id == kGridGroupId || id == kGridGroupEndId || (id >= kHorizonOnId && id <= kAxisBoxOnId)) continue;
            ids.push_back(id);
        }
        ids.push_back(kMixWithOriginalId);
        // The list is passed on as a bare pointer without a length, so -1 marks its end. The
        // static vector keeps the pointer valid after the return.
        ids.push_back(-1);
        return ids;
    }();
    return kIds.data();
}

bool DuzavodaZezavFilter::DescribeParams(ParamDescriptionTable& table) {
    RainFilterNS::DescribeMotionBlurDefault(table);
    const bool result = KIVStylizeFilter::DescribeParams(table);
    // The sound-reactor group is described with the effect's descriptions;
    // the effect shows no rows of it.
    SupportsAudioReactor::DescribeParams(table, IsAfterEffectsHost());
    return result;
}

void DuzavodaZezavFilter::BuildControls() {
    KIVStylizeFilter::BuildControls();
    // The base class has to build the controls first, since the items are set on the popup it
    // makes.
    SetPopupItems(kMotionBlurId, RainFilterNS::MotionBlurItems());
}

void DuzavodaZezavFilter::AddHandles(EventExtra*, void* overlay) {
    if (!overlay) return;
    // The pointer is cast without a check of its type, so callers must pass a ContainerOverlay or
    // null.
    ContainerOverlay& c = *static_cast<ContainerOverlay*>(overlay);
    c.AddSliderHandle(kRadiusScaleId, 0xFFE62020u, 15.0f, -1, kFrameCentre);
    c.AddXYSliderHandle(-1, kRadiusXId, kRadiusYId, 0xFF2020E6u, -1000.0f, 0.0f, -1);
    c.AddSliderHandle(kRadiusZId, 0xFF20C020u, -15.0f, -1, kFrameCentre);
}

// Enables and disables rows to follow the popups and switches they depend on. An error from the
// base class is passed on before a row is touched.
int32_t DuzavodaZezavFilter::HandleUserChangedSupervisorParameter() {
    const int32_t result = KIVStylizeFilter::HandleUserChangedSupervisorParameter();
    if (result != 0) return result;
    // PrepareParamUpdate is tried only when the suite is not there yet. If it fails, the rows keep
    // their state and the call still reports success.
    if (!GetParamUtilsSuite() && PrepareParamUpdate() != 0) return 0;
    const int32_t o = GetPopup(kObjectId), map = GetPopup(kColorMapId), grid = GetPopup(kGridModeId);
    const bool custom = GetCheckbox(kUseCustomColorsId);
    // Textured and lens objects switch off every colour choice for the particles. The range test
    // relies on the lens kinds having consecutive values from kLensConvex to kLensBubble.
    const bool ownColours = !(o == kTexturedPolygon || o == kTexturedSquare || (o >= kLensConvex && o <= kLensBubble));
    const bool mapOn = ownColours && !custom;
    const bool G = grid != kGridOff;
    auto enable = [this](int32_t id, const char* name, bool on) { kivparticle::EnableRows(*this, &id, &name, 1, on); };
    enable(kUseCustomColorsId, "Use Custom Colors", ownColours);
    enable(kColorMapId, "Color Map", mapOn);
    enable(kBirthColorId, "Birth Color", mapOn && (map == kBirthDeath || map == kBirthOriginal));
    enable(kDeathColorId, "Death Color", mapOn && (map == kBirthDeath || map == kOriginalDeath));
    static const char* const kCustomNames[] = {"Custom Color 1", "Custom Color 2", "Custom Color 3", "Custom Color 4",
                                               "Custom Color 5"};
    for (int32_t i = 0; i < 5; ++i) enable(kCustomColor1Id + i, kCustomNames[i], ownColours && custom);
    enable(kGridGroupId, "Grid", G);
    enable(kHorizonOnId, "Horizon On", G);
    enable(kPositionOnId, "Position On", G);
    enable(kPathOnId, "Motion Path On", G);
    enable(kGridOnId, "Grid On", G);
    enable(kAxisBoxOnId, "Axis Box On", G);
    enable(kGridGroupEndId, "", G);
    // A row below a switch needs both the grid popup and its own switch on; turning the popup off
    // disables it whatever the switch says.
    const bool gridOn = G && GetCheckbox(kGridOnId);
    enable(kHorizonColorId, "Horizon Color", G && GetCheckbox(kHorizonOnId));
    enable(kPositionColorId, "Position Color", G && GetCheckbox(kPositionOnId));
    const bool path = G && GetCheckbox(kPathOnId);
    enable(kPathColorId, "Motion Path Color", path);
    enable(kPathFramesId, "Motion Path Frames", path);
    enable(kGridColorId, "Grid Color", gridOn);
    enable(kDivisionsId, "Divisions", gridOn);
    enable(kGridSizeId, "Grid Size", gridOn);
    // The axis choice is disabled in both floor modes, even with the grid on.
    enable(kViewAxisId, "View Axis", gridOn && grid != kGridFloor && grid != kGridFloorOnly);
    const bool bounce = GetPopup(kFloorInteractionId) == kFloorBounce;
    enable(kBounceAmountId, "Bounce Amount", bounce);
    enable(kBounceRandomId, "Bounce Random", bounce);
    enable(kBounceSpreadId, "Bounce Spread", bounce);
    const int32_t cue = GetPopup(kDepthCueId);
    enable(kDepthId, "Depth", cue != kCueNone);
    enable(kFogColorId, "Fog Color", cue == kCueFog);
    enable(kShutterAngleId, "Shutter Angle", GetPopup(kMotionBlurId) == RainFilterNS::kBlurOn);
    return 0;
}

// Fills p and guides for one frame. False means stopped or out of memory; true with drawn still
// false means there are no generations to render. The early returns with true may leave the frame
// duration and view size as they were initialised, which is why Render tests both before it draws
// the guides.
bool DuzavodaZezavFilter::Setup(KeyFrame& values, const XGWorld& source, XGWorld& output, DuzavodaZezavParams& p,
                                GuideSettings& guides, bool& drawn) {
    drawn = false;
    DuzavodaZezavSettings& st = p.settings;

    // Settings of the current time.
    FillOpacityCurve(st.opacityCurve, values.GetInt(kOpacityMapId));
    auto colour = [&](int32_t id) { return ColourOf(values.GetBits(uint32_t(id))); };
    guides.grid = values.GetInt(kGridModeId);
    guides.horizonOn = values.GetInt(kHorizonOnId) != 0;
    guides.positionOn = values.GetInt(kPositionOnId) != 0;
    guides.pathOn = values.GetInt(kPathOnId) != 0;
    guides.gridOn = values.GetInt(kGridOnId) != 0;
    guides.axisBoxOn = values.GetInt(kAxisBoxOnId) != 0;
    guides.viewAxis = values.GetInt(kViewAxisId);
    guides.horizonColor = colour(kHorizonColorId);
    guides.positionColor = colour(kPositionColorId);
    guides.pathColor = colour(kPathColorId);
    guides.gridColor = colour(kGridColorId);
    // Rounds halves upward, 2.5 to 3 and -2.5 to -2, and clamps first so that the conversion to
    // int cannot overflow.
    auto whole = [](float v) { return int32_t(std::clamp(std::floor(v + 0.5f), -1e6f, 1e6f)); };
    guides.pathFrames = whole(values.GetFloat(kPathFramesId));
    guides.divisions = whole(values.GetFloat(kDivisionsId));
    guides.gridSize = values.GetFloat(kGridSizeId);
    const float downsample = GetDownsampleX();
    guides.markerScale = downsample > 0 ? downsample : 1.0f;
    const int32_t motionBlur = values.GetInt(kMotionBlurId);
    st.renderParticles = values.GetInt(kRenderParticlesId);
    st.renderAnimation = values.GetInt(kRenderAnimationId);
    st.floorInteraction = values.GetInt(kFloorInteractionId);
    st.bounceAmount = values.GetFloat(kBounceAmountId) * 0.01f;
    st.bounceRandom = values.GetFloat(kBounceRandomId) * 0.01f;
    st.bounceSpread = values.GetFloat(kBounceSpreadId) * 0.01f;
    st.releaseDelay = values.GetFloat(kReleaseDelayId) * 0.01f;
    auto direction = [&](int32_t id) {
        return NormalisedDirection(values.GetFloat(uint32_t(id)), values.GetFloat(uint32_t(id + 1)),
                                   values.GetFloat(uint32_t(id + 2)));
    };
    st.gravity = direction(kGravityXId);
    st.light = direction(kLightXId);
    st.axisDirection = direction(kAxisDirectionXId);
    st.rotationSpread = direction(kRotXDistributionId);
    if (st.renderAnimation == kProjectedOnFloor) {
        // The light must point down onto the floor.
        if (st.light.y > -0.0001) st.light.y = -st.light.y;
        // Catches what the flip leaves too close to zero: y = 0.577 has already become -0.577 and
        // stays, while y = 0 is still 0 here and becomes -0.0001. Afterwards y is at least
        // slightly negative.
        if (st.light.y > -0.0001) st.light.y = -0.0001;
    }

    const int32_t W = source.GetWidth(), H = source.GetHeight();
    // Done before the early returns below, so the source is in the output even when no particle is
    // drawn.
    if (values.GetInt(kCompositeId) != 0) source.CopyTo(output);

    // Timing and shutter.
    const InData* in = GetInData();
    if (!in) return true;
    const int32_t t = in->currentTime, step = in->timeStep, scale = int32_t(in->timeScale);
    int32_t d = GetLocalTimeStep(true);
    if (d == 0 || scale == 0 || W == 0) return true;
    // Splits the time into the start of its frame and the part already passed: t = 250 with d =
    // 100 gives a start of 200 and a fraction of 0.5.
    const double frameStart = double(d) * std::trunc(double(t) / double(d));
    const double fraction = (double(t) - frameStart) / double(d);
    // From here on only the length of the frame matters; the split above still used the signed
    // step.
    d = std::abs(d);
    const bool hq = GetQuality() == 2;
    float shutter = 1.0f;
    bool blurred = false;
    if (motionBlur == RainFilterNS::kBlurOn) {
        // Turns degrees into a share of the frame, 180 into 0.5. The lower bound keeps an angle of
        // 0 from giving a shutter of exactly zero.
        shutter = std::max(values.GetFloat(kShutterAngleId) * 0.0027777778f, 9.999999747378752e-06f);
        blurred = true;
    }
    // No shutter angle reaches this shell: "Use Host Settings" reads a whole frame.
    const double samples = blurred && hq ? 16 : 0;
    // At high quality, when a frame lasts longer than the host's time step, one more generation is
    // added ahead of the frame start, numbered -1.
    const int32_t first = (d > step && hq) ? -1 : 0;
    const double fps = double(scale) / double(d);
    if (fps == 0 || !std::isfinite(fps)) return true;
    float L = float(double(values.GetFloat(kLongevityId)) * fps);
    // The two modes without particles cut the life to zero, so no generation from 0 upward is set
    // up.
    if (guides.grid == kGridProducerOnly || guides.grid == kGridFloorOnly) L = 0;
    // Written as a negated test so that NaN also becomes 0 before L sizes the list below.
    if (!(L >= 0)) L = 0;
    // A life beyond a million frames is cut there (over nine hours at 30
    // frames a second).
    L = std::min(L, 1.0e6f);
    const float P = float(double(values.GetFloat(kPrestartId)) * fps);
    // Prestart shifts the whole simulation in time. With a time scale of 3000 and d = 100 there
    // are 30 frames a second, so 0.2 seconds is 6 frames and time 0 is treated as time 600.
    const float shift = float(d) * P;
    auto toTime = [](double v) { return int32_t(std::clamp(std::trunc(v), -2.0e9, 2.0e9)); };
    const int32_t tNow = toTime(float(t) + shift);
    const int32_t shiftedStart = toTime(float(frameStart) + shift);

    p.timeNow = tNow, p.frameStart = shiftedStart, p.timeScale = scale, p.frameDuration = d;
    p.shutter = shutter, p.frameFraction = float(fraction);
    p.highQuality = hq;
    p.seed = int32_t(std::clamp(values.GetFloat(kSeedId) + 0.5f, -2e9f, 2e9f));
    p.firstGeneration = first;
    p.generationCount = L;
    // Relative to 30 frames a second: 1 at 30, 0.25 at 60 and 4 at 15.
    p.frameScaleSquared = (30 / fps) * (30 / fps);
    p.xRatio = downsample > 0 ? downsample : 1.0f;
    const float dy = GetDownsampleY();
    p.yRatio = dy > 0 ? dy : 1.0f;
    const kivparticle::LogicalScales s = kivparticle::ScalesOf(*this);
    p.sx = s.sx, p.sy = s.sy, p.invSx = s.invSx, p.invSy = s.invSy;
    p.axis = st.axisDirection;
    AxisBasis(st.axisDirection, p.axisU, p.axisV);

    // The view and the cameras.
    DuzavodaZezavView& v = p.view;
    v.width = float(W), v.height = float(H), v.halfWidth = float(W) * 0.5f, v.halfHeight = float(H) * 0.5f;
    v.diagonal = std::sqrt(float(W) * float(W) + float(H) * float(H));
    v.depth = values.GetFloat(kDepthId);
    v.depthCue = values.GetInt(kDepthCueId);
    v.fogColor = colour(kFogColorId);
    v.shutter = shutter;
    v.motionSamples = samples;
    kivparticle::ValuesAtTime at(*this, t, d);
    auto camera = [&](int32_t time) {
        return MakeParticleCamera(at.Fixed(kXRotationId, time), at.Fixed(kYRotationId, time),
                                  at.Fixed(kZRotationId, time), at.Fixed(kLensAngleId, time),
                                  at.Fixed(kDistanceId, time));
    };
    v.now = camera(tNow);
    // Goes back by the host's time step, not by d, which spaces the generations. The subtraction
    // is done in double and then clamped, so it cannot overflow.
    v.prev = camera(toTime(double(tNow) - step));

    // The generations.
    const double N = std::trunc(double(L) - first) + 1;
    // The list may hold one entry more than the loop fills: a life of 30 frames gives 31 entries
    // for generations 0 to 29. An entry that is not reached keeps its default values.
    if (!(N > 0) || !(float(first) < L)) return true;
    try {
        p.generations.assign(size_t(N), ParticleGeneration{});
    } catch (const std::bad_alloc&) {
        // The error is recorded before returning, so Render can report lack of memory instead of a
        // cancelled frame.
        SetError(kShellErrOutOfMemory);
        return false;
    }
    // Births before time zero are dropped; when generation -1 is in use the limit moves one frame
    // earlier.
    const double floorTime = first == 0 ? 0.0 : -double(d);
    for (int32_t i = first; float(i) < L; ++i) {
        // The host is asked on every sixteenth generation, so a long life can be interrupted
        // without a query each time.
        if ((i & 15) == 0 && HostWantsStop()) return false;
        ParticleGeneration& g = p.generations[size_t(i - first)];
        drawn = true;
        // Generation i is born i frames before the start of the shifted frame. With tNow = 250, d
        // = 100 and fraction 0.5, generation 0 is born at 200, generation 1 at 100 and generation
        // -1 at 300.
        const double U = std::trunc(double(tNow) - (double(i) + fraction) * d);
        if (U < floorTime || U > 2.0e9) continue;
        const int32_t u = int32_t(U);
        const double rate = at.Fixed(kBirthRateId, u) * 256;
        // A generation without births is left at its defaults, which also saves reading its other
        // values.
        if (rate == 0) continue;
        g.birthCount = float(rate);
        const double radiusScale = double(float(at.Fixed(kRadiusScaleId, u) * 0.01));
        // From here on values are read at the birth time u, so later keyframes do not change
        // particles already born. A radius of 2 at a scale of 50 percent becomes 1.
        g.radius = {at.Fixed(kRadiusXId, u) * radiusScale, at.Fixed(kRadiusYId, u) * radiusScale,
                    at.Fixed(kRadiusZId, u) * radiusScale};
        auto producer = [&](int32_t time) {
            return Point3D{at.Fixed(kProducerXId, time), at.Fixed(kProducerYId, time), at.Fixed(kProducerZId, time)};
        };
        g.producer = producer(u);
        g.animation = at.Popup(kAnimationId, u);
        g.object = at.Popup(kObjectId, u);
        g.extra = float(at.Fixed(kExtraId, u));
        g.gravity = float(at.Fixed(kGravityId, u) * 0.0016666666666666668);
        g.speed = float(at.Fixed(kVelocityId, u) * 0.02);
        // The sign is turned here and again for extraAnglePrev below; the two must stay alike to
        // be comparable.
        g.extraAngle = -float(at.Fixed(kExtraAngleId, u));
        g.maxOpacity = float(at.Fixed(kMaxOpacityId, u));
        g.birthColor = at.Colour(kBirthColorId, u);
        g.deathColor = at.Colour(kDeathColorId, u);
        g.colorMap = at.Popup(kColorMapId, u);
        g.birthSize = float(at.Fixed(kBirthSizeId, u));
        g.deathSize = float(at.Fixed(kDeathSizeId, u));
        g.sizeRandomness = float(at.Fixed(kSizeRandomizationId, u) * 0.01);
        g.floor = float(at.Fixed(kFloorId, u));
        g.useCustomColors = at.Checkbox(kUseCustomColorsId, u);
        for (int32_t k = 0; k < 5; ++k) g.customColors[k] = at.Colour(kCustomColor1Id + k, u);
        // The producer's place one and two frames before the birth goes along with the place at
        // birth, so its movement can be followed. Times are clamped by toTime.
        g.producerPrev = producer(toTime(double(u) - d));
        g.producerPrev2 = producer(toTime(double(u) - 2.0 * d));
        g.extraAnglePrev = -float(at.Fixed(kExtraAngleId, toTime(double(u) - d)));
        if (hq) g.speedPrev = float(at.Fixed(kVelocityId, toTime(double(u) - d)) * 0.02);
        // Cleared last, so a generation abandoned by one of the continue statements above keeps
        // the default flag.
        g.skip = false;
    }
    return true;
}

// Runs one frame: setup, particles, guides, mix. The host is asked between the stages, and a stop
// there returns the cancelled code, leaving the output partly finished.
int32_t DuzavodaZezavFilter::Render(EffectFrame& frame) {
    if (!frame.keyFrame) return 0;
    if (HostWantsStop()) return kShellErrCancelled;
    DuzavodaZezavParams p;
    GuideSettings guides;
    bool drawn = false;
    // A status set by the shell, such as lack of memory, takes precedence; without one the failure
    // counts as a cancelled frame.
    if (!Setup(*frame.keyFrame, frame.source, frame.output, p, guides, drawn)) return ShellStatus() != 0 ? ShellStatus() : kShellErrCancelled;
    if (drawn) {
        DuzavodaZezavRenderer renderer(frame.host, frame.source, frame.output, p);
        const bool done = renderer.Render();
        // Comes before the test of done, so the thread's lists are trimmed after a stopped render
        // too.
        kivparticle::TrimLists(kivparticle::ThreadLists<ParticleDrawRecord>());
        if (!done) return kShellErrCancelled;
    }
    if (HostWantsStop()) return kShellErrCancelled;
    // Does not depend on drawn, so the guides still appear when the particles are turned off. Zero
    // duration or width means Setup returned before timing and view were ready.
    if (p.frameDuration != 0 && p.view.width > 0) {
        kivparticle::ValuesAtTime at(*this, GetInData() ? GetInData()->currentTime : 0, p.frameDuration);
        // The guides get functions instead of fixed positions, so they can ask for the producer
        // and the floor at other times, as a motion path needs.
        auto producerAt = [&](int32_t time) {
            return Point3D{at.Fixed(kProducerXId, time), at.Fixed(kProducerYId, time), at.Fixed(kProducerZId, time)};
        };
        auto floorAt = [&](int32_t time) { return at.Fixed(kFloorId, time); };
        DrawDuzavodaZezavGuides(frame.output, guides, p.view, p.timeNow, p.frameDuration, p.frameFraction, producerAt,
                                floorAt);
    }
    if (HostWantsStop()) return kShellErrCancelled;
    // The mix row is a percentage, so 25 is passed as 0.25.
    kivparticle::MixParticleResult(frame.source, frame.output, nullptr, false,
                                   frame.Float(kMixWithOriginalId) * 0.01f);
    return 0;
}

KIV_REGISTER_EFFECT(DuzavodaZezavFilter, kDuzavodaFilterId);

}  // namespace DuzavodaZezavFilterNS
KIV_END_DEPTH
