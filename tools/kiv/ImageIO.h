// Image files for kiv: any format OpenImageIO reads (PNG, TIFF, EXR, DPX,
// JPEG) in as 8-bit straight RGBA, and 8-bit RGBA out.  Writing goes to a
// temporary file created exclusively, under an unpredictable name, beside
// the target and is renamed only when complete, so a failure never leaves a
// partial or stale file.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace kiv {

// The largest width or height kiv reads or renders.
constexpr int32_t kMaxImageSide = 16384;

struct RgbaImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;  // width x height x 4, top row first
};

// Throws CommandError naming the file and the problem; an image wider or
// higher than kMaxImageSide is refused before its pixels are read.
RgbaImage ReadImageFile(const std::string& path);
void WriteImageFile(const std::string& path, const RgbaImage& image);
// A path with one "%0Nd" (or "%d", N up to 9) gets the frame number; "%%"
// is a percent sign.  Any other "%" or a second frame number throws
// CommandError naming the path.
bool IsSequencePattern(const std::string& path);
std::string FramePath(const std::string& pattern, int32_t frame);

}  // namespace kiv
