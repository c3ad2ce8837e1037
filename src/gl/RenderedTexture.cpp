/*
 * Draws into and reads from a pooled rectangle texture through an off-screen frame buffer. GL
 * objects are made late: CreateTexture builds the colour buffer, frame buffer and depth attachment
 * on the first MakeCurrent or Select, and ReleaseAll hands them back. Reads either copy straight
 * from the texture or go through Convert, which draws into a temporary texture first. The write
 * and blit methods draw into whatever target is current, so the caller selects that target
 * beforehand. Methods that bind this texture's own frame buffer leave it bound unless they restore
 * the old one themselves.
 */
#include "gl/RenderedTexture.h"

#include "gl/Conversion.h"
#include "gl/EffectProgram.h"
#include "gl/GlCard.h"
#include "gl/GlContext.h"
#include "gl/GlSnapshot.h"
#include "gl/ImageBuffer.h"
#include "gl/ImageTexture.h"
#include "gl/PixelFormats.h"
#include "gl/Shapes.h"

namespace OGL_KIV7_AVX {

namespace {
// Puts the frame buffer that was bound back at the end of the scope.
struct RebindFrameBuffer {
    GLuint saved = FrameBufferState::sCurrent;
    // A destructor is noexcept by default, so an exception leaving it would end the process, and
    // it may already be running during another throw.
    ~RebindFrameBuffer() {
        try {
            FrameBufferState(saved).Apply();
        } catch (...) {
        }
    }
};

GLSL::Shader sDepthWeight(GL_FRAGMENT_SHADER,
                          "uniform sampler2DRect color_source;\n"
                          "uniform sampler2DRect depth_source;\n"
                          "uniform float weight;\n"
                          "void main( )\n"
                          "{\n"
                          "    float depth = texture2DRect( depth_source, gl_FragCoord.st ).r;\n"
                          "    if ( depth < 1.0 ) {\n"
                          "        vec4 color = texture2DRect( color_source, gl_FragCoord.st ) * weight;\n"
                          "        if ( color.a > 0.0 ) {\n"
                          "            gl_FragColor = clamp( color, 0.0, 1.0 );\n"
                          "            gl_FragDepth = depth;\n"
                          "            return;\n"
                          "        }\n"
                          "    }\n"
                          "    discard;\n"
                          "}\n");
EffectProgram sDepthWeightProgram(&sDepthWeight, &EffectProgram::sVertexShader);

bool IsSamplerType(unsigned type) {
    return type == GL_INT || type == GL_SAMPLER_2D || type == GL_SAMPLER_2D_RECT_ARB;
}
}  // namespace

// Texture parameters go to the texture bound at that moment, so the bind has to come before this
// call.
void RenderedTexture::ApplySampling(unsigned target) {
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
}

RenderedTexture::RenderedTexture() {
    SetType(GL_TEXTURE_RECTANGLE, 2048, 1080, GL_RGBA, GetBestType(), false);
}

// The source's frame buffer and depth go to the pools first, so they can be picked up again when
// this texture builds its own.
RenderedTexture::RenderedTexture(RenderedTexture& source) : Texture() {
    source.FinalizeContext();
    Resize(source.GetWidth(), source.GetHeight(), source.GetFormat(), source.GetType());
}

RenderedTexture::~RenderedTexture() {
    try {
        ReleaseAll();
    } catch (...) {
    }
}

const char* RenderedTexture::Name() const { return RuntimeName(typeid(*this)); }

// Compares before releasing, so a call with the current size and format keeps the pixels. After
// any other call the old content is gone, and with a zero width or height no new type is set.
void RenderedTexture::Resize(int width, int height, unsigned format, unsigned) {
    if (width == GetWidth() && height == GetHeight() && format == GetFormat()) return;
    // The read processing is a setting, not a GL object: a new size keeps it.
    GLSL::Shader* readProcessing = fReadProcessing;
    Finalize();
    fReadProcessing = readProcessing;
    if (width != 0 && height != 0) SetType(GL_TEXTURE_RECTANGLE, width, height, format, GetBestType(), false);
}

void RenderedTexture::Resize(const XIImage* image) {
    if (!IsValid(image)) return;
    unsigned format = 0, type = 0;
    float scale = 1;
    GetColorSpaceFormat(image, format, type, scale);
    Resize(image->GetWidth(), image->GetHeight(), format, type);
}

void RenderedTexture::Resize(const RenderedTexture& other) {
    Resize(other.GetWidth(), other.GetHeight(), other.GetFormat(), other.GetType());
}

// Frame buffer and depth are released together because CreateTexture attaches a depth buffer only
// when it makes one; a new frame buffer beside an old depth buffer would lack its depth
// attachment. Nulling the pointers keeps an object from being recycled twice.
void RenderedTexture::FinalizeContext() const {
    FrameBuffer::Recycle(fFrameBuffer);
    fFrameBuffer = nullptr;
    TextureBuffer::Recycle(fDepthTexture);
    fDepthTexture = nullptr;
    RenderBuffer::Recycle(fDepthRender);
    fDepthRender = nullptr;
}

void RenderedTexture::ReleaseAll() {
    FinalizeContext();
    Texture::Finalize();
    fDepthImage.reset();
    fReadProcessing = nullptr;
}

void RenderedTexture::Finalize() { ReleaseAll(); }

// Fills in only what is missing, so repeated calls are cheap. It leaves the frame buffer bound
// even when it returns false for an incomplete one. Missing frame buffer support or a failed depth
// allocation throws instead.
bool RenderedTexture::CreateTexture() const {
    if (!Texture::CreateTexture()) return false;
    if (!FrameBuffer::IsSupported()) throw OffscreenUnsupported();
    if (!fFrameBuffer) fFrameBuffer = FrameBuffer::Make();
    if (!fFrameBuffer) return false;
    // The attach calls below act on the bound frame buffer, so this bind must precede them.
    fFrameBuffer->Apply();
    AttachTexture();
    auto status = Need(_glCheckFramebufferStatusEXT);
    status(GL_FRAMEBUFFER_EXT);
    if (IsDepthTextureSupported()) {
        if (!fDepthTexture) {
            // Depth takes the actual size of the pooled colour buffer, not the logical size, so
            // that both attachments match.
            fDepthTexture = TextureBuffer::Make(
                TextureKey(GL_TEXTURE_RECTANGLE, ActualWidth(), ActualHeight(), GL_DEPTH_COMPONENT24, true));
            if (!fDepthTexture) throw OpenGLError();
            fDepthTexture->Attach(GL_DEPTH_ATTACHMENT_EXT);
        }
    } else if (!fDepthRender) {
        fDepthRender = RenderBuffer::Make(RenderKey(ActualWidth(), ActualHeight(), GL_DEPTH_COMPONENT, GL_FLOAT));
        if (!fDepthRender) throw OpenGLError();
        fDepthRender->Attach(GL_DEPTH_ATTACHMENT_EXT);
    }
    return status(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT;
}

bool RenderedTexture::MakeCurrent() const {
    if (!CreateTexture()) return false;
    FrameBufferState(fFrameBuffer->GetName()).Apply();
    return true;
}

// When the frame buffer is incomplete everything is released, the read processing setting
// included. On success the viewport and matrices are replaced too, and Deselect undoes none of it,
// so the caller saves what it needs.
bool RenderedTexture::Select() {
    if (IsEmpty()) return false;
    if (CreateTexture()) {
        FrameBufferState(fFrameBuffer->GetName()).Apply();
        Reset();
        return true;
    }
    Finalize();
    return false;
}

void RenderedTexture::Reset() const {
    SetDefault();
    Orthogonal(-10000, 10000);
}

// One unit is one pixel with the origin at the lower left: a 1920 x 1080 texture spans x 0 to 1920
// and y 0 to 1080. Modelview is left as the current matrix mode.
void RenderedTexture::Orthogonal(double nearPlane, double farPlane) const {
    if (IsEmpty()) return;
    Viewport(0, 0, GetWidth(), GetHeight()).Apply();
    MatrixMode(GL_PROJECTION).Apply();
    Matrix::LoadIdentity();
    Matrix::Ortho(0, float(GetWidth()), 0, float(GetHeight()), float(nearPlane), float(farPlane));
    MatrixMode(GL_MODELVIEW).Apply();
    Matrix::LoadIdentity();
}

void RenderedTexture::Perspective(float left, float right, float bottom, float top, float nearPlane,
                                  float farPlane) const {
    if (IsEmpty()) return;
    // Near 1 and far -1 give a z factor of -2 / (-1 - 1) = 1, so the frustum's depth passes
    // through unchanged.
    Orthogonal(1, -1);
    MatrixMode(GL_PROJECTION).Apply();
    // GL applies the last matrix to a vertex first: frustum, y mirror, shift by 1, then scale by
    // half the size. At 1920 x 1080, x from -1 to 1 lands on 0 to 1920, while y = 1 lands on 0 and
    // y = -1 on 1080.
    Matrix::Scale(float(GetWidth()) / 2, float(GetHeight()) / 2, 1);
    Matrix::Translate(1, 1, 0);
    Matrix::Scale(1, -1, 1);
    Matrix::Frustum(left, right, bottom, top, nearPlane, farPlane);
    MatrixMode(GL_MODELVIEW).Apply();
}

void RenderedTexture::Apply() const {
    if (IsEmpty()) return;
    Binding().Apply();
    BindTexture();
    SetTransform(float(GetWidth()), float(GetHeight()), 0, 0);
    ApplySampling(Key().target);
}

void RenderedTexture::ApplyDepth() const {
    if (IsEmpty()) return;
    if (fDepthTexture) {
        Binding().Apply();
        fDepthTexture->Bind();
        SetTransform(float(GetWidth()), float(GetHeight()), 0, 0);
    } else if (fDepthRender) {
        // A render buffer cannot be sampled, so its depth is copied to memory and uploaded as a
        // texture, again on each call. This is far slower than the depth texture path.
        OGL_KIV7_AVX::Buffer<LumaPixelType<float, 1>> depth;
        {
            // Saved before Select, which changes the frame buffer, viewport and matrices, and
            // restored before the upload below binds its texture.
            State state;
            state.Retrieve();
            auto* self = const_cast<RenderedTexture*>(this);
            bool selected = self->Select();
            if (depth.Resize(GetWidth(), GetHeight())) {
                // The row length is counted in pixels, and a depth pixel is one 4-byte float, so
                // 448 row bytes give 112.
                PushPixelPack pack(4, depth.GetRowBytes() / 4, 0, 0, 0);
                glReadPixels(0, 0, GetWidth(), GetHeight(), GL_DEPTH_COMPONENT, GL_FLOAT, depth.GetBaseAddress());
            }
            if (selected) self->Deselect();
            state.Apply();
        }
        auto image = std::make_unique<SubImageTexture>();
        // Held in a member so that the texture outlives this call and is still there when the
        // caller draws with it.
        fDepthImage = std::move(image);
        fDepthImage->SetImage(&depth);
        fDepthImage->Apply();
    } else {
        return;
    }
    ApplySampling(Key().target);
}

void RenderedTexture::Clear() const {
    RebindFrameBuffer rebind;
    if (!MakeCurrent()) throw OpenGLError();
    // These two groups cover the clear values and the depth test, function and mask, so the pop
    // returns them all to the caller's settings.
    glPushAttrib(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glClearColor(0, 0, 0, 0);
    glClearDepth(1.0);
    glDepthFunc(GL_ALWAYS);
    glEnable(GL_DEPTH_TEST);
    // glClear skips the depth buffer while depth writes are masked off.
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glPopAttrib();
}

void RenderedTexture::Premultiply() const {
    PushView view;
    PushRasterMode raster;
    DepthFunc(false, GL_ALWAYS).Apply();
    if (!MakeCurrent()) throw OpenGLError();
    RasterProjection(float(GetWidth()), float(GetHeight()));
    PushColor colour(Color::White);
    // The source adds nothing; colour is multiplied by the alpha already stored, and alpha is
    // kept. (0.8, 0.4, 0.2, 0.5) becomes (0.4, 0.2, 0.1, 0.5). A second call would multiply again.
    PushBlendFunc blend(BlendFunc(GL_ZERO, GL_DST_ALPHA, GL_ZERO, GL_ONE));
    OGL_KIV7_AVX::DrawRegion(Region(0, 0, unsigned(GetWidth()), unsigned(GetHeight())));
}

void RenderedTexture::Write(const XIImage* image) const {
    if (IsEmpty() || !IsValid(image)) return;
    Push<TextureBinding> binding;
    SubImageTexture texture;
    texture.SetImage(image);
    texture.Binding().Apply();
    texture.Load();
    sPlane.Draw(0, 0, float(GetWidth()), float(GetHeight()), 0);
}

void RenderedTexture::WriteFit(const XIImage* image) const {
    if (IsEmpty() || !IsValid(image)) return;
    // A 1920 x 1080 image over a 1280 x 720 texture is cut to 1280 x 720; a smaller image leaves
    // the rest of the target untouched.
    int w = std::min(GetWidth(), image->GetWidth()), h = std::min(GetHeight(), image->GetHeight());
    if (w <= 0 || h <= 0) return;
    Push<TextureBinding> binding;
    SubImageTexture texture;
    texture.SetImage(image);
    texture.SetRegion(Region(0, 0, unsigned(w), unsigned(h)));
    texture.Binding().Apply();
    texture.Load();
    sPlane.Draw(0, 0, float(w), float(h), 0);
}

void RenderedTexture::Read(XIImage* image) const {
    if (!image) return;
    Read(image, Region(0, 0, unsigned(image->GetWidth()), unsigned(image->GetHeight())), false);
}

// The region is clipped to the image, and the texture is read from its own origin wherever the
// region lies. GL rows run bottom-up, so a top-down image needs mirroring unless flip already asks
// for it. The area is then mirrored too: y 10 and height 20 in a 100-row image become y 100 - 10 -
// 20 = 70.
void RenderedTexture::Read(XIImage* image, const Region& region, bool flip) const {
    if (!IsValid(image) || !ColorBuffer()) return;
    Region imageArea = region & Region(0, 0, unsigned(image->GetWidth()), unsigned(image->GetHeight()));
    const Region textureArea(0, 0, imageArea.width, imageArea.height);
    const bool topDown = !image->IsBottomUp();
    if (flip != topDown && imageArea.valid)
        imageArea.y = image->GetHeight() - imageArea.y - int(imageArea.height);
    if (!imageArea.valid || !image->GetBaseAddress()) return;
    unsigned format = 0, type = 0;
    float scale = 1;
    GetColorSpaceFormat(image, format, type, scale);
    // The direct copy can neither change the layout, mirror rows nor run a shader, so any of these
    // needs goes through Convert.
    if (NeedToConvert(image, format, type) || image->GetColorSpace() == int32_t(kCodeARGB) || flip != topDown ||
        fReadProcessing) {
        Convert(image, imageArea, textureArea, format, type, scale, flip != topDown);
        return;
    }
    RebindFrameBuffer rebind;
    if (!MakeCurrent()) throw OpenGLError();
    ColorBuffer()->ReadImageNative(image, imageArea, textureArea);
}

void RenderedTexture::Convert(const XIImage* image, const Region& imageArea, const Region& textureArea,
                              unsigned format, unsigned type, float scale, bool flip) const {
    PushView view;
    PushRasterMode raster;
    DepthFunc(false, GL_ALWAYS).Apply();
    // Selects the precision of the temporary texture only; the read at the end still uses the
    // image's own format and type. Types not listed use the best type.
    unsigned transfer = type;
    bool superWhite = true;
    switch (type) {
    case GL_UNSIGNED_BYTE:
    case GL_SHORT:
    case GL_UNSIGNED_INT_8_8_8_8:
    case GL_UNSIGNED_INT_8_8_8_8_REV: break;
    case GL_UNSIGNED_SHORT: superWhite = false; break;
    default: transfer = GetBestType(); break;
    }
    const int w = int(imageArea.width), h = int(imageArea.height);
    // The deleter recycles the buffer, so it returns to the pool on a throw as well.
    std::unique_ptr<TextureBuffer, void (*)(TextureBuffer*)> temporary(
        TextureBuffer::Make(TextureKey(GL_TEXTURE_RECTANGLE, w, h, GetInternalFormat(GL_RGBA, transfer),
                                       TextureBuffer::UsingGetTexImage())),
        [](TextureBuffer* b) { TextureBuffer::Recycle(b); });
    if (!temporary || !temporary->MakeCurrent()) throw OpenGLError();
    RasterProjection(float(w), float(h));

    // One Conversion is shared by later calls, so each setting is written again here; otherwise
    // the previous read's values would carry over.
    static Conversion* sRead = new Conversion;
    sRead->SetConversion(image->GetColorSpace() == int32_t(kCodeARGB) ? &Conversion::sToARGB : &Conversion::sToNative);
    sRead->SetProcessing(fReadProcessing);
    sRead->SetTexture(this);
    sRead->SetScale(scale);
    sRead->SetSuperWhite(superWhite);
    sRead->Apply();
    if (flip) FlipTransform();
    DrawTexturedRegion(Region(0, 0, unsigned(w), unsigned(h)));
    if (image->GetColorSpace() == int32_t(kCodeARGB))
        temporary->ReadImageAsRgba(image, imageArea, format, type, textureArea);
    else
        temporary->ReadImageNative(image, imageArea, textureArea);
}

void RenderedTexture::Mask(const XIImage* image) const {
    if (!IsValid(image) || !ColorBuffer()) return;
    unsigned format = 0, type = 0;
    float scale = 1;
    GetColorSpaceFormat(image, format, type, scale);
    MaskTexture(image, Region(0, 0, unsigned(image->GetWidth()), unsigned(image->GetHeight())),
                Region(0, 0, unsigned(GetWidth()), unsigned(GetHeight())), format, type, scale);
}

void RenderedTexture::Blit(const Region& region, float value) const {
    if (IsEmpty() || !region.valid) return;
    PushView view;
    RasterProjection(float(GetWidth()), float(GetHeight()));
    TextureUnits::Default.Apply();
    TextureUnit(0).Apply();
    Apply();
    // Apply has just set linear filtering, so nearest must be set after it for exact texels.
    ApplyNearest();
    PushColor colour{Color(value)};
    sPlane.Draw(0, 0, float(GetWidth()), float(GetHeight()), 0);
}

// Depth goes on unit 1 and colour on unit 0. The shader writes depth, but GL stores it only while
// the caller has depth testing and depth writes enabled.
void RenderedTexture::BlitWithDepth(const Region& region, float weight) const {
    if (IsEmpty() || !region.valid) return;
    PushView view;
    RasterProjection(float(GetWidth()), float(GetHeight()));
    TextureUnit(1).Apply();
    ApplyDepth();
    // Blending neighbouring depths at an edge would yield values that belong to no surface.
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    TextureUnit(0).Apply();
    Apply();
    ApplyNearest();
    sDepthWeightProgram.Apply();
    static GLSL::Uniform* sColor = nullptr;
    static GLSL::Uniform* sDepth = nullptr;
    static GLSL::Uniform* sWeight = nullptr;
    static int sProgram = 0;
    // GL never gives a program the name 0, so the first call always looks the uniforms up.
    if (sProgram != sDepthWeightProgram.Id()) {
        // Looked up once per link of the program.
        sColor = sDepthWeightProgram.GetUniform("color_source");
        sDepth = sDepthWeightProgram.GetUniform("depth_source");
        sWeight = sDepthWeightProgram.GetUniform("weight");
        sProgram = sDepthWeightProgram.Id();
    }
    if (sColor && IsSamplerType(sColor->Type())) {
        TextureUnit(0).Apply();
        // A sampler uniform holds the texture unit's number, not the texture's name, and is set on
        // the program in use, hence the Apply above.
        Need(_glUniform1i)(int(*sColor), 0);
    }
    if (sDepth && IsSamplerType(sDepth->Type())) {
        TextureUnit(1).Apply();
        Need(_glUniform1i)(int(*sDepth), 1);
    }
    if (sWeight) sDepthWeightProgram.SetUniform(sWeight, weight);
    OGL_KIV7_AVX::DrawRegion(region);
}

}  // namespace OGL_KIV7_AVX
