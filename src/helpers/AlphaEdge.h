// Alpha edge processing: the soft matte of a weight map.  A map is blurred
// and remapped through a levels curve that pulls its soft edge inwards (a
// positive softness, a choke) or pushes it outwards (a negative one).
//
//     AlphaMapProcess(host, map, choke, 5).ProcessMap();
//
// The curve of a softness e = s / 2 with f = |e|: radius f x the horizontal
// render scale; g = 90 for f > 1, sqrt(f) x 90 up to 1, 0 at 0; h = 10 above
// 10, 35 - (f - 1) x 25 / 9 above 1, 100 - 65 f up to 1; m = 1 - (h - 6) /
// 100; o = 127 + g (127 - g for e <= 0); black = m o and white = 255 - (255 -
// o) m (with clamped levels: shifted by the black and white percentages).
#pragma once
#include <cstdint>

#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

class Host;
class ChannelProcessMap;

struct SoftenedMapCurve {
    float radius = 0;
    float black = 0;
    float white = 255;
};
SoftenedMapCurve SoftenedMapCurveOf(float softness, float renderScaleX, bool clampLevels = false,
                                    float blackPercent = 0, float whitePercent = 100);

// The softened-map form of the alpha process: one pass over a chooser map
// in place.
class AlphaMapProcess {
public:
    // blurKind 6 blurs twice with 0.95 of the radius; every other kind once
    // with 1.35 of it (the map's own blur, precision 1024).
    AlphaMapProcess(Host* host, ChannelProcessMap& map, float softness, int32_t blurKind, bool clampLevels = false,
                    float blackPercent = 0, float whitePercent = 100);
    // Blurs the map, then applies the levels curve over the whole map;
    // nothing without a host.  Answers whether the pass was stopped.
    bool ProcessMap();
    const SoftenedMapCurve& Curve() const { return fCurve; }

private:
    Host* fHost;
    ChannelProcessMap& fMap;
    int32_t fBlurKind;
    SoftenedMapCurve fCurve;
};

KIV_END_DEPTH
