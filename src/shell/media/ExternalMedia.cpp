/*
 * Gets the reactor's audio from a file on disk: the file is found, decoded once into a slot of
 * gAudioCache and then served as spans of one channel. LoadExternalAudio must succeed first, since
 * it chooses the slot, kept in gCurrentSlot, that GetSamples reads. LocateExternalFile tries the
 * stored path, then searches the watch folder, whose path is cached under gWatchLock.
 * MediaErrorLines turns the load's result codes into text, and a pair of stream functions saves
 * and restores the file record.
 */
#include "shell/media/ExternalMedia.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>

#include "vector/TextDrawing.h"
#include "XPlatform/Classes/XGWorld.h"
#include "shell/media/MediaCache.h"
#include "params/AiffReader.h"
#include "params/FileSpecStream.h"
#include "params/Stream.h"
#include "params/XmlPreference.h"
#include "shell/Globals.h"

KIV_BEGIN_DEPTH

// ---------------------------------------------------------------- watch folder

namespace {

// Not re-entrant, and held while the preference is read or written, so the two preference helpers
// must not call GetWatchFolder.
std::mutex gWatchLock;
std::string gWatchFolder;
// Kept apart from the path because an empty path is a valid loaded value that needs no second
// read.
bool gWatchLoaded = false;

// Reads the preference: true with the path (empty when the file or entry is
// missing), false when the file exists but gave no entry (it may not parse:
// the next read tries again).
bool ReadWatchPreference(std::string& path) {
    path.clear();
    bool found = false;
    ReadXMLPreference("watchfolder", path, found);
    if (found) return true;
    std::string file;
    return !GetPreferencesFilePath(file);
}

void WriteWatchPreference(const std::string& path) {
    try {
        WriteXMLPreference("watchfolder", path);
    } catch (...) {
        // The folder stays chosen for this run; the preference is not kept.
    }
}

bool IsFolder(const std::string& path) {
    // stat follows symbolic links, so a link to a folder counts as a folder.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Depth-first search for name below folder, down to level 5.
bool SearchFolder(const std::string& folder, const std::string& name, int level, std::string& found) {
    const std::string candidate = folder + "/" + name;
    // Giving up here also skips the subfolders, which loses nothing: their candidates would be
    // longer still.
    if (candidate.size() >= 255) return false;
    if (IsFile(candidate)) {
        found = candidate;
        return true;
    }
    // The watch folder itself is level 1, so a file up to four folders below it is found. The
    // limit also ends loops made by symbolic links.
    if (level >= 5) return false;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return false;
    // Gathered before descending, so that the directory is closed again and the recursion holds no
    // chain of open handles.
    std::vector<std::string> subfolders;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string n = entry->d_name;
        if (n == "." || n == "..") continue;
        const std::string sub = folder + "/" + n;
        if (sub.size() < 255 && IsFolder(sub)) subfolders.push_back(sub);
    }
    ::closedir(dir);
    // The first match wins, in the unsorted order of readdir; with duplicates in sibling folders
    // the file system decides which is taken.
    for (const std::string& sub : subfolders)
        if (SearchFolder(sub, name, level + 1, found)) return true;
    return false;
}

}  // namespace

std::string GetWatchFolder() {
    std::lock_guard<std::mutex> lock(gWatchLock);
    if (!gWatchLoaded) {
        std::string path;
        if (ReadWatchPreference(path)) {
            gWatchFolder = path;
            gWatchLoaded = true;
        } else {
            return {};
        }
    }
    return gWatchFolder;
}

void SetWatchFolder(const std::string& path) {
    std::lock_guard<std::mutex> lock(gWatchLock);
    gWatchFolder = path;
    gWatchLoaded = true;
    // Written last, and still under the lock, so that the stored preference follows the same order
    // of changes as the cached path.
    WriteWatchPreference(path);
}

void ForgetWatchFolder() {
    std::lock_guard<std::mutex> lock(gWatchLock);
    gWatchFolder.clear();
    gWatchLoaded = false;
}

int32_t LocateExternalFile(FileSpec& file, bool searchWatchFolder) {
    if (!file.IsSet()) return kMediaNoFile;
    const std::string path = file.GetPath();
    // A relative path would depend on the current directory of the host process.
    const auto exists = [](const std::string& p) { return !p.empty() && p[0] == '/' && IsFile(p); };
    if (exists(path)) return 0;
    if (searchWatchFolder) {
        // Both separators count, so a path stored on Windows still yields its name:
        // "C:\audio\a.aif" gives "a.aif".
        const size_t slash = path.find_last_of("/\\");
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        // Trailing slashes are dropped before paths are joined: "/music//" becomes "/music", while
        // a lone "/" stays.
        std::string folder = GetWatchFolder();
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        std::string found;
        if (!name.empty() && !folder.empty() && IsFolder(folder) && SearchFolder(folder, name, 1, found) &&
            file.SetPath(found))
            return 0;
    }
    return kMediaNotFound;
}

// ---------------------------------------------------------------- audio cache

namespace {

// One decoded file. The file record and its stamp at load time form the key: a different stamp
// later means no hit, and the file is decoded again.
class ExternalAudioSlot final : public MediaCacheEntry {
public:
    FileSpec file;
    int32_t stamp = -1;
    std::vector<float> mono;
    std::vector<float> stereo;
    // Holds the span last asked for; GetSamples returns a pointer into it, so the next call on
    // this slot overwrites that data.
    std::vector<float> output;
    float rate = 0;
};

// An index rather than a pointer, because the clean-up thread may free the entry between calls;
// SlotAt then answers null, as it does for -1.
int gCurrentSlot = -1;

// The unchecked cast relies on gAudioCache holding nothing but ExternalAudioSlot entries.
ExternalAudioSlot* SlotAt(int slot) { return static_cast<ExternalAudioSlot*>(gAudioCache.Entry(slot)); }

}  // namespace

int32_t ExternalAudioCache::LoadExternalAudio(FileSpec& file, bool twoChannels, bool searchWatchFolder, float& rate) {
    (void)twoChannels;
    int found = -1;
    for (int i = 0; i < gAudioCache.Capacity(); ++i) {
        const ExternalAudioSlot* slot = SlotAt(i);
        if (slot && slot->file == file && slot->stamp == file.GetAccessStamp()) found = i;
    }
    // A hit skips both the search for the file and the decoding, and restarts the entry's age.
    if (found >= 0) {
        gCurrentSlot = found;
        gAudioCache.Touch(found);
        rate = SlotAt(found)->rate;
        return 0;
    }
    // This may put a path from the watch folder into file, so the new slot is keyed by the record
    // as it stands afterwards.
    const int32_t code = LocateExternalFile(file, searchWatchFolder);
    if (code != 0) return code;
    if (!IsAIFFFile(file)) return kMediaNotAudio;
    AIFFSound sound;
    // A read that ran short keeps what the file holds; other failures, and a
    // rate that cannot be used, refuse the file.
    const int32_t read = sound.Load(file, 1);
    if ((read != 0 && read != kAiffSamplesShort) || !(sound.SampleRate() > 0) || !std::isfinite(sound.SampleRate()) ||
        sound.FrameCount() <= 0)
        return kMediaCorrupt;
    auto slot = std::make_unique<ExternalAudioSlot>();
    slot->file = file;
    slot->stamp = file.GetAccessStamp();
    slot->mono = sound.Mono();
    slot->stereo = sound.Stereo();
    slot->rate = float(sound.SampleRate());
    // Read before the move below, which leaves slot null.
    rate = slot->rate;
    gCurrentSlot = gAudioCache.Store(std::move(slot));
    return 0;
}

const float* ExternalAudioCache::GetSamples(int32_t channel, float start, float duration, int32_t& count) {
    count = 0;
    ExternalAudioSlot* slot = SlotAt(gCurrentSlot);
    if (!slot) return nullptr;
    const bool mixed = channel <= 0;
    // Positions and lengths below count floats, and interleaved stereo has two per frame: at 44100
    // Hz a start of 0.5 s is index 22050 in mono and 44100 in stereo.
    const int64_t k = mixed ? 1 : 2;
    const int64_t available = int64_t(mixed ? slot->mono.size() : slot->stereo.size());
    const double f = double(k) * slot->rate;
    int64_t n = int64_t(f * std::max(double(duration), 0.0));
    int64_t g = int64_t(f * std::max(double(start), 0.0));
    // Left samples sit at even indices and right ones at odd, so a start of the wrong parity moves
    // on by one: 44100 becomes 44101 for the right channel.
    if (channel == 1 && (g & 1)) ++g;
    if (channel == 2 && !(g & 1)) ++g;
    if (g >= available) return nullptr;
    // A span running past the end is shortened, not padded, so callers must go by count rather
    // than by the duration they asked for.
    if (g + n > available) n = available - g;
    n = std::min<int64_t>(n, INT32_MAX / 2);
    slot->output.assign(size_t(std::max<int64_t>(n, 0)), 0.0f);
    const int64_t h = int64_t(f * (start < 0 ? -double(start) : 0.0));
    const int64_t e = g + n - h;
    if (mixed) {
        // With a start of -0.5 s, a duration of 2 s and 44100 Hz, h is 22050 and n 88200: the
        // file's first sample lands at 22050 and the zeros before it are the silence.
        for (int64_t j = g; j < e; ++j) slot->output[size_t(h + (j - g))] = slot->mono[size_t(j)];
        count = int32_t(n);
    } else {
        // Steps over the other channel; the parity of g decides which one is picked.
        for (int64_t i = 0; g + 2 * i < e; ++i) slot->output[size_t(h + i)] = slot->stereo[size_t(g + 2 * i)];
        count = int32_t(n / 2);
    }
    gAudioCache.Touch(gCurrentSlot);
    return slot->output.data();
}

void ExternalAudioCache::Clear() {
    // Under the cache's lock: its cleanup thread frees expired entries.
    KIV7_AVX::StLock locked(gAudioCacheLock, KIV7_AVX::kWaitForever);
    gAudioCache.FreeAll();
    // The index must go with the entries, so that GetSamples answers null until the next load.
    gCurrentSlot = -1;
}

// ---------------------------------------------------------------- reactor block

void WriteMediaFileSpec(Stream& stream, const FileSpec* file) {
    // The order of these writes must stay matched with ReadMediaFileSpec.
    stream.WriteInt32(1);
    stream.WriteUInt32(kReactorBlockMarker);
    if (file && file->IsSet()) {
        stream.WriteInt32(123);
        WriteFileSpec(stream, *file);
    } else {
        stream.WriteInt32(0);
    }
    stream.WriteUInt32(kReactorBlockMarker);
}

bool ReadMediaFileSpec(Stream& stream, FileSpec& file) {
    file.Clear();
    int32_t version = 0;
    stream.ReadInt32(version);
    if (stream.GetError() != 0) return false;
    // Tested before anything else is read, since the layout after it is known for version 1 alone.
    if (version != 1) {
        stream.SetError(-36);
        return false;
    }
    uint32_t marker = 0;
    int32_t present = 0;
    stream.ReadUInt32(marker).ReadInt32(present);
    if (stream.GetError() != 0) return false;
    if (present == 123) {
        // A temporary takes the record, so a failed read leaves file empty.
        FileSpec read;
        if (ReadFileSpec(stream, read) != 0) return false;
        file = read;
    }
    stream.ReadUInt32(marker);
    return stream.GetError() == 0;
}

// ---------------------------------------------------------------- labels and messages

std::string MediaButtonLabel(int32_t id, const FileSpec* file) {
    std::string label;
    if (id == 3234) {
        if (file && file->IsSet()) {
            const std::string path = file->GetPath();
            const size_t slash = path.find_last_of('/');
            label = slash == std::string::npos ? path : path.substr(slash + 1);
        } else {
            label = "Select File...";
        }
    } else if (id == 3235) {
        label = GetWatchFolder();
        if (label.empty()) label = "Select Folder...";
    }
    // The limit counts bytes and applies to both buttons; an unknown id gives an empty label.
    if (label.size() > 254) label.resize(254);
    return label;
}

namespace {

// A "\n" after every 65 characters.
std::string BreakEvery65(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        // Counts characters of text, not of out, so added breaks do not shift later ones: 140
        // characters break after 65 and 130.
        if ((i + 1) % 65 == 0) out += '\n';
    }
    return out;
}

}  // namespace

std::vector<MediaMessageLine> MediaErrorLines(int32_t code, const FileSpec& file) {
    std::vector<MediaMessageLine> lines;
    // The prefix counts towards the 65, leaving 57 characters of the path on the first line.
    const std::string fileLine = BreakEvery65("File--> " + file.GetPath());
    switch (code) {
        case kMediaNoFile:
            lines.push_back({"No external media file has been selected.\n      Please use the External File button\n"
                             "          to choose an external source.",
                             22, 0});
            break;
        case kMediaNotFound:
            lines.push_back({"        External file not found at the previous location.\nPlease use the External File "
                             "button to browse for the file\n    or set the Watch Folder to an alternate search path.",
                             24, 3});
            lines.push_back({BreakEvery65("Watch Folder--> " + GetWatchFolder()), 33, 0});
            lines.push_back({fileLine, 33, 4});
            break;
        case kMediaNotAudio:
            lines.push_back({"   The external media source is not\n    a supported audio format file.\n  Please use the "
                             "External File button\nto choose a different external source.",
                             22, 3});
            lines.push_back({fileLine, 33, 4});
            break;
        case kMediaCorrupt:
            lines.push_back({"The external media file is corrupt or otherwise invalid.\n                Please use the "
                             "External File button\n              to choose a different external source.",
                             23, 3});
            lines.push_back({fileLine, 33, 4});
            break;
        // Other codes, 0 among them, give no lines, and ShowMediaError then leaves plain black.
        default: break;
    }
    return lines;
}

void ShowMediaError(int32_t code, const FileSpec& file, XGWorld& world) {
    world.Fill(0xFF000000u);
    for (const MediaMessageLine& line : MediaErrorLines(code, file))
        DrawLabel(world, line.text.c_str(), line.divisor, 255, line.anchor);
}

KIV_END_DEPTH
