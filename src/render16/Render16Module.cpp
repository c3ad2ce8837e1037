// Translation unit of the 16-bit render library.  Its three entry points are
// added here when the 16-bit render path is built; until then it exports nothing.
#include "XPlatform/Classes/PixelDepth.h"

static_assert(kIs16Bit, "the 16-bit render library is built at 16 bits");
