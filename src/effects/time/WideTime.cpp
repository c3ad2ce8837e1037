#include "effects/time/WideTime.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "XPlatform/Classes/PixWorld.h"
#include "effects/stylize/StylizeSupport.h"
#include "helpers/ParticleGeometry.h"
#include "overlays/ContainerOverlay.h"
#include "shell/AEHost.h"
#include "shell/LayerCheckout.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace WideTimeFilterNS {

namespace {

const kivparams::ParamDecl kOwnParams[] = {
    kivparams::Slider(kForwardStepsId, "Forward Steps", {0, 127}, {0, 16}, 1.0f, 0),
    kivparams::Slider(kBackwardStepsId, "Backward Steps", {0, 126}, {0, 16}, 1.0f, 0),
    kivparams::Popup(kFrameRateId, "Frame Rate", "25|29.97|30|(-|Other", 2),
};

const int32_t kCompactView[] = {kForwardStepsId, kBackwardStepsId, kFrameRateId, -1};

kivstylize::StylizeTraits Traits() {
    kivstylize::StylizeTraits t;
    t.chooserOptions = 0;
    t.outFlags = 0x80002;
    t.clearsOutput = false;
    t.geometrics = false;
    t.premultipliedMix = true;
    return t;
}

// Channel values on the 0..255 scale the sums keep at either depth.
constexpr float kToByte = 255.0f / float(kWhite);
constexpr float kFromByte = float(kWhite) / 255.0f;

inline int32_t Level(float v) {
    const int32_t i = int32_t(v + 0.5f);
    return i < 0 ? 0 : i > 255 ? 255 : i;
}

inline Channel ToChannel(float byteValue) {
    if constexpr (kIs16Bit) return Channel(std::clamp(int32_t(byteValue * kFromByte + 0.5f), 0, int32_t(kWhite)));
    else return Channel(Level(byteValue));
}

}  // namespace

std::vector<float> TentWeights(int32_t count) {
    std::vector<double> tent(size_t(std::max(count, 0)));
    float total = 0.0f;
    for (int32_t i = 1; i <= count; ++i) {
        const double u = 2.0 * i / (count + 1);
        tent[size_t(i - 1)] = u <= 1.0 ? u : 2.0 - u;
        total += float(tent[size_t(i - 1)] * 0.00784313725490196 * 255.0);
    }
    const float scale = float(count) / total;
    std::vector<float> weights;
    for (double t : tent) weights.push_back(float(t) * scale * 0.007843138f);
    return weights;
}

TimeBlurRenderer::TimeBlurRenderer(Host* host, XGWorld* source, XGWorld* destination, TimeBlurParams& params)
    : BaseKIVRenderer(host, nullptr, source, destination, false), fParams(params) {}

void TimeBlurRenderer::Run() {
    if (fDestWidth <= 0 || fDestHeight <= 0) return;
    KIVRenderProcess process(fHost, this, false);
    process.Run();
}

void TimeBlurRenderer::RenderLine(int32_t line, int32_t arg) {
    (void)arg;
    float* sum = fParams.sums.data() + size_t(line) * size_t(fDestWidth) * 4;
    if (fParams.phase == 2) {
        Pixel* out = fDestination->GetRow(line).row;
        const float invCount = 1.0f / float(fParams.count);
        for (int32_t x = 0; x < fDestWidth; ++x, sum += 4) {
            const float a = sum[3];
            if (!(a > 0.0f)) {
                out[x] = Pixel{0, 0, 0, 0};
                continue;
            }
            const float k = 255.0f / a;
            out[x] = Pixel{ToChannel(k * sum[0]), ToChannel(k * sum[1]), ToChannel(k * sum[2]), ToChannel(a * invCount)};
        }
        return;
    }
    const Pixel* in = fSource->GetRow(line).row;
    const float weight = fParams.weight;
    const int32_t width = std::min(fDestWidth, fSourceWidth);
    for (int32_t x = 0; x < width; ++x, sum += 4) {
        const Pixel p = in[x];
        const float d = float(p.a) * kToByte * weight;
        if (fParams.phase == 0) {
            if (d > 0.0f) {
                sum[0] = float(p.b) * kToByte * d;
                sum[1] = float(p.g) * kToByte * d;
                sum[2] = float(p.r) * kToByte * d;
                sum[3] = d * 255.0f;
            } else {
                sum[0] = sum[1] = sum[2] = sum[3] = 0.0f;
            }
        } else if (p.a != 0) {
            sum[0] += float(p.b) * kToByte * d;
            sum[1] += float(p.g) * kToByte * d;
            sum[2] += float(p.r) * kToByte * d;
            sum[3] += d * 255.0f;
        }
    }
}

WideTimeFilter::WideTimeFilter() : KIVStylizeFilter(CatalogueRowOf(kWideTimeFilterId), Traits()) { DescribeClassOnce(); }

const EffectParamTable& WideTimeFilter::GetEffectTable() {
    static const EffectParamTable kTable =
        kivstylize::TableBuilder(CatalogueRowOf(kWideTimeFilterId).effectName, false)
            .Add(kOwnParams)
            .Mix()
            .Tracker()
            .Chooser(kivrows::ChooserRows::kPlain)
            .Describe(kMotionBlurModeId, ChoiceDescription(kSwitchedOff, kKindPopup))
            .Build();
    return kTable;
}

const int32_t* WideTimeFilter::GetCompactViewParamIds() { return kCompactView; }

void WideTimeFilter::AddHandles(EventExtra*, void* overlay) {
    if (!overlay) return;
    ContainerOverlay& c = *static_cast<ContainerOverlay*>(overlay);
    c.AddSliderHandle(kForwardStepsId, 0xFFE62020u, 15.0f, -1, kFrameCentre);
    c.AddSliderHandle(kBackwardStepsId, 0xFF2020E6u, -15.0f, -1, kFrameCentre);
}

int32_t WideTimeFilter::CheckOutFrame(std::unique_ptr<LayerCheckout>& holder, int32_t time, const XGWorld& like,
                                      XGWorld*& world) {
    world = nullptr;
    // A host that checks no layers out has only the frame it gave: every
    // time is that frame, as for a still.
    const HostServiceTable* services = GetHostServices();
    const InData* in = GetInData();
    const bool canCheckOut = (services && services->checkoutParam) || (in && in->utils && in->utils->checkoutParam);
    if (!canCheckOut || HostIndexOfChecked(0) == -1) {
        world = fCurrentFrame;
        return world ? 0 : 4;
    }
    const int32_t step = GetTimeStep(true);
    holder = std::make_unique<LayerCheckout>(this, 0, like.GetHeight(), like.GetWidth(), step != 0 ? time / step : time,
                                             false, false, kLayerTimePlain);
    if (ShellStatus() != 0) return ShellStatus();
    // Nothing checked out: the out-of-memory code.
    if (!holder->IsCheckedOut() || !holder->GetWorld().HasPixels()) return 4;
    if (holder->GetWorld().GetWidth() != like.GetWidth() || holder->GetWorld().GetHeight() != like.GetHeight())
        return 512;
    world = &holder->GetWorld();
    return 0;
}

int32_t WideTimeFilter::RenderEffect(PixWorld* source, PixWorld* output) {
    if (HostWantsStop()) return kShellErrCancelled;
    if (RunPixelChooser(source, output)) return ShellStatus();
    if (HostWantsStop()) return kShellErrCancelled;
    const InData* in = GetInData();
    if (!in) return kShellErrInternal;
    fCurrentFrame = source;
    int32_t backward = int32_t(GetFloat(kBackwardStepsId) + 0.5f);
    const int32_t forward = int32_t(GetFloat(kForwardStepsId) + 0.5f);
    const int32_t rate = GetPopup(kFrameRateId);
    const int32_t mode = GetKeyFrame() ? GetKeyFrame()->GetInt(kMotionBlurModeId) : kSwitchedOff;
    ShutterInput shutterIn;
    shutterIn.currentTime = in->currentTime;
    shutterIn.timeStep = in->timeStep;
    shutterIn.timeScale = in->timeScale;
    ShutterTiming timing;
    ComputeShutterTiming(timing, shutterIn, GetLocalTimeStep(true));

    int32_t count = forward + backward + 1;
    double step = double(timing.duration);
    if (rate >= 0 && rate <= 2) {
        double fps = rate == 0 ? 25.0 : rate == 1 ? 29.97 : 30.0;
        if (timing.duration > 0 && double(timing.timeScale) / double(timing.duration) > 1.9 * fps) {
            count *= 2;
            backward *= 2;
            fps *= 2.0;
        }
        step = double(timing.timeScale) / fps;
    }
    if (mode == kCompensate && !(timing.shutter > 0.0)) {
        if (OutData* out = GetOutData()) {
            const size_t n = std::min<size_t>(std::strlen(kCompensateMessage), sizeof(out->returnMessage) - 1);
            out->returnMessage[0] = uint8_t(n);
            std::memcpy(out->returnMessage + 1, kCompensateMessage, n);
            out->outFlags |= kOutFlagDisplayMessage;
        }
        kivstylize::CopyPixels(*source, *output);
        return 0;
    }
    // (The span of each check-out, step / shutter or step, is not passed on:
    // the host's check-out takes a frame at one instant.)

    if (count <= 1 || step < 1.0) {
        std::unique_ptr<LayerCheckout> checkout;
        XGWorld* world = nullptr;
        if (const int32_t status = CheckOutFrame(checkout, in->currentTime, *output, world)) return status;
        kivstylize::CopyPixels(*world, *output);
        return 0;
    }

    const std::vector<float> weights = TentWeights(count);
    TimeBlurParams params;
    params.count = count;
    try {
        params.sums.assign(size_t(output->GetWidth()) * size_t(output->GetHeight()) * 4, 0.0f);
    } catch (const std::bad_alloc&) {
        return 4;
    }
    AEHost* host = GetCurrentHost();
    for (int32_t j = 0; j < count; ++j) {
        params.weight = weights[size_t(j)];
        const int32_t time = std::max(0, int32_t(std::trunc(double(j - backward) * step + double(in->currentTime))));
        std::unique_ptr<LayerCheckout> checkout;
        XGWorld* world = nullptr;
        if (const int32_t status = CheckOutFrame(checkout, time, *output, world)) return status;
        params.phase = j == 0 ? 0 : 1;
        TimeBlurRenderer(host, world, output, params).Run();
        checkout.reset();
        if (host && host->ReportProgress(j, count, false)) return kShellErrCancelled;
    }
    params.phase = 2;
    TimeBlurRenderer(host, source, output, params).Run();
    if (!HostWantsStop()) MixWithOriginal(*source, *output);
    return ShellStatus();
}

KIV_REGISTER_EFFECT(WideTimeFilter, kWideTimeFilterId);

}  // namespace WideTimeFilterNS
KIV_END_DEPTH
