// The stylize and time effects' renderers beside OpenCV (included by
// SideBySide.cpp, after its helpers):
//
//   Glow, Radius 10   GlowRenderer (box blur      cv::GaussianBlur of the box's
//                     of the threshold, laid      variance, then a screen blend
//                     over the input)             of the blur over the input
#pragma once

#include "effects/stylize/Glow.h"

namespace {

// Glow at "Glow Radius" 10 (a box of about 30 pixels at 1080p, then the
// glow laid over the input) against cv::GaussianBlur of the variance of that
// box plus a screen blend of the blur over the input.
void GlowSideBySide(int threads, int32_t processors) {
    static GlowFilterNS::GlowFilter describes;
    FixedTestHost host(threads != 1);
    KeyFrame keyFrame(GlowFilterNS::kGlowFilterId, &host);
    keyFrame.SetValue(kivglow::kRadiusId, ParamFloatBits(10.0f));
    PixWorld source(kWidth, kHeight), output(kWidth, kHeight);
    FillWorld(source, true);
    float radius = 0;
    const double kiv = MedianMs(
        [&] {
            GlowRenderer renderer(&host, &keyFrame, &source, &output, nullptr);
            radius = renderer.GetRadius();
            renderer.Render();
        },
        11);
    cv::setNumThreads(threads == 1 ? 1 : processors);
    cv::Mat in = MatOf(source), out = MatOf(output), blurred, inverse, product;
    const double sigma = double(radius) / std::sqrt(3.0);
    const double theirs = MedianMs(
        [&] {
            cv::GaussianBlur(in, blurred, cv::Size(0, 0), sigma, sigma, cv::BORDER_REFLECT_101);
            // screen: 255 - (255 - a)(255 - b) / 255
            cv::subtract(cv::Scalar::all(255), blurred, blurred);
            cv::subtract(cv::Scalar::all(255), in, inverse);
            cv::multiply(blurred, inverse, product, 1.0 / 255.0);
            cv::subtract(cv::Scalar::all(255), product, out);
        },
        11);
    char other[80];
    std::snprintf(other, sizeof other, "GaussianBlur %.1f + screen", sigma);
    Row("Glow, Glow Radius 10", threads == 1 ? "1" : "all", kiv, other, theirs);
}

}  // namespace
