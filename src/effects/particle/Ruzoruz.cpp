/*
 * Draws a frame of drifting, reflecting bubbles and defines the effect's parameter rows.
 * RuzoruzFilter::Render turns slider values into a RuzoruzParams, sums speed and frequency over
 * the earlier frames, and hands both to a RuzoruzRenderer that lives for that one call. The
 * renderer sizes its bubble list, has the pool place the bubbles from the seed, and draws them
 * from a copy of the source, so bubbles reflect the picture and not one another. Two thread-local
 * stores, the bubble memory and the drift sines and cosines, carry over between renders on one
 * thread. SizeBubbles must run before PlaceRange, which writes by index into the list.
 */
#include "effects/particle/Ruzoruz.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "BackEnd/Maps/ProcessMap.h"
#include "BackEnd/MultiProcessing/SimpleMPRenderer.h"
#include "BackEnd/Renderers/RendererBases.h"
#include "BackEnd/Sampling/WorldSampler.h"
#include "XPlatform/Classes/XGWorld.h"
#include "effects/framework/RowRunner.h"
#include "effects/particle/ParticleBands.h"
#include "effects/particle/ParticleFrame.h"
#include "helpers/ParticleGeometry.h"
#include "overlays/ContainerOverlay.h"
#include "shell/ParamValues.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace RuzoruzFilterNS {

namespace {

using namespace kivparams;

constexpr double kPi = 3.14159265358979323846;

// The order of the popup texts is part of the code's logic: Render and
// HandleUserChangedSupervisorParameter test the zero-based index, so "Dynamic" is 2 and "Standard"
// shading is 3. A Point row takes two ids, x and then y, which is why the id after Position and
// after Pin Position is skipped here and read as the id plus one.
const ParamDecl kOwnParams[] = {
    Slider(kAmountId, "Bubble Amount", {0, 5000}, {0, 1000}, 150, 2),
    Slider(kSizeId, "Bubble Size", {1, 50}, {1, 50}, 4, 2),
    Slider(kSizeSpreadId, "Size Spread", {0, 100}, {0, 100}, 10, 2),
    GroupStart(0x8B0004, "Drift"),
    Slider(kSpeedId, "Drift Speed", {-30, 30}, {-5, 5}, 1, 2),
    Slider(kSpeedSpreadId, "Speed Spread", {0, 100}, {0, 100}, 10, 2),
    Angle(kDirectionId, "Drift Direction", 0.0f),
    Slider(kDirectionSpreadId, "Direction Spread", {0, 100}, {0, 100}, 10, 2),
    GroupEnd(0x8B0009),
    GroupStart(0x8B000A, "Wobble"),
    Slider(kAmplitudeId, "Wobble Amplitude", {0, 600}, {0, 200}, 10, 2),
    Slider(kAmplitudeSpreadId, "Amplitude Spread", {0, 100}, {0, 100}, 10, 2),
    Slider(kFrequencyId, "Wobble Frequency", {0, 50}, {0, 4}, 0.5f, 2),
    Slider(kFrequencySpreadId, "Frequency Spread", {0, 100}, {0, 100}, 10, 2),
    GroupEnd(0x8B000F),
    GroupStart(0x8B0010, "Deflector"),
    Slider(kForceId, "Force", {0, 500}, {0, 500}, 0, 2),
    Slider(kRadiusId, "Radius", {0, 200}, {0, 100}, 25, 2),
    Point(kPositionId, "Position", 0.5f, 0.5f),
    GroupEnd(0x8B0015),
    GroupStart(0x8B0016, "Reflection"),
    Popup(kReflectionTypeId, "Reflection Type", "Inverse|World|Dynamic", 0),
    Slider(kReflectionAmountId, "Reflection Amount", {-500, 500}, {-500, 500}, 50, 2),
    Popup(kReflectionSourceId, "Reflection Source", "Floating|Pinned", 0),
    Point(kPinPositionId, "Pin Position", 0.5f, 0.5f),
    Slider(kPinStrengthId, "Pin Strength", {0, 100}, {0, 100}, 90, 2),
    Checkbox(kInvertId, "Invert Reflection", "", false),
    GroupEnd(0x8B001E),
    Popup(kTransparencyId, "Transparency Map", "Flat|Fade In|Fade In Sharper|Fade Out|Fade Out Softer", 1),
    Slider(kOpacityId, "Bubble Opacity", {0, 100}, {0, 100}, 100, 2),
    Popup(kShadingTypeId, "Shading Type", "None|Lighten|Darken|Standard", 0),
    Slider(kShadingId, "Shading", {0, 100}, {0, 100}, 75, 2),
};

// Kept apart from kOwnParams because the table places the light rows between the two.
const ParamDecl kSeedRow[] = {Slider(kSeedId, "Random Seed", {0, 32000}, {0, 32000}, 1024, 0)};

// Render takes the source and modify switches into account only when there is a chooser map, and
// the handler enables these rows only while the chooser mode is not 0.
const ParamDecl kChooserOptions[] = {
    GroupStart(0x8B0024, "Apply PixelChooser"),
    Checkbox(kMaskSourceId, "Mask Source", "", false),
    Checkbox(kMaskResultId, "Mask Result", "", true),
    Checkbox(kModifySizeId, "Modify Bubble Size", "", false),
    Checkbox(kModifyWobbleId, "Modify Wobble Amplitude", "", false),
    GroupEnd(0x8B0029),
};

// Ended by -1. The y ids of the two points, 0x8B0014 and 0x8B001B, do not appear, nor do the rows
// of kChooserOptions. A new row has to be added here as well as to its table.
const int32_t kCompactView[] = {
    0x8B0001, 0x8B0002, 0x8B0003, 0x8B0004, 0x8B0005, 0x8B0006, 0x8B0007, 0x8B0008, 0x8B0009, 0x8B000A,
    0x8B000B, 0x8B000C, 0x8B000D, 0x8B000E, 0x8B000F, 0x8B0010, 0x8B0011, 0x8B0012, 0x8B0013, 0x8B0015,
    0x8B0016, 0x8B0017, 0x8B0018, 0x8B0019, 0x8B001A, 0x8B001C, 0x8B001D, 0x8B001E, 0x8B001F, 0x8B0020,
    0x8B0021, 0x8B0022, 0x840002, 0x840003, 0x840004, 0x840005, 0x840006, 0x840008, 0x840009, 0x84000A,
    0x84000B, 0x84000C, 0x84000D, 0x84000E, 0x84000F, 0x840010, 0x840011, 0x840012, 0x8B0023, 0x74,
    -1};

// The map weight (0..1024) at the output pixel nearest the logical point.
int32_t WeightAt(const ChannelProcessMap& map, const XGWorld& output, float x, float y, float sx, float sy) {
    // The inner clamp comes before the conversion, because converting a float beyond the int32
    // range is undefined. The outer one gives a bubble outside the frame the weight of the nearest
    // edge pixel; it needs an output at least one pixel wide and high.
    const int32_t px = std::clamp<int32_t>(int32_t(std::clamp(x * sx + 0.5f, -1e9f, 1e9f)), 0, output.GetWidth() - 1);
    const int32_t py = std::clamp<int32_t>(int32_t(std::clamp(y * sy + 0.5f, -1e9f, 1e9f)), 0, output.GetHeight() - 1);
    const int32_t* row = map.GetRow(py);
    // A row the map does not have weighs 0, which shrinks a bubble to radius 0 or stills its
    // wobble.
    return row ? row[px] : 0;
}

// NaN becomes 0, since it is the one value unequal to itself. The limit of 1e9 keeps the
// conversion defined and leaves room for the small margins PlaceRange adds afterwards.
int32_t ToInt(double v) { return v == v ? int32_t(std::clamp(v, -1e9, 1e9)) : 0; }

}  // namespace

RuzoruzRenderer::RuzoruzRenderer(Host* host, const XGWorld& source, XGWorld& output, const RuzoruzParams& params)
    : fHost(host), fSource(source), fOutput(output), fParams(params) {}

bool RuzoruzRenderer::Render() {
    // Nothing to draw counts as success: false would be reported as a cancelled render.
    if (!fSource.HasPixels() || !fOutput.HasPixels()) return true;
    std::unique_ptr<AreaResample> box;
    // The request carries plain pointers to this sampler and to the shader below, so both are
    // declared here and outlive the drawing. At lower quality the pointer stays null.
    if (fParams.highQuality) box = std::make_unique<AreaResample>(fHost, &fSource, true);
    SizeBubbles();
    // Only the standard shading reads the light shader, whose specular curve
    // takes a hundred powers to build.
    std::optional<LightShader> shader;
    if (fParams.shadingType == 3) shader.emplace(fParams.light);
    const SphereDrawRequest request = Request(box.get(), shader ? &*shader : nullptr);
    // A band's work is the pixels of the bubbles' boxes in its rows: the rows
    // are cut so that each band has about as many, wherever bubbles crowd.
    const int32_t width = fOutput.GetWidth(), height = fOutput.GetHeight();
    // The box is cut to the output first, so a bubble outside it weighs 0. A box from column -10
    // to 30 in an output 100 wide counts 30 columns.
    auto pixels = [width, height](const Bubble& b) {
        const int32_t columns = std::min(b.right, width) - std::max(b.left, 0);
        const int32_t rows = std::min(b.bottom, height) - std::max(b.top, 0);
        return columns > 0 && rows > 0 ? double(columns) * double(rows) : 0.0;
    };
    // The bubbles are placed in the drawing's pool cycle, in runs of 16 (a
    // few runs for each thread, so that the drawing starts soon after the
    // last thread to arrive), then drawn in slices that shrink as the rows
    // run out: slices of as many box pixels still differ in cost (at the
    // defaults the top slice took 1.6 times the mean), and small last ones
    // let the threads end together.
    // The directions' sines and cosines of the last render on this thread
    // serve while the seed and the direction settings stay (to the bit).
    DriftTrig& trig = KeptTrig();
    // Every bubble has four doubles in the store, so the list must already have its final size
    // here.
    const size_t count = fBubbles[0].size();
    // Compared as bit patterns, a NaN setting matches itself and 0 differs from -0, so stored
    // values are reused just when the inputs are identical.
    auto bits = [](float v) {
        uint32_t u;
        std::memcpy(&u, &v, sizeof u);
        return u;
    };
    if (trig.seed != fParams.seed || bits(trig.direction) != bits(fParams.direction) ||
        bits(trig.spread) != bits(fParams.directionSpread))
        trig.known = 0;
    // The key is written before the drawing runs. If the render is then cancelled, known keeps its
    // earlier value (0 after a change), so directions from an unfinished pass are computed again.
    trig.seed = fParams.seed, trig.direction = fParams.direction, trig.spread = fParams.directionSpread;
    // Grows and never shrinks. It has to happen before the data pointer is taken, as a resize may
    // move the values.
    if (trig.values.size() < 4 * count) trig.values.resize(4 * count);
    fTrig = trig.values.data();
    // With 600 directions known and 800 bubbles, the first 600 are read and the other 200 computed
    // and stored. With 200 bubbles all are read, and known stays 600 for a later, larger count.
    fTrigKnown = std::min(trig.known, count);
    const bool drawn = kivparticle::MakeAndDrawInBands(
        fHost, fOutput, fSource, fBubbles, 16, 0,
        [this](size_t first, size_t last) { PlaceRange(int32_t(first), int32_t(last), fBubbles[0]); },
        [&request](const Rect& clip, const WorldSampler& point, const Bubble& b) {
            // The request is copied for each bubble because the bands run on several threads and
            // share the original.
            SphereDrawRequest q = request;
            q.band = &clip;
            q.pointSampler = &point;
            q.radius = b.radius;
            q.centreX = b.x, q.centreY = b.y;
            DrawReflectiveSphere(q);
        },
        pixels);
    // Every bubble was placed (and its directions written) once the
    // drawing ran.
    if (drawn) trig.known = std::max(trig.known, count);
    // Once Render is over, PlaceRange must not use the store: another renderer on this thread may
    // resize it or change its key.
    fTrig = nullptr;
    fTrigKnown = 0;
    return drawn;
}

// Must be called on the rendering thread. A pool thread would get an empty store of its own, which
// is why the workers reach the values through fTrig.
RuzoruzRenderer::DriftTrig& RuzoruzRenderer::KeptTrig() {
    thread_local DriftTrig kept;
    return kept;
}

// A frame's bubbles are written by the pool's threads: clearing fresh or
// freed memory for them on the rendering thread first fetched every line of
// it from the others.
std::vector<std::vector<RuzoruzRenderer::Bubble>>& RuzoruzRenderer::KeptBubbles() {
    thread_local std::vector<std::vector<Bubble>> kept;
    return kept;
}

// Gives the list back to the thread for its next renderer. With two renderers alive on one thread,
// the first to be destroyed fills the empty place and the other frees its own list.
RuzoruzRenderer::~RuzoruzRenderer() {
    std::vector<std::vector<Bubble>>& kept = KeptBubbles();
    if (kept.empty() && !fBubbles.empty()) kept.swap(fBubbles);
}

void RuzoruzRenderer::SizeBubbles() {
    // Four bubbles for each unit of amount, rounded down: the default 150 gives 600, and 0.3 gives
    // 1. A NaN fails the comparison below and gives none.
    const double count = std::floor(4.0 * double(fParams.amount));
    // "Bubble Amount" holds at most 5000 (20000 bubbles); a count beyond
    // the int32 range places none.
    const int32_t n = count >= 1 && count < 2.0e9 ? int32_t(count) : 0;
    // Swapping leaves the thread's store empty while this renderer lives, so no second renderer
    // can share the memory.
    if (fBubbles.empty()) fBubbles.swap(KeptBubbles());
    fBubbles.resize(1);
    // Every bubble is written when it is placed: the kept ones are left as
    // they are, the added ones cleared.
    fBubbles[0].resize(size_t(n));
}

// Outside Render fTrig is null, so the directions are computed here and the thread's store is left
// alone. The bubbles come out the same, since each depends on its index and not on how the range
// is cut.
void RuzoruzRenderer::PlaceBubbles() {
    SizeBubbles();
    // In bands on the pool: bubble i starts 9 i values on from the seed.
    ForEachRowBand(fHost, int32_t(fBubbles[0].size()),
                   [this](int32_t top, int32_t bottom) { PlaceRange(top, bottom, fBubbles[0]); });
}

// Takes each bubble through drift, wrapping, perspective, deflection and wobble, in that order,
// then works out its box. Threads may run this at once on separate ranges: it writes the entries
// first to last-1 of out and the matching directions, and nothing else that is shared.
void RuzoruzRenderer::PlaceRange(int32_t first, int32_t last, std::vector<Bubble>& out) const {
    const RuzoruzParams& p = fParams;
    // The frame's size in logical pixels, so that the layout keeps its proportions at a reduced
    // preview scale. Both scales must be nonzero.
    const float W = float(fSource.GetWidth()) / p.sx, H = float(fSource.GetHeight()) / p.sy;
    kivparticle::ParticleRandom random{uint32_t(p.seed)};
    // A range starting at bubble 16 skips 144 values. The 9 must equal the number of draws in the
    // loop, or bubbles would change with the way the bands are cut.
    random.Skip(9 * uint64_t(first));
    // 1/32767, so a draw of 0 maps to 0 and one of 32767 to 1.
    constexpr float kUnit = 3.0518509e-5f;
    for (int32_t i = first; i < last; ++i) {
        // All nine values are drawn even where a setting leaves one unused. Switching a feature on
        // or off therefore never shifts the random values of the later bubbles.
        const int32_t r1 = random.Next(), r2 = random.Next(), r3 = random.Next(), r4 = random.Next();
        const int32_t r5 = random.Next(), r6 = random.Next(), r7 = random.Next(), r8 = random.Next();
        const int32_t r9 = random.Next();
        // Starting places span four frame widths and heights around the centre, wider than the
        // picture, because the perspective below draws distant bubbles inwards.
        const float x0 = float(r1) * (4 * W) * kUnit - 2 * W;
        const float y0 = float(r2) * (4 * H) * kUnit - 2 * H;
        const float z = float(r3) * (2 * W) * kUnit - W;
        const float phase = float(r4) * 6.103702e-5f - 1;
        // Spreads become signed fractions around 0: with a size spread of 0.1, a draw of 0 gives
        // -0.1 and one of 32767 gives +0.1. The direction's is an angle up to pi either way, so a
        // full spread covers the whole circle.
        const float vs = p.speedSpread * (2 * float(r5) * kUnit - 1);
        const float va = float(kPi) * (2 * float(r6) * kUnit - 1);
        const float vam = p.amplitudeSpread * (2 * float(r7) * kUnit - 1);
        const float vf = p.frequencySpread * (2 * float(r8) * kUnit - 1);
        const float vz = p.sizeSpread * (2 * float(r9) * kUnit - 1);

        const double theta = double(p.direction) + double(p.directionSpread) * va;
        // The direction at right angles to the drift; deflection and wobble both move the bubble
        // along it.
        const double side = theta + kPi / 2;
        double sinTheta, cosTheta, sinSide, cosSide;
        double* const kept = fTrig ? fTrig + 4 * size_t(i) : nullptr;
        if (kept && size_t(i) < fTrigKnown) {
            sinTheta = kept[0], cosTheta = kept[1], sinSide = kept[2], cosSide = kept[3];
        } else {
            sinTheta = std::sin(theta), cosTheta = std::cos(theta);
            sinSide = std::sin(side), cosSide = std::cos(side);
            if (kept) kept[0] = sinTheta, kept[1] = cosTheta, kept[2] = sinSide, kept[3] = cosSide;
        }
        // Sine goes with x and cosine with y, so direction 0 moves along y. Positive speed gives a
        // negative drift, hence upwards.
        const double x1 = x0 + sinTheta * p.drift * (1 + vs);
        const double y1 = y0 + cosTheta * p.drift * (1 + vs);
        // The wrap period equals the span of the starting places, so the field stays evenly filled
        // however long the drift. The subtraction centres the range on 0 for the perspective.
        const float Y = float(kivparticle::Wrap(y1, 4.0 * H) - 2.0 * H);
        const float X = float(kivparticle::Wrap(x1, 4.0 * W) - 2.0 * W);
        // Perspective factor from the depth z: 2 at z = -W, 1 at z = 0 and 2/3 at z = W. The
        // divisor is never below W.
        const float E = 2 * W / (z + 2 * W);
        float R = (1 + vz) * p.size * E;
        float x = E * X + W / 2, y = E * Y + H / 2;
        // The map is read at the bubble's place before deflection and wobble. A weight of 1024
        // keeps the radius, 512 halves it.
        if (p.modifySize && p.chooserMap) R = R * float(WeightAt(*p.chooserMap, fOutput, x, y, p.sx, p.sy)) / 1024;
        // Capped after perspective and map: size 50 at depth 0 without spread would be 400 and
        // becomes 320.
        R = std::min(R, 320.0f);
        if (p.force > 0.000001f && p.deflectorRadius > 0.000001f) {
            const double dx = double(p.deflectorX) - x, dy = double(p.deflectorY) - y;
            // The radius is added, so a bubble is deflected only once its far edge is inside the
            // deflector's circle.
            const double dist = std::sqrt(dx * dx + dy * dy) + R;
            double phi = std::atan2(-dy, dx);
            if (phi < 0) phi += 2 * kPi;
            // The turn from the deflector's bearing to the sideways direction, as a fraction from
            // 0 to 1, picks the sign that pushes away. With direction 0 and the deflector to the
            // right, phi is 0, k is 0.25 and s is -1: the bubble goes left.
            double k = (side - phi) / (2 * kPi);
            k -= std::floor(k);
            const double s = k >= 0.5 ? 1 : -1;
            if (dist < p.deflectorRadius) {
                const double qd = dist / p.deflectorRadius;
                // Eases the push from full at the centre to nothing at the rim, so a bubble does
                // not jump on entering. The factor before force and radius is 1 at qd = 0, 0.5 at
                // qd = 0.5 and 0 at qd = 1.
                const double L = ((std::sin((0.5 - qd) * kPi) + 1) / 2 + (1 - qd)) * 0.5 * p.force * s *
                                 p.deflectorRadius;
                x += float(sinSide * L);
                y += float(cosSide * L);
            }
        }
        if (p.amplitude > 0) {
            // The frequency spread scales the accumulated phase, so bubbles drift out of step over
            // time, while the random phase sets them apart from the start.
            double w = std::cos((1 + vf) * p.phase + double(phase) * kPi) * p.amplitude * (1 + vam);
            // Read at the deflected place, unlike the weight used for the size.
            if (p.modifyWobble && p.chooserMap) w *= double(WeightAt(*p.chooserMap, fOutput, x, y, p.sx, p.sy)) / 1024;
            // Scaled by the perspective factor, so near bubbles swing wider than far ones.
            x += float(sinSide * w * E);
            y += float(cosSide * w * E);
        }
        // The rows and columns the drawing's box may reach, one more each way.
        const float R1 = std::trunc(R + 1), cx = x * p.sx, cy = y * p.sy;
        Bubble& b = out[size_t(i)];
        b = Bubble{x, y, R};
        // ToInt cuts towards zero, which rounds negative edges up; the extra -1 makes up for it.
        // With cy = 100, R = 10.4 and scale 1, R1 is 11 and the rows are 88 to 113, the last one
        // excluded.
        b.top = ToInt(double(cy) - double(R1 * p.sy)) - 1;
        b.bottom = ToInt(double(cy) + double(R1 * p.sy)) + 2;
        b.left = ToInt(double(cx) - double(R1 * p.sx)) - 1;
        b.right = ToInt(double(cx) + double(R1 * p.sx)) + 2;
    }
}

// The result borrows box and shader, which must outlive it. Callers set band, point sampler,
// radius and centre before drawing.
SphereDrawRequest RuzoruzRenderer::Request(const AreaResample* box, const LightShader* shader) const {
    const RuzoruzParams& p = fParams;
    SphereDrawRequest q;
    q.source = &fSource;
    q.destination = &fOutput;
    q.boxSampler = box;
    q.over = true;
    q.reflectionMode = p.reflectionMode;
    q.reflectionFactor = p.reflectionFactor;
    q.invert = p.invert;
    q.shadingType = p.shadingType;
    q.shadingAmount = p.shading;
    q.transparencyMap = p.transparencyMap;
    q.opacity = p.opacity;
    q.highQuality = p.highQuality;
    q.scaleX = p.sx, q.scaleY = p.sy, q.invScaleX = p.invSx, q.invScaleY = p.invSy;
    q.pinStrength = p.pinStrength, q.pinX = p.pinX, q.pinY = p.pinY;
    q.shader = shader;
    q.flatColor = Pixel{0, 0, 0, Channel(kWhite)};
    return q;
}

// Needs PlaceBubbles first; without it the list is empty and nothing is drawn. Bubbles are drawn
// in list order, so every band must keep that order for overlaps to match across its edges.
void RuzoruzRenderer::RenderBand(const Rect& rect, const AreaResample* box, const WorldSampler& point,
                                 const LightShader& shader) const {
    // Just the rows of the given rectangle count: the band spans the output's full width.
    const Rect band{rect.top, 0, rect.bottom, int16_t(fOutput.GetWidth())};
    SphereDrawRequest q = Request(box, &shader);
    q.band = &band;
    q.pointSampler = &point;
    if (fBubbles.empty()) return;
    for (const Bubble& b : fBubbles[0]) {
        q.radius = b.radius;
        q.centreX = b.x, q.centreY = b.y;
        DrawReflectiveSphere(q);
    }
}

RuzoruzFilter::RuzoruzFilter()
    : KIVStylizeFilter(CatalogueRowOf(kRuzoruzFilterId),
                       kivparticle::ParticleTraits(6, 0, "None|PixelChooser|Reflection Pin Position|Light Postion")) {
    DescribeClassOnce();
}

// Built once, on the first call. The vector of light rows is local to the builder function, so the
// table has to be finished by Build before that function returns.
const EffectParamTable& RuzoruzFilter::GetEffectTable() {
    static const EffectParamTable kTable = [] {
        const auto light = kivparticle::LightRows({25, 10, 100, 50});
        kivstylize::TableBuilder b(CatalogueRowOf(kRuzoruzFilterId).effectName, false);
        b.Add(kOwnParams).Add(light.data(), light.size()).Add(kSeedRow).Mix().Add(kChooserOptions);
        b.Describe(lightids::kOn, InitPopupDescription(1, kKindCheckbox, 0));
        return b.Tracker().Chooser(kivrows::ChooserRows::kPlain).Build();
    }();
    return kTable;
}

const int32_t* RuzoruzFilter::GetCompactViewParamIds() { return kCompactView; }

// The cases follow the popup texts given to the constructor, where index 0 is "None". A track out
// of range also answers 0, for no parameter.
int32_t RuzoruzFilter::GetTrackerParamId(int32_t track) {
    if (track < 0 || track >= GetTrackerPointCount()) return 0;
    switch (GetPopup(kTrkApplyId + track)) {
        case 1: return kPCPoint1Id;
        case 2: return kPinPositionId;
        case 3: return lightids::kPosition;
        default: return 0;
    }
}

void RuzoruzFilter::AddHandles(EventExtra*, void* overlay) {
    // The pointer is cast without a check of its type, so a non-null overlay must be a
    // ContainerOverlay.
    if (!overlay) return;
    ContainerOverlay& c = *static_cast<ContainerOverlay*>(overlay);
    c.AddSliderHandle(kAmountId, 0xFFE62020u, 0.0f, -1, kFrameCentre);
    c.AddSliderHandle(kSizeId, 0xFF20C020u, 30.0f, -1, kFrameCentre);
    c.AddSliderHandle(kSizeSpreadId, 0xFF2020E6u, -30.0f, -1, kFrameCentre);
}

// The base class goes first, and its nonzero result ends the call. If the parameter update cannot
// be prepared, the rows stay as they are and 0 is returned. The conditions below mirror the
// choices in Render, so the two must be changed together.
int32_t RuzoruzFilter::HandleUserChangedSupervisorParameter() {
    const int32_t result = KIVStylizeFilter::HandleUserChangedSupervisorParameter();
    if (result != 0) return result;
    if (!GetParamUtilsSuite() && PrepareParamUpdate() != 0) return 0;
    SetParamEnabled(kShadingTypeId, "Shading Type", true, false);
    const int32_t amount[] = {kReflectionAmountId};
    const char* const amountName[] = {"Reflection Amount"};
    kivparticle::EnableRows(*this, amount, amountName, 1, GetPopup(kReflectionTypeId) == 2);
    const int32_t shadingType = GetPopup(kShadingTypeId);
    const int32_t shading[] = {kShadingId};
    const char* const shadingName[] = {"Shading"};
    // The amount serves "Lighten" and "Darken"; "Standard" enables the light rows instead.
    kivparticle::EnableRows(*this, shading, shadingName, 1, shadingType == 1 || shadingType == 2);
    const int32_t pin[] = {kPinPositionId, kPinStrengthId};
    const char* const pinNames[] = {"Pin Position", "Pin Strength"};
    kivparticle::EnableRows(*this, pin, pinNames, 2, GetPopup(kReflectionSourceId) == 1);
    // The group's start and end rows are switched along with its contents. The count passed below
    // must match both arrays.
    const int32_t chooser[] = {0x8B0024, kMaskSourceId, kMaskResultId, kModifySizeId, kModifyWobbleId, 0x8B0029};
    const char* const chooserNames[] = {"Apply PixelChooser", "Mask Source", "Mask Result", "Modify Bubble Size",
                                        "Modify Wobble Amplitude", ""};
    kivparticle::EnableRows(*this, chooser, chooserNames, 6, GetPopup(int32_t(kPCModeId)) != 0);
    kivparticle::UpdateLightRows(*this, shadingType == 3);
    return 0;
}

void RuzoruzFilter::MixWithOriginal(const XGWorld& source, XGWorld& output) {
    kivparticle::MixParticleResult(source, output, GetChooserMixMap(), GetCheckbox(kMaskResultId),
                                   GetFloat(kMixWithOriginalId) * 0.01f);
}

int32_t RuzoruzFilter::Render(EffectFrame& frame) {
    ChannelProcessMap* map = GetChooserMixMap();
    // Made before anything is drawn, because the bubbles read this copy while the output is being
    // written. The map goes in only when the source is to be masked.
    kivparticle::SourceCopy sourceCopy(frame.host, frame.source, map && frame.Checkbox(kMaskSourceId) ? map : nullptr);
    PixWorld& copy = sourceCopy.World();
    RuzoruzParams p;
    const kivparticle::LogicalScales s = kivparticle::ScalesOf(*this);
    p.sx = s.sx, p.sy = s.sy, p.invSx = s.invSx, p.invSy = s.invSy;
    p.amount = frame.Float(kAmountId);
    // Written as a negated comparison so that NaN also ends here, before the costly time sums.
    if (!(p.amount >= 0.00001f)) return 0;
    const float width = float(frame.output.GetWidth()), height = float(frame.output.GetHeight());
    p.amplitude = frame.Float(kAmplitudeId);
    // A slider value of 4 gives a radius of 32 logical pixels at depth 0.
    p.size = frame.Float(kSizeId) * 8;
    p.sizeSpread = frame.Float(kSizeSpreadId) * 0.01f;
    p.speedSpread = frame.Float(kSpeedSpreadId) * 0.01f;
    p.direction = float(-frame.Float(kDirectionId) * kPi / 180);
    p.directionSpread = frame.Float(kDirectionSpreadId) * 0.01f;
    p.amplitudeSpread = frame.Float(kAmplitudeSpreadId) * 0.01f;
    p.frequencySpread = frame.Float(kFrequencySpreadId) * 0.01f;
    p.force = frame.Float(kForceId) * 0.01f;
    // A percentage of the frame's logical width: 25 at 1920 wide is 480.
    p.deflectorRadius = width / p.sx * frame.Float(kRadiusId) * 0.01f;
    p.deflectorX = frame.Float(kPositionId) * width / p.sx;
    p.deflectorY = frame.Float(kPositionId + 1) * height / p.sy;
    switch (frame.Int(kReflectionTypeId)) {
        case 0: p.reflectionMode = kSharpMirror, p.reflectionFactor = -1; break;
        case 1: p.reflectionMode = kSoftMirror, p.reflectionFactor = 1; break;
        default:
            // 50 gives factor 1, the same as "World", and -50 gives -1, the same as "Inverse".
            // Exactly 0 falls to the sharp mirror.
            p.reflectionFactor = frame.Float(kReflectionAmountId) * 0.02f;
            p.reflectionMode = p.reflectionFactor > 0 ? kSoftMirror : kSharpMirror;
            break;
    }
    const bool pinned = frame.Int(kReflectionSourceId) == 1;
    p.pinX = frame.Float(kPinPositionId) * width / p.sx;
    p.pinY = frame.Float(kPinPositionId + 1) * height / p.sy;
    // A floating reflection is expressed as pin strength 0, whatever the pin's position.
    p.pinStrength = pinned ? frame.Float(kPinStrengthId) * 0.01f : 0.0f;
    p.invert = frame.Checkbox(kInvertId);
    p.transparencyMap = std::clamp(frame.Int(kTransparencyId), 0, 4);
    p.opacity = frame.Float(kOpacityId) * 0.01f;
    p.shadingType = std::clamp(frame.Int(kShadingTypeId), 0, 3);
    p.shading = frame.Float(kShadingId) * 0.01f;
    const InData* in = GetInData();
    p.light = EvaluateLightProperties(kivparticle::ReadLightBlock(frame), frame.output.GetWidth(),
                                      frame.output.GetHeight(), s.sx, s.sy, false, in ? in->currentTime : 0);
    // The light is raised to suit the transparency map: 1.9 for "Fade In", 1.8 for the sharper
    // one, 1.3 for both fade-outs. It has to follow EvaluateLightProperties, which replaces the
    // whole light.
    const float boost = p.transparencyMap == 1 ? 1.9f : p.transparencyMap == 2 ? 1.8f : p.transparencyMap >= 3 ? 1.3f : 1;
    p.light.diffuse *= boost;
    p.light.specular *= boost;
    p.seed = int32_t(frame.Float(kSeedId) + 0.5f);
    p.chooserMap = map;
    // Either flag being true implies that there is a map.
    p.modifySize = map && frame.Checkbox(kModifySizeId);
    p.modifyWobble = map && frame.Checkbox(kModifyWobbleId);
    p.highQuality = GetQuality() == 2;

    // The time integrals: the raw 16.16 speed and frequency summed frame by
    // frame from time 0, the current frame's share by its fraction.
    FrameTiming timing;
    ShutterInput input;
    if (in) input = ShutterInput{in->currentTime, in->timeStep, in->timeScale, 0};
    ComputeFrameTiming(timing, input, GetLocalTimeStep(true));
    const double a = timing.duration, S = timing.timeScale;
    // Both are divisors below; without a frame length or time scale no bubbles are drawn.
    if (a == 0 || S == 0) return 0;
    KIVFilterShell reader(this);
    const double n = double(timing.currentTime) / a;
    // At time 250 with frames of 100, N is 2 and f is 0.5: frames 0 and 1 count whole and frame 2
    // by half.
    const double N = std::floor(n), f = n - N;
    double speed = 0, frequency = 0;
    // Summing keeps the motion continuous when the sliders are animated: elapsed time multiplied
    // by the current speed would make bubbles jump. The number of reads grows with the frame's
    // time.
    for (double k = 0; k < N; k += 1) {
        speed += reader.GetParamIntAtTime(nullptr, kSpeedId, int32_t(k * a), int32_t(a));
        frequency += reader.GetParamIntAtTime(nullptr, kFrequencyId, int32_t(k * a), int32_t(a));
    }
    if (f > 0) {
        speed += f * reader.GetParamIntAtTime(nullptr, kSpeedId, int32_t(N * a), int32_t(a));
        frequency += f * reader.GetParamIntAtTime(nullptr, kFrequencyId, int32_t(N * a), int32_t(a));
    }
    // Speed 1 for one second drifts 128 logical pixels before perspective: 25 frames of 65536 with
    // a = 1 and S = 25 give 1638400 / (25 * 512) = 128.
    p.drift = -(a * speed) / (S * 512);
    // Dividing by 65536 undoes the fixed-point scale, and 2 pi makes a cycle: frequency 0.5 for
    // one second gives pi, half a wobble.
    p.phase = frequency * a * 2 * kPi / (S * 65536);

    // The renderer keeps references to the copy and the output, so both must stay alive until it
    // is destroyed.
    RuzoruzRenderer renderer(frame.host, copy, frame.output, p);
    return renderer.Render() ? 0 : kShellErrCancelled;
}

KIV_REGISTER_EFFECT(RuzoruzFilter, kRuzoruzFilterId);

}  // namespace RuzoruzFilterNS
KIV_END_DEPTH
