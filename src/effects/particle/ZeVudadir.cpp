/*
 * Declares the effect's controls and turns one frame's settings into the record that the renderer
 * draws from. The declaration arrays and the table builder give the host its rows, and the
 * supervisor handler renames and enables them to suit the chosen system. At render time Render
 * calls Setup, which reads the parameters once per earlier frame, at that frame's birth time, and
 * then moves the filled record into a ZeVudadirRenderer that paints the output. Setup also decides
 * when there is nothing to draw, so a false result with status 0 is a normal end and not an error.
 */
#include "effects/particle/ZeVudadir.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "BackEnd/Blend/BlendOps.h"
#include "BackEnd/KeyFrames/KeyFrame.h"
#include "BackEnd/Maps/Float32Map.h"
#include "BackEnd/Maps/ProcessMap.h"
#include "XPlatform/Classes/AERecords.h"
#include "XPlatform/Classes/XGWorld.h"
#include "XPlatform/Toolbox/HostKinds.h"
#include "effects/particle/ParticleFrame.h"
#include "helpers/ParticleGeometry.h"
#include "helpers/SupportsAudioReactor.h"
#include "overlays/ContainerOverlay.h"
#include "shell/registry/EffectCatalogue.h"
#include "tracking/MaskPositionProvider.h"

KIV_BEGIN_DEPTH
namespace ZeVudadirFilterNS {

namespace {

using namespace kivparams;

// Changes its own copy and returns it, so a row can be adjusted inside an array initialiser, as
// kChooserOptions does.
ParamDecl WithCount(ParamDecl d, int32_t count) {
    d.row.count = count;
    return d;
}

ParamDecl DirectionRow() {
    ParamDecl d = Angle(kDirectionId, "Direction", 0);
    d.description = InitRangedSliderDescription(-35999, 35999, -360, 360, 0, kKindAngle, 0);
    return d;
}

// The popup entries are used by position: readers add 1 to the entry and compare it with fixed
// numbers, and a "(-" separator takes up a place too. An entry inserted in "Animation System" or
// "Influence Map" therefore shifts those after it and must be matched in the switches here and in
// the renderer.
const ParamDecl kOwnParams[] = {
    Slider(kRadiusXId, "Radius X", {0, 1024}, {0, 200}, 5, 2),
    Slider(kRadiusYId, "Radius Y", {0, 1024}, {0, 200}, 5, 2),
    Slider(kRadiusScaleId, "Radius Scale", {0, 1000}, {0, 1000}, 100, 1),
    Point(kProducerId, "Producer", 0.5f, 0.5f),
    DirectionRow(),
    Slider(kVelocityId, "Velocity", {-1024, 1024}, {-10, 10}, 1, 2),
    Slider(kBirthRateId, "Birth Rate", {0, 1024}, {0, 50}, 1, 2),
    Slider(kLongevityId, "Longevity (secs)", {0, 3000}, {0, 20}, 2, 2),
    Slider(kPrestartId, "Prestart (secs)", {-3000, 3000}, {-20, 20}, 0.5f, 2),
    Slider(kGravityId, "Gravity", {-1024, 1024}, {-10, 10}, 1, 2),
    Slider(kResistanceId, "Resistance", {0, 1024}, {0, 50}, 0, 3),
    Slider(kExtraId, "Extra", {-1024, 1024}, {-50, 50}, 1, 2),
    Popup(kSystemId, "Animation System",
          "Explosive|Fractal Explosive|Twirl|Twirly|Vortex|Fire|(-|Direction|Direction Normalized|Bidirectional|"
          "Bidirectional Normalized|(-|Jet|Jet Sideways",
          0),
    Slider(kInfluenceId, "Blob Influence", {0, 100}, {0, 100}, 100, 1),
    Slider(kDisplacementId, "Blob Displacement", {-10000, 10000}, {-300, 300}, 100, 1),
    Popup(kInfluenceMapId, "Influence Map", "Go out|Come in|Come in&out|Go out sharp|Constant", 2),
    Slider(kBirthSizeId, "Blob Birth Size", {0, 1024}, {0, 10}, 0.12f, 2),
    Slider(kDeathSizeId, "Blob Death Size", {0, 1024}, {0, 10}, 0.75f, 2),
    Slider(kGrowthRateId, "Growth Rate", {-1000, 1000}, {-200, 200}, 0, 2),
};

const ParamDecl kChooserOptions[] = {
    GroupStart(0x840014, "Apply PixelChooser"),
    WithCount(Checkbox(kBaseBlobHeightId, "Base Blob Height", "", true), 2),
    WithCount(Checkbox(kClipHeightId, "Clip Height", "", true), 2),
    WithCount(Checkbox(kModifyLightingId, "Modify Lighting", "", true), 2),
    WithCount(Checkbox(kModifyDisplacementId, "Modify Displacement", "", true), 2),
    GroupEnd(0x840015),
};

// The closing -1 marks the end. GetCompactViewParamIds hands out a bare pointer, so a reader has
// no other way to find the length.
const int32_t kCompactView[] = {
    kRadiusXId,   kRadiusYId,    kRadiusScaleId,  kProducerId,  kDirectionId,  kVelocityId,   kBirthRateId,
    kLongevityId, kPrestartId,   kGravityId,      kResistanceId, kExtraId,     kSystemId,     kInfluenceId,
    kDisplacementId, kInfluenceMapId, kBirthSizeId, kDeathSizeId, kGrowthRateId, 0x840001,     0x840002,
    0x840003,     0x840004,      0x840005,        0x840006,     0x840008,      0x840009,      0x84000A,
    0x84000B,     0x84000C,      0x84000D,        0x84000E,     0x84000F,      0x840010,      0x840011,
    0x840012,     kMixWithOriginalId, -1};

// The order of the names in the last string fixes the numbers GetTrackerParamId switches on: None
// is 0, PixelChooser 1, Light Position 2 and Producer 3.
kivstylize::StylizeTraits Traits() {
    kivstylize::StylizeTraits t = kivparticle::ParticleTraits(6, 0, "None|PixelChooser|Light Position|Producer");
    t.chooserOptions = 0;
    t.qualityFieldMode = true;
    return t;
}

// A hidden parameter's value: the key frame's, or its default.
int32_t Hidden(const EffectFrame& frame, int32_t id, int32_t fallback) {
    // The value is read only when the key frame has an entry for the id; without an entry, or
    // without a key frame, the fallback is used.
    return frame.keyFrame && frame.keyFrame->HasEntry(uint32_t(id)) ? frame.Int(id) : fallback;
}

}  // namespace

ZeVudadirFilter::ZeVudadirFilter() : KIVStylizeFilter(CatalogueRowOf(kZeVudadirFilterId), Traits()) {
    DescribeClassOnce();
}

const EffectParamTable& ZeVudadirFilter::GetEffectTable() {
    // Built on the first call and kept, so the returned reference stays valid. A local static is
    // initialised once even if several threads arrive together.
    static const EffectParamTable kTable = [] {
        kivparticle::LightRowDefaults d;
        d.elevation = 70, d.ambient = 10, d.diffuse = 100, d.specular = 100, d.spread = 0.02f, d.metallic = 50;
        d.onRow = true;
        auto light = kivparticle::LightRows(d);
        light[0].row.count = 2;
        kivstylize::TableBuilder b(CatalogueRowOf(kZeVudadirFilterId).effectName, false);
        b.Add(kOwnParams).Add(light.data(), light.size()).Mix().Add(kChooserOptions);
        // Hidden: the mask producers' group, the false-colour view and the
        // one-band switch.
        b.Describe(0x7A0118, ChoiceDescription(0, kKindGroupStart));
        b.Describe(kFromMasksId, InitPopupDescription(0, kKindPopup, 1));
        b.Describe(kMaskModeId, InitPopupDescription(0, kKindPopup, 1));
        b.Describe(kMaskPathId, ChoiceDescription(1, kKindPath));
        b.Describe(kMaskPhaseSwitchId, InitPopupDescription(1, kKindCheckbox, 1));
        b.Describe(kMaskPhaseId, InitSliderDescription(-360000.0f, 360000.0f, 0, kKindAngle, 0));
        b.Describe(kMaskTravelId, InitPopupDescription(0, kKindPopup, 1));
        b.Describe(0x7A011E, ChoiceDescription(0, kKindGroupEnd));
        b.Describe(kHeightViewId, InitPopupDescription(0, kKindCheckbox, 1));
        b.Describe(kOneBandId, InitPopupDescription(0, kKindCheckbox, 1));
        return b.Tracker().Chooser(kivrows::ChooserRows::kPlain).Build();
    }();
    return kTable;
}

const int32_t* ZeVudadirFilter::GetCompactViewParamIds() { return kCompactView; }

bool ZeVudadirFilter::DescribeParams(ParamDescriptionTable& table) {
    const bool result = KIVStylizeFilter::DescribeParams(table);
    // The sound-reactor group is described with the effect's descriptions;
    // the effect shows no rows of it and its render does not read it.
    SupportsAudioReactor::DescribeParams(table, IsAfterEffectsHost());
    return result;
}

// Turns a track's apply popup into the id of the point it drives. 0 means no target and is also
// the answer for a track out of range. The popup is found at kTrkApplyId + track, so those ids
// have to be consecutive.
int32_t ZeVudadirFilter::GetTrackerParamId(int32_t track) {
    if (track < 0 || track >= GetTrackerPointCount()) return 0;
    switch (GetPopup(kTrkApplyId + track)) {
        case 1: return kPCPoint1Id;
        case 2: return lightids::kPosition;
        case 3: return kProducerId;
        default: return 0;
    }
}

void ZeVudadirFilter::AddHandles(EventExtra*, void* overlay) {
    if (!overlay) return;
    // The pointer arrives untyped, so the cast holds only if the caller passes a ContainerOverlay.
    ContainerOverlay& c = *static_cast<ContainerOverlay*>(overlay);
    c.AddRotationHandle(kDirectionId, 0.0f, 0xFFE62020u, 0, kProducerId);
    c.AddSliderHandle(kRadiusScaleId, 0xFF20C020u, 15.0f, kProducerId, kFrameCentre);
    c.AddXYSliderHandle(-1, kRadiusXId, kRadiusYId, 0xFF2020E6u, -15.0f, 0.0f, kProducerId);
}

// The base class goes first and its error ends the call. If there is no parameter suite and an
// update cannot be prepared, the rows stay as they are and 0 is returned.
int32_t ZeVudadirFilter::HandleUserChangedSupervisorParameter() {
    const int32_t result = KIVStylizeFilter::HandleUserChangedSupervisorParameter();
    if (result != 0) return result;
    if (!GetParamUtilsSuite() && PrepareParamUpdate() != 0) return 0;
    // The three rows take the names of what they drive in the system.
    struct Names {
        const char* direction;
        const char* gravity;
        const char* extra;  // null: disabled
    };
    Names names{nullptr, nullptr, nullptr};
    // The popup counts from 0 and the system constants from 1, separators included: "Direction" is
    // entry 7 and is matched as 8.
    switch (GetPopup(kSystemId) + 1) {
        case kExplosive: names = {"Direction", "Gravity", nullptr}; break;
        case kFractalExplosive: names = {"Direction", "Gravity", "Turbulence"}; break;
        case kTwirl:
        case kTwirly: names = {"Twirl Amount", "Gravity", "Deceleration"}; break;
        case kVortex: names = {"Rotation Speed", "Vortex Width", "Deceleration"}; break;
        case kFire: names = {"Rotation Speed", "Rise", "Oscillation"}; break;
        case kDirection:
        case kDirectionNormalized:
        case kBidirectional:
        case kBidirectionalNormalized: names = {"Direction", "Gravity", "Nozzle Width"}; break;
        case kJet:
        case kJetSideways: names = {"Direction", "Gravity", "Turbulence"}; break;
        default: break;  // a separator changes nothing
    }
    if (names.direction) {
        // Extra is disabled first and enabled again only if the system has a name for it, so for
        // Explosive it stays disabled.
        DisableParam(kExtraId, false);
        SetParamEnabled(kDirectionId, names.direction, true, true);
        SetParamEnabled(kGravityId, names.gravity, true, true);
        if (names.extra) SetParamEnabled(kExtraId, names.extra, true, true);
    }
    // Paired by position with chooserNames, and the count 6 is passed by hand: a new row needs its
    // name in the same place and a new count.
    const int32_t chooser[] = {0x840014, kBaseBlobHeightId, kClipHeightId, kModifyLightingId, kModifyDisplacementId,
                               0x840015};
    const char* const chooserNames[] = {"Apply PixelChooser", "Base Blob Height", "Clip Height", "Modify Lighting",
                                        "Modify Displacement", ""};
    kivparticle::EnableRows(*this, chooser, chooserNames, 6, GetPopup(int32_t(kPCModeId)) != 0);
    kivparticle::UpdateLightRows(*this, GetCheckbox(lightids::kOn));
    return 0;
}

void ZeVudadirFilter::MixWithOriginal(const XGWorld& source, XGWorld& output) {
    // Percent to the blend's scale of 256: 50 becomes 0.5 and then 128. Zero and NaN skip the
    // blend and leave the output as it is.
    const float m = GetFloat(kMixWithOriginalId) * 0.01f;
    if (m != 0 && !std::isnan(m)) BlendIntoPremultiplied(source, output, m * 256.0f);
}

// Fills p in stages: time and scale, then light and matte, then one record per generation and
// producer. Besides mask errors, status also reports a failed allocation and a stop asked for by
// the host. p.chooserMatte points into matte, so matte must outlive every use of p.
bool ZeVudadirFilter::Setup(EffectFrame& frame, ZeVudadirRenderParams& p, std::unique_ptr<Float32Map>& matte,
                            int32_t& status) {
    status = 0;
    const InData* in = GetInData();
    if (!in) return false;
    // These factors are divided by further down, so zero or negative values are replaced by 1.
    const double dsx = GetDownsampleX() > 0 ? GetDownsampleX() : 1.0, dsy = GetDownsampleY() > 0 ? GetDownsampleY() : 1.0;
    const float pa = GetPixelAspectRatio() > 0 ? GetPixelAspectRatio() : 1.0f, ipa = 1.0f / pa;
    const float W = float(frame.source.GetWidth()), H = float(frame.source.GetHeight());
    // Output pixels per full-size square pixel across. W / xs and H / dsy thus give the picture's
    // size whatever the preview resolution: 960 square pixels at a downsample of 0.5 count as
    // 1920. Lengths based on diag keep their proportion in previews.
    const double xs = double(ipa) * dsx;
    const float diag = std::sqrt(float(H / dsy) * float(H / dsy) + float(W / xs) * float(W / xs));
    const bool hq = GetQuality() == 2;

    FrameTiming T;
    ComputeFrameTiming(T, ShutterInput{in->currentTime, in->timeStep, in->timeScale, 0}, GetLocalTimeStep(true));
    const double S = T.timeScale, a = T.duration, f = T.fraction;
    const double fps = a != 0 ? S / a : 0;
    // Longevity in frames: 2 seconds at 30 frames a second give 60. The negated test below turns
    // away NaN as well as negative values.
    const double L = double(frame.Float(kLongevityId)) * fps;
    if (!(L >= 0)) return false;
    // Prestart moves the clock in host ticks: with a = 100, S = 3000 and 0.5 seconds, fps is 30
    // and the shift is 100 * 15 = 1500. The limit below keeps the conversion to int32_t defined
    // and rejects NaN.
    const float shifted = std::trunc(float(T.currentTime) + float(a) * float(double(frame.Float(kPrestartId)) * fps));
    if (!(std::fabs(shifted) < 2e9f)) return false;
    const int32_t now = int32_t(shifted);

    ChannelProcessMap* map = GetChooserMixMap();
    // Without blobs a frame is still drawn if the matte can lay a base pool. A zero duration makes
    // fps, and so L, zero too.
    const bool noSimulation = L == 0 || now == 0 || a == 0;
    if (noSimulation && !(map && frame.Checkbox(kBaseBlobHeightId))) return false;

    p.highQuality = hq;
    p.scaleX = float(xs), p.scaleY = float(dsy);
    p.pixelAspect = pa, p.xDownsample = float(dsx), p.widthRatio = float(dsx);
    // Only currentTime carries the prestart shift. The renderer seeds its draws from frameStart,
    // so Prestart changes which generations exist and when their parameters are read, but not
    // their random numbers.
    p.currentTime = now, p.frameStart = T.frameStart, p.step = T.duration;
    p.fraction = float(f), p.shutter = float(T.shutter);
    p.frameUnit = fps != 0 ? float(30 / fps) : 1.0f;
    // A window beyond a million frames is cut there.
    p.longevity = float(std::min(L, 1.0e6));
    p.noSimulation = noSimulation;
    // A slider value of 100 stands for an eighth of the full-size width: with W = 1920 and xs = 1
    // it gives 1 * 960 * 0.25 = 240.
    p.displacement = float(double(frame.Float(kDisplacementId)) * 0.01 * (double(W) * 0.5 / xs * 0.25));
    p.light = EvaluateLightProperties(kivparticle::ReadLightBlock(frame), frame.output.GetWidth(),
                                      frame.output.GetHeight(), p.scaleX, p.scaleY, false, in->currentTime);
    p.heightView = Hidden(frame, kHeightViewId, 0) != 0;
    p.growthRate = frame.Float(kGrowthRateId);
    if (map) {
        matte = std::make_unique<Float32Map>(*map);
        // Blurred in place, with radii that follow the downsample factors so that a preview is as
        // soft as the full picture.
        matte->Blur(float(5 * dsx), float(5 * dsy), frame.host, *matte, 255, false);
        p.chooserMatte = matte.get();
        p.clipHeight = frame.Checkbox(kClipHeightId);
        p.modifyDisplacement = frame.Checkbox(kModifyDisplacementId);
        p.modifyLighting = frame.Checkbox(kModifyLightingId);
        p.baseBlobHeight = frame.Checkbox(kBaseBlobHeightId);
    }
    if (noSimulation) return true;

    // Producers: one at "Producer", or the points along the layer's masks.
    std::unique_ptr<AEMaskPositionProvider> masks;
    int32_t producers = 1;
    const int32_t maskMode = Hidden(frame, kMaskModeId, 0);
    if (Hidden(frame, kFromMasksId, 0) != 0) {
        masks = std::make_unique<AEMaskPositionProvider>(this, kMaskPhaseId, kMaskPhaseSwitchId, maskMode, kMaskPathId,
                                                         kMaskTravelId);
        if (GetStatus() != 0) {
            status = int32_t(GetStatus());
            return false;
        }
        const int32_t points = masks->GetPositionCount();
        // Mode 1 keeps a single producer however many points there are; otherwise each point gets
        // its own. No points means nothing to draw, with status still 0.
        producers = maskMode == 1 ? (points > 0 ? 1 : 0) : points;
        if (producers <= 0) return false;
    }
    p.producers = producers;

    const size_t frames = size_t(p.longevity);
    try {
        // The record of generation M and producer k lies at (M - 1) * producers + k; the renderer
        // relies on the same layout.
        p.generations.assign(frames * size_t(producers), ZeVudadirGeneration{});
    } catch (const std::bad_alloc&) {
        SetError(kShellErrOutOfMemory);
        status = kShellErrOutOfMemory;
        return false;
    }
    kivparticle::ValuesAtTime at(*this, T.currentTime, T.duration);
    PointVector points;
    // Gives producer k's place in output pixels at host time t. The parameter is a fraction of the
    // picture, while mask points are scaled by the downsample factors. The number of points can
    // differ at another time, so k is held to the last one.
    auto position = [&](int32_t k, int32_t t, float& x, float& y) {
        if (!masks) {
            double px = 0, py = 0;
            at.Point(kProducerId, t, px, py);
            x = float(px * W), y = float(py * H);
            return;
        }
        points.clear();
        masks->GetPositions(points, float(double(t) / S));
        const size_t i = std::min(size_t(k), points.empty() ? 0 : points.size() - 1);
        x = points.empty() ? 0 : float(points[i].x * dsx);
        y = points.empty() ? 0 : float(points[i].y * dsy);
    };
    const int32_t d = T.duration;
    // L = 60 runs M from 1 to 59 and L = 2.5 from 1 to 2; the second test keeps M inside the
    // allocated records when L was cut.
    for (int32_t M = 1; double(M) < L && size_t(M) <= frames; ++M) {
        if ((M & 15) == 0 && HostWantsStop()) {
            status = kShellErrCancelled;
            return false;
        }
        ZeVudadirGeneration* records = p.generations.data() + size_t(M - 1) * size_t(producers);
        // Birth lies M frames and the fraction f before now. A generation born at or before time 0
        // gets no values.
        const double born = std::trunc(double(now) - a * (M + f));
        if (!(born > 0) || born > 2e9) continue;
        const int32_t tau = int32_t(born);
        for (int32_t k = 0; k < producers; ++k) {
            ZeVudadirGeneration& q = records[k];
            q.birthCount = float(at.Fixed(kBirthRateId, tau) * 16);
            if (q.birthCount == 0) {
                records[0].skip = true;
                continue;
            }
            const float rs = float(at.Fixed(kRadiusScaleId, tau) * 0.01);
            // Radius 5 at scale 100 is 5 * 0.005 = 2.5 percent of the full-size diagonal, brought
            // to output pixels by the last factors.
            q.radiusX = float(at.Fixed(kRadiusXId, tau) * diag * 0.005 * rs * ipa * dsx);
            q.radiusY = float(at.Fixed(kRadiusYId, tau) * diag * 0.005 * rs * dsy);
            position(k, tau, q.x, q.y);
            if (GetStatus() != 0) {
                status = int32_t(GetStatus());
                return false;
            }
            ZeVudadirGeneration& first = records[0];
            // Values shared by the whole generation go into its first record, where the renderer
            // looks for them. The flags must be set before the jet test below.
            first.system = at.Popup(kSystemId, tau) + 1;
            first.systemFlags = AnimationSystemFlags(first.system);
            first.influenceMap = at.Popup(kInfluenceMapId, tau) + 1;
            q.extra = float(at.Fixed(kExtraId, tau));
            q.gravity = float(float(at.Fixed(kGravityId, tau) * diag * 0.00016666666666666666) * dsx);
            q.velocity = float(float(at.Fixed(kVelocityId, tau) * diag * 0.03333333333333333 * 0.25) * dsx);
            q.direction = -float(at.Angle(kDirectionId, tau));
            q.influence = float(at.Fixed(kInfluenceId, tau) * 0.01);
            q.birthSize = float(at.Fixed(kBirthSizeId, tau));
            q.deathSize = float(at.Fixed(kDeathSizeId, tau));
            q.resistance = float(at.Fixed(kResistanceId, tau) * 0.1);
            q.previousX = q.x, q.previousY = q.y, q.previous2X = q.x, q.previous2Y = q.y;
            const bool jet = (first.systemFlags & kSystemJet) != 0;
            // Earlier places are read only where they are used: a jet needs the producer's last
            // step, high quality spreads births along it, and a jet in high quality needs one step
            // more. Otherwise they equal the current place.
            if (jet || hq) position(k, tau - d, q.previousX, q.previousY);
            if (jet && hq) position(k, tau - 2 * d, q.previous2X, q.previous2Y);
            q.previousDirection = q.direction;
            if ((first.systemFlags & kSystemDirection) && hq) q.previousDirection = -float(at.Angle(kDirectionId, tau - d));
            first.skip = false;
        }
    }
    return true;
}

int32_t ZeVudadirFilter::Render(EffectFrame& frame) {
    if (!frame.keyFrame) return 0;
    ZeVudadirRenderParams p;
    // Declared before the renderer and so destroyed after it, since the moved record holds only a
    // bare pointer to the matte.
    std::unique_ptr<Float32Map> matte;
    int32_t status = 0;
    if (!Setup(frame, p, matte, status)) return status;
    ZeVudadirRenderer renderer(frame.host, frame.source, frame.output, std::move(p));
    if (!renderer.Render(Hidden(frame, kOneBandId, 0) != 0 ? 1 : 0)) return kShellErrCancelled;
    return 0;
}

KIV_REGISTER_EFFECT(ZeVudadirFilter, kZeVudadirFilterId);

}  // namespace ZeVudadirFilterNS
KIV_END_DEPTH
