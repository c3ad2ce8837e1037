// Image operations on the GPU: whole-image functions over XIImage that run
// tile by tile on the GL worker thread, handing themselves over (and
// waiting) when called on another thread.  An image that IsValid rejects
// makes a call do nothing.  A source smaller than the destination is read
// only within its bounds; the rest reads as transparent.
//
// Each call clears the calling thread's last failure; a failure on the
// worker is kept for LastImageOperationFailed (and Shared::ErrorMessage),
// and thrown when the call was made on the worker itself.
#pragma once
#include "common/KIV7_AVX.h"
#include "gl/GlImage.h"
#include "gl/GlState.h"
#include "gl/ImageBuffer.h"

namespace OGL_KIV7_AVX {

// Every pixel set to the colour; transparent is a zero fill of the memory
// on the calling thread.
KIV7_AVX_API void Clear(XIImage* image, const Color& color);
// destination = 1 - source, over the common rows and columns.
KIV7_AVX_API void Invert(const Buffer<LumaPixelType<float, 1>>* source, Buffer<LumaPixelType<float, 1>>* destination);
KIV7_AVX_API void Premultiply(const XIImage* source, XIImage* destination);
// Converted to the destination's format, 1:1 from the origin; a byte copy
// for images of the same format.
KIV7_AVX_API void Copy(const XIImage* source, XIImage* destination);
// Moved by the whole size difference.
KIV7_AVX_API void Center(const XIImage* source, XIImage* destination);
// The destination's colour with the source's alpha.
KIV7_AVX_API void CopyAlpha(const XIImage* source, XIImage* destination);
// Stretched over the whole destination (bilinear); a byte copy for images
// of the same format.
KIV7_AVX_API void Resize(const XIImage* source, XIImage* destination);
// Scaled uniformly to fit, in the middle.
KIV7_AVX_API void FitInto(const XIImage* source, XIImage* destination);

// The largest luma (0.30 r + 0.59 g + 0.11 b) of the buffer's pixels, at
// least 0; on the calling thread.
KIV7_AVX_API float MaxLuma(const Buffer<RGBAPixelType<float, 1>>* buffer);
// The image's alpha, and its luma times its alpha, scaled to fill the buffer.
KIV7_AVX_API void GetAlpha(const XIImage* image, Buffer<AlphaPixelType<float, 1>>* alpha);
KIV7_AVX_API void GetLuma(const XIImage* image, Buffer<LumaPixelType<float, 1>>* luma);
// The texture drawn over the whole image.
class Texture;
KIV7_AVX_API void CopyTexture(const Texture& texture, XIImage* image);

// Whether the calling thread's last image operation failed on the worker.
KIV7_AVX_API bool LastImageOperationFailed();

// The same entries' common frame, for the toolkit's other image functions:
// runs op on the worker (directly when called there); a failure handed over
// is kept as the calling thread's last failure.
namespace detail {
KIV7_AVX_API void ClearLastFailure();
KIV7_AVX_API void SetLastFailure();
}  // namespace detail

}  // namespace OGL_KIV7_AVX
