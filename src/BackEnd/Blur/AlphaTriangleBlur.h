// The alpha channel of a picture blurred in place by the triangle kernel, its
// colour left as it is: the alpha bytes PixWorldTriangleBlur writes for the
// same picture and radii in its automatic alpha mode with alpha blurred, in
// about a quarter of the work (one channel read and summed in place of four).
//
//     if (!TriangleBlurAlphaInPlace(world, rx, ry, true, host)) { ... the full blur ... }
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "XPlatform/Classes/PixelDepth.h"
#include "platform/KernelPath.h"

KIV_BEGIN_DEPTH

class Host;
class XGWorld;

// Both passes (a radius below 0.05 leaves that direction as it is) with
// mirrored (mirror) or clamped edges, on the host's pool (host may be null).
// An opaque picture keeps its white alpha, as the blur's opaque passes write
// it.  False, the picture untouched: a radius the blur takes in floating
// point (above its fixed-point limit), which this form does not cover.
// Throws -108 when its intermediate plane cannot be allocated.
bool TriangleBlurAlphaInPlace(XGWorld& world, float horizontalRadius, float verticalRadius, bool mirror, Host* host);

// TriangleBlurAlphaInPlace in two steps, for a caller that makes the
// picture's rows itself: AlongRows on each run of rows as soon as its alpha
// is final (on any thread, each row once), then DownColumns, on the pool,
// once every row has been through, which writes the alphas.  The same alpha
// bytes.  Taken() false: a radius the blur takes in floating point, the
// steps then do nothing.  The constructor throws -108 when the intermediate
// plane cannot be allocated, DownColumns when a run got no row memory.
class AlphaTriangleBlurSteps {
public:
    AlphaTriangleBlurSteps(XGWorld& world, float horizontalRadius, float verticalRadius, bool mirror, Host* host);
    AlphaTriangleBlurSteps(const AlphaTriangleBlurSteps&) = delete;
    AlphaTriangleBlurSteps& operator=(const AlphaTriangleBlurSteps&) = delete;
    ~AlphaTriangleBlurSteps();
    bool Taken() const { return fTaken; }
    // The caller knows some pixel is not opaque: the runs need not look.
    void SetTransparent() { fTransparent.store(true, std::memory_order_relaxed); }
    // Rows first <= y < end blurred along into the intermediate plane.
    void AlongRows(int32_t first, int32_t end);
    // The plane blurred down its columns into the picture's alpha (a
    // picture opaque in every row left as it is).
    void DownColumns();

private:
    struct Passes;
    template <class Body>
    void Guarded(const Body& body);

    XGWorld& fWorld;
    bool fMirror;
    Host* fHost;
    kivsimd::KernelPath fPath;
    bool fTaken = false;
    int32_t fWidth = 0, fHeight = 0;
    std::unique_ptr<Passes> fPasses;  // null: nothing to blur
    std::vector<Channel> fPlane;
    std::atomic<bool> fShort{false}, fTransparent{false};
};

KIV_END_DEPTH
