// Pixel worlds: the handle that all pixel code works with.  A world points at
// an image it may or may not own, answers the image interface for pixels of
// this build's depth (BGRA, 32 bits and white 255 at 8 bits; 64 bits and white
// 0x8000 at 16 bits), hands out row pointers that hide the row order, and
// carries the whole-world copy, fill, channel and field operations.
#pragma once
#include <cstddef>
#include <cstdint>

#include "XPlatform/Classes/PixelDepth.h"
#include "XPlatform/Classes/Rect.h"
#include "XPlatform/Classes/XIImage.h"

KIV_BEGIN_DEPTH

class Host;
class PixWorld;

// Bits per pixel of this build's worlds.
constexpr int32_t kWorldBitDepth = int32_t(sizeof(Pixel) * 8);

// One picture row: its first pixel, the signed step in bytes to the row below
// it in the picture, and the width in pixels.
struct PixelRowRef {
    Pixel* row = nullptr;
    int32_t step = 0;
    int32_t width = 0;

    // The row n rows further down the picture.
    Pixel* Below(int32_t n) const {
        return reinterpret_cast<Pixel*>(reinterpret_cast<uint8_t*>(row) + ptrdiff_t(step) * n);
    }
};

// Start of picture row `row` (0 = top) of an image, whatever its memory order
// and depth.
inline uint8_t* ImageRow(const XIImage& image, int32_t row) {
    uint8_t* base = static_cast<uint8_t*>(image.GetBaseAddress());
    const ptrdiff_t pitch = image.GetRowBytes();
    const int32_t memoryRow = image.IsBottomUp() ? image.GetHeight() - 1 - row : row;
    return base + ptrdiff_t(memoryRow) * pitch;
}

// A pixel that is not opaque mixed onto a colour with the weight
// w = floor(a x 65536 / white): c = (w c + (65536 - w) C + 2^15) >> 16, its
// alpha kept or made 0; a clear pixel takes the colour's channels, an opaque
// one is kept.
inline void FlattenPixelOnColor(Pixel& p, Pixel colour, bool keepAlpha) {
    const uint32_t a = p.a;
    if (a == uint32_t(kWhite)) return;
    if (a == 0) {
        p.b = colour.b;
        p.g = colour.g;
        p.r = colour.r;
        return;
    }
    const uint64_t w = (uint64_t(a) * 65536u) / uint32_t(kWhite);
    auto mix = [w](Channel c, Channel back) { return Channel((w * c + (65536u - w) * back + 0x8000u) >> 16); };
    p.b = mix(p.b, colour.b);
    p.g = mix(p.g, colour.g);
    p.r = mix(p.r, colour.r);
    p.a = keepAlpha ? Channel(a) : Channel(0);
}

class XGWorld : public XIImage {
public:
    XGWorld();
    XGWorld(const XGWorld& other);
    // Uses the image without owning it; the caller keeps it alive.
    explicit XGWorld(XIImage* image);
    // Uses and owns (retains) the image.
    explicit XGWorld(XIImageAlloc* image);
    // Null: empty; otherwise a new image of the rectangle's size.
    explicit XGWorld(const Rect* bounds);
    XGWorld(int32_t width, int32_t height);
    XGWorld& operator=(const XGWorld& other) {
        Assign(other);
        return *this;
    }
    ~XGWorld() override;

    // Image interface: size, address and orientation come from the used image;
    // the pixel format is always this build's.
    bool IsReadOnly() const override;
    int32_t GetWidth() const override;
    int32_t GetHeight() const override;
    int32_t GetRowBytes() const override;
    void* GetBaseAddress() const override;
    int32_t GetColorSpace() const override { return kColorSpaceBGRA; }
    int32_t GetBitDepth() const override { return kWorldBitDepth; }
    int32_t GetWhiteLevel() const override { return kWhite; }
    bool IsBottomUp() const override;
    void* GetNative() const override { return nullptr; }

    // Shares the other world's image (and its ownership).
    void Assign(const XGWorld& other);
    // Uses an image it does not own, releasing any owned image.
    void UseImage(XIImage* image);
    // Uses and owns (retains) the image; null leaves the world empty.
    void AdoptImage(XIImageAlloc* image);
    XIImage* GetImage() const { return fImage; }
    XIImageAlloc* GetOwnedImage() const { return fOwned; }
    bool HasPixels() const;

    // Row `row` of the picture (0 = top) whatever the memory order; no bounds
    // check, and the world must have an image.
    PixelRowRef GetRow(int32_t row) const;
    // {0, 0, height, width}.
    Rect GetBounds() const;

    // Makes the owned image one of this build's depth and the rectangle's
    // size, keeping the pixels when nothing changes.  False when the world
    // has no pixels afterwards.
    bool Reallocate(const Rect& bounds);
    // Reallocate; with throwOnFailure, a world left without pixels throws an
    // LException with the last handle-memory error, or -108.
    bool Allocate(const Rect& bounds, bool throwOnFailure);
    bool AllocateLike(PixWorld& other, bool throwOnFailure);
    // Sizes beyond the 16-bit bounds are refused (never wrapped).
    bool AllocateSize(int32_t width, int32_t height, bool throwOnFailure);
    void SetBottomUp(bool bottomUp);

    // ---- copies, fills and channel operations ----
    // Copies the source rectangle (default: all) of this world to the
    // destination's top-left corner, byte-wise and overlap-safe.
    void CopyTo(XGWorld& destination, const Rect* source = nullptr) const;
    // Copies the source over the smaller size, converting between 8-bit and
    // 16-bit images by the depths of the images themselves.
    void CopyFrom(const XGWorld& source);
    // colour is an 8-bit BGRA word (alpha in the top byte); 64-bit images get
    // it widened.
    void FillRect(const Rect& rect, uint32_t colour);
    void Fill(uint32_t colour);
    void FillRGB(Channel red, Channel green, Channel blue);
    void SetAlpha(Channel alpha);
    // Limits how far each channel of destination moved from this world's:
    // with threshold T (floor(t + 0.5)) not 0, a change of at most T is
    // undone and a larger one shortened by T; then the change is limited to
    // plus or minus the deviation L (floor(d + 0.5)).  Both on this depth's
    // channel scale.
    void ApplyThresholdDeviation(XGWorld& destination, float threshold, float deviation) const;
    void CopyRGBFrom(const XGWorld& source);
    void CopyAlphaFrom(const XGWorld& source);
    void CopyRedFrom(const XGWorld& source);
    void CopyGreenFrom(const XGWorld& source);
    void CopyBlueFrom(const XGWorld& source);
    void CopyRedGreenFrom(const XGWorld& source);
    void CopyRedBlueFrom(const XGWorld& source);
    void CopyGreenBlueFrom(const XGWorld& source);
    // 1: red, 2: green, 3: blue, 4: alpha into the colour channels; others:
    // nothing.
    void SpreadChannel(int32_t kind);
    // 1 mirrors left to right, 2 upside down, 3 both.
    void Flip(int32_t kind);
    // Rows 0, 1, 2 ... of this world from the source's rows 0, 2, 4 ... (or
    // 1, 3, 5 ... with odd), over this world's width.
    void CopyField(const XGWorld& source, bool odd);
    // Source row i into rows 2i and 2i + 1 of this world.
    void DoubleRowsFrom(const XGWorld& source);
    void MaskAlphaToRect(const Rect& rect, bool keep, bool invert);
    void FlattenOnColor(Pixel colour, bool keepAlpha);
    // Paints the colour into the target (centred) through this world's alpha,
    // optionally times the mask's alpha.
    void StampColorCentered(XGWorld& target, const XGWorld* mask, Pixel colour) const;
    bool HasTransparency() const;

    // ---- field and premultiplication utilities ----
    void Unpremultiply();
    void UnpremultiplyWhite();
    // This world (a frame) rebuilt from one field; parity set: the even lines
    // are interpolated.
    void ExpandField(const XGWorld& field, bool parity, bool unpremultiply);
    // The frame's lines alternate between this field and the second; false
    // (and a red frame) when the sizes do not fit.
    bool InterleaveFields(const XGWorld& second, XGWorld& frame) const;
    void ShiftHalfLine(XGWorld& destination, bool down) const;
    // Rebuilds the lines of one parity (even with parity set) from their
    // neighbours, over the rows top..bottom-1 of range (all without one).
    void InterpolateFieldLines(bool parity, const Rect* range = nullptr);
    // Vertical three-line filter, kinds 1..3 (0: nothing), in place, as bands
    // on the shared pool.  Throws an LException (the last handle-memory error,
    // or -108) when the working copy cannot be allocated.
    void FilterLines(int32_t kind);
    bool IsOpaque() const;
    // Only rows top..bottom-1 of the rectangle count.
    bool IsOpaqueRows(int32_t top, int32_t left, int32_t bottom, int32_t right) const;

    // ---- drawing ----
    // An anti-aliased line with coverage fade from (x1, y1) to (x2, y2), in
    // pixels (truncated to 16.16); colour is an 8-bit BGRA word.
    void DrawLine(float x1, float y1, float x2, float y2, uint32_t colour);

    // ---- resizing ----
    // Resamples the source into this world (ResizePixMaps with both flags
    // clear: the aspect resampler when it accepts the sizes, otherwise the
    // polygon resampler's mode 4); answers the path taken.  mode is handed
    // on as the caller's id and selects nothing.
    int32_t ResizeFrom(int32_t mode, Host* host, const XGWorld& source);

protected:
    void ReleaseOwned();
    bool ReallocateSize(int32_t width, int32_t height);
    bool FinishAllocate(bool throwOnFailure);

    XIImage* fImage = nullptr;         // all pixel access goes through it
    XIImageAlloc* fOwned = nullptr;    // retained; when set, also fImage
};

// An XGWorld that also keeps its bounds; GetBounds refreshes them.
class PixWorld : public XGWorld {
public:
    PixWorld() = default;
    PixWorld(const PixWorld& other) : XGWorld(other) {}
    PixWorld(const XGWorld& other) : XGWorld(other) {}
    explicit PixWorld(XIImage* image) : XGWorld(image) {}
    explicit PixWorld(XIImageAlloc* image) : XGWorld(image) {}
    explicit PixWorld(const Rect* bounds) : XGWorld(bounds) {}
    PixWorld(int32_t width, int32_t height) : XGWorld(width, height) {}
    PixWorld& operator=(const XGWorld& other) {
        Assign(other);
        return *this;
    }
    PixWorld& operator=(const PixWorld& other) {
        Assign(other);
        return *this;
    }

    // Stores {0, 0, height, width} of the current image and answers them.
    Rect* GetBounds() {
        fBounds = XGWorld::GetBounds();
        return &fBounds;
    }

private:
    Rect fBounds;
};

KIV_END_DEPTH
