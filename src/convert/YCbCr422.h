// Row kernels that read host YCbCr 4:2:2 frames into BGRA images, and the
// test that tells which host frames need converting at all.
//
// A frame row is a run of groups of two pixels sharing one Cb and one Cr
// sample: Cb Y0 Cr Y1 (UYVY order) or Y0 Cb Y1 Cr (YUY2 order), with 8-bit
// samples (video-range luma 16..235, chroma centred on 128), 16-bit samples
// (luma unsigned with white 0x4000, chroma signed centred on 0) or float
// samples (luma 0..1, chroma -0.5..0.5).  Both pixels of a group take the
// group's chroma unchanged; an odd last pixel takes its own luma and Cb and
// the Cr of the group before it.
//
// The destination is BGRA with 8-bit (32 bits per pixel, white 255), 16-bit
// (64, white 0x8000) or float (128, white 1.0) channels, always opaque.  The
// kernels walk min(heights) rows of min(widths) pixels, top row first.
// Built once (depth-free).
#pragma once
#include <cstdint>

#include "convert/ConvertKernels.h"

namespace kivconvert {

enum class YccMatrix : uint8_t { Rec601 = 0, Rec709 = 1 };
enum class YccOrder : uint8_t { UYVY = 0, YUY2 = 1 };
enum class YccComponent : uint8_t { U8 = 0, U16 = 1, Float = 2 };

// The kernel for a frame kind and a destination of dstBitDepth bits per pixel
// (32, 64 or 128); null for any other depth.
RowKernel FindYCbCr422Kernel(YccMatrix matrix, YccOrder order, YccComponent component, int32_t dstBitDepth);

// One pixel through a coefficient set, before the destination step: red,
// green and blue as 8-bit results (0..255), 16-bit results (0..0x8000) or
// floats, by the component type.  For tests and for callers that convert
// single values.
struct YccRgb8 { int32_t r, g, b; };
YccRgb8 YccToRgb8(YccMatrix matrix, int32_t y, int32_t cb, int32_t cr);
YccRgb8 YccToRgb16(YccMatrix matrix, int32_t y, int32_t cb, int32_t cr);  // cb, cr signed
struct YccRgbF { float r, g, b; };
YccRgbF YccToRgbF(YccMatrix matrix, float y, float cb, float cr);

// Whether a host frame must be converted into an internal image before the
// effects can read it: colour kind (2 RGB, 3 YCbCr Rec. 601, 4 YCbCr Rec. 709),
// component type (1 8-bit, 3 16-bit, 6 float) and host layout code.  True for
// YCbCr frames, 16-bit components, and the layouts 3, 5 and 6.
bool HostImageNeedsConversion(int32_t colourKind, int32_t componentType, int32_t layoutCode);

}  // namespace kivconvert
