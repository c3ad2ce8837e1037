// KIV's kernels and OpenCV's nearest operations on one 1920x1080 frame, in
// one process, one thread and all threads, the two taking turns call by
// call: the median time of each and the ratio KIV / OpenCV, the median of
// the turns' ratios (below 1: KIV is faster; the ratio of the two medians
// after it).
//
//   invert RGB        KIV Invert's pass        cv::bitwise_xor with (255,255,255,0), cv::bitwise_not
//   frame copy        memcpy / threaded copy   (the floor of any per-pixel pass)
//   box blur r = 10   PixWorldBoxBlur          cv::blur 21x21, reflected edges
//   channel box r=10  ChannelBoxBlur, one      cv::blur 21x21 of one 8-bit or
//                     byte or float plane      float channel, reflected edges
//   Gaussian s=2/10/30 imaging GaussianBlur    cv::GaussianBlur, kernel size from sigma (opaque,
//                     alpha 128-255, alpha 0-255 with a quarter clear)
//   Blur "Gaussian"   the effect's two triangle passes   cv::GaussianBlur of the same
//   5, 10 and 50      variance (sigma^2 = 2 r (r + 2) / 6 for passes of radius r)
//   UYVY -> BGRA      the host kernel          cv::cvtColor COLOR_YUV2BGRA_UYVY
//   BGRA -> float     ConvertPlanes to RGBA    Mat::convertTo CV_32FC4 scaled by 1/255
//   host path         KIV Invert through the emulated host (all threads) a threaded copy (blocks of 20 frames
//                                            and 20 copies in turn)
//   tracking pass     one frame pair, default  cv::cvtColor of the two regions to grey,
//                     search (45 px target,    cv::matchTemplate TM_SQDIFF, cv::minMaxLoc
//                     119 px search, 1:8)      (whole pixels only)
//   perspective       the Geometrics pass,     cv::warpPerspective of the same quad,
//                     tumble 30, spin 20,      INTER_LINEAR, constant border
//                     scale 80 %
//   polygon           resample process, polygon cv::warpPerspective, bilinear
//                     form, one quad (area)
//   advanced3d        KIV Advanced 3D's        cv::warpPerspective of the same plane,
//                     renderer, Y rotation 30  bilinear, constant border
//                     (area sampling, lit)
//   repetile          KIV Repetile's renderer  cv::remap of the same tiling, nearest
//                     at its defaults (high
//                     quality, one-pixel boxes)
//   distortion        distortion process, a    cv::remap of the same field, bilinear
//                     wave field (quad area sampling; also point sampling)
//   Sparkle Edges     the effect's renderer  a threaded frame copy
//                     at its defaults
//   Burn Edges        the effect's renderer at cv::GaussianBlur of its map blur
//                     its defaults (opaque   (the burn width's triangle blur as a
//                     disc, high quality)    Gaussian of the same variance) on a
//                                            float plane
//   Power Ramp        the effect's renderers   a threaded frame copy
//                     at its defaults (ramp
//                     fill and apply mode)
//   Spot Blur         the effect's renderer    cv::blur of its largest radius
//                     at its defaults          (box 2r + 1), reflected edges
//                     (Standard: a triangle pass)
//   Spot Feather, Spot Frame, Zure Zorovo, Spot Turbulence
//                     the effects' renderers   a threaded frame copy
//                     at their defaults
//   Wiggle Edges      the effect's renderer    cv::GaussianBlur of its two map
//                     at its defaults          blurs on a float plane
//   Gradient Blur     the effect's renderer    cv::blur of its largest radius
//                     at its defaults          (box 2r + 1), reflected edges
//                     (Standard: two passes)
//   wipes             the wipes at 50 %        their distortion's renderer, or a
//                     (WipesSideBySide.h)      frame copy
//   sharpen,          Unsharp Mask, the        GaussianBlur + addWeighted,
//   threshold         threshold pass           cv::threshold (SharpenThresholdSideBySide.h)
//   lineblur          Zoom, Directional and    log-polar / turned 1-D blurs
//                     Spiral Blur              (LineBlursSideBySide.h)
//
// Built only when OpenCV's development package is found; not part of CI.
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "BackEnd/Blur/BlurRadius.h"
#include "BackEnd/Blur/ChannelBlur.h"
#include "BackEnd/Blur/PixWorldBlur.h"
#include "effects/blur/BlurEffectSupport.h"
#include <cmath>
#include "BackEnd/MultiProcessing/MultiProcessor.h"
#include "BackEnd/Renderers/RendererBases.h"
#include "XPlatform/Classes/PixWorld.h"
#include "XPlatform/Classes/RowKernels.h"
#include "XPlatform/Classes/XIImageNative.h"
#include "convert/ConvertKernels.h"
#include "convert/HostKernels.h"
#include "convert/jobs/ConversionJobs.h"
#include "effects/color/Invert.h"
#include "effects/edges/BurnEdges.h"
#include "effects/edges/GradientBlur.h"
#include "effects/edges/PowerRamp.h"
#include "effects/edges/SpotBlur.h"
#include "effects/edges/SpotFeather.h"
#include "effects/edges/SpotFrame.h"
#include "effects/edges/SpotTurbulence.h"
#include "effects/edges/WiggleEdges.h"
#include "effects/edges/ZureZorovo.h"
#include "BackEnd/KeyFrames/KeyFrame.h"
#include "XPlatform/Classes/ApplyModeCompositor.h"
#include "effects/edges/SparkleEdges.h"
#include "effects/color/ThresholdPass.h"
#include "effects/blur/Blur.h"
#include "effects/blur/SpiralBlurRenderer.h"
#include "effects/blur/VectorBlur.h"
#include "effects/distort/WaterWaves.h"
#include "effects/transitions/BlurDissolves.h"
#include "effects/transitions/DistortionDissolves.h"
#include "effects/transitions/GlowDissolve.h"
#include "effects/transitions/DifferenceWipe.h"
#include "effects/transitions/SuperDissolve.h"
#include "effects/transitions/ThresholdDissolve.h"
#include "effects/transitions/TonerDissolve.h"
#include "effects/transitions/TransitionFrame.h"
#include "XPlatform/Toolbox/HostKinds.h"
#include "effects/framework/EffectHarness.h"
#include "effects/transitions/SecondInput.h"
#include "imaging/convolution/Blurs.h"
#include "imaging/dve/DropShadow.h"
#include "BackEnd/Utilities/Matrix4.h"
#include "imaging/process/DistortionProcess.h"
#include "imaging/process/ResampleProcess.h"
#include "imaging/resample/PolygonMatrix.h"
#include "effects/threed/Advanced3D.h"
#include "../Advanced3DBenchPlane.h"
#include "effects/threed/Repetile.h"
#include "helpers/ParticleGeometry.h"
#include "host/RUV2NUXInterface.h"
#include "host/bridge/HostParamBlocks.h"
#include "BackEnd/KeyFrames/KeyFrame.h"
#include "../BenchPictures.h"
#include "../InvertHostRenderer.h"
#include "hostemu/FrameRenderer.h"
#include "platform/KernelPath.h"
#include "tests/BackEnd/MultiProcessing/MPTestHost.h"
#include "tests/tracking/TrackingTestSupport.h"
#include "tracking/MotionTrackerAE.h"

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr size_t kFrameBytes = size_t(kWidth) * kHeight * 4;

// The median of a set of times.
double MedianOf(std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

// Median milliseconds of `runs` calls after a few warm-up calls.
double MedianMs(const std::function<void()>& fn, int runs = 41) {
    for (int i = 0; i < 3; ++i) fn();
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        fn();
        const auto t1 = std::chrono::steady_clock::now();
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    return MedianOf(std::move(ms));
}

void Row(const char* what, const char* threads, double kiv, const char* other, double theirs) {
    std::printf("%-34s %-5s KIV %8.3f ms   %-28s %8.3f ms   ratio %5.2f\n", what, threads, kiv, other, theirs,
                kiv / theirs);
}

// Calls that take turns: each round runs every one once, starting each
// round at the next, after `warmUps` rounds untimed; times[i][round] in ms.
// On a loaded machine timings drift with the load over seconds, so a pass
// timed in a block of its own and an effect timed in another block seconds
// later can differ by half without either changing: taking turns, both see
// the same moments, and the ratio of each round is a sample of its own.
std::vector<std::vector<double>> TakeTurnsMs(const std::vector<std::function<void()>>& fns, int rounds,
                                             int warmUps = 2) {
    const size_t n = fns.size();
    std::vector<std::vector<double>> times(n);
    for (int round = -warmUps; round < rounds; ++round) {
        for (size_t k = 0; k < n; ++k) {
            const size_t i = (size_t(std::max(round, 0)) + k) % n;
            const auto t0 = std::chrono::steady_clock::now();
            fns[i]();
            const auto t1 = std::chrono::steady_clock::now();
            if (round >= 0) times[i].push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        }
    }
    return times;
}

// Calls timed taking turns, as the rows that compare KIV with a peer time
// them: ours and the peer's alternate call by call (three rounds of both
// untimed first), so that a minute of load lands on both sides.  A row
// prints each side's median and, as its ratio, the median of the rounds'
// ratios ours / theirs (and, after it, the ratio of the two medians).
struct Turns {
    std::vector<std::vector<double>> ms;  // ms[call][round]
    double Median(size_t i) const { return MedianOf(ms[i]); }
    double Ratio(size_t ours, size_t theirs) const {
        std::vector<double> ratios;
        for (size_t r = 0; r < ms[ours].size(); ++r) ratios.push_back(ms[ours][r] / ms[theirs][r]);
        return MedianOf(std::move(ratios));
    }
};

Turns InTurns(const std::vector<std::function<void()>>& fns, int rounds = 41) {
    return Turns{TakeTurnsMs(fns, rounds, 3)};
}

// Ours (call 0) beside a peer (call 1), taking turns.
Turns Paired(const std::function<void()>& ours, const std::function<void()>& theirs, int runs = 41) {
    return InTurns({ours, theirs}, runs);
}

void Row(const char* what, const char* threads, const Turns& turns, size_t ours, const char* other, size_t theirs) {
    const double kiv = turns.Median(ours), peer = turns.Median(theirs);
    std::printf("%-34s %-5s KIV %8.3f ms   %-28s %8.3f ms   ratio %5.2f   (medians %5.2f)\n", what, threads, kiv,
                other, peer, turns.Ratio(ours, theirs), kiv / peer);
}
void Row(const char* what, const char* threads, const Turns& paired, const char* other) {
    Row(what, threads, paired, 0, other, 1);
}

void FillWorld(PixWorld& w, bool opaque) { kivbench::FillNoise(w, opaque); }

// The world's memory as a matrix (upside down for a bottom-up world, which
// does not matter for timing).
cv::Mat MatOf(PixWorld& w) { return cv::Mat(kHeight, kWidth, CV_8UC4, w.GetBaseAddress(), size_t(w.GetRowBytes())); }

void Invert(int threads, int32_t processors) {
    PixWorld source(kWidth, kHeight), output(kWidth, kHeight);
    FillWorld(source, false);
    std::memset(output.GetBaseAddress(), 0, size_t(output.GetRowBytes()) * kHeight);
    int32_t item = KIVInvertFilterNS::kInvertRGB;
    const bool one = threads == 1;
    GenericXYProcess process(nullptr, nullptr, &output, false, one ? 1 : 0);
    KIVInvertFilterNS::InvertPass pass(nullptr, &source, &output, &item);
    // The row kernel alone over the frame on this thread: the pass without
    // the band renderer's hand-off to the pool, in memory order (as the pass
    // walks its rows) and in picture order (descending addresses on these
    // bottom-up worlds).
    const PixelRowFunction row = FindRowKernel(RowKernelId::kInvertRGB);
    const bool bottomUp = output.IsBottomUp();
    cv::setNumThreads(one ? 1 : processors);
    cv::Mat in = MatOf(source), out = MatOf(output);
    const uint8_t* s = static_cast<const uint8_t*>(source.GetBaseAddress());
    uint8_t* d = static_cast<uint8_t*>(output.GetBaseAddress());
    std::vector<std::function<void()>> calls = {
        [&] { process.Process(&pass, kXYRows); },
        [&] { cv::bitwise_xor(in, cv::Scalar(255, 255, 255, 0), out); },
        [&] { cv::bitwise_not(in, out); },
        [&] {
            if (one) {
                std::memcpy(d, s, kFrameBytes);
                return;
            }
            cv::parallel_for_(cv::Range(0, kHeight), [&](const cv::Range& r) {
                const size_t at = size_t(r.start) * kWidth * 4;
                std::memcpy(d + at, s + at, size_t(r.end - r.start) * kWidth * 4);
            });
        }};
    enum { kKiv, kXor, kNot, kCopy, kKernel, kKernelPictureOrder };
    if (one) {
        calls.push_back([&] {
            for (int32_t i = 0; i < kHeight; ++i) {
                const int32_t y = bottomUp ? kHeight - 1 - i : i;
                row(source.GetRow(y).row, output.GetRow(y).row, kWidth);
            }
        });
        calls.push_back([&] {
            for (int32_t y = 0; y < kHeight; ++y) row(source.GetRow(y).row, output.GetRow(y).row, kWidth);
        });
    }
    const Turns turns = InTurns(calls);
    const char* t = one ? "1" : "all";
    Row("invert RGB", t, turns, kKiv, "cv::bitwise_xor", kXor);
    Row("invert RGB", t, turns, kKiv, "cv::bitwise_not (RGBA)", kNot);
    Row("invert RGB", t, turns, kKiv, one ? "memcpy" : "threaded copy (cv pool)", kCopy);
    if (one) {
        Row("invert RGB row kernel alone", t, turns, kKernel, "cv::bitwise_xor", kXor);
        Row("invert RGB row kernel alone", t, turns, kKernel, "memcpy", kCopy);
        Row(bottomUp ? "row kernel, descending rows" : "row kernel, picture order", t, turns, kKernelPictureOrder,
            "memcpy", kCopy);
    }
}

// Blur "Gaussian" of an amount: two triangle passes of radius r, each of
// variance r (r + 2) / 6; OpenCV's Gaussian with the sum of the two.
void GaussianEffect(int threads, int32_t processors, float amount, bool opaque) {
    FixedTestHost host(threads != 1);
    PixWorld source(kWidth, kHeight), output(kWidth, kHeight);
    FillWorld(source, opaque);
    std::memset(output.GetBaseAddress(), 0, size_t(output.GetRowBytes()) * kHeight);
    const double r = double(GaussianBlurRadius(amount) * kGaussianPassFactor);
    const double sigma = std::sqrt(2.0 * r * (r + 2.0) / 6.0);
    cv::setNumThreads(threads == 1 ? 1 : processors);
    cv::Mat in = MatOf(source), out = MatOf(output);
    const Turns paired = Paired(
        [&] { kivblur::BlurWorldByType(kivblur::kBlurGaussian, &host, nullptr, source, output, amount, amount, true); },
        [&] { cv::GaussianBlur(in, out, cv::Size(0, 0), sigma, sigma, cv::BORDER_REFLECT_101); }, 11);
    char what[80], other[80];
    std::snprintf(what, sizeof what, "Blur Gaussian %g (%s)", double(amount), opaque ? "opaque" : "premultiplied");
    std::snprintf(other, sizeof other, "cv::GaussianBlur sigma %.2f", sigma);
    Row(what, threads == 1 ? "1" : "all", paired, other);
}

void Blur(int threads, int32_t processors, bool opaque) {
    FixedTestHost host(threads != 1);
    PixWorld source(kWidth, kHeight), output(kWidth, kHeight);
    FillWorld(source, opaque);
    std::memset(output.GetBaseAddress(), 0, size_t(output.GetRowBytes()) * kHeight);
    // The blur row by row, and the same blur as two whole passes through
    // the internal world (a blur object of its own).
    PixWorldBoxBlur blur(nullptr, &output, &source, &host, kBlurAlphaAuto, true);
    PixWorldBoxBlur wholeBlur(nullptr, &output, &source, &host, kBlurAlphaAuto, true);
    wholeBlur.SetRowByRow(false);
    cv::setNumThreads(threads == 1 ? 1 : processors);
    cv::Mat in = MatOf(source), out = MatOf(output);
    const Turns turns = InTurns({[&] { blur.Blur(10.0f, 10.0f, true, false); },
                       [&] { cv::blur(in, out, cv::Size(21, 21), cv::Point(-1, -1), cv::BORDER_REFLECT_101); },
                       [&] { wholeBlur.Blur(10.0f, 10.0f, true, false); }},
                      21);
    const double kiv = turns.Median(0), whole = turns.Median(2);
    Row(opaque ? "box blur r=10 (opaque)" : "box blur r=10 (premultiplied)", threads == 1 ? "1" : "all", turns, 0,
        "cv::blur 21x21", 1);
    Row(opaque ? "  the same, two whole passes" : "  the same, two whole passes", threads == 1 ? "1" : "all",
        turns, 2, "cv::blur 21x21", 1);
    // The speed-up of all threads over one (the one-thread run comes first).
    static double oneThread[2][2] = {};
    double* const kept = oneThread[opaque ? 0 : 1];
    if (threads == 1) {
        kept[0] = kiv;
        kept[1] = whole;
    } else if (kept[0] > 0.0) {
        std::printf("  all threads over one: %.2fx (two whole passes %.2fx)\n", kept[0] / kiv, kept[1] / whole);
    }
}

// The channel blur engine's box of radius 10 on one plane (as the Channel
// Blur effect and the map blurs use it), in place, beside cv::blur of a
// single-channel matrix of the same samples.
template <class T>
void ChannelBox(int threads, int32_t processors) {
    FixedTestHost host(threads != 1);
    ChannelBuffer<T> plane(kWidth, kHeight);
    uint32_t v = 12345;
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            v = v * 1664525u + 1013904223u;
            if constexpr (std::is_same_v<T, float>) plane.GetRow(y)[x] = float(v >> 24) / 255.0f;
            else plane.GetRow(y)[x] = T(v >> 24);
        }
    cv::setNumThreads(threads == 1 ? 1 : processors);
    constexpr int kType = std::is_same_v<T, float> ? CV_32FC1 : CV_8UC1;
    cv::Mat in(kHeight, kWidth, kType, plane.GetData(), size_t(plane.GetRowBytes())), out(kHeight, kWidth, kType);
    const Turns paired = Paired(
        [&] { ChannelBoxBlur<T>(&plane, &plane, nullptr, &host, kChannelBlurMirror).Blur(10.0f, 10.0f); },
        [&] { cv::blur(in, out, cv::Size(21, 21), cv::Point(-1, -1), cv::BORDER_REFLECT_101); }, 21);
    Row(std::is_same_v<T, float> ? "channel box r=10 (float plane)" : "channel box r=10 (byte plane)",
        threads == 1 ? "1" : "all", paired, "cv::blur 21x21, 1 channel");
}

// One triangle blur of the radius a Blur "Gaussian" 10 pass uses, both ways,
// beside OpenCV's Gaussian of the same variance.
void Tent(int threads, int32_t processors, bool opaque) {
    FixedTestHost host(threads != 1);
    PixWorld source(kWidth, kHeight), output(kWidth, kHeight);
    FillWorld(source, opaque);
    std::memset(output.GetBaseAddress(), 0, size_t(output.GetRowBytes()) * kHeight);
    const float r = GaussianBlurRadius(10.0f) * kGaussianPassFactor;
    PixWorldTriangleBlur blur(nullptr, &output, &source, &host, kBlurAlphaAuto, true);
    PixWorldTriangleBlur wholeBlur(nullptr, &output, &source, &host, kBlurAlphaAuto, true);
    wholeBlur.SetRowByRow(false);
    const double sigma = std::sqrt(double(r) * (double(r) + 2.0) / 6.0);
    cv::setNumThreads(threads == 1 ? 1 : processors);
    cv::Mat in = MatOf(source), out = MatOf(output);
    const Turns turns = InTurns({[&] { blur.Blur(r, r, true, false); },
                       [&] { cv::GaussianBlur(in, out, cv::Size(0, 0), sigma, sigma, cv::BORDER_REFLECT_101); },
                       [&] { wholeBlur.Blur(r, r, true, false); }},
                      21);
    char what[80], other[80];
    std::snprintf(what, sizeof what, "triangle r=%.2f (%s)", double(r), opaque ? "opaque" : "premultiplied");
    std::snprintf(other, sizeof other, "cv::GaussianBlur sigma %.2f", sigma);
    const char* t = threads == 1 ? "1" : "all";
    Row(what, t, turns, 0, other, 1);
    Row("  the same, two whole passes", t, turns, 2, other, 1);
}

// Transparency of the Gaussian's source: alpha 255 everywhere, alpha
// 128..255, or alpha 0..255 with a quarter of the pixels clear.  The
// library's Gaussian weights colours by alpha in every case.
enum class Alpha { kOpaque, kHalf, kSparse };

void Gaussian(int threads, int32_t processors, float sigma, Alpha alpha) {
    FixedTestHost host(threads != 1);
    PixWorld source(kWidth, kHeight), output(kWidth, kHeight);
    FillWorld(source, alpha != Alpha::kSparse);
    if (alpha == Alpha::kSparse) {
        uint32_t v = 777;
        for (int32_t y = 0; y < kHeight; ++y)
            for (Pixel* p = source.GetRow(y).row; p != source.GetRow(y).row + kWidth; ++p) {
                v = v * 1664525u + 1013904223u;
                p->a = (v >> 30) == 0 ? 0 : uint8_t(v >> 8);
            }
    } else if (alpha == Alpha::kHalf) {
        FillWorld(source, false);
    }
    std::memset(output.GetBaseAddress(), 0, size_t(output.GetRowBytes()) * kHeight);
    GaussianBlur blur(&host, &source, &output, sigma, sigma, 1, false, *source.GetBounds(), true);
    cv::setNumThreads(threads == 1 ? 1 : processors);
    cv::Mat in = MatOf(source), out = MatOf(output);
    const Turns paired = Paired(
        [&] { blur.Run(); },
        [&] { cv::GaussianBlur(in, out, cv::Size(0, 0), double(sigma), double(sigma), cv::BORDER_REFLECT_101); },
        11);
    char what[64];
    std::snprintf(what, sizeof what, "Gaussian sigma %g (%s)", double(sigma),
                  alpha == Alpha::kOpaque ? "opaque" : alpha == Alpha::kHalf ? "alpha 128-255" : "alpha 0-255");
    Row(what, threads == 1 ? "1" : "all", paired, "cv::GaussianBlur");
}

void Uyvy(int32_t processors) {
    std::vector<uint8_t> uyvy(size_t(kWidth) * 2 * kHeight);
    for (size_t i = 0; i < uyvy.size(); ++i) uyvy[i] = uint8_t(i * 37 + (i >> 9));
    XIImageNative destination(32, kWidth, -kHeight);
    std::memset(destination.GetBaseAddress(), 0, size_t(destination.GetRowBytes()) * kHeight);
    const kivconvert::ConvPlane src{uyvy.data(), kWidth * 2, kWidth, kHeight, false};
    const kivconvert::ConvPlane dst = DescribePlane(destination);
    const kivconvert::RowKernel studio = kivconvert::FindHostToImageKernel(
        kivconvert::HostToImageSet::Studio601, kivconvert::YccOrder::UYVY, 32);
    const kivconvert::RowKernel full = kivconvert::FindHostToImageKernel(
        kivconvert::HostToImageSet::Full601, kivconvert::YccOrder::UYVY, 32);
    cv::setNumThreads(1);
    cv::Mat in(kHeight, kWidth, CV_8UC2, uyvy.data());
    cv::Mat out(kHeight, kWidth, CV_8UC4, destination.GetBaseAddress(), size_t(destination.GetRowBytes()));
    const Turns turns = InTurns({[&] { studio(src, dst); }, [&] { full(src, dst); },
                       [&] { cv::cvtColor(in, out, cv::COLOR_YUV2BGRA_UYVY); }});
    Row("UYVY -> BGRA (studio 601)", "1", turns, 0, "cv::cvtColor YUV2BGRA_UYVY", 2);
    Row("UYVY -> BGRA (full 601, host)", "1", turns, 1, "cv::cvtColor YUV2BGRA_UYVY", 2);
    (void)processors;
}

void ToFloat(int threads, int32_t processors) {
    XIImageNative source(32, kWidth, -kHeight);
    XIImageNative destination(128, kWidth, -kHeight);
    destination.SetColorSpace(kivconvert::kConvertColorSpaceRGBA);
    auto* p = static_cast<uint8_t*>(source.GetBaseAddress());
    for (size_t i = 0; i < kFrameBytes; ++i) p[i] = uint8_t(i * 37 + (i >> 9));
    std::memset(destination.GetBaseAddress(), 0, size_t(destination.GetRowBytes()) * kHeight);
    const bool one = threads == 1;
    const kivconvert::ConvPlane src = DescribePlane(source), dst = DescribePlane(destination);
    cv::setNumThreads(one ? 1 : processors);
    cv::Mat in(kHeight, kWidth, CV_8UC4, source.GetBaseAddress(), size_t(source.GetRowBytes()));
    cv::Mat out(kHeight, kWidth, CV_32FC4, destination.GetBaseAddress(), size_t(destination.GetRowBytes()));
    const Turns paired = Paired(
        [&] {
            if (one)
                kivconvert::ConvertPlanes(kivconvert::ConversionMode::Straight, kivconvert::kBGRA8,
                                          kivconvert::kRGBAF, src, dst);
            else
                ConvertTo(source, destination);
        },
        [&] { in.convertTo(out, CV_32FC4, 1.0 / 255.0); });
    Row("BGRA 8 -> RGBA float", one ? "1" : "all", paired, "Mat::convertTo CV_32FC4");
}

// `opaque`: every alpha of the host frame at 255, as most video frames are
// (the effect reads the host's frame where it is); otherwise alpha 0x5A, and
// the effect works on an opaque copy.
void HostPath(int32_t processors, bool opaque) {
    std::unique_ptr<ruv2host::FrameRenderer> renderer;
    try {
        std::vector<uint8_t> frame(kFrameBytes, 0x5A);
        if (opaque)
            for (size_t i = 3; i < frame.size(); i += 4) frame[i] = 255;
        renderer = kivbench::MakeInvertHostRenderer("RGB", kWidth, kHeight, std::move(frame));
        renderer->RenderFrame(0);
    } catch (const std::exception& e) {
        std::printf("host path: %s\n", e.what());
        return;
    }
    int32_t frame = 0;
    const auto render = [&] { renderer->RenderFrame(frame++ % 30); };
    std::vector<uint8_t> s(kFrameBytes, 1), d(kFrameBytes, 0);
    cv::setNumThreads(processors);
    const auto copy = [&] {
        cv::parallel_for_(cv::Range(0, kHeight), [&](const cv::Range& r) {
            const size_t at = size_t(r.start) * kWidth * 4;
            std::memcpy(d.data() + at, s.data() + at, size_t(r.end - r.start) * kWidth * 4);
        });
    };
    // A sub-millisecond frame swings with the machine's load: blocks of
    // frames and of copies take turns, so that both see the same moments,
    // and each block's mean a frame is one sample.  Before a block the other
    // pool's threads are given time to stop watching for work (they would
    // hold cores the block needs), and two untimed runs wake this one's.
    constexpr int kBlocks = 15, kFramesABlock = 20;
    const auto blockMs = [](const std::function<void()>& fn) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        fn();
        fn();
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kFramesABlock; ++i) fn();
        const auto t1 = std::chrono::steady_clock::now();
        return std::chrono::duration<double, std::milli>(t1 - t0).count() / kFramesABlock;
    };
    for (int i = 0; i < 3; ++i) {
        render();
        copy();
    }
    std::vector<double> kivMs, copyMs, ratios;
    for (int b = 0; b < kBlocks; ++b) {
        kivMs.push_back(blockMs(render));
        copyMs.push_back(blockMs(copy));
        ratios.push_back(kivMs.back() / copyMs.back());
    }
    Row(opaque ? "Invert RGB, host path, opaque frame" : "Invert RGB, whole host path", "all",
        Turns{{kivMs, copyMs}}, "threaded copy (cv pool)");
    std::sort(ratios.begin(), ratios.end());
    std::printf("%-34s %-5s blocks of %d frames: ratio %.2f .. %.2f (quartiles %.2f .. %.2f)\n", "", "", kFramesABlock,
                ratios.front(), ratios.back(), ratios[ratios.size() / 4], ratios[ratios.size() * 3 / 4]);
}

// The tracking pass on a frame pair against template matching of the same
// target over the same search window.
void Tracking(int threads, int32_t processors) {
    tracktest::FramePairOwner owner;
    MotionTrackerAE tracker(&owner, 1, 2);
    tracker.SetSerial(threads == 1);
    const auto kiv = [&] {
        tracker.ResetAll();
        tracker.Track(kWidth, kHeight, 1);
    };
    // The boxes of the pass: half sizes from the widths on the smaller side.
    const int32_t th = int32_t(std::floor(4.0f * kHeight * 0.005f + 0.5f));
    const int32_t sh = int32_t(std::floor(11.0f * kHeight * 0.005f + 0.5f));
    const int32_t cx = 960, cy = 540;
    auto wrap = [](XGWorld& w) { return cv::Mat(kHeight, kWidth, CV_8UC4, w.GetRow(0).row, size_t(w.GetRow(1).row - w.GetRow(0).row) * sizeof(Pixel)); };
    const cv::Mat a = wrap(*owner.pair[0]), b = wrap(*owner.pair[1]);
    cv::setNumThreads(threads == 1 ? 1 : processors);
    cv::Mat ga, gb, result;
    double best = 0.0;
    cv::Point at;
    const Turns paired = Paired(kiv, [&] {
        cv::cvtColor(a(cv::Rect(cx - th, cy - th, 2 * th + 1, 2 * th + 1)), ga, cv::COLOR_BGRA2GRAY);
        cv::cvtColor(b(cv::Rect(cx - sh, cy - sh, 2 * sh + 1, 2 * sh + 1)), gb, cv::COLOR_BGRA2GRAY);
        cv::matchTemplate(gb, ga, result, cv::TM_SQDIFF);
        cv::minMaxLoc(result, &best, nullptr, &at, nullptr);
    }, 15);
    Row("tracking pass, frame pair", threads == 1 ? "1" : "all", paired, "cvtColor + matchTemplate SQDIFF");
}

// The host's drop shadow (distance 20 at 45 degrees, strength 60, softness
// 20: a map blur of radius 21.6) of an opaque 1440x810 picture on a
// transparent frame, against the same steps in OpenCV: the alpha moved by
// the sub-pixel offset (warpAffine), blurred (GaussianBlur, sigma 10), and
// the picture laid over the coloured shadow (blendLinear by the picture's
// alpha).
void DropShadow(int threads, int32_t processors) {
    FixedTestHost host(threads != 1);
    PixWorld source(kWidth, kHeight), output(kWidth, kHeight), layer(kWidth, kHeight);
    for (int32_t y = 0; y < kHeight; ++y) {
        Pixel* row = source.GetRow(y).row;
        for (int32_t x = 0; x < kWidth; ++x) {
            const bool inside = x >= 240 && x < 1680 && y >= 135 && y < 945;
            row[x] = inside ? Pixel{uint8_t(x), uint8_t(y), 200, 255} : Pixel{0, 0, 0, 0};
        }
    }
    std::memset(output.GetBaseAddress(), 0, size_t(output.GetRowBytes()) * kHeight);
    KeyFrame keyFrame(7, &host);
    keyFrame.SetFloat(kShadowDistance, 20.0f);
    keyFrame.SetFloat(kShadowAngle, 45.0f);
    keyFrame.SetFloat(kShadowStrength, 60.0f);
    keyFrame.SetFloat(kShadowSoftness, 20.0f);
    keyFrame.SetValue(kShadowColour, 0xFF101010u);
    const auto kiv = [&] {
        output.Fill(0u);
        DropShadowRenderer shadow(&host, keyFrame, 7, output, 256, nullptr, 1.0f, 5, 1.0f);
        shadow.Render(source, nullptr, nullptr);
    };
    cv::setNumThreads(threads == 1 ? 1 : processors);
    cv::Mat in = MatOf(source), out = MatOf(output), shadowLayer = MatOf(layer);
    cv::Mat alpha, moved, weightPicture, weightShadow;
    const float d = 20.0f * 0.70710677f;
    const cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, d, 0, 1, d);
    const Turns paired = Paired(
        kiv,
        [&] {
            cv::extractChannel(in, alpha, 3);
            cv::warpAffine(alpha, moved, shift, alpha.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, 0);
            cv::GaussianBlur(moved, moved, cv::Size(0, 0), 10.0, 10.0, cv::BORDER_REFLECT_101);
            shadowLayer.setTo(cv::Scalar(16, 16, 16, 0));
            cv::Mat shadowAlpha;
            moved.convertTo(shadowAlpha, CV_8U, 0.6);
            cv::insertChannel(shadowAlpha, shadowLayer, 3);
            alpha.convertTo(weightPicture, CV_32F, 1.0 / 255.0);
            cv::subtract(cv::Scalar(1.0), weightPicture, weightShadow);
            cv::blendLinear(in, shadowLayer, weightPicture, weightShadow, out);
        },
        11);
    Row("drop shadow softness 20", threads == 1 ? "1" : "all", paired, "warp+GaussianBlur+blendLinear");
}

// The Geometrics pass with perspective against OpenCV's warpPerspective of
// the quad the pass projects, and a frame copy.
void Perspective(int threads, int32_t processors) {
    FixedTestHost host(threads != 1);
    PixWorld source(kWidth, kHeight), output(kWidth, kHeight);
    FillWorld(source, true);
    GeometricsValues g;
    g.loaded = true;
    g.tumble = 30.0;
    g.spin = 20.0;
    g.scaleX = g.scaleY = 80.0;
    KeyFrame kf(430, &host);
    GeometricsPass::StoreValues(kf, g);
    Matrix4 m(430, &host);
    BuildGeometricsMatrix(m, kf, 0.0f, output);
    Matrix4Point q[4] = {{0, 0}, {0, float(kWidth)}, {float(kHeight), float(kWidth)}, {float(kHeight), 0}};
    m.ProjectCorners(q);
    const cv::Point2f from[4] = {{0, 0}, {float(kWidth), 0}, {float(kWidth), float(kHeight)}, {0, float(kHeight)}};
    const cv::Point2f to[4] = {{q[0].x, q[0].y}, {q[1].x, q[1].y}, {q[2].x, q[2].y}, {q[3].x, q[3].y}};
    const cv::Mat h = cv::getPerspectiveTransform(from, to);
    cv::setNumThreads(threads == 1 ? 1 : processors);
    cv::Mat in = MatOf(source), out = MatOf(output);
    const Turns turns = InTurns(
        {[&] { GeometricsPass::Run(430, &host, g, source, output, false); },
         [&] { cv::warpPerspective(in, out, h, in.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar()); },
         [&] { std::memcpy(output.GetBaseAddress(), source.GetBaseAddress(), kFrameBytes); }},
        11);
    const char* t = threads == 1 ? "1" : "all";
    Row("Geometrics tumble 30 spin 20", t, turns, 0, "cv::warpPerspective linear", 1);
    Row("Geometrics tumble 30 spin 20", t, turns, 0, "memcpy", 2);
}

// A source frame drawn onto a quadrilateral in perspective.
void PolygonQuad(int threads, int32_t processors) {
    FixedTestHost host(threads != 1);
    PixWorld source(kWidth, kHeight), output(kWidth, kHeight);
    FillWorld(source, true);
    PolygonPoint quad[4] = {{100.0f, 300.0f}, {60.0f, 1650.0f}, {1000.0f, 1800.0f}, {900.0f, 150.0f}};
    PolygonPoint rect[4] = {{0.0f, 0.0f}, {0.0f, float(kWidth)}, {float(kHeight), float(kWidth)}, {float(kHeight), 0.0f}};
    PolygonMatrix matrix(quad, rect, nullptr, nullptr, &host, MakeRect(0, 0, kHeight, kWidth), false);
    std::vector<uint8_t> flags(kHeight, 1);
    std::vector<int32_t> firsts(kHeight, 0), ends(kHeight, kWidth);
    matrix.ScanQuad(flags.data(), firsts.data(), ends.data(), kHeight);
    const PolygonMatrix* matrices[1] = {&matrix};
    PolygonResampleSettings settings;
    settings.matrices = matrices;
    settings.sourceRect = kivgeom::QuadRect{0, 0, float(kWidth), float(kHeight)};
    const auto kiv = [&] {
        ResampleProcess process(&host, output, source, settings);
        for (int32_t r = 0; r < kHeight; ++r) process.SetRowSpan(r, flags[size_t(r)] != 0, firsts[size_t(r)], ends[size_t(r)]);
        process.Run();
    };
    cv::setNumThreads(threads == 1 ? 1 : processors);
    cv::Mat in = MatOf(source), out = MatOf(output);
    const cv::Point2f from[4] = {{0, 0}, {float(kWidth), 0}, {float(kWidth), float(kHeight)}, {0, float(kHeight)}};
    const cv::Point2f to[4] = {{300, 100}, {1650, 60}, {1800, 1000}, {150, 900}};
    const cv::Mat h = cv::getPerspectiveTransform(from, to);
    const Turns paired = Paired(
        kiv, [&] { cv::warpPerspective(in, out, h, in.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar()); },
        11);
    Row("polygon quad, resample process", threads == 1 ? "1" : "all", paired, "warpPerspective linear");
}

// The one-thread times of a case (the one-thread run comes first); the
// all-threads run prints the speed-up of both sides over them.
struct OneThread {
    double kiv = 0, theirs = 0;
};
OneThread sAdvanced3D, sRepetile;
void SpeedUp(int threads, double kiv, double theirs, OneThread& kept) {
    if (threads == 1) {
        kept = {kiv, theirs};
    } else if (kept.kiv > 0.0) {
        std::printf("  all threads over one: KIV %.2fx, OpenCV %.2fx\n", kept.kiv / kiv, kept.theirs / theirs);
    }
}

// The Advanced 3D plane turned 30 degrees about y at the default lens (45
// degrees) and lighting, against warpPerspective of the same projection.
void Advanced3D(int threads, int32_t processors) {
    using namespace Advanced3DFilterNS;
    static Advanced3DFilter describes;
    FixedTestHost host(threads != 1);
    KeyFrame keyFrame(kAdvanced3DFilterId, &host);
    PixWorld source(kWidth, kHeight), output(kWidth, kHeight);
    FillWorld(source, true);
    const Advanced3DPlane plane = kivbench::Advanced3DTurnedPlane(kWidth);
    const double f = plane.origin[2];  // the focal length, unrounded
    const auto kiv = [&] {
        Advanced3DRenderer renderer(&host, &keyFrame, &source, &output, &plane, 1, float(kWidth), float(kHeight));
        renderer.Render();
    };
    // The layer's corners on screen.
    cv::Point2f to[4];
    const double corners[4][2] = {{-kWidth / 2.0, -kHeight / 2.0}, {kWidth / 2.0, -kHeight / 2.0},
                                  {kWidth / 2.0, kHeight / 2.0}, {-kWidth / 2.0, kHeight / 2.0}};
    for (int k = 0; k < 4; ++k) {
        double p[3];
        for (int i = 0; i < 3; ++i) p[i] = plane.origin[i] + corners[k][0] * plane.axisU[i] + corners[k][1] * plane.axisV[i];
        to[k] = cv::Point2f(float(p[0] * f / p[2] + kWidth / 2.0), float(p[1] * f / p[2] + kHeight / 2.0));
    }
    const cv::Point2f from[4] = {{0, 0}, {float(kWidth), 0}, {float(kWidth), float(kHeight)}, {0, float(kHeight)}};
    const cv::Mat h = cv::getPerspectiveTransform(from, to);
    cv::setNumThreads(threads == 1 ? 1 : processors);
    cv::Mat in = MatOf(source), out = MatOf(output);
    const Turns paired = Paired(
        kiv, [&] { cv::warpPerspective(in, out, h, in.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar()); },
        11);
    Row("Advanced 3D, Y rotation 30", threads == 1 ? "1" : "all", paired, "warpPerspective linear");
    SpeedUp(threads, paired.Median(0), paired.Median(1), sAdvanced3D);
}

// Repetile at its defaults (the middle half repeated) against remap of the
// same source positions.
void Repetile(int threads, int32_t processors) {
    using namespace RepetileFilterNS;
    static RepetileFilter describes;
    FixedTestHost host(threads != 1);
    KeyFrame keyFrame(kRepetileFilterId, &host);
    PixWorld source(kWidth, kHeight), output(kWidth, kHeight);
    FillWorld(source, true);
    const auto kiv = [&] {
        RepetileRenderer renderer(&host, &keyFrame, &source, &output);
        renderer.Render();
    };
    cv::setNumThreads(threads == 1 ? 1 : processors);
    cv::Mat in = MatOf(source), out = MatOf(output);
    cv::Mat mapX(kHeight, kWidth, CV_32F), mapY(kHeight, kWidth, CV_32F);
    const int32_t rw = kWidth / 2, rh = kHeight / 2, l = kWidth / 4, t = kHeight / 4;
    for (int32_t r = 0; r < kHeight; ++r)
        for (int32_t c = 0; c < kWidth; ++c) {
            mapX.at<float>(r, c) = float(((c - l) % rw + rw) % rw + l);
            mapY.at<float>(r, c) = float(((r - t) % rh + rh) % rh + t);
        }
    const Turns paired = Paired(
        kiv, [&] { cv::remap(in, out, mapX, mapY, cv::INTER_NEAREST, cv::BORDER_CONSTANT, cv::Scalar()); }, 11);
    Row("Repetile defaults", threads == 1 ? "1" : "all", paired, "remap nearest");
    SpeedUp(threads, paired.Median(0), paired.Median(1), sRepetile);
}

// A wave displacement of up to 8 pixels in each direction.
void Distortion(int threads, int32_t processors, bool area) {
    FixedTestHost host(threads != 1);
    PixWorld source(kWidth, kHeight), output(kWidth, kHeight);
    FillWorld(source, true);
    auto dy = [](float x) { return 8.0f * std::sin(x / 40.0f); };
    auto dx = [](float y) { return 8.0f * std::sin(y / 30.0f); };
    FixedDistortionMap pristine(false, kWidth + 1, kHeight + 1, true);
    for (int32_t r = 0; r <= kHeight; ++r) {
        for (int32_t c = 0; c <= kWidth; ++c)
            pristine.Row(r)[c] = MapNode{int32_t(256.0f * (float(r) + dy(float(c)))), int32_t(256.0f * (float(c) + dx(float(r))))};
        pristine.SetRowSpan(r, 0, kWidth);
    }
    FilterUtil sampler(&source, kFilterSampleBilinear);
    FixedDistortionMap map(false, kWidth + 1, kHeight + 1, true);
    for (int32_t r = 0; r <= kHeight; ++r) map.SetRowSpan(r, 0, kWidth);
    const size_t nodes = size_t(kWidth + 1) * size_t(kHeight + 1);
    const auto kiv = [&] {
        std::memcpy(map.Row(0), pristine.Row(0), nodes * sizeof(MapNode));
        DistortionProcess process(&host, output, source, map, &sampler, area, 0, nullptr, 0, 0.0f, nullptr, false);
        process.Run();
    };
    cv::setNumThreads(threads == 1 ? 1 : processors);
    cv::Mat in = MatOf(source), out = MatOf(output);
    cv::Mat mapX(kHeight, kWidth, CV_32F), mapY(kHeight, kWidth, CV_32F);
    for (int32_t r = 0; r < kHeight; ++r)
        for (int32_t c = 0; c < kWidth; ++c) {
            mapX.at<float>(r, c) = float(c) + dx(float(r) + 0.5f);
            mapY.at<float>(r, c) = float(r) + dy(float(c) + 0.5f);
        }
    const Turns paired = Paired(
        kiv, [&] { cv::remap(in, out, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar()); }, 11);
    Row(area ? "distortion wave (area)" : "distortion wave (bilinear)", threads == 1 ? "1" : "all", paired,
        "remap linear");
}

}  // namespace

// An opaque disc of radius 400 in the middle of a transparent frame: the
// layer the edge effects work on.
void FillDisc(PixWorld& world) {
    for (int32_t y = 0; y < kHeight; ++y) {
        Pixel* row = world.GetRow(y).row;
        for (int32_t x = 0; x < kWidth; ++x) {
            const int32_t dx = x - kWidth / 2, dy = y - kHeight / 2;
            row[x] = dx * dx + dy * dy < 400 * 400 ? Pixel{uint8_t(x), uint8_t(y), 90, 255} : Pixel{0, 0, 0, 0};
        }
    }
}

// Burn Edges at its defaults on an opaque disc (high quality: the soft
// alpha too) beside OpenCV's Gaussian of its burn-map blur: the map's
// triangle blur (radius 1.54 x GaussianBlurRadius(40 x 0.673)) as a Gaussian
// of the same variance, r (r + 2) / 6, on one float plane.
void BurnEdges(int threads, int32_t processors) {
    FixedTestHost host(threads != 1);
    PixWorld source(kWidth, kHeight), output(kWidth, kHeight);
    FillDisc(source);
    std::memset(output.GetBaseAddress(), 0, size_t(output.GetRowBytes()) * kHeight);
    const BurnEdgesFilterNS::BurnEdgesParams params = BurnEdgesFilterNS::BurnEdgesParams::Defaults(host, true);
    const auto kiv = [&] {
        BurnEdgesFilterNS::BurnEdgesRenderer renderer(&host, nullptr, source, output, params);
        renderer.Render();
    };
    const double r = double(GaussianBlurRadius(40.0f * 0.673f)) * 1.54;
    const double sigma = std::sqrt(r * (r + 2.0) / 6.0);
    cv::setNumThreads(threads == 1 ? 1 : processors);
    cv::Mat plane(kHeight, kWidth, CV_32FC1, cv::Scalar(0)), blurred(kHeight, kWidth, CV_32FC1);
    cv::circle(plane, cv::Point(kWidth / 2, kHeight / 2), 400, cv::Scalar(255), -1);
    const Turns paired = Paired(
        kiv, [&] { cv::GaussianBlur(plane, blurred, cv::Size(0, 0), sigma, sigma, cv::BORDER_REFLECT_101); }, 11);
    char other[80];
    std::snprintf(other, sizeof other, "cv::GaussianBlur float sigma %.2f", sigma);
    Row("Burn Edges (defaults)", threads == 1 ? "1" : "all", paired, other);
}

// Sparkle Edges at its defaults on an opaque disc beside a frame copy
// (cv::Mat::copyTo, threaded as OpenCV threads it).
void SparkleEdges(int threads, int32_t processors) {
    FixedTestHost host(threads != 1);
    PixWorld source(kWidth, kHeight), output(kWidth, kHeight);
    FillDisc(source);
    std::memset(output.GetBaseAddress(), 0, size_t(output.GetRowBytes()) * kHeight);
    SparkleEdgesFilterNS::SparkleEdgesParams params =
        SparkleEdgesFilterNS::SparkleEdgesParams::Defaults(host, kWidth, kHeight);
    params.time = 0.4f;
    cv::setNumThreads(threads == 1 ? 1 : processors);
    cv::Mat in = MatOf(source), out = MatOf(output);
    const Turns paired = Paired(
        [&] {
            SparkleEdgesFilterNS::SparkleEdgesRenderer renderer(&host, nullptr, source, output, params);
            renderer.Render();
        },
        [&] { in.copyTo(out); }, 11);
    Row("Sparkle Edges (defaults)", threads == 1 ? "1" : "all", paired, "frame copy");
}
#include "ImageEffectsSideBySide.h"
#include "StylizeSideBySide.h"
#include "LightEffectsSideBySide.h"

// Power Ramp at its defaults: the ramp fill, then Normal over the source
// through the apply-mode compositor as the effect runs it (on one thread
// when the host refuses the pool), beside a frame copy.
void PowerRamp(int threads, int32_t processors) {
    FixedTestHost host(threads != 1);
    PixWorld source(kWidth, kHeight), ramp(kWidth, kHeight), output(kWidth, kHeight);
    FillDisc(source);
    std::memset(output.GetBaseAddress(), 0, size_t(output.GetRowBytes()) * kHeight);
    PowerRampFilterNS::PowerRampParams params(host);
    params.Derive(PowerRampFilterNS::PowerRampValues(), kWidth, kHeight);
    cv::setNumThreads(threads == 1 ? 1 : processors);
    cv::Mat in = MatOf(source), out = MatOf(output);
    const Turns paired = Paired(
        [&] {
            PowerRampFilterNS::PowerRampRenderer renderer(&host, nullptr, source, ramp, params);
            renderer.Render();
            PowerRampFilterNS::CompositeRampOverSource(&host, source, ramp, output, 0, 0);
        },
        [&] { in.copyTo(out); }, 11);
    Row("Power Ramp (defaults)", threads == 1 ? "1" : "all", paired, "frame copy");
}

// Gradient Blur at its defaults (Standard: two variable box passes) beside
// cv::blur with the box of its largest radius.
void GradientBlur(int threads, int32_t processors) {
    FixedTestHost host(threads != 1);
    PixWorld source(kWidth, kHeight), output(kWidth, kHeight);
    FillDisc(source);
    std::memset(output.GetBaseAddress(), 0, size_t(output.GetRowBytes()) * kHeight);
    GradientBlurFilterNS::GradientBlurParams params(host);
    params.Derive(GradientBlurFilterNS::GradientBlurValues(), kWidth, kHeight);
    const int box = 2 * int(std::ceil(params.maximumRadius)) + 1;
    cv::setNumThreads(threads == 1 ? 1 : processors);
    cv::Mat in = MatOf(source), out = MatOf(output);
    const Turns paired = Paired(
        [&] { GradientBlurFilterNS::GradientBlurRenderer(&host, nullptr, source, output, params).Render(); },
        [&] { cv::blur(in, out, cv::Size(box, box), cv::Point(-1, -1), cv::BORDER_REFLECT_101); }, 11);
    char other[80];
    std::snprintf(other, sizeof other, "cv::blur %dx%d", box, box);
    Row("Gradient Blur (defaults)", threads == 1 ? "1" : "all", paired, other);
}

// A spot effect's renderer at its defaults (read from a key frame of the
// described defaults); a call renders one frame.
template <class Filter, class Params, class Renderer>
struct SpotEffectCall {
    explicit SpotEffectCall(int threads, int32_t filterId)
        : host(threads != 1), defaults(filterId, &host), params(host) {
        FillDisc(source);
        std::memset(output.GetBaseAddress(), 0, size_t(output.GetRowBytes()) * kHeight);
        params.Read(defaults, kWidth, kHeight);
    }
    void operator()() { Renderer(&host, nullptr, source, output, params).Render(); }

    FixedTestHost host;
    PixWorld source{kWidth, kHeight}, output{kWidth, kHeight};
    const Filter described;
    KeyFrame defaults;
    Params params;
};

// A frame copy (cv::Mat::copyTo, threaded as OpenCV threads it on `threads`).
struct FrameCopyCall {
    FrameCopyCall(int threads, int32_t processors) {
        FillDisc(source);
        cv::setNumThreads(threads == 1 ? 1 : processors);
    }
    void operator()() { in.copyTo(out); }

    PixWorld source{kWidth, kHeight}, output{kWidth, kHeight};
    cv::Mat in = MatOf(source), out = MatOf(output);
};

// A row of `ours` beside a frame copy, taking turns.
void FrameCopyRow(const char* what, int threads, int32_t processors, const std::function<void()>& ours,
                  int runs = 11) {
    FrameCopyCall copy(threads, processors);
    Row(what, threads == 1 ? "1" : "all", Paired(ours, [&] { copy(); }, runs), "frame copy");
}

void SpotEffects(int threads, int32_t processors) {
    const char* which = threads == 1 ? "1" : "all";
    {
        using namespace SpotBlurFilterNS;
        SpotEffectCall<SpotBlurFilter, SpotBlurParams, SpotBlurRenderer> spot(threads, kSpotBlurFilterId);
        const int box = 2 * int(std::ceil(spot.params.radius)) + 1;
        PixWorld source(kWidth, kHeight), output(kWidth, kHeight);
        FillDisc(source);
        cv::setNumThreads(threads == 1 ? 1 : processors);
        cv::Mat in = MatOf(source), out = MatOf(output);
        const Turns paired = Paired(
            [&] { spot(); },
            [&] { cv::blur(in, out, cv::Size(box, box), cv::Point(-1, -1), cv::BORDER_REFLECT_101); }, 11);
        char other[80];
        std::snprintf(other, sizeof other, "cv::blur %dx%d", box, box);
        Row("Spot Blur (defaults)", which, paired, other);
    }
    {
        using namespace SpotFeatherFilterNS;
        SpotEffectCall<SpotFeatherFilter, SpotFeatherParams, SpotFeatherRenderer> spot(threads, kSpotFeatherFilterId);
        FrameCopyRow("Spot Feather (defaults)", threads, processors, [&] { spot(); });
    }
    {
        using namespace SpotFrameFilterNS;
        SpotEffectCall<SpotFrameFilter, SpotFrameParams, SpotFrameRenderer> spot(threads, kSpotFrameFilterId);
        FrameCopyRow("Spot Frame (defaults)", threads, processors, [&] { spot(); });
    }
    {
        using namespace ZureZorovoFilterNS;
        SpotEffectCall<ZureZorovoFilter, ZureZorovoParams, ZureZorovoRenderer> spot(threads, kZureZorovoFilterId);
        FrameCopyRow("Zure Zorovo (defaults)", threads, processors, [&] { spot(); });
    }
    {
        using namespace SpotTurbulenceFilterNS;
        FixedTestHost host(threads != 1);
        PixWorld source(kWidth, kHeight), output(kWidth, kHeight);
        FillDisc(source);
        SpotTurbulenceParams params(host);
        params.timeSec = 0.4f;
        FrameCopyRow("Spot Turbulence (defaults)", threads, processors,
                     [&] { SpotTurbulenceRenderer(&host, nullptr, source, output, params).Render(); });
    }
}

// Wiggle Edges at its defaults beside OpenCV's Gaussians of its map blurs:
// the first blur (0.673 k) once and the wave blur (0.755 x 1.3 cell) twice
// at 19/27 of the radius, each a triangle blur of radius 1.54 x
// GaussianBlurRadius(r) taken as a Gaussian of the same variance.
void WiggleEdges(int threads, int32_t processors) {
    using namespace WiggleEdgesFilterNS;
    FixedTestHost host(threads != 1);
    PixWorld source(kWidth, kHeight), output(kWidth, kHeight);
    FillDisc(source);
    std::memset(output.GetBaseAddress(), 0, size_t(output.GetRowBytes()) * kHeight);
    const WiggleEdgesFilter described;
    KeyFrame defaults(kWiggleEdgesFilterId, &host);
    WiggleEdgesParams params(host);
    params.Read(defaults, kWidth, kHeight, false);
    params.timeSec = 0.4f;
    const auto kiv = [&] { WiggleEdgesRenderer(&host, nullptr, source, output, params).Render(); };
    auto sigmaOf = [](float r) {
        const double t = double(GaussianBlurRadius(r)) * 1.54;
        return std::sqrt(t * (t + 2.0) / 6.0);
    };
    const double s1 = sigmaOf(0.673f * params.mapBlur);
    const double s2 = sigmaOf(0.755f * params.waveBlur) * 0.7037037;
    cv::setNumThreads(threads == 1 ? 1 : processors);
    cv::Mat plane(kHeight, kWidth, CV_32FC1, cv::Scalar(0)), blurred(kHeight, kWidth, CV_32FC1);
    cv::circle(plane, cv::Point(kWidth / 2, kHeight / 2), 400, cv::Scalar(255), -1);
    const Turns paired = Paired(
        kiv,
        [&] {
            cv::GaussianBlur(plane, blurred, cv::Size(0, 0), s1, s1, cv::BORDER_REFLECT_101);
            cv::GaussianBlur(blurred, blurred, cv::Size(0, 0), s2, s2, cv::BORDER_REFLECT_101);
            cv::GaussianBlur(blurred, blurred, cv::Size(0, 0), s2, s2, cv::BORDER_REFLECT_101);
        },
        5);
    char other[80];
    std::snprintf(other, sizeof other, "3 cv::GaussianBlur sigma %.1f, %.1f", s1, s2);
    Row("Wiggle Edges (defaults)", threads == 1 ? "1" : "all", paired, other);
}

// The times of the rows that are timed on one thread and on all, for the
// speed-up lines printed after both runs.
struct ScaledRow {
    std::string what;
    double one = 0.0, all = 0.0;
};
std::vector<ScaledRow>& ScaledRows() {
    static std::vector<ScaledRow> rows;
    return rows;
}
void RecordScaling(const char* what, int threads, double ms) {
    std::vector<ScaledRow>& rows = ScaledRows();
    auto it = std::find_if(rows.begin(), rows.end(), [&](const ScaledRow& r) { return r.what == what; });
    if (it == rows.end()) it = rows.insert(rows.end(), ScaledRow{what});
    (threads == 1 ? it->one : it->all) = ms;
}
void PrintSpeedUps(int32_t processors) {
    std::printf("speed-up on %d threads against 1 thread (the same rows)\n", processors);
    for (const ScaledRow& r : ScaledRows())
        if (r.one > 0.0 && r.all > 0.0)
            std::printf("%-34s 1: %9.3f ms   %d: %8.3f ms   speed-up %5.2fx\n", r.what.c_str(), r.one, processors,
                        r.all, r.one / r.all);
    ScaledRows().clear();
}

// A transition effect rendered through the shell as a host renders it:
// "Animation" at "Pct. Done", 50 %, the incoming clip as the host's second
// input, "Filter Image" (where the effect has it) at "Source and Reveal",
// every other row at its default: its passes, what it allocates, copies and
// blends around them, and the mix.  Each call renders one frame; a render
// that answers an error says so when the run ends.
template <class Effect>
class TransitionRun {
public:
    TransitionRun(PixWorld& outgoing, PixWorld& incoming, PixWorld& output)
        : fOutgoing(outgoing), fOutput(output), fHarness(fEffect) {
        fSecond.world = &incoming;
        fSecond.Attach(fEffect);
        fHarness.Set(kAnimationModeId, 1);
        fHarness.Set(kPercentDoneId, 50);
        if (fEffect.GetParamIndex(kFilterImageId) >= 0)
            fHarness.Set(kFilterImageId, kivtrans::kFilterSourceAndReveal);
    }
    ~TransitionRun() {
        if (fStatus != 0) std::printf("  (the render answered %d)\n", int(fStatus));
    }
    void operator()() { fStatus = std::max(fStatus, fHarness.Render(fOutgoing, fOutput)); }

private:
    const bool fHostFlag = (SetDSHostFlag(0), true);
    Effect fEffect;
    PixWorld& fOutgoing;
    PixWorld& fOutput;
    EffectHarness fHarness;
    SecondInput fSecond;
    int16_t fStatus = 0;
};

// The median time of such renders.  On one thread the processor count is
// held at 1 for the calls.
template <class Effect>
double TransitionRenderMs(int threads, PixWorld& outgoing, PixWorld& incoming, PixWorld& output, int runs = 5) {
    TransitionRun<Effect> render(outgoing, incoming, output);
    if (threads == 1) SetProcessorCountOverride(1);
    const double ms = MedianMs([&] { render(); }, runs);
    if (threads == 1) SetProcessorCountOverride(0);
    return ms;
}

// The spread of the rounds' ratios kiv[r] / theirs[r]: lowest, quartiles,
// highest.
void PrintRatioSpread(const std::vector<double>& kiv, const std::vector<double>& theirs) {
    std::vector<double> ratios;
    for (size_t r = 0; r < kiv.size() && r < theirs.size(); ++r) ratios.push_back(kiv[r] / theirs[r]);
    if (ratios.empty()) return;
    std::sort(ratios.begin(), ratios.end());
    std::printf("%-34s %-5s %zu rounds: ratio %.2f .. %.2f (quartiles %.2f .. %.2f, median %.2f)\n", "", "",
                ratios.size(), ratios.front(), ratios.back(), ratios[ratios.size() / 4],
                ratios[ratios.size() * 3 / 4], ratios[ratios.size() / 2]);
}

// The Glow and Blur Dissolve pieces the side-by-side runs: each pass as the
// dissolve runs it at amount 1 (the glow at full weight, the blur at strength
// 50 of "Master Blur" 50 x 100 %) on the pool of poolHost, and each render
// with the incoming clip with alpha and opaque.
struct FilterDissolvePieces {
    FilterDissolvePieces(FixedTestHost& host, FixedTestHost& poolHost, PixWorld& outgoing, PixWorld& incoming,
                         PixWorld& opaqueIn, PixWorld& output)
        : pool(poolHost),
          glowKey((Describe<GlowDissolveFilterNS::GlowDissolveFilter>(), GlowDissolveFilterNS::kGlowDissolveFilterId),
                  &host),
          blurKey((Describe<BlurDissolveFilterNS::BlurDissolveFilter>(), BlurDissolveFilterNS::kBlurDissolveFilterId),
                  &host),
          glowRender(outgoing, incoming, output),
          glowRenderOpaque(outgoing, opaqueIn, output),
          blurRender(outgoing, incoming, output),
          blurRenderOpaque(outgoing, opaqueIn, output) {
        blurKey.SetValue(KIVBlurFilterNS::kHorizontalId, ParamFloatBits(50.0f));
        blurKey.SetValue(KIVBlurFilterNS::kVerticalId, ParamFloatBits(50.0f));
    }
    void GlowPass(PixWorld& in, PixWorld& out) { GlowRenderer(&pool, &glowKey, &in, &out, nullptr).Render(); }
    void BlurPass(PixWorld& in, PixWorld& out) {
        KIVBlurFilterNS::BlurParams params;
        KIVBlurFilterNS::BlurRenderer(&pool, Describe<BlurDissolveFilterNS::BlurDissolveFilter>(), blurKey, in, out,
                                      params, false)
            .Render();
    }
    // One effect of the class, made once: its class descriptions are there
    // for key frames of its id.
    template <class Effect>
    static Effect& Describe() {
        static Effect effect;
        return effect;
    }

    FixedTestHost& pool;
    KeyFrame glowKey, blurKey;
    TransitionRun<GlowDissolveFilterNS::GlowDissolveFilter> glowRender, glowRenderOpaque;
    TransitionRun<BlurDissolveFilterNS::BlurDissolveFilter> blurRender, blurRenderOpaque;
};

// Each piece of FilterDissolvePieces called once, in a function of its own,
// on one thread (the pool held at one processor), after one call of each
// untimed: for counting instructions and cache misses by function
// (callgrind's inclusive cost of each Count* function).
__attribute__((noinline)) void CountBlurPassOutgoing(FilterDissolvePieces& p, PixWorld& a, PixWorld& o) { p.BlurPass(a, o); }
__attribute__((noinline)) void CountBlurPassIncoming(FilterDissolvePieces& p, PixWorld& b, PixWorld& o) { p.BlurPass(b, o); }
__attribute__((noinline)) void CountBlurRender(FilterDissolvePieces& p) { p.blurRender(); }
__attribute__((noinline)) void CountBlurRenderOpaque(FilterDissolvePieces& p) { p.blurRenderOpaque(); }
__attribute__((noinline)) void CountGlowPassOutgoing(FilterDissolvePieces& p, PixWorld& a, PixWorld& o) { p.GlowPass(a, o); }
__attribute__((noinline)) void CountGlowPassIncoming(FilterDissolvePieces& p, PixWorld& b, PixWorld& o) { p.GlowPass(b, o); }
__attribute__((noinline)) void CountGlowRender(FilterDissolvePieces& p) { p.glowRender(); }
__attribute__((noinline)) void CountGlowRenderOpaque(FilterDissolvePieces& p) { p.glowRenderOpaque(); }
void DissolveCounts() {
    FixedTestHost host(false), poolHost(true);
    PixWorld outgoing(kWidth, kHeight), incoming(kWidth, kHeight), opaqueIn(kWidth, kHeight), output(kWidth, kHeight);
    FillWorld(outgoing, true);
    FillWorld(incoming, false);
    FillWorld(opaqueIn, true);
    SetProcessorCountOverride(1);
    {
        FilterDissolvePieces pieces(host, poolHost, outgoing, incoming, opaqueIn, output);
        for (int round = 0; round < 2; ++round) {
            CountBlurPassOutgoing(pieces, outgoing, output);
            CountBlurPassIncoming(pieces, incoming, output);
            CountBlurRender(pieces);
            CountBlurRenderOpaque(pieces);
            CountGlowPassOutgoing(pieces, outgoing, output);
            CountGlowPassIncoming(pieces, incoming, output);
            CountGlowRender(pieces);
            CountGlowRenderOpaque(pieces);
        }
    }
    SetProcessorCountOverride(0);
    std::printf("dissolvecount: each piece called twice (count the second calls)\n");
}

// One transition render at 50 % (the incoming clip with alpha) called over
// and over for a few seconds on the threads KIV_THREADS gives: for a
// profiler, one render at a time.  Prints the median and the quartiles.
template <class Effect>
void LoopRender(const char* name) {
    PixWorld outgoing(kWidth, kHeight), incoming(kWidth, kHeight), output(kWidth, kHeight);
    FillWorld(outgoing, true);
    FillWorld(incoming, false);
    TransitionRun<Effect> render(outgoing, incoming, output);
    for (int i = 0; i < 3; ++i) render();
    std::vector<double> ms;
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < 3.0) {
        const auto t0 = std::chrono::steady_clock::now();
        render();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%-24s %zu renders: median %.3f ms (quartiles %.3f .. %.3f)\n", name, ms.size(), ms[ms.size() / 2],
                ms[ms.size() / 4], ms[ms.size() * 3 / 4]);
}
// Spiral Blur Dissolve's render beside its spiral pass on each clip (the
// outgoing one as the side-by-side times it; the incoming one, with alpha,
// turned the other way as the dissolve turns it), taking turns, on the
// threads KIV_THREADS gives: the spread of the render's ratio to each.
void SpiralTurns() {
    FixedTestHost host(true);
    PixWorld outgoing(kWidth, kHeight), incoming(kWidth, kHeight), output(kWidth, kHeight), scratch(kWidth, kHeight);
    FillWorld(outgoing, true);
    FillWorld(incoming, false);
    const auto spiral = [&](PixWorld& in, float sign) {
        scratch.CopyFrom(in);
        kivblur::SpiralBlurInputs inputs;
        inputs.zoom = 25.0f * sign;
        inputs.spinDegrees = 180.0f * sign;
        kivblur::SpiralBlurParams params;
        kivblur::SpiralBlurRenderer(&host, inputs, params).Render(scratch, output, kivblur::kSpiralSpiral, 1.0f);
    };
    TransitionRun<SpiralBlurDissolveFilterNS::SpiralBlurDissolveFilter> render(outgoing, incoming, output);
    const std::vector<std::vector<double>> times =
        TakeTurnsMs({[&] { spiral(outgoing, 1.0f); }, [&] { spiral(incoming, -1.0f); }, [&] { render(); }}, 9);
    std::vector<double> sum;
    for (size_t r = 0; r < times[0].size(); ++r) sum.push_back(times[0][r] + times[1][r]);
    std::printf("spiral pass, outgoing %.1f ms, incoming %.1f ms; render %.1f ms (medians of %zu rounds)\n",
                MedianOf(times[0]), MedianOf(times[1]), MedianOf(times[2]), times[0].size());
    std::printf("render / outgoing pass:\n");
    PrintRatioSpread(times[2], times[0]);
    std::printf("render / (outgoing + incoming pass):\n");
    PrintRatioSpread(times[2], sum);
}

void DissolveLoop(int argc, char** argv) {
    const auto named = [&](const char* what) {
        for (int i = 1; i < argc; ++i)
            if (std::strcmp(argv[i], what) == 0) return true;
        return false;
    };
    if (named("loop-difference")) LoopRender<BlendWipeFilterNS::BlendWipeFilter>("Difference Wipe");
    if (named("loop-threshold")) LoopRender<ThresholdDissolveFilterNS::ThresholdDissolveFilter>("Threshold Dissolve");
    if (named("loop-thresholdrgb"))
        LoopRender<ThresholdRGBDissolveFilterNS::ThresholdRGBDissolveFilter>("Threshold RGB Dissolve");
    if (named("loop-glow")) LoopRender<GlowDissolveFilterNS::GlowDissolveFilter>("Glow Dissolve");
    if (named("loop-spiral")) LoopRender<SpiralBlurDissolveFilterNS::SpiralBlurDissolveFilter>("Spiral Blur Dissolve");
    if (named("loop-blur")) LoopRender<BlurDissolveFilterNS::BlurDissolveFilter>("Blur Dissolve");
    if (named("loop-super")) LoopRender<SuperDissolveFilterNS::SuperDissolveFilter>("Super Dissolve");
    if (named("loop-rgb")) LoopRender<RGBDissolveFilterNS::RGBDissolveFilter>("RGB Dissolve");
    if (named("loop-toner")) LoopRender<TonerDissolveFilterNS::TonerDissolveFilter>("Toner Dissolve");
    if (named("loop-waterwaves"))
        LoopRender<WaterWavesDissolveFilterNS::WaterWavesDissolveFilter>("Water Waves Dissolve");
    if (named("loop-turbulent")) LoopRender<TurbulentDissolveFilterNS::TurbulentDissolveFilter>("Turbulent Dissolve");
    if (named("loop-vector")) LoopRender<VectorBlurDissolveFilterNS::VectorBlurDissolveFilter>("Vector Blur Dissolve");
    if (named("turns-spiral")) SpiralTurns();
}

// The dissolve mix at 50 % (the outgoing clip faded over the incoming one)
// beside cv::addWeighted of the two frames; and the passes of a Threshold,
// a Glow and a Turbulent Dissolve at 50 % with "Source and Reveal" (both
// layers filtered, then mixed) beside the pass each wraps, run once.  Which
// rows: the mix, the threshold dissolves and the transitions without a
// wrapped filter alone (kMix); those and the Glow and Blur Dissolve rows
// (kGlowBlur); or every row.
enum class DissolveRows { kMix, kGlowBlur, kAll };
void Dissolve(int threads, int32_t processors, DissolveRows which) {
    FixedTestHost host(threads != 1);
    PixWorld outgoing(kWidth, kHeight), incoming(kWidth, kHeight), output(kWidth, kHeight);
    PixWorld filteredOut(kWidth, kHeight), filteredIn(kWidth, kHeight);
    FillWorld(outgoing, true);
    FillWorld(incoming, false);
    std::memset(output.GetBaseAddress(), 0, size_t(output.GetRowBytes()) * kHeight);
    kivtrans::MixDissolveSettings normal;
    // Two opaque clips (the usual transition), then an incoming clip with
    // alpha 128..255 (the general over on every pixel).
    PixWorld opaqueIn(kWidth, kHeight);
    FillWorld(opaqueIn, true);
    cv::setNumThreads(threads == 1 ? 1 : processors);
    cv::Mat a = MatOf(outgoing), b = MatOf(incoming), out = MatOf(output);
    const Turns mix = InTurns({[&] { kivtrans::MixDissolve(&host, outgoing, &opaqueIn, output, 0.5f, normal); },
                               [&] { kivtrans::MixDissolve(&host, outgoing, &incoming, output, 0.5f, normal); },
                               [&] { cv::addWeighted(a, 0.5, b, 0.5, 0.0, out); }});
    const char* t = threads == 1 ? "1" : "all";
    // Each row also recorded for the speed-up lines.
    const auto Row = [threads](const char* what, const char* th, double kiv, const char* other, double theirs) {
        ::Row(what, th, kiv, other, theirs);
        RecordScaling(what, threads, kiv);
    };
    const auto PairedRow = [threads](const char* what, const char* th, const Turns& turns, size_t ours,
                                     const char* other, size_t theirs) {
        ::Row(what, th, turns, ours, other, theirs);
        RecordScaling(what, threads, turns.Median(ours));
    };
    PairedRow("MixDissolve 50 % (Normal, opaque)", t, mix, 0, "cv::addWeighted", 2);
    PairedRow("MixDissolve 50 % (Normal, alpha)", t, mix, 1, "cv::addWeighted", 2);
    ThresholdSettings settings;
    settings.softness = 0.2f;
    settings.clampSoftness = true;
    Threshold threshold;
    // As the dissolve runs: both layers filtered and mixed by rows in one
    // pass; and, for comparison, through whole filtered layers.
    ThresholdTables tables;
    BuildThresholdTables(tables, settings);
    const ThresholdRows rows(tables);
    const kivtrans::LayerRowFilter rowFilter = [&rows](const Pixel* in, Pixel* out, int32_t width) {
        rows(in, out, width);
    };
    ThresholdLanePlan lanePlan;
    const ThresholdLanePlan* ramp = rows.GetLanePlan(lanePlan) ? &lanePlan : nullptr;
    const auto thresholdDissolve = [&](PixWorld& in) {
        return MedianMs([&] {
            kivtrans::MixFilteredRows(&host, {&outgoing, &rowFilter, -1, ramp}, {&in, &rowFilter, -1, ramp}, output,
                                      0.5f);
        });
    };
    const auto wholeLayers = [&](PixWorld& in) {
        return MedianMs([&] {
            threshold.RenderThreshold(&host, outgoing, filteredOut, settings);
            threshold.RenderThreshold(&host, in, filteredIn, settings);
            kivtrans::MixDissolve(&host, filteredOut, &filteredIn, output, 0.5f, normal);
        });
    };
    const double dissolve = thresholdDissolve(opaqueIn), dissolveAlpha = thresholdDissolve(incoming);
    const double whole = wholeLayers(opaqueIn), wholeAlpha = wholeLayers(incoming);
    const double pass = MedianMs([&] { threshold.RenderThreshold(&host, outgoing, output, settings); });
    Row("Threshold Dissolve 50 % (opaque)", t, dissolve, "its threshold pass", pass);
    Row("Threshold Dissolve 50 % (alpha)", t, dissolveAlpha, "its threshold pass", pass);
    Row("  by whole layers (opaque)", t, whole, "its threshold pass", pass);
    Row("  by whole layers (alpha)", t, wholeAlpha, "its threshold pass", pass);
    // The effects themselves at their defaults (the settings above).
    Row("Threshold Dissolve render (opaque)", t,
        TransitionRenderMs<ThresholdDissolveFilterNS::ThresholdDissolveFilter>(threads, outgoing, opaqueIn, output, 21),
        "its threshold pass", pass);
    Row("Threshold Dissolve render (alpha)", t,
        TransitionRenderMs<ThresholdDissolveFilterNS::ThresholdDissolveFilter>(threads, outgoing, incoming, output, 21),
        "its threshold pass", pass);
    // Its own pass: the three-channel threshold at its defaults.
    ThresholdSettings rgbSettings = settings;
    rgbSettings.mode = kThresholdRGBChannels;
    const double rgbPass = MedianMs([&] { threshold.RenderThreshold(&host, outgoing, output, rgbSettings); });
    const double rgbRender = TransitionRenderMs<ThresholdRGBDissolveFilterNS::ThresholdRGBDissolveFilter>(
        threads, outgoing, incoming, output, 21);
    Row("Threshold RGB Dissolve render", t, rgbRender, "its threshold pass (luminance)", pass);
    Row("Threshold RGB Dissolve render", t, rgbRender, "its threshold pass (RGB)", rgbPass);
    Row("Threshold RGB Dissolve render (opaque)", t,
        TransitionRenderMs<ThresholdRGBDissolveFilterNS::ThresholdRGBDissolveFilter>(threads, outgoing, opaqueIn,
                                                                                     output, 21),
        "its threshold pass (RGB)", rgbPass);
    // The transitions without a wrapped filter, through the shell.
    const auto besideCopy = [&]<class Effect>(const char* what) {
        FrameCopyCall copy(threads, processors);
        TransitionRun<Effect> render(outgoing, incoming, output);
        if (threads == 1) SetProcessorCountOverride(1);
        const Turns paired = Paired([&] { render(); }, [&] { copy(); }, 11);
        if (threads == 1) SetProcessorCountOverride(0);
        PairedRow(what, t, paired, 0, "frame copy", 1);
    };
    besideCopy.operator()<SuperDissolveFilterNS::SuperDissolveFilter>("Super Dissolve render");
    besideCopy.operator()<RGBDissolveFilterNS::RGBDissolveFilter>("RGB Dissolve render");
    besideCopy.operator()<BlendWipeFilterNS::BlendWipeFilter>("Difference Wipe render");
    besideCopy.operator()<TonerDissolveFilterNS::TonerDissolveFilter>("Toner Dissolve render");
    if (which == DissolveRows::kMix) return;

    // Glow and Blur Dissolve beside the pass each wraps: the two layers
    // filtered and mixed as the dissolve runs them (the incoming clip with
    // alpha), the pass on each clip alone, and the renders, all taking turns
    // (TakeTurnsMs).  On one thread every one of them runs as the render runs
    // on a host with one processor: the pool allowed, one processor (a host
    // without the pool takes other paths through the blur and the glow's
    // composite).
    FixedTestHost poolHost(true);
    if (threads == 1) SetProcessorCountOverride(1);
    constexpr int kRounds = 15;
    FilterDissolvePieces pieces(host, poolHost, outgoing, incoming, opaqueIn, output);
    const auto filterDissolveRows = [&](const char* name, const char* passName,
                                        const std::function<void(PixWorld&, PixWorld&)>& filter,
                                        const std::function<void()>& render,
                                        const std::function<void()>& renderOpaque) {
        const std::vector<std::vector<double>> times = TakeTurnsMs(
            {[&] { filter(outgoing, output); }, [&] { filter(incoming, output); },
             [&] {
                 filter(outgoing, filteredOut);
                 filter(incoming, filteredIn);
                 kivtrans::MixDissolve(&poolHost, filteredOut, &filteredIn, output, 0.5f, normal);
             },
             render, renderOpaque},
            kRounds);
        std::vector<double> mean;
        for (size_t r = 0; r < times[0].size(); ++r) mean.push_back((times[0][r] + times[1][r]) * 0.5);
        const double pass = MedianOf(times[0]), passIn = MedianOf(times[1]), meanPass = MedianOf(mean);
        const double layers = MedianOf(times[2]), rendered = MedianOf(times[3]), opaque = MedianOf(times[4]);
        const std::string n(name);
        Row((n + " 50 % passes").c_str(), t, layers, passName, pass);
        RecordScaling((n + " pass alone").c_str(), threads, pass);
        Row(("  " + n + " pass on the incoming clip").c_str(), t, passIn, passName, pass);
        Row((n + " 50 % passes").c_str(), t, layers, "mean of its pass on each clip", meanPass);
        Row((n + " render").c_str(), t, rendered, passName, pass);
        PrintRatioSpread(times[3], times[0]);
        Row((n + " render").c_str(), t, rendered, "mean of its pass on each clip", meanPass);
        PrintRatioSpread(times[3], mean);
        Row((n + " render (opaque)").c_str(), t, opaque, passName, pass);
        PrintRatioSpread(times[4], times[0]);
    };
    filterDissolveRows(
        "Glow Dissolve", "its glow pass", [&](PixWorld& in, PixWorld& out) { pieces.GlowPass(in, out); },
        [&] { pieces.glowRender(); }, [&] { pieces.glowRenderOpaque(); });
    filterDissolveRows(
        "Blur Dissolve", "its blur pass", [&](PixWorld& in, PixWorld& out) { pieces.BlurPass(in, out); },
        [&] { pieces.blurRender(); }, [&] { pieces.blurRenderOpaque(); });
    if (threads == 1) SetProcessorCountOverride(0);
    if (which != DissolveRows::kAll) return;

    // Turbulent Dissolve the same way, beside one run of the renderer it
    // wraps (at its full amplitude).
    SpotTurbulenceFilterNS::SpotTurbulenceParams swirl(host);
    const double turbulentDissolve = MedianMs([&] {
        SpotTurbulenceFilterNS::SpotTurbulenceRenderer(&host, nullptr, outgoing, filteredOut, swirl).Render();
        SpotTurbulenceFilterNS::SpotTurbulenceRenderer(&host, nullptr, incoming, filteredIn, swirl).Render();
        kivtrans::MixDissolve(&host, filteredOut, &filteredIn, output, 0.5f, normal);
    }, 5);
    const double swirlPass = MedianMs(
        [&] { SpotTurbulenceFilterNS::SpotTurbulenceRenderer(&host, nullptr, outgoing, output, swirl).Render(); }, 5);
    Row("Turbulent Dissolve 50 % passes", t, turbulentDissolve, "its turbulence pass", swirlPass);
    Row("Turbulent Dissolve render", t,
        TransitionRenderMs<TurbulentDissolveFilterNS::TurbulentDissolveFilter>(threads, outgoing, incoming, output, 3),
        "its turbulence pass", swirlPass);

    // The other blur dissolves and Water Waves Dissolve at their settings for
    // amount 1 (Spiral: half the default zoom and spin, as at D = 0.5;
    // Vector: half the length on the layer's own map; Water Waves: half the
    // amplitude), each layer the way the dissolve runs it, beside one run.
    const auto twoLayers = [&](const std::function<void(PixWorld&, PixWorld&)>& filter) {
        return MedianMs(
            [&] {
                filter(outgoing, filteredOut);
                filter(incoming, filteredIn);
                kivtrans::MixDissolve(&host, filteredOut, &filteredIn, output, 0.5f, normal);
            },
            5);
    };
    const auto onePass = [&](const std::function<void(PixWorld&, PixWorld&)>& filter) {
        return MedianMs([&] { filter(outgoing, output); }, 5);
    };
    PixWorld scratch(kWidth, kHeight);
    const auto spiral = [&](PixWorld& in, PixWorld& out) {
        scratch.CopyFrom(in);
        kivblur::SpiralBlurInputs inputs;
        inputs.zoom = 25.0f;
        inputs.spinDegrees = 180.0f;
        kivblur::SpiralBlurParams params;
        kivblur::SpiralBlurRenderer(&host, inputs, params).Render(scratch, out, kivblur::kSpiralSpiral, 1.0f);
    };
    const double spiralPass = onePass(spiral);
    Row("Spiral Blur Dissolve 50 % passes", t, twoLayers(spiral), "its spiral pass", spiralPass);
    Row("Spiral Blur Dissolve render", t, 
        TransitionRenderMs<SpiralBlurDissolveFilterNS::SpiralBlurDissolveFilter>(threads, outgoing, incoming, output),
        "its spiral pass", spiralPass);
    const auto vector = [&](PixWorld& in, PixWorld& out) {
        VectorBlurFilterNS::VectorBlurInputs inputs;
        inputs.length = 15.0f;
        VectorBlurFilterNS::VectorBlurParams params;
        params.mapWorld = &in;
        VectorBlurFilterNS::VectorBlurRenderer(&host, inputs, in, out, params).Render();
    };
    const double vectorPass = onePass(vector);
    Row("Vector Blur Dissolve 50 % passes", t, twoLayers(vector), "its vector pass", vectorPass);
    Row("Vector Blur Dissolve render", t, TransitionRenderMs<VectorBlurDissolveFilterNS::VectorBlurDissolveFilter>(threads, outgoing, incoming,
                                                                                         output, 3),
              "its vector pass", vectorPass);
    static WaterWavesDissolveFilterNS::WaterWavesDissolveFilter describesWaterDissolve;
    KeyFrame waterKey(WaterWavesDissolveFilterNS::kWaterWavesDissolveFilterId, &host);
    waterKey.SetValue(WaterWavesFilterNS::kAmplitudeId, ParamFloatBits(15.0f));
    const auto water = [&](PixWorld& in, PixWorld& out) {
        WaterWavesFilterNS::WaterWavesRenderer(&host, &waterKey, &in, &out, nullptr).Render();
    };
    const double waterPass = onePass(water);
    Row("Water Waves Dissolve 50 % passes", t, twoLayers(water), "its waves pass", waterPass);
    Row("Water Waves Dissolve render", t, 
        TransitionRenderMs<WaterWavesDissolveFilterNS::WaterWavesDissolveFilter>(threads, outgoing, incoming, output),
        "its waves pass", waterPass);
}

#include "StylizeReliefSideBySide.h"
#include "WipesSideBySide.h"
#include "PatternWipesSideBySide.h"
#include "SharpenThresholdSideBySide.h"
#include "LineBlursSideBySide.h"
#include "WarpsSideBySide.h"

// Arguments name the groups to run (invert, blur, channel, tent, gaussian, effect, uyvy,
// float, host, shadow, tracking, perspective, polygon, advanced3d, repetile, distortion, edges, image,
// stylize, relief, light, dissolve (dissolvemix: the mix, threshold and unfiltered transitions' rows alone; dissolveblur: those and the Glow and Blur Dissolve rows; dissolvecount, by name only: each Glow and Blur Dissolve piece called for counting), wipes, patternwipes, sharpen, threshold, lineblur); none runs them all.
int main(int argc, char** argv) {
    const auto wanted = [&](const char* group) {
        if (argc < 2) return true;
        for (int i = 1; i < argc; ++i)
            if (std::strcmp(argv[i], group) == 0) return true;
        return false;
    };
    const int32_t processors = GetProcessorCount();
    std::printf("1920x1080 BGRA 8-bit; %d processors; KIV kernel path %s; OpenCV %s, %d threads\n", processors,
                kivsimd::KernelPathName(kivsimd::ActiveKernelPath()), CV_VERSION, cv::getNumThreads());
    if (wanted("invert")) {
        Invert(1, processors);
        Invert(0, processors);
    }
    if (wanted("blur")) {
        Blur(1, processors, true);
        Blur(1, processors, false);
        Blur(0, processors, true);
        Blur(0, processors, false);
    }
    if (wanted("channel"))
        for (const int threads : {1, 0}) {
            ChannelBox<unsigned char>(threads, processors);
            ChannelBox<float>(threads, processors);
        }
    if (wanted("tent"))
        for (const int threads : {1, 0})
            for (const bool opaque : {true, false}) Tent(threads, processors, opaque);
    if (wanted("gaussian"))
        for (float sigma : {2.0f, 10.0f, 30.0f})
            for (const Alpha alpha : {Alpha::kOpaque, Alpha::kHalf, Alpha::kSparse}) {
                Gaussian(1, processors, sigma, alpha);
                Gaussian(0, processors, sigma, alpha);
            }
    if (wanted("effect"))
        for (const float amount : {5.0f, 10.0f, 50.0f})
            for (const int threads : {1, 0})
                for (const bool opaque : {true, false}) GaussianEffect(threads, processors, amount, opaque);
    if (wanted("uyvy")) Uyvy(processors);
    if (wanted("float")) {
        ToFloat(1, processors);
        ToFloat(0, processors);
    }
    if (wanted("host")) {
        HostPath(processors, false);
        HostPath(processors, true);
    }
    if (wanted("shadow")) {
        DropShadow(1, processors);
        DropShadow(0, processors);
    }
    if (wanted("perspective")) {
        Perspective(1, processors);
        Perspective(0, processors);
    }
    if (wanted("polygon")) {
        PolygonQuad(1, processors);
        PolygonQuad(0, processors);
    }
    if (wanted("repetile")) {
        Repetile(1, processors);
        Repetile(0, processors);
    }
    if (wanted("advanced3d")) {
        Advanced3D(1, processors);
        Advanced3D(0, processors);
    }
    if (wanted("distortion"))
        for (const bool area : {true, false}) {
            Distortion(1, processors, area);
            Distortion(0, processors, area);
        }
    if (wanted("edges")) {
        BurnEdges(1, processors);
        BurnEdges(0, processors);
        SparkleEdges(1, processors);
        SparkleEdges(0, processors);
        PowerRamp(1, processors);
        PowerRamp(0, processors);
        GradientBlur(1, processors);
        GradientBlur(0, processors);
        SpotEffects(1, processors);
        SpotEffects(0, processors);
        WiggleEdges(1, processors);
        WiggleEdges(0, processors);
    }
    if (wanted("image"))
        for (const int threads : {1, 0}) {
            NoiseSideBySide(threads, processors);
            MedianSideBySide(threads, processors);
            MaxSideBySide(threads, processors);
        }
    if (wanted("stylize"))
        for (const int threads : {1, 0}) {
            GlowSideBySide(threads, processors);
            KaleidaSideBySide(threads, processors);
            WideTimeSideBySide(threads, processors);
        }
    if (wanted("relief"))
        for (const int threads : {1, 0}) {
            EmbossSideBySide(threads, processors);
            ThreeDReliefSideBySide(threads, processors);
            GlassSideBySide(threads, processors);
            ZedidororoSideBySide(threads, processors);
        }
    if (wanted("light"))
        for (const int threads : {1, 0}) LightSideBySide(threads, processors);
    if (wanted("dissolve") || wanted("dissolvemix") || wanted("dissolveblur")) {
        const DissolveRows which = wanted("dissolve")       ? DissolveRows::kAll
                                   : wanted("dissolveblur") ? DissolveRows::kGlowBlur
                                                            : DissolveRows::kMix;
        Dissolve(1, processors, which);
        Dissolve(0, processors, which);
        PrintSpeedUps(processors);
    }
    // Only when asked for by name: for counting (see DissolveCounts).
    if (argc >= 2 && wanted("dissolvecount")) DissolveCounts();
    // By name only: dissolveloop and the renders to loop (difference,
    // loop-threshold, loop-thresholdrgb, loop-glow, loop-blur, loop-spiral,
    // loop-super, loop-rgb, loop-toner, loop-waterwaves, loop-turbulent,
    // loop-vector), for a profiler; turns-spiral: Spiral Blur
    // Dissolve beside its passes.
    if (argc >= 2 && wanted("dissolveloop")) DissolveLoop(argc, argv);
    if (wanted("wipes"))
        for (const int threads : {1, 0}) WipesSideBySide(threads, processors);
    if (wanted("patternwipes"))
        for (const int threads : {1, 0}) PatternWipesSideBySide(threads, processors);
    if (wanted("sharpen"))
        for (const int threads : {1, 0}) UnsharpSideBySide(threads, processors);
    if (wanted("threshold"))
        for (const int threads : {1, 0}) ThresholdSideBySide(threads, processors);
    if (wanted("lineblur"))
        for (const int threads : {1, 0}) LineBlursSideBySide(threads, processors);
    if (wanted("warps"))
        for (const int threads : {1, 0}) WarpsSideBySide(threads, processors);
    if (wanted("tracking")) {
        Tracking(1, processors);
        Tracking(0, processors);
    }
    return 0;
}
