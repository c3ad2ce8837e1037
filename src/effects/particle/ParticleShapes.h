// Drawing primitives of the particle effects: one particle of a given shape
// put into a pixel world inside a clip rectangle (bottom and right
// exclusive).  Nothing is written outside the clip.  A shape coordinate (x,
// y) names pixel column x, row y (no half-pixel offset).
//
// Compositing directions: "over" lays the shaded colour on the pixel; "under"
// lays the existing pixel on the colour and stores the result (an opaque
// pixel stays, a clear one takes the colour).  The "fast" forms use the
// truncating over.
//
// The primitives keep no state; two calls may run at once on targets, or clip
// rectangles of one target, that do not overlap.
#pragma once
#include <cstdint>

#include "XPlatform/Classes/PixelDepth.h"
#include "XPlatform/Classes/Rect.h"
#include "XPlatform/Classes/XGWorld.h"
#include "helpers/ParticleGeometry.h"

KIV_BEGIN_DEPTH

class XGWorld;

struct IntLine {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
struct FloatLine {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// w below 1: p; above 255: q; otherwise every channel (alpha too) (p (256 -
// w) + q w) >> 8: kivparticle::LerpPixelClamped (helpers/ParticleGeometry.h),
// answering out.
Pixel& LerpParticlePixel(Pixel& out, const Pixel& p, const Pixel& q, int32_t w);

// The pixel at (x, y) when it lies inside the clip (and the world), else null.
Pixel* PixelInRect(int32_t x, int32_t y, const XGWorld& world, const Rect& clip);
// The colour laid under the pixel at (x, y); false when it lies outside.
bool PlotPixelInRect(int32_t x, int32_t y, const XGWorld& target, const Rect& clip, const Pixel& colour);

// Bresenham line whose alpha falls linearly from the colour's at (x0, y0) to
// 0 at (x1, y1), laid under the pixels.  False when the line's box misses the
// clip (or an end point lies beyond +-2^24); a zero-length line plots its
// pixel with the colour's alpha and answers that plot's result.
bool DrawFadingLine(const IntLine& line, const XGWorld& target, const Rect& clip, const Pixel& colour);
// The same ramp laid over the pixels with the fast over; true, or false for a
// zero-length line outside the clip (or end points beyond +-2^24).
bool DrawFadingLineOver(const IntLine& line, const XGWorld& target, const Rect& clip, const Pixel& colour);

// The plain line of the hair strands: end points rounded (trunc(v + 0.5)),
// a Bresenham line with both ends (a minor step when the error is above 0),
// every pixel inside the clip overwritten with the colour, alpha included.
// False, drawing nothing, for end points that are not numbers or lie beyond
// +-2^24.
bool DrawSolidLine(const FloatLine& line, const XGWorld& target, const Rect& clip, const Pixel& colour);
// The same for many lines into one world and clip: the world's top row and
// the clip held to its bounds, found once (a world with no pixels gives an
// empty target, into which no line draws).
struct SolidLineTarget {
    PixelRowRef top;
    Rect clip{0, 0, 0, 0};
    static SolidLineTarget Of(const XGWorld& target, const Rect& clip);
};
bool DrawSolidLine(const FloatLine& line, const SolidLineTarget& target, const Pixel& colour);

// Anti-aliased line: per step a main pixel and one neighbour across the
// line, alpha by their distance from it, laid over the pixels.  The first
// end's pixel is not drawn.  False in the single-pixel case (ends within 0.1)
// when nothing was drawn, and for end points that are not numbers or lie
// beyond +-2^24.
bool DrawSmoothLine(const FloatLine& line, const XGWorld& target, const Rect& clip, const Pixel& colour);
// The same pixels and coverage, each pixel laid over the colour instead.
bool DrawSmoothLineWorld(const FloatLine& line, const XGWorld& target, const Rect& clip, const Pixel& colour);

// Anti-aliased triangle (edge distances, a one-pixel soft border); p1 and p2
// are exchanged in place when the points turn the other way.
void FillTriangle(ScreenPoint& p0, ScreenPoint& p1, ScreenPoint& p2, const Pixel& colour, const XGWorld& target,
                  const Rect& clip, bool over);

// Four-pointed star of half-length size (nothing below 0.1).
void DrawStar(float cx, float cy, float size, const Pixel& colour, const XGWorld& target, const Rect& clip,
              bool over);

// Soft disc of diameter size256 / 256 pixels at (x256, y256) / 256, alpha 1
// - d^2 / r^2; with streak every disc pixel trails a fading line (fast over)
// to the tail pixel, else it is laid over with the fast over.
void DrawDrop(int32_t size256, int32_t x256, int32_t y256, int32_t tailX256, int32_t tailY256, bool streak,
              const Pixel& colour, const XGWorld& target, const Rect& clip);

// Discs of radius r (nothing below 0.1).  Shaded: darkened toward the rim,
// with a one-pixel soft rim.  Faded: alpha (r^2 - d^2) / (r^2 + d^2) (sharper:
// 1 - 1.25 d^2 / (d^2 + r^2 / 4)).  Shaded-faded: the shading with a linear
// alpha fall (rational: the faded fall).  Bubble: clear centre, alpha rising
// with d^2, soft rim.
void DrawShadedSphere(float r, float cx, float cy, const Pixel& colour, const XGWorld& target, const Rect& clip,
                      bool over);
void DrawFadedSphere(float r, float cx, float cy, const Pixel& colour, const XGWorld& target, const Rect& clip,
                     bool over, bool sharper);
void DrawShadedFadedSphere(float r, float cx, float cy, const Pixel& colour, const XGWorld& target,
                           const Rect& clip, bool over, bool rational);
void DrawBubble(float r, float cx, float cy, const Pixel& colour, const XGWorld& target, const Rect& clip,
                bool over);

// The faded discs (the sharper fall, and the darkened rational fall)
// stretched along the screen path (x0, y0) -> (x1, y1) of length l: a pixel
// at u across the path and w along it (w scaled so the path's ends fall at
// about the rim) is inside when e = u^2 + w^2 < a^2.  Nothing for l or a 0
// or a below 0.1.
void DrawFadedSphereStreak(float a, float l, float x0, float y0, float x1, float y1, const Pixel& colour,
                           const XGWorld& target, const Rect& clip, bool over);
void DrawDarkFadedSphereStreak(float a, float l, float x0, float y0, float x1, float y1, const Pixel& colour,
                               const XGWorld& target, const Rect& clip, bool over);

// A triangle pointing from the tail (x1, y1) to the head (x0, y0), its base
// through the tail 2 widthFactor |head - tail| long; laid over.
void FillMotionPolygon(const FloatLine& segment, float widthFactor, const Pixel& colour, const XGWorld& target,
                       const Rect& clip);

KIV_END_DEPTH
