// Renders effects at 16 bits through the build tree's real plug-in and its
// 16-bit render library, the way an editing host does: the emulated host
// loads and registers the plug-in, makes the effect component, and hands it
// host frames of four 16-bit components; the plug-in loads
// BitDepthSupport/KIV7_16bit.so and passes every frame to its "AVXRender".
//
// Pixels are read and written as host words (colour black 0, white 16384;
// alpha 0..16384; signed, so values below black and above white exist), in
// the channel order of the chosen host layout.
//
//     RealLibraryRenderer r("KIV Invert", 3, 2, ruv2host::kLayoutRGBA);
//     r.SetPopupItem("181_8126477", "RGB");
//     r.SetInput(0, 0, {0, 8192, 16384, 16384});   // blue, green, red, alpha
//     r.Render();
//     HostWords out = r.Output(0, 0);
#pragma once
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "hostemu/FrameRenderer.h"

namespace kivtest {

// Blue, green, red and alpha of one host pixel.
using HostWords = std::array<int32_t, 4>;

class RealLibraryRenderer {
public:
    // layout: a host layout of four components (BGRA, RGBA or ARGB); the
    // input starts as black, opaque.  Throws std::runtime_error when the
    // plug-in or the effect cannot be had.
    RealLibraryRenderer(const std::string& effect, int32_t width, int32_t height,
                        int32_t layout = ruv2host::kLayoutBGRA) {
        ruv2host::FrameRendererSetup setup;
        setup.effect = effect;
        setup.width = width;
        setup.height = height;
        setup.format.layout = layout;
        setup.format.component = ruv2host::kComponent16;
        fRenderer = std::make_unique<ruv2host::FrameRenderer>(setup);
        if (ruv2host::LayoutComponents(layout) != 4) throw std::runtime_error("not a layout of four components");
    }

    ruv2host::FrameRenderer& Frames() { return *fRenderer; }
    void SetPopupItem(const std::string& hostName, const std::string& item) {
        fRenderer->SetPopupItem(hostName, item);
    }
    void SetCheckbox(const std::string& hostName, bool on) {
        fRenderer->SetParameter(hostName, ruv2host::TypedValue::OfBool(on));
    }
    void SetInput(int32_t x, int32_t y, const HostWords& bgra) { Store(fRenderer->Input(), x, y, bgra); }
    HostWords Output(int32_t x, int32_t y) const { return Load(fRenderer->Output(), x, y); }
    HostWords Input(int32_t x, int32_t y) const { return Load(fRenderer->Input(), x, y); }
    // Renders one frame; throws std::runtime_error with the plug-in's result
    // when it fails.
    void Render(int32_t frame = 0) { fRenderer->RenderFrame(frame); }

    // Word positions of blue, green, red and alpha in a pixel of the layout.
    static std::array<int32_t, 4> Positions(int32_t layout) {
        switch (layout) {
        case ruv2host::kLayoutRGBA: return {2, 1, 0, 3};
        case ruv2host::kLayoutARGB: return {3, 2, 1, 0};
        default: return {0, 1, 2, 3};
        }
    }

private:
    static uint8_t* At(ruv2host::HostImage& image, int32_t x, int32_t y) {
        if (x < 0 || y < 0 || x >= image.Width() || y >= image.Height() || !image.Data())
            throw std::out_of_range("pixel outside the frame");
        return image.Data() + size_t(y) * size_t(image.GetRowBytes(0)) + size_t(x) * 8;
    }
    static void Store(ruv2host::HostImage& image, int32_t x, int32_t y, const HostWords& bgra) {
        const auto pos = Positions(image.Format().layout);
        uint8_t* p = At(image, x, y);
        for (int c = 0; c < 4; ++c) {
            const int16_t w = int16_t(bgra[size_t(c)]);
            std::memcpy(p + 2 * pos[size_t(c)], &w, 2);
        }
    }
    static HostWords Load(ruv2host::HostImage& image, int32_t x, int32_t y) {
        const auto pos = Positions(image.Format().layout);
        const uint8_t* p = At(image, x, y);
        HostWords out{};
        for (int c = 0; c < 4; ++c) {
            int16_t w;
            std::memcpy(&w, p + 2 * pos[size_t(c)], 2);
            out[size_t(c)] = w;
        }
        return out;
    }

    std::unique_ptr<ruv2host::FrameRenderer> fRenderer;
};

}  // namespace kivtest
