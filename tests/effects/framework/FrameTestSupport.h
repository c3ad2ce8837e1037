// Test support for effects built on the effect frame and its layers: a host
// that records the parameters it is given, serves them back as its parameter
// array and offers the parameter utility suite, plus value setters by id.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "effects/framework/EffectFrame.h"
#include "effects/framework/ParamRowGroups.h"
#include "shell/FilterShellParamsFixture.h"

KIV_BEGIN_DEPTH

inline const FilterShell::ParamUtilsSuite kFrameTestSuite{
    [](void*, int32_t, const ParamDef*) -> int32_t { return 0; }};

inline int32_t FrameTestAcquire(void*, const char* name, int32_t version, const void** suite) {
    if (std::strcmp(name, FilterShell::kParamUtilsSuiteName) != 0 || version != 1) return 1;
    *suite = &kFrameTestSuite;
    return 0;
}

struct FrameTestHost : ParamsTestHost {
    explicit FrameTestHost(bool withSuite = true) {
        if (withSuite) {
            suites.acquire = &FrameTestAcquire;
            in.suites = &suites;
        }
    }
    // Parameter set-up, then the recorded parameters become the host's.
    void Ready(FilterShell& shell) {
        Run(shell, kCmdParamsSetup);
        BindRecords(shell);
    }
    ParamDef& Record(FilterShell& shell, int32_t id) { return RecordOf(shell, shell.GetParamIndex(id)); }
    void SetPopup(FilterShell& shell, int32_t id, int32_t item) { Record(shell, id).u.popup.value = item + 1; }
    void SetCheckbox(FilterShell& shell, int32_t id, bool on) { Record(shell, id).u.checkbox.value = on ? 1 : 0; }
    void SetSlider(FilterShell& shell, int32_t id, float value) {
        Record(shell, id).u.slider.value = int32_t(value * 65536.0f);
    }
    // Points the input record at a world.
    void SetInput(const LayerWorld& world) {
        inputParam.u.layer.world = world;
        if (!params.empty() && params[0]) params[0]->u.layer.world = world;
    }

    SuiteAcquire suites;
};

// A layer under test (the shell or a layer above it) with a table: rows 0
// and 1 (input layer and header) followed by the given rows.
template <class Base>
class TableTestEffect : public Base {
public:
    // Further arguments go to the base after the filter id.
    template <class... BaseArgs>
    TableTestEffect(int32_t filterId, const ParamTableRow* rows, size_t count, BaseArgs... baseArgs)
        : Base(filterId, baseArgs...) {
        fRows.resize(2);
        fRows[1].id = 1;
        fRows.insert(fRows.end(), rows, rows + count);
    }
    const char* GetDisplayName() override { return "KIV Table Test"; }
    int32_t GetLimitValue() override { return 9000; }
    int16_t GetParamCount() override { return int16_t(fRows.size()); }
    uint32_t GetOutFlags() override { return 0; }
    int32_t GetAboutText(char* buffer) override {
        buffer[0] = 0;
        return 0;
    }
    int32_t ParamIdOfIndex(int32_t index) override { return kivrows::RowIdAt(fRows, index); }
    void BuildControls() override {
        this->AddControl(0, new AEInputLayerControl(this, 0));
        this->AddControl(1, new AEPresetHeaderControl(this, 1, "KIV Table Test"));
        this->AddControlsFromTable(fRows.data() + 2, 2, int32_t(fRows.size()) - 2);
    }

protected:
    std::vector<ParamTableRow> fRows;
};

// The queued enable state of a parameter: 1 enabled, 0 disabled, -1 no
// change queued.
inline int32_t QueuedState(FilterShell& shell, int32_t id) {
    const int32_t index = shell.GetParamIndex(id);
    const auto& pending = shell.GetPendingUIChanges();
    const auto it = pending.find(index);
    return it == pending.end() ? -1 : int32_t(it->second.enable);
}
inline const char* QueuedName(FilterShell& shell, int32_t id) {
    const auto& pending = shell.GetPendingUIChanges();
    const auto it = pending.find(shell.GetParamIndex(id));
    return it == pending.end() ? "" : it->second.name;
}

KIV_END_DEPTH
