/*
 * Copies a row into the middle of a work buffer and fills both margins, with one template serving
 * pixels, integers and floats. The middle is settled first because the copying modes read it
 * rather than source, which is why source may be null.
 */
#include "XPlatform/Classes/PadRowEdges.h"

#include <algorithm>

KIV_BEGIN_DEPTH

namespace {

template <class E>
void Pad(int32_t count, const E* source, int32_t pad, E* buffer, int32_t mode, const E& value) {
    if (count < 0 || pad < 0 || buffer == nullptr) return;
    E* middle = buffer + pad;
    if (source != nullptr) std::copy(source, source + count, middle);
    E* right = middle + count;
    if (mode == kPadFill) {
        std::fill(buffer, middle, value);
        std::fill(right, right + pad, value);
        return;
    }
    // An empty row has no end element; going on would read middle[-1].
    if (count == 0) return;
    const int32_t last = count - 1;
    // k counts outwards from the row on both sides. For the row 1 2 3 and pad 2, mirror gives 2 1
    // | 1 2 3 | 3 2 and wrap gives 2 3 | 1 2 3 | 1 2.
    for (int32_t k = 0; k < pad; ++k) {
        const int32_t near = std::min(k, last);
        switch (mode) {
            case kPadMirror:
                buffer[pad - 1 - k] = middle[near];
                right[k] = middle[last - near];
                break;
            case kPadReplicate:
                buffer[pad - 1 - k] = middle[0];
                right[k] = middle[last];
                break;
            case kPadWrap:
                buffer[pad - 1 - k] = middle[last - near];
                right[k] = middle[near];
                break;
            default:
                return;
        }
    }
}

}  // namespace

void PadRowEdges(int32_t count, const Pixel* source, int32_t pad, Pixel* buffer, int32_t mode, Pixel value) {
    Pad(count, source, pad, buffer, mode, value);
}
void PadRowEdgesInt(int32_t count, const int32_t* source, int32_t pad, int32_t* buffer, int32_t mode, int32_t value) {
    Pad(count, source, pad, buffer, mode, value);
}
void PadRowEdgesFloat(int32_t count, const float* source, int32_t pad, float* buffer, int32_t mode, float value) {
    Pad(count, source, pad, buffer, mode, value);
}

KIV_END_DEPTH
