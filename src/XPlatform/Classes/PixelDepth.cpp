/*
 * Reports the pixel depth that was fixed at compile time.
 */
#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

const char* DepthBuildName() { return kIs16Bit ? "16-bit" : "8-bit"; }

KIV_END_DEPTH
