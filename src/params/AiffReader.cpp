/*
 * Loads an AIFF or AIFC sound into float arrays, one interleaved by pairs and one mixed down to
 * mono. Load checks and reads the file, Parse walks its chunks through a bounded cursor, and
 * Convert turns the sample bytes into floats. The format chunk has to come before the sample
 * chunk, because Convert depends on the channel count, sample size and frame count read from it.
 * Sizes claimed by the file are held against the bytes really present, and a sound cut short still
 * yields the frames it has, with a result that says so.
 */
#include "params/AiffReader.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <cstring>
#include <new>
#include <string>

#include "XPlatform/Toolbox/Handles.h"
#include "params/FileData.h"

KIV_BEGIN_DEPTH

namespace {

// A bounded big-endian reader over the bytes of a file.
class ByteCursor {
public:
    ByteCursor(const uint8_t* data, size_t size) : fData(data), fSize(size) {}
    // fPos never passes fSize, so this difference cannot wrap; the other methods rely on that.
    size_t Left() const { return fSize - fPos; }
    const uint8_t* Here() const { return fData + fPos; }
    // All or nothing: when fewer than n bytes are left, neither out nor the position changes.
    bool Bytes(void* out, size_t n) {
        if (n > Left()) return false;
        std::memcpy(out, fData + fPos, n);
        fPos += n;
        return true;
    }
    bool U32(uint32_t& v) {
        uint8_t b[4];
        if (!Bytes(b, 4)) return false;
        v = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
        return true;
    }
    bool I16(int16_t& v) {
        uint8_t b[2];
        if (!Bytes(b, 2)) return false;
        v = int16_t(uint16_t(b[0] << 8 | b[1]));
        return true;
    }
    // Moves forward by n bytes, or to the end when fewer are left; false then.
    bool Skip(uint64_t n) {
        if (n > Left()) {
            fPos = fSize;
            return false;
        }
        fPos += size_t(n);
        return true;
    }

private:
    const uint8_t* fData;
    size_t fSize;
    size_t fPos = 0;
};

// Chunk ids have no terminating zero, so exactly four bytes are compared.
bool IdIs(const char id[4], const char* text) { return std::memcmp(id, text, 4) == 0; }

// Reads one big-endian sample and scales it by its full range, so integers land in -1 up to 1: the
// byte 0x80 gives -1, the 16-bit value 0x4000 gives 0.5. A width other than 1 to 4 is silence.
float SampleAt(const uint8_t* p, int32_t bytes, bool floats) {
    switch (bytes) {
        case 1: return float(int8_t(p[0])) / 128.0f;
        case 2: return float(int16_t(uint16_t(p[0] << 8 | p[1]))) / 32768.0f;
        case 3: {
            int32_t s = int32_t(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
            // Carries the sign of a 24-bit value into 32 bits: 0xFFFFFF becomes 16777215 -
            // 16777216 = -1.
            if (s & 0x800000) s -= 0x1000000;
            return float(s) / 8388608.0f;
        }
        case 4: {
            const uint32_t u = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
            if (!floats) return float(double(int32_t(u)) / 2147483648.0);
            float f;
            std::memcpy(&f, &u, 4);
            // One infinite or NaN sample would spread through all later sums, so it becomes
            // silence.
            return std::isfinite(f) ? f : 0.0f;
        }
        default: return 0.0f;
    }
}

}  // namespace

// Decodes the 80-bit extended number AIFF uses for its sample rate: a sign bit, a 15-bit exponent
// and a 64-bit mantissa with an explicit integer bit.
double ExtendedToDouble(const uint8_t b[10]) {
    const int sign = (b[0] & 0x80) ? -1 : 1;
    const int field = (int(b[0] & 0x7F) << 8) | b[1];
    uint64_t mantissa = 0;
    for (int i = 2; i < 10; ++i) mantissa = mantissa << 8 | b[i];
    if (field == 0 && mantissa == 0) return 0.0 * sign;
    // An exponent of all ones becomes infinity, for NaN patterns too.
    if (field == 0x7FFF) return sign * HUGE_VAL;
    // 16383 is the exponent bias and 63 the mantissa's fraction bits. For 44100 the field is
    // 0x400E, so the power is 16398 - 16383 - 63 = -48, and the mantissa 0xAC44 shifted up by 48
    // bits comes back as 44100.
    return sign * std::ldexp(double(mantissa), field - 16383 - 63);
}

// Judges by the extension alone, in any letter case; the contents are first looked at in Parse.
bool IsAIFFFile(const FileSpec& soundFile) {
    if (!soundFile.IsSet() || !soundFile.Exists()) return false;
    const std::string path = soundFile.GetPath();
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a folder name, not to an extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    std::string ext = path.substr(dot);
    // The cast matters: tolower is undefined for negative values, which a plain char can hold for
    // non-ASCII bytes.
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".aif" || ext == ".aiff";
}

void AIFFSound::Clear() {
    fMono = {};
    fStereo = {};
    fFrameCount = fStereoCount = fChannels = 0;
    fTotalSamples = 0;
    fSampleRate = 0;
    fSpec.Clear();
    fStatus = 0;
    fFormSize = 0;
    fCommChannels = fCommSampleSize = 0;
    fCommFrames = 0;
    fSsndSize = fSsndOffset = fSsndBlockSize = 0;
    fAifc = false;
}

int32_t AIFFSound::Load(const FileSpec& soundFile, int16_t mode) {
    // Done before the first check, so nothing of an earlier sound outlives a failed load.
    Clear();
    // A missing file is an error like an unreadable one.
    if (!soundFile.IsSet() || !soundFile.Exists()) return kAiffUnreadable;
    // A file past the bound is refused before it is read into memory.
    std::error_code ec;
    const std::uintmax_t length = std::filesystem::file_size(soundFile.GetPath(), ec);
    // If the size cannot be found, the load goes on and the read itself decides.
    if (!ec && length > kAiffMaxFileBytes) return kAiffOutOfBounds;
    FileData file(soundFile, 0);
    if (!file.IsOpen()) return kAiffUnreadable;
    // Load owns this handle and has to dispose of it on both ways out, after Parse returns and
    // after it runs out of memory.
    Handle handle = file.ReadAll();
    if (!handle) return kAiffUnreadable;
    int32_t result;
    try {
        result = Parse(reinterpret_cast<const uint8_t*>(handle->data), size_t(GetHandleSize(handle)), mode);
    } catch (const std::bad_alloc&) {
        DisposeHandle(handle);
        Clear();
        return kAiffUnreadable;
    }
    DisposeHandle(handle);
    // Set whatever Parse answered, so a sound that failed to parse still names its file.
    fSpec = soundFile;
    return result;
}

int32_t AIFFSound::Parse(const uint8_t* data, size_t size, int16_t mode) {
    fMode = mode;
    // Null data counts as an empty file and fails at the first read.
    ByteCursor in(data, data ? size : 0);
    const auto fail = [this] {
        fStatus = kAiffErrorStatus;
        return kAiffReadError;
    };
    char id[4];
    if (!in.Bytes(id, 4)) return fail();
    if (!IdIs(id, "FORM")) return kAiffNotAiff;
    uint32_t formSize;
    if (!in.U32(formSize) || !in.Bytes(id, 4)) return fail();
    fFormSize = int32_t(formSize);
    if (IdIs(id, "AIFC")) {
        fAifc = true;
    } else if (!IdIs(id, "AIFF")) {
        return kAiffNotAiff;
    }

    bool haveComm = false;
    bool haveSsnd = false;
    int32_t converted = kAiffOk;
    // Looks at six chunks at most and stops at the sample chunk, so a format chunk after the
    // samples is not found.
    for (int chunk = 0; chunk < 6 && !haveSsnd; ++chunk) {
        uint32_t chunkSize;
        if (!in.Bytes(id, 4) || !in.U32(chunkSize)) return fail();
        // Chunks are padded to an even length: a size of 5 takes up 6 bytes. In 64 bits the
        // largest odd size does not wrap to 0.
        const uint64_t padded = uint64_t(chunkSize) + (chunkSize & 1u);
        if (IdIs(id, "COMM")) {
            uint8_t rate[10];
            if (!in.I16(fCommChannels) || !in.U32(fCommFrames) || !in.I16(fCommSampleSize) || !in.Bytes(rate, 10))
                return fail();
            fSampleRate = ExtendedToDouble(rate);
            // Written as a negated range so that NaN would be refused too.
            if (!(fSampleRate >= kAiffMinSampleRate && fSampleRate <= kAiffMaxSampleRate)) return kAiffOutOfBounds;
            // Whatever the chunk holds beyond the 18 bytes read (the
            // compression type and name of an AIFC file) is passed over.
            if (padded > 18 && !in.Skip(padded - 18)) return fail();
            haveComm = true;
        } else if (IdIs(id, "SSND")) {
            if (!in.U32(fSsndOffset) || !in.U32(fSsndBlockSize)) return fail();
            fSsndSize = chunkSize;
            haveSsnd = true;
            if (!haveComm) break;  // the samples cannot be read without their format
            // The chunk size includes the 8 bytes of offset and block size just read. With size
            // 108 and offset 4, 96 sample bytes are declared; if the file has 50 bytes left, 4 are
            // skipped and 46 are present.
            const uint64_t sampleBytes = chunkSize >= 8 ? uint64_t(chunkSize) - 8 : 0;
            const uint64_t offset = std::min<uint64_t>(fSsndOffset, sampleBytes);
            const uint64_t declared = sampleBytes - offset;
            const size_t left = in.Left();
            const size_t skipOffset = size_t(std::min<uint64_t>(offset, left));
            in.Skip(skipOffset);
            const size_t present = size_t(std::min<uint64_t>(declared, in.Left()));
            converted = Convert(in.Here(), present, size_t(std::min<uint64_t>(declared, SIZE_MAX)), mode);
            // The file ends before the samples even begin, so the sound is short whatever Convert
            // found.
            if (offset > skipOffset) converted = kAiffSamplesShort;
        } else if (!in.Skip(padded)) {
            return fail();
        }
    }
    if (!haveComm || !haveSsnd) return kAiffChunksMissing;
    return converted;
}

int32_t AIFFSound::Convert(const uint8_t* samples, size_t present, size_t declared, int16_t mode) {
    fMono = {};
    fStereo = {};
    fFrameCount = fStereoCount = fChannels = 0;
    fTotalSamples = 0;

    const int32_t bits = fCommSampleSize;
    // Any other sample size gives 0 bytes, which leads to no frames and the result kAiffOk.
    const int32_t bytes = bits == 8 ? 1 : bits == 16 ? 2 : bits == 24 ? 3 : bits == 32 ? 4 : 0;
    const int64_t channels = fCommChannels;
    // Also keeps the division by channels below from dividing by zero.
    if (channels < 1) return declared > present ? kAiffSamplesShort : kAiffOk;
    // Samples the file really holds; the frame count is bounded by them, so
    // a header that claims more than the data never sizes the arrays.
    const uint64_t available = bytes ? present / size_t(bytes) : 0;
    const uint64_t framesPresent = available / uint64_t(channels);
    // The cap of INT32_MAX / 4 lets 2 * frames fit the 32-bit counts. With 46 bytes of 16-bit
    // stereo there are 23 samples and so 11 whole frames.
    const uint64_t frames = std::min<uint64_t>(fCommFrames, std::min<uint64_t>(framesPresent, INT32_MAX / 4));
    const bool floats = fAifc;

    // Mode 0 folds stereo down: the pairs stay in fStereo, but the channel and sample counts
    // describe the mono mix.
    if (mode == 0 && channels == 2) {
        fStereo.assign(size_t(2 * frames), 0.0f);
        fMono.assign(size_t(frames), 0.0f);
        for (uint64_t i = 0; i < 2 * frames; ++i) fStereo[i] = SampleAt(samples + i * bytes, bytes, floats);
        for (uint64_t i = 0; i < frames; ++i) fMono[i] = (fStereo[2 * i] + fStereo[2 * i + 1]) / 2.0f;
        fChannels = 1;
        fTotalSamples = uint32_t(frames);
        fFrameCount = int32_t(frames);
        fStereoCount = int32_t(2 * frames);
    } else if (channels == 1) {
        fStereo.assign(size_t(2 * frames), 0.0f);
        fMono.assign(size_t(frames), 0.0f);
        for (uint64_t i = 0; i < frames; ++i) {
            const float s = SampleAt(samples + i * bytes, bytes, floats);
            fMono[i] = s;
            // Both sides get the same sample, so readers of fStereo need no special case for mono.
            fStereo[2 * i] = fStereo[2 * i + 1] = s;
        }
        fChannels = mode != 0 ? 2 : 1;
        fTotalSamples = uint32_t(mode != 0 ? 2 * frames : frames);
        fFrameCount = int32_t(frames);
        fStereoCount = int32_t(2 * frames);
    } else {
        // Consecutive samples taken two by two as left and right.
        const uint64_t total = frames * uint64_t(channels);
        const uint64_t pairs = total / 2;
        fStereo.assign(size_t(total), 0.0f);
        fMono.assign(size_t(pairs), 0.0f);
        for (uint64_t i = 0; i < total; ++i) fStereo[i] = SampleAt(samples + i * bytes, bytes, floats);
        for (uint64_t i = 0; i < pairs; ++i) fMono[i] = (fStereo[2 * i] + fStereo[2 * i + 1]) / 2.0f;
        fChannels = int32_t(channels);
        fTotalSamples = uint32_t(total);
        fFrameCount = int32_t(pairs);
        fStereoCount = int32_t(total);
    }
    // The format chunk may claim more frames than the sample chunk holds, so both claims are
    // compared with the bytes present. The product is taken in 64 bits, where it cannot overflow.
    const uint64_t needed = uint64_t(fCommFrames) * uint64_t(channels) * uint64_t(bytes);
    return (declared > present || needed > present) && bytes != 0 ? kAiffSamplesShort : kAiffOk;
}

KIV_END_DEPTH
