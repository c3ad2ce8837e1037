/*
 * Supplies what the distortion effects share: parameter declarations, the table builder, the
 * filter's answers to the shell and the renderer base. The filter answers from the traits its
 * constructor receives, so an effect changes behaviour mostly by data. On the render side, Render
 * stores the undistort amount, then either copies the source or has RenderAll run the rows. A row
 * finisher has to be set before that run, as RenderAll picks the path of the rows by it.
 */
#include "effects/distort/DistortFrame.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "BackEnd/HostServices/Host.h"
#include "XPlatform/Toolbox/HostKinds.h"
#include "overlays/ContainerOverlay.h"

KIV_BEGIN_DEPTH

namespace kivdistort {

void AddLockedSizeHandle(ContainerOverlay& overlay, bool locked, int32_t lockedId, int32_t xId, int32_t yId,
                         uint32_t colour, float angle, int32_t anchorId) {
    if (locked) overlay.AddSliderHandle(lockedId, colour, angle, anchorId, kFrameCentre);
    else overlay.AddXYSliderHandle(-1, xId, yId, colour, -1000.0f, 0.0f, anchorId);
}

// Replaces the descriptions of both axes, because a point occupies two parameters: x in
// description, y in second.
kivparams::ParamDecl Point(int32_t id, const char* name, float x, float y) {
    kivparams::ParamDecl decl = kivparams::Point(id, name, x, y);
    decl.description = InitPointDescription(0.0f, 1.0f, 0.0f, 1.0f, x, kKindPointX, -1, 0, 1);
    decl.second = InitPointDescription(0.0f, 1.0f, 0.0f, 1.0f, y, kKindPointY, -1, 0, 1);
    return decl;
}

kivparams::ParamDecl Angle(int32_t id, const char* name, float degrees, int32_t decimals) {
    kivparams::ParamDecl decl = kivparams::Angle(id, name, degrees);
    // The row's count field carries the number of decimals for an angle.
    decl.row.count = decimals;
    decl.description = InitPointDescription(-35999.0f, 35999.0f, -360.0f, 360.0f, degrees, kKindAngle, -1, 0, 0);
    return decl;
}

kivparams::ParamDecl SliderVariant(int32_t id, const char* name, kivparams::Range valid, kivparams::Range shown,
                                   float defaultValue, int32_t decimals) {
    kivparams::ParamDecl decl = kivparams::Slider(id, name, valid, shown, defaultValue, decimals);
    decl.description = SliderDescription(valid.min, valid.max, shown.min, shown.max, defaultValue, kKindSliderVariant);
    return decl;
}

// The limit widens only the valid range; the shown range stays at 300 either way.
kivparams::ParamDecl Undistort(float limit) {
    return kivparams::Slider(kUndistortParamId, "Undistort", {-limit, limit}, {-300.0f, 300.0f}, 0.0f, 1);
}

DistortTableBuilder::DistortTableBuilder(const char* headerName) : fBuilder(headerName) {}

DistortTableBuilder& DistortTableBuilder::Chooser(bool withCentre) {
    fBuilder.Chooser(withCentre ? kivrows::ChooserRows::kPlainWithCentre : kivrows::ChooserRows::kPlain);
    return *this;
}

// The count is taken from the item string itself, so the two cannot disagree.
DistortTableBuilder& DistortTableBuilder::Reactor(const char* items) {
    fBuilder.Reactor(items, kivparams::CountItems(items), false);
    return *this;
}

DistortTableBuilder& DistortTableBuilder::Describe(uint32_t id, const ParamDescription& description) {
    fExtra.push_back({id, description});
    return *this;
}

// Relies on the builder placing the compare group directly after the two header rows. Rows added
// before the erase at any other position would shift what gets removed.
EffectParamTable DistortTableBuilder::Build() {
    EffectParamTable table = fBuilder.Build();
    // The family's tables carry no compare group: the effect's own rows
    // follow the preset header.
    table.rows.erase(table.rows.begin() + 2, table.rows.begin() + 2 + kivrows::kCompareRowCount);
    table.descriptions.insert(table.descriptions.end(), fExtra.begin(), fExtra.end());
    return table;
}

}  // namespace kivdistort

// ---------------------------------------------------------------- the effect class

KIVDistortFilter::KIVDistortFilter(const CatalogueRow& row, const kivdistort::DistortTraits& traits)
    : KIVEffectFilter(row, traits.chooserOptions), fTraits(traits) {}

KIVDistortFilter::~KIVDistortFilter() = default;

// Only effects with reactor targets have their flags filtered by host; the others report the
// traits' flags unchanged.
uint32_t KIVDistortFilter::GetOutFlags() {
    return fTraits.reactor.count > 0 ? SupportsAudioReactor::FilterOutFlags(fTraits.outFlags, IsPremiereHost())
                                     : fTraits.outFlags;
}

const int32_t* KIVDistortFilter::GetCompactViewParamIds() {
    if (fTraits.reducedViewIds) return fTraits.reducedViewIds;
    // Built once, even with several threads asking, and not changed afterwards, so the returned
    // pointer stays valid as long as the filter. The scan starts after the two header rows and
    // stops at the first tracker row, or at the table's end if there is none.
    std::call_once(fOwnIdsOnce, [this] {
        const std::vector<ParamTableRow>& rows = GetParamTable();
        for (size_t i = 2; i < rows.size() && rows[i].id != kivrows::kTrackerRows[0].id; ++i)
            fOwnIds.push_back(rows[i].id);
        fOwnIds.push_back(-1);
    });
    return fOwnIds.data();
}

// Answers 0 when nothing is driven: a track out of range, "None", or an item beyond the list or
// the eight point slots. Item 1 falls back to the chooser's "Point 1" only if the traits name no
// point for it; Bend It names Start there.
int32_t KIVDistortFilter::GetTrackerParamId(int32_t track) {
    if (track < 0 || track >= GetTrackerPointCount()) return 0;
    const int32_t item = GetPopup(kTrkApplyId + track);
    if (item < 1 || item >= fTraits.tracker.count || item >= 8) return 0;
    if (fTraits.tracker.points[item] != 0) return fTraits.tracker.points[item];
    return item == 1 ? kPCPoint1Id : 0;
}

int32_t KIVDistortFilter::GetPopupText(std::string& text) {
    text = fTraits.tracker.items;
    return fTraits.tracker.count;
}

int32_t KIVDistortFilter::GetCenterParamIndex() {
    return fTraits.centrePointId != 0 ? GetParamIndex(fTraits.centrePointId) : -1;
}

// Each description is added only where the table has none yet, so one given by the effect itself
// is kept.
bool KIVDistortFilter::DescribeParams(ParamDescriptionTable& table) {
    if (fTraits.hasChooser && !table.HasDescription(kPCBlurId))
        table.GetDescription(kPCBlurId) = SliderDescription(0.0f, 1000.0f, 0.0f, 50.0f, 5.0f);
    if (!table.HasDescription(kivdistort::kHiddenShellCheckboxId))
        table.GetDescription(kivdistort::kHiddenShellCheckboxId) = InitPopupDescription(1, kKindCheckbox, 0);
    return false;
}

void KIVDistortFilter::MixWithOriginal(const XGWorld& source, XGWorld& output) {
    (void)source;
    (void)output;
}

// ---------------------------------------------------------------- the renderer base

DistortRenderer::DistortRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* destination,
                                 ChannelProcessMap* map)
    : BaseKIVDistortionRenderer(host, keyFrame, source, destination, map) {
    fW = float(fDestWidth);
    fH = float(fDestHeight);
    fWs = float(fSourceWidth);
    fHs = float(fSourceHeight);
    // A missing pixel aspect counts as square instead of dividing by zero.
    fPar = fInvPixelAspect != 0.0f ? 1.0f / fInvPixelAspect : 1.0f;
    fDsx = fDownsampleX;
    fDsy = fDownsampleY;
    fFs = fFieldScale;
    fXScale = fScaleX;
    fYScale = fScaleY;
    fInvX = fInvScaleX;
    fInvY = fInvScaleY;
    if (map) fRamp = map->GetWeightRamp();
    // MixAt reads the ramp for any map row it gets, so a map without a ramp must be dropped here;
    // MapRow then answers null and the mix is the undistort amount alone.
    if (!fRamp) fProcessMap = nullptr;
}

DistortRenderer::~DistortRenderer() = default;

int32_t DistortRenderer::IntValue(uint32_t id) const { return fKeyFrame ? fKeyFrame->GetInt(id) : 0; }

void DistortRenderer::Render() {
    // Set before the rows start, because MixAt reads it for each pixel. A value of 99.9 % gives
    // 0.999 and takes the copy; 99.5 % is still rendered.
    fUndistort = Param(kUndistortId) * 0.01f;
    if (std::fabs(double(fUndistort) - 1.0) >= 0.002 && !fNoOp) {
        RenderAll();
        return;
    }
    CopySource();
}

// Copies row by row, since each row's address comes from its world. The early return also keeps a
// negative column count from becoming a huge byte size. Output beyond the shared area is not
// touched.
void DistortRenderer::CopySource() {
    const int32_t rows = std::min(fSourceHeight, fDestHeight);
    const int32_t columns = std::min(fSourceWidth, fDestWidth);
    if (rows <= 0 || columns <= 0) return;
    for (int32_t r = 0; r < rows; ++r) std::memcpy(OutRow(r), InRow(r), size_t(columns) * sizeof(Pixel));
}

void DistortRenderer::RenderAll() {
    if (fDestWidth <= 0 || fDestHeight <= 0) return;
    // The cast is done once per run, so the rows only test a pointer.
    fSpanFinisher = fRowFinisher ? dynamic_cast<ClearSpanRowFinisher*>(fRowFinisher) : nullptr;
    // A run argument other than 0 sends each row through RenderLineWithArg,
    // which hands it to the finisher.
    const int32_t arg = fRowFinisher ? 1 : 0;
    // Slices suit rows that need no band state; the other renderers keep whole bands.
    if (RowsAreIndependent()) {
        RenderLinesInSlices(fHost, *this, arg);
    } else {
        KIVRenderProcess process(fHost, this, false);
        if (arg == 0)
            process.Run();
        else
            process.RunBands(arg, false, kKIVRenderLines);
    }
    fRowsFinished = fRowFinisher != nullptr;
}

// Reached only with a finisher set, which is why fRowFinisher is used without a check. The
// finisher runs right after its row is written, in the same job.
void DistortRenderer::RenderLineWithArg(int32_t line, int32_t) {
    if (fSpanFinisher) {
        const RowSpan span = RenderLineLeavingClear(line);
        fSpanFinisher->FinishRowSpan(OutRow(line), line, fDestWidth, span.first, span.last);
        return;
    }
    RenderLine(line, 0);
    fRowFinisher->FinishRow(OutRow(line), line, fDestWidth);
}

// With b = 100, a = 130 folds back to 70, and a = -30 first becomes 170 and then 30. A b of 0,
// below 0 or not a number gives 0, which also keeps fmod from a zero divisor.
float MirrorWrap(float a, float b) {
    const float c = 2.0f * b;
    if (!(c > 0.0f)) return 0.0f;
    const float d = a >= 0.0f ? std::fmod(a, c) : c - std::fmod(-a, c);
    return d >= b ? c - d : d;
}

// The curve is flat at both ends: 0.25 gives 2.5 x 0.0625 = 0.156, and 0.5 stays 0.5.
float SmoothStep(float x) {
    if (!(x > 0.0f)) return 0.0f;
    if (x >= 1.0f) return 1.0f;
    return (3.0f - 2.0f * x) * x * x;
}

KIV_END_DEPTH
