// The spline editor's stored selection (framework parameter 950).
#include <algorithm>

#include "host/OverlayComponent.h"

KIV_BEGIN_DEPTH

namespace {
constexpr int32_t kPointCountLimit = 40;
}  // namespace

std::vector<uint8_t> EncodeSelectionBlock(const std::vector<int32_t>& indices) {
    if (indices.size() >= size_t(kPointCountLimit)) return {};
    std::vector<uint8_t> block{1, uint8_t(indices.size())};
    for (int32_t i : indices) block.push_back(uint8_t(i));
    return block;
}

std::vector<int32_t> DecodeSelectionBlock(const uint8_t* bytes, size_t size, int32_t pointCount) {
    std::vector<int32_t> out;
    if (!bytes || size <= 2 || bytes[0] != 1) return out;
    const int32_t n = bytes[1];
    if (n < 1 || n >= kPointCountLimit) return out;
    for (int32_t i = 0; i < n && size_t(2 + i) < size; ++i) {
        const int32_t index = bytes[2 + i];
        // Indices from project data are kept only when they name a point
        // that exists, and once.
        if (index >= pointCount || std::find(out.begin(), out.end(), index) != out.end()) continue;
        out.push_back(index);
    }
    return out;
}

KIV_END_DEPTH
