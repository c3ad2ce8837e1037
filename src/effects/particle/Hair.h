// "KIV Hair": a field of hair strands grown out of the frame.  Roots sit on a
// grid over the source; colour, opacity and length come from the source
// under the root, the direction from the downhill slope of a smoothed
// hairfall map, the shape from gravity, curl and randomness.  Each strand is
// a chain of straight segments, plain lines or (high quality) anti-aliased
// strokes, each lit by the light block.  The hairs are grown once a frame
// (in bands of root rows), then every band of columns draws, in hair order,
// the segments that reach it.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "common/UninitializedAllocator.h"
#include "effects/framework/StylizeFrame.h"
#include "helpers/LightShading.h"

KIV_BEGIN_DEPTH

class Float32Map;

namespace HairFilterNS {

inline constexpr int32_t kHairFilterId = 185;
inline constexpr int32_t kDensityId = 0x810001;
inline constexpr int32_t kLengthId = 0x810002;
inline constexpr int32_t kThicknessId = 0x810003;
inline constexpr int32_t kHairfallLayerId = 0x810005;
inline constexpr int32_t kHairfallChannelId = 0x810006;
inline constexpr int32_t kSmoothnessId = 0x810007;
inline constexpr int32_t kRotationId = 0x810008;
inline constexpr int32_t kSpreadingId = 0x810009;
inline constexpr int32_t kWeightId = 0x81000C;
inline constexpr int32_t kGrowthStyleId = 0x81000D;
inline constexpr int32_t kGravityDirectionId = 0x81000E;
inline constexpr int32_t kUseWeightMapId = 0x81000F;
inline constexpr int32_t kWeightLayerId = 0x810010;
inline constexpr int32_t kWeightChannelId = 0x810011;
inline constexpr int32_t kWeightSmoothnessId = 0x810012;
inline constexpr int32_t kCurlStrengthId = 0x810015;
inline constexpr int32_t kLoopsId = 0x810016;
inline constexpr int32_t kTighteningId = 0x810017;
inline constexpr int32_t kHairColorId = 0x81001A;
inline constexpr int32_t kInheritanceId = 0x81001B;
inline constexpr int32_t kOpacityId = 0x81001C;
inline constexpr int32_t kLengthRandomId = 0x81001F;
inline constexpr int32_t kHairfallRandomId = 0x810020;
inline constexpr int32_t kPositionRandomId = 0x810021;
inline constexpr int32_t kSeedId = 0x810022;

enum GrowthStyle : int32_t { kHeavy, kLightDroopy, kLightStiff, kFloatingSmooth, kFloatingHooked, kConstant };

struct HairParams {
    float sx = 1, sy = 1;
    float density = 200, length = 60, thickness = 1;
    int32_t hairfallChannel = 4;
    float hairfallSmoothness = 5.75f;
    float rotation = 0, spreading = 60, weight = 0.25f;
    int32_t growthStyle = kHeavy;
    float gravityAngle = 0;
    bool useWeightMap = false;
    int32_t weightChannel = 4;
    float weightSmoothness = 10;
    float curlStrength = 0, loopAngle = 0, tighteningExponent = 1.0201f, tightening = 0;
    uint8_t hairColor[4] = {22, 57, 81, 255};  // blue, green, red, alpha
    float opacity = 0.75f, inheritance = 0.25f;
    float lengthRandomness = 0.1f, positionRandomness = 1, hairfallRandomness = 0.02f;
    int32_t seed = 16743;
    LightProperties light;  // diffuse and specular already x 4
    bool highQuality = false;
    float pixelAspect = 1;
};

// The measure of a map popup item ("Red|Green|Blue|Alpha|Luminance|
// Lightness|Hue|Saturation") as a float-map reading code.
int32_t HairMapChannel(int32_t item);

class HairRenderer {
public:
    // hairfall and weight: the worlds the maps are read from (the work world
    // when no layer is chosen).
    HairRenderer(Host* host, const XGWorld& work, XGWorld& output, const XGWorld& hairfall, const XGWorld& weight,
                 const HairParams& params);
    ~HairRenderer();
    // Builds the maps, grows every hair once, then draws in bands of columns.
    // False when the host asked to stop (the output is then not finished).
    bool Render();
    void BuildMaps();
    // Every hair's root, direction, colour, steps and the box of its
    // segments' ends, in bands of root rows on the pool.  After BuildMaps.
    // False when the host asked to stop.
    bool GrowHairs();
    size_t HairCount() const;
    // The grown hairs' segments that reach the band (any rectangle of the
    // output), in hair order.  False when the host asked to stop.
    bool DrawBand(const Rect& band) const;
    // The output cut into `columns` bands of columns, each cut into `rows`
    // tiles from the top, but the last `fineColumns` bands into `fineRows`:
    // the tiles band by band from the left, in the order the drawing's jobs
    // take them (the last ones small, so that the frame's end waits little
    // for the thread that took the last).
    static std::vector<Rect> DrawTiles(int32_t width, int32_t height, int32_t columns, int32_t rows,
                                       int32_t fineColumns, int32_t fineRows);
    // The same, growing every hair itself first (no GrowHairs needed).
    void RenderBand(const Rect& band) const;
    int32_t Columns() const { return fColumns; }
    int32_t Rows() const { return fRows; }

    // The unit normal of a segment direction, turned toward the viewer in
    // the vertical plane through it; (0, 0, 0) for a vertical direction.
    static void SegmentNormal(float vx, float vy, float vz, float n[3]);
    // An anti-aliased capsule of half-width T from (x0, y0) to (x1, y1),
    // tapered at the ends, laid over the band's pixels.
    void DrawThickLine(const Rect& band, float x0, float y0, float x1, float y1, float T, const Pixel& colour) const;

private:
    // What every hair of the frame shares.
    struct Growth {
        float z0, f, T, g, e, cs, rs, h, cosR, sinR, invSx, invSy;
        int32_t minSegments;
        Pixel hairColour;
    };
    // One grown hair: its n + 1 segments from the root (px, py), and the box
    // of their ends (left > right when an end is not a finite number: then
    // every segment is tried).
    struct Strand {
        float left, top, right, bottom;
        double px, py;
        float dir[3];
        float stepLength, sxs, sys, gxv, gyv, a0;
        int32_t n;
        uint32_t index;
        Pixel colour;
    };
    // The hairs of one root row, in column order, with the running bounds
    // that let a band find its hairs without trying each: reachRight[k] is
    // the rightmost end of hairs 0..k, reachLeft[k] the leftmost end of
    // hairs k..last, and top..bottom the rows all of them span (a hair with
    // ends that are not finite numbers counts as reaching everywhere).
    struct StrandRow {
        std::vector<Strand, UninitializedAllocator<Strand>> strands;  // every hair stored by the growth
        std::vector<float, UninitializedAllocator<float>> reachRight, reachLeft;
        float top = 0, bottom = -1;
    };
    using StrandRows = std::vector<StrandRow>;
    // The rows' memory of the thread's last render, kept for its next (a
    // frame's hundreds of row lists, allocated on the pool's threads, cost
    // the rendering thread their frees at the frame's end).
    static StrandRows& KeptStrands();
    // The hairs of the root row the thread is growing, made here (memory of
    // the thread's own) before they are stored in the row's list.
    static std::vector<Strand>& GrownStrands();

    std::unique_ptr<Float32Map> BuildSmoothedMap(const XGWorld& world, int32_t item, float smoothness) const;
    Growth FrameGrowth() const;
    // Root rows top..bottom-1 into their lists; every root draws six values
    // of the generator, whether its hair grows or not.
    // streamed: the lists stored past the caches (for growth on the pool).
    void GrowRows(const Growth& growth, int32_t top, int32_t bottom, StrandRows& rows, bool streamed) const;
    // The step of segment k: the direction of its end from its start, in
    // step lengths.
    void SegmentStep(const Strand& s, int32_t k, float& vx, float& vy) const;
    bool DrawStrands(const Growth& growth, const StrandRows& rows, const Rect& band) const;

    Host* fHost;
    const XGWorld& fWork;
    XGWorld& fOutput;
    const XGWorld& fHairfallWorld;
    const XGWorld& fWeightWorld;
    HairParams fParams;
    LightShader fShader;
    // The smoothed maps at the columns the growth reads (under each root
    // column and one to its right): column fRootMapColumn[j] of a map is
    // the root column j's.
    std::unique_ptr<Float32Map> fHairfall, fWeight;
    int32_t fColumns = 0, fRows = 0;
    float fColumnSpacing = 0, fRowSpacing = 0;
    std::vector<int32_t> fMapColumns, fRootMapColumn;
    StrandRows fStrands;  // one list a root row
};

class HairFilter final : public KIVStylizeFilter {
public:
    HairFilter();
    const EffectParamTable& GetEffectTable() override;
    const int32_t* GetCompactViewParamIds() override;
    void AddHandles(EventExtra* event, void* overlay) override;
    int32_t HandleUserChangedSupervisorParameter() override;
    int32_t Render(EffectFrame& frame) override;

protected:
    void MixWithOriginal(const XGWorld& source, XGWorld& output) override;
};

}  // namespace HairFilterNS
KIV_END_DEPTH
