// The dialog templates of the resources and the headless user interface that
// names a dialog and its answer by them.
#include <gtest/gtest.h>

#include <string>

#include "platform/UiServices.h"
#include "resources/DialogTemplates.h"

namespace DialogTemplatesTests {
namespace {

using kivres::DialogItemKind;
using kivres::FindDialogTemplate;

// FindDialogTemplate looks up by id and gives null for an unknown one, as does Item within a
// template. The ASSERT lines stop the test before a null template or default button would be
// dereferenced.
TEST(DialogTemplates, ThePresetAndOptionsDialogsWithTheirItemsAndDefaults) {
    const struct {
        int id;
        const char* title;
        int defaultButton;
        int items;
    } cases[] = {{105, "Preset Type", 3001, 3}, {106, "Preset Import Options", 1, 6}, {108, "Options", 1, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const kivres::DialogTemplate* t = FindDialogTemplate(c.id);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->title, c.title);
        EXPECT_EQ(int(t->count), c.items);
        ASSERT_NE(t->DefaultButton(), nullptr);
        EXPECT_EQ(t->DefaultButton()->id, c.defaultButton);
    }
    const kivres::DialogTemplate& type = *FindDialogTemplate(105);
    EXPECT_EQ(type.Item(3000)->text, "Animated");
    EXPECT_EQ(type.Item(1)->text, "Cancel");
    // Ids 1 and 3000 exist in this template but 2 does not, so the item look-up must answer null.
    EXPECT_EQ(type.Item(2), nullptr);
    const kivres::DialogTemplate& import = *FindDialogTemplate(106);
    for (int radio : {3100, 3101, 3102, 3103}) EXPECT_EQ(import.Item(radio)->kind, DialogItemKind::RadioButton);
    EXPECT_EQ(import.Item(3101)->text, "Stretch To Fit");
    EXPECT_EQ(FindDialogTemplate(108)->Item(2004)->kind, DialogItemKind::Checkbox);
    // 107 lies between two ids that exist, so the look-up has to match exactly and not take a
    // neighbour.
    EXPECT_EQ(FindDialogTemplate(107), nullptr);
}

TEST(DialogTemplates, TheHeadlessInterfaceNamesTheDialogAndTheItemItAnswers) {
    kivplat::UiServices& headless = kivplat::GetUiServices();
    // The capture has to start before the dialogs run, because their log lines are read back from
    // stderr below.
    testing::internal::CaptureStderr();
    EXPECT_EQ(headless.RunModalDialog(105, 3001), 3001);
    // No title is logged for 999, yet the default item passed in is still the answer: a dialog
    // without a known template does not fail.
    EXPECT_EQ(headless.RunModalDialog(999, 7), 7);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("dialog 105 \"Preset Type\" answered with its default item 3001 \"Static\""), std::string::npos)
        << log;
    EXPECT_NE(log.find("dialog 999 answered with its default item 7 (no user interface)"), std::string::npos) << log;
}

}  // namespace
}  // namespace DialogTemplatesTests
