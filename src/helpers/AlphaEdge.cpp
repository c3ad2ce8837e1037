/*
 * Derives a blur radius and a black and white level from one softness value, then blurs a map in
 * place and stretches its levels between those two. The constructor fixes the curve and ProcessMap
 * applies it.
 */
#include "helpers/AlphaEdge.h"

#include <cmath>

#include "BackEnd/Maps/ProcessMap.h"
#include "params/Host.h"

KIV_BEGIN_DEPTH

SoftenedMapCurve SoftenedMapCurveOf(float softness, float renderScaleX, bool clampLevels, float blackPercent,
                                    float whitePercent) {
    const float e = softness * 0.5f;
    const float f = std::fabs(e);
    const float g = f > 1.0f ? 90.0f : f > 0.0f ? std::sqrt(f) * 90.0f : 0.0f;
    const float h = f > 10.0f ? 10.0f : f > 1.0f ? 35.0f - (f - 1.0f) * 25.0f / 9.0f : 100.0f - 65.0f * f;
    const float m = 1.0f - (h - 6.0f) * 0.01f;
    // The sign only moves the centre o; radius and m depend on the magnitude. Softness 1 gives f =
    // 0.5, m = 0.385 and o = 190.6, so black is 73.4 and white 230.2. Without clamped levels their
    // distance is 255 x (1 - m), here 156.8.
    const float o = e <= 0.0f ? 127.0f - g : 127.0f + g;
    SoftenedMapCurve c;
    c.radius = f * renderScaleX;
    if (clampLevels && (blackPercent != 0.0f || whitePercent != 100.0f)) {
        const float w = whitePercent * 2.55f;
        c.black = blackPercent * 2.55f + m * o;
        c.white = w - (w - o) * m;
    } else {
        c.black = m * o;
        c.white = 255.0f - (255.0f - o) * m;
    }
    return c;
}

AlphaMapProcess::AlphaMapProcess(Host* host, ChannelProcessMap& map, float softness, int32_t blurKind,
                                 bool clampLevels, float blackPercent, float whitePercent)
    : fHost(host), fMap(map), fBlurKind(blurKind) {
    fCurve = SoftenedMapCurveOf(softness, host ? host->GetDownsampleX() : 1.0f, clampLevels, blackPercent, whitePercent);
}

// The blur must come first, since the levels reshape the ramp it makes.
bool AlphaMapProcess::ProcessMap() {
    if (!fHost) return false;
    const float r = fCurve.radius;
    if (fBlurKind == 6) {
        fMap.BlurMap(r * 0.95f, r * 0.95f, fHost, fMap, 1024);
        fMap.BlurMap(r * 0.95f, r * 0.95f, fHost, fMap, 1024);
    } else {
        fMap.BlurMap(r * 1.35f, r * 1.35f, fHost, fMap, 1024);
    }
    fMap.ApplyLevels(fCurve.black, fCurve.white, 1.0f,
                     MakeRect(0, 0, int16_t(fMap.GetHeight()), int16_t(fMap.GetWidth())));
    return false;
}

KIV_END_DEPTH
