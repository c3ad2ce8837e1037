// The height-field stylize effects beside what a user would reach for
// (included by SideBySide.cpp, after its helpers):
//
//   Emboss defaults       EmbossRenderer (two          cv::filter2D with a 3x3
//                         bilinear samples a pixel     emboss kernel
//                         apart, over grey)
//   3D Relief defaults    ThreeDReliefRenderer          a frame copy
//                         (blurred height, shading,
//                         cut-off, softened alpha)
#pragma once

#include "effects/stylize/Emboss.h"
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

}  // namespace
