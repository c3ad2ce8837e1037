// The RGB channel mixer: applies one or two transfer modes between a front
// world (the unprocessed frame, or that frame laid over a faded effect
// layer) and a layer world (the effect's result), mixes the applied result
// back per colour channel with weights from the layer's alpha (optionally
// through a levels curve), blends the alphas, and finally lays the layer
// over the front by a signed amount.  The per-row mix runs as bands on the
// shared pool and gives the same bytes whatever the band count.
//
// The mixer also offers the same combination one pixel at a time
// (MixPixel), for callers that plot single pixels through it.
#pragma once
#include <cstdint>
#include <memory>

#include "BackEnd/MultiProcessing/SimpleMPRenderer.h"
#include "XPlatform/Classes/ApplyModeOptions.h"
#include "XPlatform/Classes/PixWorld.h"
#include "BackEnd/Blend/BlendModes.h"
#include "platform/KernelPath.h"

KIV_BEGIN_DEPTH

class Boost;
class PixelChooser;

// The mixer's plain row (levels off, no over variant): where the front is
// transparent the layer's colour, where the layer is the front's; else each
// colour channel moves from the front toward the applied result by the
// layer's alpha x amount and back toward the layer by the front's alpha;
// alpha moves toward the screen of both by the alpha amount.  amounts:
// blue, green, red, alpha (0..256).  At 8 bits the AVX2 path runs it on
// vector lanes; every path gives the bytes of the plain form.
void MixPlainRowOn(kivsimd::KernelPath path, const Pixel* front, const Pixel* layer, const Pixel* applied,
                   Pixel* out, int32_t width, const int32_t amounts[4]);

// Hard Light and the plain row in one pass: the applied row is the layer
// through Hard Light with the front as its back (ApplyModeRow's kApplyHardLight
// of back = front on a copy of the layer), its colour mixed back toward the
// layer's by 256 - modeAmount (LerpRowColor; 256: none), and out is
// MixPlainRowOn of the front, the layer and that row.  Only at 8 bits on a
// path with AVX2, for modeAmount and amounts in 0..256: elsewhere it answers
// false and writes nothing.  out may be the front or the layer.  The bytes
// are those of the separate rows.
bool MixPlainHardLightRowOn(kivsimd::KernelPath path, const Pixel* front, const Pixel* layer, Pixel* out,
                            int32_t width, int32_t modeAmount, const int32_t amounts[4]);

// The mixer's over row without the levels curve (amount: its amountR): q =
// amount x the layer's alpha; where the front is clear the layer at alpha
// q / 256, below q = 256 the front, an opaque front moved toward the applied
// colour by q / 256, elsewhere the applied and the layer's colours over the
// front at coverage q / 256, mixed.  The AVX2 path runs it on vector lanes
// (at 16 bits the pixels whose front is clear or opaque, or whose q is
// below 256); every path gives the bytes of the plain form.
void MixOverRowOn(kivsimd::KernelPath path, const Pixel* front, const Pixel* layer, const Pixel* applied,
                  Pixel* out, int32_t width, int32_t amount);

// The same over row through the levels curve (curve: RGBMix::kCurveEntries
// entries, indices with two fraction bits, as RGBMix builds it).  At 8 bits
// the AVX2 path runs the pixels with an opaque front on vector lanes, eight
// at a time; every path gives the bytes of the plain form.
void MixCurvedOverRowOn(kivsimd::KernelPath path, const Pixel* front, const Pixel* layer, const Pixel* applied,
                        Pixel* out, int32_t width, int32_t amount, const int32_t* curve);

class RGBMix : public SimpleMPRenderer {
public:
    // Entries of the levels curve; indices carry two fraction bits.
    static constexpr int32_t kCurveEntries = 1025;

    // Throws an LException (the last memory error, or -108) when the
    // temporary world cannot be allocated.  A, front and layer are meant to
    // be at least as large as the destination; where one is not, only the
    // area every world covers is mixed.  The layer is changed by a mask.
    // Up to two pixel choosers (pointers, may be null) mix the front back
    // into the result through their maps.
    RGBMix(const XGWorld& a, const XGWorld& front, XGWorld& layer, XGWorld& destination,
           const ApplyModeLevels& levels, int32_t chooserCount = 0, PixelChooser* const* choosers = nullptr);
    // A mixer for MixRow alone (its curve and boosts, no temporary world):
    // Run and Apply are not for it.
    explicit RGBMix(const ApplyModeLevels& levels);
    ~RGBMix() override;

    // The whole mix into the destination; with a mask, the layer's alpha is
    // first multiplied by the mask's.
    void Run(const XGWorld* mask);
    // One transfer-mode application into the temporary world and the
    // per-row mix into output.
    void Apply(XGWorld& output, int32_t mode, int32_t weight);
    void SetDissolveSeed(int32_t seed) { fDissolveSeed = seed; }

    void RenderLine(int32_t line, int32_t arg) override;
    // The per-row mix of Apply on rows of width pixels: out from the front
    // row, the layer row and the row the transfer mode made (out may be the
    // front or the layer row).
    void MixRow(const Pixel* front, const Pixel* layer, const Pixel* applied, Pixel* out, int32_t width) const;

    // ---- the per-pixel mixer ----
    // out = the mode result of S over D composited back onto D, then the
    // signed final amount toward D (negative) or toward S over D.
    void MixPixel(Pixel& out, const Pixel& s, const Pixel& d) const;
    // out.c = curve[index of x.c + ((y.c - x.c) x a) / 256].
    void TableLerp(const Pixel& x, const Pixel& y, Pixel& out, int32_t a) const;
    // out.c = curve[index of (x.c x d + y.c x a) / n] with d = ((255 - a) x
    // b) >> 8, n = a + d: the curved "over" of y at coverage a onto x of
    // alpha b.
    void TableOver(const Pixel& x, const Pixel& y, Pixel& out, int32_t a, int32_t b) const;
    // CompositeModeResult with the curve.
    void CompositeModeResultThroughTables(Pixel& out, const Pixel& r, const Pixel& s, const Pixel& d) const;

    const ApplyModeLevels& GetLevels() const { return fLevels; }
    bool IsApplyActive() const { return fApplyActive; }
    bool AreCurvesActive() const { return fCurvesActive; }
    bool IsSingleApply() const { return fSingleApply; }
    // Curve entry i (curves active only).
    int32_t CurveEntry(int32_t i) const { return fCurve[i]; }

private:
    void SetUp();
    void BuildCurve();
    void BuildBoosts();
    void MixPlainRow(const Pixel* fr, const Pixel* lr, const Pixel* tr, Pixel* out, int32_t width) const;
    void MixCurvedOverRow(const Pixel* fr, const Pixel* lr, const Pixel* tr, Pixel* out, int32_t width) const;

    // The worlds of Run (null in a mixer for MixRow alone).
    const XGWorld* fFront = nullptr;
    PixelChooser* fChoosers[2] = {nullptr, nullptr};
    XGWorld* fLayer = nullptr;
    XGWorld* fDestination = nullptr;
    XGWorld* fOutput = nullptr;
    // The mode's result, allocated when a mode is applied; the rows read
    // the applied world (fTemp, or the layer where nothing is applied).
    PixWorld fTemp;
    const XGWorld* fApplied = nullptr;
    ApplyModeLevels fLevels;
    bool fApplyActive = false;
    bool fCurvesActive = false;
    bool fSingleApply = true;
    bool fLayerFromFront = false;
    int32_t fFinalMagnitude = 0;
    std::unique_ptr<int32_t[]> fCurve;
    int32_t fDissolveSeed = 0;
    // Boost objects of the per-pixel mixer, one per boost code in use.
    std::unique_ptr<Boost> fBoostObjects[5];
    BoostSlots fBoosts;
};

KIV_END_DEPTH
