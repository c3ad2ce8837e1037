/*
 * Resizes a picture by blending whole columns with weights out of 256. The constructor picks one
 * of three modes from the two sizes and fills the tables with each output column's first source
 * column and up to four weights. Render then hands the rows out in bands, and RenderRect sends
 * each row to the routine for the mode. The rows only read the tables, so the constructor must
 * have finished them first.
 */
#include "imaging/AspectResample.h"

#include "XPlatform/Classes/XGWorld.h"
#include "BackEnd/HostServices/Host.h"

KIV_BEGIN_DEPTH

namespace {
constexpr Channel kOpaque = Channel(kWhite);

// The second weight is implied as 256 - w0: with w0 = 64, 200 and 100 blend to 100 + 25 = 125.
inline Channel Lerp2(int32_t p0, int32_t p1, int32_t w0) { return Channel(p1 + ((w0 * (p0 - p1)) >> 8)); }
}  // namespace

int32_t AspectResample::ChooseMode(int32_t sw, int32_t sh, int32_t dw, int32_t dh) {
    // Below a ratio of 3 an output column touches at most four source columns, which is all the
    // tables can hold.
    if (sh == dh && sw < 3 * dw) return kAspectHorizontal;
    if (sh == 2 * dh) {
        // Tested before the wider case below, which would also accept an exact halving: 1920 x
        // 1080 to 960 x 540 stops here, 1440 x 1080 to 960 x 540 goes on.
        if (sw == 2 * dw) return kAspectHalve2x2;
        if (sw < 3 * dw) return kAspectHalveVertical;
    }
    return kAspectNotApplicable;
}

AspectResample::AspectResample(Host* host, const XGWorld& source, XGWorld& destination, bool opaque)
    : HostDependent(host),
      SimpleMPRenderer(destination.GetWidth(), destination.GetHeight(), host, false, nullptr, &destination),
      fSource(source),
      fDestination(destination),
      fOpaque(opaque) {
    const int32_t sw = source.GetWidth();
    const int32_t sh = source.GetHeight();
    fWidth = destination.GetWidth();
    fLastColumn = sw - 1;
    fMode = (source.HasPixels() && destination.HasPixels() && fWidth > 0) ? ChooseMode(sw, sh, fWidth, destination.GetHeight())
                                                                          : kAspectNotApplicable;
    fActive = fMode != kAspectNotApplicable;
    if (!fActive) return;
    fUpsampling = fWidth >= sw;
    // The most source columns one output column can touch: two when the width does not shrink,
    // three below a ratio of 2, otherwise four.
    fTapKind = fUpsampling ? 2 : fWidth > sw / 2 ? 3 : 4;
    fDraft = host && host->GetQuality() == 1;
    const size_t n = size_t(fWidth);
    fFirst.assign(n, 0);
    fW0.assign(n, 0);
    fW1.assign(n, 0);
    fW2.assign(n, 0);
    fW3.assign(n, 0);
    for (int32_t i = 0; i < fWidth; ++i) {
        // Output column i covers the source from s to e.
        const float s = float(i) * float(sw) / float(fWidth);
        const float e = float(i + 1) * float(sw) / float(fWidth);
        const int32_t first = int32_t(s);
        // The small step back keeps a span that ends on a column's edge from counting the next
        // column. From 6 to 4 columns, i = 1 covers 1.5 to 3.0 and must end in column 2, not 3.
        const int32_t last = int32_t(double(e) - 0.00001);
        fFirst[size_t(i)] = first;
        if (last <= first) {
            fW0[size_t(i)] = 256;
            continue;
        }
        // The covered part of the first column as a share of the span: from 5 to 2 columns, i = 0
        // gets the weights 102, 102 and 52.
        const int32_t w0 = int32_t((float(first + 1) - s) * 256.0f / (e - s));
        fW0[size_t(i)] = w0;
        const int32_t taps = last - first + 1;
        if (taps == 2) {
            fW1[size_t(i)] = 256 - w0;
        } else {
            const int32_t w1 = int32_t(256.0f / (e - s));
            fW1[size_t(i)] = w1;
            if (taps == 3) {
                // The last tap takes the remainder, so the weights add up to 256 and rounding does
                // not darken a flat colour.
                fW2[size_t(i)] = 256 - w0 - w1;
            } else {
                // The limit keeps the fourth weight from going below zero.
                const int32_t w2 = std::min(w1, 256 - w0 - w1);
                fW2[size_t(i)] = w2;
                fW3[size_t(i)] = 256 - w0 - w1 - w2;
            }
        }
    }
}

AspectResample::~AspectResample() = default;

void AspectResample::Render() {
    if (!fActive) return;
    SimpleRenderProcess process(HostDependent::GetHost(), this, false, false, 2, false);
    process.Run(0, kRenderRects);
}

void AspectResample::RenderRect(const BandRect& rect, int32_t, SimpleRenderLineSequence*) {
    for (int32_t row = rect.top; row < rect.bottom; ++row) {
        switch (fMode) {
            case kAspectHorizontal: RenderRowHorizontal(row); break;
            case kAspectHalve2x2: RenderRowHalve2x2(row); break;
            case kAspectHalveVertical: RenderRowHalveVertical(row); break;
            default: break;
        }
    }
}

void AspectResample::RenderRowHorizontal(int32_t row) {
    const Pixel* s = fSource.GetRow(row).row;
    Pixel* out = fDestination.GetRow(row).row;
    // Neighbours are fetched even where their weight is zero, so columns past the right edge are
    // held at the last one.
    auto at = [&](int32_t c) { return s[std::min(c, fLastColumn)]; };
    for (int32_t i = 0; i < fWidth; ++i) {
        const size_t k = size_t(i);
        const int32_t f = fFirst[k];
        if (fDraft) {
            out[i] = s[f];
            continue;
        }
        if (fTapKind == 2 && i == fWidth - 1) {
            out[i] = s[fLastColumn];
            continue;
        }
        const int32_t w0 = fW0[k], w1 = fW1[k], w2 = fW2[k], w3 = fW3[k];
        const Pixel p0 = at(f), p1 = at(f + 1);
        Pixel r;
        if (fTapKind == 2 && w0 > 255) {
            r = p0;
        } else if ((fTapKind == 3 && w2 != 0) || (fTapKind == 4 && (w2 != 0 || w3 != 0 || fOpaque))) {
            const Pixel p2 = at(f + 2), p3 = at(f + 3);
            const bool four = fTapKind == 4 && w3 != 0;
            auto sum = [&](int32_t a, int32_t b, int32_t c, int32_t d) {
                return Channel((w0 * a + w1 * b + w2 * c + (four ? w3 * d : 0)) >> 8);
            };
            r.b = sum(p0.b, p1.b, p2.b, p3.b);
            r.g = sum(p0.g, p1.g, p2.g, p3.g);
            r.r = sum(p0.r, p1.r, p2.r, p3.r);
            r.a = sum(p0.a, p1.a, p2.a, p3.a);
        } else {
            // With only two taps w1 equals 256 - w0, so w0 is enough.
            r.b = Lerp2(p0.b, p1.b, w0);
            r.g = Lerp2(p0.g, p1.g, w0);
            r.r = Lerp2(p0.r, p1.r, w0);
            r.a = Lerp2(p0.a, p1.a, w0);
        }
        if (fOpaque) r.a = kOpaque;
        out[i] = r;
    }
}

void AspectResample::RenderRowHalve2x2(int32_t row) {
    // Both rows exist because ChooseMode accepts this mode only when the source is exactly twice
    // as high.
    const Pixel* t = fSource.GetRow(2 * row).row;
    const Pixel* b = fSource.GetRow(2 * row + 1).row;
    Pixel* out = fDestination.GetRow(row).row;
    for (int32_t i = 0; i < fWidth; ++i) {
        const int32_t c = 2 * i;
        if (fDraft) {
            out[i] = t[c];
            continue;
        }
        Pixel r;
        r.b = Channel((t[c].b + t[c + 1].b + b[c].b + b[c + 1].b) >> 2);
        r.g = Channel((t[c].g + t[c + 1].g + b[c].g + b[c + 1].g) >> 2);
        r.r = Channel((t[c].r + t[c + 1].r + b[c].r + b[c + 1].r) >> 2);
        r.a = fOpaque ? kOpaque : Channel((t[c].a + t[c + 1].a + b[c].a + b[c + 1].a) >> 2);
        out[i] = r;
    }
}

void AspectResample::RenderRowHalveVertical(int32_t row) {
    const Pixel* t = fSource.GetRow(2 * row).row;
    const Pixel* b = fSource.GetRow(2 * row + 1).row;
    Pixel* out = fDestination.GetRow(row).row;
    for (int32_t i = 0; i < fWidth; ++i) {
        const size_t k = size_t(i);
        const int32_t f = fFirst[k];
        if (fDraft) {
            out[i] = t[f];
            continue;
        }
        // Adds one channel of a column over the two rows, giving up to twice the channel range;
        // the shifts below take that back.
        auto pair = [&](int32_t c, int ch) {
            c = std::min(c, fLastColumn);
            const Pixel& x = t[c];
            const Pixel& y = b[c];
            switch (ch) {
                case 0: return int32_t(x.b) + y.b;
                case 1: return int32_t(x.g) + y.g;
                case 2: return int32_t(x.r) + y.r;
                default: return int32_t(x.a) + y.a;
            }
        };
        const int32_t w0 = fW0[k], w1 = fW1[k], w2 = fW2[k], w3 = fW3[k];
        Channel c[4];
        for (int ch = 0; ch < 4; ++ch) {
            int32_t v;
            if (fTapKind == 2) {
                // The shift by 9 removes 8 bits of weight and 1 bit for the two rows: w0 = 64 with
                // sums 200 and 100 gives 32000 >> 9 = 62.
                v = w0 >= 256 ? pair(f, ch) >> 1 : (w0 * pair(f, ch) + (256 - w0) * pair(f + 1, ch)) >> 9;
            } else if (fTapKind == 3) {
                v = w2 != 0 ? (w0 * pair(f, ch) + w1 * pair(f + 1, ch) + w2 * pair(f + 2, ch)) >> 9
                            : (w0 * pair(f, ch) + (256 - w0) * pair(f + 1, ch)) >> 9;
            } else {
                v = (w0 * pair(f, ch) + w1 * pair(f + 1, ch) + w2 * pair(f + 2, ch) +
                     (w3 != 0 ? w3 * pair(f + 3, ch) : 0)) >> 9;
            }
            c[ch] = Channel(v);
        }
        out[i] = Pixel{c[0], c[1], c[2], fOpaque ? kOpaque : c[3]};
    }
}

KIV_END_DEPTH
