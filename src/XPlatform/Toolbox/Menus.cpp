// Popup menus over the installed user-interface services.
#include "XPlatform/Toolbox/Menus.h"

#include <cerrno>

#include "XPlatform/Toolbox/ShowAPIError.h"

namespace {

// The first submenu, or null after the error box.
const std::vector<kivplat::PopupMenuItem>* FirstSubmenu(MenuHandle menu) {
    if (menu && !menu->submenus.empty()) return &menu->submenus.front();
    ShowAPIError(EINVAL, kMenusSourcePath, kMenusErrorLine);
    return nullptr;
}

}  // namespace

void DisposeMenu(MenuHandle menu) { delete menu; }

int32_t CountMenuItems(MenuHandle menu) {
    const auto* items = FirstSubmenu(menu);
    return items ? int32_t(items->size()) : -1;
}

int32_t PopUpMenuSelect(MenuHandle menu, int16_t v, int16_t h, void* window) {
    (void)window;  // the popup belongs to the host's window; the services place it
    const auto* items = FirstSubmenu(menu);
    if (!items) return 0;
    const int command = kivplat::GetUiServices().TrackPopupMenu(*items, h, v);
    if (command == 0) return 0;
    for (size_t i = 0; i < items->size(); ++i)
        if ((*items)[i].command == command) return int32_t(i + 1);
    return 0;
}

uint32_t GetMouse() {
    int h = 0, v = 0;
    kivplat::GetUiServices().GetCursorPosition(h, v);
    return (uint32_t(uint16_t(int16_t(h))) << 16) | uint16_t(int16_t(v));
}
