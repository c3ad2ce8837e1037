/*
 * Builds the height field of the liquid and shades the picture through it. Render makes two passes
 * over row bands: first each band replays the whole blob simulation and adds the parts that fall
 * in its own rows, then ShadeRow turns the finished field into output pixels. The passes cannot be
 * merged, because a shaded row also reads the field row above it, which may belong to another
 * band. The replay works because the draws are seeded from the frame's times, so the bands see the
 * same blobs. Picture row y lies at field row y + 1, after an extra row for y = -1.
 */
#include "effects/particle/ZeVudadirRenderer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include "BackEnd/HostServices/Host.h"
#include "BackEnd/Maps/Float32Map.h"
#include "BackEnd/Renderers/RendererBases.h"
#include "BackEnd/Sampling/WorldSampler.h"
#include "XPlatform/Classes/XGWorld.h"
#include "effects/particle/ParticleBands.h"
#include "effects/particle/ParticleFrame.h"
#include "helpers/HeightMapShading.h"

KIV_BEGIN_DEPTH
namespace ZeVudadirFilterNS {

namespace {

bool Stops(Host* host) { return host && host->ReportProgress(0, 0, false); }

// Converting a NaN or an out-of-range float to int32_t is undefined, so NaN becomes 0 and large
// values are held at 1e9 either way. Fractions are cut towards zero.
int32_t ToInt(float v) { return v == v ? int32_t(std::clamp(v, -1e9f, 1e9f)) : 0; }

const std::array<float, 513>& SineTable() {
    // Angles count 512 to the turn: the step is 2 pi / 512, so entry 128 is a quarter turn with
    // sine 1. The cosine is read 128 entries further on.
    static const std::array<float, 513> kTable = [] {
        std::array<float, 513> t{};
        for (int32_t i = 0; i <= 512; ++i) t[size_t(i)] = std::sin(float(i) * 0.0122718463f);
        return t;
    }();
    return kTable;
}

// An angle's entry (mask 511 or 255) of a table, linear between entries in
// high quality: k = trunc(a - 0.5), weight a - k on entry k + 1.
template <class Table>
float Lookup(const Table& table, int32_t mask, float a, bool hq) {
    // The mask wraps an angle of any size or sign, as in -1 & 511 = 511. This needs a table period
    // that is a power of two.
    if (!hq) return float(table[size_t(ToInt(a) & mask)]);
    const int32_t k = ToInt(a - 0.5f);
    const float f = a - float(k);
    return (1 - f) * float(table[size_t(k & mask)]) + f * float(table[size_t((k + 1) & mask)]);
}

// One blob: a disc at A, or (streak) an ellipse along A to B.
struct Blob {
    bool streak = false;
    // length is the distance from A to B and stays 0 for a disc.
    float ax = 0, ay = 0, bx = 0, by = 0, length = 0, weight = 0, radius = 0;
};

class FieldPass final : public BaseGenericXYPass {
public:
    FieldPass(Host* host, XGWorld& output, ZeVudadirRenderer& r) : BaseGenericXYPass(host, nullptr, &output), fR(r) {}
    void RenderRect(const Rect& rect, int32_t band) override {
        (void)band;
        // The topmost band also fills row -1, which ShadeRow reads as the row above row 0. Each
        // band writes only its own rows, so the bands need no lock.
        fR.FieldBand(rect.top == 0 ? -1 : rect.top, rect.bottom);
    }

private:
    ZeVudadirRenderer& fR;
};

// Band b shades the rows of the slices its rows name (the slices' rows cut
// so that each holds about the same shading work).
class ShadePass final : public BaseGenericXYPass {
public:
    ShadePass(Host* host, XGWorld& output, const ZeVudadirRenderer& r, const HeightMapShader& shader,
              const LightShader& light, const std::vector<int32_t>& cuts)
        : BaseGenericXYPass(host, nullptr, &output), fR(r), fShader(shader), fLight(light), fCuts(cuts),
          fWidth(output.GetWidth()), fHeight(output.GetHeight()) {}
    void RenderRect(const Rect& rect, int32_t band) override {
        (void)band;
        const Rect rows = kivparticle::SliceRows(rect, fHeight, fWidth, fCuts);
        for (int32_t y = rows.top; y < rows.bottom; ++y) fR.ShadeRow(y, fShader, fLight);
    }

private:
    const ZeVudadirRenderer& fR;
    const HeightMapShader& fShader;
    const LightShader& fLight;
    // Held by reference like the shader and the light, so all three must live until the pass has
    // run.
    const std::vector<int32_t>& fCuts;
    int32_t fWidth, fHeight;
};

// Calls visit(blob) for every blob of the frame, generations from the
// youngest, producers and candidates in order.
template <class Visit>
void SimulateBlobs(const ZeVudadirRenderParams& p, float W, float H, Visit&& visit) {
    const float L = p.longevity;
    if (!(L > 1) || p.producers <= 0) return;
    const bool hq = p.highQuality;
    const float pa = p.pixelAspect, ipa = 1.0f / pa, dx = p.xDownsample, rho = p.widthRatio;
    const float diag = std::sqrt((H / p.scaleY) * (H / p.scaleY) + (W / p.scaleX) * (W / p.scaleX));
    const float sizeUnit = diag * 0.033333335f;
    const float g = float(p.growthRate * 0.025);
    // Exponent for the change of size over life. Growth 0 gives 1, an even change; 40 gives g = 1
    // and exponent 0.5, with most of the change early; -40 gives exponent 2, with most of it late.
    const float power = g > 0 ? 1 / (g + 1) : 1 - g;
    const float u = p.frameUnit, sigma = p.shutter, f = p.fraction;
    const auto& sine = SineTable();
    auto S = [&](float a) { return Lookup(sine, 511, a, hq); };
    auto C = [&](float a) { return Lookup(sine, 511, a + 128, hq); };
    const size_t frames = p.generations.size() / size_t(p.producers);
    int32_t fractal[256];
    for (int32_t i = 1; float(i) < L && size_t(i) <= frames; ++i) {
        const ZeVudadirGeneration* records = p.generations.data() + size_t(i - 1) * size_t(p.producers);
        const ZeVudadirGeneration& frame = records[0];
        if (frame.skip) continue;
        const float age = float(i) + f;
        // The seed is the start time of the frame of birth, which stays the same as the generation
        // ages: frameStart 1000, step 100 and i = 3 give 700, and one frame later 1100 with i = 4
        // gives 700 again. Unsigned arithmetic lets it wrap without undefined behaviour. The
        // producers of a generation draw from this one sequence in turn.
        kivparticle::ParticleRandom rnd{uint32_t(p.frameStart) - uint32_t(p.step) * uint32_t(i)};
        const float life = age / L;
        // The same rule as in Setup: what would have been born at or before time 0 is left out.
        if (!(std::trunc(float(p.currentTime) - float(p.step) * age) > 0)) continue;
        const int32_t system = frame.system;
        const uint32_t flags = frame.systemFlags;
        const bool jet = (flags & kSystemJet) != 0;
        for (int32_t k = 0; k < p.producers; ++k) {
            const ZeVudadirGeneration& q = records[k];
            if (q.birthCount == 0) continue;
            double prevX = q.x, prevY = q.y, prev2X = q.x, prev2Y = q.y;
            bool moved = false;
            if (jet || hq) {
                prevX = q.previousX, prevY = q.previousY;
                if (jet && hq) prev2X = q.previous2X, prev2Y = q.previous2Y;
                moved = q.x != q.previousX || q.y != q.previousY;
            }
            const bool turning = (flags & kSystemDirection) && hq && q.previousDirection != q.direction;
            // A ring of 256 random values, smoothed four times with the next neighbour, so that
            // nearby angles get similar speeds. Its seed comes from the direction, so turning that
            // control changes the pattern.
            if (flags & kSystemFractal) {
                kivparticle::ParticleRandom t{uint32_t(ToInt(q.direction * 7 + 1)) & 0xFFFFu};
                if (t.state == 0) t.state = 666;
                for (int32_t e = 0; e < 256; ++e) fractal[e] = t.Next() + 8192;
                for (int32_t pass = 0; pass < 4; ++pass)
                    for (int32_t e = 0; e < 256; ++e) fractal[e] = (fractal[e] + fractal[(e + 1) & 255]) / 2;
            }
            const float res = q.resistance, grav = q.gravity;
            // Ages in thirtieths of a second, at the head and the tail of the blob's path during
            // the shutter. With u = 0.5, age 10 and sigma 0.5 the head is at 5 and the tail at
            // 4.5. The tail is held at 0 so that it never precedes birth.
            const float tHead0 = u * age, tTail0 = std::max(0.0f, tHead0 - u * sigma * 2);
            float tHeadLq = 0, tTailLq = 0, gHeadLq = 0, gTailLq = 0;
            // Without high quality all candidates share the two times. Resistance shortens the
            // time used for travel to t / (t * res + 1): t = 10 and res = 0.1 give 5. Gravity
            // multiplies this by the full time, so the fall is 50 * grav instead of 100 * grav. A
            // divisor that is not positive drops the producer's blobs.
            if (!hq) {
                const float dh = tHead0 * res + 1, dt = tTail0 * res + 1;
                if (!(dh > 0) || !(dt > 0)) continue;
                tHeadLq = tHead0 / dh, tTailLq = tTail0 / dt;
                gHeadLq = tHeadLq * tHead0 * grav, gTailLq = tTailLq * tTail0 * grav;
            }
            // Goes from birth size to death size along life raised to power: 0.12 and 0.75 at half
            // life with power 1 give 0.435, in units of a thirtieth of the diagonal.
            const float sizeBase = (std::pow(life, power) * (q.deathSize - q.birthSize) + q.birthSize) * dx * sizeUnit;
            float m = 1;
            // The cases follow the popup order. Case 3 rises to 1 at half life and falls again, so
            // life 0.25 and 0.75 both give 0.5. Case 4 stays at 1 for two thirds of the life and
            // then drops to 0.
            switch (frame.influenceMap) {
                case 1: m = 1 - life; break;
                case 2: m = life; break;
                case 3: m = 2 * life, m = m > 1 ? 2 - m : m; break;
                case 4: m = std::min(1.0f, 3 - 3 * life); break;
                default: m = 1; break;
            }
            const float w = m * q.influence;
            if (!(w > 0)) continue;
            // Candidates per frame follow the frame's length: a birth rate of 1 gives 16 at 30
            // frames a second and 8 at 60.
            const float n = q.birthCount * u;
            if (!(n >= 1)) continue;
            const float V = q.velocity, G = q.extra;
            for (float j = 0; j < n; j += 1) {
                rnd.Next();
                // Three of the four patterns of these two bits let a candidate through. The state
                // is tested after the step above, so a rejected candidate still advances the
                // sequence.
                if ((rnd.state & 0x30000u) != 0x30000u) continue;
                // The candidate's place within the frame of birth: 0 is its newest moment, and
                // values towards 1 lie nearer the previous frame. Position, direction and, in high
                // quality, age all use it.
                const float R = j / n;
                auto v = [&] { return double(rnd.Next()) * (1.0 / 16384) - 1; };
                const double a = v(), b = v();
                // Points outside the unit circle are thrown away, leaving an even spread over the
                // disc that the two radii then stretch to an ellipse.
                if (a * a + b * b > 1) continue;
                // These draws are made even if the chosen system ignores some of them, so a change
                // of system keeps the candidates' other numbers.
                const float spread = float(v()), sign = float(v());
                const float angle = float(rnd.Next()) / 64;
                // The square root keeps slow blobs from crowding the centre: with speeds
                // proportional to it, an explosion fills its disc evenly.
                const float Wr = std::sqrt(float(rnd.Next()) * (1.0f / 32768));
                const float sizeDraw = float(rnd.Next()) * (1.0f / 65536);
                const float phase = float(rnd.Next()) / 64;
                const double ox = a * q.radiusX, oy = b * q.radiusY;
                const float Px = float(moved ? R * prevX + (1 - R) * double(q.x) + ox : double(q.x) + ox);
                const float Py = float(moved ? R * prevY + (1 - R) * double(q.y) + oy : double(q.y) + oy);
                const float O = turning ? R * q.previousDirection + (1 - R) * q.direction : q.direction;
                const float X = angle + O;
                float Jx = 0, Jy = 0;
                if (jet) {
                    if (hq) {
                        // Equals (1 - R) times the producer's last step plus R times the step
                        // before it. Places 10, 6 and 4 with R = 0.5 give 3, halfway between the
                        // steps 4 and 2.
                        Jx = float((2.0 * R - 1) * prevX + (1.0 - R) * q.x - double(R) * prev2X);
                        Jy = float((2.0 * R - 1) * prevY + (1.0 - R) * q.y - double(R) * prev2Y);
                    } else {
                        Jx = float(double(q.x) - prevX), Jy = float(double(q.y) - prevY);
                    }
                }
                float th = tHeadLq, tt = tTailLq, gh = gHeadLq, gt = gTailLq;
                if (hq) {
                    // High quality gives each candidate its own age by adding R, so the resistance
                    // and gravity terms are worked out again for each one.
                    th = R + tHead0, tt = R + tTail0;
                    if (res != 0) {
                        const float dh = th * res + 1, dt = tt * res + 1;
                        if (!(dh > 0) || !(dt > 0)) continue;
                        const float th2 = th / dh, tt2 = tt / dt;
                        gh = th2 * th * grav, gt = tt2 * tt * grav;
                        th = th2, tt = tt2;
                    } else {
                        gh = th * th * grav, gt = tt * tt * grav;
                    }
                }
                float Ax = 0, Ay = 0, Bx = 0, By = 0;
                // Constant velocity from the birth point, with gravity added to y only. Callers
                // scale the x part by ipa so that directions look right with pixels that are not
                // square.
                auto straight = [&](float vx, float vy) {
                    Ax = Px + vx * th, Ay = Py + vy * th + gh;
                    Bx = Px + vx * tt, By = Py + vy * tt + gt;
                };
                bool ok = true;
                switch (system) {
                    case kExplosive: straight(S(X) * ipa * Wr * V, C(X) * Wr * V); break;
                    case kFractalExplosive: {
                        // Extra blends two speeds: at G = 0 the random Wr counts alone, at G = 2
                        // only the table does. X / 2 maps a full turn of 512 onto the table's 256
                        // entries, so the pattern closes on itself.
                        const float speed =
                            ((1 - G / 2) * Wr + Lookup(fractal, 255, X / 2, hq) * (1.0f / 32768) * G / 2) * V;
                        straight(S(X) * ipa * speed, C(X) * speed);
                        break;
                    }
                    case kTwirl:
                    case kTwirly: {
                        // The angle turned is turn * t / (t * G + 16), so a positive G slows the
                        // twirl: a turn of 160 at t = 16 gives 160 with G = 0 and 80 with G = 1. A
                        // negative G can bring the divisor to zero, and that blob is dropped.
                        const float dh = th * G + 16, dt = tt * G + 16;
                        if (dh == 0 || dt == 0) {
                            ok = false;
                            break;
                        }
                        float turn = O;
                        if (system == kTwirly) {
                            // Blobs near the centre, with small Wr, turn the most, and odd whole
                            // angles turn the other way.
                            turn = (1 - Wr) * O;
                            if (ToInt(X) & 1) turn = -turn;
                        }
                        const float ah = X + turn * th / dh, at = X + turn * tt / dt;
                        Ax = Px + S(ah) * Wr * V * th * ipa, Ay = Py + C(ah) * Wr * V * th + gh;
                        Bx = Px + S(at) * Wr * V * tt * ipa, By = Py + C(at) * Wr * V * tt + gt;
                        break;
                    }
                    case kVortex: {
                        const float dh = th * G + 8, dt = tt * G + 8;
                        if (dh == 0 || dt == 0) {
                            ok = false;
                            break;
                        }
                        const float ah = X + O * th / dh, at = X + O * tt / dt;
                        // The gravity term serves as the width of the spiral, while the blobs
                        // climb at nearly equal speeds, between V / 2 and 9 * V / 16.
                        const float rise = (Wr + 8) * V / 16;
                        Ax = Px + 2 * S(ah) * gh * ipa, Ay = Py - rise * th;
                        Bx = Px + 2 * S(at) * gt * ipa, By = Py - rise * tt;
                        break;
                    }
                    case kFire: {
                        // Direction sets how fast the flame sways, G how far, and phase keeps the
                        // blobs from swaying in step. Gravity is subtracted below, so a positive
                        // value lifts the flame.
                        const float fr = O * 0.05f + 10, side = S(X) * V / 8, amp = G * dx * diag;
                        const float rise = (C(X) + 0.5f) * V / 8;
                        Ax = Px + (S(fr * th + phase) * (Wr + 1) * amp / 512 + side) * th * ipa;
                        Ay = Py - rise * th - gh;
                        Bx = Px + (S(fr * tt + phase) * (Wr + 1) * amp / 512 + side) * tt * ipa;
                        By = Py - rise * tt - gt;
                        break;
                    }
                    case kDirection:
                    case kDirectionNormalized:
                    case kBidirectional:
                    case kBidirectionalNormalized: {
                        // 256 is half a turn, which makes direction 0 point up the picture, where
                        // y falls. spread runs from -1 to 1, so G = 1 opens the nozzle by 128, a
                        // quarter turn, to either side.
                        const float d = spread * G * 128 + O + 256;
                        float speed = system == kDirection || system == kBidirectional ? Wr * V : V;
                        if ((system == kBidirectional || system == kBidirectionalNormalized) && sign < 0) speed = -speed;
                        straight(S(d) * ipa * speed, C(d) * speed);
                        break;
                    }
                    case kJet:
                    case kJetSideways: {
                        const float sx = G != 0 ? Wr * S(X) * G / 4 : 0, sy = G != 0 ? Wr * C(X) * G / 4 : 0;
                        if (system == kJet) {
                            // Wr - 1.5 is negative, so the jet leaves against the producer's
                            // motion. Sideways uses that motion turned by a right angle, and the
                            // sign of spread picks the side. A producer at rest leaves only the
                            // turbulence from G.
                            const float kk = (Wr - 1.5f) / (rho * 16);
                            straight((kk * Jx + sx) * ipa * V, (kk * Jy + sy) * V);
                        } else {
                            const float kk = spread / (rho * 32);
                            straight((sx - kk * Jy) * ipa * V, (kk * Jx + sy) * V);
                        }
                        break;
                    }
                    default: ok = false; break;
                }
                if (!ok) continue;
                if (!std::isfinite(Ax) || !std::isfinite(Ay) || !std::isfinite(Bx) || !std::isfinite(By)) continue;
                Blob blob;
                blob.ax = Ax, blob.ay = Ay, blob.bx = Bx, blob.by = By;
                blob.weight = w;
                // sizeDraw lies between 0 and 0.5, so radii run from 1.5 to 3 times sizeBase.
                blob.radius = (sizeDraw + 0.5f) * sizeBase * 3;
                const float d2 = (Ax - Bx) * (Ax - Bx) + (Ay - By) * (Ay - By);
                // Ends more than a tenth of a pixel apart make a streak. Nearer ones are drawn as
                // a disc at A, which also avoids dividing by a tiny length.
                if (d2 > 0.01f) {
                    if (!(blob.radius >= 0.01f)) continue;
                    blob.streak = true;
                    blob.length = std::sqrt(d2);
                }
                visit(blob);
            }
        }
    }
}

}  // namespace

// Setup uses these flags to choose which earlier values to read, and SimulateBlobs to choose which
// of them to use. A system that reads the fractal table, the previous direction or the producer's
// steps must have its flag here.
uint32_t AnimationSystemFlags(int32_t system) {
    switch (system) {
        case kFractalExplosive: return kSystemFractal;
        case kDirection:
        case kDirectionNormalized:
        case kBidirectional:
        case kBidirectionalNormalized: return kSystemDirection;
        case kJet:
        case kJetSideways: return kSystemJet;
        default: return 0;
    }
}

float TableSine(float angle, bool highQuality) { return Lookup(SineTable(), 511, angle, highQuality); }

namespace {

// Heights below this are not shaded (the pixel is cleared).
constexpr float kShadeThreshold = 0.1f;
// The slices of rows the shading is cut into.
constexpr int32_t kShadeSlices = 64;

// The calling thread's height field, kept from render to render: a frame's
// worth of fresh pages (and clearing them before the bands set every row)
// cost more than the blobs.  Given back above 64 MB.
std::vector<float>& ThreadField() {
    thread_local std::vector<float> field;
    return field;
}
// Counted in floats: 16777216 entries of four bytes make 64 MB.
constexpr size_t kKeptFieldEntries = size_t(16) << 20;

}  // namespace

ZeVudadirRenderer::ZeVudadirRenderer(Host* host, const XGWorld& source, XGWorld& output, ZeVudadirRenderParams params)
    : fHost(host), fSource(source), fOutput(output), fParams(std::move(params)), fField(ThreadField()) {}

ZeVudadirRenderer::~ZeVudadirRenderer() {
    if (fField.capacity() > kKeptFieldEntries) std::vector<float>().swap(fField);
}

// Returns true with the output untouched when a picture has no pixels or the sizes differ; false
// means that the host stopped it and the output is unfinished.
bool ZeVudadirRenderer::Render(int32_t bandCount) {
    if (!fSource.HasPixels() || !fOutput.HasPixels()) return true;
    if (fSource.GetWidth() != fOutput.GetWidth() || fSource.GetHeight() != fOutput.GetHeight()) return true;
    SizeField(fOutput.GetWidth(), fOutput.GetHeight());
    fRowWork.assign(size_t(fHeight), 0);
    // FieldBand and ShadeRow read matte rows over the full size without checking, so a matte that
    // is too small is dropped.
    if (fParams.chooserMatte && (fParams.chooserMatte->GetRows() < fHeight || fParams.chooserMatte->GetColumns() < fWidth))
        fParams.chooserMatte = nullptr;
    // These settings use the matte without a null test and must be off when there is none.
    if (!fParams.chooserMatte) fParams.clipHeight = fParams.modifyDisplacement = fParams.modifyLighting =
        fParams.baseBlobHeight = false;
    {
        FieldPass pass(fHost, fOutput, *this);
        GenericXYProcess process(fHost, nullptr, &fOutput, false, bandCount);
        process.Process(&pass, kXYRowRects);
        if (process.IsAborted() || Stops(fHost)) return false;
    }
    const LightShader light(fParams.light);
    std::unique_ptr<AreaResample> box;
    if (fParams.highQuality) box = std::make_unique<AreaResample>(fHost, &fSource, true);
    const HeightMapShader shader(&fSource, &fOutput, &light, box.get(), fParams.highQuality, fParams.displacement,
                                 true, kShadeThreshold, fParams.scaleX, fParams.scaleY);
    // A pixel at or above the shader's threshold costs the shading (some
    // hundred times a pixel below it, which is cleared at once).
    std::vector<double> load(size_t(fHeight) + 1, 0.0);
    double total = 0;
    for (int32_t y = 0; y < fHeight; ++y) {
        // A base cost for the row plus 256 for each pixel that gets shaded; the false-colour view
        // costs the same everywhere.
        const double work = double(fWidth) + (fParams.heightView ? 0.0 : 256.0 * double(fRowWork[size_t(y)]));
        // Stored as differences whose running sum is the row's work: rows costing 5 and 7 give 5,
        // 2 and -7.
        load[size_t(y)] += work, load[size_t(y) + 1] -= work;
        total += work;
    }
    const std::vector<int32_t> cuts = kivparticle::CutsFromLoad(load, total, fHeight, kShadeSlices);
    ShadePass pass(fHost, fOutput, *this, shader, light, cuts);
    // A band for every slice: the work of a row is only guessed, and small
    // bands let the pool even out what the guess misses.
    GenericXYProcess process(fHost, nullptr, &fOutput, false, bandCount > 0 ? bandCount : kShadeSlices);
    process.Process(&pass, kXYRowRects);
    return !process.IsAborted();
}

// One row more than the picture, for y = -1. The buffer only grows here, and the old one is freed
// before the new one is made, so the two never exist together. Old heights may remain in it, so
// every row must be set before it is read.
void ZeVudadirRenderer::SizeField(int32_t width, int32_t height) {
    fWidth = std::max(width, 0);
    fHeight = std::max(height, 0);
    const size_t entries = size_t(fHeight + 1) * size_t(fWidth);
    if (fField.size() < entries) {
        std::vector<float>().swap(fField);
        fField.resize(entries);
    }
}

void ZeVudadirRenderer::Prepare(int32_t width, int32_t height) {
    SizeField(width, height);
    std::fill_n(fField.begin(), size_t(fHeight + 1) * size_t(fWidth), 0.0f);
}

// Sets rows first to end - 1 before adding to them, since the buffer may hold an earlier frame.
// first may be -1; that row borrows row 0 of the matte.
void ZeVudadirRenderer::FieldBand(int32_t first, int32_t end) {
    const ZeVudadirRenderParams& p = fParams;
    for (int32_t y = first; y < end; ++y) {
        float* row = fField.data() + size_t(y + 1) * size_t(fWidth);
        if (p.baseBlobHeight) {
            const float* matte = p.chooserMatte->GetRow(std::max(y, 0));
            // The pool stands at 0.75 where the matte is 0 and sinks to nothing where it is 1.
            for (int32_t x = 0; x < fWidth; ++x) row[x] = (1 - matte[x]) * 0.75f;
        } else {
            std::fill_n(row, fWidth, 0.0f);
        }
    }
    if (!p.noSimulation) {
        SimulateBlobs(p, float(fWidth), float(fHeight), [&](const Blob& b) {
            if (b.streak) AddStreakBlob(first, end, b.ax, b.ay, b.bx, b.by, b.length, b.weight, b.radius);
            else AddRoundBlob(first, end, b.ax, b.ay, b.weight, b.radius);
        });
    }
    // The rows' pixels that reach the shader's threshold: the shading work.
    if (fRowWork.size() < size_t(fHeight)) return;
    // Row -1 is never shaded and is not counted.
    for (int32_t y = std::max(first, 0); y < end; ++y) {
        const float* row = fField.data() + size_t(y + 1) * size_t(fWidth);
        int32_t count = 0;
        for (int32_t x = 0; x < fWidth; ++x) count += row[x] >= kShadeThreshold ? 1 : 0;
        fRowWork[size_t(y)] = count;
    }
}

namespace {

// The box of a blob: rows cy +- e, columns cx +- e / aspect, held to the
// rows [first, end) and the columns; false when nothing remains.
bool BlobBox(float cx, float cy, float e, float ipa, int32_t first, int32_t end, int32_t width, int32_t& x0,
             int32_t& x1, int32_t& y0, int32_t& y1) {
    y0 = ToInt(cy - e), y1 = ToInt(cy + e);
    x0 = ToInt(cx - e * ipa), x1 = ToInt(cx + e * ipa);
    if (y1 < first || x1 < 0 || y0 >= end || x0 > width - 1) return false;
    x0 = std::max(x0, 0), x1 = std::min(x1, width - 1);
    y0 = std::max(y0, first), y1 = std::min(y1, end - 1);
    return x0 <= x1 && y0 <= y1;
}

}  // namespace

// Adds w * (1 - d2 / r2) squared: w at the centre, 0.5625 * w at half the radius and 0 at the rim,
// with no crease there. Overlapping blobs add up, which makes them flow together. The x distance
// is scaled by the pixel aspect so that the disc looks round.
void ZeVudadirRenderer::AddRoundBlob(int32_t first, int32_t end, float cx, float cy, float w, float r) {
    if (!(r > 0)) return;
    const float pa = fParams.pixelAspect, e = std::trunc(std::min(r, 1e8f) + 1);
    int32_t x0, x1, y0, y1;
    if (!BlobBox(cx, cy, e, 1.0f / pa, first, end, fWidth, x0, x1, y0, y1)) return;
    const float r2 = r * r;
    for (int32_t y = y0; y <= y1; ++y) {
        float* row = fField.data() + size_t(y + 1) * size_t(fWidth);
        const float* matte = fParams.clipHeight ? fParams.chooserMatte->GetRow(std::max(y, 0)) : nullptr;
        const float dy = cy - float(y);
        for (int32_t x = x0; x <= x1; ++x) {
            const float dx = (cx - float(x)) * pa;
            const float d2 = dx * dx + dy * dy;
            if (!(d2 < r2)) continue;
            const float q = 1 - d2 / r2;
            row[x] += q * q * w * (matte ? matte[x] : 1.0f);
        }
    }
}

void ZeVudadirRenderer::AddStreakBlob(int32_t first, int32_t end, float ax, float ay, float bx, float by, float len,
                                      float w, float r) {
    if (!(len > 0) || !(r > 0)) return;
    const float pa = fParams.pixelAspect;
    // At least one pixel, so that a thin streak does not slip between pixel centres.
    const float h = std::max(r, 1.0f);
    const float mx = (ax + bx) / 2, my = (ay + by) / 2;
    const float e = std::trunc(std::min(len * 0.5f + h + 1, 1e8f));
    int32_t x0, x1, y0, y1;
    if (!BlobBox(mx, my, e, 1.0f / pa, first, end, fWidth, x0, x1, y0, y1)) return;
    const float ex = bx - ax, ey = by - ay;
    // Shrinks the distance along the streak by len / (3 * r) + 1, so one radius test yields an
    // ellipse. With len = 12 and r = 4 the factor is 2: the blob reaches 8 pixels along and 4
    // across, inside the box of 6 + 4 + 1 = 11.
    const float E = 1 / ((len / (3 * r) + 1) * len);
    const float h2 = h * h;
    for (int32_t y = y0; y <= y1; ++y) {
        float* row = fField.data() + size_t(y + 1) * size_t(fWidth);
        const float* matte = fParams.clipHeight ? fParams.chooserMatte->GetRow(std::max(y, 0)) : nullptr;
        const float py = my - float(y);
        for (int32_t x = x0; x <= x1; ++x) {
            const float px = (mx - float(x)) * pa;
            const float across = (-px * ey + py * ex) / len, along = (px * ex + py * ey) * E;
            const float d2 = across * across + along * along;
            if (!(d2 < h2)) continue;
            const float q = 1 - d2 / h2;
            row[x] += q * q * w * (matte ? matte[x] : 1.0f);
        }
    }
}

void ZeVudadirRenderer::ShadeRow(int32_t y, const HeightMapShader& shader, const LightShader& light) const {
    const ZeVudadirRenderParams& p = fParams;
    const float* here = fField.data() + size_t(y + 1) * size_t(fWidth);
    const float* up = here - fWidth;
    const Pixel* src = fSource.GetRow(y).row;
    Pixel* out = fOutput.GetRow(y).row;
    if (p.heightView) {
        auto level = [](float v) {
            // Negative numbers turn into large unsigned ones, so they show as 255 just like values
            // that are too high.
            const int32_t i = ToInt(v);
            return FromChannel8(uint32_t(i) >= 256u ? 255 : uint8_t(i));
        };
        for (int32_t x = 0; x < fWidth; ++x) {
            const float h = here[x];
            // Three gains cover three ranges of height: the channels reach full at heights of
            // about 5.1, 20.5 and 1.28.
            out[x] = Pixel{level(h * 49.804688f), level(h * 12.451172f), level(h * 199.21875f), Channel(kWhite)};
        }
        return;
    }
    const float* matte = p.chooserMatte ? p.chooserMatte->GetRow(y) : nullptr;
    const float lightOn = p.modifyLighting ? 1.0f : 0.0f, dispOn = p.modifyDisplacement ? 1.0f : 0.0f;
    LightGrain grain = light.GrainForRow(y);
    for (int32_t x = 0; x < fWidth; ++x) {
        // Without a matte g is 1, which makes both matte terms below neutral.
        const float g = matte ? matte[x] : 1.0f;
        const float h = here[x];
        // The first column has no left neighbour and uses its own height, so it shows no slope
        // across. The term (h - 0.1) * 0.25 is 0 at the shading threshold and 1 at height 4.1. For
        // g = 0.25 with both switches on, the two matte terms are 0.75 and 0.25.
        shader.ShadePixel(h, x > 0 ? here[x - 1] : h, up[x], x, y, src[x], out[x], (h - 0.1f) * 0.25f, 1, 1,
                          (1 - g) * lightOn, 1 - (1 - g) * dispOn, false, grain);
    }
}

}  // namespace ZeVudadirFilterNS
KIV_END_DEPTH
