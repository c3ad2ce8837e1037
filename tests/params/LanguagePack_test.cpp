// The language pack and the translation table.
#include <gtest/gtest.h>

#include <string>

#include "params/LanguagePack.h"
#include "shell/tables/TempEnvironment.h"

namespace LanguagePackTests {
namespace {

using kivtest::ScopedEnv;
using kivtest::TempFolder;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// ASCII text as UTF-16, little- or big-endian (with the byte-order mark).
std::string Utf16(const std::string& text, bool bigEndian = false) {
    std::string out;
    if (bigEndian) out += std::string("\xFE\xFF", 2);
    // ASCII needs only a zero high byte per character, which comes second in little-endian order
    // and first in big-endian. Little-endian text gets no mark, so the parser has to cope without
    // one.
    for (unsigned char c : text) {
        if (bigEndian) {
            out += '\0';
            out += char(c);
        } else {
            out += char(c);
            out += '\0';
        }
    }
    return out;
}

Pairs Parse(const std::string& bytes, int32_t system = 0) {
    // The size is passed along because every second byte is zero, which would end a C string
    // early.
    return ParseLanguagePack(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), system);
}

std::string Pack(const std::string& language, const std::string& entries) {
    return "<?xml version=\"1.0\"?><settings><language>" + language + "</language></settings><STRINGS>" + entries +
           "</STRINGS>";
}

const std::string kEntries =
    "<E><KEY>Render</KEY><fr>Rendu</fr><de>Rendern</de><en>Render!</en></E>"
    "<e><key>Angle</key><DE>Winkel</DE></e>"
    "<E><KEY>Render</KEY><de>Second</de></E>"
    "<E><KEY>A&amp;B</KEY><de>X &amp;amp; Y</de></E>"
    "<E><KEY>Ab<!-- note -->c</KEY><de>abc</de></E>"
    "<!-- <E><KEY>Hidden</KEY><de>Versteckt</de></E> -->"
    "<E><KEY></KEY><de>empty key</de></E>"
    "<E><KEY>Only English</KEY></E>";

TEST(LanguagePack, ChoosesTheLanguageAndReadsTheEntries) {
    const Pairs german = Parse(Utf16(Pack("German", kEntries)));
    // Six of the eight entries remain, in file order. Tag names match in either case, a repeated
    // key is kept, and an entry inside a comment is still read. The empty key and the entry
    // without German text are dropped.
    const Pairs expected = {{"Render", "Rendern"}, {"Angle", "Winkel"}, {"Render", "Second"},
                            {"A&B", "X & Y"},      {"Abc", "abc"},      {"Hidden", "Versteckt"}};
    EXPECT_EQ(german, expected);
    EXPECT_EQ(Parse(Utf16(Pack("Automatic", kEntries)), 2), expected);
    EXPECT_EQ(Parse(Utf16(Pack("German", kEntries), true)), expected);
    // "Francais" is not a language name the parser knows, so the English texts are used.
    const Pairs english = Parse(Utf16(Pack("Francais", kEntries)));
    ASSERT_FALSE(english.empty());
    EXPECT_EQ(english[0], (std::pair<std::string, std::string>{"Render", "Render!"}));
    EXPECT_EQ(Parse(Utf16(Pack("French", kEntries)))[0].second, "Rendu");

    // What must be there.
    EXPECT_TRUE(Parse(Utf16("<settings></settings><STRINGS>" + kEntries + "</STRINGS>")).empty());
    EXPECT_TRUE(Parse(Utf16("<?xml?><settings><STRINGS>" + kEntries + "</STRINGS>")).empty());
    EXPECT_TRUE(Parse(std::string("\x01", 1)).empty());
    // A lone surrogate skips its entry.
    std::string broken = Utf16(Pack("German", "<E><KEY>K</KEY><de>x</de></E><E><KEY>L</KEY><de>y</de></E>"));
    // "<de>" is four characters, or 8 bytes, so x is the offset of the letter. Its two bytes
    // become 0xD800, a high surrogate followed by "<" instead of a low one.
    const size_t x = broken.find(Utf16("<de>x")) + 8;
    broken[x] = char(0x00);
    broken[x + 1] = char(0xD8);
    EXPECT_EQ(Parse(broken), (Pairs{{"L", "y"}}));
}

TEST(LanguagePack, TranslatesThroughTheTableLoadedFromThePresetsFolder) {
    TempFolder temp;
    const std::string settings = temp.Path() + "/settings.ini";
    ScopedEnv env{"KIV_SETTINGS", settings};
    kivtest::WriteFileBytes(settings, "");
    ClearLanguageTable();
    EXPECT_EQ(TranslateString("Render"), "Render");

    kivtest::WriteFileBytes(settings, "[Software\\Qorvane, Inc.\\Kivara AVX 7.3]\nPresets = " + temp.Path() + "\n");
    kivtest::WriteFileBytes(temp.Path() + "/Qorvane Language Pack.ecs", Utf16(Pack("German", kEntries)));
    // The table must be emptied after both files are written, or the result of the earlier lookup
    // without a pack would stay in use.
    ClearLanguageTable();
    const std::string& render = TranslateString("Render");
    // The pack has "Render" twice; the first entry wins over "Second".
    EXPECT_EQ(render, "Rendern");
    EXPECT_EQ(TranslateString("Unknown text"), "Unknown text");
    for (int i = 0; i < 100; ++i) TranslateString("filler " + std::to_string(i));
    EXPECT_EQ(render, "Rendern");  // still valid after the table grew
    // Only the first 5 characters count as the key, here "Angle".
    EXPECT_EQ(LookupLanguageString(5, "Angle and more"), "Winkel");
    // The table outlives the test, so German texts would otherwise reach later tests.
    ClearLanguageTable();
}

}  // namespace
}  // namespace LanguagePackTests
