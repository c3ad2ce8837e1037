// Test helpers for effects: pixels with a named channel order, pixel
// equality and printing for GoogleTest, and a harness that renders a world
// through an effect with parameters set by id, the way a host drives it.
#pragma once
#include <cstdint>
#include <cstring>
#include <ostream>

#include "XPlatform/Classes/PixWorld.h"
#include "effects/framework/FrameTestSupport.h"

// Pixel equality and printing (r, g, b, a) for assertions at both depths.
inline bool operator==(const Pixel32& a, const Pixel32& b) {
    return a.b == b.b && a.g == b.g && a.r == b.r && a.a == b.a;
}
inline bool operator==(const Pixel64& a, const Pixel64& b) {
    return a.b == b.b && a.g == b.g && a.r == b.r && a.a == b.a;
}
template <class P>
inline void PrintPixelTo(const P& p, std::ostream* os) {
    *os << "rgba(" << int(p.r) << ", " << int(p.g) << ", " << int(p.b) << ", " << int(p.a) << ")";
}
inline void PrintTo(const Pixel32& p, std::ostream* os) { PrintPixelTo(p, os); }
inline void PrintTo(const Pixel64& p, std::ostream* os) { PrintPixelTo(p, os); }

KIV_BEGIN_DEPTH

// A pixel of this depth from channel values in red, green, blue, alpha order
// (the memory order is blue, green, red, alpha).
constexpr Pixel PixelRGBA(int32_t r, int32_t g, int32_t b, int32_t a) {
    return Pixel{Channel(b), Channel(g), Channel(r), Channel(a)};
}

// A host world record over a pixel world's pixels (the world keeps them).
inline LayerWorld LayerOf(PixWorld& world) {
    LayerWorld layer;
    layer.width = world.GetWidth();
    layer.height = world.GetHeight();
    layer.rowBytes = world.GetRow(0).step;
    layer.data = world.GetRow(0).row;
    layer.flags = kIs16Bit ? kLayerWorldDeep : 0;
    return layer;
}

// A ramp in which every channel runs through many values.
inline PixWorld RampWorld(int32_t width, int32_t height) {
    PixWorld w(width, height);
    for (int32_t y = 0; y < height; ++y) {
        Pixel* row = w.GetRow(y).row;
        for (int32_t x = 0; x < width; ++x)
            row[x] = PixelRGBA((x * 7 + y) * kWhite / 255 % (kWhite + 1), (x * 3 + y * 5) * kWhite / 255 % (kWhite + 1),
                               (x + y * 11) * kWhite / 255 % (kWhite + 1), (x * 13 + y) * kWhite / 255 % (kWhite + 1));
    }
    return w;
}

inline void FillWorld(PixWorld& world, const Pixel& p) {
    for (int32_t y = 0; y < world.GetHeight(); ++y) {
        Pixel* row = world.GetRow(y).row;
        for (int32_t x = 0; x < world.GetWidth(); ++x) row[x] = p;
    }
}

inline Pixel PixelAt(const PixWorld& world, int32_t x, int32_t y) { return world.GetRow(y).row[x]; }

// Drives one effect: parameter set-up at construction, then values by id
// and renders of pixel worlds.
class EffectHarness {
public:
    explicit EffectHarness(FilterShell& effect) : fx(effect) { host.Ready(fx); }

    // Sets a parameter by id, read as its control reads it: a popup's 0-based
    // item, a checkbox's 0 or 1, a slider's or angle's value.
    void Set(int32_t id, double value) {
        ParamDef& r = host.Record(fx, id);
        switch (r.paramType) {
        case kParamTypePopup: r.u.popup.value = int32_t(value) + 1; break;
        case kParamTypeCheckbox: r.u.checkbox.value = value != 0 ? 1 : 0; break;
        default: r.u.value = int32_t(value * 65536.0); break;
        }
    }
    // Writes the raw value word (an item number out of range, say).
    void SetRaw(int32_t id, int32_t word) { host.Record(fx, id).u.value = word; }

    // Renders source into output (same size); answers the shell's status.
    int16_t Render(PixWorld& source, PixWorld& output) {
        sourceLayer = LayerOf(source);
        outputLayer = LayerOf(output);
        host.SetInput(sourceLayer);
        host.output = &outputLayer;
        host.out.outFlags = 0;
        return host.Run(fx, kCmdRender);
    }
    // Makes the host's stop query answer `stop` from now on.
    void StopRequests(bool stop) {
        fStop = stop;
        fServices.progress = [](void* driver, int32_t, int32_t, int32_t) { return *static_cast<bool*>(driver); };
        fx.SetHostServices(&fServices, &fStop);
    }

    FilterShell& fx;
    FrameTestHost host;
    LayerWorld sourceLayer, outputLayer;

private:
    HostServiceTable fServices;
    bool fStop = false;
};

KIV_END_DEPTH
