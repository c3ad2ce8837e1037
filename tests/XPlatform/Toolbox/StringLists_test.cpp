/*
 * Looks strings up by list and index and checks the text, the length byte and the true or false
 * answer. Lists 420 and 450 are first served from tables in memory; indices outside those tables,
 * and other lists, go to the current resource module. The fixture puts a module of its own in that
 * global place for one test, and tests fill it with built, malformed or failing lists. Message
 * boxes are caught by RecordingUiServices while a ScopedUiServices is alive.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "XPlatform/Toolbox/RecordingUiServices.h"
#include "XPlatform/Toolbox/ShowAPIError.h"
#include "XPlatform/Toolbox/StringLists.h"
#include "platform/Resources.h"
#include "resources/StringTables.h"

namespace StringListsTests {
namespace {

// The first byte is the length and the text starts at p + 1, so the string is built from the count
// and needs no terminating zero.
std::string Text(ConstStringPtr p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

// Installs a resource module of its own and restores the previous one.
class StringListsTest : public ::testing::Test {
protected:
    // The previous instance must be read before it is replaced. TearDown runs before the fixture's
    // members are destroyed, so the global does not keep pointing at fModule.
    void SetUp() override {
        fPrevious = GetResourceInstance();
        SetResourceInstance(&fModule);
    }
    void TearDown() override { SetResourceInstance(fPrevious); }

    kivplat::ResourceModule fModule;
    ModuleInstance fPrevious = nullptr;
};

}  // namespace

TEST(StringListInstances, StartAsThePluginModule) {
    EXPECT_EQ(GetResourceInstance(), &kivplat::PluginResources());
    EXPECT_EQ(GetDialogInstance(), &kivplat::PluginResources());
    kivplat::ResourceModule other;
    SetDialogInstance(&other);
    EXPECT_EQ(GetDialogInstance(), &other);
    // The instance is global and other is local to this test, so the plugin module goes back
    // before other is destroyed.
    SetDialogInstance(&kivplat::PluginResources());
}

TEST(StringListTables, ServeTheInMemoryLists) {
    Str255 s;
    EXPECT_TRUE(GetIndString(450, 207, s, 64));
    EXPECT_EQ(Text(s), "KIV Blur");
    EXPECT_TRUE(GetIndString(450, 0, s, 256));
    EXPECT_EQ(Text(s), "We don't use name 0");
    // An empty entry still answers true.
    std::memset(s, 0xAA, sizeof s);
    EXPECT_TRUE(GetIndString(450, 363, s, 64));
    EXPECT_EQ(s[0], 0);
    EXPECT_TRUE(GetIndString(420, 134, s, 256));
    EXPECT_EQ(Text(s), "\nof your clip.");
}

// The limit is the smaller of 254 and the capacity less one for the length byte. The 255-character
// entry gives 254 characters at capacity 256 and 63 at capacity 64.
TEST(StringListTables, LongTextsAreCutTo254AndToTheCapacity) {
    ASSERT_EQ(gErrorMessages[84].size(), 255u);
    Str255 s;
    std::memset(s, 0xAA, sizeof s);
    EXPECT_TRUE(GetIndString(420, 84, s, 256));
    EXPECT_EQ(Text(s), std::string(gErrorMessages[84].substr(0, 254)));
    EXPECT_TRUE(GetIndString(420, 84, s, 64));
    EXPECT_EQ(Text(s), std::string(gErrorMessages[84].substr(0, 63)));
    // No room at all: nothing is written.
    s[0] = 0x55;
    EXPECT_FALSE(GetIndString(420, 84, s, 0));
    EXPECT_EQ(s[0], 0x55);
}

TEST_F(StringListsTest, IndicesPastTheTablesGoToTheResources) {
    Str255 s;
    // The tables end at 134 for list 420 and 363 for list 450. With an empty module these lookups
    // fail, yet still set the length byte to 0.
    struct Case {
        int16_t list, index;
    } cases[] = {{420, 135}, {420, -1}, {420, 200}, {450, 364}, {424, 1}};
    for (const Case& c : cases) {
        std::memset(s, 0xAA, sizeof s);
        EXPECT_FALSE(GetIndString(c.list, c.index, s, 64)) << c.list << "/" << c.index;
        EXPECT_EQ(s[0], 0);
    }
    // A resource list 420 answers the indices the table does not hold.
    fModule.Add(kivplat::kStringListResource, 420, kivplat::BuildStringListResource({"first", "second"}));
    EXPECT_FALSE(GetIndString(420, 135, s, 64));  // only two entries
    EXPECT_TRUE(GetIndString(420, 134, s, 64));
    EXPECT_EQ(Text(s), "\nof your clip.");  // the table still wins below 135
    EXPECT_TRUE(GetIndString(420, -1, s, 64));   // -1 reaches the resource and reads entry 1
    EXPECT_EQ(Text(s), "first");
}

TEST_F(StringListsTest, ResourceEntriesAreOneBased) {
    const std::string seventy(70, 'n');
    fModule.Add(kivplat::kStringListResource, 424,
                kivplat::BuildStringListResource({"Kivara", "", seventy, std::string(300, 'w')}));
    Str255 s;
    struct Case {
        int16_t index;
        bool found;
        std::string text;
    } cases[] = {
        {0, true, "Kivara"}, {1, true, "Kivara"}, {-3, true, "Kivara"}, {2, false, ""},
        {3, true, std::string(63, 'n')},  // capacity 64
        {4, true, std::string(63, 'w')}, {5, false, ""}, {999, false, ""},
    };
    for (const Case& c : cases) {
        std::memset(s, 0xAA, sizeof s);
        EXPECT_EQ(GetIndString(424, c.index, s, 64), c.found) << c.index;
        EXPECT_EQ(Text(s), c.text) << c.index;
    }
    // No capacity is passed here, so the 300 characters are cut to 254, in bytes 1 to 254, and
    // byte 255 is zero.
    GetIndStringFromResource(s, 424, 4);
    EXPECT_EQ(s[0], 254);
    EXPECT_EQ(s[255], 0);
}

TEST_F(StringListsTest, MalformedListsNeverReadPastTheirEnd) {
    // Count 5 but only two strings, the last without its NUL.
    const uint8_t shortList[] = {5, 0, 'a', 0, 'b', 'c'};
    fModule.Add(kivplat::kStringListResource, 500, std::vector<uint8_t>(std::begin(shortList), std::end(shortList)));
    fModule.Add(kivplat::kStringListResource, 501, std::vector<uint8_t>{1});
    // As a signed 16-bit count these bytes are -1, so entry 1 is out of range. Read as 65535, the
    // count would let "x" through.
    const uint8_t negative[] = {0xFF, 0xFF, 'x', 0};
    fModule.Add(kivplat::kStringListResource, 502, std::vector<uint8_t>(std::begin(negative), std::end(negative)));
    Str255 s;
    GetIndStringFromResource(s, 500, 1);
    EXPECT_EQ(Text(s), "a");
    GetIndStringFromResource(s, 500, 2);
    EXPECT_EQ(Text(s), "bc");
    GetIndStringFromResource(s, 500, 3);
    EXPECT_EQ(Text(s), "");
    GetIndStringFromResource(s, 501, 1);
    EXPECT_EQ(Text(s), "");
    GetIndStringFromResource(s, 502, 1);
    EXPECT_EQ(Text(s), "");
}

TEST_F(StringListsTest, UnreadableListIsReportedWithShowAPIError) {
    RecordingUiServices ui;
    kivplat::ScopedUiServices scope(ui);
    // A loader returns an errno value, with 0 for success; a nonzero one becomes the first line of
    // the box.
    fModule.AddLoader(kivplat::kStringListResource, 600, [](std::vector<uint8_t>&) { return EACCES; });
    Str255 s;
    EXPECT_FALSE(GetIndString(600, 1, s, 256));
    EXPECT_EQ(s[0], 0);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].title, "QVN API Error");
    EXPECT_EQ(ui.boxes[0].icon, kivplat::MessageIcon::Information);
    EXPECT_EQ(ui.boxes[0].text,
              std::string(std::strerror(EACCES)) + "\n..\\..\\..\\XPlatform\\Toolbox\\ResourceImp\n66");

    // An absent list is quiet; a loader that succeeds serves its strings.
    EXPECT_FALSE(GetIndString(601, 1, s, 256));
    // The earlier miss on 601 is not remembered: the loader added now is found by the next lookup.
    fModule.AddLoader(kivplat::kStringListResource, 601, [](std::vector<uint8_t>& bytes) {
        bytes = kivplat::BuildStringListResource({"loaded"});
        return 0;
    });
    EXPECT_TRUE(GetIndString(601, 1, s, 256));
    EXPECT_EQ(Text(s), "loaded");
    EXPECT_EQ(ui.boxes.size(), 1u);
}

TEST(ToolboxShowAPIError, FormatsTheSystemMessagePathAndLine) {
    RecordingUiServices ui;
    kivplat::ScopedUiServices scope(ui);
    // Error 0 means success and shows no box, whatever the path and line.
    ShowAPIError(0, "ignored", 1);
    EXPECT_TRUE(ui.boxes.empty());
    ShowAPIError(ENOENT, "src/x.cpp", 42);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].title, "QVN API Error");
    EXPECT_EQ(ui.boxes[0].text, std::string(std::strerror(ENOENT)) + "\nsrc/x.cpp\n42");
}
}  // namespace StringListsTests
