/*
 * Swirls the picture with a field of drifting vortices, confined to a spot. The effect's Render
 * reads the parameters and builds a SpotTurbulenceRenderer, whose constructor scales the settings,
 * places the spot and scatters the vortices. Its Render then hands rows to one shared
 * SpotTurbulencePass, which adds up the vortices' displacements at each pixel, fades the sum by
 * the spot and the chooser's map and fetches the input there. Spot and vortices share a space
 * twice as wide and high as the frame, and both are complete before the first row is drawn.
 */
#include "effects/edges/SpotTurbulence.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>

#include "BackEnd/HostServices/Host.h"
#include "BackEnd/KeyFrames/KeyFrame.h"
#include "BackEnd/Maps/ProcessMap.h"
#include "BackEnd/Sampling/WorldSampler.h"
#include "XPlatform/Classes/XGWorld.h"
#include "overlays/ContainerOverlay.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace SpotTurbulenceFilterNS {

namespace {

using kivedges::Slider;

SpotShapeDefaults TurbulenceDefaults() {
    SpotShapeDefaults d;
    d.shape = kSpotNone;
    d.borderWidth = 50.0f;
    d.cornerRounding = 0.0f;
    return d;
}

std::vector<kivparams::ParamDecl> OwnParams() {
    const SpotShapeDefaults d = TurbulenceDefaults();
    kivparams::ParamDecl complexity = Slider(kComplexityId, "Complexity", {0, 1000}, {1, 300}, 60.0f, 0);
    // Not keyframable: the count of vortices holds for the whole clip.
    complexity.row.flags = kRowStatic;
    std::vector<kivparams::ParamDecl> rows = {
        complexity,
        Slider(kAmplitudeId, "Distortion Amplitude", {0, 2000}, {0, 200}, 60.0f),
        Slider(kVortexSizeId, "Vortex Size", {0, 2000}, {0, 200}, 50.0f),
        kivedges::CycleAngle(kDirectionId, "Direction", 0.0f),
        Slider(kSpreadId, "Direction Spread", {0, 360}, {0, 360}, 45.0f),
        Slider(kSpeedId, "Speed", {0, 2000}, {0, 200}, 50.0f),
        Slider(kSeedId, "Random Seed", {0, 32000}, {1, 32000}, 1.0f, 0),
        kivparams::Popup(kSpotShapeId, "Spot Shape",
                         "Triangle|Quadrilateral|Ellipse|Circle|Rectangle|Parallelogram|None", kSpotNone),
        kivparams::GroupStart(kSpotGroupStartId, "Spot Shape"),
    };
    const float xs[4] = {d.p1x, d.p2x, d.p3x, d.p4x}, ys[4] = {d.p1y, d.p2y, d.p3y, d.p4y};
    const char* names[4] = {"Position 1", "Position 2", "Position 3", "Position 4"};
    // The ids of the four positions must lie two apart for this loop to hit them.
    for (int32_t i = 0; i < 4; ++i)
        rows.push_back(kivedges::FramePoint(kSpotPosition1Id + 2 * i, names[i], xs[i], ys[i]));
    rows.push_back(kivedges::FramePoint(kSpotOffsetId, "Offset", 0.5f, 0.5f));
    rows.push_back(Slider(kSpotBorderWidthId, "Border Width", {0, 1000}, {0, 100}, d.borderWidth));
    rows.push_back(kivedges::CycleAngle(kSpotAngleId, "Spot Angle", 0.0f));
    rows.push_back(kivparams::Popup(kSpotRotateAboutId, "Rotate About", "Center|Point1|Point2|Point3|Point4", 0));
    rows.push_back(Slider(kSpotCornerRoundingId, "Corner Rounding", {0, 1000}, {0, 100}, 0.0f));
    rows.push_back(kivedges::Checkbox(kInvertSpotId, "Invert Spot", false));
    rows.push_back(kivparams::GroupEnd(kSpotGroupEndId));
    return rows;
}

const EffectParamTable& Table() {
    // Built on the first call and shared by later ones; the language makes that first call
    // thread-safe.
    static const EffectParamTable kTable =
        kivedges::EdgeTableBuilder(CatalogueRowOf(kSpotTurbulenceFilterId).effectName, true)
            .Add(OwnParams())
            .Mix()
            .Tracker()
            .Chooser(false)
            .Build();
    return kTable;
}

constexpr int32_t kCompactIds[] = {kComplexityId,     kAmplitudeId,     kVortexSizeId,    kDirectionId,
                                   kSpreadId,         kSpeedId,         kSeedId,          kSpotShapeId,
                                   kSpotGroupStartId, kSpotPosition1Id, kSpotPosition2Id, kSpotPosition3Id,
                                   kSpotPosition4Id,  kSpotOffsetId,    kSpotBorderWidthId, kSpotAngleId,
                                   kSpotRotateAboutId, kSpotCornerRoundingId, kInvertSpotId, kSpotGroupEndId,
                                   kMixWithOriginalId, -1};

KIVEdgeFilter::Traits TurbulenceTraits() {
    KIVEdgeFilter::Traits t;
    t.compare = true;
    // The vortices drift with time, so the picture changes even when no parameter does.
    t.outFlags = kivedges::kOutFlagTimeVarying;
    t.keepChooserMap = true;
    return t;
}

// The spot fade of a signed distance: 1 inside the band, 0 outside it.
struct SpotFade {
    float lo = 0.0f, hi = 0.0f, scale = 1.0f;
    explicit SpotFade(const SpotShape& spot) {
        const float w = spot.GetBorderWidth();
        const int32_t p = spot.GetBorderPosition();
        if (p == 0) lo = -w, hi = 0.0f;
        else if (p == 1) lo = -w * 0.5f, hi = w * 0.5f;
        else lo = 0.0f, hi = w;
        // The ramp falls from 1 at lo to 0 at hi. With w = 10 centred on the outline, lo is -5 and
        // hi is 5, so d = 2 gives 0.3. Below one pixel the scale stays 1, which avoids dividing by
        // a width near 0.
        scale = w >= 1.0f ? 1.0f / (w + 1e-9f) : 1.0f;
    }
    float operator()(float d) const {
        if (d < lo) return 1.0f;
        // Written as a negation so that a NaN distance also ends up as 0, meaning no swirl.
        if (!(d <= hi)) return 0.0f;
        return std::fabs(d - hi) * scale;
    }
};

// A position reflected back into 0..size-1.
float Reflect(float x, int32_t size) {
    if (x < 0.0f) x = -x;
    if (x > float(size - 1)) x = float(2 * size - 2) - x;
    if (x < 0.0f) x = 0.0f;
    return x;
}

}  // namespace

// Time, quality and the chooser's map are not read here; the effect's Render fills them in
// afterwards.
void SpotTurbulenceParams::Read(KeyFrame& k, int32_t width, int32_t height) {
    complexity = k.GetFloat(kComplexityId);
    amplitude = k.GetFloat(kAmplitudeId);
    vortexSize = k.GetFloat(kVortexSizeId);
    direction = k.GetFloat(kDirectionId);
    directionSpread = k.GetFloat(kSpreadId);
    speed = k.GetFloat(kSpeedId);
    seed = k.GetFloat(kSeedId);
    invertSpot = k.GetInt(kInvertSpotId) != 0;
    spot = kivedges::ReadSpotShape(k, width, height, fInvScaleX, fInvScaleY, true);
}

// ---------------------------------------------------------------- the pass

class SpotTurbulencePass {
public:
    explicit SpotTurbulencePass(SpotTurbulenceRenderer& r) : fHost(r.GetHost()), fR(r), fSampler(r.fInput, 0) {}

    // Takes slices of rows until none is left.
    void Run(RowSlices& slices) {
        const int32_t inW = fR.fInput.GetWidth(), inH = fR.fInput.GetHeight();
        // Without input pixels the clamps to inW - 1 and inH - 1 would have an upper bound below
        // the lower one.
        if (inW <= 0 || inH <= 0) return;
        // Local to each call, so jobs running on the same pass do not share the list. Reserving
        // room for all vortices spares Row any allocation.
        std::vector<const Vortex*> near;
        near.reserve(fR.fVortices.size());
        slices.Run(fR.fOutput.IsBottomUp(), [&](int32_t i) {
            // A skipped row leaves its output as it was; the effect's Render asks the host again
            // and reports the cancel.
            if (fStop.Stopped(i)) return;
            Row(i, near);
        });
    }

private:
    void Row(int32_t i, std::vector<const Vortex*>& near) {
        const SpotTurbulenceParams& p = fR.fParams;
        const int32_t w = fR.fOutput.GetWidth(), h = fR.fOutput.GetHeight();
        const int32_t inW = fR.fInput.GetWidth(), inH = fR.fInput.GetHeight();
        const float sx = p.fScaleX, sy = p.fScaleY;
        const SpotFade fade(*fR.fSpot);
        // Shifts by half the frame and undoes the render scale. With h = 100 and sy = 1 the rows
        // run from 50 to 149 in a space 200 high, leaving a margin of half a frame on each side
        // for vortices that lie outside the picture.
        const float v = (float(i) + float(h) / 2.0f) / sy;
        near.clear();
        // Vortices that cannot touch this row are sorted out once here rather than at each pixel.
        for (const Vortex& vx : fR.fVortices)
            if (vx.yMin <= v && v <= vx.yMax) near.push_back(&vx);
        Pixel* out = fR.fOutput.GetRow(i).row;
        const int32_t* weights = nullptr;
        if (p.chooserMap && i < p.chooserMap->GetHeight()) weights = p.chooserMap->GetRow(i);
        for (int32_t j = 0; j < w; ++j) {
            const float u = (float(j) + float(w) / 2.0f) / sx;
            float dx = 0.0f, dy = 0.0f;
            for (const Vortex* c : near) {
                const float ox = u - c->x, oy = v - c->y;
                const float q = (oy * oy + ox * ox) * c->falloff;
                if (q >= fR.fCutoff) continue;
                // The turn is greatest at the centre and fades with the squared distance.
                const float theta = std::exp(-q) * c->twist;
                const float cs = std::cos(theta), sn = std::sin(theta);
                // Adds the rotated position minus the original one, each time measured from the
                // undisturbed (u, v), so the order of the vortices makes no difference beyond
                // rounding. A point 10 to the right of a centre turned by a quarter adds (-10,
                // 10).
                dx += ox * cs - oy * sn + c->x - u;
                dy += oy * cs + ox * sn + c->y - v;
            }
            float m = fade(fR.fSpot->SignedDistance(u, v));
            if (fR.fInvert) m = 1.0f - m;
            // A weight of 1024 keeps the full swirl and 512 halves it. Pixels beyond the map's
            // edges count as weight 0 and stay where they are.
            if (p.chooserMap) m *= float(weights && j < p.chooserMap->GetWidth() ? weights[j] : 0) / 1024.0f;
            // The mask scales the displacement instead of blending two pictures, so the swirl dies
            // down towards the spot's edge. With no displacement the mapping returns exactly to
            // column j, apart from rounding.
            const float x = Reflect((m * dx + u) * sx - float(w) / 2.0f, inW);
            const float y = Reflect((m * dy + v) * sy - float(h) / 2.0f, inH);
            if (p.highQuality) {
                out[j] = fSampler.SampleBilinearF(x, y);
            } else {
                const int32_t xi = std::clamp(int32_t(std::floor(x)), 0, inW - 1);
                const int32_t yi = std::clamp(int32_t(std::floor(y)), 0, inH - 1);
                out[j] = fR.fInput.GetRow(yi).row[xi];
            }
        }
    }

    Host* fHost;
    SpotTurbulenceRenderer& fR;
    WorldSampler fSampler;
    // Its initializer reads fHost, so it has to stay declared after it.
    kivedges::SharedStop fStop{fHost, 16};
};

// ---------------------------------------------------------------- renderer

SpotTurbulenceRenderer::SpotTurbulenceRenderer(Host* host, KeyFrame* keyFrame, const XGWorld& input,
                                               XGWorld& output, const SpotTurbulenceParams& params,
                                               int32_t bandCount)
    : BaseRenderer(host, keyFrame), fInput(input), fOutput(output), fParams(params), fBandCount(bandCount) {
    const SpotTurbulenceParams& p = fParams;
    const float w = float(output.GetWidth()), h = float(output.GetHeight());
    const float sx = p.fScaleX, sy = p.fScaleY;
    // The small addition keeps a value such as 59.99999 from being cut to 59; complexity 60 gives
    // 600 vortices.
    fCount = int32_t(p.complexity + 0.0001f) * 10;
    fAmplitude = p.amplitude * 0.025f;
    fSpeed = p.speed * 2.0f;
    fSize = p.vortexSize * 0.2f;
    fInvert = p.invertSpot;
    fSeed = int32_t(p.seed + 0.0001f);
    // Bounds the product of count and size by shrinking both by the same factor. 3000 vortices of
    // size 10 give 30000, so k is 0.707 and about 2121 of size 7.07 remain.
    if (float(fCount) * fSize > 15000.0f) {
        const float k = std::sqrt(15000.0f) / std::sqrt(float(fCount) * fSize);
        fCount = int32_t(float(fCount) * k);
        fSize *= k;
    }
    fCappedSize = fSize;
    // Taken before the amplitude is scaled to the frame below: it is compared with q, a ratio of
    // distance to vortex size that does not depend on resolution.
    fCutoff = fAmplitude * 0.6666667f + 4.0f;
    fDirection = -p.direction - 180.0f;
    // About the square root of the area, with the render scale undone, over 314928. Four times the
    // area doubles size, amplitude and drift, so the pattern keeps its look relative to the frame.
    const float ref = 1.0f / (std::sqrt(314928.0f) / std::sqrt(p.fInvScaleY * p.fInvScaleX * h * w) + 0.000001f);
    fSize *= ref;
    fAmplitude *= ref;

    // The spot in render pixels, then in turbulence space.
    SpotShapeSettings s = p.spot;
    for (SpotPoint& q : s.positions) q = SpotPoint{q.x * sx, q.y * sy};
    const double area = double(int64_t(output.GetHeight()) * int64_t(output.GetWidth()));
    s.borderWidth = float(std::sqrt(area * p.fInvScaleX * p.fInvScaleY / 314928.0)) * s.borderWidth + 2.0f;
    // No spot means a rectangle one pixel larger than the picture with no border, so the fade is 1
    // at each pixel. Inverting is switched off because it would cancel the whole effect. This has
    // to come before the next loop, as these corners are still in render pixels.
    if (s.shape == kSpotNone) {
        s.shape = kSpotRectangle;
        s.positions[0] = SpotPoint{-1.0f, -1.0f};
        s.positions[1] = SpotPoint{w, h};
        s.borderWidth = 0.0f;
        s.angle = 0.0f;
        s.cornerRounding = 0.0f;
        fInvert = false;
    }
    for (SpotPoint& q : s.positions) q = SpotPoint{(w / 2.0f + q.x) / sx, (h / 2.0f + q.y) / sy};
    fSpot = std::make_unique<SpotShape>(s);
    fSpot->PrepareGeometry();
    try {
        // At most fCount vortices are added later, so this is the one allocation for them. A
        // failure leaves the constructor as an int32_t, not as bad_alloc.
        fVortices.reserve(size_t(std::max(fCount, 0)));
    } catch (const std::bad_alloc&) {
        throw int32_t(4);
    }
    // Needs fSpot, which decides which vortices are worth keeping.
    GenerateVortices();
}

SpotTurbulenceRenderer::~SpotTurbulenceRenderer() = default;

void SpotTurbulenceRenderer::GenerateVortices() {
    const SpotTurbulenceParams& p = fParams;
    const float w = float(fOutput.GetWidth()), h = float(fOutput.GetHeight());
    const float sx = p.fScaleX, sy = p.fScaleY;
    const float ref = 1.0f / (std::sqrt(314928.0f) / std::sqrt(p.fInvScaleY * p.fInvScaleX * h * w) + 0.000001f);
    const float reach = fAmplitude * 0.6666667f + 2.5f;
    // Degrees to radians; an angle of 0 makes the inner quotient infinite and so comes out as 0.
    // Direction 0 becomes -180 degrees and drifts towards lower rows, direction 90 towards higher
    // columns.
    const float dirRad = float(1.0 / (180.0 / double(fDirection)) * 3.141592);
    const float spreadRad = float(1.0 / (180.0 / double(p.directionSpread)) * 3.141592);
    const float spanX = 2.0f * w / sx, spanY = 2.0f * h / sy;
    std::unique_ptr<SpotShape> frame;
    // The inverted region has no outer bound of its own, so the picture's rectangle supplies one
    // for the test below.
    if (fInvert) {
        SpotShapeSettings r;
        r.shape = kSpotRectangle;
        r.positions[0] = SpotPoint{w / 2.0f / sx, h / 2.0f / sy};
        r.positions[1] = SpotPoint{(w + w / 2.0f) / sx, (h + h / 2.0f) / sy};
        r.borderWidth = 0.0f;
        frame = std::make_unique<SpotShape>(r);
        frame->PrepareGeometry();
    }
    float b = fSpot->GetBorderWidth();
    if (fSpot->GetBorderPosition() == 1) b *= 0.5f;
    uint32_t state = uint32_t(fSeed);
    // A generator of its own, yielding 0..32767, so a seed gives the same field on each frame.
    // Five draws are made for each vortex, in a fixed order and before it can be rejected;
    // otherwise moving the spot would reshuffle all later vortices.
    auto draw = [&state] {
        state = state * 1103515245u + 12345u;
        return float((state >> 16) & 0x7FFFu);
    };
    const float logSize = std::log(fSize), logSizeSpread = std::log(2.0f);
    const float logSpeed = std::log(fSpeed), logSpeedSpread = std::log(2.5f);
    float amplitude = fAmplitude;
    fVortices.clear();
    for (int32_t n = 0; n < fCount; ++n) {
        const float u1 = draw() * 2.0f / 32767.0f;
        const float u2 = draw() * 2.0f / 32767.0f;
        const float u3 = draw() * 1.0f / 32767.0f;
        // Spreads the sizes evenly in ratio, from half to double fSize: 10 gives 5 to 20. Size 0
        // makes e 0, and the small term in the next line keeps f finite.
        const float e = std::exp((u1 - 1.0f) * logSizeSpread + logSize);
        const float f = 1.0f / (e + 0.00001f);
        Vortex v;
        v.falloff = f * f * 0.5f;
        // Small vortices turn further. Amplitude 1.5 and e = 10 give about 1.5 radians at the
        // centre; the frame scale is in both and cancels out.
        v.twist = f * amplitude * 10.0f;
        // Reverses the spin from the next vortex on, so both directions occur.
        if (u1 > 1.0f) amplitude = -amplitude;
        // Speed 0: exp(-inf) = 0, no drift.
        const float g = std::exp((u2 - 1.0f) * logSpeedSpread + logSpeed);
        const float a = (u3 - 0.5f) * spreadRad + dirRad;
        // The offset comes straight from the time and not from the previous frame, so frames can
        // be rendered in any order.
        const float dx = std::sin(a) * g * p.timeSec * ref, dy = std::cos(a) * g * p.timeSec * ref;
        float x = draw() * spanX / 32767.0f + dx;
        float y = draw() * spanY / 32767.0f + dy;
        // Wraps the drift around the doubled space: with a span of 200, -30 becomes 170.
        x -= std::floor(x / spanX) * spanX;
        if (x < 0.0f) x += spanX;
        y -= std::floor(y / spanY) * spanY;
        if (y < 0.0f) y += spanY;
        v.x = x;
        v.y = y;
        const float o = e * reach;
        v.yMax = y + o;
        v.yMin = y - o;
        bool keep;
        // A vortex counts if its reach, widened by its size and the border, touches the spot.
        // Inverted, it is dropped when it lies too deep inside the spot or too far from the
        // picture.
        if (!fInvert) keep = fSpot->SignedDistance(x, y) <= o + e + b;
        else keep = fSpot->SignedDistance(x, y) >= -(o + e + b) && frame->SignedDistance(x, y) <= o + e;
        if (keep) fVortices.push_back(v);
    }
}

bool SpotTurbulenceRenderer::Render() {
    if (!fInput.HasPixels() || !fOutput.HasPixels()) return true;
    SpotTurbulencePass pass(*this);
    // A row's cost follows the vortices near it: the jobs share the rows out
    // as they go.
    return kivedges::RunRowSlices(GetHost(), fParams, fOutput, fOutput.GetHeight(), fBandCount,
                                  [&](RowSlices& slices) { pass.Run(slices); });
}

// ---------------------------------------------------------------- the effect

SpotTurbulenceFilter::SpotTurbulenceFilter()
    : KIVSpotFilter(CatalogueRowOf(kSpotTurbulenceFilterId), TurbulenceTraits(), TurbulenceDefaults()) {
    DescribeClassOnce();
}

const EffectParamTable& SpotTurbulenceFilter::GetEffectTable() { return Table(); }

const int32_t* SpotTurbulenceFilter::GetCompactViewParamIds() { return kCompactIds; }

int32_t SpotTurbulenceFilter::HandleUserChangedSupervisorParameter() {
    // The shared handling goes first, and its error is passed on before any control is touched.
    const int32_t result = KIVEdgeFilter::HandleUserChangedSupervisorParameter();
    if (!CanUpdateControls() || result != 0) return result;
    const bool none = GetPopup(kSpotShapeId) == kSpotNone;
    for (int32_t id : std::initializer_list<int32_t>{kSpotGroupStartId, kSpotPosition1Id, kSpotPosition2Id, kSpotPosition3Id, kSpotPosition4Id,
                       kSpotOffsetId, kSpotBorderWidthId, kSpotAngleId, kSpotRotateAboutId, kSpotCornerRoundingId,
                       kInvertSpotId, kSpotGroupEndId})
        EnableParam(id, !none);
    // Runs after the loop, which has just enabled all spot controls and would otherwise override
    // what is set here.
    if (!none) UpdateSpotShapeParamsUI(*this);
    return 0;
}

void SpotTurbulenceFilter::AddHandles(EventExtra* event, void* overlay) {
    if (!overlay) return;
    auto& container = *static_cast<ContainerOverlay*>(overlay);
    // The slider handles hang on the frame centre unless a spot supplies its own anchor.
    OverlayPoint anchor = kFrameCentre;
    if (GetPopup(kSpotShapeId) != kSpotNone) {
        container.AddWidget(NewSpotShapeWidget(*this, event));
        anchor = BuildSpotShapeOverlay(event, container, *this, false, false);
    }
    container.AddSliderHandle(kAmplitudeId, 0xFF2020E6u, -15.0f, -1, anchor);
    container.AddSliderHandle(kVortexSizeId, 0xFF20C020u, 45.0f, -1, anchor);
}

void SpotTurbulenceFilter::MixWithOriginal(const XGWorld& source, XGWorld& output) {
    // The chooser's map scales the swirl; the mix is the plain one.
    MixOriginal(source, output, false);
}

int32_t SpotTurbulenceFilter::Render(EffectFrame& frame) {
    SpotTurbulenceParams params = frame.host ? SpotTurbulenceParams(*frame.host) : SpotTurbulenceParams();
    // Without a key frame the parameters keep their defaults.
    if (frame.keyFrame) params.Read(*frame.keyFrame, frame.Width(), frame.Height());
    params.highQuality = GetQuality() == 2;
    // The time scale is a divisor, so 0 or missing host data leaves timeSec at its default; a time
    // of 50 at scale 25 is 2 seconds.
    if (const InData* in = GetInData(); in && in->timeScale != 0)
        params.timeSec = float(in->currentTime) / float(in->timeScale);
    params.chooserMap = GetChooserMixMap();
    SpotTurbulenceRenderer(frame.host, frame.keyFrame, frame.source, frame.output, params).Render();
    return HostWantsStop() ? kShellErrCancelled : 0;
}

KIV_REGISTER_EFFECT(SpotTurbulenceFilter, kSpotTurbulenceFilterId);

}  // namespace SpotTurbulenceFilterNS
KIV_END_DEPTH
