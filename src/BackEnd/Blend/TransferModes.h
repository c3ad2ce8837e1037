// Transfer modes: the 49 pixel apply modes between a front pixel F (in the
// row that receives the result) and a back pixel B (in a row that is only
// read), the opacity and per-pixel weight mixes, the dissolve generator and
// the popup mappings.
//
// Every row operation picks one loop per mode before it touches a pixel; the
// loops are integer arithmetic (single precision only for the dissolve test
// and the hue, saturation and colour modes).  Nothing is allocated.  The
// dissolve modes share one caller-owned 32-bit state that advances once per
// pixel reaching the test, so a caller that wants the same pattern every time
// runs their rows in order on one thread.
#pragma once
#include <cstdint>

#include "platform/KernelPath.h"
#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

// PixelApplyMode values.
enum PixelApplyMode : int32_t {
    kApplyOver = 0,
    kApplyLighten = 1,
    kApplyDarken = 2,
    kApplyMultiply = 3,
    kApplyScreen = 4,
    kApplyDifference = 5,
    kApplyLighter = 6,
    kApplyDarker = 7,
    kApplyScaleMultiply = 8,
    kApplyScaleScreen = 9,
    kApplyExpandDifference = 10,
    kApplyExpandDifference2 = 11,
    kApplyAdd = 12,
    kApplySubtract = 13,
    kApplyOverlay = 14,
    kApplySoftLight = 15,
    kApplyHardLight = 16,
    kApplyHue = 17,
    kApplySaturation = 18,
    kApplyColor = 19,
    kApplyLuminosity = 20,
    kApplyTransparency = 21,
    kApplyOpacity = 22,
    kApplyMoreGray = 23,
    kApplyLeastGray = 24,
    kApplyReverseSubtract = 25,
    kApplyClippedSubtract = 26,
    kApplyLessGray = 27,
    kApplyMostGray = 28,
    kApplyBoostExponential1 = 29,
    kApplyBoostExponential2 = 30,
    kApplyBoostEqualPowerPositive = 31,
    kApplyBoostEqualPowerNegative = 32,
    kApplyBoostEqualPowerBias1 = 33,
    kApply5050Mix = 34,
    kApplyDissolve = 35,
    kApplyDancingDissolve = 36,
    kApplyAlphaMask = 37,
    kApplyLumaMask = 38,
    kApplyInverseAlphaMask = 39,
    kApplyInverseLumaMask = 40,
    kApplyAddAlpha = 41,
    kApplyAddPremultiplied = 42,
    kApplyReverseSubtractBasic = 43,
    kApplyBitwiseAND = 44,
    kApplyBitwiseOR = 45,
    kApplyBitwiseXOR = 46,
    kApplySoftDissolve = 47,
    kApplyDancingSoftDissolve = 48,
};
constexpr int32_t kApplyModeCount = 49;

// The 27-entry apply-mode popup and the 33-entry transfer list (which also
// accepts the indices 33 and 34 for the soft dissolves).
extern const char kApplyModePopup[];
extern const char kTransferModePopup[];

// True for the modes whose rows share the dissolve state (35, 36, 47, 48).
constexpr bool IsDissolveMode(int32_t mode) { return mode == 35 || mode == 36 || mode == 47 || mode == 48; }

// One step of the dissolve generator: state = state x 1103515245 + 12345,
// r = (state >> 16) & 0x7FFF; true when r x 255 / 32767 (single precision)
// plus the alpha reaches 255.0001, so a pixel survives with a probability of
// about alpha / 255 (alpha 255 fails only for r = 0).
bool DissolveTest(uint32_t* state, int32_t alpha);

// front = mode(F, B) at full strength.  Modes 0, 21, 22, 29..33 and values
// outside 0..48 leave the row unchanged; mode 25 runs at strength 256.
void ApplyModeRow(const Pixel* back, Pixel* front, int32_t count, int32_t mode, uint32_t* dissolveState);
// The same on a chosen kernel path (tests): the AVX2 path runs "Add" on
// vector lanes, and at 8 bits Hard Light and 50 50 Mix; every path gives
// the same bytes.
void ApplyModeRowOn(kivsimd::KernelPath path, const Pixel* back, Pixel* front, int32_t count, int32_t mode,
                    uint32_t* dissolveState);
// front = mode(F, B) mixed by opacity 0..256: the colour moves from B toward
// the result (alpha from the mode), the dissolves and masks scale the front
// alpha first, mode 42 mixes alpha too, mode 25 extrapolates by the opacity,
// and modes without a result are a plain mix of F over B.
void ApplyModeRowWithOpacity(const Pixel* back, Pixel* front, int32_t count, int32_t opacity, int32_t mode,
                             uint32_t* dissolveState);
// scratch (a copy of front on entry) = mode(scratch, B) at full strength;
// then front.c = scratch.c + (((256 - amount) x (front.c - scratch.c)) >> 8)
// on the colour channels; front's alpha is kept.
void ApplyModeRowWithAmount(const Pixel* back, Pixel* front, Pixel* scratch, int32_t count, int32_t mode,
                            int32_t amount, uint32_t* dissolveState);
// row.c = base.c + ((w x (row.c - base.c)) >> 8) for the colour channels.
void LerpRowColor(const Pixel* base, Pixel* row, int32_t count, int32_t w);
// w 256: nothing; 0: colour channels 0; else c = (w x c) >> 8.  Alpha kept.
void ScaleRowColor(Pixel* row, int32_t count, int32_t w);
// Every pixel with a non-zero weight (clamped to 256 and written back)
// becomes mode(F = the colour with the pixel's alpha, B = the pixel) mixed
// by its weight.  colour: an 8-bit BGRA word (alpha in the top byte).
void ApplyColorThroughWeights(Pixel* row, uint32_t colour, int32_t count, int32_t* weights, int32_t mode,
                              uint32_t* dissolveState);
// As ApplyColorThroughWeights, with the pixel first faded by the background
// factor 0..256 (256: exactly ApplyColorThroughWeights).
void ApplyColorThroughWeightsFaded(Pixel* row, uint32_t colour, int32_t count, int32_t* weights, int32_t mode,
                                   int32_t background, uint32_t* dissolveState);

// Apply-mode popup index to mode: 21..26 become 29..34, others unchanged.
int32_t MapApplyMode(int32_t index);
// Transfer-list index to mode; indices outside 0..34 give 0.
int32_t MapTransferModeIndex(int32_t index);
// Modes 0..22 unchanged, larger values 0.
int32_t LimitApplyMode(int32_t mode);

KIV_END_DEPTH
