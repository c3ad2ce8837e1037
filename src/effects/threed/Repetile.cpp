/*
 * Fills the output with copies of a tile, each turned or flipped by a rule that depends on its
 * column and row. Region mode repeats a rectangle of the frame; expand mode repeats the source
 * outwards into an enlarged output and can blend across tile borders. The constructor derives the
 * geometry and decides whether it falls on whole pixels. If so, rows take a fast path that copies
 * runs of pixels; otherwise they sample pixel by pixel. The effect class sizes the output before
 * rendering and keeps the controls in step with the mode.
 */
#include "effects/threed/Repetile.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "BackEnd/Sampling/ColorAccumulator.h"
#include "XPlatform/Toolbox/HostKinds.h"
#include "effects/distort/DistortFrame.h"
#include "helpers/PixelColorHelpers.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace RepetileFilterNS {

namespace {

// The renderer adds one to the popup's index to get its tile type, so the order of these items
// must follow the type constants.
const kivparams::ParamDecl kOwnParams[] = {
    kivparams::Popup(kTileTypeId, "Tile Type",
                     "Repeat|Checker Flip H|Checker Flip V|Unfold|Checker 180|Checker Flip 45|Checker 90 CW|"
                     "Checker 90 CCW|Rosette|Random|None",
                     0),
    kivparams::Slider(kSeedId, "Seed", {0, 2000}, {0, 400}, 0.0f, 0, kRowNoInterpolation),
    kivdistort::Point(kTopLeftId, "Tile Top-Left", 0.25f, 0.25f),
    kivdistort::Point(kBottomRightId, "Tile Bot-Right", 0.75f, 0.75f),
    kivdistort::Point(kOffsetId, "Offset", 0.5f, 0.5f),
    kivparams::Checkbox(kHardEdgesId, "Hard Edges", "", false),
};

const int32_t kCompactView[] = {kTileTypeId, kSeedId,  kBlendBordersId, kTopLeftId,
                                kBottomRightId, kOffsetId, kHardEdgesId, -1};

kivstylize::StylizeTraits Traits() {
    kivstylize::StylizeTraits t;
    t.shape = kivstylize::Shape::kShellDirect;
    t.outFlags = kOutFlagExpandsBuffer;
    // The row routines write every output pixel, clear ones included, so the output needs no
    // clearing first.
    t.clearsOutput = false;
    t.qualityFieldMode = true;
    t.handleSwitch = false;
    return t;
}

// Descriptions of the ids without a row: their values are the defaults.
ParamDescription ExpandDescription() { return SliderDescription(0.0f, 2000.0f, 0.0f, 400.0f, 0.0f, 35); }

}  // namespace

// Picks one of the nine types before "Random", the same one for a given column, row and seed. The
// unsigned arithmetic wraps on overflow by definition. For column 0, row 0 and seed 0: o = 137, m
// = 713, k = 10490559, and k / 850 is about 12341.83; its remainder by 9 is 2.83, which gives type
// 3.
int32_t RandomTileType(int32_t c, int32_t r, int32_t seed) {
    const uint32_t o = uint32_t(r) + uint32_t(seed) + 137u;
    const uint32_t m = uint32_t(c) + uint32_t(seed) + 713u;
    const uint32_t k = o * m * 7u + m * 13751u + o * 17u;
    const int32_t denominator = int32_t(o + m);
    // A zero denominator (far-negative tile indices) repeats.
    if (denominator == 0) return kRepeat;
    const float q = float(double(k) / double(denominator));
    const int32_t t = q >= 0.0f ? int32_t(std::fmod(q, 9.0f)) + 1 : int32_t(9.0f - std::fmod(-q, 9.0f)) + 1;
    // A negative quotient that is an exact multiple of 9 yields 10, which would be "Random"
    // itself, so it becomes a plain repeat.
    return t >= 10 ? kRepeat : t;
}

// ---------------------------------------------------------------- renderer

RepetileRenderer::RepetileRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* destination)
    : BaseKIVDistortionRenderer(host, keyFrame, source, destination, nullptr) {
    auto f = [&](int32_t id) { return keyFrame ? keyFrame->GetFloat(uint32_t(id)) : 0.0f; };
    auto i = [&](int32_t id) { return keyFrame ? keyFrame->GetInt(uint32_t(id)) : 0; };
    fType = std::clamp(i(kTileTypeId), 0, 10) + 1;
    fSeed = int32_t(f(kSeedId));
    fRegion = i(kModeId) != 0;
    fHardEdges = i(kHardEdgesId) != 0;
    const float w = float(fDestWidth), h = float(fDestHeight);
    if (fRegion) {
        fL = w * f(kTopLeftId);
        fT = h * f(kTopLeftId + 1);
        fR = w * f(kBottomRightId);
        fB = h * f(kBottomRightId + 1);
        fRw = fR - fL;
        fRh = fB - fT;
        // The anchor is the output position where tile (0, 0) begins. An offset of 0.5 leaves the
        // region where it was picked.
        fAx = (f(kOffsetId) - 0.5f) * w + fL;
        fAy = (f(kOffsetId + 1) - 0.5f) * h + fT;
        // A region thinner than a pixel or wholly outside the frame has nothing to repeat; Render
        // clears the output instead, which also keeps fRw and fRh from being divisors near zero.
        fDegenerate = fRw < 1.0f || fRh < 1.0f || fL > w || fT > h || fR < 0.0f || fB < 0.0f;
        auto whole = [](float v) { return std::fabs(v) < 8388608.0f && std::floor(v) == v; };
        // With whole coordinates a position inside a tile never exceeds its width less one, so the
        // border blend in RegionRow could not apply and the integer path serves with or without
        // hard edges. The magnitude limit in whole keeps the conversions to int exact.
        fAligned = !fDegenerate && whole(fL) && whole(fT) && whole(fRw) && whole(fRh) && whole(fAx) && whole(fAy);
        if (fAligned) {
            fTileW = fMapW = int32_t(fRw);
            fTileH = fMapH = int32_t(fRh);
            fAnchorX = int32_t(fAx);
            fAnchorY = int32_t(fAy);
            fSrcX = int32_t(fL);
            fSrcY = int32_t(fT);
        }
        return;
    }
    fTw = fSourceWidth;
    fTh = fSourceHeight;
    // Quarter turns need a square tile, so these types use the shorter side: a 640 x 480 source
    // gives 480 x 480 tiles.
    if (fType >= kChecker90CW && fType != kNone) fTw = fTh = std::min(fTw, fTh);
    fTw = std::max(fTw, 1);
    fTh = std::max(fTh, 1);
    const double blend = fType == kNone ? 0.0 : double(f(kBlendBordersId));
    // The blend reaches at most a quarter tile in from each border: a 400 pixel tile at full blend
    // has fBw = 100. The mirrored partner pixel therefore stays within the neighbouring tile.
    fBw = blend * fTw * 0.25;
    fBh = blend * fTh * 0.25;
    fBlend = fBw > 0.0 || fBh > 0.0;
    const bool lock = i(kLockExpandId) != 0;
    // The output begins this far left of and above the source, hence the negative sign. When the
    // sides are locked, the right-hand value serves for all of them.
    fEx = int32_t(-(lock ? f(kExpandRightId) : f(kExpandLeftId)) * fHostDownsampleX);
    fEy = int32_t(-(lock ? f(kExpandRightId) : f(kExpandUpId)) * fHostDownsampleY);
    fAligned = !fBlend;
    fTileW = fTw;
    fTileH = fTh;
    // MapTile gets the tile size less one here and the full size in region mode. These must match
    // what ExpandSample and RegionSample pass, or the fast path would place the tiles differently.
    fMapW = fTw - 1;
    fMapH = fTh - 1;
    fAnchorX = -fEx;
    fAnchorY = -fEy;
}

RepetileRenderer::~RepetileRenderer() = default;

void RepetileRenderer::Render() {
    if (fDestWidth <= 0 || fDestHeight <= 0) return;
    if (fRegion && fDegenerate) {
        fDestination->Fill(0u);
        return;
    }
    // Rows are independent: three bands for each thread that runs them.
    KIVRenderProcess process(fHost, this, false, RenderBandsForEveryThread());
    process.Run();
}

// Takes a position relative to the anchor and writes p in either case, transparent when MapTile
// rejects the tile.
bool RepetileRenderer::RegionSample(float u, float v, Pixel& p) const {
    int32_t c = int32_t(std::floor(u / fRw));
    float iu = u - float(c) * fRw;
    // Rounding in the division can give a tile index one too high and so a negative remainder; the
    // tile is then stepped back to keep the remainder in range.
    if (iu < 0.0f) iu += fRw, --c;
    int32_t r = int32_t(std::floor(v / fRh));
    float iv = v - float(r) * fRh;
    if (iv < 0.0f) iv += fRh, --r;
    float x = iu, y = iv;
    if (!MapTile<float>(fType, c, r, fSeed, fRw, fRh, x, y)) {
        p = Pixel{0, 0, 0, 0};
        return false;
    }
    SamplePixel(x + fL, y + fT, p);
    return true;
}

void RepetileRenderer::RegionRow(int32_t row, Pixel* out) const {
    const float v = float(row) - fAy;
    for (int32_t x = 0; x < fDestWidth; ++x) {
        const float u = float(x) - fAx;
        Pixel p0;
        RegionSample(u, v, p0);
        if (!fHardEdges) {
            // The last, partial pixel of a tile blends with the next tile's first.
            float iu = u - float(std::floor(u / fRw)) * fRw;
            if (iu < 0.0f) iu += fRw;
            float iv = v - float(std::floor(v / fRh)) * fRh;
            if (iv < 0.0f) iv += fRh;
            // Only tiles of fractional size get here. With fRw = 100.5 and iu = 100, g is 0.5, so
            // half the pixel comes from this tile and half from the next. The four weights add up
            // to one.
            if (iu > fRw - 1.0f || iv > fRh - 1.0f) {
                const float g = std::max(iu - (fRw - 1.0f), 0.0f), h = std::max(iv - (fRh - 1.0f), 0.0f);
                Pixel pu, pv, puv;
                RegionSample(u + 1.0f, v, pu);
                RegionSample(u, v + 1.0f, pv);
                RegionSample(u + 1.0f, v + 1.0f, puv);
                const float w1 = (1.0f - h) * g, w2 = (1.0f - g) * h, w3 = g * h, w0 = 1.0f - w1 - w2 - w3;
                auto mix = [&](Channel a, Channel b, Channel c, Channel d) {
                    return Channel(std::floor(float(a) * w0 + float(b) * w1 + float(c) * w2 + float(d) * w3 + 0.5f));
                };
                p0 = Pixel{mix(p0.b, pu.b, pv.b, puv.b), mix(p0.g, pu.g, pv.g, puv.g), mix(p0.r, pu.r, pv.r, puv.r),
                           mix(p0.a, pu.a, pv.a, puv.a)};
            }
        }
        out[x] = p0;
    }
}

bool RepetileRenderer::ExpandSample(int32_t px, int32_t py, Pixel& p) const {
    // Rounds down for negative positions too, where plain division would round towards zero. With
    // a tile width of 100, px = -1 gives column -1 and x = 99.
    const int32_t c = px >= 0 ? px / fTw : -((-px + fTw - 1) / fTw);
    const int32_t r = py >= 0 ? py / fTh : -((-py + fTh - 1) / fTh);
    int32_t x = px - c * fTw, y = py - r * fTh;
    if (!MapTile<int32_t>(fType, c, r, fSeed, fTw - 1, fTh - 1, x, y)) {
        p = Pixel{0, 0, 0, 0};
        return false;
    }
    SamplePixel(float(x), float(y), p);
    return true;
}

void RepetileRenderer::ExpandRow(int32_t row, Pixel* out) const {
    const int32_t py = row + fEy;
    const int32_t r = py >= 0 ? py / fTh : -((-py + fTh - 1) / fTh);
    const int32_t dy = py - r * fTh;
    for (int32_t x = 0; x < fDestWidth; ++x) {
        const int32_t px = x + fEx;
        Pixel p0;
        ExpandSample(px, py, p0);
        if (!fBlend) {
            out[x] = p0;
            continue;
        }
        const int32_t c = px >= 0 ? px / fTw : -((-px + fTw - 1) / fTw);
        const int32_t dx = px - c * fTw;
        double lx = 0, ly = 0;
        int32_t partnerX = px, partnerY = py;
        // The partner is the pixel mirrored across the nearer tile border: at dx = 3 it is px - 7,
        // the fourth pixel left of the border. The weight is 1 at dx = 0 and falls to 0 at fBw
        // inwards. A zero fBw is never used as a divisor, since neither condition can then hold.
        if (dx < fBw) partnerX = px - 2 * dx - 1, lx = 1.0 - dx / fBw;
        else if (dx > fTw - fBw) partnerX = px + 2 * (fTw - dx), lx = 1.0 - (fTw - dx) / fBw;
        if (dy < fBh) partnerY = py - 2 * dy - 1, ly = 1.0 - dy / fBh;
        else if (dy > fTh - fBh) partnerY = py + 2 * (fTh - dy), ly = 1.0 - (fTh - dy) / fBh;
        if (lx <= 0 && ly <= 0) {
            out[x] = p0;
            continue;
        }
        const double a = SmoothStep(float(lx)), b = SmoothStep(float(ly)), cw = a * b;
        Pixel px1{}, py1{}, pxy{};
        if (a > 0) ExpandSample(partnerX, py, px1);
        if (b > 0) ExpandSample(px, partnerY, py1);
        if (cw > 0) ExpandSample(partnerX, partnerY, pxy);
        // The pixel itself has weight 1, so a full partner weight on one axis gives an even mix of
        // both sides. Samples skipped for a zero weight stay zero and add nothing.
        const double sum = a + b + cw + 1.0;
        auto mix = [&](Channel q0, Channel qx, Channel qy, Channel qxy) {
            return Channel(std::floor((q0 + a * qx + b * qy + cw * qxy) / sum + 0.5));
        };
        out[x] = Pixel{mix(p0.b, px1.b, py1.b, pxy.b), mix(p0.g, px1.g, py1.g, pxy.g), mix(p0.r, px1.r, py1.r, pxy.r),
                       mix(p0.a, px1.a, py1.a, pxy.a)};
    }
}

namespace {
int32_t FloorDiv(int32_t a, int32_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// What the area sampler makes of one whole pixel: opaque and clear pixels
// come back as they are (clear ones cleared), partly transparent ones
// through the alpha-weighted average.
void AsSampled(Pixel* p, int32_t n) {
    // Runs of opaque or clear pixels are the common case: they are looked at
    // a block of pixel words at a time (a word differs from an opaque one in
    // its alpha bits exactly when the pixel is not opaque, and a clear
    // pixel's word has no alpha bits).
    using Word = std::conditional_t<sizeof(Pixel) == 4, uint32_t, uint64_t>;
    static_assert(sizeof(Word) == sizeof(Pixel));
    // A byte offset times eight gives alpha's place in the word on a little-endian machine. The
    // mask covers all alpha bits, while the opaque word uses kWhite, which need not have every bit
    // set.
    constexpr int kAlphaShift = int(8 * offsetof(Pixel, a));
    constexpr Word kAlphaBits = Word(Channel(~Channel(0))) << kAlphaShift;
    constexpr Word kOpaque = Word(Channel(kWhite)) << kAlphaShift;
    constexpr int32_t kBlock = 16;
    const auto resample = [p](int32_t i) {
        if (p[i].a == Channel(kWhite)) return;
        ColorAccumulator acc;
        acc.AddPixel(p[i]);
        acc.GetAverage(p[i]);
    };
    // A run of 40 pixels is handled as two blocks of 16 and eight single pixels. Only mixed blocks
    // and the remainder go through resample.
    int32_t i = 0;
    for (; i + kBlock <= n; i += kBlock) {
        Word differs = 0, alpha = 0;
        for (int32_t j = 0; j < kBlock; ++j) {
            Word w;
            std::memcpy(&w, p + i + j, sizeof(w));
            differs |= w ^ kOpaque;
            alpha |= w;
        }
        if ((differs & kAlphaBits) == 0) continue;
        if ((alpha & kAlphaBits) == 0) {
            std::fill(p + i, p + i + kBlock, Pixel{0, 0, 0, 0});
            continue;
        }
        for (int32_t j = 0; j < kBlock; ++j) resample(i + j);
    }
    for (; i < n; ++i) resample(i);
}
}  // namespace

// Works through the row one tile at a time. With a tile width of 100, an anchor of 30 and a row of
// 250 pixels, the runs are 30, 100, 100 and 20 long.
void RepetileRenderer::AlignedRow(int32_t row, Pixel* out) const {
    const int32_t sw = fSourceWidth, sh = fSourceHeight;
    const uint8_t* base = reinterpret_cast<const uint8_t*>(fSource->GetRow(0).row);
    // Rows are then reached by pointer arithmetic, which relies on an even spacing between them; a
    // single row needs no spacing.
    const ptrdiff_t pitch = sh > 1 ? reinterpret_cast<const uint8_t*>(fSource->GetRow(1).row) - base : 0;
    const int32_t v = row - fAnchorY;
    const int32_t r = FloorDiv(v, fTileH), iv = v - r * fTileH;
    for (int32_t x = 0; x < fDestWidth;) {
        const int32_t u = x - fAnchorX;
        const int32_t c = FloorDiv(u, fTileW), iu = u - c * fTileW;
        const int32_t n = std::min(fTileW - iu, fDestWidth - x);
        Pixel* o = out + x;
        x += n;
        // Every tile type maps a tile's positions affinely: three probes
        // give the map.
        int32_t x0 = 0, y0 = 0, x1 = 1, y1 = 0, x2 = 0, y2 = 1;
        // The answer for the tile's first position decides for the whole run, so the results of
        // the other two probes are not tested.
        if (!MapTile<int32_t>(fType, c, r, fSeed, fMapW, fMapH, x0, y0)) {
            std::fill(o, o + n, Pixel{0, 0, 0, 0});
            continue;
        }
        MapTile<int32_t>(fType, c, r, fSeed, fMapW, fMapH, x1, y1);
        MapTile<int32_t>(fType, c, r, fSeed, fMapW, fMapH, x2, y2);
        // ax and ay are the source steps for one output pixel to the right. If the map takes x to
        // 99 - x, then x0 = 99 and ax = -1, so iu = 10 starts at source column 89 before fSrcX is
        // added.
        const int32_t ax = x1 - x0, ay = y1 - y0;
        const int32_t sx0 = x0 + ax * iu + (x2 - x0) * iv + fSrcX;
        const int32_t sy0 = y0 + ay * iu + (y2 - y0) * iv + fSrcY;
        int32_t sx = sx0, sy = sy0;
        if (ay == 0 && ax == 1) {
            // A plain run of one source row: copy what lies inside the source.
            if (sy < 0 || sy >= sh) {
                std::fill(o, o + n, Pixel{0, 0, 0, 0});
                continue;
            }
            const Pixel* src = reinterpret_cast<const Pixel*>(base + pitch * sy);
            // Limits the copy to columns that exist. With sx = -5, n = 20 and sw = 10, first is 5
            // and end is 15: ten pixels are copied, with five clear ones on either side.
            const int32_t first = std::clamp(-sx, 0, n), end = std::clamp(sw - sx, first, n);
            std::fill(o, o + first, Pixel{0, 0, 0, 0});
            std::copy(src + sx + first, src + sx + end, o + first);
            std::fill(o + end, o + n, Pixel{0, 0, 0, 0});
        } else {
            for (int32_t i = 0; i < n; ++i, sx += ax, sy += ay)
                o[i] = sx >= 0 && sx < sw && sy >= 0 && sy < sh
                           ? reinterpret_cast<const Pixel*>(base + pitch * sy)[sx]
                           : Pixel{0, 0, 0, 0};
        }
        if (!fHighQuality) continue;
        // Must run before the edge pass, which overwrites its results with properly sampled
        // pixels; in the other order those would be averaged twice.
        AsSampled(o, n);
        // The sampler's box of a pixel in the last column or row is clipped
        // at the source's edge: those pixels are sampled as it samples them.
        const auto edge = [&](int32_t i) {
            const int32_t px = sx0 + ax * i, py = sy0 + ay * i;
            if ((px == sw - 1 && py >= 0 && py < sh) || (py == sh - 1 && px >= 0 && px < sw))
                SamplePixel(float(px), float(py), o[i]);
        };
        // Along the run a coordinate is constant or steps by one: a stepping
        // one meets the last column or row at one pixel at most.
        const auto crossing = [n](int32_t start, int32_t step, int32_t last) {
            // The step is 1 or -1 here, so multiplying by it does the work of dividing. From 95 in
            // steps of 1, column 99 is met at i = 4; from 89 in steps of -1 the result is -10,
            // meaning not in this run.
            const int32_t i = (last - start) * step;
            return i >= 0 && i < n ? i : -1;
        };
        // A run lying along the last column or row needs every pixel checked, as does a step
        // larger than one, for which crossing does not hold.
        if ((ax == 0 && sx0 == sw - 1) || (ay == 0 && sy0 == sh - 1) || std::abs(ax) > 1 || std::abs(ay) > 1) {
            for (int32_t i = 0; i < n; ++i) edge(i);
        } else {
            const int32_t ix = ax != 0 ? crossing(sx0, ax, sw - 1) : -1;
            const int32_t iy = ay != 0 ? crossing(sy0, ay, sh - 1) : -1;
            if (ix >= 0) edge(ix);
            if (iy >= 0 && iy != ix) edge(iy);
        }
    }
}

// The aligned test comes first because either mode can set it. Each call writes only its own
// output row, so rows can run in parallel.
void RepetileRenderer::RenderLine(int32_t line, int32_t arg) {
    (void)arg;
    Pixel* out = fDestination->GetRow(line).row;
    if (fAligned) AlignedRow(line, out);
    else if (fRegion) RegionRow(line, out);
    else ExpandRow(line, out);
}

// ---------------------------------------------------------------- the effect

RepetileFilter::RepetileFilter() : KIVStylizeFilter(CatalogueRowOf(kRepetileFilterId), Traits()) {
    DescribeClassOnce();
}

const EffectParamTable& RepetileFilter::GetEffectTable() {
    static const EffectParamTable kTable =
        kivstylize::TableBuilder(CatalogueRowOf(kRepetileFilterId).effectName, false)
            .Add(kOwnParams)
            .Describe(kExpandRightId, ExpandDescription())
            .Describe(kExpandLeftId, ExpandDescription())
            .Describe(kExpandDownId, ExpandDescription())
            .Describe(kExpandUpId, ExpandDescription())
            .Describe(kLockExpandId, InitPopupDescription(0, 34, 0))
            .Describe(kBlendBordersId, SliderDescription(0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 50))
            .Describe(kModeId, InitPopupDescription(IsAdobeOrCombustionHost() ? 0 : 1, 49, 0))
            .Describe(kHiddenCheckboxId, InitPopupDescription(1, kKindCheckbox, 0))
            .Build();
    return kTable;
}

const int32_t* RepetileFilter::GetCompactViewParamIds() { return kCompactView; }

// Changes to these three controls have to reach HandleUserChangedSupervisorParameter, because the
// enabled state of others depends on them. Ids without a parameter index are passed over.
void RepetileFilter::BuildControls() {
    KIVStylizeFilter::BuildControls();
    for (int32_t id : {kLockExpandId, kModeId, kTileTypeId})
        if (GetParamIndex(id) >= 0) SuperviseParam(id);
}

int32_t RepetileFilter::HandleUserChangedSupervisorParameter() {
    if (!GetParamUtilsSuite() && PrepareParamUpdate() != 0) return 0;
    // Hosts other than the Adobe and Combustion ones always work in region mode, whatever the
    // popup holds.
    const bool region = !IsAdobeOrCombustionHost() || GetPopup(kModeId) == 1;
    SetParamEnabled(kTopLeftId, "Tile Top-Left", region, true);
    SetParamEnabled(kBottomRightId, "Tile Bot-Right", region, true);
    SetParamEnabled(kOffsetId, "Offset", region, true);
    SetParamEnabled(kHardEdgesId, "Hard Edges", region, true);
    SetParamEnabled(kLockExpandId, "Lock Expand", !region, true);
    SetParamEnabled(kBlendBordersId, "Blend Borders", !region, true);
    if (region) {
        for (int32_t id : {kExpandLeftId, kExpandUpId, kExpandDownId, kExpandRightId}) DisableParam(id, false);
    } else {
        const bool lock = GetCheckbox(kLockExpandId);
        SetParamEnabled(kExpandLeftId, "Expand Left", !lock, true);
        SetParamEnabled(kExpandUpId, "Expand Up", !lock, true);
        SetParamEnabled(kExpandDownId, "Expand Down", !lock, true);
        // When locked, the right-hand slider stands for all four sides, so it is renamed and stays
        // enabled.
        SetParamEnabled(kExpandRightId, lock ? "Expand" : "Expand Right", true, true);
    }
    // The popup counts from zero and the type constants from one, hence the subtraction.
    SetParamEnabled(kSeedId, "Seed", GetPopup(kTileTypeId) == kRandom - 1, true);
    return 0;
}

bool RepetileFilter::ChangesOutputSize() {
    if (!IsAdobeOrCombustionHost()) return false;
    // Brings the controls to the current time first, so that the mode read next is the one in
    // force there.
    SyncControlsToTime();
    return GetPopup(kModeId) == 0;
}

// Each side is cut to a whole number and then scaled to the current resolution. At half size, left
// 100 and right 50 widen a 400 pixel request by 50 + 25 to 475, with originH = 50. The origin
// tells the host how far the layer has moved within the larger output, the counterpart of the
// renderer's anchor.
int32_t RepetileFilter::ComputeOutputSize(OutputSizeRequest& request) {
    const bool lock = GetCheckbox(kLockExpandId);
    const int32_t right = int32_t(GetFloat(kExpandRightId));
    const int32_t l = lock ? right : int32_t(GetFloat(kExpandLeftId));
    const int32_t u = lock ? right : int32_t(GetFloat(kExpandUpId));
    const int32_t d = lock ? right : int32_t(GetFloat(kExpandDownId));
    const int32_t left = int32_t(GetDownsampleX() * float(l)), up = int32_t(GetDownsampleY() * float(u));
    const int32_t down = int32_t(GetDownsampleY() * float(d)), rightPx = int32_t(GetDownsampleX() * float(right));
    request.width += left + rightPx;
    request.height += up + down;
    request.originH = int16_t(left);
    request.originV = int16_t(up);
    return 0;
}

int32_t RepetileFilter::Render(EffectFrame& frame) {
    RepetileRenderer renderer(frame.host, frame.keyFrame, &frame.source, &frame.output);
    renderer.Render();
    return 0;
}

KIV_REGISTER_EFFECT(RepetileFilter, kRepetileFilterId);

}  // namespace RepetileFilterNS
KIV_END_DEPTH
