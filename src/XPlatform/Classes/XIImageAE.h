// XIImageAE: an image view over a host pixel world record (LayerWorld).  It
// owns nothing and answers every query from the record's fields: 0 or null
// without a record.  The record's flags say the depth: bit 0 set is 16-bit
// channels (white 0x8000); a float world (kLayerWorldFloat, with rows of at
// least 16 bytes a pixel) has four floats a pixel, white 1.
#pragma once
#include <cstdint>

#include "XPlatform/Classes/AERecords.h"
#include "XPlatform/Classes/XIImage.h"

KIV_BEGIN_DEPTH

// Whether a host world holds four 32-bit floats a pixel (b, g, r, a; 1.0 is
// white).  The flag alone is not trusted: rows too short for 16 bytes a
// pixel are never read as floats.
inline bool IsFloatLayerWorld(const LayerWorld& world) {
    return (world.flags & kLayerWorldFloat) != 0 && world.width > 0 &&
           int64_t(world.rowBytes) >= 16 * int64_t(world.width);
}

class XIImageAE final : public XIImage {
public:
    // No world: read-only, every size 0.
    XIImageAE() : fWorld(nullptr), fReadOnly(true) {}
    explicit XIImageAE(const LayerWorld* world, bool readOnly = false) : fWorld(world), fReadOnly(readOnly) {}

    bool IsReadOnly() const override { return fReadOnly; }
    int32_t GetWidth() const override { return fWorld ? fWorld->width : 0; }
    int32_t GetHeight() const override { return fWorld ? fWorld->height : 0; }
    int32_t GetRowBytes() const override { return fWorld ? fWorld->rowBytes : 0; }
    void* GetBaseAddress() const override { return fWorld ? fWorld->data : nullptr; }
    int32_t GetColorSpace() const override { return kColorSpaceBGRA; }
    int32_t GetBitDepth() const override {
        if (!fWorld) return 0;
        if (IsFloatLayerWorld(*fWorld)) return 128;
        return (fWorld->flags & kLayerWorldDeep) ? 64 : 32;
    }
    int32_t GetWhiteLevel() const override {
        if (!fWorld) return 0;
        if (IsFloatLayerWorld(*fWorld)) return 1;
        return (fWorld->flags & kLayerWorldDeep) ? 0x8000 : 255;
    }
    bool IsBottomUp() const override { return false; }
    void* GetNative() const override { return nullptr; }

    const LayerWorld* GetWorld() const { return fWorld; }

private:
    const LayerWorld* fWorld;
    bool fReadOnly;
};

KIV_END_DEPTH
