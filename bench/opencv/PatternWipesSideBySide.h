// The pattern wipes at 50 % beside what a user would use instead (included
// by SideBySide.cpp, after its helpers), on a 1920x1080 frame, 1 thread (a
// host that refuses the pool) and all threads:
//
//   Grid Wipe, Razi, Light Wipe    a frame copy (cv::Mat::copyTo)
//   (defaults)
//   Image Wipe, Gradient Softness  two cv::blur of a float plane with the
//   10 (luminance of the source)   boxes of its two map blurs
//   Rain Wipe through the shell    itself at frame 10 (the "Rain Speed"
//   ("Pct. Done" 50 %, one clip,   sum over the earlier frames is kept
//   30 fps) at frame 1000          between renders)
#pragma once

#include "BackEnd/Blur/BlurRadius.h"
#include "effects/transitions/GridWipe.h"
#include "effects/transitions/ImageWipe.h"
#include "effects/transitions/LightWipe.h"
#include "effects/transitions/RainWipe.h"
#include "effects/transitions/Razi.h"
#include "../LightWipeBenchParams.h"
#include "../RainWipeFrame.h"

namespace {

// Rain Wipe rendered through the shell at "Pct. Done" 50 % on one clip at
// `frame` of a 30 fps sequence.
double RainWipeMs(int threads, PixWorld& source, PixWorld& output, int32_t frame) {
    RainWipeFilterNS::RainWipeFilter effect;
    EffectHarness harness(effect);
    SetUpRainWipeFrame(harness, frame);
    if (threads == 1) SetProcessorCountOverride(1);
    int16_t status = 0;
    const double ms = MedianMs([&] { status = std::max(status, harness.Render(source, output)); }, 11);
    if (threads == 1) SetProcessorCountOverride(0);
    if (status != 0) std::printf("  (the render answered %d)\n", int(status));
    return ms;
}

void PatternWipesSideBySide(int threads, int32_t processors) {
    FixedTestHost host(threads != 1);
    PixWorld source(kWidth, kHeight), output(kWidth, kHeight);
    FillWorld(source, true);
    const char* which = threads == 1 ? "1" : "all";
    cv::setNumThreads(threads == 1 ? 1 : processors);
    cv::Mat in = MatOf(source), out = MatOf(output);
    const auto copy = [&] { in.copyTo(out); };
    {
        using namespace GridWipeFilterNS;
        GridWipeValues v;
        v.percent = 0.5f;
        const GridWipeSetup s = PrepareGridWipe(v, kWidth, kHeight, 1.0f, 1.0f);
        const auto kiv = [&] {
            RunRows(&host, source, output,
                    [&s](const Pixel* a, Pixel* b, int32_t width, int32_t y) { GridWipeRow(s, a, b, width, y); });
        };
        Row("Grid Wipe 50 % (defaults)", which, Paired(kiv, copy, 11), "frame copy");
    }
    {
        using namespace RaziFilterNS;
        RaziValues v;
        v.percent = 0.5f;
        const RaziSetup s = PrepareRazi(v, kWidth, kHeight, 1.0f, 1.0f);
        const auto kiv = [&] {
            RunRows(&host, source, output,
                    [&s](const Pixel* a, Pixel* b, int32_t width, int32_t y) { RaziRow(s, a, b, width, y); });
        };
        Row("Razi 50 % (defaults)", which, Paired(kiv, copy, 11), "frame copy");
    }
    {
        using namespace LightWipeFilterNS;
        const LightWipeParams p = kivbench::LightWipeAtHalf(kWidth, kHeight);
        Row("Light Wipe 50 % (defaults)", which, Paired([&] { RenderLightWipe(&host, p, source, output); }, copy, 11),
            "frame copy");
    }
    {
        using namespace ImageWipeFilterNS;
        ImageWipePassValues v;
        v.band = ImageWipeBandAt(0.5f, 0.1f);
        const float blurSize = 10.0f * 0.5625f;
        v.radiusX = v.radiusY = 0.7037037f * blurSize;
        // The map blur's box: its radius scaled by 1.54.
        const int r = int(std::lround(v.radiusX * 1.54f));
        cv::Mat plane(kHeight, kWidth, CV_32FC1, cv::Scalar(0.5f)), blurred(kHeight, kWidth, CV_32FC1);
        const Turns paired = Paired(
            [&] { RenderImageWipePass(&host, source, source, nullptr, v, output); },
            [&] {
                cv::blur(plane, blurred, cv::Size(2 * r + 1, 2 * r + 1), cv::Point(-1, -1), cv::BORDER_REFLECT_101);
                cv::blur(blurred, plane, cv::Size(2 * r + 1, 2 * r + 1), cv::Point(-1, -1), cv::BORDER_REFLECT_101);
            },
            11);
        Row("Image Wipe 50 % (softness 10)", which, paired, "2 cv::blur float plane");
    }
    {
        const double early = RainWipeMs(threads, source, output, 10);
        const double late = RainWipeMs(threads, source, output, 1000);
        Row("Rain Wipe 50 %, frame 1000", which, late, "itself at frame 10", early);
    }
}

}  // namespace
