/*
 * Computes the colour of gradients and bitmaps at a point, in 8-bit, 16-bit or float channels. A
 * gradient is a flat record of 32-bit words; NewGradientTexture checks it and hands the words
 * after the kind to a texture, which joins the record's mapping with the shape's. To sample, a
 * linear or radial texture takes the point back into gradient space, reduces it to a distance,
 * scales that to a 2.30 fraction and looks it up in its ramp. The ramp points straight at the
 * record's stops, so the record has to outlive the texture with its words unchanged.
 */
#include "vector/Texture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "vector/Rasterizer.h"
#include "vector/SampledTextures.h"
#include "vector/VectorShape.h"

KIV_BEGIN_DEPTH

namespace {
constexpr double kPx = 1.0 / 65536.0;
// Channel 0 is blue, then green, red and alpha. In the 64-bit form each takes 16 bits and 1.0 is
// 0x8000, not 0xFFFF.
inline uint32_t Ch32(uint32_t p, int i) { return (p >> (8 * i)) & 0xFF; }
inline uint64_t Ch64(uint64_t p, int i) { return (p >> (16 * i)) & 0xFFFF; }
}  // namespace

uint64_t PixelFloatTo64(const PixelFloat& c) {
    const float ch[4] = {c.b, c.g, c.r, c.a};
    uint64_t out = 0;
    for (int i = 0; i < 4; ++i) {
        const float f = ch[i];
        // Clamps to 0..1 and drops the fraction: 0.5 gives 0x4000. A value that is not a number
        // fails the first test and becomes 0x8000.
        const uint64_t v = f < 1.0f ? (f > 0.0f ? uint64_t(f * 32768.0f) : 0) : 0x8000;
        out |= v << (16 * i);
    }
    return out;
}

PixelFloat Pixel32ToFloat(uint32_t c) {
    constexpr float k = 0.003921569f;
    return {float(Ch32(c, 0)) * k, float(Ch32(c, 1)) * k, float(Ch32(c, 2)) * k, float(Ch32(c, 3)) * k};
}

PixelFloat Pixel64ToFloat(uint64_t c) {
    constexpr float k = 1.0f / 32768.0f;
    return {float(Ch64(c, 0)) * k, float(Ch64(c, 1)) * k, float(Ch64(c, 2)) * k, float(Ch64(c, 3)) * k};
}

// ---------------------------------------------------------------- mapper

void InverseMapper::Init(const Mapping& m) {
    fForward = m;
    fType = GetMappingType(m);
    if (fType == kMappingPerspective) {
        // The first two columns are 16.16 and the third is 2.30, hence the two divisors.
        auto e = [&](int r, int c) { return double(m.m[r][c]) / (c == 2 ? 1073741824.0 : 65536.0); };
        const double w = e(2, 2) != 0.0 ? e(2, 2) : 1.0;
        const double m00 = e(0, 0) / w, m01 = e(0, 1) / w, m02 = e(0, 2) / w;
        const double m10 = e(1, 0) / w, m11 = e(1, 1) / w, m12 = e(1, 2) / w;
        const double m20 = e(2, 0) / w, m21 = e(2, 1) / w;
        // These nine terms are the inverse without the division by the determinant. Map divides by
        // w, so that common factor cancels out.
        fAx = m11 - m21 * m12;
        fBx = m20 * m12 - m10;
        fCx = m21 * m10 - m20 * m11;
        fAy = m21 * m02 - m01;
        fBy = m00 - m20 * m02;
        fCy = m20 * m01 - m21 * m00;
        fAw = m12 * m01 - m11 * m02;
        fBw = m10 * m02 - m12 * m00;
        fCw = m11 * m00 - m10 * m01;
    } else {
        InvertMapping(m, fInverse);
    }
    fRowValid = fColumnValid = false;
    Map(0, 0);
}

void InverseMapper::Map(Fixed x, Fixed y) {
    if (fType == kMappingPerspective) {
        const double X = x * kPx, Y = y * kPx;
        const double w = X * fAw + Y * fBw + fCw;
        auto clampInt = [](double v) {
            // w can reach zero, so the quotient may be infinite or not a number, and converting
            // that to int32_t directly would be undefined. The negated test catches both the low
            // end and NaN, which becomes 0.
            if (!(v > double(INT32_MIN))) return v != v ? 0 : INT32_MIN;
            return v >= double(INT32_MAX) ? INT32_MAX : int32_t(v);
        };
        resultX = clampInt((X * fAx + Y * fBx + fCx) / w * 65536.0 + 0.5);
        resultY = clampInt((X * fAy + Y * fBy + fCy) / w * 65536.0 + 0.5);
        return;
    }
    const auto& inv = fInverse.m;
    if (!fRowValid || y != fLastY) {
        // One pixel further down adds the coefficient instead of multiplying: at 0.5 the term goes
        // from 1.5 at y = 3 to 2.0 at y = 4. The comparison is 64-bit because fLastY + 0x10000 can
        // overflow 32 bits.
        if (fRowValid && int64_t(y) == int64_t(fLastY) + 0x10000) {
            fRowTerms[0] += inv[1][0];
            fRowTerms[1] += inv[1][1];
            fRowTerms[2] += inv[1][2] >> 14;
        } else {
            fRowTerms[0] = FixedMultiply(inv[1][0], y);
            fRowTerms[1] = FixedMultiply(y, inv[1][1]);
            fRowTerms[2] = FractMultiply(y, inv[1][2]);
        }
        fLastY = y;
        fRowValid = true;
    }
    if (!fColumnValid || x != fLastX) {
        // The same stepping for x. Along a scanline the row terms stay fixed and only these
        // change.
        if (fColumnValid && int64_t(x) == int64_t(fLastX) + 0x10000) {
            fColumnTerms[0] += inv[0][0];
            fColumnTerms[1] += inv[0][1];
            fColumnTerms[2] += inv[0][2] >> 14;
        } else {
            fColumnTerms[0] = FixedMultiply(inv[0][0], x);
            fColumnTerms[1] = FixedMultiply(x, inv[0][1]);
            fColumnTerms[2] = FractMultiply(x, inv[0][2]);
        }
        fLastX = x;
        fColumnValid = true;
    }
    // Without perspective the mapping is linear, so the y part, the x part and the translation
    // simply add up.
    resultX = fRowTerms[0] + fColumnTerms[0] + inv[2][0];
    resultY = fRowTerms[1] + fColumnTerms[1] + inv[2][1];
}

// ---------------------------------------------------------------- bitmaps

const uint8_t* BaseBitmap::Row(int32_t y, int32_t which) {
    // Each accessor keeps its own row: a bitmap read at two depths stays right.
    static_assert(sizeof(fRows) / sizeof(fRows[0]) == 3);
    if (y < fBounds.top || y >= fBounds.bottom) return nullptr;
    if (!fRows[which] || fRowOf[which] != y) {
        // Rows count from the top of the bounds: with top 10 and 400 bytes a row, y = 12 starts at
        // byte 800. x is left for the callers to check.
        fRows[which] = static_cast<const uint8_t*>(fPixels) + std::ptrdiff_t(y - fBounds.top) * fRowBytes;
        fRowOf[which] = y;
    }
    return fRows[which];
}

uint32_t BaseBitmap::GetPixel(int32_t x, int32_t y) {
    // Depth 1 stores 4 bytes a pixel, depth 2 stores 8 and depth 3 stores 16. An accessor converts
    // from the one that matches the depth, and that one reads directly, so the calls cannot go
    // round in a circle.
    if (fDepth == 2) return PackColor16(GetPixel64(x, y));
    if (fDepth == 3) {
        const PixelFloat f = GetPixelFloat(x, y);
        const float c[4] = {f.b, f.g, f.r, f.a};
        return PackColorFloat(c);
    }
    const uint8_t* row = Row(y, 0);
    if (!row || x < fBounds.left || x >= fBounds.right) return 0;
    uint32_t v;
    std::memcpy(&v, row + std::ptrdiff_t(x - fBounds.left) * 4, 4);
    return v;
}

uint64_t BaseBitmap::GetPixel64(int32_t x, int32_t y) {
    if (fDepth == 1) return Pixel32To64(GetPixel(x, y));
    if (fDepth == 3) return PixelFloatTo64(GetPixelFloat(x, y));
    const uint8_t* row = Row(y, 1);
    if (!row || x < fBounds.left || x >= fBounds.right) return 0;
    uint64_t v;
    std::memcpy(&v, row + std::ptrdiff_t(x - fBounds.left) * 8, 8);
    return v;
}

PixelFloat BaseBitmap::GetPixelFloat(int32_t x, int32_t y) {
    if (fDepth == 1) return Pixel32ToFloat(GetPixel(x, y));
    if (fDepth == 2) return Pixel64ToFloat(GetPixel64(x, y));
    const uint8_t* row = Row(y, 2);
    if (!row || x < fBounds.left || x >= fBounds.right) return {};
    PixelFloat v;
    std::memcpy(&v, row + std::ptrdiff_t(x - fBounds.left) * 16, 16);
    return v;
}

std::unique_ptr<BaseBitmap> DirectBitmap::Clone() const {
    auto b = std::make_unique<DirectBitmap>(fBounds, fRowBytes, fPixels, fDepth);
    b->fReserved = fReserved;
    return b;
}

// ---------------------------------------------------------------- records

int32_t GradientRecord::FieldCount() const {
    // The index of the stop count, with the kind as word 0. A linear record has the kind, four
    // numbers and nine mapping words, so its count is word 14. A kind not listed gives -1.
    switch (Kind()) {
    case 0: return 14;
    case 1: return 15;
    case 2: return 1;
    case 3: return 2;
    case 4:
    case 5: return 3;
    case 6: return 4;
    case 8: return 15;
    default: return -1;
    }
}

int32_t GradientRecord::StopCount() const {
    const int32_t f = FieldCount();
    if (f < 0 || int32_t(words.size()) <= f) return 0;
    const int32_t count = words[size_t(f)];
    const int32_t first = f + 1 + (Kind() == 8 ? 1 : 0);
    // The stored count is held to the whole stops that fit. A linear record of 21 words has 6 left
    // after word 14, so a count of 5 is cut to 2. Kind 8 has its gamma word before the stops.
    const int32_t room = (int32_t(words.size()) - first) / 3;
    return std::clamp(count, 0, std::max(room, 0));
}

const ColorStop* GradientRecord::Stops() const {
    const int32_t f = FieldCount();
    if (f < 0) return nullptr;
    const size_t first = size_t(f + 1 + (Kind() == 8 ? 1 : 0));
    // Reads three words as one stop, in the order PutStops writes them. The pointer is good only
    // until the words are resized.
    return first <= words.size() ? reinterpret_cast<const ColorStop*>(words.data() + first) : nullptr;
}

ColorStop* GradientRecord::Stops() { return const_cast<ColorStop*>(static_cast<const GradientRecord*>(this)->Stops()); }

namespace {
void PutMapping(std::vector<int32_t>& w, const Mapping& m) {
    for (const auto& row : m.m)
        for (const int32_t v : row) w.push_back(v);
}
void PutStops(std::vector<int32_t>& w, const std::vector<ColorStop>& stops) {
    for (const ColorStop& s : stops) {
        w.push_back(s.position);
        w.push_back(s.midpoint);
        w.push_back(int32_t(s.color));
    }
}
}  // namespace

GradientRecord GradientRecord::Linear(Fixed x0, Fixed y0, Fixed length, FixedAngle angle, const Mapping& m,
                                      const std::vector<ColorStop>& stops) {
    GradientRecord r;
    r.words = {kGradientLinear, x0, y0, length, angle};
    PutMapping(r.words, m);
    r.words.push_back(int32_t(stops.size()));
    PutStops(r.words, stops);
    return r;
}

GradientRecord GradientRecord::Radial(Fixed cx, Fixed cy, Fixed radius, const Mapping& m,
                                      const std::vector<ColorStop>& stops, float gamma) {
    GradientRecord r;
    const bool power = gamma != 0.0f;
    r.words = {power ? kGradientPowerRadial : kGradientRadial, cx, cy, 0, 0, radius};
    PutMapping(r.words, m);
    r.words.push_back(int32_t(stops.size()));
    if (power) {
        int32_t bits;
        // The gamma's bit pattern sits in an integer word between the count and the stops; the
        // radial texture copies it back the same way.
        std::memcpy(&bits, &gamma, 4);
        r.words.push_back(bits);
    }
    PutStops(r.words, stops);
    return r;
}

GradientRecord GradientRecord::WithStops(int32_t kind, const std::vector<int32_t>& fields,
                                         const std::vector<ColorStop>& stops) {
    GradientRecord r;
    // The fields must number FieldCount() - 1, or the count lands in the wrong word: kind 4 takes
    // two. No gamma word is added, so kind 8 cannot be built here.
    r.words.push_back(kind);
    r.words.insert(r.words.end(), fields.begin(), fields.end());
    r.words.push_back(int32_t(stops.size()));
    PutStops(r.words, stops);
    return r;
}

GradientRecord GradientRecord::Bitmap(int32_t flags, Fract opacity, const Mapping& m) {
    GradientRecord r;
    // Opacity has to stay word 2, where ScaleGradientOpacity writes it.
    r.words = {kGradientBitmap, flags, opacity};
    PutMapping(r.words, m);
    return r;
}

std::unique_ptr<GradientRecord> CopyGradientRecord(const GradientRecord* record) {
    return record ? std::make_unique<GradientRecord>(*record) : nullptr;
}

void ScaleGradientOpacity(GradientRecord* d, Fract factor) {
    if (!d || factor >= kFractOne) return;
    if (d->Kind() == kGradientBitmap) {
        if (d->words.size() > 2) d->words[2] = factor;
        return;
    }
    ColorStop* s = d->Stops();
    // A kind without stops may give a null pointer, but its count is then zero and the loop does
    // not run.
    for (int32_t i = 0; i < d->StopCount(); ++i) {
        const uint32_t alpha = uint32_t(FractMultiply(factor, int32_t(s[i].color >> 24))) & 0xFF;
        s[i].color = (s[i].color & 0xFFFFFF) | (alpha << 24);
    }
}

void RotateGradientHue(GradientRecord* d, Fixed amount) {
    if (!d || amount == 0 || d->Kind() == kGradientBitmap) return;
    ColorStop* s = d->Stops();
    for (int32_t i = 0; i < d->StopCount(); ++i) s[i].color = RotateHue(s[i].color, amount);
}

uint32_t RotateHue(uint32_t color, Fixed b) {
    // A full turn is 3.0, and up to half a turn either way is accepted; a larger amount leaves the
    // colour alone. Negative amounts wrap, so -0.5 becomes 2.5.
    if (b > 0x18000 || b < -0x18000) return color;
    if (b < 0) b += 0x30000;
    const int32_t blue = int32_t(Ch32(color, 0)), green = int32_t(Ch32(color, 1)), red = int32_t(Ch32(color, 2));
    auto mix = [](int32_t k, int32_t u, int32_t j, int32_t v) {
        return uint32_t(((k * u + 0x8000) >> 16) + ((j * v + 0x8000) >> 16)) & 0xFF;
    };
    uint32_t nb, ng, nr;
    // Each whole step hands the channels on, red to green to blue to red, and amounts between
    // blend neighbours. Pure red 0xFFFF0000 becomes 0xFF808000 at 0.5 and pure green at 1.0.
    if (b <= 0x10000) {
        const int32_t k = 0x10000 - b, j = b;
        nb = mix(k, blue, j, green);
        ng = mix(k, green, j, red);
        nr = mix(k, red, j, blue);
    } else if (b <= 0x20000) {
        const int32_t k = 0x20000 - b, j = b - 0x10000;
        nb = mix(k, green, j, red);
        ng = mix(k, red, j, blue);
        nr = mix(k, blue, j, green);
    } else {
        const int32_t k = 0x30000 - b, j = b - 0x20000;
        nb = mix(k, red, j, blue);
        ng = mix(k, blue, j, green);
        nr = mix(k, green, j, red);
    }
    return (color & 0xFF000000u) | (nr << 16) | (ng << 8) | nb;
}

// ---------------------------------------------------------------- ramp

void PixelCache::Init(int32_t count, const ColorStop* stops) {
    // Dropping the table sends Color back to Lookup when a ramp is set up again after InitPower.
    fTable.reset();
    fCount = count;
    fStops = stops;
    fGamma = 0.0f;
    if (count > 0) {
        fFirst64 = Pixel32To64(stops[0].color);
        fLast64 = Pixel32To64(stops[count - 1].color);
        fFirstFloat = Pixel32ToFloat(stops[0].color);
        fLastFloat = Pixel32ToFloat(stops[count - 1].color);
    }
}

void PixelCache::InitPower(const ColorStop* stops, float gamma) {
    // Init comes first because it clears the table and the gamma. The gamma has to be in place
    // before the loop, since LookupPower reads it. Steps of 1 << 22 spread the 256 entries evenly
    // from 0 to just under 1.0.
    Init(2, stops);
    fGamma = gamma;
    fTable = std::make_unique<uint32_t[]>(256);
    for (int32_t i = 0; i < 256; ++i) fTable[size_t(i)] = LookupPower(i << 22);
}

int32_t PixelCache::Interval(Fract a) const {
    const int32_t n = fCount;
    // Gives 0 up to the first stop, n from the last stop on, and otherwise the index of the first
    // stop after a: with stops at 0, 0.5 and 1.0, a = 0.5 gives 2. Stops at the same position are
    // passed together, so a chosen interval has some width.
    if (n >= 2 && a > fStops[0].position) {
        if (a >= fStops[n - 1].position) return n;
        for (int32_t i = 1; i < n; ++i)
            if (a < fStops[i].position) return i;
        return n;
    }
    return 0;
}

namespace {
Fixed BlendWeight(Fract a, const ColorStop& s0, const ColorStop& s1) {
    // The midpoint is where both colours weigh the same. With stops at 0 and 1.0 and the midpoint
    // at 0.25, a = 0.125 gives 0x4000 and 0.625 gives 0xC000. While a lies inside its interval,
    // neither divisor can be zero.
    const Fract m = s0.midpoint;
    if (a < m) return FixedDivide(a - s0.position, m - s0.position) >> 1;
    return (FixedDivide(a - m, s1.position - m) >> 1) + 0x8000;
}
}  // namespace

uint32_t PixelCache::Lookup(Fract a) const {
    if (fCount <= 0) return 0;
    const int32_t b = Interval(a);
    if (b == 0) return fStops[0].color;
    if (b >= fCount) return fStops[fCount - 1].color;
    const ColorStop& s0 = fStops[b - 1];
    const ColorStop& s1 = fStops[b];
    const uint64_t g = uint64_t(uint32_t(std::clamp(BlendWeight(a, s0, s1), 0, 0x10000)));
    uint32_t out = 0;
    for (int i = 0; i < 4; ++i)
        out |= uint32_t((Ch32(s0.color, i) * (0x10000 - g) + Ch32(s1.color, i) * g) >> 16) << (8 * i);
    return out;
}

uint64_t PixelCache::Lookup64(Fract a) const {
    if (fCount <= 0) return 0;
    const int32_t b = Interval(a);
    if (b == 0) return fFirst64;
    if (b >= fCount) return fLast64;
    const ColorStop& s0 = fStops[b - 1];
    const ColorStop& s1 = fStops[b];
    const uint64_t c0 = Pixel32To64(s0.color), c1 = Pixel32To64(s1.color);
    const float g = float(std::clamp(BlendWeight(a, s0, s1), 0, 0x10000));
    uint64_t out = 0;
    for (int i = 0; i < 4; ++i) {
        const float v = float(Ch64(c1, i)) * g / 65536.0f + float(Ch64(c0, i)) * (65536.0f - g) / 65536.0f;
        // The cap keeps a channel from passing 1.0 and spilling into its neighbour's bits.
        out |= std::min<uint64_t>(uint64_t(v), 0x8000) << (16 * i);
    }
    return out;
}

uint32_t PixelCache::LookupPower(Fract a) const {
    if (fCount <= 0) return 0;
    const int32_t b = Interval(a);
    if (b == 0) return fStops[0].color;
    if (b >= fCount) return fStops[fCount - 1].color;
    const ColorStop& s0 = fStops[b - 1];
    const ColorStop& s1 = fStops[b];
    // Midpoints play no part here. The way through the interval is raised to 1 / gamma: with gamma
    // 2, a quarter of the way gives a half blend.
    const float x = std::pow(float(a - s0.position) / float(s1.position - s0.position), 1.0f / fGamma);
    const int64_t c = std::clamp<int64_t>(int64_t(65536.0f * x + 0.5f), 0, 0x10000);
    uint32_t out = 0;
    for (int i = 0; i < 4; ++i)
        out |= uint32_t((int64_t(Ch32(s0.color, i)) * (0x10000 - c) + int64_t(Ch32(s1.color, i)) * c) >> 16) << (8 * i);
    return out;
}

uint32_t PixelCache::Color(Fract a) const {
    // The eight bits below 1.0 pick the entry: 0.5 is 0x20000000 and gives 128. a has to stay
    // below 1.0, which would wrap round to entry 0.
    if (fTable) return fTable[size_t((a >> 22) & 0xFF)];
    return Lookup(a);
}

// ---------------------------------------------------------------- linear

Mapping ReadRecordMapping(const int32_t* w) {
    Mapping m;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m.m[r][c] = w[r * 3 + c];
    return m;
}

void WriteRecordMapping(const Mapping& m, int32_t* w) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) w[r * 3 + c] = m.m[r][c];
}

ULinearGradient::ULinearGradient(const int32_t* w, const Mapping& shape) {
    // w starts after the kind word, so each index is one less than in the record. At least one
    // stop is needed, as the end colour is read at count - 1.
    const Fixed x0 = w[0], y0 = w[1], length = w[2];
    const FixedAngle angle = w[3];
    const Mapping G = ReadRecordMapping(w + 4);
    const int32_t count = w[13];
    const ColorStop* stops = reinterpret_cast<const ColorStop*>(w + 14);
    fRamp.Init(count, stops);
    fStart = stops[0].color;
    fEnd = stops[count - 1].color;
    fStart64 = Pixel32To64(fStart);
    fEnd64 = Pixel32To64(fEnd);
    fStartFloat = Pixel32ToFloat(fStart);
    fEndFloat = Pixel32ToFloat(fEnd);
    Mapping M;
    ConcatMapping(M, G, shape);
    fLength = length * kPx;
    // Turns a distance into a 2.30 fraction of the length. A length of zero makes the scale
    // infinite, but then no distance lies strictly between 0 and the length, so it is not used.
    fScale = 1073741824.0 / fLength;
    const float theta = float(angle) * kAngleToRadians;
    fCos = std::cos(double(theta));
    fSin = std::sin(double(theta));
    fType = GetMappingType(M);
    if (fType == kMappingPerspective) {
        fMapper.Init(M);
        // Here fTx and fTy hold the negated start point, added after the inverse mapping; in the
        // other branch they hold the mapping's translation, taken off before it.
        fTx = -x0;
        fTy = -y0;
    } else {
        const double m00 = M.m[0][0] * kPx, m01 = M.m[0][1] * kPx, m10 = M.m[1][0] * kPx, m11 = M.m[1][1] * kPx;
        const double det = m00 * m11 - m10 * m01;
        // The inverse mapping and the projection onto the gradient's direction are folded into two
        // factors. With a mapping that doubles everything, angle 0 and start 0, fAx is 0.5, so x =
        // 50 is at distance 25.
        fAx = (m11 * fCos - m01 * fSin) / det;
        fAy = (m00 * fSin - m10 * fCos) / det;
        fOffset = (x0 * fCos + y0 * fSin) * kPx;
        fTx = M.m[2][0];
        fTy = M.m[2][1];
    }
}

// Signed distance from the start along the gradient's direction, in the gradient's own units; it
// is negative before the start.
double ULinearGradient::Distance(Fixed x, Fixed y) {
    if (fType == kMappingPerspective) {
        fMapper.Map(x, y);
        return (double(fMapper.resultX) + fTx) * kPx * fCos + (double(fMapper.resultY) + fTy) * kPx * fSin;
    }
    return (double(x) - fTx) * kPx * fAx + (double(y) - fTy) * kPx * fAy - fOffset;
}

uint32_t ULinearGradient::Sample(Fixed x, Fixed y) {
    const double d = Distance(x, y);
    // Only points strictly between the ends use the ramp. A distance that is not a number fails
    // both tests and gets the end colour.
    if (d > 0.0 && d < fLength) return fRamp.Color(Fract(d * fScale));
    return d <= 0.0 ? fStart : fEnd;
}

uint64_t ULinearGradient::Sample64(Fixed x, Fixed y) {
    const double d = Distance(x, y);
    if (d > 0.0 && d < fLength) return fRamp.Lookup64(Fract(d * fScale));
    return d <= 0.0 ? fStart64 : fEnd64;
}

PixelFloat ULinearGradient::SampleFloat(Fixed x, Fixed y) {
    const double d = Distance(x, y);
    // Between the ends the float result comes from the 16-bit ramp, so it is no finer than
    // 1/32768.
    if (d > 0.0 && d < fLength) return Pixel64ToFloat(fRamp.Lookup64(Fract(d * fScale)));
    return d <= 0.0 ? fStartFloat : fEndFloat;
}

// ---------------------------------------------------------------- radial

URadialGradient::URadialGradient(const int32_t* w, const Mapping& shape, bool power) {
    const Fixed cx = w[0], cy = w[1], radius = w[4];
    const Mapping G = ReadRecordMapping(w + 5);
    const int32_t count = w[14];
    // The power kind keeps its gamma in w[15], which moves the stops on by one word.
    const ColorStop* stops = reinterpret_cast<const ColorStop*>(w + 15 + (power ? 1 : 0));
    if (power) {
        float gamma;
        std::memcpy(&gamma, w + 15, 4);
        fRamp.InitPower(stops, gamma);
    } else {
        fRamp.Init(count, stops);
    }
    fEnd = stops[count - 1].color;
    fEnd64 = Pixel32To64(fEnd);
    fEndFloat = Pixel32ToFloat(fEnd);
    Mapping M;
    ConcatMapping(M, G, shape);
    fRadius = radius * kPx;
    fScale = 1073741824.0 / fRadius;
    fType = GetMappingType(M);
    if (fType == kMappingPerspective) {
        fMapper.Init(M);
        fCentreX = cx;
        fCentreY = cy;
    } else {
        const double m00 = M.m[0][0] * kPx, m01 = M.m[0][1] * kPx, m10 = M.m[1][0] * kPx, m11 = M.m[1][1] * kPx;
        const double det = m00 * m11 - m10 * m01;
        fI00 = m11 / det;
        fI01 = -m01 / det;
        fI10 = -m10 / det;
        fI11 = m00 / det;
        fTx = M.m[2][0];
        fTy = M.m[2][1];
        // The power kind measures from half a unit before the centre on both axes, so a centre of
        // 10 becomes 9.5.
        fCx = cx * kPx - (power ? 0.5 : 0.0);
        fCy = cy * kPx - (power ? 0.5 : 0.0);
    }
}

// Measures after undoing the mapping, so a mapping that stretches one axis turns the circles into
// ellipses. If x is doubled, a point 20 to the right of the centre has a radius of 10.
double URadialGradient::Radius(Fixed x, Fixed y) {
    if (fType == kMappingPerspective) {
        fMapper.Map(x, y);
        return std::hypot((double(fMapper.resultX) - fCentreX) * kPx, (double(fMapper.resultY) - fCentreY) * kPx);
    }
    const double X = (double(x) - fTx) * kPx, Y = (double(y) - fTy) * kPx;
    return std::hypot(X * fI00 + Y * fI10 - fCx, X * fI01 + Y * fI11 - fCy);
}

uint32_t URadialGradient::Sample(Fixed x, Fixed y) {
    const double e = Radius(x, y);
    // The distance cannot be negative, so only the outer edge needs a test. With a radius of zero
    // every point gets the end colour.
    return e < fRadius ? fRamp.Color(Fract(e * fScale)) : fEnd;
}

uint64_t URadialGradient::Sample64(Fixed x, Fixed y) {
    const double e = Radius(x, y);
    return e < fRadius ? fRamp.Lookup64(Fract(e * fScale)) : fEnd64;
}

PixelFloat URadialGradient::SampleFloat(Fixed x, Fixed y) {
    const double e = Radius(x, y);
    return e < fRadius ? Pixel64ToFloat(fRamp.Lookup64(Fract(e * fScale))) : fEndFloat;
}

std::unique_ptr<BaseTexture> NewGradientTexture(const GradientRecord& record, const Mapping& shape) {
    const int32_t kind = record.Kind();
    const int32_t f = record.FieldCount();
    // A record without a stop has no ramp to build a texture on.
    if (f < 0 || record.StopCount() < 1) return nullptr;
    // InitPower sets up its ramp on two stops whatever the record's count.
    if (kind == kGradientPowerRadial && record.StopCount() < 2) return nullptr;
    const int32_t* w = record.words.data() + 1;
    switch (kind) {
    case kGradientLinear: return std::make_unique<ULinearGradient>(w, shape);
    case kGradientRadial: return std::make_unique<URadialGradient>(w, shape, false);
    case kGradientPowerRadial: return std::make_unique<URadialGradient>(w, shape, true);
    case kGradientRevolve: return std::make_unique<URevolveGradient>(w, shape);
    // A kind can have a field count and still no texture here, so callers must be ready for null.
    default: return nullptr;
    }
}

KIV_END_DEPTH
