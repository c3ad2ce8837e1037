/*
 * Filters textures and images by drawing the same rectangle repeatedly with blending, once for
 * each kernel weight that is not zero. The kernel constructors compute the weights, and
 * Kernel::Draw turns them into shifted, weighted draws. ConvolveTexture runs a row pass into a
 * temporary texture and a column pass back into the original; ConvolveImage feeds it an image as
 * overlapping tiles. The two passes depend on their order: the first expects straight colour and
 * leaves it premultiplied, and the second is told so.
 */
#include "gl/Convolution.h"

#include <cmath>
#include <new>

#include "gl/GlContext.h"
#include "gl/GlSnapshot.h"
#include "gl/ImageDraw.h"
#include "gl/ImageOperations.h"
#include "gl/ImageTexture.h"
#include "gl/PixelFormats.h"
#include "gl/Shapes.h"
#include "gl/TiledBuffer.h"

namespace OGL_KIV7_AVX {

// The old weights go first, so a failed call leaves a kernel of 0 taps whose GetWeight returns 0.
// Setting the lowest bit makes the count odd: size 4 gives 5 taps, 2.2 gives 3, and 0 gives 1. A
// size of -1 or below gives a negative count and is refused.
bool Kernel::Resize(float size) {
    fWeights.reset();
    fCount = 0;
    const int count = int(std::ceil(size)) | 1;
    if (count <= 0) return false;
    fWeights.reset(new (std::nothrow) float[std::size_t(count)]);
    if (fWeights) fCount = count;
    return fWeights != nullptr;
}

void Kernel::Draw(int columns, int rows, const Region& region, bool premultiplied) const {
    const GLenum colourFactor = premultiplied ? GL_ONE : GL_SRC_ALPHA;
    // The first drawn tap overwrites the target, since both destination factors are zero. In a
    // straight pass the source factor multiplies the colour by alpha times weight, while alpha
    // itself takes only the weight.
    PushBlendFunc blend(BlendFunc(colourFactor, GL_ZERO, GL_ONE, GL_ZERO));
    Push<DepthFunc> depth(DepthFunc::Always);
    PushColor colour;
    for (int k = 0; k < rows; ++k)
        for (int l = 0; l < columns; ++l) {
            const float w = GetWeight(k * columns + l);
            // Skipping comes before the switch to adding, so the first tap that is drawn still
            // replaces the target even when the leading weights are 0.
            if (w == 0.0f) continue;
            // A premultiplied colour takes the weight in every channel.
            if (premultiplied) Color(w, w, w, w).Apply();
            else Color(1, 1, 1, w).Apply();
            {
                PushTextureMatrix matrix;
                // The shift in texels, before the texture's own mapping.
                Matrix shifted(true);
                // Centres the taps: 5 columns give shifts of -2 to 2, and a single column gives 0.
                // The count must be odd for the shifts to be whole texels.
                shifted.m[12] = float(l) - float(columns - 1) / 2;
                shifted.m[13] = float(k) - float(rows - 1) / 2;
                Matrix saved = Matrix::sCurrentTexture;
                (shifted * saved).Apply();
                sPlane.Draw(float(region.x), float(region.y), float(region.XEnd()), float(region.YEnd()), 0);
            }
            // From the second drawn tap on, colour and alpha are added to what is already in the
            // target.
            BlendFunc(colourFactor, GL_ONE, GL_ONE, GL_ONE).Apply();
        }
}

BoxKernel::BoxKernel(float s) {
    if (!Resize(s)) return;
    for (int i = 0; i < fCount; ++i) fWeights[i] = 1;
    // The excess of the tap count over the size is taken off the two ends in equal halves. Size 4
    // has 5 taps, so each end becomes 1 - (5 - 4) / 2 = 0.5; the sum 0.5 + 3 + 0.5 is 4 again, and
    // dividing by the size brings it to 1.
    if (float(fCount) != s) fWeights[0] = fWeights[fCount - 1] = 1 - (float(fCount) - s) / 2;
    for (int i = 0; i < fCount; ++i) fWeights[i] *= 1 / s;
}

// Builds a row of Pascal's triangle in place. A size of 4.2 is rounded up to 5 taps and ends as 1
// 4 6 4 1, each divided by 16.
PascalKernel::PascalKernel(float s) {
    if (!Resize(std::ceil(s))) return;
    fWeights[0] = 1;
    for (int i = 1; i < fCount; ++i) fWeights[i] = 0;
    for (int r = 1; r < fCount; ++r)
        for (int k = r; k >= 1; --k) fWeights[k] += fWeights[k - 1];
    // Row n of the triangle sums to 2^n, and the last row here is fCount - 1.
    const float sum = std::ldexp(1.0f, fCount - 1);
    for (int i = 0; i < fCount; ++i) fWeights[i] /= sum;
}

namespace {
void Normalise(Kernel& kernel) {
    float sum = 0;
    for (int i = 0; i < kernel.GetCount(); ++i) sum += kernel.GetWeight(i);
    // A kernel without taps, or with weights that cancel out, is left as it is rather than divided
    // by zero.
    if (sum == 0) return;
    for (int i = 0; i < kernel.GetCount(); ++i) kernel.SetWeight(i, kernel.GetWeight(i) / sum);
}
}  // namespace

GaussianKernel::GaussianKernel(float s, float sigma) {
    if (!Resize(s)) return;
    const int c = (fCount - 1) / 2;
    for (int i = 0; i < fCount; ++i) {
        // Distance from the centre in units of half the size, so sigma scales with the kernel:
        // size 20 with sigma 0.5 has a deviation of 5 texels.
        const float d = float(i - c) / (s / 2);
        fWeights[i] = std::exp(-d * d / (2 * sigma * sigma)) / std::sqrt(2 * sigma * sigma * 3.1415927f);
    }
    Normalise(*this);
}

TriangleKernel::TriangleKernel(float s) {
    if (!Resize(s)) return;
    const int c = (fCount - 1) / 2;
    // Falls linearly from 1 at the centre to 0 at half the size. Size 4 gives 0, 0.5, 1, 0.5, 0,
    // which Normalise turns into 0, 0.25, 0.5, 0.25, 0; Draw then skips the two ends.
    for (int i = 0; i < fCount; ++i) fWeights[i] = 1 - std::fabs(float(i - c)) / (s / 2);
    Normalise(*this);
}

namespace {
// The list must hold as many weights as Resize makes taps (5 for size 4 or 5, 3 for size 3):
// missing ones would stay unset, and SetWeight ignores extra ones.
void SetWeights(Kernel& kernel, float size, std::initializer_list<float> weights) {
    if (!kernel.Resize(size)) return;
    int i = 0;
    for (float w : weights) kernel.SetWeight(i++, w);
}
}  // namespace

// Catmull-Rom, Lanczos: interpolating filters, 1 at 0 and 0 at every other
// whole offset.  Mitchell-Netravali (B = C = 1/3): 16/18 and 1/18.  Cubic
// B-spline: 2/3 and 1/6.
CatmullKernel::CatmullKernel() { SetWeights(*this, 4, {0, 0, 1, 0, 0}); }
MitchellKernel::MitchellKernel() { SetWeights(*this, 4, {0, 1.0f / 18, 16.0f / 18, 1.0f / 18, 0}); }
BSplineKernel::BSplineKernel() { SetWeights(*this, 4, {0, 1.0f / 6, 2.0f / 3, 1.0f / 6, 0}); }
// Only the centre tap is drawn, but the count is 3, so ConvolveTexture still runs both passes and
// the result comes out premultiplied.
Lanczos2Kernel::Lanczos2Kernel() { SetWeights(*this, 3, {0, 1, 0}); }
Lanczos3Kernel::Lanczos3Kernel() { SetWeights(*this, 5, {0, 0, 1, 0, 0}); }

// The texels of a pooled buffer beyond the texture's logical area are
// whatever the buffer held before: taps that reach past the area read
// transparent instead.
void ClearOutsideArea(const RenderedTexture& texture) {
    TextureBuffer* buffer = texture.ColorBuffer();
    if (!buffer) return;
    const int w = texture.GetWidth(), h = texture.GetHeight();
    const int bw = buffer->Width(), bh = buffer->Height();
    if (bw <= w && bh <= h) return;
    Push<FrameBufferState> frameBuffer;
    // Throws before glPushAttrib, so the attribute stack stays balanced.
    if (!texture.MakeCurrent()) throw OpenGLError();
    glPushAttrib(GL_SCISSOR_BIT | GL_COLOR_BUFFER_BIT);
    glClearColor(0, 0, 0, 0);
    glEnable(GL_SCISSOR_TEST);
    // Two strips cover the rest of the buffer: an area of 100 x 50 in a 128 x 64 buffer clears 28
    // x 64 at the right, then 128 x 14 above. They overlap in the corner, which does no harm.
    if (bw > w) {
        glScissor(w, 0, bw - w, bh);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    if (bh > h) {
        glScissor(0, h, bw, bh - h);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glPopAttrib();
}

void ConvolveTexture(RenderedTexture& texture, const Kernel& horizontal, const Kernel& vertical) {
    // With at most one tap each way the texture is left untouched, so its colour also stays
    // straight. If only one direction has a single tap, both passes run, because the first one
    // does the premultiplying.
    if (horizontal.GetCount() <= 1 && vertical.GetCount() <= 1) return;
    const Region region(0, 0, unsigned(texture.GetWidth()), unsigned(texture.GetHeight()));
    Push<TextureBinding> binding;
    RenderedTexture temporary;
    temporary.Resize(texture.GetWidth(), texture.GetHeight(), GL_RGBA, 0);
    {
        // Loads a texture that shows an image before its edges are cleared.
        Push<TextureBinding> load;
        texture.Apply();
    }
    ClearOutsideArea(texture);
    temporary.Clear();
    {
        State state;
        state.Retrieve();
        const bool selected = temporary.Select();
        texture.Apply();
        // Taps lie at whole-texel shifts, so nearest sampling reads exact texels without mixing in
        // neighbours.
        texture.ApplyNearest();
        horizontal.Draw(horizontal.GetCount(), 1, region);
        if (selected) temporary.Deselect();
        state.Apply();
    }
    {
        State state;
        state.Retrieve();
        // Qualified, so that the base class's Select runs even when the texture is of a derived
        // type such as the SubImageTexture that ConvolveImage passes.
        const bool selected = texture.RenderedTexture::Select();
        temporary.Apply();
        temporary.ApplyNearest();
        // The horizontal pass left premultiplied colour.
        vertical.Draw(1, vertical.GetCount(), region, true);
        if (selected) texture.Deselect();
        state.Apply();
    }
}

void ConvolveImage(const XIImage* source, XIImage* destination, const Kernel* horizontal, const Kernel* vertical) {
    if (!IsValid(source) || !IsValid(destination) || !horizontal || !vertical) return;
    // When the work has been handed to the GL worker, this call has nothing left to do; the rest
    // runs only where the job is executed.
    if (HandOver(ConvolveImage, source, destination, horizontal, vertical)) return;
    if (horizontal->GetCount() <= 1 && vertical->GetCount() <= 1) {
        if (source != destination) Copy(source, destination);
        return;
    }
    // Blurring an image into itself: the tiles read a copy, never pixels
    // already written back.
    Buffer<RGBAPixelType<float, 1>> copy;
    if (source == destination) {
        if (!copy.Resize(source->GetWidth(), source->GetHeight())) throw OpenGLError();
        Copy(source, &copy);
        source = &copy;
    }
    // A margin one texel wider than the kernel's reach: 5 taps reach 2 texels and get a margin of
    // 3.
    const int mx = (horizontal->GetCount() + 1) / 2, my = (vertical->GetCount() + 1) / 2;
    SubImageTexture texture;
    texture.SetImage(source);
    const Region image(0, 0, unsigned(source->GetWidth()), unsigned(source->GetHeight()));
    TiledBuffer buffer(destination);
    while (buffer.Next()) {
        Region tile = buffer.GetCurrentTile();
        // Grows the tile so that taps at its border find real neighbours. A 256 x 256 tile at
        // (256, 0) with 5 x 5 taps becomes 262 x 262 at (253, -3), and the intersection below cuts
        // off what lies outside the image.
        if (tile.valid) tile = Region(tile.x - mx, tile.y - my, tile.width + 2 * unsigned(mx), tile.height + 2 * unsigned(my));
        const Region region = tile & image;
        texture.SetRegion(region);
        // Loads the region and filters it in place.
        {
            Push<TextureBinding> binding;
            texture.Apply();
        }
        ConvolveTexture(texture, *horizontal, *vertical);
        Push<TextureBinding> binding;
        // Binds the filtered result through the base class, bypassing the derived Apply that
        // loaded the image region above.
        texture.RenderedTexture::Apply();
        sPlane.Draw(float(region.x), float(region.y), float(region.XEnd()), float(region.YEnd()), 0);
    }
}

// The kernels are temporaries that live until the end of the full call, so the references stay
// valid through both passes.
void BoxBlurTexture(RenderedTexture& texture, float width, float height) {
    ConvolveTexture(texture, BoxKernel(width), BoxKernel(height));
}
void TriangleBlurTexture(RenderedTexture& texture, float width, float height) {
    ConvolveTexture(texture, TriangleKernel(width), TriangleKernel(height));
}
void PascalBlurTexture(RenderedTexture& texture, float width, float height) {
    ConvolveTexture(texture, PascalKernel(width), PascalKernel(height));
}
void CatmulInterpolateTexture(RenderedTexture& texture) { ConvolveTexture(texture, CatmullKernel(), CatmullKernel()); }
void MitchellInterpolateTexture(RenderedTexture& texture) {
    ConvolveTexture(texture, MitchellKernel(), MitchellKernel());
}
void BSplineInterpolateTexture(RenderedTexture& texture) { ConvolveTexture(texture, BSplineKernel(), BSplineKernel()); }
void Lanczos2InterpolateTexture(RenderedTexture& texture) {
    ConvolveTexture(texture, Lanczos2Kernel(), Lanczos2Kernel());
}
void Lanczos3InterpolateTexture(RenderedTexture& texture) {
    ConvolveTexture(texture, Lanczos3Kernel(), Lanczos3Kernel());
}

void Blur(const XIImage* source, XIImage* destination, float width, float height, float sigma) {
    // One sigma serves both directions because it is relative to each size: width 20 and height 10
    // with sigma 0.5 deviate by 5 and 2.5 texels. The kernels are locals passed by pointer, so
    // ConvolveImage must be done with them when it returns.
    GaussianKernel horizontal(width, sigma), vertical(height, sigma);
    ConvolveImage(source, destination, &horizontal, &vertical);
}
void PascalBlur(const XIImage* source, XIImage* destination, float width, float height) {
    PascalKernel horizontal(width), vertical(height);
    ConvolveImage(source, destination, &horizontal, &vertical);
}
void BoxBlur(const XIImage* source, XIImage* destination, float width, float height) {
    BoxKernel horizontal(width), vertical(height);
    ConvolveImage(source, destination, &horizontal, &vertical);
}

}  // namespace OGL_KIV7_AVX
