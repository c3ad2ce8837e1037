// Unsharp Mask's combine row on vector lanes: every channel of the source
// row pushed away from the blurred row as UnsharpChannel does it, written into
// the blurred row, the channels the choice keeps taken from the source.  The
// portable form is UnsharpRow itself (the channel-by-channel definition); on
// x86-64 an AVX2 form takes eight channels a lane group and gives the same
// bytes.
#pragma once
#include <cstdint>

#include "XPlatform/Classes/PixelDepth.h"
#include "platform/KernelPath.h"

KIV_BEGIN_DEPTH
namespace KIVUnsharpMaskFilterNS {

// t: the threshold in levels (not negative); amount: "Amount" / 100; kept:
// the channels combined with the source's value in place of the blurred one
// (kUnsharpKeep* bits).
using UnsharpRowFunction = void (*)(const Pixel* source, Pixel* blurred, int32_t count, int32_t t, float amount,
                                    uint32_t kept);

// The form of the active kernel path, or of one path (available here).
UnsharpRowFunction FindUnsharpRow();
UnsharpRowFunction FindUnsharpRow(kivsimd::KernelPath path);

}  // namespace KIVUnsharpMaskFilterNS
KIV_END_DEPTH
