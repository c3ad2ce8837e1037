#include "shell/LayerCheckout.h"

#include <cmath>

#include "XPlatform/Classes/WorldResize.h"
#include "shell/AEHost.h"
#include "shell/FilterShell.h"
#include "shell/tables/HostKinds.h"

KIV_BEGIN_DEPTH

namespace {

uint32_t PixelWord(const Pixel32& p) {
    return uint32_t(p.b) | (uint32_t(p.g) << 8) | (uint32_t(p.r) << 16) | (uint32_t(p.a) << 24);
}

// Depth of this build's worlds as a layer-world flag.
constexpr bool kBuildIsDeep = kIs16Bit;

}  // namespace

LayerCheckout::LayerCheckout() = default;

LayerCheckout::LayerCheckout(FilterShell* shell, int32_t index, int32_t height, int32_t width) : fShell(shell) {
    if (!shell) return;
    if (const int32_t err = CheckoutAt(index, height, width, 0, true)) shell->SetError(err);
}

LayerCheckout::LayerCheckout(FilterShell* shell, int32_t index, int32_t height, int32_t width, int32_t t,
                             bool useCurrentTime, bool ownCopy, int32_t timeMode)
    : fOwnCopy(ownCopy), fShell(shell), fTimeMode(timeMode) {
    if (!shell) return;
    if (const int32_t err = CheckoutAt(index, height, width, t, useCurrentTime)) shell->SetError(err);
}

LayerCheckout::LayerCheckout(FilterShell* shell, const LayerWorld* world, bool ownCopy, const Pixel32* colour)
    : fOwnCopy(ownCopy), fShell(shell) {
    if (const int32_t err = Present(world, colour); err && shell) shell->SetError(err);
}

LayerCheckout::~LayerCheckout() { CheckIn(); }

void LayerCheckout::CheckIn() {
    if (fNeedsCheckIn && fShell) fShell->CheckinParam(&fParam);
    fNeedsCheckIn = false;
    fCheckedOut = false;
    fWorld.UseImage(nullptr);
    fImage.reset();
}

double LayerCheckout::WrapLayerTime(double v, double duration, int32_t mode) {
    if (duration <= 0.0 || mode == kLayerTimePlain) return v;
    const double n = std::floor(v / duration);
    if (mode == kLayerTimeLoop) return v - n * duration;
    const double inside = v - n * duration;
    return std::fmod(std::fabs(n), 2.0) == 0.0 ? inside : duration - inside;
}

bool LayerCheckout::IsStandardDefinitionSize(const LayerWorld& world) {
    static constexpr int32_t kSizes[7][2] = {{720, 486}, {720, 540}, {720, 576}, {768, 576},
                                             {648, 486}, {640, 480}, {720, 480}};
    for (const auto& s : kSizes)
        if (world.width == s[0] && world.height == s[1]) return true;
    return false;
}

int32_t LayerCheckout::CheckoutAt(int32_t index, int32_t height, int32_t width, int32_t t, bool useCurrentTime) {
    if (!fShell) return kLayerNoHostIndexErr;
    if (IsPremiereHost() && t < 0) t = 0;
    const int32_t hostIndex = fShell->HostIndexOfChecked(index);
    if (hostIndex == -1) return kLayerNoHostIndexErr;
    if (fNeedsCheckIn) {
        const int32_t err = fShell->CheckinParam(&fParam);
        fNeedsCheckIn = false;
        fCheckedOut = false;
        fWorld.UseImage(nullptr);
        fImage.reset();
        if (err) return err;
    }
    const InData* in = fShell->GetInData();
    const int32_t step = fShell->GetTimeStep(true);
    double time = double(step) * t;
    if (fTimeMode != kLayerTimePlain && in && in->timeScale != 0) {
        const double scale = double(in->timeScale);
        const double v = useCurrentTime ? double(in->currentTime) / scale : double(step) * t / scale;
        const double wrapped = WrapLayerTime(v, double(in->totalTime) / scale, fTimeMode);
        time = double(fShell->GetFrameRate()) * wrapped * double(fShell->GetLocalTimeStep(true));
        useCurrentTime = false;
    }
    fCheckoutTime = useCurrentTime && in ? in->currentTime : int32_t(std::ceil(time));
    fParam = ParamDef{};
    if (const int32_t err = fShell->CheckoutParam(hostIndex, &fParam, fCheckoutTime, true, step)) return err;
    fFrame = step != 0 ? fCheckoutTime / step : fCheckoutTime;
    const LayerWorld& layer = fParam.u.layer.world;
    if (!layer.data) return fShell->CheckinParam(&fParam);
    fNeedsCheckIn = true;

    const int32_t w = layer.width;
    const int32_t h = layer.height;
    // A size is asked for only with both sides; otherwise the layer's own.
    const bool sized = width != 0 && height != 0;
    const int32_t rw = sized ? width : w;
    const int32_t rh = sized ? height : h;
    fImage = std::make_unique<LayerWorldImage>(&layer);
    const bool deep = (layer.flags & kLayerWorldDeep) != 0;
    if (fOwnCopy || rw != w || rh != h || deep != kBuildIsDeep) {
        // An own copy of this build's depth, resampled to the requested size.
        XGWorld view(fImage.get());
        PixWorld full;
        full.AllocateSize(w, h, true);
        full.CopyFrom(view);
        fWorld.UseImage(nullptr);
        fWorld.AllocateSize(rw, rh, true);
        if (rw == w && rh == h) full.CopyTo(fWorld);
        else ResizePixMaps(fShell->GetFilterId(), fShell->GetCurrentHost(), full, fWorld, true, true);
        fOwnCopy = true;
    } else {
        fWorld.UseImage(fImage.get());
    }
    fCheckedOut = true;
    return 0;
}

int32_t LayerCheckout::Present(const LayerWorld* world, const Pixel32* colour) {
    if (!world || !world->data) return kLayerNoPixelsErr;
    fImage = std::make_unique<LayerWorldImage>(world);
    const bool deep = (world->flags & kLayerWorldDeep) != 0;
    if (fOwnCopy || deep != kBuildIsDeep) {
        fWorld.AllocateSize(world->width, world->height, true);
        if (colour) {
            fWorld.Fill(PixelWord(*colour));
        } else {
            XGWorld view(fImage.get());
            fWorld.CopyFrom(view);
        }
    } else {
        fWorld.UseImage(fImage.get());
        if (colour) fWorld.Fill(PixelWord(*colour));
    }
    fCheckedOut = true;
    return 0;
}

KIV_END_DEPTH
