/*
 * Colours each output pixel by how quickly an iterated formula escapes from the plane point under
 * it. The renderer's constructor does the work shared by the whole frame: it turns the parameters
 * into a plane origin and step, a seed, a step limit and a ready palette, rotated and, for the
 * loop items, sampled from the source. Render then hands rows out in bands. RenderLine runs
 * EscapeCount for each pixel and passes the count and the last two magnitudes to LookUpColor. Rows
 * only read what the constructor prepared and write their own output row, so their order does not
 * matter.
 */
#include "effects/stylize/Fractal.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "effects/color/ColorEffectSupport.h"
#include "effects/distort/DistortFrame.h"
#include "overlays/ContainerOverlay.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace FractalFilterNS {

namespace {

// Each component must lie in 0..255: nothing is masked, so a larger or negative value would spill
// into its neighbours.
constexpr uint32_t Rgb(int32_t r, int32_t g, int32_t b) { return uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b); }

// A colour pinned to one palette position. A list of keys has to start at index 0 and rise
// strictly, because Gradient sizes its result from the last key and fills only the spans between
// keys.
struct Key {
    int32_t index, r, g, b;
};

// Colours between two keys run evenly from one to the other.
std::vector<uint32_t> Gradient(std::initializer_list<Key> keys) {
    std::vector<uint32_t> out(size_t((keys.end() - 1)->index + 1));
    const Key* k = keys.begin();
    out[0] = Rgb(k->r, k->g, k->b);
    for (; k + 1 != keys.end(); ++k) {
        const Key &a = k[0], &b = k[1];
        const int32_t span = b.index - a.index;
        // Starts at 1 because the left key was already written, by the previous span or as entry
        // 0. At i == span the formula gives the right key exactly. Between keys 6 (0, 0, 252) and
        // 21 (244, 0, 8) the span is 15, so entry 7 is (16, 0, 236).
        for (int32_t i = 1; i <= span; ++i) {
            auto lerp = [&](int32_t from, int32_t to) { return int32_t(std::lround(from + double(to - from) * i / span)); };
            out[size_t(a.index + i)] = Rgb(lerp(a.r, b.r), lerp(a.g, b.g), lerp(a.b, b.b));
        }
    }
    return out;
}

std::vector<uint32_t> Wild() {
    std::vector<uint32_t> p = Gradient({{0, 48, 48, 48},    {1, 0, 112, 180},  {6, 0, 0, 252},    {21, 244, 0, 8},
                                        {22, 252, 0, 0},    {38, 252, 252, 0}, {50, 64, 252, 0},  {61, 4, 184, 136},
                                        {69, 0, 24, 236},   {71, 16, 0, 236},  {85, 244, 0, 8},   {87, 252, 16, 0},
                                        {101, 252, 240, 0}, {103, 236, 252, 0}, {113, 76, 252, 0}, {116, 52, 240, 24},
                                        {125, 4, 184, 136}, {127, 0, 144, 160}, {128, 0, 136, 168}});
    // These single entries break the smooth run with dark lines, so they must be written after the
    // gradient has filled the table. The loop blackens 62, 66 and so on up to 126.
    p[53] = 0;
    for (int32_t i = 62; i <= 126; i += 4) p[size_t(i)] = 0;
    p[58] = Rgb(4, 0, 0);
    return p;
}

// Walks the corner colours twice. A run is one start colour plus 8 legs of 11 steps, 89 entries;
// two runs and the closing colour make 179.
std::vector<uint32_t> CoolSpectrum() {
    static const int32_t kCorners[9][3] = {{48, 48, 48},    {224, 48, 224}, {48, 48, 224},  {48, 224, 224}, {48, 224, 48},
                                           {224, 224, 224}, {224, 224, 48}, {224, 48, 48},  {48, 48, 48}};
    std::vector<uint32_t> out;
    for (int run = 0; run < 2; ++run) {
        out.push_back(Rgb(48, 48, 48));
        for (int leg = 0; leg < 8; ++leg)
            for (int s = 1; s <= 11; ++s) {
                auto c = [&](int ch) {
                    const int a = kCorners[leg][ch], b = kCorners[leg + 1][ch];
                    // Corner components differ by 0 or 176, and 176 / 11 is 16, so the integer
                    // division is exact and step 11 lands on the next corner.
                    return a + (b - a) * s / 11;
                };
                out.push_back(Rgb(c(0), c(1), c(2)));
            }
    }
    out.push_back(Rgb(40, 48, 48));
    return out;
}

std::vector<uint32_t> Prism() {
    static const uint8_t kCycle[32][3] = {
        {252, 0, 0},   {252, 28, 0},  {252, 60, 0},  {252, 92, 0},   {252, 124, 0}, {252, 156, 0}, {252, 188, 0},
        {252, 220, 0}, {252, 252, 0}, {192, 252, 0}, {128, 252, 0},  {64, 252, 0},  {0, 252, 0},   {0, 252, 60},
        {0, 252, 124}, {0, 252, 188}, {0, 252, 252}, {0, 224, 252},  {0, 192, 252}, {0, 160, 252}, {0, 128, 252},
        {0, 96, 252},  {0, 64, 252},  {0, 32, 252},  {0, 0, 252},    {60, 0, 252},  {124, 0, 252}, {188, 0, 252},
        {252, 0, 252}, {252, 0, 180}, {252, 0, 108}, {252, 0, 36}};
    static const uint8_t kShifted[32][3] = {
        {252, 12, 0},  {252, 44, 0},  {252, 76, 0},  {252, 108, 0},  {252, 140, 0}, {252, 172, 0}, {252, 204, 0},
        {252, 236, 0}, {224, 252, 0}, {160, 252, 0}, {96, 252, 0},   {32, 252, 0},  {0, 252, 36},  {0, 252, 108},
        {0, 252, 180}, {0, 252, 252}, {0, 224, 252}, {0, 196, 252},  {0, 164, 252}, {0, 136, 252}, {0, 104, 252},
        {0, 76, 252},  {0, 48, 252},  {0, 16, 252},  {28, 0, 252},   {92, 0, 252},  {156, 0, 252}, {220, 0, 252},
        {252, 0, 216}, {252, 0, 144}, {252, 0, 72},  {252, 0, 36}};
    // One dark entry, 32 greys from 4 to 252, the first colour cycle twice and the second once: 1
    // + 32 + 64 + 32 = 129 entries.
    std::vector<uint32_t> out{Rgb(48, 48, 48)};
    for (int i = 1; i <= 32; ++i) out.push_back(Rgb(8 * i - 4, 8 * i - 4, 8 * i - 4));
    for (int run = 0; run < 2; ++run)
        for (const auto& c : kCycle) out.push_back(Rgb(c[0], c[1], c[2]));
    for (const auto& c : kShifted) out.push_back(Rgb(c[0], c[1], c[2]));
    return out;
}

std::vector<uint32_t> Grayscale() {
    std::vector<uint32_t> out;
    for (int i = 0; i < 256; ++i) out.push_back(Rgb(i, i, i));
    return out;
}

// The item must be 0..7; it is not checked here. The order of the tables has to match the first
// eight items of the "Color Palette" popup. They are built once, on first use, and stay in place
// afterwards, so pointers into them remain valid. The longest has 256 entries, which fits the
// renderer's 257-entry palette.
const std::vector<uint32_t>& PaletteTable(int32_t item) {
    static const std::vector<uint32_t> kTables[8] = {
        Wild(),
        Gradient({{0, 0, 0, 0},        {1, 132, 136, 76},  {10, 124, 80, 44},   {22, 220, 160, 100}, {33, 120, 88, 36},
                  {44, 184, 44, 52},   {67, 124, 84, 40},  {68, 12, 72, 64},    {85, 20, 100, 108},  {100, 20, 68, 76},
                  {109, 120, 72, 40},  {124, 136, 160, 92}, {128, 132, 140, 80}}),
        CoolSpectrum(),
        Prism(),
        Grayscale(),
        Gradient({{0, 84, 112, 120},   {1, 92, 120, 132},  {11, 80, 108, 120},  {22, 56, 80, 120},   {24, 44, 84, 112},
                  {25, 36, 88, 104},   {26, 24, 80, 88},   {56, 188, 208, 236}, {62, 176, 196, 224}, {95, 136, 160, 176},
                  {96, 116, 140, 176}, {97, 132, 156, 176}, {128, 96, 120, 132}}),
        Gradient({{0, 0, 0, 0}, {1, 224, 236, 248}, {6, 252, 252, 252}, {65, 0, 120, 252}, {88, 0, 120, 248},
                  {128, 220, 236, 248}}),
        Gradient({{0, 84, 112, 120},   {1, 72, 96, 120},   {8, 56, 80, 120},    {10, 44, 84, 112},   {11, 36, 88, 104},
                  {12, 24, 80, 88},    {42, 188, 208, 236}, {48, 176, 196, 224}, {122, 84, 112, 120},
                  {128, 72, 100, 120}}),
    };
    return kTables[item];
}

inline Pixel OpaqueFromRgb(uint32_t rgb) {
    // Pixel is laid out blue, green, red, alpha, so the lowest byte of the word goes first.
    return Pixel{FromChannel8(uint8_t(rgb)), FromChannel8(uint8_t(rgb >> 8)), FromChannel8(uint8_t(rgb >> 16)),
                 Channel(kWhite)};
}

// The popup orders are part of the logic: "Type" items are used as the Type enum, and "Color
// Palette" items 0..7 select a table while 8..11 select a loop mode. The minimum of 0.001 for the
// aspect ratio keeps its reciprocal finite, and the minimum of 0 for the rotation keeps palette
// indices from going negative.
const kivparams::ParamDecl kOwnParams[] = {
    kivparams::Popup(kTypeId, "Type", "Mandelbrot|Mandelbrot 4|Julia|Julia 4|Barnsley J1|Lambda", kMandelbrot),
    kivdistort::Point(kCenterId, "Center", 0.5f, 0.5f),
    kivparams::Slider(kZoomId, "Zoom %", {-500, 1000}, {-500, 1000}, 0.0f, 1),
    kivparams::Slider(kAspectId, "Aspect Ratio (W:H)", {0.001f, 32767}, {0.1f, 10}, 1.0f, 2),
    kivparams::Slider(kSeedAId, "Seed A", {-32767, 32767}, {-5, 5}, 0.0f, 3),
    kivparams::Slider(kSeedBId, "Seed B", {-32767, 32767}, {-5, 5}, 0.0f, 3),
    kivparams::Slider(kDetailId, "Detail", {1, 32767}, {1, 256}, 50.0f, 0),
    kivparams::Popup(kPaletteId, "Color Palette",
                     "Wild|Earth|Cool Spectrum|Prism|Grayscale|Silver|Clouds|ICE|Loop AB|Loop BA|Loop ABA|Loop BAB", 0),
    kivparams::Slider(kRotateId, "Rotate Palette", {0, 32767}, {0, 2000}, 0.0f, 1),
    kivparams::Popup(kSoftenId, "Soften Colors", "Off|Palette Rotation|Rotation and Borders", 0),
    kivdistort::Point(kSampleAId, "Sample A", 0.25f, 0.5f),
    kivdistort::Point(kSampleBId, "Sample B", 0.75f, 0.5f),
    kivparams::Popup(kivstylize::kApplyModeId, "Apply Mode", kivcolor::kApplyModeItems, 0),
    kivparams::Slider(kivstylize::kApplyMixId, "Apply Mix", {0, 100}, {0, 100}, 100.0f, 1),
};

// The list travels as a bare pointer without a length, so the closing -1 has to stay last.
const int32_t kCompactView[] = {kTypeId,    kCenterId,  kZoomId,    kAspectId,  kSeedAId,
                                kSeedBId,   kDetailId,  kPaletteId, kRotateId,  kSoftenId,
                                kSampleAId, kSampleBId, kivstylize::kApplyModeId, kivstylize::kApplyMixId,
                                kMixWithOriginalId, -1};

kivstylize::StylizeTraits Traits() {
    kivstylize::StylizeTraits t;
    t.chooserOptions = kivdistort::kChooserOptionsCentre;
    t.trackerItems = "None|PixelChooser|Center";
    t.trackedPointId = kCenterId;
    // RenderLine writes every pixel of its row, even for an unknown type, so the result does not
    // depend on what the output held before.
    t.clearsOutput = false;
    t.geometrics = false;
    t.applyModeChannel = 1;
    t.premultipliedMix = true;
    return t;
}

}  // namespace

BuiltInPalette GetBuiltInPalette(int32_t item) {
    const std::vector<uint32_t>& t = PaletteTable(item);
    // The result borrows the static table's storage; the caller must not free it.
    return BuiltInPalette{t.data(), int32_t(t.size())};
}

int32_t EscapeCount(int32_t type, float cr, float ci, float sr, float si, int32_t limit, float& m2out,
                    float& m2prevOut) {
    // Every type starts at the pixel's own point. For the Mandelbrot types this equals having
    // already taken the first step from zero. m2 starts at 0 rather than at the point's magnitude,
    // so one step is made even from a point outside the circle, provided limit is at least 1.
    float zr = cr, zi = ci, m2 = 0.0f, m2prev = 0.0f;
    int32_t n = 1;
    int32_t steps = 0;
    switch (type) {
    case kMandelbrot:
        // With c = 1 the first step gives z = 2 and m2 = 4, which ends the loop: the count is 2
        // and m2prev is 0. With c = 0 nothing grows, and a limit of 50 returns 51.
        for (; steps < limit && m2 < 4.0f; ++steps) {
            m2prev = m2;
            // The new real part waits in r because the imaginary part on the next line still needs
            // the old one.
            const float r = zr * zr - zi * zi + cr;
            zi = 2.0f * zr * zi + ci;
            zr = r;
            m2 = zr * zr + zi * zi;
        }
        break;
    case kMandelbrot4:
    case kJulia4:
        for (; steps < limit && m2 < 4.0f; ++steps) {
            m2prev = m2;
            // The fourth power is made by squaring twice: a is z squared and b is a squared. The
            // two types differ only in what is added, the pixel's point or the seed.
            const float ar = zr * zr - zi * zi, ai = 2.0f * zr * zi;
            const float br = ar * ar - ai * ai, bi = 2.0f * ar * ai;
            zr = br + (type == kMandelbrot4 ? cr : sr);
            zi = bi + (type == kMandelbrot4 ? ci : si);
            m2 = zr * zr + zi * zi;
        }
        break;
    case kJulia:
        for (; steps < limit && m2 < 4.0f; ++steps) {
            m2prev = m2;
            const float r = zr * zr - zi * zi + sr;
            zi = 2.0f * zr * zi + si;
            zr = r;
            m2 = zr * zr + zi * zi;
        }
        break;
    case kBarnsley:
        for (; steps < limit && m2 < 4.0f; ++steps) {
            m2prev = m2;
            // The real part moves by 1 towards or past zero depending on its sign, with zero
            // itself counted as positive; the result is then multiplied by the seed.
            const float wr = zr >= 0.0f ? zr - 1.0f : zr + 1.0f, wi = zi;
            zr = sr * wr - si * wi;
            zi = si * wr + sr * wi;
            m2 = zr * zr + zi * zi;
        }
        break;
    case kLambda:
        for (; steps < limit && m2 < 4.0f; ++steps) {
            m2prev = m2;
            // w = z (1 - z)
            const float ur = 1.0f - zr, ui = -zi;
            const float wr = zr * ur - zi * ui, wi = zi * ur + zr * ui;
            zr = sr * wr - si * wi;
            zi = si * wr + sr * wi;
            m2 = zr * zr + zi * zi;
        }
        break;
    default: break;
    }
    // An unknown type has made no steps and returns 1 with both magnitudes 0.
    n += steps;
    m2out = m2;
    m2prevOut = m2prev;
    return n;
}

FractalRenderer::FractalRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* destination,
                                 ChannelProcessMap* map)
    : BaseKIVDistortionRenderer(host, keyFrame, source, destination, map) {
    const Pixel black{0, 0, 0, Channel(kWhite)};
    fSamples.fill(black);
    // Entries that the palette code below leaves unfilled stay opaque black. With an item outside
    // 0..11 the length also stays 1, so each lookup gives black and the modulo never divides by
    // zero.
    fPalette.fill(black);
    auto popup = [keyFrame](int32_t id) { return keyFrame ? keyFrame->GetInt(uint32_t(id)) : 0; };
    fType = popup(kTypeId);
    const float q = 1.0f / Param(kAspectId);
    const int32_t soften = popup(kSoftenId);
    fSoften = soften != 0;
    fSoftenBorders = soften == 2;
    const float a = Param(kSeedAId), b = Param(kSeedBId);
    // Every 100 on the slider doubles the magnification: 100 gives 2, 0 gives 1 and -100 gives
    // 0.5.
    const float o = std::pow(2.0f, Param(kZoomId) * 0.01f);
    fLimit = std::max(1, int32_t(std::floor(double(Param(kDetailId)) + 0.5)));
    const float rotateValue = Param(kRotateId);
    // The rotation is split in two: 12.25 shifts the palette by 12 whole entries here, and the
    // remaining 0.25 is applied in LookUpColor when softening is on.
    const int32_t rot = int32_t(rotateValue);
    fRotationFraction = std::fmod(rotateValue, 1.0f);

    // Each seeded formula has its own base seed, so the sliders at 0 give Julia the seed 0.3 +
    // 0.6i. The Mandelbrot types never read the seed.
    switch (fType) {
    case kJulia: fSeedRe = a + 0.3f, fSeedIm = b + 0.6f; break;
    case kJulia4: fSeedRe = a + 0.6f, fSeedIm = b + 0.55f; break;
    case kBarnsley: fSeedRe = a + 0.6f, fSeedIm = b + 1.1f; break;
    case kLambda: fSeedRe = a + 0.85f, fSeedIm = b + 0.6f; break;
    default: fSeedRe = a, fSeedIm = b; break;
    }

    const float sx = fInvScaleX, sy = fInvScaleY;
    const float w = float(fDestWidth), h = float(fDestHeight);
    const float W = w * sx, H = h * sy;
    float cx = Param(kCenterId) * w * sx, cy = Param(kCenterId + 1) * h * sy;
    // Stretches the centre's distance from the middle of the frame by the zoom. As u shrinks by
    // the same factor, the plane point in the middle stays put while zooming. For a 300 square
    // frame with the centre at 225, the middle is at -0.75 both at zoom 1 (u = 0.01, left edge
    // -2.25) and at zoom 2 (cx = 300, u = 0.005, left edge -1.5).
    cx = cx + (cx - W * 0.5f) * (o - 1.0f);
    cy = cy + (cy - H * 0.5f) * (o - 1.0f);
    // Plane units per image unit: at zoom 1 the shorter side covers 3 units. A 400 by 300 frame
    // gets u = 0.01 and is 4 by 3 units; the aspect ratio then changes only the horizontal extent.
    const float u = W >= H ? 3.0f / (H * o) : 3.0f / (W * o);
    fX0 = -(u * cx * q);
    fY0 = -(u * cy);
    fX1 = (W - cx) * u * q;
    fY1 = (H - cy) * u;
    // The extent is divided by the scaled size and multiplied by the scale again, which gives the
    // step for one output pixel.
    fDx = (fX1 - fX0) / W * sx;
    fDy = (fY1 - fY0) / H * sy;

    const int32_t palette = popup(kPaletteId);
    if (palette >= 0 && palette < 8) {
        const BuiltInPalette t = GetBuiltInPalette(palette);
        fLength = uint32_t(t.count);
        // Entries from the step limit upwards keep their black. With "Detail" 50 and a table of
        // 129, a point that never escapes counts 51 and comes out black. Once the limit exceeds
        // the table, no black fill is left and counts wrap: 301 falls on entry 43.
        for (int32_t i = 0; i < t.count && i < fLimit; ++i)
            fPalette[size_t(i)] = OpaqueFromRgb(t.colours[(i + rot) % t.count]);
    } else if (palette >= 8 && palette < 12) {
        BuildSampledPalette(palette - 8, Param(kSampleAId) * w, Param(kSampleAId + 1) * h, Param(kSampleBId) * w,
                            Param(kSampleBId + 1) * h);
        fLength = 256;
        // All 256 entries are filled whatever the limit, so points that never escape take a
        // sampled colour too.
        for (int32_t i = 0; i < 256; ++i) fPalette[size_t((uint32_t(rot) + uint32_t(i)) % 256u)] = fSamples[size_t(i)];
    }
}

FractalRenderer::~FractalRenderer() = default;

void FractalRenderer::BuildSampledPalette(int32_t loopMode, float ax, float ay, float bx, float by) {
    // The factor is 1/257, which makes one step a 257th of the way from A to B.
    float ey = (by - ay) * 0.0038910506f, ex = (bx - ax) * 0.0038910506f;
    // Taken before the steps are doubled below, so one-way and there-and-back loops sample with
    // the same size.
    const float r = 2.0f * std::sqrt(ex * ex + ey * ey);
    float d = 257.0f;
    const bool there = loopMode >= 2;
    const bool reversed = loopMode == 1 || loopMode == 3;
    // Half as many positions at twice the step cover the same distance, leaving the other half for
    // the way back.
    if (there) {
        d = 128.5f;
        ex *= 2.0f;
        ey *= 2.0f;
    }
    for (int32_t i = 0; i <= 256; ++i) {
        const float f = std::floor(float(i) / d);
        float l = float(i) - f * d;
        // The second half runs backwards: at i = 200, l is 71.5 and becomes 57, the same place as
        // i = 57 on the way out.
        if (there && (int32_t(f) & 1)) l = d - l;
        // Mirroring the position last makes the path start at B, for the one-way and the
        // there-and-back loop alike.
        if (reversed) l = d - l;
        SampleArea(ax + l * ex, ay + l * ey, r, r, fSamples[size_t(i)]);
    }
}

Pixel FractalRenderer::LookUpColor(int32_t n, float m2, float m2prev) const {
    uint32_t k = uint32_t(n) % fLength;
    if (!fSoften) return fPalette[k];
    // Tells how far the last step overshot the circle. m2prev is below 4 whenever m2 has reached
    // 4, so the divisor is positive. A bare escape gives 0, hence entry k + 1; a point that only
    // just missed escaping one step earlier gives nearly 1, hence its own entry. Neighbouring
    // bands therefore meet in the same colour.
    const float e = fSoftenBorders && m2 >= 4.0f ? (m2 - 4.0f) / (m2 - m2prev) : 0.0f;
    float f = e - fRotationFraction;
    // Borrows one entry to bring the fraction back into range. With e = 0.25 and a rotation
    // fraction of 0.5, f goes from -0.25 to 0.75 and k moves on by one.
    if (f < 0.0f) {
        f += 1.0f;
        k = (k + 1) % fLength;
    }
    const int32_t w = int32_t(std::floor(f * 256.0f + 0.5f));
    const Pixel& A = fPalette[k];
    const Pixel& B = fPalette[(k + 1) % fLength];
    // w runs from 0 to 256, so both ends are exact: 256 returns a and 0 returns b.
    auto mix = [w](int32_t a, int32_t b) { return Channel(b + (((a - b) * w) >> 8)); };
    return Pixel{mix(A.b, B.b), mix(A.g, B.g), mix(A.r, B.r), mix(A.a, B.a)};
}

void FractalRenderer::RenderLine(int32_t line, int32_t arg) {
    (void)arg;
    Pixel* out = fDestination->GetRow(line).row;
    // A stored type outside the list draws no fractal: the row is cleared
    // rather than left holding whatever the output held.
    if (fType < 0 || fType > kLambda) {
        std::fill(out, out + fDestWidth, Pixel{0, 0, 0, 0});
        return;
    }
    const float ci = fY0 + float(line) * fDy;
    float column = 0.0f;
    for (int32_t x = 0; x < fDestWidth; ++x, column += 1.0f) {
        float m2, m2prev;
        const int32_t n = EscapeCount(fType, fX0 + column * fDx, ci, fSeedRe, fSeedIm, fLimit, m2, m2prev);
        out[x] = LookUpColor(n, m2, m2prev);
    }
}

void FractalRenderer::Render() {
    // An empty output has no rows to hand out.
    if (fDestWidth <= 0 || fDestHeight <= 0) return;
    // Rows near the set cost many times the others: small bands, taken by
    // whichever thread is free, keep every thread busy to the end.
    KIVRenderProcess process(fHost, this, false, kMaxBands);
    process.Run();
}

FractalFilter::FractalFilter() : KIVStylizeFilter(CatalogueRowOf(kFractalFilterId), Traits()) { DescribeClassOnce(); }

const EffectParamTable& FractalFilter::GetEffectTable() {
    // Built on the first call and shared by later ones, so the returned reference stays valid.
    static const EffectParamTable kTable =
        kivstylize::TableBuilder(CatalogueRowOf(kFractalFilterId).effectName, false)
            .Add(kOwnParams)
            .Mix()
            .Tracker()
            .Chooser(kivrows::ChooserRows::kPlainWithCentre)
            .Describe(kPCBlurId, SliderDescription(0, 1000, 0, 50, 5))
            .Build();
    return kTable;
}

const int32_t* FractalFilter::GetCompactViewParamIds() { return kCompactView; }

void FractalFilter::AddHandles(EventExtra*, void* overlay) {
    // The pointer arrives untyped and must refer to a ContainerOverlay; with null no handle is
    // added.
    if (overlay) static_cast<ContainerOverlay*>(overlay)->AddSliderHandle(kZoomId, 0xFFE62020u, 0.0f, -1, kFrameCentre);
}

void FractalFilter::BuildControls() {
    KIVStylizeFilter::BuildControls();
    // Type and palette are supervised because HandleUserChangedSupervisorParameter enables other
    // controls from their values.
    SuperviseParam(kTypeId);
    SuperviseParam(kPaletteId);
}

int32_t FractalFilter::HandleUserChangedSupervisorParameter() {
    KIVStylizeFilter::HandleUserChangedSupervisorParameter();
    // If the parameter suite is absent and cannot be prepared, the controls keep their state and
    // the call still returns 0.
    if (!GetParamUtilsSuite() && PrepareParamUpdate() != 0) return 0;
    const int32_t type = GetPopup(kTypeId);
    const bool seeds = type != kMandelbrot && type != kMandelbrot4;
    SetParamEnabled(kSeedAId, "Seed A", seeds, true);
    SetParamEnabled(kSeedBId, "Seed B", seeds, true);
    // Items from 8 on are the loops, the only palettes that read the two sample points.
    const bool loop = GetPopup(kPaletteId) > 7;
    SetParamEnabled(kSampleAId, "Sample A", loop, true);
    SetParamEnabled(kSampleBId, "Sample B", loop, true);
    return 0;
}

int32_t FractalFilter::Render(EffectFrame& frame) {
    // The constructor samples the source for loop palettes, so the source must be ready before
    // this line; the renderer lives for this one frame only.
    FractalRenderer renderer(frame.host, frame.keyFrame, &frame.source, &frame.output, GetChooserMixMap());
    renderer.Render();
    return 0;
}

KIV_REGISTER_EFFECT(FractalFilter, kFractalFilterId);

}  // namespace FractalFilterNS
KIV_END_DEPTH
