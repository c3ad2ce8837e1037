// The median renderer of "KIV Median": every pixel becomes the median of a
// window around it, channel by channel: red, green and blue by an
// alpha-weighted median (a pixel counts in proportion to its alpha, or to
// its alpha times the pixel chooser's weight when the chooser biases the
// median), alpha by the plain median.  Rows are computed one at a time with
// a sliding two-level histogram (256 fine and 16 coarse bins a channel);
// reads outside the frame repeat the edge pixels.  At 16 bits the channels
// are counted in 256 bins as well (bin (c x 32767) >> 22, written back as
// (b x 65795) >> 9), so the median has 8-bit precision.
//
// At 8 bits, windows of up to 5 x 5 pixels whose pixels are all opaque (the
// alpha weights then being equal, the weighted median is the plain one) run
// through median selection networks on vector lanes instead, several
// pixels at once; the histogram takes the rest of the row up where it needs.
#pragma once
#include <cstdint>

#include "BackEnd/HostServices/HostDependent.h"
#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

class BaseGenericXYParams;
class ChannelProcessMap;
class Host;
class XGWorld;

namespace kivmedian {

enum : int32_t { kChannelsRGBA = 0, kChannelsRGB, kChannelsRed, kChannelsGreen, kChannelsBlue, kChannelsAlpha };

struct MedianSettings {
    bool copyOnly = true;
    int32_t windowWidth = 1, windowHeight = 1;  // odd, at least 1
    int32_t radiusX = 0, radiusY = 0;
    int32_t area = 1;
    int32_t channels = kChannelsRGBA;
    bool bias = false;
    int32_t minimumBias = 5;
    // The selection networks for opaque windows (8 bits, up to 5 x 5); off,
    // every pixel goes through the histogram (the plain form).
    bool networks = true;
};

// The window of "Horizontal" h and "Vertical" v (pixels before scaling;
// rounded), locked or not, scaled by the frame's pixel scales and limited to
// a frame of width x height (then made odd).
MedianSettings MedianWindow(float horizontal, float vertical, bool lockVertical, float scaleX, float scaleY,
                            int32_t width, int32_t height);

// The 256-bin histogram bin of a channel value, and the value of a bin.
inline int32_t MedianBin(int32_t c) {
    if constexpr (kIs16Bit) return int32_t((int64_t(c) * 32767) >> 22);
    else return c;
}
inline Channel MedianValue(int32_t bin) {
    if constexpr (kIs16Bit) return Channel((bin * 65795) >> 9);
    else return Channel(bin);
}

class MedianRenderer : public HostDependent {
public:
    // map: the pixel chooser's map (read when the settings bias), or null.
    MedianRenderer(Host* host, const XGWorld& source, XGWorld& destination, const MedianSettings& settings,
                   const ChannelProcessMap* map, int32_t bands = 0);
    ~MedianRenderer() override;
    // The median of every row, then the channels the choice does not
    // filter restored from the source.
    void Render();
    // One destination row.
    void FilterRow(int32_t y);

private:
    const XGWorld& fSource;
    XGWorld& fDestination;
    const MedianSettings fSettings;
    const ChannelProcessMap* fMap;
    int32_t fBands;
};

}  // namespace kivmedian
KIV_END_DEPTH
