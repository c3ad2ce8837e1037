/*
 * Draws a box of a source image into the bounding box of four destination points, each destination
 * pixel being the average of the source area it covers. The constructor turns away settings it
 * can't handle; Prepare then sets the corners and tests whether the destination is a rectangle.
 * Render relies on both results, so Prepare must have run first, from the constructor or by a
 * call. Points hold the row first and the column second, while boxes are left, top, right, bottom.
 */
#include "BackEnd/PolygonBlur.h"

#include <algorithm>
#include <cmath>

#include "BackEnd/MultiProcessing/SimpleMPRenderer.h"
#include "BackEnd/Sampling/ColorAccumulator.h"
#include "XPlatform/Classes/XGWorld.h"
#include "XPlatform/Toolbox/LException.h"
#include "imaging/BaseResample.h"

KIV_BEGIN_DEPTH

namespace {

constexpr int32_t kNotSupportedErr = 512;

// Resamples a source box onto a destination box by area averages, in row
// bands; every band writes whole destination rows.
class BoxResampler : public SimpleMPRenderer {
public:
    // The destination box must have a width and a height, as both are divided by. Scales are
    // source pixels per destination pixel: 200 source columns on 100 destination columns give 2.
    BoxResampler(Host* host, const XGWorld& source, XGWorld& destination, const float sourceBox[4],
                 const float destBox[4])
        : SimpleMPRenderer(destination.GetWidth(), destination.GetHeight(), host, false, nullptr, &destination),
          fSampler(host, &source),
          fDestination(destination) {
        fDestLeft = destBox[0];
        fDestTop = destBox[1];
        const float dw = destBox[2] - destBox[0];
        const float dh = destBox[3] - destBox[1];
        fScaleX = (sourceBox[2] - sourceBox[0]) / dw;
        fScaleY = (sourceBox[3] - sourceBox[1]) / dh;
        fSourceLeft = sourceBox[0];
        fSourceTop = sourceBox[1];
        // Pixels the box only touches are written whole: columns 10.3 to 20.6 become 10 up to, not
        // including, 21. Clamping to the image leaves an empty range for a box that lies outside
        // it.
        fFirstColumn = std::max(0, int32_t(std::floor(destBox[0])));
        fLastColumn = std::min(destination.GetWidth(), int32_t(std::ceil(destBox[2])));
        fFirstRow = std::max(0, int32_t(std::floor(destBox[1])));
        fLastRow = std::min(destination.GetHeight(), int32_t(std::ceil(destBox[3])));
        // Box sizes are in 1/256 of a source pixel, rounded, so a scale of 2 gives 512.
        fBoxW = int32_t(fScaleX * 256.0f + 0.5f);
        fBoxH = int32_t(fScaleY * 256.0f + 0.5f);
    }

    void RenderRect(const BandRect& rect, int32_t, SimpleRenderLineSequence*) override {
        // Bands cover the full destination height, so each is cut to the rows of the box; one
        // outside them does nothing.
        const int32_t top = std::max(rect.top, fFirstRow);
        const int32_t bottom = std::min(rect.bottom, fLastRow);
        for (int32_t y = top; y < bottom; ++y) {
            Pixel* out = fDestination.GetRow(y).row;
            // The first row can lie above the box's fractional top, which makes the offset
            // negative; floor rounds that down where a bare cast would round towards zero. With
            // source top 0, destination top 10 and scale 2, row 13 starts at 6 source pixels, or
            // 1536.
            const int32_t y0 = int32_t(std::floor((fSourceTop + (float(y) - fDestTop) * fScaleY) * 256.0f));
            for (int32_t x = fFirstColumn; x < fLastColumn; ++x) {
                const int32_t x0 = int32_t(std::floor((fSourceLeft + (float(x) - fDestLeft) * fScaleX) * 256.0f));
                ColorAccumulator acc;
                // Strong enlargement rounds the box size to 0 (a scale of 0.001 does), so at least
                // one unit is kept to average over.
                fSampler.AddClippedBox(x0, std::max(fBoxW, 1), y0, std::max(fBoxH, 1), acc);
                acc.GetAverage(out[x]);
            }
        }
    }

private:
    BaseResample fSampler;
    XGWorld& fDestination;
    float fDestLeft = 0, fDestTop = 0, fScaleX = 1, fScaleY = 1, fSourceLeft = 0, fSourceTop = 0;
    int32_t fFirstColumn = 0, fLastColumn = 0, fFirstRow = 0, fLastRow = 0, fBoxW = 256, fBoxH = 256;
};

bool Near(float a, float b, float tolerance) { return std::fabs(a - b) <= tolerance; }

}  // namespace

// Returns 0 when edge 01 runs along a row, 1 when it runs along a column, 2 for a rectangle at
// another angle and 3 for anything else. Four equal points pass the first test and give 0, so a
// caller must check the area itself.
int32_t ClassifyQuad(const PolygonPoint p[4], float angleTolerance, float axisTolerance) {
    // Edges 01 and 23 horizontal, 12 and 30 vertical, or the other way round.
    const bool rowsFirst = Near(p[0].first, p[1].first, axisTolerance) && Near(p[2].first, p[3].first, axisTolerance) &&
                           Near(p[1].second, p[2].second, axisTolerance) && Near(p[3].second, p[0].second, axisTolerance);
    if (rowsFirst) return 0;
    const bool columnsFirst = Near(p[0].second, p[1].second, axisTolerance) &&
                              Near(p[2].second, p[3].second, axisTolerance) &&
                              Near(p[1].first, p[2].first, axisTolerance) && Near(p[3].first, p[0].first, axisTolerance);
    if (columnsFirst) return 1;
    for (int i = 0; i < 4; ++i) {
        const PolygonPoint& a = p[(i + 3) % 4];
        const PolygonPoint& b = p[i];
        const PolygonPoint& c = p[(i + 1) % 4];
        const double u0 = double(b.first) - a.first, u1 = double(b.second) - a.second;
        const double v0 = double(c.first) - b.first, v1 = double(c.second) - b.second;
        const double lu = std::hypot(u0, u1), lv = std::hypot(v0, v1);
        // An edge without length has no direction, and the division below would fail.
        if (lu == 0.0 || lv == 0.0) return 3;
        // The angle between one edge and the next, a quarter turn at a right corner. Its sign is
        // lost, so both windings pass. The clamp is needed because rounding can push the cosine
        // just past 1, where acos gives NaN.
        const double turn = std::acos(std::clamp((u0 * v0 + u1 * v1) / (lu * lv), -1.0, 1.0));
        if (std::fabs(turn - M_PI / 2.0) > angleTolerance) return 3;
    }
    return 2;
}

PolygonBlur::PolygonBlur(int32_t descriptorId, Host* host, XGWorld& destination, const PolygonBlurSettings& settings,
                         bool prepareNow)
    : HostDependent(host), fDestination(destination), fSettings(settings) {
    (void)descriptorId;
    fMultiple = settings.multiple;
    fMode = settings.mode;
    fSubFrames = settings.subFrames;
    if (settings.multiple || settings.polygonCount != 1) ThrowLException(kNotSupportedErr);
    // Without source points the source corners come from the size of the destination, the world
    // passed here.
    if (prepareNow) Prepare(settings.sourcePoints, destination);
}

PolygonBlur::~PolygonBlur() = default;

void PolygonBlur::SetupCorners(const PolygonPoint* sourcePoints, const XGWorld& world) {
    // Without destination points the earlier ones stay. Both point arrays must hold four entries.
    if (fSettings.destinationPoints) std::copy_n(fSettings.destinationPoints, 4, fDestinationPoints);
    if (sourcePoints) {
        std::copy_n(sourcePoints, 4, fSourceCorners);
    } else {
        const float w = float(world.GetWidth());
        const float h = float(world.GetHeight());
        fSourceCorners[0] = {0.0f, 0.0f};
        fSourceCorners[1] = {0.0f, w};
        fSourceCorners[2] = {h, w};
        fSourceCorners[3] = {h, 0.0f};
    }
    // Only corners 0 and 2 are used, so they must be the top left and bottom right ones. They are
    // rounded to whole pixels: row 1.4, column 2.6 gives left 3, top 1.
    fSourceBox[0] = std::floor(fSourceCorners[0].second + 0.5f);
    fSourceBox[1] = std::floor(fSourceCorners[0].first + 0.5f);
    fSourceBox[2] = std::floor(fSourceCorners[2].second + 0.5f);
    fSourceBox[3] = std::floor(fSourceCorners[2].first + 0.5f);
}

void PolygonBlur::Prepare(const PolygonPoint* sourcePoints, const XGWorld& world) {
    SetupCorners(sourcePoints, world);
    Classify();
}

// Kinds 0, 1 and 2 all count as rectangles. Corners may be off by 1e-4 radians and axis-parallel
// edges by 0.001 pixel.
void PolygonBlur::Classify() { fRectangle = ClassifyQuad(fDestinationPoints, 1e-4f, 0.001f) != 3; }

bool PolygonBlur::Render(const XGWorld& source) {
    // With fMultiple false, every mode ends as 0 with no subframes. The members themselves are
    // changed, so later calls start from these values.
    if ((fMode == 0 || fMode == 4) && fSubFrames == 0) fMultiple = false;
    if (!fMultiple) {
        if (fMode != 4) fMode = 0;
        fSubFrames = 0;
    }
    if (fMode == 4) fMode = 0;
    if (!fRectangle || !fSettings.flat) ThrowLException(kNotSupportedErr);
    float minR = fDestinationPoints[0].first, maxR = minR, minC = fDestinationPoints[0].second, maxC = minC;
    for (const PolygonPoint& p : fDestinationPoints) {
        minR = std::min(minR, p.first);
        maxR = std::max(maxR, p.first);
        minC = std::min(minC, p.second);
        maxC = std::max(maxC, p.second);
    }
    // Too small to draw, such as 0.05 by 0.05. This also keeps a zero width or height from the
    // resampler's divisions.
    if ((maxR - minR) * (maxC - minC) < 0.005f) return false;
    // An empty or reversed source box would give scales of zero or less.
    if (fSourceBox[2] <= fSourceBox[0] || fSourceBox[3] <= fSourceBox[1]) return false;
    const float destBox[4] = {minC, minR, maxC, maxR};
    BoxResampler resampler(GetHost(), source, fDestination, fSourceBox, destBox);
    // Asks for one band per processor; the factor of 1 plays no part then.
    SimpleRenderProcess process(GetHost(), &resampler, true, false, 1, false);
    process.Run(0, kRenderRects);
    return true;
}

KIV_END_DEPTH
