// The host side of the image bridge, without depth: the codes with which a
// host describes its frames, a plain description of one host frame, and the
// row kernels that move pixels between host frames and BGRA images in both
// directions.
//
// Host frames are RGB (viewed directly, never converted here) or YCbCr 4:2:2:
// rows of pixel pairs sharing one Cb and one Cr, with 8-bit, 16-bit (luma
// unsigned with white 0x4000, chroma signed around 0) or float components,
// optionally followed in the same buffer by an alpha plane of one component a
// pixel and half the colour plane's row bytes.
//
// Host to image: eleven coefficient sets (studio and full-range 8-bit, three
// 16-bit, four float), two component orders and three destination depths,
// plus the alpha-plane kernels.  The studio-range 8-bit, the Word601/Word709
// and the Float601/Float709 members are the 4:2:2 kernels of YCbCr422.h; the
// other members are built here on the same rules: both pixels of a pair take
// the pair's chroma, an odd last pixel takes its own luma and Cb and the Cr of
// the pair before it (neutral chroma in a row one pixel wide), results go to
// the destination depth as the 4:2:2 kernels do, alpha at white.
//
// Image to host: a BGRA image of 32, 64 or 128 bits per pixel into a 4:2:2
// colour plane of 8-bit, 16-bit or float samples, with four matrix sets and an
// optional legal-range clamp of the colour channels.  Every pixel gets its own
// luma; an even pixel stores its own Cb, an odd pixel its own Cr; neighbours
// are never averaged.  A row of odd width ends with its last pixel's luma and
// Cb.
//
// Every kernel walks min(heights) rows of min(widths) pixels, top row first,
// and reads and writes nothing outside them.  Built once (depth-free).
#pragma once
#include <cstdint>

#include "convert/ConvertKernels.h"
#include "convert/YCbCr422.h"

namespace kivconvert {

// ---------------------------------------------------------------- host codes

// Colour model of a host frame (layout descriptor query 3).
enum HostColourModel : int32_t {
    HostModelRGB = 2,
    HostModelYCbCr601 = 3,
    HostModelYCbCr709 = 4,
};

// Component type (layout descriptor query 14).
enum HostComponentType : int32_t {
    HostComponent8 = 1,
    HostComponent16 = 3,
    HostComponentFloat = 6,
};

// Layout code (layout descriptor query 15).  Code 3 is handled nowhere.
enum HostLayoutCode : int32_t {
    HostLayoutYUYV = 1,       // 4:2:2, Y0 Cb Y1 Cr
    HostLayoutUYVY = 2,       // 4:2:2, Cb Y0 Cr Y1
    HostLayoutBGRA = 4,
    HostLayoutRGBA = 5,
    HostLayoutARGB = 6,
    HostLayoutUYVYAlpha = 7,  // UYVY, then an alpha plane
    HostLayoutYUYVAlpha = 8,  // YUYV, then an alpha plane
};

// Colour-space code the image view of a UYVY host frame reports.
constexpr int32_t kHostColorSpaceUYVY = 0x55595659;  // 'UYVY'

// The 4:2:2 order of a layout code; false for a layout that is not 4:2:2.
bool HostYccOrderOf(int32_t layoutCode, YccOrder* order);
// True for layouts 7 and 8.
constexpr bool HostLayoutHasAlphaPlane(int32_t layoutCode) {
    return layoutCode == HostLayoutUYVYAlpha || layoutCode == HostLayoutYUYVAlpha;
}
// Components per pixel of the colour plane: 2 for 4:2:2, 4 for the RGB
// layouts, 0 for any other code.
int32_t HostComponentsPerPixel(int32_t layoutCode);
// Bits of one component: 8, 16, 32, or 0 for an unknown type.
int32_t HostComponentBits(int32_t componentType);
// The white level an image of the component type reports: 255, 0x4000, 1
// (float), or 0.
int32_t HostWhiteLevel(int32_t componentType);

// ---------------------------------------------------------------- one host frame

// What the bridge needs to know of one host frame; filled by whoever talks to
// the host.  base is the colour plane's lowest-addressed row; rowBytes is
// positive.  The alpha plane of layouts 7 and 8 follows the colour plane:
// base + rowBytes * height, rows of rowBytes / 2 bytes.
struct HostImageDesc {
    uint8_t* base = nullptr;
    int32_t rowBytes = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t layout = 0;      // HostLayoutCode
    int32_t component = 0;   // HostComponentType
    int32_t model = 0;       // HostColourModel
    bool bottomUp = false;   // the lowest-addressed row is the bottom one
    // Which field the rows hold: 0 a whole frame, 1 or 2 one field.  The
    // conversions do not look at it; it travels with the frame for the field
    // adaptation of the render.
    int32_t field = 0;
};

// Why a conversion between a host frame and an image wrote nothing.
enum class HostConversionStatus : uint8_t {
    kConverted = 0,
    kNotYCbCr,             // colour model other than 3 or 4 (or, for the whole-image entry, 2)
    kUnsupportedLayout,    // layout code not handled on this path
    kUnsupportedComponent, // component type other than 1, 3 or 6
    kUnsupportedDepth,     // the image's bits per pixel are not 32, 64 or 128
    kEmptyImage,           // width or height 0 (or negative), or no pixels
    kBadRowBytes,          // row bytes too small for the width
    kNoAlphaPlane,         // the alpha entries: a layout without an alpha plane
};

// A sentence that names the problem ("converted" for kConverted).
const char* HostConversionMessage(HostConversionStatus status);

// Checks the geometry of a frame whose layout and component type are known
// to be handled: a frame of no pixels or row bytes too small for its width
// (so that rows would overlap) is refused.
HostConversionStatus CheckHostGeometry(const HostImageDesc& frame);

// ---------------------------------------------------------------- host to image

enum class HostToImageSet : uint8_t {
    Studio601, Studio709, Full601, Full601B,  // 8-bit components
    Word601, Word709, Word601B,               // 16-bit components
    Float601, Float709, Float601N, Float601B, // float components
};

// The set for a host frame: studio range and the frame's own matrix on a
// Sicore host; elsewhere full-range 8-bit and Rec. 601 matrices throughout
// (the "B" sets for Rec. 709 frames).  False for a colour model other than 3
// or 4 or an unknown component type.
bool SelectHostToImageSet(bool sicoreHost, int32_t model, int32_t componentType, HostToImageSet* set);

// The colour kernel of a set and order for a destination of dstBitDepth bits
// per pixel (32, 64, 128); null for any other depth.
RowKernel FindHostToImageKernel(HostToImageSet set, YccOrder order, int32_t dstBitDepth);

// The alpha-plane kernel: one host component a pixel into the destination's
// alpha only.  Null for an unknown component type or destination depth.
RowKernel FindHostAlphaKernel(int32_t componentType, int32_t dstBitDepth);

// One pixel through an integer set (8-bit sets: samples as stored, result
// 0..255; 16-bit sets: luma unsigned, chroma signed, result 0..0x8000), or a
// float set.  Asking an integer function for a float set (or the reverse)
// gives {0, 0, 0}.
YccRgb8 HostYccToRgb(HostToImageSet set, int32_t y, int32_t cb, int32_t cr);
YccRgbF HostYccToRgbF(HostToImageSet set, float y, float cb, float cr);

// ---------------------------------------------------------------- image to host

enum class ToHostMatrix : uint8_t { ToHostStudio601, ToHostStudio709, ToHostFull601, ToHostFull601B };

// Studio-range matrices on a Sicore host, full-range ones elsewhere; false
// for a colour model other than 3 or 4.
bool SelectToHostMatrix(bool sicoreHost, int32_t model, ToHostMatrix* matrix);

// The kernel for a matrix, order, host component type (1, 3, 6), clamp and
// source of srcBitDepth bits per pixel (32, 64, 128); null otherwise.
//
// The arithmetic follows the host's samples: 8-bit samples take the 8-bit
// matrices, 16-bit samples the 16-bit ones, float samples the float ones.  A
// source of another depth is first brought to that scale (8-bit values
// widened to white 0x8000 or divided by 255, 16-bit values narrowed with white
// giving 255 or divided by 32768, floats limited to 0..1 and scaled), so every
// pairing writes the host's own scale.  With legalClamp each of B, G, R is
// limited at that scale to 16..235, 2048..30080 or 16/255..235/255 first.
RowKernel FindImageToHostKernel(ToHostMatrix matrix, YccOrder order, int32_t componentType, bool legalClamp,
                                int32_t srcBitDepth);

// One pixel: luma, Cb and Cr as the kernels store them.  8-bit: 0..255
// each; 16-bit: luma unsigned, chroma signed (as int32).
struct HostYcc { int32_t y, cb, cr; };
HostYcc RgbToHost8(ToHostMatrix matrix, int32_t r, int32_t g, int32_t b, bool legalClamp);
HostYcc RgbToHost16(ToHostMatrix matrix, int32_t r, int32_t g, int32_t b, bool legalClamp);
struct HostYccF { float y, cb, cr; };
HostYccF RgbToHostF(ToHostMatrix matrix, float r, float g, float b, bool legalClamp);

}  // namespace kivconvert
