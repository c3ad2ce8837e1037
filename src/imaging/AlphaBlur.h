// Softening a world's alpha channel in place.
#pragma once
#include <cstdint>

#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

class Host;
class XGWorld;

// The room BlurAlpha adds around the picture: m_x = ceil(radiusX x 1.54 /
// (aspect x 256)), m_y = ceil(radiusY x 1.54 / 256) (radiusY halved first
// for fields); 0 and 0 without margins.
void AlphaBlurMargins(int32_t radiusX, int32_t radiusY, bool fields, bool withMargins, float aspect, int32_t& mx,
                      int32_t& my);
// Blurs the world's alpha with radiusX / 256 pixels (radii in 1/256 pixel;
// radiusY only sizes the margins), colours untouched; with margins the blur
// spreads beyond the picture's edges before it is cut back.  host (may be
// null) gives the pixel aspect.  Nothing for an empty world.
void BlurAlpha(XGWorld& world, int32_t radiusX, int32_t radiusY, bool fields, bool withMargins, Host* host);

// (The row mix of the same family, LerpRowRGB, is in imaging/BoostCurve.h.)

KIV_END_DEPTH
