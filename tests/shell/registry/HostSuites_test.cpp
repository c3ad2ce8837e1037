// The suite record, the utility entries, the text conversions at the host
// boundary and the product settings reader.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "XPlatform/Toolbox/Handles.h"
#include "params/FileSpec.h"
#include "shell/FilterShell.h"
#include "shell/registry/HostSuites.h"

// Calls the host-facing entries directly and checks return codes together with the memory around
// each result, so both a wrong value and a stray write fail a test. Suite requests go through an
// acquire function that yields the param utils table, and the entries in that table reach a driver
// through operations installed with InstallSuiteTables. Those operations outlast a single call, so
// the test that installs them puts empty ones back at its end. The settings tests share a fixture
// that points KIV_SETTINGS at a temporary file, which has to be written before a value is read.
KIV_BEGIN_DEPTH

namespace HostSuitesTests {
namespace {

TEST(RegistryHostSuites, OnlyTheParamUtilsSuiteVersion1IsServed) {
    const SuiteAcquire* basic = GetBasicSuite();
    ASSERT_NE(basic, nullptr);
    ASSERT_EQ(basic->acquire, &AcquireSuiteEntry);
    const void* suite = nullptr;
    EXPECT_EQ(basic->acquire(nullptr, "PF Param Utils Suite", 1, &suite), 0);
    EXPECT_EQ(suite, GetParamUtilsTable());

    // The address of a local is a value no suite table can have, so an out pointer that was set to
    // null or filled on failure differs from it.
    const void* const marker = &suite;
    struct Case {
        const char* name;
        int32_t version;
    };
    // Each case changes one part of the valid request: version above or below 1, a longer or
    // shorter name, another suite, or no name. The near names show that the whole name is compared
    // and not just a prefix.
    for (const Case& c : {Case{"PF Param Utils Suite", 2}, Case{"PF Param Utils Suite", 0},
                          Case{"PF Param Utils Suite 2", 1}, Case{"PF Param Utils", 1},
                          Case{"AEGP Layer Suite", 11}, Case{nullptr, 1}}) {
        const void* untouched = marker;
        EXPECT_EQ(AcquireSuiteEntry(nullptr, c.name, c.version, &untouched), 0x21494D50) << (c.name ? c.name : "null");
        EXPECT_EQ(untouched, marker);
    }
}

// A driver of the test: counts the calls that reach it.
struct FakeDriver {
    int32_t updates = 0;
    int32_t lastIndex = -1;
    int32_t state = 0;
};

// The result 42 differs from the 0 that the entry gives without a driver, so the caller can tell
// that the driver's answer was passed through.
int32_t FakeUpdate(void* driver, int32_t index, const ParamDef*) {
    auto* d = static_cast<FakeDriver*>(driver);
    ++d->updates;
    d->lastIndex = index;
    return 42;
}
int32_t FakeState(void* driver) { return static_cast<FakeDriver*>(driver)->state; }

// An effect reference is the address of a slot that holds the driver pointer, so the entry has to
// follow two levels. Both a null reference and a slot holding null count as having no driver.
TEST(RegistryHostSuites, ParamUtilsEntriesReachTheDriverBehindTheEffectReference) {
    SuiteDriverOps ops;
    ops.updateParamUI = &FakeUpdate;
    ops.instanceState = &FakeState;
    InstallSuiteTables(ops);

    FakeDriver driver;
    driver.state = 0x12345678;
    void* driverSlot = &driver;
    void* emptySlot = nullptr;

    // The first entry is the shell's own view of the suite.
    const auto* shellView = static_cast<const FilterShell::ParamUtilsSuite*>(GetParamUtilsTable());
    ASSERT_NE(shellView->updateParamUI, nullptr);
    EXPECT_EQ(shellView->updateParamUI(&driverSlot, 7, nullptr), 42);
    EXPECT_EQ(driver.updates, 1);
    EXPECT_EQ(driver.lastIndex, 7);
    EXPECT_EQ(UpdateParamUIEntry(&emptySlot, 7, nullptr), 0);
    EXPECT_EQ(UpdateParamUIEntry(nullptr, 7, nullptr), 0);
    // The count is still 1, so neither of the two calls without a driver reached FakeUpdate.
    EXPECT_EQ(driver.updates, 1);

    uint32_t state[4] = {0xAAAAAAAAu, 0xBBBBBBBBu, 0xCCCCCCCCu, 0xDDDDDDDDu};
    EXPECT_EQ(GetCurrentStateEntry(&driverSlot, state), 0);
    EXPECT_EQ(state[0], 0x12345678u);
    EXPECT_EQ(state[1], 0xBBBBBBBBu);  // the rest of the record is not written
    state[0] = 1;
    // Without a driver the call still reports success but leaves the record alone, so a caller
    // can't learn from the return code whether a state was delivered.
    EXPECT_EQ(GetCurrentStateEntry(&emptySlot, state), 0);
    EXPECT_EQ(state[0], 1u);

    // Two states are never reported identical, not even the same one.
    bool same = true;
    EXPECT_EQ(AreStatesIdenticalEntry(&driverSlot, state, state, &same), 0);
    EXPECT_FALSE(same);
    same = true;
    // Without a driver this entry fails, unlike the two above, yet it still clears the flag. The
    // flag is set to true beforehand so that the clearing shows.
    EXPECT_EQ(AreStatesIdenticalEntry(&emptySlot, state, state, &same), 0x21494D50);
    EXPECT_FALSE(same);
    // Takes the fake functions out again, because the installed operations would otherwise stay in
    // place for tests that run later in the same process.
    InstallSuiteTables(SuiteDriverOps{});
}

TEST(RegistryHostSuites, UtilityEntries) {
    InDataUtils utils;
    FillHandleEntries(utils);
    Handle h = utils.newHandle(12);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(utils.getHandleSize(h), 12);
    EXPECT_EQ(utils.lockHandle(h), static_cast<void*>(h->data));
    utils.unlockHandle(h);
    utils.disposeHandle(h);
    EXPECT_EQ(HostLockHandle(nullptr), nullptr);

    intptr_t out = 5;
    EXPECT_EQ(PlatformDataEntry(nullptr, 99, 0, &out), 0);
    EXPECT_EQ(out, 99);
    // With 0 as the third argument the entry stored the second one, 99. With 3 it also returns 0
    // but writes nothing, so out keeps the 99 instead of becoming 7.
    EXPECT_EQ(PlatformDataEntry(nullptr, 7, 3, &out), 0);
    EXPECT_EQ(out, 99);
}

TEST(RegistryHostSuites, TextConversionsCopyExactlyTheUnitsAskedFor) {
    char16_t wide[8] = {u'x', u'x', u'x', u'x', u'x', u'x', u'x', u'x'};
    const char latin[] = "\xE9t\xE9";
    // The count includes the terminator: three characters and the zero make 4 units, so wide[4]
    // keeps its filler. Bytes widen as unsigned values, giving 0x00E9 where sign extension would
    // give 0xFFE9.
    NarrowToWide(latin, wide, 4);
    EXPECT_EQ(wide[0], char16_t(0x00E9));
    EXPECT_EQ(wide[1], u't');
    EXPECT_EQ(wide[3], char16_t(0));
    EXPECT_EQ(wide[4], u'x');

    char narrow[8];
    std::memset(narrow, '#', sizeof narrow);
    WideToNarrowZ(u"Blur", narrow);
    EXPECT_STREQ(narrow, "Blur");
    // Four letters and the terminator fill indexes 0 to 4, so index 5 must still hold the filler;
    // the rest of the buffer is not padded with zeros.
    EXPECT_EQ(narrow[5], '#');
    WideToNarrowZ(u"\x0141x", narrow);  // only the low byte of each unit
    EXPECT_EQ(uint8_t(narrow[0]), 0x41);

    char16_t one[3] = {u'a', u'b', u'c'};
    const unsigned char empty[1] = {0};
    PStrToWide(empty, one);
    EXPECT_EQ(one[0], char16_t(0));
    EXPECT_EQ(one[1], u'b');
    // The first byte is the length, so two characters are copied and 'z' is ignored. The
    // terminator then lands in one[2], right behind them.
    const unsigned char counted[4] = {2, 'H', 0xFF, 'z'};
    PStrToWide(counted, one);
    EXPECT_EQ(one[0], u'H');
    EXPECT_EQ(one[1], char16_t(0xFF));
    EXPECT_EQ(one[2], char16_t(0));
}

// A settings file for the product key, named by KIV_SETTINGS for the test.
class RegistryProductSettings : public ::testing::Test {
protected:
    void SetUp() override {
        fFolder = std::filesystem::temp_directory_path() /
                  ("kiv_v1_settings_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // The folder name is made from the seed and the test name, so a run with the same seed
        // would find the old folder; removing it first gives an empty start.
        std::filesystem::remove_all(fFolder);
        std::filesystem::create_directories(fFolder);
        const char* previous = std::getenv("KIV_SETTINGS");
        fHadPrevious = previous != nullptr;
        // The text is copied before setenv runs, because the pointer from getenv may not stay
        // valid once the variable changes.
        if (previous) fPrevious = previous;
        setenv("KIV_SETTINGS", (fFolder / "settings.ini").c_str(), 1);
    }
    void TearDown() override {
        // A variable that was not set is removed again instead of being set to an empty string,
        // since getenv tells the two apart.
        if (fHadPrevious)
            setenv("KIV_SETTINGS", fPrevious.c_str(), 1);
        else
            unsetenv("KIV_SETTINGS");
        std::filesystem::remove_all(fFolder);
    }
    // The stream is a temporary, so the file is flushed and closed when the statement ends and a
    // reader called next sees the whole text. Each call replaces the earlier content.
    void Write(const std::string& text) { std::ofstream(fFolder / "settings.ini") << text; }

    std::filesystem::path fFolder;
    std::string fPrevious;
    bool fHadPrevious = false;
};

TEST_F(RegistryProductSettings, KeyPathsByHostKind) {
    EXPECT_EQ(ProductRegistryKeyPath(1), "Software\\Qorvane, Inc.\\Kivara AVX 7.3\\");
    EXPECT_EQ(ProductRegistryKeyPath(2), "Software\\Qorvane, Inc.\\Kivara Rizu DS RUV2 7.3\\");
    EXPECT_EQ(ProductRegistryKeyPath(0), "Software\\Qorvane, Inc.\\Kivara7.3\\");
}

TEST_F(RegistryProductSettings, ValuesThatDoNotFitReadAsMissing) {
    // The section name is the key path for host kind 1 without its trailing backslash.
    Write("[Software\\Qorvane, Inc.\\Kivara AVX 7.3]\nShort = abc\nLong = " + std::string(93, 'L') + "\n");
    char buffer[200];
    std::strcpy(buffer, "old");
    EXPECT_TRUE(ReadProductRegistryValue(buffer, 94, "Short", 1));
    EXPECT_STREQ(buffer, "abc");
    std::strcpy(buffer, "old");
    // 93 characters and the terminator are 94 bytes: not below the capacity.
    EXPECT_FALSE(ReadProductRegistryValue(buffer, 94, "Long", 1));
    EXPECT_STREQ(buffer, "old");
    // 95 is the smallest capacity that takes the value: 93 characters and the terminator are 94
    // bytes, and 94 is below 95.
    EXPECT_TRUE(ReadProductRegistryValue(buffer, 95, "Long", 1));
    std::strcpy(buffer, "old");
    EXPECT_FALSE(ReadProductRegistryValue(buffer, 94, "Short", 2));  // the DS key has no such value
    EXPECT_FALSE(ReadProductRegistryValue(buffer, 94, "Missing", 1));
    EXPECT_STREQ(buffer, "old");
}

TEST_F(RegistryProductSettings, InstallSubfolderIsMadeBelowTheBaseDirectory) {
    // SetUp doesn't create "install", so the directory check below also shows that missing parent
    // folders are made.
    const std::string base = (fFolder / "install").string();
    Write("[Software\\Qorvane, Inc.\\Kivara AVX 7.3]\nBaseDirectory = " + base + "/\n");
    FileSpec fileSpec;
    ASSERT_TRUE(SetToInstallSubfolder(fileSpec, "BitDepthSupport", nullptr, "BaseDirectory", false));
    EXPECT_EQ(fileSpec.GetPath(), base + "/BitDepthSupport/");  // no second separator
    EXPECT_TRUE(std::filesystem::is_directory(base + "/BitDepthSupport"));

    FileSpec nested;
    ASSERT_TRUE(SetToInstallSubfolder(nested, "Conform", "Old", "BaseDirectory", false));
    EXPECT_EQ(nested.GetPath(), base + "/Conform/Old/");
}

}  // namespace

}  // namespace HostSuitesTests
KIV_END_DEPTH
