// The frame of the "KIV Distort" effects.
//
// A distortion effect maps every output pixel to a source position of the
// input layer and samples it there.  Its file holds its parameters, its
// renderer (a DistortRenderer with one pixel routine) and the few answers in
// which it differs from its neighbours (tracker targets, centre point, out
// flags).  The frame gives it:
//
//   - the table shape of the family: rows 0 and 1, the effect's own rows, the
//     motion-tracker group, the pixel-chooser group (with the "Distance to
//     Effect Center" shape for the effects with a centre) and, for the
//     effects driven by the audio reactor, the reactor group; no compare
//     group, no "Mix with Original" row;
//   - the descriptions every effect of the family adds: "Blur Matte" with
//     default 5 and the shell's hidden checkbox 0x84002E, on;
//   - the tracker's "Apply" items and the points they drive;
//   - the render flow: stop check -> pixel chooser -> stop check -> the
//     effect's renderer.  The mix with the unprocessed input ("Undistort")
//     and with the chooser's map is the renderer's, per pixel: it moves the
//     source position toward the pixel's own position, so the frame's own
//     mix step does nothing here.
//
// DistortRenderer holds the geometry every renderer of the family works in:
// buffer pixels (column, row of the output) and full-frame square-pixel
// units, with xScale = downsample x / pixel aspect, yScale = field scale x
// downsample y and their reciprocals invX, invY.
#pragma once
#include <cmath>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "BackEnd/Maps/ProcessMap.h"
#include "BackEnd/Renderers/KIVRenderer.h"
#include "XPlatform/Classes/PixelDepth.h"
#include "XPlatform/Classes/XGWorld.h"
#include "effects/framework/EffectFrame.h"
#include "effects/framework/ParamDecls.h"
#include "effects/framework/ParamRowGroups.h"
#include "helpers/SupportsAudioReactor.h"

KIV_BEGIN_DEPTH

class ContainerOverlay;

namespace kivdistort {

inline constexpr int32_t kUndistortParamId = 0x7A0008;
inline constexpr int32_t kHiddenShellCheckboxId = 0x84002E;
inline constexpr uint32_t kChooserOptionsPlain = 0x40;
inline constexpr uint32_t kChooserOptionsCentre = 0x540;
// Description kind of a slider whose control the shell flags differently.
inline constexpr uint8_t kKindSliderVariant = 39;
// Out flags: the output changes with time; the effect uses audio.
inline constexpr uint32_t kOutFlagTimeVarying = 0x4;
inline constexpr uint32_t kOutFlagAudio = 0x100004;

// The colours of the family's on-screen handles (ARGB).
inline constexpr uint32_t kHandleRed = 0xFFE62020u;
inline constexpr uint32_t kHandleBlue = 0xFF2020E6u;
inline constexpr uint32_t kHandleGreen = 0xFF20C020u;
inline constexpr uint32_t kHandleYellow = 0xFFE6E620u;
// The frame centre as a handle's anchor (no point parameter).
inline constexpr int32_t kNoAnchor = -1;

// A size handle that follows a lock: one slider's oval (its knob at angle
// degrees) while the lock is on, else one oval whose horizontal and vertical
// handles drag xId and yId.  Both around the point anchorId (or the frame
// centre).
void AddLockedSizeHandle(ContainerOverlay& overlay, bool locked, int32_t lockedId, int32_t xId, int32_t yId,
                         uint32_t colour, float angle, int32_t anchorId);

// Declarations with the family's ranges.
// A point: both axes 0..1 (valid and shown).
kivparams::ParamDecl Point(int32_t id, const char* name, float x, float y);
// An angle in degrees: valid -35999..35999, shown -360..360.
kivparams::ParamDecl Angle(int32_t id, const char* name, float degrees, int32_t decimals = 1);
// A slider whose control the shell flags as the variant kind (39).
kivparams::ParamDecl SliderVariant(int32_t id, const char* name, kivparams::Range valid, kivparams::Range shown,
                                   float defaultValue, int32_t decimals);
// "Undistort", percent: valid -limit..limit, shown -300..300, default 0.
kivparams::ParamDecl Undistort(float limit = 1000.0f);

// Assembles a table of the family.
class DistortTableBuilder {
public:
    explicit DistortTableBuilder(const char* headerName);
    template <size_t N>
    DistortTableBuilder& Add(const kivparams::ParamDecl (&params)[N]) {
        fBuilder.Add(params);
        return *this;
    }
    DistortTableBuilder& Tracker() {
        fBuilder.Tracker();
        return *this;
    }
    // The plain chooser group; with the effect's centre, its "Shape" offers
    // "Distance to Effect Center".
    DistortTableBuilder& Chooser(bool withCentre);
    // The audio reactor group; items: "Unused" and the effect's targets.
    DistortTableBuilder& Reactor(const char* items);
    // Descriptions of ids the effect has no row for (the renderer reads
    // their defaults).
    DistortTableBuilder& Describe(uint32_t id, const ParamDescription& description);
    EffectParamTable Build();

private:
    kivrows::ParamTableBuilder fBuilder;
    std::vector<kivrows::DescribedParam> fExtra;
};

// The tracker's "Apply" items after "None" and "PixelChooser", and the point
// each of them drives (0: nothing).
struct TrackerTargets {
    const char* items = "None|PixelChooser";  // item 1 drives the chooser's "Point 1"
    int32_t count = 2;
    // By item: the point it drives; 0 drives nothing, except item 1, which
    // then drives the chooser's "Point 1".
    int32_t points[8] = {0, 0, 0, 0, 0, 0, 0, 0};
};

// The parameters the items of the reactor's "Apply Parameter" popups drive:
// entry i for item i, entry 0 standing for "Unused" (a point names its x or
// its y id).
struct ReactorTargets {
    const int32_t* ids = nullptr;
    int32_t count = 0;  // 0: the effect has no reactor
    bool beforeChooser = false;  // written before the pixel-chooser pre-pass
};

// What an effect of the family answers beyond its table.
struct DistortTraits {
    uint32_t chooserOptions = kChooserOptionsPlain;
    uint32_t outFlags = 0;
    TrackerTargets tracker;
    ReactorTargets reactor;
    int32_t centrePointId = 0;   // the chooser's "Distance to Effect Center" point
    bool clearsOutput = false;   // the shell clears the output before the render
    bool hasChooser = true;      // the table carries the pixel-chooser group
    // The host's "Field Rendering" parameter: its default item and whether
    // it offers all three choices (3) or the two without the speed-optimised
    // field mode (2).
    int32_t fieldModeDefault = 0;
    int32_t fieldModeChoices = 3;
    // The ids of the host's reduced view, ended by -1; null: the effect's
    // own rows.
    const int32_t* reducedViewIds = nullptr;
    bool geometricsFirst = true;  // the "Apply Order" default: pre-apply
    bool hostDropShadow = true;   // the host's drop-shadow pass applies
};

}  // namespace kivdistort

class KIVDistortFilter : public KIVEffectFilter {
public:
    KIVDistortFilter(const CatalogueRow& row, const kivdistort::DistortTraits& traits);
    ~KIVDistortFilter() override;

    bool SupportsCompareMode() override { return false; }
    bool SupervisesChooserRows() override { return fTraits.hasChooser; }
    bool ClearsOutput() override { return fTraits.clearsOutput; }
    // The audio effects' uses-audio bit is cleared on Premiere hosts.
    uint32_t GetOutFlags() override;
    SupportsAudioReactor* GetAudioReactor() override { return fTraits.reactor.count > 0 ? &fReactor : nullptr; }
    const int32_t* GetReactorTargets(int32_t& count) override {
        count = fTraits.reactor.count;
        return fTraits.reactor.ids;
    }
    bool RunsReactorBeforeChooser() override { return fTraits.reactor.beforeChooser; }
    int32_t GetDefaultFieldMode() override { return fTraits.fieldModeDefault; }
    int32_t GetFieldOptions() override { return fTraits.fieldModeChoices; }
    void AppliesGeometricsFirst(int32_t a, bool& first) override {
        (void)a;
        if (!fTraits.geometricsFirst) first = false;
    }
    bool UsesHostDropShadow() override { return fTraits.hostDropShadow; }
    // The host's reduced view: the effect's own rows (between the preset
    // header and the tracker group) in table order, unless the traits name
    // the list; ended by -1.
    const int32_t* GetCompactViewParamIds() override;
    int32_t GetTrackerParamId(int32_t track) override;
    int32_t GetPopupText(std::string& text) override;
    int32_t GetCenterParamIndex() override;
    bool DescribeParams(ParamDescriptionTable& table) override;

    const kivdistort::DistortTraits& GetTraits() const { return fTraits; }

protected:
    // The renderers mix with the unprocessed input themselves.
    void MixWithOriginal(const XGWorld& source, XGWorld& output) override;
    // The chooser's map of this frame, or null.
    ChannelProcessMap* ChooserMap() const { return GetChooserMixMap(); }

private:
    kivdistort::DistortTraits fTraits;
    SupportsAudioReactor fReactor;
    std::once_flag fOwnIdsOnce;
    std::vector<int32_t> fOwnIds;
};

// Where the mix with the unprocessed input leaves one pixel.
struct DistortMix {
    bool unchosen = false;  // the chooser leaves the pixel alone: sample at (c, r)
    float m = 0.0f;         // 0 keeps the distorted position, 1 the pixel's own
};

// A row step (DistortRenderer::SetRowFinisher) that also takes rows whose
// clear columns the renderer left unwritten: the row holds the renderer's
// pixels in [first, last); every column outside is clear (alpha 0) and was
// not written.  FinishRowSpan must leave the row as FinishRow would leave it
// had those columns been written clear.
class ClearSpanRowFinisher : public OutputRowFinisher {
public:
    virtual void FinishRowSpan(Pixel* row, int32_t y, int32_t width, int32_t first, int32_t last) = 0;
};

class DistortRenderer : public BaseKIVDistortionRenderer {
public:
    DistortRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* destination, ChannelProcessMap* map);
    ~DistortRenderer() override;

    // The columns [first, last) of a row that a renderer wrote.
    struct RowSpan {
        int32_t first = 0;
        int32_t last = 0;
    };

    // The shared run: a copy of the source when "Undistort" is 100 % (within
    // 0.002) or the renderer is an identity, else every row through the
    // band renderer.
    void Render();
    // Every row through the band renderer, without the copy shortcut.
    void RenderAll();

    bool IsNoOp() const { return fNoOp; }
    // Copies the rows and columns both worlds have.
    void CopySource();

    // A step each output row of RenderAll takes in its band job as soon as
    // the row is written (not on the copy or no-op paths); RowsFinished:
    // whether the last render took it.
    void SetRowFinisher(OutputRowFinisher* finisher) { fRowFinisher = finisher; }
    bool RowsFinished() const { return fRowsFinished; }

protected:
    // The rows of RenderAll with a finisher: RenderLine, then the finisher
    // (through RenderLineLeavingClear and FinishRowSpan where the finisher
    // takes clear spans).
    void RenderLineWithArg(int32_t line, int32_t arg) override;

    // RenderLine for a finisher that takes clear spans: a renderer may leave
    // clear columns outside the span it answers unwritten.  The plain form
    // writes the whole row.
    virtual RowSpan RenderLineLeavingClear(int32_t line) {
        RenderLine(line, 0);
        return {0, fDestWidth};
    }

    // Whether each output row depends on nothing but its index (no band
    // preparation, band state or band seeds): RenderAll then shares the rows
    // out in slices that the pool's jobs take until none is left, so that a
    // thread held back leaves its rows to the others.
    virtual bool RowsAreIndependent() const { return false; }

    float Value(uint32_t id) const { return Param(id); }
    int32_t IntValue(uint32_t id) const;

    // The map row of output row r (null without a map).
    const int32_t* MapRow(int32_t r) const {
        return fProcessMap && r < fProcessMap->GetHeight() ? fProcessMap->GetRow(r) : nullptr;
    }
    // The mix at column c of a map row: without a map m = u; map value 0
    // leaves the pixel unchosen; other values m = u + (1 - u) x ramp(v).
    DistortMix MixAt(const int32_t* mapRow, int32_t c) const {
        DistortMix mix;
        mix.m = fUndistort;
        if (!mapRow || c >= fProcessMap->GetWidth()) return mix;
        int32_t v = mapRow[c];
        if (v <= 0) {
            mix.unchosen = true;
            mix.m = 1.0f;
            return mix;
        }
        if (v > kMapWeightFull) v = kMapWeightFull;
        mix.m = fUndistort + (1.0f - fUndistort) * fRamp[v];
        return mix;
    }
    // Moves the source position toward (c, r) by the mix (extrapolating for
    // m outside 0..1).
    static void MixPosition(const DistortMix& mix, float c, float r, float& xs, float& ys) {
        if (mix.unchosen || mix.m == 1.0f) {
            xs = c;
            ys = r;
        } else if (mix.m != 0.0f) {
            xs += (c - xs) * mix.m;
            ys += (r - ys) * mix.m;
        }
    }

    // Pulls sampling radii toward one pixel (0.5) by the mix: an unchosen
    // pixel or a mix of 1 or more samples one pixel, a mix between 0 and 1
    // moves each radius that far toward 0.5.
    static void MixRadii(const DistortMix& mix, float& rx, float& ry) {
        if (mix.unchosen || mix.m >= 1.0f) {
            rx = ry = 0.5f;
        } else if (mix.m > 0.0f) {
            rx = (rx - 0.5f) * (1.0f - mix.m) + 0.5f;
            ry = (ry - 0.5f) * (1.0f - mix.m) + 0.5f;
        }
    }

    const Pixel* InRow(int32_t r) const { return fSource->GetRow(r).row; }
    Pixel* OutRow(int32_t r) const { return fDestination->GetRow(r).row; }

    // Geometry of the family (see the file comment).
    float fW, fH, fWs, fHs;
    float fPar, fDsx, fDsy, fFs;
    float fXScale, fYScale, fInvX, fInvY;
    bool fNoOp = false;
    const float* fRamp = nullptr;  // the map's weight ramp (1 at 0 .. 0 at 1024)

private:
    OutputRowFinisher* fRowFinisher = nullptr;
    ClearSpanRowFinisher* fSpanFinisher = nullptr;  // fRowFinisher where it takes clear spans
    bool fRowsFinished = false;
};

// The columns [first, last) of 0..width - 1 where within(measure(c))
// holds, for an offset(c) that never falls as c grows (a distance from a
// centre column, every step rounding the same way), a measure (a radius
// from that centre) that never rises while the offset is negative and never
// falls after, and a test that holds up to some measure and never beyond it:
// the columns form one run, found by bisection with the measure itself, so
// they are the test's at every column to the bit.
// Over the columns from .. to - 1 only (from < to).
template <class Offset, class Measure, class Within>
DistortRenderer::RowSpan ColumnsWithin(int32_t from, int32_t to, const Offset& offset, const Measure& measure,
                                       const Within& within) {
    const int32_t width = to;
    int32_t lo = from, hi = width;
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (offset(mid) >= 0.0f) hi = mid;
        else lo = mid + 1;
    }
    // The column of the least measure.
    const int32_t z = lo;
    const int32_t m = z == width ? width - 1 : z == from ? from : measure(z) <= measure(z - 1) ? z : z - 1;
    if (!within(measure(m))) return {from, from};
    lo = from;
    hi = m;
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (within(measure(mid))) hi = mid;
        else lo = mid + 1;
    }
    const int32_t first = lo;
    lo = m + 1;
    hi = width;
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (within(measure(mid))) lo = mid + 1;
        else hi = mid;
    }
    return {first, lo};
}
template <class Offset, class Measure, class Within>
DistortRenderer::RowSpan ColumnsWithin(int32_t width, const Offset& offset, const Measure& measure,
                                       const Within& within) {
    return ColumnsWithin(0, width, offset, measure, within);
}

// Reflects a coordinate into [0, b] as a triangle wave of period 2b.
float MirrorWrap(float a, float b);
// s(x) = 0 for x <= 0 or not a number, 1 for x >= 1, else (3 - 2x) x^2.
float SmoothStep(float x);

KIV_END_DEPTH
