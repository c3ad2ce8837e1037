/*
 * Keeps up to four point tracks for one owner, runs the tracking pass over the frames that still
 * need it, and moves the results to and from streams and keyframe text. The tracks share one span,
 * fFrameCount, and GrowTracks gives them one record more than that span. Track grows the records,
 * finds the first untracked frame and hands frame after frame to a TrackingPass, while the
 * position queries read the records back. Text import parses the whole file before it changes a
 * track. The owner supplies clip, layer and look-ahead values and shows the errors.
 */
#include "tracking/MotionTrackerAE.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BackEnd/Maps/Float32Map.h"
#include "shell/presets/FileDialogs.h"
#include "params/PresetFolders.h"
#include "XPlatform/Classes/XGWorld.h"
#include "params/Stream.h"
#include "params/XmlStreams.h"
#include "tracking/TrackingPass.h"

KIV_BEGIN_DEPTH

namespace {

constexpr int32_t kMaxTrackSlots = 4;

// Closes a file on every path.
struct FileCloser {
    std::FILE* file;
    ~FileCloser() {
        if (file) std::fclose(file);
    }
};

}  // namespace

// The counts are clamped before use, so a negative trackCount gives no slots and a negative
// frameCount an empty span. The slots must be sized before the loop, because GetOrCreateTrack
// refuses an index at or past SlotCount.
MotionTrackerAE::MotionTrackerAE(TrackerOwner* owner, int32_t trackCount, int32_t frameCount, float hostValue)
    : fOwner(owner), fTrackCount(std::clamp(trackCount, 0, kMaxTrackSlots)), fHostValue(hostValue),
      fFrameCount(uint32_t(std::max(frameCount, 0))) {
    fFieldSteps = owner && owner->IsFieldStep();
    fTracks.resize(size_t(fTrackCount));
    for (int32_t i = 0; i < fTrackCount; ++i) GetOrCreateTrack(i);
}

MotionTrackerAE::~MotionTrackerAE() = default;

PointTracker* MotionTrackerAE::GetOrCreateTrack(int32_t i) {
    if (i > 3 || i < 0 || i >= SlotCount()) return nullptr;
    // With an empty span an existing track is answered as null, yet a missing one is still created
    // and returned below; the constructor relies on that to fill its slots.
    if (PointTracker* t = fTracks[size_t(i)].get()) return fFrameCount != 0 ? t : nullptr;
    auto track = std::make_unique<PointTracker>(int32_t(fFrameCount), i);
    track->SetPrecision(fOwner ? fOwner->GetSubPixelDepth() : 3);
    track->SetSerial(fSerial);
    fTracks[size_t(i)] = std::move(track);
    return fTracks[size_t(i)].get();
}

void MotionTrackerAE::SetSerial(bool serial) {
    // The setting is remembered as well as passed on, so that GetOrCreateTrack can give it to a
    // track made later.
    fSerial = serial;
    for (auto& t : fTracks)
        if (t) t->SetSerial(serial);
}

void MotionTrackerAE::GrowTracks(int32_t frames) {
    // The span never shrinks here; TruncateTracks cuts it.
    fFrameCount = std::max(fFrameCount, uint32_t(std::clamp(frames, 0, PointTracker::kMaxStoredRecords - 1)));
    // Each track gets one record more than the span: a span of 10 needs 11 records, indexes 0 to
    // 10. The clamp above leaves room for that extra record.
    for (auto& t : fTracks)
        if (t) t->GrowRecords(int32_t(fFrameCount) + 1);
}

void MotionTrackerAE::TruncateTracks(int32_t frames) {
    // Sets the span outright, unlike GrowTracks. Truncating to 10 keeps records 0 to 10; a track
    // that is already shorter is not lengthened.
    fFrameCount = uint32_t(std::max(frames, 0));
    for (auto& t : fTracks)
        if (t) t->TruncateRecords(frames + 1);
}

void MotionTrackerAE::ClearTrackParams(int32_t i) {
    if (PointTracker* t = GetTrack(i)) t->DrivenParams().clear();
}

void MotionTrackerAE::AddTrackParam(int32_t i, int32_t id) {
    PointTracker* t = GetTrack(i);
    if (!t) return;
    // An id is listed once per track, so adding it again changes nothing. The stored pair is the
    // id and the one after it, for example (7, 8).
    for (const auto& pair : t->DrivenParams())
        if (pair.first == id) return;
    t->DrivenParams().emplace_back(id, id + 1);
}

int16_t MotionTrackerAE::FindTrackForParam(int32_t id) const {
    // Id 0 is turned away because a new PointTracker starts with the pair (0, 0), which would
    // otherwise match. When several tracks list an id, the lowest slot wins.
    if (id == 0) return -1;
    for (int32_t i = 0; i < SlotCount(); ++i) {
        const PointTracker* t = GetTrack(i);
        if (!t) continue;
        for (const auto& pair : const_cast<PointTracker*>(t)->DrivenParams())
            if (pair.first == id) return int16_t(i);
    }
    return -1;
}

void MotionTrackerAE::MarkTrackDirty(int32_t i) {
    if (PointTracker* t = GetTrack(i)) t->SetNeedsTracking(true);
}

void MotionTrackerAE::MarkActiveTracksDirty() {
    // Without an owner there is nobody to ask which tracks are active, so they all count as
    // active.
    for (int32_t i = 0; i < SlotCount(); ++i)
        if (!fOwner || fOwner->IsTrackActive(i)) MarkTrackDirty(i);
}

void MotionTrackerAE::ResetActiveTracks() {
    for (int32_t i = 0; i < SlotCount(); ++i)
        if (PointTracker* t = GetTrack(i); t && (!fOwner || fOwner->IsTrackActive(i))) t->ResetAll();
}

bool MotionTrackerAE::AnyTrackNeedsTracking() const {
    for (const auto& t : fTracks)
        if (t && t->NeedsTracking()) return true;
    return false;
}

void MotionTrackerAE::ResetAll() {
    // The dirty mark goes to every slot that has a track, but the records are cleared just for the
    // active ones, so an inactive track keeps its path.
    for (int32_t i = 0; i < SlotCount(); ++i) MarkTrackDirty(i);
    ResetActiveTracks();
}

// ---------------------------------------------------------------- saved form

int16_t MotionTrackerAE::Write(Stream& stream) const {
    stream.WriteInt16(fVersion).WriteInt32(int32_t(fFrameCount)).WriteInt32(fStoredA).WriteInt32(fStoredB).WriteFloat(fHostValue);
    // An empty span is saved as the header and a single 0, with no track list. Read takes that one
    // value and stops, so the two must change together.
    if (fFrameCount == 0) {
        stream.WriteInt32(0);
        return stream.GetError();
    }
    stream.WriteInt32(SlotCount());
    for (int32_t i = 0; i < fTrackCount; ++i) {
        const PointTracker* t = GetTrack(i);
        // An empty slot still writes -1, which Read passes over as one entry of the list.
        if (!t) {
            stream.WriteInt32(-1);
            continue;
        }
        stream.WriteInt32(i);
        t->Write(stream);
    }
    return stream.GetError();
}

bool MotionTrackerAE::Read(Stream& stream) {
    int32_t marker = 0;
    // The position is kept so that a refused header can be undone and the caller can read the same
    // bytes in another way.
    stream.GetMarker(marker);
    int16_t v = 0;
    int32_t a = 0, b = 0, c = 0;
    float h = 0.0f;
    stream.ReadInt16(v).ReadInt32(a).ReadInt32(b).ReadInt32(c).ReadFloat(h);
    // Nothing is stored in the object until the header has passed. Writing the host test as !(h <=
    // 100000) also refuses a NaN, which h > 100000 would let through.
    if (stream.GetError() != 0 || v < 0 || v > 10 || !(h <= 100000.0f) || a < 0 || a > PointTracker::kMaxStoredRecords) {
        stream.SetError(0);
        stream.SetMarker(marker);
        return false;
    }
    fVersion = v;
    fFrameCount = uint32_t(a);
    fStoredA = b;
    fStoredB = c;
    fHostValue = h;
    if (fFrameCount == 0) {
        int32_t terminator = 0;
        stream.ReadInt32(terminator);
        return stream.GetError() == 0;
    }
    int32_t m = 0;
    if (stream.ReadInt32(m).GetError() != 0 || m < 0 || m > 4) {
        if (fOwner) fOwner->ShowError("Error reading Motion filter");
        return false;
    }
    for (int32_t i = 0; i < fTrackCount; ++i) {
        int32_t k = 0;
        if (stream.ReadInt32(k).GetError() != 0) break;
        if (k == -1) continue;
        if (k < 0 || k > 3) break;
        // The span was set to a nonzero value above, so an existing track is returned here; null
        // means the index lies beyond this object's slots.
        PointTracker* t = GetOrCreateTrack(k);
        if (!t) break;
        // A new track holds 5 records whatever the span.
        t->SetRecordLimit(int32_t(std::min<uint32_t>(std::max<uint32_t>(fFrameCount + 1, 5), uint32_t(PointTracker::kMaxStoredRecords))));
        // The limit has to be set before this call, because PointTracker::Read refuses a record
        // count above it. A span of 2 gives max(3, 5) = 5 records, a span of 100 gives 101.
        if (t->Read(stream) != 0) {
            if (fOwner) fOwner->ShowError("Error reading PointTracker object");
            break;
        }
    }
    return true;
}

// ---------------------------------------------------------------- positions

float MotionTrackerAE::FrameToRecordIndex(int32_t frame) const {
    // With field steps two frames share one record: frame 6 gives 3.0 and frame 7 gives 3.5. The
    // fraction is kept for GetInterpolatedPosition; IsFrameTracked rounds it down.
    float index = float(frame);
    if (fFieldSteps) index *= 0.5f;
    return index;
}

MotionTrackData* MotionTrackerAE::GetRecord(int32_t i, int32_t index) const {
    PointTracker* t = GetTrack(i);
    return t ? t->GetRecord(index) : nullptr;
}

bool MotionTrackerAE::IsFrameTracked(int32_t i, int32_t frame, TrackPoint* keyedPoint) const {
    const MotionTrackData* r = GetRecord(i, int32_t(std::floor(FrameToRecordIndex(frame))));
    if (!r) return false;
    // The keyed point is handed out even when the record is untracked. Without a record the
    // caller's value is left alone.
    if (keyedPoint) *keyedPoint = r->keyedPoint;
    return r->IsTracked();
}

int32_t MotionTrackerAE::FirstTrackedFrame(int32_t i) const {
    for (int32_t f = 1; f < int32_t(fFrameCount); ++f)
        if (IsFrameTracked(i, f, nullptr)) return f;
    return -1;
}

bool MotionTrackerAE::HasExportablePath() const {
    // Any tracked record from the track's start on is written, so any makes
    // a path (an imported track need not begin at its start frame).
    for (int32_t i = 0; i < fTrackCount && i < SlotCount(); ++i) {
        const PointTracker* t = GetTrack(i);
        if (!t) continue;
        // The bound is the number of records and not the span, so a key stored past the span is
        // found too. The index is a record index, which GetRecord takes without the field-step
        // halving.
        for (int32_t f = std::max(fOwner ? fOwner->GetTrackStartFrame(i) : 0, 0); f < t->RecordCount(); ++f)
            if (const MotionTrackData* r = GetRecord(i, f); r && r->tracked && r->IsTracked()) return true;
    }
    return false;
}

TrackPoint MotionTrackerAE::GetInterpolatedPosition(int32_t i, int32_t frame) const {
    const float index = FrameToRecordIndex(frame);
    const int32_t k = int32_t(std::floor(index));
    // With field steps, frame 7 gives index 3.5, so k = 3 and t = 0.5; rows 0.2 and 0.4 in records
    // 3 and 4 then blend to 0.3.
    float t = index - float(k);
    // The last record of the span is not blended with the extra one behind it: with a span of 4
    // this applies to k = 3.
    if (k + 1 == int32_t(fFrameCount)) t = 0.0f;
    const MotionTrackData* r = GetRecord(i, k);
    if (!r || !r->tracked || !r->IsTracked()) return TrackPoint::Unset();
    // If the next record is missing or untracked, the position of record k is held instead of
    // blending towards an unset marker.
    const MotionTrackData* n = GetRecord(i, k + 1);
    if (n && n->IsTracked() && n->tracked && t > 0.0f)
        return {(1 - t) * r->position.row + t * n->position.row, (1 - t) * r->position.column + t * n->position.column};
    return r->position;
}

TrackPoint MotionTrackerAE::GetLastPositionUpTo(int32_t i, int32_t frame) const {
    // Steps back a frame at a time until a position is found or frame 0 has been tried; the unset
    // marker comes back if there is none.
    TrackPoint p = GetInterpolatedPosition(i, frame);
    while (p.IsUnset() && frame >= 1) p = GetInterpolatedPosition(i, --frame);
    return p;
}

int32_t MotionTrackerAE::FirstUntrackedFrame(int32_t i) const {
    if (!fOwner) return 99999999;
    // IsFrameTracked halves its frame when field steps are on, so the frame is doubled first: f =
    // 5 becomes 10 and lands on record 5 again.
    const int32_t step = fOwner->IsFieldStep() ? 2 : 1;
    const int32_t look = fOwner->GetLookAheadFrames();
    for (int32_t f = fOwner->GetTrackStartFrame(i); f < fOwner->GetLayerFrameCount() && f <= fOwner->GetTrackEndFrame(i); ++f) {
        TrackPoint keyed;
        if (!IsFrameTracked(i, f * step, &keyed)) return f;
        // With look-ahead, a tracked record also counts as untracked once the owner's keyed point
        // has moved away from the one stored with it. The tolerance is in normalised units: 0.0001
        // of a height of 1080 is about 0.1 pixel.
        if (look != 0) {
            const TrackPoint centre = fOwner->GetKeyedPointAtFrame(i, f);
            if (std::fabs(keyed.row - centre.row) > 0.0001f || std::fabs(keyed.column - centre.column) > 0.0001f) return f;
        }
    }
    return 99999999;
}

int32_t MotionTrackerAE::FirstUntrackedFrameOfActiveTracks() const {
    // A track with nothing left answers 99999999, which this smaller start value cuts to 9999999.
    // Callers therefore meet a single value for nothing to track, whether or not a track is
    // active.
    int32_t best = 9999999;
    bool any = false;
    for (int32_t i = 0; i < SlotCount(); ++i) {
        if (fOwner && !fOwner->IsTrackActive(i)) continue;
        any = true;
        best = std::min(best, FirstUntrackedFrame(i));
    }
    return any ? best : 9999999;
}

// ---------------------------------------------------------------- tracking

int32_t MotionTrackerAE::Track(int32_t width, int32_t height, int32_t frame) {
    if (!fOwner) return kTrackStopped;
    // Marking slot 0 makes the AnyTrackNeedsTracking test below pass whenever that slot holds a
    // track.
    MarkTrackDirty(0);
    // The worlds are kept from call to call and replaced only when missing or of another size,
    // which drops the pixels they held.
    for (auto* world : {&fReference, &fPrevious, &fCurrent})
        if (!*world || (*world)->GetWidth() != width || (*world)->GetHeight() != height)
            *world = std::make_unique<XGWorld>(width, height);
    // Records must exist before the pass writes to them. For frame 9 the span becomes at least 10,
    // which gives records 0 to 10.
    GrowTracks(std::max(int32_t(fFrameCount), frame + 1));
    int32_t first = FirstUntrackedFrameOfActiveTracks();
    const int32_t look = fOwner->GetLookAheadFrames();
    // With first = 20 and look = 10, frame 30 is still tracked and frame 31 stops, leaving 30
    // minus the clip start as the stop frame. The sum is taken in 64 bits because first may be the
    // large "none" value.
    if (int64_t(look) + first < frame) {
        fLookAheadStop = first + look - fOwner->GetClipStart();
        fOwner->SetLookAheadStatus();
        return kTrackStopped;
    }
    // The requested frame comes before the first untracked one, or nothing is left to track.
    // Without look-ahead just that frame is tracked again, so total becomes 1.
    if (frame < first) {
        if (look != 0) return kTrackBeforeFirstUntracked;
        first = frame;
    }
    if (!AnyTrackNeedsTracking()) return kTrackDone;
    TrackingPass pass(fCurrent.get(), fReference.get(), fPrevious.get(), fOwner, this);
    const int32_t total = frame - first + 1;
    // Reporting 0 first lets a cancel take effect before a frame has been tracked.
    if (fOwner->ReportTrackingProgress(0, total)) return kTrackCancelled;
    for (int32_t f = first; f <= frame; ++f) {
        const int32_t r = pass.TrackFrame(f);
        // A result of 1 means go on; another value ends the run and is passed to the caller
        // unchanged.
        if (r != 1) return r;
        if (fOwner->ReportTrackingProgress(f - first + 1, total)) return kTrackCancelled;
    }
    return kTrackDone;
}

// ---------------------------------------------------------------- keyframe text

bool MotionTrackerAE::ExportKeyframeText(const std::string& path) {
    if (!fOwner) return false;
    // A single key at frame 0 is a path too (a span of no frames).
    if (!HasExportablePath()) {
        fOwner->ShowError("There is currently no tracked motion path to export.");
        return false;
    }
    // The text is made in memory, then written through a new file of a
    // unique name beside the target (never one that exists or a link),
    // renamed over it once complete.
    char* text = nullptr;
    size_t length = 0;
    std::FILE* file = ::open_memstream(&text, &length);
    if (!file) {
        fOwner->ShowError("Unable to create or open the tracker data file for writing.");
        return false;
    }
    const int32_t width = fOwner->GetLayerWidth(), height = fOwner->GetLayerHeight();
    // The heading is eight lines long, blank ones included, and ImportKeyframeText skips it by
    // count. A line added or removed here needs the same change there.
    std::fprintf(file, "%s %s Keyframe Data\n", fOwner->GetHostTitle().c_str(), fOwner->GetHostVersionText().c_str());
    std::fprintf(file, "\n");
    std::fprintf(file, "\tUnits Per Second\t%f\n", fOwner->GetFrameRate());
    std::fprintf(file, "\tSource Width\t%i\n", width);
    std::fprintf(file, "\tSource Height\t%i\n", height);
    std::fprintf(file, "\tSource Pixel Aspect Ratio\t%f\n", fOwner->GetPixelAspect());
    std::fprintf(file, "\tComp Pixel Aspect Ratio\t%f\n", fOwner->GetPixelAspect());
    std::fprintf(file, "\n");
    const int32_t n = fOwner->GetCenterHostParamIndex() + 1;
    for (int32_t i = 0; i < fTrackCount && i < SlotCount(); ++i) {
        const PointTracker* t = GetTrack(i);
        if (!t) continue;
        std::fprintf(file, "Effects\t%s #1\tTracker Center KF #%i\n", fOwner->GetEffectDisplayName().c_str(), n);
        std::fprintf(file, "\tFrame\tX pixels\tY pixels\n");
        // Frames are written relative to the track's start frame, and the import adds the start
        // back.
        t->WriteText(file, width, height, fOwner->GetTrackStartFrame(i));
        std::fprintf(file, "\n");
    }
    std::fprintf(file, "\n");
    std::fprintf(file, "End of Keyframe Data\n");
    const bool failed = std::ferror(file) != 0;
    // The memory stream settles text and length when it is closed, so neither is used before this.
    // The buffer then belongs to the caller and must be released with free.
    const bool closed = std::fclose(file) == 0;
    std::unique_ptr<char, decltype(&std::free)> held(text, &std::free);
    bool written = false;
    // The length is passed on as an int32_t, so a text too long for that type is refused instead
    // of cut.
    if (!failed && closed && text && length <= size_t(INT32_MAX)) {
        try {
            XML::FileOutputStream out(path);
            out.Write(text, int32_t(length));
            out.Close();
            // Set after Close has returned, so an exception while writing or closing leaves it
            // false and the error is shown.
            written = true;
        } catch (const XML::FileException&) {
        }
    }
    if (!written) fOwner->ShowError("Unable to create or open the tracker data file for writing.");
    return written;
}

bool MotionTrackerAE::ImportKeyframeText(const std::string& path) {
    if (!fOwner) return false;
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (!file) {
        fOwner->ShowError("Unable to create or open the tracker data file for writing.");
        return false;
    }
    FileCloser closer{file};
    char line[1024];
    int32_t lineNumber = 0;
    // One line, up to 1023 characters (the rest of a longer one is passed
    // over); a NUL byte ends what is read of it.
    const auto readLine = [&]() -> bool {
        size_t n = 0;
        int c = std::fgetc(file);
        if (c == EOF) return false;
        // Storing stops at 1022 characters, which leaves index 1022 for the newline and 1023 for
        // the NUL.
        for (; c != EOF && c != '\n'; c = std::fgetc(file))
            if (n + 2 < sizeof line) line[n++] = char(c);
        if (c == '\n') line[n++] = '\n';
        line[n] = '\0';
        ++lineNumber;
        return true;
    };
    const auto refuse = [&](const std::string& what) {
        fOwner->ShowError("Line " + std::to_string(lineNumber) + " of the tracker data file \"" + path + "\" " + what);
        return false;
    };
    // Both sizes divide the pixel positions further down, so they are kept at 1 or more.
    const int32_t width = std::max(1, fOwner->GetLayerWidth()), height = std::max(1, fOwner->GetLayerHeight());
    // Keys after the clip's last step are never shown: a file that claims
    // them has them dropped, so a wild frame number cannot make every track
    // hold a million records.
    const int64_t clipFrames = fOwner->GetLayerFrameCount();
    // For a clip that starts at 10 and has 100 frames, the last step is 110, or 220 with field
    // steps. With no clip length the record maximum is the bound.
    const int64_t lastStep = clipFrames > 0 ? (int64_t(fOwner->GetClipStart()) + clipFrames) * (fOwner->IsFieldStep() ? 2 : 1)
                                            : int64_t(PointTracker::kMaxStoredRecords);
    struct Key {
        int32_t frame;
        float x, y;
    };
    // The whole file is read first: a file with a bad line changes no track.
    std::vector<std::vector<Key>> keys;
    for (int k = 0; k < 8; ++k)
        if (!readLine()) return false;
    bool ended = false;
    for (int32_t j = 0; j < fTrackCount && j < SlotCount() && !ended; ++j) {
        // The entry is added before the slot is tested, so that index j in keys stays the same as
        // the track's slot.
        std::vector<Key>& track = keys.emplace_back();
        if (!GetTrack(j)) continue;
        // The track's two heading lines, after the blank lines between tracks.
        bool heading = false;
        while (!heading) {
            if (!readLine()) {
                ended = true;
                break;
            }
            // True once the line holds something other than white space. The second heading line
            // is then read without looking at it.
            heading = std::strspn(line, " \t\r\n") != std::strlen(line);
        }
        if (ended || !readLine()) break;
        for (;;) {
            // Place and line number are taken before the read, so a line that is not a key can be
            // handed back and later messages still name the right line.
            const long at = std::ftell(file);
            const int32_t atLine = lineNumber;
            if (!readLine()) {
                ended = true;
                break;
            }
            const char* p = line + std::strspn(line, " \t");
            if (!(*p == '-' || *p == '+' || std::isdigit(static_cast<unsigned char>(*p)))) {
                // Not a key line: the track's keys end here; the line is the
                // next track's (or the file's end).
                std::fseek(file, at, SEEK_SET);
                lineNumber = atLine;
                break;
            }
            int f = 0;
            float x = 0.0f, y = 0.0f;
            char extra = 0;
            // The trailing %c catches extra text: "12 100.5 50.25" gives 3 fields, the same line
            // with an x after it gives 4, and "12 100.5" gives 2. Only 3 is accepted.
            const int fields = std::sscanf(p, "%d %f %f %c", &f, &x, &y, &extra);
            if (fields != 3) return refuse("is not a frame and two positions: \"" + std::string(p, std::strcspn(p, "\r\n")) + "\".");
            // sscanf reads "nan" and "inf" as valid floats, so they have to be refused here.
            if (!std::isfinite(x) || !std::isfinite(y)) return refuse("has a position that is not a number.");
            if (f < 0 || f > PointTracker::kMaxStoredRecords) return refuse("has the frame " + std::to_string(f) + ", outside 0 to " + std::to_string(PointTracker::kMaxStoredRecords) + ".");
            // With a start frame of 10, a listed frame 5 becomes 15. The sum is 64 bits wide so
            // that it cannot overflow before the range test.
            const int64_t frame = int64_t(f) + fOwner->GetTrackStartFrame(j);
            if (frame < 0 || frame > lastStep || frame > PointTracker::kMaxStoredRecords) continue;
            track.push_back({int32_t(frame), x, y});
        }
    }
    // Keys in frame order; where a frame is listed twice, its last line wins.
    bool result = false;
    for (int32_t j = 0; j < int32_t(keys.size()); ++j) {
        std::vector<Key>& track = keys[size_t(j)];
        PointTracker* t = GetTrack(j);
        if (!t) continue;
        // The sort must be stable: frames 5, 3, 5 become 3, 5, 5 with the two fives in file order,
        // and the loop below skips the first of them.
        std::stable_sort(track.begin(), track.end(), [](const Key& a, const Key& b) { return a.frame < b.frame; });
        t->ResetForImport();
        for (size_t k = 0; k < track.size(); ++k) {
            if (k + 1 < track.size() && track[k + 1].frame == track[k].frame) continue;
            const Key& key = track[k];
            // The tracker's span covers every key (a track may hold records
            // past the span already).
            if (int64_t(fFrameCount) < key.frame || t->RecordCount() <= key.frame) GrowTracks(key.frame);
            // Pixels become fractions of the layer: x = 960 on a width of 1920 is stored as 0.5.
            // One stored key is enough for the import to succeed.
            if (t->SetKeyPosition(key.frame, key.x / float(width), key.y / float(height), fOwner->FrameToTime(key.frame)))
                result = true;
        }
    }
    return result;
}

// ---------------------------------------------------------------- dialogs

std::string MotionTrackerAE::TrackerDataFolder() { return EffectPresetFolder("Motion Tracker"); }

namespace {

// Runs the open or save dialog of tracker data files, starting in the
// tracker-data folder with name proposed; path is the chosen file when the
// user confirmed.  The folder is made only when a file is to be saved in it.
bool ChooseTrackerDataFile(bool save, const char* filter, const char* name, std::string& path) {
    const std::string folder = MotionTrackerAE::TrackerDataFolder();
    FileDialogRequest dialog;
    dialog.save = save;
    dialog.kind = 3;
    dialog.filter = filter;
    path = folder + name;
    if (!dialog.Run(path)) return false;
    // Compares the start of the chosen path with the folder, so that saving somewhere else does
    // not create it. This happens before the caller writes the file.
    if (save && !folder.empty() && path.compare(0, folder.size(), folder) == 0) MakePresetFolder(folder);
    return true;
}

}  // namespace

bool MotionTrackerAE::ExportWithDialog() {
    if (!fOwner) return false;
    // ExportKeyframeText makes the same test, but asking here spares the user a save dialog when
    // there is nothing to save.
    if (!HasExportablePath()) {
        fOwner->ShowError("There is currently no tracked motion path to export.");
        return false;
    }
    std::string path;
    if (!ChooseTrackerDataFile(true, "Qorvane Tracker Data (*.txt)|*.txt||", "Current.txt", path)) return false;
    return ExportKeyframeText(path);
}

bool MotionTrackerAE::ImportWithDialog() {
    if (!fOwner) return false;
    std::string path;
    if (!ChooseTrackerDataFile(false, "Qorvane Tracker Data (*.txt)|*.txt|All Files (*.*)|*.*||", "", path))
        return false;
    std::error_code ec;
    // Testing for a regular file first keeps a directory out, since fopen may open one for
    // reading. The error_code form reports a bad path without throwing.
    std::FILE* probe = std::filesystem::is_regular_file(path, ec) ? std::fopen(path.c_str(), "r") : nullptr;
    if (!probe) {
        fOwner->ShowError("Unable to open the tracker data file \"" + path + "\".");
        return false;
    }
    std::fclose(probe);
    // A file that opens but holds no position of any track is not a
    // tracker data file of this effect: the user is told so.
    if (!ImportKeyframeText(path)) {
        fOwner->ShowError("No tracked positions were found in the tracker data file \"" + path + "\".");
        return false;
    }
    return true;
}

KIV_END_DEPTH
