/*
 * Writes soft edges into a world's alpha and grows or shrinks existing alpha. SoftenEdges turns
 * edge widths into pixels, draws a lone pair of opposite edges as plain ramps of columns or rows,
 * and otherwise draws rings from an inner rectangle outward. These go through the row and column
 * setters, which clip to the world and either replace the alpha or scale it. RampAlpha works
 * separately, moving each alpha towards its neighbours in repeated passes across and then down.
 */
#include "imaging/dve/AlphaEdges.h"

#include <algorithm>
#include <cmath>

#include "XPlatform/Classes/XGWorld.h"
#include "BackEnd/HostServices/Host.h"

KIV_BEGIN_DEPTH

namespace {

// Scaling treats 256 as one: a v of 128 turns an alpha of 200 into 100. Replacing converts v from
// 0..255 to the channel's own range.
inline void Apply(Pixel& p, bool multiply, int32_t v) {
    if (multiply)
        p.a = Channel((v * int32_t(p.a)) >> 8);
    else
        p.a = FromChannel8(uint8_t(v));
}

// For v in 0..255 the inversion is 255 - v, so 64 becomes 191.
inline int32_t Value(bool invert, int32_t v) { return invert ? (~v & 0xFF) : (v & 0xFF); }

// A world without pixels counts as size 0, so the range checks of the setters reject every row and
// column.
int32_t Width(const XGWorld& w) { return w.HasPixels() ? w.GetWidth() : 0; }
int32_t Height(const XGWorld& w) { return w.HasPixels() ? w.GetHeight() : 0; }

}  // namespace

void SetRowAlpha(XGWorld& world, bool multiply, bool invert, int32_t row, int32_t from, int32_t to, int32_t v) {
    from = std::max(from, 0);
    to = std::min(to, Width(world));
    if (from >= to || row < 0 || row >= Height(world)) return;
    v = Value(invert, v);
    Pixel* p = world.GetRow(row).row;
    for (int32_t x = from; x < to; ++x) Apply(p[x], multiply, v);
}

void SetColumnAlpha(XGWorld& world, bool multiply, bool invert, int32_t column, int32_t fromRow, int32_t toRow,
                    int32_t v) {
    fromRow = std::max(fromRow, 0);
    toRow = std::min(toRow, Height(world));
    if (fromRow >= toRow || column < 0 || column >= Width(world)) return;
    v = Value(invert, v);
    for (int32_t y = fromRow; y < toRow; ++y) {
        Pixel& p = world.GetRow(y).row[column];
        // Scaling zero gives zero, so transparent pixels need no write.
        if (multiply && p.a == 0) continue;
        Apply(p, multiply, v);
    }
}

// Draws the outline of ring, one pixel wide. ring.right and ring.bottom are themselves drawn,
// while outer's right and bottom lie just outside, hence the + 1 in the limits. A side that has
// moved past outer is left out.
void SetFrameAlpha(XGWorld& world, bool multiply, bool invert, const Rect& outer, const Rect& ring, int32_t v) {
    const int32_t w = Width(world), h = Height(world);
    const int32_t from = std::clamp<int32_t>(std::max(outer.left, ring.left), 0, w);
    const int32_t to = std::clamp<int32_t>(std::min<int32_t>(ring.right + 1, outer.right), 0, w);
    const int32_t fromRow = std::clamp<int32_t>(std::max(outer.top, ring.top), 0, h);
    const int32_t toRow = std::clamp<int32_t>(std::min<int32_t>(ring.bottom + 1, outer.bottom), 0, h);
    if (ring.top >= outer.top && ring.top >= 0 && ring.top < h)
        SetRowAlpha(world, multiply, invert, ring.top, from, to, v);
    // A ring collapsed to a single row draws it once; in multiply mode a second pass would scale
    // it again. The columns below follow the same rule.
    if (ring.bottom < outer.bottom && ring.bottom >= 0 && ring.bottom != ring.top)
        SetRowAlpha(world, multiply, invert, ring.bottom, from, to, v);
    if (ring.left >= outer.left) SetColumnAlpha(world, multiply, invert, ring.left, fromRow, toRow, v);
    if (ring.right < outer.right && ring.right != ring.left)
        SetColumnAlpha(world, multiply, invert, ring.right, fromRow, toRow, v);
}

// Walks one eighth of a circle of radius n with integer steps and mirrors it into all four
// corners. A radius of 3 gives (0, 3), (1, 3) and (2, 2). A point with x equal to y mirrors onto
// itself and so appears twice in its corner.
std::vector<RowColumn> RoundCornerPoints(int32_t n, const Rect& rect, bool halfRows) {
    std::vector<std::pair<int32_t, int32_t>> octant;  // (x, y)
    int32_t x = 0, y = n, d = 3 - 2 * n;
    while (x < y) {
        octant.emplace_back(x, y);
        if (d < 0) {
            d += 4 * x + 6;
        } else {
            d += 4 * (x - y) + 10;
            --y;
        }
        ++x;
    }
    if (x == y) octant.emplace_back(x, y);
    // Corners (row, column) moved inward, and the directions away from them.
    const int32_t cornerRow[4] = {rect.bottom - 1, rect.top + 1, rect.top + 1, rect.bottom - 1};
    const int32_t cornerColumn[4] = {rect.right - 1, rect.right - 1, rect.left + 1, rect.left + 1};
    const int32_t rowSign[4] = {1, -1, -1, 1};
    const int32_t columnSign[4] = {1, 1, -1, -1};
    std::vector<RowColumn> points;
    points.reserve(octant.size() * 8);
    for (int32_t q = 0; q < 4; ++q) {
        for (int32_t mirror = 0; mirror < 2; ++mirror) {
            for (const auto& [ox, oy] : octant) {
                int32_t dy = (mirror ? ox : oy) * rowSign[q];
                const int32_t dx = (mirror ? oy : ox) * columnSign[q];
                // A field has half the rows of a frame, so vertical offsets are halved to keep the
                // arc's proportions.
                if (halfRows) dy /= 2;
                points.push_back(RowColumn{cornerRow[q] + dy, cornerColumn[q] + dx});
            }
        }
    }
    return points;
}

void SetRoundFrameAlpha(XGWorld& world, Host* host, bool multiply, bool invert, const Rect& outer, const Rect& ring,
                        int32_t v, int32_t radius, const Rect& rect) {
    if (radius > 0) {
        const bool fields = host && host->IsRenderingFields();
        auto inside = [&](int32_t r, int32_t c) {
            return r >= outer.top && r < outer.bottom && c >= outer.left && c < outer.right;
        };
        // Each point inside outer is widened by a column on either side, and those neighbours are
        // tested too. The plain frame comes afterwards, so in replace mode its values win where
        // both touch a pixel.
        for (const RowColumn& p : RoundCornerPoints(radius, rect, fields)) {
            if (!inside(p.row, p.column)) continue;
            for (int32_t dc = -1; dc <= 1; ++dc)
                if (inside(p.row, p.column + dc))
                    SetRowAlpha(world, multiply, invert, p.row, p.column + dc, p.column + dc + 1, v);
        }
    }
    SetFrameAlpha(world, multiply, invert, outer, ring, v);
}

void SoftenEdges(XGWorld& world, Host* host, const Rect& rect, int32_t shape, bool multiply, bool invert, float L,
                 float T, float R, float B) {
    if (!world.HasPixels()) return;
    const auto h = float(world.GetHeight());
    const bool fields = host && host->IsRenderingFields();
    // L, T, R and B are fractions of the image height. A field has half the lines, so horizontal
    // widths use twice its height: with 240 field lines and square pixels, 0.1 gives 48 columns
    // but 24 rows.
    const float H = fields ? 2.0f * h : h;
    const float aspect = host ? host->GetPixelAspect() : 1.0f;
    const auto rw = float(rect.Width()), rh = float(rect.Height());
    float wl = std::min(L * H / aspect, rw), wr = std::min(R * H / aspect, rw);
    float wt = std::min(T * h, rh), wb = std::min(B * h, rh);
    auto up = [](float v) { return v > 0.0f ? int32_t(std::ceil(v)) : int32_t(v); };
    // Edges that would overlap are cut back to a common middle. In a rectangle from 0 to 100,
    // widths of 80 and 60 give midX = (80 + 100 - 60) / 2 = 60, leaving 60 on the left and 40 on
    // the right.
    const int32_t midX = (rect.left + up(wl) + rect.right - up(wr)) / 2;
    wl = std::min(wl, float(midX - rect.left));
    wr = std::min(wr, float(rect.right - midX));
    const int32_t midY = (rect.top + up(wt) + rect.bottom - up(wb)) / 2;
    wt = std::min(wt, float(midY - rect.top));
    wb = std::min(wb, float(rect.bottom - midY));
    const Rect inner = MakeRect(int16_t(rect.top + up(wt)), int16_t(rect.left + up(wl)),
                                int16_t(rect.bottom - up(wb)), int16_t(rect.right - up(wr)));
    // Replacing needs the mask before the ramps, whose values go on top of it; scaling works on
    // the alpha already there.
    if (!multiply) world.MaskAlphaToRect(inner, false, invert);

    // With no top or bottom edge there are no corners, so plain columns are enough. A width of 4
    // gives 0, 63, 127 and 191 from the outside in. Setting wl to zero afterwards keeps the ring
    // stage from drawing it again.
    if (wl > 0.0f && wt <= 0.0f && wb <= 0.0f) {
        for (int32_t i = up(wl) - 1; i >= 0; --i)
            SetColumnAlpha(world, multiply, invert, rect.left + i, rect.top, rect.bottom,
                           int32_t(std::min(wl, float(i)) * 255.0f / wl));
        wl = 0.0f;
    }
    if (wr > 0.0f && wt <= 0.0f && wb <= 0.0f) {
        const int32_t c = up(wr);
        // Counts from the right edge starting at 1, so a width of 4 gives 63 in the outermost
        // column and 255 in the innermost.
        for (int32_t n = c; n >= 1; --n)
            SetColumnAlpha(world, multiply, invert, rect.right - n, rect.top, rect.bottom, n * 255 / c);
        wr = 0.0f;
    }
    if (wl <= 0.0f && wr <= 0.0f) {
        if (wt > 0.0f) {
            const int32_t c = up(wt);
            for (int32_t n = c - 1; n >= 0; --n)
                SetRowAlpha(world, multiply, invert, rect.top + n, rect.left, rect.right, n * 255 / c);
            wt = 0.0f;
        }
        if (wb > 0.0f) {
            const int32_t c = up(wb);
            for (int32_t n = c; n >= 1; --n)
                SetRowAlpha(world, multiply, invert, rect.bottom - n, rect.left, rect.right, n * 255 / c);
            wb = 0.0f;
        }
    }
    // Widths are left over here only when a vertical and a horizontal edge meet. The widest sets
    // the ramp for all sides; a width of 4 gives rings of 255, 191, 127, 63 and 0.
    const float W = std::max({wl, wr, wt, wb});
    if (W <= 0.0f) return;
    // Corners: rings from the inner rectangle outward.
    Rect ring = inner;
    for (int32_t i = up(W), step = 0; i >= 0; --i, ++step) {
        const auto v = int32_t(std::min(W, float(i)) * 255.0f / W);
        if (shape == 0)
            SetFrameAlpha(world, multiply, invert, rect, ring, v);
        else
            SetRoundFrameAlpha(world, host, multiply, invert, rect, ring, v, i, rect);
        ring.left = int16_t(ring.left - 1);
        ring.right = int16_t(ring.right + 1);
        // In a field, top and bottom move out on every second ring, because one field row stands
        // for two frame rows.
        if (!fields || step % 2 == 1) {
            ring.top = int16_t(ring.top - 1);
            ring.bottom = int16_t(ring.bottom + 1);
        }
    }
}

namespace {

// A weight of 256 moves d all the way to n, and 128 moves it half way. Growing only raises and
// shrinking only lowers, so full weight gives the larger or smaller of the two.
inline void Toward(Channel& d, Channel n, int32_t weight, bool grow) {
    if (grow && d < n) d = Channel(d + ((weight * (int32_t(n) - int32_t(d))) >> 8));
    if (!grow && d > n) d = Channel(d - ((weight * (int32_t(d) - int32_t(n))) >> 8));
}

Rect Clip(const XGWorld& world, const Rect& rect) {
    return MakeRect(int16_t(std::max<int32_t>(rect.top, 0)), int16_t(std::max<int32_t>(rect.left, 0)),
                    int16_t(std::min<int32_t>(rect.bottom, Height(world))),
                    int16_t(std::min<int32_t>(rect.right, Width(world))));
}

}  // namespace

void RampAlphaAcross(XGWorld& world, Host* host, int32_t weight, bool grow, const Rect& rect) {
    const Rect r = Clip(world, rect);
    for (int32_t y = r.top; y < r.bottom; ++y) {
        if (host && (y - r.top) % 32 == 0) host->ReportProgress(0, 0, false);  // keeps the host responsive
        Pixel* p = world.GetRow(y).row;
        // Each pass reads the neighbour it has not yet changed; the other direction would smear
        // one value along the whole row. Growing 0 0 255 0 0 at full weight gives 0 255 255 0 0
        // here and 0 255 255 255 0 after the second pass, one column on each side.
        for (int32_t x = r.left; x + 1 < r.right; ++x) Toward(p[x].a, p[x + 1].a, weight, grow);
        for (int32_t x = r.right - 1; x > r.left; --x) Toward(p[x].a, p[x - 1].a, weight, grow);
    }
}

void RampAlphaDown(XGWorld& world, Host* host, int32_t weight, bool grow, const Rect& rect) {
    const Rect r = Clip(world, rect);
    for (int32_t y = r.top; y + 1 < r.bottom; ++y) {
        if (host && (y - r.top) % 32 == 0) host->ReportProgress(0, 0, false);
        Pixel* p = world.GetRow(y).row;
        const Pixel* n = world.GetRow(y + 1).row;
        for (int32_t x = r.left; x < r.right; ++x) Toward(p[x].a, n[x].a, weight, grow);
    }
    // The upward pass reads the row above before changing it, so a call spreads alpha by one row
    // each way.
    for (int32_t y = r.bottom - 1; y > r.top; --y) {
        if (host && (r.bottom - 1 - y) % 32 == 0) host->ReportProgress(0, 0, false);
        Pixel* p = world.GetRow(y).row;
        const Pixel* n = world.GetRow(y - 1).row;
        for (int32_t x = r.left; x < r.right; ++x) Toward(p[x].a, n[x].a, weight, grow);
    }
}

// The sign chooses growing or shrinking and the size sets the distance: 0.01 gives 2.55, so two
// full passes and one of weight 140 run in each direction. An amount of 0 changes nothing.
void RampAlpha(XGWorld& world, Host* host, float amount, const Rect& rect) {
    const float x = std::fabs(amount * 255.0f);
    const auto n = int32_t(x);
    const auto f = int32_t((x - float(n)) * 256.0f);
    const bool grow = amount > 0.0f;
    for (int32_t i = 0; i < n; ++i) RampAlphaAcross(world, host, 256, grow, rect);
    if (f != 0) RampAlphaAcross(world, host, f, grow, rect);
    for (int32_t i = 0; i < n; ++i) RampAlphaDown(world, host, 256, grow, rect);
    if (f != 0) RampAlphaDown(world, host, f, grow, rect);
}

KIV_END_DEPTH
