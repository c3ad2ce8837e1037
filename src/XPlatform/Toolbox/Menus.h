// Popup menus of the toolbox: a menu whose first submenu holds the items is
// shown as a popup, and the answer is the position of the chosen item.  The
// window system behind it is the installed UiServices (headless: nothing is
// ever chosen).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/UiServices.h"

struct MenuRecord {
    // The submenus; the first holds the items a popup shows.
    std::vector<std::vector<kivplat::PopupMenuItem>> submenus;
};
using MenuHandle = MenuRecord*;

// The source named in the error box of a menu without a first submenu.
inline constexpr const char* kMenusSourcePath = "..\\..\\..\\XPlatform\\Toolbox\\MenusImp";
inline constexpr int kMenusErrorLine = 45;

// Destroys a menu made with new (null is ignored).
void DisposeMenu(MenuHandle menu);
// The number of items of the first submenu; -1 (after the error box) when
// the menu has none.
int32_t CountMenuItems(MenuHandle menu);
// Shows the first submenu at screen position (h, v) and answers the 1-based
// position of the chosen item (the first item with the chosen command), or
// 0 when nothing was chosen or the menu has no first submenu.
int32_t PopUpMenuSelect(MenuHandle menu, int16_t v, int16_t h, void* window);
// The cursor position as a packed point: v in the low and h in the high 16
// bits.
uint32_t GetMouse();
