/*
 * Provides the scratch arrays, per-row pixel loops and colour mixing that renderers draw on. Each
 * buffer owns a single array, which is replaced at every allocation and freed on destruction. The
 * row routines keep no state between calls and work on plain pointers and counts, so a caller can
 * split an image into bands freely. InterpolateColor either mixes bytes directly or converts both
 * ends to a hue-based space, brings the hues within half a turn, mixes the components and converts
 * back.
 */
#include "BackEnd/Renderers/RendererUtilities.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "BackEnd/Blend/BlendOps.h"
#include "XPlatform/Classes/HLSColor.h"

KIV_BEGIN_DEPTH

// ---------------------------------------------------------------- buffers

template <class T>
bool TypedBuffer<T>::AllocateRaw(int32_t count) {
    // The old array goes first and the pointer is nulled before the count is checked, so a failed
    // call leaves nothing for the destructor to free twice. Earlier contents are not carried over.
    delete[] fData;
    fData = nullptr;
    fCount = count;
    if (count < 0) return false;
    // A count of 0 still allocates one element, so a null pointer means failure and not an empty
    // buffer.
    fData = new (std::nothrow) T[size_t(count > 0 ? count : 1)];
    return fData != nullptr;
}

// AllocateRaw is defined only in this source file, yet the header's inline Allocate methods call
// it from elsewhere. A buffer of a new element type needs its own line here or it will not link.
template class TypedBuffer<Pixel>;
template class TypedBuffer<float>;
template class TypedBuffer<int32_t>;

bool PixBuffer::Allocate(int32_t count) {
    if (!AllocateRaw(count)) return false;
    const Pixel black{0, 0, 0, Channel(kWhite)};
    std::fill(fData, fData + count, black);
    return true;
}

// ---------------------------------------------------------------- rows

void CopyPixels(const Pixel* source, Pixel* destination, int32_t count) {
    if (count <= 0) return;
    // memmove lets the two rows overlap.
    std::memmove(destination, source, size_t(count) * sizeof(Pixel));
}

void SetRowAlpha(Pixel* row, Channel alpha, int32_t count) {
    for (int32_t i = 0; i < count; ++i) row[i].a = alpha;
}

void ClearRowAlpha(Pixel* row, int32_t count) { SetRowAlpha(row, 0, count); }

void ScaleRowRGB(const Pixel* source, Pixel* destination, int32_t count, int32_t factor) {
    for (int32_t i = 0; i < count; ++i) {
        const Pixel s = source[i];
        // A factor of 256 keeps a channel and 128 turns 255 into 127. The factor is not clamped,
        // so results fit the channel only for 0 to 256.
        destination[i].b = Channel((factor * int32_t(s.b)) >> 8);
        destination[i].g = Channel((factor * int32_t(s.g)) >> 8);
        destination[i].r = Channel((factor * int32_t(s.r)) >> 8);
        destination[i].a = s.a;
    }
}

void MultiplyRowAlpha(const Pixel* source, Pixel* destination, int32_t count) {
    if (count <= 0) return;
    MultiplyAlphaRow(source, destination, count);
}

void FillWords(uint32_t* destination, uint32_t value, int32_t count) {
    if (count <= 0) return;
    std::fill(destination, destination + count, value);
}

void FillRowKeepAlpha(Pixel* destination, const Pixel* source, int32_t count) {
    for (int32_t i = 0; i < count; ++i) destination[i] = Pixel{0, 0, 0, source[i].a};
}

void CopyRowClearAlpha(const Pixel* source, Pixel* destination, int32_t count) {
    // Each pixel as one word with the alpha's bits masked off, sixteen bytes
    // at a time where the build has SSE2 (the compiler leaves the loop
    // scalar: it cannot rule out overlapping rows).
    using Word = std::conditional_t<sizeof(Pixel) == 4, uint32_t, uint64_t>;
    static_assert(sizeof(Pixel) == sizeof(Word), "a pixel is one word");
    // Building the mask from a real Pixel puts the cleared bits wherever alpha lies in the word,
    // at either depth.
    static const Word kColour = [] {
        Pixel alpha{};
        alpha.a = Channel(~Channel(0));
        Word bits;
        std::memcpy(&bits, &alpha, sizeof bits);
        return Word(~bits);
    }();
    const Word colour = kColour;
    int32_t i = 0;
#if defined(__SSE2__)
    const __m128i mask = sizeof(Word) == 4 ? _mm_set1_epi32(int32_t(colour)) : _mm_set1_epi64x(int64_t(colour));
    constexpr int32_t kPerVector = int32_t(16 / sizeof(Pixel));
    // Whole vectors only, so nothing past the row is touched: ten 4-byte pixels take two vectors
    // and leave two for the loop below.
    for (; i + kPerVector <= count; i += kPerVector) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), _mm_and_si128(p, mask));
    }
#endif
    for (; i < count; ++i) {
        Word w;
        std::memcpy(&w, source + i, sizeof w);
        w &= colour;
        std::memcpy(destination + i, &w, sizeof w);
    }
}

void ScaleRowAlphaByWeights(Pixel* row, const int32_t* weights, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const int32_t w = std::clamp(weights[i], 0, 256);
        row[i].a = Channel((w * int32_t(row[i].a)) >> 8);
    }
}

// ---------------------------------------------------------------- colours

HSVColor RGBToHSV(const Pixel32& pixel) {
    HSVColor out;
    out.alpha = pixel.a;
    const int32_t r = pixel.r, g = pixel.g, b = pixel.b;
    const int32_t mx = std::max({r, g, b});
    const int32_t mn = std::min({r, g, b});
    out.value = float(mx);
    // Black and greys leave with hue and saturation 0, which also keeps both divisions from a zero
    // divisor.
    if (mx == 0 || mx == mn) return out;
    const float delta = float(mx - mn);
    out.saturation = delta / float(mx);
    float h;
    if (r == mx)
        h = float(g - b) / delta;
    else if (g == mx)
        h = 2.0f + float(b - r) / delta;
    else
        h = 4.0f + float(r - g) / delta;
    // Only the red case can go negative: r 255, g 0, b 128 gives about -0.5, which becomes 5.5.
    if (h < 0.0f) h += 6.0f;
    out.hue = h;
    return out;
}

void HSVColor::ToRGB(Pixel32& out) const {
    out.a = uint8_t(alpha);
    if (value == 0.0f) {
        out.r = out.g = out.b = 0;
        return;
    }
    float h = std::isfinite(hue) ? std::fmod(hue, 6.0f) : 0.0f;
    if (h < 0.0f) h += 6.0f;
    // A tiny negative hue plus 6 can round to exactly 6, which would land in the last sextant and
    // turn red into magenta.
    if (h >= 6.0f) h = 0.0f;
    const int32_t sextant = int32_t(h);
    const float f = h - float(sextant);
    const float v = value;
    // p is the lowest channel, q falls and t rises across a sextant. Hue 1.5, saturation 1 and
    // value 200 give r 100, g 200, b 0.
    const float p = v * (1.0f - saturation);
    const float q = v * (1.0f - saturation * f);
    const float t = v * (1.0f - saturation * (1.0f - f));
    auto byte = [](float x) { return uint8_t(std::clamp(int32_t(x), 0, 255)); };
    float r, g, b;
    switch (sextant) {
        case 0: r = v, g = t, b = p; break;
        case 1: r = q, g = v, b = p; break;
        case 2: r = p, g = v, b = t; break;
        case 3: r = p, g = q, b = v; break;
        case 4: r = t, g = p, b = v; break;
        default: r = v, g = p, b = q; break;
    }
    out.r = byte(r);
    out.g = byte(g);
    out.b = byte(b);
}

namespace {
float Lerp(float a, float b, float t) { return a + (b - a) * t; }

// Moves one of two hues by a full turn so that they lie less than half a
// turn apart.
void ShorterWay(float& h1, float& h2, float half, float turn) {
    // Hues 350 and 10 on a 360 turn become 350 and 370, so the midpoint is 360 and not 180. Hues
    // exactly half a turn apart stay as they are.
    if (h2 - h1 > half)
        h1 += turn;
    else if (h1 - h2 > half)
        h2 += turn;
}
}  // namespace

void InterpolateColor(Pixel32& out, float t, const Pixel32& first, const Pixel32& second, int32_t space) {
    if (space == kInterpolateHLS) {
        HLSColor a, b;
        RGBToHLS(a, first);
        RGBToHLS(b, second);
        ShorterWay(a.hue, b.hue, 180.0f, 360.0f);
        HLSColor m;
        m.hue = Lerp(a.hue, b.hue, t);
        m.lightness = Lerp(a.lightness, b.lightness, t);
        m.saturation = Lerp(a.saturation, b.saturation, t);
        m.alpha = 255;
        m.ToRGB(out);
        return;
    }
    if (space == kInterpolateHSV) {
        // A grey end has hue 0, so its mix still sweeps through hues: grey to blue (hue 4) moves
        // the grey to 6 and passes 5 halfway.
        HSVColor a = RGBToHSV(first);
        HSVColor b = RGBToHSV(second);
        ShorterWay(a.hue, b.hue, 3.0f, 6.0f);
        HSVColor m;
        m.hue = Lerp(a.hue, b.hue, t);
        if (m.hue >= 6.0f) m.hue -= 6.0f;
        m.saturation = Lerp(a.saturation, b.saturation, t);
        m.value = Lerp(a.value, b.value, t);
        m.alpha = 255;
        m.ToRGB(out);
        return;
    }
    auto mix = [t](uint8_t x, uint8_t y) {
        // Adding 0.5 before the floor rounds to nearest: 10 and 13 at t 0.5 give 12.
        const float v = std::floor(float(x) + (float(y) - float(x)) * t + 0.5f);
        // A t outside 0..1 (or not a number) stays within the byte range.
        if (!(v >= 0.0f)) return uint8_t(0);
        return uint8_t(std::min(v, 255.0f));
    };
    // Each channel is read before the same channel is written, so out may be first or second
    // itself.
    out.b = mix(first.b, second.b);
    out.g = mix(first.g, second.g);
    out.r = mix(first.r, second.r);
    out.a = mix(first.a, second.a);
}

int32_t FloorToInt(float x) {
    const int32_t i = int32_t(x);
    // The cast truncates towards zero, so only negative fractions need the step down: -2.5 becomes
    // -2, then -3, while -3.0 returns here. x must fit in 32 bits.
    if (x >= 0.0f || float(i) == x) return i;
    return i - 1;
}

KIV_END_DEPTH
