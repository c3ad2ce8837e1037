/*
 * Pins down the values of the shell's process-wide globals: the division table, numeric constants,
 * fixed word lists, file type filters, and the caches with their locks. Most tests walk a table of
 * expected values and add the entry to the failure text, so a failure points at the entry. The
 * filter texts come from whichever resource module is installed, so the test that swaps the module
 * has to put the normal one back before it ends. The cache test looks at live threads through
 * Linux's /proc and needs the cleanup threads to be running already.
 */
#include "shell/Globals.h"

#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "XPlatform/Toolbox/StringLists.h"
#include "common/XSync.h"
#include "convert/jobs/ConversionJobs.h"
#include "params/XmlReader.h"
#include "shell/media/MediaCache.h"
#include "platform/Resources.h"

namespace GlobalsTests {
namespace {

// Comparing bit patterns is stricter than comparing floats: EXPECT_FLOAT_EQ accepts neighbouring
// values, and == takes -0 for 0.
uint32_t Bits(float value) { return std::bit_cast<uint32_t>(value); }

// Linux lists one directory for each thread of the process, with the thread's name in its comm
// file. If a thread ends during the walk, its file cannot be read and it is simply not counted.
int ThreadsNamed(const std::string& name) {
    int found = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name) ++found;
    }
    return found;
}

}  // namespace

// An entry is colour * 255 / alpha, rounded down and limited to 255, at index colour * 256 +
// alpha. For 1 over 2 that is 127.5, stored as 127; for 129 over 128 it is just under 257, stored
// as 255. Alpha 0 gives 0, so no division by zero has to be handled by the reader of the table.
TEST(DivisionTable, Entries) {
    const struct {
        int colour, alpha, expected;
    } cases[] = {
        {0, 0, 0},       {255, 0, 0},     {1, 1, 255},     {255, 255, 255}, {128, 255, 128},
        {1, 2, 127},     {100, 200, 127}, {3, 255, 3},     {254, 255, 254}, {0, 17, 0},
        // A colour above its alpha saturates instead of wrapping.
        {200, 100, 255}, {255, 1, 255},   {2, 1, 255},     {129, 128, 255},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gDivisionTable[(c.colour << 8) | c.alpha], c.expected) << c.colour << "/" << c.alpha;
}

TEST(DivisionTable, RowZeroAndColumnZero) {
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(gDivisionTable[i << 8], 0) << i;     // alpha 0
        EXPECT_EQ(gDivisionTable[i], 0) << i;          // colour 0
        // Equal colour and alpha mean full intensity, 255, except at index 0, where the rule for
        // alpha 0 wins.
        EXPECT_EQ(gDivisionTable[(i << 8) | i], i ? 255 : 0) << i;  // colour == alpha
    }
}

TEST(Globals, AngleConstantBits) {
    const struct {
        const char* name;
        float value;
        uint32_t bits;
    } cases[] = {
        {"kTwoPi", kTwoPi, 0x40C90FDB},       {"kDegToRad", kDegToRad, 0x3C8EFA36},
        {"kHalfPi", kHalfPi, 0x3FC90FDB},     {"kThreeHalfPi", kThreeHalfPi, 0x4096CBE4},
        {"kRadToDeg", kRadToDeg, 0x42652EE0},
    };
    for (const auto& c : cases) EXPECT_EQ(Bits(c.value), c.bits) << c.name;
}

TEST(Globals, PointAndCurveConstants) {
    // These are the largest finite float and its negative, not infinities, so arithmetic that uses
    // them starts from finite values.
    EXPECT_EQ(Bits(kMaxPoint.x), 0x7F7FFFFFu);
    EXPECT_EQ(Bits(kMaxPoint.y), 0x7F7FFFFFu);
    EXPECT_EQ(Bits(kMinPoint.x), 0xFF7FFFFFu);
    EXPECT_EQ(Bits(kMinPoint.y), 0xFF7FFFFFu);
    EXPECT_FLOAT_EQ(kMinPoint.x, -3.4028235e38f);
    // Bounds over no points: the minimum stays above the maximum.
    EXPECT_GT(kMaxPoint.x, kMinPoint.x);

    for (float bound : kZeroBounds) EXPECT_EQ(Bits(bound), 0u);
    EXPECT_FLOAT_EQ(kSplineHandleDiagonal, 21.213203f);
    EXPECT_FLOAT_EQ(kSplineHandleSteep, 29.93326f);
}

TEST(Globals, SpectrumColours) {
    const float expected[9][4] = {
        {0.5f, 0, 0, 1}, {1, 0, 0, 1},   {1, 0.5f, 0, 1},    {1, 1, 0, 1}, {0.35f, 0.7f, 0, 1},
        {0, 1, 0, 1},    {0, 0.5f, 0.5f, 1}, {0, 0, 1, 1}, {0, 0, 0.5f, 1},
    };
    for (int k = 0; k < 9; ++k) {
        // Exact comparison works for fractions such as 0.35 because the expected value is the same
        // float literal, rounded the same way.
        EXPECT_EQ(kSpectrumColors[k].red, expected[k][0]) << k;
        EXPECT_EQ(kSpectrumColors[k].green, expected[k][1]) << k;
        EXPECT_EQ(kSpectrumColors[k].blue, expected[k][2]) << k;
        EXPECT_EQ(kSpectrumColors[k].alpha, expected[k][3]) << k;
    }
}

TEST(Globals, Vocabularies) {
    // Each list is checked by position, so reordering the words fails just as a changed spelling
    // does. The last entry ends in a space that belongs to it.
    const char* conform[] = {"double", "bool",   "uint", "sint", "color", "point", "ignore",
                             "eSplineMask_PointCount", "Point: "};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(gConformTypeNames[i], conform[i]) << i;
    const char* entities[] = {"&amp;", "&gt;", "&lt;", "&quot;", "&apos;"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(gXmlEntityTexts[i], entities[i]) << i;
    EXPECT_EQ(gSettingsFolderKey, "Qorvane.KIV\\DefaultSettingsPath");
}

TEST(Globals, FileTypeFilters) {
    const struct {
        // Held by reference, so the checks run on the global filter objects themselves and not on
        // copies.
        const FileTypeFilter& filter;
        std::vector<uint32_t> types;
        int32_t id;
        std::string text;
    } cases[] = {
        {gPictureFileFilter, {0x71746966, 0x50494354}, 142,
         "All Picture Types (*.bmp;*.gif;*.jpg;*.jpeg;*.pic;*.pct;*.pict;*.png;*.psd;*.tif;*.tiff;*.tga)|*.bmp;*.gif;"
         "*.jpg;*.jpeg;*.pic;*.pct;*.pict;*.png;*.psd;*.tif;*.tiff;*.tga|Bitmap Pictures (*.bmp)|*.bmp|Internet "
         "Pictures (*.gif;*.jpg;*.jpeg;*.png)|*.gif;*.jpg;*.jpeg;*.png|Mac Pictures (*.pic;*.pct;*.pict)|*.pic;*.pct;"
         "*.pict|Photoshop Pictures (*.psd)|*.psd|TIFF Pictures (*.tif;*.tiff)|*.tif;*.tiff|Targa Pictures (*.tga)|"
         "*.tga|All Files (*.*)|*.*||"},
        {gAnyPictureFileFilter, {0x3F3F3F20}, 42063,
         "All Picture Types (*.bmp;*.gif;*.jpg;*.jpeg;*.png;*.tif;*.tiff;*.tga;*.psd)|*.bmp;*.gif;*.jpg;*.jpeg;*.png;"
         "*.tif;*.tiff;*.tga;*.psd|All Files (*.*)|*.*||"},
        {gAudioFileFilter, {0x41494646, 0x57415645, 0x4D503320, 0x4D703320}, 42064,
         "All Audio Types (*.aif;*.aiff)|*.aif;*.aiff||"},
        {gPresetFileFilter, {0x6E757850}, 42033, "KIV Static Presets (*.qsp; *.qcp)|*.qsp;*.qcp|All Files (*.*)|*.*||"},
        {gTrackerFileFilter, {0x716D7478}, 42061, "Qorvane Tracker Data (*.txt)|*.txt|All Files (*.*)|*.*||"},
    };
    for (const auto& c : cases) {
        // The count is asserted before the loop, because the loop indexes the filter's array by
        // the length of the expected list.
        ASSERT_EQ(c.filter.count, int32_t(c.types.size())) << c.id;
        ASSERT_NE(c.filter.types, nullptr);
        for (size_t i = 0; i < c.types.size(); ++i) EXPECT_EQ(c.filter.types[i], c.types[i]) << c.id << " " << i;
        EXPECT_EQ(c.filter.stringId, c.id);
        std::string text;
        EXPECT_TRUE(c.filter.FilterText(text)) << c.id;
        EXPECT_EQ(text, c.text);
    }
}

TEST(Globals, FilterTextMissingFromTheResourcesIsReported) {
    const FileTypeFilter unknown({0x54455854}, 9999);
    // The string starts with old content to show that a failed lookup empties it, so a caller that
    // ignores the result does not go on with the previous text.
    std::string text = "stale";
    EXPECT_FALSE(unknown.FilterText(text));
    EXPECT_TRUE(text.empty());

    kivplat::ResourceModule empty;  // a resource module without the texts
    SetResourceInstance(&empty);
    EXPECT_FALSE(gPresetFileFilter.FilterText(text));
    // The empty module is a local object, so leaving it installed would give later lookups a
    // dangling pointer. The check before this line is an EXPECT, which does not return early, so
    // the restore is reached even if it fails.
    SetResourceInstance(&kivplat::PluginResources());
    EXPECT_TRUE(gPresetFileFilter.FilterText(text));
}

TEST(Globals, CachesRunTheirCleanupThreads) {
    EXPECT_EQ(gAudioCache.Capacity(), 6);
    EXPECT_EQ(gImageCache.Capacity(), 2);
    // Compares addresses: each cache must use the global lock itself, so that code taking the
    // global one and code going through the cache exclude each other.
    EXPECT_EQ(&gAudioCache.Lock(), &gAudioCacheLock);
    EXPECT_EQ(&gImageCache.Lock(), &gImageCacheLock);
    EXPECT_TRUE(gAudioCache.IsCleanupRunning());
    EXPECT_TRUE(gImageCache.IsCleanupRunning());
    EXPECT_STREQ(gAudioCache.ThreadName(), "QVN_AudioCacheCleanup");
    EXPECT_STREQ(gImageCache.ThreadName(), "QVN_ImageCacheCleanup");
    // Names are cut to the system's 15 characters.
    EXPECT_GE(ThreadsNamed("QVN_AudioCacheC"), 1);
    EXPECT_GE(ThreadsNamed("QVN_ImageCacheC"), 1);
}

TEST(Globals, LocksAreUsableAcrossThreads) {
    for (KIV7_AVX::XSyncMutex* lock : {&gRenderLock, &gAudioCacheLock, &gImageCacheLock, &gConversionLock}) {
        ASSERT_TRUE(lock->HasHandle());
        ASSERT_TRUE(lock->LockWaitMilliSec(1000));
        // Starts as true, so the check fails unless the other thread really ran and was refused.
        // The attempt comes from a second thread because a lock that lets its owner in again would
        // not refuse this one. Both ASSERTs stand before the lock is held, so an early return
        // cannot leave it locked.
        bool otherGotIt = true;
        std::thread([&] { otherGotIt = lock->LockWaitMilliSec(0); }).join();
        EXPECT_FALSE(otherGotIt);
        lock->Unlock();
    }
}
}  // namespace GlobalsTests
