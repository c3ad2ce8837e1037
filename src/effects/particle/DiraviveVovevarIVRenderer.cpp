/*
 * Turns the cohorts of one frame into draw records and paints them. Render reserves a list for
 * each cohort with CohortSlots, has GenerateCohort fill it, and has DrawParticle paint the
 * records. CohortSlots and GenerateCohort both go through PrepareCohort, so the reserved and
 * generated counts rest on the same checks. No particle is stored from frame to frame: its random
 * numbers follow from the seed and the birth frame, and its position is computed directly from its
 * age. A record therefore carries all that drawing needs, including the rows it can reach.
 */
#include "effects/particle/DiraviveVovevarIVRenderer.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "BackEnd/HostServices/Host.h"
#include "BackEnd/Renderers/RendererBases.h"
#include "BackEnd/Sampling/WorldSampler.h"
#include "XPlatform/Classes/XGWorld.h"
#include "effects/particle/ParticleBands.h"
#include "effects/particle/ParticleFrame.h"
#include "effects/particle/ParticleShapes.h"
#include "effects/particle/ParticleSolids.h"
#include "effects/particle/SphereShading.h"
#include "helpers/ParticleGeometry.h"

KIV_BEGIN_DEPTH
namespace KIVDiraviveVovevarIVFilterNS {

namespace {

bool Stops(Host* host) { return kivparticle::HostStops(host); }

// Sine and cosine of an angle in 1/512 turn.
inline float S(float a) { return std::sin(a * 0.012271846f); }
// A quarter turn is 128 of the 512 steps, so C(0) is S(128), which is 1.
inline float C(float a) { return S(a + 128.0f); }

// These numbers stand for no particle object; PrepareCohort turns such a cohort away before any
// slot is counted.
bool IsSeparatorObject(int32_t o) { return o == 3 || o == 9 || o == 18 || o == 24 || o < 0 || o >= kObjectCount; }
bool IsSeparatorSystem(int32_t s) { return s == 6 || s == 11 || s < 0 || s >= kSystemCount; }
bool IsJet(int32_t s) { return s == kJet || s == kJetSideways; }
// This and the other range tests below rely on the order of the enumerators; a value inserted
// between the two ends joins the group.
bool IsTurning(int32_t s) { return s >= kDirectional && s <= kBiDirectionalNormalized; }
bool IsPixelObject(int32_t o) { return o == kPixel || o == kAntialiasedPixel; }
// Decides whether a particle takes three more random numbers for its angles, so changing this set
// also changes the later particles of the cohort.
bool HasRandomAngles(int32_t o) { return o >= kPolygon3D && o <= kTexturedSquare; }
bool IsLensObject(int32_t o) { return (o >= kLensConvex && o <= kLensBubble) || o == kAdvancedLens; }
bool IsSphereObject(int32_t o) { return (o >= kLensConvex && o <= kLensBubble) || o == kAdvancedSphere || o == kAdvancedLens; }

// The opacity value of a cohort at its life by the opacity map.
int32_t OpacityOf(int32_t map, float life) {
    // 256 is full opacity. At life 0.75, fade-in-out gives 384 and folds it to 128, while the fast
    // fade-out gives 192, having stayed at 256 until two thirds of the life. Life can run slightly
    // past 1, so results below 0 or above 256 occur and are dealt with by the callers.
    int32_t op = 256;
    switch (map) {
        case kFadeOut: op = int32_t(256.0f - life * 256.0f); break;
        case kFadeIn: op = int32_t(life * 256.0f); break;
        case kFadeInOut:
            op = int32_t(life * 512.0f);
            if (op > 256) op = 512 - op;
            break;
        case kFadeOutIn:
            op = int32_t(256.0f - life * 512.0f);
            if (op < 0) op = -op;
            break;
        case kFadeOutFast: op = std::min(256, int32_t(768.0f - life * 768.0f)); break;
        default: op = 256; break;
    }
    return op;
}

// The rows a drawn particle can reach, generously: its path and the size of
// its shape around it.
void SetRows(ParticleDrawRecord& r, float c, float sizeScale, float sy, float widthFactor) {
    // The reach must cover what DrawParticle paints for the same object, so a change of size there
    // needs the same change here.
    float reach = 2;
    switch (r.object) {
        case kPixel:
        case kAntialiasedPixel: reach = 2; break;
        case kStar: reach = 4 * c + 2; break;
        case kDrop: reach = c * 0.5f + 3; break;
        case kMotionPolygon: {
            const float dx = r.x - r.x2, dy = r.y - r.y2;
            // The polygon's width grows with the length of its path, so a particle that has not
            // moved keeps only the margin of 2.
            reach = std::fabs(widthFactor) * std::sqrt(dx * dx + dy * dy) + 2;
            break;
        }
        default:
            // DrawParticle gives spheres a radius of c * sizeScale in scaled coordinates; sy turns
            // it back into rows.
            if (IsSphereObject(r.object)) reach = c * sizeScale * sy + 3;
            else reach = 2 * c + 3;  // turning shapes: the cube's corner lies sqrt(3) c away
            break;
    }
    // Both ends of the path count, since the shutter's start may lie above or below the present
    // position.
    const float lo = std::min(r.y, r.y2) - reach, hi = std::max(r.y, r.y2) + reach;
    r.top = int32_t(std::clamp(std::floor(lo), -1e9f, 1e9f));
    r.bottom = int32_t(std::clamp(std::ceil(hi), -1e9f, 1e9f)) + 1;
}

}  // namespace

Pixel LookupParticleColor(int32_t colorMap, int32_t x, int32_t y, const XGWorld& input, int32_t fade,
                          const Pixel& birth, const Pixel& death, float t) {
    Pixel sample{0, 0, 0, 0};
    // Outside the picture the sample stays fully transparent, which makes the particle vanish
    // below if its colour map uses the original.
    if (x >= 0 && y >= 0 && x < input.GetWidth() && y < input.GetHeight() && input.HasPixels())
        sample = input.GetRow(y).row[x];
    Pixel start = birth, end = death;
    switch (colorMap) {
        case kOriginalToDeath: start = sample; break;
        case kBirthToOriginal: end = sample; break;
        case kOriginalToOriginal: start = end = sample; break;
        default: break;
    }
    // One transparent end makes the whole result transparent instead of blending towards it.
    if (start.a == 0 || end.a == 0) return Pixel{0, 0, 0, 0};
    const float kf = t * 256.0f;
    // The clamp comes before the conversion because an out-of-range float has no defined integer
    // value; NaN passes through a clamp, so it is caught first and counts as the start colour.
    const int32_t k = std::isnan(kf) ? 0 : int32_t(std::clamp(kf, -1.0f, 257.0f));
    Pixel out;
    if (k <= 0) out = start;
    else if (k >= 256) out = end;
    else {
        // The weights add up to 256. With k = 64, values 200 and 100 give (200 * 192 + 100 * 64)
        // >> 8 = 175.
        auto mix = [k](int32_t s, int32_t e) { return Channel((s * (256 - k) + e * k) >> 8); };
        out = Pixel{mix(start.b, end.b), mix(start.g, end.g), mix(start.r, end.r), mix(start.a, end.a)};
    }
    // A fade outside 0..256 (a cohort just past its life) is held there.
    const int32_t keep = 256 - std::clamp(fade, 0, 256);
    // A fade of 0 keeps 256 parts and leaves alpha unchanged; a fade of 256 removes it.
    out.a = Channel((int32_t(out.a) * keep) >> 8);
    return out;
}

// Reads the 256 entries as a ring through the & 255. High quality blends two neighbours around
// half positions: x = 10.75 gives i = 10 and w = 0.25, so three quarters of entry 10 and one
// quarter of entry 11. A value that is not finite reads entry 0.
float FractalLookup(bool highQuality, float x, const int32_t* table) {
    if (!std::isfinite(x)) return float(table[0]);
    x = std::clamp(x, -1e9f, 1e9f);
    if (!highQuality) return float(table[int32_t(x) & 255]);
    const int32_t i = int32_t(x - 0.5f);
    const float w = (x - 0.5f) - float(i);
    return (1 - w) * float(table[i & 255]) + w * float(table[(i + 1) & 255]);
}

// Fills the table from the direction alone, so equal directions give the same burst shape in each
// frame. Direction 45 gives the start value 316. Raw entries lie between 8192 and 40959.
void BuildFractalTable(float direction, int32_t table[256]) {
    const float zf = std::clamp(direction * 7 + 1, -2e9f, 2e9f);
    uint32_t z = uint32_t(int32_t(zf)) & 0xFFFF;
    // The low 16 bits can come out as zero, for instance when direction * 7 + 1 truncates to 0; a
    // fixed start value replaces it.
    if (z == 0) z = 666;
    for (int32_t i = 0; i < 256; ++i) {
        z = z * 1103515245u + 12345u;
        table[i] = int32_t((z >> 16) & 0x7FFF) + 0x2000;
    }
    // Each pass averages in place with the next entry, so the last entry meets an entry 0 already
    // averaged in that pass. Running the loop in another order would give different shapes.
    for (int32_t pass = 0; pass < 4; ++pass)
        for (int32_t i = 0; i < 256; ++i) table[i] = int32_t(float(table[(i + 1) & 255] + table[i]) * 0.5f);
}

namespace {

// What a cohort's slots share.
struct CohortFrame {
    // Points into the cohorts of the parameters, so those must outlive this struct and keep their
    // place in memory.
    const ParticleCohort* c = nullptr;
    // a is the length of a frame in units of 1/30 second and b its inverse: at 25 frames per
    // second a is 1.2. U, the unit of particle size, is one thirtieth of the picture's diagonal.
    float fps = 0, a = 0, b = 0, W = 0, H = 0, diag = 0, U = 0;
    float age = 0, life = 0;
    float slots = 0;
};

// Checks cohort k, counted from 1 while the vector counts from 0, and fills f. False means that
// the cohort has no particles in this frame; f may then be only partly filled.
bool PrepareCohort(const DiraviveVovevarIVParams& p, int32_t k, float W, float H, CohortFrame& f) {
    if (k < 1 || k > p.cohortCount || size_t(k) > p.cohorts.size()) return false;
    if (p.frameDuration == 0 || p.timeScale == 0 || !(p.frames > 1)) return false;
    // Only k is tested, not the age with its fraction, so the life computed below can pass 1 by a
    // little.
    if (!(float(k) < p.frames)) return false;
    const ParticleCohort& c = p.cohorts[size_t(k - 1)];
    if (c.empty) return false;
    if (IsSeparatorObject(c.object) || IsSeparatorSystem(c.system)) return false;
    f.c = &c;
    f.fps = float(p.timeScale) / float(p.frameDuration);
    if (!(f.fps > 0) || !std::isfinite(f.fps)) return false;
    f.W = W, f.H = H;
    f.diag = std::sqrt(H * H + W * W);
    f.U = f.diag * 0.033333335f;
    f.a = 30.0f / f.fps;
    f.b = 1.0f / f.a;
    f.age = float(k) + p.frameFraction;
    f.life = f.age / p.frames;
    // The birth time must be at least one whole time unit. With a frame duration of 100, a time of
    // 200 and an age of 2.5 it is -50, and nothing is born.
    const double born = double(p.shiftedTime) - double(p.frameDuration) * double(f.age);
    if (!(std::trunc(born) > 0) || c.rate == 0) return false;
    float factor = IsPixelObject(c.object) ? p.xRatio : 1.0f;
    // Shaped objects get an eighth of the slots. A rate of 1000 at 25 frames per second gives 1000
    // * 0.125 * 1.2 = 150 slots, of which GenerateCohort then drops about three quarters.
    if (!IsPixelObject(c.object)) factor *= 0.125f;
    f.slots = c.rate * factor * f.a;
    // Written as a negation so that NaN is refused too; a cohort with less than one slot yields
    // nothing.
    if (!(f.slots >= 1)) return false;
    f.slots = std::min(f.slots, 1.0e8f);
    return true;
}

}  // namespace

// An upper bound for the records of a cohort, since each slot yields at most one. With 2.5 slots
// the generator visits j = 0, 1 and 2, hence the rounding up.
int32_t CohortSlots(const DiraviveVovevarIVParams& p, int32_t k, float W, float H) {
    CohortFrame f;
    if (!PrepareCohort(p, k, W, H, f)) return 0;
    return int32_t(std::ceil(f.slots));
}

// Appends the visible particles of cohort k to out without clearing it, and returns whether this
// call added any. The result depends on the parameters, the picture and k, not on other cohorts.
bool GenerateCohort(const DiraviveVovevarIVParams& p, const XGWorld& input, int32_t k,
                    std::vector<ParticleDrawRecord>& out) {
    CohortFrame f;
    if (!PrepareCohort(p, k, float(input.GetWidth()), float(input.GetHeight()), f)) return false;
    const ParticleCohort& c = *f.c;
    const bool hq = p.highQuality;
    const int32_t object = c.object, system = c.system;
    const bool sparse = !IsPixelObject(object);
    // DrawParticle takes only the alpha from a lens's colour, and birth to death ignores the
    // picture, so the cohort's single colour c0 serves all slots.
    const bool noLookup = IsLensObject(object) || c.colorMap == kBirthToDeath;
    const float a = f.a, b = f.b, life = f.life;

    // The emitter's path over the last frames.
    const double P0x = c.emitterX, P0y = c.emitterY;
    // Without a path the earlier points equal the present one. The previous positions are
    // fractions of the picture, hence the factors W and H, while the emitter's own is already in
    // pixels.
    double P1x = P0x, P1y = P0y, P2x = P0x, P2y = P0y;
    bool moving = false;
    // Jets need the earlier position in either quality because their speed comes from the
    // emitter's movement.
    if (IsJet(system) || hq) {
        P1x = c.previousX * f.W, P1y = c.previousY * f.H;
        if (IsJet(system) && hq) P2x = c.previousX2 * f.W, P2y = c.previousY2 * f.H;
        moving = P1x != P0x || P1y != P0y;
    }
    const bool turning = IsTurning(system) && hq && c.previousDirection != c.direction;
    int32_t fractal[256];
    if (system == kFractalExplosive) BuildFractalTable(c.direction, fractal);

    const float air = c.airResistance, gravity = c.gravity;
    const float T = f.age * a;
    // The shutter's start is held at the birth, so a young particle has no trail from before it
    // existed.
    const float T2 = std::max(0.0f, T - 2 * a * p.shutter);
    float tau = 0, tau2 = 0, g = 0, g2 = 0;
    // Air resistance shortens the time that counts for the distance: t = 10 with resistance 0.1
    // gives tau = 10 / 2 = 5, and g = 10 * 5 * gravity. A divisor that is not positive, possible
    // with negative resistance, gives false and no particle.
    auto times = [&](float t, float t2) {
        const float d1 = t * air + 1, d2 = t2 * air + 1;
        if (!(d1 > 0) || !(d2 > 0)) return false;
        tau = t / d1, tau2 = t2 / d2;
        g = t * gravity * tau, g2 = t2 * gravity * tau2;
        return true;
    };
    // In low quality the whole cohort shares one age, so the times are set once here; high quality
    // sets them again for each slot.
    if (!hq && !times(T, T2)) return false;

    const float size = (c.birthSize + (c.deathSize - c.birthSize) * life) * f.U;
    // Fade is opacity turned round: a map value of 128 with a maximum opacity of 0.5 gives 256 -
    // 64 = 192. At 256 or more nothing could be seen, so the cohort ends before any slot is
    // visited.
    const int32_t fade = int32_t(256.0f - float(OpacityOf(c.opacityMap, life)) * c.maxOpacity);
    if (fade >= 256) return false;
    const Pixel c0 = LookupParticleColor(c.colorMap, int32_t(std::clamp(P0x, -1e9, 1e9)),
                                         int32_t(std::clamp(P0y, -1e9, 1e9)), input, fade, c.birthColor,
                                         c.deathColor, life);
    const float n = f.slots, step = a / n;
    const float V = c.velocity, E = c.extra, dir = c.direction;
    // Render computes the same factor for drawing; the two must agree, or the rows from SetRows no
    // longer match the spheres.
    const float sizeScale = std::sqrt(f.H * f.H / (p.yRatio * p.yRatio) + f.W * f.W / (p.xRatio * p.xRatio)) / f.diag;
    const float widthFactor0 = c.birthSize + (c.deathSize - c.birthSize) * life;

    // The seed follows the birth frame, not the current one: start 1000, duration 100 and k = 3
    // give 700, and a frame later start 1100 and k = 4 give 700 again. That is how particles keep
    // their identity. The unsigned arithmetic may wrap without harm.
    kivparticle::ParticleRandom rnd{uint32_t(p.seed) + uint32_t(p.shiftedFrameStart) -
                                    uint32_t(p.frameDuration) * uint32_t(k)};
    // A draw of 32767 becomes 1 here, almost 1 in rForm and almost 512, a full turn, in angleForm.
    // The square root in rForm favours larger values, as for points spread evenly over a disc.
    auto uForm = [&] { return float(rnd.Next()) * 6.103702e-05f - 1.0f; };
    auto rForm = [&] { return std::sqrt(float(rnd.Next()) * 3.0517578e-05f); };
    auto angleForm = [&] { return float(rnd.Next()) * 0.015625f; };

    bool any = false;
    for (float j = 0; j < n; j += 1) {
        const float sub = j * step;
        // Shaped objects spend one draw and go on only if two chosen bits of the state are both
        // set, one of four combinations.
        if (sparse) {
            rnd.Next();
            if ((rnd.state & 0xC0000u) != 0xC0000u) continue;
        }
        const float u1 = uForm(), u2 = uForm();
        // Rejecting points outside the unit circle spreads the births evenly over the ellipse
        // instead of a rectangle.
        if (u1 * u1 + u2 * u2 > 1) continue;
        // All systems take these draws, even those that ignore u3 or u4. The number and order of
        // draws must stay as they are, or all later particles of the cohort change. The tests that
        // skip a slot further down come after its last draw and so leave the others alone.
        const float u3 = uForm(), u4 = uForm();
        const float A0 = angleForm();
        const float r = rForm();
        const int32_t h = rnd.Next();
        const float phase = angleForm();
        ParticleDrawRecord rec;
        // Without randomization the factor is 0.75 for all. With 1 it runs from -0.25 at h = 0 to
        // about 1.75 at h = 32767, and the lower bound keeps it positive.
        rec.sizeVariation = std::max(0.0001f, (float(h) * 1.5258789e-05f - 0.25f) * c.sizeRandomization * 4 + 0.75f);
        if (HasRandomAngles(object)) {
            rec.angleX = float(rnd.Next()) * 0.010986663f - 180;
            rec.angleY = float(rnd.Next()) * 0.010986663f - 180;
            rec.angleZ = float(rnd.Next()) * 0.010986663f - 180;
        }
        double Bx, By;
        if (moving) {
            // Slots are spread over the frame before the cohort's point: with a = 1.2 and sub =
            // 0.3 the birth point is three quarters P0 and one quarter P1.
            Bx = ((double(a) - sub) * P0x + double(sub) * P1x) * b + double(u1) * c.radiusX;
            By = ((double(a) - sub) * P0y + double(sub) * P1y) * b + double(u2) * c.radiusY;
        } else {
            Bx = P0x + double(u1) * c.radiusX;
            By = P0y + double(u2) * c.radiusY;
        }
        const float bx = float(Bx), by = float(By);
        Pixel colour = c0;
        // Only an emitter with an area can have births over different pixels; a point emitter
        // keeps c0.
        if ((c.radiusX != 0 || c.radiusY != 0) && !noLookup)
            colour = LookupParticleColor(c.colorMap, int32_t(std::clamp(bx, -1e9f, 1e9f)),
                                         int32_t(std::clamp(by, -1e9f, 1e9f)), input, fade, c.birthColor,
                                         c.deathColor, life + sub / p.frames);
        // OpacityOf leaves this map at full, so the flicker happens here: the sine is moved to
        // 0..1 and the random phase keeps particles from pulsing together.
        if (c.opacityMap == kOscillate)
            colour.a = Channel(int32_t((S(dir * life * 3 + phase) + 1) * 0.5f * float(colour.a)));
        if (colour.a == 0) continue;
        // When the direction has changed, it is blended like the emitter's position, so a turning
        // stream forms a curve without steps at frame borders.
        const float dn = turning ? ((a - sub) * dir + sub * c.previousDirection) * b : dir;
        const float A = A0 + dn;
        float vex = 0, vey = 0;
        if (IsJet(system)) {
            // Blends the speeds of the last two steps: sub = 0 gives (P0 - P1) / a and sub = a
            // gives (P1 - P2) / a.
            if (hq) {
                const double b2 = double(b) * b;
                vex = float(((double(a) - sub) * P0x + (2.0 * sub - a) * P1x - double(sub) * P2x) * b2);
                vey = float(((double(a) - sub) * P0y + (2.0 * sub - a) * P1y - double(sub) * P2y) * b2);
            } else {
                vex = float(P0x - P1x), vey = float(P0y - P1y);
            }
        }
        // Sets tau, g, tau2 and g2 for this slot's own age, so it must come before place is
        // called.
        if (hq && !times(T + sub, T2 + sub)) continue;

        // Position now (tau, g) and at the shutter's start (tau2, g2).
        float x = 0, y = 0, x2 = 0, y2 = 0;
        float m = r * V;
        bool drawn = true;
        // Works for either moment, but reads m, A and dn by reference: m must have its final value
        // before the first call. A case that cannot be computed clears drawn instead of returning
        // a position.
        auto place = [&](float t, float gg, float& px, float& py) {
            switch (system) {
                case kExplosive:
                case kFractalExplosive:
                    px = S(A) * m * t + bx;
                    py = C(A) * m * t + by + gg;
                    break;
                case kTwirl:
                case kTwirly: {
                    const float D = t * E + 16;
                    // Happens when t * E is exactly -16; the particle is dropped rather than
                    // divided by zero.
                    if (D == 0) {
                        drawn = false;
                        return;
                    }
                    float w = dn;
                    if (system == kTwirly) {
                        // Slower particles turn more, and the lowest bit of the whole angle sends
                        // some of them the other way round.
                        w = (1 - r) * dn;
                        if (int32_t(std::clamp(A, -2e9f, 2e9f)) & 1) w = -w;
                    }
                    const float A1 = A + w * t / D;
                    px = S(A1) * m * t + bx;
                    py = C(A1) * m * t + by + gg;
                    break;
                }
                case kVortex: {
                    const float D = t * E + 8;
                    if (D == 0) {
                        drawn = false;
                        return;
                    }
                    // The swing's width comes from the gravity term, so without gravity the
                    // particle moves straight towards the lower row numbers.
                    px = S(A + dn * t / D) * gg * 2 + bx;
                    py = by - (r + 8) * V * 0.0625f * t;
                    break;
                }
                case kFire: {
                    const float q = dn * 0.05f + 10, kk = S(A) * V * 0.125f;
                    // The sideways sway is a sine of the time with a random phase; gravity is
                    // subtracted below, so a positive value lifts the flame.
                    px = (S(q * t + phase) * (r + 1) * E * f.diag * 0.001953125f + kk) * t + bx;
                    py = by - (C(A) + 0.5f) * V * 0.125f * t - gg;
                    break;
                }
                case kDirectional:
                case kDirectionalNormalized:
                case kBiDirectional:
                case kBiDirectionalNormalized: {
                    // Adding 256 turns the direction by half, so direction 0 moves towards smaller
                    // y. With E = 1 the spread reaches 128, a quarter turn, to either side.
                    const float Ad = u3 * E * 128 + dn + 256;
                    px = S(Ad) * m * t + bx;
                    py = C(Ad) * m * t + by + gg;
                    break;
                }
                case kJet:
                case kJetSideways: {
                    const float a1 = E == 0 ? 0 : S(A) * r * E * 0.25f, a2 = E == 0 ? 0 : C(A) * r * E * 0.25f;
                    float xv, yv;
                    if (system == kJet) {
                        // r is at most 1, so kk is negative and the jet leaves against the
                        // emitter's movement. The sideways jet uses the perpendicular instead,
                        // with the sign of u3 choosing the side. A resting emitter leaves only the
                        // spread a1, a2.
                        const float kk = (r - 1.5f) / (p.xRatio * 16);
                        xv = (kk * vex + a1) * V, yv = (kk * vey + a2) * V;
                    } else {
                        const float kk = u3 / (p.xRatio * 32);
                        xv = (a1 - kk * vey) * V, yv = (kk * vex + a2) * V;
                    }
                    px = xv * t + bx;
                    py = yv * t + by + gg;
                    break;
                }
                default: drawn = false; break;
            }
        };
        // E moves the speed from random to the table's shape: 0 uses r alone, 2 the table alone. A
        // full turn of 512 is halved to the table's 256 entries.
        if (system == kFractalExplosive)
            m = (FractalLookup(hq, A * 0.5f, fractal) / 32768 * E / 2 + (1 - E / 2) * r) * V;
        else if (system == kDirectionalNormalized || system == kBiDirectionalNormalized)
            m = V;
        // The sign of u4 sends a particle the opposite way along the same line.
        if ((system == kBiDirectional || system == kBiDirectionalNormalized) && u4 < 0) m = -m;
        place(tau, g, x, y);
        place(tau2, g2, x2, y2);
        if (!drawn || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(x2) || !std::isfinite(y2)) continue;
        // Keeps coordinates small enough for the integer conversions in DrawParticle.
        if (std::fabs(x) > 1e7f || std::fabs(y) > 1e7f || std::fabs(x2) > 1e7f || std::fabs(y2) > 1e7f) continue;

        rec.object = object;
        rec.direction = dn;
        rec.size = size;
        rec.birthSize = c.birthSize;
        rec.sizeChange = (c.deathSize - c.birthSize) * life;
        rec.deathSize = c.deathSize;
        rec.unit = f.U;
        rec.x2 = x2, rec.x = x, rec.y2 = y2, rec.y = y;
        rec.color = colour;
        rec.birthX = bx, rec.birthY = by;
        // tau rather than plain time is kept, so air resistance slows the tumbling as it slows the
        // flight.
        rec.travel = tau;
        rec.opacityShape = c.opacityShape;
        rec.lightStyle = c.lightStyle;
        rec.lightIntensity = c.lightIntensity;
        // Must follow the object and the positions, which SetRows reads from the record. The size
        // and the 0.2 width match those used by DrawParticle.
        SetRows(rec, size * rec.sizeVariation, sizeScale, p.sy, widthFactor0 * rec.sizeVariation * 0.2f);
        out.push_back(rec);
        any = true;
    }
    return any;
}

DiraviveVovevarIVRenderer::DiraviveVovevarIVRenderer(Host* host, const XGWorld& input, XGWorld& output,
                                                     const DiraviveVovevarIVParams& params)
    : fHost(host), fInput(input), fOutput(output), fParams(params) {}

// Returns false if the host has already stopped, and true without drawing when there is nothing to
// do. The records go into kept if the caller supplies it, otherwise into the thread's lists.
bool DiraviveVovevarIVRenderer::Render(int32_t bandCount, kivparticle::RecordLists<ParticleDrawRecord>* kept) {
    if (Stops(fHost)) return false;
    if (!fOutput.HasPixels() || !fInput.HasPixels() || fParams.cohortCount <= 0) return true;
    // Birth points are used directly as pixel positions in the input, so both pictures must have
    // the same size.
    if (fInput.GetWidth() != fOutput.GetWidth() || fInput.GetHeight() != fOutput.GetHeight()) return true;
    const float W = float(fOutput.GetWidth()), H = float(fOutput.GetHeight());
    kivparticle::RecordLists<ParticleDrawRecord>& lists = kept ? *kept : kivparticle::ThreadLists<ParticleDrawRecord>();
    kivparticle::ResetLists(lists, size_t(fParams.cohortCount));
    for (int32_t k = 1; k <= fParams.cohortCount; ++k) {
        const int32_t slots = CohortSlots(fParams, k, W, H);
        // A disc keeps about pi / 4 of its slots, a sparse object a quarter of that.
        if (slots > 0) lists[size_t(k - 1)].reserve(size_t(slots));
    }
    std::unique_ptr<AreaResample> box;
    // Low quality passes a null area sampler on to the textures and spheres.
    if (fParams.highQuality) box = std::make_unique<AreaResample>(fHost, &fInput, true);
    const LightShader shader(fParams.light);
    const float diag = std::sqrt(H * H + W * W);
    const float sizeScale =
        std::sqrt(H * H / (fParams.yRatio * fParams.yRatio) + W * W / (fParams.xRatio * fParams.xRatio)) / diag;
    const AreaResample* boxSampler = box.get();
    // The callback counts cohorts from 0 and GenerateCohort from 1, hence the k + 1.
    return kivparticle::GenerateAndDraw(
        fHost, fOutput, fInput, lists, bandCount,
        [this](int32_t k, std::vector<ParticleDrawRecord>& list) { GenerateCohort(fParams, fInput, k + 1, list); },
        [&](const Rect& clip, const WorldSampler& point, const ParticleDrawRecord& r) {
            DrawParticle(clip, point, boxSampler, shader, sizeScale, r);
        },
        [](const ParticleDrawRecord& r) {
            return r.object == kPixel || r.object == kAntialiasedPixel ? kivparticle::LineWork(r.x, r.y, r.x2, r.y2)
                                                                       : kivparticle::BoxWork(r.top, r.bottom);
        });
}

void DiraviveVovevarIVRenderer::DrawParticle(const Rect& band, const WorldSampler& point, const AreaResample* box,
                                             const LightShader& shader, float sizeScale,
                                             const ParticleDrawRecord& r) const {
    const float c = r.size * r.sizeVariation;
    const Pixel& colour = r.color;
    XGWorld& target = fOutput;
    auto matrix = [&](RotationMatrix& M) {
        // The spin is added to the random start angles around two axes: travel 10 and direction 45
        // add 5. Direction 0 gives no tumbling.
        const double spin = double(r.travel) * r.direction * 0.011111111;
        RotationMatrixFromAngles(M, r.angleX + spin, r.angleY + spin, r.angleZ);
    };
    switch (r.object) {
        case kPixel: {
            const IntLine line{int32_t(r.x), int32_t(r.y), int32_t(r.x2), int32_t(r.y2)};
            DrawFadingLine(line, target, band, colour);
            break;
        }
        case kAntialiasedPixel: DrawSmoothLine(FloatLine{r.x, r.y, r.x2, r.y2}, target, band, colour); break;
        case kStar: DrawStar(r.x, r.y, 4 * c, colour, target, band, true); break;
        case kDrop: {
            // Converts to 256 steps per pixel, 1.5 becoming 384. Positions up to 1e7 would
            // overflow 32 bits at this scale, so they are clamped.
            auto q = [](float v) { return int32_t(std::clamp(v * 256.0f, -2e9f, 2e9f)); };
            DrawDrop(q(c), q(r.x), q(r.y), q(r.x2), q(r.y2), r.x != r.x2 || r.y != r.y2, colour, target, band);
            break;
        }
        case kShadedSphere: DrawShadedSphere(c, r.x, r.y, colour, target, band, true); break;
        case kFadedSphere: DrawFadedSphere(c, r.x, r.y, colour, target, band, true, false); break;
        case kShadedFadedSphere: DrawShadedFadedSphere(c, r.x, r.y, colour, target, band, true, false); break;
        case kBubble: DrawBubble(c, r.x, r.y, colour, target, band, true); break;
        case kMotionPolygon:
            FillMotionPolygon(FloatLine{r.x, r.y, r.x2, r.y2}, (r.birthSize + r.sizeChange) * r.sizeVariation * 0.2f,
                              colour, target, band);
            break;
        case kPolygon3D:
        case kSquares3D: {
            RotationMatrix M;
            matrix(M);
            // A flat shape has one facing, so it is shaded once here; the solids below receive the
            // plain colour and the matrix.
            const Pixel shaded = FacingShade(colour, M[8]);
            if (r.object == kPolygon3D) Fill3DPolygon(c, r.x, r.y, M, shaded, target, band, true, true);
            else Fill3DSquare(c, r.x, r.y, M, shaded, target, band, true);
            break;
        }
        case kCuby:
        case kTetrahedrons:
        case kEmblem: {
            RotationMatrix M;
            matrix(M);
            if (r.object == kCuby) FillCube(c, r.x, r.y, M, colour, target, band);
            else if (r.object == kTetrahedrons) FillTetrahedron(c, r.x, r.y, M, colour, target, band);
            else FillEmblem(c, r.x, r.y, M, colour, target, band);
            break;
        }
        case kTexturedPoly:
        case kTexturedSquare: {
            RotationMatrix M;
            matrix(M);
            const double light[3] = {0, 0, 1};
            // Uses the larger of the birth and death sizes, so the span stays the same while the
            // particle grows or shrinks. The birth point is passed with it, not just the present
            // position.
            const float span = r.unit * std::max(r.birthSize, r.deathSize);
            const float opacity = float(colour.a) / float(kWhite);
            const TextureSource texture{&fInput, fOutput.GetWidth(), fOutput.GetHeight(), fParams.highQuality, box};
            if (r.object == kTexturedPoly)
                FillTexturedPolygon(true, 0, light, c, r.x, r.y, 0, M, span, r.birthX, r.birthY, opacity, texture,
                                    target, band, true);
            else
                FillTexturedSquare(true, light, c, r.x, r.y, 0, M, span, r.birthX, r.birthY, opacity, texture, target,
                                   band);
            break;
        }
        default: {
            if (!IsSphereObject(r.object)) break;
            SphereDrawRequest q;
            q.band = &band;
            q.source = &fInput;
            q.destination = &fOutput;
            q.boxSampler = box;
            q.pointSampler = &point;
            q.over = true;
            q.radius = c * sizeScale;
            // Spheres are set up in scaled coordinates, so the centre is multiplied by the inverse
            // scales and the radius by sizeScale.
            q.centreX = r.x * fParams.invSx;
            q.centreY = r.y * fParams.invSy;
            q.invert = false;
            q.opacity = float(colour.a) / float(kWhite);
            q.highQuality = fParams.highQuality;
            q.scaleX = fParams.sx, q.scaleY = fParams.sy, q.invScaleX = fParams.invSx, q.invScaleY = fParams.invSy;
            q.pinStrength = 0, q.pinX = 0, q.pinY = 0;
            q.shader = &shader;
            q.flatColor = Pixel{0, 0, 0, Channel(kWhite)};
            // These settings are the defaults that the switch below changes for each object; the
            // concave lens uses them as they are.
            q.reflectionMode = kSoftMirror;
            q.reflectionFactor = 1;
            q.shadingType = 0;
            q.shadingAmount = 0.75f;
            q.transparencyMap = 0;
            switch (r.object) {
                case kLensConvex: q.reflectionMode = kSharpMirror, q.reflectionFactor = -1; break;
                case kLensConcave: break;
                case kLensFade: q.transparencyMap = 3; break;
                case kLensDarkenFade: q.shadingType = 2, q.shadingAmount = 1.0f, q.transparencyMap = 3; break;
                case kLensBubble: q.transparencyMap = 1; break;
                case kAdvancedSphere:
                case kAdvancedLens:
                    if (r.object == kAdvancedSphere) {
                        q.reflectionMode = kFlatColor;
                        q.flatColor = colour;
                        // The colour's alpha has already gone into q.opacity, so the flat colour
                        // itself is made opaque.
                        q.flatColor.a = Channel(kWhite);
                    }
                    q.shadingType = std::clamp(r.lightStyle, 0, 3);
                    q.shadingAmount = r.lightIntensity;
                    q.transparencyMap = std::clamp(r.opacityShape, 0, 4);
                    break;
                default: break;
            }
            DrawReflectiveSphere(q);
            break;
        }
    }
}

}  // namespace KIVDiraviveVovevarIVFilterNS
KIV_END_DEPTH
