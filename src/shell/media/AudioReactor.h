// The audio reactor's analysis: levels between 0 and 1 from a span of audio.
//
// For one analysis frame the reactor takes an FFT window of its samples,
// turns the power of each bin of the frequency window into a level on a
// decibel scale above the low cutoff, weights it by band (sub-bass, bass,
// mid-range, treble), spreads the bins over M display slots (fine low
// frequencies to coarse high ones) and smooths them.  Up to three
// rectangular samplers (A, B, C) read a level from those slots, and the
// response shapes the sampler level over the frames before (falloff,
// sustain, build-up).  Levels already analysed are memoised per frame.
//
// Whole-clip analyses are kept by a process-wide cache keyed by the effect
// instance.  Every use happens under the reactor mutex (ReactorMutex()).
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "XPlatform/Classes/PixelDepth.h"
#include "common/XSync.h"

KIV_BEGIN_DEPTH

// The process-wide mutex of every reactor evaluation, graph drawing and
// audio load (re-entrant for its holder).
KIV7_AVX::XSyncMutex& ReactorMutex();
// Holds the reactor mutex for a scope, waiting without a time-out.
class ReactorLock {
public:
    ReactorLock() { ReactorMutex().Lock(true); }
    ~ReactorLock() { ReactorMutex().Unlock(); }
    ReactorLock(const ReactorLock&) = delete;
    ReactorLock& operator=(const ReactorLock&) = delete;
};

// One sampler: a box of display slots and amplitudes.
struct ReactorSampler {
    uint8_t active = 0;
    int32_t firstBin = 0;  // display slot, inclusive
    int32_t endBin = 0;    // exclusive
    float lowLevel = 0;
    float levelSpan = 0;
    int32_t mode = 0;      // 0 box percentage, 1 max frequency, 2 toggle on/off
};

inline constexpr int32_t kReactorTargets = 3;
inline constexpr int32_t kReactorCurveSize = 256;

// What an analysis is built from; the evaluation fills it for every frame.
struct AudioReactorSettings {
    const float* samples = nullptr;
    int32_t channelCount = 1;   // 1 or 2 (interleaved)
    int32_t channelOffset = 0;  // 0 left, 1 right
    int32_t sampleCount = 0;
    float start = 0;            // seconds: the fetched span
    float duration = 0;
    float analysisTime = 0;
    float smoothing = 0;        // half-width in display slots
    float binHz = 0;
    int32_t firstFftBin = 0;
    int32_t endFftBin = 0;      // exclusive
    float framesPerSecond = 60;
    float subBassGain = 1, bassGain = 1, midGain = 1, trebleGain = 1;
    float lowCutoffDb = -50;
    int32_t resolution = 32;    // M display slots
    int32_t falloffMode[kReactorTargets] = {};
    float falloffTime[kReactorTargets] = {};
    float curve[kReactorTargets][kReactorCurveSize] = {};
    int32_t targetIndex[kReactorTargets] = {};
    int32_t outputRange[kReactorTargets] = {};
    int32_t effectMode[kReactorTargets] = {};
    float outputMin[kReactorTargets] = {};
    float outputMax[kReactorTargets] = {};
    float strength[kReactorTargets] = {};
    int32_t lookBackOn[kReactorTargets] = {};
    float lookBackSeconds[kReactorTargets] = {};
    ReactorSampler sampler[kReactorTargets];
    int32_t fftSize = 0;
    uint8_t wholeClip = 0;
    float timeOffset = 0;
};

// A response request.
struct ReactorQuery {
    float scale = 1;
    int32_t form = 0;       // 0 level*scale; 1 (1-level)*scale; 2 scale + level*offset; other: scale
    float offset = 0;
    int32_t type = 1;       // which samplers, 1..15
    float timeOffset = 0;   // seconds
    int32_t target = 0;     // 0..2
};

namespace GEN2 {

class AudioReactor {
public:
    // Keeps the settings; with copy, copies the samples (with two channels
    // only those of the chosen channel).
    AudioReactor(const AudioReactorSettings& settings, bool copy);
    virtual ~AudioReactor();
    AudioReactor(const AudioReactor&) = delete;
    AudioReactor& operator=(const AudioReactor&) = delete;

    // Fills out[0..outCount) with the display spectrum of the frame (0 = the
    // analysis time, i = i frames earlier) and answers the level of the
    // samplers that type selects; -1 when the frequency window is empty (out
    // untouched).
    float AnalyseFrame(float* out, int32_t outCount, int32_t frame, int32_t type);
    // The level of sampler selection type at a frame, from the memo when it
    // was analysed before; 1 when there are no usable samples.
    float GetLevel(int32_t type, int32_t frame);
    // The shaped level of one target in the query's form.
    float EvaluateResponse(const ReactorQuery& query);

    const AudioReactorSettings& Settings() const { return fSettings; }
    AudioReactorSettings& MutableSettings() { return fSettings; }
    size_t MemoSize() const { return fMemo.size(); }

private:
    struct Memo {
        float level;
        int32_t frame;
        int32_t type;
    };
    AudioReactorSettings fSettings;
    std::vector<float> fOwnSamples;
    bool fOwnsSamples = false;
    std::vector<Memo> fMemo;
    std::vector<float> fWindow;
};

}  // namespace GEN2

// Whole-clip analyses, kept per effect instance (key = its sequence id).
class AudioAnalysisCache {
public:
    static void Purge();
    static void Remove(int32_t key);
    static GEN2::AudioReactor* Find(const AudioReactorSettings& settings, int32_t key, int32_t layer);
    static void Insert(GEN2::AudioReactor* reactor, int32_t key, int32_t layer);
    static void Clear();
    static size_t EntryCount();
};

// Spectrum helpers of the analysis.
// Spreads in[0..inCount) over out[0..outCount): four bands (split at inCount
// / 12, / 4, / 2) each fill a quarter of the slots; bins falling into one
// slot are averaged; unreached slots stay 0.
void SpreadBinsOverQuarters(const float* in, int32_t inCount, float* out, int32_t outCount);
// Triangle-weighted moving mean of half-width ceil(x); nothing for x < 1e-9.
void TriangleSmooth(float* values, int32_t count, float x);
// A 256-entry curve at x in 0..1, linearly interpolated.
float EvaluateCurve256(const float* curve, float x);

KIV_END_DEPTH
