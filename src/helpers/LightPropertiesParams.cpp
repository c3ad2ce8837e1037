/*
 * Declares a light block's controls, keeps their enabled state in step with the user's choices,
 * and turns their current values into LightProperties. The three jobs share the ids of lightids,
 * so an id described in the table is the one later enabled, disabled or read. At evaluation the
 * key frame is first copied into a plain LightBlockValues, which then goes with the world's size,
 * the scales and the time to the EvaluateLightProperties overload that takes values. Colour
 * crosses from defaults to parameter and back as one packed integer, so packing and unpacking must
 * agree on byte order.
 */
#include "helpers/LightPropertiesParams.h"

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "XPlatform/Classes/XGWorld.h"
#include "XPlatform/Toolbox/ParamDescription.h"
#include "shell/FilterShell.h"

KIV_BEGIN_DEPTH

namespace {

// Each group is bracketed by two parameters with ids of their own, so code that enables or
// disables a group has to name both.
constexpr uint32_t kGeometryGroup = 0x840002, kGeometryEnd = 0x840008;
constexpr uint32_t kPropertiesGroup = 0x840009, kPropertiesEnd = 0x840012;
constexpr uint32_t kReservedSwitch = 0x840030, kReservedPopup = 0x840033, kReservedPercent = 0x840035;

// Uses the plain slider when the valid and slider ranges coincide, as for (0, 300, 0, 300), and
// the ranged form when they differ: (0, 1000, 0, 500) accepts 800 although the slider stops at
// 500.
ParamDescription Fixed(float validMin, float validMax, float sliderMin, float sliderMax, float value) {
    if (validMin == sliderMin && validMax == sliderMax)
        return InitSliderDescription(validMin, validMax, value, kKindSlider, 0);
    return InitRangedSliderDescription(validMin, validMax, sliderMin, sliderMax, value, kKindSlider, 0);
}

// c[0] lands in the lowest byte: {1, 2, 3, 4} packs to 0x04030201. Each byte is widened before its
// shift, so a c[3] of 128 or more does not overflow a signed int.
uint32_t PackedColour(const uint8_t c[4]) {
    return uint32_t(c[0]) | uint32_t(c[1]) << 8 | uint32_t(c[2]) << 16 | uint32_t(c[3]) << 24;
}

}  // namespace

void DescribeLightPropertiesParams(ParamDescriptionTable& table, const LightPropertiesDefaults& d) {
    using namespace lightids;
    const auto describe = [&table](uint32_t id, const ParamDescription& description) {
        DescribeIfAbsent(table, id, description);
    };
    describe(kOn, InitPopupDescription(d.enabled, kKindCheckbox, 0));
    describe(kSceneLights, InitPopupDescription(0, 63, 0));
    describe(kReservedSwitch, InitPopupDescription(0, kKindCheckbox, 0));
    describe(kSpotInner, Fixed(1, 99, 1, 99, 18.5f));
    describe(kSpotNarrowing, Fixed(0, 100, 0, 100, 0));
    describe(kSpotFalloff, Fixed(0, 300, 0, 300, 100));
    describe(kReservedPercent, Fixed(1, 1000, 20, 500, 100));
    describe(kSpotMinFeather, Fixed(0, 50, 0, 50, 0.7f));
    describe(kReservedPopup, InitPopupDescription(1, kKindPopup, 1));
    describe(kGeometryGroup, InitPopupDescription(0, kKindGroupStart, 0));
    describe(kType, InitPopupDescription(d.lightType, kKindPopup, 1));
    describe(kDirection, InitPointDescription(-35999.0f, 35999.0f, -360.0f, 360.0f, d.direction, kKindAngle, -1, 0, 0));
    describe(kPosition, InitPointDescription(0, 1, 0, 1, d.positionX, kKindPointX, -1, 0, 0));
    // The position takes two consecutive ids, x then y, and ReadLightBlockValues relies on the
    // same offset.
    describe(kPosition + 1, InitPointDescription(0, 1, 0, 1, d.positionY, kKindPointY, -1, 0, 0));
    describe(kGeometryEnd, InitPopupDescription(0, kKindGroupEnd, 0));
    describe(kPropertiesGroup, InitPopupDescription(0, kKindGroupStart, 0));
    describe(kIntensity, Fixed(0, 1000, 0, 500, d.intensity));
    describe(kColor, InitValueDescription(int(PackedColour(d.color)), kKindColour, 0));
    // The defaults must already be in the chosen unit, because they are passed on without
    // conversion: a half is 0.5 in unit mode and 50 otherwise. Metallic and noise keep their
    // ranges in both modes.
    const float unitTop = d.unitMode ? 1.0f : 100.0f;
    describe(kAmbient, Fixed(0, unitTop, 0, unitTop, d.ambient));
    describe(kDiffuse, Fixed(0, unitTop, 0, unitTop, d.diffuse));
    describe(kSpecular, Fixed(0, unitTop, 0, unitTop, d.specular));
    describe(kElevation, d.unitMode ? Fixed(0, 5, 0, 1, d.elevation) : Fixed(0, 500, 0, 250, d.elevation));
    describe(kSpread, Fixed(0.001f, 0.5f, 0.001f, 0.5f, d.specularSpread));
    describe(kMetallic, Fixed(0, 100, 0, 100, d.metallic));
    describe(kNoise, Fixed(0, 1000, 0, 500, d.noise));
    describe(kPropertiesEnd, InitPopupDescription(0, kKindGroupEnd, 0));
}

// Scene lights are tested first and return early, so mode has no effect while they are on.
void UpdateLightPropertiesUI(FilterShell& shell, int32_t mode) {
    using namespace lightids;
    const auto enable = [&shell](int32_t id, const char* name = nullptr) {
        // The last argument is true only for a non-empty name; a call without one passes null and
        // false.
        shell.SetParamEnabled(id, name, true, name != nullptr && *name != 0);
    };
    const auto disable = [&shell](int32_t id, bool rename) { shell.DisableParam(id, rename); };
    if (shell.GetCheckbox(kSceneLights)) {
        // The scene's lights replace the block's own geometry and colour.
        for (int32_t id : {int32_t(kGeometryGroup), int32_t(kGeometryEnd), kType, kElevation, kDirection, kPosition,
                           kIntensity, kColor})
            disable(id, true);
        enable(kSceneLights);
        enable(kPropertiesGroup, "Light Properties");
        enable(kPropertiesEnd);
        enable(kAmbient, "Ambient");
        enable(kDiffuse, "Diffuse");
        enable(kSpecular, "Specular");
        enable(kSpread, "Specular Spread");
        enable(kMetallic, "Metallic");
        disable(kNoise, false);
        disable(kType, false);
        disable(kOn, false);
        return;
    }
    // Enabled before the on/off test, so the checkbox stays usable when the light is off and can
    // turn it back on.
    enable(kOn);
    const bool point = shell.GetPopup(kType) != 0;
    // A forced mode overrides the checkbox, which counts only when mode is neither of the two.
    const bool on = mode == kLightUIForceOn || (mode != kLightUIForceOff && shell.GetCheckbox(kOn));
    if (!on) {
        for (int32_t id : {int32_t(kGeometryGroup), int32_t(kGeometryEnd), kType, kElevation, kDirection, kPosition,
                           int32_t(kPropertiesGroup), int32_t(kPropertiesEnd), kIntensity, kColor, kAmbient, kDiffuse,
                           kSpecular, kSpread, kMetallic, kNoise})
            disable(id, false);
        return;
    }
    for (int32_t id : {kSceneLights, int32_t(kGeometryGroup), int32_t(kGeometryEnd), kType, kElevation}) enable(id);
    // Direction and position exclude each other: type 0 leaves the direction usable, any other
    // type the position.
    if (point) {
        disable(kDirection, false);
        enable(kPosition);
    } else {
        enable(kDirection);
        disable(kPosition, false);
    }
    for (int32_t id : {int32_t(kPropertiesGroup), int32_t(kPropertiesEnd), kIntensity, kColor, kAmbient, kDiffuse,
                       kSpecular, kSpread, kMetallic, kNoise})
        enable(id);
}

LightBlockValues ReadLightBlockValues(KeyFrame& k) {
    using namespace lightids;
    LightBlockValues v;
    v.enabled = k.GetInt(kOn) != 0;
    v.lightType = k.GetInt(kType);
    v.elevation = k.GetFloat(kElevation);
    v.direction = k.GetFloat(kDirection);
    v.positionX = k.GetFloat(kPosition);
    v.positionY = k.GetFloat(kPosition + 1);
    v.intensity = k.GetFloat(kIntensity);
    const uint32_t argb = uint32_t(k.GetInt(kColor));
    // Undoes PackedColour: the low byte goes to color[0] and the high byte to color[3].
    v.color[0] = uint8_t(argb), v.color[1] = uint8_t(argb >> 8), v.color[2] = uint8_t(argb >> 16);
    v.color[3] = uint8_t(argb >> 24);
    v.ambient = k.GetFloat(kAmbient);
    v.diffuse = k.GetFloat(kDiffuse);
    v.specular = k.GetFloat(kSpecular);
    v.specularSpread = k.GetFloat(kSpread);
    // The negated test also catches NaN, which a plain <= 0 would let through, so the spread
    // leaves here positive.
    if (!(v.specularSpread > 0)) v.specularSpread = 0.001f;
    v.metallic = k.GetFloat(kMetallic);
    v.noise = k.GetFloat(kNoise);
    return v;
}

LightProperties EvaluateLightProperties(FilterShell& shell, const XGWorld& world, float scaleX, float scaleY,
                                        bool rawUnits) {
    const InData* in = shell.GetInData();
    // Without InData the time is 0, and without a key frame the block falls back to a
    // default-constructed LightBlockValues, so the evaluation still runs.
    const int32_t time = in ? in->currentTime : 0;
    KeyFrame* keys = shell.GetKeyFrame();
    const LightBlockValues v = keys ? ReadLightBlockValues(*keys) : LightBlockValues{};
    return EvaluateLightProperties(v, world.GetWidth(), world.GetHeight(), scaleX, scaleY, rawUnits, time);
}

KIV_END_DEPTH
