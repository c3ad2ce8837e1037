// Image files for kiv: any format OpenImageIO reads (PNG, TIFF, EXR, DPX,
// JPEG) in as 8-bit straight RGBA, and 8-bit RGBA out.  Writing goes to a
// temporary name beside the target and is renamed only when complete, so a
// failure never leaves a partial or stale file.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace kiv {

struct RgbaImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;  // width x height x 4, top row first
};

// Throws CommandError naming the file and the problem.
RgbaImage ReadImageFile(const std::string& path);
void WriteImageFile(const std::string& path, const RgbaImage& image);
// A path with one "%0Nd" (or "%d") gets the frame number; others unchanged.
bool IsSequencePattern(const std::string& path);
std::string FramePath(const std::string& pattern, int32_t frame);

}  // namespace kiv
