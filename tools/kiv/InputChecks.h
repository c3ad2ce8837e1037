// Bounds on what kiv reads and how it replaces files: inputs must be regular
// files (a FIFO or a device would block or never end), an image must hold as
// much pixel data as its header declares, one frame must fit a memory budget,
// the settings file must be readable, and a replaced output keeps the
// permissions of the file it replaces.  Each check throws CommandError with a
// message that names the file and the problem.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "tools/kiv/Cleanup.h"

namespace kiv {

// Default memory budget for one frame, in MiB; KIV_FRAME_MEMORY_MB sets
// another (a whole number of MiB, at least 1).
constexpr uint64_t kDefaultFrameMemoryMiB = 4096;
// What one frame of width x height costs: the decoded input, the RGBA frame,
// and the host's source and destination images, at 4 bytes a pixel each.
constexpr uint64_t kFrameBytesPerPixel = 16;

// The budget in bytes; throws when KIV_FRAME_MEMORY_MB is not a valid count.
uint64_t FrameMemoryBudget();

// Refuses a path that is not a regular file.  "-" (the standard input) is
// spooled to a file first (SpooledInput) and never reaches this check.
void CheckInputFile(const std::string& path);

// The standard input given as "-i -": its bytes, read to the end, in a file
// of a private temporary folder that the object removes again.  Refuses a
// terminal, an empty input, more bytes than the frame memory budget, and
// bytes that do not start like a PNG, TIFF, OpenEXR, DPX or JPEG image.
class SpooledInput {
public:
    SpooledInput();  // reads the standard input
    ~SpooledInput();
    SpooledInput(const SpooledInput&) = delete;
    SpooledInput& operator=(const SpooledInput&) = delete;
    const std::string& Path() const { return fPath; }

    // The image format its first bytes name ("png", "tif", "exr", "dpx",
    // "jpg"), or "" when they name none of them.
    static std::string FormatOf(const unsigned char* bytes, size_t size);

private:
    std::string fFolder, fPath;
    std::unique_ptr<RemovedOnSignal> fCleanup;
};

// Where the first PNG image of a stream of n bytes ends (just after its IEND
// chunk), or 0 when its chunks do not reach an IEND inside the bytes.
size_t PngStreamEnd(const unsigned char* bytes, size_t n);

// What an image file's header declares, as the image module reports it.
struct DeclaredImage {
    int32_t width = 0, height = 0, channels = 0;
    int32_t bytesPerSample = 1;  // of the stored sample type
    int32_t bitsPerSample = 8;   // as stored (below 8 for packed samples)
    std::string compression;     // "none" for uncompressed pixel data
};

// Refuses an image whose frame would exceed the memory budget, and an
// uncompressed image whose file is shorter than the pixel data its header
// declares.  Both before any pixel is read.
void CheckDeclaredImage(const std::string& path, const DeclaredImage& image);

// After reading: refuses the image when the reader recorded an error
// (`error`: missing or damaged pixel data that it would otherwise fill with
// zeros); an empty error passes.
void CheckImageRead(const std::string& path, std::string error);

// The bounds of an audio file (--audio): its length and sample rate, as
// the plug-in's reader takes them.
constexpr uint64_t kMaxAudioFileBytes = uint64_t(256) << 20;
constexpr double kMinAudioSampleRate = 1000.0, kMaxAudioSampleRate = 768000.0;
// Refuses an AIFF file longer than the bound, or one whose sample rate
// lies outside the bounds (a file without a readable format chunk passes:
// the audio reactor reports it); `option` names the option in messages.
void CheckAudioFile(const std::string& path, const std::string& option);

// Notes on standard error a settings file that is there but cannot be read
// (not a regular file, under a path that is not a folder, too large, or
// unreadable); kiv goes on without settings, as when there is no file.
void CheckSettingsFile();

// The mode for the file that replaces `path`: the permissions of the file
// there now, or newFileMode when there is none.
mode_t ModeForReplacing(const std::string& path, mode_t newFileMode);

}  // namespace kiv
