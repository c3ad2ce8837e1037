// The shared row groups and the table builder.
#include <gtest/gtest.h>

#include <string>

#include "effects/framework/ParamRowGroups.h"

// Builds each shared row group alone, then a whole table through the builder, and checks sizes,
// ids and names at fixed indices. Position matters because the host addresses parameters by index
// and RowIdAt turns an index into an id. A row added to or removed from a group shifts all later
// groups, and the sums and indices here must follow.
KIV_BEGIN_DEPTH
namespace ParamRowGroupsTests {
namespace {

using namespace kivrows;

TEST(RowGroups, ChooserFormsDifferOnlyWhereDocumented) {
    const auto plain = ChooserGroupRows(ChooserRows::kPlain);
    const auto apply = ChooserGroupRows(ChooserRows::kWithApply);
    const auto centre = ChooserGroupRows(ChooserRows::kWithCentre);
    ASSERT_EQ(plain.size(), 32u);
    ASSERT_EQ(apply.size(), 33u);
    ASSERT_EQ(centre.size(), 33u);
    // The extra row of the apply form stands at index 2, where the plain form already has
    // 0x610001.
    EXPECT_EQ(apply[2].id, 0x610022);
    EXPECT_STREQ(apply[2].items, "Post-Effect|Pre-Effect|Both");
    EXPECT_EQ(plain[2].id, 0x610001);
    // Looks the row up by id because its index differs between the forms.
    const auto shape = [](const std::vector<ParamTableRow>& rows) {
        for (const ParamTableRow& r : rows)
            if (r.id == 0x610004) return r;
        return ParamTableRow{};
    };
    EXPECT_EQ(shape(apply).count, 11);
    // The centre form offers one more Shape item, "Distance to Effect Center", placed before
    // "Custom".
    EXPECT_EQ(shape(centre).count, 12);
    EXPECT_NE(std::string(shape(centre).items).find("Distance to Line|Distance to Effect Center|Custom"),
              std::string::npos);
    EXPECT_EQ(plain[3].flags, 0x1389u);
    EXPECT_STREQ(plain.back().name, "");
}

TEST(RowGroups, ReactorGroupHasThreeTargetsOrOne) {
    const auto three = ReactorGroupRows("None|Amount", 2, false);
    const auto one = ReactorGroupRows("None|Amount", 2, true);
    // 11 head rows, 13 per target and 17 closing rows: 11 + 3 x 13 + 17 = 67, and 11 + 13 + 17 =
    // 41 with one target.
    ASSERT_EQ(three.size(), 67u);
    ASSERT_EQ(one.size(), 41u);
    // Target blocks follow the 11 head rows; ids grow by the target index.
    for (int t = 0; t < 3; ++t) {
        // For t = 2 the block starts at index 37 and its first id is 3023.
        const ParamTableRow& apply = three[size_t(11 + 13 * t)];
        EXPECT_EQ(apply.id, 3021 + t);
        EXPECT_EQ(apply.count, 2);
        EXPECT_STREQ(apply.items, "None|Amount");
        EXPECT_EQ(three[size_t(11 + 13 * t + 9)].id, 3126 + t);
        EXPECT_EQ(three[size_t(11 + 13 * t + 9)].count, t == 0 ? 3 : 4);
        EXPECT_EQ(three[size_t(11 + 13 * t + 12)].id, 3116 + t);
    }
    EXPECT_STREQ(three[11].name, "Apply Parameter A");
    EXPECT_STREQ(three[24].name, "Apply Parameter B");
    EXPECT_STREQ(one[11].name, "Apply Parameter ");
    EXPECT_STREQ(one[12].name, "Audio Apply Options ");
    // With one target the closing rows start at 11 + 13 = 24, where the three-target form has its
    // second block.
    EXPECT_EQ(one[24].id, 3190);
    EXPECT_EQ(three.back().id, 3005);
    EXPECT_EQ(three[0].flags, 0x80u);
}

TEST(RowGroups, BuilderPutsTheGroupsInTableOrder) {
    const ParamTableRow own[] = {{0x950001, -1, -1, 0x20, 1, "Amount", nullptr, 0, 0}};
    const auto rows = ParamTableBuilder("KIV Example").Add(own).Mix().Tracker().Chooser(ChooserRows::kPlain)
                          .Reactor("None|Amount", 2, true).Take();
    // In order: input layer and header, six rows the builder adds itself, the own row, mix,
    // tracker, chooser and reactor. The running sums give the starts checked below: 8, 9, 10, 46
    // and 78.
    ASSERT_EQ(rows.size(), size_t(2 + 6 + 1 + 1 + 36 + 32 + 41));
    EXPECT_EQ(rows[0].id, 0);
    EXPECT_EQ(rows[1].id, 1);
    EXPECT_STREQ(rows[1].name, "KIV Example");
    EXPECT_EQ(rows[2].id, 0x9B0005);
    EXPECT_EQ(rows[6].id, 0x9B0007);
    EXPECT_EQ(rows[6].hasDefault, 1);
    EXPECT_EQ(rows[6].defaultBits, 1u);
    EXPECT_EQ(rows[8].id, 0x950001);
    EXPECT_EQ(rows[9].id, kMixWithOriginalId);
    EXPECT_STREQ(rows[9].name, "Mix with Original");
    EXPECT_EQ(rows[10].id, 0x400082);
    EXPECT_EQ(rows[10].flags, 0x1000u);
    EXPECT_EQ(rows[46].id, 0x610029);
    EXPECT_EQ(rows[78].id, 3236);
    EXPECT_EQ(RowIdAt(rows, 9), kMixWithOriginalId);
    // One past the last row answers 0, which is also the input layer's id.
    EXPECT_EQ(RowIdAt(rows, int32_t(rows.size())), 0);
    EXPECT_EQ(RowIdAt(rows, 65536 + 9), kMixWithOriginalId);  // the index is read as 16 bits
}

}  // namespace
}  // namespace ParamRowGroupsTests
KIV_END_DEPTH
