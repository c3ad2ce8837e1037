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
#include "../HeightFieldBenchSettings.h"

namespace {

// One renderer over the test picture at the described defaults: a call
// renders one frame.
template <class Effect, class Renderer>
struct ReliefRendererCall {
    ReliefRendererCall(int threads, int32_t filterId) : host(threads != 1), keyFrame(filterId, &host) {
        FillWorld(source, true);
    }
    void operator()() {
        Renderer renderer(&host, &keyFrame, &source, &output, nullptr);
        renderer.Render();
    }

    const bool described = (Describes(), true);
    FixedTestHost host;
    KeyFrame keyFrame;
    PixWorld source{kWidth, kHeight}, output{kWidth, kHeight};

private:
    static void Describes() { static Effect describes; }
};

void EmbossSideBySide(int threads, int32_t processors) {
    ReliefRendererCall<EmbossFilterNS::EmbossFilter, EmbossFilterNS::EmbossRenderer> emboss(
        threads, EmbossFilterNS::kEmbossFilterId);
    PixWorld source(kWidth, kHeight), output(kWidth, kHeight);
    FillWorld(source, true);
    cv::setNumThreads(threads == 1 ? 1 : processors);
    cv::Mat in = MatOf(source), out = MatOf(output);
    const cv::Mat kernel = (cv::Mat_<float>(3, 3) << -1, -1, 0, -1, 0, 1, 0, 1, 1);
    const Turns paired = Paired(
        [&] { emboss(); },
        [&] { cv::filter2D(in, out, -1, kernel, cv::Point(-1, -1), 127.0, cv::BORDER_REFLECT_101); }, 11);
    Row("Emboss defaults", threads == 1 ? "1" : "all", paired, "filter2D 3x3");
}

void ThreeDReliefSideBySide(int threads, int32_t processors) {
    ReliefRendererCall<ThreeDReliefFilterNS::ThreeDReliefFilter, ThreeDReliefFilterNS::ThreeDReliefRenderer> relief(
        threads, ThreeDReliefFilterNS::kThreeDReliefFilterId);
    FrameCopyRow("3D Relief defaults", threads, processors, [&] { relief(); });
}

// The blob or glass renderer at its effect's defaults, high quality: a call
// renders one frame.
struct HeightFieldCall {
    HeightFieldCall(int threads, bool glass)
        : host(threads != 1), s(kivbench::HeightFieldAtDefaults(glass, kWidth, kHeight)) {
        FillWorld(source, true);
    }
    void operator()() { HeightFieldRenderer(&host, source, output, s).Render(); }

    FixedTestHost host;
    PixWorld source{kWidth, kHeight}, output{kWidth, kHeight};
    HeightFieldSettings s;
};

void GlassSideBySide(int threads, int32_t processors) {
    HeightFieldCall glass(threads, true);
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
    const Turns paired =
        Paired([&] { glass(); }, [&] { cv::remap(in, out, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_REFLECT_101); }, 11);
    Row("Glass defaults", threads == 1 ? "1" : "all", paired, "remap bilinear");
}

void ZedidororoSideBySide(int threads, int32_t processors) {
    HeightFieldCall blobs(threads, false);
    FrameCopyRow("Zedidororo defaults", threads, processors, [&] { blobs(); });
}

}  // namespace
