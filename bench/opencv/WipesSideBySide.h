// The wipes at 50 % beside what a user would use instead (included by
// SideBySide.cpp, after its helpers), on an opaque 1920x1080 pair, 1 thread
// (a host that refuses the pool) and all threads:
//
//   Zozudore, Lens, Pin, Slant and    the same distortion effect's renderer
//   Spherize Wipe (between two        at its own defaults
//   clips: the renderer at the
//   wipe's settings, then the
//   composite over the other clip)
//   Radial Scale Wipe, Rectangular    a frame copy (cv::Mat::copyTo)
//   Scale Wipe, Scale Wipe (amount
//   5), Twister (with a backside)
//   Glass Wipe (two clips,            cv::threshold of a grey plane, two
//   defaults)                         cv::blur of a float plane with the
//                                     boxes of its map blurs, two
//                                     cv::remap (the two clips refracted)
#pragma once

#include "effects/distort/Lens.h"
#include "effects/distort/PowerPin.h"
#include "effects/distort/Slant.h"
#include "effects/distort/Spherize.h"
#include "effects/distort/Zozudore.h"
#include "effects/transitions/DistortionWipes.h"
#include "effects/transitions/GlassWipe.h"
#include "effects/transitions/ScaleWipes.h"
#include "effects/transitions/Twister.h"

namespace {

// A distortion wipe between two clips at progress 0.5 with the default band
// (growth end 0.525, settle start 0.475): its settings written into a key
// frame of its defaults, the renderer, the composite over the other clip
// (on the renderer's rows where it takes them, as the wipe without a drop
// shadow does); beside the distortion effect's renderer at the effect's
// defaults.  render runs the renderer (with the wipe's form: true) on a key
// frame, with a step for its rows or none, and answers whether the rows
// took it.
template <class Wipe, class Effect, class Animate, class Render>
void DistortionWipeRow(const char* what, int threads, FixedTestHost& host, PixWorld& b, PixWorld& out,
                       int32_t wipeId, int32_t effectId, Animate animate, Render render) {
    Wipe wipe;      // describes the wipe's defaults
    Effect effect;  // and the effect's
    KeyFrame wipeKeys(wipeId, nullptr), effectKeys(effectId, nullptr);
    animate(wipeKeys, kivtrans::ComputeWipePhases(0.5f, 0.525f, 0.475f));
    kivtrans::LayOverRows rows(b);
    // Beside it, taking turns: what the wipe adds, its renderer at the
    // wipe's settings alone.
    const Turns turns = InTurns({[&] {
                                     if (!render(wipeKeys, true, &rows)) kivtrans::LayOver(&host, b, out);
                                 },
                                 [&] { render(effectKeys, false, nullptr); },
                                 [&] { render(wipeKeys, true, nullptr); }},
                                11);
    Row(what, threads == 1 ? "1" : "all", turns, 0, "its distortion's renderer", 1);
    std::printf("    its renderer at the wipe's settings %.3f ms (the wipe %.2fx that)\n", turns.Median(2),
                turns.Ratio(0, 2));
}

void WipesSideBySide(int threads, int32_t processors) {
    FixedTestHost host(threads != 1);
    PixWorld a(kWidth, kHeight), b(kWidth, kHeight), out(kWidth, kHeight);
    FillWorld(a, true);
    FillWorld(b, true);
    {
        using namespace ZozudoreFilterNS;
        DistortionWipeRow<ZozudoreWipeFilterNS::ZozudoreWipeFilter, ZozudoreFilter>(
            "Zozudore Wipe 50 %", threads, host, b, out, ZozudoreWipeFilterNS::kZozudoreWipeFilterId,
            kZozudoreFilterId, ZozudoreWipeFilterNS::AnimateZozudore,
            [&](KeyFrame& k, bool, OutputRowFinisher* rows) {
                ZozudoreRenderer r(&host, &k, &a, &out, nullptr);
                r.SetRowFinisher(rows);
                r.Render();
                return r.RowsFinished();
            });
    }
    {
        using namespace LensFilterNS;
        DistortionWipeRow<LensWipeFilterNS::LensWipeFilter, LensFilter>(
            "Lens Wipe 50 %", threads, host, b, out, LensWipeFilterNS::kLensWipeFilterId, kLensFilterId,
            LensWipeFilterNS::AnimateLens,
            [&](KeyFrame& k, bool, OutputRowFinisher* rows) {
                LensRenderer r(&host, &k, &a, &out, nullptr);
                r.SetRowFinisher(rows);
                r.Render();
                return r.RowsFinished();
            });
    }
    {
        using namespace PowerPinFilterNS;
        DistortionWipeRow<PinWipeFilterNS::PinWipeFilter, PowerPinFilter>(
            "Pin Wipe 50 %", threads, host, b, out, PinWipeFilterNS::kPinWipeFilterId, kPowerPinFilterId,
            [](KeyFrame& k, const kivtrans::WipePhases& f) {
                k.SetFloat(kPerspectiveId, k.GetFloat(kPerspectiveId) * 0.01f);
                PinWipeFilterNS::AnimatePin(k, f);
            },
            [&](KeyFrame& k, bool, OutputRowFinisher* rows) {  // above the fade point, as at 50 %
                PowerPinRenderer r(&host, &k, &a, &out, nullptr);
                r.SetRowFinisher(rows);
                r.Render();
                return r.RowsFinished();
            });
    }
    {
        using namespace SlantFilterNS;
        DistortionWipeRow<SlantWipeFilterNS::SlantWipeFilter, SlantFilter>(
            "Slant Wipe 50 %", threads, host, b, out, SlantWipeFilterNS::kSlantWipeFilterId, kSlantFilterId,
            SlantWipeFilterNS::AnimateSlant,
            [&](KeyFrame& k, bool, OutputRowFinisher* rows) {
                SlantRenderer r(&host, &k, &a, &out, nullptr);
                r.SetRowFinisher(rows);
                r.Render();
                return r.RowsFinished();
            });
    }
    {
        using namespace SpherizeFilterNS;
        DistortionWipeRow<SpherizeWipeFilterNS::SpherizeWipeFilter, SpherizeFilter>(
            "Spherize Wipe 50 %", threads, host, b, out, SpherizeWipeFilterNS::kSpherizeWipeFilterId,
            kSpherizeFilterId, SpherizeWipeFilterNS::AnimateSpherize,
            [&](KeyFrame& k, bool wipe, OutputRowFinisher* rows) {
                SpherizeRenderer r(&host, &k, &a, &out, nullptr, wipe);
                r.SetRowFinisher(rows);
                r.Render();
                return r.RowsFinished();
            });
    }

    cv::setNumThreads(threads == 1 ? 1 : processors);
    cv::Mat in = MatOf(a), copy = MatOf(out);
    const auto frameCopy = [&] { in.copyTo(copy); };
    const char* t = threads == 1 ? "1" : "all";
    {
        using namespace RadialScaleWipeFilterNS;
        RadialScaleWipeFilter radial;
        KeyFrame k(kRadialScaleWipeFilterId, nullptr);
        k.SetFloat(kPercentDoneId, 50.0f);
        const auto kiv = [&] { RadialScaleWipeRenderer(&host, &k, &a, &out, false).Render(); };
        Row("Radial Scale Wipe 50 %", t, Paired(kiv, frameCopy, 11), "frame copy");
    }
    {
        using namespace RadialScaleWipeFilterNS;
        RectangularScaleWipeFilterNS::RectangularScaleWipeFilter rectangular;
        KeyFrame k(RectangularScaleWipeFilterNS::kRectangularScaleWipeFilterId, nullptr);
        // The effect's own writes before its renderer: radius x 1.3, fold
        // and band divisor from the defaults.
        k.SetFloat(kRadiusId, k.GetFloat(kRadiusId) * 1.3f);
        k.SetFloat(kFoldId, (101.0f - k.GetFloat(kEdgeSoftnessId)) * 1.35f);
        k.SetFloat(kBandDivisorId, 100.0f - k.GetFloat(kDistortionWidthId) * 0.99f);
        const auto kiv = [&] { RadialScaleWipeRenderer(&host, &k, &a, &out, true).Render(); };
        Row("Rectangular Scale Wipe (defaults)", t, Paired(kiv, frameCopy, 11), "frame copy");
    }
    {
        ScaleWipeFilterNS::ScaleWipeSettings s;
        s.amount = 5.0f;
        s.cx = kWidth * 0.5f;
        s.cy = kHeight * 0.5f;
        s.theta = (50.0f - 90.0f) * 3.14159265f / 180.0f;
        const auto kiv = [&] { ScaleWipeFilterNS::RenderScaleWipe(&host, a, out, s); };
        Row("Scale Wipe (amount 5)", t, Paired(kiv, frameCopy, 11), "frame copy");
    }
    {
        TwisterFilterNS::TwisterSettings s;
        s.cx = kWidth * 0.5f;
        s.cy = kHeight * 0.5f;
        s.theta = 60.0f * 3.14159265f / 180.0f;
        s.p = 0.5f;
        s.backside = &b;
        const auto kiv = [&] { TwisterFilterNS::RenderTwister(&host, a, out, s); };
        Row("Twister 50 % (with a backside)", t, Paired(kiv, frameCopy, 11), "frame copy");
    }
    {
        using namespace GlassWipeFilterNS;
        GlassWipeSettings s;
        s.gradient = &a;
        s.reveal = &b;
        s.x = 0.5f;
        LightBlockValues v;  // the glass's light: lower, a narrower and weaker highlight
        v.elevation = 65;
        v.specular = 50;
        v.specularSpread = 0.01f;
        s.light = EvaluateLightProperties(v, kWidth, kHeight, 1.0f, 1.0f, false, 0);
        s.light.specular *= 1.5f;
        KeptFloatMap heights;  // kept from frame to frame, as the effect does
        const auto kiv = [&] { GlassWipeRenderer(&host, a, out, s, &heights).Render(); };
        const int r = int(std::lround(0.7037037f * s.smoothness * 1.125f * 1.54f));
        cv::Mat grey(kHeight, kWidth, CV_8UC1, cv::Scalar(100)), mask(kHeight, kWidth, CV_8UC1);
        cv::Mat plane(kHeight, kWidth, CV_32FC1), blurred(kHeight, kWidth, CV_32FC1);
        cv::Mat mapX(kHeight, kWidth, CV_32FC1), mapY(kHeight, kWidth, CV_32FC1), bent(kHeight, kWidth, CV_8UC4);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                mapX.at<float>(y, x) = float(x) + 3.5f * std::sin(float(y) * 0.05f);
                mapY.at<float>(y, x) = float(y) + 3.5f * std::cos(float(x) * 0.05f);
            }
        cv::Mat inB = MatOf(b);
        const Turns paired = Paired(
            kiv,
            [&] {
                cv::threshold(grey, mask, 127, 1, cv::THRESH_BINARY);
                mask.convertTo(plane, CV_32F);
                cv::blur(plane, blurred, cv::Size(2 * r + 1, 2 * r + 1), cv::Point(-1, -1), cv::BORDER_REFLECT_101);
                cv::blur(blurred, plane, cv::Size(2 * r + 1, 2 * r + 1), cv::Point(-1, -1), cv::BORDER_REFLECT_101);
                cv::remap(in, copy, mapX, mapY, cv::INTER_NEAREST, cv::BORDER_REFLECT_101);
                cv::remap(inB, bent, mapX, mapY, cv::INTER_NEAREST, cv::BORDER_REFLECT_101);
            },
            11);
        Row("Glass Wipe 50 % (two clips, defaults)", t, paired, "threshold, 2 blur, 2 remap");
    }
}

}  // namespace
