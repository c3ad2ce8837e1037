// Small effects with parameter tables and a host that records the
// parameters it is given, for the control-building, value and UI tests.
#pragma once
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "shell/controls/AEControl.h"
#include "shell/controls/ParamTableRow.h"
#include "shell/TestEffects.h"
#include "XPlatform/Toolbox/ParamDescription.h"

KIV_BEGIN_DEPTH

constexpr int32_t kParamsTestFilterId = 455;
constexpr int32_t kPointPairFilterId = 456;
constexpr int32_t kDuplicateId = 0x5A0040;

inline ParamTableRow MakeRow(int32_t id, const char* name, uint32_t flags = 0, int32_t count = 0,
                             const char* items = nullptr) {
    ParamTableRow r;
    r.id = id;
    r.name = name;
    r.flags = flags;
    r.count = count;
    r.items = items;
    return r;
}

inline const ParamTableRow kParamsTestRows[] = {
    MakeRow(0x5A0000, ""),
    MakeRow(0x5A0001, "Invert"),
    MakeRow(0x5A0002, "Amount", 0x2, 2),
    MakeRow(0x5A0003, "Angle", 0x20),
    MakeRow(0x5A0004, "Enable", 0, 0, "On"),
    MakeRow(0x5A0005, "Hidden", 0, 2, "X|Y"),
    MakeRow(0x5A0006, "Mode", 0x40, 3, "A|B|C"),
    MakeRow(0x5A0007, "Centre"),
    MakeRow(0x5A0009, "Colour"),
    MakeRow(0x5A000A, "Blend"),
};
inline constexpr int32_t kParamsTestRowCount = 10;

inline void DescribeParamsTestTable() {
    ParamDescriptionTable& t = GetParamDescriptionTable(kParamsTestFilterId);
    t.GetDescription(0x5A0001) = InitPopupDescription(0, 17, 1);
    t.GetDescription(0x5A0002) = InitRangedSliderDescription(0, 100, 0, 100, 25, 0, 0);
    t.GetDescription(0x5A0003) = InitSliderDescription(-360, 360, 45, 1, 0);
    t.GetDescription(0x5A0004) = InitPopupDescription(1, 17, 1);
    t.GetDescription(0x5A0005) = InitPopupDescription(0, 48, 1);
    t.GetDescription(0x5A0006) = InitPopupDescription(0, 18, 1);
    ParamDescription point;
    point.kind = 2;
    point.link = -1;
    point.defaultBits = ParamFloatBits(0.5f);
    t.GetDescription(0x5A0007) = point;
    t.GetDescription(0x5A0008) = point;
    ParamDescription colour;
    colour.kind = 12;
    colour.defaultBits = 0x00FF8040u;  // bytes 0x40, 0x80, 0xFF, 0x00
    t.GetDescription(0x5A0009) = colour;
    t.GetDescription(0x5A000A) = InitRangedSliderDescription(0, 10, 0, 10, 1, 0, 0);
}

class ParamsTestEffect : public TestEffect {
public:
    ParamsTestEffect() : TestEffect(kParamsTestFilterId) {
        DescribeParamsTestTable();
        paramCount = kParamsTestRowCount;
    }
    int32_t ParamIdOfIndex(int32_t index) override {
        return index >= 0 && index < kParamsTestRowCount ? kParamsTestRows[index].id : 0;
    }
    void BuildControls() override {
        if (!buildRows) return;
        AddControl(0, new AEInputLayerControl(this, 0));
        AddControlsFromTable(kParamsTestRows + 1, 1, kParamsTestRowCount - 1);
    }
    bool buildRows = true;
};

// n sliders, every one host-visible where the limit allows.
class ManyControlsEffect : public TestEffect {
public:
    explicit ManyControlsEffect(int16_t n) : TestEffect(kParamsTestFilterId) { paramCount = n; }
    int32_t ParamIdOfIndex(int32_t index) override { return 0x5B0000 + index; }
    void BuildControls() override {
        for (int32_t i = 0; i < paramCount; ++i)
            AddControl(i, new AEFixSliderControl(this, i, "S", ParamIdOfIndex(i)));
    }
};

// A point over two unrelated ids, and two rows claiming one id.
class PointPairEffect : public TestEffect {
public:
    PointPairEffect() : TestEffect(kPointPairFilterId) {
        ParamDescriptionTable& t = GetParamDescriptionTable(kPointPairFilterId);
        ParamDescription pair;
        pair.kind = 20;
        pair.defaultBits = 0x5A0010;
        pair.link = 0x5A0020;
        t.GetDescription(0x5A0030) = pair;
        t.GetDescription(kDuplicateId) = InitPopupDescription(0, 17, 1);
        paramCount = 4;
    }
    int32_t ParamIdOfIndex(int32_t index) override {
        static const int32_t ids[] = {0x5A0000, 0x5A0030, kDuplicateId, kDuplicateId};
        return index >= 0 && index < 4 ? ids[index] : 0;
    }
    void BuildControls() override {
        static const ParamTableRow rows[] = {MakeRow(0x5A0030, "Pair"), MakeRow(kDuplicateId, "First"),
                                             MakeRow(kDuplicateId, "Second")};
        AddControl(0, new AEInputLayerControl(this, 0));
        AddControlsFromTable(rows, 1, 3);
    }
};

// A host that records the parameters handed to it and can then serve them
// as its parameter array.
struct ParamsTestHost : TestHost {
    ParamsTestHost() {
        UseAvxHostCode();
        utils.addParam = &ParamsTestHost::AddParam;
        in.effectRef = this;
    }
    static int32_t AddParam(void* effectRef, int32_t index, ParamDef* record) {
        (void)index;
        static_cast<ParamsTestHost*>(effectRef)->added.push_back(*record);
        return 0;
    }
    // Serves the input record and the records added at set-up.
    void BindRecords(FilterShell&) {
        records.assign(1, inputParam);
        for (const ParamDef& r : added) {
            records.push_back(r);
            // A new instance starts at the default; the value given with the
            // old-projects flag (0x80) is for projects saved before it existed.
            ParamDef& current = records.back();
            // A point's default is a percentage of the layer; the host hands
            // the effect its value in layer pixels.
            if (current.paramType == kParamTypePoint) {
                current.u.point.x = int32_t(std::lround(double(current.u.point.defaultX) * 0.01 * in.width));
                current.u.point.y = int32_t(std::lround(double(current.u.point.defaultY) * 0.01 * in.height));
            }
            if (!(current.flags & 0x80)) continue;
            if (current.paramType == kParamTypeCheckbox) current.u.checkbox.value = current.u.checkbox.defaultValue;
            if (current.paramType == kParamTypePopup) current.u.popup.value = current.u.popup.defaultItem;
        }
        params.clear();
        for (ParamDef& r : records) params.push_back(&r);
    }
    void Prepare(FilterShell& shell, int32_t command, void* extra = nullptr) {
        shell.PrepareCall(command, &in, &out, params.data(), output, extra);
    }
    ParamDef& RecordOf(FilterShell& shell, int32_t controlIndex) {
        return *params[size_t(shell.HostIndexOf(controlIndex))];
    }

    std::vector<ParamDef> added;
    std::vector<ParamDef> records;
};

KIV_END_DEPTH
