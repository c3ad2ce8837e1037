// The height-field stylize effects beside what a user would reach for
// (included by SideBySide.cpp, after its helpers):
//
//   Emboss defaults       EmbossRenderer (two          cv::filter2D with a 3x3
//                         bilinear samples a pixel     emboss kernel
//                         apart, over grey)
//   3D Relief defaults    ThreeDReliefRenderer          a frame copy
//                         (blurred height, shading,
//                         cut-off, softened alpha)
//   Glass defaults        HeightFieldRenderer (map,     cv::remap bilinear of the
//                         two blurs, refraction, light) displaced positions
//   Zedidororo defaults   HeightFieldRenderer, blobs    a frame copy
#pragma once

#include "effects/stylize/Emboss.h"
#include "effects/stylize/HeightFieldRenderer.h"
#include "effects/stylize/ThreeDRelief.h"

namespace {

// One renderer over the test picture at the described defaults: the median
// time of a frame.
template <class Effect, class Renderer>
double ReliefRendererMs(int threads, int32_t filterId) {
    static Effect describes;
    FixedTestHost host(threads != 1);
    KeyFrame keyFrame(filterId, &host);
    PixWorld source(kWidth, kHeight), output(kWidth, kHeight);
    FillWorld(source, true);
    return MedianMs(
        [&] {
            Renderer renderer(&host, &keyFrame, &source, &output, nullptr);
            renderer.Render();
        },
        11);
}

void EmbossSideBySide(int threads, int32_t processors) {
    const double kiv = ReliefRendererMs<EmbossFilterNS::EmbossFilter, EmbossFilterNS::EmbossRenderer>(
        threads, EmbossFilterNS::kEmbossFilterId);
    PixWorld source(kWidth, kHeight), output(kWidth, kHeight);
    FillWorld(source, true);
    cv::setNumThreads(threads == 1 ? 1 : processors);
    cv::Mat in = MatOf(source), out = MatOf(output);
    const cv::Mat kernel = (cv::Mat_<float>(3, 3) << -1, -1, 0, -1, 0, 1, 0, 1, 1);
    const double theirs = MedianMs(
        [&] { cv::filter2D(in, out, -1, kernel, cv::Point(-1, -1), 127.0, cv::BORDER_REFLECT_101); }, 11);
    Row("Emboss defaults", threads == 1 ? "1" : "all", kiv, "filter2D 3x3", theirs);
}

void ThreeDReliefSideBySide(int threads, int32_t processors) {
    const double kiv = ReliefRendererMs<ThreeDReliefFilterNS::ThreeDReliefFilter, ThreeDReliefFilterNS::ThreeDReliefRenderer>(
        threads, ThreeDReliefFilterNS::kThreeDReliefFilterId);
    Row("3D Relief defaults", threads == 1 ? "1" : "all", kiv, "frame copy", FrameCopyMs(threads, processors));
}

// The blob or glass renderer at its effect's defaults, high quality.
double HeightFieldMs(int threads, bool glass) {
    FixedTestHost host(threads != 1);
    PixWorld source(kWidth, kHeight), output(kWidth, kHeight);
    FillWorld(source, true);
    HeightFieldSettings s;
    s.SetScales(1, 1, 1, 1);
    LightBlockValues v;
    v.ambient = 50, v.diffuse = 50, v.specular = 100, v.specularSpread = 0.03f, v.elevation = 70;
    s.light = EvaluateLightProperties(v, kWidth, kHeight, 1, 1, false, 0);
    s.highQuality = true;
    if (glass) s.DeriveGlass(10, 50, 25);
    else s.DeriveBlobs(10, 10, 0, kWidth, kHeight);
    return MedianMs([&] { HeightFieldRenderer(&host, source, output, s).Render(); }, 11);
}

void GlassSideBySide(int threads, int32_t processors) {
    const double kiv = HeightFieldMs(threads, true);
    PixWorld source(kWidth, kHeight), output(kWidth, kHeight);
    FillWorld(source, true);
    cv::setNumThreads(threads == 1 ? 1 : processors);
    cv::Mat in = MatOf(source), out = MatOf(output);
    cv::Mat mapX(kHeight, kWidth, CV_32FC1), mapY(kHeight, kWidth, CV_32FC1);
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            mapX.at<float>(y, x) = float(x) + 3.0f * std::sin(float(y) * 0.05f);
            mapY.at<float>(y, x) = float(y) + 3.0f * std::cos(float(x) * 0.05f);
        }
    const double theirs = MedianMs(
        [&] { cv::remap(in, out, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_REFLECT_101); }, 11);
    Row("Glass defaults", threads == 1 ? "1" : "all", kiv, "remap bilinear", theirs);
}

void ZedidororoSideBySide(int threads, int32_t processors) {
    Row("Zedidororo defaults", threads == 1 ? "1" : "all", HeightFieldMs(threads, false), "frame copy",
        FrameCopyMs(threads, processors));
}

}  // namespace
