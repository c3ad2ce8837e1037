/*
 * Supplies fallback descriptions for the compare rows of a parameter table and merges rectangles
 * in place; the two jobs share no state.
 */
#include "params/CompareDefaults.h"

#include <algorithm>

#include "XPlatform/Toolbox/ParamDescription.h"

KIV_BEGIN_DEPTH

void DescribeCompareGroup(ParamDescriptionTable& table) {
    DescribeIfAbsent(table, kCompareGroupStartId, ChoiceDescription(0, kKindGroupStart));
    DescribeIfAbsent(table, kCompareGroupEndId, ChoiceDescription(0, kKindGroupEnd));
    DescribeIfAbsent(table, kCompareModeId, ChoiceDescription(0, kKindPopup));
    DescribeIfAbsent(table, kCompareTypeId, ChoiceDescription(0, kKindPopup));
    DescribeIfAbsent(table, kCompareWipeSlideId, SliderDescription(0.0f, 100.0f, 0.0f, 100.0f, 50.0f));
    DescribeIfAbsent(table, kCompareRightOffsetId, SliderDescription(-100.0f, 100.0f, -100.0f, 100.0f, 0.0f));
    DescribeIfAbsent(table, kCompareHostLayerId, ChoiceDescription(0, kKindLayer));
}

// The empty test comes first because the zeros of an empty rectangle would take part in the
// minimum: {10, 10, 20, 20} merged into {0, 0, 0, 0} would give {0, 0, 20, 20} instead of the
// source.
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
