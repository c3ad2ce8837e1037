// The test plug-in's effects and its catalogue.  The plug-in module is the
// real one (exports, registry, host adapter); only the catalogue differs: a
// few small effects that stand for the shapes of the full catalogue (plain
// and real time, plain/transition/real time, real time only, transition and
// real time only, a plain entry on one thread), and one row whose class is
// not built.
#include "shell/controls/AEControl.h"
#include "shell/controls/ParamTableRow.h"
#include "XPlatform/Classes/PixWorld.h"
#include "XPlatform/Toolbox/ParamDescription.h"
#include "effects/framework/EffectFrame.h"
#include "shell/AEHost.h"
#include "shell/TestEffects.h"
#include "shell/registry/EffectCatalogue.h"
#include "XPlatform/Toolbox/ParamDescription.h"
#include "tests/plugin/TestPluginCatalogue.h"

KIV_BEGIN_DEPTH

namespace {

ParamTableRow Row(int32_t id, const char* name, int32_t count = 0, const char* items = nullptr) {
    ParamTableRow r;
    r.id = id;
    r.name = name;
    r.count = count;
    r.items = items;
    return r;
}

// Every test effect has the controls every effect of the catalogue starts
// with, its input layer and the preset header, then a slider and a popup.
// The driver copies the host's values into the records from index 2 on: the
// header's record takes none.
const ParamTableRow kRows[] = {
    Row(0x7E0000, ""),
    Row(1, "KIV Test"),
    Row(0x7E0001, "Amount"),
    Row(0x7E0002, "Mode", 3, "One|Two|Three"),
};
constexpr int32_t kRowCount = 4;
constexpr int32_t kAmountId = 0x7E0001, kModeId = 0x7E0002;

// A test effect whose parameters are a row table: the input layer, the
// preset header, then the table's controls.
class RowTableEffect : public TestEffect {
public:
    RowTableEffect(int32_t filterId, const ParamTableRow* rows, int32_t count)
        : TestEffect(filterId), fRows(rows), fCount(count) {
        paramCount = count;
    }
    int32_t ParamIdOfIndex(int32_t index) override { return index >= 0 && index < fCount ? fRows[index].id : 0; }
    void BuildControls() override {
        TestEffect::BuildControls();
        AddControl(0, new AEInputLayerControl(this, 0));
        AddControl(1, new AEPresetHeaderControl(this, 1, fRows[1].name));
        AddControlsFromTable(fRows + 2, 2, fCount - 2);
    }

private:
    const ParamTableRow* fRows;
    int32_t fCount;
};

class PluginTestEffect : public RowTableEffect {
public:
    PluginTestEffect(int32_t filterId, int32_t id, const char* category)
        : RowTableEffect(filterId, kRows, kRowCount), fCategory(category) {
        effectId = id;
        ParamDescriptionTable& t = GetParamDescriptionTable(filterId);
        t.GetDescription(0x7E0001) = InitRangedSliderDescription(0, 100, 0, 100, 25, 0, 0);
        t.GetDescription(0x7E0002) = InitPopupDescription(1, 18, 1);  // kind 18: popup
    }
    const char* GetCategory() override { return fCategory; }
    // A source whose top-left pixel is (1, 2, 3) stands for a frame the
    // effect cannot render: its render reports an internal error through the
    // shell.  One whose top-left pixel is (4, 5, 6) asks what the effect
    // renders with: the output's top-left pixel carries Amount (rounded) in
    // red and Mode (the item's index from 0) in green.
    int32_t RenderFrame(PixWorld* source, PixWorld* output) override {
        bool report = false;
        if (source && source->GetWidth() > 0 && source->GetHeight() > 0) {
            const Pixel p = source->GetRow(0).row[0];
            if (p.r == 1 && p.g == 2 && p.b == 3) return kShellErrInternal;
            report = p.r == 4 && p.g == 5 && p.b == 6;
        }
        const int32_t result = TestEffect::RenderFrame(source, output);
        if (report && output && output->GetWidth() > 0 && output->GetHeight() > 0) {
            Pixel& q = output->GetRow(0).row[0];
            q.r = Channel(int32_t(ParamBitsFloat(GetParamValue(kAmountId)) + 0.5f));
            q.g = Channel(GetParamValue(kModeId));
            q.b = 0;
        }
        return result;
    }

private:
    const char* fCategory;
};

class TestBlur : public PluginTestEffect {
public:
    TestBlur() : PluginTestEffect(kTestBlurFilterId, 207, "KIV Blur & Sharpen") {}
};

class TestGridWipe : public PluginTestEffect {
public:
    TestGridWipe() : PluginTestEffect(kTestGridWipeFilterId, 285, "KIV Obsolete") {}
};

class TestDuzavodaZezav : public PluginTestEffect {
public:
    TestDuzavodaZezav() : PluginTestEffect(kTestRealTimeOnlyFilterId, 272, "KIV Particle") {}
    bool IsRealTimeOnly() override { return true; }
};

// Stands for the plain entry that renders on one thread; it also has a
// modal UI and no 16-bit rendering.  As a time effect it shows the frame
// before the current one, inverted: it checks its input out at that time
// through the host (at time 0, the current frame).
class TestWideTime : public PluginTestEffect {
public:
    TestWideTime() : PluginTestEffect(kTestWideTimeFilterId, 284, "KIV Time") {}
    bool HasModalUI() override { return true; }
    const char16_t* GetModalUILabel() override { return u"Open Wide Time"; }
    bool Supports16Bit() override { return false; }
    int32_t RenderFrame(PixWorld* source, PixWorld* output) override {
        const InData* in = GetInData();
        if (!in) return kShellErrInternal;
        const int32_t before = in->currentTime >= in->timeStep ? in->currentTime - in->timeStep : in->currentTime;
        ParamDef layer{};
        if (CheckoutParam(0, &layer, before, true, 0) != 0 || !layer.u.layer.world.data) return kShellErrInternal;
        LayerWorldImage image(&layer.u.layer.world);
        PixWorld previous(&image);
        const int32_t result = TestEffect::RenderFrame(&previous, output);
        CheckinParam(&layer);
        (void)source;
        return result;
    }
};

class TestZerarAruve : public PluginTestEffect {
public:
    TestZerarAruve() : PluginTestEffect(kTestTransitionRealTimeFilterId, 273, "KIV Particle") {}
    bool IsRealTimeOnly() override { return true; }
    bool UsesPixelChooser() override { return true; }
};

KIV_REGISTER_EFFECT(TestBlur, kTestBlurFilterId);
KIV_REGISTER_EFFECT(TestGridWipe, kTestGridWipeFilterId);
KIV_REGISTER_EFFECT(TestDuzavodaZezav, kTestRealTimeOnlyFilterId);
KIV_REGISTER_EFFECT(TestWideTime, kTestWideTimeFilterId);
KIV_REGISTER_EFFECT(TestZerarAruve, kTestTransitionRealTimeFilterId);

const CatalogueRow kTestCatalogue[] = {
    {0, 1, "TestBlur", 207, kTestBlurFilterId, "PR", "KIV Blur & Sharpen", "KIV Blur", false},
    {2, 4, "TestGridWipe", 285, kTestGridWipeFilterId, "PTR", "KIV Obsolete", "KIV Grid Wipe", false},
    // A class this library does not build: its row offers no entries.
    {5, 6, "NotBuilt", 208, kTestNotBuiltFilterId, "PR", "KIV Blur & Sharpen", "KIV Channel Blur", false},
    {7, 7, "TestDuzavodaZezav", 272, kTestRealTimeOnlyFilterId, "R", "KIV Particle", "KIV Duzavoda Zezav", false},
    {8, 9, "TestZerarAruve", 273, kTestTransitionRealTimeFilterId, "TR", "KIV Particle", "KIV Zerar Aruve", false},
    {10, 10, "TestWideTime", 284, kTestWideTimeFilterId, "P", "KIV Time", "KIV Wide Time", true},
};

}  // namespace

CatalogueView TestPluginCatalogue() { return CatalogueView{kTestCatalogue, sizeof kTestCatalogue / sizeof kTestCatalogue[0]}; }

KIV_END_DEPTH
