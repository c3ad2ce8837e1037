/*
 * A world answers size, address and orientation from fImage, and holds one counted reference in
 * fOwned when the image is its own. Assign, UseImage and AdoptImage switch images while keeping
 * these two pointers in step. The allocation calls all lead to ReallocateSize, which turns
 * exceptions into false; FinishAllocate then decides whether the caller gets an exception after
 * all.
 */
#include "XPlatform/Classes/XGWorld.h"

#include <cstring>
#include <new>

#include "XPlatform/Classes/XIImageNative.h"
#include "XPlatform/Toolbox/Handles.h"
#include "XPlatform/Toolbox/LException.h"

KIV_BEGIN_DEPTH

XGWorld::XGWorld() = default;

// The copy shares the pixels and takes its own reference, because each destructor releases one. A
// borrowed image gets no reference and must outlive the copy as well.
XGWorld::XGWorld(const XGWorld& other) : XIImage(), fImage(other.fImage), fOwned(other.fOwned) {
    if (fOwned != nullptr) fOwned->Retain();
}

XGWorld::XGWorld(XIImage* image) : fImage(image) {}

XGWorld::XGWorld(XIImageAlloc* image) { AdoptImage(image); }

XGWorld::XGWorld(const Rect* bounds) {
    if (bounds != nullptr) ReallocateSize(bounds->Width(), bounds->Height());
}

XGWorld::XGWorld(int32_t width, int32_t height) { ReallocateSize(width, height); }

XGWorld::~XGWorld() {
    fImage = nullptr;
    ReleaseOwned();
}

// Leaves fImage as it was, possibly pointing at a freed image, so callers must replace or clear it
// straight afterwards.
void XGWorld::ReleaseOwned() {
    XIImageAlloc* owned = fOwned;
    fOwned = nullptr;
    if (owned != nullptr) owned->Release();
}

bool XGWorld::IsReadOnly() const { return fImage != nullptr && fImage->IsReadOnly(); }
int32_t XGWorld::GetWidth() const { return fImage != nullptr ? fImage->GetWidth() : 0; }
int32_t XGWorld::GetHeight() const { return fImage != nullptr ? fImage->GetHeight() : 0; }
int32_t XGWorld::GetRowBytes() const { return fImage != nullptr ? fImage->GetRowBytes() : 0; }
void* XGWorld::GetBaseAddress() const { return fImage != nullptr ? fImage->GetBaseAddress() : nullptr; }
bool XGWorld::IsBottomUp() const { return fImage != nullptr && fImage->IsBottomUp(); }

bool XGWorld::HasPixels() const { return fImage != nullptr && fImage->GetBaseAddress() != nullptr; }

void XGWorld::Assign(const XGWorld& other) {
    // Also covers self-assignment.
    if (other.fImage == fImage) return;
    // Retain first: the other world may hold the last reference elsewhere.
    XIImageAlloc* owned = other.fOwned;
    if (owned != nullptr) owned->Retain();
    ReleaseOwned();
    fImage = other.fImage;
    fOwned = owned;
}

void XGWorld::UseImage(XIImage* image) {
    if (image == fImage) return;
    ReleaseOwned();
    fImage = image;
}

void XGWorld::AdoptImage(XIImageAlloc* image) {
    if (image == fOwned) return;
    // The new reference is taken before the old one is dropped, so an image kept alive only
    // through the old one survives the switch.
    if (image != nullptr) image->Retain();
    // When a borrowed image is now to be owned, fImage is already right and only the reference is
    // added.
    if (static_cast<XIImage*>(image) != fImage) {
        ReleaseOwned();
        fImage = image;
    }
    if (fOwned != nullptr && fOwned != image) fOwned->Release();
    fOwned = image;
}

PixelRowRef XGWorld::GetRow(int32_t row) const {
    const int32_t height = fImage->GetHeight();
    const int32_t pitch = fImage->GetRowBytes();
    uint8_t* base = static_cast<uint8_t*>(fImage->GetBaseAddress());
    PixelRowRef ref;
    // Bottom-up images store the top row last: with height 4 and pitch 16, row 0 starts at base +
    // 48 and the step down the picture is -16.
    if (fImage->IsBottomUp()) {
        ref.row = reinterpret_cast<Pixel*>(base + ptrdiff_t(height - 1 - row) * pitch);
        ref.step = -pitch;
    } else {
        ref.row = reinterpret_cast<Pixel*>(base + ptrdiff_t(row) * pitch);
        ref.step = pitch;
    }
    ref.width = fImage->GetWidth();
    return ref;
}

Rect XGWorld::GetBounds() const {
    if (fImage == nullptr) return Rect{};
    return MakeRect(0, 0, int16_t(fImage->GetHeight()), int16_t(fImage->GetWidth()));
}

bool XGWorld::ReallocateSize(int32_t width, int32_t height) {
    try {
        // An owned image of another depth is dropped and replaced by a new one instead of being
        // resized.
        if (fOwned != nullptr && fOwned->GetBitDepth() != kWorldBitDepth) {
            ReleaseOwned();
            fImage = nullptr;
        }
        // A world that only borrows its image gets a new one of its own here; the borrowed image
        // is not resized.
        if (fOwned == nullptr) {
            // A new image starts with no references; adopting it takes the first.
            AdoptImage(new XIImageNative(kWorldBitDepth, width, height));
            return HasPixels();
        }
        return fOwned->Resize(kWorldBitDepth, width, height) == 0;
    } catch (...) {
        return false;
    }
}

bool XGWorld::Reallocate(const Rect& bounds) { return ReallocateSize(bounds.Width(), bounds.Height()); }

bool XGWorld::FinishAllocate(bool throwOnFailure) {
    const bool ok = HasPixels();
    if (!ok && throwOnFailure) {
        // MemError may hold no error, in which case memory full is reported.
        const int16_t err = MemError();
        ThrowLException(err != 0 ? err : kMemFullErr);
    }
    return ok;
}

bool XGWorld::Allocate(const Rect& bounds, bool throwOnFailure) {
    const bool result = Reallocate(bounds);
    // The throw depends on whether pixels exist, not on the result: if a failed resize leaves the
    // old pixels in place, this answers false without throwing.
    FinishAllocate(throwOnFailure);
    return result;
}

bool XGWorld::AllocateLike(PixWorld& other, bool throwOnFailure) {
    return Allocate(*other.GetBounds(), throwOnFailure);
}

bool XGWorld::AllocateSize(int32_t width, int32_t height, bool throwOnFailure) {
    // A size the 16-bit bounds cannot hold is refused here instead of wrapping
    // into a different rectangle; the world is left without pixels.
    const bool fits = width >= 0 && height >= 0 && width <= 32767 && height <= 32767;
    bool result;
    if (fits) {
        result = Reallocate(MakeRect(0, 0, int16_t(height), int16_t(width)));
    } else {
        ReleaseOwned();
        fImage = nullptr;
        result = false;
    }
    FinishAllocate(throwOnFailure);
    return result;
}

void XGWorld::SetBottomUp(bool bottomUp) {
    // A borrowed image keeps its orientation; only an owned one is changed.
    if (fOwned != nullptr) fOwned->SetBottomUp(bottomUp);
}

KIV_END_DEPTH
