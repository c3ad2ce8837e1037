/*
 * Tests the tables that describe effect parameters: kind, ranges, default value and links to
 * related parameters, looked up by parameter id. Each filter id has one process-wide table, built
 * on first use and, unless that filter id skips them, filled with a copy of the shared default
 * set. An owner attaches to a filter id's table, and DescribeOnce lets the first caller add the
 * effect's own descriptions. Reads then go through the owner or table, and key frame entries take
 * their starting value from there. Freeing the array drops the tables, so no owner or reference
 * may be used across that call.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "XPlatform/Toolbox/ParamDescription.h"

// Filter ids below 178 and 300/303/304/306/307 belong to no effect, so tests
// may describe into their global tables without disturbing effect tests.
// Tests that need a table's first use free the array first; no owner lives
// from one test to the next.
namespace ParamDescriptionTests {
namespace {

constexpr uint32_t kBits100 = 0x42C80000u;  // 100.0f
constexpr uint32_t kBitsHalf = 0x3F000000u; // 0.5f

// Collects the ids a link walk visits, in order and without the start id itself. The visitor
// returns nothing, so it cannot cut the walk short; the walk's own stopping rules are what these
// results show.
std::vector<uint32_t> WalkFrom(const ParamDescriptionOwner& owner, uint32_t start) {
    std::vector<uint32_t> ids;
    owner.ForEachLinkedId(start, [&ids](uint32_t id) { ids.push_back(id); });
    return ids;
}

}  // namespace

TEST(ParamDescriptionDefaults, TableWithDefaultsHoldsExactlyTheDefaultSet) {
    // The constructor flag asks for the defaults, hence the negation. Filter id 216 does not skip
    // them, so this table gets all 368.
    ParamDescriptionTable withDefaults(!SkipsDefaultDescriptions(216));
    EXPECT_EQ(withDefaults.GetDescriptionCount(), 368u);
    for (uint32_t id : {1u, 19u, 116u, 117u, 772u, 2051u, 2849u, 4095u, 0x3EE0CCBu, 0x7D70009u})
        EXPECT_TRUE(withDefaults.HasDescription(id)) << id;
    // These sit in gaps or just past the end of a run of described ids: 772 is described and 773
    // is not, 4095 is and 4096 is not.
    for (uint32_t id : {0u, 67u, 68u, 69u, 96u, 100u, 102u, 773u, 2050u, 4096u, 0x7D7000Au})
        EXPECT_FALSE(withDefaults.HasDescription(id)) << id;

    // Filter ids that skip the defaults start empty.
    for (int filterId : {182, 183, 184, 192, 193, 199, 208, 213, 215, 229, 300, 303, 304, 306, 307,
                         310}) {
        EXPECT_TRUE(SkipsDefaultDescriptions(filterId)) << filterId;
    }
    for (int filterId : {0, 178, 181, 185, 200, 207, 216, 228, 230, 301, 305, 308, 311, 462})
        EXPECT_FALSE(SkipsDefaultDescriptions(filterId)) << filterId;
    // 213 is on the skip list, so parameter 116, present in the default set, is missing here and
    // its default reads as 0.
    ParamDescriptionTable skipped(!SkipsDefaultDescriptions(213));
    EXPECT_EQ(skipped.GetDescriptionCount(), 0u);
    EXPECT_FALSE(skipped.HasDescription(116));
    EXPECT_EQ(skipped.GetDefaultBits(116), 0u);

    // The global table of 216 holds the defaults; each table has its own copy.
    ParamDescriptionOwner owner(216);
    EXPECT_EQ(owner.GetFilterId(), 216);
    EXPECT_TRUE(owner.GetTable()->HasDescription(116));
    EXPECT_EQ(owner.GetDefaultBits(1), kBits100);
    // Compares addresses, not contents: an effect that describes into its own table must not
    // change the shared default set that other tables are filled from.
    EXPECT_NE(&owner.GetTable()->GetDescriptions(), &DefaultParamDescriptions());
}

TEST(ParamDescriptionDefaults, FieldsOfDefaultDescriptionsOfEachKind) {
    struct Case {
        uint32_t id;
        uint8_t kind;
        float validMin, validMax, sliderMin, sliderMax;
        uint32_t defaultBits;
        uint8_t flag, valueFlag;
        int32_t auxInt, link;
    };
    // Columns follow the struct: id, kind, valid range, slider range, default bits, flag,
    // valueFlag, auxInt, link. Defaults are raw 32-bit patterns whose meaning depends on the kind:
    // id 16 holds the float 45 as 0x42340000, id 125 holds a colour, and id 2054 holds the plain
    // integer 2. The slider range can be narrower than the valid range, as with id 1: 0 to 600
    // within 0 to 6000.
    const Case cases[] = {
        {1, 0, 0, 6000, 0, 600, kBits100, 0, 1, 4, 2},
        {116, 0, 0, 100, 0, 100, 0, 0, 1, 4, 0},
        {4, 2, -100, 100, -1.5f, 2, kBitsHalf, 0, 1, 4, 9},
        {5, 3, -100, 100, -1.5f, 2, kBitsHalf, 0, 1, 4, 10},
        {16, 1, -35999, 35999, -360, 360, 0x42340000u /*45*/, 1, 1, 4, 0},
        {283, 0, 0, 3600, 0, 360, 0x43340000u /*180*/, 1, 1, 4, 0},
        {291, 2, 0, 0.4f, 0, 0.0078125f, 0, 0, 1, 4, 0},
        {486, 3, -10, 10, -1.5f, 2, ParamFloatBits(0.104166985f), 0, 1, 4, 0},
        {749, 5, -10, 10, -10, 10, 0xC0000000u /*-2*/, 1, 1, 4, 0},
        {768, 2, -100, 100, -1.5f, 2, kBitsHalf, 0, 1, 4, 9},
        {125, 12, 0, 0, 0, 0, 0xFF397394u, 0, 1, 4, 0},
        {17, 12, 0, 0, 0, 0, 0x00000000u, 1, 1, 4, 0},
        {2054, 14, 0, 0, 0, 0, 2, 1, 0, 4, 0},
        {2059, 14, 0, 0, 0, 0, 1, 0, 0, 4, 0},
        {2051, 18, 0, 0, 0, 0, 0, 0, 0, 4, 0},
        {2136, 17, 0, 0, 0, 0, 0, 0, 0, 4, 0},
        {2110, 0, 0, 25, 0, 25, 0x40C00000u /*6*/, 0, 1, 4, 0},
        {4072, 14, 0, 0, 0, 0, 0, 0, 0, 10, 0},
        {4094, 14, 0, 0, 0, 0, 0, 0, 0, 72, 0},
        {0x3EE0CCB, 14, 0, 0, 0, 0, 0, 0, 0, 73, 0},
        {0x3E50001, 14, 0, 0, 0, 0, 0, 0, 0, 4, 0},
        {0x8E00B0, 17, 0, 0, 0, 0, 0, 0, 0, 4, 0},
        {0x7D20FFD, 14, 0, 0, 0, 0, 0, 0, 0, 72, 0},
        {0x7D40803, 12, 0, 0, 0, 0, 0xFF000000u, 0, 1, 4, 0},
        {0x7D70008, 1, -35999, 35999, -35999, 35999, 0x43610000u /*225*/, 0, 1, 4, 0},
    };
    const ParamDescriptionMap& defaults = DefaultParamDescriptions();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // at() throws for an id that is missing, so a lost default fails the test instead of
        // reading as an empty description.
        const ParamDescription& d = defaults.at(c.id);
        EXPECT_EQ(d.kind, c.kind);
        EXPECT_EQ(d.validMin, c.validMin);
        EXPECT_EQ(d.validMax, c.validMax);
        EXPECT_EQ(d.sliderMin, c.sliderMin);
        EXPECT_EQ(d.sliderMax, c.sliderMax);
        EXPECT_EQ(d.defaultBits, c.defaultBits);
        EXPECT_EQ(d.flag, c.flag);
        EXPECT_EQ(d.valueFlag, c.valueFlag);
        EXPECT_EQ(d.auxInt, c.auxInt);
        EXPECT_EQ(d.link, c.link);
        // Fields no default sets.
        EXPECT_EQ(d.auxWord, 2);
        EXPECT_EQ(d.initialKeyState, 0);
        EXPECT_EQ(d.extraUIFlags, 0);
        EXPECT_EQ(d.controlArg1, -1);
        EXPECT_EQ(d.controlArg2, -1);
        EXPECT_EQ(d.requiresHost6Plus, 0);
        EXPECT_EQ(d.hostMask, 0);
        EXPECT_EQ(d.hasOldProjectValue, 0);
    }

    ParamDescriptionOwner owner(216);
    // The same 32 bits read as a float: 0x42C80000 is 100.0f. Exact comparison is right because
    // the value is stored, not computed.
    EXPECT_EQ(owner.GetDefaultFloat(1), 100.0f);
    EXPECT_EQ(owner.GetDefaultFloat(4), 0.5f);
    EXPECT_EQ(owner.GetKind(4), 2);
    EXPECT_EQ(owner.GetDefaultFloat(458), 0.895833f);
    EXPECT_EQ(owner.GetDefaultFloat(0x7D70001), 0.4f);
    // Colour 125: red 0x39, green 0x73, blue 0x94.
    uint32_t colour = owner.GetDefaultBits(125);
    EXPECT_EQ((colour >> 16) & 0xFF, 0x39u);
    EXPECT_EQ((colour >> 8) & 0xFF, 0x73u);
    EXPECT_EQ(colour & 0xFF, 0x94u);
}

TEST(ParamDescriptionDefaults, LinkRingsAndEntries) {
    ParamDescriptionOwner owner(216);
    struct Case {
        uint32_t id;
        int32_t link;
    };
    // A link names the next id, and rings close by linking back: 1 to 2, 2 to 19, 19 to 1. Ids
    // such as 93 link to themselves. 768, 769 and 770 point into rings that do not point back at
    // them, and 0 means no link, which is also what the undescribed id 67 gives.
    for (const Case& c : {Case{1, 2}, Case{2, 19}, Case{19, 1}, Case{4, 9}, Case{9, 4}, Case{5, 10},
                          Case{10, 5}, Case{18, 20}, Case{20, 18}, Case{70, 201}, Case{201, 70},
                          Case{223, 224}, Case{224, 223}, Case{24, 25}, Case{27, 24}, Case{31, 28},
                          Case{35, 32}, Case{39, 36}, Case{153, 154}, Case{156, 153},
                          Case{93, 93}, Case{246, 246}, Case{299, 299}, Case{302, 302},
                          Case{697, 697}, Case{768, 9}, Case{769, 10}, Case{770, 18},
                          Case{3, 0}, Case{116, 0}, Case{762, 0}, Case{300, 0}, Case{67, 0}}) {
        EXPECT_EQ(owner.GetLink(c.id), c.link) << c.id;
    }
}

TEST(ParamDescriptionLinks, WalksStopAtStartZeroOrARevisitedId) {
    ParamDescriptionOwner owner(216);
    // From 1 the walk gives 2 and 19, then meets 1 again and stops without reporting it.
    EXPECT_EQ(WalkFrom(owner, 1), (std::vector<uint32_t>{2, 19}));
    EXPECT_EQ(WalkFrom(owner, 24), (std::vector<uint32_t>{25, 26, 27}));
    EXPECT_TRUE(WalkFrom(owner, 93).empty());   // ring of one
    EXPECT_TRUE(WalkFrom(owner, 116).empty());  // no link
    EXPECT_TRUE(WalkFrom(owner, 67).empty());   // not described
    // Entering a ring that does not hold the start ends at the first revisit.
    EXPECT_EQ(WalkFrom(owner, 768), (std::vector<uint32_t>{9, 4}));
    EXPECT_EQ(WalkFrom(owner, 769), (std::vector<uint32_t>{10, 5}));
    EXPECT_EQ(WalkFrom(owner, 770), (std::vector<uint32_t>{18, 20}));
    // An instance id reads its template's link and never meets itself again.
    EXPECT_EQ(WalkFrom(owner, ParamInstanceId(4, 1)), (std::vector<uint32_t>{9, 4}));

    // A visitor answering false ends the walk.
    std::vector<uint32_t> seen;
    // This visitor returns bool, and false ends the walk after the id just reported: 25 is still
    // recorded, while 26 and 27 are not reached.
    owner.ForEachLinkedId(24, [&seen](uint32_t id) {
        seen.push_back(id);
        return id != 25;
    });
    EXPECT_EQ(seen, (std::vector<uint32_t>{25}));

    // A long chain that loops back into its middle (past the inline memory).
    ParamDescriptionOwner own(300);
    ParamDescriptionTable& table = *own.GetTable();
    // Builds 40 ids in a row, each linked to the next, with the last, 0x500028, linked back to
    // 0x50001E. Walking from the first reports the other 39 and stops at 0x50001E, which was
    // already visited.
    for (uint32_t id = 0x500001; id <= 0x500028; ++id) {
        table.GetDescription(id).link = int32_t(id == 0x500028 ? 0x50001E : id + 1);
    }
    std::vector<uint32_t> chain = WalkFrom(own, 0x500001);
    ASSERT_EQ(chain.size(), 39u);
    EXPECT_EQ(chain.front(), 0x500002u);
    EXPECT_EQ(chain.back(), 0x500028u);
}

TEST(ParamDescriptionTable, InstanceIdsShareTheirTemplateExceptForDefaults) {
    ParamDescriptionTable table(true);
    // An instance id is the template id plus 4096 for instance 1, so this is 6150. It has no entry
    // of its own and every field read falls back to 2054.
    const uint32_t instance = ParamInstanceId(2054, 1);
    EXPECT_EQ(instance, 2054u + 4096u);
    EXPECT_FALSE(table.HasDescription(instance));
    EXPECT_EQ(table.GetDefaultBits(instance), 2u);  // reads the template wholly
    EXPECT_EQ(table.GetKind(instance), 14);

    // An instance with its own description gives only its own default.
    const uint32_t point = ParamInstanceId(40, 3);
    // GetDescription inserts a missing id, so from here on the instance has its own entry. Its
    // bare description has kind 14 and zero ranges, yet kind and ranges are still read from
    // template 40; the default value alone comes from the instance. Setting an instance's kind or
    // range therefore has no effect on these getters.
    table.GetDescription(point) = InitBareDescription(7);
    EXPECT_TRUE(table.HasDescription(point));
    EXPECT_EQ(table.GetDefaultBits(point), 7u);
    EXPECT_EQ(table.GetKind(point), 2);
    EXPECT_EQ(table.GetValidMin(point), -100.0f);
    EXPECT_EQ(table.GetSliderMax(point), 2.0f);
    EXPECT_EQ(table.GetDefaultBits(40), kBitsHalf);

    // An undescribed id reads as zeros and is not inserted by reading.
    const size_t before = table.GetDescriptionCount();
    EXPECT_EQ(table.GetDefaultBits(67), 0u);
    EXPECT_EQ(table.GetKind(67), 0);
    EXPECT_EQ(table.GetSliderMax(67), 0.0f);
    EXPECT_EQ(table.GetLink(67), 0);
    // A recognisable value shows that GetOldProjectValue returns 0 and leaves the caller's
    // variable untouched when there is no old-project value.
    int32_t value = 1234;
    EXPECT_EQ(table.GetOldProjectValue(67, value), 0);
    EXPECT_EQ(value, 1234);
    EXPECT_EQ(table.GetDescriptionCount(), before);

    // Old-project values, host fields and control arguments read through the template.
    ParamDescription& d = table.GetDescription(3001);
    d.hasOldProjectValue = 1;
    d.oldProjectValue = 2;
    d.requiresHost6Plus = 1;
    d.hostMask = 0x30;
    d.controlArg1 = 5;
    // The return value says whether an old-project value exists, and the value itself comes back
    // through the second argument, so value changes from 1234 to 2.
    EXPECT_EQ(table.GetOldProjectValue(ParamInstanceId(3001, 2), value), 1);
    EXPECT_EQ(value, 2);
    EXPECT_EQ(table.GetRequiresHost6Plus(ParamInstanceId(3001, 15)), 1);
    EXPECT_EQ(table.GetHostMask(3001), 0x30);
    EXPECT_EQ(table.GetControlArg1(3001), 5);
    EXPECT_EQ(table.GetControlArg2(3001), -1);
}

TEST(ParamDescriptionTable, DefaultConstructionAndInitialisers) {
    ParamDescriptionTable table(false);
    // The entry is created by this call with the initial state checked below. Its valueFlag is 1,
    // whereas InitBareDescription gives the same kind 14 with valueFlag 0.
    const ParamDescription& fresh = table.GetDescription(42);
    EXPECT_TRUE(table.HasDescription(42));
    EXPECT_EQ(fresh.kind, 14);
    EXPECT_EQ(fresh.valueFlag, 1);
    EXPECT_EQ(fresh.auxWord, 2);
    EXPECT_EQ(fresh.auxInt, 4);
    EXPECT_EQ(fresh.controlArg1, -1);
    EXPECT_EQ(fresh.controlArg2, -1);
    EXPECT_EQ(fresh.flag, 0);
    EXPECT_EQ(fresh.defaultBits, 0u);
    EXPECT_EQ(fresh.link, 0);
    EXPECT_EQ(fresh.validMax, 0.0f);

    // Arguments are valid minimum and maximum, slider minimum and maximum, default, a display code
    // and the flag. The default is stored as float bits, so 0.25 becomes 0x3E800000. Display code
    // 52 sets extraUIFlags to 8, while 50 below leaves it at 0.
    ParamDescription ranged = InitRangedSliderDescription(-1, 2, 0, 1, 0.25f, 52, 1);
    EXPECT_EQ(ranged.extraUIFlags, 8);
    EXPECT_EQ(ranged.validMin, -1.0f);
    EXPECT_EQ(ranged.validMax, 2.0f);
    EXPECT_EQ(ranged.sliderMin, 0.0f);
    EXPECT_EQ(ranged.sliderMax, 1.0f);
    EXPECT_EQ(ranged.defaultBits, 0x3E800000u);
    EXPECT_EQ(ranged.flag, 1);
    EXPECT_EQ(ranged.valueFlag, 1);
    EXPECT_EQ(InitRangedSliderDescription(-1, 2, 0, 1, 0.25f, 50, 1).extraUIFlags, 0);
    EXPECT_EQ(InitSliderDescription(0, 100, 50, 52, 0).extraUIFlags, 8);

    // One range serves as both the valid and the slider range. The default of 100 is converted to
    // a float before its bits are stored, unlike the integer defaults of the bare and popup
    // initialisers below.
    ParamDescription slider = InitSliderDescription(0, 200, 100, 0, 0);
    EXPECT_EQ(slider.sliderMin, 0.0f);
    EXPECT_EQ(slider.sliderMax, 200.0f);
    EXPECT_EQ(slider.defaultBits, kBits100);

    ParamDescription point = InitPointDescription(-10, 10, -1.5f, 2, 0.5f, 2, 7, 999, 1);
    EXPECT_EQ(point.kind, 2);
    EXPECT_EQ(point.link, 7);
    EXPECT_EQ(point.defaultBits, kBitsHalf);
    EXPECT_EQ(point.flag, 1);
    EXPECT_EQ(point.auxWord, 2);

    // Stores the integer's own bits: -1 becomes 0xFFFFFFFF, not the float pattern of -1.0.
    ParamDescription bare = InitBareDescription(-1);
    EXPECT_EQ(bare.kind, 14);
    EXPECT_EQ(bare.valueFlag, 0);
    EXPECT_EQ(bare.defaultBits, 0xFFFFFFFFu);

    ParamDescription popup = InitPopupDescription(3, 18, 0);
    EXPECT_EQ(popup.kind, 18);
    EXPECT_EQ(popup.defaultBits, 3u);
    EXPECT_EQ(popup.valueFlag, 0);
    EXPECT_EQ(popup.validMax, 0.0f);

    // The cast is needed because the colour is above the largest positive int. Its bits come back
    // unchanged in defaultBits.
    ParamDescription colour = InitValueDescription(int(0xFF397394u), 12, 1);
    EXPECT_EQ(colour.kind, 12);
    EXPECT_EQ(colour.defaultBits, 0xFF397394u);
    EXPECT_EQ(colour.flag, 1);
    EXPECT_EQ(colour.valueFlag, 1);

    // A pair has no value of its own. The first point's id is kept in defaultBits and the second's
    // in link, so code that treats defaultBits as a number must look at the kind first.
    ParamDescription pair = InitPointPairDescription(0x360010, 0x360011);
    EXPECT_EQ(pair.kind, 20);
    EXPECT_EQ(pair.defaultBits, 0x360010u);
    EXPECT_EQ(pair.link, 0x360011);
    EXPECT_EQ(pair.auxWord, 0);
    EXPECT_EQ(pair.valueFlag, 0);
}

TEST(ParamDescriptionTable, KeyFrameEntriesBindDefaultsAndState) {
    // An entry made from a filter id alone starts with extras of -0.2 and 0.2 and no parameter.
    // BindParamDescription below leaves different extras, so the two ways of preparing an entry
    // are not interchangeable.
    KeyFrameEntry blank(216);
    EXPECT_EQ(blank.owner.GetFilterId(), 216);
    EXPECT_EQ(blank.extra0, ParamFloatBits(-0.2f));
    EXPECT_EQ(blank.extra1, ParamFloatBits(0.2f));
    EXPECT_EQ(blank.flagsWord, 0);
    EXPECT_EQ(blank.stateWord, 0);
    EXPECT_EQ(blank.paramId, 0u);
    EXPECT_EQ(blank.valueBits, 0u);

    // A description with an initial key state: the bound entry takes it.
    ParamDescriptionOwner own(304);
    ParamDescription& linked = own.GetTable()->GetDescription(3600);
    // Assigning replaces the whole description, so initialKeyState has to be set after this line
    // or it would be overwritten.
    linked = InitSliderDescription(0, 10, 3, 0, 0);
    linked.initialKeyState = 1;

    struct Case {
        int filterId;
        uint32_t paramId;
        uint32_t value;
        int16_t state;
    };
    // The cases are a described colour, an instance id that takes the 2 of template 2054, an
    // undescribed id, a slider default of 3 (0x40400000) with key state 1, and id 116 in table
    // 304, which reads 0 because that filter id skips the defaults.
    for (const Case& c : {Case{216, 125, 0xFF397394u, 0}, Case{216, 2054 + 4096, 2, 0},
                          Case{216, 67, 0, 0}, Case{304, 3600, 0x40400000u, 1},
                          Case{304, 116, 0, 0}}) {
        SCOPED_TRACE(c.paramId);
        KeyFrameEntry entry;
        BindParamDescription(entry, c.filterId, c.paramId, 4);
        EXPECT_EQ(entry.owner.GetFilterId(), c.filterId);
        EXPECT_EQ(entry.owner.GetTable(), &GetParamDescriptionTable(c.filterId));
        EXPECT_EQ(entry.flagsWord, 4);
        // The entry keeps the id it was asked for. For 6150 that is the instance, although its
        // value came from template 2054.
        EXPECT_EQ(entry.paramId, c.paramId);
        EXPECT_EQ(entry.valueBits, c.value);
        EXPECT_EQ(entry.stateWord, c.state);
        EXPECT_EQ(entry.extra0, 0u);
        // Sign bit only, which is -0.0f. The extras are compared as bits because -0.0f equals 0.0f
        // as a float and a lost sign would go unnoticed.
        EXPECT_EQ(entry.extra1, 0x80000000u);
        EXPECT_EQ(entry.extra2, 0x3DCCCCCDu);  // 0.1f
        EXPECT_EQ(entry.extra3, 0xBDCCCCCDu);  // -0.1f
        EXPECT_EQ(entry.extra4, 0x3DCCCCCDu);
        EXPECT_EQ(entry.extra5, 0xBDCCCCCDu);
    }
}

TEST(ParamDescriptionOwner, DescribeStepRunsOnceAndFirstWriterWins) {
    // Two effects of filter id 303 (no defaults) share one table.
    auto describe = [](ParamDescriptionTable& table) {
        const std::pair<uint32_t, ParamDescription> mine[] = {
            {116, InitSliderDescription(0, 100, 25, 0, 0)},
            {0x360001, InitPopupDescription(1, 18, 0)},
        };
        for (const auto& [id, d] : mine)
            if (!table.HasDescription(id)) table.GetDescription(id) = d;
    };
    FreeParamDescriptionTables();  // start from fresh tables
    ParamDescriptionOwner first(303);
    ParamDescriptionOwner second(303);
    EXPECT_EQ(first.GetTable(), second.GetTable());
    EXPECT_FALSE(first.IsDescribed());
    EXPECT_TRUE(first.DescribeOnce(describe));
    EXPECT_TRUE(second.IsDescribed());
    // The second owner shares the table already described by the first, so its step must not run
    // and the call returns false.
    EXPECT_FALSE(second.DescribeOnce([](ParamDescriptionTable&) { FAIL() << "described twice"; }));
    EXPECT_EQ(second.GetDefaultFloat(116), 25.0f);  // excluded id: the effect's own wins

    // With defaults, the default of 116 stands against the effect's description.
    ParamDescriptionTable withDefaults(true);
    // DescribeOnce returns true because the step ran, but 116 already holds its default of 0 and
    // the effect's 25 is dropped. 0x360001 is not a default, so that one is added.
    EXPECT_TRUE(withDefaults.DescribeOnce(describe));
    EXPECT_EQ(ParamBitsFloat(withDefaults.GetDefaultBits(116)), 0.0f);
    EXPECT_EQ(withDefaults.GetDefaultBits(0x360001), 1u);

    // A describe step that throws leaves the table undescribed for the next try.
    ParamDescriptionTable failing(false);
    // The exception passes through to the caller, and the described mark is set only once a step
    // completes. A later call can therefore run its step again and succeed.
    EXPECT_THROW(failing.DescribeOnce([](ParamDescriptionTable&) { throw std::runtime_error("x"); }),
                 std::runtime_error);
    EXPECT_FALSE(failing.IsDescribed());
    EXPECT_TRUE(failing.DescribeOnce(describe));

    // An owner that is not attached reads as empty and refuses to describe.
    ParamDescriptionOwner loose;
    EXPECT_FALSE(loose.IsAttached());
    EXPECT_FALSE(loose.IsDescribed());
    EXPECT_EQ(loose.GetDefaultBits(1), 0u);
    EXPECT_EQ(loose.GetKind(1), 0);
    EXPECT_THROW(loose.SetDescribed(true), std::logic_error);
    EXPECT_THROW(loose.DescribeOnce(describe), std::logic_error);
}

TEST(ParamDescriptionTables, FilterIdsOutsideTheSlotsAreRefused) {
    // Valid filter ids are 0 to 462, so 463 is the first one past the end. The large and negative
    // ones must be refused before they are used as an index.
    for (int filterId : {-1, -463, 463, 464, 1000, 0x7FFFFFFF}) {
        SCOPED_TRACE(filterId);
        // Caught by hand because EXPECT_THROW alone would not show the message, which has to name
        // the offending filter id.
        try {
            GetParamDescriptionTable(filterId);
            ADD_FAILURE() << "no exception";
        } catch (const std::out_of_range& e) {
            EXPECT_NE(std::string(e.what()).find("filter id " + std::to_string(filterId)),
                      std::string::npos)
                << e.what();
        }
        ParamDescriptionOwner owner;
        EXPECT_THROW(owner.Attach(filterId), std::out_of_range);
        EXPECT_FALSE(owner.IsAttached());  // a refused attach leaves the owner as it was
        // Asking whether a filter id skips the defaults is not range-checked: it answers no
        // instead of throwing.
        EXPECT_FALSE(SkipsDefaultDescriptions(filterId));
    }
    EXPECT_EQ(&GetParamDescriptionTable(0), &GetParamDescriptionTable(0));
    EXPECT_EQ(GetParamDescriptionTable(462).GetDefaultBits(1), kBits100);
    // A slot count must be from 1 to 463; 464 is refused although it is only one too many.
    for (int count : {0, -1, 464}) EXPECT_THROW(AllocParamDescriptionTables(count), std::invalid_argument);
}

TEST(ParamDescriptionTables, AllocateAndFreeTheArray) {
    // Allocating again with the same count keeps the tables; another count is refused.
    ParamDescriptionTable& kept = GetParamDescriptionTable(177);
    // A mark that is not in the default set. It shows below whether the table was kept or rebuilt.
    kept.GetDescription(9999) = InitBareDescription(5);
    AllocParamDescriptionTables(kParamDescriptionTableCount);
    EXPECT_EQ(&GetParamDescriptionTable(177), &kept);
    // The array already has 463 slots. Resizing it would pull tables away from the owners attached
    // to them, so a different count needs a free first.
    EXPECT_THROW(AllocParamDescriptionTables(100), std::logic_error);

    // Freeing forgets every table; the next use starts afresh with defaults.
    FreeParamDescriptionTables();
    ParamDescriptionTable& fresh = GetParamDescriptionTable(177);
    EXPECT_FALSE(fresh.HasDescription(9999));
    EXPECT_EQ(fresh.GetDescriptionCount(), 368u);

    // A smaller slot count refuses the ids above it.
    FreeParamDescriptionTables();
    AllocParamDescriptionTables(100);
    EXPECT_NO_THROW(GetParamDescriptionTable(99));
    EXPECT_THROW(GetParamDescriptionTable(100), std::out_of_range);
    // Leaving the 100-slot array in place would make later tests that attach to 216 or 303 throw
    // out_of_range.
    FreeParamDescriptionTables();  // the next user allocates all 463 slots again
    EXPECT_NO_THROW(GetParamDescriptionTable(462));
}

TEST(ParamDescriptionTables, ConcurrentFirstUseBuildsAndDescribesOnce) {
    constexpr int kThreads = 8;
    FreeParamDescriptionTables();  // start from fresh tables
    // Each round races every thread on a filter id no effect uses.
    for (int filterId = 400; filterId < 432; ++filterId) {
        SCOPED_TRACE(filterId);
        // Holds all eight threads until the last one has started, so that they reach the first use
        // of the table together.
        std::latch start(kThreads);
        std::atomic<int> describes{0};
        // Each thread writes its own element and the array is read after the joins, so it needs no
        // lock.
        ParamDescriptionTable* seen[kThreads] = {};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // The thread number is copied because the loop changes t while threads run. The other
            // variables are captured by reference and outlive the threads, which are joined within
            // the same round.
            threads.emplace_back([&, t] {
                start.arrive_and_wait();
                ParamDescriptionOwner owner(filterId);
                seen[t] = owner.GetTable();
                owner.DescribeOnce([&](ParamDescriptionTable& table) {
                    describes.fetch_add(1);
                    // Keeps the describe step open long enough for other threads to arrive while
                    // it is still running.
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                    table.GetDescription(3700) = InitBareDescription(filterId);
                });
                // Whoever returns sees the completed describe step.
                EXPECT_EQ(owner.GetDefaultBits(3700), uint32_t(filterId));
            });
        }
        for (std::thread& thread : threads) thread.join();
        EXPECT_EQ(describes.load(), 1);
        for (ParamDescriptionTable* table : seen) EXPECT_EQ(table, seen[0]);
        // The 368 defaults plus parameter 3700, so neither the defaults nor the step were applied
        // incompletely.
        EXPECT_EQ(seen[0]->GetDescriptionCount(), 369u);
    }
}
}  // namespace ParamDescriptionTests
