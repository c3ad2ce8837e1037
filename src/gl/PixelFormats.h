// The mapping between an image's pixel description (colour-space code, bits
// per pixel, white level) and OpenGL's (format, type, internal format), the
// storage size of textures, the choice between a straight transfer and the
// GPU conversion draw, and the image validity test.
//
// The mapping functions and the validity test touch no GL state and may run on
// any thread; GetInternalFormat asks the card (once per process) whether float
// and half-float textures exist; GetCurrentInternalFormat queries GL on the GL
// worker thread.
//
// A type of 0 means "no GL type describes these pixels" (an unknown code, an
// indexed image, an unlisted bit depth); the toolkit's transfers refuse it
// with Error instead of handing GL a call it would reject.
#pragma once
#include <cstdint>

#include "common/KIV7_AVX.h"
#include "gl/GlImage.h"
#include "gl/OglString.h"

namespace OGL_KIV7_AVX {

// Image validity: not null, width and height each 1 to 16383, a base address,
// and row bytes at least width x bit depth / 8.
KIV7_AVX_API bool IsValid(const XIImage* image);
// Throws Error "<name> error." for an invalid image.
KIV7_AVX_API void AssertValidImage(const XIImage* image, const char* name);
// Nothing for a null image; an image that is given must be valid.
KIV7_AVX_API void AssertOptionalImage(const XIImage* image, const char* name);

// The colour-space table.
KIV7_AVX_API void GetColorSpaceFormat(int colorSpace, int bitDepth, int whiteLevel, unsigned& format, unsigned& type);
// The internal-format table; anything not listed gives (GL_RGBA, 0).
KIV7_AVX_API void GetColorSpaceFormat(unsigned internalFormat, unsigned& format, unsigned& type);
// The image's pair and the factor white level / type maximum (1 at or above
// the maximum); (GL_RGBA, 0, 1) for an invalid image.
KIV7_AVX_API void GetColorSpaceFormat(const XIImage* image, unsigned& format, unsigned& type, float& scale);
KIV7_AVX_API void GetFormatType(const XIImage* image, unsigned& format, unsigned& type);

// The internal format a texture of the pair gets.
KIV7_AVX_API unsigned GetInternalFormat(unsigned format, unsigned type);
// GL_RGBA8 for an invalid image, else that of the image's pair.
KIV7_AVX_API unsigned GetInternalFormat(const XIImage* image);
// The internal format of colour attachment 0 of the bound frame buffer, or 0
// when neither a texture nor a render buffer is attached there.
KIV7_AVX_API unsigned GetCurrentInternalFormat();

// Whether the image must go through the conversion draw rather than a straight
// transfer with the given pair.
KIV7_AVX_API bool NeedToConvert(const XIImage* image, unsigned format, unsigned type);

// The largest storage the pools count, in bytes.
constexpr long long kMaxTextureBytes = 0x7FFFFFFF;
// The bytes a texture or render buffer of that size and internal format
// occupies (rows padded to 4 bytes, the total rounded up to 64), counted in 64
// bits.  0 for an unknown internal format, a size not above 0, and storage
// above kMaxTextureBytes.
KIV7_AVX_API long long CalculateTextureSize(int width, int height, unsigned internalFormat);
KIV7_AVX_API long long CalculateTextureSize(int width, int height, unsigned format, unsigned type);

// Both valid and equal in size, row bytes, format and orientation.
KIV7_AVX_API bool IsMatchingFormat(const XIImage* a, const XIImage* b);
inline bool IsLumaSupported() { return true; }

// Throws Error when no GL type describes the image's pixels.
KIV7_AVX_API void AssertTransferType(unsigned type);

// Error with a message that the exception owns.
class KIV7_AVX_API OwnedError : public Error {
public:
    explicit OwnedError(std::string message) : Error(nullptr), fText(std::move(message)) {}
    OwnedError(const OwnedError&) = default;
    OwnedError& operator=(const OwnedError&) = default;
    ~OwnedError() override;
    const char* what() const noexcept override { return fText.c_str(); }

private:
    std::string fText;
};

}  // namespace OGL_KIV7_AVX
