#include "imaging/world/PixmapApply.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/chooser/PixelChooser.h"
#include "BackEnd/Maps/ProcessMap.h"
#include "XPlatform/Classes/ApplyModeOptions.h"
#include "XPlatform/Toolbox/LException.h"
#include "imaging/world/ChannelMixer.h"
#include "BackEnd/Blend/BlendModes.h"
#include "XPlatform/Classes/LimitChange.h"
#include "BackEnd/Blend/TransferModes.h"

KIV_BEGIN_DEPTH

namespace {
// A level given on the 8-bit scale, at this build's scale.
constexpr int32_t Level(int32_t v8) {
    if constexpr (kIs16Bit) return (v8 * kWhite + 127) / 255;
    else return v8;
}

template <class Fn>
inline void EachChannel(Pixel& p, const Pixel& u, Fn fn) {
    p.b = Channel(fn(int32_t(p.b), int32_t(u.b)));
    p.g = Channel(fn(int32_t(p.g), int32_t(u.g)));
    p.r = Channel(fn(int32_t(p.r), int32_t(u.r)));
    p.a = Channel(fn(int32_t(p.a), int32_t(u.a)));
}

// Map weight to the extra threshold: ((1024 - m)^3) >> 22 on the 8-bit scale.
inline int32_t MapThreshold(int32_t m) {
    const int64_t n = 1024 - m;
    constexpr int64_t kScale = kIs16Bit ? kWhite : 256;
    return int32_t((n * n * n * kScale) >> 30);
}

inline void CopyRow(const XGWorld& from, XGWorld& to, int32_t row, int32_t width) {
    std::memcpy(to.GetRow(row).row, from.GetRow(row).row, size_t(width) * sizeof(Pixel));
}
}  // namespace

void LimitChangeRowByMap(const Pixel* unprocessed, Pixel* processed, int32_t count, int32_t tau,
                         const int32_t* mapRow) {
    for (int32_t i = 0; i < count; ++i) ThresholdPixel(processed[i], unprocessed[i], tau + MapThreshold(mapRow[i]));
}

void LimitChangeRowByTwoMaps(const Pixel* unprocessed, Pixel* processed, int32_t count, int32_t tau,
                             const int32_t* mapRow1, const int32_t* mapRow2) {
    for (int32_t i = 0; i < count; ++i) {
        const int32_t m = (mapRow1[i] * mapRow2[i]) >> 10;
        ThresholdPixel(processed[i], unprocessed[i], tau + MapThreshold(m));
    }
}

void SharpenRowWithMaps(const Pixel* source, Pixel* destination, int32_t count, int32_t strength,
                        const int32_t* mapRow1, const int32_t* mapRow2) {
    for (int32_t i = 0; i < count; ++i) {
        const int32_t m = mapRow2 ? (mapRow1[i] * mapRow2[i]) >> 10 : mapRow1[i];
        const int32_t d = int32_t((int64_t(strength) * m * 3) >> 10);
        EachChannel(destination[i], source[i],
                    [d](int32_t dc, int32_t sc) { return ClampChannel(((256 + d) * sc - d * dc) >> 8); });
    }
}

// ---------------------------------------------------------------- PixMapApply

namespace {
uint32_t DissolveSeed(int32_t mode, int32_t seed) {
    return mode == kApplyDancingDissolve || mode == kApplyDancingSoftDissolve ? uint32_t(seed) + 12345u : 12345u;
}
}  // namespace

PixMapApply::PixMapApply(const XGWorld& source, XGWorld& destination, int32_t mode, int32_t amount, int32_t opacity,
                         int32_t seed)
    : SimpleMPRenderer(source.GetWidth(), source.GetHeight(), nullptr, false, nullptr, &destination),
      fSource(source),
      fDestination(destination),
      fMode(mode),
      fAmount(amount),
      fOpacity(opacity),
      fTwoWorld(true),
      fDissolveState(DissolveSeed(mode, seed)) {}

PixMapApply::PixMapApply(const XGWorld& source, XGWorld& destination, const XGWorld& frontWorld, int32_t mode,
                         int32_t amount, int32_t opacity, int32_t seed)
    : SimpleMPRenderer(source.GetWidth(), source.GetHeight(), nullptr, false, nullptr, &destination),
      fSource(source),
      fDestination(destination),
      fFront(&frontWorld),
      fMode(mode),
      fAmount(amount),
      fOpacity(opacity),
      fTwoWorld(false),
      fDissolveState(DissolveSeed(mode, seed)) {}

PixMapApply::PixMapApply(const XGWorld& source, XGWorld& destination, int32_t thresholdControl, int32_t strength,
                         int32_t mapUse, PixelChooser* choosers, int32_t chooserCount, const Rect* rect)
    : SimpleMPRenderer(source.GetWidth(), source.GetHeight(), nullptr, false, nullptr, &destination),
      fSource(source),
      fDestination(destination),
      fMode(kApplyReverseSubtract),
      fAmount(thresholdControl),
      fOpacity(strength),
      fRect(rect),
      fTwoWorld(true),
      fSharpen(true),
      fDissolveState(12345u) {
    if (!choosers || chooserCount <= 0) return;
    int32_t lastActive = -1;
    for (int32_t i = 0; i < chooserCount; ++i) {
        if (choosers[i].PassesAll()) continue;
        ++fActiveChoosers;
        lastActive = i;
        choosers[i].BuildMap(0, nullptr);
    }
    if (fActiveChoosers == 0) return;
    fChoosers = choosers;
    fMapsModulateStrength = mapUse == 0 || mapUse == 2;
    fMapsModulateThreshold = mapUse == 1 || mapUse == 2;
    if (fActiveChoosers == 1) {
        fMapSlots[0] = lastActive;
    } else {
        fMapSlots[0] = 0;
        fMapSlots[1] = std::min(1, chooserCount - 1);
    }
    for (int slot = 0; slot < 2; ++slot) {
        if (fMapSlots[slot] < 0) continue;
        const ChannelProcessMap* map = choosers[fMapSlots[slot]].GetOwnMap();
        if (map) {
            // A map smaller than the source cannot modulate it.
            if (map->GetWidth() < fWidth || map->GetHeight() < fHeight) ThrowLException(-50);
            continue;
        }
        // Kinds without a map of their own: one row of their weight.
        fConstantRows[slot].assign(size_t(fWidth) + 1, 0);
        choosers[fMapSlots[slot]].GetMapRow(0, fConstantRows[slot].data(), false);
    }
}

const int32_t* PixMapApply::MapRow(int32_t slot, int32_t row) const {
    if (fMapSlots[slot] < 0) return nullptr;
    if (!fConstantRows[slot].empty()) return fConstantRows[slot].data();
    return fChoosers[fMapSlots[slot]].GetOwnMap()->GetRow(row);
}

PixMapApply::~PixMapApply() = default;

void PixMapApply::RunBands(int32_t arg) {
    SimpleRenderProcess process(nullptr, this, true, false, 1, false);
    process.Run(arg, kRenderRects);
}

void PixMapApply::RenderRect(const BandRect& rect, int32_t arg, SimpleRenderLineSequence*) {
    for (int32_t row = rect.top; row < rect.bottom; ++row) {
        switch (arg) {
            case kAmountRows:
                RenderAmountRow(row, fScratch.GetRow(row).row, nullptr);
                break;
            case kModeRows:
                RenderRow(row, nullptr);
                break;
            default:
                RenderSharpenRow(row, 0, fWidth);
                break;
        }
    }
}

void PixMapApply::RenderAmountRow(int32_t row, Pixel* scratchRow, uint32_t* state) {
    const Pixel* src = fSource.GetRow(row).row;
    Pixel* dst = fDestination.GetRow(row).row;
    const size_t bytes = size_t(fWidth) * sizeof(Pixel);
    if (fFront) std::memcpy(dst, fFront->GetRow(row).row, bytes);
    std::memcpy(scratchRow, dst, bytes);
    ApplyModeRowWithAmount(src, dst, scratchRow, fWidth, fMode, fAmount, state);
    if (fOpacity < 256) LerpRowColor(src, dst, fWidth, fOpacity);
}

void PixMapApply::RenderRow(int32_t row, uint32_t* state) {
    const Pixel* src = fSource.GetRow(row).row;
    Pixel* dst = fDestination.GetRow(row).row;
    if (fFront) CopyRow(*fFront, fDestination, row, fWidth);
    if (fMode == kApplyReverseSubtract) {
        ApplyModeRowWithOpacity(src, dst, fWidth, fOpacity, fMode, state);
        const int32_t full = Level(255);
        if (fAmount == 256) {
            for (int32_t i = 0; i < fWidth; ++i) LimitPixel(dst[i], src[i], full);
        } else {
            const int32_t tau = Level(256 - fAmount);
            for (int32_t i = 0; i < fWidth; ++i) ThresholdAndLimitPixel(dst[i], src[i], tau, full);
        }
        return;
    }
    ApplyModeRowWithOpacity(src, dst, fWidth, fOpacity, fMode, state);
    if (fAlphaUnion) {
        for (int32_t i = 0; i < fWidth; ++i)
            dst[i].a = Channel(kWhite - blendmode::FloorDivWhite((kWhite - src[i].a) * (kWhite - dst[i].a)));
    }
}

void PixMapApply::RenderSharpenRow(int32_t row, int32_t firstColumn, int32_t endColumn) {
    const Pixel* src = fSource.GetRow(row).row + firstColumn;
    Pixel* dst = fDestination.GetRow(row).row + firstColumn;
    const int32_t n = endColumn - firstColumn;
    const int32_t* map1 = fActiveChoosers > 0 ? MapRow(0, row) + firstColumn : nullptr;
    const int32_t* map2 = fActiveChoosers > 1 ? MapRow(1, row) + firstColumn : nullptr;
    if (map1 && fMapsModulateStrength)
        SharpenRowWithMaps(src, dst, n, fOpacity, map1, map2);
    else
        ApplyModeRowWithOpacity(src, dst, n, fOpacity, kApplyReverseSubtract, nullptr);
    if (map1 && fMapsModulateThreshold) {
        if (map2)
            LimitChangeRowByTwoMaps(src, dst, n, fThreshold, map1, map2);
        else
            LimitChangeRowByMap(src, dst, n, fThreshold, map1);
    } else {
        LimitChangeRow(src, dst, n, fThreshold, Level(255));
    }
}

bool PixMapApply::Apply(bool alphaUnion) {
    fAlphaUnion = alphaUnion;
    if (fWidth <= 0 || fHeight <= 0) return true;
    const bool keepsOpacityZero = (fMode >= 35 && fMode <= 42) || fMode == 47 || fMode == 48;
    if (fOpacity == 0 && !keepsOpacityZero) {
        fSource.CopyTo(fDestination);
        return true;
    }
    if (fAmount == 0) fMode = kApplyOver;
    if (fMode == kApplyOver && fOpacity == 256 && !fAlphaUnion) {
        if (fFront) fFront->CopyTo(fDestination);
        return true;
    }

    if (fMode >= kApplyBoostExponential1 && fMode <= kApplyBoostEqualPowerBias1) {
        // The boost modes run through the channel mixer: the source is the
        // front of the mix, the destination (holding the front world in the
        // three-world form) its layer and its output.
        if (fFront) fFront->CopyTo(fDestination);
        ApplyModeLevels levels;
        InitApplyModeLevels(levels);
        levels.mode = fMode;
        levels.amountR = levels.amountG = levels.amountB = levels.amountA = fAmount;
        levels.opacity = fAmount;
        levels.overVariant = 1;
        RGBMix mixer(fSource, fSource, fDestination, fDestination, levels);
        mixer.Run(nullptr);
        return true;
    }

    const bool dissolve = IsDissolveMode(fMode);
    if (fMode != kApplyOver && fMode != kApplyReverseSubtract && fAmount < 256) {
        if (dissolve) {
            PixWorld scratch;
            Rect bounds = fSource.GetBounds();
            if (!scratch.Allocate(bounds, false)) return false;
            for (int32_t row = 0; row < fHeight; ++row)
                RenderAmountRow(row, scratch.GetRow(row).row, &fDissolveState);
            return true;
        }
        Rect bounds = fSource.GetBounds();
        fScratch.Allocate(bounds, true);
        RunBands(kAmountRows);
        return true;
    }
    if (!dissolve) {
        RunBands(kModeRows);
        return true;
    }
    for (int32_t row = 0; row < fHeight; ++row) RenderRow(row, &fDissolveState);
    return true;
}

bool PixMapApply::ApplySharpen() {
    if (fOpacity == 0 || fAmount == 0) {
        fSource.CopyTo(fDestination);
        return true;
    }
    fThreshold = Level(255 - fAmount);
    if (fWidth <= 0 || fHeight <= 0) return true;
    const Rect whole = fDestination.GetBounds();
    if (fRect && !(*fRect == whole)) {
        // Only the part of the rectangle that lies inside the source.
        const int32_t top = std::max<int32_t>(fRect->top, 0);
        const int32_t bottom = std::min<int32_t>(fRect->bottom, fHeight);
        const int32_t left = std::max<int32_t>(fRect->left, 0);
        const int32_t right = std::min<int32_t>(fRect->right, fWidth);
        if (left >= right) return true;
        for (int32_t row = top; row < bottom; ++row) RenderSharpenRow(row, left, right);
        return true;
    }
    RunBands(kSharpenRows);
    return true;
}

KIV_END_DEPTH
