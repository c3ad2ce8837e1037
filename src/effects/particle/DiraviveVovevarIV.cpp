/*
 * Draws particles whose look and motion are fixed by the settings in force when they were born.
 * For each rendered frame SetupCohorts walks back through the particles' lifetime one frame at a
 * time and records a cohort of key-framed values for each birth time. Render adds the scales, the
 * light, the quality and the seed, and passes the lot to the renderer. Nothing is carried over
 * from one frame to the next in this code: a frame's cohorts are worked out afresh from its time.
 * The remaining methods describe the parameter rows and enable those that the chosen object and
 * colour map use.
 */
#include "effects/particle/DiraviveVovevarIV.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "XPlatform/Classes/AERecords.h"
#include "XPlatform/Classes/XGWorld.h"
#include "XPlatform/Toolbox/HostKinds.h"
#include "effects/particle/ParticleBands.h"
#include "effects/particle/ParticleFrame.h"
#include "effects/particle/Rain.h"
#include "helpers/ParticleGeometry.h"
#include "helpers/SupportsAudioReactor.h"
#include "overlays/ContainerOverlay.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace KIVDiraviveVovevarIVFilterNS {

namespace {

using namespace kivparams;

// An item's place in the string is its stored value, and a separator uses up a place too, so items
// can't be moved or inserted without changing the constants compared with them.
constexpr const char* kSystemItems =
    "Explosive|Fractal Explosive|Twirl|Twirly|Vortex|Fire|(-|Directional|Directional Normalized|Bi-Directional|"
    "Bi-Directional Normalized|(-|Jet|Jet Sideways";
constexpr const char* kObjectItems =
    "Pixel|Antialiased Pixel|Star|(-|Drop|Shaded Sphere|Faded Sphere|Shaded-Faded Sphere|Bubble|(-|Motion Polygon|"
    "3D Polygon|3D Squares|Cuby|TetraHedrons|KI|Textured Poly|Textured Square|(-|Lens Convex|Lens Concave|Lens Fade|"
    "Lens Darken Fade|Lens Bubble|(-|Advanced Sphere|Advanced Lens";

// An angle from -35999 to 35999 degrees, shown over one turn either way.
ParamDecl DirectionRow() {
    ParamDecl d = Angle(kDirectionId, "Direction", 360);
    d.description = InitRangedSliderDescription(-35999, 35999, -360, 360, 360, kKindAngle, 0);
    return d;
}

// "Longevity" and "Prestart" are read once for the rendered frame, because they set the window of
// births itself. The other values here are read at each cohort's birth time, so changing a key
// frame leaves particles born earlier as they were.
const ParamDecl kOwnParams[] = {
    GroupStart(kProducerGroupId, "Producer"),
    Point(kPositionId, "Position", 0.5f, 0.5f),
    Slider(kRadiusXId, "Radius X", {0, 1024}, {0, 200}, 3, 1),
    Slider(kRadiusYId, "Radius Y", {0, 1024}, {0, 200}, 3, 1),
    Slider(kRadiusScaleId, "Radius Scale", {0, 1000}, {0, 1000}, 100, 1),
    GroupEnd(0x7B0073),
    GroupStart(0x7B0060, "Animation"),
    Popup(kSystemId, "Animation System", kSystemItems, kExplosive),
    Slider(kBirthRateId, "Birth Rate", {0, 1024}, {0, 200}, 4, 3),
    Slider(kLongevityId, "Longevity (secs)", {0, 3000}, {0, 10}, 2, 2, kRowStatic),
    Slider(kPrestartId, "Prestart (secs)", {-3000, 3000}, {-20, 20}, 0.2f, 2, kRowStatic),
    Slider(kVelocityId, "Velocity", {-1024, 1024}, {-5, 5}, 1, 3),
    Slider(kGravityId, "Gravity", {-1024, 1024}, {-5, 5}, 1, 3),
    Slider(kAirResistanceId, "Air Resistance", {-1024, 1024}, {-5, 5}, 0, 2),
    DirectionRow(),
    Slider(kExtraId, "Extra", {-1024, 1024}, {-100, 100}, 1, 3),
    GroupEnd(0x7B0061),
    GroupStart(0x7B0089, "Particle Properties"),
    Popup(kObjectId, "Particle Objects", kObjectItems, kAntialiasedPixel),
    Popup(kOpacityShapeId, "Opacity Shape", "Flat|Fade In|Fade In Sharper|Fade Out|Fade Out Softer", 0),
    Popup(kLightStyleId, "Light Style", "None|Lighten|Darken|Standard", 3),
    Slider(kLightIntensityId, "Light Intensity", {0, 100}, {0, 100}, 75, 2),
    Slider(kBirthSizeId, "Birth Size", {0, 1024}, {0, 10}, 0.0625f, 2),
    Slider(kDeathSizeId, "Death Size", {0, 1024}, {0, 10}, 1, 2),
    Slider(kSizeRandomizationId, "Size Randomization", {0, 100}, {0, 100}, 25, 1),
    Popup(kColorMapId, "Color Map", "Birth to Death|Original to Death|Birth to Original|Original to Original", 0),
    Colour(kBirthColorId, "Birth Color", 0xFFF0F000u),
    Colour(kDeathColorId, "Death Color", 0xFFC80000u),
    Popup(kOpacityMapId, "Opacity Map", "Fade Out|Fade In|Fade In-Out|Fade Out-In|Oscillate|Fade Out Fast|Constant", 0),
    Slider(kMaxOpacityId, "Max Opacity", {0, 1}, {0, 1}, 0.75f, 1),
    GroupEnd(0x7B008B),
};

// Lists the group starts and ends along with the rows between them; -1 closes the list.
const int32_t kCompactView[] = {
    kProducerGroupId, kPositionId,    kRadiusXId,       kRadiusYId,        kRadiusScaleId,   0x7B0073,
    0x7B0060,         kSystemId,      kBirthRateId,     kLongevityId,      kPrestartId,      kVelocityId,
    kGravityId,       kAirResistanceId, kDirectionId,   kExtraId,          0x7B0061,         0x7B0089,
    kObjectId,        kOpacityShapeId, kLightStyleId,   kLightIntensityId, kBirthSizeId,     kDeathSizeId,
    kSizeRandomizationId, kColorMapId, kBirthColorId,   kDeathColorId,     kOpacityMapId,    kMaxOpacityId,
    0x7B008B,         kMotionBlurId,  kShutterAngleId,  kSeedId,           kMixWithOriginalId, -1};

// The light block's values: the table shows none of its rows, so they keep
// the defaults the effect describes.
LightBlockValues LightDefaults() {
    LightBlockValues v;
    v.elevation = 45, v.ambient = 20, v.diffuse = 100, v.specular = 40, v.specularSpread = 0.02f, v.metallic = 25;
    return v;
}
// Repeats the six numbers of LightDefaults: these go into the described table, those into the
// render. Change both together, or the described defaults no longer match the light that is drawn.
kivparticle::LightRowDefaults LightRowValues() {
    kivparticle::LightRowDefaults d;
    d.elevation = 45, d.ambient = 20, d.diffuse = 100, d.specular = 40, d.spread = 0.02f, d.metallic = 25;
    d.onRow = true;
    return d;
}

// The tracker offers "Position" as its single target, which has to stay in step with
// trackedPointId.
kivstylize::StylizeTraits Traits() {
    kivstylize::StylizeTraits t;
    t.shape = kivstylize::Shape::kTrackerOnly;
    t.outFlags = 0x80006;
    t.outFlags2 = 0x1000;
    t.trackerItems = "None|Position";
    t.trackedPointId = kPositionId;
    t.geometrics = false;
    t.qualityFieldMode = true;
    t.premultipliedMix = true;
    return t;
}

}  // namespace

DiraviveVovevarIVFilter::DiraviveVovevarIVFilter() : KIVStylizeFilter(CatalogueRowOf(kDiraviveFilterId), Traits()) {
    DescribeClassOnce();
}

const EffectParamTable& DiraviveVovevarIVFilter::GetEffectTable() {
    // Built on the first call and kept for the life of the program, so nothing in it can depend on
    // one instance or frame.
    static const EffectParamTable kTable = [] {
        const ParamDecl tail[] = {RainFilterNS::MotionBlurRow(),
                                  Slider(kShutterAngleId, "Shutter Angle", {0, 360}, {0, 360}, 180, 1),
                                  Slider(kSeedId, "Random Seed", {0, 32000}, {0, 32000}, 0, 1)};
        kivstylize::TableBuilder b(CatalogueRowOf(kDiraviveFilterId).effectName, false);
        b.Add(kOwnParams).Add(tail).Mix();
        // The light block is described, without rows: its values stay at
        // these defaults.
        for (const ParamDecl& d : kivparticle::LightRows(LightRowValues())) {
            b.Describe(uint32_t(d.row.id), d.description);
            // A row with a second value has it described under the next id.
            if (d.hasSecond) b.Describe(uint32_t(d.row.id + 1), d.second);
        }
        return b.Tracker().Build();
    }();
    return kTable;
}

const int32_t* DiraviveVovevarIVFilter::GetCompactViewParamIds() { return kCompactView; }

bool DiraviveVovevarIVFilter::DescribeParams(ParamDescriptionTable& table) {
    RainFilterNS::DescribeMotionBlurDefault(table);
    const bool result = KIVStylizeFilter::DescribeParams(table);
    // The sound-reactor group is described with the effect's descriptions;
    // the effect shows no rows of it.
    SupportsAudioReactor::DescribeParams(table, IsAfterEffectsHost());
    return result;
}

void DiraviveVovevarIVFilter::BuildControls() {
    KIVStylizeFilter::BuildControls();
    SetPopupItems(kMotionBlurId, RainFilterNS::MotionBlurItems());
}

void DiraviveVovevarIVFilter::AddHandles(EventExtra*, void* overlay) {
    if (!overlay) return;
    ContainerOverlay& c = *static_cast<ContainerOverlay*>(overlay);
    c.AddSliderHandle(kRadiusScaleId, 0xFF20C020u, 15.0f, kPositionId, kFrameCentre);
    c.AddXYSliderHandle(-1, kRadiusXId, kRadiusYId, 0xFF2020E6u, -15.0f, 0.0f, kPositionId);
}

// Recomputes the state of seven rows from the chosen object, colour map and light style. The three
// arrays run in parallel and the loop's 7 is their length, so a new row needs an entry in each and
// a new count.
int32_t DiraviveVovevarIVFilter::HandleUserChangedSupervisorParameter() {
    const int32_t result = KIVStylizeFilter::HandleUserChangedSupervisorParameter();
    if (result != 0) return result;
    if (!GetParamUtilsSuite() && PrepareParamUpdate() != 0) return 0;
    const int32_t o = GetPopup(kObjectId), c = GetPopup(kColorMapId), s = GetPopup(kLightStyleId);
    const bool advanced = o == kAdvancedSphere || o == kAdvancedLens;
    // Textured and lens objects are left out, so their birth and death colours are disabled
    // whatever the colour map. The range test relies on the lens constants from kLensConvex to
    // kLensBubble being consecutive.
    const bool ownColours = !(o == kTexturedPoly || o == kTexturedSquare || (o >= kLensConvex && o <= kLensBubble) ||
                              o == kAdvancedLens);
    const bool pixels = o == kPixel || o == kAntialiasedPixel;
    const int32_t ids[] = {kOpacityShapeId, kLightStyleId,   kLightIntensityId, kMotionBlurId,
                           kShutterAngleId, kBirthColorId,   kDeathColorId};
    const char* const names[] = {"Opacity Shape", "Light Style", "Light Intensity", "Motion Blur",
                                 "Shutter Angle", "Birth Color", "Death Color"};
    // The shutter angle needs both a pixel object and motion blur set to on. A colour is enabled
    // only when the colour map uses that end: "Birth to Original" needs the birth colour alone.
    const bool on[] = {advanced,
                       advanced,
                       advanced && s != 0,
                       pixels,
                       pixels && GetPopup(kMotionBlurId) == RainFilterNS::kBlurOn,
                       (c == kBirthToDeath || c == kBirthToOriginal) && ownColours,
                       (c == kBirthToDeath || c == kOriginalToDeath) && ownColours};
    for (int32_t i = 0; i < 7; ++i) kivparticle::EnableRows(*this, ids + i, names + i, 1, on[i]);
    return 0;
}

// Returns false only when the host asks for a stop or memory runs out. With nothing to draw, such
// as a zero longevity or frame duration, it returns true and leaves cohortCount at 0, so the
// caller has to check both.
bool DiraviveVovevarIVFilter::SetupCohorts(KeyFrame& values, const XGWorld& output, DiraviveVovevarIVParams& p) {
    p.cohorts.clear();
    p.cohortCount = 0;
    const InData* in = GetInData();
    if (!in) return true;
    FrameTiming T;
    ComputeFrameTiming(T, ShutterInput{in->currentTime, in->timeStep, in->timeScale, 0}, GetLocalTimeStep(true));
    const int32_t d = T.duration, scale = T.timeScale;

    // The shutter is a fraction of a frame: an angle of 180 gives 0.5, and no blur counts as a
    // full frame.
    switch (values.GetInt(kMotionBlurId)) {
        case RainFilterNS::kBlurOff: p.shutter = 1.0f; break;
        case RainFilterNS::kBlurHost: p.shutter = float(T.shutter); break;
        default: p.shutter = values.GetFloat(kShutterAngleId) * 0.0027777778f; break;
    }
    // With blur chosen, an angle of 0 would make the shutter zero; this keeps it just above.
    if (values.GetInt(kMotionBlurId) != RainFilterNS::kBlurOff) p.shutter = std::max(p.shutter, 9.999999747378752e-06f);
    if (!std::isfinite(p.shutter)) p.shutter = 1.0f;

    const float L = values.GetFloat(kLongevityId);
    if (!(L != 0) || d == 0 || scale == 0) return true;
    // Time units per second over units per frame: a scale of 3000 with a duration of 100 gives 30
    // frames a second.
    const float fps = float(scale) / float(d);
    if (!(fps > 0) || !std::isfinite(fps)) return true;
    // The prestart in time units. 0.2 seconds at a scale of 3000 and a duration of 100 is 600
    // units, or six frames, by which the clock is moved ahead so that the first frames already
    // show particles.
    const double P = double(d) * double(values.GetFloat(kPrestartId)) * double(fps);
    const double shifted = std::trunc(double(T.currentTime) + P);
    // Keeps the cast to int32_t in range; written this way round, the test also turns away a NaN.
    if (!(std::fabs(shifted) < 2.0e9)) return true;
    p.shiftedTime = int32_t(shifted);
    // Births must fall after time zero, so at a shifted time of zero there can be none.
    if (p.shiftedTime == 0) return true;
    p.shiftedFrameStart = int32_t(std::clamp(std::trunc(double(T.frameStart) + P), -2.0e9, 2.0e9));
    p.timeScale = scale;
    p.frameFraction = float(T.fraction);
    p.frameDuration = d;

    const float W = float(output.GetWidth()), H = float(output.GetHeight());
    // Radii, gravity and velocity are scaled by the frame's diagonal, so the effect keeps its
    // proportions when the output size changes.
    const float diag = std::sqrt(H * H + W * W);
    p.frames = L * fps;
    if (!(p.frames >= 0)) return true;
    // A window beyond a million frames is cut there (over nine hours at 30
    // frames a second).
    const float frames = std::min(p.frames, 1.0e6f);
    p.frames = frames;
    try {
        // One slot per frame of age. Two seconds at 30 frames a second make 60 frames and 61
        // slots, of which the loop visits 59; cohortCount, not the size of the vector, tells how
        // many are in use.
        p.cohorts.assign(size_t(frames) + 1, ParticleCohort{});
    } catch (const std::bad_alloc&) {
        SetError(kShellErrOutOfMemory);
        return false;
    }

    kivparticle::ValuesAtTime at(*this, T.currentTime, d);
    for (int32_t i = 1; float(i) < frames; ++i) {
        if ((i & 15) == 0 && HostWantsStop()) return false;
        // Slot i - 1 belongs to the births i frames back, so a cohort's place gives its age. That
        // is why cohorts without particles are counted and marked empty instead of being left out.
        ParticleCohort& c = p.cohorts[size_t(i - 1)];
        ++p.cohortCount;
        // Stays set through the early exits below and is cleared only after the last value has
        // been read.
        c.empty = true;
        // With a shifted time of 1000, a duration of 100 and no frame fraction, i = 3 is born at
        // 700. Births at or before zero leave the cohort empty.
        const double born = std::trunc(double(p.shiftedTime) - (double(i) + p.frameFraction) * d);
        if (!(born > 0) || born > 2.0e9) continue;
        const int32_t tb = int32_t(born);
        const double rate = at.Fixed(kBirthRateId, tb);
        // Without births the other values aren't needed, which saves reading them all at this
        // time.
        if (rate == 0) continue;
        c.rate = float(rate * 256);
        const float radiusScale = float(at.Fixed(kRadiusScaleId, tb)) * 0.01f;
        // A radius of 200 at full scale equals the diagonal. On a 1000 x 750 output, whose
        // diagonal is 1250, the default 3 comes to 18.75 pixels.
        c.radiusX = float(at.Fixed(kRadiusXId, tb)) * diag * 0.005f * radiusScale;
        c.radiusY = float(at.Fixed(kRadiusYId, tb)) * diag * 0.005f * radiusScale;
        double px = 0, py = 0;
        at.Point(kPositionId, tb, px, py);
        // The point is a fraction of the frame and becomes output pixels here.
        c.emitterX = px * W, c.emitterY = py * H;
        c.system = at.Popup(kSystemId, tb);
        c.object = at.Popup(kObjectId, tb);
        c.extra = float(at.Fixed(kExtraId, tb));
        c.gravity = float(at.Fixed(kGravityId, tb)) * diag * 0.0005f;
        // On a diagonal of 1250 a velocity of 1 becomes about 20.8.
        c.velocity = float(at.Fixed(kVelocityId, tb)) * diag * 0.033333335f * 0.5f;
        c.direction = -float(at.Angle(kDirectionId, tb));
        c.maxOpacity = float(at.Fixed(kMaxOpacityId, tb));
        c.birthColor = at.Colour(kBirthColorId, tb);
        c.deathColor = at.Colour(kDeathColorId, tb);
        c.opacityMap = at.Popup(kOpacityMapId, tb);
        c.colorMap = at.Popup(kColorMapId, tb);
        c.birthSize = float(at.Fixed(kBirthSizeId, tb));
        c.deathSize = float(at.Fixed(kDeathSizeId, tb));
        c.sizeRandomization = float(at.Fixed(kSizeRandomizationId, tb)) * 0.01f;
        c.airResistance = float(at.Fixed(kAirResistanceId, tb)) * 0.25f;
        c.opacityShape = at.Popup(kOpacityShapeId, tb);
        c.lightStyle = at.Popup(kLightStyleId, tb);
        c.lightIntensity = float(at.Fixed(kLightIntensityId, tb)) * 0.01f;
        // The position one and two frames before the birth. Unlike emitterX and emitterY, these
        // aren't multiplied by the frame's size, so the two can't be compared directly.
        at.Point(kPositionId, tb - d, c.previousX, c.previousY);
        at.Point(kPositionId, tb - 2 * d, c.previousX2, c.previousY2);
        // Negated like c.direction, so that the two angles can be compared.
        c.previousDirection = -float(at.Angle(kDirectionId, tb - d));
        c.empty = false;
    }
    return true;
}

int32_t DiraviveVovevarIVFilter::Render(EffectFrame& frame) {
    if (!frame.keyFrame) return 0;
    DiraviveVovevarIVParams p;
    const kivparticle::LogicalScales s = kivparticle::ScalesOf(*this);
    p.sx = s.sx, p.sy = s.sy, p.invSx = s.invSx, p.invSy = s.invSy;
    // A ratio that isn't positive is replaced by 1, which means full resolution.
    p.xRatio = GetDownsampleX() > 0 ? GetDownsampleX() : 1.0f;
    p.yRatio = GetDownsampleY() > 0 ? GetDownsampleY() : 1.0f;
    // An error recorded during the setup, such as running out of memory, takes precedence;
    // otherwise a failure means that the host asked to stop.
    if (!SetupCohorts(*frame.keyFrame, frame.output, p)) return ShellStatus() != 0 ? ShellStatus() : kShellErrCancelled;
    if (HostWantsStop()) return kShellErrCancelled;
    // Without cohorts the renderer isn't run, and this still counts as success.
    if (p.cohortCount <= 0) return 0;
    const InData* in = GetInData();
    p.light = EvaluateLightProperties(LightDefaults(), frame.output.GetWidth(), frame.output.GetHeight(), s.sx, s.sy,
                                      false, in ? in->currentTime : 0);
    p.highQuality = GetQuality() == 2;
    // Adding 0.5 before the truncation rounds the seed to the nearest whole number, so 6.9999
    // gives 7; the clamp keeps the cast in range.
    p.seed = int32_t(std::clamp(frame.Float(kSeedId) + 0.5f, -2e9f, 2e9f));
    DiraviveVovevarIVRenderer renderer(frame.host, frame.source, frame.output, p);
    const bool done = renderer.Render();
    // Runs before the result is checked, so the per-thread lists are trimmed after a cancelled
    // render too.
    kivparticle::TrimLists(kivparticle::ThreadLists<ParticleDrawRecord>());
    if (!done) return kShellErrCancelled;
    return 0;
}

KIV_REGISTER_EFFECT(DiraviveVovevarIVFilter, kDiraviveFilterId);

}  // namespace KIVDiraviveVovevarIVFilterNS
KIV_END_DEPTH
