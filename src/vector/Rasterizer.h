// The scan-line rasterizer: an EdgeList becomes horizontal spans, row by
// row from the top, with exact-area anti-aliasing (every pixel an edge
// touches gets the fraction of its area inside the shape; stretches between
// edges come out as single spans).  Span producers share BaseBlitter; the
// fill operations write coverage, or composite a solid colour or a texture
// into 32- or 64-bit pixel memory through a transfer mode.
#pragma once
#include <cstdint>

#include "XPlatform/Classes/Rect.h"
#include "vector/Edges.h"
#include "vector/FixedMath.h"

KIV_BEGIN_DEPTH

class EdgeList;
class XIImage;
class BaseTexture;
struct PixelFloat;

// Pixels x .. x + length - 1 of row y, all with one coverage (16.16 of the
// pixel's area).
struct Span {
    int32_t x = 0, y = 0, coverage = 0;
};

// Caller-owned pixel memory.  base points at the pixel (bounds.left,
// bounds.top).  depth 1: 32-bit words (alpha on top, then red, green, blue);
// 2: 64-bit pixels of four 16-bit channels (white 0x8000); 3: PixelFloat
// (four floats blue, green, red, alpha; white 1.0).  A coverage target holds
// one int32 per pixel.  FillRect, MakeOpaque and Premultiply work on 32-bit
// targets.
struct RasterTarget {
    void* base = nullptr;
    int32_t rowBytes = 0;
    Rect bounds{};
    int32_t depth = 1;

    void FillRect(const FixedRect& rect, uint32_t value);
    void MakeOpaque();
    void Premultiply();
};

class BaseBlitter {
public:
    virtual ~BaseBlitter() = default;
    // scanMode 0: every row; 1: even rows; 2: odd rows.
    virtual void Begin(const Rect& clip, int32_t scanMode) = 0;
    // The length of the next span, 0 when the scan is finished.
    virtual int32_t NextSpan(Span& out) = 0;
    virtual const FixedRect* GetBounds() const = 0;

    void FillCoverage(const RasterTarget& target, int32_t scanMode);
    void FillSolid(const RasterTarget& target, int32_t scanMode, uint32_t color, int32_t transferMode,
                   int32_t transferParam);
    // The texture's colour at each pixel's corner, through the mode.
    void FillTexture(const RasterTarget& target, int32_t scanMode, BaseTexture& texture, int32_t transferMode,
                     int32_t transferParam);
};

class CRasterizer final : public BaseBlitter {
public:
    // Fill rule 0 nonzero, 1 even-odd, 2 and 3 outline.  The list must
    // outlive the rasterizer.
    CRasterizer(const EdgeList& edges, int32_t fillRule);
    ~CRasterizer() override;
    void Begin(const Rect& clip, int32_t scanMode) override;
    int32_t NextSpan(Span& out) override;
    const FixedRect* GetBounds() const override { return &fBounds; }
    // The whole scan after Begin in one call (the fills use it; defined
    // with them): sink(x, y, n, cover, invert) takes the spans NextSpan
    // gives, in its order, except that a run of pixels the edges pass
    // through comes in pieces of up to kPixelBatch pixels: cover[0 .. n - 1]
    // then holds each pixel's coverage (0 for a pixel no span would cover,
    // to be left alone; 0x10000 minus the value when invert), and cover is
    // null for a span of n pixels covered whole.
    static constexpr int32_t kPixelBatch = 64;
    template <typename Sink>
    void Scan(Sink& sink);

private:
    int32_t Walk(Span& out);
    int32_t RowWalk(Span& out);
    int32_t OutlineWalk(Span& out);
    int32_t PixelRun(Span& out);
    int32_t RunCoverage(int32_t column);
    int32_t SeveralEdgesCoverage(int32_t column);
    void ScanTo(int32_t row);
    void FindActiveRow();

    FixedRect fBounds;
    int32_t fX = 0, fRow = 0, fRowStep = 0, fNextEventRow = 0;
    int32_t fLeft = 0, fRight = 0, fTop = 0, fBottom = 0;
    int32_t fEdgeIndex = 0, fWinding = 0, fRunLength = 0, fWindingMask = -1;
    bool fInside = false;
    int32_t fPixelState = 0;
    int32_t fMode = 1;
    EdgeScanner fScanner;
    // Scratch of the several-edges coverage.
    std::vector<BaseEdge*> fBandEdges;
    std::vector<int32_t> fBandKeys, fBandPrev, fBandOrder;
    std::vector<Fixed> fBandCuts, fBandSamples;
};

// The spans of A inside B, or (keepOutside) outside B.  Owns both.
class CClippingBlitter final : public BaseBlitter {
public:
    CClippingBlitter(BaseBlitter* a, BaseBlitter* b, bool keepOutside);
    ~CClippingBlitter() override;
    void Begin(const Rect& clip, int32_t scanMode) override;
    int32_t NextSpan(Span& out) override;
    const FixedRect* GetBounds() const override { return &fBounds; }

private:
    void Consume(bool a, int32_t k);
    FixedRect fBounds;
    BaseBlitter* fA;
    BaseBlitter* fB;
    int32_t fLenA = 0, fLenB = 0;
    Span fSpanA, fSpanB;
    bool fKeepOutside;
    int32_t fState = 0;
};

// Fills n pixels with one value: the whole runs of solid fills and of
// coverage (the same stores, several pixels at a time).
void FillPixels(uint32_t* p, int32_t n, uint32_t value);
void FillPixels(uint64_t* p, int32_t n, uint64_t value);

// Transfer modes: the new destination pixel from coverage, source and
// destination (straight colours).
uint32_t TransferPixel32(int32_t mode, int32_t cov, uint32_t s, uint32_t d);
uint64_t TransferPixel64(int32_t mode, int32_t cov, uint64_t s, uint64_t d);
PixelFloat TransferPixelFloat(int32_t mode, int32_t cov, const PixelFloat& s, const PixelFloat& d);
// 255 -> 0x8000, c -> (c x 257) >> 1 per channel.
uint64_t Pixel32To64(uint32_t c);

// Target operations of the spline-mask editor.
void InitRasterTarget(RasterTarget& target, XIImage& image);
void DrawPointHandle(Fixed x, Fixed y, bool selected, uint32_t color, const RasterTarget& target);

KIV_END_DEPTH
