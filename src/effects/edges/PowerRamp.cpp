/*
 * Draws a four-stop colour ramp the size of the frame and joins it to the source layer.
 * PowerRampFilter::Render reads the control values, Derive turns them into sorted stops and a
 * cycle, and PowerRampRenderer fills the rows: a pixel becomes a ramp coordinate, RampCycle::Map
 * folds it and RampPixel colours it. The fill comes first, then the optional noise, then either
 * ApplyToSource, which works in place on the ramp, or CompositeRampOverSource, which reads the
 * ramp from a world of its own. The params are derived before the rows start, and the rows then
 * share them without writing to them.
 */
#include "effects/edges/PowerRamp.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <optional>

#include "BackEnd/Blend/BlendOps.h"
#include "BackEnd/Blend/TransferModes.h"
#include "BackEnd/HostServices/Host.h"
#include "BackEnd/KeyFrames/KeyFrame.h"
#include "BackEnd/Maps/ProcessMap.h"
#include "XPlatform/Classes/ApplyModeCompositor.h"
#include "XPlatform/Classes/ApplyModeOptions.h"
#include "XPlatform/Classes/KeptWorld.h"
#include "XPlatform/Classes/PixWorld.h"
#include "XPlatform/Classes/XGWorld.h"
#include "XPlatform/Toolbox/HostKinds.h"
#include "effects/color/ColorTables.h"
#include "helpers/SlowNoiseRenderer.h"
#include "overlays/ContainerOverlay.h"
#include "overlays/GradientWidget.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace PowerRampFilterNS {

namespace {

using kivedges::AskedToStop;
using kivedges::Slider;

// The item order of the popups is the numeric value of the style and cycle enums. A frame point
// takes two consecutive ids, x then y, which is why the position ids step by 2, while the colours
// and opacities run on from their first id. The defaults repeat those of RampGeometryValues and
// PowerRampValues, which Render falls back on without a key frame, so change both together.
const kivparams::ParamDecl kOwnParams[] = {
    kivparams::Popup(kStyleId, "Ramp Style", "RGB|RGBA|RGBA with Apply Modes|A", 0),
    kivparams::Popup(kGeometryId, "Ramp Geometry", "Linear|Radial", 0),
    kivparams::GroupStart(kCyclingGroupId, "Ramp Cycling"),
    Slider(kStretchId, "Ramp Stretch", {-100, 100}, {-100, 100}, 0.0f),
    kivparams::Popup(kCycleId, "Ramp Cycle", "None|Mirror|Repeat", 0),
    kivedges::CycleAngle(kPhaseId, "Cycle Phase", 0.0f),
    kivparams::GroupEnd(kCyclingGroupEndId),
    Slider(kivedges::kEaseId, "Ramp Ease", {-100, 100}, {-100, 100}, 0.0f),
    kivedges::FramePoint(kPosition1Id, "Position 1", 0.2f, 0.5f),
    kivedges::Colour(kColor1Id, "Color 1", 45, 18, 130),
    Slider(kOpacity1Id, "Opacity 1", {0, 100}, {0, 100}, 100.0f),
    kivedges::FramePoint(kPosition2Id, "Position 2", 0.4f, 0.5f),
    kivedges::Colour(kColor1Id + 1, "Color 2", 239, 2, 31),
    Slider(kOpacity1Id + 1, "Opacity 2", {0, 100}, {0, 100}, 100.0f),
    kivedges::FramePoint(kPosition3Id, "Position 3", 0.6f, 0.5f),
    kivedges::Colour(kColor1Id + 2, "Color 3", 255, 239, 1),
    Slider(kOpacity1Id + 2, "Opacity 3", {0, 100}, {0, 100}, 100.0f),
    kivedges::FramePoint(kPosition4Id, "Position 4", 0.8f, 0.5f),
    kivedges::Colour(kColor1Id + 3, "Color 4", 212, 251, 150),
    Slider(kOpacity1Id + 3, "Opacity 4", {0, 100}, {0, 100}, 100.0f),
    kivedges::FramePoint(kOffsetId, "Offset", 0.5f, 0.5f),
    kivparams::GroupStart(kNoiseGroupId, "Ramp Noise"),
    Slider(int32_t(kNoiseAmountId), "Noise Amount", {0, 2000}, {0, 200}, 0.0f),
    Slider(int32_t(kNoiseBlurId), "Noise Blur", {0, 200}, {0, 100}, 0.0f),
    Slider(int32_t(kNoiseFrequencyId), "Noise Frequency", {0, 50}, {0, 50}, 0.0f),
    kivparams::Popup(int32_t(kNoiseChannelId), "Noise Channel", kNoiseChannelItems, kNoiseRGBAMono),
    kivparams::GroupEnd(kNoiseGroupEndId),
    kivparams::Popup(kivedges::kApplyModeId, "Apply Mode", kTransferModePopup, 0),
    kivparams::Popup(kivedges::kApplyChooserId, "Apply PixelChooser", "Post Mask|Replace Geometry", 0),
};

// The items stand in the order of the array in GetReactorTargets, and the count of 3 given to the
// table builder has to match both.
constexpr const char* kReactorItems = "Unused|Cycle Phase|Ramp Stretch";

const EffectParamTable& Table() {
    // A function-local static, so the table is built on the first call and later calls return the
    // same object.
    static const EffectParamTable kTable = kivedges::EdgeTableBuilder(
                                               CatalogueRowOf(kPowerRampFilterId).effectName, true)
                                               .Add(kOwnParams)
                                               .Mix()
                                               .Tracker()
                                               .Chooser(false)
                                               .Reactor(kReactorItems, 3)
                                               .Build();
    return kTable;
}

// The list ends at the -1, as it carries no count.
constexpr int32_t kCompactIds[] = {kStyleId,        kGeometryId,     kCyclingGroupId,    kStretchId,
                                   kCycleId,        kPhaseId,        kCyclingGroupEndId, kivedges::kEaseId,
                                   kPosition1Id,    kColor1Id,       kOpacity1Id,        kPosition2Id,
                                   kColor1Id + 1,   kOpacity1Id + 1, kPosition3Id,       kColor1Id + 2,
                                   kOpacity1Id + 2, kPosition4Id,    kColor1Id + 3,      kOpacity1Id + 3,
                                   kOffsetId,       kivedges::kApplyModeId, kMixWithOriginalId, -1};

KIVEdgeFilter::Traits RampTraits(uint32_t outFlags) {
    KIVEdgeFilter::Traits t;
    t.compare = true;
    t.outFlags = outFlags;
    t.keepChooserMap = true;
    return t;
}

// The rounded product of two channels over white.
inline Channel MulChannels(int32_t a, int32_t b) { return Channel(pixel_detail::MulWhiteRounded(a, b)); }

// The ramp's rows (Fill) and their combination with the source (Apply).
// Each row reads only shared state and writes only its own output row.
class PowerRampRows {
public:
    // The params and both worlds are held by reference and must outlive this object. The ease
    // curve is built once here rather than per row, with the same value for both of its ends.
    PowerRampRows(Host* host, const PowerRampParams& params, const XGWorld& source, XGWorld& output)
        : fHost(host), fP(params), fSource(source), fOutput(output), fEase(MakeEaseCubic(params.ease, params.ease)) {}

    // Whether the host asked to stop, looked at every 16th row a job takes.
    bool Stopped(int32_t y) { return fStop.Stopped(y); }

    // Computes row i of the ramp from scratch, without reading what the output held. The
    // coordinate comes from the chooser's map or from the pixel's place, and both kinds go through
    // the same cycle mapping.
    void FillRow(int32_t i) {
        const int32_t width = fOutput.GetWidth();
        // A missing or invalid map falls back to the linear or radial geometry.
        const bool useMap = fP.useMap && fP.map && fP.map->IsValid();
        // A map value of 1024 stands for the whole span: with a span of 200, a value of 512 gives
        // the coordinate 100.
        const float mapScale = fP.cycle.span / 1024.0f;
        Pixel* out = fOutput.GetRow(i).row;
        const int32_t* mapRow = nullptr;
        if (useMap && i < fP.map->GetHeight()) mapRow = fP.map->GetRow(i);
        // The map may be smaller than the output. Pixels past its right edge or below its last row
        // take coordinate 0 instead of reading outside it.
        const int32_t mapWidth = mapRow ? std::min(width, fP.map->GetWidth()) : 0;
        // The scale is the one Derive hands to RampStopPoints, so that pixels and stops are
        // measured in the same units, from stop 1 as the origin.
        const float y = float(i) * fP.fInvScaleY - fP.originY;
        for (int32_t j = 0; j < width; ++j) {
            float c;
            if (useMap) {
                c = j < mapWidth ? float(mapRow[j]) * mapScale : 0.0f;
            } else {
                const float x = float(j) * fP.fInvScaleX - fP.originX;
                // The linear form is the same projection that RampPositions applies to the stops,
                // so a pixel lying on a stop gets that stop's position.
                c = fP.geometry == 1 ? std::sqrt(x * x + y * y) : y * fP.sine + x * fP.cosine;
            }
            out[j] = RampPixel(fP, fEase, fP.cycle.Map(c));
        }
    }

    // Needs the ramp already in the output row, since it multiplies the alpha that FillRow left
    // there. Running it twice would multiply the source alpha in twice.
    void ApplyRow(int32_t i) {
        const int32_t width = std::min(fOutput.GetWidth(), fSource.GetWidth());
        const Pixel* in = fSource.GetRow(i).row;
        Pixel* out = fOutput.GetRow(i).row;
        if (fP.style == kStyleRGBA) {
            // The colour stays the ramp's; the alpha becomes the product. In 8 bits, 128 and 128
            // give 64.
            for (int32_t j = 0; j < width; ++j) out[j].a = MulChannels(in[j].a, out[j].a);
        } else if (fP.style == kStyleA) {
            for (int32_t j = 0; j < width; ++j) {
                // The product is taken before the source pixel overwrites the ramp's alpha.
                const Channel a = MulChannels(in[j].a, out[j].a);
                out[j] = in[j];
                out[j].a = a;
            }
        }
    }

private:
    // Must stay declared before fStop, whose initializer reads it; members are initialized in the
    // order of declaration.
    Host* fHost;
    const PowerRampParams& fP;
    const XGWorld& fSource;
    XGWorld& fOutput;
    const EaseCubic fEase;
    kivedges::SharedStop fStop{fHost, 16};
};

}  // namespace

// ---------------------------------------------------------------- geometry

void RampStopPoints(const float points[4][2], const float offset[2], int32_t width, int32_t height, float sx,
                    float sy, float x[4], float y[4]) {
    const float w = float(width), h = float(height);
    // An offset of 0.5 moves nothing. With a width of 960 and sx = 2, an offset of 0.6 adds 192 to
    // each x, so a point at 0.25 lands at 480 + 192 = 672.
    const float ox = (offset[0] - 0.5f) * sx * w;
    const float oy = (offset[1] - 0.5f) * sy * h;
    for (int32_t k = 0; k < 4; ++k) {
        x[k] = w * sx * points[k][0] + ox;
        y[k] = h * sy * points[k][1] + oy;
    }
}

float RampCycle::Map(float c) const {
    // Without a cycle the phase has no effect, which is why the effect disables that control then.
    if (mode != kCycleMirror && mode != kCycleRepeat) return c * stretch;
    // Without a span there is nothing to fold the coordinate into.
    if (span == 0.0f) return c;
    // The phase is added before the stretch and is therefore stretched with the coordinate.
    const float shifted = (c + phase) * stretch;
    const float q = shifted * inverseSpan;
    if (!std::isfinite(q)) return c;
    // Floor, not truncation, keeps the remainder positive for coordinates before stop 1: with a
    // span of 100, no phase and a stretch of 1, -30 gives n = -1 and r = 70.
    const float n = std::floor(q);
    const float r = shifted - n * span;
    if (mode == kCycleRepeat) return r;
    // Running odd cycles backwards makes neighbouring cycles meet at the same value. With a span
    // of 100, 130 gives n = 1 and r = 30, hence 70. For negative odd n fmod gives -1, which also
    // counts as odd.
    return std::fmod(n, 2.0f) == 0.0f ? r : span - r;
}

void RampPositions(const float x[4], const float y[4], int32_t geometry, bool squared, float p[4], float& sine,
                   float& cosine) {
    p[0] = 0.0f;
    if (geometry == 1) {
        sine = cosine = 0.0f;
        for (int32_t k = 1; k < 4; ++k) {
            const float d = (x[k] - x[0]) * (x[k] - x[0]) + (y[k] - y[0]) * (y[k] - y[0]);
            // FillRow compares against true distances, so Power Ramp asks for the root; squared
            // positions suit a caller that leaves its pixel distances squared too.
            p[k] = squared ? d : std::sqrt(d);
        }
        return;
    }
    // When points 1 and 4 coincide, atan2(0, 0) gives 0, and the ramp runs along x.
    const float theta = std::atan2(y[3] - y[0], x[3] - x[0]);
    sine = std::sin(theta);
    cosine = std::cos(theta);
    // A stop that projects behind stop 1 gets a negative position, so the results are not in order
    // yet; the caller sorts them.
    for (int32_t k = 1; k < 4; ++k) p[k] = sine * (y[k] - y[0]) + cosine * (x[k] - x[0]);
}

void RampGeometryValues::Read(KeyFrame& k) {
    geometry = k.GetInt(kGeometryId);
    cycle = k.GetInt(kCycleId);
    phaseDegrees = k.GetFloat(kPhaseId);
    stretchPercent = k.GetFloat(kStretchId);
    easePercent = k.GetFloat(kivedges::kEaseId);
    const int32_t pointIds[4] = {kPosition1Id, kPosition2Id, kPosition3Id, kPosition4Id};
    for (int32_t i = 0; i < 4; ++i) {
        points[i][0] = k.GetFloat(uint32_t(pointIds[i]));
        points[i][1] = k.GetFloat(uint32_t(pointIds[i] + 1));
    }
    offset[0] = k.GetFloat(kOffsetId);
    offset[1] = k.GetFloat(kOffsetId + 1);
}

RampCycle RampGeometryValues::Cycle() const {
    RampCycle c;
    c.mode = cycle;
    // Degrees to turns, 1/360: 90 degrees become 0.25. Derive multiplies by the span once that is
    // known.
    c.phase = phaseDegrees * 0.0027777778f;
    // Exponential, so that equal slider steps scale by equal ratios and the factor stays positive:
    // 0 gives 1, 100 gives about 0.05 (a wider ramp) and -100 about 20.
    c.stretch = std::exp(-(3.0f * stretchPercent * 0.01f));
    return c;
}

void PowerRampValues::Read(KeyFrame& k) {
    // Read is not virtual and this one hides the base's, so the geometry has to be read by an
    // explicit call.
    RampGeometryValues::Read(k);
    style = k.GetInt(kStyleId);
    for (int32_t i = 0; i < 4; ++i) {
        colours[i] = kivcolor::ColorFromWord(k.GetBits(uint32_t(kColor1Id + i)));
        opacity[i] = k.GetFloat(uint32_t(kOpacity1Id + i));
    }
}

// The order of the steps matters: colours are blended while they still match the unsorted
// positions, then both are sorted together, and the span, phase and inverses come from the sorted
// positions.
void PowerRampParams::Derive(const PowerRampValues& v, int32_t width, int32_t height) {
    float x[4], y[4];
    RampStopPoints(v.points, v.offset, width, height, fInvScaleX, fInvScaleY, x, y);
    // The origin remains stop 1 even if sorting puts another stop first, because the positions are
    // measured from stop 1.
    originX = x[0];
    originY = y[0];
    style = v.style;
    geometry = v.geometry;
    cycle = v.Cycle();
    ease = v.easePercent * 0.01f;

    Pixel32 c[4];
    for (int32_t k = 0; k < 4; ++k) {
        c[k] = v.colours[k];
        // Style RGB ignores the opacities and makes the stops opaque. Otherwise percent becomes
        // 0..255, rounded: 20 gives 51.
        c[k].a = style == kStyleRGB ? 255 : uint8_t(std::clamp(int32_t(v.opacity[k] * 2.55f + 0.5f), 0, 255));
    }
    // Repeat jumps from the end of the span back to its start, so the last stop takes the first
    // one's colour and alpha to hide the seam.
    if (cycle.mode == kCycleRepeat) c[3] = c[0];

    float p[4];
    RampPositions(x, y, geometry, false, p, sine, cosine);

    // Stops a few pixels apart share a blended colour (a Gaussian of
    // sigma 3 pixels), so that no hard edge shows where they meet.
    Pixel32 smooth[4];
    for (int32_t i = 0; i < 4; ++i) {
        float weightSum = 0.0f, sums[4] = {0, 0, 0, 0};
        for (int32_t k = 0; k < 4; ++k) {
            const float d = p[i] - p[k];
            // The factor is 1/18, that is 1 / (2 * 3 * 3). Stops 3 pixels apart weigh about 0.61
            // on each other. The cap at 50 keeps the exponential from sinking to zero or denormal
            // values. A stop's weight on itself is 1, so the sum is at least 1 and safe to divide
            // by.
            const float w = std::exp(-std::min(d * d * 0.055555556f, 50.0f));
            weightSum += w;
            sums[0] += w * float(c[k].b);
            sums[1] += w * float(c[k].g);
            sums[2] += w * float(c[k].r);
            sums[3] += w * float(c[k].a);
        }
        auto mean = [&](float s) { return uint8_t(std::clamp(int32_t(s / weightSum + 0.5f), 0, 255)); };
        smooth[i] = Pixel32{mean(sums[0]), mean(sums[1]), mean(sums[2]), mean(sums[3])};
    }

    // Has to follow the smoothing, which pairs p[k] with c[k] by index.
    SortStops(p, smooth);
    for (int32_t k = 0; k < 4; ++k) {
        positions[k] = p[k];
        colours[k] = smooth[k];
        wideColours[k] = Pixel{FromChannel8(smooth[k].b), FromChannel8(smooth[k].g), FromChannel8(smooth[k].r),
                               FromChannel8(smooth[k].a)};
    }
    cycle.span = positions[3] - positions[0];
    // The added smallest normal float avoids a division by zero when all stops coincide, and
    // vanishes in the rounding for ordinary spans.
    cycle.inverseSpan = 1.0f / (cycle.span + 1.1754944e-38f);
    // Turns become ramp units: 0.25 turns of a span of 200 is 50.
    cycle.phase *= cycle.span;
    for (int32_t k = 0; k < 3; ++k) {
        const float l = positions[k + 1] - positions[k];
        inverse[k] = l < kRampEpsilon ? kRampHuge : 1.0f / l;
    }
}

Pixel RampPixel(const PowerRampParams& p, const EaseCubic& ease, float h) {
    const Pixel* c = p.wideColours;
    // The tests are negated so that a NaN takes this branch instead of reaching the segment
    // search.
    if (!(h >= p.positions[0]) || !(h < p.positions[3])) {
        // Outside the stops (a NaN coordinate falls to the first).
        const Pixel& edge = h >= p.positions[3] ? c[3] : c[0];
        if (p.style == kStyleA) return Pixel{0, 0, 0, edge.a};
        // Right for style RGB as well, since Derive made its stops opaque.
        return edge;
    }
    // Finds the segment with positions[k] <= h < positions[k + 1]. The range test above guarantees
    // one, and a segment of zero length cannot match, so coinciding stops are skipped.
    int32_t k = 0;
    while (k < 2 && !(h < p.positions[k + 1])) ++k;
    // The share of the earlier stop: 1 at the start of the segment, falling to 0 at its end.
    // Between 100 and 200, h = 125 gives 0.75 before the ease.
    float e = ease((p.positions[k + 1] - h) * p.inverse[k]);
    // Holds the eased value within 0..1, and turns a NaN into 0.
    e = e > 0.0f ? std::min(e, 1.0f) : 0.0f;
    const Pixel& lo = c[k];
    const Pixel& hi = c[k + 1];
    Pixel out;
    switch (p.style) {
    case kStyleRGB: {
        // Fixed point with 256 as one, so a full share returns the earlier stop exactly. A share
        // of 0.75 is 192, and mixing 200 with 100 gives 100 + (100 * 192 >> 8) = 175.
        const int32_t v = int32_t(e * 256.0f + 0.5f);
        auto mix = [v](int32_t a, int32_t b) { return Channel(b + (((a - b) * v) >> 8)); };
        return Pixel{mix(lo.b, hi.b), mix(lo.g, hi.g), mix(lo.r, hi.r), Channel(kWhite)};
    }
    case kStyleA: {
        const int32_t v = int32_t(e * 255.0f + 0.5f);
        return Pixel{0, 0, 0, Channel(hi.a + (((int32_t(lo.a) - int32_t(hi.a)) * v) >> 8))};
    }
    default: {
        const int32_t v = int32_t(e * 256.0f + 0.5f);
        out = Pixel{0, 0, 0, 0};
        LerpPixelPremultiplied(out, lo, hi, v);
        return out;
    }
    }
}

// ---------------------------------------------------------------- renderer

PowerRampRenderer::PowerRampRenderer(Host* host, KeyFrame* keyFrame, const XGWorld& source, XGWorld& output,
                                     const PowerRampParams& params, int32_t bandCount)
    : BaseRenderer(host, keyFrame), fSource(source), fOutput(output), fParams(params), fBandCount(bandCount) {}

bool PowerRampRenderer::Render() { return Run(false); }

bool PowerRampRenderer::ApplyToSource() {
    // The other styles are joined to the source by the compositor, so there is nothing to do here
    // and that counts as success.
    if (fParams.style != kStyleRGBA && fParams.style != kStyleA) return true;
    return Run(true);
}

bool PowerRampRenderer::Run(bool apply) {
    // An empty world is success, not a stop, because callers read false as a cancelled render.
    if (!fOutput.HasPixels()) return true;
    if (apply && !fSource.HasPixels()) return true;
    PowerRampRows rows(GetHost(), fParams, fSource, fOutput);
    // Filling covers the whole output, while applying also reads the source and must stay within
    // its rows.
    const int32_t height = apply ? std::min(fOutput.GetHeight(), fSource.GetHeight()) : fOutput.GetHeight();
    const bool upwards = fOutput.IsBottomUp();
    return kivedges::RunRowSlices(GetHost(), fParams, fOutput, height, fBandCount, [&](RowSlices& slices) {
        slices.Run(upwards, [&](int32_t y) {
            if (rows.Stopped(y)) return;
            if (apply) rows.ApplyRow(y);
            else rows.FillRow(y);
        });
    });
}

void CompositeRampOverSource(Host* host, XGWorld& source, XGWorld& ramp, XGWorld& output, int32_t applyMode,
                             int32_t dissolveSeed) {
    ApplyModeOptions options;
    InitApplyModeLevels(options.levels);
    options.Set(applyMode, 100.0f, 0);
    ApplyModeCompositor compositor(source, ramp, output, options);
    compositor.SetDissolveSeed(dissolveSeed);
    compositor.SetBands(host, 0);
    compositor.Render(nullptr);
}

int32_t RampTrackerTarget(int32_t item) {
    // The case numbers are the item positions in kRampTrackerItems, with 0 for "None"; a change to
    // that string has to be followed here.
    switch (item) {
    case 1: return kPCPoint1Id;
    case 2: return kPosition1Id;
    case 3: return kPosition2Id;
    case 4: return kPosition3Id;
    case 5: return kPosition4Id;
    case 6: return kOffsetId;
    default: return 0;
    }
}

// ---------------------------------------------------------------- the effect

KIVRampFilter::KIVRampFilter(const CatalogueRow& row, uint32_t outFlags) : KIVEdgeFilter(row, RampTraits(outFlags)) {}

void KIVRampFilter::AddHandles(EventExtra* event, void* overlay) {
    if (!overlay) return;
    // The cast from a void pointer is valid only if the caller passed a ContainerOverlay. The
    // widget receives the geometry as it stands at this moment.
    static_cast<ContainerOverlay*>(overlay)->AddWidget(new GradientOverlayWidget(
        event, this, kPosition1Id, kPosition2Id, kPosition3Id, kPosition4Id, int32_t(GetParamValue(kGeometryId))));
}

int32_t KIVRampFilter::GetTrackerParamId(int32_t track) {
    // A track out of range answers 0, the same as "None".
    if (track < 0 || track >= GetTrackerPointCount()) return 0;
    return RampTrackerTarget(GetPopup(kTrkApplyId + track));
}

int32_t KIVRampFilter::GetPopupText(std::string& text) {
    text = kRampTrackerItems;
    // The number of items in kRampTrackerItems.
    return 7;
}

PowerRampFilter::PowerRampFilter() : KIVRampFilter(CatalogueRowOf(kPowerRampFilterId), 0) { DescribeClassOnce(); }

const EffectParamTable& PowerRampFilter::GetEffectTable() { return Table(); }

const int32_t* PowerRampFilter::GetCompactViewParamIds() { return kCompactIds; }

const int32_t* PowerRampFilter::GetReactorTargets(int32_t& count) {
    // Indexed by the items of kReactorItems; 0 stands for "Unused".
    static const int32_t kTargets[] = {0, kPhaseId, kStretchId};
    count = 3;
    return kTargets;
}

uint32_t PowerRampFilter::GetOutFlags() { return SupportsAudioReactor::FilterOutFlags(0x100004u, IsPremiereHost()); }

int32_t PowerRampFilter::HandleUserChangedSupervisorParameter() {
    const int32_t result = KIVRampFilter::HandleUserChangedSupervisorParameter();
    if (!CanUpdateControls()) return result;
    if (result != 0) return result;
    const int32_t style = GetPopup(kStyleId);
    // These are the styles Render sends through the compositor, the one place where the mode is
    // used.
    EnableParam(kivedges::kApplyModeId, style == kStyleRGB || style == kStyleApplyModes);
    for (int32_t k = 0; k < 4; ++k) {
        // Style A keeps just the ramp's alpha, and style RGB forces the alpha to opaque, so the
        // colours or the opacities would have no effect.
        EnableParam(kColor1Id + k, style != kStyleA);
        EnableParam(kOpacity1Id + k, style != kStyleRGB);
    }
    const int32_t cycle = GetPopup(kCycleId);
    EnableParam(kPhaseId, cycle == kCycleMirror || cycle == kCycleRepeat);
    if (cycle == kCycleRepeat) {
        // Derive overwrites stop 4 with stop 1 under Repeat. This has to come after the loop,
        // which may have enabled both controls.
        EnableParam(kColor1Id + 3, false);
        EnableParam(kOpacity1Id + 3, false);
    }
    EnableParam(kivedges::kApplyChooserId, GetPopup(kPCModeId) != 0);
    return 0;
}

void PowerRampFilter::MixWithOriginal(const XGWorld& source, XGWorld& output) {
    // Under "Replace Geometry" the chooser's map already served as the ramp coordinate, so it is
    // not asked for again as a mask here.
    MixOriginal(source, output, GetPopup(kivedges::kApplyChooserId) == 0);
}

int32_t PowerRampFilter::Render(EffectFrame& frame) {
    PowerRampValues values;
    if (frame.keyFrame) values.Read(*frame.keyFrame);
    PowerRampParams params = frame.host ? PowerRampParams(*frame.host) : PowerRampParams();
    params.Derive(values, frame.Width(), frame.Height());
    if (GetPopup(kivedges::kApplyChooserId) == 1) {
        params.map = GetChooserMixMap();
        params.useMap = params.map != nullptr;
    }
    // The styles that lay the ramp over the source by an apply mode draw it
    // into a world of its own, which the compositor then reads; the others
    // draw it into the output and cut or mask the source there.
    // The ramp writes every pixel of its world before anything reads it, so
    // the world may be one an earlier render gave back (a fresh one is some
    // two thousand pages to fault in while the ramp is drawn).
    const bool composited = params.style != kStyleRGBA && params.style != kStyleA;
    // Declared at this level because ramp may refer to it until the composite at the end.
    std::optional<KeptWorld> rampWorld;
    if (composited) {
        rampWorld.emplace(frame.Width(), frame.Height());
        if (!(*rampWorld)->HasPixels()) throw int32_t(4);
    }
    XGWorld& ramp = composited ? static_cast<XGWorld&>(**rampWorld) : frame.output;
    PowerRampRenderer renderer(frame.host, frame.keyFrame, frame.source, ramp, params);
    if (!renderer.Render() || HostWantsStop()) return kShellErrCancelled;

    const InData* in = GetInData();
    // An amount of 0.005 or less counts as none. The noise runs between fill and join so that it
    // roughens the ramp and not the source layer.
    if (frame.Float(int32_t(kNoiseAmountId)) * 0.02f > 0.0001f && frame.Int(int32_t(kNoiseChannelId)) != 0) {
        SlowNoiseParams noise = frame.host ? SlowNoiseParams(*frame.host) : SlowNoiseParams();
        // The time in steps, times 100: three steps in gives 300. The division is done in double,
        // and a step of 0 gives time 0.
        noise.time = in && in->timeStep != 0 ? float(double(in->currentTime) / double(in->timeStep)) * 100.0f : 0.0f;
        SlowNoiseRenderer(frame.host, frame.keyFrame, &ramp, &ramp, &noise).Render();
        if (HostWantsStop()) return kShellErrCancelled;
    }

    if (!composited) {
        renderer.ApplyToSource();
    } else {
        // The frame's time seeds the dissolve, so rendering the same time again uses the same
        // seed.
        CompositeRampOverSource(frame.host, frame.source, ramp, frame.output, frame.Int(kivedges::kApplyModeId),
                                in ? in->currentTime : 0);
    }
    return 0;
}

KIV_REGISTER_EFFECT(PowerRampFilter, kPowerRampFilterId);

}  // namespace PowerRampFilterNS
KIV_END_DEPTH
