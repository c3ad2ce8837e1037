/*
 * Runs the common life of an effect: describing parameters, building controls, reacting to control
 * changes and rendering a frame. RenderFrame decides whether the split-screen compare is needed
 * and calls RenderEffect, which runs the reactor and pixel chooser, then the effect's own Render,
 * then the mix and the reactor graph. The reactor writes into the key frame that Render later
 * reads, so it has to run first. FinisherFor and MixWithOriginal depend on each other: rows may be
 * finished during Render only when nothing alters the output afterwards.
 */
#include "effects/framework/EffectFrame.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "BackEnd/Maps/ProcessMap.h"
#include "BackEnd/Blend/BlendOps.h"
#include "XPlatform/Classes/PixWorld.h"
#include "effects/framework/ParamRowGroups.h"
#include "helpers/AudioReactorGraph.h"
#include "helpers/SupportsAudioReactor.h"
#include "params/FileSpec.h"
#include "overlays/SplitScreen.h"
#include "params/CompareDefaults.h"
#include "shell/controls/AEControl.h"
#include "shell/AEHost.h"
#include "shell/registry/EffectCatalogue.h"
#include "XPlatform/Toolbox/HostKinds.h"
#include "tracking/AEMotionTrackerFilter.h"

KIV_BEGIN_DEPTH

namespace {

// The tracker layer lies below the pixel-chooser layer and brings its own
// group (descriptions, data popup, supervision, id list).
static_assert(std::is_base_of_v<AEMotionTrackerFilter, AEPixelChooserFilter>);

}  // namespace

AEPresetHeaderControl::AEPresetHeaderControl(FilterShell* shell, int32_t index, const char* name)
    : ECWPaneControl(shell, index, name, -1, 0, 0) {
    GetOwnRecord().flags |= 0x2;
    fPresetHeader = true;
}

int32_t EffectFrame::Int(int32_t id) const { return keyFrame ? keyFrame->GetInt(uint32_t(id)) : 0; }

float EffectFrame::Float(int32_t id) const { return keyFrame ? keyFrame->GetFloat(uint32_t(id)) : 0.0f; }

int32_t EffectFrame::Width() const { return output.GetWidth(); }

int32_t EffectFrame::Height() const { return output.GetHeight(); }

KIVEffectFilter::KIVEffectFilter(const CatalogueRow& row, uint32_t chooserOptions)
    : ParamDescriptionOwner(row.filterId), AEPixelChooserFilter(row.filterId, chooserOptions), fRow(row) {}

KIVEffectFilter::~KIVEffectFilter() = default;

int32_t KIVEffectFilter::GetEffectId() { return fRow.effectId; }

const char* KIVEffectFilter::GetCategory() { return fRow.category; }

const char* KIVEffectFilter::GetDisplayName() { return fRow.effectName; }

const char* KIVEffectFilter::GetPresetHeaderName() { return fRow.effectName; }

// Must be called once the derived object exists, since GetEffectTable is pure virtual here. The
// table's declarations go in before the shared groups, which fill only gaps, so an effect's own
// wording for a shared parameter wins.
void KIVEffectFilter::DescribeClassOnce() {
    DescribeOnce([this](ParamDescriptionTable& table) {
        for (const kivrows::DescribedParam& p : GetEffectTable().descriptions)
            DescribeIfAbsent(table, p.id, p.description);
        DescribeParams(table);
        DescribeSharedGroups(table);
    });
}

bool KIVEffectFilter::DescribeParams(ParamDescriptionTable& table) {
    (void)table;
    // The default adds nothing. It also hides the chooser's version from virtual calls, which is
    // why DescribeSharedGroups calls that one by its qualified name.
    return false;
}

void KIVEffectFilter::DescribeSharedGroups(ParamDescriptionTable& table) {
    AEPixelChooserFilter::DescribeParams(table);
    if (SupportsCompareMode()) DescribeCompareGroup(table);
    if (GetAudioReactor()) SupportsAudioReactor::DescribeParams(table, false);
}

int32_t KIVEffectFilter::ParamIdOfIndex(int32_t index) { return kivrows::RowIdAt(GetParamTable(), index); }

void KIVEffectFilter::BuildControls() {
    const std::vector<ParamTableRow>& rows = GetParamTable();
    AddControl(0, new AEInputLayerControl(this, 0));
    AddControl(1, new AEPresetHeaderControl(this, 1, GetPresetHeaderName()));
    // Rows 0 and 1 were made by hand above, so the table continues at row 2 and control indices
    // stay equal to row indices, as ParamIdOfIndex expects. A table of 14 rows passes 12 here.
    if (rows.size() > 2) AddControlsFromTable(rows.data() + 2, 2, int32_t(rows.size()) - 2);
    // Projects saved before the reactor existed open with it on: their
    // parameters were driven by it.
    if (GetAudioReactor())
        if (AEControl* enable = GetControlById(3236)) enable->SetOldProjectValue(true, 1);
    if (SupervisesChooserRows())
        for (int32_t id : {kPCShapeId, kPCChannelId, kPCTypeId}) SuperviseParam(id);
}

AEControl* KIVEffectFilter::CreateCustomControl(int32_t index, const ParamTableRow* row) {
    return AEPixelChooserFilter::CreateCustomControl(index, row);
}

int32_t KIVEffectFilter::HandleUserChangedSupervisorParameter() {
    // The base result is kept and returned whatever the two updates below do; they only refresh
    // the interface.
    const int32_t result = AEPixelChooserFilter::HandleUserChangedSupervisorParameter();
    UpdateReactorControls();
    if (SupportsCompareMode() && (GetParamUtilsSuite() || PrepareParamUpdate() == 0)) {
        SplitScreenFilter split(this, 0);
        split.UpdateCompareUI();
    }
    return result;
}

void KIVEffectFilter::UpdateReactorControls() {
    // Uses the parameter utilities already at hand, or tries to obtain them; when that fails the
    // controls are left as they are.
    if (GetAudioReactor() && (GetParamUtilsSuite() || PrepareParamUpdate() == 0)) {
        // Values are cut to whole numbers before the rules see them, and the second callback lets
        // the rules test whether this effect's table has a given row.
        SupportsAudioReactor::UpdateReactorParamsUI(
            [this](int32_t id) { return float(int32_t(GetParamValue(id))); },
            [this](int32_t id) { return GetParamIndex(id) >= 0; },
            [this](int32_t id, bool on) { SetParamEnabled(id, nullptr, on, false); });
    }
}

const int32_t* KIVEffectFilter::GetTrackerIdList() { return AEPixelChooserFilter::GetTrackerIdList(); }

int32_t KIVEffectFilter::GetTrackerParamId(int32_t track) {
    if (track < 0 || track >= GetTrackerPointCount()) return 0;
    // Item 1 is "PixelChooser" in the list GetPopupText returns, so an effect that changes that
    // list has to override this as well. The tracks' popups have consecutive ids.
    return GetPopup(kTrkApplyId + track) == 1 ? kPCPoint1Id : 0;
}

int32_t KIVEffectFilter::GetPopupText(std::string& text) {
    text = "None|PixelChooser";
    // The count must agree with the number of names separated by bars in the text.
    return 2;
}

int32_t KIVEffectFilter::GetAboutText(char* buffer) {
    // The caller's buffer needs 36 bytes, terminator included; a null buffer is accepted and
    // skipped.
    if (buffer) std::strcpy(buffer, "KIV 7 video effects and transitions");
    return 0;
}

int32_t KIVEffectFilter::RenderFrame(PixWorld* source, PixWorld* output) {
    if (!source || !output) return kShellErrInternal;
    // With compare off the effect writes straight into the host's output. With it on, the
    // temporary world has a different base address, so FinisherFor refuses the host's finisher and
    // rows are not finished before Compose has written the output.
    if (!SupportsCompareMode() || GetParamValue(int32_t(kCompareModeId)) == 0) return RenderEffect(source, output);
    // The effect renders into a world of its own; the comparison of source
    // and result is then composed into the output.
    PixWorld result(output->GetWidth(), output->GetHeight());
    if (!result.HasPixels()) return kShellErrOutOfMemory;
    const int32_t status = RenderEffect(source, &result);
    // A failed render is not composed; its status goes back to the caller.
    if (status == 0) {
        SplitScreenFilter split(this, 0);
        split.Compose(*source, result, *output);
    }
    return status;
}

// Reached when an effect overrides neither this nor RenderEffect; it reports an internal error so
// that the mistake is noticed.
int32_t KIVEffectFilter::Render(EffectFrame& frame) {
    (void)frame;
    std::fprintf(stderr, "KIV: \"%s\" has neither its own render nor a whole-render override\n", GetDisplayName());
    return kShellErrInternal;
}

int32_t KIVEffectFilter::RenderEffect(PixWorld* source, PixWorld* output) {
    if (HostWantsStop()) return kShellErrCancelled;
    const bool reactorFirst = RunsReactorBeforeChooser();
    // True means the reactor could not evaluate and has drawn its message, so the output must not
    // be overwritten by the effect.
    if (reactorFirst && ApplyReactor(output)) return ShellStatus();
    // True means the chooser has already produced the output, and neither Render nor the mix
    // should touch it.
    if (RunPixelChooser(source, output)) return ShellStatus();
    if (HostWantsStop()) return kShellErrCancelled;
    if (!reactorFirst && ApplyReactor(output)) return ShellStatus();
    EffectFrame frame{*this, *source, *output, GetCurrentHost(), GetKeyFrame()};
    if (LeavesAlpha(frame)) MarkAlphaUnchanged();
    // Cleared before Render and set only after it succeeds, so a failed render does not claim
    // finished rows.
    fRowFinisherRan = false;
    // Assigned after the frame is built because FinisherFor inspects that frame and passes it to
    // RendersInOneRowPass.
    frame.finisher = FinisherFor(frame);
    const int32_t status = Render(frame);
    if (status != 0) return status;
    fRowFinisherRan = frame.finisher != nullptr;
    // A stop request during Render skips the mix. The graph is drawn after the mix, so the
    // original is not blended over it.
    if (!HostWantsStop()) MixWithOriginal(*source, *output);
    DrawReactorGraph(*output);
    return ShellStatus();
}

void KIVEffectFilter::DrawReactorGraph(XGWorld& output) {
    if (SupportsAudioReactor* reactor = GetAudioReactor(); reactor && GetKeyFrame())
        DrawAudioReactorGraph(output, *reactor, ReactorValueReader(*GetKeyFrame(), *this), GetParamIndex(3173) >= 0);
}

bool KIVEffectFilter::ApplyReactor(PixWorld* output) {
    SupportsAudioReactor* reactor = GetAudioReactor();
    KeyFrame* keyFrame = GetKeyFrame();
    // False here means there is nothing to drive, and rendering goes on. A time scale of 0 is
    // refused because the current time is divided by it below.
    if (!reactor || !keyFrame || !fInData || fInData->timeScale == 0) return false;
    int32_t count = 0;
    const int32_t* targets = GetReactorTargets(count);
    if (!targets || count <= 0) return false;
    // One slot unless the table carries row 3022, in which case there are three.
    int32_t slots = 1;
    for (const ParamTableRow& row : GetParamTable())
        if (row.id == 3022) slots = 3;
    FileSpec none;
    FileSpec* file = static_cast<FileSpec*>(GetSequenceMediaFile());
    const int32_t showGraph = keyFrame->GetInt(3172);
    bool error = false;
    // The time is divided in double before narrowing to float: 90090 at a scale of 30000 is 3.003
    // seconds. Results are written into the key frame, where Render picks them up.
    ApplyAudioReactor(*keyFrame, *this, *reactor, targets, count, slots,
                      float(double(fInData->currentTime) / double(fInData->timeScale)), int32_t(fInData->timeScale),
                      fInData->totalTime, file ? *file : none, GetSequenceIdentityId(),
                      ReactorWantsGraphData(showGraph, GetDownsampleX(), GetDownsampleY()), output, error);
    return error;
}

bool KIVEffectFilter::HostWantsStop() {
    AEHost* host = GetCurrentHost();
    // Without a host nobody can ask to stop, so the render continues.
    return host && host->ReportProgress(0, 0, false);
}

bool KIVEffectFilter::RunPixelChooser(PixWorld* source, PixWorld* output) {
    return ApplyPixelChooser(source, output, false);
}

void KIVEffectFilter::MarkAlphaUnchanged() {
    if (IsDSOrCode26MultiHost() && fOutData) fOutData->outFlags |= kOutFlagAlphaUnchanged;
}

float KIVEffectFilter::MixFraction() {
    const int32_t mixId = GetEffectTable().mixId;
    // The slider is a percentage: 25 becomes 0.25. A mix id of 0 means the table has no mix row,
    // and the fraction is then 0, the pure effect.
    return mixId != 0 ? GetFloat(mixId) * 0.01f : 0.0f;
}

OutputRowFinisher* KIVEffectFilter::FinisherFor(const EffectFrame& frame) {
    OutputRowFinisher* f = fRowFinisher;
    // The finisher was made for one block of memory, so address and size must match exactly. The
    // source may be larger but not smaller, or a row pass could not cover the whole output.
    if (!f || !frame.output.HasPixels() || frame.output.GetBaseAddress() != f->base ||
        frame.output.GetWidth() != f->width || frame.output.GetHeight() != f->height ||
        frame.source.GetWidth() < f->width || frame.source.GetHeight() < f->height)
        return nullptr;
    // Whatever runs on the output after Render (the chooser's or the
    // slider's mix, the reactor's graph) would change rows already finished.
    if (GetAudioReactor() || GetChooserMixMap()) return nullptr;
    const float m = MixFraction();
    // The same test as in MixWithOriginal; the two must change together, or a blend could run over
    // rows that are already finished.
    if (!(m == 0.0f || std::isnan(m))) return nullptr;
    return RendersInOneRowPass(frame) ? f : nullptr;
}

void KIVEffectFilter::MixWithOriginal(const XGWorld& source, XGWorld& output) {
    const float m = MixFraction();
    // A map is applied even at fraction 0, because it also confines the effect to the chosen
    // pixels. The amount is cut to a whole number here: 33% gives 84 of 256, while the blend
    // without a map receives 84.48.
    if (ChannelProcessMap* map = GetChooserMixMap()) {
        map->ApplyMixMP(source, output, int32_t(m * 256.0f));
        return;
    }
    // NaN fails every ordinary comparison, so it is tested by name and treated as no mix.
    if (m == 0.0f || std::isnan(m)) return;
    BlendWithoutMap(source, output, m * 256.0f);
}

void KIVEffectFilter::BlendWithoutMap(const XGWorld& source, XGWorld& output, float amount) {
    BlendInto(source, output, amount);
}

KIV_END_DEPTH
