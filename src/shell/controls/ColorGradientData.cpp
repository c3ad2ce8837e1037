// Colour gradient operations.
#include "shell/controls/ColorGradientData.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Edits, samples, blends and compares colour gradients held as stops in ascending position order.
// Sampling finds the stops around a position and mixes them linearly; interpolation and comparison
// build on it, so they rely on that order, which inserting, moving, deleting and reversing
// preserve. The free functions work on a value with a fixed stop array, whose stored count is read
// through a clamp, while the GEN2 class offers insertion and sampling over a growing vector.
KIV_BEGIN_DEPTH

namespace {

GradientColor ColorOf(const GradientStop& s) { return GradientColor{s.red, s.green, s.blue, s.alpha}; }
GradientStop StopOf(const GradientColor& c, float x) { return GradientStop{c.red, c.green, c.blue, c.alpha, x}; }

// Blends linearly between two neighbouring stops: with a at 0.2, b at 0.6 and x at 0.3, t is 0.25,
// giving three quarters of a and one quarter of b.
GradientColor Mix(const GradientStop& a, const GradientStop& b, float x) {
    // Stops that practically coincide would divide by zero or nearly so, so the later one gives
    // the colour.
    if (b.position - a.position < 1e-9f) return ColorOf(b);
    const float t = (x - a.position) / (b.position - a.position);
    return GradientColor{(1.0f - t) * a.red + t * b.red, (1.0f - t) * a.green + t * b.green,
                         (1.0f - t) * a.blue + t * b.blue, (1.0f - t) * a.alpha + t * b.alpha};
}

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

}  // namespace

// Bounds the stored count to the array, so a damaged or foreign value cannot lead the loops
// outside stops.
int32_t StopCount(const ColorGradientValue& v) { return std::clamp(v.count, 0, ColorGradientValue::kMaxStops); }

GradientColor GradientColorAt(const ColorGradientValue& v, float x) {
    const int32_t n = StopCount(v);
    if (n == 0) return GradientColor{};
    const GradientStop* s = v.stops;
    // Positions at or before the first stop take its colour, as does a gradient whose stops all
    // share one position.
    if (s[n - 1].position - s[0].position < 1e-9f || x <= s[0].position) return ColorOf(s[0]);
    if (x < s[n - 1].position) {
        for (int32_t i = 0; i < n; ++i) {
            // An exact hit returns the stop unmixed; among stops at the same position the first
            // one wins.
            if (s[i].position == x) return ColorOf(s[i]);
            if (s[i].position > x) return i > 0 ? Mix(s[i - 1], s[i], x) : ColorOf(s[i]);
        }
    }
    return ColorOf(s[n - 1]);
}

// Inserts a stop at its sorted place. With replaceEqual a stop at exactly x is overwritten and the
// count stays; without it the new stop goes behind those at the same position.
void AddGradientStop(ColorGradientValue& v, const GradientColor& c, float x, bool replaceEqual) {
    const int32_t n = StopCount(v);
    // A full gradient takes no further stop.
    if (n >= ColorGradientValue::kMaxStops) {
        // Replacing needs no free slot, so it still works when the array is full.
        if (replaceEqual)
            for (int32_t i = 0; i < n; ++i)
                if (v.stops[i].position == x) {
                    v.stops[i] = StopOf(c, x);
                    return;
                }
        return;
    }
    int32_t at = n;
    if (n > 0 && x < v.stops[0].position) {
        at = 0;
    } else if (n > 0 && x <= v.stops[n - 1].position) {
        for (int32_t i = 0; i < n; ++i) {
            if (replaceEqual && v.stops[i].position == x) {
                v.stops[i] = StopOf(c, x);
                return;
            }
            if (v.stops[i].position > x) {
                at = i;
                break;
            }
        }
    }
    // The ranges overlap, hence memmove; n is below the maximum here, so the shifted tail still
    // fits.
    std::memmove(v.stops + at + 1, v.stops + at, sizeof(GradientStop) * size_t(n - at));
    v.stops[at] = StopOf(c, x);
    v.count = n + 1;
}

// Moves a stop and returns its new index, or -1 for an empty gradient. Neighbours slide over one
// slot until the order fits again: moving index 1 of 0, 0.3, 0.6, 1 to 0.8 shifts 0.6 down and
// returns 2. Callers that track a selected stop must take over the returned index.
int32_t MoveGradientStop(ColorGradientValue& v, int32_t index, float x) {
    const int32_t n = StopCount(v);
    if (n == 0) return -1;
    index = std::clamp(index, 0, n - 1);
    const GradientStop moved = v.stops[index];
    int32_t i = index;
    if (x <= moved.position) {
        // The comparison is strict, so a stop already at x is not passed.
        while (i > 0 && v.stops[i - 1].position > x) {
            v.stops[i] = v.stops[i - 1];
            --i;
        }
    } else {
        while (i + 1 < n && v.stops[i + 1].position < x) {
            v.stops[i] = v.stops[i + 1];
            ++i;
        }
    }
    v.stops[i] = moved;
    v.stops[i].position = x;
    return i;
}

void DeleteGradientStop(ColorGradientValue& v, int32_t index) {
    const int32_t n = StopCount(v);
    // The last remaining stop cannot be deleted, nor does an index outside the list change
    // anything.
    if (n < 2 || index < 0 || index >= n) return;
    std::memmove(v.stops + index, v.stops + index + 1, sizeof(GradientStop) * size_t(n - 1 - index));
    v.count = n - 1;
}

// Mirroring the positions alone would leave them descending, so the stops are swapped too: 0, 0.2,
// 1 becomes 0, 0.8, 1.
void ReverseGradient(ColorGradientValue& v) {
    const int32_t n = StopCount(v);
    for (int32_t k = 0; k < n / 2; ++k) std::swap(v.stops[k], v.stops[n - 1 - k]);
    for (int32_t k = 0; k < n; ++k) v.stops[k].position = 1.0f - v.stops[k].position;
}

void AdjustGradientBrightness(ColorGradientValue& v, float delta) {
    for (int32_t k = 0; k < StopCount(v); ++k) {
        GradientStop& s = v.stops[k];
        s.red = Clamp01(s.red + delta);
        s.green = Clamp01(s.green + delta);
        s.blue = Clamp01(s.blue + delta);
    }
}

void IncreaseGradientContrast(ColorGradientValue& v, float amount) {
    // Scales the distance from mid-grey 0.5: an amount of 0.5 gives a factor of 2, so 0.6 becomes
    // 0.7, and 0 leaves colours within 0 to 1 as they are. Alpha and positions are untouched.
    const float f = 1.0f / (1.0f - amount);
    for (int32_t k = 0; k < StopCount(v); ++k) {
        GradientStop& s = v.stops[k];
        s.red = Clamp01((s.red - 0.5f) * f + 0.5f);
        s.green = Clamp01((s.green - 0.5f) * f + 0.5f);
        s.blue = Clamp01((s.blue - 0.5f) * f + 0.5f);
    }
}

void RandomizeGradient(ColorGradientValue& v, uint32_t& seed) {
    // The caller's seed advances by one per call, while the generator runs on a local copy. The
    // same seed therefore repeats the same gradient, provided the draws keep their order: count
    // first, then red, green and blue of each stop.
    uint32_t s = ++seed;
    auto next = [&s] {
        s = s * 1103515245u + 12345u;
        return (s >> 16) & 0x7FFFu;
    };
    // The 15-bit draw is scaled to roughly 0 to 5 and truncated; a draw of 16384 gives 2.5, hence
    // 4 stops spaced one third apart. The minimum of 2 keeps the spacing from dividing by zero.
    const int32_t count = 2 + int32_t(float(next()) * 0.000152592547365f);
    const float spacing = 1.0f / float(count - 1);
    for (int32_t k = 0; k < count; ++k) {
        GradientStop& stop = v.stops[k];
        stop.position = float(k) * spacing;
        stop.alpha = 1.0f;
        stop.red = float(next()) * 3.05185094e-05f;
        stop.green = float(next()) * 3.05185094e-05f;
        stop.blue = float(next()) * 3.05185094e-05f;
    }
    v.count = count;
}

void SetGradientPreset(ColorGradientValue& v, int32_t n) {
    struct Preset {
        int32_t count;
        GradientStop stops[7];
    };
    // Each stop lists red, green, blue, alpha and position, and positions must ascend because the
    // stops are copied without sorting.
    static const Preset kPresets[6] = {
        {2, {{1, 1, 1, 1, 0}, {0, 0, 0, 1, 1}}},
        {7,
         {{1, 0, 0, 1, 1.0f / 14.0f},
          {1, 1, 0, 1, 3.0f / 14.0f},
          {0.5f, 1, 0, 1, 5.0f / 14.0f},
          {0, 1, 0, 1, 0.5f},
          {0, 0, 1, 1, 9.0f / 14.0f},
          {0.5f, 0, 1, 1, 11.0f / 14.0f},
          {1, 0, 1, 1, 13.0f / 14.0f}}},
        {3, {{1, 1, 1, 1, 0}, {0, 1, 1, 1, 0.5f}, {0, 0, 1, 1, 1}}},
        {3, {{0, 0, 0, 1, 0}, {0, 0, 1, 1, 0.5f}, {1, 1, 1, 1, 1}}},
        {3, {{1, 0, 0, 1, 0}, {1, 1, 0, 1, 0.5f}, {0.375f, 0.25f, 0, 1, 1}}},
        {2, {{0.08f, 0.5f, 0.08f, 1, 0.2f}, {0.375f, 0.25f, 0, 1, 0.8f}}},
    };
    if (n < 0 || n > 5) return;
    v.count = kPresets[n].count;
    for (int32_t k = 0; k < kPresets[n].count; ++k) v.stops[k] = kPresets[n].stops[k];
}

void InterpolateGradients(const ColorGradientValue& left, const ColorGradientValue& right, float t,
                          ColorGradientValue& out) {
    // The result starts as right, so its stops and alpha carry over. As this overwrites out before
    // left is last read, out must not be the same object as left.
    out = right;
    std::vector<GradientStop> remembered;
    for (int32_t k = 0; k < StopCount(left); ++k) {
        const GradientStop& s = left.stops[k];
        // Each left stop is blended with right's colour at the same position; with t 0.25, red 0.8
        // against 0.4 gives 0.7.
        const GradientColor c = GradientColorAt(right, s.position);
        remembered.push_back(GradientStop{(1.0f - t) * s.red + t * c.red, (1.0f - t) * s.green + t * c.green,
                                          (1.0f - t) * s.blue + t * c.blue, c.alpha, s.position});
    }
    for (int32_t k = 0; k < StopCount(out); ++k) {
        GradientStop& u = out.stops[k];
        const GradientColor c = GradientColorAt(left, u.position);
        u.red = (1.0f - t) * c.red + t * u.red;
        u.green = (1.0f - t) * c.green + t * u.green;
        u.blue = (1.0f - t) * c.blue + t * u.blue;
    }
    for (const GradientStop& m : remembered) {
        // A left stop is added only where the blended result misses its colour by more than 0.001,
        // which saves slots in the fixed array.
        const GradientColor c = GradientColorAt(out, m.position);
        if (std::fabs(c.red - m.red) > 0.001f || std::fabs(c.green - m.green) > 0.001f ||
            std::fabs(c.blue - m.blue) > 0.001f)
            AddGradientStop(out, ColorOf(m), m.position, true);
    }
}

// Compares the colours at the stop positions of both gradients, not the stop lists, so an extra
// stop lying exactly on the blend does not count as a difference. Both loops are needed, since
// either side may have a stop the other lacks.
int32_t CompareGradients(const ColorGradientValue& a, const ColorGradientValue& b) {
    auto differs = [&](float x) {
        const GradientColor p = GradientColorAt(a, x), q = GradientColorAt(b, x);
        return p.red != q.red || p.green != q.green || p.blue != q.blue || p.alpha != q.alpha;
    };
    for (int32_t k = 0; k < StopCount(a); ++k)
        if (differs(a.stops[k].position)) return 3;
    for (int32_t k = 0; k < StopCount(b); ++k)
        if (differs(b.stops[k].position)) return 3;
    return 0;
}

std::vector<uint8_t> FlattenGradient(const ColorGradientValue& v) {
    // The flat form is the raw memory of the value, so changing the struct's layout changes the
    // stored data.
    const auto* bytes = reinterpret_cast<const uint8_t*>(&v);
    return std::vector<uint8_t>(bytes, bytes + kColorGradientSize);
}

bool UnflattenGradient(const uint8_t* bytes, size_t size, ColorGradientValue& out) {
    if (!bytes || size != kColorGradientSize) return false;
    std::memcpy(&out, bytes, kColorGradientSize);
    return true;
}

namespace GEN2 {

void ColorGradient::AddStop(const GradientColor& c, float x, bool replaceEqual) {
    // Appending past the end is handled first, which makes building a gradient in ascending order
    // cheap.
    if (fStops.empty() || x > fStops.back().position) {
        fStops.push_back(StopOf(c, x));
        return;
    }
    for (size_t i = 0; i < fStops.size(); ++i) {
        if (replaceEqual && fStops[i].position == x) {
            fStops[i] = StopOf(c, x);
            return;
        }
        if (fStops[i].position > x) {
            fStops.insert(fStops.begin() + std::ptrdiff_t(i), StopOf(c, x));
            return;
        }
    }
    fStops.push_back(StopOf(c, x));
}

GradientColor ColorGradient::ColorAt(float x) const {
    if (fStops.empty()) return GradientColor{};
    const float first = fStops.front().position, last = fStops.back().position;
    if (last - first < 1e-9f || x <= first) return ColorOf(fStops.front());
    if (x >= last) return ColorOf(fStops.back());
    const int32_t n = int32_t(fStops.size());
    // Guesses the index as if stops were evenly spaced, then walks to the first stop not before x.
    // With five even stops from 0 to 1, x at 0.3 guesses 1 and steps up to 2, so stops 1 and 2 are
    // mixed.
    int32_t i = std::min(int32_t(float(n) * x / (last - first)), n - 1);
    i = std::max(i, 0);
    while (i > 0 && x < fStops[size_t(i)].position) --i;
    while (i < n - 1 && x > fStops[size_t(i)].position) ++i;
    const GradientStop& s = fStops[size_t(i)];
    if (x == s.position || i == 0) return ColorOf(s);
    return Mix(fStops[size_t(i - 1)], s, x);
}

}  // namespace GEN2

KIV_END_DEPTH
