// The entity table of the XML reader, for fuzz targets that do not link the
// shell's globals.
#include <string_view>

#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH
extern constexpr std::string_view gXmlEntityTexts[5] = {"&amp;", "&gt;", "&lt;", "&quot;", "&apos;"};
KIV_END_DEPTH
