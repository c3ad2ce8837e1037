/*
 * Keeps the dialogs as constant tables and finds them by linear search. FindDialogTemplate picks a
 * row of kTemplates by dialog id, and that row then searches its own item array by id or by kind.
 * Results point into static constant data, so callers do not free them, and a miss at either step
 * is a null pointer.
 */
#include "resources/DialogTemplates.h"

#include <iterator>

namespace kivres {

namespace {

using K = DialogItemKind;

// 105: the kind of preset to save.
constexpr DialogItem kPresetType[] = {
    {3001, K::DefaultButton, "Static"},
    {3000, K::Button, "Animated"},
    {1, K::Button, "Cancel"},
};

// 106: how an animated preset's key frames are placed.
constexpr DialogItem kPresetImportOptions[] = {
    {3100, K::RadioButton, "Preserve Timing"}, {3101, K::RadioButton, "Stretch To Fit"},
    {3102, K::RadioButton, "Current Frame"},   {3103, K::RadioButton, "First Frame"},
    {1, K::DefaultButton, "OK"},               {2, K::Button, "Cancel"},
};

// 108: the plug-in's options: multi-processing on or off.
constexpr DialogItem kOptions[] = {
    {1, K::DefaultButton, "OK"},
    {2004, K::Checkbox, "Multi-Processing"},
};

// The counts are taken from the arrays themselves, so a new item needs no edit here, while a new
// dialog stays unfindable until it has a row.
constexpr DialogTemplate kTemplates[] = {
    {105, "Preset Type", kPresetType, std::size(kPresetType)},
    {106, "Preset Import Options", kPresetImportOptions, std::size(kPresetImportOptions)},
    {108, "Options", kOptions, std::size(kOptions)},
};

}  // namespace

// Item ids mean something only within one dialog: id 1 is Cancel in 105 but OK in 106 and 108.
const DialogItem* DialogTemplate::Item(int itemId) const {
    for (size_t i = 0; i < count; ++i)
        if (items[i].id == itemId) return &items[i];
    return nullptr;
}

// The default need not come first: in 106 it is the fifth item, id 1.
const DialogItem* DialogTemplate::DefaultButton() const {
    for (size_t i = 0; i < count; ++i)
        if (items[i].kind == DialogItemKind::DefaultButton) return &items[i];
    return nullptr;
}

const DialogTemplate* FindDialogTemplate(int dialogId) {
    for (const DialogTemplate& t : kTemplates)
        if (t.id == dialogId) return &t;
    return nullptr;
}

}  // namespace kivres
