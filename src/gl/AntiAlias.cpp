/*
 * Offers two ways of smoothing edges. AntiAliasBuffer draws each tile enlarged by fScaler into a
 * high-resolution texture, and Read averages that down to the tile's size before handing over the
 * pixels. AntiAliasRender instead has the caller draw the same scene several times, each pass
 * shifted by a fraction of a pixel, and adds the passes up with equal weights. Its Next drives the
 * loop: it finishes the previous pass, prepares the following one and answers whether there is
 * still something to draw.
 */
#include "gl/AntiAlias.h"

#include "gl/EffectProgram.h"
#include "gl/GlContext.h"
#include "gl/PixelFormats.h"
#include "gl/Shapes.h"

namespace OGL_KIV7_AVX {

// ---------------------------------------------------------------- supersampled tiles
AntiAliasBuffer::AntiAliasBuffer(XIImage* target, int level) : TiledBuffer(nullptr) {
    // The level comes first because the tile size below is divided by fScaler. With an invalid
    // target no texture is created, and Select, Deselect and Read then do nothing.
    SetAntialiasLevel(level);
    if (!IsValid(target)) return;
    fTarget = target;
    unsigned format = 0, type = 0;
    float scale = 1;
    GetColorSpaceFormat(target, format, type, scale);
    if (format == GL_LUMINANCE || format == GL_ALPHA) format = GL_RGBA;
    // Tiles shrink as the scale grows, so the enlarged texture never exceeds kTileWidth by
    // kTileHeight. The division rounds down, which is why the high texture is sized by multiplying
    // back: a width of 1024 at scale 6 would give tiles of 170 and a texture of 1020.
    const int tileWidth = kTileWidth / fScaler, tileHeight = kTileHeight / fScaler;
    fRender = std::make_unique<RenderedTexture>();
    if (fScaler == 1) {
        fRender->Resize(kTileWidth, kTileHeight, format, 0);
    } else {
        fHigh = std::make_unique<RenderedTexture>();
        fHigh->Resize(tileWidth * fScaler, tileHeight * fScaler, format, 0);
        fRender->Resize(tileWidth, tileHeight, format, 0);
    }
    Rewind(tileWidth, tileHeight);
}

AntiAliasBuffer::~AntiAliasBuffer() { fHigh.reset(); }

void AntiAliasBuffer::SetAntialiasLevel(int level) {
    static const int kScalers[] = {1, 2, 3, 4, 6, 8};
    // Levels 1 to 5 give scales 2, 3, 4, 6 and 8 per axis, so level 3 takes 16 samples per pixel.
    // Other levels turn supersampling off.
    fScaler = level >= 1 && level <= 5 ? kScalers[level] : 1;
}

RenderedTexture* AntiAliasBuffer::Chosen() const {
    if (fScaler > 1 && fHigh) return fHigh.get();
    return fRender.get();
}

bool AntiAliasBuffer::Select() {
    RenderedTexture* target = Chosen();
    if (!target) return false;
    const Region tile = GetCurrentTile();
    // A tile of 100 by 50 at scale 4 uses 400 by 200 pixels of the texture.
    if (target == fHigh.get() && tile.valid) {
        // The rendered area is the tile's size times s (smaller at the edges).
        target->SetLogicalSize(int(tile.width) * fScaler, int(tile.height) * fScaler);
    }
    const bool result = target->Select();
    SetDefault();
    // Every tile starts transparent.
    if (target == fHigh.get()) ClearColorBuffer(Color::Transparent);
    Orthogonal(-10000, 10000, true);
    return result;
}

bool AntiAliasBuffer::Deselect() {
    RenderedTexture* target = Chosen();
    return target ? target->Deselect() : false;
}

void AntiAliasBuffer::Viewport() {
    const Region tile = GetCurrentTile();
    if (!tile.valid) return;
    // The factor matches the logical size set in Select, so the drawing fills the enlarged tile.
    const int k = fScaler > 1 && fHigh ? fScaler : 1;
    OGL_KIV7_AVX::Viewport(0, 0, int(tile.width) * k, int(tile.height) * k).Apply();
}

// When supersampling, the high texture is drawn s * s times into fRender, each time shifted to
// other samples and weighted by 1 / (s * s); the sum is the average. At s = 4 that is 16 draws of
// 0.0625 each. Without a high texture fRender already holds the picture and is read directly.
void AntiAliasBuffer::Read(XIImage* image) {
    if (!IsValid(image) || !fRender) return;
    if (fScaler <= 1 || !fHigh) {
        fRender->Read(image, fCurrent, fFlipped);
        return;
    }
    const int a = fRender->GetWidth(), b = fRender->GetHeight();
    const int s = fScaler;
    {
        State state;
        state.Retrieve();
        const bool selected = fRender->Select();
        {
            // The first draw replaces what fRender held, and the Add set at the end of the loop
            // body applies from the second draw on. Without the replace, the previous tile would
            // leak into the sum.
            PushBlendFunc blend(BlendFunc::Replace);
            PushColor colour;
            // The draws all lie at the same depth, so an ordinary less-than test could reject
            // every one after the first.
            Push<DepthFunc> depth(DepthFunc::Always);
            Push<TextureBinding> binding;
            fHigh->Apply();
            // Nearest sampling keeps filtering from mixing neighbouring samples into a draw, which
            // would upset the equal weights.
            fHigh->ApplyNearest();
            const float weight = 1.0f / float(s * s);
            for (int i = 0; i < s; ++i)
                for (int j = 0; j < s; ++j) {
                    Color(weight, weight, weight, weight).Apply();
                    {
                        // The push restores the texture matrix after each draw, so every shift
                        // starts from the same base instead of adding to the last one.
                        PushTextureMatrix matrix;
                        Matrix shifted(true);
                        // The shifts are centred on zero: at s = 4 they are -1.5, -0.5, 0.5 and
                        // 1.5 on each axis.
                        shifted.m[12] = float(j) - float(s - 1) / 2;
                        shifted.m[13] = float(i) - float(s - 1) / 2;
                        Matrix saved = Matrix::sCurrentTexture;
                        (shifted * saved).Apply();
                        sPlane.Draw(0, 0, float(a), float(b), 0);
                    }
                    BlendFunc::Add.Apply();
                }
        }
        if (selected) fRender->Deselect();
        state.Apply();
    }
    fRender->Read(image, fCurrent, fFlipped);
}

// The caller takes ownership of the filled high texture, and a new one built from it takes its
// place. The new texture has to be selected before the clear, or the clear would hit whatever
// target was current.
std::unique_ptr<RenderedTexture> AntiAliasBuffer::AcquireRender() {
    if (fScaler <= 1 || !fHigh) return TiledBuffer::AcquireRender();
    std::unique_ptr<RenderedTexture> old = std::move(fHigh);
    fHigh = std::make_unique<RenderedTexture>(*old);
    fHigh->Select();
    ClearColorBuffer(Color::Transparent);
    return old;
}

void AntiAliasBuffer::Finalize() {
    fHigh.reset();
    fRender.reset();
}

// ---------------------------------------------------------------- jittered passes
namespace {
// Sample positions within a pixel, from 0 to 1 on each axis with 0.5 as the centre. SetJitters
// pairs each table with its length in fTotal, so a table and its count must change together.
const float kJitter1[1][2] = {{0.5f, 0.5f}};
const float kJitter4[4][2] = {{3 / 8.f, 1 / 4.f}, {1 / 8.f, 3 / 4.f}, {7 / 8.f, 1 / 4.f}, {5 / 8.f, 3 / 4.f}};
const float kJitter6[6][2] = {{46 / 99.f, 46 / 99.f}, {13 / 99.f, 79 / 99.f}, {53 / 99.f, 86 / 99.f},
                              {86 / 99.f, 53 / 99.f}, {79 / 99.f, 13 / 99.f}, {20 / 99.f, 20 / 99.f}};
const float kJitter8[8][2] = {{9 / 16.f, 7 / 16.f},  {1 / 16.f, 15 / 16.f}, {5 / 16.f, 11 / 16.f},
                              {11 / 16.f, 13 / 16.f}, {13 / 16.f, 3 / 16.f}, {15 / 16.f, 9 / 16.f},
                              {7 / 16.f, 1 / 16.f},  {3 / 16.f, 5 / 16.f}};
const float kJitter12[12][2] = {{5 / 12.f, 5 / 8.f},  {11 / 12.f, 7 / 8.f}, {1 / 4.f, 3 / 8.f},  {5 / 12.f, 1 / 8.f},
                                {3 / 4.f, 1 / 8.f},   {1 / 12.f, 1 / 8.f},  {3 / 4.f, 5 / 8.f},  {1 / 4.f, 7 / 8.f},
                                {7 / 12.f, 3 / 8.f},  {11 / 12.f, 3 / 8.f}, {1 / 12.f, 5 / 8.f}, {7 / 12.f, 7 / 8.f}};
const float kJitter16[16][2] = {{3 / 8.f, 7 / 16.f},  {5 / 8.f, 1 / 16.f},  {7 / 8.f, 3 / 16.f},  {1 / 8.f, 1 / 16.f},
                                {3 / 8.f, 11 / 16.f}, {7 / 8.f, 7 / 16.f},  {5 / 8.f, 9 / 16.f},  {3 / 8.f, 15 / 16.f},
                                {5 / 8.f, 5 / 16.f},  {1 / 8.f, 9 / 16.f},  {1 / 8.f, 13 / 16.f}, {3 / 8.f, 3 / 16.f},
                                {7 / 8.f, 15 / 16.f}, {7 / 8.f, 11 / 16.f}, {1 / 8.f, 5 / 16.f},  {5 / 8.f, 13 / 16.f}};

// The texel is looked up by window position, not by texture coordinates, so the source must line
// up with the viewport pixel for pixel. Next sizes the accumulation texture to the viewport for
// this.
GLSL::Shader sAccumulate(GL_FRAGMENT_SHADER,
                         "uniform sampler2DRect color_source;\n"
                         "uniform float aa_factor;\n"
                         "void main( ) { gl_FragColor = texture2DRect( color_source, gl_FragCoord.st ) * aa_factor; }\n");

EffectProgram& AccumulationProgram() {
    static EffectProgram* sProgram = new EffectProgram(&sAccumulate, &EffectProgram::sVertexShader);
    return *sProgram;
}
}  // namespace

AntiAliasRender::AntiAliasRender(int level) {
    SetJitters(level);
    fAccumulation.Finalize();
}

AntiAliasRender::~AntiAliasRender() {
    // Destructors are noexcept by default, so an exception leaving this one would end the process.
    try {
        fAccumulation.Finalize();
        fState.Pop();
    } catch (...) {
    }
}

void AntiAliasRender::Initialize(int level, float, float) {
    fCounter = 0;
    SetJitters(level);
    fAccumulation.Finalize();
}

void AntiAliasRender::SetJitters(int level) {
    switch (level) {
    case 1: fTotal = 4, fJitters = kJitter4; break;
    case 2: fTotal = 6, fJitters = kJitter6; break;
    case 3: fTotal = 8, fJitters = kJitter8; break;
    case 4: fTotal = 12, fJitters = kJitter12; break;
    case 5: fTotal = 16, fJitters = kJitter16; break;
    default: fTotal = 1, fJitters = kJitter1; break;
    }
    fCounter = 0;
}

void AntiAliasRender::GetViewport() {
    // The size is taken once and then kept, so viewport changes made while drawing a pass do not
    // alter the jitter or the accumulation size.
    if (fViewportWidth == 0 || fViewportHeight == 0) {
        fViewportWidth = Viewport::sCurrent.width;
        fViewportHeight = Viewport::sCurrent.height;
    }
}

p2f AntiAliasRender::PassJitter(int pass) const {
    // Passes count from 1 and walk the table backwards: of four passes, the first takes entry 3
    // and the last entry 0.
    int entry = fTotal - pass;
    if (entry < 0) entry = 0;
    if (entry >= fTotal) entry = fTotal - 1;
    return p2f(fJitters[entry][0], fJitters[entry][1]);
}

p2f AntiAliasRender::CurrentJitter() const { return PassJitter(fCounter + 1); }

p3f AntiAliasRender::JitterOffset(int entry) const {
    // The last pass has no entry after its own: it keeps entry 0.
    if (entry < 0) entry = 0;
    if (entry >= fTotal) entry = fTotal - 1;
    const float w = fViewportWidth > 0 ? fViewportWidth : 1, h = fViewportHeight > 0 ? fViewportHeight : 1;
    // Normalised device coordinates span 2 units across the viewport, so one pixel is 2 / w. At a
    // width of 800, a position of 3/8 gives (0.375 - 0.5) * 2 / 800 = -0.0003125, an eighth of a
    // pixel to the left. The centre gives no shift.
    return p3f((fJitters[entry][0] - 0.5f) * 2 / w, (fJitters[entry][1] - 0.5f) * 2 / h, 0);
}

void AntiAliasRender::ApplyAAJitter() { Matrix::Translate(JitterOffset(fTotal - fCounter - 1)); }

void AntiAliasRender::Orthogonal(TiledBuffer& buffer, double nearPlane, double farPlane, bool yUp) {
    buffer.Orthogonal(nearPlane, farPlane, yUp);
    ApplyAAJitter();
}

void AntiAliasRender::Perspective(TiledBuffer& buffer, float left, float right, float bottom, float top,
                                  float nearPlane, float farPlane) {
    buffer.RS3dPerspective(left, right, bottom, top, nearPlane, farPlane);
    // The caller's matrix mode is remembered because the jitter has to go into the projection
    // matrix.
    const GLenum previous = MatrixMode::sCurrent;
    MatrixMode(GL_PROJECTION).Apply();
    Matrix translated(true);
    const p3f offset = JitterOffset(fTotal - fCounter - 1);
    translated.m[12] = offset.x, translated.m[13] = offset.y;
    (translated * Matrix::sCurrentProjection).Apply();
    MatrixMode(previous).Apply();
}

void AntiAliasRender::ApplyAAMatrices() {
    // Starting from the saved projection each time keeps the offsets of successive passes from
    // adding up. It needs the state that Next retrieves on its first call.
    fState.ApplyProjectionMatrix();
    MatrixMode(GL_PROJECTION).Apply();
    Matrix translated(true);
    const p3f offset = JitterOffset(fTotal - fCounter - 1);
    translated.m[12] = offset.x, translated.m[13] = offset.y;
    (translated * Matrix::sCurrentProjection).Apply();
    MatrixMode(GL_MODELVIEW).Apply();
    fState.ApplyModelMatrix();
}

void AntiAliasRender::RestoreState() {
    // With a single pass Next never saves a state, so there is none to restore.
    if (fTotal > 1) fState.Apply();
}

void AntiAliasRender::AccumTexture(const RenderedTexture* texture, float weight, const Region& region) {
    if (!texture) return;
    DepthFunc::Always.Apply();
    TextureUnits::Default.Apply();
    BlendOp::Accumulate.Apply();
    EffectProgram& program = AccumulationProgram();
    // The program must be in use before its uniforms are set, as glUniform calls act on the
    // current program.
    program.Apply();
    TextureUnit(0).Apply();
    texture->Apply();
    texture->ApplyNearest();
    if (GLSL::Uniform* u = program.GetUniform("color_source"))
        if (u->Type() == GL_INT || u->Type() == GL_SAMPLER_2D || u->Type() == GL_SAMPLER_2D_RECT_ARB)
            Need(_glUniform1i)(int(*u), 0);
    if (GLSL::Uniform* u = program.GetUniform("aa_factor")) program.SetUniform(u, weight);
    OGL_KIV7_AVX::DrawRegion(region);
}

namespace {
void ClearTarget() {
    // The pushed attributes cover the clear values, depth function, depth test and depth mask, so
    // the caller's settings return afterwards. The mask has to be on, since glClear leaves depth
    // alone without it.
    glPushAttrib(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glClearColor(0, 0, 0, 0);
    glClearDepth(1.0);
    glDepthFunc(GL_ALWAYS);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glPopAttrib();
}
}  // namespace

// Meant as a loop condition: it answers true fTotal times, then false. With four passes, call 1
// clears the caller's target, saves the state and starts pass 1; calls 2 to 4 each add the
// finished pass at weight 1/4 and start another; call 5 adds the fourth and pops the state. A loop
// left early never adds its last pass. With one pass the scene is drawn straight into the caller's
// target.
bool AntiAliasRender::Next() {
    GetViewport();
    const int k = fCounter;
    if (k == 0) ClearTarget();
    if (fTotal > 1) {
        if (k == 0) {
            fState.Retrieve();
            const int w = int(fViewportWidth), h = int(fViewportHeight);
            if (fAccumulation.GetWidth() != w || fAccumulation.GetHeight() != h) fAccumulation.Resize(w, h, GL_RGBA, 0);
        }
        if (k >= 1) {
            // The finished pass is added to the caller's frame buffer, not to the accumulation
            // texture it was drawn in.
            fState.ApplyFrameBuffer();
            PushView view;
            RasterProjection(fViewportWidth, fViewportHeight);
            PushRasterMode raster;
            AccumTexture(&fAccumulation, 1.0f / float(fTotal),
                         Region(0, 0, unsigned(fViewportWidth), unsigned(fViewportHeight)));
        }
        fState.Apply();
        if (k < fTotal) {
            if (!fAccumulation.MakeCurrent()) throw OpenGLError();
            ApplyAAMatrices();
            // The texture is shared by the passes, so it is emptied before each; otherwise earlier
            // passes would be counted again.
            ClearTarget();
        } else {
            fState.Pop();
        }
    }
    fCounter = k + 1;
    if (fCounter <= fTotal) return true;
    // Resetting the counter lets the same object run another full cycle.
    fCounter = 0;
    return false;
}

}  // namespace OGL_KIV7_AVX
