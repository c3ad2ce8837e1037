// The premultiplied 8-bit blur kernels on every kernel path this processor
// has: the same bytes as the 64-bit definition, on odd widths (the vector
// loops' tails) and rows at any pixel offset, and nothing written outside
// the row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BackEnd/Blur/BlurPremul8.h"
#include "LineStarts.h"

namespace BlurPremul8Tests {
namespace {

using kivsimd::KernelPath;

constexpr int32_t kGuard = 9;  // pixels before and after the row
constexpr uint8_t kUntouched = 0x5A;

uint8_t PremultipliedChannel(int32_t c, int32_t a) {
    const int32_t t = c * a + 128;
    return uint8_t(((t >> 8) + t) >> 8);
}

// The definition: alpha index min((N s_a + 2^29) >> 30, 255), colours
// min((mul[i] s_c + 2^29) >> 30, 255), products modulo 2^64.
void DefinedPixel(const int64_t* s, int64_t N, const int64_t* mul, uint8_t* pixel) {
    const uint64_t a = (uint64_t(N) * uint64_t(s[3]) + (uint64_t(1) << 29)) >> 30;
    const uint32_t i = a > 255 ? 255u : uint32_t(a);
    for (int c = 0; c < 3; ++c) {
        const uint64_t v = (uint64_t(mul[i]) * uint64_t(s[c]) + (uint64_t(1) << 29)) >> 30;
        pixel[c] = uint8_t(v > 255 ? 255 : v);
    }
    pixel[3] = uint8_t(i);
}

// The definition's pixel premultiplied, as the premultiplied word output
// gives it.
void DefinedPremultipliedPixel(const int64_t* s, int64_t N, const int64_t* mul, uint8_t* pixel) {
    DefinedPixel(s, N, mul, pixel);
    for (int c = 0; c < 3; ++c) pixel[c] = PremultipliedChannel(pixel[c], pixel[3]);
}

// Factor tables: the blur's own for a few window weights (1 / weight in
// 2.30 spread over 255 / a), and random ones with factors up to 2^39 and
// beyond 2^40 (where the word kernels fall back to 64-bit products).
struct Factors {
    int64_t N;
    std::vector<int64_t> mul;
};
// The blur's own factor table for a window of the given weight.
Factors BlurFactors(int64_t weight) {
    const int64_t D = 255 * weight;
    Factors f{(D / 2 + (int64_t(255) << 30)) / D, std::vector<int64_t>(256)};
    f.mul[0] = 0;
    for (int64_t a = 1; a < 255; ++a) {
        const int64_t q = (a / 2 + (int64_t(255) << 16)) / a;
        const int64_t g = (q * ((f.N + (int64_t(1) << 13)) >> 14) + (int64_t(1) << 15)) >> 16;
        f.mul[size_t(a)] = g > 65536 ? g << 14 : (f.N * q + (int64_t(1) << 15)) >> 16;
    }
    f.mul[255] = f.N;
    return f;
}

std::vector<Factors> FactorTables(std::mt19937& rng) {
    std::vector<Factors> tables;
    for (const int64_t weight : {3, 21, 127}) tables.push_back(BlurFactors(weight));
    for (const int bits : {39, 44}) {
        Factors f{int64_t(rng() % (1u << 30)), std::vector<int64_t>(256)};
        for (int64_t& m : f.mul) m = int64_t((uint64_t(rng()) << 32 | rng()) % (uint64_t(1) << bits));
        f.mul[0] = 0;
        tables.push_back(f);
    }
    return tables;
}

// Random factors whose largest lies just below or at the word table's
// limits for its integer lanes (2^50 / (2^16 - 1) and 2^52 / (2^16 - 1)),
// at alpha index 1 (where the blur's own largest factor lies).
std::vector<Factors> LaneLimitTables(std::mt19937& rng) {
    std::vector<Factors> tables;
    for (const int64_t largest : {(int64_t(1) << 50) / 65535 - 1, (int64_t(1) << 50) / 65535,
                                  (int64_t(1) << 52) / 65535 - 1, (int64_t(1) << 52) / 65535}) {
        Factors f{int64_t(rng() % (1u << 30)), std::vector<int64_t>(256)};
        for (int64_t& m : f.mul) m = int64_t((uint64_t(rng()) << 32 | rng()) % uint64_t(largest));
        f.mul[0] = 0;
        f.mul[1] = largest;
        tables.push_back(f);
    }
    return tables;
}

// Every pixel of `got` against the definition of its four sums (with
// premultiplied: premultiplied).
template <class Sum>
void ExpectDefinedPixels(const std::vector<Sum>& sums, const uint8_t* got, const Factors& f, const char* name,
                         bool premultiplied = false) {
    for (size_t p = 0; p < sums.size() / 4; ++p) {
        const int64_t v[4] = {sums[4 * p], sums[4 * p + 1], sums[4 * p + 2], sums[4 * p + 3]};
        uint8_t want[4];
        (premultiplied ? DefinedPremultipliedPixel : DefinedPixel)(v, f.N, f.mul.data(), want);
        for (int c = 0; c < 4; ++c)
            ASSERT_EQ(got[4 * p + c], want[c]) << name << " N " << f.N << " pixel " << p << " sums " << v[0] << " "
                                                << v[1] << " " << v[2] << " " << v[3];
    }
}

template <class F>
void ForEachPath(const F& f) {
    for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path)
        if (kivsimd::KernelPathAvailable(KernelPath(path)))
            f(blur::PremulKernelsFor(KernelPath(path)), kivsimd::KernelPathName(KernelPath(path)));
}

TEST(BlurPremul8, PremultipliedLanesAndBytesMatchTheDefinitionOnEveryPath) {
    std::mt19937 rng(7);
    ForEachPath([&](const blur::PremulKernels& k, const char* name) {
        for (const int32_t width : {1, 7, 1921})
            for (const int32_t offset : {0, 1, 3}) {
                const size_t total = size_t(width + 2 * kGuard) * 4, at = size_t(kGuard + offset) * 4;
                std::vector<uint8_t> row(total), bytes(total, kUntouched);
                std::vector<int32_t> lanes(total, 0x7777);
                for (uint8_t& b : row) b = uint8_t(rng());
                row[at + 3] = 0;  // a transparent and an opaque pixel
                if (width > 1) row[at + 7] = 255;
                k.load(lanes.data() + at, row.data() + at, width);
                k.bytes(bytes.data() + at, row.data() + at, width);
                for (size_t i = 0; i < total; ++i) {
                    const bool inside = i >= at && i < at + size_t(width) * 4;
                    const size_t alpha = i - i % 4 + 3;
                    const int32_t want = !inside ? -1 : (i % 4 == 3 ? row[i] : PremultipliedChannel(row[i], row[alpha]));
                    ASSERT_EQ(lanes[i], inside ? want : 0x7777) << name << " load, width " << width << " byte " << i;
                    ASSERT_EQ(bytes[i], inside ? uint8_t(want) : kUntouched)
                        << name << " bytes, width " << width << " byte " << i;
                }
            }
    });
}

TEST(BlurPremul8, OutputsFromLanesAndWordsMatchTheDefinitionOnEveryPath) {
    std::mt19937 rng(13);
    const std::vector<Factors> tables = FactorTables(rng);
    ForEachPath([&](const blur::PremulKernels& k, const char* name) {
        for (const Factors& f : tables) {
            const auto words = std::make_unique<blur::PremulWordTable>(f.N, f.mul.data());
            const auto scaled = std::make_unique<blur::PremulLaneTable>(f.N, f.mul.data());
            for (const int32_t width : {1, 7, 8, 15, 16, 17, 24, 31, 1921})
                for (const int32_t offset : {0, 1, 3}) {
                    const size_t total = size_t(width + 2 * kGuard) * 4, at = size_t(kGuard + offset) * 4;
                    std::vector<int32_t> lanes(total, 0);
                    std::vector<uint16_t> sums(total, 0);
                    std::vector<uint8_t> fromLanes(total, kUntouched), fromWords(total, kUntouched),
                        fromScaled(total, kUntouched), premultiplied(total, kUntouched);
                    for (size_t i = at; i < at + size_t(width) * 4; ++i) {
                        // Small sums reach every alpha index; large ones saturate.
                        const uint32_t r = rng();
                        lanes[i] = int32_t(r % 4 == 0 ? r >> 1 : r % 70000);
                        sums[i] = uint16_t(r % 32768);
                    }
                    k.out(lanes.data() + at, fromLanes.data() + at, width, f.N, f.mul.data());
                    k.outWords(sums.data() + at, fromWords.data() + at, width, *words);
                    k.outWordsPremultiplied(sums.data() + at, premultiplied.data() + at, width, *words);
                    k.outScaled(lanes.data() + at, fromScaled.data() + at, width, *scaled);
                    ASSERT_EQ(fromScaled, fromLanes) << name << " outScaled, N " << f.N << " exact " << scaled->exact
                                                     << " width " << width << " offset " << offset;
                    for (size_t p = 0; p < total / 4; ++p) {
                        const size_t i = 4 * p;
                        const bool inside = i >= at && i < at + size_t(width) * 4;
                        uint8_t wantLanes[4] = {kUntouched, kUntouched, kUntouched, kUntouched};
                        uint8_t wantWords[4] = {kUntouched, kUntouched, kUntouched, kUntouched};
                        uint8_t wantPremultiplied[4] = {kUntouched, kUntouched, kUntouched, kUntouched};
                        if (inside) {
                            const int64_t l[4] = {lanes[i], lanes[i + 1], lanes[i + 2], lanes[i + 3]};
                            const int64_t w[4] = {sums[i], sums[i + 1], sums[i + 2], sums[i + 3]};
                            DefinedPixel(l, f.N, f.mul.data(), wantLanes);
                            DefinedPixel(w, f.N, f.mul.data(), wantWords);
                            DefinedPremultipliedPixel(w, f.N, f.mul.data(), wantPremultiplied);
                        }
                        for (int c = 0; c < 4; ++c) {
                            ASSERT_EQ(fromLanes[i + c], wantLanes[c])
                                << name << " out, N " << f.N << " width " << width << " offset " << offset << " pixel " << p;
                            ASSERT_EQ(fromWords[i + c], wantWords[c]) << name << " outWords, N " << f.N << " split "
                                                                      << words->split << " width " << width
                                                                      << " offset " << offset << " pixel " << p;
                            ASSERT_EQ(premultiplied[i + c], wantPremultiplied[c])
                                << name << " outWordsPremultiplied, N " << f.N << " width " << width << " offset "
                                << offset << " pixel " << p;
                        }
                    }
                }
        }
    });
}

// Word outputs of rows whose pixels come in runs, as a frame with alpha only
// in places gives them: runs of opaque pixels (alpha sums at or past the
// least that gives index 255, colour sums below 2^15 or now and then one at
// 2^15 and past), of clear ones (alpha sums below the least that gives index
// 1, any colour sums) and of others, now and then one sum just past a kind's
// limit (also one alone inside a run), run lengths 1..80 from several starts
// within a group of eight, on every path, against the definition; with the
// blur's own factors (index 255 taking N, index 0 zero) and a table whose
// index 255 does not take N.
TEST(BlurPremul8, WordOutputsOfOpaqueAndClearRunsMatchTheDefinition) {
    std::mt19937 rng(41);
    std::vector<Factors> tables = FactorTables(rng);
    tables.resize(3);
    Factors other = tables[1];
    other.mul[255] = other.N - 1;
    tables.push_back(other);
    ForEachPath([&](const blur::PremulKernels& k, const char* name) {
        for (const Factors& f : tables) {
            const auto table = std::make_unique<blur::PremulWordTable>(f.N, f.mul.data());
            // The least alpha sums of index 1 and of index 255.
            const auto least = [&](uint64_t i) {
                uint32_t sum = 0;
                while ((uint64_t(f.N) * sum + (uint64_t(1) << 29)) >> 30 < i) ++sum;
                return sum;
            };
            const uint32_t clear = least(1), opaque = least(255);
            ASSERT_LT(opaque, 32768u) << f.N;
            ASSERT_GT(clear, 1u) << f.N;
            EXPECT_EQ(table->opaqueLimit, f.mul[255] == f.N ? int32_t(opaque) : -1) << f.N;
            EXPECT_EQ(table->clearLimit, int32_t(clear)) << f.N;
            for (const int32_t offset : {0, 1, 3, 5}) {
                std::vector<uint16_t> sums(size_t(offset) * 4, 0);
                for (int32_t length = 1; length <= 80; ++length)
                    for (int32_t i = 0; i < length; ++i) {
                        const uint32_t r = rng();
                        uint32_t a;
                        uint16_t colour[3] = {uint16_t(r), uint16_t(r >> 8), uint16_t(r >> 16)};
                        switch (length % 3) {
                        case 0:  // opaque
                            a = i % 5 == 0 ? opaque : opaque + r % (32768 - opaque);
                            if (length % 5 == 4 && i == length / 3) a = opaque - 1;
                            for (uint16_t& c : colour) c %= 32768;
                            if (length % 7 == 3 && i == length / 2) colour[(r >> 3) % 3] = uint16_t(32768 + r % 4);
                            break;
                        case 1:  // clear
                            a = i % 4 == 0 ? clear - 1 : r % clear;
                            if (length % 5 == 1 && i == length / 2) a = clear;
                            break;
                        default:
                            a = i % 3 == 0 ? opaque - 1 : (i % 3 == 1 ? clear : r % 32768);
                            break;
                        }
                        sums.insert(sums.end(), {colour[0], colour[1], colour[2], uint16_t(a)});
                    }
                const size_t n = sums.size() / 4 - size_t(offset);
                for (const bool premultiplied : {false, true}) {
                    std::vector<uint8_t> got(sums.size(), kUntouched);
                    (premultiplied ? k.outWordsPremultiplied : k.outWords)(sums.data() + 4 * offset,
                                                                           got.data() + 4 * offset, int32_t(n), *table);
                    for (size_t p = size_t(offset); p < sums.size() / 4; ++p) {
                        const int64_t v[4] = {sums[4 * p], sums[4 * p + 1], sums[4 * p + 2], sums[4 * p + 3]};
                        uint8_t want[4];
                        (premultiplied ? DefinedPremultipliedPixel : DefinedPixel)(v, f.N, f.mul.data(), want);
                        for (int c = 0; c < 4; ++c)
                            ASSERT_EQ(got[4 * p + c], want[c])
                                << name << " premultiplied " << premultiplied << " N " << f.N << " offset " << offset
                                << " pixel " << p << " sums " << v[0] << " " << v[1] << " " << v[2] << " " << v[3];
                    }
                    for (size_t i = 0; i < size_t(offset) * 4; ++i) ASSERT_EQ(got[i], kUntouched) << name;
                }
            }
        }
    });
}

// The streamed word output gives outWords' bytes and writes nothing outside
// the row wherever the row starts relative to a 64-byte line (every pixel
// position in a line, and a start off the pixels' alignment), for widths
// about a line's 16 pixels and a long row whose pixels come in stretches of
// soft, opaque and clear ones (the split form's steps, its runs and the
// steps after a run), with split and unsplit tables.
TEST(BlurPremul8, StreamedWordOutputEqualsThePlainOneAtEveryStartInALine) {
    std::mt19937 rng(43);
    const std::vector<Factors> tables = FactorTables(rng);
    ForEachPath([&](const blur::PremulKernels& k, const char* name) {
        for (const Factors& f : tables) {
            const auto table = std::make_unique<blur::PremulWordTable>(f.N, f.mul.data());
            const uint32_t opaque = table->opaqueLimit > 0 ? uint32_t(table->opaqueLimit) : 32767u;
            const uint32_t clear = table->clearLimit > 0 ? uint32_t(table->clearLimit) : 1u;
            for (const int32_t width : {1, 15, 16, 17, 33, 100, 1921}) {
                std::vector<uint16_t> sums;
                for (int32_t x = 0; x < width; ++x) {
                    const uint32_t r = rng();
                    const int32_t kind = (x / 37) % 3;  // soft, opaque, clear
                    const uint32_t a = kind == 1 ? opaque + r % (32768 - opaque) : kind == 2 ? r % clear : r % 32768;
                    const uint32_t top = kind == 1 ? 32768 : a + 1;
                    sums.insert(sums.end(), {uint16_t((r >> 3) % top), uint16_t((r >> 7) % top),
                                             uint16_t((r >> 11) % top), uint16_t(a)});
                }
                blurtest::ExpectSameBytesAtEveryStartInALine(
                    size_t(width) * 4, kUntouched, [&](uint8_t* out) { k.outWords(sums.data(), out, width, *table); },
                    [&](uint8_t* out) { k.outWordsStreamed(sums.data(), out, width, *table); },
                    std::string(name) + " N " + std::to_string(f.N) + " split " + std::to_string(table->split) +
                        " width " + std::to_string(width));
            }
        }
    });
}

// The word table's split form is taken for the blur's own factors and
// refused where a factor reaches 2^40.
TEST(BlurPremul8, WordTableSplitsOnlyFactorsBelow2To40) {
    std::mt19937 rng(2);
    const std::vector<Factors> tables = FactorTables(rng);
    for (size_t t = 0; t < 3; ++t) EXPECT_TRUE(blur::PremulWordTable(tables[t].N, tables[t].mul.data()).split) << t;
    std::vector<int64_t> mul(256, 1000);
    mul[17] = int64_t(1) << 40;
    EXPECT_FALSE(blur::PremulWordTable(1 << 20, mul.data()).split);
    mul[17] = (int64_t(1) << 40) - 1;
    EXPECT_TRUE(blur::PremulWordTable(1 << 20, mul.data()).split);
}

// The word output against the definition over its whole domain for the
// blur's own factors of a few window weights and for random factors below
// 2^40: every 16-bit alpha sum, and under every alpha index the factor
// reaches, every colour sum up to the first that gives 255 and random ones
// beyond; the premultiplied word output the same, premultiplied.
TEST(BlurPremul8, WordOutputsMatchTheDefinitionOverEveryWordSum) {
    std::mt19937 rng(29);
    std::vector<Factors> tables = FactorTables(rng);
    tables.resize(4);  // the blur's own and the random table below 2^40
    for (const int64_t weight : {2, 64 * 64}) {  // a half-step box and the largest tent
        const int64_t D = 255 * weight;
        Factors f{(D / 2 + (int64_t(255) << 30)) / D, std::vector<int64_t>(256)};
        for (int64_t a = 1; a < 256; ++a) f.mul[size_t(a)] = (f.N * 255 + a / 2) / a;
        tables.push_back(f);
    }
    // Tables on either side of the integer lanes' limits.
    tables.push_back(BlurFactors(8));
    for (const Factors& f : LaneLimitTables(rng)) tables.push_back(f);
    ForEachPath([&](const blur::PremulKernels& k, const char* name) {
        for (const Factors& f : tables) {
            const auto table = std::make_unique<blur::PremulWordTable>(f.N, f.mul.data());
            ASSERT_TRUE(table->split) << f.N;
            // The least alpha sum of each reachable index.
            std::vector<int32_t> alphaSum(256, -1);
            for (int32_t s = 0; s < 65536; ++s) {
                const int64_t v[4] = {0, 0, 0, s};
                uint8_t pixel[4];
                DefinedPixel(v, f.N, f.mul.data(), pixel);
                if (alphaSum[pixel[3]] < 0) alphaSum[pixel[3]] = s;
            }
            std::vector<uint16_t> sums;
            for (int32_t s = 0; s < 65536; ++s) {  // every alpha sum, colours across the range
                const uint32_t r = rng();
                sums.insert(sums.end(), {uint16_t(r), uint16_t(r >> 16), uint16_t(s * 7), uint16_t(s)});
            }
            for (int32_t i = 0; i < 256; ++i) {
                if (alphaSum[size_t(i)] < 0) continue;
                const uint16_t a = uint16_t(alphaSum[size_t(i)]);
                const int64_t m = f.mul[size_t(i)];
                const int64_t last = m == 0 ? 2 : std::min<int64_t>((int64_t(255) << 30) / m + 3, 65535);
                for (int32_t c = 0; c <= last; c += 3)
                    sums.insert(sums.end(), {uint16_t(c), uint16_t(std::min<int64_t>(c + 1, 65535)),
                                             uint16_t(std::min<int64_t>(c + 2, 65535)), a});
                for (int32_t j = 0; j < 16; ++j) {
                    const uint32_t r = rng();
                    sums.insert(sums.end(), {uint16_t(r), uint16_t(r >> 16), uint16_t(65535 - j), a});
                }
            }
            const size_t n = sums.size() / 4;
            std::vector<uint8_t> got(n * 4);
            k.outWords(sums.data(), got.data(), int32_t(n), *table);
            ExpectDefinedPixels(sums, got.data(), f, name);
            k.outWordsPremultiplied(sums.data(), got.data(), int32_t(n), *table);
            ExpectDefinedPixels(sums, got.data(), f, name, true);
        }
    });
}

// The word table keeps its factors as integer lanes, four times the factor
// where every factor times 2^16 - 1 lies below 2^50, else the factor itself
// where that lies below 2^52, and not beyond: the blur's own factors of
// windows of weight 16 and more are fourfold, those of weights 4 to 15 plain.
TEST(BlurPremul8, WordTableIntegerLanesByTheLargestFactor) {
    const auto shift = [](const Factors& f) { return blur::PremulWordTable(f.N, f.mul.data()).laneShift; };
    for (const int64_t weight : {16, 21, 441, 64 * 64}) EXPECT_EQ(shift(BlurFactors(weight)), 2) << weight;
    for (const int64_t weight : {4, 8, 15}) EXPECT_EQ(shift(BlurFactors(weight)), 0) << weight;
    for (const int64_t weight : {2, 3}) EXPECT_EQ(shift(BlurFactors(weight)), -1) << weight;
    std::mt19937 rng(31);
    const std::vector<Factors> limits = LaneLimitTables(rng);
    const int32_t want[4] = {2, 0, 0, -1};
    for (size_t i = 0; i < limits.size(); ++i) {
        const auto table = std::make_unique<blur::PremulWordTable>(limits[i].N, limits[i].mul.data());
        EXPECT_EQ(table->laneShift, want[i]) << i;
        if (table->laneShift >= 0)
            for (const int a : {0, 1, 128, 255}) {
                EXPECT_EQ(table->lanes[a][0], limits[i].mul[size_t(a)] << table->laneShift);
                EXPECT_EQ(table->lanes[a][2], limits[i].mul[size_t(a)] << table->laneShift);
                EXPECT_EQ(table->lanes[a][3], limits[i].N << table->laneShift);
            }
    }
}

// The table of 32-bit sums is exact only with every factor below 2^33 (so
// no product of a 31-bit sum wraps): the blur's own factors of windows of
// weight 33 and more, not of small windows; at the limit itself the largest
// sums still give the definition's bytes.
TEST(BlurPremul8, LaneTableIsExactOnlyForFactorsBelow2To33) {
    for (const int64_t weight : {33, 101, 2601})
        EXPECT_TRUE(blur::PremulLaneTable(BlurFactors(weight).N, BlurFactors(weight).mul.data()).exact) << weight;
    for (const int64_t weight : {3, 21})
        EXPECT_FALSE(blur::PremulLaneTable(BlurFactors(weight).N, BlurFactors(weight).mul.data()).exact) << weight;
    std::vector<int64_t> mul(256, 1000);
    mul[0] = 0;
    mul[255] = (int64_t(1) << 33) - 1;
    const int64_t N = (int64_t(1) << 31) - 1;
    EXPECT_TRUE(blur::PremulLaneTable(N, mul.data()).exact);
    mul[17] = int64_t(1) << 33;
    EXPECT_FALSE(blur::PremulLaneTable(N, mul.data()).exact);
    EXPECT_FALSE(blur::PremulLaneTable(int64_t(1) << 31, std::vector<int64_t>(256, 0).data()).exact);
    mul[17] = 1000;
    const blur::PremulLaneTable table(N, mul.data());
    const int32_t top = std::numeric_limits<int32_t>::max();
    std::vector<int32_t> sums = {1, 2, top, top,  top, top - 1, 0, top,  0, 1, 2, 3,
                                 5, 4, 3, 1,     top, 0, top, 1,       7, 7, 7, top};
    for (int32_t p = 0; p < 12; ++p) sums.insert(sums.end(), {top - p, top, p, top - 2 * p});
    ForEachPath([&](const blur::PremulKernels& k, const char* name) {
        for (const int32_t n : {1, 6, 18}) {
            std::vector<uint8_t> got(size_t(n) * 4), want(size_t(n) * 4);
            k.outScaled(sums.data(), got.data(), n, table);
            for (int32_t p = 0; p < n; ++p) {
                const int64_t v[4] = {sums[4 * p], sums[4 * p + 1], sums[4 * p + 2], sums[4 * p + 3]};
                DefinedPixel(v, N, mul.data(), want.data() + 4 * p);
            }
            ASSERT_EQ(got, want) << name << " n " << n;
        }
    });
}

// The output of 32-bit sums through the exact table against the definition
// where its outputs step, for the blur's own factors of a few windows (a box
// of radius 16, one of radius 50, a tent of radius 50) and random factors
// below 2^33: at every alpha index, the colour sums either side of the least
// that gives each output 0..255 and of the least that saturates; the alpha
// sums either side of the least that gives each index; and random sums up
// to the window's largest.
TEST(BlurPremul8, ScaledOutputsMatchTheDefinitionWhereEveryOutputSteps) {
    std::mt19937 rng(31);
    std::vector<Factors> tables;
    for (const int64_t weight : {33, 101, 51 * 51}) tables.push_back(BlurFactors(weight));
    Factors random{int64_t(rng() % (1u << 24)), std::vector<int64_t>(256)};
    for (int64_t& m : random.mul) m = int64_t((uint64_t(rng()) << 32 | rng()) % (uint64_t(1) << 33));
    tables.push_back(random);
    // Outputs exactly halfway between two integers, which round up: N and
    // factors of a few bits over 2^29 (u = s m 2^-30 reaches every multiple
    // of 1/2, 1/4 or 1/8).
    Factors halves{int64_t(1) << 29, std::vector<int64_t>(256)};
    for (size_t a = 0; a < 256; ++a) halves.mul[a] = int64_t(a % 8) << 27;
    tables.push_back(halves);
    ForEachPath([&](const blur::PremulKernels& k, const char* name) {
        for (const Factors& f : tables) {
            const auto table = std::make_unique<blur::PremulLaneTable>(f.N, f.mul.data());
            ASSERT_TRUE(table->exact) << f.N;
            const int64_t largest = std::min<int64_t>((int64_t(255) << 30) / std::max<int64_t>(f.N, 1) + 2, 1 << 30);
            // The least alpha sum of each index (or -1), and those sums'
            // neighbours with random colours.
            const auto indexOf = [&](int64_t s) {
                return std::min<int64_t>((f.N * s + (int64_t(1) << 29)) >> 30, 255);
            };
            std::vector<int64_t> alphaSum(256, -1);
            std::vector<int32_t> sums;
            const auto add = [&](int64_t b, int64_t g, int64_t r, int64_t a) {
                for (const int64_t v : {b, g, r, a}) sums.push_back(int32_t(std::clamp<int64_t>(v, 0, INT32_MAX)));
            };
            for (int64_t i = 1; i < 256; ++i) {
                int64_t s = std::max<int64_t>(((i << 30) - (int64_t(1) << 29)) / std::max<int64_t>(f.N, 1) - 2, 0);
                while (s < largest && indexOf(s) < i) ++s;
                if (indexOf(s) != i) continue;
                alphaSum[size_t(i)] = s;
                const uint32_t r = rng();
                add(r % largest, (r >> 8) % largest, s, s - 1);
                add(s, r % (s + 1), (r >> 4) % (s + 1), s);
            }
            alphaSum[0] = 0;
            for (int64_t i = 0; i < 256; ++i) {
                const int64_t a = alphaSum[size_t(i)];
                const int64_t m = f.mul[size_t(i)];
                if (a < 0 || m == 0) continue;
                for (int64_t out = 1; out <= 256; ++out) {
                    const int64_t c = ((out << 30) - (int64_t(1) << 29) + m - 1) / m;  // least c giving out
                    add(c - 1, c, c + 1, a);
                    add(c, c - 1, c - 2, a);
                }
            }
            for (int32_t j = 0; j < 4096; ++j) {
                const uint32_t r = rng();
                add(rng() % largest, rng() % largest, rng() % largest, r % largest);
            }
            for (int32_t c = 0; c < 2048; ++c) add(c, c + 1, c + 2, alphaSum[size_t(1 + c % 255)]);
            const size_t n = sums.size() / 4;
            std::vector<uint8_t> got(n * 4);
            k.outScaled(sums.data(), got.data(), int32_t(n), *table);
            ExpectDefinedPixels(sums, got.data(), f, name);
        }
    });
}

}  // namespace
}  // namespace BlurPremul8Tests
