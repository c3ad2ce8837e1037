// Depth of field over layered scenes.  The caller draws each layer with depth
// into the class's layer texture (BeginRender ... EndRender); the class works
// out every pixel's circle of confusion from its depth and the focus plane,
// blurs the layer along three axes 60 degrees apart (a hexagonal lens), and
// composites the blurred layer over the layers before it (four blend modes,
// an alpha cutoff, an optional depth comparison).  End writes the result,
// colour and depth, into the caller's frame buffer.  With aperture 0 and no
// shader blend the class does nothing and the caller draws straight into its
// own frame buffer.
//
// It works inside a tile of a TiledBuffer on the GL worker thread; its
// textures stay allocated between frames until Finalize.
#pragma once
#include <GL/gl.h>

#include <memory>

#include "common/KIV7_AVX.h"
#include "gl/EffectProgram.h"
#include "gl/GlState.h"
#include "gl/Region.h"
#include "gl/RenderedTexture.h"
#include "gl/TiledBuffer.h"

namespace OGL_KIV7_AVX {

class KIV7_AVX_API DepthOfField {
public:
    explicit DepthOfField(float focus = 0, float aperture = 0);
    DepthOfField(const DepthOfField&) = delete;
    DepthOfField& operator=(const DepthOfField&) = delete;
    ~DepthOfField() { Finalize(); }

    // The five values; the depth mode, cutoff, shader blend and blend mode
    // back to their defaults; the textures released.
    void Initialize(float focus, float aperture, float smooth, float nearPlane, float farPlane);
    void SetDofSmooth(float smooth) { fSmooth = smooth; }
    void SetAlphaCutoff(float cutoff) { fAlphaCutoff = cutoff; }
    void SetUseShaderBlend(bool use) { fUseShaderBlend = use; }
    // 0 over, 1 add, 2 lighten, 3 screen; any other leaves the accumulation.
    void SetBlendMode(int mode) { fBlendMode = mode; }
    // A GL comparison (GL_NEVER .. GL_ALWAYS) of layer depth against the
    // accumulated depth.
    void SetDepthMode(unsigned mode) { fDepthMode = mode; }
    bool IsEffective() const { return fAperture != 0 || fUseShaderBlend; }

    void Orthogonal(TiledBuffer& buffer, double nearPlane, double farPlane);
    void Perspective(TiledBuffer& buffer, float left, float right, float bottom, float top, float nearPlane,
                     float farPlane);

    // Clears the caller's frame buffer and the textures, for a new frame.
    void Begin();
    // The layer texture becomes the render target of the next layer.
    void BeginRender();
    // Blurs the layer inside its bounds (window x and y in pixels, z in
    // depth-buffer units) and composites it into the accumulation.
    void EndRender(const Region3d& bounds);
    // Writes the accumulation, colour and depth, into the caller's frame
    // buffer and restores the texture units.
    void End();
    void Finalize();

    static void CheckDOFImage(const XIImage*) {}
    static void CheckDOFBuffer() {}

    // The eye distance of a depth-buffer value, and the circle of confusion
    // of a distance (1 to 500).
    double ZFromDepth(double depth) const;
    float CoCFromDistance(float aperture, double distance) const;
    // The circles of a depth range: the larger, and the smaller (0 when the
    // focus plane lies inside the range).
    void CoCFromDepth(float aperture, float depth0, float depth1, float& minCoC, float& maxCoC) const;

    // The textures, for tests (null until Begin).
    const RenderedTexture* Accumulation() const { return fAccumulation.get(); }
    const RenderedTexture* Layer() const { return fLayer.get(); }

private:
    void GetViewport();
    Region RenderDofBlur(const Region3d& bounds);
    void RenderDofStripeDepth(float aperture, float radius, const p2f& axis, const Region& region);
    void RenderDofStripeColor(float aperture, float radius, const p2f& axis, const Region& region);
    void Composite(const Region& region);
    void DepthComposite(const Region& region);
    void CopyTexture(const RenderedTexture* texture, const Region& region);
    void ClearTexture(const Region& region);
    RenderedTexture& Make(std::unique_ptr<RenderedTexture>& texture);
    void Dump() const {}

    float fWidth = 0, fHeight = 0;
    float fNear = 10, fFar = 10000;
    float fAperture;
    float fFocus;
    float fSmooth = 0;
    float fAlphaCutoff = 0;
    bool fUseShaderBlend = false;
    int32_t fBlendMode = 0;
    uint32_t fDepthMode = GL_ALWAYS;
    std::unique_ptr<RenderedTexture> fAccumulation, fComposite, fLayer, fSwap, fCoC;
    GLuint fSavedFrameBuffer = 0;
    TextureUnits fSavedUnits;

    static EffectProgram sDofStripeDepth, sDofStripeColor, sDofComposite, sDofDepthComposite, sDofCopy, sDofClear;
};

}  // namespace OGL_KIV7_AVX
