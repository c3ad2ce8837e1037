// The image interface that every pixel world reads and writes through, and the
// interface of images that own their pixels (reference counted, resizable).
#pragma once
#include <cstdint>

#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

// Four-character colour-space codes (first character in the top byte).
constexpr int32_t kColorSpaceBGRA = 0x42475241;  // 'BGRA'
constexpr int32_t kColorSpaceARGB = 32;          // ARGB images carry the code 32, not characters
constexpr int32_t kColorSpaceRGBA = 0x52474241;  // 'RGBA'

// Error codes of image allocation.
constexpr int16_t kImageErrBadSize = -50;     // zero, negative or too large a dimension
constexpr int16_t kImageErrNoMemory = -108;   // out of memory

// A rectangle of pixels.  Row 0 of the picture is the top row; IsBottomUp says
// whether the lowest-addressed row in memory is the bottom one.
class XIImage {
public:
    virtual ~XIImage() = default;
    virtual bool IsReadOnly() const = 0;
    virtual int32_t GetWidth() const = 0;
    virtual int32_t GetHeight() const = 0;
    // Bytes between the starts of two rows in memory (positive).
    virtual int32_t GetRowBytes() const = 0;
    // The lowest-addressed row.
    virtual void* GetBaseAddress() const = 0;
    virtual int32_t GetColorSpace() const = 0;
    // Bits per pixel: 32 for 8-bit BGRA, 64 for four 16-bit channels.
    virtual int32_t GetBitDepth() const = 0;
    virtual int32_t GetWhiteLevel() const = 0;
    virtual bool IsBottomUp() const = 0;
    virtual void* GetNative() const = 0;

protected:
    XIImage() = default;
    XIImage(const XIImage&) = default;
    XIImage& operator=(const XIImage&) = default;
};

// An image that owns its pixels.  It starts with a reference count of 0; the
// world that adopts it retains it and the last Release deletes it.  The count
// is a plain integer: images are created, shared and released on one thread.
class XIImageAlloc : public XIImage {
public:
    virtual int32_t Retain() = 0;
    virtual int32_t Release() = 0;
    virtual int32_t SetBottomUp(bool bottomUp) = 0;
    virtual int32_t SetColorSpace(int32_t code) = 0;
    // 0, or kImageErrBadSize / kImageErrNoMemory (the image is then empty).
    virtual int32_t Resize(int32_t depth, int32_t width, int32_t height) = 0;
    virtual void NormalizeBounds() = 0;
    virtual void SelectField(bool second) = 0;
    virtual void AttachPixels(int32_t width, int32_t height, int32_t rowBytes, void* base) = 0;
    virtual int32_t SetWhiteLevel(int32_t level) = 0;
};

KIV_END_DEPTH
