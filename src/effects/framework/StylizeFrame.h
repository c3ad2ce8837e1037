// The frame of the perspective, stylize and time effects.
//
// Three shapes stand on the effect kit:
//
//   - chooser layer: the kit's flow (stop check -> pixel chooser -> stop
//     check -> Render -> the "Apply Mode" step -> mix with the original),
//     tables with the tracker and chooser groups (and the compare group
//     where the effect asks for it);
//   - tracker only: the chooser switched off, the tracker group kept, no
//     chooser rows (Cylinder, Page Turn, Sphere); the tracker's "Apply"
//     popup drives the effect's own point;
//   - shell direct: no compare, tracker or chooser layer and no shared row
//     groups (Advanced 3D, the shadows, Repetile): stop check -> Render ->
//     the "Apply Mode" step.  Their real-time component carries no "_RT"
//     suffix.
//
// Every effect but Repetile describes the hidden handle switch 0x84002E
// (checkbox, on, no row).  Effects with "Apply Mode" and "Apply Mix" rows
// (0x840027, 0x840028) finish with the apply-mode compositor: the input
// combined with the effect's result at Apply Mix x 2.56.  The traits give the
// host answers an effect differs in: out flags, whether the shell clears the
// output, the Geometrics and drop-shadow stages, the field-rendering menu
// (default "Quality Optimized", no "Speed Optimized").
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "XPlatform/Classes/PixelDepth.h"
#include "effects/framework/EffectFrame.h"
#include "effects/framework/ParamDecls.h"
#include "effects/framework/ParamRowGroups.h"
#include "shell/LayerCheckout.h"

KIV_BEGIN_DEPTH

namespace kivstylize {

inline constexpr int32_t kHandleSwitchId = 0x84002E;
inline constexpr int32_t kApplyModeId = 0x840027;
inline constexpr int32_t kApplyMixId = 0x840028;
inline constexpr uint32_t kChooserOptionsPlain = 0x40;

enum class Shape { kChooserLayer, kTrackerOnly, kShellDirect };

struct StylizeTraits {
    Shape shape = Shape::kChooserLayer;
    uint32_t chooserOptions = kChooserOptionsPlain;
    uint32_t outFlags = 0;
    uint32_t outFlags2 = 0x1000;
    // The tracker's "Apply" items; null: "None|PixelChooser" (chooser layer)
    // or "None" (tracker only).  The last item drives trackedPointId when it
    // is not 0.
    const char* trackerItems = nullptr;
    int32_t trackedPointId = 0;
    bool compare = false;            // the table has the compare group
    bool clearsOutput = true;        // the shell clears the output first
    bool geometrics = true;          // the host's Geometrics stage is offered
    bool hostDropShadow = true;      // the host's drop-shadow stage is offered
    bool qualityFieldMode = false;   // field menu without "Speed Optimized"
    bool handleSwitch = true;        // describes 0x84002E
    bool acceptsVersion1Data = true;
    int32_t applyModeChannel = 2;    // alpha of the apply-mode result: the effect's
    bool premultipliedMix = false;   // "Mix with Original" without a map blends premultiplied
};

// A table of the family: rows 0 and 1, the compare group when asked for,
// then what the effect adds.
class TableBuilder {
public:
    TableBuilder(const char* headerName, bool compare);
    template <size_t N>
    TableBuilder& Add(const kivparams::ParamDecl (&params)[N]) {
        fBuilder.Add(params);
        return *this;
    }
    TableBuilder& Add(const kivparams::ParamDecl* params, size_t count) {
        fBuilder.Add(params, count);
        return *this;
    }
    TableBuilder& Mix(const char* name = "Mix with Original") {
        fBuilder.Mix(name);
        return *this;
    }
    TableBuilder& Tracker() {
        fBuilder.Tracker();
        return *this;
    }
    TableBuilder& Chooser(kivrows::ChooserRows form) {
        fBuilder.Chooser(form);
        return *this;
    }
    TableBuilder& Reactor(const char* targetItems, int32_t targetCount, bool oneTarget) {
        fBuilder.Reactor(targetItems, targetCount, oneTarget);
        return *this;
    }
    // A description of an id without a row (the renderer reads its default).
    TableBuilder& Describe(uint32_t id, const ParamDescription& description);
    EffectParamTable Build();

private:
    kivrows::ParamTableBuilder fBuilder;
    std::vector<kivrows::DescribedParam> fExtra;
    bool fCompare;
};

}  // namespace kivstylize

class KIVStylizeFilter : public KIVEffectFilter {
public:
    KIVStylizeFilter(const CatalogueRow& row, const kivstylize::StylizeTraits& traits);
    ~KIVStylizeFilter() override;

    const kivstylize::StylizeTraits& GetTraits() const { return fTraits; }
    bool IsShellDirect() const { return fTraits.shape == kivstylize::Shape::kShellDirect; }

    // ---- answers by the traits ----
    bool SupportsCompareMode() override { return fTraits.compare; }
    bool SupportsTracking() override { return !IsShellDirect(); }
    bool ChooserEnabled() override { return fTraits.shape == kivstylize::Shape::kChooserLayer; }
    bool DescribesChooserParams() override { return !IsShellDirect(); }
    bool SupervisesChooserRows() override { return ChooserEnabled(); }
    bool ClearsOutput() override { return fTraits.clearsOutput; }
    uint32_t GetOutFlags() override { return fTraits.outFlags; }
    uint32_t GetOutFlags2() override { return fTraits.outFlags2; }
    bool AcceptsVersion1Data() override { return fTraits.acceptsVersion1Data; }
    bool IsRealTimeOnly() override { return IsShellDirect(); }
    void UsesGeometricsPass(int32_t a, bool& on) override;
    void AppliesGeometricsFirst(int32_t a, bool& first) override;
    bool UsesHostDropShadow() override { return fTraits.hostDropShadow; }
    int32_t GetDefaultFieldMode() override { return fTraits.qualityFieldMode ? 1 : 0; }
    int32_t GetFieldOptions() override { return fTraits.qualityFieldMode ? 2 : 3; }
    int32_t GetTrackerParamId(int32_t track) override;
    int32_t GetPopupText(std::string& text) override;
    bool DescribeParams(ParamDescriptionTable& table) override;
    int32_t HandleUserChangedSupervisorParameter() override;

    // Shell-direct effects skip the chooser and the mix.
    int32_t RenderEffect(PixWorld* source, PixWorld* output) override;

protected:
    // Checks the layer parameter id out at the size of `like` into holder;
    // the layer's world, or null when none was obtained (no layer chosen,
    // no pixels): the effect then goes on without it, no error recorded.
    XGWorld* CheckOutLayer(std::unique_ptr<LayerCheckout>& holder, int32_t id, const XGWorld& like);
    // The "Apply Mode" step where the table has its rows, then the kit's mix.
    void MixWithOriginal(const XGWorld& source, XGWorld& output) override;
    // The "Apply Mode" step alone; nothing without the rows or with mode 0.
    void ApplyModeStep(const XGWorld& source, XGWorld& output);
    void BlendWithoutMap(const XGWorld& source, XGWorld& output, float amount) override;
    // The mix of effects whose own "Apply PixelChooser" popup (popupId) has a
    // "Blend" item: through the chooser's map only for that item, otherwise a
    // premultiplied blend of the input by "Mix with Original" (Glow, Vo.
    // Vizazuzu).
    void MixThroughChooserItem(const XGWorld& source, XGWorld& output, int32_t popupId, int32_t blendItem);

private:
    kivstylize::StylizeTraits fTraits;
};

KIV_END_DEPTH
