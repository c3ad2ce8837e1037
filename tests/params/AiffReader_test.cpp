/*
 * Feeds AIFF images built in memory to AIFFSound::Parse and checks the result code, the counts and
 * the converted samples. Mono() holds one value per frame and Stereo() two, while the mode passed
 * as the last argument changes the reported channel and sample totals. Damaged input, cut files
 * and rates at the edges of the accepted range are covered as well. The last tests go through Load
 * and real files in a temporary folder, including a failed load on an object that already holds
 * samples.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "params/AiffBytes.h"
#include "params/AiffReader.h"
#include "params/FileSpec.h"
#include "shell/tables/TempEnvironment.h"

namespace AiffReaderTests {
namespace {

using namespace aifftest;

TEST(AiffReader, ExtendedRatesReadAsDoubles) {
    // 0x400E less the bias 16383 is 15, so the value is the mantissa's top 16 bits read as a whole
    // number: 0xAC44 = 44100.
    const uint8_t r44100[10] = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(ExtendedToDouble(r44100), 44100.0);
    const uint8_t r48000[10] = {0x40, 0x0E, 0xBB, 0x80, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(ExtendedToDouble(r48000), 48000.0);
    const uint8_t zero[10] = {};
    EXPECT_EQ(ExtendedToDouble(zero), 0.0);
    // Sign bit set, exponent all ones and mantissa zero: negative infinity, which must come
    // through as such and not as a large finite rate.
    const uint8_t negInf[10] = {0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_TRUE(std::isinf(ExtendedToDouble(negInf)) && ExtendedToDouble(negInf) < 0);
    // The builder writes the same bytes the format stores.
    std::vector<uint8_t> built;
    PutRate(built, 44100);
    EXPECT_EQ(std::vector<uint8_t>(r44100, r44100 + 10), built);
}

TEST(AiffReader, SixteenBitStereoInBothModes) {
    // Two frames of left and right: (-1, 32767/32768) and (0, 0.5). The second one mixes to (0 +
    // 0.5) / 2 = 0.25.
    const auto file = Form({CommChunk(2, 2, 16, 44100), SsndChunk(Samples16({int16_t(0x8000), 0x7FFF, 0, 0x4000}))});
    AIFFSound mixed;
    ASSERT_EQ(mixed.Parse(file.data(), file.size(), 0), kAiffOk);
    EXPECT_EQ(mixed.SampleRate(), 44100.0);
    EXPECT_EQ(mixed.FrameCount(), 2);
    EXPECT_EQ(mixed.StereoCount(), 4);
    // Mode 0 reports one channel and one sample per frame, though the stereo values are still
    // kept; mode 1 below reports two channels and 2 x 2 = 4 samples from the same bytes.
    EXPECT_EQ(mixed.Channels(), 1);
    EXPECT_EQ(mixed.TotalSamples(), 2u);
    ASSERT_EQ(mixed.Stereo().size(), 4u);
    EXPECT_EQ(mixed.Stereo()[0], -1.0f);
    EXPECT_EQ(mixed.Stereo()[1], 32767.0f / 32768.0f);  // 0.999969
    EXPECT_EQ(mixed.Mono()[1], 0.25f);
    EXPECT_FLOAT_EQ(mixed.Mono()[0], (-1.0f + 32767.0f / 32768.0f) / 2.0f);

    AIFFSound two;
    ASSERT_EQ(two.Parse(file.data(), file.size(), 1), kAiffOk);
    EXPECT_EQ(two.Channels(), 2);
    EXPECT_EQ(two.TotalSamples(), 4u);
    EXPECT_EQ(two.Stereo(), mixed.Stereo());
}

TEST(AiffReader, MonoAndOtherSampleSizes) {
    // 24-bit FF FF FF is -1/2^23 in either channel of a mono file.
    const auto f24 = Form({CommChunk(1, 2, 24, 22050), SsndChunk({0xFF, 0xFF, 0xFF, 0x40, 0x00, 0x00})});
    AIFFSound s24;
    ASSERT_EQ(s24.Parse(f24.data(), f24.size(), 1), kAiffOk);
    EXPECT_EQ(s24.Channels(), 2);
    EXPECT_EQ(s24.TotalSamples(), 4u);
    // The second sample, 0x400000, is 4194304 / 8388608 = 0.5. A mono file fills both stereo
    // channels with the same value.
    EXPECT_EQ(s24.Stereo(), (std::vector<float>{-1.0f / 8388608, -1.0f / 8388608, 0.5f, 0.5f}));
    EXPECT_EQ(s24.Mono(), (std::vector<float>{-1.0f / 8388608, 0.5f}));

    // Eight-bit AIFF samples are signed: 0x80 is -128 / 128 = -1 and 0x40 is 64 / 128 = 0.5.
    const auto f8 = Form({CommChunk(1, 2, 8, 8000), SsndChunk({0x80, 0x40})});
    AIFFSound s8;
    ASSERT_EQ(s8.Parse(f8.data(), f8.size(), 0), kAiffOk);
    EXPECT_EQ(s8.Mono(), (std::vector<float>{-1.0f, 0.5f}));
    EXPECT_EQ(s8.Channels(), 1);

    // Four channels: samples taken two by two.
    const auto f4 = Form({CommChunk(4, 1, 16, 8000), SsndChunk(Samples16({0x4000, 0, 0x2000, 0x2000}))});
    AIFFSound s4;
    ASSERT_EQ(s4.Parse(f4.data(), f4.size(), 0), kAiffOk);
    // The file's own count of 4 is reported even in mode 0, where mono and stereo files report 1.
    // Its single frame becomes two pairs, hence FrameCount 2: (0.5 + 0) / 2 and (0.25 + 0.25) / 2
    // are both 0.25.
    EXPECT_EQ(s4.Channels(), 4);
    EXPECT_EQ(s4.FrameCount(), 2);
    EXPECT_EQ(s4.Mono(), (std::vector<float>{0.25f, 0.25f}));
}

TEST(AiffReader, ChunkOrderPaddingAndOffset) {
    // "SSND" before "COMM": nothing converted, 3.
    const auto early = Form({SsndChunk(Samples16({1, 2})), CommChunk(1, 2, 16, 8000)});
    AIFFSound a;
    EXPECT_EQ(a.Parse(early.data(), early.size(), 0), kAiffChunksMissing);
    EXPECT_TRUE(a.Mono().empty());

    // An odd-sized chunk is followed by its pad byte; the offset moves the
    // first sample.
    std::vector<uint8_t> odd;
    PutId(odd, "NAME");
    // The size says 3 although four bytes follow. A reader that skipped only three would look for
    // the next chunk id one byte too early.
    Put32(odd, 3);
    odd.insert(odd.end(), {'a', 'b', 'c', 0});
    // Four filler bytes come before the samples; read as samples they would give 0xEEEE twice in
    // place of 0.5 and -0.5.
    const auto file = Form({odd, CommChunk(1, 2, 16, 8000), SsndChunk(Samples16({0x4000, int16_t(0xC000)}), 4)});
    AIFFSound b;
    ASSERT_EQ(b.Parse(file.data(), file.size(), 0), kAiffOk);
    EXPECT_EQ(b.Mono(), (std::vector<float>{0.5f, -0.5f}));
    EXPECT_EQ(b.SsndOffset(), 4u);

    // AIFC: the compression fields after the 18 bytes are passed over.
    auto comm = CommChunk(1, 1, 16, 8000);
    // Byte 7 is the lowest byte of the big-endian size field in bytes 4 to 7.
    comm[7] = 24;  // chunk size 24: six more bytes
    comm.insert(comm.end(), {'N', 'O', 'N', 'E', 0, 0});
    const auto aifc = Form({comm, SsndChunk(Samples16({0x2000}))}, "AIFC");
    AIFFSound c;
    ASSERT_EQ(c.Parse(aifc.data(), aifc.size(), 0), kAiffOk);
    EXPECT_TRUE(c.IsAifc());
    EXPECT_EQ(c.Mono(), std::vector<float>{0.25f});
}

TEST(AiffReader, HostileAndTruncatedFilesNeverReadPastTheData) {
    const auto good = Form({CommChunk(2, 4, 16, 44100), SsndChunk(Samples16({1, 2, 3, 4, 5, 6, 7, 8}))});
    // Every truncation answers an error or a short read, never more samples
    // than the bytes present.
    for (size_t n = 0; n < good.size(); ++n) {
        AIFFSound s;
        const int32_t r = s.Parse(good.data(), n, 0);
        EXPECT_NE(r, kAiffOk) << n;
        // Each mono value comes from at least two file bytes here, so twice their number cannot
        // exceed the length passed in.
        EXPECT_LE(s.Mono().size() * 2, n) << n;
    }
    std::vector<uint8_t> ssnd = SsndChunk(Samples16({1}));
    // Byte 8 is the top byte of the offset field, after the id and the size. The chunk size stays
    // as built, so the offset points far outside both the chunk and the file.
    ssnd[8] = 0x7F;  // offset 0x7F000000
    const std::vector<uint8_t> hugeOffset = Form({CommChunk(1, 1, 16, 44100), ssnd});
    std::vector<uint8_t> junk;
    PutId(junk, "JUNK");
    // Only a header, announcing almost 4 GiB. The chunk's data would start at byte 20 of the form,
    // and 20 + 0xFFFFFFF0 wraps to 4 in 32 bits, so a position kept in 32 bits would land back
    // inside the file.
    Put32(junk, 0xFFFFFFF0u);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int32_t expect;
    };
    // The expected codes differ by cause: a wrong form header, chunks that cannot be read, and
    // samples that run out. A negative channel count is accepted, so for that row the size check
    // in the loop is the part that matters.
    const Case cases[] = {
        {"not a FORM", {'R', 'I', 'F', 'F', 0, 0, 0, 4, 'W', 'A', 'V', 'E'}, kAiffNotAiff},
        {"other form type", Form({}, "WAVE"), kAiffNotAiff},
        {"no chunks", Form({}), kAiffReadError},
        {"frame count far above the data", Form({CommChunk(2, 0xFFFFFFFFu, 16, 44100), SsndChunk(Samples16({1, 2}))}),
         kAiffSamplesShort},
        {"huge offset", hugeOffset, kAiffSamplesShort},
        {"negative channel count", Form({CommChunk(-3, 4, 16, 44100), SsndChunk(Samples16({1, 2}))}), kAiffOk},
        {"chunk size beyond the file", Form({junk}), kAiffReadError},
    };
    for (const Case& c : cases) {
        AIFFSound s;
        EXPECT_EQ(s.Parse(c.bytes.data(), c.bytes.size(), 0), c.expect) << c.what;
        EXPECT_LE(s.Mono().size() * 2, c.bytes.size()) << c.what;
    }
    // The uncut bytes parse, which shows that the errors in the truncation loop come from the cuts
    // alone.
    AIFFSound s;
    EXPECT_EQ(s.Parse(good.data(), good.size(), 0), kAiffOk);
}

// A rate outside 1 kHz .. 768 kHz is refused before any sample is read.
TEST(AiffReader, SampleRatesOutsideTheBoundsAreRefused) {
    // Overwrites the ten rate bytes of a finished chunk, which start at 16 = 8 header + 2 channels
    // + 4 frames + 2 bits. PutRate takes only whole 32-bit rates, so it cannot make these values.
    const auto withRate = [](uint16_t field, uint64_t mantissa) {
        std::vector<uint8_t> comm = CommChunk(1, 1, 16, 44100);
        comm[16] = uint8_t(field >> 8), comm[17] = uint8_t(field);
        for (int i = 0; i < 8; ++i) comm[18 + i] = uint8_t(mantissa >> (56 - 8 * i));
        return Form({comm, SsndChunk(Samples16({0x4000}))});
    };
    // A mantissa of exactly 1.0, so the rate is 2 to the power of the field less 16383: 996 gives
    // about 1e300. The negative row is -32768, whose size alone would be within the bounds.
    const uint64_t one = uint64_t(1) << 63;
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        int32_t expect;
    } cases[] = {
        {"1e300 Hz", withRate(16383 + 996, one), kAiffOutOfBounds},
        {"1e-300 Hz", withRate(16383 - 997, one), kAiffOutOfBounds},
        {"0 Hz", withRate(0, 0), kAiffOutOfBounds},
        {"negative", withRate(0x8000 | (16383 + 15), one), kAiffOutOfBounds},
        {"infinite", withRate(0x7FFF, 0), kAiffOutOfBounds},
        {"999 Hz", Form({CommChunk(1, 1, 16, 999), SsndChunk(Samples16({0x4000}))}), kAiffOutOfBounds},
        {"1000 Hz", Form({CommChunk(1, 1, 16, 1000), SsndChunk(Samples16({0x4000}))}), kAiffOk},
        {"768000 Hz", Form({CommChunk(1, 1, 16, 768000), SsndChunk(Samples16({0x4000}))}), kAiffOk},
        {"768001 Hz", Form({CommChunk(1, 1, 16, 768001), SsndChunk(Samples16({0x4000}))}), kAiffOutOfBounds},
    };
    for (const auto& c : cases) {
        AIFFSound s;
        EXPECT_EQ(s.Parse(c.bytes.data(), c.bytes.size(), 0), c.expect) << c.what;
        // The 1000 and 768000 rows show that both bounds are themselves accepted.
        if (c.expect != kAiffOk) {
            EXPECT_TRUE(s.Mono().empty()) << c.what;
        }
    }
    // A file past the length bound is refused before it is read.
    kivtest::TempFolder folder;
    const std::string path = folder.Path() + "/long.aif";
    ASSERT_TRUE(WriteFile(path, Form({CommChunk(1, 1, 16, 44100), SsndChunk(Samples16({0x4000}))})));
    // Growing the file keeps its valid start, with an accepted rate, so one byte over the limit is
    // the only ground for refusal.
    std::filesystem::resize_file(path, kAiffMaxFileBytes + 1);
    AIFFSound sound;
    EXPECT_EQ(sound.Load(FileSpec(path), 0), kAiffOutOfBounds);
    EXPECT_TRUE(sound.Mono().empty());
}

TEST(AiffReader, FilesOnDisk) {
    kivtest::TempFolder folder;
    const std::string path = folder.Path() + "/song.AIFF";
    ASSERT_TRUE(WriteFile(path, Form({CommChunk(1, 1, 16, 44100), SsndChunk(Samples16({0x4000}))})));
    EXPECT_TRUE(IsAIFFFile(FileSpec(path)));
    // Asked once before the file exists and once after, so the second answer cannot be put down to
    // a missing file.
    EXPECT_FALSE(IsAIFFFile(FileSpec(folder.Path() + "/song.aifc")));
    ASSERT_TRUE(WriteFile(folder.Path() + "/song.aifc", {1}));
    EXPECT_FALSE(IsAIFFFile(FileSpec(folder.Path() + "/song.aifc")));

    AIFFSound sound;
    ASSERT_EQ(sound.Load(FileSpec(path), 0), kAiffOk);
    EXPECT_EQ(sound.Mono(), std::vector<float>{0.5f});
    EXPECT_EQ(sound.Spec().GetPath(), path);
    // A missing file is an error, not a success with nothing read.
    EXPECT_EQ(sound.Load(FileSpec(folder.Path() + "/gone.aif"), 0), kAiffUnreadable);
    EXPECT_TRUE(sound.Mono().empty());
}

}  // namespace
}  // namespace AiffReaderTests
