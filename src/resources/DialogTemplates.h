// The dialog templates compiled into the plug-in's resources: each modal
// dialog's title and its items (buttons, radio buttons, checkboxes) by item
// id, so that a user-interface stand-in can show a dialog and name the item
// it answers with.
#pragma once
#include <cstddef>
#include <string_view>

namespace kivres {

enum class DialogItemKind { Button, DefaultButton, RadioButton, Checkbox };

struct DialogItem {
    int id;
    DialogItemKind kind;
    std::string_view text;
};

struct DialogTemplate {
    int id;
    std::string_view title;
    const DialogItem* items;
    size_t count;

    // The item with the id, or null.
    const DialogItem* Item(int itemId) const;
    // The default button, or null.
    const DialogItem* DefaultButton() const;
};

// The template of a dialog id, or null.
const DialogTemplate* FindDialogTemplate(int dialogId);

}  // namespace kivres
