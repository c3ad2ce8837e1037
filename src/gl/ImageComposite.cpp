/*
 * Combines CPU images on the GPU and defines the fragment programs for this and for a glow. Each
 * entry point checks its destination, hands itself to the worker and then fills a TiledBuffer tile
 * by tile, with the blend state pushed inside every tile pass. Blurred layers go through BlurPass,
 * across and then down, and gather in an off-screen texture that meets the background only when
 * the stack is complete. The two mask entries share MaskOver and differ in a single blend factor.
 */
#include "gl/ImageComposite.h"

#include <cmath>

#include "gl/Conversion.h"
#include "gl/GlContext.h"
#include "gl/Convolution.h"
#include "gl/GlSnapshot.h"
#include "gl/ImageDraw.h"
#include "gl/PixelFormats.h"
#include "gl/Shapes.h"
#include "gl/TiledBuffer.h"

namespace OGL_KIV7_AVX {

// ---------------------------------------------------------------- the glow programs
namespace {

// Passes a texel unchanged when its luma reaches the threshold and writes transparent black
// otherwise. A luma equal to threshold_luma passes. Pure red has a luma of 0.299, so a threshold
// of 0.3 drops it.
GLSL::Shader sThresholdPiece(GL_FRAGMENT_SHADER, R"(
uniform sampler2DRect threshold_source;
uniform float threshold_luma;
void main( )
{
    vec4 s = texture2DRect( threshold_source, gl_TexCoord[0].st );
    gl_FragColor = dot( s.rgb, vec3( 0.299, 0.587, 0.114 ) ) < threshold_luma ? vec4( 0.0 ) : s;
}
)");

// The blur pieces: one axis each, two texels a tap through linear filtering.
#define KIV_GLOW_BLUR(AXIS)                                                                     \
    "uniform sampler2DRect blur_source;\n"                                                            \
    "uniform vec2 blur_size;\n"                                                                       \
    "uniform float blur_radius;\n"                                                                    \
    "void main( )\n"                                                                                  \
    "{\n"                                                                                             \
    "    vec2 q = gl_TexCoord[0].st;\n"                                                               \
    "    vec4 sum = texture2DRect( blur_source, q );\n"                                               \
    "    float total = 1.0;\n"                                                                        \
    "    for ( float offset = 1.5; offset <= blur_radius; offset += 2.0 )\n"                          \
    "    {\n"                                                                                         \
    "        float w = 1.0 - offset * offset / ( blur_radius * blur_radius );\n"                      \
    "        vec2 a = q, b = q;\n"                                                                    \
    "        a." AXIS " = clamp( q." AXIS " - offset, 0.0, blur_size." AXIS " - 1.0 );\n"             \
    "        b." AXIS " = clamp( q." AXIS " + offset, 0.0, blur_size." AXIS " - 1.0 );\n"             \
    "        sum += w * ( texture2DRect( blur_source, a ) + texture2DRect( blur_source, b ) );\n"     \
    "        total += 2.0 * w;\n"                                                                     \
    "    }\n"                                                                                         \
    "    gl_FragColor = clamp( sum / total, 0.0, 1.0 );\n"                                            \
    "}\n"

// From a texel centre the taps at 1.5, 3.5, 5.5 and so on fall on the border of two texels, so the
// source must be bound with linear filtering for a tap to average the pair. Weights fall as 1 -
// (offset / radius)^2 and the sum is divided by their total: radius 4 gives 0.859 and 0.234 on
// either side, total 3.1875. A radius below 1.5 takes no taps and leaves the texel itself, clamped
// to 0..1.
GLSL::Shader sHorizBlurPiece(GL_FRAGMENT_SHADER, KIV_GLOW_BLUR("x"));
GLSL::Shader sVertBlurPiece(GL_FRAGMENT_SHADER, KIV_GLOW_BLUR("y"));
#undef KIV_GLOW_BLUR

// Adds the blurred picture to the original, weighted by the blurred alpha times the intensity.
// With a blurred alpha of 0.5 and an intensity of 0.8, k is 0.4: a blurred red of 0.5 adds 0.2,
// and alpha rises by 0.4. Both textures are read at the same texel coordinates, so they must have
// the same scale.
GLSL::Shader sGlowPiece(GL_FRAGMENT_SHADER, R"(
uniform sampler2DRect glow_source;
uniform sampler2DRect glow_blurred;
uniform float glow_intensity;
vec4 blur( sampler2DRect source, vec2 position, float threshold, float radius );
void main( )
{
    vec4 o = texture2DRect( glow_source, gl_TexCoord[0].st );
    vec4 b = texture2DRect( glow_blurred, gl_TexCoord[0].st );
    float k = b.a * glow_intensity;
    gl_FragColor = clamp( vec4( b.rgb * k + o.rgb, k + o.a ), 0.0, 1.0 );
}
)");

}  // namespace

// The programs take the addresses of the pieces above. Objects in one source file are constructed
// in the order of their definitions, so the pieces must stay above them.
EffectProgram EffectProgram::sThreshold(&sThresholdPiece);
EffectProgram EffectProgram::sHorizBlur(&sHorizBlurPiece);
EffectProgram EffectProgram::sVertBlur(&sVertBlurPiece);
EffectProgram EffectProgram::sGlow(&sGlowPiece);

// ---------------------------------------------------------------- compositing
namespace {

// The blend function, equation and colour of the scope, put back at its end.
struct PushBlendState {
    // All three are kept because a caller's BlendOp is applied inside the scope, and it may set
    // more than the blend function.
    PushBlendFunc func;
    Push<BlendEquation> equation;
    Push<BlendColor> colour;
};

void DrawRect(const Region& r) { sPlane.Draw(float(r.x), float(r.y), float(r.XEnd()), float(r.YEnd()), 0); }

// A separable pass in one draw: every tap of the kernel read and weighted in
// the fragment program (a straight source weighted by its alpha on the way),
// so the target is written once instead of once a tap.
constexpr int kMaxProgramTaps = 255;

// The taps are centred on the pixel: 5 taps read at -2 to 2 steps. gl_FragCoord lies on pixel
// centres, so source and target must match 1:1 from the origin. Weighting rgb by alpha before
// summing keeps the colour of transparent texels out of the result. The array length here must
// agree with kMaxProgramTaps.
GLSL::Shader sKernelPiece(GL_FRAGMENT_SHADER, R"(
uniform sampler2DRect kernel_source;
uniform float kernel_weights[255];
uniform int kernel_taps;
uniform vec2 kernel_step;
uniform int kernel_premultiplied;
void main( )
{
    vec2 p = gl_FragCoord.xy;
    float first = -float( kernel_taps - 1 ) * 0.5;
    vec4 sum = vec4( 0.0 );
    for ( int k = 0; k < kernel_taps; ++k )
    {
        vec4 t = texture2DRect( kernel_source, p + ( first + float( k ) ) * kernel_step );
        if ( kernel_premultiplied == 0 ) t.rgb *= t.a;
        sum += kernel_weights[k] * t;
    }
    gl_FragColor = sum;
}
)");

// Built on the first call and never deleted, so no destructor touches GL at program exit.
EffectProgram& KernelProgram() {
    static EffectProgram* sProgram = new EffectProgram(&sKernelPiece);
    return *sProgram;
}

// One blur pass of the kernel from the source into the target (selected for
// the pass and left again); the result is premultiplied.
void BlurPass(const Texture& source, RenderedTexture& target, const Kernel& kernel, bool horizontal, bool premultiplied,
              int w, int h) {
    target.Resize(w, h, GL_RGBA, 0);
    State state;
    // Saved before the target is selected, so that the Apply at the end brings back the caller's
    // state.
    state.Retrieve();
    const bool selected = target.Select();
    source.Apply();
    source.ApplyNearest();
    const Region region(0, 0, unsigned(w), unsigned(h));
    const int taps = kernel.GetCount();
    // A kernel with more taps than the weights array holds is drawn by Kernel itself, as a single
    // row or a single column of taps.
    if (taps <= kMaxProgramTaps) {
        PushRasterMode raster;
        EffectProgram& program = KernelProgram();
        program.Apply();
        program.SetUniform("kernel_source", TextureUnit(0));
        program.SetUniform("kernel_taps", taps);
        program.SetUniform("kernel_step", horizontal ? p2f(1, 0) : p2f(0, 1));
        program.SetUniform("kernel_premultiplied", premultiplied ? 1 : 0);
        if (GLSL::Uniform* weights = program.GetUniform("kernel_weights")) {
            // The uniform is attached to the program before it is converted to the location that
            // glUniform1fv takes.
            weights->Attach(program.GetProgram());
            float values[kMaxProgramTaps] = {};
            for (int k = 0; k < taps; ++k) values[k] = kernel.GetWeight(k);
            Need(_glUniform1fv)(int(*weights), taps, values);
        }
        source.Apply();
        source.ApplyNearest();
        DrawRegion(region);
    } else if (horizontal) {
        kernel.Draw(taps, 1, region, premultiplied);
    } else {
        kernel.Draw(1, taps, region, premultiplied);
    }
    if (selected) target.Deselect();
    state.Apply();
}

// Builds the blend weight in the buffer's alpha before the image is drawn: the clear leaves the
// colour with its own alpha, the mask scales that alpha alone, and the image then goes under the
// result. With a colour alpha of 0.5 and a mask alpha of 0.2 the weight is 0.1 for GL_SRC_ALPHA
// and 0.4 for GL_ONE_MINUS_SRC_ALPHA.
void MaskOver(const XIImage* mask, const XIImage* image, XIImage* dst, const Color& colour, GLenum maskFactor) {
    TiledBuffer buffer(dst);
    while (buffer.Next()) {
        Push<ColorMask> colourMask;
        PushBlendFunc blend;
        // A GL clear obeys the colour mask, so it has to come before AlphaOnly, or the colour's
        // rgb would not reach the buffer.
        ClearColorBuffer(colour);
        ColorMask::AlphaOnly.Apply();
        BlendFunc(GL_ZERO, maskFactor).Apply();
        buffer.Write(mask, 0, 0);
        ColorMask::AllChannels.Apply();
        BlendFunc::BlendUnder.Apply();
        buffer.Write(image, 0, 0);
    }
}

}  // namespace

void Composite(const XIImage* fg, const XIImage* bg, const XIImage* mask, XIImage* dst, float opacity,
               const BlendOp& op) {
    if (!IsValid(dst)) return;
    if (HandOver(Composite, fg, bg, mask, dst, opacity, op)) return;
    SubImageTexture texture;
    texture.SetImage(fg);
    texture.SetMask(mask);
    TiledBuffer buffer(dst);
    while (buffer.Next()) {
        ClearColorBuffer(Color::Transparent);
        PushColor colour;
        PushBlendState blend;
        // The background must replace the cleared pixels; the caller's operation is applied only
        // after it, for the foreground alone.
        BlendFunc::Replace.Apply();
        buffer.Write(bg, 0, 0);
        Push<TextureBinding> binding;
        const Region tile = buffer.GetCurrentTile();
        texture.SetRegion(tile);
        texture.Apply();
        Color(opacity, opacity, opacity, opacity).Apply();
        op.Apply();
        DrawRect(tile);
    }
}

void CompositeBlurredImages(const XIImage* const* images, const XIImage* background, XIImage* dst, const p2f* blurs,
                            int count, BlendOp op, bool unpremultiply) {
    if (!IsValid(dst)) return;
    if (HandOver(CompositeBlurredImages, images, background, dst, blurs, count, op, unpremultiply)) return;
    // Without both arrays there are no layers, and the destination receives the background
    // combined with an empty stack.
    if (!images || !blurs) count = 0;
    // Declared outside the tile loop so that the tiles reuse the same textures; Resize fits them
    // to each area.
    RenderedTexture work, horizontalPass, verticalPass;
    SubImageTexture layer;
    TiledBuffer buffer(dst);
    if (unpremultiply) buffer.SetPostProcessing(&Conversion::sUnpremultiply);
    while (buffer.Next()) {
        const Region tile = buffer.GetCurrentTile();
        // The tile grown by every blurred image's margin (within that image).
        Region area = tile;
        for (int i = 0; i < count; ++i) {
            const float bx = blurs[i].x, by = blurs[i].y;
            if (!images[i] || !(bx >= 1 || by >= 1)) continue;
            // Half the extent, rounded up, is needed on either side: an extent of 5 gives a margin
            // of 3 pixels. An axis below 1 adds none.
            const int mx = int(std::ceil(bx / 2)), my = int(std::ceil(by / 2));
            const Region bounds(0, 0, unsigned(images[i]->GetWidth()), unsigned(images[i]->GetHeight()));
            const Region grown = tile.Grow(bx >= 1 ? mx : 0, by >= 1 ? my : 0) & bounds;
            if (grown.valid) area |= grown;
        }
        const int w = int(area.width), h = int(area.height);
        PushBlendState blend;
        Push<TextureBinding> binding;
        // The stack is drawn in the area's own coordinates, from (0, 0) to (w, h), and moved to
        // its place in the destination by the last draw of the tile.
        work.Resize(w, h, GL_RGBA, 0);
        {
            State tileState;
            // Work becomes the render target for the whole stack; the tile's state is saved here
            // and put back before the background is drawn.
            tileState.Retrieve();
            work.Select();
            ClearColorBuffer(Color::Transparent);
            for (int i = 0; i < count; ++i) {
                if (!images[i]) continue;
                const float bx = blurs[i].x, by = blurs[i].y;
                layer.SetImage(images[i]);
                // Every layer takes the same grown area, blurred or not, so that they line up in
                // the stack.
                layer.SetRegion(area);
                {
                    // Loads the layer, then clears what lies past its area.
                    Push<TextureBinding> load;
                    layer.Apply();
                }
                ClearOutsideArea(layer);
                const Texture* shown = &layer;
                if (bx >= 1) {
                    const GaussianKernel kernel(bx, 0.85f);
                    BlurPass(layer, horizontalPass, kernel, true, false, w, h);
                    // The vertical taps reach past the area, so the first pass's result is cleared
                    // there too. The vertical result needs no such clear, since it is only drawn
                    // 1:1 within the area.
                    ClearOutsideArea(horizontalPass);
                    shown = &horizontalPass;
                }
                if (by >= 1) {
                    const GaussianKernel kernel(by, 0.85f);
                    // After a horizontal pass the colour is already weighted by alpha, and
                    // weighting it again would darken soft edges. With bx below 1 the input is
                    // still the straight layer, so the flag is false.
                    BlurPass(*shown, verticalPass, kernel, false, bx >= 1, w, h);
                    shown = &verticalPass;
                }
                Push<TextureBinding> layerBinding;
                shown->Apply();
                shown->ApplyNearest();
                // A blurred layer is premultiplied already: it goes over as it
                // stands; a plain one is weighted by its alpha on the way.
                if (shown == &layer) BlendFunc::BlendOver.Apply();
                else BlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA).Apply();
                sPlane.Draw(0, 0, float(w), float(h), 0);
            }
            work.Deselect();
            tileState.Apply();
        }
        ClearColorBuffer(Color::Transparent);
        {
            BlendFunc::Replace.Apply();
            buffer.Write(background, 0, 0);
        }
        // Applied after the background is in place, so the operation sees the background as
        // destination and the stack as source.
        op.Apply();
        work.Apply();
        work.ApplyNearest();
        sPlane.Draw(float(area.x), float(area.y), float(area.x + w), float(area.y + h), 0);
    }
}

void RenderMask(const XIImage* mask, const XIImage* image, XIImage* dst, const Color& colour) {
    if (!IsValid(mask) || !IsValid(dst)) return;
    if (HandOver(RenderMask, mask, image, dst, colour)) return;
    MaskOver(mask, image, dst, colour, GL_SRC_ALPHA);
}

void RenderInvMask(const XIImage* mask, const XIImage* image, XIImage* dst, const Color& colour) {
    if (!IsValid(mask) || !IsValid(dst)) return;
    if (HandOver(RenderInvMask, mask, image, dst, colour)) return;
    MaskOver(mask, image, dst, colour, GL_ONE_MINUS_SRC_ALPHA);
}

}  // namespace OGL_KIV7_AVX
