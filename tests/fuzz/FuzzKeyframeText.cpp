// Fuzz target: a keyframe text file of the motion tracker (the "Load..." item
// of the tracker data popup reads any file the user picks).  The file is
// imported into a tracker of one to four tracks, the positions of every
// frame are read back, and the tracker is exported again: the export must
// succeed and import as the same keyed frames.
//
// The first byte sets the tracker: bits 0-1 the track count - 1, bits 2-4
// the track start frame, bit 5 whether the clip length is known; the rest is
// the file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tracking/MotionTrackerAE.h"
#include "tracking/TrackingTestSupport.h"

namespace {

// Files of this process: the text under test and the export.
const std::string& FilePath(bool exported) {
    static const std::string base = "/tmp/kiv_fuzz_keyframe_" + std::to_string(::getpid());
    static const std::string in = base + ".txt", out = base + "_export.txt";
    return exported ? out : in;
}

bool WriteFile(const std::string& path, const uint8_t* data, size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 16)) return 0;
    const std::string& path = FilePath(false);
    if (!WriteFile(path, data + 1, size - 1)) return 0;
    const int32_t tracks = (data[0] & 3) + 1;
    const int32_t frames = (data[0] & 0x20) ? 40 : 0;
    tracktest::SequenceOwner owner(720, 480, frames, {});
    owner.tracks = tracks;
    owner.start = (data[0] >> 2) & 7;
    MotionTrackerAE tracker(&owner, tracks, frames);
    if (tracker.ImportKeyframeText(path)) {
        float sum = 0.0f;
        const int32_t span = int32_t(tracker.GetFrameCount()) + 2;
        for (int32_t i = 0; i < tracks; ++i) {
            for (int32_t f = -1; f < span && f < 4096; ++f) {
                const TrackPoint p = tracker.GetInterpolatedPosition(i, f);
                sum += p.row + p.column;
            }
        }
        (void)sum;
        // What was imported exports, and reads back as the same keyed frames.
        if (!tracker.HasExportablePath() || !tracker.ExportKeyframeText(FilePath(true))) std::abort();
        MotionTrackerAE back(&owner, tracks, frames);
        if (!back.ImportKeyframeText(FilePath(true))) std::abort();
        for (int32_t i = 0; i < tracks; ++i) {
            const int32_t records = tracker.GetTrack(i) ? tracker.GetTrack(i)->RecordCount() : 0;
            for (int32_t f = 0; f < records; ++f)
                if (tracker.IsFrameTracked(i, f, nullptr) != back.IsFrameTracked(i, f, nullptr)) std::abort();
        }
    }
    std::remove(path.c_str());
    std::remove(FilePath(true).c_str());
    return 0;
}
