/*
 * Checks the audio analysis from its small numeric helpers up to the reactor and its cache. A
 * reactor takes one settings record, transforms the samples of a frame, spreads the bins over
 * slots, and reduces the slots inside a sampler's box to one level; EvaluateResponse then combines
 * the levels of earlier frames into a falloff. The reactor tests mostly share one signal that is
 * loud in a single frame, so a level can be traced to that frame. The analysis cache is static, so
 * its test begins by clearing it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "shell/media/AudioReactor.h"
#include "shell/media/FFTWrapper.h"

namespace AudioReactorTests {
namespace {

TEST(AudioSpectrum, SpreadBinsFillQuartersAndAverageSharedSlots) {
    std::vector<float> in(12);
    for (int i = 0; i < 12; ++i) in[size_t(i)] = float(i);
    // The filler of 99 shows that a slot without a bin is set to 0, not left as it was.
    std::vector<float> out(8, 99.0f);
    SpreadBinsOverQuarters(in.data(), 12, out.data(), 8);
    // Bands [0,1) [1,3) [3,6) [6,12): slot 1 is reached by no bin.
    EXPECT_EQ(out, (std::vector<float>{0, 0, 1, 2, 3.5f, 5, 7, 10}));
}

TEST(AudioSpectrum, TriangleSmoothWeightsByDistanceInsideTheArray) {
    std::vector<float> v{0, 0, 3, 0, 0};
    // A radius close to 0 must leave the values alone, without a division by zero.
    TriangleSmooth(v.data(), 5, 1e-10f);
    EXPECT_EQ(v, (std::vector<float>{0, 0, 3, 0, 0}));
    TriangleSmooth(v.data(), 5, 2.0f);  // weights 0.5 at distance 1, 0 at 2
    // The weights 0.5, 1, 0.5 sum to 2, so the middle becomes 3 / 2 = 1.5 and its neighbours 1.5 /
    // 2 = 0.75.
    EXPECT_EQ(v, (std::vector<float>{0, 0.75f, 1.5f, 0.75f, 0}));
}

TEST(AudioSpectrum, CurveOf256Interpolates) {
    std::vector<float> curve(256);
    for (int i = 0; i < 256; ++i) curve[size_t(i)] = float(i);
    EXPECT_EQ(EvaluateCurve256(curve.data(), 0.0f), 0.0f);
    EXPECT_EQ(EvaluateCurve256(curve.data(), 10.5f / 256), 10.5f);
    // Position 1.0 would be index 256, one past the table, so the last entry is returned.
    EXPECT_EQ(EvaluateCurve256(curve.data(), 1.0f), 255.0f);
}

TEST(FFTWrapper, ForwardIsScaledByTheRootOfTheSize) {
    std::vector<float> impulse(64, 0.0f);
    impulse[0] = 1.0f;
    const std::complex<float>* bins = RealSpectrum(impulse.data(), 64, 0);
    for (int k = 0; k <= 32; ++k) {
        // An impulse has a flat spectrum of 1, divided by the root of 64: 1 / 8 = 0.125. A real
        // input of 64 samples gives 33 bins, 0 to 32.
        EXPECT_FLOAT_EQ(bins[k].real(), 0.125f) << k;
        EXPECT_NEAR(bins[k].imag(), 0.0f, 1e-7f) << k;
    }
    // The zero count pads the tail: only 8 of 64 samples of a constant.
    std::vector<float> ones(64, 1.0f);
    bins = RealSpectrum(ones.data(), 64, 56);
    EXPECT_FLOAT_EQ(bins[0].real(), 8.0f / 8.0f);
}

// One analysis frame of 2048 samples at 20480 Hz and 10 frames per second:
// frame f reads the samples of the span f tenths of a second before 0.5 s.
struct Fixture {
    std::vector<float> samples;
    AudioReactorSettings s;
    explicit Fixture(float dcFrom = 0.1f, float dcTo = 0.2f) {
        samples.assign(20480, 0.0f);
        // The transform sums 2048 samples of c and divides by the root of 2048, so the first bin
        // becomes exactly 1, which is 0 dB.
        const float c = 1.0f / std::sqrt(2048.0f);  // a 0 dB first bin
        for (int i = int(dcFrom * 20480); i < int(dcTo * 20480); ++i) samples[size_t(i)] = c;
        // The settings point into this object's own vector. A copied fixture would still point at
        // the first one's samples, so the tests build a new fixture instead.
        s.samples = samples.data();
        s.sampleCount = int32_t(samples.size());
        s.start = 0;
        s.duration = 1;
        s.analysisTime = 0.5f;
        s.framesPerSecond = 10;
        s.fftSize = 2048;
        s.firstFftBin = 0;
        // The end is exclusive: bin 0 is the single bin analysed, which is why a constant signal
        // is enough.
        s.endFftBin = 1;
        s.resolution = 32;
        s.lowCutoffDb = -50;
        // The fields are active, first slot, end slot, lowest level, height of the box and mode.
        // The fifth is a height, not an upper level: this box runs from 0.25 to 0.75.
        s.sampler[0] = {1, 20, 28, 0.25f, 0.5f, 0};
    }
};

TEST(AudioReactor, ZeroDecibelsIsHalfAndSamplersReadTheirBox) {
    Fixture f;
    GEN2::AudioReactor reactor(f.s, true);
    std::vector<float> out(32, 0.0f);
    // Frame 4 reads the constant: bin 0 at 0 dB, level 0.5, into slot 24.
    const float box = reactor.AnalyseFrame(out.data(), 32, 4, 1);
    EXPECT_NEAR(out[24], 0.5f, 5e-4f);  // float FFT rounding of 0 dB
    for (int i = 0; i < 32; ++i)
        if (i != 24) {
            EXPECT_EQ(out[size_t(i)], 0.0f) << i;
        }
    // Mode 0 averages over the box, so the seven silent slots pull the level down to 0.0625.
    EXPECT_NEAR(box, 0.5f / 8, 1e-4f);  // (0.5 - 0.25) / 0.5 over 8 slots

    struct Case {
        ReactorSampler sampler;
        float level;
    } cases[] = {
        {{1, 20, 28, 0.25f, 0.5f, 1}, 0.5f},   // max frequency
        {{1, 20, 28, 0.0f, 0.25f, 1}, 2.0f},   // above the box's top: more than 1
        {{1, 20, 28, 0.25f, 0.5f, 2}, 1.0f},   // toggle
        {{1, 25, 28, 0.25f, 0.5f, 2}, 0.0f},   // box beside the level
        {{1, 20, 28, 0.25f, 0.0f, 1}, 0.0f},   // no span
    };
    for (const Case& c : cases) {
        Fixture g;
        g.s.sampler[0] = c.sampler;
        GEN2::AudioReactor r(g.s, false);
        EXPECT_NEAR(r.AnalyseFrame(out.data(), 32, 4, 1), c.level, 1e-3f) << c.sampler.mode;
    }
    // A level exactly at the cutoff gives 0; silence gives 0.
    Fixture quiet(0, 0);
    GEN2::AudioReactor silent(quiet.s, false);
    std::vector<float> zero(32, 7.0f);
    EXPECT_EQ(silent.AnalyseFrame(zero.data(), 32, 0, 1), 0.0f);
    // Silence overwrites the old contents with zeros, unlike the empty window below.
    EXPECT_EQ(zero, std::vector<float>(32, 0.0f));
    // An empty frequency window: -1 and out untouched.
    Fixture empty;
    empty.s.endFftBin = 0;
    GEN2::AudioReactor none(empty.s, false);
    std::vector<float> kept(32, 7.0f);
    EXPECT_EQ(none.AnalyseFrame(kept.data(), 32, 0, 1), -1.0f);
    EXPECT_EQ(kept, std::vector<float>(32, 7.0f));
    // The -1 of a failed analysis does not reach callers of GetLevel, which get 0.
    EXPECT_EQ(none.GetLevel(1, 0), 0.0f);
}

TEST(AudioReactor, TwoChannelCopiesKeepTheChosenChannel) {
    const std::vector<float> seven{1, 2, 3, 4, 5, 6, 7};
    AudioReactorSettings s;
    s.samples = seven.data();
    s.sampleCount = 7;
    s.channelCount = 2;
    s.channelOffset = 1;
    GEN2::AudioReactor r(s, true);
    // Seven samples hold three whole pairs; offset 1 picks 2, 4 and 6, and the unpaired 7 is
    // dropped.
    EXPECT_EQ(r.Settings().sampleCount, 3);
    EXPECT_EQ(r.Settings().samples[2], 6.0f);
    EXPECT_NE(r.Settings().samples, seven.data());
    // No usable samples: every level reads 1.
    AudioReactorSettings empty;
    GEN2::AudioReactor e(empty, true);
    EXPECT_EQ(e.GetLevel(1, 0), 1.0f);
}

TEST(AudioReactor, ResponsesShapeTheLevelsOfEarlierFrames) {
    // Toggle sampler: level 1 at frame 4 (0.4 s back), 0 elsewhere.
    struct Case {
        int32_t mode;
        float time;
        float expect;
    } cases[] = {
        {0, 1.0f, 0.0f},  {1, 1.0f, 0.6f},  {2, 1.0f, 0.36f}, {3, 1.0f, 0.84f},
        {4, 1.0f, 1.0f},  {5, 1.0f, 0.1f},  {6, 1.0f, 0.1f},  {7, 1.0f, 0.25f},
        {1, 0.3f, 0.0f},  // the falloff does not reach back to frame 4
    };
    for (const Case& c : cases) {
        Fixture f;
        f.s.sampler[0] = {1, 20, 28, 0.25f, 0.5f, 2};
        f.s.falloffMode[0] = c.mode;
        f.s.falloffTime[0] = c.time;
        // A constant curve makes the expected 0.25 of mode 7 independent of where the curve is
        // read.
        for (float& v : f.s.curve[0]) v = 0.25f;
        GEN2::AudioReactor r(f.s, true);
        ReactorQuery q;
        q.type = 1;
        EXPECT_NEAR(r.EvaluateResponse(q), c.expect, 1e-5f) << "mode " << c.mode;
    }
    Fixture f;
    f.s.sampler[0] = {1, 20, 28, 0.25f, 0.5f, 2};
    f.s.falloffMode[0] = 4;
    f.s.falloffTime[0] = 1.0f;
    GEN2::AudioReactor r(f.s, true);
    ReactorQuery q;
    q.form = 2;
    q.scale = 10;
    q.offset = 20;
    // Form 2 is offset + scale * level, 20 + 10 * 1. Form 1 gives 0 at full level, and the unknown
    // form 9 gives 10, leaving out the offset.
    EXPECT_NEAR(r.EvaluateResponse(q), 30.0f, 1e-5f);
    q.form = 1;
    EXPECT_NEAR(r.EvaluateResponse(q), 0.0f, 1e-6f);
    q.form = 9;
    EXPECT_EQ(r.EvaluateResponse(q), 10.0f);
}

TEST(AudioReactor, MemoIsEmptiedPastFiveThousandRecords) {
    Fixture f;
    f.s.fftSize = 64;
    GEN2::AudioReactor r(f.s, false);
    std::vector<float> out(32);
    // Just seven different frames are asked for, yet the memo grows with every call, so it counts
    // records and not distinct frames.
    for (int i = 0; i < 5001; ++i) r.AnalyseFrame(out.data(), 32, i % 7, 1);
    EXPECT_EQ(r.MemoSize(), 5001u);
    // The memo already holds more than 5000 records here, so it is emptied first and then keeps
    // just the new one.
    r.GetLevel(1, 100);
    EXPECT_EQ(r.MemoSize(), 1u);
}

TEST(AudioAnalysisCache, FindsOnlyAMatchingAnalysisThatCoversTheTime) {
    AudioAnalysisCache::Clear();
    Fixture f;
    f.s.duration = 1;
    auto* reactor = new GEN2::AudioReactor(f.s, true);
    AudioAnalysisCache::Insert(reactor, 7, 0);
    // Asking with another key finds nothing but leaves the entry in place, as the next line shows.
    EXPECT_EQ(AudioAnalysisCache::Find(f.s, 0, 0), nullptr);
    EXPECT_EQ(AudioAnalysisCache::Find(f.s, 7, 0), reactor);
    AudioReactorSettings later = f.s;
    later.analysisTime = 0.9f;  // the span still covers it
    EXPECT_EQ(AudioAnalysisCache::Find(later, 7, 0), reactor);
    // Another layer frees the entry.
    EXPECT_EQ(AudioAnalysisCache::Find(f.s, 7, 3), nullptr);
    EXPECT_EQ(AudioAnalysisCache::EntryCount(), 0u);

    AudioAnalysisCache::Insert(new GEN2::AudioReactor(f.s, true), 7, 0);
    AudioAnalysisCache::Insert(new GEN2::AudioReactor(f.s, true), 8, 0);
    AudioReactorSettings other = f.s;
    other.lowCutoffDb = -60;
    // A lookup with the right key but different settings drops that entry; the one under key 7
    // remains.
    EXPECT_EQ(AudioAnalysisCache::Find(other, 8, 0), nullptr);
    EXPECT_EQ(AudioAnalysisCache::EntryCount(), 1u);
    AudioAnalysisCache::Remove(7);
    EXPECT_EQ(AudioAnalysisCache::EntryCount(), 0u);
    AudioAnalysisCache::Insert(new GEN2::AudioReactor(f.s, true), 9, 0);
    AudioAnalysisCache::Clear();
    EXPECT_EQ(AudioAnalysisCache::EntryCount(), 0u);
}

}  // namespace
}  // namespace AudioReactorTests
