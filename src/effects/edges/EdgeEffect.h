// What the effects of the "KIV Edges" category share: their parameter
// declarations (checkbox rows carry a count of 2 and an empty label, colour
// rows a count of 1), the table layout of the family and a small class frame.
//
// A table of the family starts with the input layer and the preset header
// (both flags 0x20, count 2), has the compare group only in the effects that
// offer the split-screen compare, then the effect's own rows, the tracker
// group and the chooser group (with "Apply PixelChooser" in Spot Blur):
//
//     static const EffectParamTable kTable =
//         kivedges::EdgeTableBuilder(CatalogueRowOf(kFilterId).effectName, false)
//             .Add(kOwnParams).Tracker().Chooser(false).Build();
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "BackEnd/Renderers/RendererBases.h"
#include "XPlatform/Classes/PixelDepth.h"
#include "XPlatform/Classes/XGWorld.h"
#include "effects/framework/EffectFrame.h"
#include "effects/framework/ParamDecls.h"
#include "effects/framework/ParamRowGroups.h"

KIV_BEGIN_DEPTH

class BaseGenericXYParams;
class ChannelProcessMap;
class Float32Map;
class Host;
class XGWorld;

namespace kivedges {

// Ids every effect of the family shares.
inline constexpr int32_t kRandomSeedId = 0x84001B;
inline constexpr int32_t kApplyChooserId = 0x840026;
inline constexpr int32_t kApplyModeId = 0x840029;
inline constexpr int32_t kEaseId = 0x84002A;
// Described (default on) by every effect of the family; no effect has a row
// for it, so it never has a control.
inline constexpr int32_t kHiddenCheckboxId = 0x84002E;
// Extra output flag: the output changes with time while no parameter does.
inline constexpr uint32_t kOutFlagTimeVarying = 0x4;

// Degrees to radians as the family converts them.
inline constexpr float kRadiansPerDegree = 0.017453294f;

// A slider of the family (kind 0).
kivparams::ParamDecl Slider(int32_t id, const char* name, kivparams::Range valid, kivparams::Range shown,
                            float defaultValue, int32_t decimals = 1);
// A checkbox row (count 2, empty label).
kivparams::ParamDecl Checkbox(int32_t id, const char* name, bool on);
// A colour row (count 1) with an opaque default given as red, green, blue.
kivparams::ParamDecl Colour(int32_t id, const char* name, int32_t red, int32_t green, int32_t blue);
// An angle row of the family: valid -35999..35999 degrees, slider -360..360.
kivparams::ParamDecl CycleAngle(int32_t id, const char* name, float degrees);
// A point row of the family: both components fractions of the frame, valid
// and shown over 0..1.
kivparams::ParamDecl FramePoint(int32_t id, const char* name, float x, float y);

class EdgeTableBuilder {
public:
    // compare: whether the effect offers the split-screen compare (its
    // group then follows the preset header).
    EdgeTableBuilder(const char* headerName, bool compare);
    template <size_t N>
    EdgeTableBuilder& Add(const kivparams::ParamDecl (&params)[N]) {
        fBuilder.Add(params);
        return *this;
    }
    EdgeTableBuilder& Add(const std::vector<kivparams::ParamDecl>& params) {
        fBuilder.Add(params.data(), params.size());
        return *this;
    }
    EdgeTableBuilder& Mix() {
        fBuilder.Mix();
        return *this;
    }
    EdgeTableBuilder& Tracker() {
        fBuilder.Tracker();
        return *this;
    }
    // The 32-row chooser group; withApply adds "Apply PixelChooser" (33 rows).
    EdgeTableBuilder& Chooser(bool withApply);
    // The beat-reactor group (67 rows, three targets).
    EdgeTableBuilder& Reactor(const char* targetItems, int32_t targetCount) {
        fBuilder.Reactor(targetItems, targetCount, false);
        return *this;
    }
    EffectParamTable Build();

private:
    kivrows::ParamTableBuilder fBuilder;
    bool fCompare;
};

// "Layer Border Options" of the alpha-map effects.
enum : int32_t { kBorderRepeat = 0, kBorderMirror = 1, kBorderTransparent = 2, kBorderOpaque = 3 };

// Blurs an alpha map (0..255) the way the family softens its maps: with
// "Transparent" (0) or "Opaque" (255) the map's outer rows and columns
// first take that value (Repeat and Mirror leave them); then a triangle
// blur that stands in for a Gaussian of rx, ry (scaled by the render's
// scales), in one pass or in two passes of 19/27 the radius.  False when
// the host asked to stop between the two passes.
// The pixels (or the alphas) of `from` into `to`, two worlds of one size, in
// row bands on the host's pool (on the calling thread without one).
void CopyPixelsOnPool(Host* host, const XGWorld& from, XGWorld& to);
void CopyAlphaOnPool(Host* host, const XGWorld& from, XGWorld& to);

bool BlurAlphaMap(Float32Map& map, const BaseGenericXYParams& scales, int32_t borderOption, float rx, float ry,
                  bool twoPasses, Host* host);
// BlurAlphaMap in two passes with the result in `into` (a map of map's
// size) in place of map, in one pool cycle (Float32Map::BlurTwiceInto, its
// finishRows and withoutPool): map only takes the border value.  False where
// that form does not apply or is not exact: into's values are then
// undefined, and BlurAlphaMap(map, ..., true, host) gives the result in map.
bool BlurAlphaMapTwiceInto(Float32Map& map, Float32Map& into, const BaseGenericXYParams& scales, int32_t borderOption,
                           float rx, float ry, Host* host, const std::function<void(int32_t, int32_t)>* finishRows,
                           bool withoutPool);

// Reads the world's channel (a float-map reading code) into a map of the
// world's size, then blurs it as BlurAlphaMap does in one pass; the map's
// values before are not read.  Where the border option leaves the map's
// outer rows and columns (Repeat, Mirror), each band of rows is read just
// before the blur's first pass takes it, instead of in a whole-frame pass of
// its own; the values are the same.
void ReadBlurredMap(Float32Map& map, Host* host, const XGWorld& world, int32_t channel,
                    const BaseGenericXYParams& scales, int32_t borderOption, float rx, float ry);
// ReadBlurredMap of which only the columns listed (ascending, each inside
// the world) are kept: the map becomes columns.size() wide, its column k
// holding what ReadBlurredMap leaves in column columns[k]; the blur's row
// sums run along whole rows, but only the kept columns are blurred down.
void ReadBlurredMapKeepingColumns(Float32Map& map, Host* host, const XGWorld& world, int32_t channel,
                                  const BaseGenericXYParams& scales, int32_t borderOption, float rx, float ry,
                                  const std::vector<int32_t>& columns);

// Whether the host asks to stop (null: never).
bool AskedToStop(Host* host);

// A stop asked by the host, seen by every job of one pass: asked at every
// `every`th row (by the row's index) a job takes; once one job has seen it,
// every job skips the rows it still takes.
class SharedStop {
public:
    SharedStop(Host* host, int32_t every) : fHost(host), fEvery(every) {}
    bool Stopped(int32_t y) {
        if (fStopped.load(std::memory_order_relaxed)) return true;
        if (y % fEvery == 0 && AskedToStop(fHost)) {
            fStopped.store(true, std::memory_order_relaxed);
            return true;
        }
        return false;
    }

private:
    Host* const fHost;
    const int32_t fEvery;
    std::atomic<bool> fStopped{false};
};

// Runs a pass whose rows do not depend on each other or on the band cut over
// `rows` rows of output: bandCount jobs (0: one for each thread that runs
// bands), each calling job(slices) once, which takes slices of rows from the
// counter the jobs share until none is left (RowSlices::Run), so that a
// thread that starts late or is held back leaves its rows to the others.
// job keeps its own scratch for all the rows it takes.  False when the
// process was aborted or the host asks to stop.
template <class JobFn>
bool RunRowSlices(Host* host, const BaseGenericXYParams& params, XGWorld& output, int32_t rows, int32_t bandCount,
                  JobFn&& job) {
    const int32_t jobs = bandCount > 0 ? bandCount : RenderThreadsForBands();
    const bool aborted = RunJobsOnRowSlices(host, &params, output, rows, jobs, job);
    return !aborted && !AskedToStop(host);
}

// Runs a pass (constructed from host and args) whose rows depend neither on
// each other nor on the band cut over the rows of output: the jobs of
// RunRowSlices call its RenderRect on one row at a time, the band index 0.
// False when the process was aborted or the host asks to stop.
template <class Pass, class... Args>
bool RunBandPass(Host* host, const BaseGenericXYParams& params, XGWorld& output, int32_t bandCount,
                 Args&&... args) {
    Pass pass(host, static_cast<Args&&>(args)...);
    const int32_t width = output.GetWidth();
    const bool upwards = output.IsBottomUp();
    SharedStop stop(host, 16);
    return RunRowSlices(host, params, output, output.GetHeight(), bandCount, [&](RowSlices& slices) {
        slices.Run(upwards, [&](int32_t y) {
            if (stop.Stopped(y)) return;
            pass.RenderRect(MakeRect(int16_t(y), 0, int16_t(y + 1), int16_t(width)), 0);
        });
    });
}

}  // namespace kivedges

// The class frame of the family: the compare group only where the effect
// offers it, the hidden checkbox's description, the mix with the original
// in premultiplied space, and the field-rendering choice the effect asks for.
class KIVEdgeFilter : public KIVEffectFilter {
public:
    struct Traits {
        bool compare = false;
        uint32_t outFlags = 0;
        // The host's "Field Rendering" choice: kind (3: the adapter's
        // defaults) and default mode.
        int32_t fieldRenderingKind = 3;
        int32_t fieldRenderingMode = 0;
        // The chooser's map is kept for the effect's own use (weights,
        // geometry) even where it would pass every pixel.
        bool keepChooserMap = false;
    };
    KIVEdgeFilter(const CatalogueRow& row, const Traits& traits);

    bool SupportsCompareMode() override { return fTraits.compare; }
    uint32_t GetOutFlags() override { return fTraits.outFlags; }
    int32_t GetFieldOptions() override { return fTraits.fieldRenderingKind; }
    int32_t GetDefaultFieldMode() override { return fTraits.fieldRenderingMode; }
    bool DescribeParams(ParamDescriptionTable& table) override;

protected:
    // The mix with the original without a chooser map blends in
    // premultiplied space.
    void BlendWithoutMap(const XGWorld& source, XGWorld& output, float amount) override;
    bool RunPixelChooser(PixWorld* source, PixWorld* output) override;
    // "Mix with Original": through the chooser's map when postMask holds
    // and there is one, else the premultiplied blend.
    void MixOriginal(const XGWorld& source, XGWorld& output, bool postMask);
    // Whether the parameter utilities are at hand for enabling and
    // disabling controls (after the chooser layer's own handling).
    bool CanUpdateControls();
    // The whole render of the effects whose chooser may act before the
    // effect, after it, or both: stop checks, the chooser; before (a map
    // and preAsked) the effect renders from a copy of the source whose alpha
    // carries the chooser's weights; then the mix (through the map when
    // postAsked); before, finally, the result is laid over the source.
    // render(input, output, map) draws the effect.
    int32_t RenderWithChooserBeforeAndAfter(
        PixWorld* source, PixWorld* output, bool preAsked, bool postAsked,
        const std::function<void(const XGWorld& input, XGWorld& output, ChannelProcessMap* map)>& render);
    // Enables (keeping its name) or disables the control of a parameter.
    void EnableParam(int32_t id, bool on);

private:
    Traits fTraits;
};

KIV_END_DEPTH
