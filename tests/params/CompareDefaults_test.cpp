/*
 * Checks the parameter descriptions that DescribeCompareGroup adds to a table, and the rectangle
 * union done by UnionRect32. The group is described once into an empty table and once into a table
 * that already has an entry for one of its ids, which must survive. The union is run over rows of
 * source, destination and expected result, with the stress on empty rectangles.
 */
#include <gtest/gtest.h>

#include "params/CompareDefaults.h"
#include "XPlatform/Toolbox/ParamDescription.h"

namespace CompareDefaultsTests {
namespace {

// The default is held as the bit pattern of a float, so it is compared exactly, without rounding.
struct ExpectedDescription {
    uint32_t id;
    uint8_t kind;
    float validMin, validMax, sliderMin, sliderMax;
    uint32_t defaultBits;
};

// Only the two rows of kind 0 have a range and a default; in the others these fields must be zero.
const ExpectedDescription kExpected[] = {
    {0x9B0001, 18, 0, 0, 0, 0, 0},
    {0x9B0002, 18, 0, 0, 0, 0, 0},
    {0x9B0003, 0, 0.0f, 100.0f, 0.0f, 100.0f, ParamFloatBits(50.0f)},
    {0x9B0004, 0, -100.0f, 100.0f, -100.0f, 100.0f, ParamFloatBits(0.0f)},
    {0x9B0005, 23, 0, 0, 0, 0, 0},
    {0x9B0006, 24, 0, 0, 0, 0, 0},
    {0x9B0007, 19, 0, 0, 0, 0, 0},
};

TEST(CompareGroupDefaults, DescribesTheSevenIds) {
    ParamDescriptionTable table(false);
    DescribeCompareGroup(table);
    EXPECT_EQ(table.GetDescriptionCount(), 7u);
    for (const ExpectedDescription& e : kExpected) {
        SCOPED_TRACE(e.id);
        // Stops the test at a missing id, before the lookup with at() below depends on it.
        ASSERT_TRUE(table.HasDescription(e.id));
        const ParamDescription& d = table.GetDescriptions().at(e.id);
        EXPECT_EQ(d.kind, e.kind);
        EXPECT_EQ(d.validMin, e.validMin);
        EXPECT_EQ(d.validMax, e.validMax);
        EXPECT_EQ(d.sliderMin, e.sliderMin);
        EXPECT_EQ(d.sliderMax, e.sliderMax);
        EXPECT_EQ(d.defaultBits, e.defaultBits);
    }
}

TEST(CompareGroupDefaults, KeepsAnEffectsOwnDescription) {
    ParamDescriptionTable table(false);
    // Range and default differ from the group's own 0 to 100 and 50, so an overwrite would show in
    // the checks below.
    table.GetDescription(0x9B0003) = InitRangedSliderDescription(0.0f, 200.0f, 10.0f, 90.0f, 25.0f, 0, 1);
    DescribeCompareGroup(table);
    // Still seven: the existing entry counts as one of the group's ids, and the other six are
    // added around it.
    EXPECT_EQ(table.GetDescriptionCount(), 7u);
    const ParamDescription& own = table.GetDescriptions().at(0x9B0003);
    EXPECT_EQ(own.validMax, 200.0f);
    EXPECT_EQ(own.defaultBits, ParamFloatBits(25.0f));
    EXPECT_EQ(own.flag, 1);
    EXPECT_EQ(table.GetKind(0x9B0004), 0);
    EXPECT_EQ(table.GetDefaultBits(0x9B0004), ParamFloatBits(0.0f));
    EXPECT_EQ(table.GetKind(0x9B0007), 19);
}

// The union takes the smaller of the first two coordinates and the larger of the last two: {-8, 4,
// -2, 30} with {0, 0, 10, 10} gives {-8, 0, 10, 30}. The last row fixes the order of the rules:
// when both are empty, the source is taken.
TEST(RectUnion, Cases) {
    const struct {
        Rect32 source, destination, expected;
    } cases[] = {
        {{0, 0, 10, 10}, {5, 5, 20, 20}, {0, 0, 20, 20}},
        {{3, 3, 3, 9}, {0, 0, 1, 1}, {0, 0, 1, 1}},        // empty source
        {{1, 2, 3, 4}, {0, 0, 0, 0}, {1, 2, 3, 4}},        // empty destination
        {{1, 2, 3, 4}, {9, 9, 5, 20}, {1, 2, 3, 4}},       // inverted destination is empty
        {{5, 5, 6, 6}, {0, 0, 10, 10}, {0, 0, 10, 10}},    // contained
        {{-8, 4, -2, 30}, {0, 0, 10, 10}, {-8, 0, 10, 30}},
        {{4, 4, 2, 2}, {7, 7, 7, 7}, {4, 4, 2, 2}},        // empty destination takes even an empty source
    };
    for (const auto& c : cases) {
        // UnionRect32 writes its result into the second argument, so it gets a copy and the row
        // stays intact for the failure message.
        Rect32 destination = c.destination;
        UnionRect32(c.source, destination);
        EXPECT_EQ(destination, c.expected) << c.source.left << "," << c.source.top << " into "
                                           << c.destination.left << "," << c.destination.top;
    }
}

}  // namespace
}  // namespace CompareDefaultsTests
