// The options block with which an effect asks for its result to be combined
// with the unprocessed frame in an apply mode: the levels part that the
// channel mixer copies whole, and the options around it.
#pragma once
#include <cstdint>

#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

struct ApplyModeLevels {
    int32_t amountR = 0;      // per-channel weight of the applied result, 0..256
    int32_t amountG = 0;
    int32_t amountB = 0;
    int32_t amountA = 0;      // weight of the alpha union, 0..256
    int32_t mode = 0;         // first PixelApplyMode
    int32_t mode2 = 0;        // second mode, mixed with the first
    int32_t modeWeight = 256; // share of mode against mode2, 0..256
    int32_t finalAmount = 0;  // signed amount of the final layer step
    int32_t opacity = 256;    // opacity of that step, 0..256
    int32_t levelsOn = 0;     // levels curve switch
    float inBlack = 0.0f;     // input range of the levels curve
    float inWhite = 0.0f;
    float outBlack = 0.0f;    // output range of the levels curve
    float outWhite = 0.0f;
    float gamma = 1.0f;
    int32_t channel = 1;      // 3 selects the apply-only path of the mixer
    uint8_t overVariant = 0;  // 1 selects the over row forms of the mixer
};

// amountR/G/B 0, mode 0, mode2 0, modeWeight 256, finalAmount 0, opacity
// 256, levelsOn 0, inBlack 0, inWhite 0, gamma 1.0, channel 1, overVariant
// 0; amountA, outBlack and outWhite are left as they are.
void InitApplyModeLevels(ApplyModeLevels& levels);

struct ApplyModeOptions {
    float amount = 0.0f;  // channel amount 0..256
    float fade = 0.0f;    // 0..256: B's alpha scaled by fade / 256 and A laid over it first
    int32_t channel = 1;  // alpha of the result: 0 world A, 2 world B, 1 and 3 the mix
    ApplyModeLevels levels;

    // For effects with the transfer list: amount = trunc(percent x 2.565),
    // fade 0, the channel (3 for the dissolves, list indices 17 and 18), the
    // mapped mode, no second mode, levels range 0..255 to 16..235 at gamma 1
    // (off), over rows.  Callers run InitApplyModeLevels on the levels first.
    void Set(int32_t listIndex, float opacityPercent, int32_t channelArg);
};

KIV_END_DEPTH
