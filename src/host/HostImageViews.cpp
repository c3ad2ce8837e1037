/*
 * Lets pixel code reach host memory through the XIImage interface, as a live view, a copied
 * snapshot or a viewer's drawing surface. The live view turns queries into calls on a referenced
 * host image and answers 0 or null without one. The snapshot first acts as a live view to collect
 * geometry and pixels, then drops the image, so later answers come from its own fields. Refreshing
 * it requires the same geometry, because its block is not resized.
 */
#include "host/HostImageViews.h"

#include <cstring>

#include "acf/AVXHost.h"

KIV_BEGIN_DEPTH

int32_t ColorSpaceOfHostLayout(int32_t layoutCode) {
    switch (layoutCode) {
    case 2:
    case 7: return 0x55595659;  // 'UYVY'
    case 4: return kColorSpaceBGRA;
    case 5: return kColorSpaceRGBA;
    case 6: return kColorSpaceARGB;
    default: return 0;
    }
}

int32_t WhiteLevelOfComponentBits(int32_t bits) {
    switch (bits) {
    case 8: return 255;
    case 16: return 0x4000;
    case 32: return 1;
    default: return 0;
    }
}

XIImageRUV2::XIImageRUV2(acf::IAVXHostImage* hostImage, bool readOnly) : fHostImage(hostImage), fReadOnly(readOnly) {
    if (fHostImage) fHostImage->AddRef();
}

XIImageRUV2::~XIImageRUV2() {
    if (fHostImage) fHostImage->Release();
}

void XIImageRUV2::SetHostImage(acf::IAVXHostImage* hostImage, bool readOnly) {
    // The new image gains its reference before the old one loses its own, because both may be the
    // same object and its count must not reach zero in between.
    if (hostImage) hostImage->AddRef();
    if (fHostImage) fHostImage->Release();
    fHostImage = hostImage;
    fReadOnly = readOnly;
}

int32_t XIImageRUV2::GetWidth() const { return fHostImage ? fHostImage->GetWidth() : 0; }
int32_t XIImageRUV2::GetHeight() const { return fHostImage ? fHostImage->GetHeight() : 0; }
int32_t XIImageRUV2::GetRowBytes() const { return fHostImage ? fHostImage->GetRowBytes(0) : 0; }
void* XIImageRUV2::GetBaseAddress() const { return fHostImage ? fHostImage->GetBaseAddress(0, 0) : nullptr; }

bool XIImageRUV2::Describe(int32_t& layout, int32_t& components, int32_t& bits) const {
    if (!fHostImage) return false;
    acf::IAVXLayoutDescriptor* d = nullptr;
    if (acf::Failed(fHostImage->GetLayoutDescriptor(&d)) || !d) return false;
    layout = d->GetLayoutCode();
    components = d->GetComponentsPerPixel();
    bits = d->GetBitsPerComponent(0);
    d->Release();
    return true;
}

int32_t XIImageRUV2::GetColorSpace() const {
    int32_t layout = 0, components = 0, bits = 0;
    return Describe(layout, components, bits) ? ColorSpaceOfHostLayout(layout) : 0;
}

int32_t XIImageRUV2::GetBitDepth() const {
    int32_t layout = 0, components = 0, bits = 0;
    // Bits of the whole pixel: four components of 8 bits give 32.
    return Describe(layout, components, bits) ? components * bits : 0;
}

int32_t XIImageRUV2::GetWhiteLevel() const {
    int32_t layout = 0, components = 0, bits = 0;
    return Describe(layout, components, bits) ? WhiteLevelOfComponentBits(bits) : 0;
}

XIImageRUV2Alloc::XIImageRUV2Alloc(acf::IAVXHostImage* hostImage) : XIImageRUV2(hostImage) {
    // The qualified calls reach the live answers; unqualified ones would land in this class's
    // overrides and return the still empty fields. They must run before the host image is let go
    // at the end.
    fWidth = XIImageRUV2::GetWidth();
    fHeight = XIImageRUV2::GetHeight();
    fRowBytes = XIImageRUV2::GetRowBytes();
    fColorSpace = XIImageRUV2::GetColorSpace();
    fBitDepth = XIImageRUV2::GetBitDepth();
    fWhiteLevel = XIImageRUV2::GetWhiteLevel();
    const void* base = XIImageRUV2::GetBaseAddress();
    if (base && fRowBytes > 0 && fHeight > 0) {
        // Rows are copied with their padding: 7680 row bytes by 1080 rows make 8294400 bytes. Both
        // factors are widened first so that the product is not limited to 32 bits.
        fPixels.resize(size_t(fRowBytes) * size_t(fHeight));
        std::memcpy(fPixels.data(), base, fPixels.size());
    }
    SetHostImage(nullptr, false);
}

bool XIImageRUV2Alloc::Refresh(acf::IAVXHostImage* hostImage) {
    if (!hostImage || fPixels.empty()) return false;
    // Answers through a temporary live view: the snapshot keeps no host image.
    XIImageRUV2 live(hostImage);
    if (live.GetWidth() != fWidth || live.GetHeight() != fHeight || live.GetRowBytes() != fRowBytes ||
        live.GetColorSpace() != fColorSpace || live.GetBitDepth() != fBitDepth ||
        live.GetWhiteLevel() != fWhiteLevel)
        return false;
    const void* base = live.GetBaseAddress();
    if (!base) return false;
    std::memcpy(fPixels.data(), base, fPixels.size());
    return true;
}

XIImageRUV2Overlay::XIImageRUV2Overlay(acf::HostOverlayContext* context) {
    if (!context) return;
    void* base = context->GetBaseAddress();
    const int32_t width = context->GetSurfaceWidth(), height = context->GetSurfaceHeight();
    const int32_t rowBytes = context->GetSurfaceRowBytes(), bytes = context->GetSurfaceBytesPerPixel();
    // Only a surface whose rows hold its width is used.
    if (!base || width <= 0 || height <= 0 || bytes <= 0 || rowBytes < width * bytes) return;
    fBase = base;
    fWidth = width;
    fHeight = height;
    fRowBytes = rowBytes;
    fBitDepth = bytes * 8;
}

KIV_END_DEPTH
