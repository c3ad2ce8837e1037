// Typed parameter declarations: one line per parameter gives both the row of
// the effect's table (id, name, flags, item count, items) and the description
// behind it (kind, ranges, default).
//
//     const ParamDecl kOwnParams[] = {
//         Popup(kChannelId, "Channel", "Red|Green|Blue", 0),
//         Slider(kAmountId, "Amount", {0, 200}, {0, 100}, 50.0f),
//         Checkbox(kKeepAlphaId, "Keep Alpha", "On", true),
//     };
//
// The builder (ParamRowGroups.h) appends the rows to the table and keeps the
// descriptions, which the frame writes into the filter id's description
// table when the effect class is first constructed.
#pragma once
#include <cstdint>

#include "XPlatform/Classes/PixelDepth.h"
#include "shell/controls/ParamTableRow.h"
#include "XPlatform/Toolbox/ParamDescription.h"

// Flags of a table row, handed to the host's parameter record as they stand.
enum ParamRowFlag : uint32_t {
    kRowNoFlags = 0,
    kRowStatic = 0x2,           // the value cannot change over time
    kRowNoInterpolation = 0x4,  // key frames hold their value
    kRowCollapsed = 0x20,       // shown collapsed (the usual flag of a row)
    kRowSupervised = 0x40,      // a change reaches the effect at once
    kRowHostFlag400 = 0x400,
    kRowHostFlag800 = 0x800,
};

KIV_BEGIN_DEPTH
namespace kivparams {

// A closed range of a slider: the values it may take, or the span its
// control shows.
struct Range {
    float min = 0.0f;
    float max = 0.0f;
};

struct ParamDecl {
    ParamTableRow row;
    ParamDescription description;  // of row.id
    // A point also describes its y coordinate, under row.id + 1.
    bool hasSecond = false;
    ParamDescription second;
};

// The number of "|"-separated items of a popup list (0 for none).
int32_t CountItems(const char* items);

// A popup over items joined by "|"; defaultItem is 0-based.
ParamDecl Popup(int32_t id, const char* name, const char* items, int32_t defaultItem,
                uint32_t flags = kRowCollapsed);
// A slider: valid range, the span the control shows, the default, and the
// decimals it displays.
ParamDecl Slider(int32_t id, const char* name, Range valid, Range shown, float defaultValue, int32_t decimals = 1,
                 uint32_t flags = kRowCollapsed);
// A checkbox with the label beside its box.
ParamDecl Checkbox(int32_t id, const char* name, const char* label, bool on, uint32_t flags = kRowCollapsed);
// An angle in degrees.
ParamDecl Angle(int32_t id, const char* name, float degrees, uint32_t flags = kRowCollapsed);
// A point in fractions of the frame (0..1 across, 0..1 down); its y lives
// under id + 1.
ParamDecl Point(int32_t id, const char* name, float x, float y, uint32_t flags = kRowCollapsed);
// A colour, packed 0xAARRGGBB.
ParamDecl Colour(int32_t id, const char* name, uint32_t argb, uint32_t flags = kRowCollapsed);
// A layer of the composition; defaultLayer is the layer's index (1 the
// effect's own layer, 0 the source layer, -1 none).
ParamDecl Layer(int32_t id, const char* name, int32_t defaultLayer, uint32_t flags = kRowCollapsed);
// The start and end rows of a collapsible group.
ParamDecl GroupStart(int32_t id, const char* name, uint32_t flags = kRowCollapsed);
ParamDecl GroupEnd(int32_t id, uint32_t flags = kRowCollapsed);

}  // namespace kivparams
KIV_END_DEPTH
