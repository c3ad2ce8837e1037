#include "effects/particle/Hair.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <cstring>
#include <type_traits>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "BackEnd/Blend/BlendOps.h"
#include "BackEnd/Maps/Float32Map.h"
#include "BackEnd/Maps/ProcessMap.h"
#include "BackEnd/Renderers/RendererBases.h"
#include "XPlatform/Classes/PixelOps.h"
#include "XPlatform/Classes/XGWorld.h"
#include "XPlatform/Toolbox/HostKinds.h"
#include "effects/framework/RowRunner.h"
#include "effects/particle/ParticleBands.h"
#include "effects/particle/ParticleFrame.h"
#include "effects/particle/ParticleShapes.h"
#include "overlays/ContainerOverlay.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace HairFilterNS {

namespace {

using namespace kivparams;

constexpr double kPi = 3.14159265358979323846;
constexpr const char* kMapItems = "Red|Green|Blue|Alpha|Luminance|Lightness|Hue|Saturation";

const ParamDecl kOwnParams[] = {
    Slider(kDensityId, "Density", {0, 10000}, {0, 1000}, 200, 2),
    Slider(kLengthId, "Length", {0, 500}, {0, 200}, 20, 2),
    Slider(kThicknessId, "Thickness", {0, 4}, {0, 4}, 1, 2),
    GroupStart(0x810004, "Hairfall Map"),
    Layer(kHairfallLayerId, "Hairfall Map Layer", -1),
    Popup(kHairfallChannelId, "Base Hairfall on", kMapItems, 4),
    Slider(kSmoothnessId, "Map Smoothness", {0, 1000}, {0, 50}, 10, 2),
    Angle(kRotationId, "Hair Rotation", 0.0f),
    Slider(kSpreadingId, "Spreading", {-1000, 1000}, {-500, 500}, 60, 2),
    GroupEnd(0x81000A),
    GroupStart(0x81000B, "Gravity"),
    Slider(kWeightId, "Weight", {-100, 100}, {-5, 5}, 0.25f, 2),
    Popup(kGrowthStyleId, "Growth Style", "Heavy|Light Droopy|Light Stiff|Floating Smooth|Floating Hooked|Constant", 0),
    Angle(kGravityDirectionId, "Gravity Direction", 180.0f),
    Checkbox(kUseWeightMapId, "Use Weight Map", "", false),
    Layer(kWeightLayerId, "Weight Map Layer", -1),
    Popup(kWeightChannelId, "Base Weight Map on", kMapItems, 4),
    Slider(kWeightSmoothnessId, "Weight Map Smoothness", {0, 1000}, {0, 50}, 10, 2),
    GroupEnd(0x810013),
    GroupStart(0x810014, "Curliness"),
    Slider(kCurlStrengthId, "Curl Strength", {0, 100}, {0, 50}, 0, 2),
    Angle(kLoopsId, "Number of Loops", 720.0f),
    Slider(kTighteningId, "Loop Tightening", {-1, 1}, {-1, 1}, 0, 2),
    GroupEnd(0x810018),
    GroupStart(0x810019, "Hair Color"),
    Colour(kHairColorId, "Hair Color", 0xFF513916u),
    Slider(kInheritanceId, "Color Inheritance", {0, 100}, {0, 100}, 25, 2),
    Slider(kOpacityId, "Opacity", {0, 100}, {0, 100}, 75, 2),
    GroupEnd(0x81001D),
    GroupStart(0x81001E, "Randomness"),
    Slider(kLengthRandomId, "Length Randomness", {0, 100}, {0, 100}, 10, 2),
    Slider(kHairfallRandomId, "Hairfall Randomness", {0, 100}, {0, 100}, 2, 2),
    Slider(kPositionRandomId, "Position Randomness", {0, 100}, {0, 100}, 100, 2),
    Slider(kSeedId, "Random Seed", {0, 32000}, {0, 32000}, 16743, 1),
    GroupEnd(0x810023),
};

const int32_t kCompactView[] = {
    0x810001, 0x810002, 0x810003, 0x810004, 0x810005, 0x810006, 0x810007, 0x810008, 0x810009, 0x81000A, 0x81000B,
    0x81000C, 0x81000D, 0x81000E, 0x81000F, 0x810010, 0x810011, 0x810012, 0x810013, 0x810014, 0x810015, 0x810016,
    0x810017, 0x810018, 0x810019, 0x81001A, 0x81001B, 0x81001C, 0x81001D, 0x81001E, 0x81001F, 0x810020, 0x810021,
    0x810022, 0x810023, 0x840001, 0x840002, 0x840003, 0x840004, 0x840005, 0x840006, 0x840008, 0x840009, 0x84000A,
    0x84000B, 0x84000C, 0x84000D, 0x84000E, 0x84000F, 0x840010, 0x840011, 0x840012, 0x74,     -1};

int32_t ToInt(double v) { return int32_t(std::clamp(v, -1e9, 1e9)); }

// The pixel column under root column j.
int32_t RootPixelColumn(int32_t j, float spacing, int32_t width) {
    return std::min(int32_t(float(j) * spacing), width - 1);
}

// fn(i) for items 0 .. count - 1, taken one at a time by the jobs of a pool
// cycle, so that a thread that starts late or meets costlier items leaves
// the rest to the others.  The host is asked before each item whether to
// stop; a stop (or fn answering false, when it stopped inside its item)
// ends the job's work at once.
template <class ItemFn>
class ItemQueuePass final : public BaseGenericXYPass {
public:
    ItemQueuePass(Host* host, XGWorld& world, int32_t count, ItemFn& fn)
        : BaseGenericXYPass(host, nullptr, &world), fFn(fn), fQueue(count) {}
    void RenderRect(const Rect&, int32_t) override {
        int64_t item;
        while (fQueue.Take(item)) {
            if (kivparticle::HostStops(GetHost()) || !fFn(int32_t(item))) {
                fStopped.store(true, std::memory_order_relaxed);
                return;
            }
        }
    }
    // Whether the pass ended before every item was done.
    bool Stopped() const { return fStopped.load(std::memory_order_relaxed) || kivparticle::HostStops(GetHost()); }

private:
    ItemFn& fFn;
    kivparticle::ItemQueue fQueue;
    std::atomic<bool> fStopped{false};
};

// Stores value in to past the caches (streamed) or plainly.  A frame's
// hairs go into the rows' memory of the last frame, which every drawing
// thread then read: a plain store on the pool waited for each line to be
// taken back from them first.  Streamed stores are ordered before what
// follows EndStreamedStores() on the storing thread.
template <class T>
void StoreHair(T& to, const T& value, bool streamed) {
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) % sizeof(int32_t) == 0 && alignof(T) >= 4);
#if defined(__SSE2__)
    if (streamed) {
        int32_t words[sizeof(T) / sizeof(int32_t)];
        std::memcpy(words, &value, sizeof(T));
        int32_t* const out = reinterpret_cast<int32_t*>(&to);
        for (size_t k = 0; k < sizeof(T) / sizeof(int32_t); ++k) _mm_stream_si32(out + k, words[k]);
        return;
    }
#endif
    to = value;
}

void EndStreamedStores() {
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

}  // namespace

int32_t HairMapChannel(int32_t item) { return Float32MapChannelOfItem(item); }

HairRenderer::HairRenderer(Host* host, const XGWorld& work, XGWorld& output, const XGWorld& hairfall,
                           const XGWorld& weight, const HairParams& params)
    : fHost(host),
      fWork(work),
      fOutput(output),
      fHairfallWorld(hairfall),
      fWeightWorld(weight),
      fParams(params),
      fShader(fParams.light) {
    // The longer side of the frame gets trunc(density) roots.
    const double D = std::trunc(std::clamp(double(fParams.density), 0.0, 1e5));
    const double W = work.GetWidth(), H = work.GetHeight();
    const double w = W / fParams.sx, h = H / fParams.sy;
    if (D >= 1 && w > 0 && h > 0) {
        if (w < h) {
            fColumns = int32_t(w * D / h), fRows = int32_t(D);
        } else {
            fColumns = int32_t(D), fRows = int32_t(h * D / w);
        }
    }
    if (fColumns > 0) fColumnSpacing = float(W) / float(fColumns);
    if (fRows > 0) fRowSpacing = float(H) / float(fRows);
    // The map columns the growth reads: root column j's pixel column and
    // the one to its right (the slope), in ascending order.
    const int32_t width = work.GetWidth();
    fRootMapColumn.resize(size_t(std::max(fColumns, 0)));
    for (int32_t j = 0; j < fColumns; ++j) {
        const int32_t rx = RootPixelColumn(j, fColumnSpacing, width);
        if (fMapColumns.empty() || fMapColumns.back() < rx) fMapColumns.push_back(rx);
        // rx is the last column listed, or (roots closer than a pixel) the
        // one before it.
        fRootMapColumn[size_t(j)] = int32_t(fMapColumns.size()) - (fMapColumns.back() == rx ? 1 : 2);
        if (rx + 1 < width && fMapColumns.back() < rx + 1) fMapColumns.push_back(rx + 1);
    }
}

HairRenderer::~HairRenderer() {
    // Kept up to 64 MB of hairs.
    size_t bytes = 0;
    for (const StrandRow& row : fStrands) bytes += row.strands.capacity() * sizeof(Strand);
    StrandRows& kept = KeptStrands();
    if (kept.empty() && bytes <= (size_t(64) << 20)) kept.swap(fStrands);
}

std::vector<HairRenderer::Strand>& HairRenderer::GrownStrands() {
    thread_local std::vector<Strand> grown;
    return grown;
}

HairRenderer::StrandRows& HairRenderer::KeptStrands() {
    thread_local StrandRows kept;
    return kept;
}

std::unique_ptr<Float32Map> HairRenderer::BuildSmoothedMap(const XGWorld& world, int32_t item, float s) const {
    // Every value is written by the reading of the first blur's rows.
    auto map = std::make_unique<Float32Map>(fHost, fWork.GetHeight(), fWork.GetWidth(), false);
    const float rx = 0.7037037f * fParams.pixelAspect * fParams.sx * s, ry = 0.7037037f * fParams.sy * s;
    // The second blur only down the columns the growth reads.
    map->ReadBytesBlurredKeepingColumns(fHost, world, HairMapChannel(item), rx, ry, 255, fMapColumns);
    return map;
}

void HairRenderer::BuildMaps() {
    fHairfall = BuildSmoothedMap(fHairfallWorld, fParams.hairfallChannel, fParams.hairfallSmoothness);
    if (fParams.useWeightMap) fWeight = BuildSmoothedMap(fWeightWorld, fParams.weightChannel, fParams.weightSmoothness);
}

bool HairRenderer::Render() {
    if (!fWork.HasPixels() || !fOutput.HasPixels() || fColumns <= 0 || fRows <= 0) return true;
    BuildMaps();
    if (!GrowHairs()) return false;
    // Column bands as the particle drawers cut their rows (the hairs spread
    // evenly over the columns), each cut into a few tiles down the frame,
    // taken one at a time by the jobs: a thread that starts late leaves the
    // others most of its share, and a hair seldom reaches more than one tile.
    // The last two bands go in smaller tiles, so that the threads run out of
    // work nearly together.
    const int32_t bands = kivparticle::DrawSliceCount(0);
    const int32_t width = fOutput.GetWidth(), height = fOutput.GetHeight();
    const bool pooled = RenderPoolFor(fHost) != nullptr;  // else one tile
    const int32_t columns = pooled ? std::min(bands, width) : 1;
    const int32_t rows = pooled ? std::clamp(height / 128, 1, 4) : 1;
    const int32_t fineRows = pooled ? std::clamp(height / 64, 1, 16) : 1;
    const std::vector<Rect> tiles = DrawTiles(width, height, columns, rows, std::min(columns, 2), fineRows);
    auto drawTile = [&](int32_t t) { return DrawBand(tiles[size_t(t)]); };
    ItemQueuePass<decltype(drawTile)> pass(fHost, fOutput, int32_t(tiles.size()), drawTile);
    GenericXYProcess process(fHost, nullptr, &fOutput, false, kivparticle::DrawJobCount(int32_t(tiles.size())));
    process.Process(&pass, kXYColumnRects);
    return !pass.Stopped();
}

std::vector<Rect> HairRenderer::DrawTiles(int32_t width, int32_t height, int32_t columns, int32_t rows,
                                          int32_t fineColumns, int32_t fineRows) {
    const auto edge = [](int32_t size, int32_t parts, int32_t k) { return int16_t(int64_t(size) * k / parts); };
    std::vector<Rect> tiles;
    for (int32_t c = 0; c < columns; ++c) {
        const int32_t n = c < columns - fineColumns ? rows : fineRows;
        for (int32_t r = 0; r < n; ++r)
            tiles.push_back(Rect{edge(height, n, r), edge(width, columns, c), edge(height, n, r + 1),
                                 edge(width, columns, c + 1)});
    }
    return tiles;
}

bool HairRenderer::GrowHairs() {
    // Every row the growth reaches is rewritten; the kept ones are emptied
    // when it does not run.
    if (fStrands.empty()) fStrands.swap(KeptStrands());
    fStrands.resize(size_t(std::max(fRows, 0)));
    if (!fHairfall || fRows <= 0 || fColumns <= 0) {
        for (StrandRow& row : fStrands) {
            row.strands.clear(), row.reachRight.clear(), row.reachLeft.clear();
            row.top = 0, row.bottom = -1;
        }
        return true;
    }
    const Growth growth = FrameGrowth();
    // Root rows differ in cost (a clear source pixel grows no hair): each
    // row is taken by the first job free for it.  On the pool the rows are
    // stored past the caches (the drawing threads read them from memory).
    GenericXYProcess process(fHost, nullptr, &fOutput, false, kivparticle::DrawJobCount(fRows));
    const bool streamed = process.UsesPool();
    auto growRow = [&](int32_t i) {
        GrowRows(growth, i, i + 1, fStrands, streamed);
        return true;
    };
    ItemQueuePass<decltype(growRow)> pass(fHost, fOutput, fRows, growRow);
    process.Process(&pass, kXYRowRects);
    return !pass.Stopped();
}

size_t HairRenderer::HairCount() const {
    size_t n = 0;
    for (const StrandRow& row : fStrands) n += row.strands.size();
    return n;
}

void HairRenderer::SegmentNormal(float vx, float vy, float vz, float n[3]) {
    const float l = std::sqrt(vx * vx + vy * vy);
    if (l == 0) {
        n[0] = n[1] = n[2] = 0;
        return;
    }
    n[0] = -vz * vx / l, n[1] = -vz * vy / l, n[2] = l;
    NormalizeVector(n);
}

void HairRenderer::DrawThickLine(const Rect& R, float x0, float y0, float x1, float y1, float T,
                                 const Pixel& colour) const {
    float len = std::sqrt((x1 - x0) * (x1 - x0) + (y1 - y0) * (y1 - y0));
    if (len == 0) len = 0.0001f;
    if (!(len > 0.001f) || !(T >= 0.1f) || len > 1000.001f) return;
    const float a = (y1 - y0) / len, b = (x0 - x1) / len, c = -(a * x0 + b * y0);
    const float ux = -b, uy = a;
    // The stroke's box, cut to the band (a box beside the band draws
    // nothing: held to the band's edge it would test pixels the whole
    // stroke never reaches).
    const int32_t cx0 = std::max(ToInt(std::min(x0, x1) - T), int32_t(R.left));
    const int32_t cx1 = std::min(ToInt(std::max(x0, x1) + T), R.right - 1);
    const int32_t cy0 = std::max(ToInt(std::min(y0, y1) - T), int32_t(R.top));
    const int32_t cy1 = std::min(ToInt(std::max(y0, y1) + T), R.bottom - 1);
    const float taper = 0.5882353f * T;
    for (int32_t y = cy0; y <= cy1; ++y) {
        Pixel* row = fOutput.GetRow(y).row;
        for (int32_t x = cx0; x <= cx1; ++x) {
            const float d = std::fabs(a * float(x) + b * float(y) + c);
            if (!(d < T)) continue;
            const float s0 = ux * (float(x) - x0) + uy * (float(y) - y0);
            const float s1 = ux * (float(x) - x1) + uy * (float(y) - y1);
            float D = d;
            if (taper - s0 > 0 && taper - s0 > D) D = taper - s0;
            if (s1 + taper > 0 && s1 + taper > D) D = s1 + taper;
            if (!(D < T)) continue;
            Pixel p = colour;
            p.a = Channel(std::clamp(int32_t((1 - D / T) * float(colour.a) + 0.5f), 0, kWhite));
            CompositeOver(row[x], p);
        }
    }
}

HairRenderer::Growth HairRenderer::FrameGrowth() const {
    const HairParams& p = fParams;
    Growth G;
    G.z0 = 1 / (p.spreading + 0.0001f);
    const float curl = p.curlStrength > 1 ? std::sqrt(p.curlStrength) : p.curlStrength;
    const float tight = std::fabs(p.tightening + 1.01f);
    const float kc = tight > 1 ? curl * 3.6f : float((3.6 - double(1 - tight) * (1 - tight) * 3.5) * curl);
    G.f = (std::fabs(p.loopAngle / float(2 * kPi)) * kc * 0.75f + 1) * 0.11111111f;
    if (!p.highQuality) G.f *= 0.4f;
    G.minSegments = 8;
    if (p.curlStrength > 2) G.minSegments = std::min(ToInt(p.curlStrength * 0.5f * 8), 28);
    G.T = p.thickness;
    G.g = 0, G.e = 0;
    switch (p.growthStyle) {
        case kLightDroopy: G.g = p.weight * 0.05f, G.e = 1.0f; break;
        case kLightStiff: G.g = p.weight, G.e = 0.25f; break;
        case kFloatingSmooth:
        case kFloatingHooked: G.g = p.weight * 5, G.e = 0; break;
        case kConstant: G.g = p.weight * 0.004f, G.e = 1.5f; break;
        default: G.g = p.weight * 0.00025f, G.e = 2.0f; break;
    }
    G.cs = fColumnSpacing, G.rs = fRowSpacing;
    G.h = p.hairfallRandomness;
    G.cosR = std::cos(p.rotation), G.sinR = std::sin(p.rotation);
    G.invSx = 1 / p.sx, G.invSy = 1 / p.sy;
    G.hairColour = Pixel{FromChannel8(p.hairColor[0]), FromChannel8(p.hairColor[1]), FromChannel8(p.hairColor[2]),
                         FromChannel8(p.hairColor[3])};
    return G;
}

void HairRenderer::SegmentStep(const Strand& s, int32_t k, float& vx, float& vy) const {
    const HairParams& p = fParams;
    const float t = float(k) * (1.0f / float(s.n));
    float q;
    switch (p.growthStyle) {
        case kLightDroopy: q = t * t; break;
        case kLightStiff: q = std::sqrt(t); break;
        case kFloatingHooked: q = t * t * t * t * t; break;
        case kConstant: q = t * std::sqrt(t); break;
        default: q = t; break;
    }
    if (p.curlStrength > 0.0001f) {
        const float a = std::pow(t, p.tighteningExponent) * p.loopAngle + s.a0;
        vx = std::cos(a) * p.curlStrength * t + q * s.gxv + s.dir[0];
        vy = std::sin(a) * p.curlStrength * t + q * s.gyv + s.dir[1];
    } else {
        vx = q * s.gxv + s.dir[0];
        vy = q * s.gyv + s.dir[1];
    }
}

void HairRenderer::GrowRows(const Growth& G, int32_t top, int32_t bottom, StrandRows& rows, bool streamed) const {
    const HairParams& p = fParams;
    const int32_t W = fWork.GetWidth(), H = fWork.GetHeight();
    kivparticle::ParticleRandom random{uint32_t(p.seed)};
    auto unit = [&random] { return float(random.Next()) * 6.1037018e-5f - 1; };
    for (int32_t i = top; i < bottom; ++i) {
        // The hairs are grown in the thread's own memory, then stored in the
        // row's list (whose vector lies beside the other rows' vectors, which
        // other jobs resize at the same time).
        std::vector<Strand>& strands = GrownStrands();
        strands.clear();
        strands.reserve(size_t(fColumns));
        const float y0 = float(i) * G.rs;
        const int32_t ry = std::min(int32_t(y0), H - 1);
        const Pixel* srcRow = fWork.GetRow(ry).row;
        const float* mapRow = fHairfall->GetRow(ry);
        const float* mapBelow = ry + 1 < H ? fHairfall->GetRow(ry + 1) : mapRow;
        const float* weightRow = fWeight ? fWeight->GetRow(ry) : nullptr;
        // Every root draws six values: the row starts that many values a
        // root on from the seed.
        random.state = uint32_t(p.seed);
        random.Skip(6 * uint64_t(i) * uint64_t(fColumns));
        for (int32_t j = 0; j < fColumns; ++j) {
            const float x0 = float(j) * G.cs;
            const int32_t rx = RootPixelColumn(j, G.cs, W);
            const int32_t m = fRootMapColumn[size_t(j)];  // rx in the maps, rx + 1 next to it
            const float u1 = unit(), u2 = unit(), u3 = unit(), u4 = unit();
            const int32_t r5 = random.Next(), r6 = random.Next();
            const float ox = (float(r5) * 2 * G.cs / 32767 - G.cs) * p.positionRandomness;
            const float oy = (float(r6) * 2 * G.rs / 32767 - G.rs) * p.positionRandomness;
            const Pixel P = srcRow[rx];
            if (P.a == 0) continue;
            Strand s;
            s.colour.a = Channel(std::clamp(int32_t(float(P.a) * p.opacity + 0.5f), 0, kWhite));
            auto inherit = [&](Channel pc, Channel hc) {
                return Channel(std::clamp(int32_t((float(pc) - float(hc)) * p.inheritance + float(hc) + 0.5f), 0,
                                          kWhite));
            };
            s.colour.b = inherit(P.b, G.hairColour.b), s.colour.g = inherit(P.g, G.hairColour.g);
            s.colour.r = inherit(P.r, G.hairColour.r);
            float gx = 0, gy = 0;
            if (rx < W - 1 && ry < H - 1) {
                gx = (mapRow[m] - mapRow[m + 1]) * p.sx * 0.00392157f;
                gy = (mapRow[m] - mapBelow[m]) * p.sy * 0.00392157f;
            }
            const float dx = gx * (1 - G.h) + u1 * G.h / 64, dy = gy * (1 - G.h) + u2 * G.h / 64;
            const float dz = G.z0 * (1 - G.h) + u3 * G.h / 64;
            const float xr = dx * G.cosR - dy * G.sinR, yr = dx * G.sinR + dy * G.cosR;
            s.dir[0] = xr, s.dir[1] = yr, s.dir[2] = dz;
            NormalizeVector(s.dir);
            float L = (float(ToChannel8(P.a)) * 0.0033333336f + 0.15f) * p.length;
            if (p.lengthRandomness > 0) L *= u4 * p.lengthRandomness + 1;
            s.n = std::max(ToInt(L * G.f), G.minSegments);
            if (s.n > 1000000) continue;  // lengths past any frame
            s.stepLength = L / float(s.n);
            s.sxs = s.stepLength * p.sx, s.sys = s.stepLength * p.sy;
            const float w = weightRow ? weightRow[m] * 0.007843138f - 1 : 1.0f;
            const float grav = std::pow(s.stepLength * float(s.n), G.e) * w * G.g;
            s.gxv = std::sin(p.gravityAngle) * grav, s.gyv = std::cos(p.gravityAngle) * grav;
            s.px = double(x0 + ox), s.py = double(y0 + oy);
            s.a0 = std::atan2(yr, xr);
            s.index = uint32_t(i) * uint32_t(fColumns) + uint32_t(j);
            // The box of the segments' ends, as the drawing steps them.
            float left = float(s.px), right = left, up = float(s.py), down = up;
            bool finite = std::isfinite(left) && std::isfinite(up);
            double px = s.px, py = s.py;
            for (int32_t k = 0; k <= s.n && finite; ++k) {
                float vx, vy;
                SegmentStep(s, k, vx, vy);
                px += double(vx * s.sxs), py += double(vy * s.sys);
                const float fx = float(px), fy = float(py);
                finite = std::isfinite(fx) && std::isfinite(fy);
                left = std::min(left, fx), right = std::max(right, fx);
                up = std::min(up, fy), down = std::max(down, fy);
            }
            if (finite) {
                s.left = left, s.right = right, s.top = up, s.bottom = down;
            } else {
                s.left = 1, s.right = 0, s.top = 1, s.bottom = 0;
            }
            strands.push_back(s);
        }
        constexpr float kEverywhere = std::numeric_limits<float>::infinity();
        StrandRow& row = rows[size_t(i)];
        const size_t n = strands.size();
        // Left unset by the resizes: every element is stored below.
        row.strands.resize(n);
        row.reachRight.resize(n);
        row.reachLeft.resize(n);
        float most = -kEverywhere, least = kEverywhere;
        for (size_t k = 0; k < n; ++k) {
            const Strand& s = strands[k];
            most = std::max(most, s.left <= s.right ? s.right : kEverywhere);
            StoreHair(row.strands[k], s, streamed);
            StoreHair(row.reachRight[k], most, streamed);
        }
        float top = kEverywhere, bottom = -kEverywhere;
        for (size_t k = n; k-- > 0;) {
            const Strand& s = strands[k];
            const bool finite = s.left <= s.right;
            least = std::min(least, finite ? s.left : -kEverywhere);
            StoreHair(row.reachLeft[k], least, streamed);
            top = std::min(top, finite ? s.top : -kEverywhere);
            bottom = std::max(bottom, finite ? s.bottom : kEverywhere);
        }
        row.top = top, row.bottom = bottom;
    }
    if (streamed) EndStreamedStores();
}

bool HairRenderer::DrawBand(const Rect& band) const {
    if (!fHairfall) return true;
    return DrawStrands(FrameGrowth(), fStrands, band);
}

void HairRenderer::RenderBand(const Rect& band) const {
    if (!fHairfall || fRows <= 0 || fColumns <= 0) return;
    const Growth growth = FrameGrowth();
    StrandRows rows(static_cast<size_t>(fRows));
    GrowRows(growth, 0, fRows, rows, false);
    DrawStrands(growth, rows, band);
}

bool HairRenderer::DrawStrands(const Growth& G, const StrandRows& rows, const Rect& rect) const {
    const HairParams& p = fParams;
    const Rect band{std::max<int16_t>(rect.top, 0), std::max<int16_t>(rect.left, 0),
                    int16_t(std::min<int32_t>(rect.bottom, fOutput.GetHeight())),
                    int16_t(std::min<int32_t>(rect.right, fOutput.GetWidth()))};
    if (band.IsEmpty()) return true;
    // The culling box: the band grown by what a segment's pixels may reach
    // past its end points (the rounding of plain lines, the stroke's width).
    const float margin = (p.highQuality ? G.T : 0.0f) + 1.0f;
    const float cullLeft = float(band.left) - margin, cullRight = float(band.right) + margin;
    const float cullTop = float(band.top) - margin, cullBottom = float(band.bottom) + margin;
    const LightProperties& light = p.light;
    const SolidLineTarget lineTarget = SolidLineTarget::Of(fOutput, band);
    // A segment is drawn where its box meets the culling rectangle: a
    // segment that crosses a narrow band with both ends outside it still
    // puts its pixels there, so every cut into bands draws the same hairs.
    auto reaches = [&](float x0, float y0, float x1, float y1) {
        return std::max(x0, x1) >= cullLeft && std::min(x0, x1) < cullRight && std::max(y0, y1) >= cullTop &&
               std::min(y0, y1) < cullBottom;
    };
    // The host is asked whether to stop after every 16 grid rows that reach
    // the band.
    uint32_t reached = 0;
    for (const StrandRow& row : rows) {
        // A row whose hairs all end above or below the culling box has none
        // that reaches it.
        if (row.bottom < cullTop || row.top >= cullBottom) continue;
        if ((++reached & 15) == 0 && kivparticle::HostStops(fHost)) return false;
        // The hairs before `first` end left of the culling box, those from
        // `end` on right of it.
        const auto& R = row.reachRight;
        const auto& L = row.reachLeft;
        const size_t first = size_t(std::partition_point(R.begin(), R.end(), [&](float r) { return r < cullLeft; }) -
                                    R.begin());
        const size_t end = size_t(std::partition_point(L.begin(), L.end(), [&](float l) { return l < cullRight; }) -
                                  L.begin());
        for (size_t k = first; k < end; ++k) {
            const Strand& s = row.strands[k];
            // A hair whose ends all lie beside the culling box has no segment
            // that reaches it.
            if (s.left <= s.right &&
                (s.right < cullLeft || s.left >= cullRight || s.bottom < cullTop || s.top >= cullBottom))
                continue;
            double px = s.px, py = s.py;
            for (int32_t k = 0; k <= s.n; ++k) {
                float vx, vy;
                SegmentStep(s, k, vx, vy);
                const double nx = px + double(vx * s.sxs), ny = py + double(vy * s.sys);
                const float fx0 = float(px), fy0 = float(py), fx1 = float(nx), fy1 = float(ny);
                px = nx, py = ny;
                if (!reaches(fx0, fy0, fx1, fy1)) continue;
                Pixel c = s.colour;
                if (light.enabled) {
                    float normal[3];
                    SegmentNormal(vx, vy, s.dir[2], normal);
                    // The grain of a segment is drawn from its own place in
                    // the generator, so every band cut shades it alike.
                    LightGrain grain = fShader.GrainForRow(int32_t(s.index * 977u + uint32_t(k)));
                    fShader.ShadePixel(c, normal, ToInt(fx0), ToInt(fy0), G.invSx, G.invSy, light.ambientFixed,
                                       light.diffuse, light.specular, grain);
                }
                if (p.highQuality) {
                    DrawThickLine(band, fx0, fy0, fx1, fy1, G.T, c);
                } else {
                    DrawSolidLine(FloatLine{fx0, fy0, fx1, fy1}, lineTarget, c);
                }
            }
        }
    }
    return true;
}

HairFilter::HairFilter()
    : KIVStylizeFilter(CatalogueRowOf(kHairFilterId), [] {
          kivstylize::StylizeTraits t = kivparticle::ParticleTraits(0, 0, "None|PixelChooser|Light Position");
          t.trackedPointId = lightids::kPosition;
          t.geometrics = true;
          t.qualityFieldMode = true;
          return t;
      }()) {
    DescribeClassOnce();
}

const EffectParamTable& HairFilter::GetEffectTable() {
    static const EffectParamTable kTable = [] {
        kivparticle::LightRowDefaults d;
        d.elevation = 70, d.ambient = 10, d.diffuse = 50, d.specular = 50, d.spread = 0.1f, d.metallic = 25;
        d.onRow = true;
        const auto light = kivparticle::LightRows(d);
        kivstylize::TableBuilder b(CatalogueRowOf(kHairFilterId).effectName, false);
        b.Add(kOwnParams).Add(light.data(), light.size()).Mix();
        return b.Tracker().Chooser(kivrows::ChooserRows::kWithApply).Build();
    }();
    return kTable;
}

const int32_t* HairFilter::GetCompactViewParamIds() { return kCompactView; }

void HairFilter::AddHandles(EventExtra*, void* overlay) {
    if (!overlay) return;
    ContainerOverlay& c = *static_cast<ContainerOverlay*>(overlay);
    c.AddSliderHandle(kDensityId, 0xFFE62020u, 0.0f, -1, kFrameCentre);
    c.AddSliderHandle(kLengthId, 0xFF20C020u, 30.0f, -1, kFrameCentre);
    if (!IsPremiereHost()) c.AddSliderHandle(kThicknessId, 0xFF2020E6u, -30.0f, -1, kFrameCentre);
}

int32_t HairFilter::HandleUserChangedSupervisorParameter() {
    const int32_t result = KIVStylizeFilter::HandleUserChangedSupervisorParameter();
    if (result != 0) return result;
    if (!GetParamUtilsSuite() && PrepareParamUpdate() != 0) return 0;
    const bool useMap = GetCheckbox(kUseWeightMapId);
    const int32_t ids[] = {kWeightLayerId, kWeightChannelId, kWeightSmoothnessId};
    const char* names[] = {"Weight Map Layer", "Base Weight Map on", "Weight Map Smoothness"};
    for (int i = 0; i < 3; ++i) {
        if (useMap) SetParamEnabled(ids[i], names[i], true, false);
        else DisableParam(ids[i], false);
    }
    kivparticle::UpdateLightRows(*this, true);
    return 0;
}

namespace {
// "Apply PixelChooser": 0 after the effect, 1 before it, 2 both.
bool PostEffect(int32_t item) { return item == 0 || item == 2; }
bool PreEffect(int32_t item) { return item == 1 || item == 2; }
}  // namespace

void HairFilter::MixWithOriginal(const XGWorld& source, XGWorld& output) {
    kivparticle::MixParticleResult(source, output, GetChooserMixMap(), PostEffect(GetPopup(kPCApplyId)),
                                   GetFloat(kMixWithOriginalId) * 0.01f);
}

int32_t HairFilter::Render(EffectFrame& frame) {
    ChannelProcessMap* map = GetChooserMixMap();
    const bool mapped = map && PreEffect(frame.Int(kPCApplyId));
    kivparticle::SourceCopy sourceCopy(frame.host, frame.source, mapped ? map : nullptr);
    PixWorld& work = sourceCopy.World();
    HairParams p;
    const kivparticle::LogicalScales s = kivparticle::ScalesOf(*this);
    p.sx = s.sx, p.sy = s.sy;
    const float aspect = GetPixelAspectRatio();
    p.pixelAspect = aspect > 0 ? aspect : 1.0f;
    p.density = frame.Float(kDensityId);
    p.length = frame.Float(kLengthId) * 3;
    p.thickness = frame.Float(kThicknessId);
    p.hairfallChannel = frame.Int(kHairfallChannelId);
    p.hairfallSmoothness = std::min(frame.Float(kSmoothnessId) * 0.575f, 1000.0f);
    p.rotation = float(frame.Float(kRotationId) * kPi / 180);
    p.spreading = std::fabs(frame.Float(kSpreadingId));
    p.weight = frame.Float(kWeightId);
    p.growthStyle = std::clamp(frame.Int(kGrowthStyleId), 0, int32_t(kConstant));
    p.gravityAngle = float(kPi) - frame.Float(kGravityDirectionId) * 0.017453293f;
    p.useWeightMap = frame.Checkbox(kUseWeightMapId);
    p.weightChannel = frame.Int(kWeightChannelId);
    p.weightSmoothness = frame.Float(kWeightSmoothnessId);
    p.curlStrength = frame.Float(kCurlStrengthId);
    p.loopAngle = float(-frame.Float(kLoopsId) * kPi / 180);
    p.tightening = frame.Float(kTighteningId);
    p.tighteningExponent = (p.tightening + 1.01f) * (p.tightening + 1.01f);
    const uint32_t argb = uint32_t(frame.Int(kHairColorId));
    p.hairColor[0] = uint8_t(argb), p.hairColor[1] = uint8_t(argb >> 8), p.hairColor[2] = uint8_t(argb >> 16);
    p.hairColor[3] = uint8_t(argb >> 24);
    p.opacity = frame.Float(kOpacityId) / 100;
    p.inheritance = frame.Float(kInheritanceId) / 100;
    p.lengthRandomness = frame.Float(kLengthRandomId) / 100;
    p.positionRandomness = frame.Float(kPositionRandomId) / 100;
    p.hairfallRandomness = frame.Float(kHairfallRandomId) / 100;
    if (!(p.hairfallRandomness > 0)) p.hairfallRandomness = 0.0001f;
    p.seed = int32_t(frame.Float(kSeedId) + 0.5f);
    const InData* in = GetInData();
    p.light = EvaluateLightProperties(kivparticle::ReadLightBlock(frame), frame.output.GetWidth(),
                                      frame.output.GetHeight(), s.sx, s.sy, false, in ? in->currentTime : 0);
    p.light.diffuse *= 4;
    p.light.specular *= 4;
    p.highQuality = GetQuality() == 2;
    std::unique_ptr<LayerCheckout> hairfallLayer, weightLayer;
    const XGWorld* hairfall = CheckOutLayer(hairfallLayer, kHairfallLayerId, frame.source);
    const XGWorld* weight = p.useWeightMap ? CheckOutLayer(weightLayer, kWeightLayerId, frame.source) : nullptr;
    HairRenderer renderer(frame.host, work, frame.output, hairfall ? *hairfall : work, weight ? *weight : work, p);
    return renderer.Render() ? 0 : kShellErrCancelled;
}

KIV_REGISTER_EFFECT(HairFilter, kHairFilterId);

}  // namespace HairFilterNS
KIV_END_DEPTH
