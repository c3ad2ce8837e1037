// Pre-processing of the tracking source ("Motion Tracker Preprocess"): a
// levels correction and a blur (negative "Blur - Sharpen") or an unsharp mask
// (positive) applied to a frame before the tracker matches it, so that a
// dark, flat or noisy target can be followed.  The tracking pass sees the
// pre-processed frames, and "View Preprocessed Source" shows them.
#pragma once
#include <cstdint>

#include "XPlatform/Classes/PixelDepth.h"
#include "XPlatform/Classes/Rect.h"

KIV_BEGIN_DEPTH

class Host;
class XGWorld;

struct TrackerPreprocess {
    float inputBlack = 0.0f;    // "Input Black", 0..255
    float inputWhite = 255.0f;  // "Input White"
    float gamma = 1.0f;         // "Gamma"
    float blurSharpen = 0.0f;   // "Blur - Sharpen", -100..100
    int32_t frameWidth = 0;     // full frame width: the strength scales with it

    bool LevelsApply() const;
    // Whether anything is done at all (levels away from 0, 255, 1 or a
    // blur or sharpen).
    bool IsActive() const;
    // Blur sigma (blurSharpen < 0) and unsharp radius (> 0) in pixels.
    float BlurSigma() const;
    float SharpenRadius() const;
};

// Pre-processes source into destination (same size; not the same world)
// over area, or the whole frame when area is null; pixels of destination
// outside area are left as they were.  The blur and the unsharp mask read
// source pixels beyond area.  False when a scratch world cannot be made or
// the user aborted.
bool PreprocessTrackerSource(Host* host, const TrackerPreprocess& settings, const XGWorld& source,
                             XGWorld& destination, const Rect* area);

KIV_END_DEPTH
