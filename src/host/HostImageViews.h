// Host images seen through the XIImage interface, so that pixel worlds and
// the format converters work on host memory directly.
//
// XIImageRUV2 is a live view: every query goes to the host image (and its
// layout descriptor, asked afresh each time).  XIImageRUV2Alloc is a
// snapshot: it copies the pixels and the geometry once and depends on no host
// object afterwards.
#pragma once
#include <cstdint>
#include <vector>

#include "XPlatform/Classes/PixelDepth.h"
#include "XPlatform/Classes/XIImage.h"

namespace acf {
class IAVXHostImage;
class HostOverlayContext;
}

KIV_BEGIN_DEPTH

// Colour-space code of a host layout: 2 and 7 'UYVY', 4 'BGRA', 5 'RGBA',
// 6 the ARGB code; 0 for every other code.
int32_t ColorSpaceOfHostLayout(int32_t layoutCode);
// White level of a component width in bits: 8 -> 255, 16 -> 0x4000,
// 32 -> 1; 0 otherwise.
int32_t WhiteLevelOfComponentBits(int32_t bits);

class XIImageRUV2 : public XIImage {
public:
    // Holds a reference to the host image while set.
    explicit XIImageRUV2(acf::IAVXHostImage* hostImage, bool readOnly = false);
    ~XIImageRUV2() override;
    XIImageRUV2(const XIImageRUV2&) = delete;
    XIImageRUV2& operator=(const XIImageRUV2&) = delete;

    bool IsReadOnly() const override { return fReadOnly; }
    int32_t GetWidth() const override;
    int32_t GetHeight() const override;
    int32_t GetRowBytes() const override;
    void* GetBaseAddress() const override;
    int32_t GetColorSpace() const override;
    int32_t GetBitDepth() const override;
    int32_t GetWhiteLevel() const override;
    bool IsBottomUp() const override { return false; }
    void* GetNative() const override { return nullptr; }

    virtual void SetHostImage(acf::IAVXHostImage* hostImage, bool readOnly);
    // Informational count; never frees the view.
    int32_t Retain() { return ++fRefs; }
    int32_t Release() { return --fRefs; }
    acf::IAVXHostImage* GetHostImage() const { return fHostImage; }

protected:
    // Layout code, components per pixel and component bits of the descriptor;
    // false without host image or descriptor.
    bool Describe(int32_t& layout, int32_t& components, int32_t& bits) const;

    acf::IAVXHostImage* fHostImage = nullptr;
    int32_t fRefs = 0;
    bool fReadOnly = false;
};

class XIImageRUV2Alloc final : public XIImageRUV2 {
public:
    // Copies row bytes x height bytes of the host image and lets it go.
    explicit XIImageRUV2Alloc(acf::IAVXHostImage* hostImage);
    // Copies the host image's pixels again into the snapshot's own block when
    // its width, height, row bytes, colour space, bit depth and white level
    // are those of the snapshot; false (nothing changed) otherwise.  The host
    // image is not kept.
    bool Refresh(acf::IAVXHostImage* hostImage);
    int32_t GetWidth() const override { return fWidth; }
    int32_t GetHeight() const override { return fHeight; }
    int32_t GetRowBytes() const override { return fRowBytes; }
    void* GetBaseAddress() const override { return fPixels.empty() ? nullptr : const_cast<uint8_t*>(fPixels.data()); }
    int32_t GetColorSpace() const override { return fColorSpace; }
    int32_t GetBitDepth() const override { return fBitDepth; }
    int32_t GetWhiteLevel() const override { return fWhiteLevel; }

private:
    int32_t fWidth = 0, fHeight = 0, fRowBytes = 0;
    int32_t fColorSpace = 0, fBitDepth = 0, fWhiteLevel = 0;
    std::vector<uint8_t> fPixels;
};

// The host viewer's overlay image: the drawing surface of an overlay
// context, 32-bit BGRA; empty when the host gives no surface memory.
class XIImageRUV2Overlay final : public XIImage {
public:
    explicit XIImageRUV2Overlay(acf::HostOverlayContext* context);
    bool IsReadOnly() const override { return false; }
    int32_t GetWidth() const override { return fWidth; }
    int32_t GetHeight() const override { return fHeight; }
    int32_t GetRowBytes() const override { return fRowBytes; }
    void* GetBaseAddress() const override { return fBase; }
    int32_t GetColorSpace() const override { return kColorSpaceBGRA; }
    int32_t GetBitDepth() const override { return fBitDepth; }
    int32_t GetWhiteLevel() const override { return 255; }
    bool IsBottomUp() const override { return false; }
    void* GetNative() const override { return nullptr; }

private:
    void* fBase = nullptr;
    int32_t fWidth = 0, fHeight = 0, fRowBytes = 0, fBitDepth = 0;
};

KIV_END_DEPTH
