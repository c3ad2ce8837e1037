/*
 * Integer arithmetic that blends source taps and lays the result over a destination pixel, with no
 * state between calls. For unequal alphas CombineSameAlpha ends in WriteWithCoverage, going
 * through CombineTwoTaps first when neither tap is clear. CombineFourTaps stands apart: it
 * overwrites its target with an opaque pixel.
 */
#include "imaging/process/ResampleFilterPixels.h"

KIV_BEGIN_DEPTH

void WriteWithCoverage(const Pixel& pixel, int32_t coverage, Pixel& out) {
    if (coverage >= kWhite) {
        out = pixel;
        out.a = Channel(kWhite);
        return;
    }
    auto mix = [&](int32_t p, int32_t o) { return Channel(o + ((coverage * (p - o)) >> kProductShift)); };
    out.b = mix(pixel.b, out.b);
    out.g = mix(pixel.g, out.g);
    out.r = mix(pixel.r, out.r);
}

void CombineTwoTaps(Pixel& out, const Pixel& p, const Pixel& q, uint32_t w1, uint32_t w2) {
    const uint64_t a = w1 >> 8, b = w2 >> 8;
    if (a + b == 0) {
        if constexpr (kIs16Bit) out = Pixel{};
        return;
    }
    if constexpr (kIs16Bit) {
        auto combine = [&](uint64_t x, uint64_t y) { return Channel((a * x + b * y) / (a + b)); };
        out.b = combine(p.b, q.b);
        out.g = combine(p.g, q.g);
        out.r = combine(p.r, q.r);
    } else {
        // The reciprocal is rounded down, so a colour can come out one lower than the exact
        // quotient: two taps of 200 with a = b = 100 give (40000 x 41943) >> 23 = 199.
        const uint64_t reciprocal = 0x800000u / (a + b);
        auto combine = [&](uint64_t x, uint64_t y) { return Channel(((a * x + b * y) * reciprocal) >> 23); };
        out.b = combine(p.b, q.b);
        out.g = combine(p.g, q.g);
        out.r = combine(p.r, q.r);
    }
}

void CombineFourTaps(const Pixel& p1, const Pixel& p2, const Pixel& p3, const Pixel& p4, const int32_t weights[4],
                     Pixel& out) {
    auto combine = [&](int32_t a, int32_t b, int32_t c, int32_t d) {
        return Channel((weights[0] * a + weights[1] * b + weights[2] * c + weights[3] * d) >> 8);
    };
    out.b = combine(p1.b, p2.b, p3.b, p4.b);
    out.g = combine(p1.g, p2.g, p3.g, p4.g);
    out.r = combine(p1.r, p2.r, p3.r, p4.r);
    out.a = Channel(kWhite);
}

void CombineSameAlpha(const Pixel& p, const Pixel& q, int32_t w1, int32_t w2, Pixel& out) {
    const int32_t ap = p.a, aq = q.a;
    if (ap == aq) {
        if (ap == 0) return;
        if (p.b == q.b && p.g == q.g && p.r == q.r) {
            WriteWithCoverage(p, ap, out);
            return;
        }
        // w2 plays no part here: with w1 = 64, x = 200 and y = 100 the mix is 100 + (6400 >> 8) =
        // 125.
        auto lerp = [&](int32_t x, int32_t y) { return y + ((w1 * (x - y)) >> 8); };
        const int32_t l[3] = {lerp(p.b, q.b), lerp(p.g, q.g), lerp(p.r, q.r)};
        if (ap >= kWhite) {
            out = Pixel{Channel(l[0]), Channel(l[1]), Channel(l[2]), Channel(kWhite)};
            return;
        }
        auto mix = [&](int32_t v, int32_t o) { return Channel(o + ((ap * (v - o)) >> kProductShift)); };
        out.b = mix(l[0], out.b);
        out.g = mix(l[1], out.g);
        out.r = mix(l[2], out.r);
        return;
    }
    // A clear tap lends no colour, so the other one is written alone with its alpha cut to its
    // share of the weight.
    if (aq == 0) {
        WriteWithCoverage(p, (ap * w1) >> 8, out);
        return;
    }
    if (ap == 0) {
        WriteWithCoverage(q, (aq * w2) >> 8, out);
        return;
    }
    // Starts from out because the 8-bit CombineTwoTaps leaves its target alone when both weights
    // are below 256; the write below then changes nothing.
    Pixel colour = out;
    CombineTwoTaps(colour, p, q, uint32_t(ap * w1), uint32_t(aq * w2));
    // The alphas mix by w1 alone: 200 and 100 with w1 = 128 give 100 + 50 = 150.
    WriteWithCoverage(colour, aq + (((ap - aq) * w1) >> 8), out);
}

KIV_END_DEPTH
