// The stylize and time effects' renderers beside OpenCV (included by
// SideBySide.cpp, after its helpers):
//
//   Glow, Radius 10   GlowRenderer (box blur      cv::GaussianBlur of the box's
//                     of the threshold, laid      variance, then a screen blend
//                     over the input)             of the blur over the input
//   Kaleida defaults  KaleidaRenderer (folds      cv::remap bilinear of the same
//                     computed per pixel)         source positions
//   Wide Time         three frames added by the   three cv::addWeighted over the
//                     time-blur renderer, then    frames in memory (no alpha
//                     the alpha-weighted result   weighting)
#pragma once

#include "effects/stylize/Glow.h"
#include "effects/stylize/Kaleida.h"
#include "effects/time/WideTime.h"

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
    // The radius from one untimed render: the peer's sigma follows it.
    const auto kiv = [&] {
        GlowRenderer renderer(&host, &keyFrame, &source, &output, nullptr);
        radius = renderer.GetRadius();
        renderer.Render();
    };
    kiv();
    cv::setNumThreads(threads == 1 ? 1 : processors);
    cv::Mat in = MatOf(source), out = MatOf(output), blurred, inverse, product;
    const double sigma = double(radius) / std::sqrt(3.0);
    const Turns paired = Paired(
        kiv,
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
    Row("Glow, Glow Radius 10", threads == 1 ? "1" : "all", paired, other);
}


// Kaleida at its defaults ("Flower" cells of a fifth of the width, tile mix
// 0) against cv::remap (bilinear) of a map of the positions it reads.
void KaleidaSideBySide(int threads, int32_t processors) {
    using namespace KaleidaFilterNS;
    static KaleidaFilter describes;
    FixedTestHost host(threads != 1);
    KeyFrame keyFrame(kKaleidaFilterId, &host);
    PixWorld source(kWidth, kHeight), output(kWidth, kHeight);
    FillWorld(source, true);
    const auto kiv = [&] {
        KaleidaRenderer renderer(&host, &keyFrame, &source, &output, nullptr);
        renderer.Render();
    };
    cv::setNumThreads(threads == 1 ? 1 : processors);
    cv::Mat in = MatOf(source), out = MatOf(output);
    cv::Mat mapX(kHeight, kWidth, CV_32F), mapY(kHeight, kWidth, CV_32F);
    KaleidaTile tile;
    tile.style = kFlower;
    tile.planeWidth = kWidth;
    tile.planeHeight = kHeight;
    tile.cell = kWidth * 0.2f;
    tile.halfCell = tile.cell / 2;
    tile.centerX = kWidth / 2.0f;
    tile.centerY = kHeight / 2.0f;
    tile.originX = tile.centerX - tile.halfCell;
    tile.originY = tile.centerY - tile.halfCell;
    tile.cosPhi = -1;
    tile.sinPhi = 0;
    for (int32_t r = 0; r < kHeight; ++r)
        for (int32_t c = 0; c < kWidth; ++c) {
            float X, Y;
            bool inside;
            tile.Map(float(c), float(r), X, Y, inside);
            mapX.at<float>(r, c) = X;
            mapY.at<float>(r, c) = Y;
        }
    const Turns paired = Paired(
        kiv, [&] { cv::remap(in, out, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar()); }, 11);
    Row("Kaleida defaults", threads == 1 ? "1" : "all", paired, "remap bilinear");
}


// Wide Time at its defaults (three frames, tent 0.5, 1, 0.5) over frames in
// memory, against three cv::addWeighted.
void WideTimeSideBySide(int threads, int32_t processors) {
    FixedTestHost host(threads != 1);
    PixWorld frames[3] = {PixWorld(kWidth, kHeight), PixWorld(kWidth, kHeight), PixWorld(kWidth, kHeight)};
    for (PixWorld& f : frames) FillWorld(f, true);
    PixWorld output(kWidth, kHeight);
    const std::vector<float> weights = WideTimeFilterNS::TentWeights(3);
    WideTimeFilterNS::TimeBlurParams params;
    params.count = 3;
    params.phase = 3;
    params.weights = weights;
    for (const PixWorld& f : frames) params.frames.push_back(&f);
    const auto kiv = [&] { WideTimeFilterNS::TimeBlurRenderer(&host, &frames[1], &output, params).Run(); };
    cv::setNumThreads(threads == 1 ? 1 : processors);
    cv::Mat a = MatOf(frames[0]), b = MatOf(frames[1]), c = MatOf(frames[2]), out = MatOf(output), sum;
    const Turns paired = Paired(
        kiv,
        [&] {
            cv::addWeighted(a, 0.25, b, 0.5, 0.0, sum);
            cv::addWeighted(sum, 1.0, c, 0.25, 0.0, out);
            cv::addWeighted(out, 1.0, out, 0.0, 0.0, out);
        },
        11);
    Row("Wide Time, three frames", threads == 1 ? "1" : "all", paired, "3 x addWeighted");
}

}  // namespace
