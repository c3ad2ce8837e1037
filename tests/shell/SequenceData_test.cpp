// Sequence data: set-up, flatten to the exact stream, re-setup, set-down, the
// lock count, and corrupt or short streams.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "XPlatform/Toolbox/Handles.h"
#include "XPlatform/Toolbox/LString.h"
#include "shell/SequenceData.h"
#include "shell/TestEffects.h"

namespace SequenceDataTests {
namespace {

// Each test drives one effect through one host. The host's input record holds the current handle,
// and Run puts the result of each sequence command there, so results are read through host.in and
// not through a handle saved earlier.
class SequenceDataTest : public ::testing::Test {
protected:
    // The host code is shared state outside the fixture, so it is set again before each test.
    void SetUp() override { UseAvxHostCode(); }
    void TearDown() override {
        // A set-down leaves null here, so this frees what a test left behind, after a failed
        // ASSERT or in a test that runs no set-down.
        if (host.in.sequenceData) DisposeHandle(host.in.sequenceData);
    }

    std::vector<uint8_t> Bytes(Handle h) {
        return std::vector<uint8_t>(h->data, h->data + GetHandleSize(h));
    }
    // Replaces the input sequence data by a handle holding bytes.
    void Give(const std::vector<uint8_t>& bytes) {
        if (host.in.sequenceData) DisposeHandle(host.in.sequenceData);
        Handle h = NewHandle(int32_t(bytes.size()));
        // The data pointer of an empty vector may be null, which memcpy must not be given even for
        // zero bytes. The truncation to length 0 takes this path.
        if (!bytes.empty()) std::memcpy(h->data, bytes.data(), bytes.size());
        host.in.sequenceData = h;
    }
    // Views the handle's bytes in place and checks no size, so the handle must hold a full
    // 968-byte record. The reference goes stale once a command replaces the handle.
    SequenceData& Record() { return *reinterpret_cast<SequenceData*>(host.in.sequenceData->data); }

    TestEffect fx;
    TestHost host;
};

// High byte first, whatever the machine's order: 0xE6D8D2A7 goes in as E6 D8 D2 A7.
void Put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}
void Put16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}

TEST_F(SequenceDataTest, SetupFillsRecord) {
    EXPECT_EQ(host.Run(fx, kCmdSequenceSetup), 0);
    ASSERT_NE(host.in.sequenceData, nullptr);
    EXPECT_EQ(GetHandleSize(host.in.sequenceData), 968);
    const SequenceData& r = Record();
    EXPECT_EQ(r.flattened, 0);
    EXPECT_EQ(r.restoreMarker, 0u);
    EXPECT_EQ(r.revisionAtCreation, 1);
    EXPECT_EQ(r.versionAtCreation[0], 7);
    EXPECT_EQ(r.versionAtLastSave[1], 3);
    EXPECT_EQ(r.recordRevisionAtCreation, 1);
    EXPECT_EQ(r.reservedWord, 0);
    // A fresh record came from no stream, hence -1; a restored one gets the stream's version, 3 in
    // the next test.
    EXPECT_EQ(r.storedVersion, -1);
    ASSERT_NE(r.identity, nullptr);
    EXPECT_EQ(r.identity->magic, kSequenceIdentityMagic);
    EXPECT_EQ(host.Run(fx, kCmdSequenceSetdown), 0);
    EXPECT_EQ(host.in.sequenceData, nullptr);
}

TEST_F(SequenceDataTest, FlattenGivesExact169ByteStreamAndResetupRestores) {
    host.Run(fx, kCmdSequenceSetup);
    // Read before flattening, because afterwards the handle holds the 169-byte stream and Record()
    // would misread it.
    const int32_t instance = Record().identity->instanceId;
    EXPECT_EQ(host.Run(fx, kCmdSequenceFlatten), 0);
    ASSERT_NE(host.in.sequenceData, nullptr);
    const std::vector<uint8_t> got = Bytes(host.in.sequenceData);

    std::vector<uint8_t> want;
    // The stream opens with ten bytes: a first word of 1, the 16-bit version and the check word
    // that goes with that version. An in-memory record has 0 in its first word instead.
    Put32(want, 1);
    Put16(want, 3);
    Put32(want, 0xE6D8D2A7u);
    // Fifteen words, bytes 10 to 69. 0xFFFFFFFF is a stored -1.
    for (uint32_t v : {0u, 1u, 1u, 0u, 0xFFFFFFFFu, 7u, 3u, 0u, 7u, 3u, 0u, 0u, 0xFFFFFFFFu, 0xFFFFFFFFu,
                       0xFFFFFFFFu})
        Put32(want, v);
    want.push_back(0);  // host at creation
    want.push_back(0);  // current host
    Put32(want, 0);     // host changed
    want.push_back(0);  // changed-to host
    for (uint32_t v : {1u, 1u, 0u, 0xFFFFFFFFu, 0u}) Put32(want, v);
    for (int i = 0; i < 10; ++i) Put32(want, 0xE6D8D2A7u);
    Put32(want, 0xBA5EBA11u);
    Put32(want, 1);
    // Taken from the live identity, since this test does not fix the instance id beforehand.
    Put32(want, uint32_t(instance));
    for (uint32_t v : {0xB8B8B8B8u, 4u, 0u, 0xB8B8B8B8u, 0xE6D8D2A7u}) Put32(want, v);
    // The tally is 10 + 60 + 7 + 20 + 40 + 12 + 20 = 169. Stopping here tells a miscounted
    // expectation apart from a wrong stream.
    ASSERT_EQ(want.size(), 169u);
    EXPECT_EQ(got, want);

    // Flatten of flattened data does nothing.
    host.Run(fx, kCmdSequenceFlatten);
    EXPECT_EQ(Bytes(host.in.sequenceData), want);

    EXPECT_EQ(host.Run(fx, kCmdSequenceResetup), 0);
    // ASSERT and not EXPECT, because the Record() view below needs the full size.
    ASSERT_EQ(GetHandleSize(host.in.sequenceData), 968);
    const SequenceData& r = Record();
    EXPECT_EQ(r.restoreMarker, kSequenceRestoreMarker);
    EXPECT_EQ(r.loadStatus, 0);
    EXPECT_EQ(r.storedVersion, 3);
    EXPECT_EQ(r.revisionAtCreation, 1);
    EXPECT_EQ(r.revisionAtLastSave, 1);
    EXPECT_EQ(r.versionAtCreation[0], 7);
    EXPECT_EQ(r.versionAtLastSave[2], 0);
    EXPECT_EQ(r.otherVersion, 0);
    EXPECT_EQ(r.hostChanged, 0);
    EXPECT_EQ(r.recordRevisionChanged, 0);
    ASSERT_NE(r.identity, nullptr);
    EXPECT_EQ(r.identity->instanceId, instance);
    EXPECT_EQ(host.Run(fx, kCmdSequenceSetdown), 0);
}

TEST_F(SequenceDataTest, RejectedSettingsKeepInitialValues) {
    struct Case {
        int16_t version;
        uint32_t check;
        int32_t status;
    };
    // The check word must match the version: 2 fails with the word of version 3 but passes with
    // 0xD2A5D2A5. Versions 4 and 0 fail as well.
    for (const Case c : {Case{4, 0xE6D8D2A7u, 1}, Case{0, 0, 1}, Case{2, 0xE6D8D2A7u, 1}, Case{2, 0xD2A5D2A5u, 0}}) {
        std::vector<uint8_t> b;
        Put32(b, 1);
        Put16(b, uint16_t(c.version));
        Put32(b, c.check);
        Put32(b, 0x11223344u);  // single-word identity
        Give(b);
        EXPECT_EQ(host.Run(fx, kCmdSequenceResetup), 0) << c.version;
        const SequenceData& r = Record();
        EXPECT_EQ(r.storedVersion, c.version);
        EXPECT_EQ(r.loadStatus, c.status) << c.version;
        // Holds for the accepted case too: its 14 bytes carry an identity word but no settings, so
        // the fields keep their initial 0 and -1.
        EXPECT_EQ(r.revisionAtCreation, 0);
        EXPECT_EQ(r.versionAtCreation[0], -1);
        host.Run(fx, kCmdSequenceSetdown);
    }
}

TEST_F(SequenceDataTest, OlderSingleWordIdentity) {
    std::vector<uint8_t> b;
    Put32(b, 1);
    Put16(b, 2);
    Put32(b, 0xD2A5D2A5u);
    Put32(b, 0x01020304u);
    Give(b);
    host.Run(fx, kCmdSequenceResetup);
    // The single word becomes the instance id, and the header revision reads 1 although this
    // stream has no field for it.
    ASSERT_NE(Record().identity, nullptr);
    EXPECT_EQ(Record().identity->instanceId, 0x01020304);
    EXPECT_EQ(Record().identity->headerRevision, 1);
    host.Run(fx, kCmdSequenceSetdown);
}

TEST_F(SequenceDataTest, ShortAndCorruptStreamsNeverOverRead) {
    host.Run(fx, kCmdSequenceSetup);
    host.Run(fx, kCmdSequenceFlatten);
    const std::vector<uint8_t> full = Bytes(host.in.sequenceData);
    // Every truncation, and an audio block whose length points past the end.
    for (size_t n = 0; n < full.size(); ++n) {
        Give(std::vector<uint8_t>(full.begin(), full.begin() + ptrdiff_t(n)));
        EXPECT_EQ(host.Run(fx, kCmdSequenceResetup), 0) << n;
        ASSERT_EQ(GetHandleSize(host.in.sequenceData), 968) << n;
        host.Run(fx, kCmdSequenceSetdown);
    }
    std::vector<uint8_t> huge = full;
    // Counts the first word (4), version, check and settings (133), the three identity words (12)
    // and the word that opens the audio block (4). The length is therefore at byte 153.
    const size_t lengthAt = 4 + 133 + 12 + 4;
    // This is the high byte of a big-endian word, so the length 4 becomes 0x7F000004, far past the
    // 169 bytes. The settings before it are intact, which is why loadStatus stays 0.
    huge[lengthAt] = 0x7F;
    Give(huge);
    EXPECT_EQ(host.Run(fx, kCmdSequenceResetup), 0);
    EXPECT_EQ(Record().loadStatus, 0);
    host.Run(fx, kCmdSequenceSetdown);
}

TEST_F(SequenceDataTest, InMemoryRecordKeptOrRebuilt) {
    host.Run(fx, kCmdSequenceSetup);
    Record().restoreMarker = kSequenceRestoreMarker;
    // A planted value: it survives if the record is kept and is lost if the record is rebuilt.
    Record().loadStatus = 42;
    Handle kept = host.in.sequenceData;
    // Marked record: kept as it is (the base shell rebuilds foreign data).
    host.Run(fx, kCmdSequenceResetup);
    EXPECT_EQ(host.in.sequenceData, kept);
    EXPECT_EQ(Record().loadStatus, 42);
    // Unmarked: rebuilt.
    Record().restoreMarker = 0;
    host.Run(fx, kCmdSequenceResetup);
    EXPECT_NE(host.in.sequenceData, kept);
    EXPECT_NE(Record().loadStatus, 42);
    host.Run(fx, kCmdSequenceSetdown);
    // A record of another size with first word 0 is always rebuilt.
    Give(std::vector<uint8_t>(100, 0));
    host.Run(fx, kCmdSequenceResetup);
    EXPECT_EQ(GetHandleSize(host.in.sequenceData), 968);
    host.Run(fx, kCmdSequenceSetdown);
}

TEST_F(SequenceDataTest, ForeignInMemoryRecordIsRebuiltWithoutFollowingItsPointers) {
    // A stored block that looks like a marked in-memory record but whose
    // identity no live instance owns: its pointers are never followed.
    std::vector<uint8_t> forged(968, 0);
    const uint8_t marker[4] = {0xD5, 0xE6, 0xA5, 0xD2};
    std::memcpy(&forged[4], marker, 4);
    const uint64_t bogus = 0x4141414141414140ull;
    // Offset 16 is the place of the identity pointer in the record; LockedForeignDataIsNotFollowed
    // asserts this.
    std::memcpy(&forged[16], &bogus, 8);
    Give(forged);
    EXPECT_EQ(host.Run(fx, kCmdSequenceResetup), 0);
    ASSERT_NE(host.in.sequenceData, nullptr);
    ASSERT_EQ(GetHandleSize(host.in.sequenceData), 968);
    EXPECT_NE(reinterpret_cast<uintptr_t>(Record().identity), uintptr_t(bogus));
    EXPECT_TRUE(Record().identity == nullptr || IsLiveSequenceIdentity(Record().identity));
    // Shows that the block was parsed as a stream. The version is the two bytes after the first
    // word, here D5 E6 of the marker read high byte first, which is -10778 as a signed 16-bit
    // value.
    EXPECT_EQ(Record().storedVersion, int32_t(int16_t(0xD5E6)));
    EXPECT_EQ(host.Run(fx, kCmdSequenceSetdown), 0);
    EXPECT_EQ(host.in.sequenceData, nullptr);

    // No identity but a tracker pointer, and a live identity with a tracker
    // its instance never set: both are foreign.
    for (int c = 0; c < 2; ++c) {
        host.Run(fx, kCmdSequenceSetup);
        Record().restoreMarker = kSequenceRestoreMarker;
        if (c == 0) {
            DeleteSequenceIdentity(Record().identity);
            Record().identity = nullptr;
        }
        // Taken after the branch, so it is null in pass 0 and live in pass 1. It has to be saved
        // before the re-setup replaces the record that points to it.
        SequenceIdentity* const identity = Record().identity;
        // Written straight into the record, not through SetSequenceTracker, so the instance has no
        // knowledge of it.
        Record().tracker = reinterpret_cast<void*>(uintptr_t(bogus));
        Record().loadStatus = 42;
        Handle before = host.in.sequenceData;
        EXPECT_EQ(host.Run(fx, kCmdSequenceResetup), 0) << c;
        EXPECT_NE(host.in.sequenceData, before) << c;
        EXPECT_EQ(Record().tracker, nullptr) << c;
        EXPECT_NE(Record().loadStatus, 42) << c;
        host.Run(fx, kCmdSequenceSetdown);
        DeleteSequenceIdentity(identity);  // the discarded record's own
    }
}

TEST_F(SequenceDataTest, OwnRecordWithTrackerIsKept) {
    host.Run(fx, kCmdSequenceSetup);
    int tracker = 0;
    // The tracker is set through the instance while the record is locked, so the call context and
    // the lock come first. This is what separates the record from the foreign ones above.
    fx.SetCallContext(kCmdRender, &host.in, &host.out, nullptr, nullptr, nullptr);
    fx.LockSequenceData(host.in.sequenceData);
    fx.SetSequenceTracker(&tracker);
    fx.UnlockSequenceData();
    Record().restoreMarker = kSequenceRestoreMarker;
    Record().loadStatus = 42;
    Handle kept = host.in.sequenceData;
    SequenceIdentity* identity = Record().identity;
    EXPECT_EQ(host.Run(fx, kCmdSequenceResetup), 0);
    EXPECT_EQ(host.in.sequenceData, kept);
    EXPECT_EQ(Record().identity, identity);
    EXPECT_EQ(Record().tracker, &tracker);
    EXPECT_EQ(Record().loadStatus, 42);
    // The pointer is the address of a local int, so it is cleared before set-down can see it.
    Record().tracker = nullptr;
    host.Run(fx, kCmdSequenceSetdown);
    EXPECT_FALSE(IsLiveSequenceIdentity(identity));
}

TEST_F(SequenceDataTest, LockCount) {
    host.Run(fx, kCmdSequenceSetup);
    Handle h = host.in.sequenceData;
    fx.SetCallContext(kCmdRender, &host.in, &host.out, nullptr, nullptr, nullptr);
    fx.LockSequenceData(h);
    fx.LockSequenceData(h);
    fx.UnlockSequenceData();
    // The count falls from 2 to 1, yet this one unlock already hides the record and its id until
    // the next lock.
    EXPECT_EQ(fx.GetSequenceLockCount(), 1);
    EXPECT_EQ(fx.GetSequenceRecord(), nullptr);
    EXPECT_EQ(fx.GetSequenceIdentityId(), 0);
    fx.LockSequenceData(h);
    EXPECT_NE(fx.GetSequenceRecord(), nullptr);
    // The error counter belongs to the class and not to this effect, so only its increase is
    // compared.
    const int32_t errors = FilterShell::SequenceUnlockErrors();
    fx.UnlockSequenceData();
    fx.UnlockSequenceData();
    // The first two unlocks take the count from 2 to 0. This one finds 0, leaves it there and adds
    // one error.
    fx.UnlockSequenceData();
    EXPECT_EQ(fx.GetSequenceLockCount(), 0);
    EXPECT_EQ(FilterShell::SequenceUnlockErrors(), errors + 1);
    fx.ReleaseSequenceData();
    host.Run(fx, kCmdSequenceSetdown);
}

}  // namespace

// A locked handle is only read as a record when it is one: a short block is
// not, and a record whose identity no instance of this process owns gives
// neither the identity's id nor its parameter snapshot.
TEST_F(SequenceDataTest, LockedForeignDataIsNotFollowed) {
    fx.SetCallContext(kCmdRender, &host.in, &host.out, nullptr, nullptr, nullptr);
    // At 100 bytes the block is shorter than a record, so the lock is counted but no record is
    // given out.
    Give(std::vector<uint8_t>(100, 0x41));
    fx.LockSequenceData(host.in.sequenceData);
    EXPECT_EQ(fx.GetSequenceRecord(), nullptr);
    EXPECT_EQ(fx.GetSequenceTracker(), nullptr);
    fx.UnlockSequenceData();
    EXPECT_EQ(fx.GetSequenceLockCount(), 0);

    std::vector<uint8_t> forged(968, 0);
    const uint64_t bogus = 0x4141414141414140ull;
    std::memcpy(&forged[16], &bogus, 8);
    Give(forged);
    // Confirms that the bogus pointer landed in the identity field; otherwise the 0 and null
    // expected below would prove nothing.
    ASSERT_EQ(reinterpret_cast<uintptr_t>(Record().identity), uintptr_t(bogus));
    fx.LockSequenceData(host.in.sequenceData);
    // The size alone is enough to get the record; the identity is checked separately when its id
    // or snapshot is asked for.
    ASSERT_NE(fx.GetSequenceRecord(), nullptr);
    EXPECT_EQ(fx.GetSequenceIdentityId(), 0);
    EXPECT_EQ(fx.GetSequenceParamSnapshot(), nullptr);
    fx.UnlockSequenceData();
}
}  // namespace SequenceDataTests
