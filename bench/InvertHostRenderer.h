// "KIV Invert" set up in the emulated host for the host-path benchmarks: the
// build tree's plug-in loaded and registered, the effect made through its
// class factory for host frames of the given size and format (8-bit BGRA
// unless told), the channel item set and the input frame given.  Throws what
// the emulator throws.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "hostemu/FrameRenderer.h"

namespace kivbench {

inline std::unique_ptr<ruv2host::FrameRenderer> MakeInvertHostRenderer(
    const char* channel, int32_t width, int32_t height, std::vector<uint8_t> rgba,
    int32_t component = ruv2host::kComponent8, int32_t layout = ruv2host::kLayoutBGRA) {
    ruv2host::FrameRendererSetup setup;
    setup.effect = "KIV Invert";
    setup.width = width;
    setup.height = height;
    setup.format.layout = layout;
    setup.format.component = component;
    auto renderer = std::make_unique<ruv2host::FrameRenderer>(setup);
    // The "Channel" popup of KIV Invert.
    renderer->SetPopupItem("181_8126477", channel);
    renderer->SetInputRGBA8(std::move(rgba));
    return renderer;
}

}  // namespace kivbench
