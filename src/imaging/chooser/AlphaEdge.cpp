/*
 * Softens a weight map's edge by blurring it and then stretching a narrow window of levels.
 * SoftenedMapCurveOf derives the radius and the window from one signed softness, and
 * AlphaMapProcess applies them to a caller's map in place. AlphaProcess takes its radii and levels
 * from a key frame instead: Run sends the source's alpha through two maps and writes the result
 * into the destination, while fAborted carries a stop from Blur through Pass up to Run.
 */
#include "imaging/chooser/AlphaEdge.h"

#include <cmath>

#include <algorithm>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "BackEnd/Maps/ProcessMap.h"
#include "XPlatform/Classes/XGWorld.h"
#include "imaging/convolution/Blurs.h"
#include "BackEnd/HostServices/Host.h"

KIV_BEGIN_DEPTH

SoftenedMapCurve SoftenedMapCurveOf(float softness, float renderScaleX, bool clampLevels, float blackPercent,
                                    float whitePercent) {
    // Softness 2 gives f = 1, g = 90, h = 35, m = 0.71 and o = 217, so black is 154.07 and white
    // 228.02. The default window is 255 x (1 - m) wide; h stays within 10..100, so the window
    // keeps at least 10.2 levels and black stays below white.
    const float e = softness * 0.5f;
    const float f = std::fabs(e);
    const float g = f > 1.0f ? 90.0f : f > 0.0f ? std::sqrt(f) * 90.0f : 0.0f;
    const float h = f > 10.0f ? 10.0f : f > 1.0f ? 35.0f - (f - 1.0f) * 25.0f / 9.0f : 100.0f - 65.0f * f;
    const float m = 1.0f - (h - 6.0f) * 0.01f;
    const float o = e <= 0.0f ? 127.0f - g : 127.0f + g;
    SoftenedMapCurve c;
    c.radius = f * renderScaleX;
    // At 0 and 100 percent w is 255 and both branches agree, so this one matters just for moved
    // end points.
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

bool AlphaMapProcess::ProcessMap() {
    if (!fHost) return false;
    const float r = fCurve.radius;
    // Spreads of successive blurs add as squares: 0.95 x sqrt(2) is about 1.34, close to the
    // single blur's 1.35.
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

// ---------------------------------------------------------------- the alpha process

AlphaProcess::AlphaProcess(Host* host, BaseKeyFrame& settings, const XGWorld& source, XGWorld& destination,
                           const Rect& rect)
    : fHost(host), fSource(source), fDestination(destination) {
    const float scale = host ? host->GetDownsampleX() : 1.0f;
    // 100 percent becomes 256; fractions are cut off.
    fCombineAmount = int32_t(double(settings.GetFloat(kAlphaCombineAmount)) * 2.56);
    const float mode = settings.GetFloat(kAlphaCombineMode);
    fCombineMode = mode < 1.0f ? 0 : int32_t(mode) + 3;
    fBlurX = settings.GetFloat(kAlphaBlurX) * scale;
    fBlurY = settings.GetFloat(kAlphaBlurY) * scale;
    fFinalBlur = settings.GetFloat(kAlphaFinalBlur) * scale;
    fBlack = settings.GetFloat(kAlphaBlack);
    fWhite = settings.GetFloat(kAlphaWhite);
    fGamma = settings.GetFloat(kAlphaGamma);
    fBlurKind = int32_t(settings.GetFloat(kAlphaBlurKind));
    fGiven = rect;
    // BlurMap is given no rectangle, so for kinds 5 and 6 this one confines just the levels and
    // the combining in Pass.
    fWorking = fBlurKind >= 5 ? rect : source.GetBounds();
}

bool AlphaProcess::Aborted() {
    // The flag is sticky: once the host has asked to stop, later calls keep answering true.
    if (fHost && fHost->ReportProgress(0, 0, false)) fAborted = true;
    return fAborted;
}

void AlphaProcess::Blur(ChannelProcessMap& a, ChannelProcessMap& b, float rx, float ry, const Rect& area) {
    if (fBlurKind == 5) {
        a.BlurMap(rx * 1.35f, ry * 1.35f, fHost, b, kMapWeightFull);
        Aborted();
    } else if (fBlurKind == 6) {
        // The first blur goes back into a, so the caller finds a changed afterwards; the second
        // writes b.
        a.BlurMap(rx * 0.95f, ry * 0.95f, fHost, a, kMapWeightFull);
        if (Aborted()) return;
        a.BlurMap(rx * 0.95f, ry * 0.95f, fHost, b, kMapWeightFull);
        Aborted();
    } else {
        // Spread blurs of quality 0..4 (the blur kind), 10-bit weights.
        SpreadBlurSettings spread;
        spread.sigmaX = rx;
        spread.sigmaY = ry;
        spread.area = area;
        spread.shape = fSpreadShape;
        spread.contrast = float(fSpreadContrast);
        spread.contrastCentre = fSpreadCentre;
        spread.qualityIndex = std::clamp(fBlurKind, 0, 4);
        SpreadBlur blur(fHost, nullptr, nullptr, spread, nullptr, &a, 0);
        if (blur.RunOnMaps(a, b, 10)) fAborted = true;
        Aborted();
    }
}

void AlphaProcess::Pass(ChannelProcessMap& a, ChannelProcessMap& b) {
    if (fAborted) return;
    Blur(a, b, fBlurX, fBlurY, fWorking);
    if (fAborted) return;
    b.ApplyLevels(fBlack, fWhite, fGamma, fWorking);
    // Runs after the levels, so b's remapped weights are what gets combined with a.
    b.Combine(a, fCombineMode, fCombineAmount, fWorking);
}

bool AlphaProcess::Run() {
    const bool fields = fHost && fHost->IsRenderingFields();
    const int32_t height = fSource.GetHeight();
    const int32_t width = fDestination.GetWidth();
    ChannelProcessMap first(height, width, fields, true);
    ChannelProcessMap second(height, width, fields, true);
    first.BuildFromChannel(fSource, kMapChannelAlpha);
    Pass(first, second);
    if (fAborted) return true;
    // Must precede WriteToAlpha: a whole-world copy made afterwards would replace the matte with
    // the source's alpha.
    fSource.CopyTo(fDestination);
    ChannelProcessMap* result = &second;
    if (fFinalBlur != 0.0f) {
        // The first map's weights are no longer needed once Pass is done, so it serves as the
        // output buffer here.
        Blur(second, first, fFinalBlur, fFinalBlur, fGiven);
        if (fAborted) return true;
        result = &first;
    }
    result->WriteToAlpha(fDestination, fGiven, Rect{});
    return fAborted;
}

KIV_END_DEPTH
