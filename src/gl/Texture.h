// Textures and the per-thread texture-buffer pool.
//
// A Texture is described by a TextureKey (target, size, internal format,
// exact-size flag); its GL texture object lives in a TextureBuffer that the
// texture takes from the calling thread's pool the first time it needs it and
// gives back when it is finalised.  Requests that are not exact are rounded up
// to at least 2048 x 1080, so one buffer serves every frame size up to HD;
// idle buffers are kept up to 384 MiB a thread, the most recently given back
// tried first.  Copies of a Texture share its buffer (counted), which goes
// back to the pool once, when the last copy lets it go.
//
// Every operation issues GL calls and runs on the GL worker thread.
#pragma once
#include <GL/gl.h>
#include <GL/glext.h>

#include <memory>

#include "common/KIV7_AVX.h"
#include "gl/FrameBuffer.h"
#include "gl/GlContext.h"
#include "gl/GlImage.h"
#include "gl/GlState.h"
#include "gl/Region.h"
#include "gl/ResourceFactory.h"

namespace OGL_KIV7_AVX {

namespace GLSL {
class Shader;
}

class KIV7_AVX_API TextureKey {
public:
    unsigned target = GL_TEXTURE_RECTANGLE;
    int width = 0, height = 0;
    unsigned internalFormat = GL_RGBA32F_ARB;
    unsigned char exact = false;

    TextureKey(unsigned t = GL_TEXTURE_RECTANGLE, int w = 0, int h = 0, unsigned format = GL_RGBA32F_ARB,
               unsigned char e = false)
        : target(t), width(w), height(h), internalFormat(format), exact(e) {}
    unsigned Target() const { return target; }
    int Width() const { return width; }
    int Height() const { return height; }
    unsigned InternalFormat() const { return internalFormat; }
    // CalculateTextureSize of the key.
    long long Size() const;
    // Called on the request: same target and internal format, and the
    // candidate's size equal (exact) or at least as large (not exact).
    bool IsAcceptable(const TextureKey& candidate) const;
};

class KIV7_AVX_API TextureBuffer : public Context, public Resource {
public:
    // The pool request: null only for an exact key of zero width or height.
    static TextureBuffer* Make(const TextureKey& key);
    // Back to the calling thread's pool; null ignored.
    static void Recycle(TextureBuffer* buffer);
    static void UseGetTexImage(bool use);
    static bool UsingGetTexImage();

    // Creates (and clears) the GL texture; an exception passes on.
    explicit TextureBuffer(const TextureKey& key);
    ~TextureBuffer() override;

    const TextureKey& Key() const { return fKey; }
    int Width() const { return fKey.width; }
    int Height() const { return fKey.height; }
    long long Size() const { return fKey.Size(); }
    GLuint GetTexture() const { return fTexture; }
    FrameBuffer* GetFrameBuffer() const { return fFrameBuffer; }

    // Creates the GL texture once (cleared to transparent unless it holds
    // depth).  OpenGLError when GL cannot make it at the key's size.
    void Initialize() const;
    // Disables 2-D and rectangle texturing, then enables and binds this one.
    void Bind() const;
    bool IsResident() const;
    // Nearest filtering, then the texture attached to the bound frame buffer.
    void Attach(unsigned attachment) const;
    // Binds the buffer's own frame buffer with the texture as colour
    // attachment 0; false when it is not complete.
    bool MakeCurrent() const;
    // MakeCurrent, then the default GL state and an orthographic view of the
    // buffer; a failure deletes the GL texture and answers false.
    bool Select() override;
    bool Deselect() override { return false; }
    void Reset() const;
    void Orthogonal(double nearPlane, double farPlane) const;

    // Transfers between an image and the texture (or, for read-backs, the
    // current read frame buffer).  source: the rectangle in the image;
    // destination: where it lands (its x and y).  OpenGLError for a null
    // image; nothing without pixels or with an invalid region; Error for a
    // source outside the image or pixels no GL type describes.
    void LoadImageNative(const XIImage* image, const Region& source, const Region& destination) const;
    void LoadImageAsRgba(const XIImage* image, const Region& source, unsigned format, unsigned type,
                         const Region& destination) const;
    void ReadImageNative(const XIImage* image, const Region& source, const Region& destination) const;
    void ReadImageAsRgba(const XIImage* image, const Region& source, unsigned format, unsigned type,
                         const Region& destination) const;

    void Finalize() override;
    const char* Name() const override;
    void Dump() const override {}

    long long PoolSize() const { return fKey.Size(); }
    bool Serves(const TextureKey& request) const { return request.IsAcceptable(fKey); }

private:
    void Upload(const XIImage* image, const Region& source, unsigned format, unsigned type,
                const Region& destination) const;
    void Read(const XIImage* image, const Region& source, unsigned format, unsigned type,
              const Region& destination) const;

    mutable TextureKey fKey;
    mutable GLuint fTexture = 0;
    mutable FrameBuffer* fFrameBuffer = nullptr;
};

using TextureBufferFactory = ResourceFactory<TextureKey, TextureBuffer, kTextureBufferPoolLimit>;
template <>
KIV7_AVX_API TextureBufferFactory::ThreadTable& TextureBufferFactory::Table();
KIV7_AVX_API TextureBufferFactory* ThreadTextureBufferFactory();

class KIV7_AVX_API Texture : public Context, public Resource {
public:
    Texture();
    // A copy shares the buffer of the texture it was made from.
    Texture(const Texture& other);
    Texture& operator=(const Texture& other);
    ~Texture() override;

    void SetStretch() { fFit = false; }
    void SetFit() { fFit = true; }
    bool IsFit() const { return fFit; }
    void SetLoadProcessing(GLSL::Shader* processing) { fLoadProcessing = processing; }
    GLSL::Shader* LoadProcessing() const { return fLoadProcessing; }
    int GetWidth() const { return fWidth; }
    int GetHeight() const { return fHeight; }
    unsigned GetFormat() const { return fFormat; }
    unsigned GetType() const { return fType; }
    const TextureKey& Key() const { return fKey; }
    const TextureBinding& Binding() const { return fBinding; }
    TextureBuffer* Buffer() const { return fBuffer.get(); }
    bool IsLoaded() const { return fLoaded; }

    bool Select() override;
    bool Deselect() override;
    virtual void Apply() const { fBinding.Apply(); }
    virtual void Retrieve() { fBinding.Retrieve(); }
    virtual void Reset() const;
    virtual bool MakeCurrent() const;
    // Uploads the texture's image; nothing in the base class.
    virtual void Load() const {}

    void ApplyNearest() const;
    void ApplyLinear() const;
    void ApplyClamp() const;
    void ApplyClampToEdge() const;
    void ApplyDecal() const;
    void ApplyModulate() const;

    // Every texture target of the active unit off and unbound.
    static void Disable();
    // Texture-matrix operations on the active unit (the matrix mode is put
    // back).  SetTransform: (s, t) becomes (tx + sx s, ty + sy t).
    static void ClearTransform();
    static void SetTransform(float sx, float sy, float tx, float ty);
    static void FlipTransform();
    static void MirrorTransform();
    static void FlipMirrorTransform();

    // Image-file writing is not part of the toolkit: it takes the buffer as a
    // render target and back inside a saved state, writes nothing and answers
    // false.
    bool WriteToFile(const char* path, int channel, const Region& region) const;

    void Finalize() override;
    const char* Name() const override;
    void Dump() const override {}

    static const Texture Disabled;

    // The region as one textured triangle strip, coordinates 0..1 from its
    // lower-left corner, normal from its edges ((0, 0, -1) for a positive
    // size).
    static void DrawTexturedRegion(const Region& region);

protected:
    void SetType(unsigned target, int width, int height, unsigned format, unsigned type, unsigned char exact);
    int ActualWidth() const { return fBuffer ? fBuffer->Width() : 0; }
    int ActualHeight() const { return fBuffer ? fBuffer->Height() : 0; }
    static unsigned GetBestType();

    // Takes the buffer when there is none; false when the pool gives none.
    bool CreateTexture() const;
    void BindTexture() const;
    void AttachTexture() const;
    bool IsResident() const;
    void ClearTexture(const Color& color) const;

    // Texture loading.  LoadTexture uploads the source rectangle of the image
    // straight when its pixels have the texture's layout, bottom-up, at its
    // size and with no load processing; otherwise ConvertTexture draws it in
    // through the conversion pass (channel order, white level to 1.0, rows
    // flipped, stretched or fitted, the processing piece).  MaskTexture
    // multiplies the texture's content by the mask's alpha with the same
    // draw.  Both draws throw OpenGLError when this texture cannot be made
    // the render target (nothing is drawn then).
    void LoadTexture(const XIImage* image, const Region& source, const Region& destination) const;
    void ConvertTexture(const XIImage* image, const Region& source, const Region& destination, unsigned format,
                        unsigned type, float scale) const;
    void MaskTexture(const XIImage* mask, const Region& source, const Region& destination, unsigned format,
                     unsigned type, float scale) const;
    void MaskTexture(const XIImage* mask, const Region& source, const Region& destination) const;

    mutable bool fLoaded = false;

private:
    void DrawConverted(const XIImage* image, const Region& source, const Region& destination, unsigned format,
                       unsigned type, float scale, bool mask) const;

    mutable std::shared_ptr<TextureBuffer> fBuffer;
    TextureKey fKey;
    mutable TextureBinding fBinding;
    int fWidth = 0, fHeight = 0;
    unsigned fFormat = 0, fType = 0;
    GLSL::Shader* fLoadProcessing = nullptr;
    bool fFit = false;
};

}  // namespace OGL_KIV7_AVX
