// Image files for kiv: any format the image library reads (PNG, TIFF, EXR,
// DPX, JPEG, ...) in as RGBA with straight alpha at 8 or 16 bits, and out the
// same way.  Each format keeps its own alpha convention: PNG, TIFF and DPX
// store straight alpha, EXR stores colour multiplied by alpha; kiv converts
// between the file's form and the straight form the host frames carry, so an
// unchanged picture comes back unchanged.
//
// The image library is a separate module (kiv_image.so beside kiv) loaded on
// the first image read or written, so that commands that read no image start
// without it.
//
// Writing goes to a temporary file created exclusively, under an
// unpredictable name, beside the target and is renamed only when complete,
// so a failure never leaves a partial or stale file.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/UninitializedAllocator.h"

namespace kiv {

namespace codec {
struct Metadata;
}

// The largest width or height kiv reads or renders.
constexpr int32_t kMaxImageSide = 16384;

// What a file holds, from its header.
struct ImageInfo {
    std::string path;
    std::string format;        // "png", "tiff", "openexr", "dpx", ...
    int32_t width = 0, height = 0;
    int32_t channels = 0;      // as stored
    bool alpha = false;        // the file has an alpha channel
    int32_t bitsPerSample = 8; // as stored (10 for 10-bit DPX)
    bool floatSamples = false; // half or float (EXR)
    // Host frames this file renders at by default: 8 for 8-bit files, else 16.
    int32_t NaturalBits() const { return bitsPerSample <= 8 && !floatSamples ? 8 : 16; }
};

// Pixel memory that is not zeroed when it is made: every sample is written
// by whoever fills the image.
using PixelBuffer = std::vector<uint8_t, UninitializedAllocator<uint8_t>>;

// A picture in memory: RGBA rows, top row first, straight alpha, 8-bit
// samples or 16-bit ones (0..65535) in native byte order.
struct Image {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bits = 8;
    bool alpha = false;  // the source had alpha (else every alpha is opaque)
    PixelBuffer pixels;
    // What the image came from: its header and the attributes the image
    // library carries, copied to the output where the format allows.
    ImageInfo source;
    std::shared_ptr<const codec::Metadata> metadata;
    // Float samples outside 0..1 that were clipped on reading.
    uint64_t clipped = 0;

    size_t RowBytes() const { return size_t(width) * 4 * size_t(bits / 8); }
    // Room for w x h pixels of b bits, not cleared.
    void Allocate(int32_t w, int32_t h, int32_t b) {
        width = w, height = h, bits = b;
        pixels.resize(RowBytes() * size_t(h));
    }
};

// Throws CommandError naming the file and the problem.  An image wider or
// higher than kMaxImageSide is refused before its pixels are read; a movie
// container is refused with the way to give its frames instead.
ImageInfo ProbeImageFile(const std::string& path);
// The file at `bits` (8 or 16) per sample.
Image ReadImageFile(const std::string& path, int32_t bits);

struct WriteOptions {
    bool alpha = true;  // write the alpha channel (when the format has one)
    // Warnings (one line each, without "kiv: ") go here once per kind; null:
    // to standard error.
    std::vector<std::string>* warnings = nullptr;
};
// The file's depth follows the image's source file (8-bit files give 8-bit
// files; 10-, 16-bit and float files 16-bit ones, or their own 10 or 12 bits
// in their own format); the format's abilities may lower it to 8 bits, with
// a warning.  EXR files get half floats.
void WriteImageFile(const std::string& path, const Image& image, const WriteOptions& options = {});

// Whether the name's extension is that of a video container (.mp4, .mov,
// .mxf, ...), which kiv does not read or write.
bool IsVideoContainerName(const std::string& path);

// A path with one "%0Nd" (or "%d", N up to 9) gets the frame number; "%%"
// is a percent sign.  Any other "%" or a second frame number throws
// CommandError naming the path.
bool IsSequencePattern(const std::string& path);
std::string FramePath(const std::string& pattern, int32_t frame);
// The frame numbers of the files that exist for a pattern, ascending.
std::vector<int32_t> ExistingFrames(const std::string& pattern);

}  // namespace kiv
