// The Duzavoda Zezav particles: a cloud of particles born from an ellipsoid
// producer in a 3-D world, seen through a perspective camera.  Each frame of
// the particles' life is one generation, its parameters read at its birth
// time by the effect (DuzavodaZezav.h); every particle of a generation is
// generated again in each frame from a seed that depends only on the birth
// time and "Random Seed", moved in closed form by one of the animation
// systems, acted on by the floor and drawn as one of the particle objects.
// A frame therefore renders alike alone, in any order and on any number of
// bands.
//
// World units are image widths; the origin is the image centre, x grows to
// the right, y downward (the floor is a plane of constant y; above the floor
// means a smaller y), z away from the viewer.  Ages run in units of 1/30
// second whatever the frame rate.
//
// The renderer generates the generations' particles once a frame (the
// generations shared out over the pool's jobs, each into its own list) and
// then draws them in row bands, newest generation first and candidates in
// order; each band draws the particles that reach its rows, clipped to them.
// A particle in front of the world's centre plane is laid over the picture,
// one behind it under the picture.
#pragma once
#include <cstdint>
#include <vector>

#include "XPlatform/Classes/PixelDepth.h"
#include "XPlatform/Classes/Rect.h"
#include "helpers/ParticleGeometry.h"

KIV_BEGIN_DEPTH

class AreaResample;
class Host;
class WorldSampler;
class XGWorld;

namespace DuzavodaZezavFilterNS {

// "Animation System" items (0-based; 3, 9 and 12 are separators).
enum : int32_t {
    kExplosive = 0,
    kDirectionAxis = 1,
    kConeAxis = 2,
    kViscous = 4,
    kTwirl = 5,
    kTwirly = 6,
    kVortex = 7,
    kFire = 8,
    kJet = 10,
    kJetSideways = 11,
    kFractalOmni = 13,
    kFractalUni = 14,
    kAnimationCount = 15,
};

// "Particle Objects" items (0-based; 3, 8 and 17 are separators).
enum : int32_t {
    kPixel = 0,
    kAntialiasedPixel = 1,
    kStar = 2,
    kShadedSphere = 4,
    kFadedSphere = 5,
    kDarkFadedSphere = 6,
    kBubble = 7,
    kMotionPolygon = 9,
    kMotionSquare = 10,
    kPolygon = 11,
    kSquare = 12,
    kTexturedPolygon = 13,
    kTexturedSquare = 14,
    kTetrahedron = 15,
    kCuby = 16,
    kLensConvex = 18,
    kLensConcave = 19,
    kLensFade = 20,
    kLensDarkenFade = 21,
    kLensBubble = 22,
    kObjectCount = 23,
};

enum : int32_t { kBirthDeath = 0, kOriginalDeath = 1, kBirthOriginal = 2, kOriginalOriginal = 3 };
enum : int32_t { kFullRender = 0, kAboveFloor = 1, kOnOrBelowFloor = 2 };
enum : int32_t { kStandard = 0, kReflectedOnFloor = 1, kProjectedOnFloor = 2 };
enum : int32_t { kCueNone = 0, kCueFade = 1, kCueFog = 2 };
enum : int32_t { kFloorIgnored = 0, kFloorIce = 1, kFloorGlue = 2, kFloorBounce = 3 };

// Particle flags: the union of the object's and the animation system's.
enum : int32_t {
    kNeedsProducerMotion = 0x1,
    kAngleVaries = 0x2,
    kPerGeneration = 0x4,   // colour and opacity per generation only
    kIceOnly = 0x8,         // the floor acts only in Ice mode
    kGravityReversed = 0x10,
    kRotates = 0x80,
    kSparse = 0x100,        // one in four of an eighth of the count
    kScaledCount = 0x200,   // count scaled by the horizontal downsample
};
int32_t ObjectFlags(int32_t object);
int32_t AnimationFlags(int32_t animation);

// The frame's camera pair and view: camera "now" at the frame's time, "prev"
// one host time step earlier; sizes of the destination in pixels.
struct DuzavodaZezavView {
    ParticleCamera now, prev;
    float width = 0, height = 0, halfWidth = 0, halfHeight = 0, diagonal = 0;
    double depth = 4;
    int32_t depthCue = kCueNone;
    Pixel fogColor{0, 0, 0, Channel(kWhite)};
    double shutter = 1;        // fraction of a frame
    double motionSamples = 0;  // 16 with motion blur at high quality, else 0
};

// What the effect reads once a render for the renderer (and its guides).
struct DuzavodaZezavSettings {
    float opacityCurve[257] = {};  // entry k at k / 256 of the life
    int32_t renderParticles = kFullRender, renderAnimation = kStandard, floorInteraction = kFloorIgnored;
    float bounceAmount = 0, bounceRandom = 0, bounceSpread = 0, releaseDelay = 0;
    Point3D gravity, light, axisDirection, rotationSpread;
};

// One generation: the particles born in one frame slot, with the parameters
// of its birth time.
struct ParticleGeneration {
    bool skip = true;
    float birthCount = 0;  // "Birth Rate" x 256
    Point3D radius, producer, producerPrev, producerPrev2;
    int32_t animation = 0, object = 0;
    float extra = 0, gravity = 0, speed = 0, extraAngle = 0, maxOpacity = 0;
    bool useCustomColors = false;
    Pixel birthColor{0, 0, 0, Channel(kWhite)}, deathColor{0, 0, 0, Channel(kWhite)};
    Pixel customColors[5] = {};
    int32_t colorMap = 0;
    float birthSize = 0, deathSize = 0, sizeRandomness = 0, floor = 0;
    float extraAnglePrev = 0, speedPrev = 0;
};

struct DuzavodaZezavParams {
    std::vector<ParticleGeneration> generations;  // element k: generation firstGeneration + k
    float generationCount = 0;                    // life in frames; generations run while below it
    int32_t timeNow = 0, frameStart = 0, timeScale = 0, frameDuration = 0;
    float shutter = 1, frameFraction = 0;
    bool highQuality = false;
    int32_t seed = 0;
    int32_t firstGeneration = 0;  // -1 for fields at high quality
    Point3D axisU, axisV, axis;   // the axis basis and the axis direction as entered
    double frameScaleSquared = 1; // (30 / frames per second)^2
    float xRatio = 1, yRatio = 1; // downsample ratios
    float sx = 1, sy = 1, invSx = 1, invSy = 1;
    DuzavodaZezavSettings settings;
    DuzavodaZezavView view;
};

// One particle as the drawing takes it: projected, depth-cued, with what its
// object needs.  top and bottom bound the rows it may touch.
struct ParticleDrawRecord {
    int32_t object = 0;
    bool inFront = false, motionActive = false, sampled = false, rotates = false;
    Pixel color{};
    double xc = 0, yc = 0, xo = 0, yo = 0;  // close and open points on screen
    double pixelSize = 0, maxPixelSize = 0, size = 0, r = 0, distance = 0;
    double spin[3] = {0, 0, 0};
    double ageClose = 0, ageOpen = 0, spinRate = 0;
    Point3D birth;
    ScreenPoint poly[4];  // the motion triangle (3) or quad (4)
    int32_t samples = 1;
    int32_t top = 0, bottom = 0;
};

// The fractal value noise of two animation systems: midpoint displacement on
// a lattice of 10000 units per world unit; about -1..1.
double FractalNoise3D(double x, double y, double z);

// The colour of a particle by the colour map between `from`, `to` and the
// source pixel under the world point (mirrored into the picture), at f of
// its life; alpha scaled by the opacity.
Pixel ParticleColor(int32_t colorMap, const Point3D& point, const XGWorld& source, double opacity, Pixel from,
                    Pixel to, double f);
// The five custom colours at f of the life (colour bytes; alpha of the lower).
Pixel CustomGradientColor(const Pixel* colors, double f);

// The depth cue of a particle at depth z: false when it hides the particle.
bool ApplyDepthCue(Pixel& color, const DuzavodaZezavView& view, double z);

// The particles of generation index i that are drawn, in candidate order.
// Answers false when the generation draws nothing.  Allocates only in out.
bool GenerateGeneration(const DuzavodaZezavParams& p, const XGWorld& source, int32_t i,
                        std::vector<ParticleDrawRecord>& out);

class DuzavodaZezavRenderer {
public:
    DuzavodaZezavRenderer(Host* host, const XGWorld& source, XGWorld& destination, const DuzavodaZezavParams& params);
    // Draws into the destination; bandCount 0 lets the process choose.
    // False when stopped.  The particles of the frame are kept in `lists`
    // when given, else in the calling thread's lists (emptied first, their
    // memory kept for the next frame).
    bool Render(int32_t bandCount = 0, std::vector<std::vector<ParticleDrawRecord>>* lists = nullptr);
    // One particle, clipped to the band.
    void DrawParticle(const Rect& band, const WorldSampler& point, const AreaResample* box,
                      const ParticleDrawRecord& record) const;

private:
    Host* fHost;
    const XGWorld& fSource;
    XGWorld& fDestination;
    const DuzavodaZezavParams& fParams;
};

}  // namespace DuzavodaZezavFilterNS
KIV_END_DEPTH
