// Separable box and triangle blurs of a pixel world into another, with
// separate horizontal and vertical radii that may be fractional.
//
// The horizontal pass filters the rows of the source into an internal world
// written transposed (source row y becomes internal column y); the vertical
// pass filters the internal rows (the source's columns) and transposes them
// back into the destination.  Each row is filtered with running sums, so the
// cost per pixel does not depend on the radius.  Colour is averaged
// premultiplied by alpha and divided back, except for an entirely opaque
// source, whose alpha is ignored and written white.  Passes run in bands of
// source rows on the shared pool when the host offers one and the destination
// has at least 20 rows; otherwise on the calling thread, stepping the
// progress counter once per source row (a cancel throws 517).
//
//     ProgressCounter progress(&renderer, 0.0f, 1.0f, 16);
//     PixWorldTriangleBlur blur(&progress, &output, &input, host, kBlurAlphaAuto, true);
//     blur.Blur(6.0f, 6.0f, true, false);
//
// The blur covers the area the source and destination have in common; they
// may be the same world.
#pragma once
#include <cstdint>

#include "XPlatform/Classes/PixWorld.h"
#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

class Host;
class ProgressCounter;

// Alpha handling of a pixel-world blur.
enum : int32_t {
    kBlurAlphaAuto = 0,           // opaque when every source pixel is opaque, else premultiplied
    kBlurAlphaPremultiplied = 1,  // colour averaged weighted by alpha
    kBlurAlphaOpaque = 2,         // alpha ignored and written white
};

class PixWorldBlur {
public:
    // Picks the alpha mode (automatic: tested once, here), decides on
    // multi-processing and allocates the internal world; throws -108 when it
    // gets no pixels.  progress may be null (no progress, no cancel).
    PixWorldBlur(ProgressCounter* progress, XGWorld* destination, XGWorld* source, Host* host, int32_t alphaMode,
                 bool mirrorEdges);
    PixWorldBlur(const PixWorldBlur&) = delete;
    PixWorldBlur& operator=(const PixWorldBlur&) = delete;
    virtual ~PixWorldBlur();

    // Both passes; a radius below 0.05 copies that direction.  blurAlpha
    // false puts the source's alpha back afterwards; forceFloat picks the
    // floating-point routines at every radius.
    virtual void Blur(float horizontalRadius, float verticalRadius, bool blurAlpha, bool forceFloat) = 0;
    // Rows firstRow <= y < endRow of src filtered and written to column y of
    // dst.  buffer holds at least as many pixels as a row of src.
    virtual void BlurLines(XGWorld& dst, const XGWorld& src, float radius, Pixel* buffer, int32_t firstRow,
                           int32_t endRow) = 0;
    virtual bool IsTriangle() const { return false; }

    // Which routine filters a pass: floating point (above the radius limit
    // of the kernel, or forced), opaque or premultiplied fixed point.
    enum class Variant { kFloat, kOpaque, kPremultiplied };
    Variant ChooseVariant(float radius) const;

    // One whole pass (every row of src), in bands when multi-processing.
    void BlurPass(XGWorld& dst, const XGWorld& src, float radius, Pixel* buffer);
    // dst(row x, column y) = src(row y, column x) over the common area.
    static void CopyTransposed(XGWorld& dst, const XGWorld& src);

    int32_t GetAlphaMode() const { return fAlphaMode; }
    bool IsMultiProcess() const { return fMultiProcess; }
    bool MirrorsEdges() const { return fMirrorEdges; }
    bool IsForceFloat() const { return fForceFloat; }
    PixWorld& GetInternalWorld() { return fInternal; }

protected:
    // The float routines take over above this radius (the 32-bit sums of the
    // fixed-point ones would overflow beyond it).
    virtual float FloatRadiusLimit() const = 0;
    void RunBlur(float horizontalRadius, float verticalRadius, bool blurAlpha, bool forceFloat);
    void StepRow(int32_t y, int32_t rows);

    XGWorld* fDestination;
    XGWorld* fSource;
    PixWorld fInternal;
    ProgressCounter* fProgress;
    Host* fHost;
    bool fMultiProcess = false;
    bool fForceFloat = false;
    int32_t fAlphaMode;
    bool fMirrorEdges;
    int32_t fWidth = 0;   // the blurred area
    int32_t fHeight = 0;
};

class PixWorldBoxBlur : public PixWorldBlur {
public:
    using PixWorldBlur::PixWorldBlur;
    ~PixWorldBoxBlur() override;

    void Blur(float horizontalRadius, float verticalRadius, bool blurAlpha, bool forceFloat) override;
    void BlurLines(XGWorld& dst, const XGWorld& src, float radius, Pixel* buffer, int32_t firstRow,
                   int32_t endRow) override;

    // The six routines BlurLines chooses from: replicated (Clamp) or
    // mirrored edges; single-precision, opaque or premultiplied fixed point.
    void BlurLinesClampFloat(XGWorld& dst, const XGWorld& src, float radius, Pixel* buffer, int32_t first, int32_t end);
    void BlurLinesClamp(XGWorld& dst, const XGWorld& src, float radius, Pixel* buffer, int32_t first, int32_t end);
    void BlurLinesClampOpaque(XGWorld& dst, const XGWorld& src, float radius, Pixel* buffer, int32_t first, int32_t end);
    void BlurLinesMirrorFloat(XGWorld& dst, const XGWorld& src, float radius, Pixel* buffer, int32_t first, int32_t end);
    void BlurLinesMirror(XGWorld& dst, const XGWorld& src, float radius, Pixel* buffer, int32_t first, int32_t end);
    void BlurLinesMirrorOpaque(XGWorld& dst, const XGWorld& src, float radius, Pixel* buffer, int32_t first,
                               int32_t end);

protected:
    float FloatRadiusLimit() const override { return 1000.0f; }
};

class PixWorldTriangleBlur : public PixWorldBlur {
public:
    using PixWorldBlur::PixWorldBlur;
    ~PixWorldTriangleBlur() override;

    void Blur(float horizontalRadius, float verticalRadius, bool blurAlpha, bool forceFloat) override;
    void BlurLines(XGWorld& dst, const XGWorld& src, float radius, Pixel* buffer, int32_t firstRow,
                   int32_t endRow) override;
    bool IsTriangle() const override { return true; }

    void BlurLinesClampFloat(XGWorld& dst, const XGWorld& src, float radius, Pixel* buffer, int32_t first, int32_t end);
    void BlurLinesClamp(XGWorld& dst, const XGWorld& src, float radius, Pixel* buffer, int32_t first, int32_t end);
    void BlurLinesClampOpaque(XGWorld& dst, const XGWorld& src, float radius, Pixel* buffer, int32_t first, int32_t end);
    void BlurLinesMirrorOpaque(XGWorld& dst, const XGWorld& src, float radius, Pixel* buffer, int32_t first,
                               int32_t end);
    void BlurLinesMirror(XGWorld& dst, const XGWorld& src, float radius, Pixel* buffer, int32_t first, int32_t end);
    void BlurLinesMirrorFloat(XGWorld& dst, const XGWorld& src, float radius, Pixel* buffer, int32_t first, int32_t end);

protected:
    float FloatRadiusLimit() const override { return 180.0f; }
};

KIV_END_DEPTH
