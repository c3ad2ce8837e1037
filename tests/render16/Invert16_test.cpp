// "KIV Invert" at 16 bits through the real plug-in and its 16-bit render
// library, in every host layout that carries 16 bits: host frames of four
// 16-bit components come out with the documented levels, the 4:2:2 layouts
// come out inverted, and bypass copies the host's words.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "render16/RealLibraryRender.h"

namespace Invert16Tests {
namespace {

using kivtest::HostWords;
using kivtest::RealLibraryRenderer;

constexpr const char* kChannel = "181_8126477";
constexpr const char* kSafeLevels = "181_902";
constexpr const char* kBypass = "181_901";

std::string Show(const HostWords& w) {
    return "(" + std::to_string(w[0]) + ", " + std::to_string(w[1]) + ", " + std::to_string(w[2]) + ", " +
           std::to_string(w[3]) + ")";
}

// A 3 x 2 frame of opaque pixels.
struct Case {
    int32_t x, y;
    HostWords in;        // blue, green, red, alpha, host levels
    HostWords rgb;       // "Channel: RGB"
    HostWords rgbSafe;   // the same with "Safe Levels"
};
// Host colour c becomes 2056 + 1.7175466 c in the library, is inverted to
// 32768 minus that, and comes back as (32768 - L - 2056) x 0.58222586:
// black 0 gives 16684 (16384 with safe levels), 8192 gives 8492, white 16384
// gives 300, 4096 gives 12588.  Alpha 16384 goes to 32768 and back.
const Case kCases[] = {
    {0, 0, {0, 8192, 16384, 16384}, {16684, 8492, 300, 16384}, {16384, 8492, 300, 16384}},
    {1, 0, {4096, 16384, 0, 16384}, {12588, 300, 16684, 16384}, {12588, 300, 16384, 16384}},
    {2, 0, {16384, 16384, 16384, 16384}, {300, 300, 300, 16384}, {300, 300, 300, 16384}},
    {0, 1, {0, 0, 0, 16384}, {16684, 16684, 16684, 16384}, {16384, 16384, 16384, 16384}},
    {1, 1, {8192, 4096, 8192, 16384}, {8492, 12588, 8492, 16384}, {8492, 12588, 8492, 16384}},
    {2, 1, {-1197, 17881, 0, 16384}, {17881, -1196, 16684, 16384}, {16384, 0, 16384, 16384}},
};

TEST(Invert16, DocumentedLevelsInEveryLayoutOfFourComponents) {
    for (int32_t layout : {ruv2host::kLayoutBGRA, ruv2host::kLayoutRGBA, ruv2host::kLayoutARGB}) {
        SCOPED_TRACE("layout " + std::to_string(layout));
        RealLibraryRenderer r("KIV Invert", 3, 2, layout);
        for (const Case& c : kCases) r.SetInput(c.x, c.y, c.in);
        r.SetPopupItem(kChannel, "RGB");
        for (bool safe : {false, true}) {
            r.SetCheckbox(kSafeLevels, safe);
            r.Render();
            for (const Case& c : kCases)
                EXPECT_EQ(Show(r.Output(c.x, c.y)), Show(safe ? c.rgbSafe : c.rgb))
                    << "pixel " << c.x << "," << c.y << (safe ? " safe levels" : "");
        }
        r.SetCheckbox(kSafeLevels, false);
        // "Red" leaves blue and green at their levels (a round trip).
        r.SetPopupItem(kChannel, "Red");
        r.Render();
        EXPECT_EQ(Show(r.Output(1, 1)), Show(HostWords{8192, 4096, 8492, 16384}));
        // Bypass copies the host's words as they are.
        r.SetCheckbox(kBypass, true);
        r.Render();
        for (const Case& c : kCases) EXPECT_EQ(Show(r.Output(c.x, c.y)), Show(c.in));
    }
}

// The 4:2:2 layouts go through the host bridge's 16-bit YCbCr kernels:
// pixel pairs of one colour come back inverted within a level or two of the
// 8-bit picture.
TEST(Invert16, YCbCrLayoutsComeOutInverted) {
    const uint8_t colours[][3] = {{255, 0, 0}, {255, 255, 255}, {128, 128, 128}, {10, 200, 30}, {0, 0, 0}};
    constexpr int32_t kWidth = 10, kHeight = 2;
    std::vector<uint8_t> rgba;
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            const uint8_t* c = colours[x / 2];
            rgba.insert(rgba.end(), {c[0], c[1], c[2], 255});
        }
    for (int32_t layout : {ruv2host::kLayoutUYVY, ruv2host::kLayoutYUYV, ruv2host::kLayoutUYVYAlpha,
                           ruv2host::kLayoutYUYVAlpha}) {
        SCOPED_TRACE("layout " + std::to_string(layout));
        ruv2host::FrameRendererSetup setup;
        setup.effect = "KIV Invert";
        setup.width = kWidth;
        setup.height = kHeight;
        setup.format.layout = layout;
        setup.format.component = ruv2host::kComponent16;
        setup.format.model = ruv2host::kModel601;
        ruv2host::FrameRenderer r(setup);
        r.SetPopupItem(kChannel, "RGB");
        r.SetParameter(kSafeLevels, ruv2host::TypedValue::OfBool(false));
        r.SetInputRGBA8(rgba);
        r.RenderFrame(0);
        std::vector<uint8_t> out;
        ASSERT_TRUE(r.Output().ToRGBA8(out));
        for (size_t i = 0; i < out.size(); ++i) {
            if (i % 4 == 3) {
                EXPECT_EQ(out[i], 255) << i;
                continue;
            }
            EXPECT_LE(std::abs(int(out[i]) - (255 - int(rgba[i]))), 2) << "byte " << i;
        }
    }
}

}  // namespace
}  // namespace Invert16Tests
