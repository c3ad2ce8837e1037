#include "effects/transitions/LightWipe.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "BackEnd/Renderers/RendererBases.h"
#include "BackEnd/Sampling/WorldSampler.h"
#include "XPlatform/Classes/PixWorld.h"
#include "XPlatform/Classes/PixelOps.h"
#include "effects/color/ColorEffectSupport.h"
#include "effects/distort/DistortFrame.h"
#include "effects/framework/RowRunner.h"
#include "effects/light/LightEffectSupport.h"
#include "helpers/BaseWipeFilter.h"
#include "overlays/ContainerOverlay.h"
#include "params/FrameworkIds.h"
#include "shell/AEHost.h"

KIV_BEGIN_DEPTH
namespace LightWipeFilterNS {

namespace {

const EffectParamTable& Table() {
    using namespace kivparams;
    using namespace kivtrans;
    static const EffectParamTable kTable = [] {
        Decls animation = AnimationRows(kLightWipeAnimationItems, true);
        animation.front() = Popup(kAnimationModeId, "Animation", kLightWipeAnimationItems, kAuto);
        const ParamDecl own[] = {
            kivdistort::Point(kCenterId, "Center", 0.5f, 0.5f),
            Slider(kSizeId, "Size", {0, 10000}, {0, 300}, 35, 1),
            Popup(kShapeId, "Shape", "Doors|Radial|Rectangular", kRadial),
            kivdistort::Angle(kOrientationId, "Orientation", 0.0f),
            Slider(kIntensityId, "Intensity", {0, 4}, {0, 2}, 1, 3),
            Checkbox(kColorFromSourceId, "Color from Source", "", false),
            Colour(kColorId, "Color", 0xFFFFFFFFu),
            Checkbox(kReverseTransitionId, "Reverse Transition", "", false),
        };
        const Decls shadow = DropShadowRows();
        return kivrows::ParamTableBuilder(CatalogueRowOf(kLightWipeFilterId).effectName, false)
            .Add(animation.data(), animation.size())
            .Add(own)
            .Add(shadow.data(), shadow.size())
            .Tracker()
            .Build();
    }();
    return kTable;
}

// The 0..255 scale of the light arithmetic, and back.
inline float To255(Channel c) {
    if constexpr (kIs16Bit) return float(c) * (255.0f / float(kWhite));
    else return float(c);
}
inline Channel From255(int32_t v) {
    if constexpr (kIs16Bit) return Channel(std::clamp((v * int32_t(kWhite) + 127) / 255, 0, int32_t(kWhite)));
    else return Channel(std::clamp(v, 0, 255));
}
inline Channel FromFloat255(float v) {
    if constexpr (kIs16Bit) return Channel(std::clamp(int32_t(v * (float(kWhite) / 255.0f) + 0.5f), 0, int32_t(kWhite)));
    else return Channel(std::clamp(int32_t(v + 0.5f), 0, 255));
}

// The pixel nearest to (x, y): (floor(x + 0.5), floor(y + 0.5)); clear
// outside the picture or for a position that is not a number.
inline Pixel SampleNearest(const WorldSampler& s, float x, float y) {
    const float fx = std::floor(x + 0.5f), fy = std::floor(y + 0.5f);
    if (!(fx >= 0.0f && fy >= 0.0f && fx < float(s.GetWidth()) && fy < float(s.GetHeight()))) return Pixel{0, 0, 0, 0};
    return s.Row(int32_t(fy))[int32_t(fx)];
}

template <int32_t Shape, bool Reverse>
void Row(const LightWipeParams& p, const LightWipeFront& f, const WorldSampler& sampler, const AreaResample* area,
         const Pixel* in, Pixel* out, int32_t width, int32_t y) {
    const float R = f.R;
    const float dy = float(y) * p.sy - p.centerY;
    for (int32_t x = 0; x < width; ++x) {
        const Pixel src = in[x];
        const float dx = float(x) * p.sx - p.centerX;
        const float u = float(double(dx) * f.s + double(dy) * f.c);
        float h;
        if constexpr (Shape == kDoors) {
            h = float(double(std::fabs(u)) + 0.001);
        } else if constexpr (Shape == kRadial) {
            h = float(double(std::sqrt(dx * dx + dy * dy)) + 0.001);
        } else {
            // The centre pixel would otherwise have h = 0 and a front
            // factor R / h that is not finite.
            const float v = float(double(dx) * f.c - double(dy) * f.s);
            h = float(double(std::max(std::fabs(u), std::fabs(v))) + 0.001);
        }
        if (h < R - 1.5f) {
            out[x] = src;
            if constexpr (!Reverse) out[x].a = 0;
            continue;
        }
        // The light of the front's point on the pixel's ray.
        float k = R / h;
        if constexpr (Shape == kDoors) k = std::min(k, 1.0f);
        const float sampleX = k * dx + p.centerX, sampleY = k * dy + p.centerY;
        Pixel sample;
        if (p.highQuality && Shape == kDoors && area) {
            float radius = float((double(sampleY) * -f.s + double(sampleX) * f.c) * (1.0 / double(h)) * 0.5);
            radius = radius > 10.0f ? 10.0f : std::fabs(radius);
            radius += 0.5f;
            area->SampleBox(sampleX * p.fx + 0.5f, sampleY * p.fy + 0.5f, radius, radius, sample);
        } else if (p.highQuality && Shape != kDoors) {
            sample = sampler.SampleBilinearF(sampleX * p.fx, sampleY * p.fy);
        } else {
            sample = SampleNearest(sampler, sampleX * p.fx, sampleY * p.fy);
        }
        const float strength = std::min(To255(sample.a) * p.intensity * k, 1.0e6f);
        const int32_t L = std::isfinite(strength) ? int32_t(strength) : 0;
        const bool lit = sample.a != 0 && L != 0;
        Pixel light = p.colorFromSource ? sample : p.color;
        const int32_t A = std::clamp(L, 0, 255);
        Pixel result = src;
        if constexpr (!Reverse) {
            if (lit) result = CombineLight(light, float(A), src);
            if (h < R) result.a = Channel(std::max(0, int32_t((1.0f - (R - h) * 0.6666667f) * float(result.a) + 0.5f)));
        } else {
            if (h >= R + 1.0f) {
                result.a = 0;
            } else {
                const double keep = std::clamp((double(R) + 1.0 - double(h)) * 0.6666667, 0.0, 1.0);
                result.a = Channel(int32_t(double(src.a) * keep + 0.5));
            }
            if (lit) {
                int32_t a = A;
                if (h < R) a = std::max(0, int32_t((1.0f - (R - h) * 0.6666667f) * float(A) + 0.5f));
                light.a = From255(a);
                CompositeOver(result, light);
            }
        }
        out[x] = result;
    }
}

using RowFn = void (*)(const LightWipeParams&, const LightWipeFront&, const WorldSampler&, const AreaResample*,
                       const Pixel*, Pixel*, int32_t, int32_t);

RowFn ChooseRow(int32_t shape, bool reverse) {
    switch (shape) {
    case kRadial: return reverse ? Row<kRadial, true> : Row<kRadial, false>;
    case kRectangular: return reverse ? Row<kRectangular, true> : Row<kRectangular, false>;
    default: return reverse ? Row<kDoors, true> : Row<kDoors, false>;
    }
}

}  // namespace

Pixel CombineLight(const Pixel& light, float a, const Pixel& pixel) {
    const float b = To255(pixel.a);
    if (a == 0.0f) return pixel;
    if (pixel.a == 0) {
        Pixel l = light;
        l.a = FromFloat255(a);
        return l;
    }
    const float t = a + b - a * b * 0.00392157f;
    Pixel r;
    const auto mix = [&](Channel lc, Channel pc) {
        const float v = (float(lc) * a + float(pc) * b) / t + 0.5f;
        return Channel(std::clamp(int32_t(v), 0, int32_t(kWhite)));
    };
    r.b = mix(light.b, pixel.b);
    r.g = mix(light.g, pixel.g);
    r.r = mix(light.r, pixel.r);
    if constexpr (kIs16Bit) r.a = FromFloat255(t);
    else r.a = Channel(std::min(255, int32_t(t + 0.5f)));
    return r;
}

LightWipeFront PrepareLightWipeFront(const LightWipeParams& p, int32_t sourceWidth, int32_t sourceHeight) {
    LightWipeFront f;
    f.frameW = float(sourceWidth) * p.sx;
    f.frameH = float(sourceHeight) * p.sy;
    f.c = double(std::cos(p.angle));
    f.s = double(std::sin(p.angle));
    f.extent = 1.0f;
    const float corners[4][2] = {{0, 0}, {f.frameW, 0}, {0, f.frameH}, {f.frameW, f.frameH}};
    for (const auto& c : corners) {
        const float dx = c[0] - p.centerX, dy = c[1] - p.centerY;
        const float e = p.shape == kRadial || p.shape == kRectangular
                            ? std::sqrt(dx * dx + dy * dy)
                            : std::fabs(float(double(dx) * f.s + double(dy) * f.c));
        if (e > f.extent) f.extent = e;
    }
    const float m = p.reverse ? 1.0f - p.progress : p.progress;
    f.R = p.mode == kManual ? p.size * p.sx * float(sourceWidth) * 0.008f : m * f.extent;
    return f;
}

void LightWipeRow(const LightWipeParams& p, const LightWipeFront& front, const WorldSampler& sampler,
                  const AreaResample* area, const Pixel* in, Pixel* out, int32_t width, int32_t y) {
    ChooseRow(p.shape, p.reverse)(p, front, sampler, area, in, out, width, y);
}

LightWipeRun ChooseLightWipeRun(const LightWipeParams& p) {
    if (p.mode != kManual) {
        if (p.progress <= 0.00001f) return LightWipeRun::kCopy;
        if (p.progress >= 0.99999f) return LightWipeRun::kLeaveCleared;
    } else if (p.size < 0.00001f) {
        return p.reverse ? LightWipeRun::kLeaveCleared : LightWipeRun::kCopy;
    }
    return LightWipeRun::kPass;
}

void RenderLightWipe(Host* host, const LightWipeParams& p, const XGWorld& source, XGWorld& destination) {
    switch (ChooseLightWipeRun(p)) {
    case LightWipeRun::kCopy: kivcolor::CopyFrame(host, source, destination); return;
    case LightWipeRun::kLeaveCleared: return;
    case LightWipeRun::kPass: break;
    }
    const LightWipeFront front = PrepareLightWipeFront(p, source.GetWidth(), source.GetHeight());
    const WorldSampler sampler(source, 0);
    std::unique_ptr<AreaResample> area;
    if (p.highQuality && p.shape == kDoors) area = std::make_unique<AreaResample>(host, &source, false);
    const RowFn row = ChooseRow(p.shape, p.reverse);
    const AreaResample* a = area.get();
    RunRows(host, source, destination, [&](const Pixel* in, Pixel* out, int32_t width, int32_t y) {
        row(p, front, sampler, a, in, out, width, y);
    });
}

// ---------------------------------------------------------------- the effect

LightWipeFilter::LightWipeFilter() : TransitionFilter(CatalogueRowOf(kLightWipeFilterId)) { DescribeClassOnce(); }

const EffectParamTable& LightWipeFilter::GetEffectTable() { return Table(); }

bool LightWipeFilter::DescribeParams(ParamDescriptionTable& table) {
    DescribeIfAbsent(table, uint32_t(kivdistort::kHiddenShellCheckboxId), InitPopupDescription(1, kKindCheckbox, 1));
    return TransitionFilter::DescribeParams(table);
}

const int32_t* LightWipeFilter::GetCompactViewParamIds() {
    static const int32_t kIds[] = {0x710038, 0x710039, 0x710001, 0x710003, 0x7100A4, 0x7100A3, 0x7100A5,
                                   0x7100A6, 0x7100A7, 0x71003A, 0x7100B0, 0x7100AB, 0x7100AC, 0x7100AD,
                                   0x7100AE, 0x7100AF, 0x7100B1, 0x8E00AD, 0x8E00AE, 0x8E008F, 0x8E0090,
                                   0x8E0091, 0x8E0092, 0x8E0093, 0x8E00AF, -1};
    return kIds;
}

int32_t LightWipeFilter::GetPopupText(std::string& text) {
    text = "None|PixelChooser|Center";
    return 3;
}

int32_t LightWipeFilter::GetTrackerParamId(int32_t track) {
    // "PixelChooser" names a point this effect does not have.
    if (track < 0 || track >= GetTrackerPointCount()) return 0;
    return GetPopup(kTrkApplyId + track) == 2 ? kCenterId : 0;
}

int32_t LightWipeFilter::HandleUserChangedSupervisorParameter() {
    const int32_t chooser = AEPixelChooserFilter::HandleUserChangedSupervisorParameter();
    if (chooser != 0) return chooser;
    if (!GetParamUtilsSuite()) {
        if (const int32_t error = PrepareParamUpdate(); error != 0) return error;
    }
    const int32_t mode = GetPopup(kAnimationModeId);
    SetParamEnabled(kOrientationId, "Orientation", GetPopup(kShapeId) != kRadial, true);
    SetParamEnabled(kSizeId, "Size", mode == kManual, true);
    SetParamEnabled(kPercentDoneId, "Percent Done", mode == kPctDone, true);
    SetParamEnabled(kColorId, "Color", GetParamValue(kColorFromSourceId) == 0, true);
    fWipe.AutoAnimationHelper::EnableControls(mode == kAuto, false);
    const bool reverse = GetParamValue(kReverseTransitionId) != 0;
    SetParamEnabled(kDropShadowOnId, "Drop Shadow On", !reverse, true);
    fWipe.DropShadowHelper::EnableControls(GetParamValue(kDropShadowOnId) != 0 && !reverse);
    return 0;
}

void LightWipeFilter::AddHandles(EventExtra*, void* overlay) {
    if (!overlay) return;
    auto& c = *static_cast<ContainerOverlay*>(overlay);
    const int32_t mode = GetPopup(kAnimationModeId);
    if (mode == kPctDone) c.AddSliderHandle(kPercentDoneId, 0xFFE62020u, 15.0f, kCenterId, kFrameCentre);
    if (mode == kManual) c.AddSliderHandle(kSizeId, 0xFF20C020u, 15.0f, kCenterId, kFrameCentre);
    c.AddSliderHandle(kIntensityId, 0xFF2020E6u, -15.0f, kCenterId, kFrameCentre);
}

int32_t LightWipeFilter::RenderEffect(PixWorld* source, PixWorld* output) {
    if (HostWantsStop()) return kShellErrCancelled;
    Host* host = GetCurrentHost();
    // The remaining part, 100 - the current percentage, as the wipe base
    // stores it.
    bool reverseEase = false;
    const float remaining = ComputeShellWipePercentDone(*this, fWipe, true, true, true, false, true, reverseEase);
    const int32_t mode = int32_t(GetParamValue(kAnimationModeId));

    const bool reverse = GetParamValue(kReverseTransitionId) != 0;
    if (reverse) SetParamValue(kDropShadowOnId, 0);
    fWipe.PrepareTarget(*output);

    LightWipeParams p;
    const BaseGenericXYParams scales = host ? BaseGenericXYParams(*host) : BaseGenericXYParams();
    p.sx = scales.fScaleX;
    p.sy = scales.fScaleY;
    p.fx = scales.fInvScaleX;
    p.fy = scales.fInvScaleY;
    p.centerX = float(output->GetWidth()) * p.sx * ReadParamFloat(kCenterId);
    p.centerY = float(output->GetHeight()) * p.sy * ReadParamFloat(kCenterId + 1);
    p.mode = mode;
    p.size = ReadParamFloat(kSizeId);
    p.intensity = ReadParamFloat(kIntensityId);
    p.angle = -ReadParamFloat(kOrientationId) * (3.14159265f * (1.0f / 180.0f));
    p.progress = 1.0f - remaining * 0.01f;
    p.color = kivlight::ColourPixel(GetParamValue(kColorId));
    p.colorFromSource = GetParamValue(kColorFromSourceId) != 0;
    p.reverse = reverse;
    const int32_t shape = int32_t(GetParamValue(kShapeId));
    p.shape = shape == kRadial || shape == kRectangular ? shape : kDoors;
    p.highQuality = GetQuality() == 2;
    RenderLightWipe(host, p, *source, *fWipe.GetTarget());
    if (ShellStatus() != 0) return ShellStatus();
    fWipe.RenderShadow();
    if (p.mode == kAuto) fWipe.DrawEaseCurve(*output);
    return ShellStatus();
}

KIV_REGISTER_EFFECT(LightWipeFilter, kLightWipeFilterId);

}  // namespace LightWipeFilterNS
KIV_END_DEPTH
