// The temporary files that writers make beside the file they replace carry
// the writer's process id, so a host stopping the process removes its own
// half-written files and nobody else's.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "platform/TemporaryFiles.h"
#include "shell/tables/TempEnvironment.h"
#include "XPlatform/Toolbox/UserPrefs.h"

namespace TemporaryFilesTests {
namespace {

using kivtest::ScopedEnv;
using kivtest::TempFolder;

TEST(TemporaryFiles, NamedByTheProcessAndRemovedOnlyForIt) {
    TempFolder temp;
    const std::string target = temp.Path() + "/look.qsp";
    std::string first, second;
    const int a = kivplat::CreateTemporaryBeside(target, O_WRONLY, first);
    const int b = kivplat::CreateTemporaryBeside(target, O_WRONLY, second);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ::close(a);
    ::close(b);
    EXPECT_NE(first, second);
    const std::string name = std::filesystem::path(first).filename().string();
    EXPECT_EQ(name.rfind("look.qsp.kivtmp-" + std::to_string(::getpid()) + "-", 0), 0u) << name;

    struct Case {
        const char* name;
        bool ours;
    } cases[] = {
        {"a.xml.kivtmp-%d-0", true},     {"a.xml.kivtmp-%d-17", true}, {"a.xml.kivtmp-%d1-0", false},
        {"a.xml.kivtmp-%d-", false},     {"a.xml.kivtmp-%d-1x", false}, {".kivtmp-%d-0", false},
        {"a.xml", false},                {"a.xml.AbC123", false},
    };
    for (const Case& c : cases) {
        char text[128];
        std::snprintf(text, sizeof text, c.name, int(::getpid()));
        EXPECT_EQ(kivplat::IsTemporaryOf(text, ::getpid()), c.ours) << text;
        std::ofstream(temp.Path() + "/" + text) << "x";
    }
    // The two made above and the two listed as ours.
    EXPECT_EQ(kivplat::RemoveTemporariesOf(temp.Path(), ::getpid()), 4);
    std::set<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(temp.Path())) left.insert(e.path().filename().string());
    EXPECT_EQ(left.size(), 6u);
    for (const std::string& n : left) EXPECT_FALSE(kivplat::IsTemporaryOf(n, ::getpid())) << n;
    EXPECT_EQ(kivplat::RemoveTemporariesOf(temp.Path() + "/missing", ::getpid()), 0);
}

// A preference written for the first time leaves only itself: its temporary
// file is named for this process and is gone once the file is in place.
TEST(TemporaryFiles, PreferenceWritesLeaveOnlyTheirFile) {
    TempFolder temp;
    const ScopedEnv data("XDG_DATA_HOME", temp.Path().c_str());
    WriteXmlPreference("TemporaryFilesTest", true);
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(temp.Path() + "/kiv"))
        names.insert(e.path().filename().string());
    EXPECT_EQ(names, std::set<std::string>{XmlPreferenceFileName("TemporaryFilesTest")});
}

}  // namespace
}  // namespace TemporaryFilesTests
