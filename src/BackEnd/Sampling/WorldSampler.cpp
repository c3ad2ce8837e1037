#include "BackEnd/Sampling/WorldSampler.h"

#include <algorithm>
#include <cmath>

#include "BackEnd/Blend/BlendOps.h"
#include "XPlatform/Classes/XGWorld.h"
#include "XPlatform/Classes/DivisionTable.h"

KIV_BEGIN_DEPTH

namespace {
constexpr Pixel kClear{0, 0, 0, 0};

// Coordinates further out than this are far outside any world, and their
// 24.8 form still fits 32 bits.
constexpr float kFarAway = 4.0e6f;

bool Representable(float x, float y) { return std::fabs(x) < kFarAway && std::fabs(y) < kFarAway; }

struct Bilinear {
    int32_t X, Y;
    int32_t w[4];  // (X, Y), (X + 1, Y), (X, Y + 1), (X + 1, Y + 1)
};

Bilinear Split(int64_t position) {
    const int32_t x = int32_t(uint64_t(position) >> 32);
    const int32_t y = int32_t(uint32_t(uint64_t(position)));
    Bilinear b;
    b.X = x >> 8;
    b.Y = y >> 8;
    const int32_t fx = x & 255, fy = y & 255;
    const int32_t w11 = (fx * fy) >> 8;
    b.w[0] = 256 - fx - fy + w11;
    b.w[1] = fx - w11;
    b.w[2] = fy - w11;
    b.w[3] = w11;
    return b;
}
}  // namespace

WorldSampler::WorldSampler(const XGWorld& world, uint8_t flag) : fFlag(flag) {
    if (!world.HasPixels()) return;
    fWidth = world.GetWidth();
    fHeight = world.GetHeight();
    fLastRow = fHeight - 1;
    if (fWidth > 0 && fHeight > 0) {
        const PixelRowRef top = world.GetRow(0);
        fRow0 = reinterpret_cast<const uint8_t*>(top.row);
        fStep = top.step;
    }
}

namespace {
// The four neighbours, clear outside the world.
template <class Sampler>
void Neighbours(const Sampler& s, const Bilinear& b, Pixel out[4], bool inside[4]) {
    const uint32_t w = uint32_t(s.GetWidth()), h = uint32_t(s.GetHeight());
    const bool x0 = uint32_t(b.X) < w, x1 = uint32_t(b.X + 1) < w;
    const bool y0 = uint32_t(b.Y) < h, y1 = uint32_t(b.Y + 1) < h;
    inside[0] = x0 && y0;
    inside[1] = x1 && y0;
    inside[2] = x0 && y1;
    inside[3] = x1 && y1;
    out[0] = inside[0] ? s.Row(b.Y)[b.X] : kClear;
    out[1] = inside[1] ? s.Row(b.Y)[b.X + 1] : kClear;
    out[2] = inside[2] ? s.Row(b.Y + 1)[b.X] : kClear;
    out[3] = inside[3] ? s.Row(b.Y + 1)[b.X + 1] : kClear;
}

int32_t Premultiplied(int32_t c, int32_t a) {
    return a >= kWhite ? c : blend_detail::Premultiplied(c, a);
}

// A premultiplied channel back to straight colour (8 bits: the shared
// division table).
Channel Divide(int32_t c, int32_t a) {
    if constexpr (kIs16Bit)
        return blend_detail::DivideByAlpha(c, a);
    else
        return gDivisionTable[size_t((c << 8) | a)];
}
}  // namespace

Pixel WorldSampler::SampleBilinear(int64_t position) const {
    const Bilinear b = Split(position);
    Pixel p[4];
    bool inside[4];
    Neighbours(*this, b, p, inside);
    int32_t sa = 0, sb = 0, sg = 0, sr = 0;
    for (int i = 0; i < 4; ++i) {
        const int32_t a = p[i].a;
        if (a == 0) continue;
        sa += b.w[i] * a;
        sb += b.w[i] * Premultiplied(p[i].b, a);
        sg += b.w[i] * Premultiplied(p[i].g, a);
        sr += b.w[i] * Premultiplied(p[i].r, a);
    }
    const int32_t alpha = (sa + 128) >> 8;
    if (alpha == 0) return kClear;
    if (alpha >= kWhite)
        return Pixel{Channel((sb + 128) >> 8), Channel((sg + 128) >> 8), Channel((sr + 128) >> 8), Channel(kWhite)};
    return Pixel{Divide((sb + 128) >> 8, alpha),
                 Divide((sg + 128) >> 8, alpha),
                 Divide((sr + 128) >> 8, alpha), Channel(alpha)};
}

Pixel WorldSampler::SampleBilinearF(float x, float y) const {
    if (!Representable(x, y)) return kClear;
    return SampleBilinear(PackPosition(int32_t(x * 256.0f), int32_t(y * 256.0f)));
}

Pixel WorldSampler::SampleBilinearCoverage(int64_t position, float& coverage) const {
    const Bilinear b = Split(position);
    Pixel p[4];
    bool inside[4];
    Neighbours(*this, b, p, inside);
    int32_t weights = 0, sa = 0, sb = 0, sg = 0, sr = 0;
    for (int i = 0; i < 4; ++i) {
        if (!inside[i]) continue;
        weights += b.w[i];
        const int32_t a = p[i].a;
        if (a == 0) continue;
        sa += b.w[i] * a;
        sb += b.w[i] * Premultiplied(p[i].b, a);
        sg += b.w[i] * Premultiplied(p[i].g, a);
        sr += b.w[i] * Premultiplied(p[i].r, a);
    }
    coverage = float(weights) / 256.0f;
    if (coverage == 0.0f) return kClear;
    if (std::fabs(coverage - 1.0f) >= 1e-5f) {
        sa = int32_t(float(sa) / coverage) + 128;
        sb = int32_t(float(sb) / coverage) + 128;
        sg = int32_t(float(sg) / coverage) + 128;
        sr = int32_t(float(sr) / coverage) + 128;
    } else {
        sa += 128;
        sb += 128;
        sg += 128;
        sr += 128;
        coverage = 1.0f;
    }
    const int32_t alpha = std::min<int32_t>(sa >> 8, kWhite);
    if (alpha == 0) return kClear;
    if (alpha >= kWhite) return Pixel{Channel(sb >> 8), Channel(sg >> 8), Channel(sr >> 8), Channel(kWhite)};
    return Pixel{Divide(sb >> 8, alpha), Divide(sg >> 8, alpha),
                 Divide(sr >> 8, alpha), Channel(alpha)};
}

Pixel WorldSampler::SampleBilinearStraight(int64_t position) const {
    const Bilinear b = Split(position);
    Pixel p[4];
    bool inside[4];
    Neighbours(*this, b, p, inside);
    int32_t sa = 128, sb = 128, sg = 128, sr = 128;
    for (int i = 0; i < 4; ++i) {
        sa += b.w[i] * p[i].a;
        sb += b.w[i] * p[i].b;
        sg += b.w[i] * p[i].g;
        sr += b.w[i] * p[i].r;
    }
    return Pixel{Channel(sb >> 8), Channel(sg >> 8), Channel(sr >> 8), Channel(sa >> 8)};
}

Pixel WorldSampler::SampleBilinearStraightF(float x, float y) const {
    if (!Representable(x, y)) return kClear;
    return SampleBilinearStraight(PackPosition(int32_t(x * 256.0f), int32_t(y * 256.0f)));
}

float WorldSampler::SampleFloatNearest(float x, float y) const {
    if (!Representable(x, y)) return 0.0f;
    const int32_t cx = int32_t(std::floor(x + 0.5f));
    const int32_t cy = int32_t(std::floor(y + 0.5f));
    if (cx < 0 || cy < 0 || cx >= fWidth || cy >= fHeight) return 0.0f;
    return reinterpret_cast<const float*>(fRow0 + ptrdiff_t(cy) * fStep)[cx];
}

// ---------------------------------------------------------------- area resampler

namespace {

kivgeom::QuadRect WholeWorld(const XGWorld* world) {
    if (!world || !world->HasPixels()) return {};
    return kivgeom::QuadRect{0.0f, 0.0f, float(world->GetWidth()), float(world->GetHeight())};
}

}  // namespace

AreaResample::AreaResample(Host* host, const XGWorld* world, bool plain)
    : MultiPlaneResample(host, world, 0, WholeWorld(world), 0) {
    if (!plain && world && fWidth > 0 && fHeight > 0 && PercentTransparent(*world, 500) >= 20.0f)
        fMode = kAreaAlphaAware;
}

AreaResample::~AreaResample() = default;

bool AreaResample::IsClearBox(int32_t x0, int32_t x1, int32_t y0, int32_t y1) const {
    const int32_t xs[3] = {x0 >> 8, x1 >> 8, ((x0 >> 1) + (x1 >> 1)) >> 8};
    const int32_t ys[3] = {y0 >> 8, y1 >> 8, ((y0 >> 1) + (y1 >> 1)) >> 8};
    // The four corners, then the centre.
    static constexpr int kPoints[5][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {2, 2}};
    for (const auto& pt : kPoints) {
        const int32_t c = xs[pt[0]], r = ys[pt[1]];
        if (c < 0 || r < 0 || c >= fWidth || r >= fHeight) continue;
        if (SourceRow(r)[c].a != 0) return false;
    }
    return true;
}

namespace {

constexpr size_t kSumCount = 6;

inline void AddRecord(ColorAccumulator::Sum* to, const ColorAccumulator& a) {
    to[0] += a.red;
    to[1] += a.green;
    to[2] += a.blue;
    to[3] += a.weightedAlpha;
    to[4] += a.coverage;
    to[5] += a.alphaWeight;
}

}  // namespace

void AreaResample::PrepareBoxSums() {
    if (!HasBoxSums() && fWidth > 0 && fHeight > 0) {
        const size_t stride = (size_t(fWidth) + 1) * kSumCount;
        fSums.assign(stride * (size_t(fHeight) + 1), 0);
        for (int32_t r = 0; r < fHeight; ++r) {
            const Pixel* row = SourceRow(r);
            ColorAccumulator running;
            const ColorAccumulator::Sum* above = fSums.data() + size_t(r) * stride;
            ColorAccumulator::Sum* here = fSums.data() + size_t(r + 1) * stride;
            for (int32_t c = 0; c < fWidth; ++c) {
                running.AddPixel(row[c]);
                ColorAccumulator::Sum* cell = here + (size_t(c) + 1) * kSumCount;
                const ColorAccumulator::Sum* over = above + (size_t(c) + 1) * kSumCount;
                for (size_t k = 0; k < kSumCount; ++k) cell[k] = over[k];
                AddRecord(cell, running);
            }
        }
    }
}

void AreaResample::AddSummedRect(int32_t r0, int32_t r1, int32_t c0, int32_t c1, ColorAccumulator& acc) const {
    const size_t stride = (size_t(fWidth) + 1) * kSumCount;
    const ColorAccumulator::Sum* top = fSums.data() + size_t(r0) * stride;
    const ColorAccumulator::Sum* bottom = fSums.data() + size_t(r1 + 1) * stride;
    const size_t left = size_t(c0) * kSumCount, right = (size_t(c1) + 1) * kSumCount;
    ColorAccumulator::Sum s[kSumCount];
    // Modular arithmetic: the rectangle's sum comes out exact even where the
    // running sums wrapped.
    for (size_t k = 0; k < kSumCount; ++k) s[k] = bottom[right + k] - bottom[left + k] - top[right + k] + top[left + k];
    acc.red += s[0];
    acc.green += s[1];
    acc.blue += s[2];
    acc.weightedAlpha += s[3];
    acc.coverage += s[4];
    acc.alphaWeight += s[5];
}

namespace {

// The coverage (1/256 of a pixel) of cell i of the cells i0..i1 that the
// 24.8 span [v0, v1] touches.
inline uint32_t SpanWeight(int32_t i, int32_t i0, int32_t i1, int32_t v0, int32_t v1) {
    if (i0 == i1) return uint32_t(v1 - v0);
    if (i == i0) return 256u - uint32_t(v0 & 255);
    if (i == i1) return uint32_t(v1 & 255);
    return 256u;
}

}  // namespace

// The box pixel by pixel, without branches on the pixels: each pixel adds
// what ColorAccumulator::AddPixel (whole pixels) or AddPixelWeighted adds,
// term for term, and integer sums do not depend on their order.
void AreaResample::AddSmallBox(int32_t x0, int32_t x1, int32_t y0, int32_t y1, ColorAccumulator& acc) const {
    const int32_t r0 = y0 >> 8, r1 = y1 >> 8;
    const int32_t c0 = x0 >> 8, c1 = x1 >> 8;
    uint32_t wx[kSmallBoxCells];
    for (int32_t c = c0; c <= c1; ++c) wx[c - c0] = SpanWeight(c, c0, c1, x0, x1);
    ColorAccumulator box;
    auto& [red, green, blue, weightedAlpha, coverage, alphaWeight] = box;
    for (int32_t r = r0; r <= r1; ++r) {
        const uint32_t wy = SpanWeight(r, r0, r1, y0, y1);
        const Pixel* row = SourceRow(r) + c0;
        for (int32_t i = 0; i <= c1 - c0; ++i) {
            const uint32_t w = wx[i] * wy;
            const Pixel p = row[i];
            if constexpr (kIs16Bit) {
                // A whole pixel adds what a pixel of weight 65536 adds.
                box.AddPixelWeighted(p, w);
            } else {
                // A clear pixel adds nothing but coverage: every term below is 0.
                const uint32_t a = p.a;
                coverage += w;
                const bool opaque = a == 255;
                const uint32_t part = w == 65536u ? (a * 65794u) >> 8 : (a * w * 257u) >> 16;
                const uint32_t k = opaque ? w : (a * w) >> 8;
                weightedAlpha += opaque ? w : part;
                alphaWeight += k;
                blue += (k * p.b * 257u) >> 16;
                green += (k * p.g * 257u) >> 16;
                red += (k * p.r * 257u) >> 16;
            }
        }
    }
    acc.Add(box);
}

void AreaResample::AddInsideBox(int32_t x0, int32_t x1, int32_t y0, int32_t y1, ColorAccumulator& acc) const {
    const int32_t r0 = y0 >> 8, r1 = y1 >> 8;
    const int32_t c0 = x0 >> 8, c1 = x1 >> 8;
    if (fSmallBoxWalk && c1 - c0 < kSmallBoxCells && r1 - r0 < kSmallBoxCells && (!HasBoxSums() || c1 - c0 < 4)) {
        AddSmallBox(x0, x1, y0, y1, acc);
        return;
    }
    const auto weight = SpanWeight;
    // The block of whole pixels (whole rows by whole columns) from the sums;
    // the rim pixels one by one below.
    int32_t fullTop = 1, fullBottom = 0, fullLeft = 1, fullRight = 0;
    if (HasBoxSums() && r1 > r0 && c1 > c0) {
        fullTop = (y0 & 255) == 0 ? r0 : r0 + 1;
        fullBottom = r1 - 1;
        fullLeft = (x0 & 255) == 0 ? c0 : c0 + 1;
        fullRight = c1 - 1;
        if (fullTop <= fullBottom && fullLeft <= fullRight) AddSummedRect(fullTop, fullBottom, fullLeft, fullRight, acc);
        else fullTop = 1, fullBottom = 0;
    }
    for (int32_t r = r0; r <= r1; ++r) {
        const uint32_t wy = weight(r, r0, r1, y0, y1);
        if (wy == 0) continue;
        const Pixel* row = SourceRow(r);
        const bool summed = r >= fullTop && r <= fullBottom;
        for (int32_t c = c0; c <= c1; ++c) {
            if (summed && c == fullLeft) {
                c = fullRight;
                continue;
            }
            const uint32_t wx = weight(c, c0, c1, x0, x1);
            if (wx == 0) continue;
            if (wx == 256 && wy == 256)
                acc.AddPixel(row[c]);
            else
                acc.AddPixelWeighted(row[c], wx * wy);
        }
    }
}

void AreaResample::SampleBox(float x, float y, float rx, float ry, Pixel& out) const {
    out = kClear;
    if (!Representable(x, y)) return;
    rx = rx >= 0.0f ? std::min(rx, 8.0f) : 0.0f;  // also catches a radius that is not a number
    ry = ry >= 0.0f ? std::min(ry, 8.0f) : 0.0f;
    int32_t x0 = int32_t((x - rx) * 256.0f);
    int32_t x1 = int32_t((x + rx) * 256.0f);
    int32_t y0 = int32_t((y - ry) * 256.0f);
    int32_t y1 = int32_t((y + ry) * 256.0f);
    if (fMode == kAreaAlphaAware && IsClearBox(x0, x1, y0, y1)) return;
    const int32_t kind = ClassifyBox(x0, x1, y0, y1);
    if (kind == kBoxOutside) return;
    ColorAccumulator acc;
    if (kind == kBoxInside)
        AddInsideBox(x0, x1, y0, y1, acc);
    else
        AddClippedBox(x0, x1 - x0, y0, y1 - y0, acc);
    acc.GetAverage(out);
}

KIV_END_DEPTH
