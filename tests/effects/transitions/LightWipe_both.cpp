// Light Wipe at both depths: the light's combination with the picture, the
// front's zones, and renders through the shell.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "BackEnd/Sampling/WorldSampler.h"
#include "XPlatform/Classes/PixWorld.h"
#include "BackEnd/MultiProcessing/MPTestHost.h"
#include "BackEnd/MultiProcessing/MultiProcessor.h"
#include "effects/framework/EffectHarness.h"
#include "effects/transitions/LightWipe.h"
#include "XPlatform/Toolbox/HostKinds.h"
#include "params/FrameworkIds.h"
#include "platform/KernelPath.h"

KIV_BEGIN_DEPTH
namespace LightWipeTests {
namespace {

using namespace LightWipeFilterNS;

Channel C8(int32_t v) { return FromChannel8(uint8_t(v)); }
Pixel P8(int32_t r, int32_t g, int32_t b, int32_t a) { return Pixel{C8(b), C8(g), C8(r), C8(a)}; }

TEST(KIV_SUITE(LightWipeKernel), CombineLight) {
    const Pixel picture = P8(10, 100, 250, 255);
    // A black light leaves an opaque picture as it is, at any strength.
    for (float a : {1.0f, 128.0f, 255.0f}) EXPECT_EQ(CombineLight(P8(0, 0, 0, 255), a, picture), picture) << a;
    // A white one adds light x a / 255 to each channel, clamped.
    const Pixel lit = CombineLight(P8(255, 255, 255, 255), 128.0f, picture);
    EXPECT_EQ(lit.a, C8(255));
    if constexpr (!kIs16Bit) {
        EXPECT_EQ(lit, P8(138, 228, 255, 255));
    } else {
        EXPECT_GT(lit.r, picture.r);
        EXPECT_EQ(lit.b, Channel(kWhite));
    }
    // Strength 0 gives the picture; a clear picture gives the light.
    EXPECT_EQ(CombineLight(P8(255, 0, 0, 255), 0.0f, picture), picture);
    EXPECT_EQ(CombineLight(P8(255, 0, 0, 255), 255.0f, P8(0, 0, 0, 0)), P8(255, 0, 0, 255));
}

TEST(KIV_SUITE(LightWipeKernel), ThePixelAtRMinusOneAndAHalfIsInTheFrontZone) {
    // Doors without rotation and the centre at the origin: h = |y| + 0.001.
    LightWipeParams p;
    p.shape = kDoors;
    p.color = P8(255, 255, 255, 255);
    p.progress = 0.5f;
    PixWorld source(1, 8), out(1, 8);
    FillWorld(source, P8(40, 40, 40, 255));
    const WorldSampler sampler(source, 0);
    LightWipeFront front = PrepareLightWipeFront(p, 1, 8);
    const float h = float(2.0 + 0.001);
    front.R = h + 1.5f;
    ASSERT_EQ(front.R - 1.5f, h);
    for (int32_t y = 0; y < 8; ++y) LightWipeRow(p, front, sampler, nullptr, source.GetRow(y).row, out.GetRow(y).row, 1, y);
    // Row 1 is cleared: its colour kept, alpha 0.
    EXPECT_EQ(PixelAt(out, 0, 1), P8(40, 40, 40, 0));
    // Row 2, exactly at R - 1.5, is lit (and faded out by the rim).
    EXPECT_GT(PixelAt(out, 0, 2).r, C8(40));
    // Beyond the front the picture stays opaque and lit.
    EXPECT_EQ(PixelAt(out, 0, 7).a, C8(255));
    EXPECT_GT(PixelAt(out, 0, 7).r, C8(40));
}

// Every kernel path gives the portable rows' bytes: each shape, both
// qualities, the light's own colour and the source's, strong and weak
// light, turned fronts, scaled frames, a picture of every alpha (clear
// pixels too) and a centre on a pixel; forward and reversed.
// The rows of every kernel path against the portable rows at each row.
void ExpectPortableRows(const LightWipeParams& p, const LightWipeFront& front, const WorldSampler& sampler,
                        const AreaResample* area, const PixWorld& source, const std::string& what) {
    const int32_t width = source.GetWidth();
    for (int32_t y = 0; y < source.GetHeight(); ++y) {
        std::vector<Pixel> want(static_cast<size_t>(width)), got(static_cast<size_t>(width));
        {
            const kivsimd::ScopedKernelPath portable(kivsimd::KernelPath::kPortable);
            LightWipeRow(p, front, sampler, area, source.GetRow(y).row, want.data(), width, y);
        }
        for (int32_t path = 1; path < kivsimd::kKernelPathCount; ++path) {
            if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
            const kivsimd::ScopedKernelPath scoped{kivsimd::KernelPath(path)};
            // A pixel the path leaves unwritten keeps a value these rows do
            // not give.
            std::fill(got.begin(), got.end(), P8(7, 77, 177, 17));
            LightWipeRow(p, front, sampler, area, source.GetRow(y).row, got.data(), width, y);
            for (int32_t x = 0; x < width; ++x)
                ASSERT_EQ(got[size_t(x)], want[size_t(x)]) << what << " path " << path << " at " << x << ", " << y;
        }
    }
}

// An opaque ramp.
PixWorld OpaqueRamp(int32_t width, int32_t height) {
    PixWorld w = RampWorld(width, height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) w.GetRow(y).row[x].a = kWhite;
    return w;
}

// Every kernel path gives the portable rows' bytes: each shape, both
// qualities, the light's own colour and the source's, strong and weak
// light, turned fronts, scaled frames, a centre on a pixel; forward and
// reversed; over a picture of every alpha (clear pixels too) and an opaque
// one with a clear and a translucent pixel (groups of opaque pixels and
// groups that are not), its front opaque or not.
TEST(KIV_SUITE(LightWipeKernel), EveryKernelPathGivesTheSameBytes) {
    const int32_t width = 203, height = 19;
    PixWorld ramp = RampWorld(width, height), opaque = OpaqueRamp(width, height);
    ramp.GetRow(5).row[17] = P8(0, 0, 0, 0);
    opaque.GetRow(5).row[17] = P8(0, 0, 0, 0);
    opaque.GetRow(12).row[150] = P8(10, 200, 90, 254);
    for (const PixWorld* source : {&ramp, &opaque}) {
        const WorldSampler sampler(*source, 0);
        const AreaResample area(nullptr, source, false);
        for (const int32_t shape : {kDoors, kRadial, kRectangular})
            for (const bool highQuality : {false, true})
                for (const bool fromSource : {false, true})
                    for (const bool reverse : {false, true})
                        for (const float progress : {0.15f, 0.5f, 0.85f}) {
                            LightWipeParams p;
                            p.shape = shape;
                            p.highQuality = highQuality;
                            p.colorFromSource = fromSource;
                            p.reverse = reverse;
                            p.progress = progress;
                            p.color = P8(250, 120, 30, 255);
                            p.intensity = progress > 0.4f ? 2.5f : 0.3f;
                            p.angle = progress * 1.3f;
                            p.centerX = progress > 0.8f ? 101.0f : 61.3f;
                            p.centerY = 9.0f;
                            if (progress < 0.2f) p.sx = 0.5f, p.sy = 2.0f, p.fx = 2.0f, p.fy = 0.5f;
                            LightWipeFront front = PrepareLightWipeFront(p, width, height);
                            FindOpaqueFront(p, sampler, front);
                            ExpectPortableRows(p, front, sampler, &area, *source,
                                               "source " + std::to_string(source == &opaque) + " shape " +
                                                   std::to_string(shape) + " quality " + std::to_string(highQuality) +
                                                   " from source " + std::to_string(fromSource) + " reverse " +
                                                   std::to_string(reverse) + " progress " + std::to_string(progress));
                        }
    }
}

// FindOpaqueFront reads every pixel the samples can reach: an opaque
// picture with one clear pixel, moved over the frame, under fronts of each
// shape, turned and not (the doors' line along the rows), scaled, and as
// narrow as a few pixels; on the calling thread and in bands on the pool.  Wherever the front is found opaque, the rows
// that take the samples' alpha as 255 still give the portable rows (a
// sample of the clear pixel would have no light).
TEST(KIV_SUITE(LightWipeKernel), AnOpaqueFrontHoldsEveryPixelItsSamplesRead) {
    if constexpr (kIs16Bit) GTEST_SKIP() << "the vector rows are 8-bit";
    const int32_t width = 47, height = 29;
    struct Front {
        int32_t shape;
        float angle, progress, scale;
        bool manual;
    };
    const Front fronts[] = {{kRadial, 0.0f, 0.5f, 1.0f, false},     {kDoors, 0.7f, 0.3f, 1.0f, false},
                            {kDoors, 0.0f, 0.45f, 1.0f, false},     {kRectangular, 0.4f, 0.6f, 1.0f, false},
                            {kRadial, 0.0f, 0.35f, 2.0f, false},    {kRectangular, -1.1f, 0.25f, 0.5f, false},
                            {kRadial, 0.0f, 0.0f, 1.0f, true},      {kDoors, 2.0f, 0.0f, 1.0f, true}};
    int32_t opaqueFronts = 0, others = 0;
    for (int32_t cy = 0; cy < height; ++cy)
        for (int32_t cx = cy % 3; cx < width; cx += 3) {
            PixWorld source = OpaqueRamp(width, height);
            source.GetRow(cy).row[cx] = P8(0, 0, 0, 0);
            const WorldSampler sampler(source, 0);
            for (const Front& front : fronts) {
                LightWipeParams p;
                p.shape = front.shape;
                p.angle = front.angle;
                p.progress = front.progress;
                p.mode = front.manual ? kManual : kPctDone;
                p.size = 4.0f;
                p.intensity = 2.5f;
                p.color = P8(250, 120, 30, 255);
                p.sx = 1.0f / front.scale, p.sy = front.scale, p.fx = front.scale, p.fy = 1.0f / front.scale;
                p.centerX = 20.3f * p.sx;
                p.centerY = 13.0f * p.sy;
                LightWipeFront f = PrepareLightWipeFront(p, width, height);
                FindOpaqueFront(p, sampler, f);
                (f.opaqueFront ? opaqueFronts : others) += 1;
                // Read in bands on the shared pool, the same answer.
                LightWipeFront pooled = PrepareLightWipeFront(p, width, height);
                FindOpaqueFront(p, sampler, pooled, nullptr, &source);
                ASSERT_EQ(pooled.opaqueFront, f.opaqueFront) << "clear pixel " << cx << ", " << cy;
                // A job of the pool finds a radial front's steps meanwhile:
                // the steps found on the calling thread.
                ASSERT_EQ(pooled.steps.usable, f.steps.usable);
                ASSERT_EQ(pooled.steps.inner, f.steps.inner);
                ASSERT_EQ(pooled.steps.rim, f.steps.rim);
                ASSERT_EQ(pooled.steps.factorAtRim, f.steps.factorAtRim);
                ASSERT_EQ(pooled.steps.top, f.steps.top);
                ASSERT_TRUE(pooled.steps.below == f.steps.below && pooled.steps.added == f.steps.added);
                if (f.opaqueFront)
                    ExpectPortableRows(p, f, sampler, nullptr, source,
                                       "clear pixel " + std::to_string(cx) + ", " + std::to_string(cy) + " shape " +
                                           std::to_string(front.shape) + " angle " + std::to_string(front.angle));
                if (HasFatalFailure()) return;
            }
        }
    EXPECT_GT(opaqueFronts, 0);
    EXPECT_GT(others, 0);
}

// The light of its own colour laid into an opaque pixel is the saturating
// sum of each channel and round(light x A / 255), alpha 255, for every
// light, alpha A and pixel value (the form the vector rows take for opaque
// pixels).
// The whole pass, whose jobs check the front before their first rows, gives
// the portable rows of every row: fronts of each shape over an opaque
// picture (its front found opaque), over one with a clear row through the
// centre (which the samples beyond the front read: not opaque) and over a
// translucent one, reversed, with the source's colour and at high quality;
// odd sizes, a frame taller than wide (many slices of rows); one and
// several processors, with the shared pool and a host's, every kernel path.
TEST(KIV_SUITE(LightWipeKernel), ThePassGivesThePortableRowsOnAnyThreads) {
    struct Case {
        int32_t width, height, shape;
        float progress, angle;
        bool reverse, fromSource, highQuality;
    };
    const Case cases[] = {
        {203, 61, kRadial, 0.5f, 0.0f, false, false, false},    {97, 301, kRadial, 0.35f, 0.0f, false, false, false},
        {203, 61, kDoors, 0.4f, 0.7f, false, false, false},     {97, 301, kRectangular, 0.6f, 0.4f, false, false, false},
        {203, 61, kRadial, 0.5f, 0.0f, true, false, false},     {203, 61, kRadial, 0.5f, 0.0f, false, true, false},
        {97, 77, kDoors, 0.3f, 0.2f, false, false, true},       {97, 77, kRadial, 0.3f, 0.0f, false, false, true},
    };
    MPTestHost pooled;
    int32_t opaqueFronts = 0, others = 0;
    for (const Case& c : cases)
        for (int32_t picture = 0; picture < 3; ++picture) {
            PixWorld source = picture == 2 ? RampWorld(c.width, c.height) : OpaqueRamp(c.width, c.height);
            if (picture == 1)
                for (int32_t x = 0; x < c.width; ++x) source.GetRow(c.height / 2).row[x] = P8(0, 0, 0, 0);
            LightWipeParams p;
            p.mode = kPctDone;
            p.shape = c.shape;
            p.progress = c.progress;
            p.angle = c.angle;
            p.reverse = c.reverse;
            p.colorFromSource = c.fromSource;
            p.highQuality = c.highQuality;
            p.intensity = 2.5f;
            p.color = P8(250, 120, 30, 255);
            p.centerX = float(c.width / 2);
            p.centerY = float(c.height / 2);
            const WorldSampler sampler(source, 0);
            LightWipeFront front = PrepareLightWipeFront(p, c.width, c.height);
            FindOpaqueFront(p, sampler, front);
            (front.opaqueFront ? opaqueFronts : others) += 1;
            const AreaResample area(nullptr, &source, false);
            PixWorld want(c.width, c.height);
            {
                const kivsimd::ScopedKernelPath portable(kivsimd::KernelPath::kPortable);
                for (int32_t y = 0; y < c.height; ++y)
                    LightWipeRow(p, front, sampler, &area, source.GetRow(y).row, want.GetRow(y).row, c.width, y);
            }
            SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " shape " << c.shape << " progress "
                                            << c.progress << " picture " << picture);
            for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
                if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
                const kivsimd::ScopedKernelPath scoped{kivsimd::KernelPath(path)};
                for (int32_t processors : {1, 3, 9}) {
                    SetProcessorCountOverride(processors);
                    for (Host* host : std::initializer_list<Host*>{nullptr, &pooled}) {
                        PixWorld got(c.width, c.height);
                        FillWorld(got, P8(1, 2, 3, 4));
                        RenderLightWipe(host, p, source, got);
                        int32_t differ = 0;
                        for (int32_t y = 0; y < c.height; ++y)
                            for (int32_t x = 0; x < c.width; ++x) differ += !(PixelAt(got, x, y) == PixelAt(want, x, y));
                        EXPECT_EQ(differ, 0) << "path " << path << ", " << processors << " processors"
                                             << (host ? ", a host's pool" : ", the shared pool");
                    }
                }
                SetProcessorCountOverride(0);
            }
        }
    // Both answers of the check were taken (at 8 bits; at 16 the rows never
    // take the front as opaque).
    if constexpr (!kIs16Bit) {
        EXPECT_GT(opaqueFronts, 0);
    }
    EXPECT_GT(others, 0);
}

TEST(KIV_SUITE(LightWipeKernel), LightIntoAnOpaquePixelIsASaturatingSum) {
    if constexpr (kIs16Bit) GTEST_SKIP() << "the vector rows are 8-bit";
    for (int32_t light = 0; light < 256; ++light)
        for (int32_t A = 1; A < 256; ++A)
            for (int32_t value = 0; value < 256; ++value) {
                const int32_t lights[3] = {light, 255 - light, (light * 7) & 255};
                const Pixel mixed = CombineLight(Pixel{Channel(lights[0]), Channel(lights[1]), Channel(lights[2]), 255}, float(A),
                                                 Pixel{Channel(value), Channel(value), Channel(value), 255});
                const Channel got[3] = {mixed.b, mixed.g, mixed.r};
                for (int32_t c = 0; c < 3; ++c) {
                    const int32_t t = lights[c] * A + 128;
                    const int32_t want = std::min(255, value + ((t + (t >> 8)) >> 8));
                    if (got[c] != want || mixed.a != 255)
                        FAIL() << "light " << lights[c] << " A " << A << " value " << value << ": " << int32_t(got[c])
                               << " alpha " << int32_t(mixed.a) << ", want " << want;
                }
            }
}

// Radial fronts over opaque pictures of a few sizes: narrow and wide
// fronts, weak to saturating light, centres inside, near the edges and
// outside (where samples leave the picture), scaled frames.
struct RadialFront {
    float progress, intensity, cx, cy, scale;
};
constexpr RadialFront kRadialFronts[] = {
    {0.5f, 1.0f, 0.5f, 0.5f, 1.0f},   {0.2f, 0.3f, 0.37f, 0.61f, 1.0f}, {0.05f, 2.5f, 0.5f, 0.5f, 1.0f},
    {0.35f, 4.0f, 0.45f, 0.52f, 1.0f}, {0.3f, 0.0f, 0.5f, 0.5f, 1.0f},  {0.45f, 1.7f, 0.5f, 0.07f, 1.0f},
    {0.25f, 0.8f, 0.52f, 0.5f, 2.0f},  {0.4f, 1.2f, 0.48f, 0.45f, 0.5f}, {0.8f, 1.0f, 0.2f, 0.5f, 1.0f},
    {0.5f, 1.0f, 1.15f, 0.5f, 1.0f},  {0.3f, 1.5f, 0.5f, -0.2f, 1.0f}, {0.95f, 0.6f, 0.5f, 0.5f, 1.0f}};

LightWipeParams RadialParams(const RadialFront& front, int32_t width, int32_t height) {
    LightWipeParams p;
    p.mode = kPctDone;
    p.shape = kRadial;
    p.progress = front.progress;
    p.intensity = front.intensity;
    p.color = P8(250, 120, 30, 255);
    p.sx = 1.0f / front.scale, p.sy = front.scale, p.fx = front.scale, p.fy = 1.0f / front.scale;
    p.centerX = front.cx * float(width) * p.sx;
    p.centerY = front.cy * float(height) * p.sy;
    return p;
}

// The steps of a radial front give the rows' own answers at each of their
// bounds and at the floats on either side: the cleared zone and the rim end
// where the distance reaches R - 1.5 and R, and each step n where A falls
// below n.
TEST(KIV_SUITE(LightWipeKernel), RadialStepsChangeWhereTheRowsAnswersChange) {
    if constexpr (kIs16Bit) GTEST_SKIP() << "the vector rows are 8-bit";
    const int32_t width = 400, height = 120;
    const PixWorld source = OpaqueRamp(width, height);
    const WorldSampler sampler(source, 0);
    int32_t usable = 0;
    for (const RadialFront& front : kRadialFronts) {
        const LightWipeParams p = RadialParams(front, width, height);
        LightWipeFront f = PrepareLightWipeFront(p, width, height);
        FindOpaqueFront(p, sampler, f);
        ASSERT_TRUE(f.opaqueFront);
        const RadialLightSteps& steps = f.steps;
        if (!steps.usable) continue;
        ++usable;
        const std::string what = "progress " + std::to_string(front.progress) + " intensity " + std::to_string(front.intensity);
        const auto before = [](float v) { return std::nextafter(v, 0.0f); };
        const auto after = [](float v) { return std::nextafter(v, INFINITY); };
        EXPECT_GE(RadialLightDistance(steps.inner), f.R - 1.5f) << what;
        if (steps.inner > 0.0f) {
            EXPECT_LT(RadialLightDistance(before(steps.inner)), f.R - 1.5f) << what;
        }
        EXPECT_GE(RadialLightDistance(steps.rim), f.R) << what;
        EXPECT_LT(RadialLightDistance(before(steps.rim)), f.R) << what;
        EXPECT_EQ(steps.top, RadialLightAlpha(p, f, steps.rim)) << what;
        EXPECT_EQ(steps.factorAtRim, f.R / RadialLightDistance(steps.rim)) << what;
        for (int32_t n = 1; n <= steps.top; ++n) {
            const float last = steps.below[size_t(n)];
            ASSERT_GE(last, steps.rim) << what << " step " << n;
            for (const float s : {last, after(last)})
                ASSERT_EQ(RadialStepAlpha(steps, s), RadialLightAlpha(p, f, s)) << what << " step " << n << " at " << s;
            ASSERT_GE(RadialLightAlpha(p, f, last), n) << what;
            ASSERT_LT(RadialLightAlpha(p, f, after(last)), n) << what;
        }
        for (float s = steps.rim; s < 64.0f * steps.rim + 1.0e5f; s = s * 1.0137f + 0.3f)
            ASSERT_EQ(RadialStepAlpha(steps, s), RadialLightAlpha(p, f, s)) << what << " at " << s;
    }
    // A front whose centre is right of the picture has no steps.
    EXPECT_GT(usable, 0);
    EXPECT_LT(usable, int32_t(std::size(kRadialFronts)));
}

// What the steps add at each A to an opaque pixel is round(light x A / 255)
// in each channel, for every light value.
TEST(KIV_SUITE(LightWipeKernel), RadialStepsAddRoundedLight) {
    if constexpr (kIs16Bit) GTEST_SKIP() << "the vector rows are 8-bit";
    const PixWorld source = OpaqueRamp(40, 20);
    const WorldSampler sampler(source, 0);
    for (int32_t light = 0; light < 256; ++light) {
        LightWipeParams p = RadialParams(kRadialFronts[0], 40, 20);
        const int32_t lights[3] = {light, 255 - light, (light * 7) & 255};  // blue, green, red
        p.color = Pixel{Channel(lights[0]), Channel(lights[1]), Channel(lights[2]), 255};
        LightWipeFront f = PrepareLightWipeFront(p, 40, 20);
        FindOpaqueFront(p, sampler, f);
        ASSERT_TRUE(f.steps.usable);
        for (int32_t A = 0; A < 256; ++A)
            for (int32_t c = 0; c < 3; ++c) {
                const int32_t got = int32_t(f.steps.added[size_t(A)] >> (8 * c)) & 255;
                ASSERT_EQ(got, (2 * lights[c] * A + 255) / 510) << "light " << lights[c] << " A " << A;
            }
    }
}

// ExpectPortableRows for each radial front over the picture.
template <size_t N>
void ExpectPortableRowsOfFronts(const PixWorld& source, const RadialFront (&fronts)[N], const std::string& what) {
    const int32_t width = source.GetWidth(), height = source.GetHeight();
    const WorldSampler sampler(source, 0);
    for (const RadialFront& front : fronts) {
        const LightWipeParams p = RadialParams(front, width, height);
        LightWipeFront f = PrepareLightWipeFront(p, width, height);
        FindOpaqueFront(p, sampler, f);
        ExpectPortableRows(p, f, sampler, nullptr, source,
                           what + " size " + std::to_string(width) + " x " + std::to_string(height) + " progress " +
                               std::to_string(front.progress) + " scale " + std::to_string(front.scale) + " steps " +
                               std::to_string(f.steps.usable));
        if (::testing::Test::HasFatalFailure()) return;
    }
}

// The rows that take a radial front's steps give the portable rows' bytes,
// over opaque pictures (one with a translucent pixel beyond the front,
// where a group goes back to the full form) and rows whose samples leave
// the picture.
TEST(KIV_SUITE(LightWipeKernel), RadialStepsGiveThePortableRows) {
    if constexpr (kIs16Bit) GTEST_SKIP() << "the vector rows are 8-bit";
    for (const auto& [width, height] : {std::pair{203, 47}, std::pair{333, 47}, std::pair{64, 171}}) {
        PixWorld source = OpaqueRamp(width, height);
        source.GetRow(3).row[width - 9] = P8(90, 20, 200, 254);
        ExpectPortableRowsOfFronts(source, kRadialFronts, "");
        if (HasFatalFailure()) return;
    }
}

// Centred fronts, where the columns right of the centre's block take the
// light of their mirror columns on its left: frames of odd and even widths
// (the centre on a pixel or between two), scaled by powers of two (the
// offsets still mirror exactly) and not (they do not), with translucent
// pixels on either side (a kept group missing, a mirrored group that is not
// opaque).
TEST(KIV_SUITE(LightWipeKernel), RadialStepsOfMirrorColumnsGiveThePortableRows) {
    if constexpr (kIs16Bit) GTEST_SKIP() << "the vector rows are 8-bit";
    constexpr RadialFront kFronts[] = {{0.5f, 1.0f, 0.5f, 0.5f, 1.0f},  {0.3f, 2.5f, 0.5f, 0.5f, 1.0f},
                                       {0.7f, 0.6f, 0.5f, 0.45f, 1.0f}, {0.5f, 1.0f, 0.5f, 0.5f, 2.0f},
                                       {0.4f, 1.3f, 0.5f, 0.5f, 0.5f},  {0.5f, 1.0f, 0.5f, 0.5f, 1.5f},
                                       {0.5f, 1.0f, 0.25f, 0.5f, 1.0f}};
    for (const int32_t width : {701, 1282}) {
        const int32_t height = 37;
        PixWorld source = OpaqueRamp(width, height);
        source.GetRow(4).row[20] = P8(90, 20, 200, 254);
        source.GetRow(9).row[width - 30] = P8(90, 20, 200, 128);
        ExpectPortableRowsOfFronts(source, kFronts, "centred");
        if (HasFatalFailure()) return;
    }
}

// The same on full-size frames, where a row spans a hundred and more steps
// and a few of the millions of pixels lie next to a step's bound: fronts
// centred and not, weak and strong light, and a scaled frame.
TEST(KIV_SUITE(LightWipeKernel), RadialStepsGiveThePortableRowsOnLargeFrames) {
    if constexpr (kIs16Bit) GTEST_SKIP() << "the vector rows are 8-bit";
    const int32_t width = 1920, height = 1080;
    const PixWorld source = OpaqueRamp(width, height);
    const WorldSampler sampler(source, 0);
    constexpr RadialFront kFronts[] = {{0.5f, 1.0f, 0.5f, 0.5f, 1.0f},
                                       {0.3f, 2.5f, 0.41f, 0.57f, 1.0f},
                                       {0.75f, 0.6f, 0.5f, 0.5f, 1.0f},
                                       {0.45f, 1.3f, 0.53f, 0.48f, 0.5f}};
    for (const RadialFront& front : kFronts) {
        const LightWipeParams p = RadialParams(front, width, height);
        LightWipeFront f = PrepareLightWipeFront(p, width, height);
        FindOpaqueFront(p, sampler, f);
        ASSERT_TRUE(f.steps.usable) << front.progress;
        ExpectPortableRows(p, f, sampler, nullptr, source, "progress " + std::to_string(front.progress));
        if (HasFatalFailure()) return;
    }
}

TEST(KIV_SUITE(LightWipeKernel), RunsAtTheEnds) {
    LightWipeParams p;
    p.mode = kPctDone;
    p.progress = 0.0f;
    EXPECT_EQ(ChooseLightWipeRun(p), LightWipeRun::kCopy);
    p.progress = 1.0f;
    EXPECT_EQ(ChooseLightWipeRun(p), LightWipeRun::kLeaveCleared);
    p.mode = kManual;
    p.size = 0.0f;
    EXPECT_EQ(ChooseLightWipeRun(p), LightWipeRun::kCopy);
    p.reverse = true;
    EXPECT_EQ(ChooseLightWipeRun(p), LightWipeRun::kLeaveCleared);
    p.size = 10.0f;
    EXPECT_EQ(ChooseLightWipeRun(p), LightWipeRun::kPass);
}

class KIV_SUITE(LightWipeRender) : public ::testing::Test {
protected:
    void SetUp() override {
        SetDSHostFlag(0);
        effect = std::make_unique<LightWipeFilter>();
        harness = std::make_unique<EffectHarness>(*effect);
        harness->Set(kAnimationModeId, kPctDone);
        FillWorld(source, P8(40, 80, 120, 255));
    }
    void Render(float fraction) {
        harness->Set(kPercentDoneId, fraction);
        FillWorld(output, P8(1, 2, 3, 4));
        ASSERT_EQ(harness->Render(source, output), 0);
    }
    PixWorld CopyOfOutput() const {
        PixWorld copy(output.GetWidth(), output.GetHeight());
        for (int32_t y = 0; y < copy.GetHeight(); ++y)
            for (int32_t x = 0; x < copy.GetWidth(); ++x) copy.GetRow(y).row[x] = PixelAt(output, x, y);
        return copy;
    }
    PixWorld source{20, 20}, output{20, 20};
    std::unique_ptr<LightWipeFilter> effect;
    std::unique_ptr<EffectHarness> harness;
};

TEST_F(KIV_SUITE(LightWipeRender), FromThePictureToTheClearedWorld) {
    Render(0.0f);
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 20; ++x) ASSERT_EQ(PixelAt(output, x, y), PixelAt(source, x, y));
    Render(1.0f);
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 20; ++x) ASSERT_EQ(PixelAt(output, x, y), (Pixel{0, 0, 0, 0}));
    // Halfway (Radial): the middle is cleared, the corners lit.
    Render(0.5f);
    EXPECT_EQ(PixelAt(output, 10, 10).a, 0);
    EXPECT_EQ(PixelAt(output, 0, 0).a, C8(255));
    EXPECT_GT(PixelAt(output, 0, 0).r, C8(40));
    // A black "Color" leaves the picture beyond the front unchanged.
    harness->host.Record(*effect, kColorId).u.color = ColorValue{255, 0, 0, 0, 255, 255, 255, 255};
    Render(0.5f);
    EXPECT_EQ(PixelAt(output, 0, 0), PixelAt(source, 0, 0));
}

TEST_F(KIV_SUITE(LightWipeRender), TheCentreOfTheSquareFrontIsFinite) {
    // Early in the wipe the centre pixel lies in the front zone; the square
    // front there gives the same light as the circle.
    source = RampWorld(20, 20);
    harness->Set(kShapeId, kRadial);
    Render(0.02f);
    const PixWorld radial = CopyOfOutput();
    harness->Set(kShapeId, kRectangular);
    Render(0.02f);
    EXPECT_EQ(PixelAt(output, 10, 10), PixelAt(radial, 10, 10));
}

TEST_F(KIV_SUITE(LightWipeRender), AShapeOutsideTheListIsDoors) {
    // A "Shape" word past the list (an old or damaged project) renders as
    // the first item, every pixel written.
    source = RampWorld(20, 20);
    harness->Set(kShapeId, kDoors);
    Render(0.4f);
    const PixWorld doors = CopyOfOutput();
    // Raw item words: 0 names no item, 4 the one after "Rectangular".
    for (const int32_t shape : {0, 4, 10, 256}) {
        harness->SetRaw(kShapeId, shape);
        Render(0.4f);
        for (int32_t y = 0; y < 20; ++y)
            for (int32_t x = 0; x < 20; ++x)
                ASSERT_EQ(PixelAt(output, x, y), PixelAt(doors, x, y)) << shape << " at " << x << ", " << y;
    }
}

TEST_F(KIV_SUITE(LightWipeRender), ManualSizeZeroAndReverse) {
    harness->Set(kAnimationModeId, kManual);
    harness->Set(kSizeId, 0.0);
    Render(0.5f);
    EXPECT_EQ(PixelAt(output, 3, 4), PixelAt(source, 3, 4));
    harness->Set(kReverseTransitionId, 1);
    Render(0.5f);
    EXPECT_EQ(PixelAt(output, 3, 4), (Pixel{0, 0, 0, 0}));
    // Reverse keeps the inside: the middle of a front of "Size" 50.
    harness->Set(kSizeId, 50.0);
    Render(0.5f);
    EXPECT_EQ(PixelAt(output, 10, 10), PixelAt(source, 10, 10));
    EXPECT_EQ(effect->GetParamCount(), 27 + kivrows::kTrackerRowCount);
}

}  // namespace
}  // namespace LightWipeTests
KIV_END_DEPTH
