// Translation unit of the plug-in module itself.  The host entry points are
// added here as they are built; until then the module exports nothing.
#include "XPlatform/Classes/PixelDepth.h"

static_assert(!kIs16Bit, "the plug-in renders 8-bit frames in process");
