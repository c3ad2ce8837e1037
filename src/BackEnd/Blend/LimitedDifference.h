// Limited-difference mixing of two worlds: a destination world (typically a
// second layer) may differ from a source world (the unprocessed frame) only
// within a tolerance.  Where the two pixels are close the destination stays;
// where they differ by more, it is pulled back toward the source, fully so
// beyond a softness limit.  The difference is measured per colour channel,
// or (sum mode) as the sum of the three colour differences.  Runs as bands
// on the shared pool; the result does not depend on the band count.
#pragma once
#include <cstdint>

#include "BackEnd/MultiProcessing/SimpleMPRenderer.h"
#include "XPlatform/Classes/PixelDepth.h"
#include "platform/KernelPath.h"

KIV_BEGIN_DEPTH

class Host;
class XGWorld;

// One channel: d where |d - s| is at most the tolerance, s from the limit
// on, and a linear pull toward s in between.
int32_t LimitChannel(int32_t d, int32_t s, int32_t tolerance, int32_t limit);
// The summed-difference rule on one pixel, in place on d.
void LimitPixelSum(Pixel& d, const Pixel& s, int32_t tolerance, int32_t limit);

// Limits dst against source in place.  tolerance 0..255 on the 8-bit scale
// (below 1e-5, or not a number: dst becomes a copy of source); softness
// above 0 (1 or more: no soft zone).
void MixPixMaps(const XGWorld& source, XGWorld& dst, float tolerance, float softness, bool sumMode, Host* host);
// The same with dst starting as a copy of base, in one pass: the bytes of
// copying base into dst, then the call above (over the area the three share).
void MixPixMaps(const XGWorld& source, const XGWorld& base, XGWorld& dst, float tolerance, float softness,
                bool sumMode, Host* host);

// The renderer's tolerance and limit on the channel scale of this depth
// (summed over the three colours in sum mode) for a tolerance and softness
// as MixPixMaps takes them.
void LimitedDifferenceBounds(float tolerance, float softness, bool sumMode, int32_t& toleranceOut,
                             int32_t& limitOut);

// One row of it, the destination pixels read from in and written to out
// (the same row, or apart), with the renderer's tolerance and limit (0 <=
// tolerance < limit): a clear destination pixel becomes the source pixel;
// else its colours limited (per channel, or by the summed rule), a partial
// alpha mixing them back toward the source, and the source's alpha.  At 8
// bits the AVX2 path runs it on vector lanes; every path gives the bytes of
// the plain form.
void LimitRowOn(kivsimd::KernelPath path, const Pixel* src, const Pixel* in, Pixel* out, int32_t width,
                int32_t tolerance, int32_t limit, bool sumMode);

class MixPixMapsTDSRenderer : public SimpleMPRenderer {
public:
    MixPixMapsTDSRenderer(const XGWorld& source, XGWorld& dst, float tolerance, float softness, bool sumMode,
                          Host* host);
    // The destination pixels read from base, written to dst.
    MixPixMapsTDSRenderer(const XGWorld& source, const XGWorld& base, XGWorld& dst, float tolerance, float softness,
                          bool sumMode, Host* host);
    void RenderLine(int32_t line, int32_t arg) override;

    int32_t GetTolerance() const { return fTolerance; }
    int32_t GetLimit() const { return fLimit; }

private:
    const XGWorld& fSource;
    const XGWorld& fBase;
    XGWorld& fDestination;
    int32_t fTolerance;
    int32_t fLimit;
    bool fSumMode;
    kivsimd::KernelPath fPath;  // chosen once a frame
};

KIV_END_DEPTH
