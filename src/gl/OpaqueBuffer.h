// The toolkit's own CPU image: an XIImage whose pixels live in a block of the
// calling thread's memory-block pool, or in memory that belongs to someone
// else (a view).  The pixel format is carried only as the three numbers every
// XIImage reports, so one class serves every layout (ImageBuffer.h adds the
// typed forms).  Rows are bottom-up and padded to 16 bytes; pooled blocks are
// rounded to 1 MiB below 4 MiB and to 4 MiB above, and never cleared.
//
// Everything runs on the calling thread; a buffer is made, resized and
// destroyed on one thread (its block goes back to that thread's pool).
// Sizes are counted in 64 bits: a row above 2^31 - 1 bytes or a pooled block
// above 2044 MiB is refused (no block, false), never wrapped.
#pragma once
#include <cstdint>

#include "common/KIV7_AVX.h"
#include "gl/GlImage.h"
#include "gl/ResourceFactory.h"

namespace OGL_KIV7_AVX {

// The largest pooled block: 2^31 bytes less 4 MiB.
constexpr long long kMaxPooledBytes = 0x80000000LL - 0x400000LL;

class KIV7_AVX_API OpaqueBuffer : public Resource, public XIImage {
public:
    OpaqueBuffer();
    ~OpaqueBuffer() override;

    // Gives the block back to the calling thread's pool; the size and format
    // stay.
    void Finalize() override;
    const char* Name() const override;
    void Dump() const override {}

    bool IsReadOnly() const override { return false; }
    int32_t GetWidth() const override { return fWidth; }
    int32_t GetHeight() const override { return fHeight; }
    int32_t GetRowBytes() const override { return fRowBytes; }
    void* GetBaseAddress() const override { return fBase; }
    int32_t GetColorSpace() const override { return int32_t(fColorSpace); }
    int32_t GetBitDepth() const override { return fBitDepth; }
    int32_t GetWhiteLevel() const override { return fWhiteLevel; }
    bool IsBottomUp() const override { return true; }
    void* GetNative() const override { return nullptr; }

    // Row bytes x height (the last size, also after Finalize).
    int Size() const { return fRowBytes * fHeight; }
    // The pooled block (null for an empty buffer or a view).
    MemoryBuffer* Block() const { return fBlock; }

    // The size of the image in the internal format a texture of it would use;
    // a null image only finalises.  No pixels are copied.
    bool Resize(const XIImage* image);
    // A buffer described by a GL internal format.
    bool Resize(int width, int height, unsigned internalFormat);
    // A buffer of the given format numbers (the white level truncated).
    bool Resize(int width, int height, unsigned colorSpace, int bitDepth, float whiteLevel);

    // Empties the calling thread's memory-block pool (blocks in use stay).
    static void FinalizePool();

    // The row and pooled-size rules.  figureRowBytes: width x bits rounded up
    // to alignBits, in bytes; -1 when that does not fit 32 bits.
    static long long figureRowBytes(int width, int bitsPerPixel, int alignBits);
    // The pooled size of n bytes: rounded up to 1 MiB below 4 MiB and to 4 MiB
    // above; -1 above kMaxPooledBytes.
    static long long roundImageBytes(long long bytes);

protected:
    // Keeps the format.  With data, a view of it (row bytes computed when 0)
    // and false; without, a pooled block of the computed size.
    bool Resize(int width, int height, void* data, int rowBytes);

    uint32_t fColorSpace = 0x881A;  // GL_RGBA16F
    int32_t fBitDepth = 16;
    int32_t fWhiteLevel = 1;

private:
    void Release();
    // Computes row bytes and the pooled size and takes a block.
    bool Acquire();

    int32_t fWidth = 0, fHeight = 0, fRowBytes = 0;
    void* fBase = nullptr;
    MemoryBuffer* fBlock = nullptr;
};

}  // namespace OGL_KIV7_AVX
