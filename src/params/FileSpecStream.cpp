/*
 * Turns a FileSpec into one stream record and back. Writing has a single form; reading first
 * settles a version and a kind, then sends the record to the reader for that layout. The readers
 * fill a local counted string, and the spec is set from it only after the checks pass, so a
 * refused record leaves the spec unset. Failures are kept as the stream's error, while the bool
 * results only tell the caller to stop.
 */
#include "params/FileSpecStream.h"

#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>

#include "params/FileSpec.h"
#include "params/Stream.h"

KIV_BEGIN_DEPTH

namespace {

constexpr int32_t kMaxStoredPath = 255;
constexpr int32_t kLegacyNameBytes = 64;

// Marks bad content and answers false.
bool Refuse(Stream& stream) {
    stream.SetError(kStreamIOErr);
    return false;
}

// A count of zero or less succeeds without touching the stream, so an empty path needs no special
// case. The error is stored in the stream because ReadFileSpec answers with GetError.
bool Read(Stream& stream, void* buffer, int32_t count) {
    if (count <= 0) return true;
    const int16_t error = stream.ReadBytes(buffer, count);
    stream.SetError(error);
    return error == 0;
}

bool Skip(Stream& stream, int32_t count) {
    if (count <= 0) return true;
    const int16_t error = stream.Skip(count);
    stream.SetError(error);
    return error == 0;
}

// A handle record whose payload is a counted path: path[0] = 0 for an empty
// record.  Only the first 256 bytes of a larger payload are kept.
bool ReadHandleRecord(Stream& stream, Str255 path) {
    path[0] = 0;
    int32_t size = 0;
    if (stream.ReadInt32(size).GetError() != 0) return false;
    if (size < 1) return true;
    // A size of 300 keeps 256 bytes and skips 44, which leaves the stream just past the record;
    // the stored size never decides how much is written into path.
    const int32_t kept = size < int32_t(sizeof(Str255)) ? size : int32_t(sizeof(Str255));
    if (!Read(stream, path, kept) || !Skip(stream, size - kept)) {
        path[0] = 0;
        return false;
    }
    // The length byte must fit the bytes really read: with kept at 10 it may be at most 9, since
    // the rest of path was never filled.
    if (path[0] > kept - 1) {
        path[0] = 0;
        return Refuse(stream);
    }
    return true;
}

bool SkipHandleRecord(Stream& stream) {
    int32_t size = 0;
    if (stream.ReadInt32(size).GetError() != 0) return false;
    return Skip(stream, size);
}

bool ReadLegacyRecord(Stream& stream, Str255 path) {
    path[0] = 0;
    int16_t word = 0;
    int32_t value = 0;
    if (stream.ReadInt16(word).GetError() != 0 || stream.ReadInt32(value).GetError() != 0) return false;
    unsigned char name[kLegacyNameBytes];
    if (!Read(stream, name, kLegacyNameBytes)) return false;
    if (name[0] > kLegacyNameBytes - 1) return Refuse(stream);
    std::memcpy(path, name, size_t(name[0]) + 1);
    return true;
}

// A path that no longer exists, moved to the current folder when a file of
// the same name is there.
void RelocateToCurrentFolder(FileSpec& spec) {
    if (!spec.IsSet() || spec.Exists()) return;
    const std::string path = spec.GetPath();
    // Without a '/', rfind gives npos and npos + 1 wraps to 0, so the whole path is the name; a
    // path ending in '/' gives an empty name and is left alone.
    const std::string name = path.substr(path.rfind('/') + 1);
    if (name.empty() || ::access(name.c_str(), F_OK) != 0) return;
    char folder[PATH_MAX];
    if (!::getcwd(folder, sizeof folder)) return;
    std::string moved(folder);
    if (moved.empty() || moved.back() != '/') moved += '/';
    moved += name;
    // A longer result would wrap in the length byte (256 becomes 0), so the spec keeps its old
    // path.
    if (moved.size() > size_t(kMaxStoredPath)) return;
    Str255 counted;
    counted[0] = uint8_t(moved.size());
    std::memcpy(counted + 1, moved.data(), moved.size());
    spec.SetPathPStr(counted);
}

}  // namespace

int16_t WriteFileSpec(Stream& stream, const FileSpec& spec) {
    Str255 path;
    spec.GetPathPStr(path);
    if (stream.WriteInt16(kFileSpecRecordHeader).GetError() != 0) return stream.GetError();
    if (stream.WriteInt32(path[0]).GetError() != 0) return stream.GetError();
    if (path[0] > 0) stream.SetError(stream.WriteBytes(path + 1, path[0]));
    return stream.GetError();
}

int16_t ReadFileSpec(Stream& stream, FileSpec& spec, int32_t streamVersion) {
    spec.Clear();
    stream.SetError(0);
    int version = 0;
    int kind = 1;
    if (streamVersion >= 1 && streamVersion <= 3) {
        version = streamVersion;
    } else {
        int16_t header = 0;
        if (stream.ReadInt16(header).GetError() != 0) return stream.GetError();
        const uint16_t bits = uint16_t(header);
        // 0x5002 gives version 5 and kind 2; 0x0001 is below 0x1000 and gives version 4 and kind
        // 1.
        version = bits < 0x1000 ? 4 : bits >> 12;
        kind = bits & 0x0FFF;
    }

    Str255 path;
    path[0] = 0;
    bool ok = true;
    if (version >= 5) {
        int32_t length = 0;
        if (stream.ReadInt32(length).GetError() != 0) return stream.GetError();
        if (length < 0 || length > kMaxStoredPath) {
            ok = Refuse(stream);
        } else {
            ok = Read(stream, path + 1, length);
            if (ok) path[0] = uint8_t(length);
        }
    } else if (version >= 3) {
        if (kind == 1)
            ok = SkipHandleRecord(stream) && ReadLegacyRecord(stream, path);
        else
            ok = ReadHandleRecord(stream, path);
    } else if (kind == 1) {
        ok = ReadLegacyRecord(stream, path);
    }
    // A NUL inside the stored path would open a shorter path than the stored one.
    if (ok && path[0] > 0 && std::memchr(path + 1, 0, path[0])) ok = Refuse(stream);
    if (!ok) return stream.GetError();

    spec.SetPathPStr(path);
    if (kind == 2) RelocateToCurrentFolder(spec);
    return stream.GetError();
}

KIV_END_DEPTH
