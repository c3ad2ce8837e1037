// The GPU image operations against the project's CPU counterparts, on the
// same 8-bit and 16-bit pictures.  Tolerances: the GPU tiles hold half
// floats (about 11 bits), so 2 levels at 8 bits and 1/512 of white at 16
// (1/256 for the sums of a blur).
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "BackEnd/Blend/TransferModes.h"
#include "BackEnd/Blur/BlurKernels.h"
#include "BackEnd/Blur/PixWorldBlur.h"
#include "XPlatform/Classes/PixWorld.h"
#include "gl/ApplyModes.h"
#include "gl/Convolution.h"
#include "gl/GlWorker.h"
#include "gl/ImageOperations.h"

namespace GpuAgainstCpuTests {
namespace ogl = OGL_KIV7_AVX;

namespace {

constexpr int32_t kTolerance = kWhite == 255 ? 2 : kWhite / 512;
// Sums of several half-float taps.
constexpr int32_t kBlurTolerance = kWhite == 255 ? 2 : kWhite / 256;

struct Picture {
    int w, h;
    std::vector<Pixel> pixels;
    ogl::ImageView view;
    Picture(int width, int height)
        : w(width), h(height), pixels(std::size_t(width) * height),
          view(pixels.data(), width, height, int32_t(width * sizeof(Pixel)), ogl::kCodeBGRA,
               int32_t(8 * sizeof(Pixel)), kWhite) {}
    Pixel& At(int x, int y) { return pixels[std::size_t(y) * w + x]; }
    void Random(uint32_t seed, bool opaque) {
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int> level(0, kWhite);
        for (Pixel& p : pixels) {
            p = Pixel{Channel(level(rng)), Channel(level(rng)), Channel(level(rng)), Channel(level(rng))};
            if (opaque) p.a = Channel(kWhite);
        }
    }
};

int32_t Distance(const Pixel& a, const Pixel& b) {
    return std::max({std::abs(int32_t(a.r) - b.r), std::abs(int32_t(a.g) - b.g), std::abs(int32_t(a.b) - b.b),
                     std::abs(int32_t(a.a) - b.a)});
}

// Worst channel difference between the GPU result of a mode (mix 1) and the
// CPU transfer mode, over opaque random pictures.
int32_t ModeDistance(int mode) {
    Picture front(31, 17), back(31, 17), gpu(31, 17);
    front.Random(11u + uint32_t(mode), true);
    back.Random(97u + uint32_t(mode), true);
    ogl::ApplyMode::Apply(&front.view, &back.view, nullptr, &gpu.view, ogl::PixelApplyMode(mode), 1.0f);
    EXPECT_FALSE(ogl::LastImageOperationFailed());
    std::vector<Pixel> cpu = front.pixels;
    uint32_t state = 12345;
    ApplyModeRow(back.pixels.data(), cpu.data(), int32_t(cpu.size()), mode, &state);
    int32_t worst = 0;
    for (std::size_t i = 0; i < cpu.size(); ++i) worst = std::max(worst, Distance(cpu[i], gpu.pixels[i]));
    return worst;
}

}  // namespace

TEST(KIV_SUITE(GpuAgainstCpu), ApplyModesWithTheSameFormula) {
    // Opaque pictures: the premultiplication of the GPU passes changes
    // nothing, and these modes compute the same per channel (the modes
    // without a GPU formula show the front, as the CPU leaves it for opaque
    // pictures).
    // The others differ by design: 6 (ties), 13 to 28 but the boosts, 34,
    // 37 to 40 and 43 to 46 (the CPU has the arithmetic, the GPU shows the
    // front or its own formula); 23 agrees at 16 bits only.
    for (int mode : {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 29, 30, 31, 32, 33, 35, 36, 41, 42, 47, 48})
        EXPECT_LE(ModeDistance(mode), kTolerance) << "mode " << mode;
}

TEST(KIV_SUITE(GpuAgainstCpu), PremultiplyAndCopy) {
    Picture source(37, 23), gpu(37, 23);
    source.Random(5, false);
    ogl::Premultiply(&source.view, &gpu.view);
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x)
            ASSERT_LE(Distance(gpu.At(x, y), blur::Premultiplied(source.At(x, y))), kTolerance) << x << "," << y;

    // Between depths: the other depth's picture copied in, against the
    // channel conversion of the pixel worlds.
    constexpr bool k8 = kWhite == 255;
    std::vector<uint16_t> wide(std::size_t(37 * 23 * 4));
    std::vector<uint8_t> narrow(std::size_t(37 * 23 * 4));
    std::mt19937 rng(3);
    for (auto& c : narrow) c = uint8_t(rng() & 0xFF);
    for (auto& c : wide) c = uint16_t(rng() % 0x8001);
    ogl::ImageView other = k8 ? ogl::ImageView(wide.data(), 37, 23, 37 * 8, ogl::kCodeBGRA, 64, 0x8000)
                              : ogl::ImageView(narrow.data(), 37, 23, 37 * 4, ogl::kCodeBGRA, 32, 255);
    Picture copied(37, 23);
    ogl::Copy(&other, &copied.view);
    for (std::size_t i = 0; i < copied.pixels.size(); ++i) {
        const Pixel& p = copied.pixels[i];
        const Channel got[4] = {p.b, p.g, p.r, p.a};
        for (int c = 0; c < 4; ++c) {
            int32_t want;
            if constexpr (k8) want = kivdepth::Narrow16To8(wide[i * 4 + std::size_t(c)]);
            else want = FromChannel8(narrow[i * 4 + std::size_t(c)]);
            ASSERT_LE(std::abs(int32_t(got[c]) - want), kTolerance) << i << " channel " << c;
        }
    }
}

TEST(KIV_SUITE(GpuAgainstCpu), BoxBlurAwayFromTheEdges) {
    for (int radius : {1, 4}) {
        PixWorld src(48, 40), dst(48, 40);
        Picture picture(48, 40), gpu(48, 40);
        picture.Random(uint32_t(radius), true);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 48; ++x)
                *reinterpret_cast<Pixel*>(static_cast<uint8_t*>(src.GetBaseAddress()) + std::ptrdiff_t(y) * src.GetRowBytes() +
                                          std::ptrdiff_t(x) * std::ptrdiff_t(sizeof(Pixel))) = picture.At(x, y);
        PixWorldBoxBlur cpu(nullptr, &dst, &src, nullptr, kBlurAlphaOpaque, true);
        cpu.Blur(float(radius), float(radius), true, false);
        ogl::BoxBlur(&picture.view, &gpu.view, float(2 * radius + 1), float(2 * radius + 1));
        for (int y = radius + 1; y < 40 - radius - 1; ++y)
            for (int x = radius + 1; x < 48 - radius - 1; ++x) {
                const Pixel& want = *reinterpret_cast<const Pixel*>(static_cast<const uint8_t*>(dst.GetBaseAddress()) +
                                                                     std::ptrdiff_t(y) * dst.GetRowBytes() +
                                                                     std::ptrdiff_t(x) * std::ptrdiff_t(sizeof(Pixel)));
                ASSERT_LE(Distance(gpu.At(x, y), want), kBlurTolerance) << "radius " << radius << " at " << x << "," << y;
            }
    }
}
}  // namespace GpuAgainstCpuTests
