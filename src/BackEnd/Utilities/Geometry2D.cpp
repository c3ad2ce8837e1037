/*
 * Turns matrices, normalises directions and fills sine tables, with no state but the one shared
 * table. SharedSineTable fills its copy through BuildSineTable inside a static initialiser, so
 * callers read a finished constant table.
 */
#include "BackEnd/Utilities/Geometry2D.h"

#include <cmath>

KIV_BEGIN_DEPTH

Matrix3::Matrix3() : m{1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f} {}

void Matrix3::Copy(const Matrix3& other) {
    for (int i = 0; i < 9; ++i) m[i] = other.m[i];
}

// Reads only the first two columns, in the translation row too, so the turn is about the origin
// and follows what the matrix already does.
Matrix3 Matrix3::Rotated(float radians) const {
    const float c = std::cos(radians);
    const float s = std::sin(radians);
    Matrix3 r;
    for (int row = 0; row < 3; ++row) {
        const float x = m[row * 3];
        const float y = m[row * 3 + 1];
        r.m[row * 3] = x * c + y * s;
        r.m[row * 3 + 1] = -x * s + y * c;
    }
    r.m[2] = 0.0f;
    r.m[5] = 0.0f;
    r.m[8] = 1.0f;
    return r;
}

void NormalizeVector2(float x, float y, Vector2Flagged& out) {
    const float len = std::sqrt(x * x + y * y);
    if (len > 1e-7f) {
        const float inv = 1.0f / len;
        out = {inv * x, inv * y, 1.0f};
    } else {
        out = {x, y, 0.0f};
    }
}

void EdgeNormal(const float a[2], const float b[2], const float c[2], float out[2]) {
    float dx = b[0] - a[0];
    float dy = b[1] - a[1];
    const float len = std::sqrt(dx * dx + dy * dy);
    if (len > 1e-7f) {
        dx /= len;
        dy /= len;
    }
    float nx = -dy, ny = dx;
    // A negative dot product means c lies on the other side: a = (0, 0), b = (2, 0), c = (1, -1)
    // starts with normal (0, 1), product -1, and ends with (0, -1).
    if ((c[0] - a[0]) * nx + (c[1] - a[1]) * ny < 0.0f) {
        nx = dy;
        ny = -dx;
    }
    out[0] = nx;
    out[1] = ny;
}

void BuildSineTable(SineTable& table, bool force) {
    if (table.built && !force) return;
    const float twoPi = 3.1415927f * 2.0f;
    for (int i = 0; i < 362; ++i) {
        const float angle = (static_cast<float>(i % 360) * twoPi) * (1.0f / 360.0f);
        table.entries[i] = static_cast<int32_t>(std::sin(angle) * 65536.0f + 0.5f);
    }
    table.entries[360] = table.entries[0];
    table.built = true;
}

const SineTable& SharedSineTable() {
    static const SineTable table = [] {
        SineTable t;
        BuildSineTable(t, false);
        return t;
    }();
    return table;
}

KIV_END_DEPTH
