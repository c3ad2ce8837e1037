// External media of the audio reactor: the audio file an instance uses, the
// watch folder in which a moved file is searched, the cache of decoded
// files, the reactor's block of the flattened sequence data and the messages
// drawn when the file cannot be used.
//
// The watch folder is one process-wide path, read by renders and button
// labels and written by the folder hook from different host threads; every
// access takes its own lock.  The audio cache is used under the reactor
// mutex (ReactorMutex()).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "XPlatform/Classes/PixelDepth.h"
#include "params/FileSpec.h"

KIV_BEGIN_DEPTH

class Stream;
class XGWorld;

// Load results (0 = ready).
inline constexpr int32_t kMediaNoFile = 1;
inline constexpr int32_t kMediaNotFound = 2;
inline constexpr int32_t kMediaNotAudio = 4;
inline constexpr int32_t kMediaCorrupt = 6;

// ---- watch folder (preference "watchfolder")
std::string GetWatchFolder();
void SetWatchFolder(const std::string& path);
// Forgets the cached path (tests; the next read goes to the preference).
void ForgetWatchFolder();

// 0 when the file record names an existing file (after the watch-folder
// search, which then stores the found path into it), 1 when no file is set,
// 2 when it is not found.  Only absolute paths count as existing.
int32_t LocateExternalFile(FileSpec& file, bool searchWatchFolder);

// ---- decoded audio, kept in the audio cache's slots
class ExternalAudioCache {
public:
    // 0 and the file's rate when the file is ready in a slot that becomes the
    // current one; otherwise 1, 2, 4 or 6.  A rate of 0 or less is refused
    // with 6.
    static int32_t LoadExternalAudio(FileSpec& file, bool twoChannels, bool searchWatchFolder, float& rate);
    // The samples of the current slot for channel 0 mixed, 1 left, 2 right,
    // from start for duration seconds (a negative start gives leading
    // silence); null with count 0 when the start lies past the data.  The
    // array stays valid until the next call or the slot's release.
    static const float* GetSamples(int32_t channel, float start, float duration, int32_t& count);
    // Frees every slot (tests, and set-down of the last instance); the
    // caller holds the reactor mutex, like every user of the cache.
    static void Clear();
};

// ---- the reactor block of the sequence data
inline constexpr uint32_t kReactorBlockMarker = 0xB123B987u;
// Writes version 1, the marker, 123 and the file record when one is set
// (else 0), the marker.
void WriteMediaFileSpec(Stream& stream, const FileSpec* file);
// Reads the block into the file record (emptied first); a version other than 1 sets
// the stream's error to -36 and answers false.
bool ReadMediaFileSpec(Stream& stream, FileSpec& file);

// ---- labels and messages
// The label of the "External File" (3234) or "Watch Folder" (3235) button.
std::string MediaButtonLabel(int32_t id, const FileSpec* file);
// The message lines of a load result: (text, size divisor, anchor).
struct MediaMessageLine {
    std::string text;
    float divisor;
    int32_t anchor;
};
std::vector<MediaMessageLine> MediaErrorLines(int32_t code, const FileSpec& file);
// Fills world with opaque black and draws the message of code over it.
void ShowMediaError(int32_t code, const FileSpec& file, XGWorld& world);

KIV_END_DEPTH
