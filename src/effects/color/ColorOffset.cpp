/*
 * Shifts each colour channel by its own angle and resolves levels that leave the range by
 * wrapping, reflecting or turning a sine phase. Render reads the angles, BuildColorOffsetTables
 * turns each one into levels and fills that channel's table, and the shared lookup applies the
 * three tables to the frame. The 8-bit and 16-bit builds use separate level functions, because the
 * deeper range has a turn of 0x8001 steps, which is no power of two and so cannot be wrapped with
 * a bit mask.
 */
#include "effects/color/ColorOffset.h"

#include <cmath>

#include "effects/color/ColorEffectSupport.h"
#include "effects/framework/RowRunner.h"
#include "overlays/ContainerOverlay.h"
#include "shell/registry/EffectCatalogue.h"
#include "XPlatform/Toolbox/HostKinds.h"

KIV_BEGIN_DEPTH
namespace ColorOffsetFilterNS {

// 90 degrees give 64 levels and 360 give 256; negative angles give negative offsets.
float OffsetLevels(float degrees) { return degrees * 0.7111111f; }

int32_t ColorOffsetLevel(int32_t level, float offset, int32_t mode) {
    switch (mode) {
    case kOverflowWrap: {
        const int32_t v = kivcolor::TruncSaturated(float(level) + offset);
        // The mask wraps both ways: 200 + 100 = 300 gives 44, and 10 - 64 = -54 gives 202.
        return v & 255;
    }
    case kOverflowSolarize: {
        const int32_t c = kivcolor::TruncSaturated(double(level) + double(offset));
        // Bit 8 tells whether the sum lies in an odd block of 256, where the ramp runs backwards:
        // 300 gives 255 - 44 = 211. Negative sums reflect as well: -54 lies in block -1 and gives
        // 53.
        return ((c >> 8) & 1) == 0 ? (c & 255) : 255 - (c & 255);
    }
    case kOverflowPolarize: {
        // The factor is pi / 256, so an offset of 256 levels turns the phase by half a circle and
        // inverts the channel: level 0 starts at -pi/2, ends at pi/2 and comes out as 255.
        const double phase = double(offset) * 0.01227184630308513;
        double b = double(level) * 0.00784313725 - 1.0;
        // Above 1 asin answers NaN, which TruncSaturated would turn into level 0.
        if (b > 1.0) b = 1.0;
        return kivcolor::TruncSaturated((std::sin(std::asin(b) + phase) + 1.0) * 127.5 + 0.5);
    }
    default: return level;
    }
}

// The 16-bit levels 0..0x8000 make a circle of 0x8001 steps, as the 256
// levels of 8 bits make one of 256: a whole turn of offset gives every level
// back.
constexpr int32_t kLevelTurn = 0x8001;

int32_t ColorOffsetLevelDeep(int32_t level, double offset, int32_t mode) {
    switch (mode) {
    case kOverflowWrap: {
        int64_t m = int64_t(kivcolor::TruncSaturated(double(level) + offset)) % kLevelTurn;
        // The remainder takes the sign of the dividend, so a negative sum needs one more turn: -1
        // becomes 0x8000.
        if (m < 0) m += kLevelTurn;
        return int32_t(m);
    }
    case kOverflowSolarize: {
        // Up to white, then back down: a turn past white inverts.
        int64_t m = int64_t(kivcolor::TruncSaturated(double(level) + offset)) % (2 * kLevelTurn);
        if (m < 0) m += 2 * kLevelTurn;
        // The falling half mirrors the rising one with both ends repeated: 32768 and 32769 both
        // give white, 65537 gives 0.
        return int32_t(m < kLevelTurn ? m : 2 * kLevelTurn - 1 - m);
    }
    case kOverflowPolarize: {
        // Scales the offset back to 256 steps a turn first, so the same angle gives the same phase
        // at both depths.
        const double phase = offset * (256.0 / kLevelTurn) * 0.01227184630308513;
        double b = double(level) * (2.0 / 0x8000) - 1.0;
        if (b > 1.0) b = 1.0;
        return kivcolor::ClampToWhite(kivcolor::TruncSaturated((std::sin(std::asin(b) + phase) + 1.0) * 16384.0 + 0.5));
    }
    default: return level;
    }
}

void BuildColorOffsetTables(ColorOffsetTables& tables, float red, float green, float blue, int32_t mode) {
    const auto fill = [mode](kivcolor::LevelTable& table, float degrees) {
        const float offset = OffsetLevels(degrees);
        if constexpr (kIs16Bit) {
            // The offset in 16-bit levels: a turn of 256 8-bit levels is one
            // of 0x8001.
            const double deep = double(offset) * (double(kLevelTurn) / 256.0);
            // Takes the curve at every level, because sampling each fourth one would merge
            // neighbours and a whole turn would no longer give every level back.
            kivcolor::FillEveryLevel(table, [&](int32_t v) { return ColorOffsetLevelDeep(v, deep, mode); });
        } else {
            kivcolor::FillLevelTableFrom8(table, [&](int32_t i) { return ColorOffsetLevel(i, offset, mode); });
        }
    };
    fill(tables.red, red);
    fill(tables.green, green);
    fill(tables.blue, blue);
}


namespace {
const kivparams::ParamDecl kOwnParams[] = {
    kivparams::Angle(kRedOffsetId, "Red Offset", 0),
    kivparams::Angle(kGreenOffsetId, "Green Offset", 0),
    kivparams::Angle(kBlueOffsetId, "Blue Offset", 0),
    kivparams::Popup(kOverflowId, "Overflow Behavior", "Wrap|Solarize|Polarize", kOverflowSolarize),
};
}  // namespace

ColorOffsetFilter::ColorOffsetFilter() : ColorEffectFilter(CatalogueRowOf(kColorOffsetFilterId)) { DescribeClassOnce(); }

const EffectParamTable& ColorOffsetFilter::GetEffectTable() {
    static const EffectParamTable kTable = kivcolor::ColorParamTable(
        kColorOffsetFilterId, kOwnParams, true, "Unused|Red Offset|Green Offset|Blue Offset", 4);
    return kTable;
}

const int32_t* ColorOffsetFilter::GetReactorTargets(int32_t& count) {
    // The entries run parallel to the reactor names in GetEffectTable, with 0 standing at
    // "Unused"; both lists and both counts of 4 have to change together.
    static const int32_t kTargets[] = {0, kRedOffsetId, kGreenOffsetId, kBlueOffsetId};
    count = 4;
    return kTargets;
}

uint32_t ColorOffsetFilter::GetOutFlags() { return SupportsAudioReactor::FilterOutFlags(0x100004u, IsPremiereHost()); }

const int32_t* ColorOffsetFilter::GetCompactViewParamIds() {
    static const int32_t kIds[] = {kRedOffsetId, kGreenOffsetId, kBlueOffsetId, kOverflowId, kMixWithOriginalId, -1};
    return kIds;
}

int32_t ColorOffsetFilter::Render(EffectFrame& frame) {
    ColorOffsetTables t;
    BuildColorOffsetTables(t, frame.Float(kRedOffsetId), frame.Float(kGreenOffsetId), frame.Float(kBlueOffsetId),
                           frame.Int(kOverflowId));
    // The pointers are taken only after the build, because filling resizes the tables and can move
    // their storage.
    const Channel* r = t.red.data();
    const Channel* g = t.green.data();
    const Channel* b = t.blue.data();
    kivcolor::LookUpFrame(frame, r, g, b);
    return 0;
}

KIV_REGISTER_EFFECT(ColorOffsetFilter, kColorOffsetFilterId);

}  // namespace ColorOffsetFilterNS
KIV_END_DEPTH

KIV_BEGIN_DEPTH
namespace ColorOffsetFilterNS {

void ColorOffsetFilter::AddHandles(EventExtra*, void* overlay) {
    if (overlay) static_cast<ContainerOverlay*>(overlay)->AddHandles({{HandleSpec::kDial, kBlueOffsetId, 0xFF2020E6u, 0.0f, 1},
        {HandleSpec::kDial, kGreenOffsetId, 0xFF20C020u, 0.0f, 2},
        {HandleSpec::kDial, kRedOffsetId, 0xFFE62020u, 0.0f, 3}});
}

}  // namespace ColorOffsetFilterNS
KIV_END_DEPTH
