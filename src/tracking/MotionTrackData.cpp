/*
 * Moves one track record between memory and a stream, in the current form and in an older fixed
 * layout. The fields carry no tags, so the order of reads has to match the order of writes
 * exactly. Apart from the version, values are not checked one by one; the stream's error is
 * answered at the end.
 */
#include "tracking/MotionTrackData.h"

#include "params/Stream.h"

KIV_BEGIN_DEPTH

namespace {

void WritePoint(Stream& s, const TrackPoint& p) { s.WriteFloat(p.row).WriteFloat(p.column); }
void ReadPoint(Stream& s, TrackPoint& p) { s.ReadFloat(p.row).ReadFloat(p.column); }
bool ReadFlag(Stream& s) {
    uint8_t b = 0;
    s.ReadByte(b);
    return b != 0;
}

// Both readers share this, so the order here must stay that of the flag list in Write.
void ReadFlags(Stream& s, MotionTrackData& r) {
    r.inRange = ReadFlag(s);
    r.needsTracking = ReadFlag(s);
    r.tracked = ReadFlag(s);
    r.spare = ReadFlag(s);
    r.locked = ReadFlag(s);
}

}  // namespace

int16_t MotionTrackData::Write(Stream& stream) const {
    // The size adds up as 2 + 3 * 8 + 4 + 5 + 8 + 4 = 47 bytes.
    stream.WriteInt16(4);
    WritePoint(stream, motion);
    WritePoint(stream, cumulative);
    WritePoint(stream, position);
    stream.WriteFloat(referenceTime);
    for (bool flag : {inRange, needsTracking, tracked, spare, locked}) stream.WriteByte(flag ? 1 : 0);
    WritePoint(stream, keyedPoint);
    stream.WriteFloat(trackedTime);
    return stream.GetError();
}

int16_t MotionTrackData::Read(Stream& stream) {
    int16_t version = 0;
    if (stream.ReadInt16(version).GetError() != 0) return stream.GetError();
    if (version >= 3 && version <= 9) {
        ReadPoint(stream, motion);
        ReadPoint(stream, cumulative);
        ReadPoint(stream, position);
        stream.ReadFloat(referenceTime);
        ReadFlags(stream, *this);
        // Version 3 ends before these two fields, which then keep the values they had.
        if (version >= 4) {
            ReadPoint(stream, keyedPoint);
            stream.ReadFloat(trackedTime);
        }
    } else if (version != 10) {
        // Skips 2 + 3 * 4 = 14 bytes; version 10 has nothing after its number.
        int16_t dropped16 = 0;
        float dropped = 0.0f;
        stream.ReadInt16(dropped16).ReadFloat(dropped).ReadFloat(dropped).ReadFloat(dropped);
    }
    return stream.GetError();
}

int16_t MotionTrackData::ReadLegacy(Stream& stream) {
    // 16 + 24 + 4 + 32 + 8 + 1 + 5 = 90 bytes.
    float dropped = 0.0f;
    for (int i = 0; i < 4; ++i) stream.ReadFloat(dropped);
    ReadPoint(stream, motion);
    ReadPoint(stream, cumulative);
    ReadPoint(stream, position);
    stream.ReadFloat(referenceTime);
    ReadPoint(stream, searchMin);
    ReadPoint(stream, searchMax);
    ReadPoint(stream, targetMin);
    ReadPoint(stream, targetMax);
    stream.ReadFloat(dropped).ReadFloat(dropped);
    uint8_t byte = 0;
    stream.ReadByte(byte);
    ReadFlags(stream, *this);
    return stream.GetError();
}

KIV_END_DEPTH
