// Values of controls stored into key frames under given ids, and the
// arbitrary-data read forwarded to the control that holds the data.
#include <gtest/gtest.h>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "shell/ParamValues.h"
#include "XPlatform/Toolbox/Handles.h"
#include "shell/controls/ArbitraryDataHandler.h"
#include "shell/controls/FreehandCurveControl.h"
#include "shell/FilterShellParamsFixture.h"

KIV_BEGIN_DEPTH

namespace StoreControlValueTests {
namespace {

TEST(StoreControlValue, PopupCheckboxAndPointUnderGivenIds) {
    ParamsTestEffect effect;
    ParamsTestHost host;
    host.Run(effect, kCmdParamsSetup);
    host.BindRecords(effect);
    host.Prepare(effect, kCmdFrameSetup);
    KeyFrame keyFrame(kParamsTestFilterId, nullptr);

    // Popup "Mode" at item 3 (1-based) is stored as 2; without a control the
    // default goes in as it is.
    host.RecordOf(effect, 6).u.popup.value = 3;
    effect.StoreControlPopup(&keyFrame, 0x5A0100, 6, 9);
    EXPECT_EQ(keyFrame.GetBits(0x5A0100), 2u);
    effect.StoreControlPopup(&keyFrame, 0x5A0101, -1, 9);
    EXPECT_EQ(keyFrame.GetBits(0x5A0101), 9u);

    host.RecordOf(effect, 4).u.checkbox.value = 1;
    effect.StoreControlCheckbox(&keyFrame, 0x5A0102, 4, false);
    EXPECT_EQ(keyFrame.GetBits(0x5A0102), 1u);
    host.RecordOf(effect, 4).u.checkbox.value = 0;
    effect.StoreControlCheckbox(&keyFrame, 0x5A0102, 4, true);
    EXPECT_EQ(keyFrame.GetBits(0x5A0102), 0u);
    effect.StoreControlCheckbox(&keyFrame, 0x5A0103, -1, true);
    EXPECT_EQ(keyFrame.GetBits(0x5A0103), 1u);

    // Point "Centre": x and y as floats under their two ids.
    host.RecordOf(effect, 7).u.point.x = 16 * 65536;
    host.RecordOf(effect, 7).u.point.y = 36 * 65536;
    float x = 0, y = 0;
    effect.GetPointValue(7, x, y, false, 0);
    effect.StoreControlPoint(&keyFrame, 0x5A0104, 0x5A0105, 7, -1.0f, -1.0f);
    EXPECT_EQ(keyFrame.GetBits(0x5A0104), ParamFloatBits(x));
    EXPECT_EQ(keyFrame.GetBits(0x5A0105), ParamFloatBits(y));
    EXPECT_NE(x, -1.0f);
    effect.StoreControlPoint(&keyFrame, 0x5A0106, 0x5A0107, -1, 0.25f, 0.75f);
    EXPECT_EQ(keyFrame.GetBits(0x5A0106), ParamFloatBits(0.25f));
    EXPECT_EQ(keyFrame.GetBits(0x5A0107), ParamFloatBits(0.75f));

    // A null key frame is left alone.
    effect.StoreControlPopup(nullptr, 0x5A0100, 6, 0);
}

// An input layer and a freehand curve (arbitrary data).
class CurveEffect : public TestEffect {
public:
    CurveEffect() : TestEffect(kParamsTestFilterId) { paramCount = 2; }
    int32_t ParamIdOfIndex(int32_t index) override { return index == 1 ? 0x5A0300 : index == 0 ? 0x5A0000 : 0; }
    void BuildControls() override {
        AddControl(0, new AEInputLayerControl(this, 0));
        AddControl(1, new FreehandCurveControl(this, 1, "Curve", 0x5A0300, 0, false));
    }
};

TEST(ReadArbitraryData, ForwardsToTheControlThatHoldsTheData) {
    CurveEffect effect;
    ParamsTestHost host;
    host.Run(effect, kCmdParamsSetup);
    host.Prepare(effect, kCmdArbitraryCallback);
    AEControl* curve = effect.GetControlById(0x5A0300);
    ASSERT_NE(curve, nullptr);
    ASSERT_GE(curve->GetHostIndex(), 0);

    ArbitraryDataRequest request;
    Handle handle = nullptr;
    request.selector = kArbNew;
    request.paramIndex = int16_t(curve->GetHostIndex());
    request.u.create.out = &handle;
    int32_t out = -1;
    EXPECT_EQ(effect.ReadArbitraryData(&request, 0, &out), 0);
    EXPECT_EQ(out, 0);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(GetHandleSize(handle), 1028);  // the curve's data, made by its handler
    DisposeHandle(handle);

    // The input layer holds no arbitrary data: nothing is made.
    handle = nullptr;
    request.paramIndex = 0;
    out = -1;
    EXPECT_EQ(effect.ReadArbitraryData(&request, 0, &out), 0);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(handle, nullptr);
    out = -1;
    EXPECT_EQ(effect.ReadArbitraryData(nullptr, 0, &out), 0);
    EXPECT_EQ(out, 0);

    // The default data handed over at set-up belongs to the host.
    for (ParamDef& record : host.added)
        if (record.paramType == kParamTypeArbitrary) DisposeHandle(record.u.arbitrary.defaultValue);
}

}  // namespace

}  // namespace StoreControlValueTests
KIV_END_DEPTH
