/*
 * Pins the contents of two constant text tables, error messages and effect names, which are looked
 * up by index. Since the index is the identity of a text, inserting or removing an entry would
 * shift those after it, and the checks on size, boundaries and chosen entries catch that. Other
 * tests guard the stored bytes, the 255-byte limit on messages, line layout, empty entries and the
 * common name prefix. The tests only read the tables, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <string>

#include "resources/StringTables.h"

namespace StringTablesTests {
namespace {

TEST(StringTables, SizesAndBoundaryEntries) {
    // Sizes count entry 0, so the last valid indices are 134 and 363.
    EXPECT_EQ(std::size(gErrorMessages), 135u);
    EXPECT_EQ(std::size(gEffectNames), 364u);
    EXPECT_EQ(gErrorMessages[0], "We don't use error 0");
    EXPECT_EQ(gErrorMessages[134], "\nof your clip.");
    EXPECT_EQ(gEffectNames[0], "We don't use name 0");
    EXPECT_EQ(gEffectNames[207], "KIV Blur");
    EXPECT_EQ(gEffectNames[229], "KIV Split 2");
    EXPECT_EQ(gEffectNames[168], "KIV Radial Scale Wipe");
    EXPECT_EQ(gEffectNames[362], "KIV Vector Blur Dissolve");
    EXPECT_TRUE(gEffectNames[363].empty());
}

TEST(StringTables, MacRomanBytesAreStoredAsSingleBytes) {
    // A hex escape runs on for as long as hex digits follow. It ends after D5 here because t is
    // not one; a following letter from a to f would be swallowed into the escape.
    EXPECT_EQ(gErrorMessages[16], std::string_view("Can\xD5t read settings file. The file is either corrupted or empty."));
    EXPECT_EQ(gErrorMessages[16][3], '\xD5');
    EXPECT_EQ(gErrorMessages[18], "This QuickTime file requires the Media 100\xA8 Transcoder.");
    EXPECT_EQ(gErrorMessages[20], "This QuickTime file is not supported by the Media 100\xA8 Transcoder.");
    EXPECT_EQ(gErrorMessages[55],
              "This file uses the font \xD2!0\xD3 which is not available on your system. The default "
              "application font will be used instead.");
    // No other text holds a byte above 0x7F (no UTF-8 crept in).
    const std::set<size_t> macMessages = {16, 18, 20, 55};
    // The four messages listed above are skipped as they hold Mac Roman bytes on purpose. A new
    // message with such a byte must be added to that set.
    for (size_t i = 0; i < std::size(gErrorMessages); ++i) {
        if (macMessages.count(i)) continue;
        // Without the cast, a signed char such as 0xD5 would be negative, compare as less than
        // 0x80 and pass the check.
        for (char c : gErrorMessages[i]) EXPECT_LT(static_cast<unsigned char>(c), 0x80u) << "message " << i;
    }
    for (size_t i = 0; i < std::size(gEffectNames); ++i)
        for (char c : gEffectNames[i]) EXPECT_LT(static_cast<unsigned char>(c), 0x80u) << "name " << i;
}

TEST(StringTables, Message84FillsACountedStringExactly) {
    const std::string_view m = gErrorMessages[84];
    // A counted string keeps its length in one byte, which ends at 255. This message fills that
    // completely, so adding a single character to it would break the limit checked for all
    // messages below.
    EXPECT_EQ(m.size(), 255u);
    EXPECT_EQ(m.substr(0, 66), "Clip length changed or switch between the Canvas and the Viewer. \n");
    EXPECT_EQ(m.back(), '.');
    for (const std::string_view& s : gErrorMessages) EXPECT_LE(s.size(), 255u);
}

TEST(StringTables, TextsKeepEscapesSpacesAndMarkers) {
    struct Case {
        size_t index;
        std::string_view text;
    };
    // Spacing, line breaks and markers such as ^0 are part of the text and compared byte for byte,
    // including double spaces and run-together words. Some entries, such as 57 and 132, are
    // fragments whose leading or trailing space separates them from text joined to them.
    const Case cases[] = {
        {3, "There is not enough memory available to complete the operation.  Please make more memory available "
            "by closing windows or quitting other applications, and try again."},
        {12, "Only numbers from ^0 to ^1 are accepted."},
        {31, "There is not enough memory to save or apply the settings. Try lowering your resolution or "
             "closingKivarawindows."},
        {39, "No export handler registered for this file type.  Make sure the file's extension is \".avi\""},
        {57, " item(s) failed to render because of errors. See the render log for details."},
        {81, "You must use \"Show As Square Pixels\" \nwhen Motion Tracking."},
        {85, "Clip length changed. All tracker data has been reset.\n \nPlease retrack the effect from clip start."},
        {98, "            Set the Video Quality menu in the Rizu\n         timeline to the highest Quality your system\n"
             "         supports in order to use the Motion Tracker."},
        {103, "Double Click to Select Preset"},
        {130, "Insufficient resolution for Tracking"},
        {131, "Make sure Premiere's playback resolution is high enough\nand deselect the filter name in the effect "
              "controls."},
        {132, "Look Ahead exceeded. Please rewind to Frame "},
        {133, "\nof your clip, and hit the Clear Host Cache checkbox\n if needed to force re-render."},
    };
    for (const Case& c : cases) EXPECT_EQ(gErrorMessages[c.index], c.text) << "message " << c.index;
}

TEST(StringTables, SupportMessagesHaveTheirLineLayout) {
    // Splits at newlines, starting with one empty line so that back() is valid from the first
    // character. A text with n newlines gives n + 1 lines, and one ending in a newline gives a
    // last empty line.
    const auto lines = [](std::string_view s) {
        std::vector<std::string> out(1);
        for (char c : s) {
            if (c == '\n')
                out.emplace_back();
            else
                out.back().push_back(c);
        }
        return out;
    };
    const auto m109 = lines(gErrorMessages[109]);
    // Stops the test on a wrong count, since the lines are indexed directly afterwards.
    ASSERT_EQ(m109.size(), 6u);
    EXPECT_EQ(m109[0], std::string(24, ' ') + "Out of Memory Error.");
    EXPECT_EQ(m109[1], " ");
    EXPECT_EQ(m109[2], "If you think this has been caused by a NUX filter,");
    EXPECT_EQ(m109[4], " ");
    EXPECT_EQ(m109[5], "This will help us fix the problem.");

    const auto m110 = lines(gErrorMessages[110]);
    ASSERT_EQ(m110.size(), 5u);
    EXPECT_EQ(m110[0], std::string(24, ' ') + "Unexpected Render Error.");
    EXPECT_EQ(m110[1], " ");
    // Both ask for the same support address.
    const auto address = [](const std::string& line) { return line.substr(line.rfind(' ') + 1); };
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(m110[2].rfind("Please e-mail the details to ", 0), 0u);
    EXPECT_EQ(address(m110[2]), address(m109[3]));
    EXPECT_NE(address(m110[2]).find('@'), std::string::npos);
    EXPECT_EQ(m110[3], " ");
    EXPECT_EQ(m110[4], "This will help us fix the problem.");

    // The messages described rather than quoted exist.
    for (size_t i : {22u, 23u, 65u, 66u, 67u}) EXPECT_FALSE(gErrorMessages[i].empty()) << "message " << i;
}

TEST(StringTables, UnusedIndicesAreEmpty) {
    for (size_t i : {7u, 8u, 13u, 14u, 29u, 30u, 76u, 77u, 114u}) EXPECT_TRUE(gErrorMessages[i].empty()) << i;
    // Effects of the sister product line, which this plug-in never shows.
    for (size_t i = 1; i <= 167; ++i) EXPECT_TRUE(gEffectNames[i].empty()) << i;
    for (size_t i : {180u, 184u, 191u, 233u, 261u, 277u, 300u, 303u, 313u, 316u, 337u, 340u, 353u})
        EXPECT_TRUE(gEffectNames[i].empty()) << i;
}

TEST(StringTables, EveryEffectNameIsPrefixed) {
    size_t named = 0;
    // Entry 0 is left out because its placeholder text has no prefix.
    for (size_t i = 1; i < std::size(gEffectNames); ++i) {
        if (gEffectNames[i].empty()) continue;
        ++named;
        EXPECT_EQ(gEffectNames[i].substr(0, 4), "KIV ") << "name " << i << ": " << gEffectNames[i];
    }
    // The loop skips empty entries, so a name that was lost would pass it unnoticed; the count
    // catches that. Of the 196 entries from 168 to 363, 133 have a name and 63 are empty.
    EXPECT_EQ(named, 133u);
}

}  // namespace
}  // namespace StringTablesTests
