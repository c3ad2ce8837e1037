// Bounds on what kiv reads and how it replaces files: inputs must be regular
// files (a FIFO or a device would block or never end), an image must hold as
// much pixel data as its header declares, one frame must fit a memory budget,
// the settings file must be readable, and a replaced output keeps the
// permissions of the file it replaces.  Each check throws CommandError with a
// message that names the file and the problem.
#pragma once
#include <OpenImageIO/imageio.h>

#include <sys/types.h>

#include <cstdint>
#include <string>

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
// left to the reader.
void CheckInputFile(const std::string& path);

// Refuses an image whose frame would exceed the memory budget, and an
// uncompressed image whose file is shorter than the pixel data its header
// declares.  Both before any pixel is read.
void CheckDeclaredImage(const std::string& path, const OIIO::ImageSpec& spec);

// After reading: refuses the image when the reader recorded an error (missing
// or damaged pixel data that it would otherwise fill with zeros).
void CheckImageRead(const std::string& path, OIIO::ImageInput& in);

// Refuses to go on when the settings file exists but cannot be read: not a
// regular file, too large, or unreadable.
void CheckSettingsFile();

// The mode for the file that replaces `path`: the permissions of the file
// there now, or newFileMode when there is none.
mode_t ModeForReplacing(const std::string& path, mode_t newFileMode);

}  // namespace kiv
