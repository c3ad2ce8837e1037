/*
 * Checks the settings file that stands in for registry keys: sections are key paths and lines are
 * name = value pairs. Parse works on text, Load adds the reading of a file, and ReadSettingString
 * and ReadSettingInt look values up in the file that SettingsFilePath picks from the environment.
 * Problems are collected as messages rather than thrown, and a failed read leaves the caller's
 * variable as it was. The fixture points KIV_SETTINGS at a path in a temporary folder, so its
 * tests decide what the file holds.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>

#include "platform/Settings.h"
#include "shell/tables/TempEnvironment.h"

namespace SettingsTests {
namespace {

using kivplat::SettingsFile;
using kivtest::ScopedEnv;
using kivtest::TempFolder;

// The trailing backslash is deliberate: the sections in the test files lack it, and the look-up
// must match them all the same.
const char kProductKey[] = "Software\\Qorvane, Inc.\\Kivara AVX 7.3\\";

TEST(Settings, ParsesSectionsNamesAndValues) {
    // The text mixes what a hand-edited file may hold: a byte order mark, both kinds of line end,
    // indented comments and spaces around names. A value before the first section belongs to the
    // root key, whose path is empty.
    const SettingsFile s = SettingsFile::Parse(
        "\xEF\xBB\xBF"
        "; comment\r\n"
        "RootValue = at the root\n"
        "  # another comment\n"
        "[Software\\Qorvane, Inc.\\Kivara AVX 7.3]\r\n"
        "BaseDirectory = /opt/kiv  \n"
        "Presets=\"  /opt/kiv/Pre sets \"\n"
        "Documentation = /docs;#not a comment\n"
        "Empty =\n"
        "Twice = first\n"
        "twice = second\n"
        "[ software/QORVANE, INC./kivara rizu ds ruv2 7.3/ ]\n"
        "Presets = /ds/presets\n");
    EXPECT_TRUE(s.Problems().empty());
    struct Case {
        const char* key;
        const char* name;
        const char* expected;  // null: not set
    };
    // Keys compare without regard to case, slash direction, or doubled, leading and trailing
    // separators. Quotes keep the spaces inside them, while unquoted values are trimmed. A ; or #
    // within a value is part of it, and of two equal names the later one wins. A key does not
    // inherit values from the root or from a key below it.
    const Case cases[] = {
        {"", "RootValue", "at the root"},
        {kProductKey, "BaseDirectory", "/opt/kiv"},
        {kProductKey, "basedirectory", "/opt/kiv"},
        {"software/qorvane, inc./kivara avx 7.3", "BASEDIRECTORY", "/opt/kiv"},
        {"\\\\Software\\\\Qorvane, Inc.\\Kivara AVX 7.3", "BaseDirectory", "/opt/kiv"},
        {kProductKey, "Presets", "  /opt/kiv/Pre sets "},
        {kProductKey, "Documentation", "/docs;#not a comment"},
        {kProductKey, "Empty", ""},
        {kProductKey, "Twice", "second"},
        {kProductKey, "RootValue", nullptr},
        {kProductKey, "Missing", nullptr},
        {"Software\\Qorvane, Inc.\\Kivara Rizu DS RUV2 7.3\\", "Presets", "/ds/presets"},
        {"Software\\Qorvane, Inc.\\Kivara Rizu DS RUV2 7.3\\", "BaseDirectory", nullptr},
        {"Software\\Qorvane, Inc.\\", "Presets", nullptr},
    };
    for (const Case& c : cases) {
        // Null means not set, while a name with nothing after the equals sign gives an empty
        // string; callers can tell the two apart.
        const std::string* value = s.Find(c.key, c.name);
        if (c.expected) {
            ASSERT_NE(value, nullptr) << c.key << " / " << c.name;
            EXPECT_EQ(*value, c.expected) << c.key << " / " << c.name;
        } else {
            EXPECT_EQ(value, nullptr) << c.key << " / " << c.name;
        }
    }
    // A key exists when it or a key below it has a section.
    EXPECT_TRUE(s.HasKey(""));
    EXPECT_TRUE(s.HasKey(kProductKey));
    EXPECT_TRUE(s.HasKey("Software\\Qorvane, Inc."));
    EXPECT_TRUE(s.HasKey("software"));
    EXPECT_FALSE(s.HasKey("Software\\Qorvane, Inc.\\Kivara AVX"));  // a prefix, not a parent
    EXPECT_FALSE(s.HasKey("Soft"));
    EXPECT_FALSE(s.HasKey("Software\\Other"));
}

TEST(Settings, MalformedLinesAreSkippedAndReported) {
    const SettingsFile s = SettingsFile::Parse(
        "[Good]\n"
        "a = 1\n"
        "no equals sign here\n"
        " = nameless\n"
        "[Broken\n"
        "b = 2\n"
        "[Good]\n"
        "c = 3\n");
    ASSERT_EQ(s.Problems().size(), 3u);
    // A result of 0 from rfind with position 0 means the text starts with that prefix.
    EXPECT_EQ(s.Problems()[0].rfind("line 3: ", 0), 0u) << s.Problems()[0];
    EXPECT_EQ(s.Problems()[1].rfind("line 4: ", 0), 0u) << s.Problems()[1];
    EXPECT_EQ(s.Problems()[2].rfind("line 5: ", 0), 0u) << s.Problems()[2];
    EXPECT_NE(s.Find("Good", "a"), nullptr);
    EXPECT_NE(s.Find("Good", "c"), nullptr);
    // The value after the broken header must not slip into the section before it.
    EXPECT_EQ(s.Find("Good", "b"), nullptr);
    EXPECT_EQ(s.Find("Broken", "b"), nullptr);
    EXPECT_FALSE(s.HasKey("Broken"));
}

// The order of choice is KIV_SETTINGS as a whole path, then an absolute XDG_CONFIG_HOME, then
// .config under HOME. The paths are compared as text, so none of them has to exist.
TEST(Settings, FilePathFromTheEnvironment) {
    ScopedEnv home("HOME", "/home/someone");
    {
        ScopedEnv explicitFile("KIV_SETTINGS", "/etc/kiv.ini");
        ScopedEnv xdg("XDG_CONFIG_HOME", "/xdg");
        EXPECT_EQ(kivplat::SettingsFilePath(), "/etc/kiv.ini");
    }
    // Unset for the rest of the test, because a value from the surrounding environment would win
    // over the cases below.
    ScopedEnv noExplicitFile("KIV_SETTINGS", nullptr);
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", "/xdg/");
        EXPECT_EQ(kivplat::SettingsFilePath(), "/xdg/kiv/settings.ini");
    }
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", "relative");
        EXPECT_EQ(kivplat::SettingsFilePath(), "/home/someone/.config/kiv/settings.ini");
    }
    ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(kivplat::SettingsFilePath(), "/home/someone/.config/kiv/settings.ini");
}

// Gives each test its own settings path, with no file there until the test writes one. The members
// must stay in this order, since fPath is built from fTemp and fEnv from fPath, and members are
// initialised in order of declaration.
class SettingsFileOnDisk : public ::testing::Test {
protected:
    TempFolder fTemp;
    std::string fPath = fTemp.Path() + "/settings.ini";
    ScopedEnv fEnv{"KIV_SETTINGS", fPath};
};

TEST_F(SettingsFileOnDisk, ReadsStringsAndNumbers) {
    kivtest::WriteFileBytes(fPath,
                            "[Software\\Qorvane, Inc.\\Kivara AVX 7.3]\n"
                            "BaseDirectory = /opt/kiv\n"
                            "Presets = /opt/kiv/Presets\n"
                            "Dec = 42\nNeg = -7\nHex = 0x1F\nBig = 9223372036854775807\n"
                            "Min = -9223372036854775808\nTooBig = 9223372036854775808\n"
                            "Words = twelve\nTrailing = 12abc\nBare = 0x\n");
    std::string text = "unchanged";
    EXPECT_TRUE(kivplat::ReadSettingString(kProductKey, "Presets", text));
    EXPECT_EQ(text, "/opt/kiv/Presets");
    EXPECT_TRUE(kivplat::ReadSettingString(kProductKey, "BaseDirectory", text));
    EXPECT_EQ(text, "/opt/kiv");
    // Reset so that a failed read that touches the variable would show.
    text = "unchanged";
    EXPECT_FALSE(kivplat::ReadSettingString(kProductKey, "Documentation", text));
    EXPECT_EQ(text, "unchanged");
    EXPECT_TRUE(kivplat::SettingsKeyExists(kProductKey));
    EXPECT_FALSE(kivplat::SettingsKeyExists("Software\\Qorvane, Inc.\\Kivara Rizu DS RUV2 7.3\\"));

    struct Case {
        const char* name;
        bool ok;
        std::int64_t value;
    };
    // Hex 0x1F is 1 * 16 + 15 = 31. The two limits of 64 bits are accepted, but one past the
    // maximum is refused and not clamped. A number must fill the whole value, so 12abc fails, and
    // so does 0x without digits.
    const Case cases[] = {
        {"Dec", true, 42},       {"Neg", true, -7},        {"Hex", true, 31},
        {"Big", true, INT64_MAX}, {"Min", true, INT64_MIN}, {"TooBig", false, 0},
        {"Words", false, 0},     {"Trailing", false, 0},   {"Bare", false, 0},
        {"Missing", false, 0},
    };
    for (const Case& c : cases) {
        // 12345 appears nowhere in the file, so finding it afterwards proves that a failed read
        // wrote nothing.
        std::int64_t value = 12345;
        EXPECT_EQ(kivplat::ReadSettingInt(kProductKey, c.name, value), c.ok) << c.name;
        EXPECT_EQ(value, c.ok ? c.value : 12345) << c.name;
    }
}

TEST_F(SettingsFileOnDisk, BaseDirectoryDefaultsToTheProgramFolder) {
    // No file: no values, but the install folder is where this code was loaded from.
    std::string text = "unchanged";
    EXPECT_FALSE(kivplat::ReadSettingString(kProductKey, "Presets", text));
    EXPECT_EQ(text, "unchanged");
    EXPECT_FALSE(kivplat::SettingsKeyExists(kProductKey));
    ASSERT_TRUE(kivplat::ReadSettingString(kProductKey, "BaseDirectory", text));
    // The code under test is expected in the test program itself, so its folder is that of the
    // running executable. Both sides are made canonical, as either may contain symbolic links.
    const auto exe = std::filesystem::canonical("/proc/self/exe");
    EXPECT_EQ(std::filesystem::canonical(text), exe.parent_path());
    EXPECT_EQ(kivplat::DefaultBaseDirectory(), text);
    EXPECT_TRUE(SettingsFile::Load(fPath).Problems().empty());

    // A file without the value keeps the default.
    kivtest::WriteFileBytes(fPath, "[Software\\Qorvane, Inc.\\Kivara AVX 7.3]\nPresets = /p\n");
    std::string base;
    // The default also answers to the name in another case, like values from the file.
    ASSERT_TRUE(kivplat::ReadSettingString(kProductKey, "basedirectory", base));
    EXPECT_EQ(base, text);
}

TEST_F(SettingsFileOnDisk, OnlyRegularFilesOfBoundedSizeAreRead) {
    // None of these may block or grow without bound; each is refused whole.
    const std::string fifo = fTemp.Path() + "/fifo";
    // Opening a FIFO for reading normally waits for a writer, and none exists here, so a plain
    // open would hang the test.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string big = fTemp.Path() + "/big.ini";
    // The ten bytes of section and value push the file to 1048586, ten over the limit. The padding
    // is one long comment, so size is the sole reason to refuse it, and the section at the front
    // would reveal a partial read.
    kivtest::WriteFileBytes(big, "[k]\nv = 1\n" + std::string(kivplat::kMaxSettingsFileBytes, ';'));
    const struct {
        std::string path;
        const char* problem;
    } cases[] = {
        {fifo, "is not a regular file"},
        {"/dev/zero", "is not a regular file"},
        {big, "larger than 1048576 bytes"},
    };
    for (const auto& c : cases) {
        const SettingsFile s = SettingsFile::Load(c.path);
        EXPECT_TRUE(s.Unreadable()) << c.path;
        EXPECT_FALSE(s.HasKey("k")) << c.path;
        ASSERT_EQ(s.Problems().size(), 1u) << c.path;
        EXPECT_EQ(s.Problems()[0].rfind(c.path + ": ", 0), 0u) << s.Problems()[0];
        EXPECT_NE(s.Problems()[0].find(c.problem), std::string::npos) << s.Problems()[0];
    }
    // A small regular file is read; a missing one is no problem.
    kivtest::WriteFileBytes(big, "[k]\nv = 1\n");
    EXPECT_TRUE(SettingsFile::Load(big).HasKey("k"));
    EXPECT_FALSE(SettingsFile::Load(big).Unreadable());
    EXPECT_FALSE(SettingsFile::Load(fTemp.Path() + "/missing.ini").Unreadable());
}

TEST_F(SettingsFileOnDisk, UnreadableFileGivesNoValuesAndAProblem) {
    // Opening a folder can succeed where reading it fails, so this covers an error other than a
    // missing file.
    std::filesystem::create_directories(fPath);  // a folder in place of the file
    const SettingsFile s = SettingsFile::Load(fPath);
    ASSERT_EQ(s.Problems().size(), 1u);
    EXPECT_NE(s.Problems()[0].find(fPath), std::string::npos);
    EXPECT_FALSE(s.HasKey(kProductKey));
    // This read goes through KIV_SETTINGS to the same folder and reports the value as not set.
    std::int64_t value = 1;
    EXPECT_FALSE(kivplat::ReadSettingInt(kProductKey, "Dec", value));
}

}  // namespace
}  // namespace SettingsTests
