// Unsharp Mask's and the threshold pass's renderers beside OpenCV (included
// by SideBySide.cpp, after its helpers):
//
//   Unsharp Mask r 5,   UnsharpMaskRenderer: two      cv::GaussianBlur of the same
//   amount 100          triangle passes, the combine  variance, then cv::addWeighted
//                       row                           (2 in - blurred)
//   ThresholdRGB,       the threshold pass, three-    cv::threshold THRESH_BINARY at
//   softness 0          channel mode at 0.5           127 (every channel)
//   Threshold,          the threshold pass on          cv::cvtColor to grey, then
//   luminance           luminance at 0.5               cv::threshold
#pragma once

#include "effects/blur/UnsharpMask.h"
#include "effects/color/ThresholdPass.h"

namespace {

void UnsharpSideBySide(int threads, int32_t processors) {
    using namespace KIVUnsharpMaskFilterNS;
    FixedTestHost host(threads != 1);
    PixWorld source(kWidth, kHeight), output(kWidth, kHeight);
    FillWorld(source, true);
    UnsharpMaskParams params = MakeUnsharpParams(kUnsharpRGB, 5.0f, 5.0f, 100.0f, 0.0f);
    const double r = double(params.horizontalRadius * kGaussianPassFactor);
    const double sigma = std::sqrt(2.0 * r * (r + 2.0) / 6.0);
    cv::setNumThreads(threads == 1 ? 1 : processors);
    cv::Mat in = MatOf(source), out = MatOf(output), blurred;
    const Turns paired = Paired([&] { UnsharpMaskRenderer(&host, source, output, params).Render(); },
                                [&] {
                                    cv::GaussianBlur(in, blurred, cv::Size(0, 0), sigma, sigma,
                                                     cv::BORDER_REFLECT_101);
                                    cv::addWeighted(in, 2.0, blurred, -1.0, 0.0, out);
                                },
                                21);
    char other[80];
    std::snprintf(other, sizeof other, "GaussianBlur %.2f + addWeighted", sigma);
    Row("Unsharp Mask r 5, amount 100", threads == 1 ? "1" : "all", paired, other);
}

void ThresholdSideBySide(int threads, int32_t processors) {
    FixedTestHost host(threads != 1);
    PixWorld source(kWidth, kHeight), output(kWidth, kHeight);
    FillWorld(source, true);
    Threshold threshold;
    ThresholdSettings rgb;
    rgb.mode = kThresholdRGBChannels;
    ThresholdSettings luminance;
    cv::setNumThreads(threads == 1 ? 1 : processors);
    cv::Mat in = MatOf(source), out = MatOf(output), grey;
    const Turns rgbRow = Paired([&] { threshold.RenderThreshold(&host, source, output, rgb); },
                                [&] { cv::threshold(in, out, 127, 255, cv::THRESH_BINARY); }, 21);
    const Turns luminanceRow = Paired([&] { threshold.RenderThreshold(&host, source, output, luminance); },
                                      [&] {
                                          cv::cvtColor(in, grey, cv::COLOR_BGRA2GRAY);
                                          cv::threshold(grey, grey, 127, 255, cv::THRESH_BINARY);
                                      },
                                      21);
    const char* t = threads == 1 ? "1" : "all";
    Row("ThresholdRGB, softness 0", t, rgbRow, "cv::threshold");
    Row("Threshold luminance, softness 0", t, luminanceRow, "cvtColor grey + threshold");
}

}  // namespace
