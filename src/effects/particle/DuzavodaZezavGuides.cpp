/*
 * Draws reference marks over or under a finished frame. World points are projected in place by
 * Visible, turned into pixels by ViewMap or ImageMap, and then joined by DrawGuideLine or filled
 * as quads. DrawDuzavodaZezavGuides at the end picks the centres and times and calls the drawing
 * routines in a fixed order, which matters because they composite onto one another. Nothing is
 * kept between calls; the frame itself is the only thing that changes.
 */
#include "effects/particle/DuzavodaZezavGuides.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "BackEnd/Blend/BlendModes.h"
#include "XPlatform/Classes/PixelOps.h"
#include "XPlatform/Classes/XGWorld.h"

KIV_BEGIN_DEPTH
namespace DuzavodaZezavFilterNS {

namespace {

// The weight 1 - |distance| goes below zero for a main pixel more than one pixel from the line, so
// negative alpha is held at 0 before it becomes a channel value.
void Put(Pixel& pixel, const Pixel& colour, double alpha, bool over) {
    Pixel c = colour;
    c.a = Channel(std::max(0, int32_t(alpha)));
    if (over) {
        CompositeOver(pixel, c);
    } else {
        // Drawing under composites the existing pixel onto a copy of the guide colour and stores
        // the result, so a guide shows only where the frame is not opaque.
        CompositeOver(c, pixel);
        pixel = c;
    }
}

// The first failing side wins, so a point beyond a corner reports its x side only: (0, 0) gives 1,
// not 1 and 2. Equal non-zero codes therefore prove both ends lie beyond the same edge.
int32_t Outcode(double x, double y, double xmax, double ymax) {
    if (x < 1) return 1;
    if (y < 1) return 2;
    if (x > xmax) return 3;
    if (y > ymax) return 4;
    return 0;
}

// Moves (x, y) along the direction (dx, dy) into the interior; false on a
// division by zero or when the point stays outside.
bool ClipEnd(double& x, double& y, double dx, double dy, double xmax, double ymax) {
    // Only the ratio of dx to dy matters, not their sign. From (-3, 5) with the other end at (5,
    // 9), dx = -8 and dy = -4, so y becomes 5 + 2 = 7 at x = 1.
    if (x < 1) {
        if (dx == 0) return false;
        y -= (x - 1) / dx * dy, x = 1;
    }
    if (y < 1) {
        if (dy == 0) return false;
        x -= (y - 1) / dy * dx, y = 1;
    }
    if (x > xmax) {
        if (dx == 0) return false;
        y -= (x - xmax) / dx * dy, x = xmax;
    }
    if (y > ymax) {
        if (dy == 0) return false;
        x -= (y - ymax) / dy * dx, y = ymax;
    }
    // Each slide can push the other coordinate out again, as for a line that passes a corner
    // without entering, so the final position is tested once more.
    return Outcode(x, y, xmax, ymax) == 0;
}

// The view's mapping of a projected point, in single precision.
ScreenPoint ViewMap(const Point3D& q, const DuzavodaZezavView& v) {
    return {double(float(v.width * float(q.x) + v.halfWidth)), double(float(v.width * float(q.y) + v.halfHeight))};
}
// The output picture's mapping, in double.
ScreenPoint ImageMap(const Point3D& q, const XGWorld& world) {
    // Both axes scale by the width, which keeps projected units square. In a 1920 x 1080 picture,
    // (0.1, 0.1) maps to (1152, 732).
    const double W = world.GetWidth(), H = world.GetHeight();
    return {W * q.x + W / 2, W * q.y + H / 2};
}

// ProjectPoint returns true on failure, hence the negation. On success q holds the projected point
// that the mappings expect, so a caller that still needs the world position must pass a copy.
bool Visible(Point3D& q, const ParticleCamera& camera) {
    double s;
    return !ProjectPoint(q, camera, s);
}

// Widens the segment P-Q into a quad by t to each side, along the horizontal direction square to
// it. If any corner fails to project, the whole stroke is dropped.
void FillGuideStroke(const XGWorld& world, bool over, const ScreenPoint& offset, const Point3D& P, const Point3D& Q,
                     double t, const DuzavodaZezavView& view, const Pixel& colour) {
    const double ex = P.x - Q.x, ez = P.z - Q.z, k = ex * ex + ez * ez;
    // A stroke that changes only in y has no horizontal direction to be square to, so it is
    // widened along z; this also avoids dividing by zero.
    Point3D w{0, 0, t};
    if (k != 0) w = Point3D{ez / std::sqrt(k) * t, 0, -ex / std::sqrt(k) * t};
    Point3D q[4] = {{P.x + w.x, P.y, P.z + w.z},
                    {Q.x + w.x, Q.y, Q.z + w.z},
                    {Q.x - w.x, Q.y, Q.z - w.z},
                    {P.x - w.x, P.y, P.z - w.z}};
    ScreenPoint s[4];
    for (int32_t i = 0; i < 4; ++i) {
        if (!Visible(q[i], view.now)) return;
        s[i] = ViewMap(q[i], view);
        s[i].x += offset.x, s[i].y += offset.y;
    }
    FillQuad(s[0], s[1], s[2], s[3], colour, world, world.GetBounds(), over);
}

// n must be a unit axis normal. For a box of half size 1, s is 0.6, t is 0.075 and the letter lies
// at 0.75 on the side n points to. Faces on the negative side get an extra short dash.
void DrawAxisLetter(const XGWorld& world, const ScreenPoint& offset, double x, const DuzavodaZezavView& view,
                    const Pixel& colour, const Point3D& n) {
    const double s = 0.6 * x, t = s * 0.125;
    auto stroke = [&](Point3D a, Point3D b) { FillGuideStroke(world, true, offset, a, b, t, view, colour); };
    if (n.x != 0) {
        const double c = n.x * s, p = 1.25 * c;
        stroke({p, -c, -c}, {p, c, c});
        stroke({p, c, -c}, {p, -c, c});
        if (n.x < 0) stroke({p, 0, -c}, {p, 0, -0.7 * c});
    }
    if (n.y != 0) {
        const double c = n.y * s, p = 1.25 * c;
        stroke({-c, p, -c}, {0, p, 0});
        stroke({c, p, -c}, {0, p, 0});
        stroke({0, p, c}, {0, p, 0});
        if (n.y < 0) stroke({c, p, 0}, {0.7 * c, p, 0});
    }
    if (n.z != 0) {
        // k does not follow the sign of n.z while c does, so on the negative face the diagonal is
        // mirrored and still reads as the same letter from behind.
        const double c = n.z * s, p = 1.25 * c, k = -s;
        stroke({-k, -c, p}, {k, -c, p});
        stroke({k, -c, p}, {-k, c, p});
        stroke({-k, c, p}, {k, c, p});
        if (n.z < 0) stroke({c, 0, p}, {0.7 * c, 0, p});
    }
}

}  // namespace

bool DrawGuideLine(GuideLine& l, const XGWorld& world, const Pixel& colour, bool over) {
    if (!world.HasPixels()) return false;
    // Non-finite ends must be stopped here, because the conversions to int64_t below are undefined
    // for them.
    if (!std::isfinite(l.x0) || !std::isfinite(l.y0) || !std::isfinite(l.x1) || !std::isfinite(l.y1)) return false;
    // The border leaves room for the neighbour pixels: a clipped end rounds to 1..width - 2, and
    // its neighbours reach 0 and width - 1 at most. A picture less than three pixels wide or high
    // has no interior and gets no line.
    const double xmax = world.GetWidth() - 2, ymax = world.GetHeight() - 2;
    const int32_t c0 = Outcode(l.x0, l.y0, xmax, ymax), c1 = Outcode(l.x1, l.y1, xmax, ymax);
    if (c0 != 0) {
        if (c0 == c1) return false;
        if (!ClipEnd(l.x0, l.y0, l.x0 - l.x1, l.y0 - l.y1, xmax, ymax)) return false;
    }
    if (c1 != 0 && !ClipEnd(l.x1, l.y1, l.x1 - l.x0, l.y1 - l.y0, xmax, ymax)) return false;
    const double len = std::sqrt((l.x0 - l.x1) * (l.x0 - l.x1) + (l.y0 - l.y1) * (l.y0 - l.y1));
    if (len == 0) return false;
    // (nx, ny) is the unit normal and c the line's offset along it, so x * nx + y * ny - c is a
    // pixel's signed distance. One step in y changes that by ny, one step in x by nx.
    const double nx = (l.y1 - l.y0) / len, ny = (l.x0 - l.x1) / len, c = l.x0 * nx + l.y0 * ny;
    const double a = colour.a;
    const int64_t X0 = int64_t(l.x0 + 0.5), Y0 = int64_t(l.y0 + 0.5), X1 = int64_t(l.x1 + 0.5),
                  Y1 = int64_t(l.y1 + 0.5);
    const int64_t ax = std::llabs(X1 - X0), ay = std::llabs(Y1 - Y0);
    const int64_t sx = X1 > X0 ? 1 : X1 < X0 ? -1 : 0, sy = Y1 > Y0 ? 1 : Y1 < Y0 ? -1 : 0;
    auto at = [&](int64_t x, int64_t y) { return PixelInWorld(int32_t(x), int32_t(y), world); };
    // e is the neighbour's distance from the line. For a level line at y = 10.25, row 10 gets 0.75
    // of the alpha, row 11 gets 0.25, and row 9, at 1.25, is skipped.
    auto side = [&](int64_t x, int64_t y, double e) {
        Pixel* q = at(x, y);
        if (!q) return false;
        if (1 - e > 0) Put(*q, colour, a * (1 - e), over);
        return true;
    };
    if (2 * ay < 2 * ax) {
        // The walk starts one step in, so the error is the usual 2 * ay - ax plus the 2 * ay of
        // the step already taken.
        int64_t X = X0 + sx, Y = Y0, err = 4 * ay - ax;
        for (;;) {
            Pixel* q = at(X, Y);
            if (!q) return false;
            const double D = double(X) * nx + double(Y) * ny - c;
            Put(*q, colour, a * (1 - std::fabs(D)), over);
            if (!side(X, Y + 1, std::fabs(D + ny))) return false;
            if (!side(X, Y - 1, std::fabs(D - ny))) return false;
            if (X == X1) return true;
            if (err >= 0) Y += sy, err -= 2 * ax;
            X += sx, err += 2 * ay;
        }
    }
    // Steep and exactly diagonal lines step in y. A line whose ends round to the same pixel also
    // lands here with sy = 0, so it draws that pixel once and ends.
    int64_t Y = Y0 + sy, X = X0, err = 4 * ax - ay;
    for (;;) {
        Pixel* q = at(X, Y);
        if (!q) return false;
        const double D = double(X) * nx + double(Y) * ny - c;
        Put(*q, colour, a * (1 - std::fabs(D)), over);
        if (!side(X + 1, Y, std::fabs(D + nx))) return false;
        if (!side(X - 1, Y, std::fabs(D - nx))) return false;
        if (Y == Y1) return true;
        if (err >= 0) X += sx, err -= 2 * ay;
        Y += sy, err += 2 * ax;
    }
}

void DrawGuideGrid(int32_t n, float size, int32_t axis, const Pixel& colour, const XGWorld& world,
                   const Point3D& C, const DuzavodaZezavView& view) {
    // Below 2, half would be 0 or negative and the spacing meaningless. With n = 16 and size 0.4,
    // half is 8, the spacing 0.05, and each family has 17 lines from -0.4 to 0.4; n = 17 gives the
    // same.
    if (n < 2) return;
    const int32_t half = n >> 1;
    const double g = double(size) / half, h = half * g;
    // Each line: its middle and the unit direction it runs in.
    auto line = [&](const Point3D& M, const Point3D& dir) {
        Point3D m = M;
        if (!Visible(m, view.now)) return;
        const ScreenPoint sm = ViewMap(m, view);
        // The two halves run outward from the middle, so an end that cannot be projected costs
        // only its own half. A middle that cannot be projected drops the whole line.
        for (double sign : {-1.0, 1.0}) {
            Point3D e{M.x + dir.x * sign * h, M.y + dir.y * sign * h, M.z + dir.z * sign * h};
            if (!Visible(e, view.now)) continue;
            const ScreenPoint se = ViewMap(e, view);
            GuideLine gl{sm.x, sm.y, se.x, se.y};
            DrawGuideLine(gl, world, colour, false);
        }
    };
    for (int32_t family = 0; family < 2; ++family) {
        for (int32_t j = -half; j <= half; ++j) {
            Point3D M = C, dir;
            const double o = j * g;
            switch (axis) {
                case kAxisX:
                    if (family == 0) M.z += o, dir = {0, 1, 0};
                    else M.y += o, dir = {0, 0, 1};
                    break;
                case kAxisZ:
                    if (family == 0) M.x += o, dir = {0, 1, 0};
                    else M.y += o, dir = {1, 0, 0};
                    break;
                default:
                    if (family == 0) M.x += o, dir = {0, 0, 1};
                    else M.z += o, dir = {1, 0, 0};
                    break;
            }
            line(M, dir);
        }
    }
}

bool DrawCrossMarker(const ScreenPoint& p, double s, const XGWorld& world, const Pixel& colour) {
    const double ends[4][2] = {{s, s}, {-s, s}, {-s, -s}, {s, -s}};
    bool last = false;
    for (const auto& e : ends) {
        GuideLine l{p.x, p.y, p.x + e[0], p.y + e[1]};
        last = DrawGuideLine(l, world, colour, true);
    }
    // The result tells only about the fourth stroke, even if an earlier one was cut off at the
    // edge.
    return last;
}

void DrawAxisBox(const XGWorld& world, const ScreenPoint& O, double size, const DuzavodaZezavView& view,
                 const Pixel& colour) {
    Point3D origin;
    double k = 0;
    if (ProjectPoint(origin, view.now, k) || !(k > 0)) return;
    // Dividing by the scale at the origin cancels the camera's distance and lens, so the box keeps
    // about the same size on screen.
    const double x = size / k;
    Pixel face = colour;
    face.a = Channel(kWhite * 127 / 255);
    const Pixel letter{Channel(kWhite - colour.b), Channel(kWhite - colour.g), Channel(kWhite - colour.r),
                       Channel(kWhite)};
    struct Face {
        double v[4][3];
        Point3D n;
    };
    static const Face kFaces[6] = {
        {{{1, 1, 1}, {-1, 1, 1}, {-1, -1, 1}, {1, -1, 1}}, {0, 0, 1}},
        {{{1, 1, -1}, {-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}}, {0, 0, -1}},
        {{{1, 1, 1}, {1, 1, -1}, {1, -1, -1}, {1, -1, 1}}, {1, 0, 0}},
        {{{-1, 1, 1}, {-1, 1, -1}, {-1, -1, -1}, {-1, -1, 1}}, {-1, 0, 0}},
        {{{1, 1, 1}, {1, 1, -1}, {-1, 1, -1}, {-1, 1, 1}}, {0, 1, 0}},
        {{{1, -1, 1}, {1, -1, -1}, {-1, -1, -1}, {-1, -1, 1}}, {0, -1, 0}},
    };
    const double* m = view.now.matrix;
    for (const Face& f : kFaces) {
        // The normal is multiplied as a row vector by the camera matrix, giving its direction in
        // view space. Faces with rz between -0.1 and 0 are nearly edge-on and count as back faces.
        const double rx = f.n.x * m[0] + f.n.y * m[3] + f.n.z * m[6];
        const double ry = f.n.x * m[1] + f.n.y * m[4] + f.n.z * m[7];
        const double rz = f.n.x * m[2] + f.n.y * m[5] + f.n.z * m[8];
        const bool front = rz <= -0.1;
        // Maps the cosine to a fixed light direction from -1..1 to 0..1. A face straight at the
        // viewer (0, 0, -1) gives about 0.789, a fade to white of 110; the strongest fade either
        // way is 192.
        const double h = (0.577350269189 * rx - 0.577350269189 * (rz + ry) + 1) * 0.5;
        Pixel shaded = face;
        if (h > 0.5) shaded = FadePixelToWhite(face, int32_t((h - 0.5) * 384));
        else if (h < 0.5) shaded = FadePixelToBlack(face, int32_t((0.5 - h) * 384));
        shaded.a = face.a;
        ScreenPoint s[4];
        for (int32_t i = 0; i < 4; ++i) {
            Point3D q{f.v[i][0] * x, f.v[i][1] * x, f.v[i][2] * x};
            // Leaves the box altogether; faces filled before this one stay in the frame.
            if (!Visible(q, view.now)) return;
            s[i] = ViewMap(q, view);
            s[i].x += O.x, s[i].y += O.y;
        }
        FillQuad(s[0], s[1], s[2], s[3], shaded, world, world.GetBounds(), front);
        if (front) DrawAxisLetter(world, O, x, view, letter, f.n);
    }
}

void DrawDuzavodaZezavGuides(const XGWorld& world, const GuideSettings& g, const DuzavodaZezavView& view,
                             int32_t tNow, int32_t d, double fraction,
                             const std::function<Point3D(int32_t)>& producerAt,
                             const std::function<double(int32_t)>& floorAt) {
    if (g.grid == kGridOff || !world.HasPixels()) return;
    int32_t mode = g.grid;
    if (mode == kGridProducerOnly) mode = kGridProducer;
    if (mode == kGridFloorOnly) mode = kGridFloor;
    // Clamping before the cast keeps far-off path times within int32_t, where the conversion would
    // otherwise be undefined.
    auto toTime = [](double t) { return int32_t(std::clamp(std::trunc(t), -2.0e9, 2.0e9)); };
    const Point3D producer = producerAt(tNow);
    Point3D floorPoint = producer;
    if (mode == kGridFloor) floorPoint.y = floorAt(tNow);

    // Among guides drawn under, a later one lies beneath an earlier one, so the horizon goes
    // beneath the grid. Those drawn over stack the other way: the cross covers the path.
    if (g.gridOn) {
        Point3D centre;
        int32_t axis = g.viewAxis;
        if (mode == kGridProducer) centre = producer;
        // Floor mode forces a level grid whatever the view axis setting, centred below or above
        // the producer at the floor's height.
        if (mode == kGridFloor) centre = floorPoint, axis = kAxisY;
        DrawGuideGrid(g.divisions, g.gridSize, axis, g.gridColor, world, centre, view);
    }
    if (g.horizonOn) {
        bool have = false;
        ScreenPoint last;
        // The horizon is a circle of radius 10000000 at y = 0 in 24 chords of 15 degrees. A point
        // that cannot be projected resets the chain, so no chord bridges the gap.
        for (int32_t deg = 0; deg <= 360; deg += 15) {
            const float a = float(deg) * 0.017453294f;
            Point3D q{std::cos(double(a)) * 10000000, 0, std::sin(double(a)) * 10000000};
            if (!Visible(q, view.now)) {
                have = false;
                continue;
            }
            const ScreenPoint s = ViewMap(q, view);
            if (have) {
                GuideLine l{last.x, last.y, s.x, s.y};
                DrawGuideLine(l, world, g.horizonColor, false);
            }
            last = s, have = true;
        }
    }
    if (g.pathOn) {
        const int32_t N = g.pathFrames;
        for (int32_t i = 0; i < 2 * N; ++i) {
            // Runs from the future to the past. With N = 30, d = 100, fraction 0 and tNow = 1000,
            // i = 0 gives 4000, i = 40 gives 0, and later steps are skipped as negative.
            const double ut = std::trunc(double(tNow) - (double(i) + fraction - N) * d);
            if (ut < 0) continue;
            const int32_t u = toTime(ut);
            // Only P's time is tested against 0; Q lies one frame earlier, so producerAt must
            // accept times just before 0.
            Point3D P = producerAt(u), Q = producerAt(toTime(double(u) - d));
            if (!Visible(P, view.now) || !Visible(Q, view.now)) continue;
            const ScreenPoint sp = ImageMap(P, world), sq = ImageMap(Q, world);
            GuideLine l{sp.x, sp.y, sq.x, sq.y};
            // Q has been projected by now, so this compares the z that ProjectPoint left, not the
            // world position, to choose over or under.
            DrawGuideLine(l, world, g.pathColor, Q.z < view.now.depthOffset);
        }
    }
    if (g.positionOn) {
        Point3D P = producer;
        if (Visible(P, view.now)) {
            const ScreenPoint sp = ImageMap(P, world);
            DrawCrossMarker(sp, double(g.markerScale * 10.0f), world, g.positionColor);
            // The drop line ends at the floor grid's centre, so it is drawn only when that grid
            // is.
            if (mode == kGridFloor && g.gridOn) {
                Point3D F = floorPoint;
                if (Visible(F, view.now)) {
                    const ScreenPoint sf = ImageMap(F, world);
                    GuideLine l{sp.x, sp.y, sf.x, sf.y};
                    DrawGuideLine(l, world, g.positionColor, true);
                }
            }
        }
    }
    if (g.axisBoxOn) {
        // Puts the box's centre 12 percent of the width and height in from the picture's left and
        // top edges.
        const ScreenPoint offset{-0.38 * world.GetWidth(), -0.38 * world.GetHeight()};
        DrawAxisBox(world, offset, 0.05, view, g.gridColor);
    }
}

}  // namespace DuzavodaZezavFilterNS
KIV_END_DEPTH
