// The noise renderer of "KIV Noise" and "KIV Channel Noise": uniform noise
// from a lagged-Fibonacci generator added to the RGBA channels, or to the
// HLS or YIQ components of each pixel.
//
// Every band seeds its own generator with (seed + time + 10, band index), so
// a frame's pattern depends on seed, time and the band split: the same three
// give the same frame.  Within a band the draws run row by row, pixel by
// pixel from the left.
//
// At 16 bits the half-ranges, limits and wraps are taken at white 0x8000
// (100 % gives plus or minus half of white); the colour models run on the
// 16-bit channels.
#pragma once
#include <cstdint>

#include "BackEnd/HostServices/HostDependent.h"
#include "XPlatform/Classes/PixelDepth.h"
#include "XPlatform/Toolbox/ParamDescription.h"

KIV_BEGIN_DEPTH

class Host;
class KeyFrame;
class XGWorld;

namespace kivnoise {

inline constexpr int32_t kRedNoiseId = 0x7E000D;  // "Noise" of KIV Noise
inline constexpr int32_t kGreenNoiseId = 0x7E000E;
inline constexpr int32_t kBlueNoiseId = 0x7E000F;
inline constexpr int32_t kAlphaNoiseId = 0x7E0010;
inline constexpr int32_t kIndependentId = 0x7E0011;
inline constexpr int32_t kClipId = 0x7E0012;
inline constexpr int32_t kChannelsId = 0x7E0013;
inline constexpr int32_t kRandomSeedId = 0x84001B;
// A switch both effects describe and neither shows.
inline constexpr int32_t kHiddenSwitchId = 0x84002E;

inline constexpr const char* kChannelItems =
    "HLS|Hue|Lightness|Saturation|(-|YIQ|Luminance|Chroma|In Phase Chrominance|Quadrature Chrominance|(-|RGBA|RGB|"
    "Red|Green|Blue|Alpha";
enum : int32_t {
    kItemHLS = 0,
    kItemHue = 1,
    kItemLightness = 2,
    kItemSaturation = 3,
    kItemSeparator1 = 4,
    kItemYIQ = 5,
    kItemLuminance = 6,
    kItemChroma = 7,
    kItemInPhase = 8,
    kItemQuadrature = 9,
    kItemSeparator2 = 10,
    kItemRGBA = 11,
    kItemRGB = 12,
    kItemRed = 13,
    kItemGreen = 14,
    kItemBlue = 15,
    kItemAlpha = 16,
};

struct KIVNoiseParams {
    int32_t time = 0;          // host time of the frame
    int32_t singleAmount = 0;  // 0 Channel Noise, 1 Noise
    bool independent = false;
    bool clip = true;
    int32_t seed = 0;
    float red = 0.0f, green = 0.0f, blue = 0.0f, alpha = 0.0f;  // 0..2
    int32_t channels = kItemRGBA;
};

// The descriptions both effects share (each written only where missing).
void DescribeNoiseParams(ParamDescriptionTable& table);
// Reads the settings from the key frame (time and mode are the caller's).
void ReadNoiseParams(KIVNoiseParams& params, KeyFrame& keyFrame);

// One channel of the channel branch: c + floor(u x 2A - A + 0.5), limited
// to 0..white with clip, else wrapped (8 bits: the low byte; 16 bits:
// modulo white + 1).
Channel NoiseChannel(int32_t c, float u, float halfRange, bool clip);
// Wraps a value outside 0..1 back into it (x + 1 - trunc(x), or x - trunc(x)
// when that reaches 1); 0..1 with both ends stays.
float WrapUnit(float x);

class KIVNoiseRenderer : public HostDependent {
public:
    // bands: the band count (0 the default split of the pool).
    KIVNoiseRenderer(Host* host, const XGWorld& source, XGWorld& destination, const KIVNoiseParams& params,
                     int32_t bands = 0);
    ~KIVNoiseRenderer() override;
    void Render();

private:
    const XGWorld& fSource;
    XGWorld& fDestination;
    const KIVNoiseParams fParams;
    int32_t fBands;
};

}  // namespace kivnoise
KIV_END_DEPTH
