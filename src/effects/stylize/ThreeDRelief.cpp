/*
 * Renders a lit relief from one channel of a layer and declares the effect's parameters and
 * controls. ThreeDReliefFilter builds a ThreeDReliefRenderer per frame, whose constructor turns
 * the parameters into ready-to-use numbers. Render then makes the height map, blurs it and runs
 * the shading bands, in which ShadeRow writes colour plus height and FinishRow turns that height
 * into the final alpha. Softening must wait until all rows are done, since it reads neighbouring
 * rows. The bands share the map, the row plan and the stop flag; each row is written by one band.
 */
#include "effects/stylize/ThreeDRelief.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "BackEnd/Blur/Convolution.h"
#include "BackEnd/KeyFrames/KeyFrame.h"
#include "BackEnd/Maps/Float32Map.h"
#include "BackEnd/Maps/ProcessMap.h"
#include "XPlatform/Classes/PixWorld.h"
#include "XPlatform/Toolbox/LException.h"
#include "effects/color/ColorEffectSupport.h"
#include "effects/distort/DistortFrame.h"
#include "effects/stylize/StylizeSupport.h"
#include "helpers/PixelColorHelpers.h"
#include "overlays/ContainerOverlay.h"
#include "params/FrameworkIds.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace ThreeDReliefFilterNS {

namespace {

using namespace kivparams;

constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPi = 6.28318530717959f;
// Turns radians into fractions of a full turn, the unit in which ReadSpot and Sample compare
// directions.
constexpr float kInvTwoPi = 0.159154943f;

// The order must follow the Focus enum and kPowers in ReadSpot, because the popup's index is used
// directly for both.
const char* const kFocusItems = "Hard Edge|Broad|Normal|Narrow|Laser|Manual";

// Popup entries are stored by index: Blur Type must keep the order of BlurType, and Height From
// the order of the rows in kCodes. The constructor and ReadSpot repeat several defaults for a
// missing key frame, so a default changed here has to be changed there too.
const ParamDecl kOwnParams[] = {
    Slider(kBevelWidthId, "Bevel Width", {0, 1000}, {0, 100}, 5.0f, 2),
    Popup(kBlurTypeId, "Blur Type", "Box|Box Smooth|Pyramid|Pyramid Smooth|None", kBoxSmooth),
    Popup(kHeightFromId, "Height From", "Alpha|Luminance|Red|Green|Blue", 1),
    Checkbox(kAlphaPremultiplyId, "Alpha Premultiply", "", false),
    Slider(kScaleHeightId, "Scale Height", {-1000, 1000}, {0, 500}, 50.0f, 1),
    kivdistort::Point(kSpotAId, "Spotlight A", 0.75f, 0.25f),
    Colour(kSpotAColorId, "Spotlight A Color", 0xFF000000u),
    Slider(kSpotAIntensityId, "Spotlight A Intensity", {0, 2000}, {0, 300}, 100.0f, 1),
    Popup(kSpotAFocusId, "Spotlight A Focus", kFocusItems, kNormal),
    Slider(kSpotAManualFocusId, "Spotlight A Manual Focus", {1, 500}, {1, 500}, 100.0f, 1),
    Slider(kSpotASizeId, "Spotlight A Size", {0, 1000}, {0, 200}, 10.0f, 1),
    kivdistort::Point(kSpotBId, "Spotlight B", 0.25f, 0.75f),
    Colour(kSpotBColorId, "Spotlight B Color", 0xFF000000u),
    Slider(kSpotBIntensityId, "Spotlight B Intensity", {0, 2000}, {0, 300}, 100.0f, 1),
    Popup(kSpotBFocusId, "Spotlight B Focus", kFocusItems, kNormal),
    Slider(kSpotBManualFocusId, "Spotlight B Manual Focus", {1, 500}, {1, 500}, 100.0f, 1),
    Slider(kSpotBSizeId, "Spotlight B Size", {0, 1000}, {0, 200}, 10.0f, 1),
    Colour(kTopColorId, "Top Color", 0xFFFFFFFFu),
    Colour(kLeftColorId, "Left Color", 0xFF000000u),
    Colour(kFrontColorId, "Front Color", 0xFF606060u),
    Colour(kRightColorId, "Right Color", 0xFF004C7Fu),
    Colour(kBottomColorId, "Bottom Color", 0xFF000000u),
    Slider(kReflectionsId, "Reflections", {0, 1000}, {0, 400}, 100.0f, 1),
    Slider(kAddOriginalId, "Add Original", {0, 1000}, {0, 300}, 0.0f, 1),
    kivdistort::SliderVariant(kCutoffBelowId, "Cutoff Below", {0, 100}, {0, 100}, 1.0f, 1),
    Popup(kSoftenAlphaId, "Soften Alpha", "Off|One Pass|Two Pass", 1),
    Popup(kivstylize::kApplyModeId, "Apply Mode", kivcolor::kApplyModeItems, 0),
    Slider(kivstylize::kApplyMixId, "Apply Mix", {0, 100}, {0, 100}, 100.0f, 1),
};

// The items follow ChooserUse from kScaleHeight to kBlend; kNoChooser has no item, as the renderer
// sets it itself when there is no map.
const ParamDecl kAfterMix[] = {
    Popup(kApplyChooserId, "Apply PixelChooser", "Scale Height|Height|Spotlights|Blend", kScaleHeight),
};

// Handed out as a bare pointer, so the closing -1 is what marks the end. The spotlight parameters
// and Apply PixelChooser are left out of this view.
const int32_t kCompactView[] = {kBevelWidthId,  kBlurTypeId,     kHeightFromId,  kAlphaPremultiplyId,
                                kScaleHeightId, kTopColorId,     kLeftColorId,   kFrontColorId,
                                kRightColorId,  kBottomColorId,  kReflectionsId, kAddOriginalId,
                                kCutoffBelowId, kSoftenAlphaId,  kivstylize::kApplyModeId,
                                kivstylize::kApplyMixId, kMixWithOriginalId, -1};

// The positions in trackerItems are the case numbers in GetTrackerParamId; a new or moved item
// needs the same change there.
kivstylize::StylizeTraits Traits() {
    kivstylize::StylizeTraits t;
    t.compare = true;
    t.clearsOutput = false;
    t.qualityFieldMode = true;
    t.premultipliedMix = true;
    t.trackerItems = "None|PixelChooser|Spotlight A|Spotlight B";
    return t;
}

// Float map codes by "Height From" (straight, premultiplied).
constexpr int32_t kCodes[5][2] = {{kFloatMapAlpha, kFloatMapAlpha},
                                  {kFloatMapLuma, kFloatMapPremulLuma},
                                  {kFloatMapRed, kFloatMapPremulRed},
                                  {kFloatMapGreen, kFloatMapPremulGreen},
                                  {kFloatMapBlue, kFloatMapPremulBlue}};

}  // namespace

// -0.25 gives 0.75. A negative whole number gives 1 rather than 0, so the upper end is included;
// comparisons made the short way round the circle treat both ends as the same direction.
float WrapUnit(float v) { return v >= 0 ? std::fmod(v, 1.0f) : 1.0f - std::fmod(-v, 1.0f); }

float SlopeAngle(float s) {
    if (s > 1.4f) return kPi * 0.5f - 0.89376f / (s + 0.000001f);
    return 1.06839f * s - 0.28239f * s * s;
}

ThreeDReliefRenderer::ThreeDReliefRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* destination,
                                           ChannelProcessMap* map)
    : BaseKIVDistortionRenderer(host, keyFrame, source, destination, map) {
    const float w = float(fDestWidth), h = float(fDestHeight);
    // Full-size pixels per rendered pixel, so at half resolution fSx is 2. Distances and slopes
    // are worked out in full-size units to keep the look the same at reduced resolution.
    fSx = 1.0f / kivstylize::WorldScaleX(host);
    fSy = 1.0f / kivstylize::WorldScaleY(host);
    fInvSx = 1.0f / fSx;
    fInvSy = 1.0f / fSy;
    // Scales bevel and height with the frame's size: 720 x 486 pixels give a = 1, and four times
    // as many pixels give 2.
    const float a = std::sqrt(w * h * 2.857796e-6f);
    fBevel = Param(kBevelWidthId) * a;
    fHeightFrom = keyFrame ? keyFrame->GetInt(kHeightFromId) : 1;
    fHeightScale = Param(kScaleHeightId) * a * 0.25f;
    fBlurType = keyFrame ? keyFrame->GetInt(kBlurTypeId) : kBoxSmooth;
    fSoften = std::clamp(keyFrame ? keyFrame->GetInt(kSoftenAlphaId) : 1, 0, 2);
    fReflections = float(double(Param(kReflectionsId)) * 0.01);
    fAddOriginal = float(double(Param(kAddOriginalId)) * 0.01);
    // Fixed point with 1024 as 100%. The switch below tests this truncated value, so an amount
    // under 1/1024 counts as off and FinishRow takes its short path.
    fAddOriginal1024 = int32_t(fAddOriginal * 1024.0f);
    fAddOriginalOn = fAddOriginal1024 != 0;
    // The extra 1.2% works against the 0.011 that FinishRow subtracts for an opaque source. At 100
    // the limit is 1.012 - 0.011 = 1.001, so even full height is cut; at 1 it is 0.01012 - 0.011,
    // below zero, so nothing is cut where the source is opaque.
    fCutoff = Param(kCutoffBelowId) * 0.01f * 1.012f;
    // At a view distance of 100 the eye is 3.5 full-size frame widths away.
    const float v = w * 3.5f * fSx * Param(kViewDistanceId) * 0.01f;
    fSampleCount = fHighQuality ? 4 : 1;
    fInvSampleCount = 1.0f / float(fSampleCount);
    // Half the frame in full-size units. The shorter half and the half diagonal are the two radii
    // by which ReadSpot turns a point's distance from the centre into an elevation.
    const float yh = h * fSy * 0.5f, xh = w * fSx * 0.5f;
    const float rMin = std::min(xh, yh), rDiag = std::sqrt(xh * xh + yh * yh);
    ReadSpot(fSpots[0], kSpotAId, kSpotAColorId, kSpotAIntensityId, kSpotAFocusId, kSpotAManualFocusId, kSpotASizeId,
             xh, yh, rMin, rDiag);
    ReadSpot(fSpots[1], kSpotBId, kSpotBColorId, kSpotBIntensityId, kSpotBFocusId, kSpotBManualFocusId, kSpotBSizeId,
             xh, yh, rMin, rDiag);
    auto colour = [keyFrame](int32_t id, uint32_t fallback) {
        const uint32_t argb = keyFrame ? uint32_t(keyFrame->GetInt(id)) : fallback;
        return Rgb{float((argb >> 16) & 0xFF) / 255.0f, float((argb >> 8) & 0xFF) / 255.0f,
                   float(argb & 0xFF) / 255.0f};
    };
    fTop = colour(kTopColorId, 0xFFFFFFFFu);
    fBottom = colour(kBottomColorId, 0xFF000000u);
    fFront = colour(kFrontColorId, 0xFF606060u);
    fLeft = colour(kLeftColorId, 0xFF000000u);
    fRight = colour(kRightColorId, 0xFF004C7Fu);
    const bool premultiply = keyFrame && keyFrame->GetInt(kAlphaPremultiplyId) != 0;
    fChannelCode = fHeightFrom >= 0 && fHeightFrom < 5 ? kCodes[fHeightFrom][premultiply ? 1 : 0] : kFloatMapLuma;
    // The faces in order of direction, a quarter turn apart, starting and ending at left. The
    // sixth entry is there because Sample reads entry e + 1 even when e is 4.
    fFaces[0] = fLeft, fFaces[1] = fBottom, fFaces[2] = fRight, fFaces[3] = fTop, fFaces[4] = fLeft,
    fFaces[5] = fLeft;
    fInvViewDistance = 1.0f / v;
    // Without a map the use becomes kNoChooser, which keeps every branch that dereferences
    // fProcessMap from running.
    fApplyChooser = map && keyFrame ? keyFrame->GetInt(kApplyChooserId) : kNoChooser;
    fSpotsByChooser = fApplyChooser == kSpotlights;
}

// Turns one spotlight's parameters into the form Sample compares against: a direction in fractions
// of a turn, a falloff table and an inverse size. The point is measured from the frame's centre,
// where the elevation is 0, so a light there shines on level ground.
void ThreeDReliefRenderer::ReadSpot(Spot& s, int32_t pointId, int32_t colorId, int32_t intensityId, int32_t focusId,
                                    int32_t manualId, int32_t sizeId, float xh, float yh, float rMin, float rDiag) {
    const uint32_t argb = fKeyFrame ? uint32_t(fKeyFrame->GetInt(colorId)) : 0xFF000000u;
    s.red = float((argb >> 16) & 0xFF) / 255.0f;
    s.green = float((argb >> 8) & 0xFF) / 255.0f;
    s.blue = float(argb & 0xFF) / 255.0f;
    s.size = Param(sizeId) * 0.01f;
    static constexpr float kPowers[5] = {0.25f, 0.8f, 1.0f, 1.25f, 4.0f};
    const int32_t focus = fKeyFrame ? fKeyFrame->GetInt(focusId) : kNormal;
    if (focus == kManual) s.power = float(double(Param(manualId)) * 0.01);
    else s.power = focus >= 0 && focus < 5 ? kPowers[focus] : 1.0f;
    const float px = float(fDestWidth) * Param(pointId) * fSx - xh;
    // The y of a point is stored under the id after its x.
    const float py = float(fDestHeight) * Param(pointId + 1) * fSy - yh;
    // Negated because rows count downward; Sample negates v for the same reason, so both angles
    // turn the same way.
    s.azimuth = -std::atan2(py, px);
    const float d = std::min(std::sqrt(px * px + py * py), rDiag);
    // Elevation runs from 0 to pi/2 inside the circle of the shorter half and from pi/2 to pi
    // between there and the corners. Spotlight A's default in a 720 x 486 frame of square pixels
    // lies 217 from the centre with rMin 243, giving asin(0.894) = 1.106, or 0.176 of a turn. The
    // second branch cannot divide by zero: d is capped at rDiag, so d > rMin means rDiag > rMin.
    if (d <= rMin) s.elevation = rMin > 0 ? std::asin(d / rMin) : 0.0f;
    else s.elevation = std::asin(std::min(1.0f, (d - rMin) / (rDiag - rMin))) + kPi * 0.5f;
    s.intensity = float(double(Param(intensityId)) * 0.01);
    // Falloff curve in steps of 0.02, so Sample needs no pow per pixel. Entry 50 is full strength;
    // Sample reads as far as entry 51.
    for (int32_t i = 0; i < 53; ++i) s.powers[size_t(i)] = std::pow(float(i) * 0.02f, s.power);
    // A black colour, no size or no intensity adds nothing, so Sample skips the light. Both
    // default colours are black, which leaves the lights off until a colour is picked.
    s.on = (s.red != 0 || s.green != 0 || s.blue != 0) && s.size != 0 && s.intensity != 0;
    s.azimuthFraction = WrapUnit(s.azimuth * kInvTwoPi);
    s.elevationFraction = WrapUnit(s.elevation * kInvTwoPi);
    if (s.elevationFraction > 0.5f) {
        s.elevationFraction = 1.0f - s.elevationFraction;
        s.azimuthFraction += 0.5f;
    }
    s.tilt = kTwoPi * s.elevationFraction;
    s.tiltCube = s.tilt * s.tilt * s.tilt * 0.16666667f;
    // Tilt plus a sixth of its cube, the same formula Sample applies to its own angle; the two are
    // compared there, so they must change together.
    s.tiltCap = s.tilt + s.tiltCube;
    s.azimuthFraction = WrapUnit(s.azimuthFraction);
    s.invSize = 1.0f / (s.size + 0.00001f);
}

// Defined here rather than in the header, where Float32Map is only forward declared and unique_ptr
// could not delete it.
ThreeDReliefRenderer::~ThreeDReliefRenderer() = default;

// Works in three steps: the gradient's direction picks a blend of two neighbouring faces, its
// steepness mixes in the front colour, and the spotlights are added on top. The result can exceed
// 1.
ThreeDReliefRenderer::Rgb ThreeDReliefRenderer::Sample(float u, float v, float weight) const {
    const float s = std::sqrt(u * u + v * v);
    const float theta = SlopeAngle(s);
    const float phi = std::atan2(-v, u + 0.000001f);
    // Direction as a face position from 0 to 4: falling to the right gives phi = 0 and c = 2, the
    // right face; falling toward the top gives 3. At phi = pi, c is 4 and t is 0, so only the left
    // face counts.
    const float c = (phi + kPi) * kInvTwoPi * 4.0f;
    const int32_t e = std::clamp(int32_t(c), 0, 4);
    const float t = c - float(e);
    // These weights add up to more than 1 between faces: at t = 0.5 each is 0.75, so the middle of
    // a blend is brighter than either end.
    const float k0 = 1 - t * t, k1 = 1 - (1 - t) * (1 - t);
    const Rgb& f0 = fFaces[e];
    const Rgb& f1 = fFaces[e + 1];
    Rgb side{k0 * f0.r + k1 * f1.r, k0 * f0.g + k1 * f1.g, k0 * f0.b + k1 * f1.b};
    Rgb out = side;
    const float d = theta * 4.0f / kPi;
    // d reaches 1 at a slope of 45 degrees. Level ground shows only the front colour, and from 45
    // degrees on only the side colours remain.
    if (d <= 1) {
        const float kf = 1 - d * d, ks = 1 - (1 - d) * (1 - d);
        out = Rgb{kf * fFront.r + ks * side.r, kf * fFront.g + ks * side.g, kf * fFront.b + ks * side.b};
    }
    if (fSpots[0].on || fSpots[1].on) {
        // A surface tilted by theta reflects the view by twice that angle. A 45 degree slope gives
        // j = 0.25, which matches a light placed on the circle of radius rMin.
        float j = WrapUnit(theta * 2.0f * kInvTwoPi);
        float az = phi * kInvTwoPi;
        if (j > 0.5f) {
            j = 1 - j;
            az += 0.5f;
        }
        float k = kTwoPi * j;
        k = k * k * k * 0.16666667f + k;
        az = WrapUnit(az);
        for (const Spot& spot : fSpots) {
            if (!spot.on) continue;
            float dAz = std::fabs(az - spot.azimuthFraction);
            // Takes the short way round: directions 0.9 and 0.1 are 0.2 apart, not 0.8.
            if (dAz > 0.5f) dAz = 1 - dAz;
            // Weights the direction difference by the smaller tilt, because near level ground the
            // direction hardly matters; without it a highlight close to the centre would be broken
            // up by direction.
            const float cap = std::min(k, spot.tiltCap);
            const float dEl = j - spot.elevationFraction;
            // Falls from 1 at the light's direction to 0 at a distance of about the size; a size
            // of 10 reaches a tenth of a turn.
            float r = 1 - std::sqrt((dAz * cap) * (dAz * cap) + dEl * dEl) * spot.invSize;
            r = (r > 0 ? r : 0.0f) * 50.0f;
            const int32_t i = std::min(int32_t(r), 50);
            // Linear between table entries: r = 25.25 takes 0.75 of entry 25 and 0.25 of entry 26.
            // At r = 50 the entry after has weight 0.
            float value = ((float(i) + 1 - r) * spot.powers[size_t(i)] + (r - float(i)) * spot.powers[size_t(i + 1)]) *
                          spot.intensity;
            if (fSpotsByChooser) value *= weight;
            out.r += value * spot.red;
            out.g += value * spot.green;
            out.b += value * spot.blue;
        }
    }
    return out;
}

// Writes colour and, in alpha, the raw height that FinishRow needs afterwards. It reads the map
// rows above and below but writes only row y, so bands can shade neighbouring rows at the same
// time.
void ThreeDReliefRenderer::ShadeRow(int32_t y) {
    const Float32Map& map = *fActiveMap;
    const int32_t w = std::min(fDestWidth, map.GetColumns());
    if (w <= 0 || y >= map.GetRows()) return;
    const float* H = map.GetRow(y);
    const float* U = map.GetRowClamped(y - 1);
    const float* D = map.GetRowClamped(y + 1);
    const int32_t* weights = fSpotsByChooser ? fProcessMap->GetRow(y) : nullptr;
    Pixel* out = fDestination->GetRow(y).row;
    const float hs = fHeightScale;
    // Perspective: the offset from the centre over the view distance is added to the slope, so
    // level ground tilts slightly toward the edges. At the default distance it reaches 0.5 / 3.5 =
    // 0.143 at the left edge.
    const float ay = (float(y) - float(fDestHeight) * 0.5f) * fSy * fInvViewDistance;
    const float scale = fReflections * fInvSampleCount;
    for (int32_t x = 0; x < w; ++x) {
        // At the frame's sides the pixel stands in for its missing neighbour, making that height
        // difference 0.
        const float L = H[x > 0 ? x - 1 : 0];
        const float R = H[x + 1 < w ? x + 1 : w - 1];
        const float ax = (float(x) - float(fDestWidth) * 0.5f) * fSx * fInvViewDistance;
        const float m = hs * H[x];
        const float u = (m - hs * R + ax) * fInvSx;
        const float v = (m - hs * D[x] + ay) * fInvSy;
        // The chooser's weights count 1024 as full; without them the lights keep their whole
        // strength.
        const float weight = weights ? float(weights[x]) * (1.0f / 1024.0f) : 1.0f;
        Rgb sum = Sample(u, v, weight);
        if (fSampleCount == 4) {
            // High quality also takes the differences to the left and upper neighbours and
            // averages all four pairings; scale already holds the division by four.
            const float uL = (hs * L - m + ax) * fInvSx;
            const float vU = (hs * U[x] - m + ay) * fInvSy;
            for (const Rgb& s : {Sample(uL, v, weight), Sample(uL, vU, weight), Sample(u, vU, weight)}) {
                sum.r += s.r;
                sum.g += s.g;
                sum.b += s.b;
            }
        }
        PackFloatColor(FloatARGB{H[x], scale * sum.r, scale * sum.g, scale * sum.b}, out[x]);
    }
}

// Must run exactly once per row, after ShadeRow: it takes the height from the destination's alpha
// and then overwrites it.
void ThreeDReliefRenderer::FinishRow(int32_t y) {
    const Pixel* S = fSource->GetRow(y).row;
    Pixel* T = fDestination->GetRow(y).row;
    const int32_t w = std::min(fDestWidth, fSourceWidth);
    constexpr float kInv = 1.0f / float(kWhite);
    const int32_t k = fAddOriginal1024;
    for (int32_t x = 0; x < w; ++x) {
        // The height limit drops as the source gets more opaque, so low spots of a solid layer
        // survive more easily than those over transparency.
        const bool low = float(T[x].a) * kInv < fCutoff - float(S[x].a) * kInv * 0.011f;
        if (!fAddOriginalOn) {
            T[x].a = low ? Channel(0) : Channel(kWhite);
            continue;
        }
        auto add = [k](int32_t c) { return int32_t((int64_t(c) * k) >> 10); };
        // A cut pixel still shows the source that is added back, so it gets the source's scaled
        // alpha instead of 0.
        T[x].a = low ? Channel(std::min(kWhite, add(S[x].a))) : Channel(kWhite);
        T[x].r = Channel(std::min(kWhite, int32_t(T[x].r) + add(S[x].r)));
        T[x].g = Channel(std::min(kWhite, int32_t(T[x].g) + add(S[x].g)));
        T[x].b = Channel(std::min(kWhite, int32_t(T[x].b) + add(S[x].b)));
    }
}

// Used when the bands don't share their rows; RenderRect does the same work from the shared plan.
void ThreeDReliefRenderer::RenderLine(int32_t line, int32_t arg) {
    (void)arg;
    if (line >= 0 && line < fDestHeight) ShadeAndFinishRow(line);
}

void ThreeDReliefRenderer::ShadeAndFinishRow(int32_t y) {
    // Each step reads and writes row y alone (and the height map): the row
    // is finished as soon as it is shaded, and kept for the softening.
    ShadeRow(y);
    // Rows below the source have nothing to compare or add, so they keep the height as their
    // alpha.
    if (y < fSourceHeight) FinishRow(y);
    if (fFinished && y < fFinished->GetHeight()) {
        const int32_t w = std::min(fDestWidth, fFinished->GetWidth());
        if (w > 0) std::memcpy(fFinished->GetRow(y).row, fDestination->GetRow(y).row, size_t(w) * sizeof(Pixel));
    }
}

void ThreeDReliefRenderer::RenderRect(const Rect& rect, int32_t arg, KIVRenderLineSequence* job) {
    if (arg != 0 || !job) return;
    (void)rect;
    // The band's rows a few at a time, then those of the bands still
    // running (the back half of the largest range left): a band on a slow
    // processor leaves its rows to the others.  The host is asked every 32
    // rows, as the line bands do.
    int32_t first = 0, end = 0;
    while (!fStopped.load(std::memory_order_relaxed) && fShared.Next(job->GetBandIndex(), kShadePiece, first, end))
        for (int32_t y = first; y < end && y < fDestHeight; ++y) {
            // The flag makes the other bands stop before their next piece, so each shades at most
            // the rows of the piece it holds. Relaxed order is enough, as the flag guards no other
            // data.
            if ((y & 31) == 0 && fHost && fHost->ReportProgress(0, 0, false)) {
                fStopped.store(true, std::memory_order_relaxed);
                return;
            }
            ShadeAndFinishRow(y);
        }
}

void ThreeDReliefRenderer::Render() {
    if (fDestWidth <= 0 || fDestHeight <= 0) return;
    // Here the chooser's map is the height itself, and the source channel is not read.
    if (fApplyChooser == kHeight) fHeightMap = std::make_unique<Float32Map>(*fProcessMap);
    else
        fHeightMap = std::make_unique<Float32Map>(fHost, *fSource, fSource->GetHeight(), fSource->GetWidth(),
                                                  fChannelCode, true);
    fActiveMap = fHeightMap.get();
    if (fBlurType != kNoBlur) {
        // The added 1 keeps a small blur even at a bevel of 0. A bevel of 5 with a factor of 100
        // gives 6 * 100 * 0.00333, a radius of about 2.
        const float r = float((double(fBevel) + 1.0) * double(Param(kBlurFactorId)) * 0.00333);
        const bool box = fBlurType == kBox || fBlurType == kBoxSmooth;
        fHeightMap->Blur(r, r, fHost, *fHeightMap, 1.0f, box);
        if (fBlurType == kBoxSmooth || fBlurType == kPyramidSmooth) {
            // The pass writes every value of a map no wider than the source
            // (and, without a destination, none): left uncleared then.
            const bool filled = fDestination->HasPixels() && fSource->GetWidth() >= fHeightMap->GetColumns();
            fSmoothMap =
                std::make_unique<Float32Map>(fHost, fHeightMap->GetRows(), fHeightMap->GetColumns(), !filled);
            ApplyFivePointConvolutionFloat(fHost, *fHeightMap, *fSmoothMap, FivePointParams{}, *fSource,
                                           *fDestination);
            fActiveMap = fSmoothMap.get();
        }
    }
    // Applied after the blur so that the chooser's own edges are not blurred with the height.
    if (fApplyChooser == kScaleHeight) fActiveMap->MultiplyByProcessMap(*fProcessMap);
    // Shows the height map in place of the relief: no shading, cutting or softening follows.
    if (fKeyFrame && fKeyFrame->GetInt(kShowHeightMapId) != 0) {
        fActiveMap->WriteGrey(*fDestination);
        return;
    }
    if (kivstylize::HostStops(fHost)) return;
    // The first softening reads the finished frame from a copy the bands
    // make row by row (the softening in place would first copy the frame on
    // this thread); the copy's pages are first touched while the rows are
    // shaded.
    fFinished.reset();
    if (fSoften > 0) {
        fFinished = std::make_unique<PixWorld>();
        if (!fFinished->AllocateSize(fDestWidth, fDestHeight, false)) throw int32_t(kMemFullErr);
    }
    KIVRenderProcess process(fHost, this, false);
    const int32_t bands = process.GetBandCount();
    // Clears any plan left from an earlier run, along with the stop flag, before bands start.
    fShared = SharedRanges();
    fStopped.store(false, std::memory_order_relaxed);
    if (process.UsesPool() && bands > 1) {
        int32_t starts[kMaxBands + 1];
        for (int32_t k = 0; k < bands; ++k) starts[k] = process.GetFirstLine(k);
        // One past the last row, which closes the last band's range; this is why the array holds
        // one entry more than there are bands.
        starts[bands] = process.GetLastLine(bands - 1) + 1;
        fShared.Plan(starts, bands, 2 * kShadePiece);
        process.RunBands(0, false, kKIVRenderRects);
        // A stopped frame has unshaded rows, so softening is skipped.
        if (fStopped.load(std::memory_order_relaxed)) return;
    } else {
        process.RunBands(0, false, kKIVRenderLines);
    }
    if (process.IsAborted()) return;
    // The count is the popup's value, 0 to 2. The first pass reads the bands' copy, the second
    // works on the destination in place.
    for (int32_t pass = 0; pass < fSoften; ++pass)
        ApplyNinePointConvolution(fHost, pass == 0 ? *fFinished : *fDestination, *fDestination, NinePointParams{});
    fFinished.reset();
}

// ---------------------------------------------------------------- the effect

ThreeDReliefFilter::ThreeDReliefFilter() : KIVStylizeFilter(CatalogueRowOf(kThreeDReliefFilterId), Traits()) {
    // Any virtual call made from here reaches this class's overrides, which would not be so inside
    // the base constructor.
    DescribeClassOnce();
}

const EffectParamTable& ThreeDReliefFilter::GetEffectTable() {
    // Built on the first call and kept, so the returned reference stays valid. The three described
    // ids have no entry in the parameter lists, yet the renderer reads them.
    static const EffectParamTable kTable =
        kivstylize::TableBuilder(CatalogueRowOf(kThreeDReliefFilterId).effectName, true)
            .Add(kOwnParams)
            .Mix()
            .Add(kAfterMix)
            .Tracker()
            .Chooser(kivrows::ChooserRows::kPlain)
            .Describe(kViewDistanceId, SliderDescription(1, 10800, 1, 500, 100))
            .Describe(kBlurFactorId, SliderDescription(1, 10800, 0, 100, 100))
            .Describe(kShowHeightMapId, ChoiceDescription(0, kKindCheckbox))
            .Build();
    return kTable;
}

const int32_t* ThreeDReliefFilter::GetCompactViewParamIds() { return kCompactView; }

void ThreeDReliefFilter::AddHandles(EventExtra*, void* overlay) {
    if (!overlay) return;
    // The cast is unchecked: the caller must pass a ContainerOverlay.
    ContainerOverlay& c = *static_cast<ContainerOverlay*>(overlay);
    c.AddSliderHandle(kBevelWidthId, 0xFFE62020u, 15.0f, -1, kFrameCentre);
    c.AddSliderHandle(kScaleHeightId, 0xFF2020E6u, -15.0f, -1, kFrameCentre);
}

void ThreeDReliefFilter::BuildControls() {
    KIVStylizeFilter::BuildControls();
    // Blur Type decides whether Bevel Width can be edited, and Apply PixelChooser does so for
    // Height From and Alpha Premultiply.
    SuperviseParam(kBlurTypeId);
    SuperviseParam(kApplyChooserId);
    // The focus popups decide whether their "Manual Focus" can be edited.
    SuperviseParam(kSpotAFocusId);
    SuperviseParam(kSpotBFocusId);
}

int32_t ThreeDReliefFilter::HandleUserChangedSupervisorParameter() {
    const int32_t result = KIVStylizeFilter::HandleUserChangedSupervisorParameter();
    if (!GetParamUtilsSuite() && PrepareParamUpdate() != 0) return result;
    const bool chooserOn = GetPopup(int32_t(kPCModeId)) != 0;
    SetParamEnabled(kBevelWidthId, "Bevel Width", GetPopup(kBlurTypeId) != kNoBlur, true);
    // When the chooser supplies the height, Render never reads the source channel, so its two
    // settings have no effect and are disabled.
    const bool fromChooser = chooserOn && GetPopup(kApplyChooserId) == kHeight;
    SetParamEnabled(kHeightFromId, "Height From", !fromChooser, true);
    SetParamEnabled(kAlphaPremultiplyId, "Alpha Premultiply", !fromChooser, true);
    SetParamEnabled(kApplyChooserId, "Apply PixelChooser", chooserOn, true);
    SetParamEnabled(kSpotAManualFocusId, "Spotlight A Manual Focus", GetPopup(kSpotAFocusId) == kManual, true);
    SetParamEnabled(kSpotBManualFocusId, "Spotlight B Manual Focus", GetPopup(kSpotBFocusId) == kManual, true);
    return 0;
}

// Returns 0 for a track out of range or set to None. The popups' ids run on from kTrkApplyId, one
// per track.
int32_t ThreeDReliefFilter::GetTrackerParamId(int32_t track) {
    if (track < 0 || track >= GetTrackerPointCount()) return 0;
    switch (GetPopup(kTrkApplyId + track)) {
        case 1: return kPCPoint1Id;
        case 2: return kSpotAId;
        case 3: return kSpotBId;
        default: return 0;
    }
}

bool ThreeDReliefFilter::RunPixelChooser(PixWorld* source, PixWorld* output) {
    return ApplyPixelChooser(source, output, true);
}

int32_t ThreeDReliefFilter::Render(EffectFrame& frame) {
    // Lives for one frame and takes its maps with it. A failed allocation of the softening copy
    // leaves as an exception, not through the return value.
    ThreeDReliefRenderer renderer(frame.host, frame.keyFrame, &frame.source, &frame.output, GetChooserMixMap());
    renderer.Render();
    return 0;
}

// Blend is the one chooser use the renderer does not act on; it is handled here, after the apply
// mode, so that it weighs the combined picture against the source.
void ThreeDReliefFilter::MixWithOriginal(const XGWorld& source, XGWorld& output) {
    ApplyModeStep(source, output);
    MixThroughChooserItem(source, output, kApplyChooserId, kBlend);
}

KIV_REGISTER_EFFECT(ThreeDReliefFilter, kThreeDReliefFilterId);

}  // namespace ThreeDReliefFilterNS
KIV_END_DEPTH
