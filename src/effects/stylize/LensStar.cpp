/*
 * Draws four-armed stars over a frame at the pixels whose colour is close to a chosen one. Render
 * starts with a scan that both copies the input to the output and collects the star centres in
 * fSources; the arms are blended onto that copy, so the scan must be complete before they are
 * drawn. Steep lines are drawn row by row in RenderLine, flatter ones column by column in
 * RenderIndex. Both find where a line through a source meets the row or column, get a colour from
 * StarColour and blend it in with Light. High quality spreads each crossing over three pixels,
 * weighted from a precomputed coverage table.
 */
#include "effects/stylize/LensStar.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "BackEnd/MultiProcessing/LineGroup.h"
#include "BackEnd/Renderers/RendererBases.h"
#include "effects/color/ColorEffectSupport.h"
#include "effects/distort/DistortFrame.h"
#include "helpers/PixelColorHelpers.h"
#include "overlays/ContainerOverlay.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace LensStarFilterNS {

namespace {

// Serves as the tie margin between match strengths, the slope below which an arm counts as
// straight, and the guard added to divisors.
constexpr float kEpsilon = 1.0f / 8388608.0f;  // 2^-23

// (3/pi) x the integral from x to 1 of s - (u^2 / 2) ln((1 + s) / (1 - s)),
// s = sqrt(1 - u^2): the cone's weight beyond the line, in closed form per
// strip and summed by Simpson's rule.
std::array<float, 262> BuildCoverage() {
    auto strip = [](double u) {
        // The max keeps the root real when rounding puts a sample point slightly outside -1..1.
        const double s = std::sqrt(std::max(0.0, 1.0 - u * u));
        // At u = 0, and for a u so small that s rounds to 1, the logarithm would divide by zero.
        // The u squared factor wins in the limit, so the value is 1 in both cases.
        if (u == 0.0) return 1.0;
        if (s >= 1.0) return 1.0;
        return s - 0.5 * u * u * std::log((1.0 + s) / (1.0 - s));
    };
    std::array<float, 262> table{};
    constexpr int kSteps = 4000;  // per entry interval
    double tail = 0.0;            // integral from the entry's x to 1
    // Entry i stands for x = i / 127.5 - 1, so entry 0 is x = -1 and entry 255 is x = 1, where
    // nothing is left to cover. Entries 256 to 261 keep their initial zero. The loop runs
    // downwards so that tail can grow by one interval at a time.
    table[255] = 0.0f;
    for (int i = 254; i >= 0; --i) {
        const double a = double(i) / 127.5 - 1.0, b = double(i + 1) / 127.5 - 1.0;
        const double h = (b - a) / kSteps;
        double sum = strip(a) + strip(b);
        // Simpson's weights are 4 at odd points and 2 at even ones, which requires kSteps to be
        // even.
        for (int k = 1; k < kSteps; ++k) sum += strip(a + k * h) * (k & 1 ? 4.0 : 2.0);
        tail += sum * h / 3.0;
        // The whole integral is pi / 3, so the factor 3 / pi makes entry 0 come to 1. Values are
        // rounded to six decimals.
        table[size_t(i)] = float(std::round(tail * 3.0 / 3.14159265358979323846 * 1e6) / 1e6);
    }
    return table;
}

// Built on first use, about a million strip evaluations, then shared read-only. Initialisation of
// a local static is thread-safe, so render jobs may make the first call together.
const std::array<float, 262>& Coverage() {
    static const std::array<float, 262> kTable = BuildCoverage();
    return kTable;
}

inline float Cov(float o, float e) {
    const float d = ConeCoverage(o - e) - ConeCoverage(o + e);
    return d > 0.0f ? std::pow(d, 0.3f) : 0.0f;
}

// One colour channel of the rainbow for t in 0..1: up during the first sixth, full until one half,
// down until two thirds, then dark. StarColour reads it at three places a third apart to get red,
// green and blue.
inline float Triangle(float t) {
    if (t < 1.0f / 6.0f) return 6.0f * t;
    if (t < 0.5f) return 1.0f;
    if (t < 2.0f / 3.0f) return 4.0f - 6.0f * t;
    return 0.0f;
}

inline float Unit(Channel c) { return float(c) * (1.0f / float(kWhite)); }

// Output order is red, green, blue; the alpha byte is ignored.
void ArgbToUnits(uint32_t argb, float out[3]) {
    out[0] = float((argb >> 16) & 0xFF) * 0.003921569f;
    out[1] = float((argb >> 8) & 0xFF) * 0.003921569f;
    out[2] = float(argb & 0xFF) * 0.003921569f;
}

// The defaults of the two colours and of Hard Match are repeated as fallbacks in the renderer's
// constructor, for use without a key frame. Change both together.
const kivparams::ParamDecl kOwnParams[] = {
    kivparams::Colour(kMatchColorId, "Color to Match", 0xFFFFFFFFu),
    kivparams::Slider(kToleranceId, "Match Tolerance", {0, 200}, {0, 100}, 30.0f, 1),
    kivparams::Checkbox(kHardMatchId, "Hard Match", "", true),
    kivparams::Slider(kLengthId, "Star Length", {0, 1000}, {0, 100}, 30.0f, 1),
    kivdistort::Angle(kAngleId, "Star Angle", 30.0f),
    kivparams::Slider(kBrightnessId, "Star Brightness", {0, 2000}, {0, 200}, 100.0f, 1),
    kivparams::Colour(kStarColorId, "Star Color", 0xFF00B3D4u),
    kivdistort::SliderVariant(kColorizeId, "Colorize", {0, 100}, {0, 100}, 0.0f, 1),
    kivdistort::SliderVariant(kRainbowId, "Rainbow", {0, 100}, {0, 100}, 0.0f, 1),
    kivparams::Slider(kRainbowLoopsId, "Rainbow Loops", {0, 100}, {0, 10}, 1.0f, 2),
    kivdistort::Angle(kRainbowPhaseId, "Rainbow Phase", 0.0f),
    kivdistort::SliderVariant(kAddOriginalId, "Add Original", {0, 100}, {0, 100}, 100.0f, 1),
    kivparams::Popup(kivstylize::kApplyModeId, "Apply Mode", kivcolor::kApplyModeItems, 0),
    kivparams::Slider(kivstylize::kApplyMixId, "Apply Mix", {0, 100}, {0, 100}, 100.0f, 1),
};

const int32_t kCompactView[] = {kMatchColorId, kToleranceId, kHardMatchId,    kLengthId,       kAngleId,
                                kBrightnessId, kStarColorId, kColorizeId,     kRainbowId,      kRainbowLoopsId,
                                kRainbowPhaseId, kAddOriginalId, kivstylize::kApplyModeId, kivstylize::kApplyMixId,
                                -1};

kivstylize::StylizeTraits Traits() {
    kivstylize::StylizeTraits t;
    t.clearsOutput = false;
    t.qualityFieldMode = true;
    t.applyModeChannel = 1;
    return t;
}

}  // namespace

// An index outside the table gives 0 instead of reading past it.
float ConeCoverageEntry(int32_t i) { return i >= 0 && i < 262 ? Coverage()[size_t(i)] : 0.0f; }

float ConeCoverage(float x) {
    if (x >= 1.0f) return 0.0f;
    // Written as a negated comparison so that a NaN also ends here and never reaches the integer
    // conversion below.
    if (!(x > -1.0f)) return 1.0f;
    // Linear interpolation between entries: x = 0 gives p = 127.5, the mean of entries 127 and
    // 128, which is one half. For the largest x below 1 the sum x + 1 rounds to 2, so p = 255 and
    // entry 256 is read; the zero entries past 255 make that valid.
    const float p = (x + 1.0f) * 127.5f;
    const int32_t i = int32_t(p);
    const float w = p - float(i);
    const auto& f = Coverage();
    return (1.0f - w) * f[size_t(i)] + w * f[size_t(i + 1)];
}

LensStarRenderer::LensStarRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* destination,
                                   ChannelProcessMap* map)
    : BaseKIVDistortionRenderer(host, keyFrame, source, destination, map) {
    auto bits = [keyFrame](int32_t id, uint32_t fallback) { return keyFrame ? keyFrame->GetBits(uint32_t(id)) : fallback; };
    ArgbToUnits(bits(kMatchColorId, 0xFFFFFFFFu), fMatch);
    ArgbToUnits(bits(kStarColorId, 0xFF00B3D4u), fStar);
    fHardMatch = keyFrame ? keyFrame->GetInt(kHardMatchId) != 0 : true;
    fTolerance = Param(kToleranceId) * 0.01f;
    // The colour distance is a sum over three channels, hence the factor 3. A tolerance of 30
    // gives 1 / (0.302 * 3), so strength falls to zero at a distance of 0.906. The 0.002 keeps the
    // divisor above zero at tolerance 0.
    fMatchScale = 1.0f / ((fTolerance + 0.002f) * 3.0f);
    const float sx = fInvScaleX, sy = fInvScaleY;
    // A Star Length of 100 makes an arm half the longer frame side, measured after the inverse
    // scales. At 30 on a 1920 by 1080 frame with scales of 1 the arm is 288 long.
    fLength = Param(kLengthId) * 0.01f * 0.5f * std::max(float(fDestWidth) * sx, float(fDestHeight) * sy);
    fInvLength = 1.0f / fLength;
    // Turns degrees clockwise from vertical into radians anticlockwise from the horizontal: 30
    // becomes 60 degrees, about 1.047.
    fAngle = (90.0f - Param(kAngleId)) * (3.14159265f * 0.0055555556f);
    fBrightness = Param(kBrightnessId) * 0.01f;
    fColorize = Param(kColorizeId) * 0.01f;
    fRainbow = Param(kRainbowId) * 0.01f;
    // Fixed point with 1024 as one, matching the shift by 10 in ScanRows: 100 percent leaves alpha
    // unchanged, 50 percent gives 512 and halves it.
    fAddOriginal = int32_t(std::floor(double(Param(kAddOriginalId) * 0.01f * 1024.0f + 0.5f)));
    // Cycles per unit of distance, so one arm runs through the chosen number of loops. The small
    // addend avoids a division by zero at length 0.
    fRainbowRate = Param(kRainbowLoopsId) / (fLength + 0.0001f);
    // Degrees to a fraction of a cycle, with the sign reversed: 90 becomes -0.25.
    fRainbowPhase = Param(kRainbowPhaseId) * -0.0027777778f;
}

LensStarRenderer::~LensStarRenderer() = default;

// Compares the alpha-weighted colour with the target, so a half transparent white counts as mid
// grey. The result is 1 for an exact match and falls linearly to 0; at the default tolerance a
// summed difference of 0.453 gives 0.5.
float LensStarRenderer::MatchStrength(const Pixel& p) const {
    const float a = Unit(p.a);
    const float d = std::fabs(a * Unit(p.r) - fMatch[0]) + std::fabs(a * Unit(p.g) - fMatch[1]) +
                    std::fabs(a * Unit(p.b) - fMatch[2]);
    return std::max(0.0f, 1.0f - d * fMatchScale);
}

// The scan of rows top..bottom-1: the input copied with its alpha scaled,
// and the sources found there appended in picture order.
void LensStarRenderer::ScanRows(int32_t top, int32_t bottom, std::vector<StarSource>& found) const {
    const int32_t w = fDestWidth;
    // The threshold is 10 on a 0 to 255 scale, rounded up when converted to 16-bit depth. Alpha
    // has to exceed it for a pixel to become a source.
    constexpr int32_t kMinAlpha = kIs16Bit ? (10 * kWhite + 254) / 255 : 10;
    for (int32_t y = top; y < bottom; ++y) {
        const Pixel* in = fSource->GetRow(y).row;
        Pixel* out = fDestination->GetRow(y).row;
        const Pixel* up = GetSourceRowMirrored(y - 1);
        const Pixel* down = GetSourceRowMirrored(y + 1);
        for (int32_t x = 0; x < w; ++x) {
            const Pixel s = in[x];
            // Every pixel is copied before the tests below, because the output needs the original
            // whether or not a star starts here.
            out[x] = Pixel{s.b, s.g, s.r, Channel((int64_t(s.a) * fAddOriginal) >> 10)};
            if (s.a <= kMinAlpha) continue;
            const float hs = MatchStrength(s);
            if (hs <= 0.0f) continue;
            if (fHardMatch) {
                // Columns mirror at the frame's sides, as the rows above and below do: column 0
                // uses column 1 as its left neighbour. The min and max keep the index valid in a
                // frame one pixel wide.
                const int32_t l = x > 0 ? x - 1 : std::min(1, w - 1), r = x + 1 < w ? x + 1 : std::max(0, w - 2);
                // Keeps local maxima. The test is strict towards the row above, the left and the
                // lower left, but lets ties pass to the right, below and lower right. In an
                // isolated 2 by 2 block of equal strength just the top left pixel passes, so the
                // block gives one star instead of four. A null neighbour row rejects the pixel.
                const bool peak = up && down && hs > MatchStrength(up[l]) + kEpsilon &&
                                  hs > MatchStrength(up[x]) + kEpsilon && hs > MatchStrength(up[r]) + kEpsilon &&
                                  hs > MatchStrength(in[l]) + kEpsilon && hs > MatchStrength(down[l]) + kEpsilon &&
                                  hs >= MatchStrength(in[r]) - kEpsilon && hs >= MatchStrength(down[x]) - kEpsilon &&
                                  hs >= MatchStrength(down[r]) - kEpsilon;
                if (!peak) continue;
            }
            found.push_back(StarSource{float(x), float(y), hs, s});
        }
    }
}

namespace {

// The scan in bands of rows, each band keeping its own list; the lists
// joined in the order of their rows give the list of one scan of the frame.
class StarScanPass final : public BaseGenericXYPass {
public:
    StarScanPass(Host* host, XGWorld* destination, const LensStarRenderer& renderer)
        : BaseGenericXYPass(host, nullptr, destination), fRenderer(renderer) {}

    void RenderRect(const Rect& rect, int32_t band) override {
        // Each band writes to its own slot, so no lock is needed. Clearing the list means that a
        // band number must stand for a single rect per pass.
        Band& b = fBands[size_t(band)];
        b.top = rect.top;
        b.found.clear();
        fRenderer.ScanRows(rect.top, rect.bottom, b.found);
    }

    // Call after the pass has finished. Order matters because Light blends each star over the
    // earlier ones. Bands whose top is still -1 never ran and are skipped.
    void Join(std::vector<StarSource>& sources) {
        std::vector<const Band*> order;
        size_t total = 0;
        for (const Band& b : fBands)
            if (b.top >= 0) {
                order.push_back(&b);
                total += b.found.size();
            }
        std::sort(order.begin(), order.end(), [](const Band* p, const Band* q) { return p->top < q->top; });
        sources.clear();
        sources.reserve(total);
        for (const Band* b : order) sources.insert(sources.end(), b->found.begin(), b->found.end());
    }

private:
    struct Band {
        int32_t top = -1;
        std::vector<StarSource> found;
    };
    const LensStarRenderer& fRenderer;
    std::array<Band, kMaxBands> fBands;
};

// The crossings of the rays closer to horizontal, in slices of columns that
// each job takes until none is left (the stars' columns cost more than the
// others): a column's crossings touch only that column, so each slice draws
// its columns over the whole height and looks at every source once a
// column.
class ColumnCrossingsPass final : public BaseGenericXYPass {
public:
    ColumnCrossingsPass(Host* host, XGWorld* destination, LensStarRenderer& renderer, int32_t width, int32_t height,
                        int32_t threads)
        : BaseGenericXYPass(host, nullptr, destination), fRenderer(renderer), fHeight(height) {
        fSlices.Plan(width, threads);
    }

    // The rect is ignored: jobs draw columns from the shared fSlices until they run out. The last
    // row passed on is inclusive, hence fHeight - 1.
    void RenderRect(const Rect&, int32_t) override {
        fSlices.Run(false, [this](int32_t column) { fRenderer.RenderIndex(column, 0, fHeight - 1, 0, nullptr); });
    }

private:
    LensStarRenderer& fRenderer;
    int32_t fHeight;
    RowSlices fSlices;
};

}  // namespace

// Besides filling fSources this writes the whole output through ScanRows, so calling it after
// drawing would erase the arms.
void LensStarRenderer::FindStarSources() {
    // One entry per pixel at most, so no star is lost at any frame size.
    StarScanPass pass(fHost, fDestination, *this);
    GenericXYProcess process(fHost, nullptr, fDestination, false, RenderBandsForEveryThread());
    process.Process(&pass, kXYRowRects);
    pass.Join(fSources);
}

void LensStarRenderer::StarColour(const StarSource& s, float dist, float rgb[3]) const {
    float rainbow[3] = {0, 0, 0};
    if (fRainbow != 0.0f) {
        const float P = dist * fRainbowRate + fRainbowPhase;
        // Subtracting the floor leaves a fraction in 0..1 even when the phase makes P negative. A
        // fraction of 0 gives red and 0.5 gives cyan.
        const float k = P - std::floor(P);
        float r = k + 1.0f / 3.0f;
        if (r > 1.0f) r -= 1.0f;
        float b = k - 1.0f / 3.0f;
        if (b < 0.0f) b += 1.0f;
        rainbow[0] = Triangle(r);
        rainbow[1] = Triangle(k);
        rainbow[2] = Triangle(b);
    }
    const float source[3] = {Unit(s.colour.r), Unit(s.colour.g), Unit(s.colour.b)};
    // Colorize blends from the source pixel's colour to Star Color, then Rainbow blends that
    // result towards the rainbow; at full Rainbow the other two have no effect.
    for (int c = 0; c < 3; ++c)
        rgb[c] = (fColorize * fStar[c] + (1.0f - fColorize) * source[c]) * (1.0f - fRainbow) + fRainbow * rainbow[c];
}

// Blends rgb over q with amount as its opacity. Colour is stored unmultiplied, so the translucent
// branch weights it by alpha and divides by the new alpha. With alpha 0.5 and amount 0.5 the new
// alpha is 0.75, and the old and new colours weigh one third and two thirds. The epsilon keeps the
// division finite when both are zero.
void LensStarRenderer::Light(Pixel& q, float amount, const float rgb[3]) const {
    const float ad = Unit(q.a);
    FloatARGB out;
    const float channels[3] = {Unit(q.r), Unit(q.g), Unit(q.b)};
    float result[3];
    if (ad >= 1.0f) {
        out.alpha = 1.0f;
        for (int c = 0; c < 3; ++c) result[c] = channels[c] * (1.0f - amount) + amount * rgb[c];
    } else {
        out.alpha = ad * (1.0f - amount) + amount;
        const float n = 1.0000001f / (out.alpha + kEpsilon);
        for (int c = 0; c < 3; ++c) result[c] = channels[c] * n * ad * (1.0f - amount) + n * amount * rgb[c];
    }
    out.red = result[0];
    out.green = result[1];
    out.blue = result[2];
    PackFloatColor(out, q);
}

// Draws the steep lines' crossings with one row. For equal scales and phi = 60 degrees, a source
// at (10, 20) meets row 17 at X = 11.73, so column 12 is nearest and dist is 3.46.
void LensStarRenderer::RenderLine(int32_t y, int32_t arg) {
    (void)arg;
    Pixel* row = fDestination->GetRow(y).row;
    const float sx = fInvScaleX, sy = fInvScaleY;
    for (const float phi : {fAngle, fAngle + 3.14159265f * 0.5f}) {
        const float s = std::sin(phi), c = std::cos(phi);
        const float hx = c * fScaleX, vy = s * fScaleY;
        // An exact tie is left to RenderIndex, whose own test lets equality through. This also
        // keeps s away from zero for the divisions below.
        if (std::fabs(hx) >= std::fabs(vy)) continue;
        float m = hx / vy;
        // The cosine of a rounded right angle is tiny but not zero; snapping the slope keeps a
        // vertical arm exactly in its column.
        if (std::fabs(m) <= kEpsilon) m = 0.0f;
        // Converts a horizontal offset from the line into a perpendicular one. It may be negative,
        // which Cov tolerates.
        const float perp = vy / std::sqrt(hx * hx + vy * vy);
        const float invS = 1.0f / (s + kEpsilon);
        const float e = 0.5f * std::sqrt((c * sy) * (c * sy) + (s * sx) * (s * sx));
        for (const StarSource& src : fSources) {
            const float dist = std::fabs((src.y - float(y)) * sy * invS);
            if (dist > fLength) continue;
            const float X = (src.y - float(y)) * m + src.x;
            const int32_t u = int32_t(X + 0.5f);
            // The three columns are tested separately, so a crossing at u = fDestWidth, just
            // outside the frame, still softens the last column.
            const bool centre = u >= 0 && u < fDestWidth;
            const bool right = fHighQuality && u + 1 >= 0 && u + 1 < fDestWidth;
            const bool left = fHighQuality && u - 1 >= 0 && u - 1 < fDestWidth;
            if (!centre && !right && !left) continue;
            // Fades linearly from the source to the tip. Brightness can reach 20, and the clamp
            // then holds a full-strength arm solid until its last twentieth.
            const float I = std::clamp((fLength - dist) * fInvLength * src.strength * fBrightness, 0.0f, 1.0f);
            float rgb[3];
            StarColour(src, dist, rgb);
            if (centre) Light(row[u], std::min(1.0f, I * (fHighQuality ? Cov((X - float(u)) * perp, e) : 1.0f)), rgb);
            if (right) Light(row[u + 1], std::min(1.0f, Cov((float(u + 1) - X) * perp, e) * I), rgb);
            if (left) Light(row[u - 1], std::min(1.0f, Cov((X - float(u - 1)) * perp, e) * I), rgb);
        }
    }
}

// Counterpart of RenderLine for the flatter lines, with the axes exchanged. It writes to column x
// alone, between rows first and last inclusive, so different columns can run in parallel.
void LensStarRenderer::RenderIndex(int32_t x, int32_t first, int32_t last, int32_t arg, KIVRenderLineSequence* job) {
    (void)arg;
    (void)job;
    if (x < 0 || x >= fDestWidth) return;
    const float sx = fInvScaleX, sy = fInvScaleY;
    for (const float phi : {fAngle, fAngle + 3.14159265f * 0.5f}) {
        const float s = std::sin(phi), c = std::cos(phi);
        const float h = s * sy, l = c * sx;
        if (std::fabs(h) > std::fabs(l)) continue;
        float m = h / l;
        if (std::fabs(m) <= kEpsilon) m = 0.0f;
        const float perp = l / std::sqrt(h * h + l * l);
        const float invC = 1.0f / (c + kEpsilon);
        const float e = 0.5f * std::sqrt((s * fScaleX) * (s * fScaleX) + (c * fScaleY) * (c * fScaleY));
        for (const StarSource& src : fSources) {
            const float dist = std::fabs((src.x - float(x)) * sx * invC);
            if (dist > fLength) continue;
            const float Y = (src.x - float(x)) * m + src.y;
            const int32_t v = int32_t(Y + 0.5f);
            const bool centre = v >= first && v <= last;
            const bool below = fHighQuality && v + 1 >= first && v + 1 <= last;
            const bool above = fHighQuality && v - 1 >= first && v - 1 <= last;
            if (!centre && !below && !above) continue;
            const float I = std::clamp((fLength - dist) * fInvLength * src.strength * fBrightness, 0.0f, 1.0f);
            float rgb[3];
            StarColour(src, dist, rgb);
            if (centre)
                Light(fDestination->GetRow(v).row[x],
                      std::min(1.0f, I * (fHighQuality ? Cov((Y - float(v)) * perp, e) : 1.0f)), rgb);
            if (below) Light(fDestination->GetRow(v + 1).row[x], std::min(1.0f, Cov((float(v + 1) - Y) * perp, e) * I), rgb);
            if (above) Light(fDestination->GetRow(v - 1).row[x], std::min(1.0f, Cov((Y - float(v - 1)) * perp, e) * I), rgb);
        }
    }
}

void LensStarRenderer::Render() {
    if (fDestWidth <= 0 || fDestHeight <= 0) return;
    FindStarSources();
    // Every pass writes only its own rows (or columns) and the scan's lists
    // are joined in picture order, so no cut changes a pixel: the scan in
    // three bands for each thread that runs them, the crossings in slices of
    // rows and of columns.
    if (!RenderLinesInSlices(fHost, *this)) return;
    const int32_t threads = RenderPoolFor(fHost) ? RenderThreadsForBands() : 1;
    ColumnCrossingsPass columns(fHost, fDestination, *this, fDestWidth, fDestHeight, threads);
    GenericXYProcess(fHost, nullptr, fDestination, false, threads).Process(&columns, kXYColumnRects);
}

LensStarFilter::LensStarFilter() : KIVStylizeFilter(CatalogueRowOf(kLensStarFilterId), Traits()) { DescribeClassOnce(); }

const EffectParamTable& LensStarFilter::GetEffectTable() {
    static const EffectParamTable kTable = kivstylize::TableBuilder(CatalogueRowOf(kLensStarFilterId).effectName, false)
                                               .Add(kOwnParams)
                                               .Tracker()
                                               .Chooser(kivrows::ChooserRows::kPlain)
                                               .Build();
    return kTable;
}

const int32_t* LensStarFilter::GetCompactViewParamIds() { return kCompactView; }

void LensStarFilter::AddHandles(EventExtra*, void* overlay) {
    if (!overlay) return;
    // The cast is unchecked, so the caller must pass a ContainerOverlay.
    ContainerOverlay& c = *static_cast<ContainerOverlay*>(overlay);
    c.AddRotationHandle(kAngleId, 0.0f, 0xFFE62020u, 0, -1);
    c.AddSliderHandle(kLengthId, 0xFF20C020u, 15.0f, -1, kFrameCentre);
    c.AddSliderHandle(kBrightnessId, 0xFF2020E6u, -15.0f, -1, kFrameCentre);
}

// The renderer lives for one frame: it reads the parameters when constructed and works on the
// frame's own source and output.
int32_t LensStarFilter::Render(EffectFrame& frame) {
    LensStarRenderer renderer(frame.host, frame.keyFrame, &frame.source, &frame.output, GetChooserMixMap());
    renderer.Render();
    return 0;
}

KIV_REGISTER_EFFECT(LensStarFilter, kLensStarFilterId);

}  // namespace LensStarFilterNS
KIV_END_DEPTH
