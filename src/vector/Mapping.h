// The vector engine's 3 x 3 projective transform.  Points are row vectors
// [x y 1] x M: x' = (x m00 + y m10 + m20) / w, y' = (x m01 + y m11 + m21) / w,
// w = x m02 + y m12 + m22.  Columns 0 and 1 are Fixed, column 2 is Fract.
// Builders concatenate on the right, so a transform added later applies
// after the ones already there.
#pragma once
#include <cstdint>

#include "vector/FixedMath.h"

KIV_BEGIN_DEPTH

struct Mapping {
    int32_t m[3][3] = {{kFixedOne, 0, 0}, {0, kFixedOne, 0}, {0, 0, kFractOne}};
};

// 0 identity, 1 translate, 2 scale, 3 scale and translate, 4 linear,
// 5 linear and translate, 6 perspective.
using MappingType = int16_t;
inline constexpr MappingType kMappingIdentity = 0;
inline constexpr MappingType kMappingPerspective = 6;

void ResetMapping(Mapping& m);
MappingType GetMappingType(const Mapping& m);
bool EqualMapping(const Mapping& a, const Mapping& b);
void MapPoints(const Mapping& m, FixedPoint* points, int32_t count);
// false for a singular mapping.
bool InvertMapping(const Mapping& m, Mapping& out);
// result = first x second (first applies, then second); result may be first.
void ConcatMapping(Mapping& result, const Mapping& first, const Mapping& second);
// target = target x source.
void ConcatMapping(const Mapping& source, Mapping& target);
void MoveMapping(Mapping& m, Fixed dx, Fixed dy);
void ScaleMapping(Mapping& m, Fixed sx, Fixed sy, Fixed cx, Fixed cy);
// degrees in Fixed; a positive angle turns +x towards -y (up on screen).
void RotateMapping(Mapping& m, Fixed degrees, Fixed cx, Fixed cy);

KIV_END_DEPTH
