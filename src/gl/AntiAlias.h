// Antialiased rendering, two ways.  AntiAliasBuffer is a TiledBuffer whose
// tiles are rendered at s times their size (s = 2 to 8) and shrunk to it by
// averaging each s x s block when read back.  AntiAliasRender draws a scene
// T times (T = 1, 4, 6, 8, 12 or 16) with the projection shifted by a
// sub-pixel jitter each time and adds the passes with weight 1/T into the
// caller's target.  GL worker thread only.
#pragma once
#include <memory>

#include "common/KIV7_AVX.h"
#include "gl/GlSnapshot.h"
#include "gl/TiledBuffer.h"

namespace OGL_KIV7_AVX {

class KIV7_AVX_API AntiAliasBuffer : public TiledBuffer {
public:
    // Levels 1..5: s = 2, 3, 4, 6, 8 with tiles of (2048 / s) x (1080 / s);
    // any other level: a plain tiled buffer.
    AntiAliasBuffer(XIImage* target, int level);
    ~AntiAliasBuffer();

    float GetAntialiasScaler() const { return float(fScaler); }
    // The high-resolution texture (or the tile texture) as the target, with
    // the enlarged viewport and the tile's projection.
    bool Select() override;
    bool Deselect() override;
    // The high-resolution tile averaged down, then read back.
    void Read(XIImage* image) override;
    std::unique_ptr<RenderedTexture> AcquireRender() override;
    void Finalize() override;
    RenderedTexture* GetHighResolution() const { return fHigh.get(); }

protected:
    void Viewport() override;

private:
    void SetAntialiasLevel(int level);
    RenderedTexture* Chosen() const;

    int fScaler = 1;
    std::unique_ptr<RenderedTexture> fHigh;
};

class KIV7_AVX_API AntiAliasRender {
public:
    explicit AntiAliasRender(int level = 0);
    AntiAliasRender(const AntiAliasRender&) = delete;
    AntiAliasRender& operator=(const AntiAliasRender&) = delete;
    ~AntiAliasRender();

    void Initialize(int level, float, float);
    // The pass loop: true T times; each pass draws into the cleared
    // accumulation texture with its own jitter, and the next call adds it to
    // the caller's target.
    bool Next();
    bool IsInUse() const { return fCounter != 0; }
    bool IsFirstPass() const { return fCounter == 1; }
    bool IsLastPass() const { return fCounter == fTotal; }
    bool IsEffective() const { return fTotal > 1; }
    int PassCount() const { return fTotal; }
    // The jitter (x, y) in pixels (0..1) of the table entry the next set-up
    // uses: entry T - counter - 1, the last pass's entry 0.
    p2f CurrentJitter() const;
    // The entry of a pass (1-based).
    p2f PassJitter(int pass) const;

    void Orthogonal(TiledBuffer& buffer, double nearPlane, double farPlane, bool yUp);
    void Perspective(TiledBuffer& buffer, float left, float right, float bottom, float top, float nearPlane,
                     float farPlane);
    void RestoreState();
    void Finalize() { fAccumulation.Finalize(); }
    const RenderedTexture& Accumulation() const { return fAccumulation; }

private:
    void SetJitters(int level);
    void GetViewport();
    p3f JitterOffset(int entry) const;
    void ApplyAAMatrices();
    void ApplyAAJitter();
    void AccumTexture(const RenderedTexture* texture, float weight, const Region& region);

    float fViewportWidth = 0, fViewportHeight = 0;
    int fCounter = 0;
    int fTotal = 1;
    const float (*fJitters)[2] = nullptr;
    RenderedTexture fAccumulation;
    State fState;
};

}  // namespace OGL_KIV7_AVX
