/*
 * Softens alpha by copying it into a padded map, blurring the map and writing the middle back. The
 * margins are worked out first, because the map's size, its filling and the write-back must all
 * use the same ones.
 */
#include "imaging/AlphaBlur.h"

#include <cmath>

#include "BackEnd/Maps/ProcessMap.h"
#include "XPlatform/Classes/XGWorld.h"
#include "BackEnd/HostServices/Host.h"

KIV_BEGIN_DEPTH

void AlphaBlurMargins(int32_t radiusX, int32_t radiusY, bool fields, bool withMargins, float aspect, int32_t& mx,
                      int32_t& my) {
    if (fields) radiusY /= 2;
    mx = my = 0;
    if (!withMargins) return;
    // Avoids a division by zero below.
    if (aspect == 0.0f) aspect = 1.0f;
    // At aspect 1, radiusX 1024 gives 6.16 and so 7 columns.
    mx = int32_t(std::ceil(float(radiusX) * 1.54f / (aspect * 256.0f)));
    my = int32_t(std::ceil(float(radiusY) * 0.006015625f));
}

void BlurAlpha(XGWorld& world, int32_t radiusX, int32_t radiusY, bool fields, bool withMargins, Host* host) {
    if (!world.HasPixels()) return;
    int32_t mx, my;
    AlphaBlurMargins(radiusX, radiusY, fields, withMargins, host ? host->GetPixelAspect() : 1.0f, mx, my);
    const int32_t w = world.GetWidth(), h = world.GetHeight();
    ChannelProcessMap map(h + 2 * my, w + 2 * mx, fields, true);
    const Rect margins = MakeRect(int16_t(my), int16_t(mx), int16_t(my), int16_t(mx));
    map.BuildFromChannel(world, kMapChannelAlpha, margins);
    map.BlurMap(float(radiusX) / 256.0f, host, kMapWeightFull);
    map.WriteToAlpha(world, world.GetBounds(), margins);
}


KIV_END_DEPTH
