// The split-screen compare group that effects with a compare view share, and
// the union of two 32-bit integer rectangles used by the smart pre-render.
#pragma once
#include <cstdint>

#include "XPlatform/Classes/PixelDepth.h"
#include "params/FrameworkIds.h"

class ParamDescriptionTable;

KIV_BEGIN_DEPTH

// Names the effects' parameter tables give the group's rows.
inline constexpr char kCompareModeName[] = "Compare Mode";
inline constexpr char kCompareModeItems[] = "Off|Side By Side|Compare|Compare with Layer";
inline constexpr char kCompareTypeName[] = "Compare Type";
inline constexpr char kCompareWipeSlideName[] = "Wipe/Slide";
inline constexpr char kCompareRightOffsetName[] = "Right Offset";
inline constexpr char kCompareHostLayerName[] = "Host Layer";

// Adds the group's default descriptions to the table, each only when the
// table does not describe that id yet (an effect's own description wins).
void DescribeCompareGroup(ParamDescriptionTable& table);

// Left, top, right, bottom; empty unless left < right and top < bottom.
struct Rect32 {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    constexpr bool IsEmpty() const { return !(left < right && top < bottom); }
    friend constexpr bool operator==(const Rect32&, const Rect32&) = default;
};

// An empty destination becomes the source; otherwise a non-empty source grows
// the destination to the smallest rectangle that holds both.
void UnionRect32(const Rect32& source, Rect32& destination);

KIV_END_DEPTH
