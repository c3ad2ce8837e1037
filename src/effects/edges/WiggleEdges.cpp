/*
 * Draws animated, wobbling strokes along the edges found in one channel of a picture.
 * WiggleEdgesFilter turns the key frame's settings into WiggleEdgesParams and hands them to
 * WiggleEdgesRenderer, which reads the channel into a float map, blurs it, adds a cosine wave at
 * the cells of a grid, blurs again and draws strokes where the map crosses the edge level.
 * WiggleEdgesPass does the per-pixel work, one mode for each step, on bands of rows. The strokes
 * first sit in the output as four weights, not as colours, so later keying needs a copy taken
 * before the line pass replaces them.
 */
#include "effects/edges/WiggleEdges.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "BackEnd/Blur/Convolution.h"
#include "BackEnd/HostServices/Host.h"
#include "BackEnd/KeyFrames/KeyFrame.h"
#include "BackEnd/Maps/ProcessMap.h"
#include "BackEnd/Utilities/KIVRandom.h"
#include "XPlatform/Classes/ApplyModeCompositor.h"
#include "XPlatform/Classes/ApplyModeOptions.h"
#include "XPlatform/Classes/KeptWorld.h"
#include "XPlatform/Classes/PixWorld.h"
#include "XPlatform/Classes/XGWorld.h"
#include "effects/color/ColorTables.h"
#include "overlays/ContainerOverlay.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace WiggleEdgesFilterNS {

namespace {

using kivedges::Slider;

// The order is a contract: the popup's value is the item's position counted from zero, and
// WiggleApplyMode translates that position into the compositor's number. Inserting or moving an
// item needs a matching change there.
constexpr const char* kApplyModeItems =
    "Normal|Add|Subtract Top|Subtract Bottom|Difference|Multiply|AND [Obsolete]|OR [Obsolete]|XOR [Obsolete]|"
    "Maximum|Minimum|Lighten|Darken|Screen|Overlay|Soft Light|Hard Light|Dissolve|Dancing Dissolve|Soft Dissolve|"
    "Dancing Soft Dissolve|Hue|Saturation|Color|Luminosity|Scale Multiply|Scale Screen|Difference X 2|"
    "Difference X 4|Boost Expo 1|Boost Expo 2|Boost Eq Power +|Boost Eq Power -|Boost Bias|50 50 Mix";

// The code compares popup values with plain position numbers (line key 1 is "Key on Line", area
// fill 2 is "Outside", cycle 1 is "Randomize"), so the items must keep their order.
const kivparams::ParamDecl kOwnParams[] = {
    Slider(kAmplitudeId, "Amplitude", {0, 1000}, {0, 200}, 20.0f),
    Slider(kFrequencyId, "Frequency", {1, 500}, {1, 200}, 20.0f),
    Slider(kEdgeOffsetId, "Edge Offset", {-1, 1}, {-1, 1}, 0.0f, 3),
    Slider(kSensitivityId, "Edge Sensitivity", {0, 100}, {0, 100}, 50.0f, 2),
    kivedges::Checkbox(kShowMapId, "Show Wiggle Map", false),
    Slider(kLineWidthId, "Line Width", {0, 500}, {0, 200}, 50.0f),
    kivedges::Colour(kCenterColorId, "Center Color", 255, 255, 0),
    kivedges::Colour(kOuterColorId, "Outer Color", 0, 0, 255),
    Slider(kCenterOpacityId, "Center Color Opacity", {0, 1000}, {0, 200}, 100.0f),
    Slider(kOuterOpacityId, "Outer Color Opacity", {0, 1000}, {0, 200}, 100.0f),
    Slider(kSourceOpacityId, "Source Opacity", {0, 100}, {0, 100}, 100.0f),
    kivparams::Popup(kCompositeOrderId, "Composite Order", "On Top|Behind", 0),
    kivparams::Popup(kivedges::kApplyModeId, "Apply Mode", kApplyModeItems, 0),
    kivparams::Popup(kLineKeyId, "Line Key Options", "None|Key on Line|Key on Inverse Line", 0),
    kivparams::Popup(kAreaKeyId, "Area Key Options", "None|Inside|Outside", 0),
    kivparams::Popup(kAreaFillId, "Area Fill Options", "None|Inside|Outside", 0),
    kivparams::Popup(kBorderOptionsId, "Layer Border Options", "Repeat|Mirror|Transparent|Opaque", 0),
    Slider(kSpeedId, "Speed (Hz)", {0, 100}, {0, 10}, 1.0f, 2),
    Slider(kFreezeId, "Wiggle Freeze (sec)", {0, 5}, {0, 1}, 0.0f, 3),
    kivparams::Popup(kCycleId, "Wiggle Cycle", "Repeat|Randomize", 1),
    Slider(kivedges::kRandomSeedId, "Random Seed", {0, 32000}, {0, 32000}, 0.0f),
};

// Built on the first call and then shared; C++ makes the initialisation of a local static run once
// even when several threads arrive together.
const EffectParamTable& Table() {
    static const EffectParamTable kTable = [] {
        kivedges::EdgeTableBuilder b(CatalogueRowOf(kWiggleEdgesFilterId).effectName, false);
        b.Add(kOwnParams).Mix();
        static const kivparams::ParamDecl kApply[] = {
            kivparams::Popup(kivedges::kApplyChooserId, "Apply PixelChooser", "Post Mask|Scale Amplitude", 0)};
        return b.Add(kApply).Tracker().Chooser(false).Build();
    }();
    return kTable;
}

// The list carries no count, so the closing -1 marks its end and must stay last.
constexpr int32_t kCompactIds[] = {kAmplitudeId,     kFrequencyId,    kEdgeOffsetId,     kSensitivityId,
                                   kShowMapId,       kLineWidthId,    kCenterColorId,    kOuterColorId,
                                   kCenterOpacityId, kOuterOpacityId, kCompositeOrderId, kBorderOptionsId,
                                   kSpeedId,         kivedges::kRandomSeedId, kMixWithOriginalId, -1};

// The time-varying flag is needed because the waves move with the clock even when no setting
// changes. The chooser's map is kept because Render may pass it on to scale the waves.
KIVEdgeFilter::Traits WiggleTraits() {
    KIVEdgeFilter::Traits t;
    t.outFlags = kivedges::kOutFlagTimeVarying;
    t.keepChooserMap = true;
    return t;
}

// Selects the step that WiggleEdgesPass::RenderRect runs. The switch there has no case for
// kShowMap, which it reaches through the default branch.
enum : int32_t { kSplatWaves = 0, kRenderLine = 1, kApplyLine = 2, kApplyFinalKeying = 3, kShowMap = 4 };

constexpr float kW = float(kWhite);

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
// Turns a 0 to 1 weight into a channel value, rounded to nearest. Callers rely on the clamp:
// RenderLineRow passes area weights that can be negative or above 1.
Channel Weight(float v) { return Channel(std::clamp(int32_t(v * kW + 0.5f), 0, int32_t(kWhite))); }
float Unit(uint32_t s) { return RandomUnit(s); }

// Whether the line pass makes the compositor's two layers (else it writes the
// source, its alpha weighted, into the output, and nothing is composited).
bool LinePassComposites(const WiggleEdgesParams& p) { return p.lineKey == 0 || p.fill == 1 || p.fill == 2; }

}  // namespace

// Maps the popup's position to the compositor's mode number. Positions 19 and 20, the soft
// dissolves, go to 33 and 34, and the later ones close the gap, so 21 becomes 19 and 34 becomes
// 32. The 35 items thus still map one to one onto 0 to 34.
int32_t WiggleApplyMode(int32_t v) {
    if (v == 19) return 33;
    if (v == 20) return 34;
    return v > 20 ? v - 2 : v;
}

// Turns the settings into the numbers the passes use. Sizes are first worked out for the full-size
// frame, by dividing the given size by the scale, so a reduced preview keeps the same proportions;
// both scales must therefore be nonzero. The order of the lines matters, as several values are
// built from earlier ones and then overwritten.
void WiggleEdgesParams::Read(KeyFrame& k, int32_t width, int32_t height, bool hq) {
    const float sx = fScaleX, sy = fScaleY;
    const float fullW = float(width) / sx, fullH = float(height) / sy;
    const float minDim = fullW >= fullH ? std::trunc(fullH) : std::trunc(fullW);
    const float sens = k.GetFloat(kSensitivityId);
    // A base radius that shrinks as sensitivity rises. With a shorter side of 1000 and sensitivity
    // 50 it is 1000 * 0.25 * 0.24 + 1.5 = 61.5; at sensitivity 100 only the 1.5 is left. It also
    // feeds the amplitude, the line width and the softness below.
    const float kk = minDim * (1.0f - sens * 0.01f) * (1.0f - sens * 0.01f) * 0.24f + 1.5f;
    // An offset of -1 to 1 becomes a level of 1 to 0, so offset 0 gives 0.5. The limits keep the
    // level off both ends, where the stroke width computed in the pass would fall to zero.
    edgeLevel = 1.0f - (k.GetFloat(kEdgeOffsetId) + 1.0f) * 0.5f;
    if (!(edgeLevel > 0.0001f)) edgeLevel = 0.0001f;
    else if (edgeLevel >= 0.9999f) edgeLevel = 0.9999f;
    // Grid spacing in full-size pixels: a side of 1000 at frequency 20 gives 333 / 22, about 15.1.
    // The added 2 keeps the divisor well above zero.
    cellSize = minDim * 0.333f / (k.GetFloat(kFrequencyId) + 2.0f);
    amplitude = minDim * (k.GetFloat(kAmplitudeId) * 0.5f) * 0.15f / (kk + 1.0f);
    lineWidth = minDim * k.GetFloat(kLineWidthId) * 0.020000001f / (kk + 16.0f);
    centerColor = kivcolor::ColorFromWord(k.GetBits(kCenterColorId));
    outerColor = kivcolor::ColorFromWord(k.GetBits(kOuterColorId));
    centerOpacity = k.GetFloat(kCenterOpacityId) * 0.01f;
    outerOpacity = k.GetFloat(kOuterOpacityId) * 0.01f;
    sourceOpacity = k.GetFloat(kSourceOpacityId) * 0.01f;
    composite = k.GetInt(kCompositeOrderId);
    lineKey = k.GetInt(kLineKeyId);
    areaKey = k.GetInt(kAreaKeyId);
    fill = k.GetInt(kAreaFillId);
    layerBorder = k.GetInt(kBorderOptionsId);
    speedHz = k.GetFloat(kSpeedId);
    freeze = k.GetFloat(kFreezeId);
    applyMode = WiggleApplyMode(k.GetInt(kivedges::kApplyModeId));
    seed = int32_t(k.GetFloat(kivedges::kRandomSeedId) + 0.5f);
    highQuality = hq ? 1 : 0;
    showMap = k.GetInt(kShowMapId) != 0;
    // Each wave lands on at most four pixels and is then spread by a blur whose radius follows the
    // cell size, so its strength is scaled with the cell's area to survive the spreading. The
    // scales' product does the same for a reduced frame. In the example, 24 * 1.514 * 1.514 gives
    // about 55 at full size.
    amplitude = (cellSize * 0.1f) * (cellSize * 0.1f) * amplitude * sx * sy;
    lineLevel = edgeLevel;
    // The map runs from 0 to 255, and the waves act most strongly a little above the stroke's
    // level: a level of 0.5 gives 0.55 * 255 = 140.25.
    splatLevel = float((double(lineLevel) + 0.05) * 255.0);
    // A wider base blur narrows the range of levels that the waves move. A radius of 61.5 gives
    // 0.1385; from 160 upwards the floor of 0.04 holds, which also keeps the divisor in SplatWaves
    // positive.
    softness = (1.0f - kk * 0.01f + 1.0f) * 0.1f;
    if (softness <= 0.04f) softness = 0.04f;
    // Brings the width into map levels on the 0 to 1 scale. Width 50 in the example is 1000 / 77.5
    // = 12.9 before this line and about 0.0645 after it.
    lineWidth = float(double(lineWidth * 0.5f) * 0.01);
    // With "Repeat" all waves share one frequency, so the motion recurs every 1 / speed seconds.
    // With "Randomize" each cell runs at 0.6 to 1 times that speed and the common period is lost.
    freqJitter = k.GetInt(kCycleId) == 1 ? 0.4f : 0.0f;
    mapBlur = kk;
    waveBlur = cellSize * 1.3f;
    // SplatWaves divides by the cell size, so it must not be zero. The amplitude and the second
    // blur's radius have already been taken from the value before this floor.
    if (cellSize < 0.0001f) cellSize = 0.0001f;
    channel = k.GetInt(kMapChannelId);
}

// ---------------------------------------------------------------- the passes

class WiggleEdgesPass final : public BaseGenericXYPass {
public:
    // Works out once what is the same for all pixels: stroke width, line option and colours. The
    // pass keeps references to the renderer and its parameters, so both must outlive it.
    WiggleEdgesPass(WiggleEdgesRenderer& r, int32_t mode, const XGWorld& source)
        : BaseGenericXYPass(r.GetHost(), &r.fParams, &r.fOutput), fR(r), fP(r.fParams), fSource(source),
          fMode(mode) {
        const float lev = fP.lineLevel;
        // Strokes narrow towards the ends of the level range: the factor is 1 at level 0.5 and
        // falls to 0 at levels 0 and 1. The outer strokes lie at 2c on either side of the level
        // and fade out 2c further on, so level plus and minus 4c must stay within 0 to 1. At level
        // 0.5 a width of 0.2 would reach 0.8 away and is cut to 0.125.
        float c = (1.0f - 4.0f * (0.5f - lev) * (0.5f - lev)) * fP.lineWidth;
        if (lev - 4.0f * c < 0.0f) c = lev * 0.25f;
        else if (lev + 4.0f * c > 1.0f) c = (1.0f - lev) * 0.25f;
        fStroke = c;
        // The small addend keeps the division finite when the line width is zero.
        fStrokeScale = 1.0f / (c + 1e-8f);
        // The even options from 2 on belong to fills without a line key, the odd ones from 3 on to
        // fills with one. ApplyLineRow treats only 3 and 5 specially, giving them a single colour;
        // the trace line prints the number as well.
        if (fP.fill == 0) fOption = fP.lineKey == 0 ? 1 : 0;
        else if (fP.fill == 1) fOption = fP.lineKey == 0 ? 2 : 3;
        else fOption = fP.lineKey == 0 ? 4 : 5;
        fComposite = LinePassComposites(fP);
        const Pixel32 centre = fP.centerColor, outer = fP.outerColor;
        const uint8_t centreBytes[3] = {centre.r, centre.g, centre.b}, outerBytes[3] = {outer.r, outer.g, outer.b};
        // The colours are widened from 8 bits to the working depth here, so the row loops need no
        // conversion.
        for (int32_t k = 0; k < 3; ++k) {
            fCentre[k] = float(FromChannel8(centreBytes[k]));
            fOuter[k] = float(FromChannel8(outerBytes[k]));
        }
    }

    // Runs the chosen step for one band. Each step writes only to rows from top up to, but not
    // including, bottom, which is what lets bands run side by side.
    void RenderRect(const Rect& rect, int32_t) override {
        const int32_t top = std::max<int32_t>(rect.top, 0);
        const int32_t bottom = std::min<int32_t>(rect.bottom, fR.fOutput.GetHeight());
        switch (fMode) {
        case kSplatWaves: SplatWaves(top, bottom); break;
        case kRenderLine: RenderLine(top, bottom); break;
        case kApplyLine: ApplyLine(top, bottom); break;
        case kApplyFinalKeying: FinalKeying(top, bottom); break;
        default: ShowMap(top, bottom); break;
        }
    }

private:
    // Asks the host on every sixteenth row only, to keep the query cheap. A band that stops leaves
    // its remaining rows as they were, so the renderer checks again after a pass before using its
    // result.
    bool StopAt(int32_t i) const { return (i & 15) == 0 && kivedges::AskedToStop(fHost); }
    int32_t Width() const { return std::min(fR.fOutput.GetWidth(), fR.fMap->GetColumns()); }

    // Seeds the generator from the seed and the cell's indices alone. The same cell therefore gets
    // the same numbers in each frame and in each band that visits it; otherwise waves would jump
    // over time or tear at band borders. The sums wrap in unsigned arithmetic, and negative
    // indices are first turned into positive ones (i = -3 gives 6). Changing a constant or the
    // number of steps changes the pattern for existing settings.
    static void SeedCell(KIVRandomAdvanced& r, int32_t seed, int32_t i, int32_t j) {
        const uint32_t ii = uint32_t(i < 0 ? -2 * i : i), jj = uint32_t(j < 0 ? -25 * j : j);
        r.SeedLCG(uint32_t(seed) + 9571u * ii + 5569u * jj + 123338479u);
        const uint32_t x1 = r.Step();
        r.Step();
        const uint32_t x3 = r.Step();
        r.SeedLCG(x1 + x3);
        const uint32_t y1 = r.Step();
        const uint32_t y2 = r.Step();
        r.SeedLCG(957531u * x1 * y1 + 55769u * x3 * y2 + 1832815863u);
        const uint32_t z1 = r.Step();
        const uint32_t z2 = r.Step();
        r.SeedLCG(x1 * y1 * z1 + x3 * y2 * z2);
        for (int32_t n = 0; n < 5; ++n) r.Step();
    }

    // Adds one wave per grid cell to the map. The grid is centred on the full-size frame and
    // scaled to output pixels. Each band walks the whole grid and keeps only the cells that can
    // touch its rows; a cell lying across two bands is computed in both, each writing its own
    // rows. A pixel thus receives its cells in the same order however the frame is split.
    void SplatWaves(int32_t top, int32_t bottom) {
        Float32Map& map = *fR.fMap;
        const float sx = fP.fScaleX, sy = fP.fScaleY;
        const int32_t width = map.GetColumns(), height = map.GetRows();
        const float w = float(fR.fOutput.GetWidth()), h = float(fR.fOutput.GetHeight());
        const float softInv = 1.0f / (fP.softness * 255.0f);
        const float halfW = w / sx * 0.5f, halfH = h / sy * 0.5f;
        const int32_t nX = int32_t(halfW / fP.cellSize), nY = int32_t(halfH / fP.cellSize);
        // Waves fade out over the last 6 full-size pixels before each border of the frame. The
        // distance is used as a divisor, hence the check for zero.
        float e = 6.0f * sx;
        if (e == 0.0f) e = 0.0001f;
        // A freeze holds the clock in steps: with 0.5 seconds, time 1.3 is held at 1.0 until 1.5
        // is reached.
        const float t = fP.freeze > 0.0f ? std::trunc(fP.timeSec / fP.freeze) * fP.freeze : fP.timeSec;
        const float omega = 3.14159274f * fP.speedHz * 2.0f;
        const float right = w;
        KIVRandomAdvanced random;
        // The index i counts upwards from the middle, so starting at nY walks the frame from its
        // top down.
        for (int32_t i = nY; i >= -nY; --i) {
            if ((i & 15) == 0 && kivedges::AskedToStop(fHost)) return;
            const float y = (halfH - float(i) * fP.cellSize) * sy;
            // A cell up to one row above the band still counts, because its lower corners fall on
            // the band's first row.
            if (!(float(top) - 1.0f <= y && y <= float(bottom))) continue;
            for (int32_t j = -nX; j <= nX; ++j) {
                const float x = (float(j) * fP.cellSize + halfW) * sx;
                if (!(-1.0f <= x && x <= right)) continue;
                SeedCell(random, fP.seed, i, j);
                // Both numbers are drawn even if the jitter is zero, so switching the cycle option
                // changes the speeds but leaves each cell's phase alone.
                const uint32_t s1 = random.Step(), s2 = random.Step();
                const float factor = 1.0f + (Unit(s1) - 1.0f) * fP.freqJitter;
                const float phase = Unit(s2) * 3.14159274f * 2.0f;
                float wave = std::cos(omega * factor * t + phase) * fP.amplitude * 255.0f;
                const int32_t x0 = int32_t(std::floor(x)), y0 = int32_t(std::floor(y));
                // With "Scale Amplitude" the chooser's map scales the wave at the cell's upper
                // left pixel: 1024 leaves it unchanged, 512 halves it, and a position outside the
                // map silences it.
                if (fP.chooserMap) {
                    const ProcessMap& m = *fP.chooserMap;
                    const bool in = x0 >= 0 && y0 >= 0 && x0 < m.GetWidth() && y0 < m.GetHeight();
                    wave *= float(in ? m.GetRow(y0)[x0] : 0) / 1024.0f;
                }
                const float fx = x - float(x0), fy = y - float(y0);
                float l = 1.0f;
                if (x < e) l = x / e;
                if (y < e) l *= y / e;
                if ((w - x) + 1.0f < e) l *= (w - x) / e;
                if ((h - y) + 1.0f < e) l *= (h - y) / e;
                // A cell may lie up to one pixel outside the frame, which makes the fade negative;
                // without this floor the wave would change sign there.
                if (l < 0.0f) l = 0.0f;
                const struct {
                    int32_t dx, dy;
                    float weight;
                } corners[4] = {{0, 0, 1.0f - fx - fy + fx * fy}, {1, 0, fx - fx * fy}, {0, 1, fy - fx * fy},
                                {1, 1, fx * fy}};
                for (const auto& c : corners) {
                    const int32_t px = x0 + c.dx, py = y0 + c.dy;
                    if (px < 0 || px >= width || py < top || py >= bottom || py >= height) continue;
                    float& v = map.GetRow(py)[px];
                    // The wave acts fully where the map equals splatLevel and not at all from
                    // twice the softness away. With softness 0.1385 that is about 71 of 255
                    // levels, so flat areas far from the edge stay still. The value read already
                    // includes earlier cells, which is why their order counts.
                    const float p = std::min(std::fabs(fP.splatLevel - v) * softInv * 0.5f, 1.0f);
                    v += (1.0f - p) * c.weight * l * wave;
                }
            }
        }
    }

    void RenderLine(int32_t top, int32_t bottom) {
        for (int32_t i = top; i < std::min(bottom, fR.fMap->GetRows()); ++i) {
            if (StopAt(i)) return;
            RenderLineRow(i);
        }
    }

    void ApplyLine(int32_t top, int32_t bottom) {
        // Called outside the row loop so that the trace appears once for a band, not once for a
        // row.
        TraceApplyLine();
        for (int32_t i = top; i < std::min(bottom, fR.fSource.GetHeight()); ++i) {
            if (StopAt(i)) return;
            // The source with its alpha weighted goes to the compositor's
            // layer, or without one straight to the output.
            ApplyLineRow(i, fComposite ? fR.fSourceCopy->GetRow(i).row : fR.fOutput.GetRow(i).row,
                         fComposite ? fR.fLineLayer->GetRow(i).row : nullptr);
        }
    }

    // Reads the strokes from the copy made before the line pass, as the output holds the finished
    // picture by now. Render makes that copy only when a line key is set.
    void FinalKeying(int32_t top, int32_t bottom) {
        const PixWorld& lines = **fR.fLineCopy;
        for (int32_t i = top; i < std::min(bottom, lines.GetHeight()); ++i) {
            if (StopAt(i)) return;
            FinalKeyingRow(i, lines.GetRow(i).row, lines.GetWidth());
        }
    }

public:
    // The line pass's trace line, printed once for each band.
    void TraceApplyLine() const {
        std::printf("iLineKey_Fill_option %d  mParams.iFill %d mParams.iLineKey %d  mParams.iAreaKey %d  "
                    "iComposite_Opt %d\n",
                    fOption, fP.fill, fP.lineKey, fP.areaKey, fComposite ? 1 : 0);
    }

    // Row i of the line image into the output.
    void RenderLineRow(int32_t i) const {
        const float lev = fP.lineLevel, c = fStroke, m = fStrokeScale;
        const int32_t width = Width();
        const float* row = fR.fMap->GetRow(i);
        Pixel* out = fR.fOutput.GetRow(i).row;
        for (int32_t j = 0; j < width; ++j) {
            const float o = row[j] * 0.003921569f;
            // A stroke has weight 1 at its own level and fades linearly to 0 at a distance of 2c,
            // since nearTo reaches 1 there. The ramp is one-sided: 0 up to its start and 1 from 2c
            // on.
            auto nearTo = [&](float t) { return std::min(1.0f, std::fabs(t - o) * m * 0.5f); };
            auto ramp = [&](float t) { return Clamp01(t * m * 0.5f); };
            float a = 0.0f, centre = 0.0f, outer = 0.0f, total = 0.0f;
            // The area weight grows from 0 at the level to 1 at 2c beyond it, below the level for
            // "Inside" and above it for "Outside". With c = 0.0645, a map value 0.1 below the
            // level gives 0.1 / 0.129, about 0.78.
            if (fP.areaKey == 1) a = (lev - o) * m * 0.5f;
            else if (fP.areaKey == 2) a = (o - lev) * m * 0.5f;
            // A line key needs the plain strokes and their total, so it takes this branch even
            // when a fill is set. The fill branches leave the total at 0, as nothing reads it
            // without a line key.
            if (fP.fill == 0 || fP.lineKey != 0) {
                centre = Clamp01((1.0f - nearTo(lev)) * fP.centerOpacity);
                outer = Clamp01(Clamp01((1.0f - nearTo(lev + 2.0f * c)) * fP.outerOpacity) +
                                Clamp01((1.0f - nearTo(lev - 2.0f * c)) * fP.outerOpacity));
                total = outer + centre;
            } else if (fP.fill == 1) {
                // The centre colour covers all values at or above the level and fades out 2c below
                // it, where the one remaining outer stroke has its peak.
                centre = (1.0f - ramp(lev - o)) * fP.centerOpacity;
                outer = (1.0f - nearTo(lev - 2.0f * c)) * fP.outerOpacity;
            } else {
                centre = (1.0f - nearTo(lev)) * fP.centerOpacity;
                // One outer stroke lies above the level; below it the outer colour fills
                // everything up to level minus 2c and fades to nothing at the level itself.
                outer = Clamp01((1.0f - nearTo(lev + 2.0f * c)) * fP.outerOpacity) +
                        Clamp01((1.0f - ramp(o - lev + 2.0f * c)) * fP.outerOpacity);
            }
            out[j] = Pixel{Weight(a), Weight(total), Weight(centre), Weight(outer)};
        }
    }

    // Row i of the source, its alpha weighted by the line image in the
    // output's row i, into kept (the compositor's source layer, or the
    // output's row without a compositor), and with a compositor the line's
    // colours into layer (its line layer).
    void ApplyLineRow(int32_t i, Pixel* kept, Pixel* layer) const {
        const XGWorld& source = fR.fSource;
        const int32_t width = std::min(fR.fOutput.GetWidth(), source.GetWidth());
        const bool composite = fComposite;
        const int32_t option = fOption;
        const Pixel* src = source.GetRow(i).row;
        const Pixel* out = fR.fOutput.GetRow(i).row;
        for (int32_t j = 0; j < width; ++j) {
            // The strokes are copied out before anything is written, because without a compositor
            // kept is the very row they are read from.
            const Pixel line = out[j];
            const float g = float(line.r) / kW, hh = float(line.a) / kW;
            float q = fP.sourceOpacity;
            if (fP.areaKey != 0) q *= float(line.b) / kW;
            Pixel weighted = src[j];
            weighted.a = ClampChannel(int32_t(float(weighted.a) * q + 0.5f));
            kept[j] = weighted;
            if (!composite) continue;
            float col[3], alpha;
            // With a line key the fill is laid down as one solid colour, the centre's for "Inside"
            // and the outer's for "Outside"; the strokes then shape it in FinalKeyingRow.
            if (option == 3) {
                for (int32_t c = 0; c < 3; ++c) col[c] = fCentre[c];
                alpha = g;
            } else if (option == 5) {
                for (int32_t c = 0; c < 3; ++c) col[c] = fOuter[c];
                alpha = hh;
            } else {
                // Mixes the two colours by their weights and divides by the alpha, so the layer
                // holds colour not yet multiplied by alpha. Weights of 0.25 each give alpha 0.5
                // and the plain average. If the weights add up to more than 1 the alpha stops at 1
                // and the colour can pass white, which the clamp below catches. The small addend
                // avoids 0 / 0 where there is no stroke.
                alpha = Clamp01(g + hh);
                for (int32_t c = 0; c < 3; ++c)
                    col[c] = std::trunc((fCentre[c] * g + fOuter[c] * hh) / (alpha + 1e-6f) + 0.5f);
            }
            auto channel = [](float v) { return Channel(std::clamp(v, 0.0f, kW)); };
            layer[j] = Pixel{channel(col[2]), channel(col[1]), channel(col[0]), Weight(alpha)};
        }
    }

    // The output's row i keyed by the line image's row `line` (width
    // pixels).
    void FinalKeyingRow(int32_t i, const Pixel* line, int32_t lineWidth) const {
        const int32_t width = std::min(fR.fOutput.GetWidth(), lineWidth);
        Pixel* out = fR.fOutput.GetRow(i).row;
        for (int32_t j = 0; j < width; ++j) {
            const float w = Clamp01(float(line[j].g) / kW);
            // "Key on Line" cuts the strokes out of the picture, the inverse keeps only the
            // strokes. A weight of 0.25 leaves 75 percent of the alpha in the first case and 25 in
            // the second; the colours are untouched.
            const float keep = fP.lineKey == 1 ? 1.0f - w : w;
            out[j].a = ClampChannel(int32_t(float(out[j].a) * keep + 0.5f));
        }
    }

private:
    void ShowMap(int32_t top, int32_t bottom) {
        const int32_t width = Width();
        for (int32_t i = top; i < std::min(bottom, fR.fMap->GetRows()); ++i) {
            if (StopAt(i)) return;
            const float* row = fR.fMap->GetRow(i);
            Pixel* out = fR.fOutput.GetRow(i).row;
            for (int32_t j = 0; j < width; ++j) {
                // Scales map levels of 0 to 255 to the working depth. The waves can push values
                // past both ends, so the clamp is needed before the narrowing.
                const int32_t g = std::clamp(int32_t(row[j] * (kW / 255.0f) + 0.5f), 0, int32_t(kWhite));
                out[j] = Pixel{Channel(g), Channel(g), Channel(g), Channel(kWhite)};
            }
        }
    }

    WiggleEdgesRenderer& fR;
    const WiggleEdgesParams& fP;
    const XGWorld& fSource;
    int32_t fMode;
    // The strokes' half width in map levels and its inverse.
    float fStroke = 0.0f, fStrokeScale = 0.0f;
    // The line pass's option and whether it makes the compositor's layers.
    int32_t fOption = 1;
    // Must agree with the choice Render makes, since both come from LinePassComposites: when true
    // outside the row-by-row path, the renderer's layer pointers have to be set before the line
    // pass starts.
    bool fComposite = true;
    // The centre and outer colours' channels, red first.
    float fCentre[3] = {}, fOuter[3] = {};
};

// ---------------------------------------------------------------- renderer

WiggleEdgesRenderer::WiggleEdgesRenderer(Host* host, KeyFrame* keyFrame, const XGWorld& source, XGWorld& output,
                                         const WiggleEdgesParams& params, int32_t bandCount)
    : BaseRenderer(host, keyFrame), fSource(source), fOutput(output), fParams(params), fBandCount(bandCount) {}

WiggleEdgesRenderer::~WiggleEdgesRenderer() = default;

bool WiggleEdgesRenderer::Stopped() const { return kivedges::AskedToStop(GetHost()); }

// Fills the map from the chosen channel of the source and gives it the first blur. The map has the
// source's size, and a channel number outside the table falls back to luma.
void WiggleEdgesRenderer::MakeWiggleMap() {
    static constexpr int32_t kModes[8] = {kFloatMapRed, kFloatMapGreen, kFloatMapBlue, kFloatMapAlpha,
                                          10,           11,             6,             5};
    const int32_t c = fParams.channel;
    const int32_t mode = c >= 0 && c < 8 ? kModes[c] : kFloatMapLuma;
    // A map that cannot be allocated ends the render with error 4.
    try {
        fMap = std::make_unique<Float32Map>(GetHost(), fSource.GetHeight(), fSource.GetWidth(), false);
    } catch (const std::bad_alloc&) {
        throw int32_t(4);
    }
    // Also refuses a map with fewer rows than source and output have in common. Error 4 is thrown
    // as a plain int32_t, so a handler must catch that type.
    if (!fMap->IsAllocated() || fMap->GetRows() < std::min(fSource.GetHeight(), fOutput.GetHeight()))
        throw int32_t(4);
    // The reading goes into the blur's first pass.
    const float r = 0.673f * fParams.mapBlur;
    TraceMapBlur(r, r, false);
    kivedges::ReadBlurredMap(*fMap, GetHost(), fSource, mode, fParams, fParams.layerBorder, r, r);
}

void WiggleEdgesRenderer::TraceMapBlur(float rx, float ry, bool twice) {
    std::printf("BlurWiggleFloatMap  %7.3f  %7.3f  %d\n", double(rx), double(ry), twice ? 1 : 0);
}

// The trace line is printed even if the host has asked to stop; only the blur is left out.
void WiggleEdgesRenderer::BlurMap(float rx, float ry, bool twice) {
    TraceMapBlur(rx, ry, twice);
    if (Stopped()) return;
    kivedges::BlurAlphaMap(*fMap, fParams, fParams.layerBorder, rx, ry, twice, GetHost());
}

// Makes a fresh pass for each step, so the pass sees the renderer's pointers and parameters as
// they are at that moment.
void WiggleEdgesRenderer::RunPass(int32_t mode, const XGWorld& source) {
    WiggleEdgesPass pass(*this, mode, source);
    GenericXYProcess process(GetHost(), &fParams, &fOutput, false, BandsOrEveryThread(fBandCount));
    process.Process(&pass, kXYRowRects);
}

// Runs the remaining steps on each row in turn: draw the strokes, keep them if a key needs them,
// weight the source, composite, key. It relies on source and output being of one size, which
// Render checks. The buffers belong to the job, so jobs share nothing they write except the
// output, each on its own rows.
void WiggleEdgesRenderer::RunLineRows(bool drawLines, const ApplyModeCompositor* compositor) {
    WiggleEdgesPass pass(*this, kApplyLine, fSource);
    const int32_t width = fOutput.GetWidth();
    const bool keyed = fParams.lineKey != 0;
    const bool upwards = fOutput.IsBottomUp();
    kivedges::SharedStop stop(GetHost(), 16);
    // As many jobs as the line pass has bands, each printing the band's
    // trace line once.
    kivedges::RunRowSlices(GetHost(), fParams, fOutput, fOutput.GetHeight(), BandsOrEveryThread(fBandCount),
                           [&](RowSlices& slices) {
                               pass.TraceApplyLine();
                               // The row's lines, kept for the keying after the compositor,
                               // and the compositor's two layers of the row (the source with
                               // its alpha weighted, the line's colours).
                               std::vector<Pixel> lines(keyed ? size_t(width) : 0);
                               std::vector<Pixel> layers(compositor ? size_t(width) * 2 : 0);
                               Pixel* const kept = layers.data();
                               Pixel* const layer = kept + (compositor ? width : 0);
                               // The same choice of first and second layer as in Render, where the
                               // compositor is built; the two must agree.
                               Pixel* const first = fParams.composite == 0 ? kept : layer;
                               Pixel* const second = fParams.composite == 0 ? layer : kept;
                               slices.Run(upwards, [&](int32_t y) {
                                   if (stop.Stopped(y)) return;
                                   if (drawLines) pass.RenderLineRow(y);
                                   Pixel* const out = fOutput.GetRow(y).row;
                                   // Has to come before the next two steps, as both the weighted
                                   // source and the compositor's result overwrite the strokes in
                                   // the output row.
                                   if (keyed) std::copy(out, out + width, lines.data());
                                   pass.ApplyLineRow(y, compositor ? kept : out, layer);
                                   if (compositor) compositor->RowSpanOf(y, 0, first, second, out, width);
                                   if (keyed) pass.FinalKeyingRow(y, lines.data(), width);
                               });
                           });
}

// Runs the steps in their fixed order and asks the host between them. Returns true when done or
// when there are no pixels, false when stopped, and throws 4 if a working image cannot be had.
bool WiggleEdgesRenderer::Render() {
    if (!fSource.HasPixels() || !fOutput.HasPixels()) return true;
    MakeWiggleMap();
    if (Stopped()) return false;
    RunPass(kSplatWaves, fSource);
    if (Stopped()) return false;
    BlurMap(0.755f * fParams.waveBlur, 0.755f * fParams.waveBlur, true);
    if (Stopped()) return false;
    // Shows the map after both blurs and the waves, which is what the strokes are cut from, and
    // skips the layers and keying.
    if (fParams.showMap) {
        RunPass(kRenderLine, fSource);
        RunPass(kShowMap, fSource);
        return !Stopped();
    }
    // The line pass writes the two layers of the compositor: the source
    // with its alpha weighted, and the line's colours.
    // Both layers take the output's size, as the compositor reads each
    // over the output's rows and width (the source's layer is clear
    // beyond the source).  They are kept from frame to frame where
    // source and output are of one size.  Where the steps run on each row
    // in turn, a row's layers live in the job's own rows instead (the
    // worlds then only give the compositor its sizes).
    const bool composite = LinePassComposites(fParams);
    const bool oneSize = fSource.GetWidth() == fOutput.GetWidth() && fSource.GetHeight() == fOutput.GetHeight();
    std::optional<KeptWorld> sourceWorld, lineWorld;
    std::optional<ApplyModeCompositor> compositor;
    if (composite) {
        sourceWorld.emplace(fOutput.GetWidth(), fOutput.GetHeight(), oneSize);
        lineWorld.emplace(fOutput.GetWidth(), fOutput.GetHeight(), oneSize);
        if (!(*sourceWorld)->HasPixels() || !(*lineWorld)->HasPixels()) throw int32_t(4);
        ApplyModeOptions options;
        InitApplyModeLevels(options.levels);
        options.Set(fParams.applyMode, 100.0f, 1);
        XGWorld& first = fParams.composite == 0 ? static_cast<XGWorld&>(**sourceWorld) : **lineWorld;
        XGWorld& second = fParams.composite == 0 ? static_cast<XGWorld&>(**lineWorld) : **sourceWorld;
        compositor.emplace(first, second, fOutput, options);
        // Ties the seed of the dissolve modes to the frame's time, so a given frame gets the same
        // seed each time it is rendered.
        compositor->SetDissolveSeed(int32_t(fParams.timeRaw));
        compositor->SetBands(GetHost(), fBandCount);
    }
    // Where every step after the lines takes one row at a time (the
    // compositor's too), they run together on each row while it is at hand,
    // the lines drawn there too unless they are smoothed first.
    const bool inRows = fLinesInRows && oneSize && (!composite || compositor->PrepareRowSpans(nullptr));
    // Smoothing mixes neighbouring rows, so in high quality the whole line image must be drawn
    // first. Otherwise RunLineRows draws each row itself.
    if (!inRows || fParams.highQuality == 1) RunPass(kRenderLine, fSource);
    if (fParams.highQuality == 1) {
        if (Stopped()) return false;
        // Written in full by the copy before the smoothing reads it.
        const KeptWorld linesWorld(fOutput.GetWidth(), fOutput.GetHeight());
        PixWorld& lines = *linesWorld;
        if (!lines.HasPixels()) throw int32_t(4);
        // The smoothing reads from a copy, because working in place would feed already smoothed
        // neighbours into the next pixels.
        kivedges::CopyPixelsOnPool(GetHost(), fOutput, lines);
        FivePointParams smooth;
        smooth.weightCentre = 0.19999999f;
        // Alpha here is the weight of the outer strokes, not coverage, so it must not influence
        // how the other channels are averaged.
        smooth.alphaWeighted = 0;
        ApplyFivePointConvolution(GetHost(), lines, fOutput, smooth);
    }
    if (Stopped()) return false;
    // These point into locals of this function. They are cleared again on the ways out below, as
    // they would otherwise dangle once the worlds are gone.
    fSourceCopy = composite ? &**sourceWorld : nullptr;
    fLineLayer = composite ? &**lineWorld : nullptr;
    if (inRows) {
        RunLineRows(fParams.highQuality == 0, composite ? &*compositor : nullptr);
        fSourceCopy = nullptr;
        fLineLayer = nullptr;
        return !Stopped();
    }
    if (fParams.lineKey != 0) {
        // The line pass or the compositor is about to overwrite the strokes, and the final keying
        // still needs them.
        fLineCopy = std::make_unique<KeptWorld>(fOutput.GetWidth(), fOutput.GetHeight());
        if (!(*fLineCopy)->HasPixels()) throw int32_t(4);
        kivedges::CopyPixelsOnPool(GetHost(), fOutput, **fLineCopy);
    }
    if (!composite) {
        // The source, its alpha weighted, straight into the output.
        RunPass(kApplyLine, fSource);
    } else {
        if (!oneSize) {
            // What the line pass does not reach keeps the source's and the
            // lines' pixels.
            kivedges::CopyPixelsOnPool(GetHost(), fSource, **sourceWorld);
            kivedges::CopyPixelsOnPool(GetHost(), fOutput, **lineWorld);
        }
        RunPass(kApplyLine, fSource);
        fSourceCopy = nullptr;
        fLineLayer = nullptr;
        if (Stopped()) return false;
        compositor->Render(nullptr);
    }
    fSourceCopy = nullptr;
    fLineLayer = nullptr;
    if (Stopped()) return false;
    // Keying comes last because it acts on the alpha of the composited picture.
    if (fParams.lineKey != 0) RunPass(kApplyFinalKeying, fSource);
    return !Stopped();
}

// ---------------------------------------------------------------- the effect

WiggleEdgesFilter::WiggleEdgesFilter() : KIVEdgeFilter(CatalogueRowOf(kWiggleEdgesFilterId), WiggleTraits()) {
    DescribeClassOnce();
}

const EffectParamTable& WiggleEdgesFilter::GetEffectTable() { return Table(); }

const int32_t* WiggleEdgesFilter::GetCompactViewParamIds() { return kCompactIds; }

bool WiggleEdgesFilter::DescribeParams(ParamDescriptionTable& table) {
    DescribeIfAbsent(table, uint32_t(kMapChannelId), InitPopupDescription(3, kKindPopup, 1));
    return KIVEdgeFilter::DescribeParams(table);
}

// The base class goes first and its error is passed on. While the map is shown, the listed
// controls are greyed out; amplitude, frequency, edge offset, sensitivity, border and seed stay
// usable. The chooser's apply option is enabled only when a chooser mode is set.
int32_t WiggleEdgesFilter::HandleUserChangedSupervisorParameter() {
    const int32_t result = KIVEdgeFilter::HandleUserChangedSupervisorParameter();
    if (!CanUpdateControls() || result != 0) return result;
    const bool map = GetCheckbox(kShowMapId);
    for (int32_t id : {kLineWidthId, kCenterColorId, kOuterColorId, kCenterOpacityId, kOuterOpacityId,
                       kSourceOpacityId, kCompositeOrderId, kSpeedId, int32_t(kMixWithOriginalId),
                       kivedges::kApplyModeId, kLineKeyId, kAreaKeyId, kAreaFillId, kFreezeId, kCycleId})
        EnableParam(id, !map);
    EnableParam(kivedges::kApplyChooserId, GetPopup(kPCModeId) != 0);
    return 0;
}

void WiggleEdgesFilter::AddHandles(EventExtra*, void* overlay) {
    if (!overlay) return;
    // The cast is unchecked, so a caller must pass a ContainerOverlay or null.
    auto& container = *static_cast<ContainerOverlay*>(overlay);
    container.AddSliderHandle(kAmplitudeId, 0xFFE62020u, 15.0f, -1, kFrameCentre);
    container.AddSliderHandle(kFrequencyId, 0xFF2020E6u, -15.0f, -1, kFrameCentre);
}

void WiggleEdgesFilter::MixWithOriginal(const XGWorld& source, XGWorld& output) {
    // "Post Mask" mixes through the chooser's map; with "Scale Amplitude"
    // the map has scaled the bumps already.
    MixOriginal(source, output, GetPopup(kivedges::kApplyChooserId) == 0);
}

// Gathers the parameters, runs the renderer and reports cancellation. Without a key frame there
// are no settings to read, so the source is passed through unchanged.
int32_t WiggleEdgesFilter::Render(EffectFrame& frame) {
    if (!frame.keyFrame) {
        frame.source.CopyTo(frame.output);
        return 0;
    }
    WiggleEdgesParams params = frame.host ? WiggleEdgesParams(*frame.host) : WiggleEdgesParams();
    params.Read(*frame.keyFrame, frame.Width(), frame.Height(), GetQuality() == 2);
    if (const InData* in = GetInData(); in && in->timeScale != 0) {
        // Divides in double before narrowing, as large time counts would lose precision as floats.
        // A time of 90 on a scale of 30 is 3 seconds. With no host data or a zero scale the fields
        // keep their initial values.
        params.timeSec = float(double(in->currentTime) / double(in->timeScale));
        params.timeRaw = float(in->currentTime);
    }
    // The counterpart of MixWithOriginal: with option 1 the map scales the waves here, with option
    // 0 it masks the finished picture there, so it is not applied twice.
    if (GetPopup(kivedges::kApplyChooserId) == 1) params.chooserMap = GetChooserMixMap();
    // The renderer's own result is dropped; the host is asked afresh on the next line to tell a
    // cancelled render from a finished one.
    WiggleEdgesRenderer(frame.host, frame.keyFrame, frame.source, frame.output, params).Render();
    return HostWantsStop() ? kShellErrCancelled : 0;
}

KIV_REGISTER_EFFECT(WiggleEdgesFilter, kWiggleEdgesFilterId);

}  // namespace WiggleEdgesFilterNS
KIV_END_DEPTH
