// "KIV Invert": inverts one channel, or a group of channels, of every pixel.
//
// The "Channel" popup offers the plain channels (RGB, RGBA, red, green, blue,
// alpha), the HLS components (all three, hue, lightness, saturation) and the
// YIQ components (all three, luminance Y, in-phase I, quadrature Q).  Plain
// channels become white minus the value; hue turns by 180 degrees;
// saturation becomes 1 minus the value; lightness and Y become white minus
// the value; I and Q change sign.  The two separator items copy the source.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "BackEnd/Renderers/RendererBases.h"
#include "effects/framework/EffectFrame.h"

KIV_BEGIN_DEPTH

class Host;
class XGWorld;

// A pixel in YIQ: luma and the two chroma axes, single precision, on the
// scale of the channel (0..white).
struct YIQColor {
    float y = 0.0f;
    float i = 0.0f;
    float q = 0.0f;
    int32_t alpha = 0;

    // Converts back: each channel truncated toward zero, then limited to
    // 0..white; alpha carried over.
    void ToRGB(Pixel& out) const;
};
YIQColor RGBToYIQ(const Pixel& pixel);

namespace KIVInvertFilterNS {

// Items of the "Channel" popup.
enum InvertChannel : int32_t {
    kInvertRGB = 0,
    kInvertRGBA = 1,
    kInvertRed = 2,
    kInvertGreen = 3,
    kInvertBlue = 4,
    kInvertAlpha = 5,
    kInvertSeparator1 = 6,
    kInvertHLS = 7,
    kInvertHue = 8,
    kInvertLightness = 9,
    kInvertSaturation = 10,
    kInvertSeparator2 = 11,
    kInvertYIQ = 12,
    kInvertLuminance = 13,
    kInvertInPhase = 14,
    kInvertQuadrature = 15,
};

inline constexpr int32_t kInvertEffectId = 181;
inline constexpr int32_t kInvertFilterId = 191;
inline constexpr int32_t kInvertChannelId = 0x7C000D;
inline constexpr int32_t kInvertBlendId = 0x74;
inline constexpr int32_t kInvertParamCount = 78;

// The row function of one channel item: converts `count` source pixels into
// the output row.
using InvertRowFunction = void (*)(const Pixel* source, Pixel* output, int32_t count);
InvertRowFunction InvertRowFor(int32_t item);

// Renders source into output (the rows both have) with the item's row
// function, in bands on the shared pool (host: the command's, or null).
void RenderInvert(Host* host, const XGWorld& source, XGWorld& output, int32_t item);

// The item's row function as a band-renderer pass over the rows and
// columns both worlds have (kXYRows, or kXYRowRects), for timing the kernel
// on a chosen band split (the benchmark); renders use RenderInvert.
// The worlds' row addresses are read once, here: the worlds must keep their
// pixels while the pass lives.  Rows go in memory order (they do not depend
// on each other).
class InvertPass final : public BaseGenericXYPass {
public:
    InvertPass(Host* host, const XGWorld* source, XGWorld* output, const int32_t* channelItem);
    void RenderRow(int32_t row, int32_t band) override;
    void RenderRect(const Rect& rect, int32_t band) override;

private:
    const uint8_t* fSourceRow0 = nullptr;  // picture row 0; null when either world has no pixels
    uint8_t* fOutputRow0 = nullptr;
    ptrdiff_t fSourceStep = 0;  // bytes from a picture row to the one below it
    ptrdiff_t fOutputStep = 0;
    int32_t fWidth = 0;
    int32_t fHeight = 0;
    bool fBottomUp = false;  // the output's rows go up in memory
    InvertRowFunction fRow;  // chosen once from the item
};

class KIVInvertFilter final : public KIVEffectFilter {
public:
    KIVInvertFilter();
    ~KIVInvertFilter() override;

    const EffectParamTable& GetEffectTable() override;
    const int32_t* GetCompactViewParamIds() override;
    // Alpha stays unless the item inverts it.
    bool LeavesAlpha(const EffectFrame& frame) override;
    int32_t Render(EffectFrame& frame) override;
    bool RendersInOneRowPass(const EffectFrame&) override { return true; }
};

// The effect's parameter table (78 rows).
const std::vector<ParamTableRow>& InvertParamTable();

}  // namespace KIVInvertFilterNS

KIV_END_DEPTH
