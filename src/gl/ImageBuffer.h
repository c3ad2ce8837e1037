// Typed CPU image buffers: Buffer<PixelType> is an OpaqueBuffer whose rows hold
// pixels of one of 24 layouts (ARGB, BGRA, RGBA of five component types; luma,
// alpha and depth of three), with pixel operations, row cursors, and the scans
// HasAlpha and ConvertLumaToAlpha.  Rows are bottom-up: memory row 0 is the
// bottom row of the picture.  Nothing here calls OpenGL.
#pragma once
#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>
#include <cstdint>

#include "gl/GlState.h"
#include "gl/OpaqueBuffer.h"
#include "gl/Region.h"

namespace OGL_KIV7_AVX {

// ---------------------------------------------------------------- components
// The factor that turns a component into 0..1 (1/max, single precision).
template <class T, int Max>
constexpr float ComponentScale() {
    if constexpr (Max == 255) return 0.003921569f;
    else if constexpr (Max == 65535) return 0.000015259022f;
    else if constexpr (Max == 32768) return 1.0f / 32768.0f;
    else if constexpr (Max == 16384) return 1.0f / 16384.0f;
    else return 1.0f;
}

// The layout's numbers: colour space, bits per component, white.
template <class T, int Max>
struct ComponentInfo {
    static constexpr int kBits = int(sizeof(T) * 8);
    static constexpr T kMax = T(Max);
    static constexpr float kScale = ComponentScale<T, Max>();
};

template <class T>
inline T Min(T a, T b) { return b < a ? b : a; }
template <class T>
inline T Max(T a, T b) { return a < b ? b : a; }
// lo for v < lo or a value that is not a number, hi for v > hi.
inline float Clamp(float v, float lo, float hi) {
    if (!(v >= lo)) return lo;
    return v > hi ? hi : v;
}

// ---------------------------------------------------------------- four-component pixels
// Components named in memory order; Set takes (r, g, b, a).
#define KIV_FOUR_COMPONENT_PIXEL(NAME, CODE, C0, C1, C2, C3)                                             \
    template <class T, int MaxValue>                                                                     \
    struct NAME {                                                                                        \
        using Component = T;                                                                             \
        static constexpr int kComponents = 4;                                                            \
        static constexpr uint32_t kColorSpace = CODE;                                                    \
        static constexpr int kBitDepth = 4 * int(sizeof(T)) * 8;                                         \
        static constexpr int kWhite = MaxValue;                                                          \
        T C0, C1, C2, C3;                                                                                \
        NAME() = default;                                                                                \
        explicit NAME(T v) : C0(v), C1(v), C2(v), C3(v) {}                                               \
        NAME(T r_, T g_, T b_, T a_) { r = r_, g = g_, b = b_, a = a_; }                                 \
        static NAME Zero() { return NAME(T(0)); }                                                        \
        static NAME Full() { return NAME(T(MaxValue)); }                                                 \
        Color ToColor() const {                                                                          \
            constexpr float s = ComponentScale<T, MaxValue>();                                           \
            return Color(float(r) * s, float(g) * s, float(b) * s, float(a) * s);                        \
        }                                                                                                \
        NAME Min(const NAME& o) const {                                                                  \
            return NAME(OGL_KIV7_AVX::Min(r, o.r), OGL_KIV7_AVX::Min(g, o.g), OGL_KIV7_AVX::Min(b, o.b),  \
                        OGL_KIV7_AVX::Min(a, o.a));                                                      \
        }                                                                                                \
        NAME Max(const NAME& o) const {                                                                  \
            return NAME(OGL_KIV7_AVX::Max(r, o.r), OGL_KIV7_AVX::Max(g, o.g), OGL_KIV7_AVX::Max(b, o.b),  \
                        OGL_KIV7_AVX::Max(a, o.a));                                                      \
        }                                                                                                \
        bool operator!=(const NAME& o) const { return r != o.r || g != o.g || b != o.b || a != o.a; }    \
        bool operator==(const NAME& o) const { return !(*this != o); }                                   \
        T Alpha() const { return a; }                                                                    \
        float Luma() const { return 0.30f * float(r) + 0.59f * float(g) + 0.11f * float(b); }            \
    };

KIV_FOUR_COMPONENT_PIXEL(ARGBPixelType, kCodeARGB, a, r, g, b)
KIV_FOUR_COMPONENT_PIXEL(BGRAPixelType, kCodeBGRA, b, g, r, a)
KIV_FOUR_COMPONENT_PIXEL(RGBAPixelType, kCodeRGBA, r, g, b, a)
#undef KIV_FOUR_COMPONENT_PIXEL

// An 8-bit BGRA pixel from a colour within 0..1 (truncated).
inline BGRAPixelType<unsigned char, 255> ToBGRA8(const Color& c) {
    return BGRAPixelType<unsigned char, 255>((unsigned char)(c.r * 255.0f), (unsigned char)(c.g * 255.0f),
                                              (unsigned char)(c.b * 255.0f), (unsigned char)(c.a * 255.0f));
}

// ---------------------------------------------------------------- one-component pixels
enum class OneComponentKind { Luma, Alpha, Depth };

template <OneComponentKind Kind, class T, int MaxValue>
struct OneComponentPixel {
    using Component = T;
    static constexpr int kComponents = 1;
    static constexpr uint32_t kColorSpace = Kind == OneComponentKind::Luma    ? uint32_t(GL_LUMINANCE)
                                            : Kind == OneComponentKind::Alpha ? kCodeAlpha
                                                                              : uint32_t(GL_DEPTH_COMPONENT);
    static constexpr int kBitDepth = int(sizeof(T)) * 8;
    static constexpr int kWhite = MaxValue;
    T v;
    OneComponentPixel() = default;
    explicit OneComponentPixel(T value) : v(value) {}
    static OneComponentPixel Zero() { return OneComponentPixel(T(0)); }
    static OneComponentPixel Full() { return OneComponentPixel(T(MaxValue)); }
    T Value() const { return v; }
    Color ToColor() const {
        float x = float(v) * ComponentScale<T, MaxValue>();
        if constexpr (Kind == OneComponentKind::Luma) return Color(x, x, x, 1.0f);
        else if constexpr (Kind == OneComponentKind::Alpha) return Color(1.0f, 1.0f, 1.0f, x);
        else return Color(0.0f, 0.0f, 0.0f, 1.0f);
    }
    OneComponentPixel Min(const OneComponentPixel& o) const { return OneComponentPixel(OGL_KIV7_AVX::Min(v, o.v)); }
    OneComponentPixel Max(const OneComponentPixel& o) const { return OneComponentPixel(OGL_KIV7_AVX::Max(v, o.v)); }
    bool operator!=(const OneComponentPixel& o) const { return v != o.v; }
    bool operator==(const OneComponentPixel& o) const { return v == o.v; }
};

template <class T, int MaxValue>
using LumaPixelType = OneComponentPixel<OneComponentKind::Luma, T, MaxValue>;
template <class T, int MaxValue>
using AlphaPixelType = OneComponentPixel<OneComponentKind::Alpha, T, MaxValue>;
template <class T, int MaxValue>
using DepthPixelType = OneComponentPixel<OneComponentKind::Depth, T, MaxValue>;

// ---------------------------------------------------------------- typed buffers
template <class PixelType>
class Buffer : public OpaqueBuffer {
public:
    using Pixel = PixelType;

    // Memory row y: its first pixel, and a step of the row bytes (up one row
    // of the picture).
    class Row {
    public:
        Row(void* p, int32_t step) : fPointer(static_cast<unsigned char*>(p)), fStep(step) {}
        PixelType* Pixels() const { return reinterpret_cast<PixelType*>(fPointer); }
        Row& Next() {
            fPointer += fStep;
            return *this;
        }

    private:
        unsigned char* fPointer;
        int32_t fStep;
    };

    Buffer() {
        fColorSpace = PixelType::kColorSpace;
        fBitDepth = PixelType::kBitDepth;
        fWhiteLevel = PixelType::kWhite;
    }
    Buffer(unsigned colorSpace, int bitDepth, float whiteLevel) {
        fColorSpace = colorSpace;
        fBitDepth = bitDepth;
        fWhiteLevel = int32_t(whiteLevel);
    }
    // A view of the image's pixels (or, when it has none, a pooled block of
    // its size).  A null image gives an empty buffer of the layout.
    explicit Buffer(const XIImage* image) : Buffer() {
        if (!image) return;
        fColorSpace = uint32_t(image->GetColorSpace());
        fBitDepth = image->GetBitDepth();
        fWhiteLevel = image->GetWhiteLevel();
        OpaqueBuffer::Resize(image->GetWidth(), image->GetHeight(), image->GetBaseAddress(), image->GetRowBytes());
    }
    ~Buffer() override = default;
    const char* Name() const override { return RuntimeName(typeid(*this)); }

    using OpaqueBuffer::Resize;
    bool Resize(int width, int height) { return OpaqueBuffer::Resize(width, height, nullptr, 0); }
    bool Resize(int width, int height, void* data, int rowBytes) {
        return OpaqueBuffer::Resize(width, height, data, rowBytes);
    }
    bool ResizeLike(const XIImage* image) {
        return image ? Resize(image->GetWidth(), image->GetHeight()) : Resize(0, 0);
    }

    PixelType* GetPixels() const { return static_cast<PixelType*>(GetBaseAddress()); }
    PixelType* GetRowAddress(int y) const {
        return reinterpret_cast<PixelType*>(static_cast<unsigned char*>(GetBaseAddress()) +
                                            static_cast<std::ptrdiff_t>(y) * GetRowBytes());
    }
    Row GetRow(int y) const { return Row(GetRowAddress(y), GetRowBytes()); }
    Row FirstRow() const { return GetRow(0); }
};

// ---------------------------------------------------------------- layouts of images
enum class BufferLayout {
    None,
    ARGB8, ARGB16w8000, ARGB16w4000, ARGB16wFFFF, ARGBF,
    BGRA8, BGRA16w8000, BGRA16w4000, BGRA16wFFFF, BGRAF,
    RGBA8, RGBA16w8000, RGBA16w4000, RGBA16wFFFF, RGBAF,
    Luma8, Luma16, LumaF,
    Alpha8, Alpha16, AlphaF,
    Depth8, Depth16, DepthF,
};
// The typed buffer that fits the image (None for three-component codes,
// unlisted bit depths and a null image).
KIV7_AVX_API BufferLayout LayoutOf(const XIImage* image);

// ---------------------------------------------------------------- scans
// True as soon as one pixel's alpha is below full intensity; false for a null
// or empty buffer (an alpha that is not a number does not count).
template <class B>
bool HasAlpha(const B* buffer) {
    if (!buffer || !buffer->GetBaseAddress()) return false;
    const int width = buffer->GetWidth(), height = buffer->GetHeight();
    using P = typename B::Pixel;
    for (int y = 0; y < height; ++y) {
        const P* p = buffer->GetRowAddress(y);
        for (int x = 0; x < width; ++x) {
            if constexpr (P::kComponents == 4) {
                if (p[x].a < typename P::Component(P::kWhite)) return true;
            } else {
                if (p[x].v < typename P::Component(P::kWhite)) return true;
            }
        }
    }
    return false;
}
extern template KIV7_AVX_API bool HasAlpha(const Buffer<RGBAPixelType<float, 1>>*);
extern template KIV7_AVX_API bool HasAlpha(const Buffer<BGRAPixelType<unsigned char, 255>>*);
extern template KIV7_AVX_API bool HasAlpha(const Buffer<ARGBPixelType<unsigned char, 255>>*);
extern template KIV7_AVX_API bool HasAlpha(const Buffer<AlphaPixelType<float, 1>>*);

// Sets every component of every pixel to 1.0 and answers false (null and
// empty buffers are left alone).
KIV7_AVX_API bool ConvertLumaToAlpha(Buffer<BGRAPixelType<float, 1>>* buffer);

// Channel selection of the file writers.
enum Channel { eChannelRGBA = 0, eChannelRed, eChannelGreen, eChannelBlue, eChannelAlpha };
// Image-file writing is not part of the toolkit: these write nothing and
// answer false.
KIV7_AVX_API bool WriteImageToFile(const char* path, const XIImage* image, Channel channel, const Region& region);
KIV7_AVX_API bool WriteBufferToFile(const char* path, int width, int height, Channel channel, const Region& region);
KIV7_AVX_API bool WriteBufferToFile(const char* path, Channel channel, const Region& region);

}  // namespace OGL_KIV7_AVX
