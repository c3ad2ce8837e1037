/*
 * Maps the colour space, bit depth and white level reported by an image to a format number, and
 * maps formats and modes to text. The layout is settled first, because the same bit depth means
 * different channel depths for one and four channels. When recognition fails, the same three
 * values can be given to DescribeUnknownFormat for a message. No state is kept between calls.
 */
#include "convert/PixelFormat.h"

#include <cstdio>

namespace kivconvert {

namespace {
// Indexed by the format's number, so the order must follow the enum; a missing entry would compile
// and leave a null pointer at the end.
constexpr const char* kFormatNames[kPixelFormatCount] = {
    "Alpha8", "Alpha16w4000", "Alpha16wFFFF", "Alpha16w8000", "AlphaF",
    "ARGB8",  "ARGB16w4000",  "ARGB16wFFFF",  "ARGB16w8000",  "ARGBF",
    "BGRA8",  "BGRA16w4000",  "BGRA16wFFFF",  "BGRA16w8000",  "BGRAF",
    "RGBA8",  "RGBA16w4000",  "RGBA16wFFFF",  "RGBA16w8000",  "RGBAF",
};
}  // namespace

const char* PixelFormatName(PixelFormat f) {
    const int i = int(f);
    return i >= 0 && i < kPixelFormatCount ? kFormatNames[i] : "none";
}

const char* ConversionModeSuffix(ConversionMode m) {
    switch (m) {
        case ConversionMode::Straight: return "";
        case ConversionMode::Legal: return "Legal";
        case ConversionMode::Premultiplied: return "Premul";
    }
    return "";
}

const char* ConversionModeName(ConversionMode m) {
    switch (m) {
        case ConversionMode::Straight: return "straight";
        case ConversionMode::Legal: return "legal range";
        case ConversionMode::Premultiplied: return "premultiplied";
    }
    return "unknown";
}

PixelFormat RecognizePixelFormat(int32_t colorSpace, int32_t bitDepth, int32_t whiteLevel) {
    Layout layout;
    switch (colorSpace) {
        case kConvertColorSpaceAlpha: layout = Layout::Alpha; break;
        case kConvertColorSpaceARGB: layout = Layout::ARGB; break;
        case kConvertColorSpaceBGRA: layout = Layout::BGRA; break;
        case kConvertColorSpaceRGBA: layout = Layout::RGBA; break;
        default: return kNoPixelFormat;
    }
    // This is the channel count. 32 bits are float for Alpha (32 * 1) but 8-bit for BGRA (8 * 4).
    const int32_t perChannel = layout == Layout::Alpha ? 1 : 4;
    Depth depth;
    if (bitDepth == 8 * perChannel) {
        depth = Depth::D8;
    } else if (bitDepth == 16 * perChannel) {
        depth = whiteLevel == 0x4000 ? Depth::D16w4000 : whiteLevel == 0x8000 ? Depth::D16w8000 : Depth::D16wFFFF;
    } else if (bitDepth == 32 * perChannel) {
        depth = Depth::F;
    } else {
        return kNoPixelFormat;
    }
    // BGRA at 64 bits with white 0x8000 gives 2 * 5 + 3 = 13, kBGRA16w8000.
    return MakePixelFormat(layout, depth);
}

std::string DescribeUnknownFormat(int32_t colorSpace, int32_t bitDepth, int32_t whiteLevel) {
    char text[160];
    const char* reason;
    // Only the colour space picks the reason: a known one is assumed to have failed on its bit
    // depth, so call this only after recognition has failed.
    switch (colorSpace) {
        case kConvertColorSpaceAlpha:
            reason = "a one-channel image must have 8, 16 or 32 bits per pixel";
            break;
        case kConvertColorSpaceARGB:
        case kConvertColorSpaceBGRA:
        case kConvertColorSpaceRGBA:
            reason = "a four-channel image must have 32, 64 or 128 bits per pixel";
            break;
        default: reason = "the colour space is not one-channel, ARGB (32), 'BGRA' or 'RGBA'"; break;
    }
    std::snprintf(text, sizeof text, "colour space 0x%08X, %d bits per pixel, white level %d: %s",
                  unsigned(colorSpace), int(bitDepth), int(whiteLevel), reason);
    return text;
}

}  // namespace kivconvert
