/*
 * Draws a kaleidoscope by working backwards: for each output pixel it finds the source position to
 * show. RenderEffect applies the audio reactor, goes through square pixels where a style needs
 * them, and calls RenderTiles, which runs the chooser, optionally doubles the worlds and builds a
 * KaleidaRenderer. Its Render sets up two tiles and runs RenderLine over the rows, where positions
 * are mapped, adjusted and sampled. Some outputs instead show which source pixels a tile uses;
 * their rows mark a shared array, which MarkSourcePass draws once the rows are done.
 */
#include "effects/stylize/Kaleida.h"

#include <algorithm>
#include <cmath>

#include "BackEnd/Blend/BlendOps.h"
#include "BackEnd/KeyFrames/KeyFrame.h"
#include "BackEnd/Maps/ProcessMap.h"
#include "BackEnd/Sampling/WorldSampler.h"
#include "BackEnd/Utilities/MathTables.h"
#include "XPlatform/Classes/PixWorld.h"
#include "XPlatform/Toolbox/HostKinds.h"
#include "effects/distort/DistortFrame.h"
#include "effects/stylize/StylizeSupport.h"
#include "helpers/AudioReactorGraph.h"
#include "helpers/AudioReactorEval.h"
#include "helpers/PixelColorHelpers.h"
#include "imaging/world/WorldResize.h"
#include "overlays/ContainerOverlay.h"
#include "shell/AEHost.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace KaleidaFilterNS {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr const char* kStyleItems =
    "Unfold|Wheel|Fish Head|Can Meas|Flip Flop|Flower|Dia Cross|Flipper|Starlish|Web|5 Point Star|6 Point Star|"
    "7 Point Star|9 Point Star|10 Point Star|Variable Star";

kivparams::ParamDecl StarCount(int32_t id, const char* name, float value) {
    kivparams::ParamDecl d = kivparams::Slider(id, name, {2, 500}, {2, 50}, value, 1);
    d.description.kind = kKindFixedSlider;
    return d;
}

const kivparams::ParamDecl kOwnParams[] = {
    kivdistort::Point(kCenterId, "Center", 0.5f, 0.5f),
    kivparams::Slider(kSizeId, "Size", {1, 1000}, {1, 100}, 20.0f, 1),
    kivparams::Popup(kStyleId, "Style", kStyleItems, kFlower),
    StarCount(kStarCountId, "Star Count", 6.0f),
    kivdistort::Angle(kRotationId, "Rotation", 0.0f),
    kivparams::Checkbox(kFloatingId, "Floating Center", "", false),
    kivparams::Popup(kOutputId, "Output",
                     "Tile 1|Tile 2|Tile Mix|Tile 1 Over Source|Tile 2 Over Source|Tile 1 Over Output|"
                     "Tile 2 Over Output|Single Tile 1|Single Tile 2",
                     kTileMix),
    kivparams::Slider(kTileMixId, "Tile Mix", {-1000, 1000}, {-300, 300}, 0.0f, 1),
    kivparams::GroupStart(kTile2GroupId, "Tile 2"),
    kivdistort::Point(kCenter2Id, "Center 2", 0.5f, 0.5f),
    kivparams::Slider(kSize2Id, "Size 2", {1, 1000}, {1, 100}, 100.0f, 1),
    kivparams::Popup(kStyle2Id, "Style 2", kStyleItems, kUnfold),
    StarCount(kStarCount2Id, "Star Count 2", 3.0f),
    kivdistort::Angle(kRotation2Id, "Rotation 2", 0.0f),
    kivparams::Checkbox(kFloating2Id, "Floating Center 2", "", false),
    kivparams::GroupEnd(kTile2EndId),
    kivparams::Slider(kUndistortId, "Undistort", {-1000, 1000}, {-300, 300}, 0.0f, 1),
    kivparams::Popup(kFlipId, "Flip Source", "None|Horizontal|Vertical|Both", 0),
    kivparams::Popup(kAntiAliasingId, "Anti-Aliasing", "Standard|Smoother", 0),
    kivparams::Popup(kApplyChooserId, "Apply Pixel Chooser", "Undistortion|Source Displacement|Tile Mix", 0),
    kivparams::Slider(kDisplacementId, "Displacement", {-1000, 1000}, {-300, 300}, 10.0f, 1),
    kivdistort::Angle(kDispAngleId, "Disp. Angle", 0.0f),
};

// The order matches the reactor's item list in GetEffectTable (Unused, Center X, Center Y, Size,
// Rotation, Undistort), and the count of 6 in GetReactorTargets must match both. A point's
// vertical part has the id after its own.
const int32_t kTargets[] = {0, kCenterId, kCenterId + 1, kSizeId, kRotationId, kUndistortId};

const int32_t kCompactView[] = {kCenterId,    kSizeId,      kStyleId,  kStarCountId, kRotationId, kFloatingId,
                                kOutputId,    kTileMixId,   kTile2GroupId, kCenter2Id, kSize2Id,   kStyle2Id,
                                kStarCount2Id, kRotation2Id, kFloating2Id, kTile2EndId, kUndistortId, kFlipId,
                                kAntiAliasingId, kMixWithOriginalId, -1};

kivstylize::StylizeTraits Traits() {
    kivstylize::StylizeTraits t;
    t.chooserOptions = 0;
    t.outFlags = 0x100004;
    t.trackerItems = "None|PixelChooser|Center|Center 2";
    t.geometrics = false;
    t.qualityFieldMode = true;
    t.clearsOutput = true;
    return t;
}

// Brings t into one cell of size s, which must be above zero: with s = 100, 130 gives 30 and -30
// gives 70. A negative exact multiple such as -100 gives s itself, not 0.
inline float Wrap(float t, float s) { return t >= 0.0f ? std::fmod(t, s) : s - std::fmod(-t, s); }

// w indexes the table directly. The callers handle weights of 0 and below and of 1024 and above
// themselves, so just 1..1023 are looked up.
inline float Ramp(const ChannelProcessMap* map, int32_t w) { return map->GetWeightRamp()[w]; }

}  // namespace

// Folds v back and forth between 0 and period, as between two facing mirrors. With period 99, 120
// lies 21 into cell 1, which is odd, and gives 78; -30 lies 69 into cell -1 and gives 30.
float ReflectInto(float v, int32_t period) {
    // A one-pixel-wide or -high plane has nowhere else to reflect to.
    if (period <= 0) return 0.0f;
    const float p = float(period);
    float k = std::floor(v / p);
    float r = v - k * p;
    // The division can round up to a whole number, leaving r just below zero. The point then
    // belongs to the cell before, so k has to move too or the parity below would be wrong.
    if (r < 0.0f) {
        r += p;
        k -= 1.0f;
    }
    // Whether the cell is odd decides the direction. A huge k would not fit the integer
    // conversion, so from 9.0e15 on the parity is taken in floating point.
    const bool odd = std::fabs(k) < 9.0e15f ? (int64_t(k) & 1) != 0 : std::fmod(std::fabs(k), 2.0f) == 1.0f;
    return odd ? p - r : r;
}

// The angle of one wedge in radians: 12 wedges give about 0.5236, or 30 degrees. It must run after
// wedges is set; with 0 no angle is made, and Fold then leaves a variable star's point alone.
void KaleidaTile::Init() {
    if (wedges != 0) wedgeAngle = float(2.0 * kPi / double(wedges));
}

// Moves a point, measured from the cell's middle, into the part of the cell that the style
// repeats, by mirrors, turns or shifts. halfCell must be set, and for a variable star Init must
// have run. An unknown style leaves the point where it is, which gives plain repeated cells.
void KaleidaTile::Fold(float& a, float& b) const {
    switch (style) {
    case kUnfold:
        a = std::fabs(a);
        b = std::fabs(b);
        break;
    // Turns the other three quadrants onto the positive one without mirroring: (-3, 5) and (3, -5)
    // both become (5, 3). A point exactly on an axis matches no branch and stays.
    case kWheel:
        if (a < 0 && b < 0) a = -a, b = -b;
        else if (a < 0 && b > 0) { const float t = a; a = b; b = -t; }
        else if (a > 0 && b < 0) { const float t = a; a = -b; b = t; }
        break;
    // Mixes mirrors and a turn: (-3, -5) is mirrored to (5, 3), (-3, 5) is turned to (5, 3), and
    // (3, -5) is mirrored to (3, 5).
    case kFishHead:
        if (a < 0 && b < 0) { const float t = a; a = -b; b = -t; }
        else if (a < 0 && b > 0) { const float t = a; a = b; b = -t; }
        else if (a > 0 && b < 0) b = -b;
        break;
    // The two mixed-sign quadrants swap their treatment compared with the fish head: (-3, 5) is
    // mirrored to (3, 5), and (3, -5) is turned to (5, 3).
    case kCanMeas:
        if (a < 0 && b < 0) { const float t = a; a = -b; b = -t; }
        else if (a < 0 && b > 0) a = -a;
        else if (a > 0 && b < 0) { const float t = a; a = -b; b = t; }
        break;
    case kFlipFlop:
        a = std::fabs(a);
        // The lower half is shifted, not mirrored: with a half cell of 50, b = -20 becomes 30.
        if (b < 0) b += halfCell;
        break;
    // Eight mirrored wedges: the smaller magnitude goes to a and the larger to b, so 0 <= a <= b.
    case kFlower: {
        const float p = std::fabs(a), q = std::fabs(b);
        a = std::min(p, q);
        b = std::max(p, q);
        break;
    }
    // Mirrors across both diagonals, leaving b >= |a|. (-5, 2) is already sorted, but its sum is
    // negative, so it becomes (-2, 5).
    case kDiaCross: {
        const float p = std::min(a, b), q = std::max(a, b);
        if (p + q < 0) a = -q, b = -p;
        else a = p, b = q;
        break;
    }
    case kFlipper:
        // The half turn comes first because it can change the sign of a, which the next step
        // tests. With a half cell of 50, (20, -10) turns to (-20, 10) and is then shifted to (30,
        // 10).
        if (b < 0) a = -a, b = -b;
        if (a < 0) a += halfCell;
        break;
    // Sixteen wedges: after the eightfold sort, a point more than 22.5 degrees from the b axis is
    // mirrored across that line. 2.414213562 is the tangent of 67.5 degrees. (3, 4) becomes about
    // (0.71, 4.95), still at distance 5, and points on the line itself map to themselves, so no
    // seam shows.
    case kStarlish: {
        const float p = std::min(std::fabs(a), std::fabs(b)), q = std::max(std::fabs(a), std::fabs(b));
        if (double(q) >= 2.414213562 * double(p)) a = p, b = q;
        else a = float((double(q) - double(p)) * 0.707106781187), b = float((double(q) + double(p)) * 0.707106781187);
        break;
    }
    case kWeb: {
        const float p = std::fabs(a), q = std::fabs(b);
        // The larger magnitude ends up in a, negative when it came from b: (3, 5) gives (-5, 3),
        // while (5, 3) stays.
        if (q > p) a = -q, b = p;
        else a = p, b = q;
        break;
    }
    case kVariableStar: {
        if (wedges == 0) break;
        // The angle is folded in radians, the unit of wedgeAngle, and then converted to degrees
        // for the two calls below, which lie 90 degrees apart and share the radius r.
        const float theta = MirrorWrap(FastAtan2(b, a), wedgeAngle);
        const float r = std::sqrt(a * a + b * b);
        const float d = theta * 57.295776f;
        a = r * WrapAngle360(d);
        b = r * WrapAngle360(d + 90.0f);
        break;
    }
    default: break;
    }
}

// Maps one output position to a position in the plane, whose columns are widened by the pixel
// aspect so that turns do not skew. xs must already be in those units; AdjustPosition later brings
// X back to pixels.
void KaleidaTile::Map(float xs, float y, float& X, float& Y, bool& inside) const {
    const float u = xs - originX + 0.5f, v = y - originY + 0.5f;
    const float U = Wrap(u, cell), V = Wrap(v, cell);
    // Wrapping changes nothing just in the cell at the origin, which is how a single tile knows
    // its own pixels. With a cell of 100, u = 130 wraps to 30 and is outside.
    inside = U == u && V == v;
    float a = U - halfCell, b = V - halfCell;
    Fold(a, b);
    // The folded point is turned by the tile's rotation and set down around its centre, so the
    // centre picks the part of the source that is repeated.
    X = float(double(a) * cosPhi - double(b) * sinPhi + double(centerX));
    Y = float(double(a) * sinPhi + double(b) * cosPhi + double(centerY));
    // The last valid position is the size minus one, hence the period. Reflecting keeps a cell
    // larger than the source filled with picture instead of running off its edge.
    X = ReflectInto(X, planeWidth - 1);
    Y = ReflectInto(Y, planeHeight - 1);
}

KaleidaRenderer::KaleidaRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* destination,
                                 ChannelProcessMap* map)
    : BaseKIVRenderer(host, keyFrame, source, destination, false) {
    // An aspect of zero or less is treated as square, which also keeps the inverse finite.
    fPA = fPixelAspect > 0.0f ? fPixelAspect : 1.0f;
    fInvPA = 1.0f / fPA;
    const int32_t flip = keyFrame ? keyFrame->GetInt(kFlipId) : 0;
    fFlipH = flip == 1 || flip == 3;
    fFlipV = flip == 2 || flip == 3;
    fSampleRadius = Param(kSampleRadiusId);
    if (!map) return;
    // The map serves one role at a time; the pointers of the other roles stay null, and
    // AdjustPosition tests them to see what to do.
    switch (keyFrame ? keyFrame->GetInt(kApplyChooserId) : 0) {
    case 0:
        fUndistortMap = map;
        // This ramp runs opposite to the other two: AdjustPosition gives full undistortion at
        // weight 0 and the slider's own amount at 1024.
        map->SetWeightRamp(1.0f, 0.0f);
        break;
    case 1: {
        fDisplacementMap = map;
        map->SetWeightRamp(0.0f, 1.0f);
        // A displacement of 100 is half the plane's width: 400 square pixels at 10 give 20. The
        // horizontal part is divided by the aspect because it is added after X has returned to
        // pixels.
        const float d = float(fDestWidth) * fPA * Param(kDisplacementId) * 0.005f;
        const double angle = double(Param(kDispAngleId)) * kPi / 180.0;
        fDisplaceX = float(std::cos(angle) * double(fInvPA) * double(d));
        fDisplaceY = float(std::sin(angle) * double(d));
        break;
    }
    case 2:
        fTileMixMap = map;
        map->SetWeightRamp(0.0f, 1.0f);
        break;
    default: break;
    }
}

KaleidaRenderer::~KaleidaRenderer() = default;

void KaleidaRenderer::Render() {
    if (fDestWidth <= 0 || fDestHeight <= 0) return;
    fUndistortAmount = Param(kUndistortId) / 100.0f;
    fTileMix = Param(kTileMixId) / 100.0f;
    fOutput = fKeyFrame ? fKeyFrame->GetInt(kOutputId) : kTileMix;
    // At full undistortion AdjustPosition puts each pixel back on its own position, whatever the
    // tiles, the displacement or the map say, so the frame is a plain copy.
    if (std::fabs(fUndistortAmount - 1.0f) < 0.002f) {
        kivstylize::CopyPixels(*fSource, *fDestination);
        return;
    }
    fAreaSampling = fHighQuality;
    // These outputs ignore undistortion and the chooser, so both are dropped here, before the tile
    // mix and fAdjusts are worked out from them.
    if (fOutput >= kTile1OverSource && fOutput <= kSingleTile2) {
        fUndistortAmount = 0.0f;
        fUndistortMap = fDisplacementMap = fTileMixMap = nullptr;
        if (fOutput >= kSingleTile1) {
            fSingleTile = true;
        } else {
            fMarkSource = true;
            fOverSource = fOutput <= kTile2OverSource;
            fOverOutput = !fOverSource;
            // Rows on different threads can mark the same source pixel, so the marks are atomic.
            // Relaxed order is enough because they are read only after the process has run. new
            // leaves their values unset, hence the loop.
            fUsed.reset(new std::atomic<uint8_t>[size_t(fDestWidth) * size_t(fDestHeight)]);
            for (size_t i = 0, n = size_t(fDestWidth) * size_t(fDestHeight); i < n; ++i)
                fUsed[i].store(0, std::memory_order_relaxed);
            // Point sampling reads the same truncated position that RenderLine marks, so the marks
            // and the picture agree.
            fAreaSampling = false;
        }
    }
    if (fOutput == kTileMix) {
        // At mix 0 a chooser map can still bring in the second tile, so the shortcut to tile 1
        // needs the map to be absent. At mix 1 the map can change nothing, since it only moves the
        // mix toward 1.
        if (std::fabs(fTileMix) < 0.002f && !fTileMixMap) fOutput = kTile1;
        else if (std::fabs(fTileMix - 1.0f) >= 0.002f) fMixTiles = true;
        else fOutput = kTile2;
    }
    const int32_t planeWidth = int32_t(float(fDestWidth) * fPA), planeHeight = fDestHeight;
    const int32_t ids[2][6] = {{kCenterId, kStyleId, kSizeId, kFloatingId, kRotationId, kStarCountId},
                               {kCenter2Id, kStyle2Id, kSize2Id, kFloating2Id, kRotation2Id, kStarCount2Id}};
    KaleidaTile tiles[2];
    for (int i = 0; i < 2; ++i) {
        KaleidaTile& t = tiles[i];
        // A single tile ignores the floating option: its one visible cell stays in the middle of
        // the frame.
        const bool floating = !fSingleTile && fKeyFrame && fKeyFrame->GetInt(ids[i][3]) != 0;
        t.planeWidth = planeWidth;
        t.planeHeight = planeHeight;
        // The centre is a fraction of the frame, scaled here to plane units: 0.5 of 720 columns at
        // aspect 2 is 720, the middle of a plane 1440 wide.
        t.centerX = float(fDestWidth) * Param(ids[i][0]) * fPA;
        t.centerY = float(fDestHeight) * Param(ids[i][0] + 1);
        t.style = fKeyFrame ? fKeyFrame->GetInt(ids[i][1]) : kFlower;
        t.wedges = int32_t(std::floor(double(Param(ids[i][5])) + 0.5));
        // Two wedges for each point of the star: 5, 6, 7, 9 and 10 points. The entries follow the
        // order of the style items. These styles then become variable stars, replacing the
        // slider's count, so Fold needs one branch for them all.
        static const int32_t kPointWedges[5] = {10, 12, 14, 18, 20};
        if (t.style >= kFivePointStar && t.style <= kTenPointStar) {
            t.wedges = kPointWedges[t.style - kFivePointStar];
            t.style = kVariableStar;
        }
        // Cells are square, and the size is a percentage of the plane's width for both sides: 20
        // on a plane 500 wide gives 100.
        t.cell = float(planeWidth) * Param(ids[i][2]) / 100.0f;
        t.halfCell = t.cell / 2.0f;
        if (floating) {
            t.originX = t.centerX - t.cell / 2.0f;
            t.originY = t.centerY - t.cell / 2.0f;
        } else {
            t.originX = float(planeWidth) * 0.5f - t.cell / 2.0f;
            t.originY = float(planeHeight) * 0.5f - t.cell / 2.0f;
        }
        // Half a turn is built in: at rotation 0 a folded point (a, b) lands at the centre minus
        // (a, b).
        const double phi = (double(Param(ids[i][4])) + 180.0) * kPi / 180.0;
        t.cosPhi = std::cos(phi);
        t.sinPhi = std::sin(phi);
        t.Init();
    }
    fTiles[0] = tiles[0];
    fTiles[1] = tiles[1];
    if (fOutput == kTile2 || fOutput == kTile2OverSource || fOutput == kSingleTile2) fTiles[0] = tiles[1];
    // A cell of no size shows nothing.
    if (!(fTiles[0].cell > 0.0f) || (fMixTiles && !(fTiles[1].cell > 0.0f))) return;
    // The row functions are chosen once per render for the active kernel path, and every row then
    // uses the same ones.
    const kivsimd::KernelPath path = kivsimd::ActiveKernelPath();
    fMapRow = FindKaleidaMapRow(path);
    fUnitBoxRow = FindKaleidaUnitBoxRow(path);
    // False only when AdjustPosition would return each position unchanged, so RenderLine can leave
    // it out. A new adjustment there needs a term here too.
    fAdjusts = fMixTiles || fInvPA != 1.0f || fDisplacementMap || fFlipH || fFlipV || fUndistortMap ||
               fUndistortAmount != 0.0f;
    // The rows' pixels do not depend on the bands.
    KIVRenderProcess process(fHost, this, false, RenderBandsForEveryThread());
    process.Run();
    // The marks are complete only after every row has run, so the pass waits for the process and
    // is left out after an abort.
    if (fMarkSource && !process.IsAborted()) MarkSourcePass();
}

// The order matters: the tiles are mixed in plane units, X goes to pixels, then come displacement,
// flip and undistortion. Undistortion is last so that at 1 it overrides everything before it. X2
// and Y2 hold the second tile's position just when tiles are mixed, and are not used otherwise.
void KaleidaRenderer::AdjustPosition(int32_t column, int32_t row, float& X, float& Y, float X2, float Y2) const {
    if (fMixTiles) {
        float m = fTileMix;
        if (fTileMixMap) {
            const int32_t w = fTileMixMap->GetRow(row)[column];
            // The weight moves the mix from the slider's value toward tile 2: a mix of 0.2 with a
            // ramp value of 0.5 gives 0.2 + 0.8 * 0.5 = 0.6. Weight 0 keeps the slider's value.
            if (w >= 1024) m = 1.0f;
            else if (w > 0) m += (1.0f - m) * Ramp(fTileMixMap, w);
        }
        X = X + (X2 - X) * m;
        Y = Y + (Y2 - Y) * m;
    }
    X *= fInvPA;
    if (fDisplacementMap) {
        const int32_t w = fDisplacementMap->GetRow(row)[column];
        if (w >= 1024) {
            X += fDisplaceX;
            Y += fDisplaceY;
        } else if (w > 0) {
            const float r = Ramp(fDisplacementMap, w);
            X += r * fDisplaceX;
            Y += r * fDisplaceY;
        }
    }
    // Positions are counted from 0, so in a frame 100 wide column 0 goes to 99.
    if (fFlipH) X = float(fDestWidth) - X - 1.0f;
    if (fFlipV) Y = float(fDestHeight) - Y - 1.0f;
    float u = fUndistortAmount;
    if (fUndistortMap) {
        const int32_t w = fUndistortMap->GetRow(row)[column];
        if (w <= 0) u = 1.0f;
        else if (w < 1024) u += (1.0f - u) * Ramp(fUndistortMap, w);
    }
    // Moves the position toward the output pixel's own: from X = 40 at column 10, u = 0.5 gives
    // 25. The slider allows u below 0 and above 1, which overshoots and can leave the source.
    if (u != 0.0f) {
        X += (float(column) * fPA * fInvPA - X) * u;
        Y += (float(row) - Y) * u;
    }
}

namespace {

// A band's rows of positions, kept by its thread.
struct KaleidaRowBuffers {
    std::vector<float> x, y, x2, y2;
    std::vector<uint8_t> inside;
    void Fit(int32_t width) {
        const size_t n = size_t(width);
        // The buffers only grow, and the size of x stands for all five, so they must be resized
        // together.
        if (x.size() >= n) return;
        for (std::vector<float>* v : {&x, &y, &x2, &y2}) v->resize(n);
        inside.resize(n);
    }
};

}  // namespace

// Fills the position arrays for the row, adjusts them, then samples the source, marks it, or does
// both. The over-source outputs only mark, since MarkSourcePass takes their picture from the
// source itself.
void KaleidaRenderer::RenderLine(int32_t line, int32_t arg) {
    (void)arg;
    Pixel* out = fDestination->GetRow(line).row;
    // One set for each thread: bands never share buffers, and a thread does not allocate anew for
    // every row. Old values remain, so an array may be read only if this row has written it.
    thread_local KaleidaRowBuffers rows;
    rows.Fit(fDestWidth);
    float* X = rows.x.data();
    float* Y = rows.y.data();
    // Only a single tile asks which pixels lie in the cell at the origin.
    fMapRow(fTiles[0], line, fDestWidth, fPA, X, Y, fSingleTile ? rows.inside.data() : nullptr);
    if (fMixTiles) fMapRow(fTiles[1], line, fDestWidth, fPA, rows.x2.data(), rows.y2.data(), nullptr);
    if (fAdjusts)
        for (int32_t x = 0; x < fDestWidth; ++x) AdjustPosition(x, line, X[x], Y[x], rows.x2[size_t(x)], rows.y2[size_t(x)]);
    if (!fOverSource) {
        // Without a sample radius the unit box kernel does the whole row at once; with one, each
        // pixel averages a box of that radius. The point sampler further down leaves a pixel as it
        // was when its position is outside the source.
        if (fAreaSampling && !(fSampleRadius > 0.0f)) {
            fUnitBoxRow(*GetSourceResample(), X, Y, fDestWidth, out);
        } else if (fAreaSampling) {
            for (int32_t x = 0; x < fDestWidth; ++x)
                GetSourceResample()->SampleBox(X[x] + 0.5f, Y[x] + 0.5f, fSampleRadius, fSampleRadius, out[x]);
        } else {
            for (int32_t x = 0; x < fDestWidth; ++x)
                if (X[x] >= 0.0f && X[x] < float(fSourceWidth) && Y[x] >= 0.0f && Y[x] < float(fSourceHeight))
                    out[x] = fSource->GetRow(int32_t(Y[x])).row[int32_t(X[x])];
        }
        // Must follow the sampling, which fills the whole row: pixels outside the one visible cell
        // are cleared to transparent.
        if (fSingleTile)
            for (int32_t x = 0; x < fDestWidth; ++x)
                if (!rows.inside[size_t(x)]) out[x] = Pixel{0, 0, 0, 0};
    }
    if (fMarkSource)
        for (int32_t x = 0; x < fDestWidth; ++x) {
            const int32_t ix = int32_t(X[x]), iy = int32_t(Y[x]);
            if (ix >= 0 && ix < fDestWidth && iy >= 0 && iy < fDestHeight)
                fUsed[size_t(iy) * size_t(fDestWidth) + size_t(ix)].store(1, std::memory_order_relaxed);
        }
}

// Gaps of one pixel between marked pixels are closed, the marked region's
// outer border is drawn red, the rest tinted 40/256 toward red.
void KaleidaRenderer::MarkSourcePass() {
    const int32_t w = fDestWidth, h = fDestHeight;
    std::vector<uint8_t> used(size_t(w) * size_t(h));
    for (size_t i = 0; i < used.size(); ++i) used[i] = fUsed[i].load(std::memory_order_relaxed);
    auto at = [&](int32_t x, int32_t y) { return used[size_t(y) * size_t(w) + size_t(x)]; };
    // Gaps are found in used and closed in a copy, so a pixel just closed cannot help to close the
    // next one. The loops leave out the outermost rows and columns, whose neighbours would lie
    // outside the array.
    std::vector<uint8_t> closed = used;
    for (int32_t y = 1; y + 1 < h; ++y)
        for (int32_t x = 1; x + 1 < w; ++x)
            if (!at(x, y) && ((at(x - 1, y) && at(x + 1, y)) || (at(x, y - 1) && at(x, y + 1))))
                closed[size_t(y) * size_t(w) + size_t(x)] = 1;
    // Neighbours beyond an edge are read one pixel inside it: -1 gives 1 and n gives n - 2. In a
    // frame one pixel wide or high both give 0.
    auto mirror = [](int32_t v, int32_t n) { return v < 0 ? std::min(1, n - 1) : v >= n ? std::max(0, n - 2) : v; };
    const Pixel red = Pixel{0, 0, Channel(kWhite), Channel(kWhite)};
    for (int32_t y = 0; y < h; ++y) {
        Pixel* out = fDestination->GetRow(y).row;
        const Pixel* src = fSource->GetRow(std::min(y, fSourceHeight - 1)).row;
        for (int32_t x = 0; x < w; ++x) {
            const Pixel p = fOverSource && x < fSourceWidth ? src[x] : out[x];
            if (closed[size_t(y) * size_t(w) + size_t(x)]) {
                out[x] = p;
                continue;
            }
            // An unmarked pixel is border when one of its eight neighbours is marked, so the red
            // line lies just outside the marked region and hides none of it.
            bool border = false;
            for (int32_t dy = -1; dy <= 1 && !border; ++dy)
                for (int32_t dx = -1; dx <= 1 && !border; ++dx)
                    border = closed[size_t(mirror(y + dy, h)) * size_t(w) + size_t(mirror(x + dx, w))] != 0;
            if (border) {
                out[x] = red;
                continue;
            }
            // Moves a channel 40/256 of the way to the red pixel's: on the 8-bit scale 100 becomes
            // 124 toward 255 and 84 toward 0. Alpha is raised as well, so the tint shows over
            // transparent areas.
            auto tint = [](int32_t c, int32_t k) { return Channel(c + (((k - c) * 40) >> 8)); };
            out[x] = Pixel{tint(p.b, red.b), tint(p.g, red.g), tint(p.r, red.r), tint(p.a, red.a)};
        }
    }
}

KaleidaFilter::KaleidaFilter() : KIVStylizeFilter(CatalogueRowOf(kKaleidaFilterId), Traits()) { DescribeClassOnce(); }

const EffectParamTable& KaleidaFilter::GetEffectTable() {
    static const EffectParamTable kTable =
        kivstylize::TableBuilder(CatalogueRowOf(kKaleidaFilterId).effectName, false)
            .Add(kOwnParams)
            .Mix()
            .Tracker()
            .Chooser(kivrows::ChooserRows::kPlain)
            .Reactor("Unused|Center X|Center Y|Size|Rotation|Undistort", 6, false)
            .Describe(kSampleRadiusId, SliderDescription(0, 10, 0, 10, 0))
            .Describe(0x7A0016, ChoiceDescription(0, kKindPopup))
            .Describe(0x7A0017, ChoiceDescription(0, kKindPopup))
            .Describe(0x7A0018, ChoiceDescription(0, kKindCheckbox))
            .Describe(0x7A0019, ChoiceDescription(0, kKindCheckbox))
            .Describe(0x7A001A, SliderDescription(-1000, 1000, 0, 100, 0))
            .Describe(0x7A001B, SliderDescription(-1000, 1000, 0, 100, 0))
            .Build();
    return kTable;
}

const int32_t* KaleidaFilter::GetCompactViewParamIds() { return kCompactView; }

const int32_t* KaleidaFilter::GetReactorTargets(int32_t& count) {
    count = 6;
    return kTargets;
}

uint32_t KaleidaFilter::GetOutFlags() { return SupportsAudioReactor::FilterOutFlags(0x100004u, IsPremiereHost()); }

void KaleidaFilter::AddHandles(EventExtra*, void* overlay) {
    if (!overlay) return;
    ContainerOverlay& c = *static_cast<ContainerOverlay*>(overlay);
    c.AddRotationHandle(kRotationId, 0.0f, 0xFFE62020u, 0, kCenterId);
    c.AddSliderHandle(kSizeId, 0xFF2020E6u, 15.0f, kCenterId, kFrameCentre);
}

// Every dependent control is disabled first and then enabled where the present choices use it, so
// no state is left from an earlier choice. The base class's result is returned either way.
int32_t KaleidaFilter::HandleUserChangedSupervisorParameter() {
    const int32_t result = KIVStylizeFilter::HandleUserChangedSupervisorParameter();
    if (!GetParamUtilsSuite() && PrepareParamUpdate() != 0) return result;
    for (int32_t id : {kTileMixId, kDisplacementId, kDispAngleId, kStarCountId, kStarCount2Id, kApplyChooserId})
        DisableParam(id, false);
    const int32_t output = GetPopup(kOutputId);
    // The later outputs drop the chooser's map in Render, so the control is offered only up to
    // Tile Mix.
    const bool chooserUsable = output >= kTile1 && output <= kTileMix;
    if (chooserUsable) SetParamEnabled(kApplyChooserId, nullptr, true, false);
    if (output == kTileMix) SetParamEnabled(kTileMixId, nullptr, true, false);
    if (GetPopup(kStyleId) == kVariableStar) SetParamEnabled(kStarCountId, nullptr, true, false);
    if (GetPopup(kStyle2Id) == kVariableStar) SetParamEnabled(kStarCount2Id, nullptr, true, false);
    if (GetPopup(kApplyChooserId) == 1 && chooserUsable) {
        SetParamEnabled(kDisplacementId, nullptr, true, false);
        SetParamEnabled(kDispAngleId, nullptr, true, false);
    }
    return result;
}

// Only the web style asks for square pixels, in either tile, and only when the aspect is off 1 by
// at least 0.001.
bool KaleidaFilter::NeedsSquarePixels() {
    return std::fabs(GetPixelAspectRatio() - 1.0f) >= 0.001f && (GetPopup(kStyleId) == kWeb || GetPopup(kStyle2Id) == kWeb);
}

int32_t KaleidaFilter::RenderTiles(PixWorld* input, PixWorld* output) {
    if (RunPixelChooser(input, output)) return ShellStatus();
    const int32_t mode = GetPopup(kOutputId);
    const bool overMode = mode >= kTile1OverSource && mode <= kTile2OverOutput;
    AEHost* host = GetCurrentHost();
    // Smoother renders at twice the size and scales down, at quality 2 only. The marking outputs
    // are excluded, as their one-pixel border would be blended away.
    const bool smoother = GetPopup(kAntiAliasingId) == 1 && host && host->GetQuality() == 2 && !overMode;
    ChannelProcessMap* map = GetChooserMixMap();
    PixWorld doubleSource, doubleOutput;
    std::unique_ptr<ChannelProcessMap> doubleMap;
    bool doubled = false;
    if (smoother) {
        // Without memory for the double-size worlds the frame renders at its
        // own size.
        doubled = doubleSource.AllocateSize(input->GetWidth() * 2, input->GetHeight() * 2, false) &&
                  doubleOutput.AllocateSize(input->GetWidth() * 2, input->GetHeight() * 2, false) &&
                  doubleSource.HasPixels() && doubleOutput.HasPixels();
        if (doubled) {
            ResizePixMaps(GetFilterId(), host, *input, doubleSource, false, true);
            if (map) {
                // AdjustPosition looks the weights up by the output's own row and column, so a
                // doubled frame needs a doubled map. The constructor takes rows before columns.
                doubleMap = std::make_unique<ChannelProcessMap>(input->GetHeight() * 2, input->GetWidth() * 2,
                                                                map->IsFieldRendered(), true);
                map->Upsample2x(*doubleMap);
                map = doubleMap.get();
            }
        }
    }
    {
        KaleidaRenderer renderer(host, GetKeyFrame(), doubled ? &doubleSource : input,
                                 doubled ? &doubleOutput : output, map);
        renderer.Render();
    }
    if (doubled) ResizePixMaps(GetFilterId(), host, doubleOutput, *output, false, true);
    const float m = GetFloat(kMixWithOriginalId);
    // The percentage becomes a 0..256 amount: 25 gives 64. The marking outputs are never mixed,
    // and a frame being stopped is not worth blending.
    if (m != 0.0f && !std::isnan(m) && !overMode && !HostWantsStop()) BlendIntoPremultiplied(*input, *output, m * 2.56f);
    return ShellStatus();
}

int32_t KaleidaFilter::RenderEffect(PixWorld* source, PixWorld* output) {
    if (HostWantsStop()) return kShellErrCancelled;
    if (ApplyReactor(output)) return ShellStatus();
    int32_t result;
    if (NeedsSquarePixels()) {
        const float pa = GetPixelAspectRatio();
        // Stays on through RenderTiles, so every way out of this branch has to switch it off
        // again.
        SetForceSquarePixels(true);
        // The width is kept and the height changes: 480 rows at an aspect of 0.8 become 600.
        const int32_t w = source->GetWidth(), h = int32_t(float(source->GetHeight()) / pa);
        PixWorld squareSource, squareOutput;
        if (!squareSource.AllocateSize(w, h, false) || !squareOutput.AllocateSize(w, h, false) ||
            !squareSource.HasPixels() || !squareOutput.HasPixels()) {
            SetForceSquarePixels(false);
            return 4;
        }
        ResizePixMaps(GetFilterId(), GetCurrentHost(), *source, squareSource, false, false);
        result = RenderTiles(&squareSource, &squareOutput);
        // The result is scaled back only when the tiles succeeded; the status is then read again,
        // since the host may have stopped meanwhile.
        if (result == 0) {
            ResizePixMaps(GetFilterId(), GetCurrentHost(), squareOutput, *output, false, false);
            result = ShellStatus();
        }
        SetForceSquarePixels(false);
    } else {
        result = RenderTiles(source, output);
    }
    // Drawn last and on the real output, so the graph is neither folded into the tiles nor
    // stretched by the square-pixel resize.
    if (KeyFrame* keyFrame = GetKeyFrame())
        DrawAudioReactorGraph(*output, fReactor, ReactorValueReader(*keyFrame, *this), GetParamIndex(3173) >= 0);
    return result;
}

KIV_REGISTER_EFFECT(KaleidaFilter, kKaleidaFilterId);

}  // namespace KaleidaFilterNS
KIV_END_DEPTH
