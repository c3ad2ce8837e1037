// "KIV Doze Daz": strokes of clear glue painted along the path of an
// animated brush, the image refracted and lit through them.  Every frame of
// the brush's recent history ("Time Span (secs)") is one stroke segment from
// its previous-frame position to its position then, filled with round blobs
// whose size follows "Stroke Width" as the brush passed; "Wobbly" shakes the
// blobs about the path.  A still brush paints nothing after its first frame.
// The blobs add up in a height map; where it reaches 0.25 the glue shows
// the source refracted along the map's normal, everywhere else the output
// is transparent.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "effects/framework/StylizeFrame.h"
#include "helpers/HeightMapShading.h"
#include "helpers/LightShading.h"

KIV_BEGIN_DEPTH

class ChannelProcessMap;
class Float32Map;

namespace DozeDazFilterNS {

inline constexpr int32_t kDozeDazFilterId = 200;
inline constexpr int32_t kBrushId = 0x870001;  // y 0x870002
inline constexpr int32_t kStrokeWidthId = 0x870003;
inline constexpr int32_t kDensityId = 0x870004;
inline constexpr int32_t kTimeSpanId = 0x870005;
inline constexpr int32_t kReflectionId = 0x870006;
inline constexpr int32_t kInfluenceId = 0x870007;
inline constexpr int32_t kPaintStyleId = 0x870008;
inline constexpr int32_t kPaintActionId = 0x870009;
inline constexpr int32_t kWobbleWidthId = 0x87000a;
inline constexpr int32_t kWobbleHeightId = 0x87000b;
inline constexpr int32_t kWobbleSpeedId = 0x87000c;
inline constexpr int32_t kSeedId = 0x84001b;
inline constexpr int32_t kPaintStyleEndId = 0x87000d;
inline constexpr int32_t kMaskResultId = 0x840016;
inline constexpr int32_t kClipHeightId = 0x840017;

// One frame of the brush's history.
struct DozeDazSegment {
    float density = 0;     // points per full-size pixel of travel
    int32_t seed = 0;      // of the wobble
    float wobbleWidth = 0, wobbleHeight = 0;
    float currentX = 0, currentY = 0, previousX = 0, previousY = 0;  // rendered pixels
    int32_t paintAction = 0;  // 0 plain, 1 wobbly
    float wobbleSpeed = 0;    // degrees per unit of age
    float blobInfluence = 0;
    float strokeWidth = 0;
    float age = 0;  // frames of a 30 frames-per-second clock
};

// A point of a segment: the brush (fractions of the frame) and the stroke
// width at the point's own time.
struct DozeDazPoint {
    float x = 0, y = 0, strokeWidth = 0;
};

struct DozeDazStrokes {
    float xScale = 1, yScale = 1;  // rendered pixels per full-size pixel
    float refraction = 0;
    LightProperties light;
    std::vector<DozeDazSegment> segments;  // newest frame first
    std::vector<DozeDazPoint> points;      // each segment's points in turn
    const ChannelProcessMap* chooserMap = nullptr;
    bool clipToChooser = false;
};

// The number of points of a segment: trunc(S) + 1 with S = density x its
// length in full-size pixels, at least 1.00001.
float SegmentSteps(const DozeDazSegment& s, float xScale, float yScale);
inline int32_t SegmentPointCount(float steps) { return int32_t(steps) + 1; }

class DozeDazRenderer {
public:
    DozeDazRenderer(Host* host, const XGWorld& source, XGWorld& destination, const DozeDazStrokes& strokes);
    ~DozeDazRenderer();

    void Render();
    // The height map: every blob of every segment, in row bands.
    void BuildHeightMap();
    const Float32Map* HeightMap() const { return fMap.get(); }
    // The map rows of one band (top..bottom - 1).
    void MapBand(int32_t top, int32_t bottom);
    // Adds one blob (centre in rendered pixels, radius in full-size pixels)
    // to the rows top..bottom - 1.
    void SplatBlob(int32_t top, int32_t bottom, float x, float y, float amount, float radius);
    // One destination row through the map, a row at a time (the shader's
    // row form) unless UsePixelForm is set.
    void ShadeRow(int32_t y, const HeightMapShader& shader, const LightShader& light,
                  HeightMapRowScratch& scratch) const;
    // Tests: every row pixel by pixel and every blob column by column, the
    // reference of the row forms.
    void UsePixelForm(bool on) { fPixelForm = on; }

private:
    Host* fHost;
    const XGWorld& fSource;
    XGWorld& fDestination;
    const DozeDazStrokes& fStrokes;
    std::unique_ptr<Float32Map> fMap;
    int32_t fWidth = 0, fHeight = 0;
    bool fPixelForm = false;
    bool fSplatLanes = false;  // blob rows eight columns a step (the frame's kernel path)
};

class DozeDazFilter final : public KIVStylizeFilter {
public:
    DozeDazFilter();
    const EffectParamTable& GetEffectTable() override;
    const int32_t* GetCompactViewParamIds() override;
    void AddHandles(EventExtra* event, void* overlay) override;
    int32_t HandleUserChangedSupervisorParameter() override;
    int32_t GetTrackerParamId(int32_t track) override;
    int32_t Render(EffectFrame& frame) override;
    // The strokes of this frame from the brush's history.
    void BuildStrokes(const EffectFrame& frame, DozeDazStrokes& strokes);

protected:
    bool RunPixelChooser(PixWorld* source, PixWorld* output) override;
    void MixWithOriginal(const XGWorld& source, XGWorld& output) override;
};

}  // namespace DozeDazFilterNS
KIV_END_DEPTH
