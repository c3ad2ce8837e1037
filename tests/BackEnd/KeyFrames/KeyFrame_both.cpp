/*
 * Checks KeyFrame as a sparse store of parameter entries, where an id without an entry reads the
 * default in its description. The suite first writes descriptions whose links form rings; writes,
 * state changes and removals then follow a ring when the entry's state is not 0. SetParamFlags
 * creates an entry from non-zero flags and removes it with 0, while SetParamState needs an
 * existing entry. New entries from SetValue take their flags from the host, and times snap to the
 * host's frame rate. During a render scope the key frame can be read but not written.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "XPlatform/Toolbox/LException.h"
#include "params/HostFake.h"

namespace KeyFrameTests {
namespace {

// Test descriptions in a family no default uses, in the table of a filter id
// that belongs to no effect.
constexpr int32_t kFilter = 7;
constexpr uint32_t kA = 0x7E0010, kB = 0x7E0011, kC = 0x7E0012;  // ring A -> B -> C -> A
constexpr uint32_t kD = 0x7E0020, kE = 0x7E0021;                 // ring D -> E -> D, linked by default
constexpr uint32_t kX = 0x7E0030, kY = 0x7E0031, kZ = 0x7E0032;  // X -> Y -> Z -> Y (never back to X)
constexpr uint32_t kUndescribed = 0x7E00FF;

// Adds a slider description from 0 to 100 to the table of kFilter. The table outlives a single
// test, so an id that is already described is left as it is. A keyState of 1 makes new entries
// start linked.
void Describe(uint32_t id, float value, uint32_t link, uint8_t keyState = 0) {
    ParamDescriptionTable& table = GetParamDescriptionTable(kFilter);
    if (table.HasDescription(id)) return;
    ParamDescription d = InitSliderDescription(0.0f, 100.0f, value, 0, 0);
    d.link = static_cast<int32_t>(link);
    d.initialKeyState = keyState;
    // GetDescription returns a reference, so this assignment stores the description in the table.
    table.GetDescription(id) = d;
}

class KIV_SUITE(KeyFrame) : public ::testing::Test {
protected:
    // The descriptions must be in place before a test reads a default or follows a link.
    static void SetUpTestSuite() {
        Describe(kA, 1.0f, kB);
        Describe(kB, 2.0f, kC);
        Describe(kC, 3.0f, kA);
        Describe(kD, 4.0f, kE, 1);
        Describe(kE, 5.0f, kD, 1);
        Describe(kX, 6.0f, kY);
        Describe(kY, 7.0f, kZ);
        Describe(kZ, 8.0f, kY);
    }
    FakeHost host;
    KeyFrame kf{kFilter, &host};
};

TEST_F(KIV_SUITE(KeyFrame), NewKeyFrameReadsDefaultsWithoutCreatingEntries) {
    EXPECT_EQ(kf.GetTime(), 0.5f);
    EXPECT_EQ(kf.GetEntryCount(), 0u);
    EXPECT_EQ(kf.GetFloat(kA), 1.0f);
    EXPECT_EQ(kf.GetFloat(kC), 3.0f);
    EXPECT_EQ(kf.GetBits(kUndescribed), 0u);
    // An instance id without a description of its own reads its template's default.
    EXPECT_EQ(kf.GetFloat(kA + 0x2000), 1.0f);
    // Starts with a value that is no default here, so the check below proves that GetValue wrote
    // to it.
    uint32_t out = 123;
    EXPECT_EQ(&kf.GetValue(out, kB), &out);
    EXPECT_EQ(out, ParamFloatBits(2.0f));
    EXPECT_EQ(kf.GetEntryCount(), 0u);
}

TEST_F(KIV_SUITE(KeyFrame), RefusesFilterIdOutsideTheTables) {
    EXPECT_THROW(KeyFrame(463, &host), std::out_of_range);
    EXPECT_THROW(KeyFrame(-1, &host), std::out_of_range);
}

TEST_F(KIV_SUITE(KeyFrame), SetTimeSnapsToTheFrameGrid) {
    struct Case {
        // Times are clamped to 0..1 and rounded to the nearest frame, 30 to the unit here: 0.51 x
        // 30 = 15.3 gives frame 15, 0.52 x 30 = 15.6 gives 16. NaN ends at 0.
        float t, expected;
    } cases[] = {{-1.0f, 0.0f},  {2.0f, 1.0f},  {0.51f, 15.0f / 30.0f}, {0.52f, 16.0f / 30.0f},
                 {0.0f, 0.0f},   {1.0f, 1.0f},  {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
    for (const Case& c : cases) {
        kf.SetTime(c.t);
        EXPECT_EQ(kf.GetTime(), c.expected) << c.t;
    }
    host.acceptRate = true;
    ASSERT_TRUE(host.SetFrameRate(25, 0, 0));
    // The grid follows the host's current rate: 0.52 x 25 is frame 13.
    kf.SetTime(0.52f);
    EXPECT_EQ(kf.GetTime(), 13.0f / 25.0f);
}

TEST_F(KIV_SUITE(KeyFrame), SetValueTakesTheHostsNewEntryFlags) {
    kf.SetFloat(kA, 9.0f);
    ASSERT_TRUE(kf.HasEntry(kA));
    const KeyFrameEntry* e = kf.FindEntry(kA);
    EXPECT_EQ(e->flagsWord, 4);
    EXPECT_EQ(e->paramId, kA);
    EXPECT_EQ(e->valueBits, ParamFloatBits(9.0f));
    EXPECT_EQ(e->extra1, 0x80000000u);
    EXPECT_EQ(kf.GetFloat(kA), 9.0f);
    EXPECT_FALSE(kf.HasEntry(kB));  // unlinked: partners untouched

    host.newEntryFlags = 0x10000;  // low 16 bits are 0: the word is dropped
    kf.SetValue(kUndescribed, 77);
    EXPECT_FALSE(kf.HasEntry(kUndescribed));
    EXPECT_EQ(kf.GetBits(kUndescribed), 0u);

    // Only the low 16 bits are kept, so 0x10005 is stored as 5.
    host.newEntryFlags = 0x10005;
    kf.SetValue(kUndescribed, 77);
    EXPECT_EQ(kf.FindEntry(kUndescribed)->flagsWord, 5);
    EXPECT_EQ(kf.GetBits(kUndescribed), 77u);
}

TEST_F(KIV_SUITE(KeyFrame), LinkedWritesReachPartnersThatHaveEntries) {
    kf.SetParamFlags(kA, 4);
    kf.SetParamFlags(kB, 4);
    // Linking A also hands its state to partners with entries, so B is linked from here on.
    kf.SetParamState(kA, 1);
    EXPECT_EQ(kf.FindEntry(kB)->stateWord, 1);
    kf.SetFloat(kA, 42.0f);
    EXPECT_EQ(kf.GetFloat(kB), 42.0f);
    EXPECT_FALSE(kf.HasEntry(kC));  // no entry: skipped, still reads its default
    EXPECT_EQ(kf.GetFloat(kC), 3.0f);

    // Unlinking stops the propagation.
    kf.SetParamState(kA, 0);
    kf.SetFloat(kA, 1.5f);
    EXPECT_EQ(kf.GetFloat(kB), 42.0f);
}

TEST_F(KIV_SUITE(KeyFrame), SetParamStateCopiesStateFlagsAndValue) {
    kf.SetParamFlags(kA, 4);
    kf.SetParamFlags(kC, 6);
    // A is not linked yet, so C keeps its own value until the state is set.
    kf.SetFloat(kA, 11.0f);
    // The walk passes over B, which has no entry, and still reaches C. C's flags 6 and value 3 are
    // replaced by A's 4 and 11, and state 3 links just as 1 does.
    kf.SetParamState(kA, 3);
    const KeyFrameEntry* c = kf.FindEntry(kC);
    EXPECT_EQ(c->stateWord, 3);
    EXPECT_EQ(c->flagsWord, 4);
    EXPECT_EQ(c->valueBits, ParamFloatBits(11.0f));
    EXPECT_FALSE(kf.HasEntry(kB));
    // Without an entry of its own, SetParamState does nothing.
    kf.SetParamState(kB, 1);
    EXPECT_FALSE(kf.HasEntry(kB));
}

TEST_F(KIV_SUITE(KeyFrame), RemovingFlagsRemovesTheRingOnlyWhenLinked) {
    kf.SetParamFlags(kA, 4);
    kf.SetParamFlags(kB, 4);
    kf.SetParamFlags(kC, 4);
    kf.SetParamFlags(kA, 0);  // unlinked: only A
    EXPECT_FALSE(kf.HasEntry(kA));
    EXPECT_TRUE(kf.HasEntry(kB));
    EXPECT_TRUE(kf.HasEntry(kC));

    kf.SetParamFlags(kA, 4);
    // The new A came in unlinked. Setting its state links B and C too, which is why a removal
    // through B then empties the ring.
    kf.SetParamState(kA, 1);
    kf.SetParamFlags(kB, 0);  // linked: the whole ring
    EXPECT_EQ(kf.GetEntryCount(), 0u);
    kf.SetParamFlags(kB, 0);  // nothing to remove
    EXPECT_EQ(kf.GetEntryCount(), 0u);
}

TEST_F(KIV_SUITE(KeyFrame), LinkedByDefaultBindsTheWholeRing) {
    kf.SetParamFlags(kD, 4);
    ASSERT_TRUE(kf.HasEntry(kE));
    EXPECT_EQ(kf.FindEntry(kD)->stateWord, 1);
    EXPECT_EQ(kf.FindEntry(kE)->flagsWord, 4);
    // E is created with its own default 5, not D's 4; the two agree only after the next linked
    // write.
    EXPECT_EQ(kf.FindEntry(kE)->valueBits, ParamFloatBits(5.0f));
    kf.SetFloat(kE, 12.0f);
    EXPECT_EQ(kf.GetFloat(kD), 12.0f);

    // A new id joins partners that were unlinked, unlinked.
    KeyFrame other(kFilter, &host);
    other.SetParamFlags(kE, 4);
    other.SetParamState(kE, 0);  // D and E exist, both unlinked
    other.RemoveEntry(kD);
    // D's description asks for state 1, but the existing unlinked E decides, so D starts with
    // state 0.
    other.SetParamFlags(kD, 4);
    EXPECT_EQ(other.FindEntry(kD)->stateWord, 0);
    EXPECT_EQ(other.FindEntry(kD)->flagsWord, 4);
}

TEST_F(KIV_SUITE(KeyFrame), NewEntriesHoldEveryWordOfTheirDescriptionAndStayPut) {
    // A plain id, an instance of a template linked by default, and an id
    // without a description.
    kf.SetParamFlags(kA, 4);
    kf.SetParamFlags(kD + 0x3000, 6);
    kf.SetParamFlags(kUndescribed, 4);
    struct Case {
        uint32_t id;
        int16_t flags, state;
        uint32_t value;
    };
    for (const Case& c : {Case{kA, 4, 0, ParamFloatBits(1.0f)}, Case{kD + 0x3000, 6, 1, ParamFloatBits(4.0f)},
                          Case{kUndescribed, 4, 0, 0u}}) {
        SCOPED_TRACE(c.id);
        const KeyFrameEntry* e = kf.FindEntry(c.id);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->owner.GetFilterId(), kFilter);
        EXPECT_EQ(e->paramId, c.id);
        EXPECT_EQ(e->flagsWord, c.flags);
        EXPECT_EQ(e->stateWord, c.state);
        EXPECT_EQ(e->valueBits, c.value);
        EXPECT_EQ(e->extra0, 0u);
        // These are the bits of -0.0f, which compares equal to 0.0f as a float; comparing the
        // words as bits tells them apart.
        EXPECT_EQ(e->extra1, 0x80000000u);
        EXPECT_EQ(e->extra2, ParamFloatBits(0.1f));
        EXPECT_EQ(e->extra3, ParamFloatBits(-0.1f));
        EXPECT_EQ(e->extra4, ParamFloatBits(0.1f));
        EXPECT_EQ(e->extra5, ParamFloatBits(-0.1f));
    }
    // An entry stays where it is while others come and go.
    const KeyFrameEntry* a = kf.FindEntry(kA);
    // Adds 1024 entries and then removes every second one, leaving 512. Callers may hold a pointer
    // from FindEntry meanwhile, so the storage must not move entries as it grows or shrinks.
    for (uint32_t id = 0x7E1000; id < 0x7E1400; ++id) kf.SetParamFlags(id, 4);
    for (uint32_t id = 0x7E1000; id < 0x7E1400; id += 2) kf.RemoveEntry(id);
    EXPECT_EQ(kf.FindEntry(kA), a);
    // The instance's ring runs through its template's links: kE and kD came with it.
    EXPECT_EQ(kf.GetEntryCount(), 3u + 2u + 0x200u);
}

TEST_F(KIV_SUITE(KeyFrame), ParamStateFromEntryChainOrDescription) {
    EXPECT_TRUE(kf.GetParamState(kD));  // description's link state
    EXPECT_FALSE(kf.GetParamState(kA));
    kf.SetParamFlags(kB, 4);
    kf.SetParamState(kB, 1);
    // A has no entry, so B's state overrides the 0 in A's description; the description answers
    // only when no partner has an entry.
    EXPECT_TRUE(kf.GetParamState(kA));  // the first partner with an entry answers
    // The new entry starts with state 0 although B is linked.
    kf.SetParamFlags(kA, 4);
    EXPECT_FALSE(kf.GetParamState(kA));  // its own entry wins
}

TEST_F(KIV_SUITE(KeyFrame), WalksEndInRingsWithoutTheStart) {
    kf.SetParamFlags(kX, 4);
    kf.SetParamFlags(kY, 4);
    kf.SetParamFlags(kZ, 4);
    // From X the links run Y, Z, Y and so on. A walk that waited to meet X again would never end,
    // so it must also stop at an id it has already passed.
    kf.SetParamState(kX, 1);
    kf.SetValue(kX, 5);
    EXPECT_EQ(kf.GetBits(kY), 5u);
    EXPECT_EQ(kf.GetBits(kZ), 5u);
    kf.SetParamFlags(kX, 0);
    EXPECT_EQ(kf.GetEntryCount(), 0u);
}

TEST_F(KIV_SUITE(KeyFrame), EntriesLerpAndReset) {
    // GetEntry creates a missing entry, but a blank one: its words do not come from a description,
    // and even paramId stays 0. SetParamFlags fills in both.
    KeyFrameEntry& blank = kf.GetEntry(kUndescribed);
    EXPECT_EQ(blank.extra0, ParamFloatBits(-0.2f));
    EXPECT_EQ(blank.extra1, ParamFloatBits(0.2f));
    EXPECT_EQ(blank.flagsWord, 0);
    EXPECT_EQ(blank.stateWord, 0);
    EXPECT_EQ(blank.paramId, 0u);
    EXPECT_EQ(blank.valueBits, 0u);

    KeyFrameEntry source(kFilter);
    source.extra3 = 33;
    source.flagsWord = 4;
    source.stateWord = 2;
    source.paramId = kB;
    source.valueBits = 99;
    // SetEntry stores the given words as they are, including state 2, with no SetParamFlags
    // beforehand.
    kf.SetEntry(kB, source);
    const KeyFrameEntry* b = kf.FindEntry(kB);
    EXPECT_EQ(b->extra3, 33u);
    EXPECT_EQ(b->stateWord, 2);
    EXPECT_EQ(b->valueBits, 99u);
    kf.RemoveEntry(kB);
    EXPECT_FALSE(kf.HasEntry(kB));
    // Removing an entry that is already gone does nothing.
    kf.RemoveEntry(kB);

    kf.SetFloat(kA, 2.0f);
    // Moves the stored value a quarter of the way to 10 and writes it back: 2 + 0.25 x 8 = 4.
    kf.LerpValue(kA, 10.0f, 0.25f);
    EXPECT_EQ(kf.GetFloat(kA), 4.0f);

    // Reset drops the entries, so kA reads its default again, and snaps the new time as SetTime
    // does.
    kf.Reset(0.52f);
    EXPECT_EQ(kf.GetEntryCount(), 0u);
    EXPECT_EQ(kf.GetTime(), 16.0f / 30.0f);
    EXPECT_EQ(kf.GetFloat(kA), 1.0f);
}

TEST_F(KIV_SUITE(KeyFrame), ReadOnlyWhileARenderRuns) {
    kf.SetFloat(kA, 3.5f);
    {
        // Scopes nest, so the end of the inner one must not make the key frame writable while the
        // outer one lives.
        KeyFrameRenderScope outer(kf);
        {
            KeyFrameRenderScope inner(kf);
        }
        EXPECT_TRUE(kf.IsReadOnly());  // still inside the outer render
        EXPECT_EQ(kf.GetFloat(kA), 3.5f);
        EXPECT_EQ(kf.GetFloat(kB), 2.0f);
        // Passes only if the write throws an LException with kAssertErr. ADD_FAILURE does not stop
        // the test, so the remaining writes are still tried.
        auto expectRefused = [](auto&& write) {
            try {
                write();
                ADD_FAILURE() << "write during a render was accepted";
            } catch (const LException& e) {
                EXPECT_EQ(e.GetErrorCode(), kAssertErr);
            }
        };
        expectRefused([&] { kf.SetFloat(kA, 1.0f); });
        // B has no entry, so this covers creating one as well as changing one.
        expectRefused([&] { kf.SetFloat(kB, 1.0f); });
        expectRefused([&] { kf.SetParamFlags(kC, 4); });
        // Counts as a write because it would create the missing entry.
        expectRefused([&] { kf.GetEntry(kC); });
        expectRefused([&] { kf.Reset(0.0f); });
        // The refused writes left nothing behind: A is still the only entry and keeps its value.
        EXPECT_EQ(kf.GetEntryCount(), 1u);
        EXPECT_EQ(kf.GetFloat(kA), 3.5f);
    }
    EXPECT_FALSE(kf.IsReadOnly());
    kf.SetFloat(kB, 1.0f);
    EXPECT_EQ(kf.GetFloat(kB), 1.0f);
}

TEST_F(KIV_SUITE(KeyFrame), WithoutHostUsesDefaultFlagsAndRate) {
    // Without a host the grid falls back to 30 frames and new entries take kDefaultEntryFlags.
    KeyFrame hostless(kFilter, nullptr);
    hostless.SetTime(0.52f);
    EXPECT_EQ(hostless.GetTime(), 16.0f / 30.0f);
    hostless.SetValue(kA, 8);
    EXPECT_EQ(hostless.FindEntry(kA)->flagsWord, KeyFrame::kDefaultEntryFlags);
}

}  // namespace
}  // namespace KeyFrameTests
