/*
 * Turns audio samples into control levels and keeps the analysers that do so in a keyed cache.
 * EvaluateResponse asks GetLevel for the current and earlier frames, and GetLevel answers from its
 * memo or runs AnalyseFrame, which goes from sample window to spectrum, display slots and sampler
 * levels. The cache is one process-wide list whose entries own their reactors. The cache functions
 * do not take the lock that ReactorMutex returns, so threads sharing the cache must hold it around
 * the calls and while using a found pointer.
 */
#include "shell/media/AudioReactor.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include "BackEnd/MultiProcessing/MultiProcessor.h"
#include "shell/media/FFTWrapper.h"
#include "shell/Globals.h"

KIV_BEGIN_DEPTH

KIV7_AVX::XSyncMutex& ReactorMutex() { return gAudioCacheLock; }

// ---------------------------------------------------------------- spectrum helpers

void SpreadBinsOverQuarters(const float* in, int32_t inCount, float* out, int32_t outCount) {
    // Gives each quarter of the output a growing share of the input, so low bins get more room:
    // 1200 bins split at 100, 300 and 600. Slots that no bin lands on stay 0.
    if (outCount <= 0) return;
    std::fill(out, out + outCount, 0.0f);
    if (inCount <= 0) return;
    const int32_t split[5] = {0, inCount / 12, inCount / 4, inCount / 2, inCount};
    const float quarter = float(outCount) * 0.25f;
    float base = 0;
    // Kept across the quarters, so a slot reached from two of them goes on with the same average.
    int32_t lastSlot = -1;
    int32_t inSlot = 0;
    for (int32_t b = 0; b < 4; ++b) {
        const int32_t length = split[b + 1] - split[b];
        if (length > 0) {
            const float step = quarter / float(length);
            for (int32_t i = split[b]; i < split[b + 1]; ++i) {
                const int32_t slot = int32_t(base + float(i - split[b]) * step);
                if (slot >= outCount) return;
                if (slot != lastSlot) {
                    lastSlot = slot;
                    inSlot = 0;
                }
                // Running mean of the bins in one slot: 2 then 4 gives 2, then (2 * 1 + 4) / 2 =
                // 3.
                out[slot] = (out[slot] * float(inSlot) + in[i]) / float(inSlot + 1);
                ++inSlot;
            }
        }
        // Cuts the start to a whole slot: with 10 outputs the quarters begin at 0, 2, 4 and 6.
        base = float(int32_t(base + quarter));
    }
}

void TriangleSmooth(float* values, int32_t count, float x) {
    // Written as a negated comparison so that NaN also leaves the values alone.
    if (!(x >= 1e-9f) || count <= 0) return;
    const int32_t n = int32_t(std::ceil(x));
    // The sums need the unsmoothed neighbours, and values is overwritten as the loop goes.
    const std::vector<float> v(values, values + count);
    for (int32_t i = 0; i < count; ++i) {
        double sum = 0, weights = 0;
        const int32_t lo = std::max(0, i - n), hi = std::min(count - 1, i + n);
        for (int32_t j = lo; j <= hi; ++j) {
            const int32_t d = j > i ? j - i : i - j;
            // The weight falls linearly to 0 at distance n. A width of 2 weighs neighbours 0.5, 1,
            // 0.5, so 0, 4, 0 becomes 2 in the middle; a width of 1 or less changes nothing.
            const double w = d == 0 ? 1.0 : double(n - d) / double(n);
            sum += w * v[size_t(j)];
            weights += w;
        }
        // Dividing by the weights actually used keeps the ends from darkening where the window is
        // cut off.
        values[i] = weights > 0 ? float(sum / weights) : v[size_t(i)];
    }
}

float EvaluateCurve256(const float* curve, float x) {
    // Position in table entries: x = 0.5 reads entry 128. The checks below keep i + 1 inside the
    // table.
    const float p = x * 256.0f;
    const int32_t i = int32_t(p);
    if (i > 254) return curve[255];
    if (i < 1) return curve[0];
    const float f = p - float(i);
    return curve[i] + (curve[i + 1] - curve[i]) * f;
}

// ---------------------------------------------------------------- AudioReactor

namespace GEN2 {

AudioReactor::AudioReactor(const AudioReactorSettings& settings, bool copy) : fSettings(settings) {
    // Without a copy the samples stay the caller's and must outlive this reactor.
    if (!copy) return;
    fOwnsSamples = true;
    const int32_t count = settings.sampleCount;
    if (count > 0 && settings.samples) {
        if (settings.channelCount == 2) {
            // Stereo input is interleaved and its count covers both channels. One channel is kept,
            // so 1000 values become 500.
            const int32_t half = count / 2;
            fOwnSamples.resize(size_t(half));
            const int32_t offset = settings.channelOffset == 1 ? 1 : 0;
            for (int32_t i = 0; i < half; ++i) fOwnSamples[size_t(i)] = settings.samples[2 * i + offset];
        } else {
            fOwnSamples.assign(settings.samples, settings.samples + count);
        }
    }
    // Points the settings at the private copy, so the later analysis reads the same fields in both
    // cases.
    fSettings.samples = fOwnSamples.empty() ? nullptr : fOwnSamples.data();
    fSettings.sampleCount = int32_t(fOwnSamples.size());
}

AudioReactor::~AudioReactor() = default;

namespace {

float SamplerLevel(const ReactorSampler& s, const float* out, int32_t m) {
    // Sampler bins index the display slots in out, not FFT bins, and are clamped to its size.
    const int32_t first = std::clamp(s.firstBin, 0, m);
    const int32_t end = std::clamp(s.endBin, 0, m);
    const float lo = s.lowLevel, sp = s.levelSpan;
    switch (s.mode) {
        case 0: {
            // Mean of the bins' height above the low level, each capped at 1. With low 0.2 and
            // span 0.4, bins 0.1, 0.4 and 0.8 count 0, 0.5 and 1, giving 0.5. An empty range or
            // span gives 0, which avoids a division by 0.
            if (!(float(end - first) > 1e-9f) || !(sp > 1e-9f)) return 0;
            float sum = 0;
            for (int32_t i = first; i < end; ++i)
                if (out[i] > lo) sum += std::min((out[i] - lo) / sp, 1.0f);
            return sum / float(end - first);
        }
        case 1: {
            // Highest bin instead of the mean, with no cap: 0.8 in the example above gives 1.5.
            if (!(sp > 1e-9f)) return 0;
            float best = 0;
            for (int32_t i = first; i < end; ++i) best = std::max(best, (out[i] - lo) / sp);
            return best;
        }
        case 2: {
            // A gate: one bin above the low level opens it fully. The span only has to be
            // positive.
            if (!(sp > 1e-9f)) return 0;
            for (int32_t i = first; i < end; ++i)
                if (out[i] > lo) return 1.0f;
            return 0;
        }
        default: return 0;
    }
}

}  // namespace

// Returns -1 when there is nothing to transform, without adding to the memo; GetLevel turns that
// into 0.
float AudioReactor::AnalyseFrame(float* out, int32_t outCount, int32_t frame, int32_t type) {
    const AudioReactorSettings& s = fSettings;
    const int32_t f = std::max(frame, 0);
    const int32_t n = s.fftSize;
    if (n < 2) return -1.0f;
    const float fps = std::max(s.framesPerSecond, 1.0f);
    int64_t position = 0;
    if (s.duration > 0) {
        // Frames count backwards from the analysis time. At time 10 with 30 fps, frame 30 means
        // second 9; for a span of 4 seconds from 8 holding 4000 samples, that is sample 1000.
        const double p = (double(s.analysisTime) - double(f) / fps - s.start) * s.sampleCount / s.duration;
        // Times before the span use its first sample, and the upper limit keeps the conversion
        // within int64.
        position = p > 0 ? int64_t(std::min(p, 4e18)) : 0;
    }
    fWindow.resize(size_t(n));
    int32_t present = 0;
    if (s.samples && position < s.sampleCount) present = int32_t(std::min<int64_t>(n, s.sampleCount - position));
    const float* window = present > 0 ? s.samples + position : fWindow.data();
    if (present > 0 && present < n) {
        // The window must hold n floats: copy the tail that exists.
        std::copy(window, window + present, fWindow.begin());
        window = fWindow.data();
    }
    // The last argument tells how many entries at the window's end hold no real samples.
    const std::complex<float>* spectrum = RealSpectrum(window, n, n - present);

    const int32_t first = std::max(s.firstFftBin, 0);
    // A real transform of n samples has n / 2 + 1 distinct bins.
    const int32_t end = std::min(s.endFftBin, n / 2 + 1);
    const int32_t nb = end - first;
    if (nb <= 0) return -1.0f;

    std::vector<float> levels(static_cast<size_t>(nb));
    // Borders of the gain bands, near the split used for the display. For 120 bins they are 60, 30
    // and 10, so bins 0 to 10 take the sub-bass gain and 61 upwards the treble gain.
    const int32_t half = nb / 2, quarter = half / 2, twelfth = quarter / 3;
    const float cutoff = s.lowCutoffDb;
    for (int32_t j = 0; j < nb; ++j) {
        const std::complex<float> c = spectrum[first + j];
        const float p = c.real() * c.real() + c.imag() * c.imag();
        float level = 0;
        // Keeps log10 away from 0 for silent bins.
        if (p > 1e-9f) {
            const float d = 20.0f * std::log10(p);
            // Rescales so that the cutoff maps to 0 and d = 0 maps to 1, which needs a negative
            // cutoff. With -60, a d of -30 gives 0.5, halved below to 0.25 before the gain.
            level = d > cutoff ? (d - cutoff) / -cutoff : 0.0f;
        }
        level *= 0.5f;
        const float gain = j > half ? s.trebleGain : j > quarter ? s.midGain : j > twelfth ? s.bassGain : s.subBassGain;
        levels[size_t(j)] = std::min(level * gain, 1.0f);
    }
    SpreadBinsOverQuarters(levels.data(), nb, out, outCount);
    // Runs after the spread, so the smoothing width is in display slots.
    TriangleSmooth(out, outCount, s.smoothing);

    float a = 0, b = 0, c = 0;
    // Types 1 to 3 take one sampler, 4 to 7 a mean, 8 to 11 the maximum and 12 to 15 the minimum.
    // The flags run just the samplers that the type needs.
    const bool useA = type == 1 || type == 4 || type == 5 || type == 7 || type == 8 || type == 9 || type == 11 ||
                      type == 12 || type == 13 || type == 15;
    const bool useB = type == 2 || type == 4 || type == 6 || type == 7 || type == 8 || type == 10 || type == 11 ||
                      type == 12 || type == 14 || type == 15;
    const bool useC = type == 3 || type == 5 || type == 6 || type == 7 || type == 9 || type == 10 || type == 11 ||
                      type == 13 || type == 14 || type == 15;
    if (useA) a = SamplerLevel(s.sampler[0], out, outCount);
    if (useB) b = SamplerLevel(s.sampler[1], out, outCount);
    if (useC) c = SamplerLevel(s.sampler[2], out, outCount);
    float level = 0;
    switch (type) {
        case 1: level = a; break;
        case 2: level = b; break;
        case 3: level = c; break;
        case 4: level = (a + b) / 2; break;
        case 5: level = (a + c) / 2; break;
        case 6: level = (b + c) / 2; break;
        case 7: level = (a + b + c) / 3; break;
        case 8: level = std::max(a, b); break;
        case 9: level = std::max(a, c); break;
        case 10: level = std::max(b, c); break;
        case 11: level = std::max({a, b, c}); break;
        case 12: level = std::min(a, b); break;
        case 13: level = std::min(a, c); break;
        case 14: level = std::min(b, c); break;
        case 15: level = std::min({a, b, c}); break;
        default: level = 0; break;
    }
    // Stored under the clamped frame, the same value GetLevel searches for.
    fMemo.push_back({level, f, type});
    return level;
}

float AudioReactor::GetLevel(int32_t type, int32_t frame) {
    // Bounds the memo and the linear search below by dropping everything at once; dropped levels
    // are computed again on demand.
    if (fMemo.size() > 5000) fMemo.clear();
    const int32_t f = std::max(frame, 0);
    for (const Memo& m : fMemo)
        if (m.frame == f && m.type == type) return m.level;
    // Without usable audio the level is full, not silent.
    if (fSettings.sampleCount <= 1 || !fSettings.samples || fSettings.duration < 1e-9f) return 1.0f;
    std::vector<float> temp(size_t(std::max(fSettings.resolution, 1)), 0.0f);
    return std::max(AnalyseFrame(temp.data(), int32_t(temp.size()), frame, type), 0.0f);
}

float AudioReactor::EvaluateResponse(const ReactorQuery& query) {
    const AudioReactorSettings& s = fSettings;
    const int32_t k = std::clamp(query.target, 0, kReactorTargets - 1);
    const float fps = std::max(s.framesPerSecond, 1.0f);
    const float t = s.falloffTime[k];
    const int32_t mode = s.falloffMode[k];
    // Number of frames the falloff looks back over: 0.5 s at 30 fps gives 15. Mode 0 uses the
    // current frame alone.
    const int32_t count = mode == 0 ? 1 : std::max(1, int32_t(t * fps));
    const float w = 1.0f / std::max(std::floor(t * fps), 1.0f);
    const int32_t base = int32_t(query.timeOffset * fps);
    float level = 0;
    if (mode == 5 || mode == 6) {
        // These modes add up the frames from the offset back to time 0, so the sum grows as time
        // passes. With a falloff of 1 s at 30 fps, a steady level of 0.5 adds 1/60 per frame and
        // reaches 1 after 60 frames.
        const int32_t n = std::max(1, int32_t(std::ceil((s.analysisTime - query.timeOffset) * fps)));
        float sum = 0;
        for (int32_t i = 0; i < n; ++i) {
            sum += GetLevel(query.type, base + i) * w;
            // Levels are never negative, so the sum cannot fall again, and mode 5 is capped at 1
            // further down.
            if (mode == 5 && sum >= 1.0f) break;
        }
        level = n >= 2 ? sum : 0.0f;
    } else {
        level = GetLevel(query.type, base);
        if (count >= 2) {
            const float g = 1.0f / float(count);
            for (int32_t i = 1; i < count; ++i) {
                const float li = GetLevel(query.type, base + i);
                // Age of the frame as a share of the falloff. At x = 0.5, modes 1, 2, 3 and 4
                // weigh it 0.5, 0.25, 0.75 and 1; mode 7 reads the weight from the target's curve.
                const float x = float(i) * g;
                float weighted;
                switch (mode) {
                    case 1: weighted = (1 - x) * li; break;
                    case 2: weighted = (1 - x) * (1 - x) * li; break;
                    case 3: weighted = (1 - x * x) * li; break;
                    case 4: weighted = li; break;
                    case 7: weighted = EvaluateCurve256(s.curve[k], x) * li; break;
                    default: weighted = 0; break;
                }
                // The strongest faded level wins, so a loud moment rings on until something louder
                // replaces it.
                level = std::max(level, weighted);
            }
        }
    }
    // Mode 6 is exempt, so its sum can go on growing past 1.
    if (mode != 6 && level >= 1.0f) level = 1.0f;
    // Form 2 adds to a base: scale 100, offset 50 and level 0.5 give 125. Unlisted forms pass the
    // scale through untouched.
    switch (query.form) {
        case 0: return level * query.scale;
        case 1: return (1 - level) * query.scale;
        case 2: return query.scale + level * query.offset;
        default: return query.scale;
    }
}

}  // namespace GEN2

// ---------------------------------------------------------------- AudioAnalysisCache

namespace {

// A slot in the cache. Key 0 marks it as free for reuse, so a real entry needs another key.
struct CacheEntry {
    std::unique_ptr<GEN2::AudioReactor> reactor;
    int32_t key = 0;
    int32_t layer = 0;
    uint32_t lastUse = 0;
};

std::vector<CacheEntry>& Entries() {
    static std::vector<CacheEntry> entries;
    return entries;
}

uint32_t NowMs() { return uint32_t(GetTimeMilliseconds()); }

// The tolerance is absolute, so larger values must be practically equal; NaN never matches, not
// even itself.
bool Near(float a, float b) { return std::fabs(a - b) <= 1e-9f; }

// Every setting except the samples and the span they cover.
bool SameAnalysis(const AudioReactorSettings& a, const AudioReactorSettings& b) {
    // A cached reactor answers from its own settings, so a difference in one of these would give
    // levels for the wrong setup.
    if (a.channelCount != b.channelCount || a.channelOffset != b.channelOffset || !Near(a.smoothing, b.smoothing) ||
        !Near(a.binHz, b.binHz) || a.firstFftBin != b.firstFftBin || a.endFftBin != b.endFftBin ||
        !Near(a.framesPerSecond, b.framesPerSecond) || !Near(a.subBassGain, b.subBassGain) ||
        !Near(a.bassGain, b.bassGain) || !Near(a.midGain, b.midGain) || !Near(a.trebleGain, b.trebleGain) ||
        !Near(a.lowCutoffDb, b.lowCutoffDb) || a.resolution != b.resolution || a.fftSize != b.fftSize)
        return false;
    for (int k = 0; k < kReactorTargets; ++k) {
        if (a.falloffMode[k] != b.falloffMode[k] || !Near(a.falloffTime[k], b.falloffTime[k]) ||
            a.targetIndex[k] != b.targetIndex[k] || a.outputRange[k] != b.outputRange[k] ||
            a.effectMode[k] != b.effectMode[k] || !Near(a.outputMin[k], b.outputMin[k]) ||
            !Near(a.outputMax[k], b.outputMax[k]) || !Near(a.strength[k], b.strength[k]) ||
            a.lookBackOn[k] != b.lookBackOn[k] || !Near(a.lookBackSeconds[k], b.lookBackSeconds[k]))
            return false;
        const ReactorSampler &p = a.sampler[k], &q = b.sampler[k];
        if (p.active != q.active || p.firstBin != q.firstBin || p.endBin != q.endBin || !Near(p.lowLevel, q.lowLevel) ||
            !Near(p.levelSpan, q.levelSpan) || p.mode != q.mode)
            return false;
        for (int i = 0; i < kReactorCurveSize; ++i)
            if (!Near(a.curve[k][i], b.curve[k][i])) return false;
    }
    return true;
}

}  // namespace

void AudioAnalysisCache::Purge() {
    const uint32_t now = NowMs();
    for (CacheEntry& e : Entries()) {
        // Unsigned subtraction stays right when the 32-bit clock wraps: last use 4294967000 and
        // now 704 give 1000 ms. Entries idle for over 100 seconds are dropped.
        if (e.key != 0 && now - e.lastUse > 100000u) {
            e.reactor.reset();
            e.key = 0;
        }
    }
}

void AudioAnalysisCache::Remove(int32_t key) {
    for (CacheEntry& e : Entries()) {
        if (e.key == key && key != 0) {
            // Frees the reactor but keeps the slot, which Insert can fill again.
            e.reactor.reset();
            e.key = 0;
        }
    }
}

// The cache keeps ownership of the result. The pointer is good until the entry is purged, removed,
// replaced or cleared, or a later Find under this key fails to match.
GEN2::AudioReactor* AudioAnalysisCache::Find(const AudioReactorSettings& settings, int32_t key, int32_t layer) {
    if (key == 0) return nullptr;
    std::vector<CacheEntry>& entries = Entries();
    for (size_t i = entries.size(); i-- > 0;) {
        CacheEntry& e = entries[i];
        if (e.key != key) continue;
        if (!e.reactor) return nullptr;
        const AudioReactorSettings& c = e.reactor->Settings();
        float history = 0;
        for (int k = 0; k < kReactorTargets; ++k) {
            const int32_t mode = settings.falloffMode[k];
            // Accumulating modes read back to time 0, so they need the whole past; the others need
            // their falloff plus look-back.
            const float need = (mode == 5 || mode == 6) ? settings.analysisTime
                                                        : settings.falloffTime[k] + settings.lookBackSeconds[k];
            history = std::max(history, need);
        }
        // With analysis time 10 and a history of 2, the cached samples must start by 8 and last
        // until 10.
        const bool covers = c.start <= settings.analysisTime - history && c.start + c.duration >= settings.analysisTime;
        if (e.layer == layer && SameAnalysis(c, settings) && covers) {
            e.lastUse = NowMs();
            return e.reactor.get();
        }
        // An entry that no longer fits is dropped at once, leaving its slot for the replacement
        // the caller may insert.
        e.reactor.reset();
        e.key = 0;
        return nullptr;
    }
    return nullptr;
}

void AudioAnalysisCache::Insert(GEN2::AudioReactor* reactor, int32_t key, int32_t layer) {
    std::vector<CacheEntry>& entries = Entries();
    for (CacheEntry& e : entries) {
        if (e.key == key && key != 0) {
            // Takes ownership of the pointer. Resetting to the pointer already held would delete
            // the reactor and keep a dangling address, hence the check.
            if (e.reactor.get() != reactor) e.reactor.reset(reactor);
            e.layer = layer;
            e.lastUse = NowMs();
            return;
        }
    }
    // No entry has this key, so a freed slot is reused before the list grows.
    for (CacheEntry& e : entries) {
        if (e.key == 0) {
            e.reactor.reset(reactor);
            e.key = key;
            e.layer = layer;
            e.lastUse = NowMs();
            return;
        }
    }
    // Growing the list moves the entries but not the reactors they own, so pointers handed out by
    // Find stay valid.
    entries.push_back({std::unique_ptr<GEN2::AudioReactor>(reactor), key, layer, NowMs()});
}

// Destroys the cached reactors, so pointers obtained from Find end here.
void AudioAnalysisCache::Clear() { Entries().clear(); }

size_t AudioAnalysisCache::EntryCount() {
    size_t n = 0;
    // Counts occupied slots only; freed ones remain in the list.
    for (const CacheEntry& e : Entries()) n += e.key != 0;
    return n;
}

KIV_END_DEPTH
