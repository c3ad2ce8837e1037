// Popup menus: the chosen item's position, the first of two items with one
// command, no choice, and a menu without its item submenu.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "XPlatform/Toolbox/Menus.h"
#include "XPlatform/Toolbox/RecordingUiServices.h"

namespace MenusTests {
namespace {

// Answers a fixed command and records where the popup was shown.
class MenuUi : public RecordingUiServices {
public:
    int TrackPopupMenu(const std::vector<kivplat::PopupMenuItem>& items, int h, int v) override {
        shown = items.size();
        at[0] = h;
        at[1] = v;
        return command;
    }
    void GetCursorPosition(int& h, int& v) override {
        h = -3;
        v = 700;
    }
    int command = 0;
    size_t shown = 0;
    int at[2] = {0, 0};
};

TEST(PopupMenus, AnswersThePositionOfTheFirstItemWithTheChosenCommand) {
    MenuUi ui;
    kivplat::ScopedUiServices scope(ui);
    MenuHandle menu = new MenuRecord{{{{10, "Load..."}, {0, "-"}, {12, "Save..."}, {12, "Save Again"}}}};
    EXPECT_EQ(CountMenuItems(menu), 4);
    ui.command = 10;
    EXPECT_EQ(PopUpMenuSelect(menu, 40, 25, nullptr), 1);
    EXPECT_EQ(ui.shown, 4u);
    EXPECT_EQ(ui.at[0], 25);
    EXPECT_EQ(ui.at[1], 40);
    ui.command = 12;
    EXPECT_EQ(PopUpMenuSelect(menu, 40, 25, nullptr), 3);
    // Closed without a choice, or a command no item has.
    ui.command = 0;
    EXPECT_EQ(PopUpMenuSelect(menu, 40, 25, nullptr), 0);
    ui.command = 99;
    EXPECT_EQ(PopUpMenuSelect(menu, 40, 25, nullptr), 0);
    EXPECT_TRUE(ui.boxes.empty());
    DisposeMenu(menu);

    // The cursor packs v low and h high.
    EXPECT_EQ(GetMouse(), (uint32_t(uint16_t(int16_t(-3))) << 16) | 700u);
}

TEST(PopupMenus, AMenuWithoutItemsShowsTheErrorBoxAndGoesOn) {
    MenuUi ui;
    kivplat::ScopedUiServices scope(ui);
    MenuRecord empty;
    ui.command = 10;
    EXPECT_EQ(CountMenuItems(&empty), -1);
    EXPECT_EQ(PopUpMenuSelect(&empty, 0, 0, nullptr), 0);
    EXPECT_EQ(PopUpMenuSelect(nullptr, 0, 0, nullptr), 0);
    EXPECT_EQ(ui.shown, 0u);
    ASSERT_EQ(ui.boxes.size(), 3u);
    EXPECT_EQ(ui.boxes[0].title, "QVN API Error");
    EXPECT_NE(ui.boxes[0].text.find("MenusImp\n45"), std::string::npos) << ui.boxes[0].text;
}

TEST(PopupMenus, HeadlessNothingIsChosen) {
    MenuRecord menu{{{{10, "Only"}}}};
    EXPECT_EQ(PopUpMenuSelect(&menu, 5, 5, nullptr), 0);
    EXPECT_EQ(GetMouse(), 0u);
}

}  // namespace
}  // namespace MenusTests
