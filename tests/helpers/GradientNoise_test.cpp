#include "imaging/GradientNoise.h"

#include <gtest/gtest.h>

#include <set>

TEST(GradientNoise, PermutationTableFromTheSeededShuffle) {
    GradientNoise::InitPermutation();
    const int32_t* p = GradientNoise::Permutation();

    // The first visit (entry 256) swaps with entry 198, the next ones 254<->126,
    // 252<->129, 250<->107; odd entries are only moved when chosen as partners.
    const int32_t head[8] = {238, 230, 87, 3, 174, 98, 211, 7};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(p[i], head[i]) << i;
    EXPECT_EQ(p[250], 146);
    EXPECT_EQ(p[255], 96);

    // Entries 256..513 repeat entries 0..257.
    for (int i = 0; i < 258; ++i) ASSERT_EQ(p[256 + i], p[i]) << i;
    EXPECT_EQ(p[512], 238);
    EXPECT_EQ(p[513], 230);

    // Entries 0..255 are distinct values of 0..256.
    std::set<int32_t> values(p, p + 256);
    EXPECT_EQ(values.size(), 256u);
    EXPECT_GE(*values.begin(), 0);
    EXPECT_LE(*values.rbegin(), 256);
}

TEST(GradientNoise, TableIsBuiltAtLoadAndNotRebuilt) {
    EXPECT_FALSE(GradientNoise::NeedsBuild());
    EXPECT_EQ(GradientNoise::Permutation()[0], 238);
}
