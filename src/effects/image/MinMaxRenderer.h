// The min/max renderer of "KIV MinMax": grey-scale erosion (minimum) and
// dilation (maximum) over a rectangle, per selected channel, or one after
// the other (opening, closing).  The rectangle is separable: passes along
// rows and along columns, each taking the extreme of a sliding window of
// 2r + 1 samples with edge samples repeated beyond the frame.  A fractional
// radius with "Enable Smoother Interpolation" blends the results of radius
// r and r + 1 by the fraction (in 1/1024ths).
//
// Without interpolation the result is the extreme over the rectangle with
// edge pixels repeated, and one pass per extreme finds it on vector lanes
// (32 bytes a step on the AVX2 kernel path): down the rows a direct search
// for short windows, else running extremes in blocks of the window's length
// (the extreme of a block's tail beside the growing extreme of the next
// block's head: three steps a sample whatever the window); along the row a
// direct search for short windows, else doubling.  The selected channels are
// merged with the source in the same pass.
//
// With interpolation the two windows are blended after each direction, and
// the passes run along rows and then along columns: a line's extreme is
// found by doubling (after pass k every sample holds the extreme of the next
// 2^k samples, and two of those cover any window), and column passes work on
// strips of whole rows.
#pragma once
#include <cstdint>

#include "BackEnd/HostServices/HostDependent.h"
#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

class Host;
class XGWorld;

namespace kivminmax {

enum : int32_t { kChannelRGB = 0, kChannelRGBA, kChannelRed, kChannelGreen, kChannelBlue, kChannelAlpha };
enum : int32_t { kMinimum = 0, kMaximum, kMinimumThenMaximum, kMaximumThenMinimum };

// The window of one direction.
struct MinMaxWindow {
    int32_t size = 1;         // odd samples, at most the frame's (odd) length
    int32_t interpSize = 1;   // size + 2 when interpolating, else size
    bool interpolate = false;
    float fraction = 0.0f;    // weight of the larger window, 0..1
};

// The window of a radius in frame pixels along a line of `length` samples.
MinMaxWindow SetUpWindow(float radius, int32_t length, bool smoother);

struct MinMaxSettings {
    int32_t channel = kChannelRGB;
    int32_t operation = kMaximum;
    MinMaxWindow horizontal, vertical;
    // The one-pass rectangle extremes where nothing interpolates; off, every
    // frame takes the separate passes along rows and columns (the plain form
    // the fast one is tested against).
    bool rectangles = true;
};

// The extreme of every window of `window` samples of a line: in holds
// count + window - 1 samples of `lanes` channels each (the windows start at
// sample 0, 1, ...) and is destroyed; out gets count samples.
void SlidingExtreme(Channel* in, int32_t count, int32_t window, int32_t lanes, bool maximum, Channel* out);

// Source and destination are different worlds (the channels a choice
// leaves come from the source).
class MinMaxRenderer : public HostDependent {
public:
    MinMaxRenderer(Host* host, const XGWorld& source, XGWorld& destination, const MinMaxSettings& settings,
                   int32_t bands = 0);
    ~MinMaxRenderer() override;
    // Answers 0, or 4 when a work world cannot be allocated.
    int32_t Render();

private:
    // One pass along rows (vertical false) or columns: each extreme of
    // `extremes` (1 or 2) in turn along the same lines, from `from` into
    // `to` (which may be the same world).
    void RunPass(const XGWorld& from, XGWorld& to, bool vertical, const int32_t* extremes, int32_t count,
                 const MinMaxWindow& window);
    void RunOpenClose(XGWorld& to, const MinMaxWindow& horizontal);
    // The extremes over whole rectangles (no interpolation); 4 when the work
    // world of two extremes cannot be allocated.
    int32_t RenderRectangles();
    void RestoreChannels();

    const XGWorld& fSource;
    XGWorld& fDestination;
    const MinMaxSettings fSettings;
    int32_t fBands;
};

}  // namespace kivminmax
KIV_END_DEPTH
