// The image interface of the GL toolkit.  The toolkit's image functions read
// and write pixels through it, its CPU image buffers implement it, and callers
// above the toolkit hand their own images over through a small adapter.
//
// A colour-space code is a four-character code (first character in the top
// byte: 0x42475241 B G R A, 0x52474241 R G B A), 32 for 8-bit A R G B, 1 for a
// one-channel alpha image, or a GL format or internal format (GL_LUMINANCE,
// GL_RGBA8, GL_RGBA16F ...).  The bit depth is bits per pixel; the white level
// is the component value of full intensity (255, 0x8000, 0x4000, 65535, or 1
// for float data).
#pragma once
#include <cstdint>

namespace OGL_KIV7_AVX {

constexpr uint32_t kCodeARGB = 32;
constexpr uint32_t kCodeAlpha = 1;
constexpr uint32_t kCodeBGRA = 0x42475241;
constexpr uint32_t kCodeRGBA = 0x52474241;

class XIImage {
public:
    virtual ~XIImage() = default;
    virtual bool IsReadOnly() const = 0;
    virtual int32_t GetWidth() const = 0;
    virtual int32_t GetHeight() const = 0;
    virtual int32_t GetRowBytes() const = 0;
    virtual void* GetBaseAddress() const = 0;
    virtual int32_t GetColorSpace() const = 0;
    virtual int32_t GetBitDepth() const = 0;
    virtual int32_t GetWhiteLevel() const = 0;
    virtual bool IsBottomUp() const = 0;
    virtual void* GetNative() const = 0;

protected:
    XIImage() = default;
    XIImage(const XIImage&) = default;
    XIImage& operator=(const XIImage&) = default;
};

// An image over memory that belongs to the caller: the description is given
// once and never checked against the memory.
class ImageView final : public XIImage {
public:
    ImageView(void* base, int32_t width, int32_t height, int32_t rowBytes, int32_t colorSpace, int32_t bitDepth,
              int32_t whiteLevel, bool bottomUp = true)
        : fBase(base), fWidth(width), fHeight(height), fRowBytes(rowBytes), fColorSpace(colorSpace),
          fBitDepth(bitDepth), fWhite(whiteLevel), fBottomUp(bottomUp) {}
    bool IsReadOnly() const override { return false; }
    int32_t GetWidth() const override { return fWidth; }
    int32_t GetHeight() const override { return fHeight; }
    int32_t GetRowBytes() const override { return fRowBytes; }
    void* GetBaseAddress() const override { return fBase; }
    int32_t GetColorSpace() const override { return fColorSpace; }
    int32_t GetBitDepth() const override { return fBitDepth; }
    int32_t GetWhiteLevel() const override { return fWhite; }
    bool IsBottomUp() const override { return fBottomUp; }
    void* GetNative() const override { return nullptr; }

private:
    void* fBase;
    int32_t fWidth, fHeight, fRowBytes, fColorSpace, fBitDepth, fWhite;
    bool fBottomUp;
};

}  // namespace OGL_KIV7_AVX
