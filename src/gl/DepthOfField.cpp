/*
 * Blurs each layer of a scene by its distance from a focus plane and stacks the results. A layer
 * is drawn into fLayer; each of three blur passes writes circle data into fCoC, then blurred
 * colour and depth into fSwap, which trades places with fLayer. The result is blended with
 * fAccumulation into fComposite and copied back, so no pass reads the texture it writes. Begin
 * must come first in a frame, as it sizes and clears the textures, then BeginRender and EndRender
 * for each layer, then End.
 */
#include "gl/DepthOfField.h"

#include <algorithm>
#include <cmath>

#include "gl/GlContext.h"
#include "gl/Shapes.h"

namespace OGL_KIV7_AVX {

namespace {

// ---------------------------------------------------------------- the programs
// Every sampler is a rectangle texture read in pixels; gl_FragCoord is the
// fragment's own pixel (centres at .5).
GLSL::Shader sStripeDepthPiece(GL_FRAGMENT_SHADER, R"(
uniform sampler2DRect depth_source;
uniform float dofNear;
uniform float dofFar;
uniform float dofFocus;
uniform float dofAperture;
uniform vec2 axis;
uniform float radius;
float covered( vec2 q, inout float count )
{
    float d = texture2DRect( depth_source, floor( q ) + 0.5 ).x;
    if ( d > 0.0 && d < 1.0 ) { count += 1.0; return d; }
    return 0.0;
}
void main( )
{
    vec2 p = gl_FragCoord.xy;
    vec2 step = axis / max( abs( axis.x ), abs( axis.y ) );
    float n = ceil( radius ) + 1.0;
    float count = 0.0;
    float sum = covered( p, count );
    for ( float k = 1.0; k <= n; k += 1.0 )
        sum += covered( p + k * step, count ) + covered( p - k * step, count );
    float depth = count > 0.0 ? sum / count : 1.0;
    if ( depth > 0.0 && depth < 1.0 )
    {
        float depth_norm = 2.0 * depth - 1.0;
        float distance = 2.0 * dofNear * dofFar / ( dofFar + dofNear - depth_norm * ( dofFar - dofNear ) );
        float offset = distance - dofFocus;
        float coc = offset / dofFocus;
        if ( offset > dofFocus ) coc = coc * coc;
        coc = clamp( abs( coc * 0.3183 * dofAperture ), 1.0, 500.0 );
        float diameter = max( abs( axis.x ) * coc, abs( axis.y ) * coc );
        float h = max( diameter - 1.0, 0.0 ) / 2.0;
        float r = floor( h );
        float edge = fract( h );
        gl_FragColor = vec4( 1.0 - depth, r / 1024.0, 1.0 / ( 1.0 + 2.0 * ( r + edge ) ), edge );
        gl_FragDepth = depth;
    }
    else
    {
        gl_FragColor = vec4( 0.0 );
        gl_FragDepth = 1.0;
    }
}
)");

// Here depth_source is the colour of fCoC: x is 1 - depth, y the whole radius over 1024, z the
// weight, w the share given to the outermost pair of taps. The weights sum to 1: with r = 2 and
// edge = 0.5 the stripe takes 5 full taps and 2 half ones, 6 in all, and z is 1 / 6. A weight of 0
// marks a pixel with no covered depth along its stripe, which stays empty.
GLSL::Shader sStripeColorPiece(GL_FRAGMENT_SHADER, R"(
uniform sampler2DRect color_source;
uniform sampler2DRect depth_source;
uniform float radius;
uniform vec2 axis;
vec4 tap( vec2 p, vec2 o ) { return texture2DRect( color_source, floor( p + o ) + 0.5 ); }
void main( )
{
    vec2 p = gl_FragCoord.xy;
    vec4 t = texture2DRect( depth_source, p );
    int r = int( floor( t.y * 1024.0 + 0.5 ) );
    float weight = t.z;
    float edge = t.w;
    vec2 step = axis / max( abs( axis.x ), abs( axis.y ) );
    if ( weight > 0.0 )
    {
        vec4 sum = weight * tap( p, vec2( 0.0 ) );
        for ( int k = 1; k <= r; ++k )
            sum += weight * ( tap( p, float( k ) * step ) + tap( p, -float( k ) * step ) );
        if ( edge > 0.0 )
            sum += weight * edge * ( tap( p, float( r + 1 ) * step ) + tap( p, -float( r + 1 ) * step ) );
        gl_FragColor = sum;
        gl_FragDepth = 1.0 - t.x;
    }
    else
    {
        gl_FragColor = vec4( 0.0 );
        gl_FragDepth = 1.0;
    }
}
)");

#define KIV_DOF_BLEND                                                                   \
    "uniform float alpha_cutoff;\n"                                                     \
    "uniform int blend_mode;\n"                                                         \
    "vec4 blend_func( vec4 fg, vec4 bg )\n"                                             \
    "{\n"                                                                               \
    "    float a = clamp( fg.a, 0.0, 1.0 );\n"                                          \
    "    if ( fg.a == 0.0 ) return bg;\n"                                               \
    "    if ( bg.a == 0.0 ) return fg;\n"                                               \
    "    if ( blend_mode == 0 ) bg = bg * ( 1.0 - a ) + fg;\n"                          \
    "    else if ( blend_mode == 1 ) { bg.a = bg.a * ( 1.0 - a ); bg = bg + fg; }\n"     \
    "    else if ( blend_mode == 2 )\n"                                                 \
    "    {\n"                                                                           \
    "        vec4 f = fg + bg * ( 1.0 - a );\n"                                         \
    "        bg.rgb = max( bg.rgb, f.rgb );\n"                                          \
    "        bg.a = f.a;\n"                                                             \
    "    }\n"                                                                           \
    "    else if ( blend_mode == 3 ) bg = bg * ( 1.0 - clamp( fg, 0.0, 1.0 ) ) + fg;\n" \
    "    bg.a = clamp( bg.a, 0.0, 1.0 );\n"                                             \
    "    return bg;\n"                                                                  \
    "}\n"

GLSL::Shader sCompositePiece(GL_FRAGMENT_SHADER, KIV_DOF_BLEND R"(
uniform sampler2DRect color_fg_source;
uniform sampler2DRect color_bg_source;
void main( )
{
    vec4 fg = texture2DRect( color_fg_source, gl_FragCoord.st );
    vec4 bg = texture2DRect( color_bg_source, gl_FragCoord.st );
    if ( fg.a >= alpha_cutoff ) bg = blend_func( fg, bg );
    gl_FragColor = bg;
}
)");

// The numbers in depth_test are the GL enums GL_NEVER to GL_GEQUAL; GL_ALWAYS falls through to the
// last return. Only a nearly opaque layer pixel (alpha above 0.99) hands on its depth. A
// translucent one is blended but keeps the old depth, so later layers are still compared with the
// surface behind it.
GLSL::Shader sDepthCompositePiece(GL_FRAGMENT_SHADER, KIV_DOF_BLEND R"(
uniform sampler2DRect color_fg_source;
uniform sampler2DRect depth_fg_source;
uniform sampler2DRect color_bg_source;
uniform sampler2DRect depth_bg_source;
uniform int depth_mode;
bool depth_test( float fg, float bg )
{
    if ( depth_mode == 0x0200 ) return false;
    if ( depth_mode == 0x0201 ) return fg < bg;
    if ( depth_mode == 0x0202 ) return fg == bg;
    if ( depth_mode == 0x0203 ) return fg <= bg;
    if ( depth_mode == 0x0204 ) return fg > bg;
    if ( depth_mode == 0x0205 ) return fg != bg;
    if ( depth_mode == 0x0206 ) return fg >= bg;
    return true;
}
void main( )
{
    vec4 fg = texture2DRect( color_fg_source, gl_FragCoord.st );
    float fgDepth = texture2DRect( depth_fg_source, gl_FragCoord.st ).x;
    vec4 bg = texture2DRect( color_bg_source, gl_FragCoord.st );
    float bgDepth = texture2DRect( depth_bg_source, gl_FragCoord.st ).x;
    if ( fg.a >= alpha_cutoff && depth_test( fgDepth, bgDepth ) )
    {
        bg = blend_func( fg, bg );
        if ( fg.a > 0.99 ) bgDepth = fgDepth;
    }
    gl_FragColor = bg;
    gl_FragDepth = bgDepth;
}
)");
#undef KIV_DOF_BLEND

GLSL::Shader sCopyPiece(GL_FRAGMENT_SHADER, R"(
uniform sampler2DRect color_source;
uniform sampler2DRect depth_source;
void main( )
{
    gl_FragColor = texture2DRect( color_source, gl_FragCoord.st );
    gl_FragDepth = texture2DRect( depth_source, gl_FragCoord.st ).x;
}
)");

GLSL::Shader sClearPiece(GL_FRAGMENT_SHADER, R"(
void main( )
{
    gl_FragColor = vec4( 0.0 );
    gl_FragDepth = 1.0;
}
)");

// Colour or depth of a texture on a unit, sampled texel by texel.
void BindColor(int unit, const RenderedTexture& texture) {
    TextureUnit(unit, texture).Apply();
    texture.ApplyNearest();
}

void BindDepth(int unit, const RenderedTexture& texture) {
    // The unit has to be selected first: the binding and the two filter calls act on whichever
    // unit is active.
    TextureUnit(unit).Apply();
    texture.ApplyDepth();
    glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
}

// The depth function of a pass (the test on or off, every fragment passing)
// and no texture on any unit.
void StartPass(bool depthTest) {
    // GL writes depth only while the depth test is enabled, so passes whose shader sets
    // gl_FragDepth ask for true. Units are emptied because a source of the pass before may be the
    // target of this one, and GL leaves reading and writing one texture at once undefined.
    DepthFunc(depthTest, GL_ALWAYS).Apply();
    TextureUnits::Default.Apply();
}

}  // namespace

// These programs are shared by all DepthOfField objects. Construction only records the shader
// pointers; attaching waits for the first Apply.
EffectProgram DepthOfField::sDofStripeDepth(&sStripeDepthPiece);
EffectProgram DepthOfField::sDofStripeColor(&sStripeColorPiece);
EffectProgram DepthOfField::sDofComposite(&sCompositePiece);
EffectProgram DepthOfField::sDofDepthComposite(&sDepthCompositePiece);
EffectProgram DepthOfField::sDofCopy(&sCopyPiece);
EffectProgram DepthOfField::sDofClear(&sClearPiece);

DepthOfField::DepthOfField(float focus, float aperture) : fAperture(aperture), fFocus(focus) {}

void DepthOfField::Initialize(float focus, float aperture, float smooth, float nearPlane, float farPlane) {
    fFocus = focus, fAperture = aperture, fSmooth = smooth, fNear = nearPlane, fFar = farPlane;
    fDepthMode = GL_ALWAYS;
    fAlphaCutoff = 0;
    fUseShaderBlend = false;
    fBlendMode = 0;
    Finalize();
}

// Make creates the textures again on demand, but only Begin gives them a size, so a new Begin is
// needed before the next layer.
void DepthOfField::Finalize() {
    fAccumulation.reset();
    fComposite.reset();
    fLayer.reset();
    fSwap.reset();
    fCoC.reset();
}

void DepthOfField::Orthogonal(TiledBuffer& buffer, double nearPlane, double farPlane) {
    fNear = float(nearPlane), fFar = float(farPlane);
    buffer.Orthogonal(nearPlane, farPlane, true);
}

// The planes are kept because ZFromDepth and the stripe depth shader undo this projection; they
// must be the ones the layer is drawn with.
void DepthOfField::Perspective(TiledBuffer& buffer, float left, float right, float bottom, float top,
                               float nearPlane, float farPlane) {
    fNear = nearPlane, fFar = farPlane;
    buffer.RS3dPerspective(left, right, bottom, top, nearPlane, farPlane);
}

// The size is taken once, from the viewport current at the first call, and then kept.
void DepthOfField::GetViewport() {
    if (fWidth == 0 || fHeight == 0) {
        fWidth = Viewport::sCurrent.width;
        fHeight = Viewport::sCurrent.height;
    }
}

RenderedTexture& DepthOfField::Make(std::unique_ptr<RenderedTexture>& texture) {
    if (!texture) texture = std::make_unique<RenderedTexture>();
    return *texture;
}

// Inverts the perspective depth mapping: d = 0 gives the near plane and d = 1 the far plane. In
// between it is far from linear: with planes 10 and 10000, d = 0.5 is a distance of only about 20.
// The stripe depth shader holds the same formula, so change both together.
double DepthOfField::ZFromDepth(double d) const {
    const double n = fNear, f = fFar;
    return 2 * n * f / (n + f - (2 * d - 1) * (f - n));
}

// The circle grows linearly up to twice the focus distance and with the square beyond it; the two
// curves meet there, at a ratio of 1. With focus 100 and aperture 50, distance 150 gives 0.5 *
// 0.3183 * 50, about 8, and distance 300 gives 2 * 2 * 0.3183 * 50, about 64. The stripe depth
// shader repeats this rule and has to agree, since the pass radius is worked out here.
float DepthOfField::CoCFromDistance(float aperture, double z) const {
    const double o = z - fFocus;
    double k = o / fFocus;
    if (o > fFocus) k = k * k;
    k = k * 0.3183 * aperture;
    const double c = std::fabs(k);
    if (!(c >= 1)) return 1;  // NaN included
    return float(std::min(c, 500.0));
}

// The two ends are enough for the maximum, because the circle never shrinks while moving away from
// the focus plane. The test for the plane being inside expects d0 to be the nearer end.
void DepthOfField::CoCFromDepth(float aperture, float d0, float d1, float& minCoC, float& maxCoC) const {
    const double z0 = ZFromDepth(d0), z1 = ZFromDepth(d1);
    const float c0 = CoCFromDistance(aperture, z0), c1 = CoCFromDistance(aperture, z1);
    maxCoC = std::max(c0, c1);
    minCoC = z0 < fFocus && fFocus < z1 ? 0.0f : std::min(c0, c1);
}

void DepthOfField::Begin() {
    if (!IsEffective()) return;
    GetViewport();
    // The two bits cover the clear values, depth function, test and mask set below, so the caller
    // gets them back. The mask must be on, since glClear leaves depth alone while it is off.
    glPushAttrib(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glClearColor(0, 0, 0, 0);
    glClearDepth(1.0);
    glDepthFunc(GL_ALWAYS);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glPopAttrib();
    fSavedFrameBuffer = FrameBufferState::sCurrent;
    fSavedUnits.Retrieve();
    for (std::unique_ptr<RenderedTexture>* t : {&fAccumulation, &fComposite, &fLayer, &fSwap, &fCoC}) {
        RenderedTexture& texture = Make(*t);
        // Floats are needed because fCoC stores a radius over 1024 and fractional weights; a
        // radius of 1 would vanish in 8 bits.
        texture.Resize(int(fWidth), int(fHeight), GL_RGBA, GL_FLOAT);
        texture.Clear();
    }
    FrameBufferState(fSavedFrameBuffer).Apply();
}

// The frame buffer is saved again for each layer, so End writes into the one current at the latest
// BeginRender. The layer is not cleared here: Begin or the preceding EndRender has done it.
void DepthOfField::BeginRender() {
    if (!IsEffective()) return;
    GetViewport();
    fSavedFrameBuffer = FrameBufferState::sCurrent;
    Make(fLayer).MakeCurrent();
}

// The bounds must enclose everything drawn in the layer: pixels outside the resulting region are
// neither composited nor cleared, and would still be there for the next layer.
void DepthOfField::EndRender(const Region3d& bounds) {
    if (!IsEffective()) return;
    {
        PushView view;
        PushRasterMode raster;
        RasterProjection(fWidth, fHeight);
        // The blur comes before fComposite is made current because it switches render targets and
        // leaves its result in fLayer. The blur may reach past the window, hence the cut to the
        // viewport.
        const Region region = RenderDofBlur(bounds) & Region(0, 0, unsigned(fWidth), unsigned(fHeight));
        Make(fComposite).MakeCurrent();
        if (fDepthMode == GL_ALWAYS) Composite(region);
        else DepthComposite(region);
        Make(fAccumulation).MakeCurrent();
        CopyTexture(fComposite.get(), region);
        // Both textures are emptied: the blur makes an odd number of swaps, so the present fSwap
        // will hold the result of the next layer's first pass and must not carry old pixels around
        // it.
        Make(fLayer).MakeCurrent();
        ClearTexture(region);
        Make(fSwap).MakeCurrent();
        ClearTexture(region);
    }
    FrameBufferState(fSavedFrameBuffer).Apply();
}

// The copy covers the whole viewport with every fragment passing, so it replaces the target's
// pixels, empty ones included. The units saved by Begin go back last, since each pass clears them.
void DepthOfField::End() {
    if (!IsEffective()) return;
    {
        PushView view;
        PushRasterMode raster;
        RasterProjection(fWidth, fHeight);
        FrameBufferState(fSavedFrameBuffer).Apply();
        CopyTexture(fAccumulation.get(), Region(0, 0, unsigned(fWidth), unsigned(fHeight)));
    }
    FrameBufferState(fSavedFrameBuffer).Apply();
    fSavedUnits.Apply();
}

// Returns the region the layer now covers. With aperture 0, when only the shader blend is wanted,
// the layer stays sharp and its bounds are returned as they are.
Region DepthOfField::RenderDofBlur(const Region3d& bounds) {
    if (!bounds.IsValid() || fAperture == 0) return Region(bounds);
    float minCoC = 0, maxCoC = 0;
    CoCFromDepth(fAperture, bounds.GetMinimum().z, bounds.GetMaximum().z, minCoC, maxCoC);
    // Half the largest circle plus a margin of 6 pixels: a circle of 20 with no smoothing gives a
    // radius of 16. fSmooth can only widen it.
    const float r = std::ceil(std::max(fSmooth, maxCoC) * 0.5f + 6);
    const Region3d grown1 = bounds.Grow(p3f(r, r, 0));
    const Region3d grown2 = grown1.Grow(p3f(r, r, 0));
    static const p2f kAxes[3] = {p2f(std::cos(2.8797934f), std::sin(2.8797934f)),
                                 p2f(std::cos(1.8325958f), std::sin(1.8325958f)),
                                 p2f(std::cos(0.7853982f), std::sin(0.7853982f))};
    const float aperture = fAperture * 0.517638f;
    for (const p2f& axis : kAxes) {
        // Depth is drawn over the wider region, so every pixel of the colour pass finds fresh
        // circle data in fCoC rather than that of an earlier pass. Each round reads the depth the
        // previous one spread, because the colour pass writes depth too.
        RenderDofStripeDepth(aperture, r, axis, Region(grown2));
        RenderDofStripeColor(aperture, r, axis, Region(grown1));
    }
    return Region(grown1);
}

// Averages the covered depths along the axis and turns the result into a circle and its stripe
// weights. One step moves a full pixel on the longer axis component, so the circle is scaled by
// that component: on the 45 degree axis a circle of 10 becomes about 7.07 steps, a whole radius of
// 3 and an edge of about 0.04.
void DepthOfField::RenderDofStripeDepth(float aperture, float radius, const p2f& axis, const Region& region) {
    if (!region.valid) return;
    StartPass(true);
    Make(fCoC).MakeCurrent();
    BindDepth(0, Make(fLayer));
    sDofStripeDepth.Apply();
    sDofStripeDepth.SetUniform("depth_source", TextureUnit(0));
    sDofStripeDepth.SetUniform("dofNear", fNear);
    sDofStripeDepth.SetUniform("dofFar", fFar);
    sDofStripeDepth.SetUniform("dofFocus", fFocus);
    sDofStripeDepth.SetUniform("dofAperture", aperture);
    sDofStripeDepth.SetUniform("axis", axis);
    sDofStripeDepth.SetUniform("radius", radius);
    DrawRegion(region);
}

void DepthOfField::RenderDofStripeColor(float, float radius, const p2f& axis, const Region& region) {
    if (!region.valid) return;
    StartPass(true);
    Make(fSwap).MakeCurrent();
    BindColor(1, Make(fCoC));
    BindColor(0, Make(fLayer));
    sDofStripeColor.Apply();
    sDofStripeColor.SetUniform("color_source", TextureUnit(0));
    sDofStripeColor.SetUniform("depth_source", TextureUnit(1));
    sDofStripeColor.SetUniform("radius", radius);
    sDofStripeColor.SetUniform("axis", axis);
    DrawRegion(region);
    // Only the pointers change places: the blurred result becomes the layer that the next pass, or
    // the compositing, reads.
    std::swap(fLayer, fSwap);
}

void DepthOfField::Composite(const Region& region) {
    StartPass(false);
    BindColor(1, Make(fAccumulation));
    BindColor(0, Make(fLayer));
    sDofComposite.Apply();
    sDofComposite.SetUniform("color_fg_source", TextureUnit(0));
    sDofComposite.SetUniform("color_bg_source", TextureUnit(1));
    sDofComposite.SetUniform("alpha_cutoff", fAlphaCutoff);
    sDofComposite.SetUniform("blend_mode", fBlendMode);
    DrawRegion(region);
}

// Both images of each texture are bound, on two units. The BindDepth calls go through Make, which
// guarantees the objects that the next lines dereference.
void DepthOfField::DepthComposite(const Region& region) {
    StartPass(true);
    BindDepth(3, Make(fAccumulation));
    BindColor(2, *fAccumulation);
    BindDepth(1, Make(fLayer));
    BindColor(0, *fLayer);
    sDofDepthComposite.Apply();
    sDofDepthComposite.SetUniform("color_fg_source", TextureUnit(0));
    sDofDepthComposite.SetUniform("depth_fg_source", TextureUnit(1));
    sDofDepthComposite.SetUniform("color_bg_source", TextureUnit(2));
    sDofDepthComposite.SetUniform("depth_bg_source", TextureUnit(3));
    sDofDepthComposite.SetUniform("alpha_cutoff", fAlphaCutoff);
    sDofDepthComposite.SetUniform("blend_mode", fBlendMode);
    sDofDepthComposite.SetUniform("depth_mode", int(fDepthMode));
    DrawRegion(region);
}

// The caller makes the target current first; it must not be the texture being copied.
void DepthOfField::CopyTexture(const RenderedTexture* texture, const Region& region) {
    if (!texture) return;
    StartPass(true);
    BindDepth(1, *texture);
    BindColor(0, *texture);
    sDofCopy.Apply();
    sDofCopy.SetUniform("color_source", TextureUnit(0));
    sDofCopy.SetUniform("depth_source", TextureUnit(1));
    DrawRegion(region);
}

void DepthOfField::ClearTexture(const Region& region) {
    StartPass(true);
    sDofClear.Apply();
    Region grown = region;
    // One extra pixel on each side: a region at x = 10 of width 20 is cleared from 9 with width
    // 22.
    if (region.valid) grown = Region(region.x - 1, region.y - 1, region.width + 2, region.height + 2);
    DrawRegion(grown);
}

}  // namespace OGL_KIV7_AVX
