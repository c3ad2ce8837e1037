// The stored form of a FileSpec inside a big-endian stream.
//
// Written now:  int16 header 0x5002 (record version 5 in the top 4 bits,
// kind 2 in the low 12 bits), int32 path length, the path characters.
//
// Older records are still read.  Streams of data version 1, 2 or 3 carry no
// header: the version is the stream's and the kind is 1.  Otherwise the
// header's top 4 bits give the version (a header below 0x1000 is version 4)
// and its low 12 bits the kind.
//   version 5+:          int32 length and the path
//   version 3/4, kind 1: a handle record (discarded), then a legacy record
//   version 3/4, else:   a handle record (int32 size, then the path as a
//                        counted string); an empty record leaves no path
//   version 1/2, kind 1: a legacy record (int16, int32, 64 bytes holding a
//                        counted name); the spec becomes that name
//   version 1/2, else:   nothing
// A kind-2 path that no longer exists is moved to the current folder when a
// file of the same name is there.
//
// A stored path longer than 255 characters, a counted string longer than its
// record, and records cut short are refused: the spec stays unset and the
// stream error is -36 (bad data) or the stream's own -39 (end of data).
// Nothing is allocated from a stored size.
#pragma once
#include <cstdint>

#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

class FileSpec;
class Stream;

inline constexpr int16_t kFileSpecRecordHeader = 0x5002;

// Writes the current record; answers the stream error (0 on success).
int16_t WriteFileSpec(Stream& stream, const FileSpec& spec);
// Disposes of the spec's path and reads any stored form.  streamVersion is
// the data version of the stream that holds the record (0 when it has none).
// Answers the stream error (0 on success).
int16_t ReadFileSpec(Stream& stream, FileSpec& spec, int32_t streamVersion = 0);

KIV_END_DEPTH
