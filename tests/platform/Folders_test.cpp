/*
 * Checks where the per-user data folder is placed and that asking for it creates it. The
 * environment decides the result: an absolute XDG_DATA_HOME wins, otherwise the path is built
 * under HOME. Both variables are pointed into a temporary folder for the length of a scope, so the
 * user's own folders stay untouched. Failure is an empty path, with the reason in FolderError.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "platform/Folders.h"
#include "shell/tables/TempEnvironment.h"

namespace FoldersTests {
namespace {

using kivtest::ScopedEnv;
using kivtest::TempFolder;

TEST(Folders, AppDataFolderComesFromTheEnvironmentAndIsCreated) {
    TempFolder temp;
    ASSERT_FALSE(temp.Path().empty());
    const std::string data = temp.Path() + "/data";
    const std::string home = temp.Path() + "/home";
    struct Case {
        const char* what;
        std::optional<std::string> xdg;  // none: unset
        std::string expected;
    };
    const Case cases[] = {
        {"XDG_DATA_HOME", data, data + "/kiv"},
        {"XDG_DATA_HOME with trailing slashes", data + "//", data + "/kiv"},
        {"XDG_DATA_HOME unset", std::nullopt, home + "/.local/share/kiv"},
        {"XDG_DATA_HOME empty", "", home + "/.local/share/kiv"},
        {"relative XDG_DATA_HOME is ignored", "relative/data", home + "/.local/share/kiv"},
    };
    // HOME must be set before the loop, since the unset, empty and relative cases fall back to it.
    ScopedEnv homeEnv("HOME", home);
    for (const Case& c : cases) {
        ScopedEnv xdg("XDG_DATA_HOME", c.xdg ? c.xdg->c_str() : nullptr);
        EXPECT_EQ(kivplat::LocalAppDataFolder(), c.expected) << c.what << ": " << kivplat::FolderError();
        EXPECT_TRUE(std::filesystem::is_directory(c.expected)) << c.what;
        EXPECT_EQ(kivplat::WindowsFolder(), c.expected) << c.what;
    }
    // The first case created this folder; masking with 0777 drops the file type bits, leaving
    // access for the owner alone.
    struct stat st {};
    ASSERT_EQ(stat((data + "/kiv").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "relative"));
}

TEST(Folders, AFileInTheWayIsReportedNotReplaced) {
    TempFolder temp;
    // The file takes the very name the folder would get.
    kivtest::WriteFileBytes(temp.Path() + "/kiv", "not a folder");
    ScopedEnv xdg("XDG_DATA_HOME", temp.Path());
    EXPECT_EQ(kivplat::LocalAppDataFolder(), "");
    EXPECT_NE(kivplat::FolderError().find("not a folder"), std::string::npos) << kivplat::FolderError();
    EXPECT_EQ(kivtest::ReadFileBytes(temp.Path() + "/kiv"), "not a folder");
}

}  // namespace
}  // namespace FoldersTests
