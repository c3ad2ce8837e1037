/*
 * Turns source pixels sampled on a grid into stars and paints them against a depth buffer. Render
 * runs two passes over the pool: the first resets the depth rows and fills one star list per grid
 * row, the second paints those lists slice by slice through DrawZoziStar. Scatter, clock position,
 * scale, fade and mask are all settled during placing, so drawing sees only finished stars. The
 * depth buffer belongs to the calling thread and outlives the renderer, so it holds stale depths
 * until the placing pass has run.
 */
#include "effects/particle/ZoziZozuvRenderer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>

#include "BackEnd/HostServices/Host.h"
#include "BackEnd/KeyFrames/KeyFrame.h"
#include "BackEnd/Maps/ProcessMap.h"
#include "BackEnd/Renderers/RendererBases.h"
#include "XPlatform/Classes/PixelOps.h"
#include "XPlatform/Classes/XGWorld.h"
#include "effects/particle/ParticleBands.h"
#include "effects/particle/ParticleFrame.h"

KIV_BEGIN_DEPTH
namespace ZoziZozuvFilterNS {

namespace {

// Also the viewing distance of the perspective: a star at zz = 0 gets the scale kCycle / (zz +
// kCycle) = 1.
constexpr float kCycle = 65536;
constexpr float kFade = 4369.067f;  // a fifteenth of the cycle

// Negative values count back from the top of the cycle: with p = 65536, -1 gives 65535. An exact
// negative multiple of p gives p itself and not 0, so callers must cope with both ends of the
// range.
float Wrap(float v, float p) { return v >= 0 ? std::fmod(v, p) : p - std::fmod(-v, p); }

// An alpha of this depth on the 0..255 scale the depth mixes weigh with.
int32_t Alpha8(int32_t a) { return kIs16Bit ? a * 255 / kWhite : a; }


}  // namespace

void ReadZoziZozuvValues(KeyFrame& values, int32_t width, int32_t height, ZoziZozuvParams& p) {
    p.scatterX = values.GetFloat(kXScatterId) * 2;
    p.scatterY = values.GetFloat(kYScatterId) * 2;
    p.scatterDepth = values.GetFloat(kDepthScatterId) * 2;
    // Linking overwrites the values read above, so it has to follow them: with everything linked
    // the depth scatter rules, with X and Y linked the X scatter does.
    switch (values.GetInt(kLinkingId)) {
        case kLinkAll: p.scatterX = p.scatterY = p.scatterDepth; break;
        case kLinkXY: p.scatterY = p.scatterX; break;
        default: break;
    }
    // The clamp keeps the float inside the int32 range, outside which the conversion would be
    // undefined.
    p.seed = int32_t(std::clamp(values.GetFloat(kSeedId) + 0.5f, -2e9f, 2e9f));
    p.phaseOffset = values.GetFloat(kPhaseId) * 182.04445f;
    p.gridSpacing = values.GetFloat(kGridSpacingId) * p.xRatio * 2;
    p.starSize = values.GetFloat(kSizeId);
    p.sourceX = float(width) * values.GetFloat(kSourcePositionId);
    p.sourceY = float(height) * values.GetFloat(kSourcePositionId + 1);
}

void DrawZoziStar(XGWorld& destination, int32_t* depthBuffer, const Rect& band, float R, float x, float y,
                  float depth, const Pixel& colour) {
    // Written as a negated test so that a NaN radius is turned away as well.
    if (!(R >= 0.1f)) return;
    const float R2 = R * R;
    // The square of R - 1 with its sign kept. At R = 3 it is 4, so the soft rim is the outermost
    // pixel, where d2 lies between 4 and 9. Below R = 1 it turns negative, which makes the whole
    // star rim: at R = 0.5 even the centre gets 0.25 / 0.5, half its alpha.
    const float inner = (R - 1) * std::fabs(R - 1);
    const float m = std::trunc(R + 1);
    const int32_t width = destination.GetWidth();
    const int32_t left = std::max<int32_t>(band.left, 0), top = std::max<int32_t>(band.top, 0);
    const int32_t right = std::min<int32_t>(band.right, width);
    const int32_t bottom = std::min<int32_t>(band.bottom, destination.GetHeight());
    if (left >= right || top >= bottom) return;
    auto box = [](float v) { return int32_t(std::clamp(std::floor(v), -1e9f, 1e9f)); };
    int32_t x0 = box(x - m), x1 = box(x + m) + 1, y0 = box(y - m), y1 = box(y + m) + 1;
    // Both ends are inclusive and held inside the band. A star wholly beside the band still visits
    // one edge column or row, where the distance test below rejects its pixels.
    x0 = std::clamp(x0, left, right - 1);
    x1 = x1 < left ? left : std::min(x1, right - 1);
    y0 = std::clamp(y0, top, bottom - 1);
    y1 = y1 < top ? top : std::min(y1, bottom - 1);
    for (int32_t j = y0; j <= y1; ++j) {
        Pixel* row = destination.GetRow(j).row;
        int32_t* zrow = depthBuffer + size_t(j) * size_t(width);
        const float dy = y - float(j);
        for (int32_t i = x0; i <= x1; ++i) {
            const float dx = x - float(i);
            const float d2 = dx * dx + dy * dy;
            if (!(d2 < R2)) continue;
            // Darker towards the rim.
            const int32_t k = int32_t(d2 * 128 / R2);
            Pixel S = colour;
            // k grows from 0 at the centre to about 128 at the rim, so the colour falls to about
            // half: at d2 = R2 / 2, k is 64 and 192/256 of the colour remains.
            if (k > 1) {
                S.b = Channel((int32_t(colour.b) * (256 - k)) >> 8);
                S.g = Channel((int32_t(colour.g) * (256 - k)) >> 8);
                S.r = Channel((int32_t(colour.r) * (256 - k)) >> 8);
            }
            // A dome bulging towards the viewer by R at the centre.
            const float zp = ((d2 - R2) / R + depth) * 256;
            // Smaller depths are nearer, so dz >= 0 means the star lies in front of what the
            // buffer holds. A difference of 256 is one unit of depth.
            const int32_t dz = int32_t(std::clamp(float(zrow[i]) - zp, -2e9f, 2e9f));
            Pixel& P = row[i];
            const bool rim = d2 > inner;
            if (rim) S.a = Channel(int32_t(float(S.a) * ((R2 - d2) / (R2 - inner))));
            if (dz >= 0) {
                // Rim pixels are partly transparent and leave the depth alone; otherwise they
                // would hide later stars that should show through them.
                if (!rim) zrow[i] = int32_t(std::clamp(zp, -2e9f, 2e9f));
                Pixel star = S;
                // At dz = 64 the star takes 192/256 of the pixel's colour and 64/256 of its own,
                // which softens the line where two domes cut into each other.
                if (dz < 256) {
                    // Nearly the same depth: the colours blend.
                    star.b = Channel((int32_t(P.b) * (256 - dz) + int32_t(S.b) * dz) >> 8);
                    star.g = Channel((int32_t(P.g) * (256 - dz) + int32_t(S.g) * dz) >> 8);
                    star.r = Channel((int32_t(P.r) * (256 - dz) + int32_t(S.r) * dz) >> 8);
                }
                CompositeOverFast(P, star);
                continue;
            }
            if (P.a >= kWhite) continue;  // behind an opaque pixel
            const int32_t behind = -dz;
            Pixel star = S;
            if (behind < 256) {
                // The star's own colour comes in with its alpha and its distance behind: alpha 128
                // on the 255 scale at 128 behind gives q = 64, a quarter star and three quarters
                // pixel.
                const int32_t q = (Alpha8(S.a) * behind) >> 8;
                if (q < 1) {
                    star = Pixel{P.b, P.g, P.r, S.a};
                } else {
                    star.b = Channel((int32_t(S.b) * q + int32_t(P.b) * (256 - q)) >> 8);
                    star.g = Channel((int32_t(S.g) * q + int32_t(P.g) * (256 - q)) >> 8);
                    star.r = Channel((int32_t(S.r) * q + int32_t(P.r) * (256 - q)) >> 8);
                    star.a = P.a;
                }
            }
            // The order is reversed here: the old pixel is laid over the star and the result
            // stored. The depth entry stays, since the nearer surface is unchanged.
            Pixel under = P;
            CompositeOverFast(star, under);
            P = star;
        }
    }
}

namespace {

// The calling thread's depth buffer, kept from render to render: a frame's
// worth of fresh pages costs more than its stars.  Given back above 64 MB.
std::vector<int32_t>& ThreadDepth() {
    thread_local std::vector<int32_t> depth;
    return depth;
}
// 16,777,216 entries of four bytes each, which is the 64 MB named above.
constexpr size_t kKeptDepthEntries = size_t(16) << 20;

// Places the stars of the grid rows that the band's share names and readies
// the depth entries of the band's rows.
template <class Place>
class PlacePass final : public BaseGenericXYPass {
public:
    PlacePass(Host* host, XGWorld& destination, int32_t* depth, size_t gridRows, Place& place)
        : BaseGenericXYPass(host, nullptr, &destination),
          fDepth(depth),
          fWidth(destination.GetWidth()),
          fHeight(destination.GetHeight()),
          fGridRows(gridRows),
          fPlace(place) {}
    // Fills whole rows, so the rects must span the full width. Grid rows are shared by proportion:
    // with 100 grid rows and 1080 pixel rows, the band 270 to 540 places rows 25 to 49.
    // Neighbouring bands use the same quotient at their common edge, so no grid row is lost or
    // placed twice.
    void RenderRect(const Rect& rect, int32_t band) override {
        std::fill(fDepth + size_t(rect.top) * size_t(fWidth), fDepth + size_t(rect.bottom) * size_t(fWidth), 127);
        const int64_t n = int64_t(fGridRows);
        const int64_t first = n * rect.top / fHeight, last = n * rect.bottom / fHeight;
        for (int64_t k = first; k < last; ++k)
            if (!fPlace(int32_t(k), band)) {
                // Relaxed order is enough, because the flag announces no other data.
                fStopped.store(true, std::memory_order_relaxed);
                return;
            }
    }
    bool Stopped() const { return fStopped.load(std::memory_order_relaxed); }

private:
    int32_t* fDepth;
    int32_t fWidth, fHeight;
    size_t fGridRows;
    // Refers to the caller's callable, which must outlive the pass.
    Place& fPlace;
    std::atomic<bool> fStopped{false};
};

}  // namespace

ZoziZozuvRenderer::ZoziZozuvRenderer(Host* host, const XGWorld& source, XGWorld& destination,
                                     const ZoziZozuvParams& params, int32_t bandCount)
    : fHost(host),
      fSource(source),
      fDestination(destination),
      fParams(params),
      fBandCount(bandCount),
      fDepth(ThreadDepth()),
      fStars(kivparticle::ThreadLists<Star>()) {
    const size_t entries = size_t(std::max(destination.GetWidth(), 0)) * size_t(std::max(destination.GetHeight(), 0));
    if (fDepth.size() < entries) {
        // Freeing the old buffer first avoids holding both at once and copying depths that are
        // about to be reset.
        std::vector<int32_t>().swap(fDepth);
        fDepth.resize(entries);
    }
}

ZoziZozuvRenderer::~ZoziZozuvRenderer() {
    // Tests the capacity, not the size, as that is the memory actually held.
    if (fDepth.capacity() > kKeptDepthEntries) std::vector<int32_t>().swap(fDepth);
    kivparticle::TrimLists(fStars);
}

void ZoziZozuvRenderer::Render() {
    if (!fDestination.HasPixels() || !fSource.HasPixels()) return;
    // The jobs that place a grid row also add up the rows its stars reach
    // (their areas: near stars are large), so the drawing's row cuts need no
    // pass of their own.
    auto area = [](const Star& s) { return kivparticle::BoxWork(s.top, s.bottom); };
    kivparticle::RecordLists<kivparticle::RecordSpan>& spans = kivparticle::ThreadLists<kivparticle::RecordSpan>();
    std::unique_ptr<kivparticle::BandRowLoads<Star, decltype(area)>> loads;
    // The ready callback creates loads before any job can call Add on it, and each job passes its
    // band number along with its grid row.
    const bool placed = PlaceStarsThen(fStars, [&](int32_t band, size_t k) { loads->Add(band, k, fStars[k]); },
                                       [&](size_t rows) {
                                           loads = std::make_unique<kivparticle::BandRowLoads<Star, decltype(area)>>(
                                               fDestination.GetHeight(), area, spans, rows);
                                       });
    // A stopped placing pass leaves the destination untouched, as nothing has been drawn yet.
    if (!placed || !loads) return;
    if (std::all_of(fStars.begin(), fStars.end(), [](const std::vector<Star>& row) { return row.empty(); })) return;
    // Every slice draws, in grid order, the stars that reach its rows.
    int32_t* depth = fDepth.data();
    XGWorld& destination = fDestination;
    kivparticle::DrawSlices(fHost, fDestination, fSource, fStars, spans,
                            loads->Cuts(kivparticle::DrawSliceCount(fBandCount)),
                            [depth, &destination](const Rect& clip, const WorldSampler&, const Star& s) {
                                DrawZoziStar(destination, depth, clip, s.radius, s.x, s.y, s.depth, s.colour);
                            });
    kivparticle::TrimLists(spans);
}

// Samples sit at cell centres: a width of 100 with spacing 16 gives 8, 24, 40, 56, 72 and 88. The
// spacing must be above zero or the loops would not end; PlaceStarsThen checks that first.
void ZoziZozuvRenderer::GridLines(std::vector<float>& ys, std::vector<float>& xs) const {
    const float spacing = fParams.gridSpacing, half = spacing * 0.5f;
    const float W = float(fDestination.GetWidth()), H = float(fDestination.GetHeight());
    for (float y = half; y < H; y += spacing) ys.push_back(y);
    for (float x = half; x < W; x += spacing) xs.push_back(x);
}

bool ZoziZozuvRenderer::PlaceStars(std::vector<std::vector<Star>>& rows) {
    return PlaceStarsThen(rows, [](int32_t, size_t) {}, [](size_t) {});
}

bool ZoziZozuvRenderer::PlaceStarsThen(std::vector<std::vector<Star>>& rows,
                                       const std::function<void(int32_t, size_t)>& done,
                                       const std::function<void(size_t)>& ready) {
    for (std::vector<Star>& row : rows) row.clear();
    const float spacing = fParams.gridSpacing;
    // Catches zero, negative and NaN spacing, and a first row below the picture. The lists are
    // already cleared and ready still gets its call, but the depth buffer is not reset on this
    // path.
    if (!(spacing > 0) || !(spacing * 0.5f < float(fDestination.GetHeight()))) {
        ready(0);
        return true;
    }
    std::vector<float> ys, xs;
    GridLines(ys, xs);
    kivparticle::ResetLists(rows, ys.size());
    ready(ys.size());
    auto place = [&](int32_t k, int32_t band) {
        if (!PlaceStarRow(k, ys[size_t(k)], xs, rows[size_t(k)])) return false;
        done(band, size_t(k));
        return true;
    };
    PlacePass<decltype(place)> pass(fHost, fDestination, fDepth.data(), ys.size(), place);
    GenericXYProcess process(fHost, nullptr, &fDestination, false, fBandCount);
    process.Process(&pass, kXYRowRects);
    return !process.IsAborted() && !pass.Stopped();
}

bool ZoziZozuvRenderer::PlaceStarRow(int32_t row, float y, const std::vector<float>& xs, std::vector<Star>& out) const {
    const ZoziZozuvParams& p = fParams;
    const int32_t W = fDestination.GetWidth(), H = fDestination.GetHeight();
    // Both axes scale with the width, so equal X and Y scatter move stars by equal pixel
    // distances.
    const float kx = float(W) * p.scatterX * 2 / kCycle, ky = float(W) * p.scatterY * 2 / kCycle;
    const float kz = p.scatterDepth;
    // With no phase, time or scatter, E starts at 21845.334, zz is close to 0 and the star sits at
    // its grid place. Growing time lowers E, which brings the star nearer.
    const float base = 21845.334f - p.phaseOffset - p.timePhase;
    const float spacing = p.gridSpacing;
    const float growth = spacing * p.starSize * 0.25f;
    const int32_t sourceRows = fSource.GetHeight(), sourceColumns = fSource.GetWidth();
    if ((int32_t(y) & 15) == 0 && fHost && fHost->ReportProgress(0, 0, false)) return false;
    // Every grid cell takes six draws, whether it makes a star or not.
    kivparticle::ParticleRandom random{uint32_t(p.seed) + 1024u};
    // Row 2 of a grid with 10 columns skips 120 draws, so rows can be placed in any order by any
    // job.
    random.Skip(uint64_t(6) * uint64_t(row) * uint64_t(xs.size()));
    // The grid follows the destination's size, so a smaller source repeats its last row and
    // column.
    const Pixel* src = fSource.GetRow(std::min(int32_t(y), sourceRows - 1)).row;
    for (const float x : xs) {
        const int32_t r1 = random.Next(), r2 = random.Next(), r3 = random.Next(), r4 = random.Next();
        const int32_t r5 = random.Next(), r6 = random.Next();
        const Pixel P = src[std::min(int32_t(x), sourceColumns - 1)];
        if (P.a == 0) continue;
        const float ox = float(r1 - r2) * kx + x - p.sourceX, oy = float(r3 - r4) * ky + y - p.sourceY;
        const float E = Wrap(float(r5 - r6) * kz + base, kCycle);
        int32_t a = P.a;
        // The near end fades out here, the far end below. An alpha of 200 at E = 2184.53, half of
        // kFade, becomes 100.
        if (E < kFade) a = int32_t(float(a) * E * 15 / kCycle + 0.5f);
        else if (E + kFade > kCycle) a = int32_t((kCycle - E) * float(a) * 15 / kCycle + 0.5f);
        const float zz = (E - 21845.115f) * 2;
        // E within the cycle keeps this sum above 21845, so it is a NaN that fails here.
        if (!(zz + kCycle >= 1)) continue;
        const float sc = kCycle / (zz + kCycle);
        // The scale runs from about 0.43 at the far end to 3 at the near end. With size 1, ratio 1
        // and spacing 16 the radius is 5 at scale 1 and 13 at scale 3.
        const float R = p.starSize * p.xRatio + sc * growth;
        const float X = sc * ox + p.sourceX, Y = sc * oy + p.sourceY;
        if (!(R >= 0.1f) || R > 64) continue;
        if (!std::isfinite(X) || !std::isfinite(Y)) continue;
        if (X + R < 0 || Y + R < 0 || X - R >= float(W) || Y - R >= float(H)) continue;
        // A weight of 1024 keeps the alpha and 512 halves it. Centres outside the picture read the
        // nearest edge weight, and a missing row counts as 0.
        if (p.postMask && p.chooserMap) {
            const int32_t* weights =
                p.chooserMap->GetRow(std::clamp(int32_t(std::clamp(Y, -1e9f, 1e9f)), 0, H - 1));
            const int32_t w = weights ? weights[std::clamp(int32_t(std::clamp(X, -1e9f, 1e9f)), 0, W - 1)] : 0;
            a = int32_t(float(w) * float(a) / 1024 + 0.5f);
        }
        Pixel colour = P;
        colour.a = Channel(std::clamp<int32_t>(a, 0, kWhite));
        // The same reach as DrawZoziStar's box. Its last row, floor(Y + m) + 1, is inclusive, so
        // the exclusive bottom is one more; a smaller bottom could cut the star at a slice edge.
        const float m = std::trunc(R + 1);
        out.push_back(Star{X, Y, R, zz * p.xRatio, colour, int32_t(std::floor(Y - m)), int32_t(std::floor(Y + m)) + 2});
    }
    return true;
}

}  // namespace ZoziZozuvFilterNS
KIV_END_DEPTH
