// "KIV Sparkle Edges": twinkling four-pointed stars along the edges of the
// layer's alpha.  The alpha, blurred by the edge range, gives an edge map
// that peaks where it crosses the edge level; a grid of sparkle sites covers
// the frame, each orbiting its cell on a small rose curve and flashing with
// its own phase; a star's brightness is the edge map under it.  The output
// changes with time at constant parameters.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "BackEnd/Maps/Float32Map.h"
#include "BackEnd/Renderers/RendererBases.h"
#include "XPlatform/Classes/PixelDepth.h"
#include "effects/edges/EdgeEffect.h"
#include "platform/KernelPath.h"

KIV_BEGIN_DEPTH

class ChannelProcessMap;
class XGWorld;

namespace SparkleEdgesFilterNS {

inline constexpr int32_t kSparkleEdgesFilterId = 259;
inline constexpr int32_t kDensityId = 0x920067;
inline constexpr int32_t kHSizeId = 0x920068;
inline constexpr int32_t kLinkSizeId = 0x920069;
inline constexpr int32_t kVSizeId = 0x92006A;
inline constexpr int32_t kEdgeOffsetId = 0x92006B;
inline constexpr int32_t kSensitivityId = 0x92006C;
inline constexpr int32_t kShowMapId = 0x92006D;
inline constexpr int32_t kHRangeId = 0x92006E;
inline constexpr int32_t kLinkRangeId = 0x92006F;
inline constexpr int32_t kVRangeId = 0x920070;
inline constexpr int32_t kStrengthId = 0x920071;
inline constexpr int32_t kColorAId = 0x920072;
inline constexpr int32_t kColorBId = 0x920073;
inline constexpr int32_t kRandomnessId = 0x920074;
inline constexpr int32_t kOrbitSpeedId = 0x920075;
inline constexpr int32_t kOrbitSizeId = 0x920076;
inline constexpr int32_t kViewableId = 0x920077;
inline constexpr int32_t kFlashFrequencyId = 0x920078;
inline constexpr int32_t kFadeFlashId = 0x920079;
inline constexpr int32_t kCompositeId = 0x92007A;
inline constexpr int32_t kBorderOptionsId = 0x92007B;
inline constexpr int32_t kSourceOpacityId = 0x92007C;

// "Composite Options".
enum : int32_t { kSparklesOnTop = 0, kSparklesBehind = 1, kKeySparkles = 2, kKeyInverseSparkles = 3 };

struct SparkleRecord {
    float x = 0.0f;  // centre, pixels
    float y = 0.0f;
    float brightness = 0.0f;  // edge map at the centre
    Pixel32 colour{0, 0, 0, 255};
    float phase = 0.0f;  // 0 <= phase < 1
    uint8_t visible = 0;
};

struct SparkleEdgesParams : BaseGenericXYParams {
    SparkleEdgesParams() = default;
    explicit SparkleEdgesParams(Host& host) : BaseGenericXYParams(host) {}

    int32_t density = 2500;
    float horizontalSize = 0.0001f;
    float verticalSize = 0.0001f;
    float sensitivity = 0.45f;
    float edgeLevel = 0.5f;
    float horizontalRange = 0.0f;
    float verticalRange = 0.0f;
    int32_t borderOption = kivedges::kBorderRepeat;
    Pixel32 colourA{0, 0, 0, 255};
    Pixel32 colourB{0, 0, 0, 255};
    float colourRandomness = 0.0f;
    float strength = 2.0f;
    float orbitSpeed = 0.0f;
    float orbitSize = 0.0f;
    float viewable = 0.5f;
    float flashFrequency = 1.0f;
    float fadeFlash = 1.0f;
    int32_t compositeOption = kSparklesOnTop;
    float sourceOpacity = 1.0f;
    float time = 0.0f;  // seconds
    int32_t showMap = 0;
    int32_t seed = 0;
    // The chooser's map when "Apply PixelChooser" is "Scale Strength".
    const ChannelProcessMap* chooserMap = nullptr;

    // Reads the values from the key frame for an output of width x height
    // (null: leaves them).
    void Read(KeyFrame* keyFrame, int32_t width, int32_t height);
    // The values of the parameters' defaults, with the host's scales.
    static SparkleEdgesParams Defaults(Host& host, int32_t width, int32_t height);
};

// The flash envelope of a sparkle of that phase at the params' time (0 dark,
// 1 lit).
float SparkleFlash(const SparkleEdgesParams& params, float phase);

// The row the stars are drawn over: the input's pixels with their alpha
// times opacity, rounded (ClampChannel(int32_t(a x opacity + 0.5))), or with
// alpha 0 where clear is set; in may be out.  One form a kernel path, all
// giving the same bytes.
using SourceRowFunction = void (*)(const Pixel* in, Pixel* out, int32_t count, float opacity, bool clear);
SourceRowFunction FindSourceRow(kivsimd::KernelPath path);

// What a star composites with: its colour's channels (as floats of the
// depth's range), the composite option and the source opacity.
struct StarInk {
    float b = 0.0f, g = 0.0f, r = 0.0f;
    int32_t option = kSparklesOnTop;
    float sourceOpacity = 1.0f;
};
// A star's value e (above 0) composited into d, the output pixel so far, of
// input pixel `input`, by the ink's option.
void CompositeStar(Pixel& d, const Pixel& input, float e, const StarInk& ink);
// count pixels of a row with their star values e: each pixel whose value is
// above 0 (not NaN) as CompositeStar makes it, the others left.  One form a
// kernel path, all giving the same bytes.
using StarRowFunction = void (*)(Pixel* out, const Pixel* in, const float* e, int32_t count, const StarInk& ink);
StarRowFunction FindStarRow(kivsimd::KernelPath path);

// The sparkles of one frame on input and output of one size.  The sparkles
// do not depend on the bands (bandCount 0: the band renderer's choice).
class SparkleEdgesRenderer : public BaseRenderer {
public:
    SparkleEdgesRenderer(Host* host, KeyFrame* keyFrame, const XGWorld& input, XGWorld& output,
                         const SparkleEdgesParams& params, int32_t bandCount = 0);
    ~SparkleEdgesRenderer() override;
    // Runs every step; false when the host asked to stop.
    bool Render();

    float Columns() const { return fColumns; }
    float Rows() const { return fRows; }
    const std::vector<SparkleRecord>& Records() const { return fRecords; }

    // Test hook: false draws in the bands of a band pass instead of slices
    // of rows that the jobs share out as they go.
    void SetDrawInSlices(bool on) { fDrawInSlices = on; }

private:
    // Rows a grid row's stars may reach (empty: first > last).
    struct Reach {
        float first;
        float last;
    };
    void RunStep(int32_t step);
    // The map's columns that hold a site in the frame, ascending.
    std::vector<int32_t> SiteColumns() const;
    // The map's column of frame column x (the map keeps the sites' columns
    // only when the stars are drawn).
    int32_t MapColumn(int32_t x) const { return fMapColumn.empty() ? x : fMapColumn[size_t(x)]; }
    // The rows each grid row's lit stars reach, once every site is placed.
    void MeasureReach();
    // The source copied and the stars drawn over it, in slices of rows.
    void DrawInSlices();

    const XGWorld& fInput;
    XGWorld& fOutput;
    SparkleEdgesParams fParams;
    int32_t fBandCount;
    std::unique_ptr<Float32Map> fMap;
    float fColumns = 0.0001f;
    float fRows = 0.0001f;
    int32_t fFirstColumn = 0, fLastColumn = 0, fFirstRow = 0, fLastRow = 0;
    std::vector<SparkleRecord> fRecords;
    // Each site's flash times its brightness (set with the site).
    std::vector<float> fPeaks;
    std::vector<Reach> fRowReach;
    std::vector<int32_t> fMapColumn;  // frame column -> map column (empty: the same)
    bool fDrawInSlices = true;

    friend class SparkleEdgesPass;
};

class SparkleEdgesFilter final : public KIVEdgeFilter {
public:
    SparkleEdgesFilter();
    const EffectParamTable& GetEffectTable() override;
    const int32_t* GetCompactViewParamIds() override;
    int32_t HandleUserChangedSupervisorParameter() override;
    void AddHandles(EventExtra* event, void* overlay) override;
    int32_t Render(EffectFrame& frame) override;

protected:
    void MixWithOriginal(const XGWorld& source, XGWorld& output) override;
};

}  // namespace SparkleEdgesFilterNS
KIV_END_DEPTH
