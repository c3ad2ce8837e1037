// The light effects and Simple Wire Removal beside what a user would use
// instead (included by SideBySide.cpp, after its helpers), at their defaults
// on an opaque 1920x1080 frame, 1 thread (a host that refuses the pool) and
// all threads:
//
//   Light Sweep, Spotlight, Light Rays,       a frame copy (cv::Mat::copyTo)
//   Simple Wire Removal (Thickness 10)
//   Light Blast                               the zoom blur's smear of the same
//                                             length, falloff and strength
//   Light Tornado, Light Whirl                the spiral blur's smear of the
//                                             same arc, length and falloff
#pragma once

#include "effects/blur/SpiralBlurRenderer.h"
#include "effects/blur/ZoomBlur.h"
#include "effects/image/SimpleWireRemoval.h"
#include "effects/light/LightRays.h"
#include "effects/light/LightSmear.h"
#include "effects/light/LightSweep.h"
#include "effects/light/Spotlight.h"

namespace {

void LightCopyRow(const char* what, int threads, int32_t processors, const std::function<void()>& kiv,
                  PixWorld& source, PixWorld& output) {
    cv::setNumThreads(threads == 1 ? 1 : processors);
    cv::Mat in = MatOf(source), out = MatOf(output);
    Row(what, threads == 1 ? "1" : "all", Paired(kiv, [&] { in.copyTo(out); }, 11), "frame copy");
}

void LightSideBySide(int threads, int32_t processors) {
    FixedTestHost host(threads != 1);
    PixWorld source(kWidth, kHeight), output(kWidth, kHeight);
    FillWorld(source, true);
    const BaseGenericXYParams scales(host);
    {
        KIVLightSweepFilterNS::LightSweepFilter fx;  // describes the defaults
        KeyFrame k(KIVLightSweepFilterNS::kLightSweepFilterId, nullptr);
        const auto p = KIVLightSweepFilterNS::ReadLightSweepParams(k, kWidth, kHeight, 1.0f);
        const auto kiv = [&] { KIVLightSweepFilterNS::KIVLightSweepRenderer(&host, source, output, p).Render(); };
        LightCopyRow("Light Sweep (defaults)", threads, processors, kiv, source, output);
    }
    {
        KIVSpotlightFilterNS::SpotlightFilter fx;
        KeyFrame k(KIVSpotlightFilterNS::kSpotlightFilterId, nullptr);
        const auto p = KIVSpotlightFilterNS::ReadSpotlightParams(k, kWidth, kHeight, scales, kWidth, kHeight, true);
        const auto kiv = [&] { KIVSpotlightFilterNS::KIVSpotlightRenderer(&host, source, source, output, p).Render(); };
        LightCopyRow("Spotlight (defaults)", threads, processors, kiv, source, output);
    }
    {
        LightRaysFilterNS::LightRaysFilter fx;
        KeyFrame k(LightRaysFilterNS::kLightRaysFilterId, nullptr);
        const auto p = LightRaysFilterNS::ReadLightRaysParams(k, kWidth, kHeight, scales);
        const auto kiv = [&] { LightRaysFilterNS::KIVLightRaysRenderer(&host, source, output, p).Render(); };
        LightCopyRow("Light Rays (defaults)", threads, processors, kiv, source, output);
    }
    {
        SimpleWireRemovalFilterNS::SimpleWireRemovalFilter fx;
        KeyFrame k(SimpleWireRemovalFilterNS::kSimpleWireRemovalFilterId, nullptr);
        k.SetFloat(SimpleWireRemovalFilterNS::kThicknessId, 10.0f);
        const auto p = SimpleWireRemovalFilterNS::ReadSimpleWireRemovalParams(k, kWidth, kHeight, scales);
        const auto kiv = [&] {
            SimpleWireRemovalFilterNS::SimpleWireRemovalRenderer(&host, source, source, output, p).Render();
        };
        LightCopyRow("Simple Wire Removal (Thickness 10)", threads, processors, kiv, source, output);
    }
    // The streaks beside the blur they hand their light to, timed in turns
    // (a streak, then its blur) so that a change of load meets both.
    PixWorld scratch(kWidth, kHeight);
    const auto streak = [&](const char* what, kivlight::Smear kind, KIVEffectFilter& fx, const char* other,
                            const std::function<void()>& blur) {
        KeyFrame k(fx.GetFilterId(), nullptr);
        Row(what, threads == 1 ? "1" : "all",
            Paired([&] { kivlight::RenderLightSmear(&host, k, kind, source, output); }, blur, 11), other);
    };
    {
        LightBlastFilterNS::LightBlastFilter fx;
        streak("Light Blast (defaults)", kivlight::Smear::kBlast, fx, "Zoom Blur smear 25", [&] {
            scratch.CopyFrom(source);
            ZoomBlurFilterNS::ZoomBlurInputs in;
            in.kind = ZoomBlurFilterNS::kKindSmear;
            in.zoom = 25.0f;
            ZoomBlurFilterNS::ZoomBlurParams params;
            ZoomBlurFilterNS::ZoomBlurRenderer(&host, in, params).Render(scratch, output, true, false, 1.0f);
        });
    }
    const auto spiral = [&](float arc, float zoom, int32_t variant) {
        scratch.CopyFrom(source);
        kivblur::SpiralBlurInputs in;
        in.kind = 1;
        in.spinDegrees = arc;
        in.zoom = zoom;
        kivblur::SpiralBlurParams params;
        kivblur::SpiralBlurRenderer(&host, in, params).Render(scratch, output, variant, 1.0f);
    };
    {
        LightTornadoFilterNS::LightTornadoFilter fx;
        streak("Light Tornado (defaults)", kivlight::Smear::kTornado, fx, "Spiral Blur smear 15/25",
               [&] { spiral(15.0f, 25.0f, kivblur::kSpiralSpiral); });
    }
    {
        LightWhirlFilterNS::LightWhirlFilter fx;
        streak("Light Whirl (defaults)", kivlight::Smear::kWhirl, fx, "Spiral Blur smear -25/0",
               [&] { spiral(-25.0f, 0.0f, kivblur::kSpiralSpiral); });
    }
}

}  // namespace
