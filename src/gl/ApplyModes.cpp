/*
 * Composes GLSL text for the blend modes during static initialisation and runs a mode by joining
 * the multi-texture vertex shader, one of two main fragment shaders and the mode's own apply
 * piece. Run binds the two images, builds the plain or light program on first use, puts it in use
 * and then sets its uniforms; drawing is left to the caller. The numbered entries find the mode in
 * a table laid out in enum order, and the image entry adds the tile loop and the draw.
 */
#include "gl/ApplyModes.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "gl/GlContext.h"
#include "gl/GlSnapshot.h"
#include "gl/ImageDraw.h"
#include "gl/ImageTexture.h"
#include "gl/PixelFormats.h"
#include "gl/TiledBuffer.h"

namespace OGL_KIV7_AVX {

namespace {
// The main shaders only declare apply; the mode's piece defines it and linking joins the two. Run
// looks the uniforms up by these names, so a rename has to be made in both places.
const char kMainHead[] =
    "uniform sampler2DRect front;\n"
    "uniform sampler2DRect back;\n"
    "uniform float apply_mix;\n"
    "vec4 apply( vec4 fg, vec4 bg );\n";

// Blends premultiplied colour and divides the alpha out at the end. A front (1, 0, 0, 0.5) and a
// back (0, 0, 1, 1) give the plain sum (0.5, 0, 1, 1), its alpha clamped from 1.5. The test on
// result.a avoids dividing by zero where the result is fully transparent.
const char kMainFragment[] =
    "void main( )\n"
    "{\n"
    "    vec4 fg = texture2DRect( front, gl_TexCoord[0].st );\n"
    "    vec4 bg = texture2DRect( back, gl_TexCoord[1].st );\n"
    "    fg.rgb *= fg.a;\n"
    "    bg.rgb *= bg.a;\n"
    "    vec4 og = clamp( fg + bg, 0.0, 1.0 );\n"
    "    vec4 result = clamp( mix( og, apply( fg, bg ), apply_mix ), 0.0, 1.0 );\n"
    "    if ( result.a > 0.0 ) result.rgb /= result.a;\n"
    "    gl_FragColor = result;\n"
    "}\n";

// The front's brightest channel replaces its alpha, so (0.2, 0.6, 0.1) counts as 0.6 opaque, and
// black takes the else branch and writes alpha 0. The back is dimmed by one minus the front colour
// before apply sees it, so mix 0 gives that dimmed back and not the sum of the two images.
const char kMainLight[] =
    "void main( )\n"
    "{\n"
    "    vec4 fg = texture2DRect( front, gl_TexCoord[0].st );\n"
    "    vec4 bg = texture2DRect( back, gl_TexCoord[1].st );\n"
    "    fg.a = max( fg.r, max( fg.g, fg.b ) );\n"
    "    if ( fg.a > 0.0 ) {\n"
    "        fg = clamp( fg, 0.0, 1.0 );\n"
    "        bg.rgb *= bg.a;\n"
    "        bg.rgb *= ( 1.0 - fg.rgb );\n"
    "        vec4 result = clamp( apply( fg, bg ), 0.0, 1.0 );\n"
    "        result = mix( bg, result, apply_mix );\n"
    "        if ( result.a > 0.0 ) result.rgb /= result.a;\n"
    "        gl_FragColor = result;\n"
    "    } else\n"
    "        gl_FragColor = fg;\n"
    "}\n";

// The library functions a piece may call.
const char kDeclarations[] =
    "float luma( vec4 pixel );\n"
    "float saturation( vec4 pixel );\n"
    "float rand();\n";

// Helpers come before apply because GLSL needs a function declared before it is called. A declared
// library function that the piece does not call needs no definition at link time.
std::string ModePiece(const char* body, const char* helpers = "") {
    return std::string(kDeclarations) + helpers + "vec4 apply( vec4 fg, vec4 bg )\n{\n" + body + "}\n";
}

const char kOverAlpha[] = "fg.a + bg.a * ( 1.0 - fg.a )";

std::string RgbOver(const char* rgb) {
    return ModePiece((std::string("    return vec4( ") + rgb + ", " + kOverAlpha + " );\n").c_str());
}

// The helper is called as (front, back); swapping the two would change modes that treat them
// differently, such as overlay.
std::string PerChannel(const char* function, const char* definition) {
    return ModePiece((std::string("    return vec4( ") + function + "( fg.r, bg.r ), " + function + "( fg.g, bg.g ), " +
                  function + "( fg.b, bg.b ), " + kOverAlpha + " );\n")
                     .c_str(),
                 definition);
}

const char kFront[] = "    return fg;\n";

// The largest factor for d before L + factor * d reaches 1: L 0.6 and d 0.2 give 2. Both modes
// using it pass only d above 0, so the division by zero at d = 0 is not reached.
const char kMaxSatRatio[] = "float MaxSatRatio( float L, float d ) { return d > 0.0 ? ( 1.0 - L ) / d : -L / d; }\n";
// The factor that brings L + d back to the end of 0..1 it passed: L 0.8 and d 0.4 reach 1.2, so
// the factor is 0.2 / 0.4 = 0.5.
const char kClipFactor[] =
    "float ClipFactor( float L, float d )\n"
    "{\n"
    "    float n = L + d;\n"
    "    if ( n > 1.0 ) return ( 1.0 - L ) / d;\n"
    "    if ( n < 0.0 ) return -L / d;\n"
    "    return 1.0;\n"
    "}\n";

// Takes the back's differences from its luma, scales them to the front's saturation and recentres
// them on the front's luma. The ratio is limited only when it enlarges the differences, to stop
// rising channels at 1. A back without saturation would divide by zero, so it gives a grey of the
// front's luma. The alpha sum may exceed 1; both main shaders clamp it.
const char kHue[] =
    "    float fgLuma = luma( fg );\n"
    "    float fgSat = saturation( fg );\n"
    "    float bgSat = saturation( bg );\n"
    "    vec4 bgDelta = bg - luma( bg );\n"
    "    vec4 result;\n"
    "    if ( bgSat > 0.0 ) {\n"
    "        float ratio = fgSat / bgSat;\n"
    "        if ( ratio > 1.0 ) {\n"
    "            if ( bgDelta.r > 0.0 ) ratio = min( ratio, MaxSatRatio( fgLuma, bgDelta.r ) );\n"
    "            if ( bgDelta.g > 0.0 ) ratio = min( ratio, MaxSatRatio( fgLuma, bgDelta.g ) );\n"
    "            if ( bgDelta.b > 0.0 ) ratio = min( ratio, MaxSatRatio( fgLuma, bgDelta.b ) );\n"
    "        }\n"
    "        bgDelta *= ratio;\n"
    "        result = bgDelta + ( fgLuma - luma( bgDelta ) );\n"
    "    } else\n"
    "        result = vec4( fgLuma, fgLuma, fgLuma, 0.0 );\n"
    "    result.a = fg.a + bg.a;\n"
    "    return result;\n";

// The mirror of kHue: the front's own differences are rescaled to the back's saturation. A front
// without saturation has nothing to scale and keeps its colour.
const char kSaturation[] =
    "    float fgLuma = luma( fg );\n"
    "    vec4 fgDelta = fg - fgLuma;\n"
    "    float fgSat = saturation( fg );\n"
    "    vec4 result;\n"
    "    if ( fgSat > 0.0 ) {\n"
    "        float ratio = saturation( bg ) / fgSat;\n"
    "        if ( ratio > 1.0 ) {\n"
    "            if ( fgDelta.r > 0.0 ) ratio = min( ratio, MaxSatRatio( fgLuma, fgDelta.r ) );\n"
    "            if ( fgDelta.g > 0.0 ) ratio = min( ratio, MaxSatRatio( fgLuma, fgDelta.g ) );\n"
    "            if ( fgDelta.b > 0.0 ) ratio = min( ratio, MaxSatRatio( fgLuma, fgDelta.b ) );\n"
    "        }\n"
    "        vec4 delta = fgDelta * ratio;\n"
    "        result = delta + ( fgLuma - luma( delta ) );\n"
    "    } else\n"
    "        result = fg;\n"
    "    result.a = fg.a + bg.a;\n"
    "    return clamp( result, 0.0, 1.0 );\n";

// The smallest of the three factors shrinks all channels together; clipping each channel alone
// would shift the hue.
const char kColor[] =
    "    float fgLuma = luma( fg );\n"
    "    vec4 bgDelta = bg - luma( bg );\n"
    "    float k = min( ClipFactor( fgLuma, bgDelta.r ), min( ClipFactor( fgLuma, bgDelta.g ),\n"
    "                   ClipFactor( fgLuma, bgDelta.b ) ) );\n"
    "    if ( k < 1.0 ) bgDelta *= k;\n"
    "    vec4 result = bgDelta + ( fgLuma - luma( bgDelta ) );\n"
    "    result.a = fg.a + bg.a;\n"
    "    return result;\n";

// Scales the back to the front's luma: front 0.2 and back 0.4 halve each channel. The scaling also
// touches alpha, so bg.a is put back afterwards. A black back cannot be scaled and becomes a grey
// with the front's luma and alpha.
const char kLuminosity[] =
    "    float fgLuma = luma( fg );\n"
    "    if ( fgLuma <= 0.0 ) return vec4( 0.0 );\n"
    "    float bgLuma = luma( bg );\n"
    "    if ( bgLuma > 0.0 ) {\n"
    "        vec4 result = clamp( bg * fgLuma / bgLuma, 0.0, 1.0 );\n"
    "        result.a = bg.a;\n"
    "        return result;\n"
    "    }\n"
    "    float l = clamp( fgLuma, 0.0, 1.0 );\n"
    "    return vec4( l, l, l, fg.a );\n";

// A printf pattern whose %s receives the comparison. For f 0.9 and b 0.6, < picks 0.6, the value
// nearer 0.5, and > picks 0.9. A tie keeps the front.
const char kGray[] =
    "float Pick( float f, float b ) { return abs( 0.5 - b ) %s abs( 0.5 - f ) ? b : f; }\n";

std::string GrayPiece(const char* comparison) {
    char helper[128];
    // A one-character comparison fits well inside 128 bytes; snprintf would cut a longer text
    // short and leave broken GLSL.
    std::snprintf(helper, sizeof helper, kGray, comparison);
    return ModePiece("    return vec4( Pick( fg.r, bg.r ), Pick( fg.g, bg.g ), Pick( fg.b, bg.b ), bg.a );\n", helper);
}

const char kReverseSubtract[] =
    "    vec3 d = fg.rgb - bg.rgb;\n"
    "    return vec4( max( d, vec3( 0.0 ) ), clamp( fg.a + bg.a, 0.0, 1.0 ) );\n";

// The mode objects below read this string and the next in their initialisers. Dynamic
// initialisation within a file runs top to bottom, so both have to stay above them.
const std::string kOver = ModePiece("    return vec4( fg.rgb * fg.a + bg.rgb * ( 1.0 - fg.a ), fg.a + bg.a );\n");
const std::string kFrontPiece = ModePiece(kFront);
}  // namespace

GLSL::Shader ApplyMode::sMainFragment(GL_FRAGMENT_SHADER, (std::string(kMainHead) + kMainFragment).c_str());
GLSL::Shader ApplyMode::sMainLight(GL_FRAGMENT_SHADER, (std::string(kMainHead) + kMainLight).c_str());

ApplyMode ApplyMode::sOver(kOver.c_str());
ApplyMode ApplyMode::sLighten(RgbOver("max( fg.rgb, bg.rgb )").c_str());
ApplyMode ApplyMode::sDarken(RgbOver("min( fg.rgb, bg.rgb )").c_str());
ApplyMode ApplyMode::sMultiply(ModePiece("    return fg * bg;\n").c_str());
ApplyMode ApplyMode::sScreen(ModePiece("    return fg + bg * ( 1.0 - fg );\n").c_str());
ApplyMode ApplyMode::sDifference(RgbOver("abs( fg.rgb - bg.rgb )").c_str());
ApplyMode ApplyMode::sLighter(ModePiece("    return luma( fg ) > luma( bg ) ? fg : bg;\n").c_str());
ApplyMode ApplyMode::sDarker(ModePiece("    return luma( fg ) < luma( bg ) ? fg : bg;\n").c_str());
ApplyMode ApplyMode::sScaleMultiply(ModePiece("    return vec4( fg.rgb * bg.rgb * 4.0, fg.a );\n").c_str());
// Screen doubled and lowered by 1: two channels of 0.5 screen to 0.75 and give 0.5.
ApplyMode ApplyMode::sScaleScreen(
    ModePiece("    return vec4( 2.0 * ( fg.rgb + bg.rgb * ( 1.0 - fg.rgb ) ) - 1.0, fg.a );\n").c_str());
ApplyMode ApplyMode::sExpandDifference(RgbOver("abs( fg.rgb - bg.rgb ) * 2.0").c_str());
ApplyMode ApplyMode::sExpandDifference2(RgbOver("abs( fg.rgb - bg.rgb ) * 4.0").c_str());
ApplyMode ApplyMode::sAdd(ModePiece("    return fg + bg;\n").c_str());
ApplyMode ApplyMode::sSubtract(ModePiece("    return vec4( bg.rgb - fg.rgb, fg.a );\n").c_str());
// The front value picks the branch, and both formulas give b at f = 0.5, so there is no step
// between them.
ApplyMode ApplyMode::sOverlay(
    PerChannel("overlay", "float overlay( float f, float b ) { return f < 0.5 ? b * f * 2.0 : "
                          "2.0 * ( f + b * ( 1.0 - f ) ) - 1.0; }\n")
        .c_str());
// A back of 0.5 leaves the front as it is; f 0.5 with b 1 gives 0.75.
ApplyMode ApplyMode::sSoftLight(
    PerChannel("softlight", "float softlight( float f, float b ) { return f + ( b - 0.5 ) * ( 1.0 - f ) * f * 2.0; }\n")
        .c_str());
ApplyMode ApplyMode::sHardLight(PerChannel("hardlight",
                                           "float hardlight( float f, float b )\n"
                                           "{\n"
                                           "    float multiply = f * b;\n"
                                           "    float screen = f + b - multiply;\n"
                                           "    if ( b > 0.5 ) return f + ( screen - f ) * ( b - 0.5 ) * 0.5;\n"
                                           "    return f + ( multiply - f ) * ( 0.5 - b ) * 0.5;\n"
                                           "}\n")
                                    .c_str());
ApplyMode ApplyMode::sHue(ModePiece(kHue, kMaxSatRatio).c_str());
ApplyMode ApplyMode::sSaturation(ModePiece(kSaturation, kMaxSatRatio).c_str());
ApplyMode ApplyMode::sColor(ModePiece(kColor, kClipFactor).c_str());
ApplyMode ApplyMode::sLuminosity(ModePiece(kLuminosity).c_str());
ApplyMode ApplyMode::sTransparency(ModePiece("    return vec4( bg.rgb, max( 0.0, bg.a - fg.a ) );\n").c_str());
ApplyMode ApplyMode::sOpacity(ModePiece("    return vec4( bg.rgb, min( 1.0, bg.a + fg.a ) );\n").c_str());
ApplyMode ApplyMode::sMoreGray(GrayPiece("<").c_str());
ApplyMode ApplyMode::sLeastGray(GrayPiece(">").c_str());
ApplyMode ApplyMode::sReverseSubtract(ModePiece(kReverseSubtract).c_str());
ApplyMode ApplyMode::sClippedSubtract(kFrontPiece.c_str());
ApplyMode ApplyMode::sLessGray(kFrontPiece.c_str());
ApplyMode ApplyMode::sMostGray(kFrontPiece.c_str());
ApplyMode ApplyMode::sBoostExponential1(kFrontPiece.c_str());
ApplyMode ApplyMode::sBoostExponential2(kFrontPiece.c_str());
ApplyMode ApplyMode::sBoostEqualPowerPositive(kFrontPiece.c_str());
ApplyMode ApplyMode::sBoostEqualPowerNegative(kFrontPiece.c_str());
ApplyMode ApplyMode::sBoostEqualPowerBias1(kFrontPiece.c_str());
ApplyMode ApplyMode::s5050Mix(kFrontPiece.c_str());
ApplyMode ApplyMode::sDissolve(kFrontPiece.c_str());
ApplyMode ApplyMode::sDancingDissolve(kFrontPiece.c_str());
ApplyMode ApplyMode::sAlphaMask(kFrontPiece.c_str());
ApplyMode ApplyMode::sLumaMask(kFrontPiece.c_str());
ApplyMode ApplyMode::sInverseAlphaMask(kFrontPiece.c_str());
ApplyMode ApplyMode::sInverseLumaMask(kFrontPiece.c_str());
ApplyMode ApplyMode::sAddAlpha(kFrontPiece.c_str());
ApplyMode ApplyMode::sAddPremultiplied(kFrontPiece.c_str());
ApplyMode ApplyMode::sReverseSubtractBasic(ModePiece(kReverseSubtract).c_str());
ApplyMode ApplyMode::sBitwiseAND(kFrontPiece.c_str());
ApplyMode ApplyMode::sBitwiseOR(kFrontPiece.c_str());
ApplyMode ApplyMode::sBitwiseXOR(kFrontPiece.c_str());
// The threshold lies just above 1, so where the back's alpha is 0 a random value up to 1 cannot
// reach it and the front is kept. The higher the back's alpha, the more random values pass.
ApplyMode ApplyMode::sSoftDissolve(ModePiece("    float r = rand();\n"
                                         "    return bg.a + r >= 1.0001 ? fg * fg.a + bg * ( 1.0 - fg.a ) : fg;\n")
                                       .c_str());
ApplyMode ApplyMode::sDancingSoftDissolve(kFrontPiece.c_str());

// This object and the four after it have no number in GetApplyMode's table and are reached only by
// name. Even sNone shows the plain sum at mix 0.
ApplyMode ApplyMode::sNone(ModePiece("    return vec4( 0.0 );\n").c_str());
ApplyMode ApplyMode::sCopy(kFrontPiece.c_str());
ApplyMode ApplyMode::sFront(kFrontPiece.c_str());
ApplyMode ApplyMode::sBack(ModePiece("    return bg;\n").c_str());
ApplyMode ApplyMode::sUnder(ModePiece("    return vec4( bg.rgb * bg.a + fg.rgb * ( 1.0 - bg.a ), fg.a + bg.a );\n").c_str());

ApplyMode::ApplyMode(const char* source) : fShader(GL_FRAGMENT_SHADER, source) {}

// Copies the source alone. The original's programs were given pointers to its own fShader, so the
// copy starts with empty programs and builds them on first use.
ApplyMode::ApplyMode(const ApplyMode& other) : fShader(GL_FRAGMENT_SHADER, other.fShader.Source().c_str()) {}

namespace {
// Types that glUniform1i may set to a unit number; on a float uniform the call would raise a GL
// error.
bool IsSampler(unsigned type) { return type == GL_INT || type == GL_SAMPLER_2D || type == GL_SAMPLER_2D_RECT_ARB; }
}  // namespace

void ApplyMode::Run(const Texture& front, const Texture& back, float mix, bool light) const {
    const TextureUnit first(0, front), second(1, back);
    first.Apply();
    second.Apply();
    EffectProgram& program = fPrograms[light ? 1 : 0];
    if (program.ShaderCount() == 0) {
        program.AddShader(&EffectProgram::sMultiTexture);
        program.AddShader(light ? &sMainLight : &sMainFragment);
        // The programs receive a pointer to fShader, which is declared before them and is
        // therefore destroyed after them.
        program.AddShader(const_cast<GLSL::Shader*>(&fShader));
    }
    program.Apply();
    // Has to be set before the ApplyRandom call below, which uses it to choose the program and
    // returns at once while it is negative.
    fLast = light ? 1 : 0;
    if (GLSL::Uniform* u = program.GetUniform("front")) {
        first.Apply();
        if (IsSampler(u->Type())) Need(_glUniform1i)(int(*u), 0);
    }
    if (GLSL::Uniform* u = program.GetUniform("back")) {
        second.Apply();
        if (IsSampler(u->Type())) Need(_glUniform1i)(int(*u), 1);
    }
    if (GLSL::Uniform* u = program.GetUniform("apply_mix")) program.SetUniform(u, mix);
    // The soft dissolve's vector goes to its own program, now in use.
    if (this == &sSoftDissolve) ApplyRandom(0);
}

void ApplyMode::Apply(const Texture& front, const Texture& back, float mix) const { Run(front, back, mix, false); }

void ApplyMode::ApplyLight(const Texture& front, const Texture& back, float mix) const { Run(front, back, mix, true); }

// Angle 0 gives (1920, 0) and a quarter turn about (0, 1080), so changing the angle between draws
// changes the vector without rebinding the textures.
void ApplyMode::ApplyRandom(float angle) const {
    if (fLast < 0) return;
    const EffectProgram& program = fPrograms[fLast];
    if (GLSL::Uniform* u = program.GetUniform("random"))
        program.SetUniform(u, p2f(std::cos(angle) * 1920.0f, std::sin(angle) * 1080.0f));
}

// The entries must follow the order of PixelApplyMode, since the number is used directly as the
// index. The range is tested on both sides because the enum's int base can hold any int.
const ApplyMode* ApplyMode::GetApplyMode(PixelApplyMode mode) {
    static const ApplyMode* const kModes[eApplyModeCount] = {
        &sOver, &sLighten, &sDarken, &sMultiply, &sScreen, &sDifference, &sLighter, &sDarker, &sScaleMultiply,
        &sScaleScreen, &sExpandDifference, &sExpandDifference2, &sAdd, &sSubtract, &sOverlay, &sSoftLight,
        &sHardLight, &sHue, &sSaturation, &sColor, &sLuminosity, &sTransparency, &sOpacity, &sMoreGray,
        &sLeastGray, &sReverseSubtract, &sClippedSubtract, &sLessGray, &sMostGray, &sBoostExponential1,
        &sBoostExponential2, &sBoostEqualPowerPositive, &sBoostEqualPowerNegative, &sBoostEqualPowerBias1,
        &s5050Mix, &sDissolve, &sDancingDissolve, &sAlphaMask, &sLumaMask, &sInverseAlphaMask, &sInverseLumaMask,
        &sAddAlpha, &sAddPremultiplied, &sReverseSubtractBasic, &sBitwiseAND, &sBitwiseOR, &sBitwiseXOR,
        &sSoftDissolve, &sDancingSoftDissolve};
    if (int(mode) < 0 || int(mode) >= eApplyModeCount) return nullptr;
    return kModes[int(mode)];
}

// An unknown number binds nothing, so a draw that follows would use whatever program and textures
// were set before.
void ApplyMode::Apply(const Texture& front, const Texture& back, PixelApplyMode mode, float mix) {
    if (const ApplyMode* m = GetApplyMode(mode)) m->Apply(front, back, mix);
}

void ApplyMode::ApplyLight(const Texture& front, const Texture& back, PixelApplyMode mode, float mix) {
    if (const ApplyMode* m = GetApplyMode(mode)) m->ApplyLight(front, back, mix);
}

void ApplyMode::Apply(const XIImage* front, const XIImage* back, const XIImage* mask, XIImage* destination,
                      PixelApplyMode mode, float mix) {
    using Entry = void (*)(const XIImage*, const XIImage*, const XIImage*, XIImage*, PixelApplyMode, float);
    // The cast picks this one of the overloaded Apply functions. A true result means the call has
    // been handed over, so this thread must not go on.
    if (HandOver(static_cast<Entry>(&ApplyMode::Apply), front, back, mask, destination, mode, mix)) return;
    const ApplyMode* applyMode = GetApplyMode(mode);
    if (!applyMode || !IsValid(destination)) return;
    SubImageTexture first, second;
    first.SetImage(front);
    if (IsValid(mask)) first.SetMask(mask);
    if (IsValid(back)) second.SetImage(back);
    TiledBuffer buffer(destination);
    while (buffer.Next()) {
        const Region tile = buffer.GetCurrentTile();
        // Both textures take the same tile region, which keeps front and back aligned in each
        // tile.
        first.SetRegion(tile);
        second.SetRegion(tile);
        State state;
        state.Retrieve();
        // The shader has already composited both images, so blending must replace the target's
        // pixels and the depth test must let the quad through. The state found here is put back
        // before the next tile.
        BlendFunc::Replace.Apply();
        DepthFunc::Always.Apply();
        applyMode->Apply(first, second, mix);
        EffectProgram::DrawRegion(tile, GL_TEXTURE1);
        state.Apply();
    }
}

}  // namespace OGL_KIV7_AVX
