// Whole-pixel row kernels: operations that treat a pixel as one unit (a
// bitwise xor or or, a lane-wise subtraction) and so run several pixels per vector
// register, at memory speed.  Each has a portable form and, on x86-64, an
// AVX2 form; the look-up hands out the one for the active kernel path
// (platform/KernelPath.h).  Every form gives the same bytes.
//
//     const PixelRowFunction invert = FindRowKernel(RowKernelId::kInvertRGB);
//     invert(sourceRow, outputRow, width);
//
// Source and output may be the same row (in place); otherwise they must not
// overlap.
#pragma once
#include <cstdint>

#include "XPlatform/Classes/PixelDepth.h"
#include "platform/KernelPath.h"

KIV_BEGIN_DEPTH

using PixelRowFunction = void (*)(const Pixel* source, Pixel* output, int32_t count);

enum class RowKernelId : int32_t {
    kInvertRGB,   // colour channels to white - c, alpha kept (8-bit: one xor per pixel)
    kInvertRGBA,  // every channel to white - c
    kCopyOpaque,  // colour copied, alpha set to white
};

// The kernel for the active path.
PixelRowFunction FindRowKernel(RowKernelId id);
// The kernel of one path (which must be available on this processor).
PixelRowFunction FindRowKernel(RowKernelId id, kivsimd::KernelPath path);

KIV_END_DEPTH
