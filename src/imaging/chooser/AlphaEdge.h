// Alpha edge processing: the soft matte of a weight map.  A map is blurred
// and remapped through a levels curve that pulls its soft edge inwards (a
// positive softness, a choke) or pushes it outwards (a negative one).
//
//     AlphaMapProcess(host, map, choke, 5).ProcessMap();
//     AlphaProcess(host, keyFrame, source, destination, rect).Run();
//
// The curve of a softness e = s / 2 with f = |e|: radius f x the horizontal
// render scale; g = 90 for f > 1, sqrt(f) x 90 up to 1, 0 at 0; h = 10 above
// 10, 35 - (f - 1) x 25 / 9 above 1, 100 - 65 f up to 1; m = 1 - (h - 6) /
// 100; o = 127 + g (127 - g for e <= 0); black = m o and white = 255 - (255 -
// o) m (with clamped levels: shifted by the black and white percentages).
#pragma once
#include <cstdint>

#include "XPlatform/Classes/PixelDepth.h"
#include "XPlatform/Classes/Rect.h"

KIV_BEGIN_DEPTH

class Host;
class BaseKeyFrame;
class ChannelProcessMap;
class ProcessMap;
class XGWorld;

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

// Settings keys of the alpha process (a key frame used as a dictionary).
enum : uint32_t {
    kAlphaBlurX = 395,          // blur radius x, full-size pixels
    kAlphaBlurY = 396,          // blur radius y
    kAlphaBlack = 397,          // levels black point 0..255
    kAlphaWhite = 398,          // levels white point 0..255
    kAlphaGamma = 399,          // gamma
    kAlphaFinalBlur = 400,      // final blur radius, over the given rectangle
    kAlphaCombineAmount = 228,  // percent
    kAlphaBlurKind = 2052,      // 0..4 spread blur of that quality, 5 map blur once, 6 map blur twice
    kAlphaCombineMode = 2053,   // 0 none, else a map combine mode (value + 3)
};

// The alpha of a world as a soft matte: the source's alpha goes into a
// weight map, is blurred, remapped by levels and gamma, optionally combined
// with the unblurred weights and written as the destination's alpha inside
// the given rectangle; the colour channels are the source's.
class AlphaProcess {
public:
    // Reads the keys above (radii scaled by the host's horizontal render
    // scale).  The working rectangle is rect for blur kinds 5 and 6, else
    // the source's bounds.
    AlphaProcess(Host* host, BaseKeyFrame& settings, const XGWorld& source, XGWorld& destination, const Rect& rect);

    // Answers true when the host asked to stop (or a spread blur refused);
    // the destination is then left as it was.
    bool Run();

    int32_t GetCombineMode() const { return fCombineMode; }
    int32_t GetCombineAmount() const { return fCombineAmount; }
    float GetBlurX() const { return fBlurX; }
    float GetBlurY() const { return fBlurY; }
    int32_t GetBlurKind() const { return fBlurKind; }

private:
    void Pass(ChannelProcessMap& a, ChannelProcessMap& b);
    // Blurs a into b (b may be a) by the blur kind; sets the aborted flag.
    void Blur(ChannelProcessMap& a, ChannelProcessMap& b, float rx, float ry, const Rect& area);
    bool Aborted();

    Host* fHost;
    int32_t fCombineMode = 0;
    int32_t fCombineAmount = 0;
    const XGWorld& fSource;
    XGWorld& fDestination;
    float fBlack = 0.0f, fWhite = 255.0f, fGamma = 1.0f;
    float fBlurX = 0.0f, fBlurY = 0.0f;
    Rect fWorking;
    Rect fGiven;
    int32_t fBlurKind = 5;
    bool fAborted = false;
    float fSpreadShape = 0.0f;
    int32_t fSpreadContrast = 0;
    int32_t fSpreadCentre = 127;
    float fFinalBlur = 0.0f;
};

KIV_END_DEPTH
