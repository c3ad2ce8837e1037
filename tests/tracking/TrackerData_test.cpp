// Track records, the tracker forms in the sequence data, and keyframe text
// files.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "XPlatform/Toolbox/Handles.h"
#include "params/Stream.h"
#include "tracking/MotionTrackerAE.h"
#include "tracking/TrackingTestSupport.h"

// Checks the three outside forms of tracker data: a single record's bytes, a whole tracker's
// bytes, and the keyframe text file. The binary tests build a form in a handle, read it back
// through a pointer stream and compare fields, or compare the bytes themselves so that the stored
// layout cannot drift. The text tests go through a temporary file, with a generated sequence owner
// supplying frame size, rate, start frame and clip length and collecting error messages. Keys are
// set as (x, y) fractions of the frame, held as (row, column), and written to text as column and
// row in pixels.
KIV_BEGIN_DEPTH
namespace TrackerDataTests {
namespace {

using Bytes = std::vector<unsigned char>;

// Runs `fill` on a big-endian stream over a fresh handle and returns a copy of what it wrote. The
// tests compare whole vectors, so the result has to be as long as the data written, not the 64
// passed to the stream.
template <class Fill>
Bytes Written(Fill fill) {
    Handle handle = nullptr;
    {
        // The inner scope destroys the stream before the handle is measured and copied, so the
        // code below sees the finished handle with no stream still attached to it.
        StreamOutHandle<BigEndian> stream(&handle, 64);
        fill(stream);
    }
    // The bytes are copied out first because the handle's data is gone after DisposeHandle.
    Bytes bytes(handle->data, handle->data + GetHandleSize(handle));
    DisposeHandle(handle);
    return bytes;
}

TEST(TrackRecord, FreshRecordWritesItsFortySevenByteForm) {
    const MotionTrackData record;
    const Bytes bytes = Written([&](Stream& s) { record.Write(s); });
    // The sizes add up as 2 + 8 + 8 + 8 + 4 + 5 + 8 + 4 = 47. A change to the order or width of a
    // field shows up here even if Write and Read still agree with each other.
    const Bytes expected = {
        0x00, 0x04,                                                  // version 4
        0, 0, 0, 0, 0, 0, 0, 0,                                      // motion
        0, 0, 0, 0, 0, 0, 0, 0,                                      // cumulative motion
        0xC6, 0x40, 0xE6, 0x66, 0xC6, 0x40, 0xE6, 0x66,              // position: unset
        0xC4, 0x79, 0xFF, 0xF0,                                      // reference time -999.999
        1, 1, 0, 0, 0,                                               // in range, needs tracking, ...
        0xC6, 0x40, 0xE6, 0x66, 0xC6, 0x40, 0xE6, 0x66,              // keyed point: unset
        0xC4, 0x79, 0xFF, 0xF0,                                      // tracked time
    };
    EXPECT_EQ(bytes.size(), size_t(kTrackRecordFormSize));
    EXPECT_EQ(bytes, expected);
}

TEST(TrackRecord, RoundTripRestoresEveryFieldButTheBoxes) {
    MotionTrackData a;
    a.motion = {0.01f, -0.02f};
    a.cumulative = {0.1f, 0.2f};
    a.position = {0.3f, 0.4f};
    a.referenceTime = 1.5f;
    a.trackedTime = 2.5f;
    a.tracked = a.locked = true;
    // A fresh record has this flag set, so clearing it shows that Read stores the flag from the
    // stream and does not just leave the default. The in-range flag keeps its default of true.
    a.needsTracking = false;
    a.keyedPoint = {0.25f, 0.75f};
    // Set only so that the last check means something: the box is set in the source record and
    // must still be unset in the one read back.
    a.searchMin = {0.1f, 0.1f};
    const Bytes bytes = Written([&](Stream& s) { a.Write(s); });
    StreamInPointer<BigEndian> in(bytes.data(), int32_t(bytes.size()));
    MotionTrackData b;
    // Read returns 0 on success, unlike the tracker's Read further down, which returns true.
    ASSERT_EQ(b.Read(in), 0);
    EXPECT_EQ(b.motion, a.motion);
    EXPECT_EQ(b.cumulative, a.cumulative);
    EXPECT_EQ(b.position, a.position);
    EXPECT_EQ(b.referenceTime, a.referenceTime);
    EXPECT_EQ(b.trackedTime, a.trackedTime);
    EXPECT_EQ(b.keyedPoint, a.keyedPoint);
    EXPECT_TRUE(b.tracked && b.locked && b.inRange);
    EXPECT_FALSE(b.needsTracking);
    EXPECT_TRUE(b.searchMin.IsUnset());  // boxes are not stored
}

TEST(TrackRecord, VersionThreeLeavesKeyedPointAndTrackedTime) {
    // Version 3: seven floats and five flags only.
    const Bytes bytes = Written([](Stream& s) {
        s.WriteInt16(3);
        // Each float holds its own index, which makes the field order visible: 0 and 1 are motion,
        // 2 and 3 cumulative motion, 4 and 5 position, 6 the reference time.
        for (int i = 0; i < 7; ++i) s.WriteFloat(float(i));
        for (int i = 0; i < 5; ++i) s.WriteByte(1);
    });
    StreamInPointer<BigEndian> in(bytes.data(), int32_t(bytes.size()));
    MotionTrackData r;
    // These two fields get values that differ from the defaults, so the test can tell "left alone"
    // from "reset". The stream ends after 2 + 28 + 5 = 35 bytes and holds nothing for them.
    r.keyedPoint = {0.5f, 0.5f};
    r.trackedTime = 7.0f;
    ASSERT_EQ(r.Read(in), 0);
    EXPECT_EQ(r.position, (TrackPoint{4.0f, 5.0f}));
    EXPECT_EQ(r.referenceTime, 6.0f);
    EXPECT_EQ(r.keyedPoint, (TrackPoint{0.5f, 0.5f}));
    EXPECT_EQ(r.trackedTime, 7.0f);
}

TEST(TrackerForm, EmptyTrackerWritesTwentyTwoBytes) {
    MotionTrackerAE tracker(nullptr, 1, 0);
    const Bytes bytes = Written([&](Stream& s) { tracker.Write(s); });
    // A two-byte version, then five four-byte values: 2 + 5 * 4 = 22. The last one is the slot
    // count, zero here, so no track data follows.
    const Bytes expected = {0, 2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(bytes, expected);
}

TEST(TrackerForm, RoundTripKeepsTracksAndParameters) {
    tracktest::SequenceOwner owner(64, 48, 10, {});
    MotionTrackerAE a(&owner, 1, 10, 3.5f);
    a.GrowTracks(10);
    a.AddTrackParam(0, 0x610005);
    // The key is given as x 0.25, y 0.75, at frame 4 and its time at 30 frames per second. It
    // reads back below as (0.75, 0.25), because a TrackPoint holds the row first.
    a.GetTrack(0)->SetKeyPosition(4, 0.25f, 0.75f, 4.0f / 30.0f);
    const Bytes bytes = Written([&](Stream& s) { a.Write(s); });

    // Starts with no frames, no tracks and no host value, so what is checked below must have come
    // from the stream.
    MotionTrackerAE b(&owner, 1, 0);
    StreamInPointer<BigEndian> in(bytes.data(), int32_t(bytes.size()));
    ASSERT_TRUE(b.Read(in));
    int32_t end = 0;
    in.GetMarker(end);
    // The reader has to stop exactly at the end of its form; a marker short of the end or past it
    // would misplace whatever is read next from the same stream.
    EXPECT_EQ(end, int32_t(bytes.size()));
    EXPECT_EQ(b.GetFrameCount(), 10u);
    EXPECT_EQ(b.GetHostValue(), 3.5f);
    EXPECT_EQ(b.FindTrackForParam(0x610005), 0);
    ASSERT_TRUE(b.GetRecord(0, 4));
    EXPECT_EQ(b.GetRecord(0, 4)->position, (TrackPoint{0.75f, 0.25f}));
    EXPECT_TRUE(b.IsFrameTracked(0, 4, nullptr));
    EXPECT_FALSE(b.IsFrameTracked(0, 3, nullptr));
}

TEST(TrackerForm, UnknownVersionOrHostValueIsSkippedWithoutConsumingTheStream) {
    // One bad field at a time: version 11 with an ordinary host value, then the known version 2
    // with a host value of 200000.
    for (const auto& [version, host] : {std::pair<int16_t, float>{11, 0.0f}, {2, 200000.0f}}) {
        const Bytes bytes = Written([&](Stream& s) {
            s.WriteInt16(version).WriteInt32(5).WriteInt32(1).WriteInt32(0).WriteFloat(host).WriteInt32(0);
        });
        MotionTrackerAE tracker(nullptr, 1, 0);
        StreamInPointer<BigEndian> in(bytes.data(), int32_t(bytes.size()));
        EXPECT_FALSE(tracker.Read(in));
        // Starts at -1 so that the zero expected below must have been written by GetMarker. The
        // form claims 5 frames, and the tracker must still report none after the refusal.
        int32_t marker = -1;
        in.GetMarker(marker);
        EXPECT_EQ(marker, 0);
        EXPECT_EQ(tracker.GetFrameCount(), 0u);
    }
}

TEST(TrackerForm, BadCountsAndIndicesStopReadingAndKeepWhatWasRead) {
    // A point tracker form claiming far more records than the tracker covers,
    // and one with an index outside its records.
    const auto form = [](int32_t records, int32_t badIndex) {
        return Written([&](Stream& s) {
            // The header says 4 frames. The checks below allow 5 records for that, indices 0 to 4,
            // one more than the frame count.
            s.WriteInt16(2).WriteInt32(4).WriteInt32(1).WriteInt32(0).WriteFloat(0.0f);
            s.WriteInt32(1).WriteInt32(0);  // one slot, track 0
            s.WriteInt16(3).WriteInt16(1).WriteByte(0).WriteInt32(1).WriteInt16(0);
            s.WriteInt32(records);
            MotionTrackData r;
            r.position = {0.5f, 0.5f};
            // Records are stored as pairs of index and record, and an index of -1 ends the list.
            // The good record at index 0 comes first, so it has been read by the time the second
            // index is met.
            s.WriteInt32(0);
            r.Write(s);
            s.WriteInt32(badIndex);
            r.Write(s);
            s.WriteInt32(-1);
        });
    };
    {
        // Only the count is wrong here, since indices 0 and 1 both fit. A count of 1 << 30 must
        // not be used to size the track.
        const Bytes bytes = form(1 << 30, 1);
        MotionTrackerAE t(nullptr, 1, 0);
        StreamInPointer<BigEndian> in(bytes.data(), int32_t(bytes.size()));
        t.Read(in);
        ASSERT_TRUE(t.GetTrack(0));
        EXPECT_LE(t.GetTrack(0)->RecordCount(), 5);
    }
    {
        // Here the count fits and index 77 does not. The record read before it stays, and the
        // track keeps its 5 records.
        const Bytes bytes = form(5, 77);
        MotionTrackerAE t(nullptr, 1, 0);
        StreamInPointer<BigEndian> in(bytes.data(), int32_t(bytes.size()));
        t.Read(in);
        ASSERT_TRUE(t.GetRecord(0, 0));
        EXPECT_EQ(t.GetRecord(0, 0)->position, (TrackPoint{0.5f, 0.5f}));  // kept
        EXPECT_EQ(t.GetTrack(0)->RecordCount(), 5);
    }
}

// Returns the whole file as one string, or an empty string if it cannot be opened, so a missing
// file shows up as a failed comparison.
std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(KeyframeText, ExportWritesTheDocumentedFile) {
    tracktest::SequenceOwner owner(720, 480, 10, {});
    owner.start = 2;
    MotionTrackerAE tracker(&owner, 1, 10);
    tracker.GrowTracks(10);
    // With the start at frame 2 this key is listed as frame 0: 0.5 * 720 = 360 and 0.25 * 480 =
    // 120. The next one, frame 3, becomes frame 1 at 540 and 240.
    tracker.GetTrack(0)->SetKeyPosition(2, 0.5f, 0.25f, 0.0f);
    tracker.GetTrack(0)->SetKeyPosition(3, 0.75f, 0.5f, 0.0f);
    tracker.GetTrack(0)->SetKeyPosition(1, 0.1f, 0.1f, 0.0f);  // before the start: not written
    const auto path = std::filesystem::temp_directory_path() / "kiv_track_export_test.txt";
    ASSERT_TRUE(tracker.ExportKeyframeText(path.string()));
    EXPECT_EQ(ReadFile(path),
              "KIV 1.0 Keyframe Data\n"
              "\n"
              "\tUnits Per Second\t30.000000\n"
              "\tSource Width\t720\n"
              "\tSource Height\t480\n"
              "\tSource Pixel Aspect Ratio\t1.000000\n"
              "\tComp Pixel Aspect Ratio\t1.000000\n"
              "\n"
              "Effects\tKIV Invert #1\tTracker Center KF #19\n"
              "\tFrame\tX pixels\tY pixels\n"
              "\t0\t360.000000\t120.000000\n"
              "\t1\t540.000000\t240.000000\n"
              "\n"
              "\n"
              "End of Keyframe Data\n");
    std::filesystem::remove(path);
}

// A keyframe text file of one track holding `keys`.
void WriteKeyframeText(const std::filesystem::path& path, const std::string& keys) {
    std::ofstream out(path);
    out << "KIV 1.0 Keyframe Data\n\n\tUnits Per Second\t30.000000\n\tSource Width\t720\n\tSource Height\t480\n"
           "\tSource Pixel Aspect Ratio\t1.000000\n\tComp Pixel Aspect Ratio\t1.000000\n\n"
           "Effects\tKIV Invert #1\tTracker Center KF #19\n\tFrame\tX pixels\tY pixels\n"
        << keys << "\n\nEnd of Keyframe Data\n";
}

// Keys in any order are all kept, in frame order; a frame listed twice keeps
// its last line; keys after the clip are dropped.  What is imported exports.
TEST(KeyframeText, ImportKeepsEveryKeyInFrameOrder) {
    struct Case {
        const char* keys;
        // Pixels are divided by the frame size: 72 / 720 and 48 / 480 both give 0.1. In the first
        // case frame 5 is listed twice, and 144 and 96 from its later line give 0.2.
        std::vector<std::pair<int32_t, TrackPoint>> tracked;  // frame, (row, column)
    } cases[] = {
        {"\t5\t360.0\t240.0\n\t3\t72.0\t48.0\n\t5\t144.0\t96.0\n\t0\t0.0\t0.0\n",
         {{0, {0.0f, 0.0f}}, {3, {0.1f, 0.1f}}, {5, {0.2f, 0.2f}}}},
        {"\t6\t180.0\t120.0\n\t4\t72.0\t48.0\n", {{4, {0.1f, 0.1f}}, {6, {0.25f, 0.25f}}}},
        // The clip has 10 frames: key 10 is its end, 11 and later are not kept.
        {"\t9\t72.0\t48.0\n\t11\t72.0\t48.0\n\t10\t72.0\t48.0\n\t900000\t1.0\t1.0\n",
         {{9, {0.1f, 0.1f}}, {10, {0.1f, 0.1f}}}},
    };
    const auto path = std::filesystem::temp_directory_path() / "kiv_track_import_test.txt";
    const auto again = std::filesystem::temp_directory_path() / "kiv_track_import_again_test.txt";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        tracktest::SequenceOwner owner(720, 480, 10, {});
        MotionTrackerAE tracker(&owner, 1, 10);
        WriteKeyframeText(path, c.keys);
        ASSERT_TRUE(tracker.ImportKeyframeText(path.string())) << owner.errors;
        std::vector<std::pair<int32_t, TrackPoint>> tracked;
        for (int32_t f = 0; f < tracker.GetTrack(0)->RecordCount(); ++f)
            if (tracker.IsFrameTracked(0, f, nullptr)) tracked.emplace_back(f, tracker.GetRecord(0, f)->position);
        EXPECT_EQ(tracked, c.tracked);
        // Ten frames plus the end position make 11 records at most, so a key at frame 900000 must
        // not enlarge the track.
        EXPECT_LE(tracker.GetTrack(0)->RecordCount(), 11);
        ASSERT_TRUE(tracker.HasExportablePath());
        ASSERT_TRUE(tracker.ExportKeyframeText(again.string()));
        const std::string text = ReadFile(again);
        std::string listed;
        for (const auto& [frame, at] : c.tracked) listed += "\t" + std::to_string(frame) + "\t";
        std::string found;
        // Walks the key lines of the exported text, starting after the column titles, and collects
        // the text between the first two tabs. For "\n\t3\t72" that is "3". The tabs put around
        // each number keep 1 and 10 from being mistaken for each other.
        for (size_t at = text.find("\n\t", text.find("Y pixels")); at != std::string::npos && text[at + 2] != '\n';
             at = text.find("\n\t", at + 1)) {
            const size_t tab = text.find('\t', at + 2);
            found += "\t" + text.substr(at + 2, tab - at - 2) + "\t";
        }
        EXPECT_EQ(found, listed) << text;
    }
    // A clip of unknown length: the imported keys alone make the span, and
    // they export.
    tracktest::SequenceOwner owner(720, 480, 0, {});
    MotionTrackerAE tracker(&owner, 1, 0);
    WriteKeyframeText(path, "\t3\t72.0\t48.0\n");
    ASSERT_TRUE(tracker.ImportKeyframeText(path.string()));
    EXPECT_TRUE(tracker.ExportKeyframeText(again.string())) << owner.errors;
    EXPECT_NE(ReadFile(again).find("\t3\t72.000000\t48.000000\n"), std::string::npos);
    std::filesystem::remove(path);
    std::filesystem::remove(again);
}

// A line that is not a frame and two finite positions fails the import with
// a message naming the line and the file, and leaves the track as it was.
TEST(KeyframeText, ABadLineIsNamedAndChangesNothing) {
    // In the cases with two lines the good key at frame 2 comes before the bad line, so the import
    // must not have stored it by the time it fails.
    struct Case {
        const char* keys;
        const char* message;
    } cases[] = {
        {"\t2\t72.0\t48.0\n\t3\tnan\t48.0\n", "Line 12 of the tracker data file"},
        {"\t1\t-inf\t48.0\n", "Line 11 of the tracker data file"},
        {"\t2\t72.0\t48.0\n\t3\t72.0\tinf\n", "has a position that is not a number."},
        {"\t2\t72.0\n", "is not a frame and two positions: \"2\t72.0\"."},
        {"\t2\t72.0\t48.0\tnine\n", "is not a frame and two positions"},
        {"\t2000000000\t72.0\t48.0\n", "has the frame 2000000000, outside 0 to "},
        {"\t-3\t72.0\t48.0\n", "has the frame -3"},
    };
    const auto path = std::filesystem::temp_directory_path() / "kiv_track_import_bad_test.txt";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        tracktest::SequenceOwner owner(720, 480, 10, {});
        MotionTrackerAE tracker(&owner, 1, 10);
        tracker.GrowTracks(10);
        // An existing key at frame 7, which none of the bad files mentions. After each failed
        // import it must be the one tracked frame left.
        tracker.GetTrack(0)->SetKeyPosition(7, 0.5f, 0.5f, 0.0f);
        WriteKeyframeText(path, c.keys);
        EXPECT_FALSE(tracker.ImportKeyframeText(path.string()));
        EXPECT_NE(owner.errors.find(c.message), std::string::npos) << owner.errors;
        EXPECT_NE(owner.errors.find(path.string()), std::string::npos) << owner.errors;
        for (int32_t f = 0; f < tracker.GetTrack(0)->RecordCount(); ++f)
            EXPECT_EQ(tracker.IsFrameTracked(0, f, nullptr), f == 7) << f;
    }
    std::filesystem::remove(path);
}

TEST(KeyframeText, ExportOfNothingTrackedAndMissingFilesFail) {
    tracktest::SequenceOwner owner(720, 480, 10, {});
    // With zero frames there is no path, and the owner must receive the message that says so, not
    // just a false result.
    MotionTrackerAE empty(&owner, 1, 0);
    EXPECT_FALSE(empty.ExportKeyframeText((std::filesystem::temp_directory_path() / "kiv_never.txt").string()));
    EXPECT_NE(owner.errors.find("There is currently no tracked motion path to export."), std::string::npos);
    MotionTrackerAE tracker(&owner, 1, 10);
    EXPECT_FALSE(tracker.ImportKeyframeText("/nonexistent/dir/track.txt"));
    EXPECT_FALSE(tracker.ExportKeyframeText("/nonexistent/dir/track.txt"));
}

}  // namespace
}  // namespace TrackerDataTests
KIV_END_DEPTH
