/*
 * Checks the path from stored parameters to an audio analysis and back to a modulated value, and
 * the handling of the external sound file that feeds it. Parameter values sit in a map that a
 * reader function looks up; the planner turns them into FFT settings and a span of time, and
 * ModulateTarget applies a reactor's level to a value. The media tests find, load and slice files
 * written to a temporary folder. They share a static cache and a watch folder preference, so their
 * fixture resets both around a test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "XPlatform/Toolbox/Handles.h"
#include "common/XSync.h"
#include "helpers/AudioReactorEval.h"
#include "shell/media/ExternalMedia.h"
#include "params/AiffBytes.h"
#include "params/Stream.h"
#include "shell/tables/TempEnvironment.h"

namespace AudioReactorEvalTests {
namespace {

using namespace reactorids;

// The group's values as a user leaves them, with "Enable Sonivo" on.
std::map<int32_t, float> Defaults() {
    std::map<int32_t, float> v = {
        {kEnable, 1},      {kChannel, 0},     {kDelay, 0},     {kFramesPerSecond, 60}, {kResolution, 0},
        {kScale, 100},     {kSubBass, 100},   {kBass, 100},    {kMidRange, 100},       {kTreble, 100},
        {kLowCutoff, -50}, {kMinFreq, 20},    {kMaxFreq, 2000}, {kSmoothness, 5},      {kGraphLeft, 0.005f},
        {kGraphTop, 0.005f}, {kGraphRight, 0.99f}, {kGraphBottom, 0.99f},
    };
    // The three samplers use consecutive ids, so base id + k addresses sampler k. Their left
    // corners start at 0, 0.11 and 0.22.
    for (int k = 0; k < 3; ++k) {
        v[kEffectMode + k] = 1;
        v[kOutputMax + k] = 100;
        v[kStrength + k] = 100;
        v[kFalloffTime + k] = 0.5f;
        v[kCorner1X + k] = 0.11f * k;
        v[kCorner1Y + k] = 0.5f;
        v[kCorner2X + k] = 0.11f * k + 0.5f;
        v[kCorner2Y + k] = 1.0f;
    }
    return v;
}

ReactorParamReader Reader(const std::map<int32_t, float>& values) {
    // The map is captured by reference: it has to outlive the returned function, and later changes
    // to it are seen. An id that is not in the map reads as 0, which is how options missing from
    // the defaults, such as the target, count as off.
    return [&values](int32_t id) {
        const auto it = values.find(id);
        return it == values.end() ? 0.0f : it->second;
    };
}

TEST(ReactorEvaluation, FrequencyWindowOfTheDocumentedSettings) {
    const ReactorFrequencyWindow w = ComputeFrequencyWindow(44100, ReactorResolution(0), 20, 2000);
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(w.blocks, 512);
    EXPECT_EQ(w.fftSize, 2048);
    // 44100 / 2048 = 21.533 Hz per bin. The upper limit of 2000 Hz falls at bin 92.88 and is cut
    // to 92, while 20 Hz falls at 0.93 and gives bin 1, so bin 0 stays out of the window.
    EXPECT_NEAR(w.binHz, 21.533f, 1e-3f);
    EXPECT_EQ(w.lowBin, 1);
    EXPECT_EQ(w.endBin, 92);
    // Min Freq at Max Freq, a bad rate: no window.
    EXPECT_FALSE(ComputeFrequencyWindow(44100, 32, 2000, 2000).ok);
    EXPECT_FALSE(ComputeFrequencyWindow(0, 32, 20, 2000).ok);
    EXPECT_FALSE(ComputeFrequencyWindow(-44100, 32, 20, 2000).ok);
    // Stored resolutions outside the popup are clamped.
    EXPECT_EQ(ReactorResolution(5), 1024);
    EXPECT_EQ(ReactorResolution(9), 1024);
    EXPECT_EQ(ReactorResolution(-3), 32);
}

TEST(ReactorEvaluation, GraphBoxMapsCornersInEitherOrder) {
    ReactorGraphBox box;
    box.x1 = 0.1f, box.y1 = 0.1f, box.x2 = 0.6f, box.y2 = 0.9f;
    // The pair holds the height first, measured upwards from the bottom edge, and the position
    // along the width second. The arguments come in the opposite order, x before y.
    const auto a = MapToGraphBox(0.1f, 0.9f, box);  // bottom left
    EXPECT_FLOAT_EQ(a.first, 0.0f);
    EXPECT_FLOAT_EQ(a.second, 0.0f);
    const auto b = MapToGraphBox(0.35f, 0.5f, box);
    EXPECT_NEAR(b.first, 0.5f, 1e-6f);
    // The width is 0.5, but the last 5 % of it is not part of the plot, so x is divided by 0.475:
    // 0.25 / 0.475 = 0.526. The height uses the full 0.8: (0.9 - 0.5) / 0.8 = 0.5.
    EXPECT_NEAR(b.second, 0.25f / (0.5f - 0.025f), 1e-6f);
    std::swap(box.x1, box.x2);
    std::swap(box.y1, box.y2);
    EXPECT_EQ(MapToGraphBox(0.35f, 0.5f, box), b);
    // A point right of the box and above it is clamped to the end of both axes.
    EXPECT_EQ(MapToGraphBox(5, -5, box), std::make_pair(1.0f, 1.0f));
    box.mode = 1;  // a fixed box
    EXPECT_NEAR(MapToGraphBox(0.5f, 0.505f, box).first, 0.5f, 1e-6f);
}

TEST(ReactorEvaluation, PlanOfOneFrame) {
    auto values = Defaults();
    // This gives sampler A a target, which makes it active. Sampler B has no target in the map and
    // stays inactive, as checked further down.
    values[kTarget] = 1;
    const ReactorPlan plan = PlanReactorAnalysis(Reader(values), 2.0f, 600, 44100, 0, 3);
    ASSERT_TRUE(plan.ok);
    EXPECT_EQ(plan.settings.fftSize, 2048);
    EXPECT_EQ(plan.settings.firstFftBin, 1);
    EXPECT_EQ(plan.settings.endFftBin, 92);
    EXPECT_FLOAT_EQ(plan.settings.analysisTime, 2.0f);
    EXPECT_FLOAT_EQ(plan.startSeconds, 2.0f);
    // Two FFT windows: int(2048 / 44100 * 600 * 2) = 55 units.
    EXPECT_FLOAT_EQ(plan.durationSeconds, 55.0f / 600);
    // Smoothness 5 is a percentage of the 32 slots, so the smoothing reaches 1.6 slots.
    EXPECT_FLOAT_EQ(plan.settings.smoothing, 5 * 32 * 0.01f);
    EXPECT_FLOAT_EQ(plan.settings.bassGain, 1.0f);
    // Sampler A from its default corners: slots 0..15 of 32, levels 0..0.5.
    const ReactorSampler& a = plan.settings.sampler[0];
    EXPECT_EQ(a.active, 1);
    EXPECT_EQ(a.firstBin, 0);
    // 0.495 / 0.93575 * 32 = 16.93, cut to 16. The end is exclusive, so the last slot of the
    // sampler is 15.
    EXPECT_EQ(a.endBin, int32_t(32 * ((0.5f - 0.005f) / (0.985f - 0.985f * 0.05f))));
    EXPECT_NEAR(a.lowLevel, 0.0f, 1e-6f);
    EXPECT_EQ(plan.settings.sampler[1].active, 0);

    // A falloff of 0.5 s reaches back: the span starts earlier.
    values[kFalloff] = 1;
    const ReactorPlan back = PlanReactorAnalysis(Reader(values), 2.0f, 600, 44100, 0, 3);
    EXPECT_FLOAT_EQ(back.startSeconds, 1.5f);
    // The falloff adds 0.5 * 600 = 300 units to the 55 of the plain plan, so the span still ends
    // at the same moment.
    EXPECT_FLOAT_EQ(back.durationSeconds, 355.0f / 600);

    // Off, or Min Freq at Max Freq: no analysis.
    values[kMinFreq] = 2000;
    EXPECT_FALSE(PlanReactorAnalysis(Reader(values), 2.0f, 600, 44100, 0, 3).ok);
    // The defaults are restored first because a Min Freq of 2000 would reject the plan by itself
    // and hide the effect of the switch.
    values = Defaults();
    values[kEnable] = 0;
    EXPECT_FALSE(PlanReactorAnalysis(Reader(values), 2.0f, 600, 44100, 0, 3).ok);
}

TEST(ReactorEvaluation, OutputRangesAndEffectModes) {
    // The arguments after the mode are the current value, the minimum, the maximum and the two
    // custom ends. Mode 6 runs from maximum down to minimum, and the unknown mode 42 gives the
    // same range as mode 1, 0 to the current value.
    EXPECT_EQ(OutputRangeEnds(0, 5, -1, 9, 10, 20), std::make_pair(10.0f, 20.0f));
    EXPECT_EQ(OutputRangeEnds(1, 5, -1, 9, 0, 0), std::make_pair(0.0f, 5.0f));
    EXPECT_EQ(OutputRangeEnds(6, 5, -1, 9, 0, 0), std::make_pair(9.0f, -1.0f));
    EXPECT_EQ(OutputRangeEnds(10, 5, -1, 9, 0, 0), std::make_pair(-1.0f, 5.0f));
    EXPECT_EQ(OutputRangeEnds(42, 5, -1, 9, 0, 0), std::make_pair(0.0f, 5.0f));

    // No samples: every level reads 1.
    AudioReactorSettings s;
    s.outputRange[0] = 1;  // 0 to current value
    s.effectMode[0] = 1;   // add
    s.strength[0] = 1;
    GEN2::AudioReactor full(s, true);
    // Add to Value with 0..current at level 1 and 100 % doubles the value.
    EXPECT_FLOAT_EQ(ModulateTarget(30, full, 0, false, 1, 0, 100), 60);
    // A point coordinate at 0.75 is 25 on -50..50 and comes back a fraction.
    EXPECT_FLOAT_EQ(ModulateTarget(0.75f, full, 0, true, 100, -50, 50), 1.0f);
    s.effectMode[0] = 0;  // replace, half strength, Custom 0..100
    s.outputRange[0] = 0;
    s.outputMax[0] = 100;
    s.strength[0] = 0.5f;
    GEN2::AudioReactor replace(s, true);
    // Level 1 on the range 0 to 100 asks for 100. Half strength goes half of the way from 20,
    // which is 60.
    EXPECT_FLOAT_EQ(ModulateTarget(20, replace, 0, false, 1, 0, 100), 60);
    s.effectMode[0] = 2;
    s.strength[0] = 1;
    GEN2::AudioReactor subtract(s, true);
    // Subtracting the full 100 from 20 gives -80: the result is not held inside the 0 to 100
    // passed in.
    EXPECT_FLOAT_EQ(ModulateTarget(20, subtract, 0, false, 1, 0, 100), -80);
}

class ExternalMediaTest : public ::testing::Test {
protected:
    // The cache is used under the reactor mutex, as its clean-up thread
    // expects.
    void SetUp() override {
        ForgetWatchFolder();
        ReactorLock lock;
        ExternalAudioCache::Clear();
    }
    void TearDown() override {
        {
            // The inner scope releases the lock before the watch folder is forgotten, so the mutex
            // is held just for clearing the cache.
            ReactorLock lock;
            ExternalAudioCache::Clear();
        }
        ForgetWatchFolder();
    }
    kivtest::TempFolder folder;
};

TEST_F(ExternalMediaTest, WatchFolderFindsAMovedFileAndPersists) {
    const std::string deep = folder.Path() + "/watch/a/b";
    std::filesystem::create_directories(deep);
    ASSERT_TRUE(aifftest::WriteFile(deep + "/loop.aif", aifftest::ToneBurst(8000, 0.1, 0, 0.1, 440)));
    // This path does not exist; it shares nothing but the file name with the file written two
    // folders below the watch folder, so the search has to go by name and descend.
    FileSpec audioFile(folder.Path() + "/elsewhere/loop.aif");
    EXPECT_EQ(LocateExternalFile(audioFile, false), kMediaNotFound);
    EXPECT_EQ(LocateExternalFile(audioFile, true), kMediaNotFound);  // no watch folder yet
    SetWatchFolder(folder.Path() + "/watch");
    // Forgetting drops the value held in memory, so the next read shows that the folder was really
    // stored.
    ForgetWatchFolder();  // read back from the preference
    EXPECT_EQ(GetWatchFolder(), folder.Path() + "/watch");
    EXPECT_EQ(LocateExternalFile(audioFile, true), 0);
    // A successful search rewrites the caller's spec to the place where the file was found.
    EXPECT_EQ(audioFile.GetPath(), deep + "/loop.aif");
    FileSpec none;
    EXPECT_EQ(LocateExternalFile(none, true), kMediaNoFile);
    // A relative path counts as missing even where it exists.
    FileSpec relative("loop.aif");
    SetWatchFolder("");
    EXPECT_EQ(LocateExternalFile(relative, true), kMediaNotFound);
    EXPECT_EQ(MediaButtonLabel(3235, nullptr), "Select Folder...");
    EXPECT_EQ(MediaButtonLabel(3234, &audioFile), "loop.aif");
    EXPECT_EQ(MediaButtonLabel(3234, nullptr), "Select File...");
}

TEST_F(ExternalMediaTest, LoadsAndServesSpans) {
    std::vector<int16_t> ramp(8000);
    // Each sample holds its own index, so a returned value tells which source position it came
    // from. The file lasts exactly one second.
    for (int i = 0; i < 8000; ++i) ramp[size_t(i)] = int16_t(i);
    const std::string path = folder.Path() + "/ramp.aiff";
    ASSERT_TRUE(aifftest::WriteFile(
        path, aifftest::Form({aifftest::CommChunk(1, 8000, 16, 8000), aifftest::SsndChunk(aifftest::Samples16(ramp))})));
    ReactorLock lock;
    FileSpec audioFile(path);
    float rate = 0;
    ASSERT_EQ(ExternalAudioCache::LoadExternalAudio(audioFile, false, true, rate), 0);
    EXPECT_EQ(rate, 8000.0f);
    int32_t count = 0;
    const float* s = ExternalAudioCache::GetSamples(0, 0.5f, 0.001f, count);
    // 0.001 s at 8000 Hz is 8 samples, starting at 0.5 * 8000 = 4000.
    ASSERT_EQ(count, 8);
    EXPECT_EQ(s[0], 4000.0f / 32768);
    // A start of -0.5 s: 0.5 s of zeros before the samples.
    s = ExternalAudioCache::GetSamples(0, -0.5f, 1.0f, count);
    ASSERT_EQ(count, 8000);
    EXPECT_EQ(s[3999], 0.0f);
    // The 4000 zeros take indices 0 to 3999, so sample 0 is at 4000 and sample 1 at 4001.
    EXPECT_EQ(s[4001], 1.0f / 32768);
    // Left channel of the doubled mono: every second sample from an even one.
    s = ExternalAudioCache::GetSamples(1, 0.25f, 0.001f, count);
    // The count is per channel: 8 values come back, not the 16 of the doubled data, and the second
    // one is source sample 2001.
    ASSERT_EQ(count, 8);
    EXPECT_EQ(s[1], 2001.0f / 32768);
    // Past the end: nothing.
    EXPECT_EQ(ExternalAudioCache::GetSamples(0, 2.0f, 1.0f, count), nullptr);
    EXPECT_EQ(count, 0);

    // Not an audio file; a corrupt one; a rate of 0.
    const std::string text = folder.Path() + "/notes.txt";
    ASSERT_TRUE(aifftest::WriteFile(text, {'h', 'i'}));
    FileSpec textSpec(text);
    EXPECT_EQ(ExternalAudioCache::LoadExternalAudio(textSpec, false, false, rate), kMediaNotAudio);
    const std::string bad = folder.Path() + "/bad.aif";
    // The data stops right after its first tag. That is reported as a corrupt file, unlike the
    // text above, which is not taken for audio at all.
    ASSERT_TRUE(aifftest::WriteFile(bad, {'F', 'O', 'R', 'M'}));
    FileSpec badSpec(bad);
    EXPECT_EQ(ExternalAudioCache::LoadExternalAudio(badSpec, false, false, rate), kMediaCorrupt);
    const std::string silentRate = folder.Path() + "/rate0.aif";
    ASSERT_TRUE(aifftest::WriteFile(silentRate, aifftest::Form({aifftest::CommChunk(1, 2, 16, 0),
                                                                aifftest::SsndChunk(aifftest::Samples16({1, 2}))})));
    FileSpec rateSpec(silentRate);
    EXPECT_EQ(ExternalAudioCache::LoadExternalAudio(rateSpec, false, false, rate), kMediaCorrupt);
}

TEST(ReactorBlock, BytesWithAndWithoutAFile) {
    const auto written = [](const FileSpec* audioFile) {
        Handle handle = nullptr;
        {
            StreamOutHandle<BigEndian> out(&handle, 64);
            WriteMediaFileSpec(out, audioFile);
        }
        std::vector<uint8_t> bytes(size_t(GetHandleSize(handle)));
        std::memcpy(bytes.data(), handle->data, bytes.size());
        DisposeHandle(handle);
        return bytes;
    };
    // Without a file the block is still complete: the version, a zero word, and the same four
    // bytes before and after it.
    EXPECT_EQ(written(nullptr),
              (std::vector<uint8_t>{0, 0, 0, 1, 0xB1, 0x23, 0xB9, 0x87, 0, 0, 0, 0, 0xB1, 0x23, 0xB9, 0x87}));
    const FileSpec audioFile("/a/b.aif");
    const std::vector<uint8_t> bytes = written(&audioFile);
    // The word of 8 is the length of the path that follows, which has no terminating zero. Numbers
    // are stored high byte first.
    const std::vector<uint8_t> expected{0, 0, 0, 1, 0xB1, 0x23, 0xB9, 0x87, 0, 0, 0, 123, 0x50, 0x02, 0, 0, 0, 8,
                                        '/', 'a', '/', 'b', '.', 'a', 'i', 'f', 0xB1, 0x23, 0xB9, 0x87};
    EXPECT_EQ(bytes, expected);

    StreamInPointer<BigEndian> in(bytes.data(), int32_t(bytes.size()));
    // The spec starts with another path, which shows that reading replaces it.
    FileSpec read("/old.aif");
    EXPECT_TRUE(ReadMediaFileSpec(in, read));
    EXPECT_EQ(read.GetPath(), "/a/b.aif");
    std::vector<uint8_t> version2 = bytes;
    // Byte 3 is the low byte of the version. A version of 2 is refused with an error on the
    // stream, and the path read before is cleared instead of being left in place.
    version2[3] = 2;
    StreamInPointer<BigEndian> in2(version2.data(), int32_t(version2.size()));
    EXPECT_FALSE(ReadMediaFileSpec(in2, read));
    EXPECT_EQ(in2.GetError(), -36);
    EXPECT_FALSE(read.IsSet());
}

TEST(MediaMessages, LinesOfEachCode) {
    const FileSpec audioFile("/" + std::string(70, 'x') + ".aif");
    const auto none = MediaErrorLines(kMediaNoFile, audioFile);
    ASSERT_EQ(none.size(), 1u);
    // Searching backwards from position 0 can match just at the start, so this tests for a prefix.
    EXPECT_EQ(none[0].text.rfind("No external media file has been selected.\n", 0), 0u);
    EXPECT_EQ(none[0].divisor, 22);
    const auto missing = MediaErrorLines(kMediaNotFound, audioFile);
    ASSERT_EQ(missing.size(), 3u);
    EXPECT_EQ(missing[2].anchor, 4);
    // "File--> " and the path, broken after 65 characters.
    EXPECT_EQ(missing[2].text.find('\n'), 65u);
    EXPECT_EQ(MediaErrorLines(kMediaCorrupt, audioFile)[0].divisor, 23);
}

}  // namespace
}  // namespace AudioReactorEvalTests
