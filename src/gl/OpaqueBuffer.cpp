/*
 * Sizes CPU image buffers and takes their memory from the calling thread's block pool. The Resize
 * forms record size and format, call Finalize to give up the old block and end in Acquire, which
 * fills fRowBytes, fBlock and fBase; the form that is given data points fBase at it instead.
 * fBlock is set only for pooled memory, which is how Release knows what to recycle.
 */
#include "gl/OpaqueBuffer.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include "gl/PixelFormats.h"

namespace OGL_KIV7_AVX {

OpaqueBuffer::OpaqueBuffer() = default;

OpaqueBuffer::~OpaqueBuffer() { Release(); }

void OpaqueBuffer::Release() {
    if (fBlock) ThreadMemoryBufferFactory()->Recycle(fBlock);
    fBlock = nullptr;
    fBase = nullptr;
}

void OpaqueBuffer::Finalize() { Release(); }

const char* OpaqueBuffer::Name() const { return RuntimeName(typeid(*this)); }

// The mask works only for a power of two in alignBits, and a multiple of 8 gives whole bytes.
// Three pixels of 24 bits are 72 bits, rounded to 128, hence 16 bytes.
long long OpaqueBuffer::figureRowBytes(int width, int bitsPerPixel, int alignBits) {
    if (width <= 0 || bitsPerPixel <= 0 || alignBits <= 0) return 0;
    long long bits = (static_cast<long long>(width) * bitsPerPixel + alignBits - 1) & ~static_cast<long long>(alignBits - 1);
    long long bytes = bits / 8;
    return bytes > 0x7FFFFFFF ? -1 : bytes;
}

long long OpaqueBuffer::roundImageBytes(long long bytes) {
    if (bytes <= 0) return 0;
    // 5,000,000 bytes use the 4 MiB grain and become 8,388,608; one byte becomes 1 MiB.
    long long grain = bytes < 0x400000 ? 0x100000 : 0x400000;
    long long rounded = (bytes + grain - 1) / grain * grain;
    return rounded > kMaxPooledBytes ? -1 : rounded;
}

bool OpaqueBuffer::Acquire() {
    long long rowBytes = figureRowBytes(fWidth, fBitDepth, 128);
    long long pooled = rowBytes > 0 && fHeight > 0 ? roundImageBytes(rowBytes * fHeight) : 0;
    if (rowBytes < 0 || pooled < 0) {
        fRowBytes = 0;  // refused: too large to count
        return false;
    }
    fRowBytes = int32_t(rowBytes);
    if (pooled == 0) return false;
    // The cast cannot overflow, since roundImageBytes caps the size below 2^31.
    fBlock = ThreadMemoryBufferFactory()->Acquire(MemoryKey(int32_t(pooled)));
    fBase = fBlock->GetData();
    return true;
}

bool OpaqueBuffer::Resize(int width, int height, void* data, int rowBytes) {
    fWidth = width;
    fHeight = height;
    // Must precede setting fBase, which Release clears.
    Finalize();
    if (data) {
        long long computed = figureRowBytes(width, fBitDepth, 128);
        fRowBytes = rowBytes != 0 ? rowBytes : int32_t(computed < 0 ? 0 : computed);
        fBase = data;
        return false;
    }
    return Acquire();
}

bool OpaqueBuffer::Resize(int width, int height, unsigned colorSpace, int bitDepth, float whiteLevel) {
    fColorSpace = colorSpace;
    fBitDepth = bitDepth;
    fWidth = width;
    fHeight = height;
    fWhiteLevel = int32_t(whiteLevel);
    Finalize();
    return Acquire();
}

bool OpaqueBuffer::Resize(int width, int height, unsigned internalFormat) {
    fColorSpace = internalFormat;
    unsigned format = 0, type = 0;
    GetColorSpaceFormat(internalFormat, format, type);
    int components = 0;
    switch (format) {
        case GL_DEPTH_COMPONENT:
        case GL_ALPHA:
        case GL_LUMINANCE: components = 1; break;
        case GL_RGB: components = 3; break;
        case GL_RGBA: components = 4; break;
        default: components = 0; break;
    }
    int bits = 0;
    switch (type) {
        case GL_BYTE: bits = 8, fWhiteLevel = 127; break;
        case GL_UNSIGNED_BYTE: bits = 8, fWhiteLevel = 255; break;
        case GL_SHORT: bits = 16, fWhiteLevel = 32767; break;
        case GL_UNSIGNED_SHORT: bits = 16, fWhiteLevel = 65535; break;
        case GL_HALF_FLOAT: bits = 16, fWhiteLevel = 1; break;
        case GL_FLOAT: bits = 32, fWhiteLevel = 1; break;
        default: bits = 0; break;
    }
    // GL_RGBA16F, for example, gives 4 x 16 = 64 bits. A format or type without a case gives 0, so
    // Acquire takes no block.
    fBitDepth = components * bits;
    fWidth = width;
    fHeight = height;
    Finalize();
    return Acquire();
}

bool OpaqueBuffer::Resize(const XIImage* image) {
    if (!image) {
        Finalize();
        return false;
    }
    unsigned format, type;
    GetFormatType(image, format, type);
    // The buffer can need more bits per pixel than the image: 24-bit RGB with white level 255 maps
    // to GL_RGBA8 and so gets 32.
    return Resize(image->GetWidth(), image->GetHeight(), GetInternalFormat(format, type));
}

void OpaqueBuffer::FinalizePool() { ThreadMemoryBufferFactory()->Purge(); }

}  // namespace OGL_KIV7_AVX
