#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "shell/tables/TempEnvironment.h"
#include "XPlatform/Toolbox/UserPrefs.h"

namespace UserPrefsTests {
namespace {

using kivtest::ReadFileBytes;
using kivtest::WriteFileBytes;

const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// The exact bytes of a preference file, including its trailing NUL.
std::string PrefFile(const std::string& key, const std::string& value) {
    return kDeclaration + "\n<dict>\n\t<key> " + key + " </key>\n\t< " + value + " />\n</dict>" + std::string(1, '\0');
}

class UserPrefs : public ::testing::Test {
protected:
    kivtest::TempFolder fTemp;
    kivtest::ScopedEnv fData{"XDG_DATA_HOME", fTemp.Path()};

    std::string Folder() const { return fTemp.Path() + "/kiv"; }
    std::string FileOf(const std::string& key) const { return Folder() + "/KIV7Pref_" + key + ".xml"; }
    void Store(const std::string& key, const std::string& bytes) {
        std::filesystem::create_directories(Folder());
        WriteFileBytes(FileOf(key), bytes);
    }
};

TEST_F(UserPrefs, FirstReadCreatesTheFileWithYes) {
    ASSERT_FALSE(fTemp.Path().empty());
    EXPECT_EQ(XmlPreferenceFileName("MP_On"), "KIV7Pref_MP_On.xml");
    EXPECT_EQ(XmlPreferencePath("MP_On"), FileOf("MP_On"));
    EXPECT_TRUE(ReadXmlPreference("CachedOglQuadric"));
    const std::string bytes = ReadFileBytes(FileOf("CachedOglQuadric"));
    EXPECT_EQ(bytes, PrefFile("CachedOglQuadric", "YES"));
    EXPECT_EQ(bytes.back(), '\0');
    EXPECT_EQ(bytes[bytes.size() - 2], '>');  // no final line break
    // Reading again reads the file and leaves it as it is.
    EXPECT_TRUE(ReadXmlPreference("CachedOglQuadric"));
    EXPECT_EQ(ReadFileBytes(FileOf("CachedOglQuadric")), PrefFile("CachedOglQuadric", "YES"));
    EXPECT_EQ(kivtest::FolderEntries(Folder()).size(), 1u);  // no temporary file left
}

TEST_F(UserPrefs, ReadsTheValueTokenLikeTheTemplate) {
    const std::string longToken(300, 'Y');
    struct Case {
        const char* what;
        std::string bytes;
        bool expected;
    };
    const Case cases[] = {
        {"YES", PrefFile("K", "YES"), true},
        {"NO", PrefFile("K", "NO"), false},
        {"lower-case yes", PrefFile("K", "yes"), false},
        {"only the declaration", kDeclaration, false},
        {"empty file", "", true},
        {"without the trailing NUL", PrefFile("K", "YES").substr(0, PrefFile("K", "YES").size() - 1), true},
        {"other white space", kDeclaration + "\r\n<dict>\r\n  <key>\tK  </key>\n<  \t YES />\n</dict>\n", true},
        {"key glued to its tags", kDeclaration + "\n<dict>\n\t<key>K</key>\n\t< YES />\n</dict>", false},
        {"the key token is not compared", PrefFile("SomethingElse", "YES"), true},
        {"value glued to the slash", kDeclaration + "\n<dict>\n\t<key> K </key>\n\t< YES/>\n</dict>", false},
        {"value after a NUL", kDeclaration + std::string(1, '\0') + "\n<dict>\n\t<key> K </key>\n\t< YES />", false},
        {"leading white space", " " + PrefFile("K", "YES"), false},
        {"over-long key token", PrefFile(std::string(300, 'k'), "YES"), false},
        {"over-long value token", PrefFile("K", longToken), false},
        {"YES that begins an over-long value", PrefFile("K", "YES" + longToken), false},
    };
    for (const Case& c : cases) {
        Store("K", c.bytes);
        EXPECT_EQ(ReadXmlPreference("K"), c.expected) << c.what;
    }
}

TEST_F(UserPrefs, UnreadableFileReadsAsYes) {
    std::filesystem::create_directories(FileOf("Dir"));  // a folder where the file should be
    EXPECT_TRUE(ReadXmlPreference("Dir"));
    EXPECT_TRUE(WriteXmlPreference("Dir", false));  // cannot be stored; the answer is still the old value
    EXPECT_TRUE(std::filesystem::is_directory(FileOf("Dir")));
}

TEST_F(UserPrefs, FifoAndOversizedFilesAreNotReadAndReadAsYes) {
    // A FIFO with no writer would block a plain open for ever.
    std::filesystem::create_directories(Folder());
    ASSERT_EQ(mkfifo(FileOf("Fifo").c_str(), 0600), 0);
    EXPECT_TRUE(ReadXmlPreference("Fifo"));
    // A valid "NO" followed by padding past the 64 KiB bound is not read.
    Store("Big", PrefFile("Big", "NO") + std::string(64 * 1024, ' '));
    EXPECT_TRUE(ReadXmlPreference("Big"));
    Store("Small", PrefFile("Small", "NO") + std::string(1024, ' '));
    EXPECT_FALSE(ReadXmlPreference("Small"));
}

TEST_F(UserPrefs, WriteReturnsThePreviousValue) {
    // Missing: created with YES first, then overwritten.
    EXPECT_TRUE(WriteXmlPreference("MP_On", false));
    EXPECT_EQ(ReadFileBytes(FileOf("MP_On")), PrefFile("MP_On", "NO"));
    EXPECT_FALSE(WriteXmlPreference("MP_On", true));
    EXPECT_EQ(ReadFileBytes(FileOf("MP_On")), PrefFile("MP_On", "YES"));
    EXPECT_TRUE(WriteXmlPreference("MP_On", true));
    EXPECT_EQ(ReadFileBytes(FileOf("MP_On")), PrefFile("MP_On", "YES"));

    // Over a malformed file: previous is NO, and the file becomes well formed.
    Store("Other", "garbage");
    EXPECT_FALSE(WriteXmlPreference("Other", true));
    EXPECT_EQ(ReadFileBytes(FileOf("Other")), PrefFile("Other", "YES"));
    EXPECT_TRUE(ReadXmlPreference("Other"));

    auto entries = kivtest::FolderEntries(Folder());
    EXPECT_EQ(entries.size(), 2u) << "temporary files left behind";
}

}  // namespace
}  // namespace UserPrefsTests
