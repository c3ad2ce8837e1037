#include "params/CompareDefaults.h"

#include <algorithm>

#include "shell/tables/ParamDescription.h"

KIV_BEGIN_DEPTH

namespace {

constexpr uint8_t kPopupKind = 18;
constexpr uint8_t kLayerKind = 19;
constexpr uint8_t kGroupStartKind = 23;
constexpr uint8_t kGroupEndKind = 24;
constexpr uint8_t kSliderKind = 0;

}  // namespace

void DescribeCompareGroup(ParamDescriptionTable& table) {
    const auto describe = [&table](uint32_t id, const ParamDescription& description) {
        if (!table.HasDescription(id)) table.GetDescription(id) = description;
    };
    describe(kCompareGroupStartId, InitPopupDescription(0, kGroupStartKind, 0));
    describe(kCompareGroupEndId, InitPopupDescription(0, kGroupEndKind, 0));
    describe(kCompareModeId, InitPopupDescription(0, kPopupKind, 0));
    describe(kCompareTypeId, InitPopupDescription(0, kPopupKind, 0));
    describe(kCompareWipeSlideId,
             InitRangedSliderDescription(0.0f, 100.0f, 0.0f, 100.0f, 50.0f, kSliderKind, 0));
    describe(kCompareRightOffsetId,
             InitRangedSliderDescription(-100.0f, 100.0f, -100.0f, 100.0f, 0.0f, kSliderKind, 0));
    describe(kCompareHostLayerId, InitPopupDescription(0, kLayerKind, 0));
}

void UnionRect32(const Rect32& source, Rect32& destination) {
    if (destination.IsEmpty()) {
        destination = source;
        return;
    }
    if (source.IsEmpty()) return;
    destination.left = std::min(destination.left, source.left);
    destination.top = std::min(destination.top, source.top);
    destination.right = std::max(destination.right, source.right);
    destination.bottom = std::max(destination.bottom, source.bottom);
}

KIV_END_DEPTH
