// The record of one track point at one frame, and its stream forms.
//
// Positions are pairs (row, column) normalised to the layer height and
// width, vertical first.  A record whose position was never set holds the
// unset marker (-12345.6, -12345.6); a record whose reference or tracked
// time is -999.999 has not been tracked.
#pragma once
#include <cstdint>

#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

class Stream;

inline constexpr float kUnsetCoordinate = -12345.6f;
inline constexpr float kUntrackedTime = -999.999f;
// Size of the version-4 record form in bytes.
inline constexpr int32_t kTrackRecordFormSize = 47;

// A (row, column) pair.
struct TrackPoint {
    float row = 0.0f;
    float column = 0.0f;

    static constexpr TrackPoint Unset() { return {kUnsetCoordinate, kUnsetCoordinate}; }
    bool IsUnset() const { return row == kUnsetCoordinate && column == kUnsetCoordinate; }
    bool operator==(const TrackPoint&) const = default;
};

class MotionTrackData {
public:
    MotionTrackData() = default;
    virtual ~MotionTrackData() = default;

    // Version-4 form (47 bytes): every field but the boxes.  Answers the
    // stream's error.
    int16_t Write(Stream& stream) const;
    // Reads any record version (3..9 carry data; older and newer ones carry
    // a short block that is skipped).  Answers the stream's error.
    int16_t Read(Stream& stream);
    // The 90-byte record inside tracker forms below version 2.
    int16_t ReadLegacy(Stream& stream);

    // A record that holds a tracked or keyed position (the readers' test).
    bool IsTracked() const {
        return !cumulative.IsUnset() && referenceTime != kUntrackedTime && trackedTime != kUntrackedTime;
    }

    TrackPoint motion;
    TrackPoint cumulative;
    TrackPoint position = TrackPoint::Unset();
    float referenceTime = kUntrackedTime;
    float trackedTime = kUntrackedTime;
    TrackPoint searchMin = TrackPoint::Unset();
    TrackPoint searchMax;
    TrackPoint targetMin;
    TrackPoint targetMax;
    bool inRange = true;
    bool needsTracking = true;
    bool tracked = false;
    bool spare = false;
    bool locked = false;
    TrackPoint keyedPoint = TrackPoint::Unset();
};

KIV_END_DEPTH
