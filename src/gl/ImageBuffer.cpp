/*
 * Classifies images by memory layout, fills float BGRA buffers with ones, and holds the shared
 * instantiations of the alpha scan. LayoutOf takes the component order from the colour code and
 * the component type from bit depth and white level, then computes the BufferLayout value by
 * offset, so it depends on the order of that enum.
 */
#include "gl/ImageBuffer.h"

namespace OGL_KIV7_AVX {

// These match the extern template declarations in the header, which keep other files from
// instantiating the same scans; a type listed there needs its line here.
template KIV7_AVX_API bool HasAlpha(const Buffer<RGBAPixelType<float, 1>>*);
template KIV7_AVX_API bool HasAlpha(const Buffer<BGRAPixelType<unsigned char, 255>>*);
template KIV7_AVX_API bool HasAlpha(const Buffer<ARGBPixelType<unsigned char, 255>>*);
template KIV7_AVX_API bool HasAlpha(const Buffer<AlphaPixelType<float, 1>>*);

bool ConvertLumaToAlpha(Buffer<BGRAPixelType<float, 1>>* buffer) {
    if (!buffer || !buffer->GetBaseAddress()) return false;
    const int width = buffer->GetWidth(), height = buffer->GetHeight();
    const BGRAPixelType<float, 1> one(1.0f);
    for (int y = 0; y < height; ++y) {
        // Each row is addressed through the row bytes, which may be larger than the width times
        // the pixel size.
        BGRAPixelType<float, 1>* p = buffer->GetRowAddress(y);
        for (int x = 0; x < width; ++x) p[x] = one;
    }
    return false;
}

BufferLayout LayoutOf(const XIImage* image) {
    if (!image) return BufferLayout::None;
    const uint32_t code = uint32_t(image->GetColorSpace());
    const int depth = image->GetBitDepth();
    const int white = image->GetWhiteLevel();
    enum Family { kNone, kARGB, kBGRA, kRGBA, kLuma, kAlpha, kDepth } family = kNone;
    // Sized GL codes choose only the family: GL_RGBA8 with a bit depth of 128 still gives RGBAF.
    switch (code) {
        case kCodeARGB: family = kARGB; break;
        case kCodeBGRA: case GL_BGRA: family = kBGRA; break;
        case kCodeRGBA: case GL_RGBA: case GL_RGBA8: case GL_RGBA12: case GL_RGBA16: case GL_RGBA32F_ARB:
        case GL_RGBA16F_ARB: family = kRGBA; break;
        case GL_LUMINANCE: case GL_LUMINANCE8: case GL_LUMINANCE12: case GL_LUMINANCE16: case GL_LUMINANCE32F_ARB:
        case GL_LUMINANCE16F_ARB: family = kLuma; break;
        case kCodeAlpha: case GL_ALPHA: case GL_ALPHA8: case GL_ALPHA12: case GL_ALPHA16: case GL_ALPHA32F_ARB:
        case GL_ALPHA16F_ARB: family = kAlpha; break;
        case GL_DEPTH_COMPONENT: case GL_DEPTH_COMPONENT16: case GL_DEPTH_COMPONENT24: case GL_DEPTH_COMPONENT32:
            family = kDepth;
            break;
        default: return BufferLayout::None;
    }
    if (family == kARGB || family == kBGRA || family == kRGBA) {
        // Each four-component family fills five consecutive enum values. BGRA at 64 bits with
        // white 0x4000 has step 5 and index 2, so ARGB8 + 7 gives BGRA16w4000.
        int step = family == kARGB ? 0 : family == kBGRA ? 5 : 10;
        int index;
        switch (depth) {
            case 32: index = 0; break;
            // White matters only at 64 bits, where a level other than 0x8000 or 0x4000 counts as
            // wFFFF.
            case 64: index = white == 0x8000 ? 1 : white == 0x4000 ? 2 : 3; break;
            case 128: index = 4; break;
            default: return BufferLayout::None;
        }
        return BufferLayout(int(BufferLayout::ARGB8) + step + index);
    }
    int base = family == kLuma ? int(BufferLayout::Luma8) : family == kAlpha ? int(BufferLayout::Alpha8)
                                                                               : int(BufferLayout::Depth8);
    // One-component families hold three values each, so GL_ALPHA at 16 bits gives Alpha8 + 1,
    // which is Alpha16.
    switch (depth) {
        case 8: return BufferLayout(base);
        case 16: return BufferLayout(base + 1);
        case 32: return BufferLayout(base + 2);
        default: return BufferLayout::None;
    }
}

bool WriteImageToFile(const char*, const XIImage*, Channel, const Region&) { return false; }
bool WriteBufferToFile(const char*, int, int, Channel, const Region&) { return false; }
bool WriteBufferToFile(const char*, Channel, const Region&) { return false; }

}  // namespace OGL_KIV7_AVX
