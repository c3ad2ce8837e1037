// Textures that can be drawn into.  A RenderedTexture adds to Texture an
// off-screen render target (a pooled frame buffer with a depth texture, or a
// depth render buffer where depth textures are missing) and moves pixels
// between CPU images and the texture: write an image into the current
// target, read the texture back into an image (converting on the GPU where
// the layout, orientation or a processing piece need it), clear,
// premultiply, mask, and blit onto the current target, also with depth.
//
// The texture is a rectangle texture of a logical size; its pooled colour
// buffer may be larger (at least 2048 x 1080), and every bind scales the
// texture matrix so that coordinates 0..1 cover the logical area.  GL worker
// thread only.
#pragma once
#include <memory>

#include "common/KIV7_AVX.h"
#include "gl/FrameBuffer.h"
#include "gl/Texture.h"

namespace OGL_KIV7_AVX {

class SubImageTexture;

class KIV7_AVX_API RenderedTexture : public Texture {
public:
    // 2048 x 1080 GL_RGBA of the best type; no GL object yet.
    RenderedTexture();
    // Takes the source's size; the source gives its frame buffer and depth
    // back to the pools.  Pixels are not copied.
    RenderedTexture(RenderedTexture& source);
    RenderedTexture& operator=(const RenderedTexture&) = delete;
    ~RenderedTexture() override;

    // Nothing when width, height and format are the current ones; otherwise
    // every GL object goes back and, for a non-zero size, the texture takes
    // it (the colour buffer always of the best type: type is not used).
    void Resize(int width, int height, unsigned format, unsigned type);
    void Resize(const XIImage* image);
    void Resize(const RenderedTexture& other);
    // A new logical size over the buffers held (nothing is released).
    void SetLogicalSize(int width, int height) {
        SetType(Key().target, width, height, GetFormat(), GetType(), Key().exact);
    }
    int Width() const { return GetWidth(); }
    int Height() const { return GetHeight(); }
    TextureBuffer* ColorBuffer() const { return Buffer(); }
    TextureBuffer* DepthBuffer() const { return fDepthTexture; }
    FrameBuffer* GetFrameBuffer() const { return fFrameBuffer; }
    bool HasDepthRenderBuffer() const { return fDepthRender != nullptr; }
    void SetReadProcessing(GLSL::Shader* shader) { fReadProcessing = shader; }
    GLSL::Shader* ReadProcessing() const { return fReadProcessing; }

    // Binds the frame buffer (made with its attachments when missing) and
    // records it; false when the frame buffer is not complete.
    bool MakeCurrent() const override;
    bool Select() override;
    bool Deselect() override { return false; }
    void Apply() const override;
    void Reset() const override;
    // Binds the depth for sampling (read back from a render buffer when
    // depth textures are missing).
    virtual void ApplyDepth() const;
    void Orthogonal(double nearPlane, double farPlane) const;
    void Perspective(float left, float right, float bottom, float top, float nearPlane, float farPlane) const;

    // Colour to transparent black and depth to 1.0.
    void Clear() const;
    // Every texel becomes (r a, g a, b a, a).
    void Premultiply() const;
    void Unpremultiply() const {}
    // The whole image scaled over (0, 0)-(width, height) of the current
    // render target; WriteFit: its lower-left part that fits, unscaled.
    void Write(const XIImage* image) const;
    void WriteFit(const XIImage* image) const;
    // The texture into the image (region: where in the image; flip: rows
    // mirrored).
    void Read(XIImage* image) const;
    void Read(XIImage* image, const Region& region, bool flip) const;
    // The content multiplied by the image's alpha.
    void Mask(const XIImage* image) const;
    // The whole texture 1:1 onto the current target in the colour
    // (value, value, value, value); nothing for an invalid region.
    void Blit(const Region& region, float value) const;
    // The colour times weight, laid down with the texture's depth where it
    // holds geometry and its weighted alpha is above 0.
    void BlitWithDepth(const Region& region, float weight) const;

    // Frame buffer and depth back to their pools; the colour buffer stays.
    void FinalizeContext() const;
    void Finalize() override;
    const char* Name() const override;

protected:
    bool CreateTexture() const;
    void Convert(const XIImage* image, const Region& imageArea, const Region& textureArea, unsigned format,
                 unsigned type, float scale, bool flip) const;
    void DebugRead(const TextureKey&) const {}
    // Linear filtering, clamped to the edge, modulated by the colour.
    static void ApplySampling(unsigned target);
    bool IsEmpty() const { return GetWidth() == 0 || GetHeight() == 0; }

private:
    void ReleaseAll();

    mutable FrameBuffer* fFrameBuffer = nullptr;
    mutable TextureBuffer* fDepthTexture = nullptr;
    mutable RenderBuffer* fDepthRender = nullptr;
    mutable std::unique_ptr<SubImageTexture> fDepthImage;
    GLSL::Shader* fReadProcessing = nullptr;
};

}  // namespace OGL_KIV7_AVX
