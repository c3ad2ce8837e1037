/*
 * Pins the exact output of the random generator, so that a given seed keeps giving the same words.
 * One class serves two modes: Seed fills a table that Next walks with two lags, while SeedLCG sets
 * up a single state that Step advances and DrawAt combines with a position. The same two parameter
 * getters return the lags in the first mode and the multiplier and increment in the second.
 */
#include <gtest/gtest.h>

#include <vector>

#include "BackEnd/Utilities/KIVRandom.h"

namespace RandomTests {
namespace {

// Expected words were computed independently from the generator's definition.
TEST(KIVRandom, SequenceModeStreams) {
    struct Case {
        uint32_t seed, index, r, s;
        uint32_t first[3];
        uint32_t hundredth;
    } cases[] = {
        {12345, 3, 95, 11, {1341009100u, 3451614490u, 194327824u}, 774596468u},
        {0, 0, 79, 19, {882999710u, 656699332u, 3831737266u}, 1301995104u},
        {7, 40, 97, 6, {4045198283u, 3800730125u, 2821527399u}, 3625152636u},
    };
    for (const Case& c : cases) {
        KIVRandomAdvanced rng;
        rng.Seed(c.seed, c.index);
        EXPECT_EQ(rng.GetFirstParameter(), c.r);
        EXPECT_EQ(rng.GetSecondParameter(), c.s);
        uint32_t words[100];
        // 100 draws pass the largest lag here, 97, so the last word depends on earlier outputs and
        // not on the start table alone.
        for (uint32_t& w : words) w = rng.Next();
        EXPECT_EQ(words[0], c.first[0]);
        EXPECT_EQ(words[1], c.first[1]);
        EXPECT_EQ(words[2], c.first[2]);
        EXPECT_EQ(words[99], c.hundredth);
    }
}

TEST(KIVRandom, SequenceFollowsTheLaggedRecurrence) {
    KIVRandomAdvanced rng;
    rng.Seed(4711, 5);
    const uint32_t r = rng.GetFirstParameter(), s = rng.GetSecondParameter();
    std::vector<uint32_t> x;
    // Copied before the first draw, so x starts with the r words of the fill and then grows by one
    // word per draw.
    for (uint32_t e = 0; e < r; ++e) x.push_back(rng.GetTableEntry(int(e)));
    // The table is the LCG fill starting at seed * (index + 1).
    EXPECT_EQ(x[0], 4711u * 6u);
    EXPECT_EQ(x[1], x[0] * 1664525u + 1013904223u);
    // The first word is table[0] + table[r - s], not a table value.
    for (int n = 0; n < 400; ++n) {
        const size_t i = x.size();
        const uint32_t expected = x[i - r] + x[i - s];
        ASSERT_EQ(rng.Next(), expected) << n;
        x.push_back(expected);
    }
}

// A block of words is the words of Next one at a time, in blocks of every
// length (through the table's wrap) and for every lag pair.
TEST(KIVRandom, BlockOfWordsIsNextInTurn) {
    for (uint32_t index : {0u, 3u, 17u, 31u, 32u}) {
        KIVRandomAdvanced one, block;
        one.Seed(99, index);
        block.Seed(99, index);
        std::vector<uint32_t> words(260);
        // The lengths 96 to 98 straddle the lag of 97, 259 goes round the table more than once,
        // and 0 must use up no word.
        for (const int32_t n : {0, 1, 5, 96, 97, 98, 259, 7}) {
            block.Next(words.data(), n);
            for (int32_t k = 0; k < n; ++k) ASSERT_EQ(words[size_t(k)], one.Next()) << index << " " << n << " " << k;
        }
        ASSERT_EQ(block.Next(), one.Next());
    }
}

TEST(KIVRandom, ZeroSeedAndHighIndices) {
    KIVRandomAdvanced a, b;
    for (uint32_t index : {0u, 7u, 31u, 32u}) {
        a.Seed(0, index);
        // A seed of 0 is replaced by this number, so both generators must agree.
        b.Seed(126549873u, index);
        for (int n = 0; n < 200; ++n) ASSERT_EQ(a.Next(), b.Next());
    }
    // Indices of 32 and above all use lags 97 and 6 and differ only in the start value.
    for (uint32_t index : {32u, 33u, 1000u}) {
        a.Seed(99, index);
        EXPECT_EQ(a.GetFirstParameter(), 97u);
        EXPECT_EQ(a.GetSecondParameter(), 6u);
        EXPECT_EQ(a.GetTableEntry(0), 99u * (index + 1u));
    }
}

TEST(KIVRandom, Shuffle) {
    int32_t p[32];
    for (int i = 0; i < 32; ++i) p[i] = i;
    ShuffleIndices(p, 32, 126549873u);
    const int32_t expected[32] = {22, 11, 23, 14, 8,  12, 2,  1, 27, 4,  19, 30, 29, 6, 24, 28,
                                  20, 13, 9,  5,  15, 3,  26, 18, 31, 21, 17, 10, 7, 16, 25, 0};
    for (int i = 0; i < 32; ++i) EXPECT_EQ(p[i], expected[i]) << i;
}

TEST(KIVRandom, CongruentialMode) {
    // odd is m shifted right by at least one bit until the result is odd: 1273681 >> 4 = 79605,
    // while shifts 1 to 3 give even numbers.
    struct Case {
        uint32_t seed, effectiveSeed, m, p, shift, odd;
        uint32_t steps[3];
    } cases[] = {
        {0, 128753496u, 1273681u, 32707u, 4, 79605u, {440275611u, 2570491854u, 1784863217u}},
        {1, 1u, 1293931u, 32693u, 1, 646965u, {1326624u, 2868000533u, 1320033148u}},
        {99991, 99991u, 3937469u, 131071u, 2, 984367u, {2869569914u, 3394774801u, 1847602060u}},
    };
    for (const Case& c : cases) {
        KIVRandomAdvanced rng;
        EXPECT_EQ(rng.SeedLCG(c.seed), c.odd);
        // Seed 0 is replaced here too, though by another number than in the sequence mode.
        EXPECT_EQ(rng.GetSeed(), c.effectiveSeed);
        EXPECT_EQ(rng.GetState(), c.effectiveSeed);
        EXPECT_EQ(rng.GetFirstParameter(), c.m);
        EXPECT_EQ(rng.GetSecondParameter(), c.p);
        EXPECT_EQ(rng.GetShift(), c.shift);
        // A step is state * m + p modulo 2^32: from seed 1, 1 * 1293931 + 32693 = 1326624.
        for (uint32_t expected : c.steps) EXPECT_EQ(rng.Step(), expected);
    }
}

TEST(KIVRandom, PositionDraws) {
    // n tells apart several draws at one position: 1 and 2 give different words at (0, 0).
    struct Case {
        uint32_t seed, column, row, n, expected;
    } cases[] = {
        {0, 0, 0, 1, 321409887u},  // position (0, 0) hashes with 14159267 and 11828183
        {0, 0, 0, 2, 2804283822u},
        {4242, 3, 5, 1, 1936830305u},
        {4242, 0, 7, 3, 1640139713u},
    };
    for (const Case& c : cases) {
        KIVRandomAdvanced rng;
        rng.SeedLCG(c.seed);
        const uint32_t state = rng.GetState();
        EXPECT_EQ(rng.DrawAt(c.column, c.row, c.n), c.expected);
        EXPECT_EQ(rng.GetState(), state);  // draws do not step
    }
}

TEST(KIVRandom, UnitStaysBelowOne) {
    EXPECT_EQ(RandomUnit(0), 0.0f);
    EXPECT_EQ(RandomUnit(0x800000u), 0.0f);  // only the low 23 bits count
    EXPECT_EQ(RandomUnit(0x400000u), 0.5f);
    EXPECT_LT(RandomUnit(0xFFFFFFFFu), 1.0f);
    // The low 23 bits are divided by 2^23, so the largest result is 8388607 / 8388608, which a
    // float holds exactly without rounding up to 1.
    EXPECT_EQ(RandomUnit(0xFFFFFFFFu), 1.0f - 1.0f / 8388608.0f);
}

}  // namespace
}  // namespace RandomTests
