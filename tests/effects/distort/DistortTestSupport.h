// Test support of the distortion effects: an effect with its harness, worlds
// made in code and whole-world comparisons.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "effects/distort/DistortFrame.h"
#include "effects/framework/EffectHarness.h"

KIV_BEGIN_DEPTH

// An opaque picture whose pixels all differ from their neighbours.
inline PixWorld OpaqueRamp(int32_t width, int32_t height) {
    PixWorld w = RampWorld(width, height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) w.GetRow(y).row[x].a = Channel(kWhite);
    return w;
}

// The number of pixels in which two worlds of one size differ.
inline int32_t Differences(const PixWorld& a, const PixWorld& b) {
    int32_t n = 0;
    for (int32_t y = 0; y < a.GetHeight(); ++y)
        for (int32_t x = 0; x < a.GetWidth(); ++x) n += !(PixelAt(a, x, y) == PixelAt(b, x, y));
    return n;
}

// The largest difference of one channel between two worlds of one size.
inline int32_t MaxDifference(const PixWorld& a, const PixWorld& b) {
    int32_t m = 0;
    for (int32_t y = 0; y < a.GetHeight(); ++y)
        for (int32_t x = 0; x < a.GetWidth(); ++x) {
            const Pixel p = PixelAt(a, x, y), q = PixelAt(b, x, y);
            for (int32_t d : {p.r - q.r, p.g - q.g, p.b - q.b, p.a - q.a}) m = std::max(m, d < 0 ? -d : d);
        }
    return m;
}
// One step of an 8-bit channel at this depth.
inline constexpr int32_t kStep8 = kWhite / 255;

inline int32_t ClearPixels(const PixWorld& w) {
    int32_t n = 0;
    for (int32_t y = 0; y < w.GetHeight(); ++y)
        for (int32_t x = 0; x < w.GetWidth(); ++x) n += PixelAt(w, x, y) == Pixel{0, 0, 0, 0};
    return n;
}

// One effect of the family and the harness that drives it.
template <class Effect>
struct DistortSubject {
    DistortSubject() : effect(std::make_unique<Effect>()), harness(*effect) {}
    // Renders source into a fresh world of its size (high quality when hq);
    // the world lives until the next render.
    PixWorld& Render(PixWorld& source, bool hq = false) {
        last = std::make_unique<PixWorld>(source.GetWidth(), source.GetHeight());
        harness.host.in.quality = hq ? 1 : 0;
        EXPECT_EQ(harness.Render(source, *last), 0);
        return *last;
    }
    std::unique_ptr<PixWorld> last;
    std::unique_ptr<Effect> effect;
    EffectHarness harness;
};

KIV_END_DEPTH

#include <initializer_list>
#include <utility>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "params/HostFake.h"

KIV_BEGIN_DEPTH

// Values of one renderer run: sliders and points as floats, popups and
// checkboxes as their item or state.
struct DistortValue {
    uint32_t id;
    float value;
    bool integer = false;
};

// Runs a renderer of the family over source with the given values (the
// other ids read their description defaults: construct the effect first).
template <class Renderer>
PixWorld RunRenderer(int32_t filterId, std::initializer_list<DistortValue> values, PixWorld& source,
                     int32_t quality = 1, ChannelProcessMap* map = nullptr, bool shared = true) {
    FakeHost host;
    host.quality = quality;
    KeyFrame keyFrame(filterId, &host);
    for (const DistortValue& v : values)
        keyFrame.SetValue(v.id, v.integer ? uint32_t(int32_t(v.value)) : ParamFloatBits(v.value));
    PixWorld out(source.GetWidth(), source.GetHeight());
    Renderer renderer(&host, &keyFrame, &source, &out, map);
    if (shared)
        renderer.Render();
    else
        renderer.RenderAll();
    PixWorld copy(source.GetWidth(), source.GetHeight());
    out.CopyTo(copy);
    return copy;
}

KIV_END_DEPTH
