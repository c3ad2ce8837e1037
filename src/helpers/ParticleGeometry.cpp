/*
 * Turns angles into a rotation matrix, projects 3D points to the screen, rasterises convex shapes
 * with soft edges, fades colours and places a time within slots of equal duration. In a quad fill,
 * FillQuad settles the turning order, FillConvexEdges gets the pixel range from FillBox and turns
 * the sides into FillEdge distances, and ForEachFillPixel hands back the pixels to blend. The
 * turning order must be settled first, because the sign of an edge distance tells inside from
 * outside. Results go into the caller's objects, and nothing is kept between calls.
 */
#include "helpers/ParticleGeometry.h"

#include <algorithm>
#include <cmath>

#include "BackEnd/Blend/BlendModes.h"
#include "XPlatform/Classes/PixelOps.h"
#include "XPlatform/Classes/XGWorld.h"

KIV_BEGIN_DEPTH

double* RotationMatrixFromAngles(RotationMatrix& m, double ax, double ay, double az) {
    constexpr double kRad = 0.017453292519943295;
    const double a = ax * kRad, b = ay * kRad, c = az * kRad;
    const double cA = std::cos(a), sA = std::sin(a);
    const double cB = std::cos(b), sB = std::sin(b);
    const double cC = std::cos(c), sC = std::sin(c);
    m[0] = sC * sA * sB + cC * cB;
    m[1] = cC * sA * sB - sC * cB;
    m[2] = sB * cA;
    m[3] = sC * cA;
    m[4] = cC * cA;
    m[5] = -sA;
    m[6] = sC * sA * cB - cC * sB;
    m[7] = sC * sB + cC * sA * cB;
    m[8] = cB * cA;
    return m;
}

ShutterTiming& ComputeShutterTiming(ShutterTiming& out, const ShutterInput& in, int32_t duration) {
    out.currentTime = in.currentTime;
    out.timeScale = int32_t(in.timeScale);
    out.timeStep = in.timeStep;
    out.duration = duration;
    // The angle passes through float, so values beyond 24 significant bits are rounded here,
    // whereas ComputeFrameTiming multiplies in double. An angle of 32768 gives 0.5.
    out.shutter = double(float(in.shutterAngle) * (1.0f / 65536.0f));
    if (duration == 0) {
        out.frameStart = in.currentTime;
        out.offset = 0;
        out.fraction = 0;
        return out;
    }
    // Truncation goes toward zero: time 25 with duration 10 gives start 20, offset 5 and fraction
    // 0.5, while time -5 gives start 0, offset -5 and fraction -0.5.
    out.frameStart = int32_t(double(duration) * std::trunc(double(in.currentTime) / double(duration)));
    out.offset = in.currentTime - out.frameStart;
    out.fraction = double(out.offset) / double(duration);
    return out;
}

FrameTiming& ComputeFrameTiming(FrameTiming& out, const ShutterInput& in, int32_t duration) {
    out.currentTime = in.currentTime;
    out.timeScale = int32_t(in.timeScale);
    out.timeStep = in.timeStep;
    out.duration = duration;
    out.shutter = in.shutterAngle == 0 ? 1.0 : double(in.shutterAngle) * (1.0 / 65536.0);
    out.frameStart = in.currentTime;
    out.offset = 0;
    out.fraction = 0;
    // A zero duration has no slots: the record stays on the current time.
    if (duration == 0) return out;
    const double k = std::trunc(double(in.currentTime) / double(duration));
    const double start = k * double(duration);
    if (duration != in.timeStep || start != double(in.currentTime)) {
        out.frameStart = int32_t(start);
        out.offset = in.currentTime - out.frameStart;
        out.fraction = double(out.offset) / double(duration);
    }
    return out;
}

bool ProjectPoint(Point3D& p, const ParticleCamera& camera, double& scale) {
    const double* m = camera.matrix;
    // All three sums read the original x, y and z, so they must be complete before p is
    // overwritten below.
    const double rx = m[0] * p.x + m[3] * p.y + m[6] * p.z;
    const double ry = m[1] * p.x + m[4] * p.y + m[7] * p.z;
    const double depth = m[2] * p.x + m[5] * p.y + m[8] * p.z + camera.depthOffset;
    if (!(depth > 0)) return true;
    scale = camera.focal / depth;
    p.x = rx * scale;
    p.y = ry * scale;
    // z receives the undivided depth, not a scaled coordinate. With focal 100 and depth 50, x and
    // y are doubled and z becomes 50.
    p.z = depth;
    return false;
}

Pixel* PixelInWorld(int32_t x, int32_t y, const XGWorld& world) {
    if (!world.HasPixels() || x < 0 || y < 0 || x >= world.GetWidth() || y >= world.GetHeight()) return nullptr;
    return world.GetRow(y).row + x;
}

bool FillTurnsForward(const ScreenPoint& p0, const ScreenPoint& p1, const ScreenPoint& p2) {
    // Points (0,0), (1,0), (1,1) give 1 and pass, which is the order that makes FillEdge distances
    // negative inside. Collinear points give 0 and pass too.
    const float cross = float((p1.y - p2.y) * (p0.x - p1.x) - (p0.y - p1.y) * (p1.x - p2.x));
    return cross >= 0;
}

FillEdge FillEdge::Between(const ScreenPoint& a, const ScreenPoint& b) {
    float nx = float(b.y - a.y), ny = float(a.x - b.x);
    float length = std::sqrt(nx * nx + ny * ny);
    // Coinciding points leave nx and ny at 0, so dividing by this small length yields a distance
    // of 0 everywhere instead of NaN. Such an edge neither rejects a pixel nor softens it.
    if (length == 0) length = 0.0001f;
    nx /= length;
    ny /= length;
    // c is chosen so that the distance is 0 at a. The edge (0,0) to (10,0) has normal (0,-1), so
    // pixel (5,3) is at -3, inside.
    return FillEdge{nx, ny, float(-(double(nx) * a.x + double(ny) * a.y))};
}

bool FillBox(const ScreenPoint* pts, int32_t count, int32_t width, int32_t height, const Rect& clip, int32_t& x0,
             int32_t& x1, int32_t& y0, int32_t& y1) {
    if (clip.IsEmpty() || width <= 0 || height <= 0) return false;
    // Reads the first point unconditionally, so count must be at least 1.
    double minX = pts[0].x, maxX = pts[0].x, minY = pts[0].y, maxY = pts[0].y;
    for (int32_t i = 1; i < count; ++i) {
        minX = std::min(minX, pts[i].x), maxX = std::max(maxX, pts[i].x);
        minY = std::min(minY, pts[i].y), maxY = std::max(maxY, pts[i].y);
    }
    // Points far off (or not numbers) are held to a range where the
    // truncations stay defined; the image limits follow anyway.
    auto bound = [](double v) { return int32_t(v > 1e8 ? 1e8 : v < -1e8 ? -1e8 : v == v ? v : 0.0); };
    // The extra pixel on each side leaves room for the soft border, which reaches almost one pixel
    // outside the edges: 3.7 to 8.2 becomes rows 2 to 9.
    y0 = std::max<int32_t>(0, bound(minY) - 1), y1 = std::min(height - 1, bound(maxY) + 1);
    x0 = std::max<int32_t>(0, bound(minX) - 1), x1 = std::min(width - 1, bound(maxX) + 1);
    // A box wholly outside the clip draws nothing: held into the clip it would
    // become the clip's edge row or column, where a degenerate shape (a face
    // seen edge-on is a strip without ends) would still leave pixels.
    if (y1 < clip.top || y0 >= clip.bottom || x1 < clip.left || x0 >= clip.right) return false;
    // The clip's bottom and right are exclusive, while the box returned has inclusive ends.
    y0 = std::clamp<int32_t>(y0, clip.top, clip.bottom - 1), y1 = std::clamp<int32_t>(y1, clip.top, clip.bottom - 1);
    x0 = std::clamp<int32_t>(x0, clip.left, clip.right - 1), x1 = std::clamp<int32_t>(x1, clip.left, clip.right - 1);
    return y0 <= y1 && x0 <= x1;
}

void FillConvexEdges(const ScreenPoint* pts, int32_t count, const Pixel& colour, const XGWorld& target,
                     const Rect& clip, bool over) {
    // The upper limit matches the four-element edge array below.
    if (count < 3 || count > 4 || !target.HasPixels()) return;
    int32_t x0, x1, y0, y1;
    if (!FillBox(pts, count, target.GetWidth(), target.GetHeight(), clip, x0, x1, y0, y1)) return;
    FillEdge edges[4];
    for (int32_t i = 0; i < count; ++i) edges[i] = FillEdge::Between(pts[i], pts[(i + 1) % count]);
    const int32_t a = colour.a;
    ForEachFillPixel(edges, count, x0, x1, y0, y1, [&](int32_t x, int32_t y, float s) {
        Pixel& p = target.GetRow(y).row[x];
        Pixel c = colour;
        // Coverage scales alpha only, rounded to nearest: alpha 200 at s = 0.25 gives 150.
        if (s > 0) c.a = Channel(int32_t(float(a) * (1 - s) + 0.5f));
        if (over) {
            CompositeOverFast(p, c);
        } else {
            // Here the existing pixel is laid over the fill colour. The result lands in c, a copy
            // made for each pixel, so it has to be stored back.
            CompositeOverFast(c, p);
            p = c;
        }
    });
}

void FillQuad(ScreenPoint& p0, ScreenPoint& p1, ScreenPoint& p2, ScreenPoint& p3, const Pixel& colour,
              const XGWorld& target, const Rect& clip, bool over) {
    // Exchanging the second and fourth corners reverses the direction but keeps the same outline.
    // Only three corners are tested, which relies on the quad being convex.
    if (!FillTurnsForward(p0, p1, p2)) std::swap(p1, p3);
    const ScreenPoint pts[4] = {p0, p1, p2, p3};
    FillConvexEdges(pts, 4, colour, target, clip, over);
}

Pixel& ShadeColor(Pixel& out, const Pixel& colour, double shade, double strength) {
    // Amounts past the fades' ends (256) all act alike; held there so the
    // truncation stays defined.
    auto amount = [](double v) { return int32_t(v > 1e6 ? 1e6 : v < -1e6 ? -1e6 : v == v ? v : 0.0); };
    // This value survives only when shade is NaN, since all three comparisons then fail. It is
    // written before colour is read, so out and colour must be different objects.
    out = Pixel{0, 0, 0, Channel(kWhite)};
    if (shade > 0.5) {
        // Shade 0.75 with strength 512 gives a fade amount of 128.
        out = FadePixelToWhite(colour, amount((shade - 0.5) * strength));
    } else if (shade < 0.5) {
        out = FadePixelToBlack(colour, amount((0.5 - shade) * strength));
    } else if (shade == 0.5) {
        out = colour;
    }
    return out;
}

KIV_END_DEPTH
