/*
 * Combines a source world with a destination by an apply mode, or sharpens with thresholds that
 * chooser maps can modulate. The constructors fix the area shared by the worlds and, for
 * sharpening, prepare the maps. Apply lets PlanPixMapApplyRows pick the work, then copies a world,
 * runs the channel mixer or sends rows through PixMapApplyRows::Row. ApplySharpen sets the
 * threshold before its rows run. Rows normally go out as bands through RunBands and RenderRect;
 * dissolve modes and partial sharpening rectangles go row by row in a plain loop instead.
 */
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
    // Adding 127 rounds to the nearest level, and the ends stay exact: 0 gives 0 and 255 gives
    // kWhite.
    if constexpr (kIs16Bit) return (v8 * kWhite + 127) / 255;
    else return v8;
}

// Calls fn with the value of p first and that of u second, alpha included. The result is cast
// without a clamp, so fn must return a value in channel range.
template <class Fn>
inline void EachChannel(Pixel& p, const Pixel& u, Fn fn) {
    p.b = Channel(fn(int32_t(p.b), int32_t(u.b)));
    p.g = Channel(fn(int32_t(p.g), int32_t(u.g)));
    p.r = Channel(fn(int32_t(p.r), int32_t(u.r)));
    p.a = Channel(fn(int32_t(p.a), int32_t(u.a)));
}

// Map weight to the extra threshold: ((1024 - m)^3) >> 22 on the 8-bit scale.
inline int32_t MapThreshold(int32_t m) {
    // The cube reaches 2^30 at weight 0, so the scaled product needs 64 bits. On the 8-bit scale
    // weight 1024 adds nothing, 512 adds 32 and 0 adds 256.
    const int64_t n = 1024 - m;
    constexpr int64_t kScale = kIs16Bit ? kWhite : 256;
    return int32_t((n * n * n * kScale) >> 30);
}
}  // namespace

void LimitChangeRowByMap(const Pixel* unprocessed, Pixel* processed, int32_t count, int32_t tau,
                         const int32_t* mapRow) {
    for (int32_t i = 0; i < count; ++i) ThresholdPixel(processed[i], unprocessed[i], tau + MapThreshold(mapRow[i]));
}

void LimitChangeRowByTwoMaps(const Pixel* unprocessed, Pixel* processed, int32_t count, int32_t tau,
                             const int32_t* mapRow1, const int32_t* mapRow2) {
    for (int32_t i = 0; i < count; ++i) {
        // Weights use 1024 as one, so the shift brings the product back to that scale: 512 and 512
        // give 256.
        const int32_t m = (mapRow1[i] * mapRow2[i]) >> 10;
        ThresholdPixel(processed[i], unprocessed[i], tau + MapThreshold(m));
    }
}

void SharpenRowWithMaps(const Pixel* source, Pixel* destination, int32_t count, int32_t strength,
                        const int32_t* mapRow1, const int32_t* mapRow2) {
    for (int32_t i = 0; i < count; ++i) {
        const int32_t m = mapRow2 ? (mapRow1[i] * mapRow2[i]) >> 10 : mapRow1[i];
        // At full weight d is three times the strength. Strength 256 gives d = 768, so a source of
        // 100 over a destination of 90 becomes 4 x 100 - 3 x 90 = 130. At weight 0 the result is
        // the source value, not the old destination.
        const int32_t d = int32_t((int64_t(strength) * m * 3) >> 10);
        EachChannel(destination[i], source[i],
                    [d](int32_t dc, int32_t sc) { return ClampChannel(((256 + d) * sc - d * dc) >> 8); });
    }
}

// ---------------------------------------------------------------- PixMapApply

namespace {
// Only the dancing modes mix in the caller's seed; the others start from the same state on each
// run, so their pattern does not change with the seed.
uint32_t DissolveSeed(int32_t mode, int32_t seed) {
    return mode == kApplyDancingDissolve || mode == kApplyDancingSoftDissolve ? uint32_t(seed) + 12345u : 12345u;
}
}  // namespace

// Takes the smallest width and height, so a row or column inside the area exists in each of the
// worlds.
SharedWorldArea SharedAreaOf(const XGWorld& a, const XGWorld& b, const XGWorld* c) {
    SharedWorldArea area{std::min(a.GetWidth(), b.GetWidth()), std::min(a.GetHeight(), b.GetHeight())};
    if (c) {
        area.width = std::min(area.width, c->GetWidth());
        area.height = std::min(area.height, c->GetHeight());
    }
    return area;
}

// Two-world form: the destination is both an input of the mode and the output, and fFront stays
// unset.
PixMapApply::PixMapApply(const XGWorld& source, XGWorld& destination, int32_t mode, int32_t amount, int32_t opacity,
                         int32_t seed)
    : SimpleMPRenderer(SharedAreaOf(source, destination).width, SharedAreaOf(source, destination).height, nullptr,
                       false, nullptr, &destination),
      fSource(source),
      fDestination(destination),
      fMode(mode),
      fAmount(amount),
      fOpacity(opacity),
      fTwoWorld(true),
      fDissolveState(DissolveSeed(mode, seed)) {}

// Three-world form: the front world takes the place of the destination's old pixels, which are
// overwritten. It is held by pointer and must outlive this object.
PixMapApply::PixMapApply(const XGWorld& source, XGWorld& destination, const XGWorld& frontWorld, int32_t mode,
                         int32_t amount, int32_t opacity, int32_t seed)
    : SimpleMPRenderer(SharedAreaOf(source, destination, &frontWorld).width,
                       SharedAreaOf(source, destination, &frontWorld).height, nullptr, false, nullptr, &destination),
      fSource(source),
      fDestination(destination),
      fFront(&frontWorld),
      fMode(mode),
      fAmount(amount),
      fOpacity(opacity),
      fTwoWorld(false),
      fDissolveState(DissolveSeed(mode, seed)) {}

// Sharpening form, to be run with ApplySharpen. It keeps the threshold control in fAmount and the
// strength in fOpacity. The rectangle and the choosers are held by pointer, so they must stay
// alive until the rows are done. The maps are built here, before bands read them.
PixMapApply::PixMapApply(const XGWorld& source, XGWorld& destination, int32_t thresholdControl, int32_t strength,
                         int32_t mapUse, PixelChooser* choosers, int32_t chooserCount, const Rect* rect)
    : SimpleMPRenderer(SharedAreaOf(source, destination).width, SharedAreaOf(source, destination).height, nullptr,
                       false, nullptr, &destination),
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
        // A chooser that passes everything would not modulate anything, so it gets no map and does
        // not count as active.
        if (choosers[i].PassesAll()) continue;
        ++fActiveChoosers;
        lastActive = i;
        choosers[i].BuildMap(0, nullptr);
    }
    if (fActiveChoosers == 0) return;
    fChoosers = choosers;
    // Map use 0 modulates the strength, 1 the threshold and 2 both.
    fMapsModulateStrength = mapUse == 0 || mapUse == 2;
    fMapsModulateThreshold = mapUse == 1 || mapUse == 2;
    // A single active chooser may stand anywhere in the array, so its index is used. Otherwise the
    // slots take the first two entries.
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

// Gives null for an unused slot, the one constant row for a chooser without its own map, whatever
// the row, and otherwise the map's own row.
const int32_t* PixMapApply::MapRow(int32_t slot, int32_t row) const {
    if (fMapSlots[slot] < 0) return nullptr;
    if (!fConstantRows[slot].empty()) return fConstantRows[slot].data();
    return fChoosers[fMapSlots[slot]].GetOwnMap()->GetRow(row);
}

PixMapApply::~PixMapApply() = default;

// The argument comes back in RenderRect, where it selects the kind of row to render.
void PixMapApply::RunBands(int32_t arg) {
    SimpleRenderProcess process(nullptr, this, true, false, 1, false);
    process.Run(arg, kRenderRects);
}

// Bands pass no dissolve state, because that state advances from row to row and cannot be shared
// between them. For amount rows each row uses the scratch row of the same index, so bands do not
// write over each other's copy.
void PixMapApply::RenderRect(const BandRect& rect, int32_t arg, SimpleRenderLineSequence*) {
    for (int32_t row = rect.top; row < rect.bottom; ++row) {
        switch (arg) {
            case kAmountRows:
                RenderPlannedRow(row, fScratch.GetRow(row).row, nullptr);
                break;
            case kModeRows:
                RenderPlannedRow(row, nullptr, nullptr);
                break;
            default:
                RenderSharpenRow(row, 0, fWidth);
                break;
        }
    }
}

// Settles the work once for all rows. The order of the tests matters: opacity 0 is handled first,
// then amount 0 turns the mode into kApplyOver, and the later tests see that replaced mode.
PixMapApplyRows PlanPixMapApplyRows(int32_t mode, int32_t amount, int32_t opacity, bool alphaUnion) {
    PixMapApplyRows plan;
    plan.mode = mode;
    plan.amount = amount;
    plan.opacity = opacity;
    plan.alphaUnion = alphaUnion;
    // These modes still have an effect at opacity 0, so they must not be cut short to a copy of
    // the source.
    const bool keepsOpacityZero = (mode >= 35 && mode <= 42) || mode == 47 || mode == 48;
    if (opacity == 0 && !keepsOpacityZero) {
        plan.kind = PixMapApplyRows::kCopySource;
        return plan;
    }
    if (amount == 0) plan.mode = kApplyOver;
    // At full opacity "over" hides the source completely, so the front world, or the destination
    // as it stands, is already the result. An alpha union still has to be computed and rules the
    // shortcut out.
    if (plan.mode == kApplyOver && opacity == 256 && !alphaUnion) {
        plan.kind = PixMapApplyRows::kCopyFront;
        return plan;
    }
    if (plan.mode >= kApplyBoostExponential1 && plan.mode <= kApplyBoostEqualPowerBias1) {
        plan.kind = PixMapApplyRows::kBoostMix;
        return plan;
    }
    plan.dissolve = IsDissolveMode(plan.mode);
    // An amount below 256 needs a copy of the unmodified row to work from. Reverse subtract is
    // left out because it uses the amount as a threshold instead.
    const bool amountRows = plan.mode != kApplyOver && plan.mode != kApplyReverseSubtract && amount < 256;
    plan.kind = amountRows ? PixMapApplyRows::kAmountRows : PixMapApplyRows::kModeRows;
    return plan;
}

// Renders one row as planned. In the three-world form the front is copied into dst first, so the
// rest works the same for both forms. The scratch row is needed for kAmountRows alone and may be
// null otherwise; the copy kinds and the boost mix are handled by Apply and not here.
void PixMapApplyRows::Row(const Pixel* src, Pixel* dst, const Pixel* front, Pixel* scratch, int32_t width,
                          uint32_t* state) const {
    const size_t bytes = size_t(width) * sizeof(Pixel);
    if (front) std::memcpy(dst, front, bytes);
    if (kind == kAmountRows) {
        // The copy must be taken before the mode writes to dst, since it keeps the pixels the mode
        // started from.
        std::memcpy(scratch, dst, bytes);
        ApplyModeRowWithAmount(src, dst, scratch, width, mode, amount, state);
        if (opacity < 256) LerpRowColor(src, dst, width, opacity);
        return;
    }
    if (mode == kApplyReverseSubtract) {
        ApplyModeRowWithOpacity(src, dst, width, opacity, mode, state);
        const int32_t full = Level(255);
        if (amount == 256) {
            for (int32_t i = 0; i < width; ++i) LimitPixel(dst[i], src[i], full);
        } else {
            // A higher amount means a lower threshold: 200 gives 56 on the 8-bit scale. At 256 it
            // would be 0, which is why that case above only limits.
            const int32_t tau = Level(256 - amount);
            for (int32_t i = 0; i < width; ++i) ThresholdAndLimitPixel(dst[i], src[i], tau, full);
        }
        return;
    }
    ApplyModeRowWithOpacity(src, dst, width, opacity, mode, state);
    // Joins the two alphas as 1 - (1 - s)(1 - d), with the destination alpha as the mode left it.
    // In 8 bits 128 and 128 give 255 - 63 = 192. Amount rows and reverse subtract have returned
    // before this point.
    if (alphaUnion) {
        for (int32_t i = 0; i < width; ++i)
            dst[i].a = Channel(kWhite - blendmode::FloorDivWhite((kWhite - src[i].a) * (kWhite - dst[i].a)));
    }
}

// Reads fPlan, so Apply must have made the plan first.
void PixMapApply::RenderPlannedRow(int32_t row, Pixel* scratchRow, uint32_t* state) {
    fPlan.Row(fSource.GetRow(row).row, fDestination.GetRow(row).row, fFront ? fFront->GetRow(row).row : nullptr,
              scratchRow, fWidth, state);
}

// Sharpens the columns from firstColumn up to, but not including, endColumn, then limits the
// change against the source. The map pointers move by the same firstColumn, so weights stay
// aligned with their pixels. fThreshold must already be set.
void PixMapApply::RenderSharpenRow(int32_t row, int32_t firstColumn, int32_t endColumn) {
    const Pixel* src = fSource.GetRow(row).row + firstColumn;
    Pixel* dst = fDestination.GetRow(row).row + firstColumn;
    const int32_t n = endColumn - firstColumn;
    const int32_t* map1 = fActiveChoosers > 0 ? MapRow(0, row) + firstColumn : nullptr;
    const int32_t* map2 = fActiveChoosers > 1 ? MapRow(1, row) + firstColumn : nullptr;
    // Maps that modulate just the threshold leave the strength even across the row, so the plain
    // reverse subtract does the sharpening.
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

// Returns false when the scratch world of a dissolve mode cannot be allocated; an empty shared
// area counts as success.
bool PixMapApply::Apply(bool alphaUnion) {
    if (fWidth <= 0 || fHeight <= 0) return true;
    fPlan = PlanPixMapApplyRows(fMode, fAmount, fOpacity, alphaUnion);
    if (fPlan.kind == PixMapApplyRows::kCopySource) {
        fSource.CopyTo(fDestination);
        return true;
    }
    // The plan may have replaced the mode, and the boost mix below reads fMode.
    fMode = fPlan.mode;
    if (fPlan.kind == PixMapApplyRows::kCopyFront) {
        // In the two-world form the destination already holds the result, so nothing is written.
        if (fFront) fFront->CopyTo(fDestination);
        return true;
    }

    if (fPlan.kind == PixMapApplyRows::kBoostMix) {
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

    if (fPlan.kind == PixMapApplyRows::kAmountRows) {
        if (fPlan.dissolve) {
            PixWorld scratch;
            Rect bounds = fSource.GetBounds();
            if (!scratch.Allocate(bounds, false)) return false;
            // Rows run in order on one thread because each continues from the dissolve state the
            // previous one left; bands would make the pattern depend on timing.
            for (int32_t row = 0; row < fHeight; ++row)
                RenderPlannedRow(row, scratch.GetRow(row).row, &fDissolveState);
            return true;
        }
        Rect bounds = fSource.GetBounds();
        // A whole scratch world, not a single row, lets the bands work at the same time.
        fScratch.Allocate(bounds, true);
        RunBands(kAmountRows);
        return true;
    }
    if (!fPlan.dissolve) {
        RunBands(kModeRows);
        return true;
    }
    for (int32_t row = 0; row < fHeight; ++row) RenderPlannedRow(row, nullptr, &fDissolveState);
    return true;
}

// Sharpens the whole area or just the rectangle given to the constructor. A zero strength or
// threshold control copies the whole source instead, whatever the rectangle.
bool PixMapApply::ApplySharpen() {
    if (fOpacity == 0 || fAmount == 0) {
        fSource.CopyTo(fDestination);
        return true;
    }
    // A higher control lowers the threshold: 55 gives 200 and 255 gives 0 on the 8-bit scale. It
    // is set before any row runs, as the bands only read it.
    fThreshold = Level(255 - fAmount);
    if (fWidth <= 0 || fHeight <= 0) return true;
    const Rect whole = fDestination.GetBounds();
    if (fRect && !(*fRect == whole)) {
        // Only the part of the rectangle that lies inside the source.
        const int32_t top = std::max<int32_t>(fRect->top, 0);
        const int32_t bottom = std::min<int32_t>(fRect->bottom, fHeight);
        const int32_t left = std::max<int32_t>(fRect->left, 0);
        const int32_t right = std::min<int32_t>(fRect->right, fWidth);
        // Without this test a rectangle beside the image would give a negative pixel count. An
        // empty row range needs no test, since the loop then does not run. Destination pixels
        // outside the rectangle keep their values.
        if (left >= right) return true;
        for (int32_t row = top; row < bottom; ++row) RenderSharpenRow(row, left, right);
        return true;
    }
    RunBands(kSharpenRows);
    return true;
}

KIV_END_DEPTH
