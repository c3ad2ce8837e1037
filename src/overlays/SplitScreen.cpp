/*
 * Builds the before/after picture of an effect and keeps the compare controls in step with the
 * chosen mode. Compose picks the mode and hands the three worlds to SideBySide or Wipe, which work
 * row by row over the area all of them cover. In the layer mode a checked-out layer stands in for
 * the source; the filter owns that checkout, so the layer's pixels are still there while Wipe
 * reads them.
 */
#include "overlays/SplitScreen.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "shell/LayerCheckout.h"
#include "XPlatform/Classes/XGWorld.h"
#include "params/CompareDefaults.h"
#include "shell/FilterShell.h"

KIV_BEGIN_DEPTH

namespace {

// The part all three worlds cover.
struct Extent {
    int32_t width;
    int32_t height;
};
Extent CommonExtent(const XGWorld& a, const XGWorld& b, const XGWorld& c) {
    // One world without pixels empties the whole extent, so the callers return before they ask for
    // any row.
    if (!a.HasPixels() || !b.HasPixels() || !c.HasPixels()) return {0, 0};
    return {std::min({a.GetWidth(), b.GetWidth(), c.GetWidth()}),
            std::min({a.GetHeight(), b.GetHeight(), c.GetHeight()})};
}

Pixel OpaqueBlack() {
    Pixel p{};
    p.a = Channel(kWhite);
    return p;
}

}  // namespace

SplitScreenFilter::SplitScreenFilter(FilterShell* shell, int32_t flags) : fShell(shell), fFlags(flags) {}

SplitScreenFilter::~SplitScreenFilter() = default;

void SplitScreenFilter::UpdateCompareUI() {
    if (!fShell) return;
    const int32_t mode = fShell->GetPopup(int32_t(kCompareModeId));
    fShell->SetParamEnabled(int32_t(kCompareTypeId), kCompareTypeName,
                            mode == kCompareSideBySide || mode == kCompareWipe, true);
    fShell->SetParamEnabled(int32_t(kCompareHostLayerId), kCompareHostLayerName, mode == kCompareWithLayer, true);
    // One control serves both views and is relabelled to fit: "Slide" side by side, "Wipe" in the
    // other modes.
    fShell->SetParamEnabled(int32_t(kCompareWipeSlideId), mode == kCompareSideBySide ? "Slide" : "Wipe",
                            mode != kCompareOff, true);
    fShell->SetParamEnabled(int32_t(kCompareRightOffsetId), kCompareRightOffsetName, mode == kCompareSideBySide,
                            true);
}

void SplitScreenFilter::Compose(const XGWorld& source, const XGWorld& effectResult, XGWorld& output) {
    if (!fShell) return;
    const int32_t mode = int32_t(fShell->GetParamValue(int32_t(kCompareModeId)));
    switch (mode) {
    case kCompareSideBySide: SideBySide(source, effectResult, output); break;
    case kCompareWipe: Wipe(source, effectResult, output); break;
    case kCompareWithLayer: {
        int32_t index = fShell->GetParamIndex(int32_t(kCompareHostLayerId));
        // An index of -1 means the effect has no such control.
        if (index == -1) index = kCompareDefaultLayerIndex;
        // A layer that cannot be checked out is no error of the render: the
        // compare falls back to the source.
        const int16_t status = fShell->GetStatus();
        // The shell's status is saved before this line because a failed checkout may change it;
        // the saved value is put back below.
        fCheckout = std::make_unique<LayerCheckout>(fShell, index, source.GetHeight(), source.GetWidth());
        const bool ok = fCheckout->IsCheckedOut() && fCheckout->GetWorld().HasPixels();
        if (!ok) fShell->fStatus = status;
        Wipe(ok ? static_cast<const XGWorld&>(fCheckout->GetWorld()) : source, effectResult, output);
        break;
    }
    default: break;
    }
}

void SplitScreenFilter::SideBySide(const XGWorld& source, const XGWorld& effectResult, XGWorld& output) {
    const Extent e = CommonExtent(source, effectResult, output);
    if (e.width <= 0 || e.height <= 0) return;
    const int32_t w = e.width;
    const float slide = fShell ? fShell->GetFloat(int32_t(kCompareWipeSlideId)) : 50.0f;
    const float offset = fShell ? fShell->GetFloat(int32_t(kCompareRightOffsetId)) : 0.0f;
    const int32_t half = w / 2;
    // Slide 100 shows the left part of the source and 0 the right part. With w = 200, slide 50
    // gives floor(50.5) = 50, so the left half shows columns 50 to 149.
    double s = std::floor((100.0 - double(slide)) * double(w) * 0.005 + 0.5);
    // A slide beyond 0..100 (or not a number) never moves the copy outside
    // the source row.
    if (!(s >= 0.0)) s = 0.0;
    // The cap at half keeps start + half within the row for the copy below.
    const int32_t start = int32_t(std::min(double(half), s));
    const float shift = std::isfinite(offset) ? std::clamp(offset, -100.0f, 100.0f) : 0.0f;
    const int32_t o = int32_t(shift * float(half) * 0.01f);
    // Output column j shows effect column j + f. With w = 200, start 50 and offset 20, o is 20 and
    // f is -70, so column 100 shows effect column 30; at offset 0 both halves start at the same
    // column.
    const int32_t f = start - o - half;
    const Pixel black = OpaqueBlack();
    for (int32_t y = 0; y < e.height; ++y) {
        const Pixel* from = source.GetRow(y).row;
        const Pixel* fx = effectResult.GetRow(y).row;
        Pixel* to = output.GetRow(y).row;
        std::memmove(to, from + start, size_t(half) * sizeof(Pixel));
        // For an odd width the right side gets the extra column, since half rounds down.
        for (int32_t j = half; j < w; ++j) {
            const int32_t k = j + f;
            to[j] = (k >= 0 && k < w) ? fx[k] : black;
        }
    }
}

void SplitScreenFilter::Wipe(const XGWorld& before, const XGWorld& effectResult, XGWorld& output) {
    const Extent e = CommonExtent(before, effectResult, output);
    if (e.width <= 0 || e.height <= 0) return;
    const int32_t w = e.width;
    const float slide = fShell ? fShell->GetFloat(int32_t(kCompareWipeSlideId)) : 50.0f;
    // Rounded to the nearest column and held in 0..w, so both copies stay inside the row: w = 200
    // and slide 25 give 50 columns of `before`.
    const int32_t n = int32_t(std::clamp(std::floor(double(slide) * double(w) * 0.01 + 0.5), 0.0, double(w)));
    for (int32_t y = 0; y < e.height; ++y) {
        const Pixel* a = before.GetRow(y).row;
        const Pixel* b = effectResult.GetRow(y).row;
        Pixel* to = output.GetRow(y).row;
        // When the output row is one of the inputs, its part is already in place and needs no
        // copy.
        if (to != a) std::memmove(to, a, size_t(n) * sizeof(Pixel));
        if (to != b) std::memmove(to + n, b + n, size_t(w - n) * sizeof(Pixel));
    }
}

KIV_END_DEPTH
