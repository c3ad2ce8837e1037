/*
 * Pairs a table row with the description of the same control. Each builder fills the row through
 * Row, gets a description from the toolbox and joins the two in Decl; Point adds a second
 * description. No state is kept between calls, and the rows keep the name and item pointers they
 * are given, so that text must outlive them.
 */
#include "effects/framework/ParamDecls.h"

KIV_BEGIN_DEPTH
namespace kivparams {

namespace {

ParamTableRow Row(int32_t id, const char* name, uint32_t flags, int32_t count, const char* items = nullptr) {
    ParamTableRow row;
    row.id = id;
    row.name = name;
    row.flags = flags;
    row.count = count;
    row.items = items;
    return row;
}

ParamDecl Decl(const ParamTableRow& row, const ParamDescription& description) {
    ParamDecl decl;
    decl.row = row;
    decl.description = description;
    return decl;
}

}  // namespace

// Counts the bars and adds one: "Red|Green|Blue" has two bars and gives 3. Empty pieces count too,
// so "A||B" also gives 3.
int32_t CountItems(const char* items) {
    if (!items || !*items) return 0;
    int32_t count = 1;
    for (const char* c = items; *c; ++c)
        if (*c == '|') ++count;
    return count;
}

ParamDecl Popup(int32_t id, const char* name, const char* items, int32_t defaultItem, uint32_t flags) {
    return Decl(Row(id, name, flags, CountItems(items), items), InitPopupDescription(defaultItem, kKindPopup, 1));
}

ParamDecl Slider(int32_t id, const char* name, Range valid, Range shown, float defaultValue, int32_t decimals,
                 uint32_t flags) {
    // The row's count field carries the displayed decimals here, not a number of items.
    return Decl(Row(id, name, flags, decimals),
                SliderDescription(valid.min, valid.max, shown.min, shown.max, defaultValue));
}

ParamDecl Checkbox(int32_t id, const char* name, const char* label, bool on, uint32_t flags) {
    return Decl(Row(id, name, flags, 0, label), InitPopupDescription(on ? 1 : 0, kKindCheckbox, 1));
}

ParamDecl Angle(int32_t id, const char* name, float degrees, uint32_t flags) {
    return Decl(Row(id, name, flags, 1), InitSliderDescription(-360000.0f, 360000.0f, degrees, kKindAngle, 0));
}

ParamDecl Point(int32_t id, const char* name, float x, float y, uint32_t flags) {
    // A point is not linked to another control.
    ParamDecl decl = Decl(Row(id, name, flags, 2), InitPointDescription(-100.0f, 100.0f, 0.0f, 1.0f, x,
                                                                       kKindPointX, -1, 0, 0));
    // The point has a single row; this flag makes ParamTableBuilder::Add store the y description
    // under id + 1, so a point with id 50 also occupies 51.
    decl.hasSecond = true;
    decl.second = InitPointDescription(-100.0f, 100.0f, 0.0f, 1.0f, y, kKindPointY, -1, 0, 0);
    return decl;
}

ParamDecl Colour(int32_t id, const char* name, uint32_t argb, uint32_t flags) {
    return Decl(Row(id, name, flags, 2), ColourDescription(argb));
}

ParamDecl Layer(int32_t id, const char* name, int32_t defaultLayer, uint32_t flags) {
    ParamTableRow row = Row(id, name, flags, 2);
    row.hasDefault = 1;
    // The default travels in the row, as the description is built with 0; -1 is stored as
    // 0xFFFFFFFF.
    row.defaultBits = uint32_t(defaultLayer);
    return Decl(row, ChoiceDescription(0, kKindLayer));
}

ParamDecl GroupStart(int32_t id, const char* name, uint32_t flags) {
    return Decl(Row(id, name, flags, 2), ChoiceDescription(0, kKindGroupStart));
}

ParamDecl GroupEnd(int32_t id, uint32_t flags) {
    return Decl(Row(id, "", flags, 2), ChoiceDescription(0, kKindGroupEnd));
}

}  // namespace kivparams
KIV_END_DEPTH
