/*
 * Burns holes into the picture by way of a heat value per pixel: a base level plus a soft bump for
 * each hole. Holes are planned one after another on the calling thread, because the strength and
 * radius of each depend on the heat its predecessors left where it lands. After that the list is
 * only read, so rows can be rendered in parallel, each summing its own heat from the holes that
 * cross it. Up to a heat of 0.5 a pixel is left alone, from there to 1.5 it darkens and loses
 * alpha, and beyond that it is gone.
 */
#include "effects/stylize/BurnFilm.h"

#include <algorithm>
#include <cmath>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "BackEnd/Maps/Float32Map.h"
#include "XPlatform/Classes/PixWorld.h"
#include "effects/distort/DistortFrame.h"
#include "effects/particle/ParticleFrame.h"
#include "effects/stylize/StylizeSupport.h"
#include "overlays/ContainerOverlay.h"
#include "params/FrameworkIds.h"
#include "shell/registry/EffectCatalogue.h"
#include "platform/KernelPath.h"

#if KIV_HAVE_AVX2_PATH
#include <immintrin.h>
#endif

KIV_BEGIN_DEPTH
namespace BurnFilmFilterNS {

namespace {

using namespace kivparams;

// The names of three rows end in a space, as stored projects name them.
const ParamDecl kOwnParams[] = {
    Slider(kBurnAmountId, "Burn Amount", {0, 500}, {0, 200}, 25.0f, 1),
    kivdistort::Point(kCenterId, "Center", 0.5f, 0.5f),
    Slider(kSeedId, "Seed", {0, 5000}, {0, 500}, 0.0f, 0),
    Slider(kHoleCountId, "Hole Count", {1, 5000}, {0, 200}, 64.0f, 0),
    Slider(kHoleStrengthId, "Hole Strength ", {1, 10000}, {1, 1000}, 100.0f, 1),
    Slider(kInitialScaleId, "Initial Scale ", {1, 10000}, {1, 1000}, 100.0f, 1),
    Slider(kAlphaSlopeId, "Alpha Slope ", {1, 10000}, {1, 2000}, 100.0f, 1),
    Checkbox(kBlackenId, "Blacken Edges", "", true),
};

// Handed out as a bare pointer without a length, so the closing -1 has to stay last.
const int32_t kCompactView[] = {kBurnAmountId,   kCenterId,     kSeedId,      kHoleCountId, kHoleStrengthId,
                                kInitialScaleId, kAlphaSlopeId, kBlackenId,   kMixWithOriginalId, -1};

kivstylize::StylizeTraits Traits() {
    kivstylize::StylizeTraits t;
    t.chooserOptions = kivdistort::kChooserOptionsCentre;
    t.trackerItems = "None|PixelChooser|Center";
    t.trackedPointId = kCenterId;
    t.clearsOutput = false;
    t.geometrics = false;
    t.premultipliedMix = true;
    return t;
}

}  // namespace

// Eases from 0 to 1 with flat ends: 0.25 gives 2.5 * 0.0625 = 0.15625. NaN fails the first test
// and gives 0.
double SmoothStep(double d) {
    if (!(d > 0)) return 0;
    if (d >= 1) return 1;
    return (3 - 2 * d) * d * d;
}

BurnFilmRenderer::BurnFilmRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* destination,
                                   ChannelProcessMap* map)
    : BaseKIVDistortionRenderer(host, keyFrame, source, destination, map) {
    // fSx and fSy turn destination pixels into unscaled units, and the inverses turn them back.
    // Radii are kept in unscaled units, centres in destination pixels.
    fSx = 1.0f / kivstylize::WorldScaleX(host);
    fSy = 1.0f / kivstylize::WorldScaleY(host);
    fInvSx = 1.0f / fSx;
    fInvSy = 1.0f / fSy;
    // A Burn Amount of 50 gives 1, the point past which BaseLevel begins to rise.
    fAmount = Param(kBurnAmountId) * 0.02f;
    fCopyOnly = !(fAmount > 0);
    fW = float(fDestWidth) * fSx;
    fH = float(fDestHeight) * fSy;
    fDiagonalBurn = std::sqrt(fW * fW + fH * fH) * fAmount;
    // Multiplied by a draw and by 2 - g in DrawHoles: at g = 1 a draw of 16384 gives a radius of a
    // tenth of fDiagonalBurn.
    fHoleRadiusUnit = fDiagonalBurn * 0.0000061035157f;
    fHoleStrengthUnit = float(double(Param(kHoleStrengthId)) * 0.01 * (1.0 / 98304.0));
    fCentreY = float(fDestHeight) * Param(kCenterId + 1);
    fCentreX = float(fDestWidth) * Param(kCenterId);
    // Counts past the slider's range are held to it.
    fHoleCount = int32_t(std::clamp(std::floor(double(Param(kHoleCountId)) + 0.5), 0.0, 5000.0));
    fBlacken = !keyFrame || keyFrame->GetInt(kBlackenId) != 0;
    // "Seed" 0 and 0.5 make the same holes: the seed is cut after adding 1.
    fSeed = int32_t(std::clamp(double(Param(kSeedId)) + 1.0, -2e9, 2e9));
    // The small addend keeps the division finite at 0. The default of 100 gives about 6, so alpha
    // starts to fall only when the last sixth of the burn is reached.
    fAlphaSlope = float(600.0 / (double(Param(kAlphaSlopeId)) + 0.001));
    fInitialScale = float(double(Param(kInitialScaleId)) * 0.01);
}

BurnFilmRenderer::~BurnFilmRenderer() = default;

bool BurnFilmRenderer::MakeHole(float cy, float cx, float s, float R, Hole& hole) const {
    // Also replaces a NaN radius by 1. With R at least 1, the reciprocal of its square below
    // cannot divide by zero.
    if (!(R >= 1)) R = 1;
    if (!std::isfinite(R) || !std::isfinite(cx) || !std::isfinite(cy)) return false;
    const float n = std::trunc(R + 1);
    const double hx = std::trunc(double(n) * fInvSx), hy = std::trunc(double(n) * fInvSy);
    const int32_t w = fDestWidth, h = fDestHeight;
    // Clamping to the picture makes the box of a hole that lies wholly outside empty, so the loops
    // over it do nothing. The upper bounds are exclusive.
    auto bound = [](double v, int32_t limit) { return int32_t(std::clamp(std::trunc(v), 0.0, double(limit))); };
    hole.x0 = bound(double(cx) - hx, w), hole.x1 = bound(double(cx) + hx, w);
    hole.y0 = bound(double(cy) - hy, h), hole.y1 = bound(double(cy) + hy, h);
    hole.cy = cy, hole.cx = cx, hole.s = s;
    hole.r2 = R * R, hole.inv = 1.0f / hole.r2;
    return true;
}

namespace {

// What one hole adds to row i of the map (its columns only).
template <class Hole>
void AddHoleToRowPortable(const Hole& hole, int32_t i, float* row, float sx, float sy) {
    const float dy = (hole.cy - float(i)) * sy;
    for (int32_t j = hole.x0; j < hole.x1; ++j) {
        const float dx = (hole.cx - float(j)) * sx;
        const float d2 = dx * dx + dy * dy;
        if (d2 < hole.r2) {
            // The bump is s at the centre and runs smoothly to 0 at the radius; at half the
            // squared radius q is 0.5 and a quarter of s is added.
            const float q = 1 - d2 * hole.inv;
            row[j] += q * q * hole.s;
        }
    }
}

#if KIV_HAVE_AVX2_PATH
// Eight columns at a time, the plain loop's arithmetic in its order; the
// columns outside the radius keep their value.
template <class Hole>
KIV_TARGET_AVX2 void AddHoleToRowAVX2(const Hole& hole, int32_t i, float* row, float sx, float sy) {
    const float dy = (hole.cy - float(i)) * sy;
    const __m256 vdy2 = _mm256_set1_ps(dy * dy), cx = _mm256_set1_ps(hole.cx), vsx = _mm256_set1_ps(sx),
                 r2 = _mm256_set1_ps(hole.r2), inv = _mm256_set1_ps(hole.inv), s = _mm256_set1_ps(hole.s),
                 one = _mm256_set1_ps(1.0f), step = _mm256_set1_ps(8.0f);
    int32_t j = hole.x0;
    __m256 fj = _mm256_add_ps(_mm256_set1_ps(float(j)), _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7));
    for (; j + 8 <= hole.x1; j += 8, fj = _mm256_add_ps(fj, step)) {
        const __m256 dx = _mm256_mul_ps(_mm256_sub_ps(cx, fj), vsx);
        const __m256 d2 = _mm256_add_ps(_mm256_mul_ps(dx, dx), vdy2);
        const __m256 inside = _mm256_cmp_ps(d2, r2, _CMP_LT_OQ);
        // The loop header still advances j and fj together after this skip.
        if (_mm256_movemask_ps(inside) == 0) continue;
        const __m256 q = _mm256_sub_ps(one, _mm256_mul_ps(d2, inv));
        const __m256 v = _mm256_loadu_ps(row + j);
        const __m256 sum = _mm256_add_ps(v, _mm256_mul_ps(_mm256_mul_ps(q, q), s));
        _mm256_storeu_ps(row + j, _mm256_blendv_ps(v, sum, inside));
    }
    // Fewer than eight columns are left, and the plain loop finishes them from j on, so nothing is
    // written past x1.
    Hole rest = hole;
    rest.x0 = j;
    AddHoleToRowPortable(rest, i, row, sx, sy);
}
#endif

}  // namespace

void BurnFilmRenderer::AddHoleToRow(const Hole& hole, int32_t i, float* row) const {
#if KIV_HAVE_AVX2_PATH
    if (kivsimd::UsesAVX2(kivsimd::ActiveKernelPath())) {
        AddHoleToRowAVX2(hole, i, row, fSx, fSy);
        return;
    }
#endif
    AddHoleToRowPortable(hole, i, row, fSx, fSy);
}

// Writes into fMap, which must exist already; BuildMap creates it.
void BurnFilmRenderer::AddHole(float cy, float cx, float s, float R) {
    Hole hole;
    if (!MakeHole(cy, cx, s, R, hole)) return;
    for (int32_t i = hole.y0; i < hole.y1; ++i) AddHoleToRow(hole, i, fMap->GetRow(i));
}

// Past a Burn Amount of 50 the whole picture heats up: 75 gives 0.5, where burning is just about
// to start, and 100 gives 1.
float BurnFilmRenderer::BaseLevel() const { return float(fAmount > 1 ? SmoothStep(double(fAmount) - 1.0) : 0.0); }

template <class ValueAt, class Add>
void BurnFilmRenderer::DrawHoles(ValueAt valueAt, Add add) const {
    // The centre hole is added whatever the count, and the loop starts at 1 because this one is
    // included in it.
    add(fCentreY, fCentreX, 1.0f, fInitialScale * fDiagonalBurn);
    kivparticle::ParticleRandom random{uint32_t(fSeed)};
    const int32_t w = fDestWidth, h = fDestHeight;
    for (int32_t i = 1; i < fHoleCount; ++i) {
        // All four draws are taken before a hole can be dropped, so dropping one does not shift
        // the places of those after it.
        const int32_t r1 = random.Next(), r2 = random.Next(), r3 = random.Next(), r4 = random.Next();
        const float px = float(r1) * fW * fInvSx / 32768.0f;
        const float py = float(r2) * fH * fInvSy / 32768.0f;
        const int32_t ix = int16_t(int32_t(px)), iy = int16_t(int32_t(py));
        // The test must come before valueAt, which may index the map directly with these values.
        if (ix < 0 || ix >= w || iy < 0 || iy >= h) continue;
        const float g = valueAt(iy, ix);
        // New holes open only where there is heat already, so the burn spreads out from earlier
        // holes. Hotter spots give stronger but smaller holes, and at 2 the radius would reach
        // zero.
        if (g > 0 && g < 2)
            add(py, px, float(r3) * fHoleStrengthUnit * g, float(double(2 - g) * double(fHoleRadiusUnit) * double(r4)));
    }
}

// Builds the whole map in memory from the same DrawHoles walk. Render does not call it; it works
// from PlanHoles and MapRow.
void BurnFilmRenderer::BuildMap() {
    if (fDestWidth <= 0 || fDestHeight <= 0) return;
    if (!fMap) fMap = std::make_unique<Float32Map>(fHost, fDestHeight, fDestWidth);
    fMap->Fill(BaseLevel());
    DrawHoles([this](int32_t iy, int32_t ix) { return fMap->GetRow(iy)[ix]; },
              [this](float cy, float cx, float s, float R) { AddHole(cy, cx, s, R); });
}

void BurnFilmRenderer::PlanHoles() {
    // A hole's strength and size read the map where it lands, as built by
    // the holes before it: that one value is the base plus what each earlier
    // hole adds there, in their order (the same sums as the whole map's).
    fBase = BaseLevel();
    fHoles.clear();
    fHoles.reserve(size_t(std::max(fHoleCount, 1)));
    // Must repeat the box test and arithmetic of AddHoleToRow, or planned holes would differ from
    // those of the full map. Each hole scans all earlier ones, up to about 12.5 million steps at
    // 5000 holes.
    auto valueAt = [this](int32_t iy, int32_t ix) {
        float g = fBase;
        for (const Hole& e : fHoles) {
            if (iy < e.y0 || iy >= e.y1 || ix < e.x0 || ix >= e.x1) continue;
            const float dy = (e.cy - float(iy)) * fSy;
            const float dx = (e.cx - float(ix)) * fSx;
            const float d2 = dx * dx + dy * dy;
            if (d2 < e.r2) {
                const float q = 1 - d2 * e.inv;
                g += q * q * e.s;
            }
        }
        return g;
    };
    DrawHoles(valueAt, [this](float cy, float cx, float s, float R) {
        Hole hole;
        if (MakeHole(cy, cx, s, R, hole)) fHoles.push_back(hole);
    });
}

// Needs PlanHoles to have run and room for fDestWidth values at v. It changes no member, so
// threads can share the renderer.
void BurnFilmRenderer::MapRow(int32_t line, float* v) const {
    // The base, then every hole that reaches the row, in order.
    std::fill(v, v + fDestWidth, fBase);
    for (const Hole& hole : fHoles)
        if (line >= hole.y0 && line < hole.y1) AddHoleToRow(hole, line, v);
}

void BurnFilmRenderer::RenderLine(int32_t line, int32_t arg) {
    (void)arg;
    // Destination rows beyond the source are left as they are.
    if (line < 0 || line >= fDestHeight || line >= fSourceHeight) return;
    // The thread's row of the map, kept from row to row and render to render.
    thread_local std::vector<float> mapRow;
    if (mapRow.size() < size_t(fDestWidth)) mapRow.resize(size_t(fDestWidth));
    float* v = mapRow.data();
    MapRow(line, v);
    const Pixel* in = fSource->GetRow(line).row;
    Pixel* out = fDestination->GetRow(line).row;
    const int32_t width = std::min(fDestWidth, fSourceWidth);
    for (int32_t x = 0; x < width; ++x) {
        Pixel p = in[x];
        // Shifts the heat so that burning runs from 0 to 1. At a heat of 1.2, t is 0.7 and u is
        // 0.3: with the default slope alpha is still full, while the colour is already down to
        // 0.216.
        const float t = v[x] - 0.5f;
        if (t >= 1) {
            p.a = 0;
        } else if (t > 0) {
            const float u = 1 - t;
            p.a = Channel(double(p.a) * SmoothStep(double(u * fAlphaSlope)));
            if (fBlacken) {
                const double k = SmoothStep(double(u));
                p.r = Channel(double(p.r) * k);
                p.g = Channel(double(p.g) * k);
                p.b = Channel(double(p.b) * k);
            }
        }
        out[x] = p;
    }
}

void BurnFilmRenderer::Render() {
    // With nothing to burn the source still has to reach the destination, so it is copied.
    if (fCopyOnly || fDestWidth <= 0 || fDestHeight <= 0) {
        kivstylize::CopyPixels(*fSource, *fDestination);
        return;
    }
    PlanHoles();
    // Stopping here leaves the destination unwritten.
    if (kivstylize::HostStops(fHost)) return;
    // The rows' costs differ with the holes that cross them: the threads
    // take slices of rows as they go, so that the rows of the holes are
    // shared out among them.
    RenderLinesInSlices(fHost, *this);
}

// ---------------------------------------------------------------- the effect

BurnFilmFilter::BurnFilmFilter() : KIVStylizeFilter(CatalogueRowOf(kBurnFilmFilterId), Traits()) {
    DescribeClassOnce();
}

// Built on the first call and then shared by all instances.
const EffectParamTable& BurnFilmFilter::GetEffectTable() {
    static const EffectParamTable kTable =
        kivstylize::TableBuilder(CatalogueRowOf(kBurnFilmFilterId).effectName, false)
            .Add(kOwnParams)
            .Mix()
            .Tracker()
            .Chooser(kivrows::ChooserRows::kPlainWithCentre)
            // The chooser's "Blur Matte" with this effect's range and default.
            .Describe(kPCBlurId, SliderDescription(0, 1000, 0, 50, 5))
            .Build();
    return kTable;
}

const int32_t* BurnFilmFilter::GetCompactViewParamIds() { return kCompactView; }

// The cast is unchecked: a non-null overlay has to be a ContainerOverlay.
void BurnFilmFilter::AddHandles(EventExtra*, void* overlay) {
    if (!overlay) return;
    ContainerOverlay& c = *static_cast<ContainerOverlay*>(overlay);
    c.AddSliderHandle(kBurnAmountId, 0xFFE62020u, 0.0f, kCenterId, kFrameCentre);
    c.AddSliderHandle(kHoleCountId, 0xFF20C020u, 30.0f, kCenterId, kFrameCentre);
    c.AddSliderHandle(kHoleStrengthId, 0xFF2020E6u, -30.0f, kCenterId, kFrameCentre);
}

// The renderer lives for one frame, so holes are planned afresh each time. The result is 0 even
// when the host stopped the work.
int32_t BurnFilmFilter::Render(EffectFrame& frame) {
    BurnFilmRenderer renderer(frame.host, frame.keyFrame, &frame.source, &frame.output, GetChooserMixMap());
    renderer.Render();
    return 0;
}

KIV_REGISTER_EFFECT(BurnFilmFilter, kBurnFilmFilterId);

}  // namespace BurnFilmFilterNS
KIV_END_DEPTH
