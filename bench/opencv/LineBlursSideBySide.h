// The line blurs' renderers beside the OpenCV recipes a user would build of
// the same blur (included by SideBySide.cpp, after its helpers); each KIV
// time includes the copy of the source the renderer works in, as the effect
// makes it; KIV runs on a frame with alpha and on an opaque one:
//
//   Zoom Blur 50        ZoomBlurRenderer, bilinear      cv::warpPolar to log-polar (the frame's
//                       taps, premultiplied             size), cv::blur along the radius over
//                                                       the same scale span (95 x 1), back
//   Directional Blur    DirectionalBlurRenderer,        cv::warpAffine turning by 30 degrees,
//   50 at 30 degrees    bilinear taps                   cv::blur 51 x 1, cv::warpAffine back
//   Spiral Blur zoom    SpiralBlurRenderer (Spiral),    log-polar, a turn to the spiral's slope,
//   25, spin 180        bilinear taps                   cv::blur over its length, turned back,
//                                                       polar back
#pragma once

#include "effects/blur/DirectionalBlur.h"
#include "effects/blur/SpiralBlurRenderer.h"
#include "effects/blur/TapCascade.h"
#include "effects/blur/ZoomBlur.h"

namespace {

// Log-polar over the frame's own size: the radius along x, the angle along y.
struct LogPolar {
    cv::Point2f centre{float(kWidth) * 0.5f, float(kHeight) * 0.5f};
    double maxRadius = std::sqrt(double(kWidth) * kWidth + double(kHeight) * kHeight) * 0.5;
    // Pixels of the radius axis per unit of log scale.
    double perLog = double(kWidth) / std::log(maxRadius);

    void To(const cv::Mat& in, cv::Mat& out) const {
        cv::warpPolar(in, out, in.size(), centre, maxRadius, int(cv::INTER_LINEAR) | int(cv::WARP_POLAR_LOG));
    }
    void Back(const cv::Mat& in, cv::Mat& out) const {
        cv::warpPolar(in, out, in.size(), centre, maxRadius,
                      int(cv::INTER_LINEAR) | int(cv::WARP_POLAR_LOG) | int(cv::WARP_INVERSE_MAP));
    }
};

// A box blur of `length` pixels along the direction `degrees` of a picture:
// turned, blurred along its rows, turned back.
void TurnedLineBlur(const cv::Mat& in, cv::Mat& out, double degrees, int32_t length, cv::Mat& a, cv::Mat& b) {
    const cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(float(in.cols) * 0.5f, float(in.rows) * 0.5f), degrees, 1.0);
    cv::warpAffine(in, a, m, in.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT);
    cv::blur(a, b, cv::Size(length, 1), cv::Point(-1, -1), cv::BORDER_REFLECT_101);
    cv::warpAffine(b, out, m, in.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_REFLECT);
}

// KIV's three blurs of a frame: zoom, directional, spiral.
struct KivLineBlurs {
    Host& host;
    PixWorld& scratch;
    PixWorld& output;

    void Zoom(const PixWorld& source) {
        using namespace ZoomBlurFilterNS;
        kivblur::CopyRowsInBands(&host, source, scratch);  // as the effect copies its source
        ZoomBlurInputs in;
        in.zoom = 50.0f;
        ZoomBlurParams params;
        ZoomBlurRenderer(&host, in, params).Render(scratch, output, true, false, 1.0f);
    }
    void Directional(const PixWorld& source) {
        using namespace DirectionalBlurFilterNS;
        kivblur::CopyRowsInBands(&host, source, scratch);  // as the effect copies its source
        DirectionalBlurInputs in;
        in.directionDegrees = 30.0f;
        in.length = 50.0f;
        DirectionalBlurParams params;
        DirectionalBlurRenderer(&host, in, params).Render(scratch, output);
    }
    void Spiral(const PixWorld& source) {
        kivblur::CopyRowsInBands(&host, source, scratch);  // as the effect copies its source
        kivblur::SpiralBlurInputs in;
        in.zoom = 25.0f;
        in.spinDegrees = 180.0f;
        kivblur::SpiralBlurParams params;
        kivblur::SpiralBlurRenderer(&host, in, params).Render(scratch, output, kivblur::kSpiralSpiral, 1.0f);
    }
};

// A frame with alpha (128..255) and an opaque one; OpenCV's recipes ignore
// alpha.  Each blur on both frames and its recipe take turns.
void LineBlursSideBySide(int threads, int32_t processors) {
    FixedTestHost host(threads != 1);
    PixWorld source(kWidth, kHeight), opaqueSource(kWidth, kHeight), scratch(kWidth, kHeight),
        output(kWidth, kHeight);
    FillWorld(source, false);
    FillWorld(opaqueSource, true);
    const int runs = threads == 1 ? 5 : 9;
    KivLineBlurs kiv{host, scratch, output};

    cv::setNumThreads(threads == 1 ? 1 : processors);
    cv::Mat in = MatOf(source), out = MatOf(output), polar, a, b, c;
    const LogPolar lp;
    // Zoom 50: scales over 2^0.5, centred on the pixel.
    const int32_t zoomLength = int32_t(std::lround(lp.perLog * std::log(std::sqrt(2.0)))) | 1;
    const Turns zoom = InTurns({[&] { kiv.Zoom(source); }, [&] { kiv.Zoom(opaqueSource); },
                                [&] {
                                    lp.To(in, polar);
                                    cv::blur(polar, a, cv::Size(zoomLength, 1), cv::Point(-1, -1),
                                             cv::BORDER_REFLECT_101);
                                    lp.Back(a, out);
                                }},
                               runs);
    const Turns directional =
        InTurns({[&] { kiv.Directional(source); }, [&] { kiv.Directional(opaqueSource); },
                 [&] { TurnedLineBlur(in, out, 30.0, 51, a, b); }},
                runs);
    // Spiral: 2^0.25 along the radius, half a turn along the angle.
    const double along = lp.perLog * std::log(std::pow(2.0, 0.25)), around = double(kHeight) * 0.5;
    const int32_t spiralLength = int32_t(std::lround(std::hypot(along, around))) | 1;
    const double slope = std::atan2(around, along) * 180.0 / M_PI;
    const Turns spiral = InTurns({[&] { kiv.Spiral(source); }, [&] { kiv.Spiral(opaqueSource); },
                                  [&] {
                                      lp.To(in, polar);
                                      TurnedLineBlur(polar, c, slope, spiralLength, a, b);
                                      lp.Back(c, out);
                                  }},
                                 runs);

    const char* t = threads == 1 ? "1" : "all";
    char zoomPeer[80], spiralPeer[80];
    std::snprintf(zoomPeer, sizeof zoomPeer, "log-polar, blur %dx1, back", zoomLength);
    std::snprintf(spiralPeer, sizeof spiralPeer, "log-polar, turned blur %d, back", spiralLength);
    Row("Zoom Blur 50 (alpha)", t, zoom, 0, zoomPeer, 2);
    Row("Zoom Blur 50 (opaque)", t, zoom, 1, zoomPeer, 2);
    Row("Directional 50 at 30 (alpha)", t, directional, 0, "turn, blur 51x1, turn back", 2);
    Row("Directional 50 at 30 (opaque)", t, directional, 1, "turn, blur 51x1, turn back", 2);
    Row("Spiral zoom 25, spin 180 (alpha)", t, spiral, 0, spiralPeer, 2);
    Row("Spiral zoom 25, spin 180 (opaque)", t, spiral, 1, spiralPeer, 2);
}

}  // namespace
