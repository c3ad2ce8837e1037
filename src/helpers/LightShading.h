// The light block shared by the particle, stylize and transition effects
// that shade with a light (parameter ids 0x840001..0x840036), and the shading
// objects built from it.
//
//     LightBlockValues v = ...;                      // the block at this frame
//     LightProperties props = EvaluateLightProperties(v, width, height, sx, sy, false, time);
//     LightShader shader(props);                     // one per pass, shared by the bands
//     LightGrain grain = shader.GrainForRow(y);      // per row: bands never share it
//     shader.ShadeSurfacePixel(pixel, normal, t, x, y, grain);
//
// The grain generator (seed := seed * 1103515245 + 12345, 15-bit values) is
// seeded per row from the shader's seed, so the grain of a pixel does not
// depend on how the rows are cut into bands or on the order bands run in.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "XPlatform/Classes/PixelDepth.h"
#include "XPlatform/Classes/PixelTypes.h"

KIV_BEGIN_DEPTH

namespace lightids {
inline constexpr int32_t kOn = 0x840001;
inline constexpr int32_t kType = 0x840003;
inline constexpr int32_t kElevation = 0x840004;
inline constexpr int32_t kDirection = 0x840005;
inline constexpr int32_t kPosition = 0x840006;  // x; y at 0x840007
inline constexpr int32_t kIntensity = 0x84000A;
inline constexpr int32_t kColor = 0x84000B;
inline constexpr int32_t kAmbient = 0x84000C;
inline constexpr int32_t kDiffuse = 0x84000D;
inline constexpr int32_t kSpecular = 0x84000E;
inline constexpr int32_t kSpread = 0x84000F;
inline constexpr int32_t kMetallic = 0x840010;
inline constexpr int32_t kNoise = 0x840011;
inline constexpr int32_t kSceneLights = 0x84002F;
inline constexpr int32_t kSpotInner = 0x840031;
inline constexpr int32_t kSpotMinFeather = 0x840032;
inline constexpr int32_t kSpotNarrowing = 0x840034;
inline constexpr int32_t kSpotFalloff = 0x840036;
}  // namespace lightids

// The per-effect defaults of the block, standard values filled in.
struct LightPropertiesDefaults {
    uint8_t enabled = 1;
    int32_t lightType = 0;  // 0 distant, 1 point
    float elevation = 70;
    float direction = -45;
    float positionY = 0.25f;
    float positionX = 0.25f;
    float intensity = 100;
    uint8_t color[4] = {255, 255, 255, 255};
    float ambient = 100;
    float diffuse = 0;
    float specular = 100;
    float specularSpread = 0.02f;
    float metallic = 50;
    float noise = 5;
    uint8_t unitMode = 0;
};

// The block's values at one time, as the parameters hold them.
struct LightBlockValues {
    bool enabled = true;
    int32_t lightType = 0;
    float elevation = 70, direction = -45, positionX = 0.25f, positionY = 0.25f;
    float intensity = 100;
    uint8_t color[4] = {255, 255, 255, 255};
    float ambient = 100, diffuse = 0, specular = 100, specularSpread = 0.02f, metallic = 50, noise = 5;
};

// The evaluated block.
struct LightProperties {
    uint8_t enabled = 0;
    float ambient = 0;
    int32_t ambientFixed = 0;    // 1.15
    float diffuse = 0;           // x intensity
    float specular = 0;          // x intensity
    float specularPower = 0;     // 1 / spread
    int32_t metallicInverse = 0; // 0..256
    uint8_t color[4] = {};
    float intensity = 0;
    float noiseAmount = 0;
    int32_t time = 0;
    int32_t lightType = 0;
    float light[3] = {};
    float view[3] = {0, 0, 1};
};

// The block at a frame: W and H the rendered world's size, scaleX and scaleY
// the frame's scale against full-size square pixels; rawUnits takes ambient,
// diffuse, specular and elevation without the percent scaling.
LightProperties EvaluateLightProperties(const LightBlockValues& v, int32_t width, int32_t height, float scaleX,
                                        float scaleY, bool rawUnits, int32_t time);

// Normalises a vector in place when its length is above 0.
void NormalizeVector(float v[3]);

// The 106-float specular curve of a power: start, step, 1/step, range, 101
// samples, 1.
using SpecularCurve = std::array<float, 106>;
void BuildSpecularCurve(SpecularCurve& table, float power);
float LookupSpecularCurve(const SpecularCurve& table, float x);

// Phong intensity of a unit normal lit from the unit vector light.
double PhongIntensity(const double normal[3], const double light[3], double ambient, double diffuseWeight,
                      double specularWeight, double power);

// Grain state of one row (or band) of a pass.
struct LightGrain {
    int32_t seed = 0;
    int32_t Next() {
        seed = int32_t(uint32_t(seed) * 1103515245u + 12345u);
        return (seed >> 16) & 0x7fff;
    }
    // Where `draws` calls of Next() leave the seed, composing the step with
    // itself along the bits of the count.
    void Skip(uint32_t draws) {
        uint32_t a = 1103515245u, c = 12345u, s = uint32_t(seed);
        for (; draws != 0; draws >>= 1) {
            if (draws & 1u) s = s * a + c;
            c *= a + 1u;
            a *= a;
        }
        seed = int32_t(s);
    }
};

class LightShader {
public:
    // Keeps a pointer to props, which must outlive the shader.
    explicit LightShader(const LightProperties& props);
    // The first call adds n to the seed; later calls do nothing.
    void AddSeedOffset(int32_t n);
    int32_t Seed() const { return fSeed; }
    // The generator of a row, seeded from the shader's seed and the row.
    LightGrain GrainForRow(int32_t row) const;
    // Shades an 8-bit BGRA pixel in place for the unit normal at (x, y); t in
    // 0..1 moves the result toward a flat half-grey ambient.  Answers the
    // intensity before the dither, on a scale where 0 leaves the pixel as is.
    float ShadeSurfacePixel(Pixel32& pixel, const double normal[3], double t, double x, double y,
                            LightGrain& grain) const;
    // The single-light shading in 1.15 fixed point: the source pixel lit by
    // the unit normal n from the unit light vector l, with the ambient
    // (1.15) and the diffuse and specular weights given; one grain draw.
    // Colour channels and the alpha are this build's; the sums are limited
    // to 0..white before the highlight and after it.
    Pixel ShadeNormal(const float n[3], const float l[3], const Pixel& source, int32_t ambientFixed,
                      float diffuseWeight, float specularWeight, LightGrain& grain) const;
    // ShadeNormal with its grain draw given as the grain value g (the draw
    // times the block's noise amount).
    Pixel ShadeNormalWithGrain(const float n[3], const float l[3], const Pixel& source, int32_t ambientFixed,
                               float diffuseWeight, float specularWeight, float g) const;
    // The pixel at (x, y) shaded in place (a point light's vector taken from
    // (x scaleX, y scaleY)); a disabled block leaves it and draws no grain.
    void ShadePixel(Pixel& pixel, const float n[3], int32_t x, int32_t y, float scaleX, float scaleY,
                    int32_t ambientFixed, float diffuseWeight, float specularWeight, LightGrain& grain) const;
    // ShadePixel(pixels[i], {n0[i], n1[i], n2[i]}, i, y, ...) for the pixels
    // i of 0..n - 1 whose skip[i] is 0 (every one without skip), in order
    // (the same grain draws), to
    // the bit; eight pixels a step on the AVX2 path at 8 bits.  grainRow
    // holds the row's grain values (grown on first use).
    void ShadeRow(Pixel* pixels, const float* n0, const float* n1, const float* n2, const uint8_t* skip, int32_t n,
                  int32_t y, float scaleX, float scaleY, int32_t ambientFixed, float diffuseWeight,
                  float specularWeight, LightGrain& grain, std::vector<float>& grainRow) const;
    // The light vector at (x, y) for the particle shading: the distant
    // light's, or the normalised vector to a point light.
    void LightVectorAt(float l[3], float x, float y) const;
    // Diffuse (n . l) and specular terms of one side of a surface: both 0
    // when the surface faces away; no specular when the block's specular is 0.
    void SphereTerms(const float n[3], const float l[3], float& diffuse, float& specular) const;
    // Two-sided lighting of a see-through sphere: the front as ShadeNormal
    // with the block's weights times w, then the far inside surface at half
    // weight; highlights raise the alpha.  One grain draw.
    Pixel ShadeSphereNormal(const Pixel& source, const float n[3], const float l[3], float w,
                            LightGrain& grain) const;
    void ShadeSphere(Pixel& pixel, const float n[3], int32_t x, int32_t y, float invScaleX, float invScaleY, float w,
                     LightGrain& grain) const;
    const SpecularCurve& Curve() const { return fCurve; }
    const LightProperties& Properties() const { return *fProps; }

private:
    const LightProperties* fProps;
    int32_t fSeed;
    bool fSeeded = false;
    SpecularCurve fCurve{};
};

// One scene light as the host delivers it.
struct SceneLight {
    int32_t type = 0;  // 0 parallel, 1 spot, 2 point, 3 ambient (4 is read as 3)
    int32_t intensity = 100;
    uint8_t colour[4] = {255, 255, 255, 255};  // b, g, r, a
    float coneAngle = 90;
    float coneFeather = 50;
    float position[3] = {};
    float pointOfInterest[3] = {};
};

struct LightSource {
    int32_t type = 0;
    float intensity = 0;
    float red = 0, green = 0, blue = 0;
    float outerAngle = 0, feather = 0, innerAngle = 0;
    float cosOuterHalf = 0, cosInnerHalf = 0;
    float position[3] = {}, target[3] = {}, direction[3] = {};

    static LightSource FromSceneLight(int32_t type, int32_t intensityPercent, const uint8_t colour[4], float coneAngle,
                                      float coneFeather, const float position[3], const float target[3],
                                      double innerPercent, double minFeather, double oneMinusMinFeather,
                                      double featherNarrowing);
};

// The material values a light set reads from the block.
struct LightSetMaterial {
    float ambient = 100, diffuse = 0, specular = 100, specularSpread = 0.02f, metallic = 50;
    float spotInner = 18.5f, spotMinFeather = 0.7f, spotFalloff = 100, spotNarrowing = 0;
};

class LightSet {
public:
    LightSet(const std::vector<SceneLight>& lights, float pixelScaleX, float pixelScaleY, const LightSetMaterial& m);
    int32_t Count() const { return int32_t(fLights.size()); }
    const std::vector<LightSource>& Lights() const { return fLights; }
    float ambient = 0, diffuse = 0, specular = 0, metallicInverse = 0, metallic = 0, specularPower = 0;
    float falloff1 = 0, falloff2 = 0, falloff3 = 0;
    float view[3] = {0, 0, 0};
    bool HasSpecularCurve() const { return fHasCurve; }

private:
    std::vector<LightSource> fLights;
    float fPixelScaleX, fPixelScaleY;
    SpecularCurve fCurve{};
    bool fHasCurve = false;
};

// A float colour (0..1 a channel) into the colour channels of a pixel:
// each limited to 0..1 (not-a-number gives 0), then floor(v white + 0.5);
// alpha untouched.
struct FloatRGB {
    float red = 0, green = 0, blue = 0;
};
void WriteFloatRGB(const FloatRGB& colour, Pixel& pixel);

void ScaleVector3(const float source[3], float destination[3], float factor);

KIV_END_DEPTH
