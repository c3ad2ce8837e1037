// The gradient and spot previews and the pixel drawing under them.
#include "overlays/PreviewRenderers.h"

#include <cmath>
#include <cstdlib>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "vector/TextDrawing.h"
#include "XPlatform/Classes/XGWorld.h"
#include "imaging/SpotShape.h"

// Draws gradient guides and spot outlines as plain lines into an output world, topped by round
// handles and point labels. Constructing a renderer fills the shared params from the key frame,
// and Draw then reads points and kind from there. Circles become ellipses, ellipses become short
// wide lines, and those end in single pixel writes, where clipping to the world takes place.
// Points are held in output pixels, but lengths and right angles are worked out in the params'
// scaled space, so that shapes keep their proportions when the output's pixels are not square.
KIV_BEGIN_DEPTH

namespace {
constexpr double kTwoPi = 6.283185307179586;
constexpr float kHandleRadius = 15.0f;
constexpr float kSmallHandleRadius = 9.0f;

// Rounds a coordinate of zero or more to the nearest pixel: 2.4 becomes 2 and 2.5 becomes 3.
int32_t RoundEnd(float v) { return int32_t(v + 0.5f); }

// Gives a distance in the scaled space, the unit in which DrawPixelCircle expects its radius, so a
// circle built from it passes through b.
float ScaledDistance(PreviewPoint a, PreviewPoint b, const BaseGenericXYParams& p) {
    const double dy = double(b.y - a.y) * p.fInvScaleY, dx = double(b.x - a.x) * p.fInvScaleX;
    return float(std::sqrt(dy * dy + dx * dx));
}

void Segment(XGWorld& world, PreviewPoint a, PreviewPoint b, uint32_t argb, int32_t w) {
    DrawWideLine(world, a.x, a.y, b.x, b.y, argb, w);
}
}  // namespace

int32_t PreviewLineWidth(const XGWorld& world) { return world.GetWidth() > 760 ? 4 : 2; }

void PutPixelInside(XGWorld& world, int32_t x, int32_t y, uint32_t argb) {
    // The line and ellipse code does not clip, so this test is what keeps writes within the
    // world's rows. It has to come before GetRow.
    if (x < 1 || y < 1 || x >= world.GetWidth() || y >= world.GetHeight() || !world.HasPixels()) return;
    Pixel& p = world.GetRow(y).row[x];
    p.a = FromChannel8(uint8_t(argb >> 24));
    p.r = FromChannel8(uint8_t(argb >> 16));
    p.g = FromChannel8(uint8_t(argb >> 8));
    p.b = FromChannel8(uint8_t(argb));
}

void DrawPixelLine(XGWorld& world, float x0f, float y0f, float x1f, float y1f, uint32_t argb) {
    // Converting NaN or infinity to an integer is undefined, and NaN would also slip through the
    // range test below because its comparisons are false.
    if (!std::isfinite(x0f) || !std::isfinite(y0f) || !std::isfinite(x1f) || !std::isfinite(y1f)) return;
    // A line with an end beyond a million pixels (only from broken point
    // values; guides and outlines of points on the frame stay far inside) is
    // not drawn, so that the step count stays bounded.
    constexpr float kFar = 1.0e6f;
    if (std::fabs(x0f) > kFar || std::fabs(y0f) > kFar || std::fabs(x1f) > kFar || std::fabs(y1f) > kFar) return;
    int32_t x0 = RoundEnd(x0f), y0 = RoundEnd(y0f);
    const int32_t x1 = RoundEnd(x1f), y1 = RoundEnd(y1f);
    // A line shorter than a pixel becomes one dot.
    if (x0 == x1 && y0 == y1) {
        PutPixelInside(world, x0, y0, argb);
        return;
    }
    const int32_t dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
    const int32_t sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    // Steps one pixel at a time along the longer axis, so the line has no holes; the other axis
    // moves when the error term turns positive.
    if (dx >= dy) {
        // Bresenham's method in whole numbers. From (1,1) to (5,3) the error starts at 0 and the
        // pixels are (1,1), (2,1), (3,2), (4,2) and (5,3), both ends included.
        int32_t err = 2 * dy - dx;
        for (int32_t i = 0; i <= dx; ++i) {
            PutPixelInside(world, x0, y0, argb);
            if (err > 0) {
                y0 += sy;
                err -= 2 * dx;
            }
            err += 2 * dy;
            x0 += sx;
        }
    } else {
        int32_t err = 2 * dx - dy;
        for (int32_t i = 0; i <= dy; ++i) {
            PutPixelInside(world, x0, y0, argb);
            if (err > 0) {
                x0 += sx;
                err -= 2 * dy;
            }
            err += 2 * dx;
            y0 += sy;
        }
    }
}

// Thickens by redrawing the line shifted in x and in y, because a shift along the line's own
// direction adds almost nothing. The tests build on each other: a horizontal line with w = 4
// covers the rows from -1 to +2 around its own.
void DrawWideLine(XGWorld& world, float x0, float y0, float x1, float y1, uint32_t argb, int32_t w) {
    DrawPixelLine(world, x0, y0, x1, y1, argb);
    if (w > 1) {
        DrawPixelLine(world, x0 + 1, y0, x1 + 1, y1, argb);
        DrawPixelLine(world, x0, y0 + 1, x1, y1 + 1, argb);
    }
    if (w > 2) {
        DrawPixelLine(world, x0 - 1, y0, x1 - 1, y1, argb);
        DrawPixelLine(world, x0, y0 - 1, x1, y1 - 1, argb);
    }
    if (w > 3) {
        DrawPixelLine(world, x0 + 2, y0, x1 + 2, y1, argb);
        DrawPixelLine(world, x0, y0 + 2, x1, y1 + 2, argb);
    }
    if (w > 4) {
        DrawPixelLine(world, x0 - 2, y0, x1 - 2, y1, argb);
        DrawPixelLine(world, x0, y0 - 2, x1, y1 - 2, argb);
    }
}

void DrawPixelEllipse(XGWorld& world, PreviewPoint centre, PreviewPoint pa, PreviewPoint pb, uint32_t argb, int32_t w,
                      float sx, float sy) {
    // Works in the stretched space, where the axes' lengths and angles can be compared; the points
    // are divided by sx and sy again before drawing.
    const double ax = double(pa.x - centre.x) * sx, ay = double(pa.y - centre.y) * sy;
    const double bx = double(pb.x - centre.x) * sx, by = double(pb.y - centre.y) * sy;
    const double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
    // The longer of the two vectors becomes the major half axis and sets the tilt. The other one
    // need not be at right angles to it.
    const bool firstMajor = la >= lb;
    const double a = firstMajor ? la : lb;
    // Written as a negated comparison so that a NaN length is rejected along with zero.
    if (!(a > 0.0) || !(sx != 0.0f) || !(sy != 0.0f)) return;
    const double theta = firstMajor ? std::atan2(ay, ax) : std::atan2(by, bx);
    const double gx = firstMajor ? bx : ax, gy = firstMajor ? by : ay;
    const double s = std::sin(theta), c = std::cos(theta);
    // r is the part of the other vector that lies along the major axis. The minor half axis b is
    // then chosen so that the ellipse still passes through that point. With a = 10, 6 along and 4
    // across, root is 0.8 and b is 5.
    const double r = s * gy + c * gx;
    const double root2 = 1.0 - r * r / (a * a);
    const double root = root2 > 0.0 ? std::sqrt(root2) : 0.0;
    // When the two vectors are almost parallel and equally long, root nears zero and the division
    // would blow up, so the ellipse is flattened to a line.
    const double b = root < 1e-5 ? 0.0 : std::fabs(c * gy - s * gx) / root;
    constexpr int32_t kPoints = 180;
    PreviewPoint first{}, previous{};
    // Steps of 2 degrees. The first point is kept so that the segment after the loop can close the
    // outline.
    for (int32_t j = 0; j < kPoints; ++j) {
        const double phi = kTwoPi * j / kPoints;
        const double cp = std::cos(phi), sp = std::sin(phi);
        const PreviewPoint p{float((a * cp * s + b * sp * c) / sy + centre.y),
                             float((a * cp * c - b * sp * s) / sx + centre.x)};
        if (j == 0) first = p;
        else Segment(world, previous, p, argb, w);
        previous = p;
    }
    Segment(world, previous, first, argb, w);
}

void DrawPixelCircle(XGWorld& world, PreviewPoint centre, float radius, uint32_t argb, int32_t w,
                     const BaseGenericXYParams& params) {
    // One radius to the right and one downwards, each scaled to output pixels, serve as the two
    // axis points.
    const PreviewPoint a{centre.y, centre.x + radius * params.fScaleX};
    const PreviewPoint b{centre.y + radius * params.fScaleY, centre.x};
    DrawPixelEllipse(world, centre, a, b, argb, w, 1.0f / params.fInvPixelAspect, 1.0f / params.fFieldScale);
}

void ComputeGuideLineEnds(const XGWorld& world, const BaseGenericXYParams& params, double m, PreviewPoint point,
                          PreviewPoint& a, PreviewPoint& b) {
    const double X0 = double(point.x) * params.fInvScaleX, Y0 = double(point.y) * params.fInvScaleY;
    double xa, ya, xb, yb;
    // A steep line is cut at the top and bottom rows and a flat one at the left and right columns.
    // This keeps the ends from running far away and means m is never a divisor near zero. With m =
    // 0 both ends get the point's own y.
    if (std::fabs(m) > 1.0) {
        ya = 0.0;
        yb = double(world.GetHeight() - 1) * params.fInvScaleY;
        xa = X0 + (ya - Y0) / m;
        xb = X0 + (yb - Y0) / m;
    } else {
        xa = 0.0;
        xb = double(world.GetWidth() - 1) * params.fInvScaleX;
        ya = Y0 + m * (xa - X0);
        yb = Y0 + m * (xb - X0);
    }
    a = PreviewPoint{float(ya * params.fScaleY), float(xa * params.fScaleX)};
    b = PreviewPoint{float(yb * params.fScaleY), float(xb * params.fScaleX)};
}

bool DrawPreviewTitle(XGWorld& world) { return DrawLabel(world, "Preview", 16.0f, 192, 5, kivplat::TextPosition{}); }

// ---------------------------------------------------------------- renderers

PreviewWidgetRenderer::PreviewWidgetRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* output,
                                             PreviewWidgetParams& params, int32_t firstPointId, int32_t kindId)
    : BaseRenderer(host, keyFrame), fSource(source), fOutput(output), fParams(params) {
    // Without a key frame the params' points and kind stay as they are.
    if (!keyFrame || !output) return;
    const float width = float(output->GetWidth()), height = float(output->GetHeight());
    for (int32_t i = 0; i < 4; ++i) {
        const uint32_t id = uint32_t(firstPointId + 2 * i);
        // Each point takes two ids, x first: with a first id of 0x920002, P1 reads 0x920002 and
        // 0x920003, and P4 starts at 0x920008. fParams is a reference, so the values land in the
        // caller's object, which must outlive the renderer.
        fParams.points[i] = PreviewPoint{keyFrame->GetFloat(id + 1) * height, keyFrame->GetFloat(id) * width};
    }
    fParams.kind = keyFrame->GetInt(uint32_t(kindId));
}

// The index must be 0 to 3. The offset from the point shrinks with the downsample factors, so the
// label keeps its place beside the handle at reduced resolution.
void PreviewWidgetRenderer::DrawPointLabel(int32_t index) {
    static const char* const kLabels[4] = {"P1", "P2", "P3", "P4"};
    const PreviewPoint p = fParams.points[index];
    DrawLabel(*fOutput, kLabels[index], 29.0f, 166, 14,
              kivplat::TextPosition{p.y + 12.0f * fParams.fDownsampleY, p.x + 12.0f * fParams.fDownsampleX});
}

GradientPreviewWidgetRenderer::GradientPreviewWidgetRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source,
                                                             XGWorld* output, PreviewWidgetParams& params)
    : PreviewWidgetRenderer(host, keyFrame, source, output, params, 0x920002, 0x920001) {}

// Guides go first, then handles, then labels, since later pixels replace earlier ones.
void GradientPreviewWidgetRenderer::Draw() {
    if (!fOutput || !fOutput->HasPixels()) return;
    XGWorld& world = *fOutput;
    const int32_t w = PreviewLineWidth(world);
    const PreviewPoint* p = fParams.points;
    DrawPreviewTitle(world);
    const bool radial = fParams.kind != 0;
    if (radial) {
        // In radial mode P1 is the centre, and each other point sets the radius of one circle.
        for (int32_t i = 1; i < 4; ++i)
            DrawPixelCircle(world, p[0], ScaledDistance(p[0], p[i], fParams), kPreviewOutlineColor, w, fParams);
    } else {
        double dy = double(p[3].y - p[0].y) * fParams.fInvScaleY;
        if (std::fabs(dy) < 1e-7) dy = 1e-7;
        const double dx = double(p[3].x - p[0].x) * fParams.fInvScaleX;
        // The guides run at right angles to the line from P1 to P4. For dx = 100 and dy = 50 the
        // slope is -2, and the direction (1, -2) is perpendicular to (100, 50).
        const double m = -dx / dy;
        for (int32_t i = 0; i < 4; ++i) {
            PreviewPoint a, b;
            ComputeGuideLineEnds(world, fParams, m, p[i], a, b);
            Segment(world, a, b, kPreviewOutlineColor, w);
        }
        Segment(world, p[0], p[3], kPreviewHandleColor, w);
    }
    const float inner = radial ? kHandleRadius : kSmallHandleRadius;
    // In linear mode the two inner points get smaller handles, which sets them apart from the
    // ends.
    const float radii[4] = {kHandleRadius, inner, inner, kHandleRadius};
    for (int32_t i = 0; i < 4; ++i) DrawPixelCircle(world, p[i], radii[i], kPreviewHandleColor, w, fParams);
    // Counts down so that P1 is drawn last and stays readable where labels overlap.
    for (int32_t i = 3; i >= 0; --i) DrawPointLabel(i);
}

SpotPreviewWidgetRenderer::SpotPreviewWidgetRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source,
                                                     XGWorld* output, PreviewWidgetParams& params)
    : PreviewWidgetRenderer(host, keyFrame, source, output, params, 0x92002A, 0x920029) {}

// Each shape uses only the first few points, and used records how many so that the rest get no
// handle or label. A kind with no case here leaves just the title.
void SpotPreviewWidgetRenderer::Draw() {
    if (!fOutput || !fOutput->HasPixels()) return;
    XGWorld& world = *fOutput;
    const int32_t w = PreviewLineWidth(world);
    const PreviewPoint* p = fParams.points;
    const uint32_t blue = kPreviewOutlineColor;
    DrawPreviewTitle(world);
    int32_t used = 0;
    switch (fParams.kind) {
    case kSpotTriangle:
        Segment(world, p[0], p[1], blue, w);
        Segment(world, p[1], p[2], blue, w);
        Segment(world, p[2], p[0], blue, w);
        used = 3;
        break;
    case kSpotQuadrilateral:
        for (int32_t i = 0; i < 4; ++i) Segment(world, p[i], p[(i + 1) % 4], blue, w);
        used = 4;
        break;
    case kSpotEllipse:
        // P1 is the centre, and P2 and P3 lie on the outline.
        DrawPixelEllipse(world, p[0], p[1], p[2], blue, w, 1.0f / fParams.fInvPixelAspect, 1.0f / fParams.fFieldScale);
        used = 3;
        break;
    case kSpotCircle:
        DrawPixelCircle(world, p[0], ScaledDistance(p[0], p[1], fParams), blue, w, fParams);
        used = 2;
        break;
    case kSpotRectangle: {
        // P1 and P2 are opposite corners. With P1 at x 10, y 20 and P2 at x 50, y 60, the corners
        // are (10,20), (50,20), (50,60) and (10,60), in order around the outline.
        const PreviewPoint c[4] = {p[0], {p[0].y, p[1].x}, p[1], {p[1].y, p[0].x}};
        for (int32_t i = 0; i < 4; ++i) Segment(world, c[i], c[(i + 1) % 4], blue, w);
        used = 2;
        break;
    }
    case kSpotParallelogram: {
        // The missing corner lies opposite P2. Points (0,0), (40,0) and (50,30) give (10,30).
        const PreviewPoint fourth{p[0].y - p[1].y + p[2].y, p[0].x - p[1].x + p[2].x};
        const PreviewPoint c[4] = {p[0], p[1], p[2], fourth};
        for (int32_t i = 0; i < 4; ++i) Segment(world, c[i], c[(i + 1) % 4], blue, w);
        used = 3;
        break;
    }
    default: break;
    }
    for (int32_t i = used - 1; i >= 0; --i) {
        DrawPixelCircle(world, p[i], kHandleRadius, kPreviewHandleColor, w, fParams);
        DrawPointLabel(i);
    }
}

KIV_END_DEPTH
