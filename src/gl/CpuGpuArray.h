// CpuGpuArray<T>: a two-dimensional array of floats or float vectors kept in
// CPU memory and mirrored in a float rectangle texture (nearest filtering), so
// that a GLSL program can read it.  The caller changes the data key whenever
// the CPU content changed; a bind uploads only when the data key differs from
// the key of the last upload.  Values can be normalised into [0, 1] with a
// scale and an offset that the program receives as uniforms.
// BindCpuGpuArray binds an array to a texture unit for a scope.
//
// T is float, p2f, p3f or p4f and must match the format's component count
// (Allocate refuses other pairs).  Everything runs on the thread whose GL
// context holds the texture (the GL worker thread).
#pragma once
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>
#include <memory>
#include <string>

#include "common/KIV7_AVX.h"
#include "gl/GlImage.h"
#include "gl/RenderKey.h"
#include "gl/Vector.h"

namespace OGL_KIV7_AVX {

enum CpuGpuFormat { CpuGpuLuminance = 1, CpuGpuLuminanceAlpha = 2, CpuGpuRGB = 3, CpuGpuRGBA = 4 };

// The element types and their traits.
template <class T>
struct CpuGpuElement;
template <>
struct CpuGpuElement<float> {
    static constexpr int kComponents = 1;
    static constexpr const char* kTag = "float";
};
template <>
struct CpuGpuElement<p2f> {
    static constexpr int kComponents = 2;
    static constexpr const char* kTag = "p2f";
};
template <>
struct CpuGpuElement<p3f> {
    static constexpr int kComponents = 3;
    static constexpr const char* kTag = "p3f";
};
template <>
struct CpuGpuElement<p4f> {
    static constexpr int kComponents = 4;
    static constexpr const char* kTag = "p4f";
};

template <class T>
class BindCpuGpuArray;

template <class T>
class KIV7_AVX_API CpuGpuArray {
public:
    CpuGpuArray(CpuGpuFormat format, const char* samplerName, const char* scaleName, const char* offsetName,
                int width, int height);
    CpuGpuArray(CpuGpuFormat format, const char* samplerName, const char* scaleName, const char* offsetName);
    // Frees the data and deletes the texture when its context is current.
    ~CpuGpuArray();
    CpuGpuArray(const CpuGpuArray&) = delete;
    CpuGpuArray& operator=(const CpuGpuArray&) = delete;

    // CPU data (elements value-initialised) and a texture of that size; the
    // data key changes.  The same size keeps the data.  False for a size not
    // above 0, storage above 2^31 - 1 bytes, a format that does not fit T, or
    // when the texture could not be made.
    bool Allocate(int width, int height);
    // Frees the CPU data only.
    void Deallocate();
    void SetShaderNames(const char* samplerName, const char* scaleName, const char* offsetName);

    T& operator()(int x, int y) { return fData[std::size_t(x) + std::size_t(y) * std::size_t(fWidth)]; }
    const T& operator()(int x, int y) const {
        return fData[std::size_t(x) + std::size_t(y) * std::size_t(fWidth)];
    }
    int Width() const { return fWidth; }
    int Height() const { return fHeight; }
    float Scale() const { return fScale; }
    float Offset() const { return fOffset; }
    OglRenderKey& DataKey() { return fDataKey; }
    const OglRenderKey& BoundKey() const { return fBoundKey; }
    bool HasData() const { return fData != nullptr; }
    GLuint Texture() const { return fTexture; }
    int Unit() const { return fUnit; }

    // Maps every component into [0, 1]: scale = max - min (1 when that is
    // not above the smallest normal float), offset = -min.
    void ComputeAndApplyScaleAndOffset();
    void SetScaleAndOffset(float scale, float offset) {
        fScale = scale;
        fOffset = offset;
    }
    float Uncompress(float v) const { return v * fScale - fOffset; }

    // One line per column x, the values of its rows, uncompressed; nothing
    // when the file cannot be opened.
    void Print(const char* path, const char* label, bool append) const;

    unsigned FormatOnGpu() const;
    unsigned FormatOnCpu() const;
    unsigned CpuDataType() const;

private:
    friend class BindCpuGpuArray<T>;
    bool BindAsTexture(int unit, int program);
    void Unbind();

    std::string fSamplerName, fScaleName, fOffsetName;
    CpuGpuFormat fFormat;
    int fWidth = 0, fHeight = 0;
    float fScale = 1, fOffset = 0;
    int fUnit = 0;
    std::unique_ptr<T[]> fData;
    OglRenderKey fDataKey;
    GLuint fTexture = 0;
    void* fTextureContext = nullptr;
    OglRenderKey fBoundKey;
};

extern template class CpuGpuArray<float>;
extern template class CpuGpuArray<p2f>;
extern template class CpuGpuArray<p3f>;
extern template class CpuGpuArray<p4f>;

// Binds the array to the unit and sets its uniforms on the program in use;
// unbinds at the end of the scope.
template <class T>
class BindCpuGpuArray {
public:
    BindCpuGpuArray(CpuGpuArray<T>& array, int unit, int program) : fArray(array) {
        fArray.BindAsTexture(unit, program);
    }
    ~BindCpuGpuArray() { fArray.Unbind(); }
    BindCpuGpuArray(const BindCpuGpuArray&) = delete;
    BindCpuGpuArray& operator=(const BindCpuGpuArray&) = delete;

private:
    CpuGpuArray<T>& fArray;
};

// The card memory a float RGBA texture of the image would take: each side
// (divided by a reduction above 1) to the nearer power of two (ties down, at
// least 16 or 32), both the larger with square, 16 bytes a texel.
KIV7_AVX_API long long CalculateTextureSizeOnCard(const XIImage* image, int reduction, bool square);

}  // namespace OGL_KIV7_AVX
