#include "effects/framework/EffectFrame.h"

#include <cmath>
#include <cstring>
#include <type_traits>

#include "BackEnd/Maps/ProcessMap.h"
#include "XPlatform/Classes/BlendOps.h"
#include "XPlatform/Classes/PixWorld.h"
#include "effects/framework/ParamRowGroups.h"
#include "overlays/SplitScreen.h"
#include "params/CompareDefaults.h"
#include "params/controls/AEControl.h"
#include "shell/AEHost.h"
#include "shell/tables/HostKinds.h"
#include "tracking/AEMotionTrackerFilter.h"

KIV_BEGIN_DEPTH

namespace {

// The tracker layer lies below the pixel-chooser layer and brings its own
// group (descriptions, data popup, supervision, id list).
static_assert(std::is_base_of_v<AEMotionTrackerFilter, AEPixelChooserFilter>);

constexpr int32_t kChooserShapeId = 0x610004;
constexpr int32_t kChooserChannelId = 0x610010;
constexpr int32_t kChooserTypeId = 0x610012;
constexpr int32_t kChooserPoint1Id = 0x610005;

}  // namespace

AEPresetHeaderControl::AEPresetHeaderControl(FilterShell* shell, int32_t index, const char* name)
    : ECWPaneControl(shell, index, name, -1, 0, 0) {
    GetOwnRecord().flags |= 0x2;
}

KIVEffectFilter::KIVEffectFilter(int32_t filterId, uint32_t chooserOptions)
    : ParamDescriptionOwner(filterId), AEPixelChooserFilter(filterId, chooserOptions) {}

KIVEffectFilter::~KIVEffectFilter() = default;

void KIVEffectFilter::DescribeClassOnce() {
    DescribeOnce([this](ParamDescriptionTable& table) {
        DescribeParams(table);
        DescribeSharedGroups(table);
    });
}

bool KIVEffectFilter::DescribeParams(ParamDescriptionTable& table) {
    (void)table;
    return false;
}

void KIVEffectFilter::DescribeSharedGroups(ParamDescriptionTable& table) {
    AEPixelChooserFilter::DescribeParams(table);
    if (SupportsCompareMode()) DescribeCompareGroup(table);
}

int32_t KIVEffectFilter::ParamIdOfIndex(int32_t index) { return kivrows::RowIdAt(GetParamTable(), index); }

void KIVEffectFilter::BuildControls() {
    const std::vector<ParamTableRow>& rows = GetParamTable();
    AddControl(0, new AEInputLayerControl(this, 0));
    AddControl(1, new AEPresetHeaderControl(this, 1, GetPresetHeaderName()));
    if (rows.size() > 2) AddControlsFromTable(rows.data() + 2, 2, int32_t(rows.size()) - 2);
    if (SupervisesChooserRows())
        for (int32_t id : {kChooserShapeId, kChooserChannelId, kChooserTypeId}) SuperviseParam(id);
}

AEControl* KIVEffectFilter::CreateCustomControl(int32_t index, const ParamTableRow* row) {
    return AEPixelChooserFilter::CreateCustomControl(index, row);
}

int32_t KIVEffectFilter::HandleUserChangedSupervisorParameter() {
    const int32_t result = AEPixelChooserFilter::HandleUserChangedSupervisorParameter();
    if (SupportsCompareMode() && (GetParamUtilsSuite() || PrepareParamUpdate() == 0)) {
        SplitScreenFilter split(this, 0);
        split.UpdateCompareUI();
    }
    return result;
}

const int32_t* KIVEffectFilter::GetTrackerIdList() { return AEPixelChooserFilter::GetTrackerIdList(); }

int32_t KIVEffectFilter::GetTrackerParamId(int32_t track) {
    if (track < 0 || track >= GetTrackerPointCount()) return 0;
    return GetPopup(kTrkApplyId + track) == 1 ? kChooserPoint1Id : 0;
}

int32_t KIVEffectFilter::GetPopupText(std::string& text) {
    text = "None|PixelChooser";
    return 2;
}

int32_t KIVEffectFilter::GetAboutText(char* buffer) {
    if (buffer) std::strcpy(buffer, "KIV 7 video effects and transitions");
    return 0;
}

int32_t KIVEffectFilter::RenderFrame(PixWorld* source, PixWorld* output) {
    if (!source || !output) return kShellErrInternal;
    if (!SupportsCompareMode() || GetParamValue(int32_t(kCompareModeId)) == 0) return RenderEffect(source, output);
    // The effect renders into a world of its own; the comparison of source
    // and result is then composed into the output.
    PixWorld result(output->GetWidth(), output->GetHeight());
    if (!result.HasPixels()) return kShellErrOutOfMemory;
    const int32_t status = RenderEffect(source, &result);
    if (status == 0) {
        SplitScreenFilter split(this, 0);
        split.Compose(*source, result, *output);
    }
    return status;
}

bool KIVEffectFilter::HostWantsStop() {
    AEHost* host = GetCurrentHost();
    return host && host->ReportProgress(0, 0, false);
}

bool KIVEffectFilter::RunPixelChooser(PixWorld* source, PixWorld* output) {
    return ApplyPixelChooser(source, output, false);
}

void KIVEffectFilter::MarkAlphaUnchanged() {
    if (IsDSOrCode26MultiHost() && fOutData) fOutData->outFlags |= kOutFlagAlphaUnchanged;
}

void KIVEffectFilter::MixWithOriginal(const XGWorld& source, XGWorld& output) {
    const float m = GetFloat(kivrows::kMixWithOriginalId) * 0.01f;
    if (ChannelProcessMap* map = GetChooserMixMap()) {
        map->ApplyMixMP(source, output, int32_t(m * 256.0f));
        return;
    }
    if (m == 0.0f || std::isnan(m)) return;
    BlendInto(source, output, m * 256.0f);
}

KIV_END_DEPTH
