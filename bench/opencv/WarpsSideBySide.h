// The centred distortions at their defaults (high quality: area sampling)
// beside what a user would write with OpenCV: the source position of every
// pixel worked out into a map each frame (the effect's own geometry, or the
// usual formula of its kind), then cv::remap with bilinear sampling.  The
// map is filled on OpenCV's pool with the same thread count (included by
// SideBySide.cpp, after its helpers):
//
//   Twirl           angle 90, radius 30 (562.5 px)   the same twirl: sqrt, atan2, sin, cos
//   Bulge           height 50, depth 50 (540 px)     a bulge of the same radius: sqrt, a quartic
//   Lens            size 50, convergence 100         the same lens: its cubic radial pull
//   Ripple Pulse    defaults, still pulse            a ripple: sqrt, sin, two divisions
#pragma once

#include <cmath>

#include "../BenchHost.h"
#include "effects/distort/Bulge.h"
#include "effects/distort/Lens.h"
#include "effects/distort/RipplePulse.h"
#include "effects/distort/Twirl.h"

namespace {

using FrameSizedHost = kivbench::BenchHost;

// `kiv` beside cv::remap of `in` into `out` with a map that position(x, y,
// sx, sy) fills anew for every frame, taking turns.
template <class Position>
Turns RemapWithFrameMap(const std::function<void()>& kiv, cv::Mat& in, cv::Mat& out, const Position& position) {
    cv::Mat mapX(kHeight, kWidth, CV_32F), mapY(kHeight, kWidth, CV_32F);
    return Paired(kiv, [&] {
        cv::parallel_for_(cv::Range(0, kHeight), [&](const cv::Range& rows) {
            for (int32_t y = rows.start; y < rows.end; ++y) {
                float* mx = mapX.ptr<float>(y);
                float* my = mapY.ptr<float>(y);
                for (int32_t x = 0; x < kWidth; ++x) position(float(x), float(y), mx[x], my[x]);
            }
        });
        cv::remap(in, out, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar());
    }, 11);
}

// A call rendering one frame of the effect at its defaults.
template <class Filter, class Render>
std::function<void()> EffectCall(FrameSizedHost& host, int32_t filterId, const Render& render) {
    static Filter describes;  // writes the descriptions the key frame reads
    const auto keyFrame = std::make_shared<KeyFrame>(filterId, &host);
    return [keyFrame, render] { render(*keyFrame); };
}

void WarpsSideBySide(int threads, int32_t processors) {
    FrameSizedHost host(threads != 1);
    PixWorld source(kWidth, kHeight), output(kWidth, kHeight);
    FillWorld(source, true);
    const char* t = threads == 1 ? "1" : "all";
    const float cx = 0.5f * kWidth, cy = 0.5f * kHeight;
    cv::setNumThreads(threads == 1 ? 1 : processors);
    cv::Mat in = MatOf(source), out = MatOf(output);

    {
        using namespace KIVTwirlFilterNS;
        const auto kiv = EffectCall<KIVTwirlFilter>(host, kTwirlFilterId, [&](KeyFrame& k) {
            KIVTwirlRenderer(&host, &k, &source, &output, nullptr).Render();
        });
        const float R = float(kWidth + kHeight) * 30.0f * 0.00625f, half = 0.5f * R;
        const float theta = 90.0f * 0.017453294f, fall = 3.0f / (5.0f * half);
        const Turns paired = RemapWithFrameMap(kiv, in, out, [&](float x, float y, float& sx, float& sy) {
            const float dx = x - cx, dy = y - cy, d = std::sqrt(dx * dx + dy * dy);
            sx = x;
            sy = y;
            if (!(d < R)) return;
            const float q = (d - half) / half;
            const float phi = std::atan2(dy, dx) - (0.1f * q * q * q - fall * d + 1.1f) * theta;
            sx = std::cos(phi) * d + cx;
            sy = std::sin(phi) * d + cy;
        });
        Row("Twirl (defaults)", t, paired, "remap, map each frame");
    }
    {
        using namespace KIVBulgeFilterNS;
        const auto kiv = EffectCall<KIVBulgeFilter>(host, kBulgeFilterId, [&](KeyFrame& k) {
            KIVBulgeRenderer(&host, &k, &source, &output, nullptr).Render();
        });
        const float R = 4.0f * 0.5f * float(kHeight) * 0.25f, depth = 0.5f;
        const Turns paired = RemapWithFrameMap(kiv, in, out, [&](float x, float y, float& sx, float& sy) {
            const float dx = x - cx, dy = y - cy, d = std::sqrt(dx * dx + dy * dy);
            const float u = d < R ? 1.0f - (d * d) / (R * R) : 0.0f;
            const float s = 1.0f - depth * u * u;
            sx = cx + dx * s;
            sy = cy + dy * s;
        });
        Row("Bulge (defaults)", t, paired, "remap, map each frame");
    }
    {
        using namespace LensFilterNS;
        const auto kiv = EffectCall<LensFilter>(host, kLensFilterId, [&](KeyFrame& k) {
            LensRenderer(&host, &k, &source, &output, nullptr).Render();
        });
        const float R = std::sqrt(float(kWidth) * kWidth + float(kHeight) * kHeight) * 0.25f, K = 1.0f / (R * R);
        const Turns paired = RemapWithFrameMap(kiv, in, out, [&](float x, float y, float& sx, float& sy) {
            const float dx = x - cx, dy = y - cy, d2 = dx * dx + dy * dy;
            sx = sy = -1.0f;  // outside the lens: clear
            if (d2 > R * R) return;
            sx = x - d2 * K * dx;
            sy = y - d2 * K * dy;
        });
        Row("Lens (defaults)", t, paired, "remap, map each frame");
    }
    {
        using namespace RipplePulseFilterNS;
        const auto kiv = EffectCall<RipplePulseFilter>(host, kRipplePulseFilterId, [&](KeyFrame& k) {
            RipplePulseRenderer(&host, &k, &source, &output, nullptr, PulseTiming{}).Render();
        });
        const Turns paired = RemapWithFrameMap(kiv, in, out, [&](float x, float y, float& sx, float& sy) {
            const float dx = x - cx, dy = y - cy, e = std::sqrt(dx * dx + dy * dy);
            sx = x;
            sy = y;
            if (e == 0.0f) return;
            const float m = 8.0f * std::sin(e / 20.0f);
            sx = x + m * dx / e;
            sy = y + m * dy / e;
        });
        Row("Ripple Pulse (defaults)", t, paired, "remap, map each frame");
    }
}

}  // namespace
