/*
 * Converts pixels between channel orders and value ranges in a fragment program made of two
 * exchangeable pieces: a conversion, which samples the source, and a process function, which
 * changes the colour. The setters only record a new piece and empty the program; the next Apply
 * adds both pieces again, puts the program in use and sets its uniforms. A texture waiting in
 * fTexture is bound by one Apply and then forgotten.
 */
#include "gl/Conversion.h"

#include <string>

#include "gl/Texture.h"

namespace OGL_KIV7_AVX {

namespace {
const char kReadHead[] =
    "uniform sampler2DRect source;\n"
    "uniform float scale;\n"
    "vec4 process( vec4 fragment );\n";
const char kWriteHead[] =
    "uniform sampler2DRect source;\n"
    "uniform float scale;\n"
    "uniform bool superWhite;\n"
    "vec4 process( vec4 fragment );\n";

// Scales the sample before process sees it, so process works on the scaled values. The swizzle
// undoes the stored order: with A, R, G, B held in r, g, b, a, .gbar yields R, G, B, A.
std::string Reading(const char* swizzle) {
    return std::string(kReadHead) +
           "void main( )\n"
           "{\n"
           "    vec4 t = texture2DRect( source, gl_TexCoord[0].st );\n"
           "    vec4 f = process( t" + swizzle + " * scale );\n"
           "    f.a = clamp( f.a, 0.0, 1.0 );\n"
           "    gl_FragColor = f;\n"
           "}\n";
}

// The reverse order of Reading: process first, then the scale, then the swizzle into the stored
// order. With scale 0.5 a processed red of 1.2 becomes 0.6; superWhite keeps it, otherwise it is
// cut to 0.5.
std::string Writing(const char* swizzle) {
    return std::string(kWriteHead) +
           "void main( )\n"
           "{\n"
           "    vec4 t = texture2DRect( source, gl_TexCoord[0].st );\n"
           "    vec4 f = process( t ) * scale;\n"
           "    if ( superWhite ) f.a = clamp( f.a, 0.0, 1.0 );\n"
           "    else f = clamp( f, 0.0, scale );\n"
           "    gl_FragColor = f" + swizzle + ";\n"
           "}\n";
}

// The body works on f, a copy of the input, and must end by returning a vec4.
std::string Process(const char* body) {
    return std::string(
               "float luma( vec4 pixel );\n"
               "vec4 process( vec4 fragment )\n"
               "{\n"
               "    vec4 f = fragment;\n") +
           body + "}\n";
}
}  // namespace

GLSL::Shader Conversion::sFromARGB(GL_FRAGMENT_SHADER, Reading(".gbar").c_str());
// Swapping the first and third channels is its own inverse, so reading and writing BGRA share one
// swizzle.
GLSL::Shader Conversion::sFromBGRA(GL_FRAGMENT_SHADER, Reading(".bgra").c_str());
GLSL::Shader Conversion::sFromNative(GL_FRAGMENT_SHADER, Reading("").c_str());
GLSL::Shader Conversion::sToARGB(GL_FRAGMENT_SHADER, Writing(".argb").c_str());
GLSL::Shader Conversion::sToBGRA(GL_FRAGMENT_SHADER, Writing(".bgra").c_str());
GLSL::Shader Conversion::sToNative(GL_FRAGMENT_SHADER, Writing("").c_str());
GLSL::Shader Conversion::sDefaultConversion(GL_FRAGMENT_SHADER, Writing("").c_str());

GLSL::Shader Conversion::sNoProcess(GL_FRAGMENT_SHADER, Process("    return f;\n").c_str());
GLSL::Shader Conversion::sPremultiply(GL_FRAGMENT_SHADER,
                                      Process("    float a = clamp( f.a, 0.0, 1.0 );\n"
                                              "    return vec4( f.rgb * a, a );\n")
                                          .c_str());
// Colour 0.25 at alpha 0.5 becomes 0.5. At alphas up to 1/1024 the colour is left undivided, which
// avoids dividing by zero and blowing up rounding errors.
GLSL::Shader Conversion::sUnpremultiply(GL_FRAGMENT_SHADER,
                                        Process("    const float epsilon = 1.0 / 1024.0;\n"
                                                "    float a = clamp( f.a, 0.0, 1.0 );\n"
                                                "    if ( a > epsilon ) return vec4( f.rgb / a, a );\n"
                                                "    return vec4( f.rgb, a );\n")
                                            .c_str());
GLSL::Shader Conversion::sInvertColor(GL_FRAGMENT_SHADER, Process("    return vec4( 1.0 - f.rgb, f.a );\n").c_str());
GLSL::Shader Conversion::sCopyAlpha(GL_FRAGMENT_SHADER, Process("    return vec4( 1.0, 1.0, 1.0, f.a );\n").c_str());
GLSL::Shader Conversion::sCopyLuma(GL_FRAGMENT_SHADER, Process("    return vec4( 1.0, 1.0, 1.0, luma( f ) );\n").c_str());
GLSL::Shader Conversion::sCopyInvAlpha(GL_FRAGMENT_SHADER,
                                       Process("    return vec4( 1.0, 1.0, 1.0, 1.0 - f.a );\n").c_str());
GLSL::Shader Conversion::sCopyInvLuma(GL_FRAGMENT_SHADER,
                                      Process("    return vec4( 1.0, 1.0, 1.0, 1.0 - luma( f ) );\n").c_str());
GLSL::Shader Conversion::sCopyLumaSaveColor(GL_FRAGMENT_SHADER,
                                            Process("    return vec4( f.rgb, luma( f ) );\n").c_str());
// White premultiplied by the alpha, so all four channels carry the same value.
GLSL::Shader Conversion::sCopyAlphaPremult(GL_FRAGMENT_SHADER, Process("    return vec4( f.a );\n").c_str());
GLSL::Shader Conversion::sCopyLumaPremult(GL_FRAGMENT_SHADER, Process("    return vec4( luma( f ) * f.a );\n").c_str());
GLSL::Shader Conversion::sCopyInvLumaPremult(GL_FRAGMENT_SHADER,
                                             Process("    return vec4( ( 1.0 - luma( f ) ) * f.a );\n").c_str());
// The new alpha is luma times the old alpha, and the colour is multiplied by it: luma 0.5 at alpha
// 0.5 gives 0.25.
GLSL::Shader Conversion::sCopyLumaSaveColorPremult(GL_FRAGMENT_SHADER,
                                                   Process("    float a = luma( f ) * f.a;\n"
                                                           "    return vec4( f.rgb * a, a );\n")
                                                       .c_str());
// The largest of the four channels becomes the alpha and the colour is divided by it: (0.2, 0.4,
// 0.1, 0) gives (0.5, 1, 0.25, 0.4), which multiplies back to the same colour. A pixel with
// nothing above 0 is returned as it is.
GLSL::Shader Conversion::sAdditiveColor(GL_FRAGMENT_SHADER,
                                        Process("    float i = max( max( f.r, f.g ), max( f.b, f.a ) );\n"
                                                "    if ( i > 0.0 ) return vec4( f.rgb / i, i );\n"
                                                "    return f;\n")
                                            .c_str());

// The copy shares the pieces and any waiting texture by pointer, so these have to outlive its use
// of them.
Conversion::Conversion(const Conversion& other)
    : fProgram(other.fProgram), fConversion(other.fConversion), fProcessing(other.fProcessing),
      fTexture(other.fTexture), fScale(other.fScale), fSuperWhite(other.fSuperWhite),
      fPiecesChanged(other.fPiecesChanged) {}

// Setting the same piece again keeps the built program. RemoveShaders drops the processing piece
// too, which is why Apply adds both. Null selects the default.
void Conversion::SetConversion(GLSL::Shader* shader) {
    if (shader == fConversion) return;
    fProgram.RemoveShaders();
    fConversion = shader;
    fPiecesChanged = true;
}

void Conversion::SetProcessing(GLSL::Shader* shader) {
    if (shader == fProcessing) return;
    fProgram.RemoveShaders();
    fProcessing = shader;
    fPiecesChanged = true;
}

void Conversion::Apply() const {
    auto& program = const_cast<EffectProgram&>(fProgram);
    if (fPiecesChanged) {
        program.AddShader(fConversion ? fConversion : &sDefaultConversion);
        program.AddShader(fProcessing ? fProcessing : &sNoProcess);
        fPiecesChanged = false;
    }
    fProgram.Apply();
    if (GLSL::Uniform* scale = fProgram.GetUniform("scale")) fProgram.SetUniform(scale, fScale);
    if (GLSL::Uniform* white = fProgram.GetUniform("superWhite")) fProgram.SetUniform(white, fSuperWhite ? 1 : 0);
    // The pointer is cleared once bound, so the texture need not outlive this call, and a later
    // Apply binds nothing unless a new texture was set.
    if (fTexture) {
        TextureUnit unit(0, *fTexture);
        if (GLSL::Uniform* source = fProgram.GetUniform("source")) fProgram.SetUniform(source, unit);
        if (GLSL::Uniform* number = fProgram.GetUniform("unit")) fProgram.SetUniform(number, 0);
        fTexture = nullptr;
    }
}

}  // namespace OGL_KIV7_AVX
