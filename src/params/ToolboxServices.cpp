// Handle arrays and transform matrix operations.
#include "params/ToolboxServices.h"

#include <cmath>
#include <cstring>
#include <limits>

// Packs equal-sized items into a growable handle and applies rotations, scaling and products to 4
// × 4 matrices. HandleArray keeps its item count apart from the handle's size, so spare capacity
// is used up before the handle grows. The rotation and scale functions change the matrix in place,
// row by row, while the product goes to a separate matrix.
KIV_BEGIN_DEPTH

HandleArray::HandleArray(int32_t itemSize, int32_t capacity) : fItemSize(itemSize > 0 ? itemSize : 1) {
    // Worked out in 64 bits; a product beyond the int32 range starts with an empty handle and
    // leaves growth to InsertItemsAt.
    const int64_t bytes = int64_t(fItemSize) * int64_t(capacity > 0 ? capacity : 0);
    fHandle = NewHandle(bytes <= std::numeric_limits<int32_t>::max() ? int32_t(bytes) : 0);
}

HandleArray::~HandleArray() { DisposeHandle(fHandle); }

bool HandleArray::InsertItemsAt(int32_t n, int32_t index, const void* item) {
    if (n <= 0) return true;
    if (!fHandle || !fHandle->data) return false;
    const int64_t newBytes = (int64_t(fCount) + n) * fItemSize;
    if (newBytes > std::numeric_limits<int32_t>::max()) return false;
    if (GetHandleSize(fHandle) < int32_t(newBytes)) {
        SetHandleSize(fHandle, int32_t(newBytes));
        if (MemError() != 0 || GetHandleSize(fHandle) < int32_t(newBytes)) return false;
    }
    // Read after the resize, because growing may move the block. For the same reason item must not
    // point into this array.
    char* data = fHandle->data;
    int32_t at = index > fCount ? fCount + 1 : (index < 1 ? 1 : index);
    const size_t size = size_t(fItemSize);
    // With 3 items and n = 2 at index 2, items 2 and 3 move to places 4 and 5; the two ranges can
    // overlap, hence memmove.
    const size_t moved = size_t(fCount - (at - 1)) * size;
    if (moved) std::memmove(data + size_t(at - 1 + n) * size, data + size_t(at - 1) * size, moved);
    if (item)
        for (int32_t i = 0; i < n; ++i) std::memcpy(data + size_t(at - 1 + i) * size, item, size);
    fCount += n;
    return true;
}

bool HandleArray::FetchItemAt(int32_t index, void* out) const {
    // On an empty array this gives 0, which the range test rejects.
    if (index == kLastItem) index = fCount;
    if (index < 1 || index > fCount || !fHandle || !out) return false;
    std::memcpy(out, fHandle->data + size_t(index - 1) * size_t(fItemSize), size_t(fItemSize));
    return true;
}

namespace {
void CosSin(float degrees, float& c, float& s) {
    const float angle = 3.1415927f * degrees * 0.0055555557f;
    c = float(std::cos(double(angle)));
    s = float(std::sin(double(angle)));
}
}  // namespace

void RotateX(float degrees, Matrix4x4& m) {
    float c, s;
    CosSin(degrees, c, s);
    for (auto& row : m) {
        // Each new value needs both old ones. At 90 degrees a row (0, 1, 0) becomes about (0, 0,
        // 1).
        const float a = row[1], b = row[2];
        row[1] = a * c - b * s;
        row[2] = b * c + a * s;
    }
}

void RotateY(float degrees, Matrix4x4& m) {
    float c, s;
    CosSin(degrees, c, s);
    for (auto& row : m) {
        const float a = row[0], b = row[2];
        row[0] = a * c + b * s;
        row[2] = b * c - a * s;
    }
}

void RotateZ(float degrees, Matrix4x4& m) {
    float c, s;
    CosSin(degrees, c, s);
    for (auto& row : m) {
        const float a = row[0], b = row[1];
        row[0] = a * c - b * s;
        row[1] = b * c + a * s;
    }
}

void ScaleColumns(float a, float b, float c, Matrix4x4& m) {
    for (auto& row : m) {
        // With a = 2, b = 3 and c = 4 the columns are multiplied by 12, 8 and 6.
        row[0] *= b * c;
        row[1] *= a * c;
        row[2] *= a * b;
    }
}

void MultiplyMatrix(const Matrix4x4& a, const Matrix4x4& p, Matrix4x4& q) {
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k) {
            float sum = 0.0f;
            for (int j = 0; j < 4; ++j) sum += a[i][j] * p[j][k];
            q[i][k] = sum;
        }
}

KIV_END_DEPTH
