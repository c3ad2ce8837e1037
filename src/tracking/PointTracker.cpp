/*
 * Holds the per-frame records of one tracked point together with the parameter pairs it drives,
 * and turns them into stream forms and text lines. Records are addressed by index, and untracked
 * ones stay in place with marker values, so an index keeps its meaning. Reading resets the records
 * first, then sizes the list and fills in what the stream carries. The record limit must be set
 * before a read, because larger counts are refused.
 */
#include "tracking/PointTracker.h"

#include <algorithm>

#include "params/Stream.h"

KIV_BEGIN_DEPTH

PointTracker::PointTracker(int32_t frames, int32_t trackIndex) : fTrackIndex(trackIndex) {
    (void)frames;
    fDriven.reserve(10);
    // A new track starts with this pair of zeros; ResetForImport and Read clear it.
    fDriven.emplace_back(0, 0);
    // The argument is the last index, so this makes 5 records, 0 to 4.
    EnsureRecords(4);
}

PointTracker::~PointTracker() = default;

void PointTracker::ResetRecord(int32_t index) {
    MotionTrackData* r = GetRecord(index);
    if (!r) return;
    r->motion = {};
    r->cumulative = {};
    r->position = TrackPoint::Unset();
    // keyedPoint and inRange are not touched by a reset and keep their values.
    r->searchMin = r->searchMax = r->targetMin = r->targetMax = TrackPoint::Unset();
    r->needsTracking = true;
    r->tracked = r->spare = r->locked = false;
    r->referenceTime = r->trackedTime = kUntrackedTime;
}

void PointTracker::ResetAll() {
    for (int32_t i = 0; i < RecordCount(); ++i) ResetRecord(i);
    fNeedsTracking = true;
}

void PointTracker::EnsureRecords(int32_t n) {
    if (n < 0) n = 0;
    if (RecordCount() >= n + 1) return;
    // A list that is too short is rebuilt from nothing, so its old contents are lost; GrowRecords
    // is the call that keeps them. A list that is long enough is left as it is.
    fRecords.clear();
    fRecords.resize(size_t(n) + 1);
    for (int32_t i = 0; i <= n; ++i) ResetRecord(i);
}

void PointTracker::GrowRecords(int32_t n) {
    // Here n is a count, not a last index. Added records have their default values, with an unset
    // position and untracked times, so IsTracked is false for them.
    if (n > RecordCount()) fRecords.resize(size_t(n));
}

void PointTracker::TruncateRecords(int32_t n) {
    if (n >= 0 && n < RecordCount()) fRecords.resize(size_t(n));
}

bool PointTracker::SetKeyPosition(int32_t frame, float x, float y, float trackedTime) {
    MotionTrackData* r = GetRecord(frame);
    if (!r) return false;
    // The reset comes first because it would wipe the values set below. It leaves cumulative at
    // zero rather than unset, which together with the two times lets IsTracked pass.
    ResetRecord(frame);
    r->position = {y, x};
    r->referenceTime = 0.0f;
    r->trackedTime = trackedTime;
    r->tracked = r->inRange = true;
    r->spare = r->locked = false;
    return true;
}

void PointTracker::ResetForImport() {
    ResetAll();
    fDriven.clear();
}

void PointTracker::SetRecordLimit(int32_t limit) { fRecordLimit = std::clamp(limit, 1, kMaxStoredRecords); }

// ---------------------------------------------------------------- streams

int16_t PointTracker::WriteForm(Stream& stream, bool withParams) const {
    stream.WriteInt16(3).WriteInt16(1);
    stream.WriteByte(fNeedsTracking ? 1 : 0);
    stream.WriteInt32(fKind);
    if (withParams) {
        stream.WriteInt16(int16_t(fDriven.size()));
        for (const auto& [x, y] : fDriven) stream.WriteInt32(x).WriteInt32(y);
    }
    stream.WriteInt32(RecordCount());
    for (int32_t i = 0; i < RecordCount(); ++i) {
        stream.WriteInt32(i);
        fRecords[size_t(i)].Write(stream);
    }
    // Ends the list for Read, which loops until it meets this index.
    stream.WriteInt32(-1);
    return stream.GetError();
}

int16_t PointTracker::Write(Stream& stream) const { return WriteForm(stream, true); }

int16_t PointTracker::WriteRecords(Stream& stream) const { return WriteForm(stream, false); }

int16_t PointTracker::Read(Stream& stream) {
    // Records that the stream does not mention stay untracked instead of keeping an old path.
    ResetAll();
    int16_t version = 0, dropped = 0;
    if (stream.ReadInt16(version).ReadInt16(dropped).GetError() != 0) return stream.GetError();
    // Both leading numbers have been consumed by now, so ReadLegacy starts at the byte after them.
    if (version < 2) return ReadLegacy(stream);
    uint8_t needs = 0;
    int32_t kind = 0;
    int16_t pairs = 0;
    if (stream.ReadByte(needs).ReadInt32(kind).ReadInt16(pairs).GetError() != 0) return stream.GetError();
    fNeedsTracking = needs != 0;
    fKind = kind;
    fDriven.clear();
    if (pairs < 0 || pairs > 64) {
        stream.SetError(-36);
        return -36;
    }
    for (int16_t i = 0; i < pairs; ++i) {
        int32_t x = 0, y = 0;
        if (stream.ReadInt32(x).ReadInt32(y).GetError() != 0) return stream.GetError();
        fDriven.emplace_back(x, y);
    }
    int32_t count = 0;
    if (stream.ReadInt32(count).GetError() != 0) return stream.GetError();
    if (count < 0 || count > fRecordLimit) {
        stream.SetError(-36);
        return -36;
    }
    // EnsureRecords takes a last index: a count of 101 asks for index 100. A count of 0 still
    // leaves one record.
    EnsureRecords(count - 1);
    for (;;) {
        int32_t index = 0;
        if (stream.ReadInt32(index).GetError() != 0) return stream.GetError();
        if (index == -1) break;
        // Each record names its own index, so the order is free and gaps are allowed, but an index
        // outside the list ends the read with an error.
        if (index < 0 || index >= RecordCount()) {
            stream.SetError(-36);
            return -36;
        }
        if (fRecords[size_t(index)].Read(stream) != 0) return stream.GetError();
    }
    return 0;
}

int16_t PointTracker::ReadLegacy(Stream& stream) {
    uint8_t needs = 0, dropped = 0;
    int32_t kind = 0, count = 0;
    if (stream.ReadByte(needs).ReadByte(dropped).ReadInt32(kind).ReadInt32(count).GetError() != 0)
        return stream.GetError();
    fNeedsTracking = needs != 0;
    fKind = kind;
    if (count < 0 || count > fRecordLimit) {
        stream.SetError(-36);
        return -36;
    }
    EnsureRecords(count - 1);
    uint8_t b = 0;
    float f = 0.0f;
    int32_t i32 = 0;
    stream.ReadByte(b).ReadFloat(f).ReadFloat(f).ReadByte(b).ReadInt32(i32);
    // The older form stores its records in order without indexes, so the count alone ends the
    // loop, or the first stream error.
    for (int32_t i = 0; i < count && stream.GetError() == 0; ++i) fRecords[size_t(i)].ReadLegacy(stream);
    stream.ReadInt32(i32);
    return stream.GetError();
}

void PointTracker::WriteText(std::FILE* file, int32_t width, int32_t height, int32_t startFrame) const {
    // With a start frame of 10, record 12 is written as frame 2, and a column of 0.5 on a width of
    // 1920 as 960 pixels. A negative start begins at record 0.
    for (int32_t i = std::max(startFrame, 0); i < RecordCount(); ++i) {
        const MotionTrackData& r = fRecords[size_t(i)];
        if (!r.tracked) continue;
        std::fprintf(file, "\t%i\t%f\t%f\n", i - startFrame, double(r.position.column * float(width)),
                     double(r.position.row * float(height)));
    }
}

KIV_END_DEPTH
