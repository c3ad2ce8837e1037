// The class frame of the colour-correction and blur effects.
//
// An effect of these families is a KIVEffectFilter: it names itself (effect
// id, display name, category), gives its static parameter table (built with
// ParamTableBuilder from its own rows and the shared row groups), describes
// its own parameters once per filter id and renders one frame:
//
//     class MyFilter final : public KIVEffectFilter {
//     public:
//         MyFilter() : KIVEffectFilter(kFilterId, 0) { DescribeClassOnce(); }
//         bool DescribeParams(ParamDescriptionTable& table) override;   // own ids only
//         int32_t RenderEffect(PixWorld* source, PixWorld* output) override;
//         ...
//     };
//
// The frame builds the controls from the table (input layer, preset header,
// the table from row 2, the chooser rows supervised), wraps every render in
// the split-screen compare when "Compare Mode" is not "Off", and gives the
// render steps every effect shares: the host's stop check, the pixel-chooser
// pre-pass, the alpha-unchanged out flag and "Mix with Original".
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "XPlatform/Classes/PixelDepth.h"
#include "params/controls/AECustomControl.h"
#include "params/controls/ParamTableRow.h"
#include "shell/PixelChooserLayer.h"
#include "shell/tables/ParamDescription.h"

KIV_BEGIN_DEPTH

class AEDrawContext;
class ContainerOverlay;
class PixWorld;
class XGWorld;

// Control 1 of every effect: the pane that heads the effect's parameters,
// named "KIV " and the effect's preset name.
class AEPresetHeaderControl : public ECWPaneControl {
public:
    AEPresetHeaderControl(FilterShell* shell, int32_t index, const char* name);
};

// Out-data flag: the effect leaves alpha as it is.
inline constexpr uint32_t kOutFlagAlphaUnchanged = 0x20000000u;

class KIVEffectFilter : public ParamDescriptionOwner, public AEPixelChooserFilter {
public:
    KIVEffectFilter(int32_t filterId, uint32_t chooserOptions);
    ~KIVEffectFilter() override;

    using FilterShell::GetFilterId;

    // ---- what each effect answers ----
    // The static table, rows 0 and 1 included; its size is the parameter
    // count.
    virtual const std::vector<ParamTableRow>& GetParamTable() = 0;
    // "KIV " and the effect's preset name.
    virtual const char* GetPresetHeaderName() = 0;
    // Renders source into output (same size); 517 when the host asked to
    // stop, else the shell's status.
    virtual int32_t RenderEffect(PixWorld* source, PixWorld* output) = 0;
    // The ids of the reduced control view, ended by -1 (null: none).
    virtual const int32_t* GetCompactViewParamIds() { return nullptr; }
    // On-screen handles of the effect (none by default).
    virtual void RegisterOverlayWidgets(AEDrawContext* context, ContainerOverlay* container) {
        (void)context;
        (void)container;
    }
    // Saved data that names a parameter by its bare index (1..63) reaches
    // 0x950000 + index.
    virtual bool AcceptsIndexParamIds() { return false; }
    virtual bool UsesChooserModePopup() { return true; }
    // Control index of the effect's centre point; -1 without one.
    virtual int32_t GetCenterPointIndex() { return -1; }
    // Whether BuildControls marks the chooser's "Shape", "Channel" and
    // "Type" rows supervised.
    virtual bool SupervisesChooserRows() { return true; }

    // ---- shell slots the frame answers ----
    int16_t GetParamCount() override { return int16_t(GetParamTable().size()); }
    int32_t ParamIdOfIndex(int32_t index) override;
    void BuildControls() override;
    bool DescribeParams(ParamDescriptionTable& table) override;
    AEControl* CreateCustomControl(int32_t index, const ParamTableRow* row) override;
    int32_t HandleUserChangedSupervisorParameter() override;
    const int32_t* GetTrackerIdList() override;
    int32_t GetTrackerPointCount() override { return 1; }
    // The parameter the track drives: "Point 1" of the chooser when the
    // track's "Apply" popup is on "PixelChooser", else none.
    int32_t GetTrackerParamId(int32_t track) override;
    // The items of the tracker's "Apply" popup.
    int32_t GetPopupText(std::string& text) override;
    const int32_t* GetParamIdListA() override { return GetCompactViewParamIds(); }
    int32_t RenderFrame(PixWorld* source, PixWorld* output) override;
    bool SupportsCompareMode() override { return true; }
    bool ClearsOutput() override { return false; }
    uint32_t GetOutFlags() override { return 0; }
    uint32_t GetOutFlags2() override { return 0x1000; }
    int32_t GetAboutText(char* buffer) override;
    int32_t GetLimitValue() override { return 9000; }

protected:
    // Describes the class's parameters once per filter id: the effect's own
    // DescribeParams, then the shared groups.  Call it at the end of the
    // most derived constructor.
    void DescribeClassOnce();
    // The shared groups' descriptions (each only where the table has none).
    void DescribeSharedGroups(ParamDescriptionTable& table);

    // ---- render steps ----
    // The host's stop query (all arguments 0).
    bool HostWantsStop();
    // The pixel-chooser pre-pass; true when it produced the output itself.
    bool RunPixelChooser(PixWorld* source, PixWorld* output);
    // Sets the alpha-unchanged out flag where the host reads it.
    void MarkAlphaUnchanged();
    // "Mix with Original" (id 116): through the chooser's map of this frame
    // when there is one, else a straight blend of the source into the output.
    void MixWithOriginal(const XGWorld& source, XGWorld& output);
    // The shell's status word, sign-extended.
    int32_t ShellStatus() const { return int32_t(GetStatus()); }
};

KIV_END_DEPTH
