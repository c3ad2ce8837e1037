// Builds the bytes of small AIFF files in tests.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace aifftest {

// Shifts of 24, 16, 8 and 0 put the most significant byte first, as AIFF stores numbers: 18
// becomes 00 00 00 12.
inline void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}
inline void Put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}
inline void PutId(std::vector<uint8_t>& out, const char* id) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(id[i]));
}

// The 80-bit extended form of a positive whole rate.
inline void PutRate(std::vector<uint8_t>& out, uint32_t rate) {
    // Scans down for the highest set bit. 44100 is 0xAC44, so the loop stops at 15.
    int exponent = 31;
    while (exponent > 0 && !(rate & (1u << exponent))) --exponent;
    // The format stores the leading one explicitly, so it is shifted up to bit 63. For 44100 the
    // exponent field becomes 16383 + 15 = 0x400E and the mantissa starts AC 44. Rate 0 has no
    // leading one and is written as ten zero bytes.
    const uint64_t mantissa = rate ? uint64_t(rate) << (63 - exponent) : 0;
    Put16(out, rate ? uint16_t(16383 + exponent) : 0);
    for (int s = 56; s >= 0; s -= 8) out.push_back(uint8_t(mantissa >> s));
}

inline std::vector<uint8_t> CommChunk(int16_t channels, uint32_t frames, int16_t bits, uint32_t rate) {
    std::vector<uint8_t> c;
    PutId(c, "COMM");
    // The size leaves out the eight header bytes: 2 for channels, 4 for frames, 2 for bits and 10
    // for the rate.
    Put32(c, 18);
    Put16(c, uint16_t(channels));
    Put32(c, frames);
    Put16(c, uint16_t(bits));
    PutRate(c, rate);
    return c;
}

inline std::vector<uint8_t> SsndChunk(const std::vector<uint8_t>& sampleBytes, uint32_t offset = 0) {
    std::vector<uint8_t> c;
    PutId(c, "SSND");
    // Counts the two 4-byte fields, the filler and the samples, but not the pad byte. Three sample
    // bytes without an offset give size 11, then one pad byte outside it.
    Put32(c, uint32_t(8 + offset + sampleBytes.size()));
    Put32(c, offset);
    Put32(c, 0);
    // The filler is not zero, so a reader that ignored the offset would return wrong samples and
    // not plain silence.
    c.insert(c.end(), offset, 0xEE);
    c.insert(c.end(), sampleBytes.begin(), sampleBytes.end());
    if (c.size() & 1) c.push_back(0);
    return c;
}

// Chunks are joined exactly as given, so callers can pass damaged ones; only the outer size, which
// includes the four type bytes, is computed here.
inline std::vector<uint8_t> Form(const std::vector<std::vector<uint8_t>>& chunks, const char* type = "AIFF") {
    std::vector<uint8_t> body;
    PutId(body, type);
    for (const auto& c : chunks) body.insert(body.end(), c.begin(), c.end());
    std::vector<uint8_t> out;
    PutId(out, "FORM");
    Put32(out, uint32_t(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// 16-bit samples as big-endian bytes.
inline std::vector<uint8_t> Samples16(const std::vector<int16_t>& s) {
    std::vector<uint8_t> out;
    for (int16_t v : s) Put16(out, uint16_t(v));
    return out;
}

// A mono 16-bit AIFF at rate: silent except for a sine of the given
// frequency and amplitude from toneStart to toneEnd (seconds).
inline std::vector<uint8_t> ToneBurst(uint32_t rate, double seconds, double toneStart, double toneEnd, double hz,
                                      double amplitude = 0.8) {
    const uint32_t frames = uint32_t(rate * seconds);
    std::vector<int16_t> s(frames, 0);
    for (uint32_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        if (t >= toneStart && t < toneEnd) s[i] = int16_t(std::lround(amplitude * 32767.0 * std::sin(2 * M_PI * hz * t)));
    }
    return Form({CommChunk(1, frames, 16, rate), SsndChunk(Samples16(s))});
}

inline bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The file is closed even after a short write, and a failure reported by the close also
    // counts, since buffered bytes may be written only then.
    return std::fclose(f) == 0 && ok;
}

}  // namespace aifftest
