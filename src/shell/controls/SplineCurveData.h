// The value of the spline curve control: up to 20 control points with
// tangent handles on a 256 x 256 graph and the 256-entry lookup table built
// from them.  The value and its flat form are the same 1268 bytes, native
// little-endian:
//   0     256 float32  table: entry k is the curve at column k (1 = top)
//   1024  20 x 12      points: int16 y, x, handle-A y, x, handle-B y, x
//   1264  uint8        tangent mode: 0 automatic, else the handles
//   1265  3 bytes      padding
// A point whose x is -1 is unused; used points come first by x.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

struct SplineCurvePoint {
    int16_t y, x, ay, ax, by, bx;
};

struct SplineCurveValue {
    static constexpr int32_t kPoints = 20;
    static constexpr int32_t kTableSize = 256;
    float table[kTableSize];
    SplineCurvePoint points[kPoints];
    uint8_t tangentMode;
    uint8_t padding[3];
};
static_assert(sizeof(SplineCurveValue) == 1268, "the curve's stored form is 1268 bytes");

inline constexpr uint32_t kSplineCurveSize = 1268;
// Half the default handle length along each axis: 30 / sqrt(2).
inline constexpr float kCurveHandleOffset = 21.213203f;

void SetCurveDefault(SplineCurveValue& v);
void RebuildCurveTable(SplineCurveValue& v);
// The index of the new point, or -1 when all 20 are used.
int32_t InsertCurvePoint(SplineCurveValue& v, int32_t x, int32_t y);
void DeleteCurvePoint(SplineCurveValue& v, int32_t index);
// The point's new index; -1 when it was moved out of the graph and deleted.
int32_t MoveCurvePoint(SplineCurveValue& v, int32_t x, int32_t y, int32_t index);
// kind 1 handle A, 2 handle B.
void MoveCurveHandle(SplineCurveValue& v, int32_t x, int32_t y, int32_t index, int32_t kind);
struct CurveHit {
    int32_t index = -1;
    int32_t kind = -1;  // -1 the point, 1 handle A, 2 handle B
};
CurveHit HitTestCurve(const SplineCurveValue& v, int32_t x, int32_t y);
// Clips a segment to 0..256 x 0..256: 0 both inside, 3 both outside, 1 or 2
// when p0 or p1 was moved onto the edge.
int32_t ClipCurveSegment(int32_t p0[2], int32_t p1[2]);
// out = left + (right - left) t for the table and the 120 coordinates;
// out's tangent mode stays as it is.
void InterpolateCurves(const SplineCurveValue& left, const SplineCurveValue& right, double t, SplineCurveValue& out);
// 0 equal, 3 when the tables, coordinates or modes differ.
int32_t CompareCurves(const SplineCurveValue& a, const SplineCurveValue& b);

// The flat form and back: the same bytes; Unflatten refuses a size other
// than 1268 (false, nothing written).
std::vector<uint8_t> FlattenCurve(const SplineCurveValue& v);
bool UnflattenCurve(const uint8_t* bytes, size_t size, SplineCurveValue& out);

// The preset form: "freehandCurve" with version 1, the parameter id and the
// 256 table values; reading gives the default points and the table read.
std::string CurveToXml(const SplineCurveValue& v, int32_t paramId);
// False when the text holds no freehandCurve element.
bool CurveFromXml(const std::string& xml, SplineCurveValue& out, int32_t& paramId);

KIV_END_DEPTH
