// The image effects' renderers beside OpenCV (included by SideBySide.cpp,
// after its helpers):
//
//   noise 50 %        KIVNoiseRenderer, Channel  cv::randu into a frame-sized
//                     Noise, one shared draw      matrix, then cv::add (saturating)
//   median 3x3, 5x5   MedianRenderer (window of    cv::medianBlur ksize 3, 5
//                     "Horizontal" 1 and 2)
//   max 3x3 .. 21x21  MinMaxRenderer, "Maximum",   cv::dilate with the same
//                     RGBA and RGB                 rectangle, replicated edges
#pragma once

#include "effects/image/MedianRenderer.h"
#include "effects/image/MinMaxRenderer.h"
#include "effects/image/NoiseRenderer.h"

namespace {

// A `threads` of 1 holds both sides to one thread: the renderer gets 1 and OpenCV's pool is set to
// 1. Any other value gives the renderer 0 and OpenCV `processors` threads. Both sides write the
// same output world, which only the timing makes harmless.
void NoiseSideBySide(int threads, int32_t processors) {
    PixWorld source(kWidth, kHeight), output(kWidth, kHeight);
    FillWorld(source, true);
    const bool one = threads == 1;
    kivnoise::KIVNoiseParams p;
    p.red = p.green = p.blue = p.alpha = 0.5f;
    // This setting is process-wide and outlasts the function, so each case sets it again before
    // timing.
    cv::setNumThreads(one ? 1 : processors);
    // These matrices are headers over the worlds' own memory, so the worlds must outlive them.
    cv::Mat in = MatOf(source), out = MatOf(output);
    // Allocated outside the timed call, so a round pays for refilling the matrix but not for
    // creating it.
    cv::Mat noise(kHeight, kWidth, CV_8UC4);
    const Turns paired = Paired([&] { kivnoise::KIVNoiseRenderer(nullptr, source, output, p, one ? 1 : 0).Render(); },
                                [&] {
                                    // The upper bound is exclusive: each channel, alpha included,
                                    // draws 0..127.
                                    cv::randu(noise, cv::Scalar::all(0), cv::Scalar::all(128));
                                    // `out` already has the right size and type, so OpenCV keeps
                                    // its buffer and writes into the output world.
                                    cv::add(in, noise, out);
                                });
    Row("channel noise 50 %", one ? "1" : "all", paired, "cv::randu + cv::add");
}

void MedianSideBySide(int threads, int32_t processors) {
    PixWorld source(kWidth, kHeight), output(kWidth, kHeight);
    FillWorld(source, true);
    const bool one = threads == 1;
    cv::setNumThreads(one ? 1 : processors);
    cv::Mat in = MatOf(source), out = MatOf(output);
    // `h` is the half size: 1 gives a side of 2 * 1 + 1 = 3, and 2 gives 5.
    for (int32_t h : {1, 2}) {
        const kivmedian::MedianSettings s = kivmedian::MedianWindow(float(h), 0.0f, true, 1.0f, 1.0f, kWidth, kHeight);
        const Turns paired =
            Paired([&] { kivmedian::MedianRenderer(nullptr, source, output, s, nullptr, one ? 1 : 0).Render(); },
                   [&] { cv::medianBlur(in, out, 2 * h + 1); }, 11);
        Row(h == 1 ? "median 3x3" : "median 5x5", one ? "1" : "all", paired,
            h == 1 ? "cv::medianBlur 3" : "cv::medianBlur 5");
    }
}

void MaxSideBySide(int threads, int32_t processors) {
    PixWorld source(kWidth, kHeight), output(kWidth, kHeight);
    FillWorld(source, true);
    const bool one = threads == 1;
    cv::setNumThreads(one ? 1 : processors);
    cv::Mat in = MatOf(source), out = MatOf(output);
    // Sides are 2r + 1, so 3, 5, 7, 11 and 21, each timed for both channel choices.
    for (int32_t r : {1, 2, 3, 5, 10})
        for (int32_t channel : {kivminmax::kChannelRGBA, kivminmax::kChannelRGB}) {
            kivminmax::MinMaxSettings s;
            s.channel = channel;
            s.operation = kivminmax::kMaximum;
            s.horizontal = kivminmax::SetUpWindow(float(r), kWidth, false);
            s.vertical = kivminmax::SetUpWindow(float(r), kHeight, false);
            // The kernel is built before timing starts. cv::dilate treats all four channels, so
            // the RGB rows' peer still processes alpha.
            const cv::Mat k = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * r + 1, 2 * r + 1));
            const Turns paired =
                Paired([&] { kivminmax::MinMaxRenderer(nullptr, source, output, s, one ? 1 : 0).Render(); },
                       [&] { cv::dilate(in, out, k, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE); }, 21);
            char what[64];
            std::snprintf(what, sizeof what, "max %dx%d %s", 2 * r + 1, 2 * r + 1,
                          channel == kivminmax::kChannelRGBA ? "RGBA" : "RGB");
            Row(what, one ? "1" : "all", paired, "cv::dilate rect");
        }
}

}  // namespace
