// The Diravive Vovevar IV particles: cohorts of particles born from an
// emitter over time, moved by one of twelve animation systems and drawn with
// one of the particle objects (pixels with trails, stars, drops, discs,
// turning flat and solid shapes, textured shapes that carry a piece of the
// picture, lenses and lit spheres).
//
// The effect reads one cohort per frame of the longevity window, its
// parameters taken at the cohort's birth time (DiraviveVovevarIV.h).  Every
// particle of a cohort is generated again in each frame from a seed that
// depends only on the birth time and "Random Seed", so a frame renders alike
// alone, in any order and on any number of bands.
//
// The renderer generates the cohorts' particles once a frame (cohorts shared
// out over the pool's jobs, each into its own list) and then draws them in
// row bands, youngest cohort first and slots in order; each band draws the
// particles that reach its rows, clipped to them.
//
// Lengths are output pixels; time inside the motion runs in frame units of
// 1/30 second whatever the frame rate.
#pragma once
#include <cstdint>
#include <vector>

#include "XPlatform/Classes/PixelDepth.h"
#include "XPlatform/Classes/Rect.h"
#include "helpers/LightShading.h"

KIV_BEGIN_DEPTH

class AreaResample;
class Host;
class WorldSampler;
class XGWorld;

namespace KIVDiraviveVovevarIVFilterNS {

// "Animation System" items (0-based; 6 and 11 are separators).
enum : int32_t {
    kExplosive = 0,
    kFractalExplosive = 1,
    kTwirl = 2,
    kTwirly = 3,
    kVortex = 4,
    kFire = 5,
    kDirectional = 7,
    kDirectionalNormalized = 8,
    kBiDirectional = 9,
    kBiDirectionalNormalized = 10,
    kJet = 12,
    kJetSideways = 13,
    kSystemCount = 14,
};

// "Particle Objects" items (0-based; 3, 9, 18 and 24 are separators).
enum : int32_t {
    kPixel = 0,
    kAntialiasedPixel = 1,
    kStar = 2,
    kDrop = 4,
    kShadedSphere = 5,
    kFadedSphere = 6,
    kShadedFadedSphere = 7,
    kBubble = 8,
    kMotionPolygon = 10,
    kPolygon3D = 11,
    kSquares3D = 12,
    kCuby = 13,
    kTetrahedrons = 14,
    kEmblem = 15,
    kTexturedPoly = 16,
    kTexturedSquare = 17,
    kLensConvex = 19,
    kLensConcave = 20,
    kLensFade = 21,
    kLensDarkenFade = 22,
    kLensBubble = 23,
    kAdvancedSphere = 25,
    kAdvancedLens = 26,
    kObjectCount = 27,
};

// "Opacity Map" and "Color Map" items.
enum : int32_t { kFadeOut = 0, kFadeIn = 1, kFadeInOut = 2, kFadeOutIn = 3, kOscillate = 4, kFadeOutFast = 5, kConstant = 6 };
enum : int32_t { kBirthToDeath = 0, kOriginalToDeath = 1, kBirthToOriginal = 2, kOriginalToOriginal = 3 };

// One cohort: the particles born in one frame slot, with the parameters
// read at its birth time.  Positions in output pixels.
struct ParticleCohort {
    bool empty = true;
    float rate = 0;              // "Birth Rate" x 256
    float radiusX = 0, radiusY = 0;
    double emitterX = 0, emitterY = 0;
    int32_t system = 0, object = 0;
    float extra = 0, gravity = 0, velocity = 0;
    float direction = 0;         // 1/512 turn
    float maxOpacity = 0;
    Pixel birthColor{0, 0, 0, Channel(kWhite)}, deathColor{0, 0, 0, Channel(kWhite)};
    int32_t opacityMap = 0, colorMap = 0;
    float birthSize = 0, deathSize = 0, sizeRandomization = 0, airResistance = 0;
    int32_t opacityShape = 0, lightStyle = 0;
    float lightIntensity = 0;
    double previousX = 0, previousY = 0;    // one frame back, fractions of the frame
    double previousX2 = 0, previousY2 = 0;  // two frames back
    float previousDirection = 0;
};

struct DiraviveVovevarIVParams {
    std::vector<ParticleCohort> cohorts;  // record k - 1 is cohort k
    int32_t cohortCount = 0;              // 0: nothing to draw
    float frames = 0;                     // longevity in frames
    int32_t shiftedTime = 0, shiftedFrameStart = 0, timeScale = 0, frameDuration = 0;
    float shutter = 1, frameFraction = 0;
    bool highQuality = false;
    int32_t seed = 0;
    LightProperties light;
    float xRatio = 1, yRatio = 1;                  // downsample ratios
    float sx = 1, sy = 1, invSx = 1, invSy = 1;    // pixel scales of the spheres
};

// One particle, as the drawing takes it.
struct ParticleDrawRecord {
    int32_t object = 0;
    float direction = 0;
    float size = 0, birthSize = 0, sizeChange = 0, deathSize = 0, unit = 0;
    float x2 = 0, x = 0, y2 = 0, y = 0;
    Pixel color{};
    float birthX = 0, birthY = 0;
    float sizeVariation = 1;
    float angleX = 0, angleY = 0, angleZ = 0;
    float travel = 0;
    int32_t opacityShape = 0, lightStyle = 0;
    float lightIntensity = 0;
    int32_t top = 0, bottom = 0;  // the rows the particle may touch
};

// The colour of a particle by the colour map between the birth and death
// colours and the input pixel (x, y) (transparent outside), at t of its life,
// its alpha then scaled by (256 - fade) / 256.
Pixel LookupParticleColor(int32_t colorMap, int32_t x, int32_t y, const XGWorld& input, int32_t fade,
                          const Pixel& birth, const Pixel& death, float t);

// The radius profile of the fractal explosion: the 256-entry table at x,
// linearly between the cells in high quality.
float FractalLookup(bool highQuality, float x, const int32_t* table);
// The table of a fractal cohort, from its direction.
void BuildFractalTable(float direction, int32_t table[256]);

// Appends the particles of cohort k (1-based) that are drawn, in slot order.
// Answers false when the cohort draws nothing.  Allocates only in out.
bool GenerateCohort(const DiraviveVovevarIVParams& p, const XGWorld& input, int32_t k,
                    std::vector<ParticleDrawRecord>& out);

// The particle slots cohort k fills this frame (before the sparse and disc
// tests), 0 for a cohort that draws nothing.
int32_t CohortSlots(const DiraviveVovevarIVParams& p, int32_t k, float outputWidth, float outputHeight);

class DiraviveVovevarIVRenderer {
public:
    DiraviveVovevarIVRenderer(Host* host, const XGWorld& input, XGWorld& output, const DiraviveVovevarIVParams& params);
    // Draws into the output (which the caller has cleared); bandCount 0 lets
    // the process choose.  False when stopped.
    // The particles of the frame are kept in `lists` when given, else in
    // the calling thread's lists (emptied first, their memory kept for the
    // next frame).
    bool Render(int32_t bandCount = 0, std::vector<std::vector<ParticleDrawRecord>>* lists = nullptr);
    // One particle into the output, clipped to the band.
    void DrawParticle(const Rect& band, const WorldSampler& point, const AreaResample* box, const LightShader& shader,
                      float sizeScale, const ParticleDrawRecord& record) const;

private:
    Host* fHost;
    const XGWorld& fInput;
    XGWorld& fOutput;
    const DiraviveVovevarIVParams& fParams;
};

}  // namespace KIVDiraviveVovevarIVFilterNS
KIV_END_DEPTH
