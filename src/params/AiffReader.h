// AIFF and AIFC audio files, read whole into memory.
//
// The audio reactor analyses the sound of a file that the user picks.  A
// file is a "FORM" container of type "AIFF" or "AIFC" holding chunks; the
// reader uses "COMM" (channels, frames, sample size, 80-bit sample rate) and
// "SSND" (offset, block size, interleaved big-endian samples) and passes over
// the others.  Samples come out as 32-bit floats in two forms: left/right
// pairs and one mono value per pair.
//
//     AIFFSound sound;
//     if (sound.Load(FileSpec("/music/loop.aif"), 0) == 0) use(sound.Mono(), sound.FrameCount());
//
// Nothing is read beyond the bytes present: a chunk that claims more bytes
// than the file holds converts what is there (the rest of the samples stay
// 0) and the answer says the data ran short.  Odd-sized chunks are followed
// by a pad byte, which is skipped; the "SSND" offset moves the first sample.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "XPlatform/Classes/PixelDepth.h"
#include "params/FileSpec.h"

KIV_BEGIN_DEPTH

// Answers of AIFFSound::Load and AIFFSound::Parse.
inline constexpr int32_t kAiffOk = 0;
inline constexpr int32_t kAiffNotAiff = 1;          // no "FORM", or neither "AIFF" nor "AIFC"
inline constexpr int32_t kAiffUnreadable = 2;       // missing, cannot be opened, empty, no memory
inline constexpr int32_t kAiffChunksMissing = 3;    // "COMM" and "SSND" not both among the first six chunks
inline constexpr int32_t kAiffReadError = -36;      // a header ran past the end of the file
inline constexpr int32_t kAiffSamplesShort = -39;   // the samples ran past the end; what was there is kept
inline constexpr int32_t kAiffOutOfBounds = 4;      // longer than kAiffMaxFileBytes, or a rate outside the bounds
// What the reader takes: a file of at most 256 MiB (about 23 minutes of
// 48 kHz 24-bit stereo), sampled at 1 kHz to 768 kHz.
inline constexpr uint64_t kAiffMaxFileBytes = uint64_t(256) << 20;
inline constexpr double kAiffMinSampleRate = 1000.0;
inline constexpr double kAiffMaxSampleRate = 768000.0;
// The status after a read error.
inline constexpr int16_t kAiffErrorStatus = int16_t(65500 - 65536);

// The 80-bit extended float of a "COMM" chunk (big-endian bytes) as a double.
double ExtendedToDouble(const uint8_t bytes[10]);

// The file exists and its extension, lower-cased, is ".aif" or ".aiff".
bool IsAIFFFile(const FileSpec& soundFile);

class AIFFSound {
public:
    AIFFSound() = default;
    ~AIFFSound() = default;
    AIFFSound(const AIFFSound&) = delete;
    AIFFSound& operator=(const AIFFSound&) = delete;

    // Reads the file whole and parses it.  mode 0 delivers a stereo file as
    // one channel (its mono mix); any other mode delivers two.  Answers 0
    // when the file was read completely, else one of the codes above.
    int32_t Load(const FileSpec& soundFile, int16_t mode);
    // Parses the bytes of a file.
    int32_t Parse(const uint8_t* data, size_t size, int16_t mode);
    // Frees every array and forgets what was read.
    void Clear();

    const std::vector<float>& Mono() const { return fMono; }
    const std::vector<float>& Stereo() const { return fStereo; }
    int32_t FrameCount() const { return fFrameCount; }
    int32_t StereoCount() const { return fStereoCount; }
    double SampleRate() const { return fSampleRate; }
    uint32_t TotalSamples() const { return fTotalSamples; }
    int32_t Channels() const { return fChannels; }
    int16_t Status() const { return fStatus; }
    bool IsAifc() const { return fAifc; }
    const FileSpec& Spec() const { return fSpec; }

    // What the chunks said.
    int32_t FormSize() const { return fFormSize; }
    int16_t CommChannels() const { return fCommChannels; }
    uint32_t CommFrames() const { return fCommFrames; }
    int16_t CommSampleSize() const { return fCommSampleSize; }
    uint32_t SsndSize() const { return fSsndSize; }
    uint32_t SsndOffset() const { return fSsndOffset; }
    uint32_t SsndBlockSize() const { return fSsndBlockSize; }

private:
    // Converts the samples of an "SSND" chunk; answers 0 or kAiffSamplesShort.
    int32_t Convert(const uint8_t* samples, size_t present, size_t declared, int16_t mode);

    std::vector<float> fMono;
    std::vector<float> fStereo;
    int32_t fFrameCount = 0;
    int32_t fStereoCount = 0;
    double fSampleRate = 0;
    uint32_t fTotalSamples = 0;
    int32_t fChannels = 0;
    FileSpec fSpec;
    int16_t fStatus = 0;
    int16_t fMode = 0;
    int32_t fFormSize = 0;
    int16_t fCommChannels = 0;
    uint32_t fCommFrames = 0;
    int16_t fCommSampleSize = 0;
    uint32_t fSsndSize = 0;
    uint32_t fSsndOffset = 0;
    uint32_t fSsndBlockSize = 0;
    bool fAifc = false;
};

KIV_END_DEPTH
