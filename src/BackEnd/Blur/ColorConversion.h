// Conversion of a world between RGB and YIQ (luma and the two chroma axes of
// the NTSC transform), in place or into another world, so that luma and
// chroma can be filtered separately and converted back.  The YIQ form keeps
// the BGRA layout: Y in the red channel, I in green, Q in blue, alpha
// unchanged.  Chroma is stored scaled (the whole I and Q ranges mapped onto
// the channel range) or offset (moved by half the range and clamped).
#pragma once
#include <cstdint>

#include "BackEnd/Renderers/RendererBases.h"
#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

class Host;
class XGWorld;

enum : int32_t {
    kRGBToYIQScaled = 0,
    kYIQScaledToRGB = 1,
    kRGBToYIQOffset = 2,
    kYIQOffsetToRGB = 3,
};

class ColorConversionPass : public BaseGenericXYPass {
public:
    ColorConversionPass(Host* host, const XGWorld* source, XGWorld* destination, int32_t mode);
    ~ColorConversionPass() override;
    // Rows top..bottom-1 over the width both worlds share.
    void RenderRect(const Rect& rect, int32_t band) override;

    int32_t GetMode() const { return fMode; }

private:
    const XGWorld* fSource;
    int32_t fMode;
};

// Each converts every pixel of source into destination (which may be the
// same world) in bands on the shared pool.
void ConvertRGBToYIQScaled(Host* host, const XGWorld& source, XGWorld& destination);
void ConvertYIQScaledToRGB(Host* host, const XGWorld& source, XGWorld& destination);
void ConvertRGBToYIQOffset(Host* host, const XGWorld& source, XGWorld& destination);
void ConvertYIQOffsetToRGB(Host* host, const XGWorld& source, XGWorld& destination);

// The names the effects use.
inline void ConvertToScaledYIQ(Host* host, const XGWorld& source, XGWorld& destination) {
    ConvertRGBToYIQScaled(host, source, destination);
}
inline void ConvertFromScaledYIQ(Host* host, const XGWorld& source, XGWorld& destination) {
    ConvertYIQScaledToRGB(host, source, destination);
}
inline void ConvertToCenteredYIQ(Host* host, const XGWorld& source, XGWorld& destination) {
    ConvertRGBToYIQOffset(host, source, destination);
}
inline void ConvertFromCenteredYIQ(Host* host, const XGWorld& source, XGWorld& destination) {
    ConvertYIQOffsetToRGB(host, source, destination);
}

KIV_END_DEPTH
