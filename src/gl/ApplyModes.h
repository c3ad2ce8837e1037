// Apply modes: a front image composited over a back image on the GPU by one
// of 49 modes (over, multiply, screen, overlay, hue, ...), mixed between the
// plain sum of the two premultiplied images (mix 0) and the mode's result
// (mix 1).  Each mode is a GLSL piece "vec4 apply( vec4 fg, vec4 bg )" that
// an effect program joins with a main fragment shader (which samples the two
// textures, premultiplies and mixes) and the multi-texture vertex shader;
// the light variant treats the front image as a light.  GL worker thread
// only, except the image entry, which hands itself over.
#pragma once
#include "common/KIV7_AVX.h"
#include "gl/EffectProgram.h"
#include "gl/GlImage.h"

namespace OGL_KIV7_AVX {

class Texture;

enum PixelApplyMode : int {
    eApplyOver = 0,
    eApplyLighten,
    eApplyDarken,
    eApplyMultiply,
    eApplyScreen,
    eApplyDifference,
    eApplyLighter,
    eApplyDarker,
    eApplyScaleMultiply,
    eApplyScaleScreen,
    eApplyExpandDifference,
    eApplyExpandDifference2,
    eApplyAdd,
    eApplySubtract,
    eApplyOverlay,
    eApplySoftLight,
    eApplyHardLight,
    eApplyHue,
    eApplySaturation,
    eApplyColor,
    eApplyLuminosity,
    eApplyTransparency,
    eApplyOpacity,
    eApplyMoreGray,
    eApplyLeastGray,
    eApplyReverseSubtract,
    eApplyClippedSubtract,
    eApplyLessGray,
    eApplyMostGray,
    eApplyBoostExponential1,
    eApplyBoostExponential2,
    eApplyBoostEqualPowerPositive,
    eApplyBoostEqualPowerNegative,
    eApplyBoostEqualPowerBias1,
    eApply5050Mix,
    eApplyDissolve,
    eApplyDancingDissolve,
    eApplyAlphaMask,
    eApplyLumaMask,
    eApplyInverseAlphaMask,
    eApplyInverseLumaMask,
    eApplyAddAlpha,
    eApplyAddPremultiplied,
    eApplyReverseSubtractBasic,
    eApplyBitwiseAND,
    eApplyBitwiseOR,
    eApplyBitwiseXOR,
    eApplySoftDissolve,
    eApplyDancingSoftDissolve,
    eApplyModeCount
};

class KIV7_AVX_API ApplyMode {
public:
    explicit ApplyMode(const char* source);
    ApplyMode(const ApplyMode& other);
    ApplyMode& operator=(const ApplyMode&) = delete;

    // Front on GL_TEXTURE0, back on GL_TEXTURE1, the mode's program in use
    // with its uniforms set; the caller draws (EffectProgram::DrawRegion with
    // GL_TEXTURE1 as the last unit).
    void Apply(const Texture& front, const Texture& back, float mix) const;
    void ApplyLight(const Texture& front, const Texture& back, float mix) const;
    // "random" = (cos(angle) 1920, sin(angle) 1080) in the program last
    // applied (nothing before one was).
    void ApplyRandom(float angle) const;
    const GLSL::Shader& Piece() const { return fShader; }
    // The program of the plain (false) or the light (true) variant.
    const EffectProgram& Program(bool light) const { return fPrograms[light ? 1 : 0]; }

    // By number: nothing for a mode outside 0..48.
    static void Apply(const Texture& front, const Texture& back, PixelApplyMode mode, float mix);
    static void ApplyLight(const Texture& front, const Texture& back, PixelApplyMode mode, float mix);
    // The front image (optionally masked by the mask's alpha) composited over
    // the back image into the destination, tile by tile; nothing for a mode
    // outside 0..48.  Images smaller than the destination read as
    // transparent outside their bounds.
    static void Apply(const XIImage* front, const XIImage* back, const XIImage* mask, XIImage* destination,
                      PixelApplyMode mode, float mix);
    // The mode's static object, or null.
    static const ApplyMode* GetApplyMode(PixelApplyMode mode);

    static GLSL::Shader sMainFragment, sMainLight;
    static ApplyMode sOver, sLighten, sDarken, sMultiply, sScreen, sDifference, sLighter, sDarker, sScaleMultiply,
        sScaleScreen, sExpandDifference, sExpandDifference2, sAdd, sSubtract, sOverlay, sSoftLight, sHardLight, sHue,
        sSaturation, sColor, sLuminosity, sTransparency, sOpacity, sMoreGray, sLeastGray, sReverseSubtract,
        sClippedSubtract, sLessGray, sMostGray, sBoostExponential1, sBoostExponential2, sBoostEqualPowerPositive,
        sBoostEqualPowerNegative, sBoostEqualPowerBias1, s5050Mix, sDissolve, sDancingDissolve, sAlphaMask,
        sLumaMask, sInverseAlphaMask, sInverseLumaMask, sAddAlpha, sAddPremultiplied, sReverseSubtractBasic,
        sBitwiseAND, sBitwiseOR, sBitwiseXOR, sSoftDissolve, sDancingSoftDissolve;
    static ApplyMode sNone, sCopy, sFront, sBack, sUnder;

private:
    void Run(const Texture& front, const Texture& back, float mix, bool light) const;

    GLSL::Shader fShader;
    mutable EffectProgram fPrograms[2];
    mutable int fLast = -1;
};

}  // namespace OGL_KIV7_AVX
