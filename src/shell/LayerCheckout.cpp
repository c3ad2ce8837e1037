/*
 * Turns a host layer into a PixWorld in two ways: CheckoutAt fetches a layer parameter from the
 * host, and Present takes a world the caller already holds. Both either point fWorld at the host's
 * pixels through fImage, or fill an own world by copying, converting the depth and resampling.
 * fNeedsCheckIn marks a parameter the host still has to get back, which happens before the next
 * checkout or in the destructor. The constructors return no error themselves but pass it to the
 * shell's SetError.
 */
#include "shell/LayerCheckout.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "BackEnd/MultiProcessing/SimpleMPRenderer.h"
#include "imaging/world/WorldResize.h"
#include "shell/AEHost.h"
#include "shell/FilterShell.h"
#include "XPlatform/Toolbox/HostKinds.h"

KIV_BEGIN_DEPTH

namespace {

// Packs blue into the lowest byte and alpha into the highest: b 1, g 2, r 3, a 4 give 0x04030201.
uint32_t PixelWord(const Pixel32& p) {
    return uint32_t(p.b) | (uint32_t(p.g) << 8) | (uint32_t(p.r) << 16) | (uint32_t(p.a) << 24);
}

// Depth of this build's worlds as a layer-world flag.
constexpr bool kBuildIsDeep = kIs16Bit;

// Whether a host world's pixels need converting into this build's depth.
bool NeedsConversion(const LayerWorld& world) {
    // A float world is converted whatever its deep flag says; any other only when that flag
    // differs from this build's depth.
    return IsFloatLayerWorld(world) || ((world.flags & kLayerWorldDeep) != 0) != kBuildIsDeep;
}

std::atomic<int32_t> gNestingCount{0};

// Raises the process-wide nesting counter for the length of a checkout that
// runs inside a nested render.
struct NestingScope {
    // The nested state is remembered here, so the destructor lowers the counter exactly when the
    // constructor raised it, on early returns too.
    explicit NestingScope(bool nested) : on(nested) {
        if (on) gNestingCount.fetch_add(1);
    }
    ~NestingScope() {
        if (on) gNestingCount.fetch_sub(1);
    }
    bool on;
};

Channel FloatToChannel(float f) {
    if (!(f > 0.0f)) return 0;  // also NaN
    if (f >= 1.0f) return Channel(kWhite);
    // Adding 0.5 before the cut rounds to the nearest step: with a white of 255, 0.5 becomes 128.
    return Channel(int32_t(f * float(kWhite) + 0.5f));
}

// A copy of the layer in this build's depth, of the layer's size; false when
// no pixels could be had.
bool CopyLayer(const LayerWorld& layer, XIImageAE& view, PixWorld& to) {
    // A target that already has the layer's size is reused; otherwise it is allocated anew.
    if ((!to.HasPixels() || to.GetWidth() != layer.width || to.GetHeight() != layer.height) &&
        !to.AllocateSize(layer.width, layer.height, false))
        return false;
    if (IsFloatLayerWorld(layer)) {
        LayerCheckout::ConvertFromFloat(layer, to);
    } else {
        XGWorld from(&view);
        to.CopyFrom(from);
    }
    return true;
}

}  // namespace

LayerCheckout::LayerCheckout() = default;

LayerCheckout::LayerCheckout(FilterShell* shell, int32_t index, int32_t height, int32_t width) : fShell(shell) {
    if (!shell) return;
    // Has to be set before CheckoutAt, which reads it through CorrectedWidth. A requested height
    // switches the frame aspect off.
    fUseFrameAspect = height == 0 && shell->WantsLayerAspectCorrection(index, height, width);
    if (const int32_t err = CheckoutAt(index, height, width, 0, true)) shell->SetError(err);
}

LayerCheckout::LayerCheckout(FilterShell* shell, int32_t index, int32_t height, int32_t width, int32_t t,
                             bool useCurrentTime, bool ownCopy, int32_t timeMode, bool useLayerAspect, int32_t field)
    : fOwnCopy(ownCopy), fShell(shell), fTimeMode(timeMode), fUseLayerAspect(useLayerAspect) {
    if (!shell) return;
    fUseFrameAspect = height == 0 && shell->WantsLayerAspectCorrection(index, height, width);
    if (const int32_t err = CheckoutAt(index, height, width, t, useCurrentTime, field)) shell->SetError(err);
}

LayerCheckout::LayerCheckout(FilterShell* shell, LayerWorld* world, bool ownCopy, const Pixel32* colour,
                             int32_t parity, bool writeBack)
    : fOwnCopy(ownCopy), fShell(shell), fWriteBack(writeBack) {
    // A host that hands over whole frames while the shell renders a field
    // gets an own copy, unless the effect may write the world itself.
    if (world && RendersFieldsOnFrameHost() && !(world->flags & kLayerWorldWritable)) fOwnCopy = true;
    // Present picks its branch by fOwnCopy, so the choice above has to be made first.
    if (const int32_t err = Present(world, colour, parity); err && shell) shell->SetError(err);
}

LayerCheckout::~LayerCheckout() {
    // The write-back comes before CheckIn, which detaches fWorld and drops the image. fLayerWorld
    // is set by Present alone, so a layer from CheckoutAt is not written to.
    if (fWriteBack && fLayerWorld && fOwnWorldAllocated && fOwnCopy && IsFloatLayerWorld(*fLayerWorld))
        HandBack(fWorld, *fLayerWorld);
    CheckIn();
}

void LayerCheckout::CheckIn() {
    if (fNeedsCheckIn && fShell) fShell->CheckinParam(&fParam);
    fNeedsCheckIn = false;
    fCheckedOut = false;
    // fWorld lets go of the image before the image is destroyed; the other order would leave it
    // pointing at freed memory.
    fWorld.UseImage(nullptr);
    fImage.reset();
}

int32_t LayerCheckout::GetNestingCount() { return gNestingCount.load(); }

double LayerCheckout::WrapLayerTime(double v, double duration, int32_t mode) {
    if (duration <= 0.0 || mode == kLayerTimePlain) return v;
    // floor, unlike a cut toward zero, keeps negative times in range. With a duration of 4, v = 5
    // gives n = 1: looped 1, ping-pong 4 - 1 = 3. For v = -1, n is -1: looped 3, ping-pong 1.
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

bool LayerCheckout::RendersFieldsOnFrameHost() const {
    if (!fShell || !IsPremiereOrCode23Host()) return false;
    const InData* in = fShell->GetInData();
    return in && in->field != 0;
}

int32_t LayerCheckout::CorrectedWidth(const LayerWorld& layer) {
    const AERatio& a = layer.pixelAspect;
    // An aspect the host answers with 0 is no aspect: the width stays.
    if (a.den == 0 || a.num <= 0) return layer.width;
    double ratio = 0.0;
    if (fUseLayerAspect) {
        ratio = double(a.num) / double(a.den);
    } else if (fUseFrameAspect) {
        const InData* in = fShell ? fShell->GetInData() : nullptr;
        if (!in || in->pixelAspectRatio.den == 0 || in->pixelAspectRatio.num <= 0) return layer.width;
        ratio = (double(a.num) / double(a.den)) /
                (double(in->pixelAspectRatio.num) / double(in->pixelAspectRatio.den));
        // Equal aspects clear the flag as well, so CheckoutAt sees no aspect correction and
        // UsesFrameAspect answers false.
        if (ratio == 1.0) {
            fUseFrameAspect = false;
            return layer.width;
        }
    } else {
        return layer.width;
    }
    // Cut, not rounded: 720 pixels at a layer aspect of 10/11 give 654.5 and so 654. The result is
    // capped at 32767, and one below 1 falls back to the layer's width.
    const double w = std::trunc(ratio * double(layer.width));
    return w >= 1.0 ? int32_t(std::min(w, 32767.0)) : layer.width;
}

void LayerCheckout::RebuildField(const LayerWorld& layer, bool lower) {
    // The size tested is the layer's, not fWorld's, so a copy resampled to another size still gets
    // its field rebuilt.
    if (!RendersFieldsOnFrameHost() || !IsStandardDefinitionSize(layer) || !fWorld.HasPixels()) return;
    // The lines of the other field are interpolated from their neighbours.
    fWorld.InterpolateFieldLines(!lower);
}

int32_t LayerCheckout::CheckoutAt(int32_t index, int32_t height, int32_t width, int32_t t, bool useCurrentTime,
                                  int32_t field) {
    if (!fShell) return kLayerNoHostIndexErr;
    if (IsPremiereHost() && t < 0) t = 0;
    const int32_t hostIndex = fShell->HostIndexOfChecked(index);
    if (hostIndex == -1) return kLayerNoHostIndexErr;
    // A layer still out from an earlier call goes back first. The flag is cleared before the error
    // is returned, so the destructor doesn't check the same parameter in twice.
    if (fNeedsCheckIn) {
        const int32_t err = fShell->CheckinParam(&fParam);
        fNeedsCheckIn = false;
        fCheckedOut = false;
        fWorld.UseImage(nullptr);
        fImage.reset();
        if (err) return err;
    }
    const NestingScope nesting(FilterShell::IsNestedRender());
    const InData* in = fShell->GetInData();
    const int32_t step = fShell->GetTimeStep(true);
    double time = double(step) * t;
    if (fTimeMode != kLayerTimePlain && in && in->timeScale != 0) {
        const double scale = double(in->timeScale);
        // Wrapping works in seconds, then goes back to host units as rate times seconds times
        // step. With a scale of 25600, current time 153600 is 6 s and total time 102400 is 4 s;
        // looped that is 2 s, and at 25 frames with a step of 1024 it gives 51200.
        const double v = useCurrentTime ? double(in->currentTime) / scale : double(step) * t / scale;
        const double wrapped = WrapLayerTime(v, double(in->totalTime) / scale, fTimeMode);
        time = double(fShell->GetFrameRate()) * wrapped * double(fShell->GetLocalTimeStep(true));
        // The wrapped time already includes the current time, so the line below must take the
        // computed value.
        useCurrentTime = false;
    }
    fCheckoutTime = useCurrentTime && in ? in->currentTime : int32_t(std::ceil(time));
    fParam = ParamDef{};
    // On an error fNeedsCheckIn is still false, so nothing is checked in later.
    if (const int32_t err = fShell->CheckoutParam(hostIndex, &fParam, fCheckoutTime, true, step)) return err;
    fFrame = step != 0 ? fCheckoutTime / step : fCheckoutTime;
    const LayerWorld& layer = fParam.u.layer.world;
    // A layer without pixels goes straight back. If that succeeds the answer is 0 although
    // fCheckedOut was not set here, so a caller has to ask IsCheckedOut before using the world.
    if (!layer.data) return fShell->CheckinParam(&fParam);
    fNeedsCheckIn = true;

    // Called before the aspect flags are read below, because it may clear fUseFrameAspect.
    const int32_t w = CorrectedWidth(layer);
    const int32_t h = layer.height;
    const int32_t rw = width != 0 ? width : w;
    const int32_t rh = height != 0 ? height : h;
    const bool aspect = fUseLayerAspect || fUseFrameAspect;
    // Without an aspect correction, a resize needs both sizes. For a 720x480 layer, a request of
    // 360x240 is resampled, while width 360 with height 0 keeps the 720x480 view; only when an own
    // copy was asked for does it become 360x480.
    const bool resized = (rw != layer.width || rh != layer.height) && (aspect || (width != 0 && height != 0));
    fImage = std::make_unique<XIImageAE>(&layer);
    if (fOwnCopy || resized || NeedsConversion(layer)) {
        // An own copy of this build's depth, resampled to the size asked for
        // (the layer's own when only a conversion is needed).
        const int32_t ow = fOwnCopy || resized ? rw : layer.width;
        const int32_t oh = fOwnCopy || resized ? rh : layer.height;
        PixWorld full;
        // A failure from here on leaves fNeedsCheckIn set, so the layer still goes back with the
        // next checkout or the destructor.
        if (!CopyLayer(layer, *fImage, full)) return kLayerNoHostIndexErr;
        fWorld.UseImage(nullptr);
        if (!fWorld.AllocateSize(ow, oh, false)) return kLayerNoHostIndexErr;
        if (ow == layer.width && oh == layer.height) full.CopyTo(fWorld);
        else ResizePixMaps(fShell->GetFilterId(), fShell->GetCurrentHost(), full, fWorld, true, true);
        // Stays set, so a later CheckoutAt on this object makes an own copy too.
        fOwnCopy = true;
        fOwnWorldAllocated = true;
        // The layer's frame holds both fields: the one that is not sampled
        // is rebuilt from its neighbours.
        const bool renderedLower = field != 0 ? field == 2 : fShell->IsOddField();
        // Frames an even distance apart count as the same parity. When the lower field is
        // rendered, layer frame 7 against current frame 5 passes false to RebuildField, and frame
        // 6 passes true.
        const bool sameParity = ((fFrame - fShell->GetCurrentFrameIndex()) & 1) == 0;
        RebuildField(layer, renderedLower != sameParity);
    } else {
        fWorld.UseImage(fImage.get());
    }
    fCheckedOut = true;
    return 0;
}

int32_t LayerCheckout::Present(LayerWorld* world, const Pixel32* colour, int32_t parity) {
    if (!world || !world->data) return kLayerNoPixelsErr;
    // Only the pointer is kept, so with write-back on, the caller's world has to outlive this
    // object.
    fLayerWorld = world;
    fImage = std::make_unique<XIImageAE>(world);
    // True when the shell's odd-field state and parity agree: an odd field with parity 1, or an
    // even one with parity 0.
    const bool lower = (fShell && fShell->IsOddField()) == (parity != 0);
    if (fOwnCopy) {
        const int32_t w = CorrectedWidth(*world);
        fWorld.UseImage(nullptr);
        if (!fWorld.AllocateSize(w, world->height, false)) return kLayerNoHostIndexErr;
        fOwnWorldAllocated = true;
        if (colour) {
            fWorld.Fill(PixelWord(*colour));
        } else if (w == world->width) {
            // fWorld already has the layer's size here, so CopyLayer fills it without allocating
            // again.
            if (!CopyLayer(*world, *fImage, fWorld)) return kLayerNoHostIndexErr;
        } else {
            // The layer is first brought to this build's depth at its own size, then resampled to
            // the corrected width.
            PixWorld full;
            if (!CopyLayer(*world, *fImage, full)) return kLayerNoHostIndexErr;
            ResizePixMaps(fShell ? fShell->GetFilterId() : 0, fShell ? fShell->GetCurrentHost() : nullptr, full,
                          fWorld, true, true);
        }
        RebuildField(*world, lower);
    } else if (NeedsConversion(*world)) {
        // A world of another depth: an own world of this build's depth,
        // converted unless it only stands in for a write-back.
        fWorld.UseImage(nullptr);
        if (!fWorld.AllocateSize(world->width, world->height, false)) return kLayerNoHostIndexErr;
        fOwnWorldAllocated = true;
        if (colour) {
            fWorld.Fill(PixelWord(*colour));
        } else if (!fWriteBack) {
            if (IsFloatLayerWorld(*world)) {
                ConvertFromFloat(*world, fWorld);
            } else {
                XGWorld from(fImage.get());
                fWorld.CopyFrom(from);
            }
        }
    } else {
        // No copy is made, so a rebuilt field is written into the presented world itself. This is
        // why the constructor forces an own copy for a world not flagged writable when fields are
        // rendered.
        fWorld.UseImage(fImage.get());
        if (colour) fWorld.Fill(PixelWord(*colour));
        else RebuildField(*world, lower);
    }
    fCheckedOut = true;
    return 0;
}

void LayerCheckout::ConvertFromFloat(const LayerWorld& layer, XGWorld& to) {
    if (!IsFloatLayerWorld(layer) || !layer.data || !to.HasPixels()) return;
    const int32_t w = std::min(layer.width, to.GetWidth());
    const int32_t h = std::min(layer.height, to.GetHeight());
    // Each band writes only its own rows, so the jobs need no lock.
    ForEachRowBand(nullptr, h, [&](int32_t top, int32_t bottom) {
        for (int32_t y = top; y < bottom; ++y) {
            // rowBytes counts bytes, so the offset is added before the cast to float. The
            // ptrdiff_t keeps the product from overflowing 32 bits in 64-bit builds.
            const float* src = reinterpret_cast<const float*>(static_cast<const uint8_t*>(layer.data) +
                                                              ptrdiff_t(y) * layer.rowBytes);
            Pixel* dst = to.GetRow(y).row;
            for (int32_t x = 0; x < w; ++x, src += 4) {
                dst[x].b = FloatToChannel(src[0]);
                dst[x].g = FloatToChannel(src[1]);
                dst[x].r = FloatToChannel(src[2]);
                dst[x].a = FloatToChannel(src[3]);
            }
        }
    });
}

void LayerCheckout::HandBack(const XGWorld& own, LayerWorld& layer) {
    if (!IsFloatLayerWorld(layer) || !layer.data || !own.HasPixels()) return;
    const int32_t w = std::min(layer.width, own.GetWidth());
    const int32_t h = std::min(layer.height, own.GetHeight());
    // Maps this build's white back to 1.0. Values that ConvertFromFloat clamped don't return: 1.5
    // came in as white and goes back as 1.0.
    constexpr float kScale = 1.0f / float(kWhite);
    ForEachRowBand(nullptr, h, [&](int32_t top, int32_t bottom) {
        for (int32_t y = top; y < bottom; ++y) {
            float* dst =
                reinterpret_cast<float*>(static_cast<uint8_t*>(layer.data) + ptrdiff_t(y) * layer.rowBytes);
            const Pixel* src = own.GetRow(y).row;
            for (int32_t x = 0; x < w; ++x, dst += 4) {
                dst[0] = float(src[x].b) * kScale;
                dst[1] = float(src[x].g) * kScale;
                dst[2] = float(src[x].r) * kScale;
                dst[3] = float(src[x].a) * kScale;
            }
        }
    });
}

KIV_END_DEPTH
