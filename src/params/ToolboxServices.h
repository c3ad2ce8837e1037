// Small toolbox services of the controls and key frames: the handle-based
// item array that holds the sub-controls of a pane, and the rotation, scale
// and product operations of a 4 × 4 row-major transform matrix.
#pragma once
#include <cstdint>

#include "XPlatform/Classes/PixelDepth.h"
#include "XPlatform/Toolbox/Handles.h"

KIV_BEGIN_DEPTH

// Items of one size stored contiguously in a handle; indexes are 1-based.
class HandleArray {
public:
    static constexpr int32_t kLastItem = 0x7FFFFFFF;

    HandleArray(int32_t itemSize, int32_t capacity);
    ~HandleArray();
    HandleArray(const HandleArray&) = delete;
    HandleArray& operator=(const HandleArray&) = delete;

    // Inserts n items at index (an index beyond the count appends; below 1
    // inserts at 1); each new slot receives a copy of item when given.
    // False when the handle could not grow (nothing changes then).
    bool InsertItemsAt(int32_t n, int32_t index, const void* item);
    // kLastItem means the last item; false outside 1..count.
    bool FetchItemAt(int32_t index, void* out) const;

    int32_t GetCount() const { return fCount; }
    int32_t GetItemSize() const { return fItemSize; }

private:
    int32_t fItemSize;
    int32_t fCount = 0;
    int32_t fReserved = 0;
    Handle fHandle;
};

// 16 floats, m[r][c].
using Matrix4x4 = float[4][4];

// M = M · Rx(θ), θ in degrees.
void RotateX(float degrees, Matrix4x4& m);
void RotateY(float degrees, Matrix4x4& m);
void RotateZ(float degrees, Matrix4x4& m);
// Column 0 × b·c, column 1 × a·c, column 2 × a·b; column 3 unchanged.
void ScaleColumns(float a, float b, float c, Matrix4x4& m);
// q = a · p (q may not alias a or p).
void MultiplyMatrix(const Matrix4x4& a, const Matrix4x4& p, Matrix4x4& q);

KIV_END_DEPTH
