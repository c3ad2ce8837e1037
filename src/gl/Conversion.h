// The colour conversion pass.  When an image goes to the GPU or comes back,
// its pixels change channel order and scale, and may be premultiplied,
// unpremultiplied, inverted or turned into a mask on the way.  Conversion
// does it in one draw: an effect program of a conversion piece (owns main(),
// samples "source", applies the order and the scale) and a processing piece
// "vec4 process( vec4 fragment )" that the conversion piece calls.
//
// Reading pieces scale before processing; writing pieces after it, and keep
// the colour within 0..scale unless super white is on (then only alpha is
// clamped to 0..1).  GL worker thread only.
#pragma once
#include "common/KIV7_AVX.h"
#include "gl/EffectProgram.h"

namespace OGL_KIV7_AVX {

class Texture;

class KIV7_AVX_API Conversion {
public:
    Conversion() = default;
    Conversion(const Conversion& other);
    Conversion& operator=(const Conversion&) = delete;

    // A new piece finalizes the program (it is rebuilt by the next Apply);
    // the piece already set costs nothing.
    void SetConversion(GLSL::Shader* shader);
    void SetProcessing(GLSL::Shader* shader);
    // The source of the next Apply only.
    void SetTexture(const Texture* texture) { fTexture = texture; }
    void SetScale(float scale) { fScale = scale; }
    void SetSuperWhite(bool superWhite) { fSuperWhite = superWhite; }
    GLSL::Shader* GetConversion() const { return fConversion; }
    GLSL::Shader* GetProcessing() const { return fProcessing; }
    const EffectProgram& Program() const { return fProgram; }

    // Builds and applies the pass: the program in use, the texture (when one
    // was set) bound on GL_TEXTURE0.  The caller draws.
    void Apply() const;

    // Conversion pieces.
    static GLSL::Shader sFromARGB, sFromBGRA, sFromNative, sToARGB, sToBGRA, sToNative, sDefaultConversion;
    // Processing pieces.
    static GLSL::Shader sNoProcess, sPremultiply, sUnpremultiply, sInvertColor, sCopyAlpha, sCopyLuma, sCopyInvAlpha,
        sCopyInvLuma, sCopyLumaSaveColor, sCopyAlphaPremult, sCopyLumaPremult, sCopyInvLumaPremult,
        sCopyLumaSaveColorPremult, sAdditiveColor;

private:
    EffectProgram fProgram;
    GLSL::Shader* fConversion = nullptr;
    GLSL::Shader* fProcessing = nullptr;
    mutable const Texture* fTexture = nullptr;
    float fScale = 1.0f;
    bool fSuperWhite = true;
    mutable bool fPiecesChanged = true;
};

}  // namespace OGL_KIV7_AVX
