// The walk over the rows of a 4:2:2 frame that every YCbCr row kernel shares:
// the samples of each component kind, where a group's samples sit in each
// order, and the loop that works a group's chroma half out once for both of
// its pixels.  Private to src/convert.
#pragma once
#include <algorithm>
#include <cstdint>

#include "convert/ConvertKernels.h"
#include "convert/YCbCr422.h"

namespace kivconvert::detail {

// Frame samples of a component kind: luma as read, chroma centred on
// kNeutral (16-bit chroma is signed).
template <YccComponent C> struct YccSample;
template <> struct YccSample<YccComponent::U8> {
    using T = uint8_t;
    static int32_t Luma(T v) { return v; }
    static int32_t Chroma(T v) { return v; }
    static constexpr int32_t kNeutral = 128;
};
template <> struct YccSample<YccComponent::U16> {
    using T = uint16_t;
    static int32_t Luma(T v) { return v; }
    static int32_t Chroma(T v) { return int16_t(v); }
    static constexpr int32_t kNeutral = 0;
};
template <> struct YccSample<YccComponent::Float> {
    using T = float;
    static float Luma(T v) { return v; }
    static float Chroma(T v) { return v; }
    static constexpr float kNeutral = 0.0f;
};

// Where Cb, the first luma, Cr and the second luma sit in a group of four.
template <YccOrder O> struct YccGroup {
    static constexpr int kCb = O == YccOrder::UYVY ? 0 : 1;
    static constexpr int kY0 = O == YccOrder::UYVY ? 1 : 0;
    static constexpr int kCr = O == YccOrder::UYVY ? 2 : 3;
    static constexpr int kY1 = O == YccOrder::UYVY ? 3 : 2;
};

// Converts min(heights) rows of min(widths) pixels of a 4:2:2 plane into four
// DT channels a pixel.  terms(cb, cr) gives the chroma half of a group and
// write(d, terms, y) writes one pixel with it.  bulk(s, d, groups) may convert
// a leading run of a row's groups by other means and answers how many it did.
// An odd last pixel takes its own luma and Cb and the Cr of the group before
// it (neutral chroma in a row one pixel wide).
template <YccOrder O, YccComponent C, class DT, class Terms, class Write, class Bulk>
void Convert422Rows(const ConvPlane& src, const ConvPlane& dst, Terms terms, Write write, Bulk bulk) {
    const int32_t rows = std::min(dst.height, src.height);
    const int32_t columns = std::min(dst.width, src.width);
    if (rows <= 0 || columns <= 0) return;
    using S = YccSample<C>;
    using ST = typename S::T;
    using G = YccGroup<O>;
    const int32_t groups = columns / 2;
    ImageRowCursor sc;
    ImageRowCursor dc;
    InitImageRowCursor(&sc, src);
    InitImageRowCursor(&dc, dst);
    for (int32_t row = 0; row < rows; ++row) {
        const ST* s = reinterpret_cast<const ST*>(sc.row);
        DT* d = reinterpret_cast<DT*>(dc.row);
        const int32_t done = bulk(s, d, groups);
        s += 4 * done;
        d += 8 * done;
        for (int32_t g = done; g < groups; ++g, s += 4, d += 8) {
            const auto t = terms(S::Chroma(s[G::kCb]), S::Chroma(s[G::kCr]));
            write(d, t, S::Luma(s[G::kY0]));
            write(d + 4, t, S::Luma(s[G::kY1]));
        }
        if (columns & 1) {
            const auto cr = groups > 0 ? S::Chroma(s[G::kCr - 4]) : decltype(S::Chroma(s[0]))(S::kNeutral);
            write(d, terms(S::Chroma(s[G::kCb]), cr), S::Luma(s[G::kY0]));
        }
        sc.row += sc.stride;
        dc.row += dc.stride;
    }
}

// For kernels without a faster run.
struct NoBulk {
    int32_t operator()(const void*, const void*, int32_t) const { return 0; }
};

}  // namespace kivconvert::detail
