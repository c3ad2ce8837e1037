// Geometry and timing shared by the particle, perspective and time effects:
// the rotation matrix of three angles in degrees, the particle camera and its
// projection, the anti-aliased convex fills, the shading of a colour toward
// white or black, and the timing of the current frame within a sequence of
// frame durations.
#pragma once
#include <cstdint>

#include "XPlatform/Classes/PixelDepth.h"
#include "XPlatform/Classes/Rect.h"

KIV_BEGIN_DEPTH

// Nine doubles in row order m00 m01 m02 m10 ... m22.
using RotationMatrix = double[9];

// With cA, sA of ax, cB, sB of ay and cC, sC of az (degrees):
//   (sC sA sB + cC cB, cC sA sB - sC cB, sB cA)
//   (sC cA,            cC cA,            -sA  )
//   (sC sA cB - cC sB, sC sB + cC sA cB, cB cA)
// the product Ry(ay) Rx(ax) Rz(az) for column vectors.  Answers out.
double* RotationMatrixFromAngles(RotationMatrix& out, double ax, double ay, double az);

// What the shutter timing is computed from: the frame's time, the host's
// step and scale, and its shutter angle as a 16.16 fraction of a frame (0
// when the host gives none).
struct ShutterInput {
    int32_t currentTime = 0;
    int32_t timeStep = 0;
    uint32_t timeScale = 0;
    int32_t shutterAngle = 0;
};

struct ShutterTiming {
    int32_t currentTime = 0;
    int32_t frameStart = 0;  // start of the duration slot holding the time
    int32_t offset = 0;      // currentTime - frameStart
    int32_t timeScale = 0;
    int32_t timeStep = 0;
    int32_t duration = 0;
    double shutter = 0;      // the 16.16 shutter angle x 2^-16
    double fraction = 0;     // offset / duration
};

// frameStart = d trunc(t / d); meaningful for a non-zero duration only (a
// zero duration leaves frame start at the time and the fraction 0).
ShutterTiming& ComputeShutterTiming(ShutterTiming& out, const ShutterInput& in, int32_t duration);

// The frame timing of the particle and time effects: as the shutter timing,
// but a shutter angle of 0 reads as a whole frame (1), and the slot is only
// moved off the current time when the duration is not the host's step or the
// time is not on a slot boundary.  spare is a word the caller may use.
struct FrameTiming : ShutterTiming {
    int32_t spare = 0;
};
FrameTiming& ComputeFrameTiming(FrameTiming& out, const ShutterInput& in, int32_t duration);

// ---- camera and projection ----

struct Point3D {
    double x = 0, y = 0, z = 0;
};
struct ScreenPoint {
    double x = 0, y = 0;
};

struct ParticleCamera {
    RotationMatrix matrix = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    double depthOffset = 0;
    double focal = 1;
};

// Row vector times the camera's matrix, depth offset added to z, then the
// perspective divide by focal / depth.  True (point and scale untouched) when
// the depth is not above 0 (NaN included): the point is at or behind the eye.
bool ProjectPoint(Point3D& point, const ParticleCamera& camera, double& scale);

// ---- pixels and fills ----

class XGWorld;

// The pixel (x, y) of the world, or null outside it (or without pixels).
Pixel* PixelInWorld(int32_t x, int32_t y, const XGWorld& world);

// One edge of the convex fills: E(x, y) = nx x + ny y + c is the distance of
// a pixel outside the directed edge a -> b (negative inside).
struct FillEdge {
    float nx = 0, ny = 0, c = 0;
    static FillEdge Between(const ScreenPoint& a, const ScreenPoint& b);
    float At(int32_t x, int32_t y) const { return nx * float(x) + ny * float(y) + c; }
};

// The box of the convex fills: the points' box grown by a pixel, held to
// width x height and then to the clip.  False when nothing remains.
bool FillBox(const ScreenPoint* points, int32_t count, int32_t width, int32_t height, const Rect& clip, int32_t& x0,
             int32_t& x1, int32_t& y0, int32_t& y1);

// Calls visit(x, y, s) for every pixel of the box whose distance outside each
// of the `count` edges is below 1 and whose summed outside distance s is
// below 1 (s = 0 inside), rows top to bottom, columns left to right.
template <class Visit>
void ForEachFillPixel(const FillEdge* edges, int32_t count, int32_t x0, int32_t x1, int32_t y0, int32_t y1,
                      Visit&& visit) {
    for (int32_t y = y0; y <= y1; ++y) {
        for (int32_t x = x0; x <= x1; ++x) {
            float s = 0;
            bool skip = false;
            for (int32_t i = 0; i < count; ++i) {
                const float e = edges[i].At(x, y);
                if (e >= 1) {
                    skip = true;
                    break;
                }
                if (e > 0) s += e;
            }
            if (!skip && s < 1) visit(x, y, s);
        }
    }
}

// Anti-aliased fill of a convex polygon of `count` (3 or 4) points, already
// in one turning order: every pixel whose distance outside each edge is below
// 1 and whose summed outside distances are below 1 gets the colour, its alpha
// scaled by 1 - the sum (rounded); composited over the pixel (`over`) or
// under it, with the fast over.  Limited to the world and the clip.
void FillConvexEdges(const ScreenPoint* points, int32_t count, const Pixel& colour, const XGWorld& target,
                     const Rect& clip, bool over);

// The cross product's sign test of the fills: true when p0, p1, p2 turn the
// way the fills need, false when the caller must exchange two points.
bool FillTurnsForward(const ScreenPoint& p0, const ScreenPoint& p1, const ScreenPoint& p2);

// Convex quadrilateral fill; p1 and p3 are exchanged in place when the points
// turn the other way (or the turn is not a number).
void FillQuad(ScreenPoint& p0, ScreenPoint& p1, ScreenPoint& p2, ScreenPoint& p3, const Pixel& colour,
              const XGWorld& target, const Rect& clip, bool over);

// Opaque black, then: shade > 0.5 fades the colour to white by
// trunc((shade - 0.5) strength), below 0.5 to black by trunc((0.5 - shade)
// strength), 0.5 the colour itself.  Answers out.
Pixel& ShadeColor(Pixel& out, const Pixel& colour, double shade, double strength);

namespace kivparticle {

// The particle renderers' pixel mix: w below 1 gives p, above 255 gives q;
// otherwise every byte (alpha included) is (p (256 - w) + q w) >> 8.  (The
// process maps' LerpPixelClamped weighs on the 1024 scale and clamps.)
inline void LerpPixelClamped(Pixel& out, const Pixel& p, const Pixel& q, int32_t w) {
    if (w < 1) {
        out = p;
        return;
    }
    if (w > 255) {
        out = q;
        return;
    }
    auto mix = [w](int32_t a, int32_t b) { return Channel((a * (256 - w) + b * w) >> 8); };
    out = Pixel{mix(p.b, q.b), mix(p.g, q.g), mix(p.r, q.r), mix(p.a, q.a)};
}

}  // namespace kivparticle

KIV_END_DEPTH
