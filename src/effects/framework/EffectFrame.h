// The class frame of the colour-correction and blur effects.
//
// An effect of these families is a KIVEffectFilter.  Its file holds its
// parameters (typed declarations in a table built with ParamTableBuilder),
// its kernel and the hooks where it differs from the common flow:
//
//     class MyFilter final : public KIVEffectFilter {
//     public:
//         MyFilter() : KIVEffectFilter(CatalogueRowOf(kFilterId)) { DescribeClassOnce(); }
//         const EffectParamTable& GetEffectTable() override;
//         bool LeavesAlpha(const EffectFrame& frame) override { return true; }
//         int32_t Render(EffectFrame& frame) override {
//             const float amount = frame.Float(kAmountId);
//             RunRows(frame, [amount](const Pixel* in, Pixel* out, int32_t width) { ... });
//             return 0;
//         }
//     };
//     KIV_REGISTER_EFFECT(MyFilter, kFilterId);
//
// Identity (filter id, effect id, display name, category, preset header)
// comes from the effect's catalogue row.  The frame builds the controls from
// the table (input layer, preset header, the table from row 2, the chooser
// rows supervised), describes the declared parameters and the shared groups
// once per filter id, wraps every render in the split-screen compare when
// "Compare Mode" is not "Off", and runs the common flow of a render:
//
//     stop check -> pixel-chooser pre-pass -> stop check -> alpha-unchanged
//     flag (LeavesAlpha) -> Render -> stop check -> mix with the original
//
// The mix reads the slider of the table's mix row.  An effect whose flow
// differs overrides RenderEffect as a whole and uses the render steps below.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "XPlatform/Classes/PixelDepth.h"
#include "XPlatform/Classes/Rect.h"
#include "effects/framework/ParamRowGroups.h"
#include "shell/controls/AECustomControl.h"
#include "shell/controls/ParamTableRow.h"
#include "effects/framework/PixelChooserLayer.h"
#include "shell/registry/EffectCatalogue.h"
#include "XPlatform/Toolbox/ParamDescription.h"

KIV_BEGIN_DEPTH

class Host;
class KeyFrame;
class KIVEffectFilter;
class PixWorld;
class SupportsAudioReactor;
class XGWorld;

// A step the host runs on each row of a frame's output right after the
// effect's one row pass wrote it, while the row is still in cache (the
// transparency test and legal levels of the frame's delivery), so the output
// is not read again in a pass of its own.  It is made for one output: the
// memory at `base`, `width` x `height` pixels; the row runner calls it only
// on that output, from several threads at once, each row once.
class OutputRowFinisher {
public:
    virtual ~OutputRowFinisher() = default;
    virtual void FinishRow(Pixel* row, int32_t y, int32_t width) = 0;

    const void* base = nullptr;
    int32_t width = 0;
    int32_t height = 0;
};

// What one render of an effect works on: the effect, its source and output
// worlds (same size), the host of the command and the key frame that holds
// the parameter values of this frame.  `finisher`, when set, rides on the
// render's one row pass (RunRows(frame, ...)).
struct EffectFrame {
    KIVEffectFilter& effect;
    PixWorld& source;
    PixWorld& output;
    Host* host = nullptr;
    KeyFrame* keyFrame = nullptr;
    OutputRowFinisher* finisher = nullptr;

    // Values of this frame from the key frame (0 without one): popup items
    // 0-based, checkboxes 0 or 1, sliders and angles as floats.
    int32_t Int(int32_t id) const;
    float Float(int32_t id) const;
    bool Checkbox(int32_t id) const { return Int(id) != 0; }
    int32_t Width() const;
    int32_t Height() const;
};

// Control 1 of every effect: the pane that heads the effect's parameters,
// named "KIV " and the effect's preset name.
class AEPresetHeaderControl : public ECWPaneControl {
public:
    AEPresetHeaderControl(FilterShell* shell, int32_t index, const char* name);
    // Where the preset menu and the button sit inside the control's UI area.
    void GetMenuRect(Rect& out) {
        const ParamDef& r = GetOwnRecord();
        out = Rect{19, 45, int16_t(r.uiHeight - 4), int16_t(r.uiWidth - 4)};
    }
    void GetButtonRect(Rect& out) {
        const ParamDef& r = GetOwnRecord();
        out = Rect{2, 85, int16_t(r.uiHeight - 2), int16_t(r.uiWidth - 3)};
    }
};

// Out-data flag: the effect leaves alpha as it is.
inline constexpr uint32_t kOutFlagAlphaUnchanged = 0x20000000u;

class KIVEffectFilter : public ParamDescriptionOwner, public AEPixelChooserFilter {
public:
    // The row stays valid for the life of the effect (catalogue rows are
    // static).
    explicit KIVEffectFilter(const CatalogueRow& row, uint32_t chooserOptions = 0);
    ~KIVEffectFilter() override;

    using FilterShell::GetFilterId;
    using FilterShell::Render;

    // ---- what each effect answers ----
    // The static table: rows 0 and 1 included (its size is the parameter
    // count), the declared descriptions and the mix row's id.
    virtual const EffectParamTable& GetEffectTable() = 0;
    // Whether the render leaves alpha as it is (the out flag is then set on
    // the hosts that read it).
    virtual bool LeavesAlpha(const EffectFrame& frame) {
        (void)frame;
        return false;
    }
    // The effect's own render of source into output; answers 0 or a shell
    // status.  The frame's flow calls it between the chooser and the mix.
    virtual int32_t Render(EffectFrame& frame);
    // Whether Render writes the output in one pass, RunRows(frame, ...), and
    // nothing else after it: the host's row steps then ride on that pass
    // (when the frame's own mix leaves the output as it is).
    virtual bool RendersInOneRowPass(const EffectFrame& frame) {
        (void)frame;
        return false;
    }
    // The whole render (the common flow); 517 when the host asked to stop,
    // else the shell's status.  Override only when the flow differs.
    virtual int32_t RenderEffect(PixWorld* source, PixWorld* output);
    // The ids of the reduced control view, ended by -1 (null: none).
    virtual const int32_t* GetCompactViewParamIds() { return nullptr; }
    // Saved data that names a parameter by its bare index (1..63) reaches
    // 0x950000 + index.
    virtual bool AcceptsIndexParamIds() { return false; }
    virtual bool UsesChooserModePopup() { return true; }
    // Control index of the effect's centre point; -1 without one.
    virtual int32_t GetCenterPointIndex() { return -1; }
    // Whether BuildControls marks the chooser's "Shape", "Channel" and
    // "Type" rows supervised.
    virtual bool SupervisesChooserRows() { return true; }
    // The audio reactor of an effect whose table carries the reactor group
    // (null: none), and the parameters its "Apply Parameter" popups drive:
    // entry i for item i, entry 0 standing for "Unused".
    virtual SupportsAudioReactor* GetAudioReactor() { return nullptr; }
    virtual const int32_t* GetReactorTargets(int32_t& count) {
        count = 0;
        return nullptr;
    }
    bool HasAudioReactor() override { return GetAudioReactor() != nullptr; }
    // Whether the reactor's values are written before the pixel-chooser
    // pre-pass (so a driven point moves the chooser's region too) rather
    // than after it.
    virtual bool RunsReactorBeforeChooser() { return false; }

    // ---- identity, from the catalogue row ----
    const CatalogueRow& GetCatalogueRow() const { return fRow; }
    int32_t GetEffectId() final;
    const char* GetCategory() final;
    const char* GetDisplayName() final;
    // "KIV " and the effect's name: the pane that heads the parameters.
    const char* GetPresetHeaderName();

    // The rows of the table.
    const std::vector<ParamTableRow>& GetParamTable() { return GetEffectTable().rows; }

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
    const int32_t* GetCompactViewIdList() override { return GetCompactViewParamIds(); }
    int32_t RenderFrame(PixWorld* source, PixWorld* output) override;
    bool SupportsCompareMode() override { return true; }
    bool ClearsOutput() override { return false; }
    uint32_t GetOutFlags() override { return 0; }
    uint32_t GetOutFlags2() override { return 0x1000; }
    int32_t GetAboutText(char* buffer) override;
    int32_t GetLimitValue() override { return 9000; }

    // The host's row steps for the next renders into the output they were
    // made for (null: none); the host clears it after the render.
    void SetOutputRowFinisher(OutputRowFinisher* finisher) {
        fRowFinisher = finisher;
        fRowFinisherRan = false;
    }
    // Whether the last render ran the finisher on every row of its output.
    bool RowFinisherRan() const { return fRowFinisherRan; }

protected:
    // Describes the class's parameters once per filter id: the table's
    // declarations, the effect's own DescribeParams (for what declarations
    // do not cover), then the shared groups.  Call it at the end of the most
    // derived constructor.
    void DescribeClassOnce();
    // The shared groups' descriptions (each only where the table has none).
    void DescribeSharedGroups(ParamDescriptionTable& table);

    // ---- render steps ----
    // The host's stop query (all arguments 0).
    bool HostWantsStop();
    // The audio reactor's evaluation of this frame into the key frame; true
    // when the external file could not be used (its message is then drawn
    // over output and the effect does not render).
    bool ApplyReactor(PixWorld* output);
    // The reactor's graph over the output (effects with the reactor, when
    // its "Show Graph" asks for it).
    void DrawReactorGraph(XGWorld& output);
    // The pixel-chooser pre-pass; true when it produced the output itself.
    // An effect that weights its own work by the chooser's map asks for the
    // map to be kept (ApplyPixelChooser's forceMap).
    virtual bool RunPixelChooser(PixWorld* source, PixWorld* output);
    // Sets the alpha-unchanged out flag where the host reads it.
    void MarkAlphaUnchanged();
    // Mixes the source back through the slider of the table's mix row: through
    // the chooser's map of this frame when there is one, else a straight
    // blend of the source into the output.  Without a mix row only the
    // chooser's map applies.  An effect that blends otherwise (alpha-weighted,
    // say) overrides it.
    virtual void MixWithOriginal(const XGWorld& source, XGWorld& output);
    // The straight blend of MixWithOriginal without a chooser map (amount
    // out of 256); an effect that mixes in premultiplied space overrides it.
    virtual void BlendWithoutMap(const XGWorld& source, XGWorld& output, float amount);
    // Enables the reactor group's controls by its rules (with the host's
    // parameter utilities; nothing without a reactor).
    void UpdateReactorControls();
    // The shell's status word, sign-extended.
    int32_t ShellStatus() const { return int32_t(GetStatus()); }
    // The mix slider's fraction (0 without a mix row).
    float MixFraction();

private:
    // The host's finisher when this render may carry it: the effect's one row
    // pass writes this output and nothing changes it afterwards.
    OutputRowFinisher* FinisherFor(const EffectFrame& frame);

    const CatalogueRow& fRow;
    OutputRowFinisher* fRowFinisher = nullptr;
    bool fRowFinisherRan = false;
};

KIV_END_DEPTH
