/*
 * Paints the stored spectrum, sampler boxes and response meters over an image, taking the results
 * from the state and the layout from the parameter reader. Box fractions are turned into pixels
 * with heights counted upwards from the bottom; the canvas helpers convert those heights to rows
 * and clip them before each pixel is composited. Order matters because later layers blend over
 * earlier ones: optional black backing, bars, boxes, meters, then the frame. An empty spectrum or
 * image leaves the output untouched.
 */
#include "helpers/AudioReactorGraph.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "XPlatform/Classes/PixelOps.h"
#include "XPlatform/Classes/XGWorld.h"
#include "helpers/AudioReactorEval.h"
#include "shell/Globals.h"

KIV_BEGIN_DEPTH

using namespace reactorids;

// The position is in slots, not a 0..1 fraction. With m = 32 the stops lie 4 apart, so x = 6 falls
// halfway between stops 1 and 2. Positions past m take the last stop; m = 0 or a position at or
// below 0 takes the first.
void SpectrumColourAt(float x, int32_t m, float rgb[3]) {
    // Stops at j * m / 8 for j = 0..8, interpolated linearly between them.
    const float step = float(m) / 8.0f;
    const auto at = [](int j, float* out) {
        out[0] = kSpectrumColors[j].red;
        out[1] = kSpectrumColors[j].green;
        out[2] = kSpectrumColors[j].blue;
    };
    if (!(step > 1e-9f) || x <= 0) return at(0, rgb);
    for (int j = 1; j <= 8; ++j) {
        const float p1 = float(j) * step;
        if (x == p1) return at(j, rgb);
        if (x < p1) {
            const float p0 = float(j - 1) * step;
            const float t = (x - p0) / (p1 - p0);
            float c0[3], c1[3];
            at(j - 1, c0);
            at(j, c1);
            for (int i = 0; i < 3; ++i) rgb[i] = (1 - t) * c0[i] + t * c1[i];
            return;
        }
    }
    at(8, rgb);
}

namespace {

struct GraphCanvas {
    XGWorld& world;
    int32_t w, h;

    // Only alpha is clamped. The colour values are cut to 8 bits, so 256 would wrap to 0 and
    // callers must stay within 0..255.
    Pixel Colour(int32_t r, int32_t g, int32_t b, int32_t a) const {
        return Pixel{FromChannel8(uint8_t(b)), FromChannel8(uint8_t(g)), FromChannel8(uint8_t(r)),
                     FromChannel8(uint8_t(std::clamp(a, 0, 255)))};
    }
    // Has no bounds check, so callers must clip column and row first.
    void Put(int32_t x, int32_t row, const Pixel& c) {
        Pixel* p = world.GetRow(row).row + x;
        CompositeOverFast(*p, c);
    }
    // Rows between the bottom-up heights y0 and y1, columns x0..x1 (exclusive).
    void FillBottomUpRect(const Pixel& c, int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
        // Either corner order works. With h = 100, heights 10 and 30 give rows 69 to 88; equal
        // heights paint nothing.
        const int32_t left = std::max(std::min(x0, x1), 0), right = std::min(std::max(x0, x1), w - 1);
        const int32_t top = std::max(h - 1 - std::max(y0, y1), 0), bottom = std::min(h - 1 - std::min(y0, y1), h - 1);
        for (int32_t row = top; row < bottom; ++row)
            for (int32_t x = left; x < right; ++x) Put(x, row, c);
    }
    void DrawBottomUpColumn(const Pixel& c, int32_t x, int32_t y0, int32_t y1) {
        if (x < 0 || x >= w) return;
        const int32_t top = std::max(h - 1 - std::max(y0, y1), 0), bottom = std::min(h - 1 - std::min(y0, y1), h - 1);
        for (int32_t row = top; row < bottom; ++row) Put(x, row, c);
    }
    // A row of the frame or of a sampler box; like the fills it stays off
    // the image's last row.
    void DrawRow(const Pixel& c, int32_t row, int32_t xa, int32_t xb) {
        if (row < 0 || row >= h - 1) return;
        const int32_t left = std::max(std::min(xa, xb), 0), right = std::min(std::max(xa, xb), w - 1);
        for (int32_t x = left; x < right; ++x) Put(x, row, c);
    }
};

}  // namespace

void DrawAudioReactorGraph(XGWorld& world, const SupportsAudioReactor& state,
                           const std::function<float(int32_t)>& value, bool hasGraphCorners) {
    // Lives until the return, so it spans every read of state below.
    ReactorLock lock;
    // Truncates, so 50 percent gives 127; a negative opacity is raised to 0 later, in Colour.
    int32_t alpha = int32_t(std::min(value(kGraphOpacity) * 0.01f * 255.0f, 255.0f));
    const int32_t m = int32_t(state.graphSpectrum.size());
    if (m == 0) return;
    const int32_t W = world.GetWidth(), H = world.GetHeight();
    if (W <= 0 || H <= 0) return;
    GraphCanvas canvas{world, W, H};

    ReactorGraphBox box;
    float margin = 0.0495f;
    if (hasGraphCorners) {
        box.x1 = value(kGraphLeft), box.y1 = value(kGraphTop), box.x2 = value(kGraphRight), box.y2 = value(kGraphBottom);
        margin = box.Margin();
    } else {
        box.x1 = box.y1 = 0.005f;
        box.x2 = box.y2 = 0.995f;
    }
    box.mode = 0;
    bool active[kReactorTargets];
    int32_t n = 0;
    // A response below zero, beyond a tiny rounding tolerance, marks a target without a meter. The
    // sum counts the others, which share the margin.
    for (int k = 0; k < kReactorTargets; ++k) n += (active[k] = state.responses[k] >= -1e-9f);
    // Corners may come in either order, and the floor of 0.01 keeps a collapsed box from losing
    // its span. Parameter y runs downwards, so 1 - y makes it a height: y of 0.2 and 0.7 gives a
    // bottom of 0.3.
    const float hSpan = std::max(std::fabs(box.y1 - box.y2), 0.01f);
    const float wSpan = std::max(std::fabs(box.x1 - box.x2), 0.01f);
    const float left = std::min(box.x1, box.x2), bottom = std::min(1 - box.y1, 1 - box.y2);
    const int32_t plot = int32_t((wSpan - margin) * float(W));
    const float leftPx = left * float(W), bottomPx = bottom * float(H), heightPx = hSpan * float(H);
    const float topPx = (bottom + hSpan) * float(H);
    const float plotRightPx = (left + wSpan - margin) * float(W);
    const float boxRightPx = plotRightPx + margin * float(W);

    if (std::lround(value(kShowGraph)) == 3) {
        // The backing covers the plot but not the meter margin.
        canvas.FillBottomUpRect(canvas.Colour(0, 0, 0, 255), int32_t(leftPx), int32_t(plotRightPx), int32_t(bottomPx),
                                int32_t(topPx));
        alpha = 255;
    }
    const float barW = float(plot) / float(m);
    // Bars start at fractional multiples of barW but have a whole width, at least one pixel. The
    // extra 1 in the right edge closes the gaps truncation would leave: 940 pixels over 32 slots
    // gives 29.375 against 29.
    const int32_t barWi = std::max(plot / m, 1);
    for (int32_t j = 0; j < m; ++j) {
        float rgb[3];
        SpectrumColourAt(float(j), m, rgb);
        const Pixel c = canvas.Colour(int32_t(rgb[0] * 255), int32_t(rgb[1] * 255), int32_t(rgb[2] * 255), alpha);
        canvas.FillBottomUpRect(c, int32_t(float(j) * barW + leftPx), int32_t(float(barWi) + float(j) * barW + 1 + leftPx),
                                int32_t(bottomPx), int32_t(heightPx * state.graphSpectrum[size_t(j)] + bottomPx));
    }

    bool shown[kReactorTargets];
    for (int k = 0; k < kReactorTargets; ++k) shown[k] = state.samplers[k].active != 0;
    // On popup value 3 a later target gives up its own box and target 0's box is shown instead,
    // even if target 0's sampler is not active.
    for (int k = 1; k < kReactorTargets; ++k) {
        if (std::lround(value(kSampler + k)) == 3 && shown[k]) {
            shown[k] = false;
            shown[0] = true;
        }
    }
    const Pixel fill = canvas.Colour(255, 255, 255, int32_t(float(alpha) * 0.2f));
    const Pixel line = canvas.Colour(255, 255, 255, alpha);
    for (int k = 0; k < kReactorTargets; ++k) {
        if (!shown[k]) continue;
        const auto c1 = MapToGraphBox(value(kCorner1X + k), value(kCorner1Y + k), box);
        const auto c2 = MapToGraphBox(value(kCorner2X + k), value(kCorner2Y + k), box);
        // Snaps a frequency down to a slot edge so that the box lines up with the bars: with m =
        // 32, 0.3 becomes 9/32. Frequency is the second of the mapped pair, amplitude the first.
        const auto xOf = [&](float f) {
            f = std::floor(float(m) * f) / float(m);
            return ((wSpan - margin) * f + left) * float(W);
        };
        const auto yOf = [&](float a) { return (hSpan * a + bottom) * float(H); };
        const float x1 = xOf(c1.second), x2 = xOf(c2.second), y1 = yOf(c1.first), y2 = yOf(c2.first);
        canvas.FillBottomUpRect(fill, int32_t(x1), int32_t(x2), int32_t(y1), int32_t(y2));
        canvas.DrawBottomUpColumn(line, int32_t(x1), int32_t(y1), int32_t(y2));
        // The fill excludes its right edge, so one less puts the line on the last filled column.
        canvas.DrawBottomUpColumn(line, int32_t(x2) - 1, int32_t(y1), int32_t(y2));
        canvas.DrawRow(line, H - 1 - int32_t(y1), int32_t(x1), int32_t(x2));
        canvas.DrawRow(line, H - int32_t(y2), int32_t(x1), int32_t(x2));
    }

    // The test avoids dividing by zero; without responses a single empty meter takes the whole
    // margin.
    const float meterW = n > 0 ? margin * float(W) / float(n) : margin * float(W);
    int32_t xs = std::max(int32_t(plotRightPx), 0);
    int32_t xe = std::min(int32_t(plotRightPx + meterW), W);
    const Pixel dark = canvas.Colour(25, 25, 25, alpha);
    for (int k = 0; k < kReactorTargets; ++k) {
        if (!(active[k] || (n == 0 && k == 0))) continue;
        float v = state.responses[k];
        const bool over = v > 1.000000001f;
        if (over) v = 1;
        const float levelTop = n > 0 ? v * heightPx + bottomPx : 0.0f;
        // Insets the level by a quarter on both sides: a slot from 945 to 962 gives q = 4, so the
        // level covers columns 949 to 957 over the dark background.
        const int32_t q = (xe - xs) / 4;
        const Pixel level = over ? canvas.Colour(0, 102, 102, alpha) : canvas.Colour(102, 102, 102, alpha);
        for (int32_t x = xs; x <= xe; ++x) {
            canvas.DrawBottomUpColumn(dark, x, int32_t(bottomPx), int32_t(heightPx + bottomPx));
            if (n > 0 && x >= xs + q && x < xe - q)
                canvas.DrawBottomUpColumn(level, x, int32_t(bottomPx + 1), int32_t(levelTop));
        }
        // Reached only for drawn meters, so skipped targets leave no gap.
        xs = int32_t(float(xs) + meterW);
        xe = int32_t(std::min(float(W), float(int32_t(float(xe) + meterW))));
    }

    canvas.DrawBottomUpColumn(dark, int32_t(leftPx), int32_t(bottomPx), int32_t(topPx));
    canvas.DrawBottomUpColumn(dark, int32_t(boxRightPx), int32_t(bottomPx), int32_t(topPx));
    canvas.DrawRow(dark, H - 1 - int32_t(bottomPx), int32_t(leftPx), int32_t(boxRightPx));
    canvas.DrawRow(dark, H - 1 - int32_t(topPx), int32_t(leftPx), int32_t(boxRightPx));
}

KIV_END_DEPTH
