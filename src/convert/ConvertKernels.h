// Row kernels of the pixel-format conversions and the table that picks one for
// every (mode, source format, destination format) cell.
//
// A row kernel converts the common area of two images, described by plain
// planes: min(heights) rows of min(widths) pixels, both walked top row first
// (a bottom-up image from its last row in memory), each destination pixel
// computed from the source pixel at the same position only.  Pixels outside
// the common area are not touched.  Within a pixel every source channel is
// read before any destination channel is written, so a kernel whose two
// formats are equal converts an image into itself exactly.
//
// Several cells share one conversion when their arithmetic is the same:
//  1. into a one-channel destination the mode makes no difference;
//  2. into a one-channel destination a BGRA source and the RGBA source of the
//     same depth both read alpha from the fourth channel;
//  3. a 16wFFFF source into a 16wFFFF destination is the 16w4000 conversion of
//     the same layouts when the destination has one channel, and in the
//     straight mode between four-channel formats (the 16-bit words move
//     unchanged).
// A shared conversion is named after the first cell it serves (mode, then
// source, then destination, in format order): Convert<Src>To<Dst><Mode> with
// the mode suffix "", "Legal" or "Premul".  The 1,200 cells hold 963
// conversions, each with a kernel of its own.
//
// Built once (depth-free): both builds of the effect library use these.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "convert/PixelFormat.h"

namespace kivconvert {

// The geometry of one image (or one band view of an image) as a kernel sees
// it.  rowBytes is positive; base is the lowest-addressed row, which is the
// bottom row of the picture when bottomUp is set.
struct ConvPlane {
    uint8_t* base = nullptr;
    int32_t rowBytes = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool bottomUp = false;
};

// Walking position in one image: the current row, the signed step to the row
// below it on screen, and the width in pixels.
struct ImageRowCursor {
    uint8_t* row;
    int32_t stride;
    int32_t width;
};

// Fills the cursor so that it starts at the picture's top row (the last row
// in memory of a bottom-up image, with a negative stride).  The offset of
// that row is computed in pointer width, so large images are safe.
ImageRowCursor* InitImageRowCursor(ImageRowCursor* cursor, const ConvPlane& image);

using RowKernel = void (*)(const ConvPlane& source, const ConvPlane& destination);

// One (mode, source, destination) cell as the conversion that serves it.
struct ConversionCell {
    ConversionMode mode;
    PixelFormat source;
    PixelFormat destination;
    friend constexpr bool operator==(const ConversionCell&, const ConversionCell&) = default;
};

// The first cell that the conversion of this cell serves (by the sharing
// rules above); the conversion is named after it and runs its kernel.
constexpr ConversionCell CanonicalCell(ConversionMode mode, PixelFormat source, PixelFormat destination) {
    Layout sl = LayoutOf(source);
    Depth sd = DepthOf(source);
    Depth dd = DepthOf(destination);
    const Layout dl = LayoutOf(destination);
    if (dl == Layout::Alpha) {
        mode = ConversionMode::Straight;
        if (sl == Layout::RGBA) sl = Layout::BGRA;
        if (sd == Depth::D16wFFFF && dd == Depth::D16wFFFF) sd = dd = Depth::D16w4000;
    } else if (mode == ConversionMode::Straight && sl != Layout::Alpha && sd == Depth::D16wFFFF &&
               dd == Depth::D16wFFFF) {
        sd = dd = Depth::D16w4000;
    }
    return {mode, MakePixelFormat(sl, sd), MakePixelFormat(dl, dd)};
}

// What serves one cell.
struct ConversionInfo {
    ConversionCell cell;     // the first cell served (gives the name)
    RowKernel kernel;        // the conversion's own row kernel
    // The family whose arithmetic the conversion follows: '3' (16w4000
    // sources narrowing or into 16w8000), '4' (16w8000 sources into 8 or
    // 16w8000), '5' (float sources into 8, 16wFFFF or 16w8000), '6' '7' '8'
    // '9' 'T' (legal range from 8, 16wFFFF, 16w4000, 16w8000 and float
    // sources into four channels), 's' (the other depth pairs).
    char family;
    bool oneChannelDestination;
};

// The conversion of a cell; null when either format is kNoPixelFormat.
const ConversionInfo* FindConversion(ConversionMode mode, PixelFormat source, PixelFormat destination);
// Convert<Src>To<Dst><Mode> of the conversion that serves the cell.
std::string ConversionName(const ConversionInfo& info);
std::string ConversionName(ConversionMode mode, PixelFormat source, PixelFormat destination);

// Runs the cell's kernel on two planes; false (nothing written) when a format
// is kNoPixelFormat.
bool ConvertPlanes(ConversionMode mode, PixelFormat source, PixelFormat destination, const ConvPlane& src,
                   const ConvPlane& dst);

}  // namespace kivconvert
