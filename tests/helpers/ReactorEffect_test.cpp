// An effect carrying the reactor group, rendered frame by frame over an
// AIFF file: the driven parameter changes exactly on the frames where the
// tone sounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "XPlatform/Classes/PixWorld.h"
#include "XPlatform/Toolbox/Handles.h"
#include "effects/framework/EffectHarness.h"
#include "shell/media/AudioReactor.h"
#include "helpers/AudioReactorEval.h"
#include "shell/media/ExternalMedia.h"
#include "helpers/SupportsAudioReactor.h"
#include "params/AiffBytes.h"
#include "shell/SequenceData.h"
#include "shell/tables/TempEnvironment.h"

KIV_BEGIN_DEPTH
namespace ReactorEffectTests {
namespace {

using namespace reactorids;

constexpr int32_t kLevelId = 0x950001;
const CatalogueRow kReactorProbeRow = {
    0, 0, "ReactorProbe", 141, 152, "P", "KIV Test", "KIV Reactor Probe", false};

const kivparams::ParamDecl kOwn[] = {kivparams::Slider(kLevelId, "Level", {0, 255}, {0, 255}, 10.0f)};

// Writes "Level" into the red channel of every pixel.
class ReactorProbe final : public KIVEffectFilter {
public:
    ReactorProbe() : KIVEffectFilter(kReactorProbeRow) { DescribeClassOnce(); }
    const EffectParamTable& GetEffectTable() override {
        static const EffectParamTable table = kivrows::ParamTableBuilder("KIV Reactor Probe")
                                                  .Add(kOwn)
                                                  .Tracker()
                                                  .Chooser(kivrows::ChooserRows::kPlain)
                                                  .Reactor("Unused|Level", 2, false)
                                                  .Build();
        return table;
    }
    SupportsAudioReactor* GetAudioReactor() override { return &fReactor; }
    const int32_t* GetReactorTargets(int32_t& count) override {
        static const int32_t targets[] = {0, kLevelId};
        count = 2;
        return targets;
    }
    int32_t Render(EffectFrame& frame) override {
        lastLevel = frame.Float(kLevelId);
        for (int32_t y = 0; y < frame.Height(); ++y) {
            Pixel* row = frame.output.GetRow(y).row;
            for (int32_t x = 0; x < frame.Width(); ++x) row[x] = Pixel{0, 0, Channel(lastLevel), 255};
        }
        return 0;
    }
    float lastLevel = -1;

private:
    SupportsAudioReactor fReactor;
};

class ReactorEffectTest : public ::testing::Test {
protected:
    void SetUp() override {
        ForgetWatchFolder();
        ExternalAudioCache::Clear();
    }
    void TearDown() override {
        if (harness.host.in.sequenceData) harness.host.Run(fx, kCmdSequenceSetdown);
        ExternalAudioCache::Clear();
    }
    FileSpec* MediaFile() {
        auto* record = reinterpret_cast<SequenceData*>(harness.host.in.sequenceData->data);
        return static_cast<FileSpec*>(record->mediaFile);
    }
    // The 2 s tone-burst file chosen, the reactor on and driving "Level"
    // (added, custom 0..100) with a toggle sampler.
    void ChooseToneBurst() {
        // Silence, a 440 Hz tone from 0.5 s to 1.0 s, silence.
        const std::string path = folder.Path() + "/burst.aif";
        ASSERT_TRUE(aifftest::WriteFile(path, aifftest::ToneBurst(44100, 2.0, 0.5, 1.0, 440)));
        harness.host.Run(fx, kCmdSequenceSetup);
        ASSERT_NE(MediaFile(), nullptr);
        MediaFile()->SetPath(path);
        harness.Set(kEnable, 1);
        harness.Set(kTarget, 1);       // "Level"
        harness.Set(kEffectMode, 1);   // add
        harness.Set(kOutputRange, 0);  // custom 0..100
        harness.Set(kSampler, 2);      // toggle: any slot above the box's bottom
    }
    // The analysis window (2048 samples from the frame's time) lies wholly
    // inside the tone on frames 15..28: "Level" 10 + 100; outside it on
    // frames that start at least one window before it or after it: 10.
    static void ExpectLevelFollowsTone(int32_t frame, float level) {
        const double t = frame / 30.0;
        if (t >= 0.5 && t + 2048.0 / 44100 <= 1.0) {
            EXPECT_EQ(level, 110.0f) << "frame " << frame;
        } else if (t + 2048.0 / 44100 < 0.5 || t >= 1.0) {
            EXPECT_EQ(level, 10.0f) << "frame " << frame;
        }
    }
    float RenderAt(int32_t frame) {
        harness.host.in.currentTime = frame * 20;  // 30 frames per second
        harness.host.in.timeScale = 600;
        PixWorld source(8, 4), output(8, 4);
        EXPECT_EQ(harness.Render(source, output), 0);
        return fx.lastLevel;
    }

    kivtest::TempFolder folder;
    ReactorProbe fx;
    EffectHarness harness{fx};
};

TEST_F(ReactorEffectTest, GroupRowsAndDescriptions) {
    const auto& rows = fx.GetParamTable();
    EXPECT_EQ(rows.size(), 2u + 6 + 1 + 36 + 32 + 67);
    EXPECT_EQ(fx.GetKind(3141), 20);
    EXPECT_EQ(fx.GetDefaultFloat(kMaxFreq), 2000.0f);
    EXPECT_EQ(fx.GetDefaultBits(kSource), 1u);  // the external file on these hosts
    EXPECT_EQ(fx.GetKind(0x9A0173), 57);
}

TEST_F(ReactorEffectTest, EnableSonivoGivesOlderProjectsTheValueOn) {
    // The host got "Enable Sonivo" with the old-projects flag and value 1;
    // a new instance starts at the default, off.
    const ParamDef& current = harness.host.Record(fx, kEnable);
    const size_t at = size_t(&current - harness.host.records.data());
    ASSERT_GE(at, 1u);
    const ParamDef& added = harness.host.added[at - 1];
    EXPECT_EQ(added.paramType, kParamTypeCheckbox);
    EXPECT_EQ(added.flags & 0x80, 0x80);
    EXPECT_EQ(added.u.checkbox.value, 1);
    EXPECT_EQ(added.u.checkbox.defaultValue, 0);
    EXPECT_EQ(current.u.checkbox.value, 0);
    // Other checkboxes of the effect carry no such value.
    for (const ParamDef& r : harness.host.added) {
        if (&r != &added && r.paramType == kParamTypeCheckbox) {
            EXPECT_EQ(r.flags & 0x80, 0) << r.name;
        }
    }
}

TEST_F(ReactorEffectTest, AToneBurstDrivesTheTargetOnItsFramesOnly) {
    // 2 s at 44100 Hz: silence, a 440 Hz tone from 0.5 s to 1.0 s, silence.
    const std::string path = folder.Path() + "/burst.aif";
    ASSERT_TRUE(aifftest::WriteFile(path, aifftest::ToneBurst(44100, 2.0, 0.5, 1.0, 440)));
    harness.host.Run(fx, kCmdSequenceSetup);
    ASSERT_NE(harness.host.in.sequenceData, nullptr);
    ASSERT_NE(MediaFile(), nullptr);
    EXPECT_FALSE(MediaFile()->IsSet());

    harness.Set(kEnable, 1);
    // No file chosen yet: the message frame, and the effect does not render.
    EXPECT_EQ(RenderAt(0), -1.0f);

    MediaFile()->SetPath(path);
    harness.Set(kTarget, 1);  // "Level"
    harness.Set(kEffectMode, 1);       // add
    harness.Set(kOutputRange, 0);      // custom 0..100
    harness.Set(kSampler, 2);          // toggle: any slot above the box's bottom
    for (int32_t frame = 0; frame < 60; ++frame) {
        ExpectLevelFollowsTone(frame, RenderAt(frame));
    }
    // The key frame is the frame's: the host's value is unchanged.
    EXPECT_EQ(harness.host.Record(fx, kLevelId).u.slider.value, 10 * 65536);
}

// Changes a description default of the probe's table for one test (ids
// without a control read their default).
class DefaultOverride {
public:
    DefaultOverride(KIVEffectFilter& fx, int32_t id, uint32_t bits)
        : fDescription(fx.GetTable()->GetDescription(uint32_t(id))), fSaved(fDescription.defaultBits) {
        fDescription.defaultBits = bits;
    }
    ~DefaultOverride() { fDescription.defaultBits = fSaved; }
    void Set(uint32_t bits) { fDescription.defaultBits = bits; }

private:
    ParamDescription& fDescription;
    uint32_t fSaved;
};

TEST_F(ReactorEffectTest, WholeClipAnalysisIsKeptAndReadAtEachFramesOffset) {
    AudioAnalysisCache::Clear();
    DefaultOverride wholeClip(fx, kWholeClip, 1);
    ChooseToneBurst();
    harness.host.in.totalTime = 1200;  // the 2 s clip at 600 units per second
    for (int32_t frame = 0; frame < 60; ++frame) {
        // The whole clip is analysed once; each frame reads the window at
        // its own time (frames of the 60 per second analysis rate).
        ExpectLevelFollowsTone(frame, RenderAt(frame));
        EXPECT_EQ(AudioAnalysisCache::EntryCount(), 1u) << "frame " << frame;
    }
    SupportsAudioReactor& state = *fx.GetAudioReactor();
    EXPECT_TRUE(state.cacheOwnsAnalysis);
    // The graph of the last frame (1.967 s) reads the clip's silent end.
    ASSERT_EQ(state.graphSpectrum.size(), 32u);
    EXPECT_EQ(state.responses[0], 0.0f);
    RenderAt(20);
    EXPECT_EQ(state.responses[0], 1.0f);
    EXPECT_GT(*std::max_element(state.graphSpectrum.begin(), state.graphSpectrum.end()), 0.0f);

    // Leaving whole-clip mode drops the instance's cached analysis.
    wholeClip.Set(0);
    EXPECT_EQ(RenderAt(20), 110.0f);
    EXPECT_FALSE(state.cacheOwnsAnalysis);
    EXPECT_EQ(AudioAnalysisCache::EntryCount(), 0u);
    AudioAnalysisCache::Clear();
}

TEST_F(ReactorEffectTest, ShowGraphOnlyInDraftModeFollowsTheFramesDownsampling) {
    struct Case {
        int32_t showGraph;
        float dx, dy;
        bool graph;
    };
    const Case cases[] = {
        {0, 1.0f, 1.0f, true},  {3, 1.0f, 1.0f, true},  {1, 0.5f, 0.5f, false}, {2, 1.0f, 1.0f, false},
        {2, 0.5f, 0.5f, true},  {2, 0.5f, 1.0f, false}, {2, 1.0f, 0.25f, false}, {2, 0.99f, 0.99f, false},
        {2, 0.98f, 0.98f, true}, {7, 0.5f, 0.5f, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReactorWantsGraphData(c.showGraph, c.dx, c.dy), c.graph)
            << "show " << c.showGraph << " at " << c.dx << " x " << c.dy;

    // Through the effect: the host's downsample factors decide.
    ChooseToneBurst();
    harness.Set(kShowGraph, 2);
    SupportsAudioReactor& state = *fx.GetAudioReactor();
    RenderAt(20);
    EXPECT_TRUE(state.graphSpectrum.empty());
    harness.host.in.downsampleX = {1, 2};
    harness.host.in.downsampleY = {1, 2};
    RenderAt(20);
    EXPECT_EQ(state.graphSpectrum.size(), 32u);
    harness.host.in.downsampleY = {1, 1};
    RenderAt(20);
    EXPECT_TRUE(state.graphSpectrum.empty());
}

TEST_F(ReactorEffectTest, TheChosenFileTravelsInTheSequenceData) {
    harness.host.Run(fx, kCmdSequenceSetup);
    MediaFile()->SetPath(folder.Path() + "/song.aif");
    ASSERT_EQ(harness.host.Run(fx, kCmdSequenceFlatten), 0);
    const Handle flat = harness.host.in.sequenceData;
    const std::vector<uint8_t> bytes(flat->data, flat->data + GetHandleSize(flat));
    const std::string path = folder.Path() + "/song.aif";
    // The audio block: magic, L = n + 4, n, the reactor block, magic.
    const uint8_t magic[4] = {0xB8, 0xB8, 0xB8, 0xB8};
    const auto at = std::search(bytes.begin(), bytes.end(), magic, magic + 4);
    ASSERT_NE(at, bytes.end());
    const size_t n = 4 + 4 + 4 + 2 + 4 + path.size() + 4;
    EXPECT_EQ(at[11], uint8_t(n));
    EXPECT_EQ(at[15], 1);  // version 1 of the reactor block
    ASSERT_EQ(harness.host.Run(fx, kCmdSequenceResetup), 0);
    ASSERT_NE(MediaFile(), nullptr);
    EXPECT_EQ(MediaFile()->GetPath(), path);
}

}  // namespace
}  // namespace ReactorEffectTests
KIV_END_DEPTH
