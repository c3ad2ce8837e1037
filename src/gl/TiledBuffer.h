// Tiled rendering into CPU images of any size.  A TiledBuffer cuts its
// target image into tiles of at most 2048 x 1080 pixels and renders each
// through one render texture: the caller draws the scene once per tile, with
// a projection that shows only that tile's window of the image, and the
// buffer reads the finished tile back into the image when it moves on:
//
//   TiledBuffer buffer(image);
//   while (buffer.Next()) { ... draw ... }
//
// Each tile starts cleared to transparent.  The GL state found at the first
// tile is put back when the walk ends.  TiledTexture and TiledImageTexture
// are the repeatable, optionally mip-mapped power-of-two textures.  GL worker
// thread only: a buffer made elsewhere has no render texture and only clears
// its target.
#pragma once
#include <deque>
#include <memory>

#include "common/KIV7_AVX.h"
#include "gl/GlSnapshot.h"
#include "gl/ImageTexture.h"
#include "gl/RenderedTexture.h"

namespace OGL_KIV7_AVX {

class KIV7_AVX_API TiledBuffer : public Context {
public:
    static constexpr int kTileWidth = 2048, kTileHeight = 1080;

    explicit TiledBuffer(XIImage* target);
    TiledBuffer(const TiledBuffer&) = delete;
    TiledBuffer& operator=(const TiledBuffer&) = delete;
    ~TiledBuffer();

    // Rebuilds the tile list (rows bottom to top, tiles left to right, the
    // last ones cut to the image); whether there are tiles.
    bool Rewind(int tileWidth, int tileHeight);
    // Reads the finished tile back and starts the next; false when the walk
    // is over (the render texture is released, the GL state put back).
    bool Next();
    bool IsFirstTile() const { return fStarted; }
    int Width() const { return fTarget ? fTarget->GetWidth() : 0; }
    int Height() const { return fTarget ? fTarget->GetHeight() : 0; }
    bool IsFlipped() const { return fFlipped; }
    // The tiles not visited yet.
    const std::deque<Region>& Tiles() const { return fTiles; }
    void SetPostProcessing(GLSL::Shader* shader);
    RenderedTexture* GetRender() const { return fRender.get(); }

    // The tile's window of the image; yUp false turns it upside down (and
    // makes every later read and write mirror rows).
    void Orthogonal(double nearPlane, double farPlane, bool yUp);
    // A frustum whose centre falls on the target's origin.
    void Perspective(float left, float right, float bottom, float top, float nearPlane, float farPlane);
    // A frustum centred on the whole target; each tile sees its window.
    void RS3dPerspective(float left, float right, float bottom, float top, float nearPlane, float farPlane);
    // No projection of four values is defined: does nothing.
    void Perspective(double, double, double, double) {}

    bool Select() override;
    bool Deselect() override;

    // The image's part in the tile, 1:1 with its lower-left corner at (x, y).
    virtual void Write(const XIImage* image, int x, int y);
    virtual void Write(SubImageTexture& texture, int x, int y);
    // The image scaled to fill the whole target.
    virtual void WriteFit(const XIImage* image);
    // over, then under, beneath what the tile holds already.
    virtual void CompositeUnder(const XIImage* over, const XIImage* under);
    virtual void Read(XIImage* image);
    // The tile's rendering so far, for the caller to keep; the buffer goes on
    // in a fresh texture.
    virtual std::unique_ptr<RenderedTexture> AcquireRender();
    virtual Region GetCurrentTile() const { return fCurrent; }
    virtual void Finalize();

protected:
    virtual void Viewport();
    void Reset();

    XIImage* fTarget;
    std::unique_ptr<RenderedTexture> fRender;
    GLSL::Shader* fPostProcessing = nullptr;
    std::deque<Region> fTiles;
    Region fCurrent;
    Region fArea;
    Region fTileSize;
    bool fStarted = false;
    bool fFlipped = false;
    State fState;
    bool fStateTaken = false;
};

// A render target of the caller's own making, selected and deselected as a
// Context is.  Nothing in the toolkit implements it; a buffer that renders
// through another context derives from it.  Copying and assigning copy
// nothing.
class KIV7_AVX_API ContextBuffer : public Context {
public:
    ContextBuffer() = default;
    ContextBuffer(const ContextBuffer&) {}
    ContextBuffer& operator=(const ContextBuffer&) { return *this; }

protected:
    ~ContextBuffer() = default;
};

class KIV7_AVX_API TiledTexture : public RenderedTexture {
public:
    TiledTexture() = default;
    TiledTexture(TiledTexture& other) : RenderedTexture(other), fMipMapped(other.fMipMapped) {}
    ~TiledTexture() override;

    // Each side the nearest power of two (16 at least; a tie takes the
    // smaller); a GL_TEXTURE_2D of exactly that size.
    void Resize(int width, int height, unsigned format, unsigned type = 0);
    // The size Resize gives a side of n pixels.
    static int PowerOfTwo(int n);
    void SetMipMapped(bool mipMapped) { fMipMapped = mipMapped; }
    bool IsMipMapped() const { return fMipMapped; }
    void Apply() const override;
    void ApplyMipMap() const;
    void ApplyWrap() const;
    void ApplyInterpolation() const;

private:
    bool fMipMapped = false;
};

class KIV7_AVX_API TiledImageTexture : public TiledTexture {
public:
    explicit TiledImageTexture(const XIImage* image = nullptr) { SetImage(image); }
    TiledImageTexture(TiledImageTexture& other) : TiledTexture(other), fImage(other.fImage) {}
    ~TiledImageTexture() override;

    void SetImage(const XIImage* image);
    bool HasImage() const { return fImage != nullptr; }
    const XIImage* GetCurrentImage() const { return fImage; }
    // Error "Data Error" without an image.
    void Load() const override;

private:
    const XIImage* fImage = nullptr;
};

}  // namespace OGL_KIV7_AVX
