/*
 * Reads single pixels of a source world at 24.8 fixed-point positions, row before column, by
 * bilinear or nearest sampling, and tells whether the pixels around a position are clear. The
 * constructor builds the row table these reads depend on; without it, or outside the source, they
 * give a clear result. Flattening over a background and turning float fractions into integer
 * weights need no source.
 */
#include "BackEnd/Sampling/FilterUtil.h"

#include "XPlatform/Classes/XGWorld.h"

KIV_BEGIN_DEPTH

FilterUtil::FilterUtil(const XGWorld* source, int32_t mode) : fMode(mode) {
    if (source && source->HasPixels()) {
        fWidth = source->GetWidth();
        fHeight = source->GetHeight();
    }
    // The size is already set, but the row table stays empty, which the samplers check before
    // reading.
    if (mode == kFilterSampleNone) return;
    fRows.resize(size_t(fHeight));
    // A world's rows lie one step apart (GetRow's own formula): stepped
    // from the top row, without asking the image for its layout once a row.
    if (fHeight > 0) {
        const PixelRowRef top = source->GetRow(0);
        for (int32_t r = 0; r < fHeight; ++r) fRows[size_t(r)] = top.Below(r);
    }
}

FilterUtil::~FilterUtil() = default;

void FilterUtil::SampleBilinear(int32_t y, int32_t x, Pixel& out) const {
    const int32_t fx = x & 0xFF;
    const int32_t fy = y & 0xFF;
    // The shift rounds down and the mask matches it: x = -64 gives column -1 with fraction 192, so
    // column 0 still weighs in.
    const int32_t m = x >> 8;
    const int32_t o = y >> 8;
    if (m + 1 < 0 || m >= fWidth || o + 1 < 0 || o >= fHeight || fRows.empty()) {
        out = Pixel{};
        return;
    }
    // The weights add to 256 despite the truncation: fx = 128 and fy = 64 give p = 32 and weights
    // 96, 96, 32, 32.
    const int32_t p = (fx * fy) >> 8;
    const int32_t w11 = p, w10 = fx - p, w01 = fy - p, w00 = 256 - fx - fy + p;
    const bool leftIn = m >= 0, rightIn = m + 1 < fWidth, topIn = o >= 0, bottomIn = o + 1 < fHeight;
    Pixel tl{}, tr{}, bl{}, br{};
    if (topIn && leftIn) tl = fRows[size_t(o)][m];
    if (topIn && rightIn) tr = fRows[size_t(o)][m + 1];
    if (bottomIn && leftIn) bl = fRows[size_t(o + 1)][m];
    if (bottomIn && rightIn) br = fRows[size_t(o + 1)][m + 1];
    if (!(leftIn && rightIn && topIn && bottomIn)) {
        // Outside taps take the colour of the inside tap beside them in the
        // same row, else in the same column, with alpha 0.
        auto lend = [](Pixel& to, const Pixel& from) {
            to = from;
            to.a = 0;
        };
        // Past a corner one tap is inside, and these steps spread its colour to the other three.
        if (!topIn) {
            lend(tl, leftIn ? bl : br);
            lend(tr, rightIn ? br : bl);
        }
        if (!bottomIn) {
            lend(bl, leftIn ? tl : tr);
            lend(br, rightIn ? tr : tl);
        }
        if (!leftIn) {
            lend(tl, topIn ? tr : br);
            lend(bl, bottomIn ? br : tr);
        }
        if (!rightIn) {
            lend(tr, topIn ? tl : bl);
            lend(br, bottomIn ? bl : tl);
        }
    }
    auto mix = [&](int32_t a, int32_t b, int32_t c, int32_t d) {
        // Channels mix without alpha weighting, hence the borrowed colours: half a pixel left of
        // an opaque edge, 8-bit alpha falls to 127 while the colour holds.
        return Channel((a * w00 + b * w10 + c * w01 + d * w11) >> 8);
    };
    out.b = mix(tl.b, tr.b, bl.b, br.b);
    out.g = mix(tl.g, tr.g, bl.g, br.g);
    out.r = mix(tl.r, tr.r, bl.r, br.r);
    out.a = mix(tl.a, tr.a, bl.a, br.a);
}

void FilterUtil::SampleNearest(int32_t y, int32_t x, Pixel& out) const {
    // Adding 128 rounds to the nearest row: y = 383 gives 1, y = 384 gives 2.
    const int32_t row = (y + 128) / 256;
    const int32_t column = (x + 128) / 256;
    if (row < 0 || row >= fHeight || column < 0 || column >= fWidth || fRows.empty()) {
        out = Pixel{};
        return;
    }
    out = fRows[size_t(row)][column];
}

Channel FilterUtil::SampleNearestAlpha(int32_t y, int32_t x) const {
    Pixel p;
    SampleNearest(y, x, p);
    return p.a;
}

void FilterUtil::FlattenOverBackground(const Pixel& pixel, Pixel& out) const {
    const int32_t a = pixel.a;
    // Alpha 0 gives the background exactly. Each channel is read before it is written, so out may
    // be the same pixel.
    auto flatten = [&](int32_t p, int32_t b) { return Channel(b + (((p - b) * a) >> kProductShift)); };
    out.b = flatten(pixel.b, fBackground.b);
    out.g = flatten(pixel.g, fBackground.g);
    out.r = flatten(pixel.r, fBackground.r);
    out.a = Channel(kWhite);
}

bool FilterUtil::IsClearAt(int32_t y, int32_t x) const {
    const int32_t Y = y / 256;
    const int32_t X = x / 256;
    if (Y >= fHeight || X >= fWidth || Y < -1 || X < -1 || fRows.empty()) return true;
    auto opaqueIn = [&](int32_t row) {
        const Pixel* r = fRows[size_t(row)];
        // Any alpha above 0 counts here, and X = -1 tests column 0 alone.
        return (X >= 0 && r[X].a != 0) || (X + 1 < fWidth && X + 1 >= 0 && r[X + 1].a != 0);
    };
    if (Y >= 0 && opaqueIn(Y)) return false;
    if (Y + 1 >= 0 && Y + 1 < fHeight && opaqueIn(Y + 1)) return false;
    return true;
}

void ComputeBilinearWeights(BilinearWeights& w, float fx, float fy) {
    const float fxy = fx * fy;
    w.w00 = int32_t((1.0f - fx - fy + fxy) * 256.0f + 0.5f);
    w.w10 = int32_t((fx - fxy) * 256.0f + 0.5f);
    w.w01 = int32_t((fy - fxy) * 256.0f + 0.5f);
    // The remainder forces the sum to 256 but can be negative: fx = fy = 0.002 rounds to 255, 1, 1
    // and leaves -1, which the loop takes back from w10.
    w.w11 = 256 - w.w00 - w.w10 - w.w01;
    while (w.w11 < 0) {
        if (w.w10 > 0)
            --w.w10;
        else if (w.w01 > 0)
            --w.w01;
        else if (w.w00 > 0)
            --w.w00;
        else
            break;
        ++w.w11;
    }
    w.left = w.w00 + w.w01;
    w.right = w.w10 + w.w11;
    w.top = w.w00 + w.w10;
    w.bottom = w.w01 + w.w11;
}

KIV_END_DEPTH
