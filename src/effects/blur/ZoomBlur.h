// "KIV Zoom Blur": every pixel blurred along the ray from "Center" through
// it, as if the picture were zoomed during the exposure.  "Blur" spreads the
// taps evenly in log scale around the pixel; "Smear" drags streaks outward
// (positive "Zoom") or inward whose weight falls off with the scale
// distance.  Like the directional blur it runs as a cascade of 3-, 4- and
// 5-tap passes.  The renderer also serves a light effect, which renders
// straight (not premultiplied) in light mode.
#pragma once
#include <cstdint>

#include "BackEnd/HostServices/HostDependent.h"
#include "effects/blur/BlurEffectSupport.h"

KIV_BEGIN_DEPTH

class XGWorld;

namespace ZoomBlurFilterNS {

inline constexpr int32_t kZoomBlurFilterId = 224;
inline constexpr int32_t kKindId = kivblur::kKindId;
inline constexpr int32_t kZoomId = 0x8F001F;
inline constexpr int32_t kCenterId = kivblur::kCenterId;  // y under 0x8F0021
inline constexpr int32_t kFalloffId = kivblur::kFalloffId;
// The colorize switch of the light effect; no description here (0).
inline constexpr int32_t kColorizeId = 0x8F0028;

enum : int32_t { kKindBlur = 0, kKindSmear = 1 };

// The values the renderer reads, by id (the caller's key frame and
// descriptions).
struct ZoomBlurInputs {
    int32_t kind = kKindBlur;
    float zoom = 0.0f;
    float falloff = 50.0f;
    float centerX = 0.5f, centerY = 0.5f;  // fractions of the frame
    int32_t sampling = 1;
    float strength = 1.0f;
    bool strengthX4 = false;
    int32_t colorize = 0;
};

struct ZoomBlurParams {
    int32_t kind = kKindBlur;
    float baseScale = 1.0f;
    float decay = 0.0f;
    double minStepRatio = 1.0;
    float centerY = 0.0f;  // offset from the buffer centre, frame pixels
    float centerX = 0.0f;
    bool bilinear = false;
    float strength = 1.0f;
    bool colorize = false;
    bool premultiplied = true;
    float xScaleInverse = 1.0f;  // buffer pixels to frame pixels
    float yScaleInverse = 1.0f;
    // The pass being run.
    float scales[10] = {};
    float weights[10] = {};
    int32_t tapCount = 0;
    float stepRatio = 1.0f;
    float gain = 1.0f;
};

// Fills params from the inputs for a destination of width x height.
void ReadZoomParams(ZoomBlurParams& params, const ZoomBlurInputs& in, int32_t width, int32_t height,
                    bool highQuality, bool lightMode, float scaleLimit);
// The number of taps the cascade wants: ln(baseScale) / ln(minStepRatio).
int32_t ZoomTapRequest(const ZoomBlurParams& params);
// The weights of the current pass; false when the pass only copies with the
// gain.
bool ZoomPassWeights(ZoomBlurParams& params);
// Whether a pass of `taps` taps and that step ratio blurs (ZoomPassWeights
// answers true for it).
bool ZoomPassBlurs(const ZoomBlurParams& params, int32_t taps, float stepRatio);

struct ZoomColumns;

class ZoomBlurRenderer : public HostDependent {
public:
    ZoomBlurRenderer(Host* host, const ZoomBlurInputs& inputs, ZoomBlurParams& params);
    ~ZoomBlurRenderer() override;
    // The blurred source lands in destination; the source serves as the
    // cascade's second buffer and its pixels are destroyed.
    void Render(XGWorld& source, XGWorld& destination, bool premultiplied, bool lightMode, float scaleLimit);
    // Render of a copy of `original` made in `scratch` (the second buffer),
    // the copy stored premultiplied where the first pass reads it so.
    void Render(const XGWorld& original, XGWorld& scratch, XGWorld& destination, bool premultiplied, bool lightMode,
                float scaleLimit);
    // Render without the last copy: the world that holds the blur (source
    // after an even count of passes, else destination).  For a caller whose
    // next pass can read it from there.
    XGWorld& Cascade(XGWorld& source, XGWorld& destination, bool premultiplied, bool lightMode, float scaleLimit);
    // One pass of the cascade; the source's pixels may be changed (premultiplied).
    void RunPass(XGWorld& source, XGWorld& destination, int32_t taps, float stepRatio, float gain);

private:
    // RunPass with a source premultiplied already (by the pass before) and
    // with the output stored premultiplied where it runs on the lanes with
    // premultiplied sums: true when it did.
    // cut: the pass's columns for the lanes when they were cut before (else
    // the pass cuts them).
    bool RunPass(XGWorld& source, XGWorld& destination, int32_t taps, float stepRatio, float gain,
                 bool premultipliedSource, bool premultiplyOut, const ZoomColumns* cut = nullptr);
    // Whether a pass from source to destination reads a premultiplied source
    // on the lanes (high quality, premultiplied sums, 8 pixels wide or more).
    bool ReadsPremultipliedLanes(const XGWorld& source, const XGWorld& destination) const;
    // Cascade, with source copied from original first where there is one.
    XGWorld& Cascade(const XGWorld* original, XGWorld& source, XGWorld& destination, bool premultiplied,
                     bool lightMode, float scaleLimit);

    const ZoomBlurInputs fInputs;
    ZoomBlurParams& fParams;
};

class ZoomBlurFilter final : public kivblur::CentredBlurFilter {
public:
    ZoomBlurFilter();
    const EffectParamTable& GetEffectTable() override;
    // The on-screen handles (the container of the viewer event).
    void AddHandles(EventExtra* event, void* overlay) override;
    const int32_t* GetCompactViewParamIds() override;
    int32_t Render(EffectFrame& frame) override;
};

}  // namespace ZoomBlurFilterNS
KIV_END_DEPTH
