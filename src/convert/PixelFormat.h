// The twenty pixel formats that the conversions move images between, the
// three conversion modes, and how a format is recognised from what an image
// reports about itself.
//
// A format is a layout (one channel, ARGB, BGRA, RGBA) joined with a channel
// depth (8-bit; 16-bit with white 0x4000, 65535 or 0x8000; 32-bit float).
// Formats are numbered layout-major in that order, depth within a layout:
// Alpha8 = 0, Alpha16w4000, Alpha16wFFFF, Alpha16w8000, AlphaF, ARGB8 = 5 ...
// RGBAF = 19.  This order is also the order of the dispatch tables and of the
// conversion names.  The same in both builds of the effect library.
#pragma once
#include <cstdint>
#include <string>

namespace kivconvert {

enum class Layout : uint8_t { Alpha = 0, ARGB = 1, BGRA = 2, RGBA = 3 };

// 16wFFFF stands for every 16-bit white level other than 0x4000 and 0x8000.
enum class Depth : uint8_t { D8 = 0, D16w4000 = 1, D16wFFFF = 2, D16w8000 = 3, F = 4 };

enum PixelFormat : int8_t {
    kNoPixelFormat = -1,
    kAlpha8 = 0, kAlpha16w4000, kAlpha16wFFFF, kAlpha16w8000, kAlphaF,
    kARGB8, kARGB16w4000, kARGB16wFFFF, kARGB16w8000, kARGBF,
    kBGRA8, kBGRA16w4000, kBGRA16wFFFF, kBGRA16w8000, kBGRAF,
    kRGBA8, kRGBA16w4000, kRGBA16wFFFF, kRGBA16w8000, kRGBAF,
};
constexpr int kPixelFormatCount = 20;

// Straight: channels carried over at full range.  Legal: colour channels of a
// four-channel destination limited to the video range.  Premultiplied: colour
// of a four-channel destination multiplied by alpha at the source's depth.
enum class ConversionMode : uint8_t { Straight = 0, Legal = 1, Premultiplied = 2 };
constexpr int kConversionModeCount = 3;

// Colour-space codes that name a layout.
constexpr int32_t kConvertColorSpaceAlpha = 1;
constexpr int32_t kConvertColorSpaceARGB = 32;
constexpr int32_t kConvertColorSpaceBGRA = 0x42475241;  // 'BGRA'
constexpr int32_t kConvertColorSpaceRGBA = 0x52474241;  // 'RGBA'

constexpr Layout LayoutOf(PixelFormat f) { return Layout(int(f) / 5); }
constexpr Depth DepthOf(PixelFormat f) { return Depth(int(f) % 5); }
constexpr PixelFormat MakePixelFormat(Layout l, Depth d) { return PixelFormat(int(l) * 5 + int(d)); }
constexpr bool IsOneChannel(PixelFormat f) { return LayoutOf(f) == Layout::Alpha; }
constexpr int ChannelCount(PixelFormat f) { return IsOneChannel(f) ? 1 : 4; }
constexpr int ChannelBytes(Depth d) { return d == Depth::D8 ? 1 : d == Depth::F ? 4 : 2; }
constexpr int BytesPerPixel(PixelFormat f) { return ChannelCount(f) * ChannelBytes(DepthOf(f)); }
// Bits per pixel an image of the format reports.
constexpr int32_t BitDepthOf(PixelFormat f) { return BytesPerPixel(f) * 8; }

// "Alpha8" ... "RGBAF"; "none" for kNoPixelFormat or anything out of range.
const char* PixelFormatName(PixelFormat f);
// "", "Legal" or "Premul".
const char* ConversionModeSuffix(ConversionMode m);
// Readable mode name: "straight", "legal range", "premultiplied".
const char* ConversionModeName(ConversionMode m);

// The format of an image that reports these values, or kNoPixelFormat.  All
// comparisons are exact on the full 32-bit values: the colour space selects
// the layout; the bit depth must be 8/16/32 for one channel and 32/64/128 for
// four; for 16-bit channels a white level of exactly 0x4000 or 0x8000 selects
// those depths and any other value 16wFFFF.  The white level of 8-bit and
// float images is not looked at.
PixelFormat RecognizePixelFormat(int32_t colorSpace, int32_t bitDepth, int32_t whiteLevel);

// Why an image is no format, for messages: names the colour space, the bit
// depth and the white level it reported.
std::string DescribeUnknownFormat(int32_t colorSpace, int32_t bitDepth, int32_t whiteLevel);

}  // namespace kivconvert
