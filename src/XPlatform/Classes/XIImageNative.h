// A heap image that owns its pixel memory: the image behind every pixel world
// that the system allocates for itself.
#pragma once
#include <cstddef>
#include <cstdint>

#include "XPlatform/Classes/Rect.h"
#include "XPlatform/Classes/XIImage.h"

KIV_BEGIN_DEPTH

class XIImageNative : public XIImageAlloc {
public:
    // Widest image in pixels; wider requests are narrowed to it.
    static constexpr int32_t kMaxWidth = 16383;
    // Tallest image in rows (the bounds are 16-bit); taller requests are refused.
    static constexpr int32_t kMaxHeight = 32767;
    // Images of at least this many bytes come from page-aligned mapped memory.
    static constexpr size_t kLargeImageBytes = 1228800;

    // Allocates depth bits per pixel, width × height (a negative height gives
    // a top-down image).  A failed allocation leaves an image without a base
    // address, which callers test.
    XIImageNative(int32_t depth, int32_t width, int32_t height);
    ~XIImageNative() override;
    XIImageNative(const XIImageNative&) = delete;
    XIImageNative& operator=(const XIImageNative&) = delete;

    bool IsReadOnly() const override { return fReadOnly; }
    int32_t GetWidth() const override { return int32_t(fBounds.right) - fBounds.left; }
    int32_t GetHeight() const override { return int32_t(fBounds.bottom) - fBounds.top; }
    int32_t GetRowBytes() const override { return fRowBytes; }
    void* GetBaseAddress() const override { return fBase; }
    int32_t GetColorSpace() const override { return fColorSpace; }
    int32_t GetBitDepth() const override { return fDepth; }
    int32_t GetWhiteLevel() const override { return fWhiteLevel; }
    bool IsBottomUp() const override { return fBottomUp; }
    void* GetNative() const override { return nullptr; }

    int32_t Retain() override;
    int32_t Release() override;
    int32_t SetBottomUp(bool bottomUp) override;
    int32_t SetColorSpace(int32_t code) override;
    int32_t Resize(int32_t depth, int32_t width, int32_t height) override;
    void NormalizeBounds() override;
    void SelectField(bool second) override;
    void AttachPixels(int32_t width, int32_t height, int32_t rowBytes, void* base) override;
    int32_t SetWhiteLevel(int32_t level) override;

    // Frees the pixels and allocates new zeroed ones: 0, kImageErrBadSize for a
    // zero, negative or too large dimension, kImageErrNoMemory.
    int16_t Allocate(int32_t depth, int32_t width, int32_t height);
    // Frees the pixels the image owns and leaves it empty.
    void Free();

    const Rect& GetBoundsRect() const { return fBounds; }
    int32_t GetRefCount() const { return fRefCount; }
    // Bytes of the mapped block behind a large image; 0 for heap memory.
    size_t GetMappedSize() const { return fMappedSize; }
    bool OwnsMemory() const { return fOwnsMemory; }

private:
    void* fHandle = nullptr;       // the block this image owns, or null
    bool fBottomUp = true;
    size_t fMappedSize = 0;        // size of a mapped block, 0 for heap memory
    int32_t fDepth = 0;
    int32_t fRowBytes = 0;
    void* fBase = nullptr;         // lowest-addressed row, 4-byte aligned
    int16_t fReserved = 0;
    Rect fBounds;
    bool fOwnsMemory = false;
    bool fReadOnly = false;
    int32_t fRefCount = 0;
    int32_t fColorSpace = kColorSpaceBGRA;
    int32_t fWhiteLevel = 255;
};

KIV_END_DEPTH
