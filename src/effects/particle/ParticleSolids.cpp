/*
 * Turns flat and solid shapes by a 3 x 3 matrix and paints them into a pixel world as triangles
 * and quads. Points come from constant tables of about unit size; Transform scales, turns and
 * moves them, Screen drops their depth, and the edge fills draw the outline. Plain shapes go to
 * FillTriangle or FillQuad with one colour per face. Textured ones go through FillTextured, which
 * walks the covered pixels and maps each back through the matrix to a source texel. The tables are
 * constant and the functions keep no state between calls.
 */
#include "effects/particle/ParticleSolids.h"

#include <algorithm>
#include <cmath>

#include "BackEnd/Blend/BlendModes.h"
#include "BackEnd/Sampling/WorldSampler.h"
#include "XPlatform/Classes/PixelOps.h"
#include "XPlatform/Classes/XGWorld.h"
#include "effects/particle/ParticleShapes.h"

KIV_BEGIN_DEPTH

namespace {

struct V3 {
    double x, y, z;
};

// A shape point scaled by s, turned by m and moved to the centre.
Point3D Transform(const V3& p, double s, const RotationMatrix& m, double cx, double cy, double cz = 0) {
    const double x = p.x * s, y = p.y * s, z = p.z * s;
    // The point is a row vector, so m[0..2] is where the x axis lands, m[3..5] the y axis and
    // m[6..8] the z axis. FillTextured relies on this layout when it inverts the turn.
    return Point3D{m[0] * x + m[3] * y + m[6] * z + cx, m[1] * x + m[4] * y + m[7] * z + cy,
                   m[2] * x + m[5] * y + m[8] * z + cz};
}

// Only the z component of the turned normal, without scale or centre. FillCube and FillTetrahedron
// skip a face when it is negative.
double TurnedZ(const V3& n, const RotationMatrix& m) { return m[2] * n.x + m[5] * n.y + m[8] * n.z; }

// Orthographic projection: z is dropped, so a shape's depth changes neither its size nor its place
// on screen.
ScreenPoint Screen(const Point3D& p) { return ScreenPoint{p.x, p.y}; }

const V3 kTriangleSet[3] = {{1, 1, 0}, {-1, 1, 0}, {0, -1, 0}};
const V3 kTriangleClear[3] = {{0.886, 0.5, 0}, {-0.886, 0.5, 0}, {0, -1, 0}};
const V3 kSquare[4] = {{1, 1, 0}, {-1, 1, 0}, {-1, -1, 0}, {1, -1, 0}};

// The normal is stored beside the corners and nothing derives one from the other, so a changed
// corner needs its normal changed by hand. It must have unit length, or the square taken in
// FacingShade leaves the range 0 to 1.
struct QuadFace {
    V3 v[4];
    V3 n;
};
const QuadFace kCube[6] = {
    {{{1, 1, 1}, {-1, 1, 1}, {-1, -1, 1}, {1, -1, 1}}, {0, 0, 1}},
    {{{1, 1, -1}, {-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}}, {0, 0, -1}},
    {{{1, 1, 1}, {1, 1, -1}, {1, -1, -1}, {1, -1, 1}}, {1, 0, 0}},
    {{{-1, 1, 1}, {-1, 1, -1}, {-1, -1, -1}, {-1, -1, 1}}, {-1, 0, 0}},
    {{{1, 1, 1}, {1, 1, -1}, {-1, 1, -1}, {-1, 1, 1}}, {0, 1, 0}},
    {{{1, -1, 1}, {1, -1, -1}, {-1, -1, -1}, {-1, -1, 1}}, {0, -1, 0}},
};

struct TriFace {
    V3 v[3];
    V3 n;
};
// 0.7071 is about 1 / sqrt(2), which keeps these slanted normals at unit length for FacingShade.
const TriFace kTetrahedron[4] = {
    {{{-1, 0, -1}, {1, 0, -1}, {0, 1, 1}}, {0, 0.7071, -0.7071}},
    {{{-1, 0, -1}, {1, 0, -1}, {0, -1, 1}}, {0, -0.7071, -0.7071}},
    {{{-1, 0, -1}, {0, 1, 1}, {0, -1, 1}}, {-0.7071, 0, 0.7071}},
    {{{1, 0, -1}, {0, 1, 1}, {0, -1, 1}}, {0.7071, 0, 0.7071}},
};
// The two faces of each textured triangle variant (the normal is (0, 0, 1)).
const V3 kTexturedSet[2][3] = {{{1, 1, 0}, {-1, 1, 0}, {0, -1, 0}}, {{0, 1, 0}, {-1, -1, 0}, {1, -1, 0}}};
// In both variants face 1 is face 0 with y negated, its points listed in another order.
const V3 kTexturedClear[2][3] = {{{0.886, 0.5, 0}, {-0.886, 0.5, 0}, {0, -1, 0}},
                                 {{0, 1, 0}, {-0.886, -0.5, 0}, {0.886, -0.5, 0}}};
// Runs round the opposite way from kSquare; FillTexturedQuad settles the direction on screen
// before it fills.
const V3 kTexturedSquare[4] = {{-1, 1, 0}, {1, 1, 0}, {1, -1, 0}, {-1, -1, 0}};

// The emblem's seven bars (x0, y0, x1, y1) in the square -80..80: a frame
// open on the right, a middle bar and a centre post.
const double kEmblem[7][4] = {
    {-80, -80, 80, -56}, {-80, 56, 80, 80}, {-80, -56, -56, 56}, {-32, -12, 56, 12},
    {56, -56, 80, -24},  {56, 24, 80, 56},  {-8, -40, 8, 40},
};

// The clamp comes before the cast because converting a double beyond the int32_t range is
// undefined.
int32_t FadeAmount(double v) { return int32_t(std::clamp(v, -1e6, 1e6)); }

// A light of 0.5 leaves the texel as it is. Full light 1 gives a fade of 0.5 * 194 = 97 to white,
// and light 0 gives 97 to black.
Pixel LightFade(const Pixel& texel, float light) {
    if (light > 0.5f) return FadePixelToWhite(texel, FadeAmount((light - 0.5f) * 194));
    if (light < 0.5f) return FadePixelToBlack(texel, FadeAmount((0.5f - light) * 194));
    return texel;
}

// CompositeOverFast writes into its first argument. For "under" the colour is therefore copied,
// the existing pixel is laid on the copy, and the copy replaces the pixel.
void Lay(Pixel& pixel, const Pixel& colour, bool over) {
    if (over) {
        CompositeOverFast(pixel, colour);
    } else {
        Pixel c = colour;
        CompositeOverFast(c, pixel);
        pixel = c;
    }
}

// The texel of the textured fills at the source point (sx, sy).
Pixel Texel(const TextureSource& t, float sx, float sy, float radius) {
    Pixel out{0, 0, 0, 0};
    if (t.highQuality && t.resampler) {
        t.resampler->SampleBox(sx + 0.5f, sy + 0.5f, radius, radius, out);
        return out;
    }
    // Range checks are made on doubles, before any cast, so a huge or non-finite coordinate never
    // becomes an index. Outside the picture the texel stays clear. With width 100, sx = 99.4
    // rounds to column 99 and is read, while 99.5 rounds to 100 and is not.
    if (!std::isfinite(sx) || !std::isfinite(sy)) return out;
    const double x = std::round(double(sx)), y = std::round(double(sy));
    if (x < 0 || y < 0 || x > t.width - 1 || y > t.height - 1) return out;
    return t.source->GetRow(int32_t(y)).row[int32_t(x)];
}

// The shared body of the textured fills; `rounded` selects the square's
// alpha (one rounded step) over the triangle's (two truncations).
void FillTextured(bool over, const Point3D& centre, const ScreenPoint* pts, int32_t count, const RotationMatrix& m,
                  float t, double sourceX, double sourceY, float light, float opacity, const TextureSource& texture,
                  const XGWorld& target, const Rect& clip, bool rounded) {
    // t and m[8] are divisors below; m[8] is 0 when the plane is seen edge-on and no single source
    // point lies behind a pixel.
    if (t == 0 || m[8] == 0 || !texture.source || !target.HasPixels()) return;
    const float invT = 1.0f / t;
    const float invM8 = float(1.0 / m[8]);
    // Sampling radius in source pixels, growing as the shape shrinks or tilts. With t = 1 it is
    // 0.75 face-on and 1.0 at m[8] = 0.5; the lower bound on the divisor holds it below about
    // 32.5.
    const float rr = 0.25f / std::max(std::fabs(t * float(m[8])), 0.00782f) + 0.5f;
    int32_t x0, x1, y0, y1;
    if (!FillBox(pts, count, texture.width, texture.height, clip, x0, x1, y0, y1)) return;
    // The box was limited by the texture's stated size; this also holds it to the target's real
    // size, since the loop indexes rows without a further check.
    x1 = std::min(x1, target.GetWidth() - 1), y1 = std::min(y1, target.GetHeight() - 1);
    FillEdge edges[4];
    // The modulo closes the outline from the last point to the first. The points must already turn
    // forward, which both callers arrange.
    for (int32_t i = 0; i < count; ++i) edges[i] = FillEdge::Between(pts[i], pts[(i + 1) % count]);
    const float cx = float(centre.x), cy = float(centre.y);
    ForEachFillPixel(edges, count, x0, x1, y0, y1, [&](int32_t x, int32_t y, float s) {
        const float u = (float(x) - cx) * invT, v = (float(y) - cy) * invT;
        // Depth of the plane at this pixel, solved from normal . (u, v, w) = 0. Multiplying by the
        // transposed matrix, the inverse of a rotation, then gives the source offset. Turned 60
        // degrees about y (m[0] = m[8] = 0.5, m[6] = 0.866, m[2] = -0.866), u = 1 gives w = -1.732
        // and a source step of 0.5 + 1.5 = 2.
        const float w = -((u * float(m[6]) + v * float(m[7])) * invM8);
        const float sx = float(m[0] * u + m[1] * v + m[2] * w) + float(sourceX);
        const float sy = float(m[3] * u + m[4] * v + m[5] * w) + float(sourceY);
        Pixel c = LightFade(Texel(texture, sx, sy, rr), light);
        // s at or below 0 keeps the full alpha, and a positive s lowers it. For alpha 255, opacity
        // 0.5 and s = 0.25, the rounded form gives 96, the truncating one 127 and then 95.
        if (rounded) {
            c.a = Channel(int32_t((1 - std::max(s, 0.0f)) * float(c.a) * opacity + 0.5f));
        } else {
            int32_t alpha = int32_t(float(c.a) * opacity);
            if (s > 0) alpha = int32_t(double(alpha) * (1.0 - double(s)));
            c.a = Channel(alpha);
        }
        Lay(target.GetRow(y).row[x], c, over);
    });
}

}  // namespace

// Squaring drops the sign, so a flat shape shades alike from front and back. nz = 1 fades by 192
// to white, nz = 0 by 192 to black.
Pixel FacingShade(const Pixel& colour, double nz) {
    const double k = nz * nz;
    if (k > 0.5) return FadePixelToWhite(colour, FadeAmount((k - 0.5) * 384));
    if (k < 0.5) return FadePixelToBlack(colour, FadeAmount((0.5 - k) * 384));
    return colour;
}

// Neither culled nor shaded, so both sides show the plain colour. FillTriangle may exchange the
// points it is given, hence the local array.
void Fill3DPolygon(double s, double cx, double cy, const RotationMatrix& m, const Pixel& colour,
                   const XGWorld& target, const Rect& clip, bool over, bool variant) {
    const V3* v = variant ? kTriangleSet : kTriangleClear;
    ScreenPoint p[3];
    for (int i = 0; i < 3; ++i) p[i] = Screen(Transform(v[i], s, m, cx, cy));
    FillTriangle(p[0], p[1], p[2], colour, target, clip, over);
}

void Fill3DSquare(double s, double cx, double cy, const RotationMatrix& m, const Pixel& colour,
                  const XGWorld& target, const Rect& clip, bool over) {
    ScreenPoint p[4];
    for (int i = 0; i < 4; ++i) p[i] = Screen(Transform(kSquare[i], s, m, cx, cy));
    FillQuad(p[0], p[1], p[2], p[3], colour, target, clip, over);
}

// A cube is convex, so its viewer-facing faces do not cover one another and need no depth sorting.
// Faces exactly edge-on (nz = 0) still go to FillQuad.
void FillCube(double s, double cx, double cy, const RotationMatrix& m, const Pixel& colour, const XGWorld& target,
              const Rect& clip) {
    for (const QuadFace& f : kCube) {
        const double nz = TurnedZ(f.n, m);
        if (nz < 0) continue;
        ScreenPoint p[4];
        for (int i = 0; i < 4; ++i) p[i] = Screen(Transform(f.v[i], s, m, cx, cy));
        FillQuad(p[0], p[1], p[2], p[3], FacingShade(colour, nz), target, clip, true);
    }
}

void FillTetrahedron(double s, double cx, double cy, const RotationMatrix& m, const Pixel& colour,
                     const XGWorld& target, const Rect& clip) {
    for (const TriFace& f : kTetrahedron) {
        const double nz = TurnedZ(f.n, m);
        if (nz < 0) continue;
        ScreenPoint p[3];
        for (int i = 0; i < 3; ++i) p[i] = Screen(Transform(f.v[i], s, m, cx, cy));
        FillTriangle(p[0], p[1], p[2], FacingShade(colour, nz), target, clip, true);
    }
}

// Not culled: only the edge-on case is left out. The bars share one plane, so a single shade
// serves them all.
void FillEmblem(double s, double cx, double cy, const RotationMatrix& m, const Pixel& colour,
                const XGWorld& target, const Rect& clip) {
    const double nz = TurnedZ(V3{0, 0, 1}, m);
    if (nz == 0) return;
    const Pixel shaded = FacingShade(colour, nz);
    // 0.0125 is 1 / 80, which brings the table's -80..80 to -s..s: with s = 40, a coordinate of 80
    // lands 40 pixels from the centre.
    const double k = s * 0.0125;
    for (const auto& b : kEmblem) {
        const V3 corners[4] = {{b[2], b[3], 0}, {b[0], b[3], 0}, {b[0], b[1], 0}, {b[2], b[1], 0}};
        ScreenPoint p[4];
        for (int i = 0; i < 4; ++i) p[i] = Screen(Transform(corners[i], k, m, cx, cy));
        FillQuad(p[0], p[1], p[2], p[3], shaded, target, clip, true);
    }
}

// A shape seen from behind turns the other way on screen, so two points are exchanged. The picture
// is unaffected, because texels are found from the matrix and centre, not from the corners.
void FillTexturedTriangle(bool over, const Point3D& centre, Point3D a, Point3D b, Point3D c,
                          const RotationMatrix& m, float t, double sourceX, double sourceY, float light,
                          float opacity, const TextureSource& texture, const XGWorld& target, const Rect& clip) {
    ScreenPoint p[3] = {Screen(a), Screen(b), Screen(c)};
    if (!FillTurnsForward(p[0], p[1], p[2])) std::swap(p[1], p[2]);
    FillTextured(over, centre, p, 3, m, t, sourceX, sourceY, light, opacity, texture, target, clip, false);
}

void FillTexturedQuad(bool over, const Point3D& centre, Point3D a, Point3D b, Point3D c, Point3D d,
                      const RotationMatrix& m, float t, double sourceX, double sourceY, float light, float opacity,
                      const TextureSource& texture, const XGWorld& target, const Rect& clip) {
    ScreenPoint p[4] = {Screen(a), Screen(b), Screen(c), Screen(d)};
    // Exchanging the opposite corners 1 and 3 reverses the direction and keeps the outline simple;
    // exchanging neighbours would make it cross itself.
    if (!FillTurnsForward(p[0], p[1], p[2])) std::swap(p[1], p[3]);
    FillTextured(over, centre, p, 4, m, t, sourceX, sourceY, light, opacity, texture, target, clip, true);
}

// span is the source distance that s covers: s = 50 and span = 25 give t = 2, so a corner 50
// pixels out shows the source 25 pixels from its centre. The absolute value lights both sides
// alike.
void FillTexturedPolygon(bool over, int32_t face, const double light[3], float s, float cx, float cy, float cz,
                         const RotationMatrix& m, float span, float sourceX, float sourceY, float opacity,
                         const TextureSource& texture, const XGWorld& target, const Rect& clip, bool variant) {
    if (span == 0) return;
    const V3* v = (variant ? kTexturedSet : kTexturedClear)[face != 0 ? 1 : 0];
    const V3 n{0, 0, 1};
    const double nz = TurnedZ(n, m);
    if (nz == 0) return;
    const double turned[3] = {m[6], m[7], m[8]};  // (0, 0, 1) times M
    const float l = float(std::fabs(light[0] * turned[0] + light[1] * turned[1] + light[2] * turned[2]));
    const Point3D centre{cx, cy, cz};
    FillTexturedTriangle(over, centre, Transform(v[0], s, m, cx, cy, cz), Transform(v[1], s, m, cx, cy, cz),
                         Transform(v[2], s, m, cx, cy, cz), m, s / span, sourceX, sourceY, l, opacity, texture,
                         target, clip);
}

void FillTexturedSquare(bool over, const double light[3], float s, float cx, float cy, float cz,
                        const RotationMatrix& m, float span, float sourceX, float sourceY, float opacity,
                        const TextureSource& texture, const XGWorld& target, const Rect& clip) {
    if (span == 0) return;
    // m[8] is the turned z of the normal (0, 0, 1), the same value TurnedZ would return.
    const double nz = m[8];
    if (nz == 0) return;
    const double turned[3] = {m[6], m[7], m[8]};
    const float l = float(std::fabs(light[0] * turned[0] + light[1] * turned[1] + light[2] * turned[2]));
    const Point3D centre{cx, cy, cz};
    const V3* v = kTexturedSquare;
    FillTexturedQuad(over, centre, Transform(v[0], s, m, cx, cy, cz), Transform(v[1], s, m, cx, cy, cz),
                     Transform(v[2], s, m, cx, cy, cz), Transform(v[3], s, m, cx, cy, cz), m, s / span, sourceX,
                     sourceY, l, opacity, texture, target, clip);
}

KIV_END_DEPTH
