// Safe Levels and the background's transparency test riding on Invert's own
// row pass through the whole host path: output rows that come out opaque
// are limited to the video range as the effect writes them, and rows with
// transparency are matted and limited at delivery, each row as it would be
// on its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "hostemu/FrameRenderer.h"

namespace RowRideTests {
namespace {

constexpr const char* kChannelParameter = "181_8126477";  // "Channel" of KIV Invert

// Colour ramps; alpha 255 on the rows `opaqueRow` picks, else 0 (row 10,
// where the opacity probe looks, is opaque, so the host frame is used as it
// is).
template <class OpaqueRow>
std::vector<uint8_t> Picture(int32_t width, int32_t height, OpaqueRow opaqueRow) {
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* p = rgba.data() + (size_t(y) * width + x) * 4;
            p[0] = uint8_t(x * 7 + y);
            p[1] = uint8_t(y * 5 + 3);
            p[2] = uint8_t(x * 3 + y * 11);
            p[3] = opaqueRow(y) ? 255 : 0;
        }
    return rgba;
}

std::unique_ptr<ruv2host::FrameRenderer> Render(int32_t width, int32_t height, const std::vector<uint8_t>& rgba) {
    ruv2host::FrameRendererSetup setup;
    setup.effect = "KIV Invert";
    setup.width = width;
    setup.height = height;
    setup.format.layout = ruv2host::kLayoutBGRA;
    setup.format.component = ruv2host::kComponent8;
    auto renderer = std::make_unique<ruv2host::FrameRenderer>(setup);
    renderer->SetPopupItem(kChannelParameter, "RGBA");
    renderer->SetInputRGBA8(rgba);
    renderer->RenderFrame(0);
    return renderer;
}

TEST(RowRide, RowsMadeOpaqueAreLimitedAndRowsWithTransparencyMattedAsOnTheirOwn) {
    // "RGBA" inverts alpha too: input rows at 0 come out opaque, input rows
    // at 255 come out clear.  Odd sizes: bands of unequal height.
    constexpr int32_t w = 131, h = 67;
    const auto mixedRows = [](int32_t y) { return y == 10 || y % 3 != 0; };
    const std::vector<uint8_t> mixed = Picture(w, h, mixedRows);
    // The same colours with every row made clear by the effect.
    const std::vector<uint8_t> allClear = Picture(w, h, [](int32_t) { return true; });
    auto a = Render(w, h, mixed);
    auto b = Render(w, h, allClear);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t got = a->Output().PixelBGRA(x, y);
            if (!mixedRows(y)) {
                // Opaque: white - c held to 16..235.
                const uint8_t* p = mixed.data() + (size_t(y) * w + x) * 4;
                const auto legal = [](int32_t c) { return uint32_t(std::clamp(255 - c, 16, 235)); };
                ASSERT_EQ(got, legal(p[2]) | legal(p[1]) << 8 | legal(p[0]) << 16 | 0xFF000000u) << x << "," << y;
            } else {
                ASSERT_EQ(got, b->Output().PixelBGRA(x, y)) << x << "," << y;
            }
        }
}

}  // namespace
}  // namespace RowRideTests
