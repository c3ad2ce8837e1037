/*
 * Turns the recent motion of an animated brush point into a height map of round blobs, then shades
 * the source image through that map. BuildStrokes reads the parameters back through time into one
 * DozeDazStrokes record, and the renderer works from that record alone: it splats the blobs, blurs
 * the map when there is a chooser map, then shades row by row. Segments carry no index into the
 * flat point list, so BuildStrokes and MapBand must compute the same point count from the same
 * segment. Both passes run in row bands that write only their own rows. The map has to be finished
 * before shading starts, because a shaded row also reads the map row above it.
 */
#include "effects/stylize/DozeDaz.h"

#include <algorithm>
#include <cmath>

#include "BackEnd/Maps/Float32Map.h"
#include "BackEnd/Maps/ProcessMap.h"
#include "BackEnd/Renderers/RendererBases.h"
#include "BackEnd/Sampling/WorldSampler.h"
#include "XPlatform/Classes/AERecords.h"
#include "XPlatform/Classes/PixWorld.h"
#include "effects/distort/DistortFrame.h"
#include "effects/particle/ParticleFrame.h"
#include "effects/stylize/HeightFieldRenderer.h"
#include "effects/stylize/StylizeSupport.h"
#include "helpers/HeightMapShading.h"
#include "helpers/ParticleGeometry.h"
#include "overlays/ContainerOverlay.h"
#include "params/FrameworkIds.h"
#include "platform/KernelPath.h"
#include "shell/ParamValues.h"
#include "shell/registry/EffectCatalogue.h"

#if KIV_HAVE_AVX2_PATH
#include <immintrin.h>
#endif

KIV_BEGIN_DEPTH
namespace DozeDazFilterNS {

namespace {

using namespace kivparams;

const ParamDecl kOwnParams[] = {
    kivdistort::Point(kBrushId, "Brush Position (Must Animate)", 0.5f, 0.5f),
    Slider(kStrokeWidthId, "Stroke Width", {0, 1024}, {0, 500}, 25.0f, 1),
    Slider(kDensityId, "Density", {0, 200}, {2, 100}, 25.0f, 1),
    Slider(kTimeSpanId, "Time Span (secs)", {0, 3000}, {0, 20}, 0.0f, 2),
    Slider(kReflectionId, "Reflection Amount", {0, 200}, {0, 200}, 100.0f, 1),
    Slider(kInfluenceId, "Blob Influence", {0, 100}, {0, 100}, 100.0f, 1),
    GroupStart(kPaintStyleId, "Paint Style"),
    Popup(kPaintActionId, "Paint Action", "Plain|Wobbly", 0),
    Slider(kWobbleWidthId, "Wobble Width", {0, 1024}, {0, 10}, 2.5f, 2),
    Slider(kWobbleHeightId, "Wobble Height", {0, 1024}, {0, 10}, 2.5f, 2),
    Slider(kWobbleSpeedId, "Wobble Speed", {0, 500}, {0, 100}, 25.0f, 1),
    Slider(kSeedId, "Random Seed", {0, 32000}, {0, 32000}, 0.0f, 0),
    GroupEnd(kPaintStyleEndId),
};

const ParamDecl kChooserOptions[] = {
    GroupStart(0x840014, "Apply PixelChooser"),
    Checkbox(kMaskResultId, "Mask Result", "", true),
    Checkbox(kClipHeightId, "Clip Height", "", true),
    GroupEnd(0x840015),
};

const int32_t kCompactView[] = {0x870001, 0x870003, 0x870004, 0x870005, 0x870006, 0x870007, 0x870008, 0x870009,
                                0x87000a, 0x87000b, 0x87000c, 0x84001b, 0x87000d, 0x840001, 0x840002, 0x840003,
                                0x840004, 0x840005, 0x840006, 0x840008, 0x840009, 0x84000A, 0x84000B, 0x84000C,
                                0x84000D, 0x84000E, 0x84000F, 0x840010, 0x840011, 0x840012, 0x74,     -1};

kivstylize::StylizeTraits Traits() {
    // GetTrackerParamId switches on the position of these items, from 0 for None to 3 for the
    // brush, so the two must change together.
    kivstylize::StylizeTraits t = kivparticle::ParticleTraits(6, 0, "None|PixelChooser|Light Position|Brush Position");
    t.clearsOutput = true;
    return t;
}

// The output world only provides the rows to cut into bands. What gets written is the renderer's
// height map, over its full width, so the columns of the rectangle are ignored.
class MapPass final : public BaseGenericXYPass {
public:
    MapPass(Host* host, XGWorld& output, DozeDazRenderer& r) : BaseGenericXYPass(host, nullptr, &output), fR(r) {}
    void RenderRect(const Rect& rect, int32_t) override { fR.MapBand(rect.top, rect.bottom); }

private:
    DozeDazRenderer& fR;
};

// Rows a band shades at a time when the bands share their rows.
constexpr int32_t kShadePiece = 4;

class ShadePass final : public BaseGenericXYPass {
public:
    ShadePass(Host* host, XGWorld& output, const DozeDazRenderer& r, const HeightMapShader& shader,
              const LightShader& light)
        : BaseGenericXYPass(host, nullptr, &output), fR(r), fShader(shader), fLight(light) {}
    // The bands share their rows: each goes down its own a few rows at a
    // time, and one that is done takes the back half of the largest range
    // left, so that the rows along the strokes (their boxes are sampled)
    // and a band on a slow processor do not keep the others waiting.
    void ShareRows(int32_t rows, int32_t bandCount) {
        kivstylize::ShareBandRows(fShared, rows, bandCount, 2 * kShadePiece);
    }
    void RenderRect(const Rect& rect, int32_t band) override {
        // Local to the call, so bands running at the same time never share the scratch rows, while
        // one band reuses them from row to row.
        HeightMapRowScratch scratch;
        kivstylize::RowsOfBand(fShared, rect.top, rect.bottom, band, kShadePiece,
                               [&](int32_t y) { fR.ShadeRow(y, fShader, fLight, scratch); });
    }

private:
    const DozeDazRenderer& fR;
    const HeightMapShader& fShader;
    const LightShader& fLight;
    SharedRanges fShared;
};

// Converting a float beyond the int32_t range is undefined, hence the clamp first. Not-a-number
// passes through the clamp unchanged, so a caller must rule it out, as SplatBlob does.
inline int32_t ToInt(float v) { return int32_t(std::clamp(v, -1e9f, 1e9f)); }

}  // namespace

// Dividing by the scales measures the travel in full-size pixels, so a reduced preview gets as
// many points as the full frame. At half scale a move of 30 across and 40 down is 60 and 80
// full-size, a length of 100; with density 0.25 that is 25 steps and so 26 points. A not-a-number
// length fails the comparison below and takes the minimum, so the result can always be divided by.
float SegmentSteps(const DozeDazSegment& s, float xScale, float yScale) {
    const float dy = (s.currentY - s.previousY) / yScale, dx = (s.currentX - s.previousX) / xScale;
    const float steps = s.density * std::sqrt(dy * dy + dx * dx);
    // A short move still gets two points; a path beyond reason no more than
    // a million.
    return steps > 1.00001f ? std::min(steps, 1e6f) : 1.00001f;
}

// Source, destination and strokes are held by reference and must outlive the renderer.
DozeDazRenderer::DozeDazRenderer(Host* host, const XGWorld& source, XGWorld& destination,
                                 const DozeDazStrokes& strokes)
    : fHost(host), fSource(source), fDestination(destination), fStrokes(strokes) {}

// The map is handed over to be kept for a later render instead of being freed here. It is null
// when nothing was built.
DozeDazRenderer::~DozeDazRenderer() { KeepHeightMap(std::move(fMap)); }

#if KIV_HAVE_AVX2_PATH
namespace {

// The columns c0 <= c <= c1 of a blob's row without a clip, eight a step:
// each column's own float operations in SplatBlob's order (the quotient by
// sx, dy^2 + dx^2, the test against r2, the falloff, q q amount), the
// columns outside the disc kept.  Answers the first column not done.
KIV_TARGET_AVX2 int32_t SplatRowAVX2(float* row, int32_t c0, int32_t c1, float x, float sx, float dy, float r2,
                                     float inv, float amount) {
    const __m256 vx = _mm256_set1_ps(x), vsx = _mm256_set1_ps(sx), dyy = _mm256_set1_ps(dy * dy);
    const __m256 vr2 = _mm256_set1_ps(r2), vinv = _mm256_set1_ps(inv), one = _mm256_set1_ps(1.0f);
    const __m256 va = _mm256_set1_ps(amount), lane = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
    int32_t c = c0;
    // c1 is inclusive, so a step runs only when all eight columns fit. For columns 10 to 30 the
    // steps start at 10 and 18, and 26 is returned; the caller's plain loop then does 26 to 30.
    for (; c + 7 <= c1; c += 8) {
        // float(c) + k is float(c + k): columns stay far below 2^24.
        const __m256 dx = _mm256_div_ps(_mm256_sub_ps(vx, _mm256_add_ps(_mm256_set1_ps(float(c)), lane)), vsx);
        const __m256 d2 = _mm256_add_ps(dyy, _mm256_mul_ps(dx, dx));
        // An ordered comparison is false for not-a-number, which matches the plain loop's !(d2 <
        // r2).
        const __m256 inside = _mm256_cmp_ps(d2, vr2, _CMP_LT_OQ);
        if (_mm256_movemask_ps(inside) == 0) continue;
        const __m256 q = _mm256_sub_ps(one, _mm256_mul_ps(d2, vinv));
        const __m256 old = _mm256_loadu_ps(row + c);
        const __m256 sum = _mm256_add_ps(old, _mm256_mul_ps(_mm256_mul_ps(q, q), va));
        // All eight columns are stored, but those outside the disc get their old value back.
        _mm256_storeu_ps(row + c, _mm256_blendv_ps(old, sum, inside));
    }
    // Clears the upper register halves, so that SSE code run afterwards pays no transition
    // penalty.
    _mm256_zeroupper();
    return c;
}

}  // namespace
#endif

// The height added is amount times (1 - d^2 / r^2)^2: the full amount at the centre, 0.5625 of it
// at half the radius, and zero with no visible edge at the rim. A lone blob of amount 1 falls to
// 0.25 at about 0.71 of its radius. Distances are taken in full-size pixels, so unequal scales
// make the blob an ellipse in rendered pixels.
void DozeDazRenderer::SplatBlob(int32_t top, int32_t bottom, float x, float y, float amount, float radius) {
    if (!(radius > 0) || !std::isfinite(x) || !std::isfinite(y)) return;
    const float sx = fStrokes.xScale, sy = fStrokes.yScale;
    // The box is in rendered pixels, with one added so that truncation cannot cut the disc short.
    // It may be too large without harm, since the distance test decides each column.
    const int32_t ry = ToInt(radius * sy + 1), rx = ToInt(radius * sx + 1);
    int32_t x0 = ToInt(x - float(rx)), x1 = ToInt(x + float(rx)), y0 = ToInt(y - float(ry)), y1 = ToInt(y + float(ry));
    // This must come before the clamps below, which would otherwise pull a box lying wholly
    // outside onto the nearest edge row or column.
    if (y1 < top || x1 < 0 || y0 >= bottom || x0 >= fWidth) return;
    y0 = std::max(top, std::min(y0, bottom - 1));
    y1 = std::min(y1, bottom - 1);
    x0 = std::max(0, std::min(x0, fWidth - 1));
    x1 = std::min(x1, fWidth - 1);
    const float r2 = radius * radius, inv = 1.0f / r2;
    const ChannelProcessMap* clip = fStrokes.clipToChooser ? fStrokes.chooserMap : nullptr;
    for (int32_t r = y0; r <= y1; ++r) {
        float* row = fMap->GetRow(r);
        // Rows and columns beyond the chooser map count as weight 0, so nothing is painted there.
        const int32_t* weights = clip && r < clip->GetHeight() ? clip->GetRow(r) : nullptr;
        const float dy = (y - float(r)) / sy;
        int32_t c = x0;
#if KIV_HAVE_AVX2_PATH
        // Without a clip the weight is 1, and q q 1 is q q.
        if (fSplatLanes && !clip) c = SplatRowAVX2(row, x0, x1, x, sx, dy, r2, inv, amount);
#endif
        for (; c <= x1; ++c) {
            const float dx = (x - float(c)) / sx;
            const float d2 = dy * dy + dx * dx;
            if (!(d2 < r2)) continue;
            const float q = 1 - d2 * inv;
            float w = 1;
            // Weights are in 1024ths: 1024 adds the whole blob and 512 half of it.
            if (clip) w = weights && c < clip->GetWidth() ? float(weights[c]) * (1.0f / 1024.0f) : 0.0f;
            row[c] += q * q * w * amount;
        }
    }
}

// Clears the band's rows, then replays all the segments into them, with m as the index of the
// current segment's first point.
void DozeDazRenderer::MapBand(int32_t top, int32_t bottom) {
    for (int32_t y = top; y < bottom; ++y) std::fill_n(fMap->GetRow(y), fWidth, 0.0f);
    const float W = float(fWidth), H = float(fHeight);
    const float xs = fStrokes.xScale, ys = fStrokes.yScale;
    // Turns a stroke width into a radius, as 0.2 percent of the full-size diagonal per unit. For
    // 1920 by 1080 at full scale the diagonal is about 2203 and D about 4.41, so a width of 25
    // gives a radius of about 110 pixels. SplatBlob applies the scales again.
    const float D = std::sqrt((H / ys) * (H / ys) + (W / xs) * (W / xs)) * 0.002f;
    size_t m = 0;
    const std::vector<DozeDazPoint>& points = fStrokes.points;
    for (const DozeDazSegment& s : fStrokes.segments) {
        const float S = SegmentSteps(s, xs, ys);
        const int32_t n = SegmentPointCount(S);
        // Keeps the reads inside the point list. Later segments are given up too, because their
        // points are found only by counting through this one.
        if (m + size_t(n) > points.size()) break;
        if (s.paintAction != 1) {
            for (int32_t k = 0; k < n; ++k) {
                const DozeDazPoint& p = points[m + size_t(k)];
                SplatBlob(top, bottom, W * p.x, H * p.y, s.blobInfluence, D * p.strokeWidth);
            }
        } else {
            // Seeded afresh for each segment in each band, so all bands draw the same numbers and
            // agree on where a blob lies. The draws must also be made for blobs that miss this
            // band, or the following ones would shift.
            kivparticle::ParticleRandom g{uint32_t(s.seed)};
            for (int32_t k = 0; k < n;) {
                const int32_t r1 = g.Next(), r2 = g.Next(), r3 = g.Next(), r4 = g.Next(), r5 = g.Next();
                // The factor is 2 / 32767: a draw of 0 gives -1 and one of 32767 gives 1. The
                // angles below run from -180 to 180 in the same way.
                const float u = float(r1) * 6.103702e-5f - 1, v = float(r2) * 6.103702e-5f - 1;
                // Outside the unit disc: the next five values, same point.
                if (u * u + v * v > 1) continue;
                const float a1 = float(r3) * 0.010986663f - 180, a2 = float(r4) * 0.010986663f - 180;
                const float a3 = float(r5) * 0.010986663f - 180;
                // Position along the segment plus age, turned into degrees. It is added to two of
                // the three angles, so the blob swings as the stroke ages while its random
                // starting angles stay put.
                const float phase = (float(k) / S + s.age) * s.wobbleSpeed;
                RotationMatrix M;
                RotationMatrixFromAngles(M, double(phase + a1), double(phase + a2), double(a3));
                const float dx = u * s.wobbleWidth, dy = v * s.wobbleHeight;
                // The offset is a flat vector turned in space. Only its across and down parts are
                // used and the depth is dropped, so the wobble shrinks and grows as it turns.
                const float ox = float(M[0] * dx + M[3] * dy), oy = float(M[1] * dx + M[4] * dy);
                const DozeDazPoint& p = points[m + size_t(k)];
                SplatBlob(top, bottom, W * p.x + xs * ox, H * p.y + ys * oy, s.blobInfluence, D * p.strokeWidth);
                ++k;
            }
        }
        m += size_t(n);
    }
}

void DozeDazRenderer::BuildHeightMap() {
    fWidth = fDestination.GetWidth();
    fHeight = fDestination.GetHeight();
    // Decided once before the bands start, so that they all use the same form. UsePixelForm
    // therefore has to be called before the map is built.
    fSplatLanes = !fPixelForm && kivsimd::UsesAVX2(kivsimd::ActiveKernelPath());
    // Each band clears its own rows first: no clearing on this thread, and
    // nothing the kept map held shows.
    KeepHeightMap(std::move(fMap));
    fMap = TakeKeptHeightMap(fHost, fHeight, fWidth);
    MapPass pass(fHost, fDestination, *this);
    // Each band walks every stroke and splats only into its own rows, in
    // the strokes' order (the same sums however the rows are cut).  The
    // strokes' rows carry the work: the most bands, so that the threads
    // share those rows rather than wait for the few bands that hold them
    // (walking the strokes costs a band little).
    GenericXYProcess process(fHost, nullptr, &fDestination, false, kMaxBands);
    process.Process(&pass, kXYRowRects);
}

void DozeDazRenderer::ShadeRow(int32_t y, const HeightMapShader& shader, const LightShader& light,
                               HeightMapRowScratch& scratch) const {
    if (y < 0 || y >= fHeight) return;
    const float* here = fMap->GetRow(y);
    const float* up = fMap->GetRowClamped(y - 1);
    const int32_t srcW = fSource.GetWidth();
    // A destination taller than the source goes on with the source's last row; the pixel form
    // below does the same for columns.
    const Pixel* src = fSource.GetRow(std::min(y, fSource.GetHeight() - 1)).row;
    Pixel* out = fDestination.GetRow(y).row;
    LightGrain grain = light.GrainForRow(y);
    if (!fPixelForm) {
        // The row above of the first row is the row itself.
        if (scratch.z.size() < size_t(fWidth)) scratch.z.resize(size_t(fWidth));
        float* z = scratch.z.data();
        // The height above the 0.25 threshold, divided by four: a height of 0.25 gives 0 and one
        // of 1.25 gives 0.25.
        for (int32_t x = 0; x < fWidth; ++x) z[x] = (here[x] - 0.25f) * 0.25f;
        shader.ShadeRow(here, y > 0 ? up : here, z, 0, y, src, srcW, out, fWidth, 1, grain, scratch);
        return;
    }
    for (int32_t x = 0; x < fWidth; ++x) {
        const float h = here[x];
        // At the left and top edges the missing neighbour is the pixel itself, so the map counts
        // as flat there.
        shader.ShadePixel(h, x > 0 ? here[x - 1] : h, y > 0 ? up[x] : h, x, y, src[std::min(x, srcW - 1)], out[x],
                          (h - 0.25f) * 0.25f, 1, 1, 0, 1, false, grain);
    }
}

// Builds the map, softens it if needed, then shades. When the host stops the render, it returns
// before any shading has been done.
void DozeDazRenderer::Render() {
    if (!fSource.HasPixels() || !fDestination.HasPixels()) return;
    BuildHeightMap();
    if (kivstylize::HostStops(fHost)) return;
    // Done in place on the whole map, so it can run only after all the bands have finished. It
    // depends on a chooser map being present, not on whether that map clips the blobs.
    if (fStrokes.chooserMap) fMap->Blur(1.5f, 1.5f, fHost, *fMap, 255.0f, false);
    if (kivstylize::HostStops(fHost)) return;
    const LightShader light(fStrokes.light);
    // The refracted source is always read through the area sampler.
    const AreaResample box(fHost, &fSource, true);
    const HeightMapShader shader(&fSource, &fDestination, &light, &box, true, fStrokes.refraction, true, 0.25f,
                                 fStrokes.xScale, fStrokes.yScale);
    ShadePass pass(fHost, fDestination, *this, shader, light);
    // Each row draws its own grain, so the cut does not change the pixels.
    GenericXYProcess process(fHost, nullptr, &fDestination, false, 0);
    // The ranges have to be laid out before Process starts, because RenderRect passes its band
    // number to RowsOfBand, which works on them.
    if (process.UsesPool()) pass.ShareRows(fDestination.GetHeight(), process.GetWantedBands());
    process.Process(&pass, kXYRowRects);
}

// ---------------------------------------------------------------- the effect

DozeDazFilter::DozeDazFilter() : KIVStylizeFilter(CatalogueRowOf(kDozeDazFilterId), Traits()) { DescribeClassOnce(); }

const EffectParamTable& DozeDazFilter::GetEffectTable() {
    // Built on the first call and returned by reference from then on; C++ guarantees that the
    // initialisation runs once even if threads race to it.
    static const EffectParamTable kTable = [] {
        kivparticle::LightRowDefaults d;
        d.ambient = 25, d.diffuse = 75, d.specular = 100, d.onRow = true;
        const auto light = kivparticle::LightRows(d);
        kivstylize::TableBuilder b(CatalogueRowOf(kDozeDazFilterId).effectName, false);
        b.Add(kOwnParams).Add(light.data(), light.size()).Mix().Add(kChooserOptions);
        return b.Tracker().Chooser(kivrows::ChooserRows::kPlain).Build();
    }();
    return kTable;
}

const int32_t* DozeDazFilter::GetCompactViewParamIds() { return kCompactView; }

void DozeDazFilter::AddHandles(EventExtra*, void* overlay) {
    // The cast below is unchecked, so an overlay that is not null must be a ContainerOverlay.
    if (!overlay) return;
    static_cast<ContainerOverlay*>(overlay)->AddSliderHandle(kStrokeWidthId, 0xFFE62020u, 0.0f, kBrushId,
                                                             kFrameCentre);
}

int32_t DozeDazFilter::HandleUserChangedSupervisorParameter() {
    KIVStylizeFilter::HandleUserChangedSupervisorParameter();
    // If the parameter update cannot be prepared, the rows keep the state they had.
    if (!GetParamUtilsSuite() && PrepareParamUpdate() != 0) return 0;
    const int32_t wobble[] = {kWobbleWidthId, kWobbleHeightId, kWobbleSpeedId, kSeedId};
    const char* const wobbleNames[] = {"Wobble Width", "Wobble Height", "Wobble Speed", "Random Seed"};
    // The popup counts from 0 here, so 1 is Wobbly. The id and name arrays go in step, and 4 is
    // their length.
    kivparticle::EnableRows(*this, wobble, wobbleNames, 4, GetPopup(kPaintActionId) == 1);
    const int32_t chooser[] = {0x840014, kMaskResultId, kClipHeightId, 0x840015};
    const char* const chooserNames[] = {"Apply PixelChooser", "Mask Result", "Clip Height", ""};
    kivparticle::EnableRows(*this, chooser, chooserNames, 4, GetPopup(int32_t(kPCModeId)) != 0);
    kivparticle::UpdateLightRows(*this, true);
    return 0;
}

int32_t DozeDazFilter::GetTrackerParamId(int32_t track) {
    // 0 stands for no parameter, both for a track out of range and for a track set to None.
    if (track < 0 || track >= GetTrackerPointCount()) return 0;
    switch (GetPopup(kTrkApplyId + track)) {
        case 1: return kPCPoint1Id;
        case 2: return lightids::kPosition;
        case 3: return kBrushId;
        default: return 0;
    }
}

bool DozeDazFilter::RunPixelChooser(PixWorld* source, PixWorld* output) {
    return ApplyPixelChooser(source, output, true);
}

// Walks back from the current frame, one frame per Q, and adds a segment and its points for each
// frame that paints. Light and refraction are filled in before the early returns, so a frame
// without history still has valid shading values and simply an empty map.
void DozeDazFilter::BuildStrokes(const EffectFrame& frame, DozeDazStrokes& strokes) {
    const float W = float(frame.output.GetWidth()), H = float(frame.output.GetHeight());
    const kivparticle::LogicalScales scales = kivparticle::ScalesOf(*this);
    strokes.xScale = scales.sx, strokes.yScale = scales.sy;
    const float wf = W / strokes.xScale, hf = H / strokes.yScale;
    // Wobble sizes are in units of 0.5 percent of the full-size diagonal: about 11 pixels for 1920
    // by 1080, so a width of 2.5 is about 27.5 pixels.
    const float dw = std::sqrt(hf * hf + wf * wf) * 0.005f;
    const InData* in = GetInData();
    strokes.light = EvaluateLightProperties(kivparticle::ReadLightBlock(frame), int32_t(W), int32_t(H), scales.sx,
                                            scales.sy, false, in ? in->currentTime : 0);
    strokes.refraction = wf * frame.Float(kReflectionId) * 0.0009375f;
    if (!in) return;
    FrameTiming timing;
    ComputeFrameTiming(timing, ShutterInput{in->currentTime, in->timeStep, in->timeScale, 0}, GetLocalTimeStep(true));
    const int32_t G = timing.duration;
    const double T = double(timing.timeScale);
    // Without a frame duration or a frame rate there is no history to paint.
    if (G <= 0 || !(T > 0)) return;
    float span = frame.Float(kTimeSpanId);
    // A span of zero, or not-a-number, becomes 3000 seconds; in practice the loop then usually
    // ends at the start of the layer.
    if (!(span >= 0.0001f)) span = 3000;
    const double fps = T / double(G);
    const double K = fps * double(span);
    // One frame's worth of age on the 30 frames-per-second clock: 1.25 at 24 frames per second.
    const float a30 = float(30.0 / fps);
    const int32_t t = timing.currentTime, t0 = timing.frameStart;
    const double phi = timing.fraction;
    const int32_t seed0 = int32_t(std::clamp(std::trunc(double(frame.Float(kSeedId)) + 0.5), -2e9, 2e9));
    KIVFilterShell reader(this);
    auto at = [&](int32_t id, int32_t time) { return float(reader.GetParamFixedAtTime(nullptr, id, time, G)); };
    for (double Q = 0; Q < K; Q += 1) {
        // The product is rounded to float before it is truncated. With G 100, phi 0.3 and Q 2 the
        // double product falls a hair short of 230 and would truncate to 229; as a float it is
        // 230, so t 1030 leads to 800.
        const int32_t ut = t - int32_t(float(double(G) * (Q + phi)));
        if (ut < 0) break;  // older frames lie before the layer too
        const float density = at(kDensityId, ut) / 100;
        // Skips this frame only: density may be animated, so older frames can still paint.
        if (!(density > 0)) continue;
        const int32_t up = ut - G;
        float cx = 0, cy = 0, px = 0, py = 0;
        GetPointParamAtTime(kBrushId, ut, cx, cy);
        GetPointParamAtTime(kBrushId, up, px, py);
        // A brush that has not moved is skipped, except at time 0 or when the previous frame lies
        // before it. There a still brush leaves its first blobs.
        if (cx == px && cy == py && ut != 0 && up >= 0) continue;
        // This popup value counts from 1, while the segment's action counts from 0.
        const int32_t action = reader.GetParamPopupAtTime(nullptr, kPaintActionId, ut, G) - 1;
        const float influence = at(kInfluenceId, ut) / 100;
        if (!(influence > 0)) continue;
        DozeDazSegment s;
        s.density = density;
        // Depends on the painted frame's own time, not on the frame being rendered. With G 100,
        // frame start 1000 and Q 2 give 800, and so do 1100 and Q 3 one frame later, so a stroke
        // keeps its random draws as it ages. Unsigned arithmetic lets the sum wrap without signed
        // overflow.
        s.seed = int32_t(uint32_t(seed0) + uint32_t(t0) - uint32_t(Q) * uint32_t(G));
        s.wobbleWidth = at(kWobbleWidthId, ut) * dw;
        s.wobbleHeight = at(kWobbleHeightId, ut) * dw;
        s.currentX = W * cx, s.currentY = H * cy, s.previousX = W * px, s.previousY = H * py;
        s.paintAction = action;
        s.wobbleSpeed = at(kWobbleSpeedId, ut) * 0.08f;
        s.blobInfluence = influence;
        s.strokeWidth = at(kStrokeWidthId, ut);
        s.age = float(Q + phi) * a30;
        strokes.segments.push_back(s);
        const float S = SegmentSteps(s, strokes.xScale, strokes.yScale);
        const int32_t n = SegmentPointCount(S);
        for (int32_t k = 0; k < n; ++k) {
            // Spreads the points over the frame's duration, from ut - G at k = 0 towards ut. With
            // ut 1000, G 100 and S 4, point 1 is read at 925. Reading the brush at that time makes
            // the points follow a curved path and not the straight line between its ends.
            const int32_t tk = int32_t(std::trunc(double(ut) - double(G) * (1.0 - double(k) / double(S))));
            DozeDazPoint p;
            GetPointParamAtTime(kBrushId, tk, p.x, p.y);
            p.strokeWidth = at(kStrokeWidthId, tk);
            strokes.points.push_back(p);
        }
    }
}

int32_t DozeDazFilter::Render(EffectFrame& frame) {
    DozeDazStrokes strokes;
    BuildStrokes(frame, strokes);
    ChannelProcessMap* map = GetChooserMixMap();
    strokes.chooserMap = map;
    // The map is borrowed from the filter and may be null, in which case there is nothing to clip
    // by.
    strokes.clipToChooser = map && frame.Checkbox(kClipHeightId);
    DozeDazRenderer renderer(frame.host, frame.source, frame.output, strokes);
    renderer.Render();
    return 0;
}

// Mask Result acts here on the finished picture, while Clip Height has already acted on the height
// map, so the two work independently. The mix slider is a percentage, passed on as a fraction.
void DozeDazFilter::MixWithOriginal(const XGWorld& source, XGWorld& output) {
    kivparticle::MixParticleResult(source, output, GetChooserMixMap(), GetCheckbox(kMaskResultId),
                                   GetFloat(kMixWithOriginalId) * 0.01f);
}

KIV_REGISTER_EFFECT(DozeDazFilter, kDozeDazFilterId);

}  // namespace DozeDazFilterNS
KIV_END_DEPTH
