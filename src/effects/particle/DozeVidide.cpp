/*
 * Turns a picture into a field of shaded balls in space, one grid cell giving at most one ball.
 * The filter's Render converts the parameters to logical units and hands them to the renderer,
 * whose constructor tabulates the rotations. PlanGrid must come first, as it sizes the lists that
 * placing fills by index. The pool jobs then place the balls and, once the frame has been cut into
 * slices, draw them against depth rows private to the thread. A smaller depth is nearer, and
 * depths are held in 1/256 units.
 */
#include "effects/particle/DozeVidide.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "BackEnd/Maps/ProcessMap.h"
#include "BackEnd/MultiProcessing/SimpleMPRenderer.h"
#include "BackEnd/Renderers/RendererBases.h"
#include "BackEnd/Sampling/WorldSampler.h"
#include "XPlatform/Classes/PixelOps.h"
#include "XPlatform/Classes/XGWorld.h"
#include "effects/distort/SphereRenderer.h"
#include "effects/framework/RowRunner.h"
#include "effects/particle/ParticleBands.h"
#include "effects/particle/ParticleFrame.h"
#include "overlays/ContainerOverlay.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace DozeVidideFilterNS {

namespace {

using namespace kivparams;

constexpr int32_t kFar = 1073741824;  // 2^30: the depth buffer's start

// The order of the popup items is a contract: the "Rotation Axis" index is the case number in
// AxisAngles, and the "Twist Property" index selects the case in PlaceGridRow. An item added here
// needs its case there and a wider clamp in the filter's Render.
const ParamDecl kOwnParams[] = {
    Slider(kScatterId, "Scatter", {-1024, 1024}, {-1024, 1024}, 0, 2),
    Popup(kRotationAxisId, "Rotation Axis",
          "X Axis|Y Axis|Z Axis|XY Axis|XZ Axis|YZ Axis|XYZ Axis|X15Z Axis|XY15Z Axis", 0),
    Angle(kRotationId, "Rotation", 0.0f),
    Popup(kTwistPropertyId, "Twist Property",
          "X Axis|Y Axis|Center X|Center Y|Radius|Random|Red|Green|Blue|Brightness|Diamond|Rectangular|Fast Top", 0),
    Angle(kTwistAngleId, "Twist Angle", 0.0f),
    Slider(kPerspectiveId, "Perspective", {0, 500}, {0, 100}, 55, 2),
    Slider(kGridSpacingId, "Grid Spacing", {0, 50}, {0, 50}, 5, 2),
    Slider(kBallSizeId, "Ball Size", {0, 100}, {0, 10}, 1, 2),
    Slider(kSizeRandomId, "Size Randomization", {0, 100}, {0, 100}, 0, 2),
    Angle(kInstabilityId, "Instability State", 0.0f),
    Slider(kSeedId, "Random Seed", {0, 32000}, {0, 32000}, 1024, 0),
    Popup(kLightingId, "Lighting", "None|Simple|Standard", 1),
    Slider(kShadingId, "Shading", {0, 100}, {0, 100}, 50, 2),
};

// The group ids at both ends are repeated as plain numbers in
// HandleUserChangedSupervisorParameter, which greys these rows while the chooser is off, so the
// two places must change together.
const ParamDecl kChooserOptions[] = {
    GroupStart(0x88000E, "Apply PixelChooser"),
    Checkbox(kMaskSourceId, "Mask Source", "", false),
    Checkbox(kMaskResultId, "Mask Result", "", true),
    Checkbox(kModifySizeId, "Modify Ball Size", "", false),
    Checkbox(kModifyScatterId, "Modify Scatter", "", false),
    Checkbox(kModifyTwistId, "Modify Twist Angle", "", false),
    GroupEnd(0x880014),
};

const int32_t kCompactView[] = {0x950001, 0x950002, 0x950003, 0x950004, 0x950005, 0x880006, 0x950006, 0x950007,
                                0x880009, 0x950009, 0x88000B, 0x88000C, 0x88000D, 0x840002, 0x840003, 0x840004,
                                0x840005, 0x840006, 0x840008, 0x840009, 0x84000A, 0x84000B, 0x84000C, 0x84000D,
                                0x84000E, 0x84000F, 0x840010, 0x840011, 0x840012, 0x74,     -1};

// Stores the matrix row by row, element (i, j) at 3 * i + j. The callers multiply with m[0], m[3],
// m[6] for the x result, so they treat the point as a row vector; reading the array the other way
// would turn the balls in the opposite sense.
void Rotation(double out[9], double a, double b, double c) {
    SphereFilterNS::Matrix3 m;
    SphereFilterNS::MakeRotationMatrix(m, a, b, c);
    for (int i = 0; i < 9; ++i) out[i] = m[i / 3][i % 3];
}

// The three angles of "Rotation Axis" for an angle a.
void AxisAngles(int32_t axis, double a, double& x, double& y, double& z) {
    x = y = z = 0;
    switch (axis) {
        case 0: x = a; break;
        case 1: y = a; break;
        case 2: z = a; break;
        case 3: x = y = a; break;
        case 4: x = z = a; break;
        case 5: y = z = a; break;
        case 6: x = y = z = a; break;
        // The z angle runs fifteen times as fast as the others: a = 10 gives z = 150.
        case 7: x = a, z = 15 * a; break;
        case 8: x = y = a, z = 15 * a; break;
        default: x = a; break;
    }
}

// The clamp comes before the cast because converting a float beyond the int32 range is undefined.
// The cast cuts toward zero, so -0.5 and 0.5 both give 0.
int32_t ToInt(float v) { return int32_t(std::clamp(v, -1e9f, 1e9f)); }

// out + ((value - out) x w >> 10) on one channel (arithmetic shift).
Channel Toward(int32_t out, int32_t value, int32_t w) {
    // A weight of 1024 gives value itself and 512 the middle: from 100 toward 200 at 512 is 100 +
    // (100 * 512 >> 10) = 150.
    return ClampChannel(out + (((value - out) * w) >> 10));
}

// Depth rows a thread keeps from band to band (at most this many values):
// rows of a band's size stay in the thread's cache, where rows of a buffer
// of the whole frame went out to memory and back.
constexpr size_t kKeptDepthValues = size_t(1) << 20;
// One vector per thread, so bands drawn at the same time do not share depth rows. It still holds
// the depths of the thread's last band, which is why ClearDepth fills the rows before use.
std::vector<int32_t>& ThreadDepthRows() {
    thread_local std::vector<int32_t> rows;
    return rows;
}

// The rough drawing work of a ball, for the row cuts: the square of its rows.
struct BallWork {
    template <class Ball>
    double operator()(const Ball& b) const {
        return kivparticle::BoxWork(b.top, b.bottom);
    }
};

// The frame's one pool cycle: the jobs first share out the grid rows to
// place (Work), the last of them cutting the frame's rows into slices from
// the balls' work (Then); then each job takes slices until none is left.
template <class Phase>
class DozeVididePass final : public BaseGenericXYPass {
public:
    // The cuts are kept by reference because the vector is still empty here; the phase fills it
    // before slices are taken. The queue is sized now, so the cuts must end up with slices + 1
    // entries, as slice j reads entries j and j + 1.
    DozeVididePass(Host* host, XGWorld& output, const DozeVidideRenderer& r, Phase& phase,
                   const std::vector<int32_t>& cuts, int64_t slices)
        : BaseGenericXYPass(host, nullptr, &output), fRenderer(r), fPhase(phase), fCuts(cuts), fQueue(slices),
          fWidth(output.GetWidth()) {}
    // The rectangle passed in is ignored: which rows a job draws comes from the queue. The job
    // takes part in placing first, and if the phase answers false it leaves without drawing.
    void RenderRect(const Rect&, int32_t band) override {
        if (!fPhase.Run(std::clamp(band, 0, kMaxBands - 1))) return;
        int64_t j;
        while (fQueue.Take(j)) {
            const int32_t top = fCuts[size_t(j)], bottom = fCuts[size_t(j) + 1];
            // Neighbouring cuts may coincide when a few rows hold much of the work; such a slice
            // has no rows.
            if (top < bottom) fRenderer.RenderBand(Rect{int16_t(top), 0, int16_t(bottom), int16_t(fWidth)});
        }
    }

private:
    const DozeVidideRenderer& fRenderer;
    Phase& fPhase;
    const std::vector<int32_t>& fCuts;
    ItemQueue fQueue;
    int32_t fWidth;
};

}  // namespace

DozeVidideRenderer::DozeVidideRenderer(Host* host, const XGWorld& source, XGWorld& output,
                                       const DozeVidideParams& params)
    : fHost(host), fSource(source), fOutput(output), fParams(params), fShader(fParams.light) {
    if (output.HasPixels()) fTopRow = output.GetRow(0);
    // Precomputes one matrix for each of the 361 twist steps, so placing a ball costs a lookup and
    // not a matrix build. Step 0 takes the full twist and step 360 none: with Rotation 30 and
    // Twist Angle 90, step 0 turns by 120, step 180 by 75 and step 360 by 30.
    for (int32_t t = 0; t <= 360; ++t) {
        const float a = fParams.rotation + fParams.twistAngle * float(360 - t) * 0.0027777778f;
        double x, y, z;
        AxisAngles(fParams.rotationAxis, a, x, y, z);
        Rotation(fTwist[t], x, y, z);
    }
}

// Lends the renderer an area sampler for the life of this object, in high quality only. If one is
// already set it is left alone and fOwn stays empty.
DozeVidideRenderer::SamplingBox::SamplingBox(DozeVidideRenderer& r) : fRenderer(r) {
    if (r.fParams.highQuality && !r.fBox) {
        fOwn = std::make_unique<AreaResample>(r.fHost, &r.fSource, true);
        r.fBox = fOwn.get();
    }
}

DozeVidideRenderer::SamplingBox::~SamplingBox() {
    // Only the object that made the sampler clears the pointer; otherwise an inner scope would
    // take it away from the outer one, and without the clearing the renderer would keep a dangling
    // pointer.
    if (fOwn) fRenderer.fBox = nullptr;
}

// Places and draws the balls in one pool cycle. Without pixels on either side, or without a grid,
// the output is left as it was.
void DozeVidideRenderer::Render() {
    if (!fSource.HasPixels() || !fOutput.HasPixels()) return;
    // Must stay alive until Process returns, since the jobs sample through it while they place
    // rows.
    const SamplingBox box(*this);
    if (!PlanGrid()) return;
    const int32_t height = fOutput.GetHeight();
    // With the pool, slices that shrink as the rows run out (every thread
    // ends within a small slice of the others); without it, slices of about
    // 32 rows, whose depth rows stay in the cache.
    GenericXYProcess process(fHost, nullptr, &fOutput, false, kivparticle::DrawJobCount(kMaxBands));
    const int32_t threads = GetProcessorCount() + 1;
    const std::vector<double> ends =
        process.UsesPool() ? kivparticle::ShrinkingSliceEnds(threads) : std::vector<double>();
    // The maximum keeps one slice for frames under 32 rows. Without the pool, 1080 rows give 33
    // slices.
    const int32_t slices = process.UsesPool() ? int32_t(ends.size()) + 1 : std::max(1, height / 32);
    BallWork cost;
    kivparticle::GroupedRowLoads<PlacedBall, BallWork> loads(height, cost);
    std::vector<int32_t> cuts;
    // Placing and weighing go together: the ball rows just computed feed the load table that the
    // cuts are made from. Several jobs run this at once, each passing its own band number to the
    // table.
    auto work = [&](int64_t k, int32_t band) {
        PlaceRow(size_t(k));
        for (const PlacedBall& b : fBalls[size_t(k)]) loads.Add(band, b);
    };
    // May run only after the last grid row has been placed, because the cuts depend on the work of
    // the whole frame.
    auto then = [&] { cuts = ends.empty() ? loads.Cuts(slices) : loads.Cuts(ends); };
    using Phase = SharedPhase<decltype(work), decltype(then)>;
    Phase phase(int64_t(fGridRows.size()), work, then);
    DozeVididePass<Phase> pass(fHost, fOutput, *this, phase, cuts, slices);
    process.Process(&pass, kXYRowRects);
    phase.Rethrow();
}

// Returns depth rows for the band, addressed by frame row, with each value at kFar. The vector
// only grows, so a smaller band reuses the front of it. A band outside the output gives n = 0 and
// touches nothing.
BallDepthRows DozeVidideRenderer::ClearDepth(const Rect& band) const {
    const int32_t w = std::max(0, fOutput.GetWidth());
    const int32_t top = std::max<int32_t>(band.top, 0), bottom = std::min<int32_t>(band.bottom, fOutput.GetHeight());
    std::vector<int32_t>& rows = ThreadDepthRows();
    const size_t n = size_t(std::max(0, bottom - top)) * size_t(w);
    if (rows.size() < n) rows.resize(n);
    std::fill_n(rows.data(), n, kFar);
    return BallDepthRows{rows.data(), top, w};
}

// Colours one point of a ball. N is the squared distance from the centre in 1/256 units, and K is
// scaled so that the darkening at the rim is 128 times the shading factor. With Shading 50 the
// factor is 1, the rim gets k = 128 and a channel of 200 becomes 200 * 128 >> 8 = 100.
Pixel DozeVidideRenderer::Colour(const Pixel& ball, int32_t N, float K, bool roundK, float nx, float ny, float nz,
                                 int32_t x, int32_t y, LightGrain& grain) const {
    switch (fParams.lighting) {
        case kLightingSimple: {
            const float kv = float(N) / 256 * K + (roundK ? 0.5f : 0.0f);
            const int32_t k = ToInt(kv);
            if (k <= 1) return ball;
            // From k = 256 on the factor 256 - k would be zero or negative, so the point goes
            // black and keeps its alpha.
            if (k > 255) return Pixel{0, 0, 0, ball.a};
            auto dark = [k](Channel c) { return Channel((int32_t(c) * (256 - k)) >> 8); };
            return Pixel{dark(ball.b), dark(ball.g), dark(ball.r), ball.a};
        }
        case kLightingStandard: {
            float n[3] = {nx, ny, nz};
            // The normals handed in are not of unit length: their z is 1 - d * d / (r * r), which
            // avoids a square root per pixel, so they are normalized before shading.
            NormalizeVector(n);
            Pixel p = ball;
            const LightProperties& l = fParams.light;
            fShader.ShadePixel(p, n, x, y, fParams.invSx, fParams.invSy, l.ambientFixed, l.diffuse, l.specular, grain);
            return p;
        }
        default: return ball;
    }
}

// Draws a hard-edged ball of whole diameter R, walking its rows and one chord in each. R must be
// at least 2, which RenderBand ensures: R divides here, and R = 1 would make the squared radius r4
// zero.
void DozeVidideRenderer::DrawBallFast(const Rect& band, const BallDepthRows& depthRows, int32_t R, int32_t cx,
                                      int32_t cy, int32_t z, const Pixel& colour) const {
    const DozeVidideParams& p = fParams;
    const float K = p.shading * 512 / float(R * R);
    const float q = 2.0f / float(R);
    const int32_t r4 = (R * R) >> 2;
    // The surface is a paraboloid: the centre lies r4 steps in front of z, and the depth climbs
    // back to about z at the rim as N grows.
    const int32_t z0 = z - r4;
    const float hy = float((R >> 1) + 2) * p.sy;
    const int32_t top = band.top, bottom = band.bottom;
    const int32_t startRow = ToInt(float(cy) - hy);
    // A ball starting below the band is started at the last row instead; the squared distance test
    // then skips that row.
    const int32_t first = startRow >= top ? std::min(startRow, bottom - 1) : top;
    const int32_t last = std::min(bottom - 1, ToInt(hy) + cy);
    const int32_t F = ToInt(p.invSx * 256);
    for (int32_t row = first; row <= last; ++row) {
        const float m = float(row - cy) * p.invSy + 0.5f;
        // Also keeps the square root below from getting a negative argument.
        if (float(r4) < m * m) continue;
        const int32_t chord = ToInt(std::sqrt(float(r4) - m * m) * p.sx);
        // The squared row distance in 1/256 units; the added 128 is one half, so that N >> 8
        // rounds to the nearest step.
        const int32_t u = ToInt(m * m * 256 + 128);
        const int32_t c0 = std::max<int32_t>(band.left, cx - chord), c1 = std::min<int32_t>(band.right - 1, cx + chord);
        if (c0 > c1) continue;
        int32_t E = ToInt(float(c0 - cx) * p.invSx * 256);
        Pixel* out = OutputRow(row);
        int32_t* depth = depthRows.Row(row);
        // The flat and the rim-darkened balls, the common cases, stay in
        // integer work with the colouring inline; the lit ones call the shader.
        if (p.lighting == kLightingSimple || p.lighting != kLightingStandard) {
            const bool simple = p.lighting == kLightingSimple;
            for (int32_t col = c0; col <= c1; ++col, E += F) {
                // E counts 1/256 pixels, and dropping four bits leaves 1/16 pixels, whose square
                // is again in 1/256 units. Three pixels off centre give E = 768, e4 = 48 and N =
                // 2304, which is 9 * 256.
                const int32_t e4 = E >> 4;
                const int32_t N = e4 * e4 + u;
                const int32_t d = (N >> 8) + z0;
                // Equal depths keep the ball drawn first, so the grid order decides ties.
                if (depth[col] <= d) continue;
                depth[col] = d;
                if (!simple) {
                    out[col] = colour;
                    continue;
                }
                // The same darkening as the simple case of Colour with roundK set; a change to one
                // must be made in the other, or flat and lit code paths will disagree.
                const int32_t k = ToInt(float(N) / 256 * K + 0.5f);
                if (k <= 1) {
                    out[col] = colour;
                } else if (k > 255) {
                    out[col] = Pixel{0, 0, 0, colour.a};
                } else {
                    const int32_t keep = 256 - k;
                    out[col] = Pixel{Channel((int32_t(colour.b) * keep) >> 8), Channel((int32_t(colour.g) * keep) >> 8),
                                     Channel((int32_t(colour.r) * keep) >> 8), colour.a};
                }
            }
            continue;
        }
        LightGrain grain = fShader.GrainForRow(row);
        for (int32_t col = c0; col <= c1; ++col, E += F) {
            const int32_t e4 = E >> 4;
            const int32_t N = e4 * e4 + u;
            const int32_t d = (N >> 8) + z0;
            if (depth[col] <= d) continue;
            depth[col] = d;
            out[col] = Colour(colour, N, K, true, float(E) / 256 * q, m * q, 1 - float(N) / 256 * q * q, col, row, grain);
        }
    }
}

// First high-quality pass: draws the fully covered core of a ball, the points more than about one
// output pixel inside the rim. The ring outside it is left to DrawBallRim, which tests against the
// same C256, so the two passes meet without a gap or an overlap.
void DozeVidideRenderer::DrawBallInterior(const Rect& band, const BallDepthRows& depthRows, float r, float px,
                                          float py, float depth, const Pixel& colour) const {
    // Written as a negation so that a NaN radius is rejected too; the limit also keeps 1 / r
    // bounded.
    if (!(r >= 0.1f)) return;
    const DozeVidideParams& p = fParams;
    const float a = (p.invSx + p.invSy) * 0.5f;
    const float e = r - a;
    // The sign is kept for balls smaller than a pixel. With r = 0.6 and a = 1, e is -0.4 and C is
    // -0.16, which no squared distance falls below, so the ball has no core and is drawn wholly by
    // the rim pass.
    const float C = e < 0 ? -(e * e) : e * e;
    const int32_t C256 = ToInt(C * 256);
    const float ir = 1 / r;
    const float K = ir * p.shading * ir * 128;
    // The reach in logical pixels. PlaceGridRow allows for it in a ball's top and bottom; a larger
    // reach here needs larger bounds there.
    const float g = std::trunc(r + 1);
    const int32_t x0 = std::max<int32_t>(band.left, ToInt(px - g * p.sx));
    const int32_t x1 = std::min<int32_t>(band.right - 1, ToInt(g * p.sx + px));
    const int32_t y0 = std::max<int32_t>(band.top, ToInt(py - g * p.sy));
    const int32_t y1 = std::min<int32_t>(band.bottom - 1, ToInt(g * p.sy + py));
    const int32_t F = ToInt(p.invSx * 256);
    for (int32_t row = y0; row <= y1; ++row) {
        const float dy = float(row - py) * p.invSy;
        const int32_t I = ToInt(dy * dy * 256);
        int32_t J = ToInt(p.invSx * (float(x0) - px) * 256);
        Pixel* out = OutputRow(row);
        int32_t* buffer = depthRows.Row(row);
        LightGrain grain = fShader.GrainForRow(row);
        for (int32_t col = x0; col <= x1; ++col, J += F) {
            const int32_t j4 = J >> 4;
            const int32_t N = j4 * j4 + I;
            if (N >= C256) continue;
            // The centre stands r in front of the ball's depth and the rim stands at it: for r =
            // 10, a point 5 from the centre is at (25 - 100) / 10 = -7.5.
            const int32_t z = ToInt(((float(N) / 256 - r * r) * ir + depth) * 256);
            const int64_t diff = int64_t(buffer[col]) - z;
            // One whole depth unit or more behind what is there, so the point is hidden. Nearer
            // differences are blended below to soften the line where two balls cut into each
            // other.
            if (diff <= -256) continue;
            const Pixel c = Colour(colour, N, K, false, float(J) / 256 * ir, dy * ir, 1 - float(N) / 256 * (ir * ir),
                                   col, row, grain);
            Pixel& o = out[col];
            if (diff >= 0) {
                buffer[col] = z;
                if (diff < 256) {
                    // The weight runs from 512 at equal depth to 1022 at diff = 255, after which
                    // the new colour replaces the old outright.
                    const int32_t w = int32_t(2 * diff + 512);
                    o = Pixel{Toward(o.b, c.b, w), Toward(o.g, c.g, w), Toward(o.r, c.r, w), c.a};
                } else {
                    o = c;
                }
            } else {
                // The mirror of the case in front: at diff = -1 the old colour weighs 514, at -255
                // it weighs 1022. The depth is not written, as the old surface is still the nearer
                // one.
                const int32_t w = int32_t(2 * (256 - diff));
                o = Pixel{Toward(c.b, o.b, w), Toward(c.g, o.g, w), Toward(c.r, o.r, w), c.a};
            }
        }
    }
}

// Second high-quality pass: draws the soft ring between the core and the true radius. It runs
// after the cores of all balls in the band, so that a partly covered edge blends over finished
// colours.
void DozeVidideRenderer::DrawBallRim(const Rect& band, const BallDepthRows& depthRows, float r, float px, float py,
                                     float depth, const Pixel& colour) const {
    if (!(r >= 0.1f)) return;
    const DozeVidideParams& p = fParams;
    const float a = (p.invSx + p.invSy) * 0.5f;
    const float e = r - a;
    const float C = e < 0 ? -(e * e) : e * e;
    const int32_t C256 = ToInt(C * 256);
    const int32_t O256 = ToInt(r * r * 256);
    // Turns the squared distance into coverage, 1 at the core's edge and 0 at the radius. For r =
    // 10 and a = 1, C is 81 and the ring is 19 wide in squared distance, so a point at 90.5 is
    // half covered. Since a is positive, C is less than r * r and the division holds.
    const float G = 1 / (r * r - C);
    const float ir = 1 / r;
    const float K = ir * p.shading * ir * 128;
    const float g = std::trunc(r + 1);
    const int32_t x0 = std::max<int32_t>(band.left, ToInt(px - g * p.sx));
    const int32_t x1 = std::min<int32_t>(band.right - 1, ToInt(g * p.sx + px));
    const int32_t y0 = std::max<int32_t>(band.top, ToInt(py - g * p.sy));
    const int32_t y1 = std::min<int32_t>(band.bottom - 1, ToInt(g * p.sy + py));
    const int32_t F = ToInt(p.invSx * 256);
    for (int32_t row = y0; row <= y1; ++row) {
        const float dy = float(row - py) * p.invSy;
        const int32_t I = ToInt(dy * dy * 256);
        int32_t J = ToInt(p.invSx * (float(x0) - px) * 256);
        Pixel* out = OutputRow(row);
        int32_t* buffer = depthRows.Row(row);
        LightGrain grain = fShader.GrainForRow(row);
        for (int32_t col = x0; col <= x1; ++col, J += F) {
            const int32_t j4 = J >> 4;
            const int32_t N = j4 * j4 + I;
            if (N < C256 || N >= O256) continue;
            const float zf = ((float(N) / 256 - r * r) * ir + depth) * 256;
            const int32_t diff = ToInt(float(buffer[col]) - zf);
            Pixel& o = out[col];
            const bool opaque = o.a >= kWhite;
            // Being behind is not enough to skip: under a pixel that is still partly transparent,
            // the farther edge has to show through.
            if (diff <= -256 && opaque) continue;
            Pixel c = Colour(colour, N, K, false, float(J) / 256 * ir, dy * ir, 1 - float(N) / 256 * (ir * ir), col,
                             row, grain);
            const int32_t alpha = std::clamp(ToInt((r * r - float(N) / 256) * float(c.a) * G), 0, kWhite);
            c.a = Channel(alpha);
            if (!opaque) {
                // On a pixel not yet opaque, the depth order decides which of the two colours goes
                // on top. Only a nearer edge writes its depth; a farther one is laid beneath the
                // existing colour.
                if (diff >= 0) {
                    buffer[col] = ToInt(zf);
                    CompositeOver(o, c);
                } else {
                    Pixel under = o;
                    CompositeOver(c, under);
                    o = c;
                }
                continue;
            }
            if (diff >= 0) {
                // The depth moves toward the new edge only by its coverage: half coverage and diff
                // = 1000 bring it 500 nearer. The product is taken in 64 bits because alpha times
                // a large depth difference overflows 32.
                buffer[col] -= int32_t(int64_t(alpha) * diff / kWhite);
                if (diff < 256) {
                    const int32_t w = 2 * diff + 512;
                    c = Pixel{Toward(o.b, c.b, w), Toward(o.g, c.g, w), Toward(o.r, c.r, w), Toward(o.a, c.a, w)};
                }
            } else {
                const int32_t w = 2 * (256 - diff);
                c = Pixel{Toward(c.b, o.b, w), Toward(c.g, o.g, w), Toward(c.r, o.r, w), Toward(c.a, o.a, w)};
            }
            CompositeOver(o, c);
        }
    }
}

// Lays out the cell centres in logical pixels and empties the results of an earlier run. A 1920 x
// 1080 frame at scale 1 with a cell of 12 has 160 centres across and 90 down.
bool DozeVidideRenderer::PlanGrid() {
    const DozeVidideParams& p = fParams;
    fBalls.clear();
    fRowSpans.clear();
    fGridRows.clear();
    fPerRow = 0;
    const int32_t Hi = int32_t(float(fOutput.GetHeight()) / p.sy);
    const int32_t Wi = int32_t(float(fOutput.GetWidth()) / p.sx);
    const float half = p.cell / 2;
    // Rejects a zero, negative or NaN cell, for which the loops below would not step forward, and
    // a cell so large that not one centre fits.
    if (!(p.cell > 0) || half >= float(Hi) || half >= float(Wi)) return false;
    for (float y = half; y < float(Hi); y += p.cell) fGridRows.push_back(y);
    // Counted by repeated addition, just as PlaceGridRow steps, rather than by a division: a count
    // off by one through rounding would shift the random numbers of later rows.
    for (float x = half; x < float(Wi); x += p.cell) ++fPerRow;
    fBalls.resize(fGridRows.size());
    fRowSpans.assign(fGridRows.size(), GridRowSpan{1, 0});
    return true;
}

// Fills one grid row independently of the others, so jobs may take rows in any order. No lock is
// needed, because PlanGrid has already sized both lists and a call writes only entry k.
void DozeVidideRenderer::PlaceRow(size_t k) {
    // Every ball draws 16 values, so a row starts 16 x (balls of a row)
    // values on from the one before it.
    kivparticle::ParticleRandom start{uint32_t(fParams.seed)};
    // With 160 balls a row, row 3 starts 7680 draws into the sequence. If the number of draws per
    // ball changes, this 16 must change with it.
    start.Skip(16 * fPerRow * uint64_t(k));
    ParticleRandomState random{start.state};
    // The row is filled through a vector of this call's own (its memory
    // swapped in and out): the rows' vectors lie side by side, and threads
    // placing neighbouring rows at once would share the cache lines that
    // every ball's append writes.
    std::vector<PlacedBall> row;
    row.swap(fBalls[k]);
    row.reserve(size_t(fPerRow));
    PlaceGridRow(fGridRows[k], random, row);
    GridRowSpan span{1, 0};
    if (!row.empty()) {
        // The union of the balls' row ranges lets RenderBand pass over a whole grid row with one
        // test.
        span = GridRowSpan{row.front().top, row.front().bottom};
        for (const PlacedBall& b : row) span.top = std::min(span.top, b.top), span.bottom = std::max(span.bottom, b.bottom);
    }
    row.swap(fBalls[k]);
    fRowSpans[k] = span;
}

void DozeVidideRenderer::PlaceBalls() {
    // The grid rows are placed in bands on the pool; the list keeps the grid
    // order.
    if (!fSource.HasPixels()) return;
    const SamplingBox box(*this);
    if (!PlanGrid()) return;
    ForEachRowBand(fHost, int32_t(fGridRows.size()), [&](int32_t top, int32_t bottom) {
        for (int32_t r = top; r < bottom; ++r) PlaceRow(size_t(r));
    });
}

// Counts the balls kept, not the grid cells: cells without an opaque colour or a positive size
// have been dropped.
size_t DozeVidideRenderer::BallCount() const {
    size_t n = 0;
    for (const std::vector<PlacedBall>& row : fBalls) n += row.size();
    return n;
}

// Takes each cell centre through scatter, a random turn of the scatter offset, the twist rotation
// about the frame's centre and the perspective, then stores position, size, colour and row bounds.
// Everything up to the projection is in logical pixels; only the final position is scaled to
// output pixels.
void DozeVidideRenderer::PlaceGridRow(float y, ParticleRandomState& state, std::vector<PlacedBall>& out) const {
    const DozeVidideParams& p = fParams;
    const int32_t Wi = int32_t(float(fOutput.GetWidth()) / p.sx), Hi = int32_t(float(fOutput.GetHeight()) / p.sy);
    const float W = float(Wi), H = float(Hi);
    const float halfW = W / 2, halfH = H / 2;
    const float iW = 1 / W, iH = 1 / H;
    // The inverse of half the diagonal, so that the Radius twist reaches step 360 in the corners
    // of the frame.
    const float q = float(1 / (0.5 * std::sqrt(double(Wi) * Wi + double(Hi) * Hi)));
    // The factors are 1/320 and 1/32767: a difference of 32767 between two draws shifts a ball by
    // W * scatter / 320, which is 10 pixels for Scatter 10 on a width of 320.
    const float D = W * p.scatter * 0.003125f * 3.0518509e-5f;
    const float half = p.cell / 2;
    // Relies on the four colour properties being consecutive values from kRed to kBrightness.
    const bool colourTwist = p.twistProperty >= kRed && p.twistProperty <= kBrightness;
    const int32_t srcW = fSource.GetWidth(), srcH = fSource.GetHeight();
    auto sample = [&](float x, float yy) {
        Pixel c{0, 0, 0, 0};
        if (p.highQuality && fBox) {
            fBox->SampleBox(x * p.sx + p.sx / 2, yy * p.sy + p.sy / 2, p.cell / 8 * p.sx, p.cell / 8 * p.sy, c);
        } else {
            const int32_t sxp = ToInt(x * p.sx), syp = ToInt(yy * p.sy);
            // A position outside the source leaves the colour transparent, and the alpha test
            // further down then drops the ball.
            if (sxp >= 0 && sxp < srcW && syp >= 0 && syp < srcH) c = fSource.GetRow(syp).row[sxp];
        }
        return c;
    };
    kivparticle::ParticleRandom random{state.state};
    const int32_t* mapRow = nullptr;
    if (p.chooserMap) {
        const int32_t my = std::clamp(ToInt(y * p.sy), 0, fOutput.GetHeight() - 1);
        mapRow = p.chooserMap->GetRow(my);
    }
    for (float x = half; x < W; x += p.cell) {
        // 1024 is the full weight, so without a map the value is neutral.
        const int32_t w = mapRow ? mapRow[std::clamp(ToInt(x * p.sx), 0, fOutput.GetWidth() - 1)] : 1024;
        Pixel colour{};
        if (colourTwist) colour = sample(x, y);
        int32_t r[17];
        // The sixteen numbers are drawn before any test can drop the ball and whether or not an
        // option uses them; PlaceRow's skip counts on that.
        for (int i = 1; i <= 16; ++i) r[i] = random.Next();
        const float S = p.modifyScatter && mapRow ? D * float(w) / 1024 : D;
        // The difference of two draws is centred on zero and favours small offsets over large
        // ones.
        double dx = double(float(r[1] - r[2]) * S), dy = double(float(r[3] - r[4]) * S),
               dz = double(float(r[5] - r[6]) * S);
        const float k = 1 + float(r[9] - r[10]) * p.sizeRandomization * 3.0518509e-5f;
        // Turns the scatter offset by random angles that grow with the instability. A rotation
        // keeps length, so animating "Instability State" swings a ball around its cell centre at a
        // fixed distance. Without scatter there is nothing to turn.
        if (D != 0) {
            double m[9];
            Rotation(m, double(float(r[11] - r[12]) * p.instability), double(float(r[13] - r[14]) * p.instability),
                     double(float(r[15] - r[16]) * p.instability));
            const double nx = m[0] * dx + m[3] * dy + m[6] * dz, ny = m[1] * dx + m[4] * dy + m[7] * dz,
                         nz = m[2] * dx + m[5] * dy + m[8] * dz;
            dx = nx, dy = ny, dz = nz;
        }
        const double P[3] = {dx + double(x - halfW), dy + double(y - halfH), dz};
        const float cx = x - halfW, cy = y - halfH;
        // The twist step comes from the cell's place in the grid or its colour, not from the
        // scattered position. For the X Axis, a cell a quarter across gets step 90; Center X gives
        // 0 in the middle and 360 at either side.
        int32_t t = 0;
        switch (p.twistProperty) {
            case kTwistX: t = ToInt(x * 360 * iW); break;
            case kTwistY: t = ToInt(y * 360 * iH); break;
            case kCenterX: t = std::abs(ToInt(cx * 360 * (2 * iW))); break;
            case kCenterY: t = std::abs(ToInt(cy * 360 * (2 * iH))); break;
            case kRadius: t = ToInt(std::sqrt(cx * cx + cy * cy) * 360 * q); break;
            // The mask folds negative differences into 0 to 32767, so the result lies between 0
            // and 359.
            case kRandom: t = (((r[7] - r[8]) & 0x7FFF) * 360) >> 15; break;
            case kRed: t = ToInt(float(ToChannel8(colour.r)) * 1.4117647f); break;
            case kGreen: t = ToInt(float(ToChannel8(colour.g)) * 1.4117647f); break;
            case kBlue: t = ToInt(float(ToChannel8(colour.b)) * 1.4117647f); break;
            case kBrightness:
                t = ToInt(float(ToChannel8(colour.r) + ToChannel8(colour.g) + ToChannel8(colour.b)) * 0.47058824f);
                break;
            case kDiamond:
                t = ToInt(float(std::abs(ToInt(cy * 360 * (2 * iH))) + std::abs(ToInt(cx * 360 * (2 * iW)))) * 0.5f);
                break;
            case kRectangular: t = std::abs(ToInt(cy * 180 * (2 * iH) + cx * 180 * (2 * iW))); break;
            case kFastTop: t = ToInt(float(ToInt(y * 360 * iH) + std::abs(ToInt(cx * 360 * (2 * iW)))) * 0.5f); break;
            default: break;
        }
        // Required before the lookup, as fTwist has entries 0 to 360 only.
        t = std::clamp(t, 0, 360);
        // A low map weight pushes the step toward 360, the entry without twist: step 100 at weight
        // 512 becomes 100 + 130 = 230, and weight 0 gives 360.
        if (p.modifyTwist && mapRow) t = std::min(360, t + ToInt((1 - float(w) / 1024) * float(360 - t)));
        const double* M = fTwist[t];
        const double px3 = M[0] * P[0] + M[3] * P[1] + M[6] * P[2];
        const double py3 = M[1] * P[0] + M[4] * P[1] + M[7] * P[2];
        const double pz3 = M[2] * P[0] + M[5] * P[1] + M[8] * P[2];
        const float f = W * p.perspective;
        // Positive depth shrinks: at pz3 = f the scale is one half. Beyond the eye, at pz3 below
        // -f, the scale turns negative and so does the size, and the size test drops the ball.
        const float s = float(f / (f + pz3));
        const float X = s * float(px3) + halfW, Y = s * float(py3) + halfH, Z = float(pz3);
        float D8 = s * p.ballRadius * 8 * k;
        if (p.modifySize && mapRow) D8 = D8 * float(w) / 1024;
        // Caps the diameter at 256 logical pixels, which bounds the drawing cost of balls close to
        // the eye.
        D8 = std::min(D8, 256.0f);
        if (!(D8 > 0)) continue;
        // Sampled only now, when the twist did not need the colour, so cells dropped for their
        // size cost no sampling.
        if (!colourTwist) colour = sample(x, y);
        // Only practically opaque picture areas produce balls, at least 253 of 255.
        if (ToChannel8(colour.a) < 253) continue;
        PlacedBall b;
        b.px = X * p.sx, b.py = Y * p.sy;
        // In 1/256 units the limit is 1,024,000,000, which fits an int32 and stays below kFar, so
        // the farthest ball still wins against an empty depth row.
        b.depth = std::clamp(Z, -4e6f, 4e6f);
        b.diameter8 = D8;
        b.radius = D8 / 2;
        // Rows the rasterizers may touch: the fast one's extent adds two
        // rows; the high-quality pair reach trunc(r + 1) logical rows.
        const float reach = (std::max(D8, 2.0f) / 2 + 3) * p.sy + 1;
        // These bounds must not be too tight: RenderBand skips a ball by them, and a row missed at
        // a slice border would cut the ball there. A diameter of 24 at scale 1 reaches 16 rows
        // either way.
        b.top = ToInt(b.py - reach), b.bottom = ToInt(b.py + reach);
        b.colour = colour;
        out.push_back(b);
    }
    state.state = random.state;
}

// Draws the balls touching the band in grid order. Depth ties and blending depend on that order,
// so keeping it the same in each band makes the picture independent of where the slices are cut.
void DozeVidideRenderer::RenderBand(const Rect& rect) const {
    const Rect band{rect.top, 0, rect.bottom, int16_t(fOutput.GetWidth())};
    const BallDepthRows depth = ClearDepth(band);
    const int32_t passes = fParams.highQuality ? 2 : 1;
    for (int32_t pass = 0; pass < passes; ++pass) {
        for (size_t k = 0; k < fBalls.size(); ++k) {
            const GridRowSpan span = fRowSpans[k];
            if (span.bottom < band.top || span.top >= band.bottom) continue;
            for (const PlacedBall& b : fBalls[k]) {
                if (b.bottom < band.top || b.top >= band.bottom) continue;
                if (fParams.highQuality) {
                    if (pass == 0) DrawBallInterior(band, depth, b.radius, b.px, b.py, b.depth, b.colour);
                    else DrawBallRim(band, depth, b.radius, b.px, b.py, b.depth, b.colour);
                } else {
                    // The minimum of 2 keeps tiny balls visible and satisfies DrawBallFast's need
                    // for a nonzero radius; the depth goes over in 1/256 units.
                    DrawBallFast(band, depth, ToInt(std::max(b.diameter8, 2.0f)), ToInt(b.px), ToInt(b.py),
                                 ToInt(b.depth * 256), b.colour);
                }
            }
        }
    }
    std::vector<int32_t>& kept = ThreadDepthRows();
    // Swapping with an empty vector gives the memory back, which clear() would not. At a width of
    // 1920 the limit is 546 rows.
    if (kept.capacity() > kKeptDepthValues) std::vector<int32_t>().swap(kept);
}

DozeVidideFilter::DozeVidideFilter()
    : KIVStylizeFilter(CatalogueRowOf(kDozeVidideFilterId), [] {
          kivstylize::StylizeTraits t = kivparticle::ParticleTraits(0x1000, 0, "None|PixelChooser|Light Postion");
          t.trackedPointId = lightids::kPosition;
          return t;
      }()) {
    DescribeClassOnce();
}

const EffectParamTable& DozeVidideFilter::GetEffectTable() {
    // Built on the first call and shared afterwards; a static local is initialized once even when
    // threads arrive together.
    static const EffectParamTable kTable = [] {
        const auto light = kivparticle::LightRows({50, 10, 100, 50});
        kivstylize::TableBuilder b(CatalogueRowOf(kDozeVidideFilterId).effectName, false);
        b.Add(kOwnParams).Add(light.data(), light.size()).Mix().Add(kChooserOptions);
        b.Describe(lightids::kOn, InitPopupDescription(1, kKindCheckbox, 0));
        return b.Tracker().Chooser(kivrows::ChooserRows::kPlain).Build();
    }();
    return kTable;
}

const int32_t* DozeVidideFilter::GetCompactViewParamIds() { return kCompactView; }

void DozeVidideFilter::AddHandles(EventExtra*, void* overlay) {
    if (!overlay) return;
    ContainerOverlay& c = *static_cast<ContainerOverlay*>(overlay);
    c.AddRotationHandle(kRotationId, 0.0f, 0xFFE62020u, 1, -1);
    c.AddRotationHandle(kTwistAngleId, 0.0f, 0xFF2020E6u, 2, -1);
    c.AddSliderHandle(kScatterId, 0xFF20C020u, 15.0f, -1, kFrameCentre);
    c.AddSliderHandle(kPerspectiveId, 0xFFE6E620u, -15.0f, -1, kFrameCentre);
}

// Greys the rows that the current choices make idle: Shading counts only with Simple lighting, the
// light rows only with Standard, and the chooser options only with a chooser mode selected. A
// nonzero result from the base class is passed on before any of this.
int32_t DozeVidideFilter::HandleUserChangedSupervisorParameter() {
    const int32_t result = KIVStylizeFilter::HandleUserChangedSupervisorParameter();
    if (result != 0) return result;
    if (!GetParamUtilsSuite() && PrepareParamUpdate() != 0) return 0;
    const int32_t lighting = GetPopup(kLightingId);
    SetParamEnabled(kLightingId, "Lighting", true, false);
    const int32_t shading[] = {kShadingId};
    const char* const shadingName[] = {"Shading"};
    kivparticle::EnableRows(*this, shading, shadingName, 1, lighting == kLightingSimple);
    const int32_t chooser[] = {0x88000E, kMaskSourceId, kMaskResultId, kModifySizeId, kModifyScatterId, kModifyTwistId,
                               0x880014};
    const char* const chooserNames[] = {"Apply PixelChooser", "Mask Source", "Mask Result", "Modify Ball Size",
                                        "Modify Scatter", "Modify Twist Angle", ""};
    // The count 7 must match both arrays above, whose entries pair up by position.
    kivparticle::EnableRows(*this, chooser, chooserNames, 7, GetPopup(int32_t(kPCModeId)) != 0);
    kivparticle::UpdateLightRows(*this, lighting == kLightingStandard);
    return 0;
}

void DozeVidideFilter::MixWithOriginal(const XGWorld& source, XGWorld& output) {
    kivparticle::MixParticleResult(source, output, GetChooserMixMap(), GetCheckbox(kMaskResultId),
                                   GetFloat(kMixWithOriginalId) * 0.01f);
}

int32_t DozeVidideFilter::Render(EffectFrame& frame) {
    ChannelProcessMap* map = GetChooserMixMap();
    // With "Mask Source" on and a map present, the map goes into the making of the copy. The
    // renderer samples this copy, so it has to outlive the rendering.
    kivparticle::SourceCopy sourceCopy(frame.host, frame.source, map && frame.Checkbox(kMaskSourceId) ? map : nullptr);
    PixWorld& copy = sourceCopy.World();
    DozeVidideParams p;
    const kivparticle::LogicalScales s = kivparticle::ScalesOf(*this);
    p.sx = s.sx, p.sy = s.sy, p.invSx = s.invSx, p.invSy = s.invSy;
    p.scatter = frame.Float(kScatterId);
    p.rotation = frame.Float(kRotationId);
    p.twistAngle = frame.Float(kTwistAngleId);
    // The added 1 keeps the cell at 2 or more, so PlanGrid's loops move on even at spacing 0. The
    // default spacing of 5 gives 12.
    p.cell = (frame.Float(kGridSpacingId) + 1) * 2;
    // The factor is 1/65536, to be multiplied by a difference of draws: a state of 360 turns an
    // offset by up to nearly 180 either way about each axis.
    p.instability = frame.Float(kInstabilityId) * 0.000015258789f;
    // A cell of 12 and Ball Size 1 give 3, which PlaceGridRow multiplies by 8 to a diameter of 24
    // before perspective and randomization.
    p.ballRadius = p.cell * frame.Float(kBallSizeId) * 0.25f;
    p.twistProperty = std::clamp(frame.Int(kTwistPropertyId), 0, int32_t(kFastTop));
    p.rotationAxis = std::clamp(frame.Int(kRotationAxisId), 0, 8);
    p.sizeRandomization = frame.Float(kSizeRandomId) * 0.01f;
    // The focal length in frame widths, growing steeply with the slider: about 0.04 at 0, about 1
    // at the default 55 and about 88 at 100. Higher settings therefore look flatter, and the added
    // 0.04 keeps it above zero.
    p.perspective = 90 * std::pow(0.98f + 0.0002f * (frame.Float(kPerspectiveId) - 0.25f), 500.0f) + 0.04f;
    p.lighting = std::clamp(frame.Int(kLightingId), 0, 2);
    // Brings 0 to 100 onto 0 to 2, so that 50 halves the brightness at the rim and 100 takes it to
    // black.
    p.shading = frame.Float(kShadingId) * 0.02f;
    p.seed = int32_t(frame.Float(kSeedId) + 0.5f);
    p.chooserMap = map;
    p.modifySize = map && frame.Checkbox(kModifySizeId);
    p.modifyScatter = map && frame.Checkbox(kModifyScatterId);
    p.modifyTwist = map && frame.Checkbox(kModifyTwistId);
    const InData* in = GetInData();
    p.light = EvaluateLightProperties(kivparticle::ReadLightBlock(frame), frame.output.GetWidth(),
                                      frame.output.GetHeight(), s.sx, s.sy, false, in ? in->currentTime : 0);
    p.highQuality = GetQuality() == 2;
    DozeVidideRenderer renderer(frame.host, copy, frame.output, p);
    renderer.Render();
    return 0;
}

KIV_REGISTER_EFFECT(DozeVidideFilter, kDozeVidideFilterId);

}  // namespace DozeVidideFilterNS
KIV_END_DEPTH
