// Small 2-D geometry: a 3x3 float matrix used as an affine transform of row
// vectors (x, y, 1), two vector helpers, and the shared 16.16 sine table.
#pragma once
#include <cstdint>

#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

// Nine floats, row by row: the first two rows hold the linear part, the
// third row the translation; the third column is (0, 0, 1).
struct Matrix3 {
    float m[9];

    Matrix3();  // the identity
    void Copy(const Matrix3& other);
    // This matrix times the rotation ((cos a, -sin a, 0), (sin a, cos a, 0),
    // (0, 0, 1)); the third column of the result is (0, 0, 1).
    Matrix3 Rotated(float radians) const;
};

struct Vector2Flagged {
    float x, y, flag;
};

// (x, y) / length with flag 1 when the length exceeds 1e-7, else (x, y) with flag 0.
void NormalizeVector2(float x, float y, Vector2Flagged& out);

// The unit normal of the edge a -> b turned towards the side of c; a point c
// on the line gives (-d.y, d.x).
void EdgeNormal(const float a[2], const float b[2], const float c[2], float out[2]);

// Sines of whole degrees in 16.16 fixed point; entries 360 and 361 repeat
// 0 and 1 so an index one past 359 needs no wrap.
struct SineTable {
    bool built = false;
    int32_t entries[362] = {};
};

// Fills the table unless it is built and force is false.
void BuildSineTable(SineTable& table, bool force);

// The process-wide table, built on first use (thread-safe).
const SineTable& SharedSineTable();

KIV_END_DEPTH
