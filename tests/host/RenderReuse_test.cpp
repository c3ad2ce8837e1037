// Frames rendered one after another through the whole host path: the
// plug-in keeps the memory of its per-frame worlds between frames, so a
// frame must come out byte for byte the same whatever was rendered before it
// — by the same instance, by another instance, or at another frame size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hostemu/FrameRenderer.h"

namespace RenderReuseTests {
namespace {

// The "Channel" popup of KIV Invert.
constexpr const char* kChannelParameter = "181_8126477";

// A ramp whose alpha is not opaque at the probe pixel (10, 10), so that the
// plug-in works on an opaque copy of the input.  `seed` changes the picture.
std::vector<uint8_t> Ramp(int32_t width, int32_t height, int32_t seed) {
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* p = rgba.data() + (size_t(y) * width + x) * 4;
            p[0] = uint8_t(x * 5 + y + seed);
            p[1] = uint8_t(y * 7 + seed * 3);
            p[2] = uint8_t(x * 3 + seed * 11);
            p[3] = uint8_t(255 - ((x + seed) & 63));
        }
    return rgba;
}

// A picture that passes the probe: every alpha opaque.
std::vector<uint8_t> OpaqueRamp(int32_t width, int32_t height, int32_t seed) {
    std::vector<uint8_t> rgba = Ramp(width, height, seed);
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    return rgba;
}

std::unique_ptr<ruv2host::FrameRenderer> MakeRenderer(int32_t width, int32_t height, int32_t layout,
                                                      const char* channel) {
    ruv2host::FrameRendererSetup setup;
    setup.effect = "KIV Invert";
    setup.width = width;
    setup.height = height;
    setup.format.layout = layout;
    setup.format.component = ruv2host::kComponent8;
    auto renderer = std::make_unique<ruv2host::FrameRenderer>(setup);
    renderer->SetPopupItem(kChannelParameter, channel);
    return renderer;
}

std::vector<uint8_t> Output(const ruv2host::FrameRenderer& renderer) {
    const ruv2host::HostImage& out = renderer.Output();
    return std::vector<uint8_t>(out.Data(), out.Data() + out.ByteSize());
}

// The output of one frame of `input` rendered by a new instance, its first
// frame.
std::vector<uint8_t> FreshRender(int32_t width, int32_t height, int32_t layout, const char* channel,
                                 const std::vector<uint8_t>& input) {
    auto renderer = MakeRenderer(width, height, layout, channel);
    renderer->SetInputRGBA8(input);
    renderer->RenderFrame(0);
    return Output(*renderer);
}

// Inverted colour limited to the video range by "Safe Levels" (on for a new
// instance); the input's alpha, failing the probe, is made opaque first.
uint32_t ExpectedInvertRGB(const std::vector<uint8_t>& rgba, int32_t width, int32_t x, int32_t y) {
    const uint8_t* p = rgba.data() + (size_t(y) * width + x) * 4;
    auto legal = [](int32_t c) { return uint32_t(std::clamp(255 - c, 16, 235)); };
    return legal(p[2]) | legal(p[1]) << 8 | legal(p[0]) << 16 | 0xFF000000u;
}

TEST(RenderReuse, SameFrameTwiceThroughOneInstanceAndThroughANewOneIsIdentical) {
    // BGRA: the effect renders into the host's buffer; RGBA and ARGB: into a
    // world of the plug-in's own.  The first picture fails the opacity probe
    // (the effect gets an opaque copy), the second passes it (the effect reads
    // the host's frame).  Either way the picture keeps its orientation.
    constexpr int32_t w = 97, h = 41;  // odd sizes: bands of unequal height
    const int32_t layouts[] = {ruv2host::kLayoutBGRA, ruv2host::kLayoutRGBA, ruv2host::kLayoutARGB};
    const std::vector<uint8_t> pictures[] = {Ramp(w, h, 0), OpaqueRamp(w, h, 6)};
    for (int32_t layout : layouts) {
        for (int32_t p = 0; p < 2; ++p) {
            SCOPED_TRACE("layout " + std::to_string(layout) + ", picture " + std::to_string(p));
            const std::vector<uint8_t>& input = pictures[p];
            auto renderer = MakeRenderer(w, h, layout, "RGB");
            renderer->SetInputRGBA8(input);
            renderer->RenderFrame(0);
            const std::vector<uint8_t> first = Output(*renderer);
            for (int32_t y = 0; y < h; y += 5)
                for (int32_t x = 0; x < w; x += 3)
                    ASSERT_EQ(renderer->Output().PixelBGRA(x, y), ExpectedInvertRGB(input, w, x, y))
                        << x << "," << y;

            // Something else in the output, so that a frame that skipped
            // pixels shows.
            ruv2host::HostImage& out = renderer->Output();
            std::fill(out.Data(), out.Data() + out.ByteSize(), uint8_t(0x5A));
            renderer->RenderFrame(0);
            EXPECT_EQ(Output(*renderer), first);
            renderer->RenderFrame(1);
            EXPECT_EQ(Output(*renderer), first);

            EXPECT_EQ(FreshRender(w, h, layout, "RGB", input), first);
        }
    }
}

TEST(RenderReuse, AFrameDoesNotCarryAnythingOfThePreviousPicture) {
    // Per layout: BGRA renders into the host's buffer; RGBA and ARGB inputs
    // and outputs go through worlds of the plug-in's own.
    struct Case {
        int32_t layout;
        const char* channel;
    };
    const Case cases[] = {{ruv2host::kLayoutBGRA, "RGB"},
                          {ruv2host::kLayoutRGBA, "RGB"},
                          {ruv2host::kLayoutARGB, "YIQ"},
                          {ruv2host::kLayoutBGRA, "Alpha"}};
    constexpr int32_t w = 64, h = 36;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.layout) + " " + c.channel);
        const std::vector<uint8_t> pictures[] = {Ramp(w, h, 1), OpaqueRamp(w, h, 2), Ramp(w, h, 3)};
        auto renderer = MakeRenderer(w, h, c.layout, c.channel);
        for (int32_t i = 0; i < 3; ++i) {
            renderer->SetInputRGBA8(pictures[i]);
            renderer->RenderFrame(i);
            EXPECT_EQ(Output(*renderer), FreshRender(w, h, c.layout, c.channel, pictures[i])) << "picture " << i;
        }
    }
}

TEST(RenderReuse, AChangeOfFrameSizeBetweenInstancesKeepsEachFrameExact) {
    const std::vector<uint8_t> large = Ramp(80, 45, 4);
    const std::vector<uint8_t> small = Ramp(40, 22, 5);
    const std::vector<uint8_t> largeAlone = FreshRender(80, 45, ruv2host::kLayoutRGBA, "RGB", large);
    const std::vector<uint8_t> smallAlone = FreshRender(40, 22, ruv2host::kLayoutRGBA, "RGB", small);

    auto a = MakeRenderer(80, 45, ruv2host::kLayoutRGBA, "RGB");
    auto b = MakeRenderer(40, 22, ruv2host::kLayoutRGBA, "RGB");
    a->SetInputRGBA8(large);
    b->SetInputRGBA8(small);
    for (int32_t frame = 0; frame < 3; ++frame) {
        a->RenderFrame(frame);
        b->RenderFrame(frame);
        EXPECT_EQ(Output(*a), largeAlone) << "frame " << frame;
        EXPECT_EQ(Output(*b), smallAlone) << "frame " << frame;
    }
}

TEST(RenderReuse, SafeLevelsComeOutTheSameOnOpaqueRowsAndOnRowsMattedOverTheBackground) {
    // The input passes the probe, so the effect reads it as it is and the
    // inverted output keeps its transparency: every fourth row has
    // transparent pixels, the other rows are opaque.  "Background" is the
    // input itself (1st Below of a one-input render).  Transparent pixels are
    // matted over it, then every colour byte is limited to 16..235 ("Safe
    // Levels", on for a new instance); the output is opaque.  Odd sizes give
    // bands of unequal height, some without a transparent row.
    constexpr int32_t w = 61, h = 45;
    std::vector<uint8_t> input(size_t(w) * h * 4);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = input.data() + (size_t(y) * w + x) * 4;
            p[0] = uint8_t(x * 9 + y * 5);
            p[1] = uint8_t(255 - x * 4 - y);
            p[2] = uint8_t((x * y * 13) ^ (y * 3));
            p[3] = (y % 4 == 3 && x % 5 != 0) ? uint8_t((x * 37 + y * 11) % 256) : uint8_t(255);
        }
    ASSERT_EQ(input[(size_t(10) * w + 10) * 4 + 3], 255);  // the probe pixel
    auto expected = [&](int32_t x, int32_t y) {
        const uint8_t* p = input.data() + (size_t(y) * w + x) * 4;
        const int32_t a = p[3];
        uint32_t out = 0xFF000000u;
        for (int32_t c = 0; c < 3; ++c) {  // red, green, blue
            const int32_t back = p[c];
            int32_t v = 255 - back;
            if (a < 255) v = back + (((v - back) * a) >> 8);
            out |= uint32_t(std::clamp(v, 16, 235)) << (8 * (2 - c));
        }
        return out;
    };
    for (int32_t layout : {ruv2host::kLayoutBGRA, ruv2host::kLayoutRGBA}) {
        SCOPED_TRACE("layout " + std::to_string(layout));
        auto renderer = MakeRenderer(w, h, layout, "RGB");
        renderer->SetInputRGBA8(input);
        renderer->RenderFrame(0);
        int32_t wrong = 0;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                if (renderer->Output().PixelBGRA(x, y) != expected(x, y) && ++wrong <= 5)
                    ADD_FAILURE() << x << "," << y << ": " << std::hex << renderer->Output().PixelBGRA(x, y)
                                  << " expected " << expected(x, y);
        EXPECT_EQ(wrong, 0);
    }
}

}  // namespace
}  // namespace RenderReuseTests
