/*
 * Keeps an array of floats in memory together with a rectangle texture of the same size, and
 * estimates how much card memory an image would need. Allocate makes both halves, the caller fills
 * the elements and changes the data key, and a bind sets the uniforms and uploads if the key
 * differs from the last uploaded one. Normalising rewrites the CPU values and stores the scale and
 * offset that the uniforms and Print use to undo it. The GL calls need the context that owns the
 * texture to be current.
 */
#include "gl/CpuGpuArray.h"

#include <EGL/egl.h>

#include <cfloat>
#include <cstdio>
#include <limits>
#include <new>

#include "gl/GlContext.h"
#include "gl/GlState.h"
#include "gl/Uniforms.h"

namespace OGL_KIV7_AVX {

namespace {
// The enum values double as component counts. Any other value yields 0, which matches no element
// type, so Allocate refuses it.
constexpr int FormatComponents(CpuGpuFormat format) { return int(format) >= 1 && int(format) <= 4 ? int(format) : 0; }

// These overloads let the loops index components as c[0], c[1] and so on. That relies on the
// vector types holding their floats back to back from x, as the GL_FLOAT uploads do too.
float* Components(float& v) { return &v; }
float* Components(p2f& v) { return &v.x; }
float* Components(p3f& v) { return &v.x; }
float* Components(p4f& v) { return &v.x; }
const float* Components(const float& v) { return &v; }
const float* Components(const p2f& v) { return &v.x; }
const float* Components(const p3f& v) { return &v.x; }
const float* Components(const p4f& v) { return &v.x; }
}  // namespace

template <class T>
CpuGpuArray<T>::CpuGpuArray(CpuGpuFormat format, const char* samplerName, const char* scaleName,
                            const char* offsetName)
    : fFormat(format) {
    SetShaderNames(samplerName, scaleName, offsetName);
    // Moves the data key away from the untouched bound key, so the first bind that has data
    // uploads it.
    fDataKey.Add(0);
}

template <class T>
CpuGpuArray<T>::CpuGpuArray(CpuGpuFormat format, const char* samplerName, const char* scaleName,
                            const char* offsetName, int width, int height)
    : fFormat(format) {
    SetShaderNames(samplerName, scaleName, offsetName);
    // A refused size or format leaves the array without data, which HasData shows.
    Allocate(width, height);
    fDataKey.Add(0);
}

template <class T>
CpuGpuArray<T>::~CpuGpuArray() {
    // A texture name has meaning only in its own context; under another one the same number could
    // belong to a different texture, so nothing is deleted then.
    if (fTexture != 0 && fTextureContext && eglGetCurrentContext() == fTextureContext) glDeleteTextures(1, &fTexture);
}

template <class T>
void CpuGpuArray<T>::SetShaderNames(const char* samplerName, const char* scaleName, const char* offsetName) {
    // A std::string must not be built from a null pointer, so a null name becomes an empty one.
    fSamplerName = samplerName ? samplerName : "";
    fScaleName = scaleName ? scaleName : "";
    fOffsetName = offsetName ? offsetName : "";
}

template <class T>
unsigned CpuGpuArray<T>::FormatOnGpu() const {
    switch (fFormat) {
        case CpuGpuLuminance: return GL_LUMINANCE32F_ARB;
        case CpuGpuLuminanceAlpha: return GL_LUMINANCE_ALPHA32F_ARB;
        case CpuGpuRGB: return GL_RGB32F_ARB;
        case CpuGpuRGBA: return GL_RGBA32F_ARB;
        default: return 0;
    }
}

template <class T>
unsigned CpuGpuArray<T>::FormatOnCpu() const {
    switch (fFormat) {
        // GL takes luminance from the red component, so single floats are passed as red.
        case CpuGpuLuminance: return GL_RED;
        case CpuGpuLuminanceAlpha: return GL_LUMINANCE_ALPHA;
        case CpuGpuRGB: return GL_RGB;
        case CpuGpuRGBA: return GL_RGBA;
        default: return 0;
    }
}

template <class T>
unsigned CpuGpuArray<T>::CpuDataType() const {
    return FormatComponents(fFormat) ? GL_FLOAT : 0;
}

template <class T>
bool CpuGpuArray<T>::Allocate(int width, int height) {
    // The same size keeps the elements, the texture and the key. After Deallocate the data is
    // null, so the same size allocates again.
    if (fData && width == fWidth && height == fHeight) return true;
    if (FormatComponents(fFormat) != CpuGpuElement<T>::kComponents) return false;
    if (width <= 0 || height <= 0) return false;
    // Computed in 64 bits because an int product would overflow: 20000 x 20000 elements of p4f
    // take 6,400,000,000 bytes and are refused. The refusals all come before the reset below, so a
    // refused call leaves the old array intact.
    const long long bytes = static_cast<long long>(width) * height * static_cast<long long>(sizeof(T));
    if (bytes > std::numeric_limits<int32_t>::max()) return false;
    fData.reset();
    fWidth = width;
    fHeight = height;
    fData.reset(new T[std::size_t(width) * std::size_t(height)]());
    // A name that is not a texture in the current context is replaced by a new one, and that
    // context is remembered for the destructor.
    if (fTexture == 0 || !glIsTexture(fTexture)) {
        glGenTextures(1, &fTexture);
        fTextureContext = eglGetCurrentContext();
    }
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_RECTANGLE, &previous);
    glBindTexture(GL_TEXTURE_RECTANGLE, fTexture);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    {
        // The elements are tightly packed, so unpack settings left by other code must not apply to
        // the transfer.
        PushPixelUnpack unpack(1, 0, 0, 0, 0);
        glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GLint(FormatOnGpu()), width, height, 0, FormatOnCpu(), GL_FLOAT,
                     fData.get());
    }
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    // The texture now holds zeros; the changed key makes the next bind upload what the caller
    // writes in the meantime.
    fDataKey.Add(0);
    return fData && fTexture != 0 && glIsTexture(fTexture);
}

// The size, the texture and the keys stay, so a bind still shows the last upload, but elements
// must not be accessed until Allocate has run again.
template <class T>
void CpuGpuArray<T>::Deallocate() {
    fData.reset();
}

// One range covers all components together. Values from 2 to 6 give scale 4 and offset -2, so 3
// becomes (3 - 2) / 4 = 0.25, and Uncompress returns 0.25 * 4 + 2 = 3. The data key is not changed
// here, so the caller has to do that before the next bind. A second call would find the range 0 to
// 1 and overwrite the scale and offset needed to get the original values back.
template <class T>
void CpuGpuArray<T>::ComputeAndApplyScaleAndOffset() {
    if (!fData) return;
    constexpr int n = CpuGpuElement<T>::kComponents;
    const std::size_t count = std::size_t(fWidth) * std::size_t(fHeight);
    float lo = std::numeric_limits<float>::max(), hi = std::numeric_limits<float>::lowest();
    for (std::size_t i = 0; i < count; ++i) {
        const float* c = Components(fData[i]);
        for (int k = 0; k < n; ++k) lo = std::min(lo, c[k]), hi = std::max(hi, c[k]);
    }
    // Constant data would divide by zero; with scale 1 every value becomes 0 and the offset still
    // restores it.
    fScale = hi - lo > FLT_MIN ? hi - lo : 1.0f;
    fOffset = -lo;
    if constexpr (n == 1) {
        for (std::size_t i = 0; i < count; ++i) fData[i] = (fData[i] + fOffset) / fScale;
    } else {
        const float k = 1.0f / fScale;
        for (std::size_t i = 0; i < count; ++i) {
            float* c = Components(fData[i]);
            for (int j = 0; j < n; ++j) c[j] = (c[j] + fOffset) * k;
        }
    }
}

template <class T>
bool CpuGpuArray<T>::BindAsTexture(int unit, int program) {
    // Only one unit is remembered for Unbind, so an array can serve one bind at a time.
    fUnit = unit;
    SetUniform1i(program, fSamplerName.c_str(), unit);
    SetUniform1f(program, fScaleName.c_str(), fScale);
    SetUniform4f(program, fOffsetName.c_str(), fOffset);
    // Enabling and binding act on the active unit, so it has to be selected first.
    TextureUnit(unit).Apply();
    glEnable(GL_TEXTURE_RECTANGLE);
    glBindTexture(GL_TEXTURE_RECTANGLE, fTexture);
    if (fDataKey == fBoundKey) return true;
    // The bound key is left alone, so the upload still happens at a later bind once there is data.
    if (!fData || fTexture == 0) return true;  // nothing to upload from
    fBoundKey = fDataKey;
    PushPixelUnpack unpack(1, 0, 0, 0, 0);
    // Overwrites the storage that Allocate created with the same width and height, without
    // allocating it anew.
    glTexSubImage2D(GL_TEXTURE_RECTANGLE, 0, 0, 0, fWidth, fHeight, FormatOnCpu(), GL_FLOAT, fData.get());
    return true;
}

template <class T>
void CpuGpuArray<T>::Unbind() {
    TextureUnit(fUnit).Apply();
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    glDisable(GL_TEXTURE_RECTANGLE);
    // Leaves unit 0 active, whichever unit was active before the bind.
    TextureUnit(0).Apply();
}

template <class T>
void CpuGpuArray<T>::Print(const char* path, const char* label, bool append) const {
    if (!path) return;
    std::FILE* file = std::fopen(path, append ? "a" : "w");
    if (!file) return;
    std::fprintf(file, "\n\n%s type <%s> dim [%d %d]\n", label ? label : "", CpuGpuElement<T>::kTag, fWidth, fHeight);
    constexpr int n = CpuGpuElement<T>::kComponents;
    // Columns form the lines, so an array 3 wide and 2 high prints three lines of two values.
    // Without data only the heading is written.
    for (int x = 0; fData && x < fWidth; ++x) {
        for (int y = 0; y < fHeight; ++y) {
            const float* c = Components((*this)(x, y));
            if constexpr (n == 1) {
                std::fprintf(file, "%.3f ", double(Uncompress(c[0])));
            } else {
                std::fprintf(file, "[");
                for (int k = 0; k < n; ++k) std::fprintf(file, k ? " %.3f" : "%.3f", double(Uncompress(c[k])));
                std::fprintf(file, "] ");
            }
        }
        std::fprintf(file, "\n");
    }
    std::fprintf(file, "\n");
    std::fclose(file);
}

// The member definitions are in this source file and the header declares these instances extern,
// so another element type needs a line here as well as its traits and Components overloads.
template class CpuGpuArray<float>;
template class CpuGpuArray<p2f>;
template class CpuGpuArray<p3f>;
template class CpuGpuArray<p4f>;

namespace {
// Picks the nearer of the two powers of two around n. For 40 they are 32 and 64 at distances 8 and
// 24, giving 32; 48 is a tie and also gives 32; 50 gives 64. Below 16 the lower distance is
// negative and the result is 32, while 20 gives 16.
unsigned long long NearSide(unsigned n) {
    unsigned long long p = 32;
    while (p < n) p *= 2;
    long long below = static_cast<long long>(n) - static_cast<long long>(p / 2);
    long long above = static_cast<long long>(p) - static_cast<long long>(n);
    return (below < 0 || above < below) ? p : p / 2;
}
}  // namespace

long long CalculateTextureSizeOnCard(const XIImage* image, int reduction, bool square) {
    if (!image) return 0;
    int w = image->GetWidth(), h = image->GetHeight();
    // The division truncates, and a reduction of 1 or less, including 0, is ignored.
    if (reduction > 1) w /= reduction, h /= reduction;
    unsigned long long sw = NearSide(unsigned(w < 0 ? 0 : w)), sh = NearSide(unsigned(h < 0 ? 0 : h));
    if (square) sw = sh = std::max(sw, sh);
    // An image of 1000 x 600 with reduction 2 is 500 x 300, rounded to 512 x 256, which makes
    // 2,097,152 bytes; with square it is 512 x 512 and 4,194,304 bytes.
    return static_cast<long long>(sw * sh * 16);
}

}  // namespace OGL_KIV7_AVX
