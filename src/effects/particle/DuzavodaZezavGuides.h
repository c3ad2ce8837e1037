// The guides of Duzavoda Zezav, drawn into the rendered frame after the
// particles and seen through the same camera: a grid in world space, the
// horizon, the producer's motion path, a cross at the producer with a drop
// line to the floor, and an orientation box with axis letters.  Lines are
// anti-aliased and stay inside the picture's one-pixel border; grid and
// horizon lie under the existing pixels, markers, letters and the near part
// of the path over them.
#pragma once
#include <cstdint>
#include <functional>

#include "XPlatform/Classes/PixelDepth.h"
#include "effects/particle/DuzavodaZezavRenderer.h"
#include "helpers/ParticleGeometry.h"

KIV_BEGIN_DEPTH

class XGWorld;

namespace DuzavodaZezavFilterNS {

// "Grid" items and "View Axis" items.
enum : int32_t {
    kGridOff = 0,
    kGridWorld = 1,
    kGridProducer = 2,
    kGridProducerOnly = 3,  // particles off
    kGridFloor = 4,
    kGridFloorOnly = 5,     // particles off
};
enum : int32_t { kAxisX = 0, kAxisY = 1, kAxisZ = 2 };

struct GuideSettings {
    int32_t grid = kGridFloor;  // the "Grid" item
    bool horizonOn = true, positionOn = true, pathOn = true, gridOn = true, axisBoxOn = false;
    int32_t viewAxis = kAxisY;
    Pixel horizonColor{}, positionColor{}, pathColor{}, gridColor{};
    int32_t pathFrames = 30, divisions = 16;
    float gridSize = 0.4f;
    float markerScale = 1;  // the horizontal downsample
};

// A guide line in pixel coordinates (integer values name pixels).
struct GuideLine {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Anti-aliased line inside the picture's interior (x in 1..width - 2, y in
// 1..height - 2; the line is clipped there in place).  The first end's pixel
// is not drawn; each step draws a main pixel and its two neighbours across
// the line by their distance from it, laid over (`over`) or under the
// pixels.  True when the far end was reached; false when the line stopped
// at the picture's edge or drew nothing.
bool DrawGuideLine(GuideLine& line, const XGWorld& world, const Pixel& colour, bool over);

// n lines each way of the grid of size `size` about `centre` in the plane
// across `axis` (half = n / 2 lines either side of the centre, size / half
// apart), under the pixels.  Nothing for n below 2.
void DrawGuideGrid(int32_t n, float size, int32_t axis, const Pixel& colour, const XGWorld& world,
                   const Point3D& centre, const DuzavodaZezavView& view);

// The four diagonal strokes of half size s from the point; over.
bool DrawCrossMarker(const ScreenPoint& point, double s, const XGWorld& world, const Pixel& colour);

// The orientation box of half size about `size` of the picture's width,
// offset from the picture's centre; faces toward the viewer carry their
// axis letters.
void DrawAxisBox(const XGWorld& world, const ScreenPoint& offset, double size, const DuzavodaZezavView& view,
                 const Pixel& colour);

// Every guide the settings switch on, in order (grid, horizon, motion path,
// position, axis box); nothing when "Grid" is off.  producerAt and floorAt
// give the producer's position and "Floor" at a host time; the path covers
// pathFrames frames ahead of tNow to pathFrames - 1 before it.
void DrawDuzavodaZezavGuides(const XGWorld& world, const GuideSettings& settings, const DuzavodaZezavView& view,
                             int32_t tNow, int32_t frameDuration, double fraction,
                             const std::function<Point3D(int32_t)>& producerAt,
                             const std::function<double(int32_t)>& floorAt);

}  // namespace DuzavodaZezavFilterNS
KIV_END_DEPTH
