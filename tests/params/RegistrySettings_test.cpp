/*
 * Tests how product settings are looked up in an INI-style file that plays the part of the
 * registry. The host flag selects a key path, the path selects a section of the file, and values
 * are then read from that section. The fixture points an environment variable at a file in a
 * temporary folder. That file does not exist until a test writes it, so each test sets the flag
 * and the contents before it looks anything up.
 */
#include <gtest/gtest.h>

#include <string>

#include "params/RegistrySettings.h"
#include "XPlatform/Toolbox/HostKinds.h"
#include "shell/tables/TempEnvironment.h"

namespace RegistrySettingsTests {
namespace {

using kivtest::ScopedEnv;
using kivtest::TempFolder;

// Sets the DS-host flag for a scope.
class ScopedDSHostFlag {
public:
    // The old flag is saved in the initialiser, before the body replaces it. The flag is global,
    // so without the restore in the destructor a test would change the host for those that run
    // after it.
    explicit ScopedDSHostFlag(int flag) : fOld(GetDSHostFlag()) { SetDSHostFlag(flag); }
    ~ScopedDSHostFlag() { SetDSHostFlag(fOld); }

private:
    int fOld;
};

class RegistrySettings : public ::testing::Test {
protected:
    void Write(const std::string& text) { kivtest::WriteFileBytes(fPath, text); }

    // The order of these members matters: the path is built from the folder, and the environment
    // variable from the path. Destruction runs backwards, so the variable is released before the
    // folder.
    TempFolder fTemp;
    std::string fPath = fTemp.Path() + "/settings.ini";
    ScopedEnv fEnv{"KIV_SETTINGS", fPath};
};

TEST_F(RegistrySettings, KeyPathFollowsTheHostKind) {
    // Flags -1 and 0 share one path, while 1 and 2 share the other. The paths end in a backslash,
    // which the section names in the file leave out.
    const struct {
        int flag;
        const char* path;
    } cases[] = {
        {-1, "Software\\Qorvane, Inc.\\Kivara AVX 7.3\\"},
        {0, "Software\\Qorvane, Inc.\\Kivara AVX 7.3\\"},
        {1, "Software\\Qorvane, Inc.\\Kivara Rizu DS RUV2 7.3\\"},
        {2, "Software\\Qorvane, Inc.\\Kivara Rizu DS RUV2 7.3\\"},
    };
    for (const auto& c : cases) {
        ScopedDSHostFlag flag(c.flag);
        EXPECT_EQ(BuildProductKeyPath(), c.path) << c.flag;
    }
}

TEST_F(RegistrySettings, ReadsValuesUnderTheKeyOfTheRunningHost) {
    Write("[Software\\Qorvane, Inc.\\Kivara AVX 7.3]\n"
          "Presets = /opt/kiv/Presets/\n"
          "Documentation = /opt/kiv/Docs\n"
          "[Software\\Qorvane, Inc.\\Kivara Rizu DS RUV2 7.3]\n"
          "Presets = /opt/ds/Presets\n");
    {
        ScopedDSHostFlag flag(0);
        std::string out = "unchanged";
        EXPECT_TRUE(ReadProductString("Presets", out));
        EXPECT_EQ(out, "/opt/kiv/Presets/");
        EXPECT_TRUE(ReadProductString("Documentation", out));
        EXPECT_EQ(out, "/opt/kiv/Docs");
    }
    ScopedDSHostFlag flag(1);
    std::string out = "unchanged";
    EXPECT_TRUE(ReadProductString("Presets", out));
    EXPECT_EQ(out, "/opt/ds/Presets");
    // The key opens, but the value is not there: out keeps its text.
    out = "unchanged";
    // True means only that the key was opened. A caller that must notice a missing value has to
    // preset out and compare it afterwards.
    EXPECT_TRUE(ReadProductString("Documentation", out));
    EXPECT_EQ(out, "unchanged");
}

TEST_F(RegistrySettings, MissingKeyAnswersFalseAndLeavesTheOutput) {
    ScopedDSHostFlag flag(0);
    // No settings file at all, then a file that only holds the other host's key.
    std::string out = "unchanged";
    EXPECT_FALSE(ReadProductString("Presets", out));
    EXPECT_EQ(out, "unchanged");
    EXPECT_EQ(OpenProductKey(""), nullptr);

    Write("[Software\\Qorvane, Inc.\\Kivara Rizu DS RUV2 7.3]\nPresets = /opt/ds\n");
    // The key of the other host is no fallback, even when it holds the wanted value.
    EXPECT_FALSE(ReadProductString("Presets", out));
    EXPECT_EQ(out, "unchanged");
}

TEST_F(RegistrySettings, OpensSubKeysForReadingOnly) {
    ScopedDSHostFlag flag(0);
    Write("[Software\\Qorvane, Inc.\\Kivara AVX 7.3\\Shaders]\nFolder = /opt/kiv/Shaders\n");
    // A key below the product key makes the product key exist.
    auto product = OpenProductKey("");
    ASSERT_NE(product, nullptr);
    std::string out;
    // Values are not searched for in keys below, so Folder is found only through the Shaders key.
    EXPECT_FALSE(product->ReadString("Folder", out));

    auto shaders = OpenProductKey("Shaders", kProductKeyRead);
    ASSERT_NE(shaders, nullptr);
    // The lower-case name finds "Folder", so value names ignore case.
    EXPECT_TRUE(shaders->ReadString("folder", out));
    EXPECT_EQ(out, "/opt/kiv/Shaders");

    EXPECT_EQ(OpenProductKey("Missing"), nullptr);
    constexpr uint32_t kKeyWrite = 0x20006;
    EXPECT_EQ(OpenProductKey("", kKeyWrite), nullptr);
    // Write access is refused even when combined with reading and when the key exists.
    EXPECT_EQ(OpenProductKey("Shaders", kProductKeyRead | kKeyWrite), nullptr);
}

TEST_F(RegistrySettings, EmptyValueIsReadAsEmptyText) {
    ScopedDSHostFlag flag(0);
    Write("[Software\\Qorvane, Inc.\\Kivara AVX 7.3]\nPresets =\n");
    std::string out = "unchanged";
    EXPECT_TRUE(ReadProductString("Presets", out));
    // An empty value replaces the old text, unlike a missing one, which leaves it alone.
    EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace RegistrySettingsTests
