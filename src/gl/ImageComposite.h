// Compositing of CPU images on the GPU, tile by tile into the destination:
// one foreground (masked, scaled by an opacity) over a background with a
// blend operation; several images, each blurred by its own Gaussian extent,
// stacked over one another and then over a background; and a solid colour
// laid over an image where a mask is (or is not).  Each call hands itself to
// the GL worker thread from any other thread and waits; an image that
// IsValid rejects as destination (or mask) makes it do nothing.
//
// The glow programs (EffectProgram::sThreshold, sHorizBlur, sVertBlur,
// sGlow) are ready-made effect programs for the toolkit's clients.
#pragma once
#include "common/KIV7_AVX.h"
#include "gl/EffectProgram.h"
#include "gl/GlImage.h"
#include "gl/GlState.h"

namespace OGL_KIV7_AVX {

// dst = fg (times the mask's alpha, times opacity in all four channels)
// combined with bg by the blend operation.
KIV7_AVX_API void Composite(const XIImage* fg, const XIImage* bg, const XIImage* mask, XIImage* dst, float opacity,
                            const BlendOp& op);
// The images (null entries skipped), each blurred by its (x, y) extent
// (an axis below 1 is not blurred), stacked later over earlier, then the
// stack combined with the background by the blend operation.  The stack is
// premultiplied; with unpremultiply the colour is divided by alpha when the
// tiles are read back.
KIV7_AVX_API void CompositeBlurredImages(const XIImage* const* images, const XIImage* background, XIImage* dst,
                                         const p2f* blurs, int count, BlendOp op, bool unpremultiply);
// The colour laid over the image with A = colour alpha x mask alpha
// (RenderInvMask: x (1 - mask alpha)): rgb = colour A + image (1 - A).
KIV7_AVX_API void RenderMask(const XIImage* mask, const XIImage* image, XIImage* dst, const Color& colour);
KIV7_AVX_API void RenderInvMask(const XIImage* mask, const XIImage* image, XIImage* dst, const Color& colour);

}  // namespace OGL_KIV7_AVX
