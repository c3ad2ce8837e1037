// The Ze. Vudadir blobs: liquid metal poured from producer ellipses.  Every
// earlier frame within the longevity emitted a generation of blobs; each
// blob flies along the path of its generation's animation system, grows or
// shrinks over its life and is added, as a soft bump (a disc, or an ellipse
// stretched along its motion over the shutter), into a height field.  The
// field is then shaded through the height-map shader: where it rises above
// 0.1 it refracts and lights the picture, elsewhere the output is clear.
//
// Nothing is kept between frames: a generation's blobs are drawn from a
// stream seeded with its birth time, so a blob keeps its identity while its
// age grows.  The field is built in row bands, every band walking all the
// blobs in the same order and adding those that reach its rows, so a frame
// renders alike alone, in any order and on any number of bands.
#pragma once
#include <cstdint>
#include <vector>

#include "XPlatform/Classes/PixelDepth.h"
#include "XPlatform/Classes/Rect.h"
#include "helpers/LightShading.h"

KIV_BEGIN_DEPTH

class Float32Map;
class HeightMapShader;
class Host;
class XGWorld;

namespace ZeVudadirFilterNS {

// "Animation System" items, counted from 1 (7 and 12 are separators).
enum : int32_t {
    kExplosive = 1,
    kFractalExplosive = 2,
    kTwirl = 3,
    kTwirly = 4,
    kVortex = 5,
    kFire = 6,
    kDirection = 8,
    kDirectionNormalized = 9,
    kBidirectional = 10,
    kBidirectionalNormalized = 11,
    kJet = 13,
    kJetSideways = 14,
};
// Bits of a system: the producer's motion is used; the direction turns
// across the frame in high quality; the fractal speed table is built.
enum : uint32_t { kSystemJet = 1, kSystemDirection = 2, kSystemFractal = 0x40 };
uint32_t AnimationSystemFlags(int32_t system);

// The blobs one producer emitted in one earlier frame.
struct ZeVudadirGeneration {
    bool skip = true;          // frame-wide: no generation this frame
    float birthCount = 0;      // candidates ("Birth Rate" x 16)
    float radiusX = 0, radiusY = 0;
    float x = 0, y = 0;        // producer centre at the birth time, pixels
    float previousX = 0, previousY = 0, previous2X = 0, previous2Y = 0;
    int32_t system = kExplosive;  // frame-wide
    float extra = 0, gravity = 0, velocity = 0;
    float direction = 0;       // 1/512 turn
    float influence = 0;
    int32_t influenceMap = 3;  // frame-wide, 1..5
    float birthSize = 0, deathSize = 0, resistance = 0;
    uint32_t systemFlags = 0;  // frame-wide
    float previousDirection = 0;
};

struct ZeVudadirRenderParams {
    float displacement = 0;
    bool highQuality = false;
    float scaleX = 1, scaleY = 1;  // logical units to output pixels
    LightProperties light;
    const Float32Map* chooserMatte = nullptr;  // 0..1 per output pixel, or none
    bool clipHeight = false, modifyDisplacement = false, modifyLighting = false, baseBlobHeight = false;
    bool noSimulation = false;
    bool heightView = false;
    float growthRate = 0;
    // Time: the shifted current time, the frame start, the frame duration
    // (host units), the fraction of the frame, 30 / frames a second, the
    // shutter and the longevity in frames.
    int32_t currentTime = 0, frameStart = 0, step = 0;
    float fraction = 0, frameUnit = 1, shutter = 1, longevity = 0;
    float pixelAspect = 1, xDownsample = 1, widthRatio = 1;
    int32_t producers = 1;
    // Frame i (1 .. trunc(longevity)) starts at record (i - 1) x producers.
    std::vector<ZeVudadirGeneration> generations;
};

// The sine of an angle in 1/512 turn through the 512-entry table, linear
// between the entries in high quality.
float TableSine(float angle, bool highQuality);

// The height field of the frame, rows -1 .. height - 1 (row -1 first).
class ZeVudadirRenderer {
public:
    ZeVudadirRenderer(Host* host, const XGWorld& source, XGWorld& output, ZeVudadirRenderParams params);
    ~ZeVudadirRenderer();
    // Builds the field and shades the output, in bands (0: as many as the
    // process likes).  False when stopped.
    bool Render(int32_t bandCount = 0);
    // The field rows [first, end) of one band (first may be -1): the base
    // height, then every blob that reaches them.
    void FieldBand(int32_t first, int32_t end);
    void ShadeRow(int32_t y, const HeightMapShader& shader, const LightShader& light) const;
    float Height(int32_t x, int32_t y) const { return fField[size_t(y + 1) * size_t(fWidth) + size_t(x)]; }

    // A blob added into the field rows [first, end): a disc of radius r
    // ((1 - d^2 / r^2)^2 w), or an ellipse around the middle of A-B, max(r, 1)
    // across and (1 + len / 3r) times that along.  Widths are stretched by the
    // pixel aspect.  For the tests: Prepare sizes a cleared field first.
    void Prepare(int32_t width, int32_t height);
    void AddRoundBlob(int32_t first, int32_t end, float cx, float cy, float w, float r);
    void AddStreakBlob(int32_t first, int32_t end, float ax, float ay, float bx, float by, float len, float w,
                       float r);

private:
    // The field sized for width x height, its entries left as they are (the
    // field bands set every row).
    void SizeField(int32_t width, int32_t height);

    Host* fHost;
    const XGWorld& fSource;
    XGWorld& fOutput;
    ZeVudadirRenderParams fParams;
    // The calling thread's field, kept from render to render.
    std::vector<float>& fField;
    int32_t fWidth = 0, fHeight = 0;
    // Per row, the pixels at or above the shading threshold (set by the field
    // bands when Render sized it).
    std::vector<int32_t> fRowWork;
};

}  // namespace ZeVudadirFilterNS
KIV_END_DEPTH
