/*
 * Turns per-generation particle settings into draw records for one frame and paints them into the
 * destination world. GenerateGeneration replays a seeded generator for one generation, and
 * surviving candidates pass through MoveParticle, a floor step and PrepareDraw, which stores what
 * the painter needs in a ParticleDrawRecord. Render runs that over the generations, then
 * DrawParticle paints the records clipped to a band. Positions are worked out twice, at the
 * shutter's closing and opening ages, and the difference drives the motion blur. y grows
 * downwards, so "above the floor" means a smaller y. One Ctx is reused for the candidates of a
 * generation, so a step may rely on fields that earlier steps filled.
 */
#include "effects/particle/DuzavodaZezavRenderer.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "BackEnd/Blend/BlendModes.h"
#include "BackEnd/HostServices/Host.h"
#include "BackEnd/Renderers/RendererBases.h"
#include "BackEnd/Sampling/WorldSampler.h"
#include "XPlatform/Classes/XGWorld.h"
#include "effects/distort/SphereRenderer.h"
#include "effects/particle/ParticleBands.h"
#include "effects/particle/ParticleFrame.h"
#include "effects/particle/ParticleShapes.h"
#include "effects/particle/ParticleSolids.h"
#include "effects/particle/SphereShading.h"

KIV_BEGIN_DEPTH
namespace DuzavodaZezavFilterNS {

namespace {

constexpr double kRad = 3.14159265358979323846 / 180.0;

bool Stops(Host* host) { return kivparticle::HostStops(host); }

Point3D operator+(const Point3D& a, const Point3D& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Point3D operator-(const Point3D& a, const Point3D& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Point3D operator*(const Point3D& a, double k) { return {a.x * k, a.y * k, a.z * k}; }
double Dot(const Point3D& a, const Point3D& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Point3D Cross(const Point3D& p, const Point3D& q) {
    return {p.y * q.z - p.z * q.y, p.z * q.x - p.x * q.z, p.x * q.y - p.y * q.x};
}
// Unit length, or (1, 1, 1) for a zero vector.
Point3D Normalised(const Point3D& v) {
    const double l = std::sqrt(Dot(v, v));
    if (l == 0) return {1, 1, 1};
    return v * (1.0 / l);
}
bool Finite(const Point3D& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// Numbers below zero or past the count are treated like separators too, so GenerateGeneration
// drops a generation with an out-of-range object or animation instead of drawing it.
bool IsSeparatorObject(int32_t o) { return o == 3 || o == 8 || o == 17 || o < 0 || o >= kObjectCount; }
bool IsSeparatorAnimation(int32_t a) { return a == 3 || a == 9 || a == 12 || a < 0 || a >= kAnimationCount; }
bool IsLens(int32_t o) { return o >= kLensConvex && o <= kLensBubble; }

// The generator of the particles and its three draws.
struct Random {
    uint32_t state = 0;
    // Steps the state and returns its bits 16 to 30, a value from 0 to 32767. The unsigned
    // arithmetic wraps by design.
    int32_t Next() {
        state = state * 1103515245u + 12345u;
        return int32_t((state >> 16) & 0x7fff);
    }
    // Maps 0..32767 onto about -1..1. The product is rounded to float before widening, so changing
    // the types changes the particles that come out.
    double Signed() { return double(float(Next()) * 6.103702e-05f - 1.0f); }
    double Unit() { return double(Next()) * (1.0 / 32768.0); }
    double Half() { return double(Next()) * (1.0 / 65536.0); }
};

// The working record of one particle (and the generation it belongs to).
struct Ctx {
    const DuzavodaZezavParams* p = nullptr;
    const DuzavodaZezavSettings* s = nullptr;
    // State after this particle's own draws. Bounce starts a private generator from it, so
    // bouncing uses up no draws of the main sequence and later particles stay where they are.
    uint32_t rngState = 0;
    Point3D direction, jitter, spin;
    double randomFraction = 0, sizeFactor = 1, randomAngle = 0;
    double pixelSize = 0, maxPixelSize = 0, size = 0;
    bool rotates = false;
    Pixel color{}, generationColor{};
    // What gravity adds to the position at the opening and closing ages. It is kept out of the
    // animation formulas, and MoveParticle adds it to what PositionAt returns.
    Point3D velocity, gravityOpen, gravityClose;
    double speed = 0, extraAngle = 0;
    Point3D producerMotion, birthPosition;
    int32_t flags = 0;
    bool extraAngleVaries = false, floorViewOnly = false;
    Point3D positionClose, positionOpen;
    int32_t animation = 0, object = 0;
    double birthCount = 0;
    const ParticleGeneration* g = nullptr;
    double gravity = 0;  // sign-corrected
    // generationAge is the age of the youngest candidate; in high quality a candidate's ageClose
    // is this plus its fraction through the generation.
    double ageClose = 0, ageOpen = 0, generationAge = 0;
    double shutterSpan = 0, lifeFraction = 0;
};

// Reads a curve that needs 257 entries, because index 256 can be reached. With e = 0.5, x is
// 127.5: the plain read gives entry 127, the interpolated one the mean of entries 127 and 128. The
// early return at 256 keeps curve[i + 1] inside the table.
double CurveAt(const float* curve, double e, bool interpolate) {
    const double x = std::clamp(e * 255.0, 0.0, 256.0);
    const int32_t i = int32_t(x);
    if (!interpolate || i >= 256) return curve[i];
    const double w = x - i;
    return curve[i] * (1 - w) + curve[i + 1] * w;
}

// ---- motion ----

// The turn about z by alpha degrees.
Point3D TurnZ(const Point3D& v, double alpha) {
    const double c = std::cos(alpha * kRad), sn = std::sin(alpha * kRad);
    return {v.x * c - v.y * sn, v.x * sn + v.y * c, v.z};
}

// Gives the position at age T from the animation formula alone, without gravity, and stores in
// c.velocity the velocity that the floor code uses later. False drops the particle. Twirl and
// Twirly leave the velocity as it was, so the caller has to clear it first.
bool PositionAt(Ctx& c, double T, bool open, Point3D& P) {
    const Point3D& B = c.birthPosition;
    const Point3D& D = c.direction;
    const double Z = c.randomFraction, psi = c.randomAngle, v = c.speed, e = c.g->extra, th = c.extraAngle;
    const Point3D& u = c.p->axisU;
    const Point3D& w = c.p->axisV;
    switch (c.animation) {
        case kExplosive: {
            const Point3D W = D * v;
            P = B + W * T;
            c.velocity = W;
            return true;
        }
        // X has twice the length of a unit vector in the u, w plane. Directions nearly square to
        // it are slowed by up to the factor 1 - e, while those with d = 1 keep full speed.
        case kDirectionAxis: {
            const double phi = (th + 90) * kRad;
            const Point3D X = (u * std::cos(phi) + w * std::sin(phi)) * 2.0;
            const double d = std::fabs(Dot(D, X));
            const double f = 1 - (1 - d) * (1 - d) * e;
            const Point3D W = (D * 0.1 + X * f) * v;
            P = B + W * T;
            c.velocity = W;
            return true;
        }
        // phi is the angle out of the u, w plane and beta a random turn about the axis. With e = 0
        // the particles share one phi and form a thin cone; with e = 1 the jitter moves phi by up
        // to 90 degrees either way.
        case kConeAxis: {
            const double phi = (-th - 90) * kRad + c.jitter.x * e * (3.14159265358979323846 / 2);
            const double beta = psi * kRad;
            const Point3D X = u * (std::cos(beta) * std::cos(phi)) + w * (std::sin(beta) * std::cos(phi)) +
                              c.p->axis * std::sin(phi);
            const Point3D W = X * v;
            P = B + W * T;
            c.velocity = W;
            return true;
        }
        // Drag: with e = 0 the distance is Z * v * T, and for a positive e it levels off towards
        // 32 * Z * v / e. For e = 32 and T = 1 the divisor is 64, half the distance without drag.
        case kViscous: {
            const double l = std::sqrt(Dot(D, D));
            const Point3D n = l == 0 ? D : D * (1 / l);
            const double den = e * T + 32;
            if (den == 0) return false;
            P = B + n * (32 * Z * v * T / den);
            c.velocity = n;
            return true;
        }
        // The turn slows with age: for a positive e, T / den tends to 1 / e, so the angle settles
        // at th / e + psi while the distance from the birth point keeps growing.
        case kTwirl: {
            const double den = e * T + 8;
            if (den == 0) return false;
            const double alpha = T / den * th + psi;
            P = B + TurnZ(D, alpha) * (T * v);
            return true;
        }
        case kTwirly: {
            const double alpha = T * th * kRad + psi;
            P = B + TurnZ(Point3D{D.x, D.y, 0}, alpha) * (T * v + e);
            return true;
        }
        // dir has a fixed y of -3, so for a positive speed the particle climbs while it circles.
        // The velocity is kept from the opening call, since dir changes with age.
        case kVortex: {
            const double den = e * T + 8;
            if (den == 0) return false;
            const double phi = (T / den * th + psi) * kRad;
            const Point3D dir{std::cos(phi), -3, std::sin(phi)};
            P = B + dir * (T * v);
            if (open) c.velocity = dir;
            return true;
        }
        case kFire: {
            const double k = 0.0005 * th, s = 0.05 * e;
            const double phi = k * T + psi;
            const Point3D side{std::cos(phi) * D.z * s, -0.5 * s, std::sin(phi) * D.x * s};
            P = B + D * (0.25 * T * v) + side;
            if (open) c.velocity = side;
            return true;
        }
        // Z - 1.5 lies between -1.5 and -0.5, so for a positive speed the particles are thrown
        // against the producer's motion. With Z = 0.5 the factor is -8 * v.
        case kJet: {
            const Point3D W = c.producerMotion * ((Z - 1.5) * 8 * v) - D * (Z * e / 16);
            P = B + W * T;
            c.velocity = W;
            return true;
        }
        // p and q span the plane square to the producer's motion, and beta picks a direction in
        // it. The small x in the helper vector keeps the cross product from vanishing when the
        // motion is exactly vertical.
        case kJetSideways: {
            const Point3D& J = c.producerMotion;
            const Point3D p = Normalised(Cross(J, Point3D{-0.0001, 1, 0}));
            const Point3D q = Normalised(Cross(p, J));
            const double beta = psi * kRad;
            const Point3D W = (p * std::cos(beta) + q * std::sin(beta)) * v - D * (Z * e / 128);
            P = B + W * T;
            c.velocity = W;
            return true;
        }
        case kFractalOmni: {
            const double n = FractalNoise3D(D.x * e, D.y * e, D.z * e + th / 45);
            const Point3D W = D * (n * v);
            P = B + W * T;
            c.velocity = W;
            return true;
        }
        // Candidates with noise below 0.2 are dropped, which leaves gaps between the streams. The
        // y part is forced negative for a positive speed, so what remains flies upwards.
        case kFractalUni: {
            const double n = FractalNoise3D(10 * e * D.x, 10 * e * D.y, 10 * e * D.z + th / 45);
            if (n < 0.2) return false;
            const double s = n * v;
            const Point3D W{D.x * s, -std::fabs(D.y * s) - v, D.z * s};
            P = B + W * T;
            c.velocity = W;
            return true;
        }
        default: return false;
    }
}

// The opening call comes last, so its velocity is the one that stays. Clearing the velocity first
// keeps a value of the previous particle from leaking into animations that set none.
bool MoveParticle(Ctx& c) {
    c.velocity = Point3D{};
    Point3D close, open;
    if (!PositionAt(c, c.ageClose, false, close)) return false;
    if (!PositionAt(c, c.ageOpen, true, open)) return false;
    c.positionClose = close + c.gravityClose;
    c.positionOpen = open + c.gravityOpen;
    return true;
}

// ---- the floor ----

// True when the particle is not to be drawn.
bool ApplyFloorView(Ctx& c) {
    const double F = c.g->floor;
    bool skip = false;
    // These tests use the true position, before any mirroring or projection below changes y. A
    // particle exactly at floor height passes both.
    const int32_t rp = c.s->renderParticles;
    if (rp == kAboveFloor && c.positionClose.y > F) skip = true;
    if (rp == kOnOrBelowFloor && c.positionClose.y < F) skip = true;
    const int32_t ra = c.s->renderAnimation;
    // Mirrors both ends about the floor height: with F = 0.3, a particle at y = 0.1 goes to 0.5.
    if (ra == kReflectedOnFloor) {
        c.positionClose.y = 2 * F - c.positionClose.y;
        c.positionOpen.y = 2 * F - c.positionOpen.y;
    } else if (ra == kProjectedOnFloor) {
        if (c.positionClose.y > F) return true;
        const Point3D& L = c.s->light;
        // The light has to point upwards (negative y) by at least 0.01. This also keeps the
        // division by L.y below from blowing up for a nearly level light.
        if (L.y > -0.01) return true;
        // Slides the point along the light's line until y equals F. With F = 0.3, y = 0.1 and L =
        // (0.5, -0.5, 0), the factor is -0.4, so x moves by -0.2 and y by +0.2, onto the floor.
        c.positionClose = c.positionClose + L * ((F - c.positionClose.y) / L.y);
        c.positionOpen = c.positionOpen + L * ((F - c.positionOpen.y) / L.y);
    }
    return skip;
}

// The first time after birth at which the particle reaches the floor; false
// when it never does.
bool ImpactTime(const Point3D& B, const Point3D& V, double w, double F, double& t) {
    // Solves B.y + V.y * t + w / 2 * t * t = F. With B.y = 0, V.y = 0, F = 1 and w = 2, d0 is -1,
    // q is 2 and t is 1. When the first root is negative the other one is tried.
    const double d0 = B.y - F;
    if (w != 0) {
        const double q = std::sqrt(std::fabs(V.y * V.y - 2 * w * d0));
        t = (q - V.y) / w;
        if (t < 0) t = (-V.y - q) / w;
        return t > 0;
    }
    // Without gravity, only a particle moving downwards can meet a floor below it.
    if (V.y > 0) {
        t = -d0 / V.y;
        return t > 0;
    }
    return false;
}

// Replays the flight from birth, impact by impact, until the remaining age falls inside a hop or
// the hops become too short, then writes both positions. The birth point must lie above the floor.
// False means the particle is not drawn.
bool Bounce(Ctx& c) {
    const Point3D& G = c.s->gravity;
    const double g = c.gravity, F = c.g->floor;
    const double a = c.s->bounceAmount, r = c.s->bounceRandom, s = c.s->bounceSpread;
    // Positions add G * g * t * t, so the acceleration is twice that; ImpactTime expects this w.
    const double w = 2 * G.y * g;
    const Point3D B = c.birthPosition;
    Point3D V = c.velocity;
    if (B.y - F >= 0) return false;
    double t1;
    if (!ImpactTime(B, V, w, F, t1)) return false;
    // Works on a copy of the saved state, so a particle gets the same bounces whenever the same
    // state comes back, and the generation's own sequence is untouched.
    Random rnd{c.rngState};
    auto at = [&](const Point3D& S, const Point3D& Vel, double t) { return S + Vel * t + G * (g * t * t); };
    Point3D P1 = at(B, V, t1), S = B;
    double k = a, cage = c.ageClose, t2 = 0;
    for (;;) {
        // The movement over the last time unit before the impact stands for the arrival velocity,
        // with the effect of gravity included.
        const Point3D Q = at(S, V, t1 - 1);
        const Point3D arriving = P1 - Q;
        // Next() scaled this way runs from 0 to 1, so k lies between (1 - r) * a and a. With a =
        // 0.8 and r = 0.5 the bounce keeps 0.4 to 0.8 of the speed.
        if (r > 0) k = (1 - double(rnd.Next()) * (2.0 / 32767.0) * 0.5 * r) * a;
        V = arriving * k;
        if (s > 0) {
            const double m1 = rnd.Signed(), m2 = rnd.Signed(), m3 = rnd.Signed();
            // A randomly tilted floor normal. With s near 0 it is close to straight up, and
            // clamping y to at most zero keeps it from pointing into the floor.
            Point3D N{m1 * s, -(1 - s) + m2 * s, m3 * s};
            N.y = std::min(N.y, 0.0);
            const double nl = std::sqrt(Dot(N, N));
            N = nl == 0 ? Point3D{0, -1, 0} : N * (1 / nl);
            const Point3D R = V * -1.0;
            const double L2 = Dot(R, R);
            // rr is R divided by its squared length, so the mirrored vector comes out with length
            // 1 / |R|. Multiplying by L2 afterwards brings back the speed |R|; the two steps
            // belong together.
            const Point3D rr = L2 == 0 ? R : R * (1 / L2);
            if (Dot(N, rr) < 0) N = Point3D{0, -1, 0};
            V = N * (2 * Dot(N, rr)) - rr;
            V.y = std::min(V.y, 0.0);
            V = V * L2;
        } else {
            V.y = -V.y;
        }
        S = P1;
        // From here on cage is the age left since the latest impact, no longer the age since
        // birth.
        cage -= t1;
        if (w == 0) {
            t2 = cage;
        } else {
            // Time until the particle is back at floor height. With V.y = -1 and w = 0.5 this is 2
            // / 0.5 = 4.
            t2 = (std::fabs(V.y) - V.y) / std::fabs(w);
            if (t2 < 0) t2 = (-V.y - std::fabs(V.y)) / std::fabs(w);
        }
        if (!(t2 > 0)) return false;
        if (t2 < cage) P1 = at(S, V, t2);
        // Another pass needs a hop longer than one time unit that ends before the remaining age.
        // Each further pass therefore takes more than 1 off cage, so the loop ends.
        if (!(cage > 1 && t2 < cage && t2 > 1)) break;
        t1 = t2;
    }
    double tc, to;
    // If the age runs out within the hop, the particle is placed in flight. Otherwise it rests
    // where the last short hop lands, with both ends equal and so no blur from its movement.
    if (t2 >= cage) {
        tc = cage;
        to = cage - c.shutterSpan;
    } else {
        tc = to = t2;
    }
    c.positionClose = at(S, V, tc);
    if (to != tc) {
        c.positionOpen = at(S, V, to);
        // The opening age can lie before the impact, where the new arc, followed backwards, runs
        // under the floor. Mirroring the point brings it back above.
        if (c.positionOpen.y > F) c.positionOpen.y = 2 * F - c.positionOpen.y;
    } else {
        c.positionOpen = c.positionClose;
    }
    return true;
}

// True when the particle is to be drawn.
bool ApplyFloorInteraction(Ctx& c) {
    const double F = c.g->floor;
    // Both ends above the floor means no contact, so just the view options apply. ApplyFloorView
    // answers the opposite question, hence the negation.
    if (c.positionClose.y < F && c.positionOpen.y < F) return !ApplyFloorView(c);
    if (c.s->renderParticles == kAboveFloor) return false;
    switch (c.s->floorInteraction) {
        // Ice holds y at the floor while x and z go on, so the particle slides.
        case kFloorIce:
            c.positionClose.y = std::min(c.positionClose.y, F);
            c.positionOpen.y = std::min(c.positionOpen.y, F);
            break;
        // Glue moves the particle back to the point where it met the floor. The opening end is
        // replaced only if it is below the floor, so a particle caught during the shutter time
        // still shows its approach.
        case kFloorGlue: {
            const Point3D& G = c.s->gravity;
            double t;
            if (!ImpactTime(c.birthPosition, c.velocity, 2 * G.y * c.gravity, F, t)) return false;
            c.positionClose = c.birthPosition + c.velocity * t + G * (c.gravity * t * t);
            if (c.positionOpen.y > F) c.positionOpen = c.positionClose;
            break;
        }
        case kFloorBounce:
            if (!Bounce(c)) return false;
            break;
        default: break;
    }
    // Runs after the interaction so that the reflection or shadow is made from the corrected
    // position. The returned skip flag is not used here.
    if (c.s->renderAnimation == kReflectedOnFloor || c.s->renderAnimation == kProjectedOnFloor) ApplyFloorView(c);
    return true;
}

// ---- drawing set-up ----

using Matrix9 = double[9];

// The particle's own turn by its spin over `angle`, then the camera's.
void SpinMatrix(Matrix9& out, const ParticleDrawRecord& r, const Point3D& spread, const ParticleCamera& camera,
                double angle) {
    const double a = angle / 45;
    SphereFilterNS::Matrix3 R;
    SphereFilterNS::MakeRotationMatrix(R, spread.x * r.spin[0] * a, spread.y * r.spin[1] * a, spread.z * r.spin[2] * a);
    // Points are row vectors multiplied from the left, so R before the camera matrix means the
    // particle turns about itself first and the camera's turn is applied after.
    for (int32_t i = 0; i < 3; ++i)
        for (int32_t j = 0; j < 3; ++j)
            out[3 * i + j] = R[i][0] * camera.matrix[j] + R[i][1] * camera.matrix[3 + j] + R[i][2] * camera.matrix[6 + j];
}

// Both axes are scaled by the width, so one unit covers the same number of pixels across and down,
// whatever the picture's shape.
ScreenPoint ToScreen(const Point3D& q, const DuzavodaZezavView& v) {
    return {q.x * v.width + v.halfWidth, q.y * v.width + v.halfHeight};
}

// Steps 1 to 6 of drawing a particle, and the rows it may reach; false when
// nothing is drawn.
bool PrepareDraw(const Ctx& c, double scaleRatio, ParticleDrawRecord& r) {
    const DuzavodaZezavParams& p = *c.p;
    const DuzavodaZezavView& v = p.view;
    Point3D open = c.positionOpen, close = c.positionClose;
    double so = 0, s = 0;
    if (!Finite(open) || !Finite(close)) return false;
    // The opening position goes through the previous view and the closing one through the current
    // view, so a moving camera blurs particles that stand still. ProjectPoint works in place, and
    // a true result drops the particle.
    if (ProjectPoint(open, v.prev, so) || ProjectPoint(close, v.now, s)) return false;
    const double z = close.z;
    r.inFront = z < v.now.depthOffset;
    const double P = s * c.pixelSize;
    // Particles more than a picture diagonal across are not drawn. The separate finite test is
    // needed because a NaN would pass the comparison.
    if (2 * P > v.diagonal || !std::isfinite(P)) return false;
    Pixel color = c.color;
    if (!ApplyDepthCue(color, v, z)) return false;
    r.color = color;
    const ScreenPoint sc = ToScreen(close, v), so2 = ToScreen(open, v);
    r.xc = sc.x, r.yc = sc.y, r.xo = so2.x, r.yo = so2.y;
    constexpr double kFar = 1e7;
    // Written as a negated "less than", so that NaN coordinates are rejected along with distant
    // ones.
    if (!(std::fabs(r.xc) < kFar && std::fabs(r.yc) < kFar && std::fabs(r.xo) < kFar && std::fabs(r.yo) < kFar))
        return false;
    r.motionActive = v.motionSamples != 0 && (r.xc != r.xo || r.yc != r.yo);
    r.object = c.object;
    r.pixelSize = P;
    r.size = c.size;
    r.maxPixelSize = c.maxPixelSize;
    r.r = c.sizeFactor * P;
    const double dx = r.xo - r.xc, dy = r.yo - r.yc;
    r.distance = std::sqrt(dx * dx + dy * dy);
    r.rotates = c.rotates;
    r.spin[0] = c.spin.x, r.spin[1] = c.spin.y, r.spin[2] = c.spin.z;
    r.ageClose = c.ageClose, r.ageOpen = c.ageOpen;
    r.spinRate = c.extraAngle / 90;
    r.birth = c.birthPosition;
    const bool rotating = r.object >= kPolygon && r.object <= kCuby;
    // A solid or flat shape that spins in place still needs several copies, as its outline changes
    // during the shutter time. The objects listed below draw their movement as a line, streak or
    // polygon, or are drawn once.
    r.sampled = r.motionActive || (rotating && c.extraAngle != 0 && v.motionSamples != 0);
    if (r.object == kPixel || r.object == kAntialiasedPixel || IsLens(r.object) || r.object == kFadedSphere ||
        r.object == kDarkFadedSphere || r.object == kMotionPolygon || r.object == kMotionSquare)
        r.sampled = false;
    r.samples = 1;
    if (r.sampled) {
        int32_t n = int32_t(v.motionSamples);
        // Short movements get a count from their length instead of the full setting: 8 copies for
        // a distance of 0, 13 for 10 pixels and at most 15 below 16 pixels.
        if (r.distance < 16) n = std::max(3, int32_t((16 + r.distance) * 0.5));
        r.samples = n;
    }

    double reach = 2;
    double lo = std::min(r.yc, r.yo), hi = std::max(r.yc, r.yo);
    switch (r.object) {
        case kPixel:
        case kAntialiasedPixel: reach = 2; break;
        case kStar: reach = 4 * r.r + 2; break;
        case kShadedSphere:
        case kFadedSphere:
        case kDarkFadedSphere:
        case kBubble: reach = r.r + 2; break;
        case kMotionPolygon:
        case kMotionSquare: {
            const double l = c.size * 0.02;
            Point3D d = c.positionClose - c.positionOpen;
            const double gg = d.x * d.x + d.z * d.z;
            // A horizontal offset square to the movement, with length l. For d.x = 3 and d.z = 4
            // it is (0.8, 0, -0.6) * l. A purely vertical movement has no such direction, so the z
            // axis is used.
            const Point3D o = gg == 0 ? Point3D{0, 0, l} : Point3D{d.z / std::sqrt(gg), 0, -d.x / std::sqrt(gg)} * l;
            // The corners run around the outline: two at the closing end, then two at the opening
            // end in reverse order. All four must project, even when the triangle is drawn.
            Point3D q[4] = {c.positionClose + o, c.positionClose - o, c.positionOpen - o, c.positionOpen + o};
            double k;
            if (ProjectPoint(q[0], v.now, k) || ProjectPoint(q[1], v.now, k) || ProjectPoint(q[2], v.prev, k) ||
                ProjectPoint(q[3], v.prev, k))
                return false;
            // The triangle has its tip at the closing position and its base at the opening one, so
            // it narrows in the direction of travel.
            Point3D tri[3] = {c.positionClose, c.positionOpen - o, c.positionOpen + o};
            if (r.object == kMotionPolygon) {
                if (ProjectPoint(tri[0], v.now, k) || ProjectPoint(tri[1], v.prev, k) || ProjectPoint(tri[2], v.prev, k))
                    return false;
                for (int32_t i = 0; i < 3; ++i) r.poly[i] = ToScreen(tri[i], v);
            } else {
                for (int32_t i = 0; i < 4; ++i) r.poly[i] = ToScreen(q[i], v);
            }
            const int32_t n = r.object == kMotionPolygon ? 3 : 4;
            for (int32_t i = 0; i < n; ++i) {
                if (!(std::fabs(r.poly[i].x) < kFar && std::fabs(r.poly[i].y) < kFar)) return false;
                lo = std::min(lo, r.poly[i].y), hi = std::max(hi, r.poly[i].y);
            }
            reach = 2;
            break;
        }
        case kPolygon:
        case kSquare:
        case kTetrahedron:
        // The farthest corner drawn is a cube's, at about 1.73 times the radius, so twice the
        // radius plus a margin covers it at any turn.
        case kCuby: reach = 2 * r.r + 3; break;
        case kTexturedPolygon:
        // The textured polygon is drawn from r.r and the textured square from pixelSize, so the
        // larger of the two sets the rows.
        case kTexturedSquare: reach = 2 * std::max(r.r, P) + 3; break;
        default:
            if (IsLens(r.object)) reach = scaleRatio * r.r * p.sy + 3;
            break;
    }
    // Rows are clamped before the cast so that it cannot overflow. With ends at 10.5 and 12.2 and
    // a reach of 2, top is 8 and bottom is 16.
    r.top = int32_t(std::clamp(std::floor(lo - reach), -1e9, 1e9));
    r.bottom = int32_t(std::clamp(std::ceil(hi + reach), -1e9, 1e9)) + 1;
    return true;
}

// What one generation shares.
struct GenerationFrame {
    double W = 0, H = 0, sizeScale = 0, scaleRatio = 1, ageStep = 1, span = 0;
};

bool MakeFrame(const DuzavodaZezavParams& p, const XGWorld& source, GenerationFrame& f) {
    if (p.frameDuration == 0 || p.timeScale == 0) return false;
    f.W = source.GetWidth(), f.H = source.GetHeight();
    const float D = std::sqrt(float(f.W * f.W + f.H * f.H));
    if (!(D > 0)) return false;
    // Sizes are counted in thirtieths of the picture diagonal: for 800 by 600 the diagonal is
    // 1000, and a size of 3 becomes 100 pixels.
    f.sizeScale = D / 30.0f;
    const double xs = p.xRatio > 0 ? p.xRatio : 1, ys = p.yRatio > 0 ? p.yRatio : 1;
    f.scaleRatio = float(std::sqrt(f.W * f.W / (xs * xs) + f.H * f.H / (ys * ys)) / D);
    const double fps = double(p.timeScale) / double(p.frameDuration);
    if (fps == 0 || !std::isfinite(fps)) return false;
    // Converts frames to ages in thirtieths of a second: 1 per frame at 30 frames a second, 0.5 at
    // 60. The movement therefore keeps its pace at other frame rates.
    f.ageStep = 30 / fps;
    f.span = p.shutter * 1.41;
    return true;
}

}  // namespace

// kSparse thins the candidates, kRotates makes GenerateGeneration draw three more numbers for the
// spin, and kPerGeneration gives a whole generation one colour. Moving an object between groups
// changes its random sequence.
int32_t ObjectFlags(int32_t o) {
    if (o == kPixel || o == kAntialiasedPixel) return kScaledCount;
    if (o == kStar || (o >= kShadedSphere && o <= kBubble) || o == kMotionPolygon || o == kMotionSquare)
        return kSparse;
    if (o >= kPolygon && o <= kCuby) return kSparse | kRotates;
    if (IsLens(o)) return kSparse | kPerGeneration;
    return 0;
}

// kIceOnly marks paths that are not a straight line plus gravity. The impact formula of glue and
// bounce does not fit them, so ice is the one floor interaction they take part in.
int32_t AnimationFlags(int32_t a) {
    switch (a) {
        case kDirectionAxis:
        case kConeAxis: return kAngleVaries;
        case kViscous: return kIceOnly;
        case kTwirl:
        case kTwirly:
        case kVortex: return kAngleVaries | kIceOnly;
        case kFire: return kAngleVaries | kIceOnly | kGravityReversed;
        case kJet:
        case kJetSideways: return kNeedsProducerMotion;
        case kFractalOmni:
        case kFractalUni: return kAngleVaries | 0x40;
        default: return 0;
    }
}

// Midpoint-displacement noise: starts with hashed values at the corners of the unit cell holding
// the point, then repeatedly halves the cell towards the point, adding ever smaller hashed
// offsets. Coordinates are integers with 10000 steps per unit, so the same point gives the same
// value. A non-finite input gives 0.
double FractalNoise3D(double x, double y, double z) {
    // Hashes a lattice point to a value in the range above -1 up to 1. The arithmetic is unsigned
    // because it depends on wrapping.
    auto value = [](int32_t X, int32_t Y, int32_t Z) {
        uint32_t h = 17u * uint32_t(X) + 23u * uint32_t(Y) + 29u * uint32_t(Z);
        h ^= h << 13;
        const uint32_t n = (h * (h * h * 15731u + 789221u) - 771171059u) & 0x7fffffffu;
        return 1.0 - double(n) / 1073741824.0;
    };
    auto lattice = [](double v) { return int32_t(std::clamp(v, -2.0e9, 2.0e9)); };
    const double p[3] = {x, y, z};
    int32_t c[3], o[3];
    for (int32_t k = 0; k < 3; ++k) {
        if (!std::isfinite(p[k])) return 0;
        c[k] = lattice(std::trunc(p[k] * 10000));
        // The clamp to 200000 keeps the cell origin at no more than 2.0e9, leaving room to add the
        // cell size within 32 bits.
        o[k] = lattice(std::floor(std::clamp(p[k], -2.0e5, 2.0e5)) * 10000);
    }
    int32_t s = 10000;
    double V[8];
    for (int32_t i = 0; i < 8; ++i)
        V[i] = value(o[0] + (i & 1 ? s : 0), o[1] + (i & 2 ? s : 0), o[2] + (i & 4 ? s : 0));
    for (;;) {
        const int32_t half = s >> 1;
        double m = 0;
        for (double vv : V) m += vv;
        m /= 8;
        // The cell size runs 10000, 5000, 2500 and so on down to 1, where halving gives 0 and the
        // mean of the eight corners is the result.
        if (half == 0) return m;
        // Bit k of b tells which half of axis k holds the point. The eight values use the same bit
        // order, so b is also the old corner that the smaller cell keeps.
        int32_t b = 0;
        for (int32_t k = 0; k < 3; ++k)
            if (c[k] > o[k] + half) b |= 1 << k;
        double old[8];
        // The new corners are averages of the old ones, so a copy is needed while V is being
        // overwritten.
        std::copy(V, V + 8, old);
        const double disp = half * 0.0001;
        // The corner opposite b becomes the old cell's centre. The offset shrinks with the cell:
        // up to 0.5 at first, then 0.25, and so on.
        V[~b & 7] = m + value(o[0] + half, o[1] + half, o[2] + half) * disp;
        for (int32_t k = 0; k < 3; ++k) {
            int32_t q[3] = {o[0] + half, o[1] + half, o[2] + half};
            q[k] = o[k] + ((b >> k) & 1 ? s : 0);
            // The face centre takes just the four corners on that face. A neighbouring cell
            // computes the same value there, which keeps the noise free of seams.
            double mean = 0;
            for (int32_t i = 0; i < 8; ++i)
                if (((i >> k) & 1) == ((b >> k) & 1)) mean += old[i];
            V[~(b ^ (1 << k)) & 7] = mean / 4 + value(q[0], q[1], q[2]) * disp;
        }
        for (int32_t k = 0; k < 3; ++k) {
            int32_t q[3];
            for (int32_t j = 0; j < 3; ++j) q[j] = o[j] + ((b >> j) & 1 ? s : 0);
            q[k] = o[k] + half;
            // An edge midpoint is the mean of the edge's two ends, which differ in bit k alone.
            const double mean = (old[b & ~(1 << k)] + old[b | (1 << k)]) / 2;
            V[b ^ (1 << k)] = mean + value(q[0], q[1], q[2]) * disp;
        }
        for (int32_t k = 0; k < 3; ++k)
            if ((b >> k) & 1) o[k] += half;
        s = half;
    }
}

// Blends from birth to death colour by the life fraction f and scales the alpha by opacity.
// Depending on colorMap, one or both ends are replaced by the source pixel under the point. If
// either end is fully transparent, the particle is too.
Pixel ParticleColor(int32_t colorMap, const Point3D& point, const XGWorld& source, double opacity, Pixel from,
                    Pixel to, double f) {
    Pixel sample{0, 0, 0, Channel(kWhite)};
    if (colorMap != kBirthDeath) {
        sample = Pixel{0, 0, 0, 0};
        const int32_t W = source.GetWidth(), H = source.GetHeight();
        // Continues the picture beyond its edges by mirroring. For size 5 the period is 4:
        // position 5 folds to 3 and position -1 to 1. Negative remainders are shifted up first,
        // since the division rounds towards zero.
        auto fold = [](int64_t v, int32_t size) -> int64_t {
            const int64_t period = size - 1;
            if (period <= 0) return 0;  // a picture one pixel across
            int64_t q = v / period, r = v - q * period;
            if (r < 0) r += period, q -= 1;
            return (q & 1) == 0 ? r : (size - 1) - r;
        };
        auto toInt = [](double v) { return int64_t(std::isfinite(v) ? std::clamp(v, -4.0e18, 4.0e18) : 0.0); };
        const int64_t x = fold(toInt((point.x + 0.5) * W), W);
        const int64_t y = fold(toInt(point.y * W + (H >> 1)), H);
        if (source.HasPixels() && x >= 0 && y >= 0 && x < W && y < H) sample = source.GetRow(int32_t(y)).row[x];
    }
    switch (colorMap) {
        case kOriginalDeath: from = sample; break;
        case kBirthOriginal: to = sample; break;
        case kOriginalOriginal: from = to = sample; break;
        default: break;
    }
    if (from.a == 0 || to.a == 0) return Pixel{0, 0, 0, 0};
    const double jf = std::isfinite(f) ? std::clamp(f * 256, -1.0, 257.0) : 0.0;
    // The blend runs in 256ths: f = 0.5 gives j = 128, an even mix. Below 1 and above 255 the end
    // colours are taken unchanged.
    const int32_t j = int32_t(jf);
    Pixel out;
    if (j < 1) out = from;
    else if (j > 255) out = to;
    else {
        auto mix = [j](int32_t a, int32_t b) { return Channel((a * (256 - j) + b * j) >> 8); };
        out = Pixel{mix(from.b, to.b), mix(from.g, to.g), mix(from.r, to.r), mix(from.a, to.a)};
    }
    out.a = Channel(int32_t(double(out.a) * opacity + 0.5));
    return out;
}

Pixel CustomGradientColor(const Pixel* colors, double f) {
    // Held to the five colours: a life fraction of 1 or more reads the last.
    const double x = std::isfinite(f) ? std::clamp(4 * f, 0.0, 4.0) : 0.0;
    // Five colours make four sections. With f = 0.6, x is 2.4, so i is 2 and j is 102 of 256 from
    // the third colour to the fourth. Holding i at 3 lets f = 1 reach the last colour without
    // reading past it.
    const int32_t i = std::min(int32_t(std::floor(x)), 3);
    const int32_t j = int32_t((x - i) * 256);
    if (j < 1) return colors[i];
    return LerpPixelRGB(colors[i], colors[i + 1], j);
}

// Applies the distance effect to the colour in place; false means nothing is left to draw.
bool ApplyDepthCue(Pixel& c, const DuzavodaZezavView& v, double z) {
    const float q = float(z / v.depth);
    switch (v.depthCue) {
        case kCueFade: {
            if (z >= v.depth) return false;
            // The alpha falls with the square of the distance: at half the depth, q is 0.5 and
            // 0.75 of it remains. The lower bound matters for points far in front, where q * q
            // also exceeds 1.
            c.a = Channel(std::max(0, int32_t((1 - q * q) * float(c.a))));
            return c.a != 0;
        }
        case kCueFog: {
            // The fog grows with the square of the distance: half the depth gives 64 of 256. A q
            // that is not finite counts as full fog.
            const float t = std::isfinite(q) ? std::clamp(q * q * 256 + 0.5f, 0.0f, 256.0f) : 256.0f;
            c = LerpPixelRGB(c, v.fogColor, int32_t(t));
            return true;
        }
        default: return true;
    }
}

// Appends the records of generation i to out and returns whether it added any. The generation's
// shared values are set up first; then the loop rebuilds its candidates from the seed, so nothing
// is carried over between frames.
bool GenerateGeneration(const DuzavodaZezavParams& p, const XGWorld& source, int32_t i,
                        std::vector<ParticleDrawRecord>& out) {
    GenerationFrame f;
    if (!MakeFrame(p, source, f)) return false;
    // Generations can start below zero: with firstGeneration = -1, generation -1 sits in slot 0.
    const int64_t k0 = int64_t(i) - p.firstGeneration;
    if (k0 < 0 || size_t(k0) >= p.generations.size() || !(float(i) < p.generationCount)) return false;
    const ParticleGeneration& g = p.generations[size_t(k0)];
    if (g.skip || IsSeparatorObject(g.object) || IsSeparatorAnimation(g.animation)) return false;
    const DuzavodaZezavSettings& st = p.settings;

    const float t = float(i) + p.frameFraction;
    // The seed follows the birth time, which keeps particles the same from frame to frame. With a
    // frame duration of 100, generation 3 at start 1000 and generation 4 at start 1100 both use
    // 700 plus p.seed.
    const uint32_t seed = uint32_t(p.seed) + uint32_t(p.frameStart) - uint32_t(i) * uint32_t(p.frameDuration);
    const double w = double(t) / p.generationCount;
    // The time at which this generation was born. One born before time zero is skipped, with one
    // frame of slack when the list does not start at generation 0.
    const double u = std::trunc(double(p.timeNow) - double(p.frameDuration) * t);
    if (u < (p.firstGeneration == 0 ? 0.0 : -double(p.frameDuration))) return false;
    if (g.birthCount == 0) return false;

    Ctx c;
    c.p = &p, c.s = &st, c.g = &g;
    c.animation = g.animation, c.object = g.object;
    c.flags = ObjectFlags(g.object) | AnimationFlags(g.animation);
    // Paths marked kIceOnly go straight to the view options unless the interaction is ice; the
    // others do so only when the floor is ignored.
    c.floorViewOnly = (c.flags & kIceOnly) ? st.floorInteraction != kFloorIce : st.floorInteraction == kFloorIgnored;
    float S = (c.flags & kScaledCount) ? p.xRatio : 1.0f;
    if (c.flags & kSparse) S *= 0.125f;
    c.extraAngleVaries = p.highQuality && (c.flags & kAngleVaries) && g.extraAngle != g.extraAnglePrev;
    const float ageStep = float(f.ageStep), span = float(f.span);
    float ageClose = t * ageStep, ageOpen = std::max(0.0f, ageClose - span);
    // A release delay holds the particles at age 0, at their birth point, until the delay has
    // passed, and counts the age from there. The life fraction w is not delayed, so colour and
    // size go on changing.
    if (st.releaseDelay > 0) {
        const float delayed = ageClose - st.releaseDelay * p.generationCount;
        if (delayed > 0) ageClose = delayed, ageOpen = std::max(0.0f, delayed - span);
        else ageClose = ageOpen = 0;
    }
    c.ageClose = c.generationAge = ageClose, c.ageOpen = ageOpen;
    c.shutterSpan = f.span;
    c.gravity = (c.flags & kGravityReversed) ? -double(g.gravity) : double(g.gravity);
    const Point3D& G = st.gravity;
    c.gravityClose = G * double(float(ageClose * ageClose * float(c.gravity)));
    c.gravityOpen = G * double(float(ageOpen * ageOpen * float(c.gravity)));
    const double opacity = double(g.maxOpacity) * CurveAt(st.opacityCurve, w, false);
    const float sizeNow = g.birthSize + (g.deathSize - g.birthSize) * float(w);
    c.size = sizeNow;
    c.pixelSize = float(sizeNow * f.sizeScale);
    c.maxPixelSize = std::max(g.birthSize, g.deathSize) * f.sizeScale;
    // Without high quality all candidates share the colour computed below at the producer, which
    // saves a colour lookup for each particle.
    if (!p.highQuality) c.flags |= kPerGeneration;
    c.generationColor = ParticleColor(g.colorMap, g.producer, source, opacity, g.birthColor, g.deathColor, w);
    if (g.useCustomColors) {
        // The custom gradient supplies the colour, but the alpha from ParticleColor holds the
        // opacity and has to be put back.
        const Channel a = c.generationColor.a;
        c.generationColor = CustomGradientColor(g.customColors, w);
        c.generationColor.a = a;
    }
    c.color = c.generationColor;
    c.rotates = (c.flags & kRotates) != 0;
    const float n = std::min(S * g.birthCount * ageStep, 1.0e8f);
    if (!(n >= 1)) return false;
    c.birthCount = n;
    c.lifeFraction = w;
    c.extraAngle = g.extraAngle;
    c.speed = g.speed;
    const bool interpolate = p.firstGeneration == -1;

    // About pi / 6 of the candidates lie in the unit ball, a quarter of
    // those for the sparse objects.
    out.reserve(out.size() + size_t(n * ((c.flags & kSparse) ? 0.14f : 0.54f)) + 16);
    Random rnd{seed};
    bool any = false;
    for (float kf = 0; kf < n; kf += 1) {
        if (c.flags & kSparse) {
            // Keeps a candidate when bits 18 and 19 are both set, one in four. Together with the
            // factor 0.125 on S, sparse objects end up with about 1/32 of the plain count.
            rnd.Next();
            if ((rnd.state & 0xC0000u) != 0xC0000u) continue;
        }
        const double x = rnd.Signed(), y = rnd.Signed(), z = rnd.Signed();
        // Rejecting points outside the unit ball spreads directions evenly. The vector is not
        // normalised, so its length also varies the speed in animations that multiply by it.
        if (x * x + y * y + z * z > 1) continue;
        c.direction = Point3D{x, y, z};
        // The draws up to the spin must keep their order and number, because the next candidate
        // continues from the state they leave. Tests that depend on colour, floor or view come
        // after them for that reason.
        c.jitter.x = rnd.Signed(), c.jitter.y = rnd.Signed(), c.jitter.z = rnd.Signed();
        c.randomFraction = rnd.Unit();
        const double h = rnd.Half();
        // h - 0.25 runs from -0.25 to 0.25. With a randomness of 0.25 the factor lies between 0.5
        // and 1, with 0 it is 0.75, and the lower bound keeps the size positive.
        c.sizeFactor = std::max(0.0001, double(float((h - 0.25) * g.sizeRandomness * 4 + 0.75)));
        c.randomAngle = rnd.Signed() * 180 - 180;
        if (c.flags & kRotates) {
            c.spin.x = rnd.Signed() * 180 - 180;
            c.spin.y = rnd.Signed() * 180 - 180;
            c.spin.z = rnd.Signed() * 180 - 180;
        }
        const double l = double(kf) / n, a = 1 - l;
        // Spreads the births along the producer's path: l = 0 is its current position and l near 1
        // the previous one. Without high quality the whole generation starts from one position.
        const Point3D base = p.highQuality ? g.producerPrev * l + g.producer * a : g.producer;
        // Uses the same x, y, z as the direction, so a particle starts on the side of the producer
        // towards which it is thrown.
        c.birthPosition = base + Point3D{g.radius.x * x, g.radius.y * y, g.radius.z * z};
        if (!(c.flags & kPerGeneration)) {
            // Candidates with a larger l were born earlier and are further through their life. At
            // the first and last generation this drops those that are not yet born or already
            // dead.
            const double E = l / p.generationCount + w;
            if (E <= 0 || E >= 1) continue;
            const double op = CurveAt(st.opacityCurve, E, interpolate) * g.maxOpacity;
            Pixel col = ParticleColor(g.colorMap, c.birthPosition, source, op, g.birthColor, g.deathColor, E);
            if (g.useCustomColors) {
                const Channel alpha = col.a;
                col = CustomGradientColor(g.customColors, E);
                col.a = alpha;
            }
            c.color = col;
        } else {
            c.color = c.generationColor;
        }
        if (c.color.a == 0) continue;
        if (c.extraAngleVaries) c.extraAngle = a * g.extraAngle + l * g.extraAnglePrev;
        if (c.flags & kNeedsProducerMotion) {
            if (p.highQuality) {
                c.producerMotion = (g.producerPrev - g.producerPrev2) * l + (g.producer - g.producerPrev) * a;
                if (p.frameScaleSquared != 0) c.producerMotion = c.producerMotion * (1 / p.frameScaleSquared);
            } else {
                c.producerMotion = g.producer - g.producerPrev;
            }
        }
        // Each candidate has its own age here, so the gravity offsets set for the whole generation
        // have to be worked out again.
        if (p.highQuality) {
            c.ageClose = c.generationAge + l;
            c.gravityClose = G * (c.ageClose * c.ageClose * c.gravity);
            c.speed = a * g.speed + l * g.speedPrev;
            c.ageOpen = std::max(0.0, c.ageClose - c.shutterSpan);
            c.gravityOpen = G * (c.ageOpen * c.ageOpen * c.gravity);
        }
        // Has to follow the last draw and precede the floor step, where Bounce reads it.
        c.rngState = rnd.state;
        if (!MoveParticle(c)) continue;
        // The two floor functions return opposite answers: ApplyFloorView is true to skip,
        // ApplyFloorInteraction is true to draw. Both need the positions from MoveParticle and
        // must run before the projection.
        if (c.floorViewOnly ? ApplyFloorView(c) : !ApplyFloorInteraction(c)) continue;
        ParticleDrawRecord r;
        if (!PrepareDraw(c, f.scaleRatio, r)) continue;
        out.push_back(r);
        any = true;
    }
    return any;
}

namespace {

// The solids of the object list: faces in order, each with its outward
// normal; faces turned away (n'z > 0) are left out.
struct SolidFace {
    // Number of corners in use, 3 or 4. The fourth corner of a triangle is a filler that DrawSolid
    // does not read.
    int32_t count;
    double v[4][3];
    double n[3];
};
// The normals are written out, not computed, so they must be changed together with the corners.
// The first face has the normal (0, 2, -1) / sqrt(5), which gives 0.894427 and -0.447214.
constexpr SolidFace kTetrahedronFaces[] = {
    {3, {{-1, 0, -1}, {1, 0, -1}, {0, 1, 1}, {0, 0, 0}}, {0, 0.894427, -0.447214}},
    {3, {{-1, 0, -1}, {1, 0, -1}, {0, -1, 1}, {0, 0, 0}}, {0, -0.894427, -0.447214}},
    {3, {{-1, 0, -1}, {0, 1, 1}, {0, -1, 1}, {0, 0, 0}}, {-0.894427, 0, 0.447214}},
    {3, {{1, 0, -1}, {0, 1, 1}, {0, -1, 1}, {0, 0, 0}}, {0.894427, 0, 0.447214}},
};
constexpr SolidFace kCubeFaces[] = {
    {4, {{1, 1, 1}, {-1, 1, 1}, {-1, -1, 1}, {1, -1, 1}}, {0, 0, 1}},
    {4, {{1, 1, -1}, {-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}}, {0, 0, -1}},
    {4, {{1, 1, 1}, {1, 1, -1}, {1, -1, -1}, {1, -1, 1}}, {1, 0, 0}},
    {4, {{-1, 1, 1}, {-1, 1, -1}, {-1, -1, -1}, {-1, -1, 1}}, {-1, 0, 0}},
    {4, {{1, 1, 1}, {1, 1, -1}, {-1, 1, -1}, {-1, 1, 1}}, {0, 1, 0}},
    {4, {{1, -1, 1}, {1, -1, -1}, {-1, -1, -1}, {-1, -1, 1}}, {0, -1, 0}},
};

template <size_t N>
void DrawSolid(const SolidFace (&faces)[N], bool over, double size, double x, double y, const Matrix9& M,
               const Point3D& L, const Pixel& colour, const XGWorld& target, const Rect& clip) {
    for (const SolidFace& f : faces) {
        // The normal is turned by the same matrix as the corners, which is right as long as the
        // matrix only rotates.
        const double nx = M[0] * f.n[0] + M[3] * f.n[1] + M[6] * f.n[2];
        const double ny = M[1] * f.n[0] + M[4] * f.n[1] + M[7] * f.n[2];
        const double nz = M[2] * f.n[0] + M[5] * f.n[1] + M[8] * f.n[2];
        // Both solids are convex, so once the faces turned away are gone the remaining ones do not
        // overlap and need no sorting.
        if (nz > 0) continue;
        Pixel shaded;
        // Shifts the cosine from -1..1 to 0..1, so a face turned away from the light still gets a
        // shade between the extremes.
        ShadeColor(shaded, colour, (L.x * nx + L.y * ny + L.z * nz + 1) * 0.5, 384);
        shaded.a = colour.a;
        ScreenPoint q[4];
        for (int32_t i = 0; i < f.count; ++i) {
            const double* v = f.v[i];
            q[i] = {size * (M[0] * v[0] + M[3] * v[1] + M[6] * v[2]) + x,
                    size * (M[1] * v[0] + M[4] * v[1] + M[7] * v[2]) + y};
        }
        if (f.count == 3) FillTriangle(q[0], q[1], q[2], shaded, target, clip, over);
        else FillQuad(q[0], q[1], q[2], q[3], shaded, target, clip, over);
    }
}

}  // namespace

DuzavodaZezavRenderer::DuzavodaZezavRenderer(Host* host, const XGWorld& source, XGWorld& destination,
                                             const DuzavodaZezavParams& params)
    : fHost(host), fSource(source), fDestination(destination), fParams(params) {}

// Returns false at once when the host asks to stop, and true when there is nothing to draw. Source
// and destination must have the same size. With kept, the records go into the caller's lists;
// otherwise the lists of the current thread are used.
bool DuzavodaZezavRenderer::Render(int32_t bandCount, kivparticle::RecordLists<ParticleDrawRecord>* kept) {
    if (Stops(fHost)) return false;
    if (!fDestination.HasPixels() || !fSource.HasPixels() || fParams.generations.empty()) return true;
    if (fSource.GetWidth() != fDestination.GetWidth() || fSource.GetHeight() != fDestination.GetHeight())
        return true;
    kivparticle::RecordLists<ParticleDrawRecord>& lists = kept ? *kept : kivparticle::ThreadLists<ParticleDrawRecord>();
    kivparticle::ResetLists(lists, fParams.generations.size());
    std::unique_ptr<AreaResample> box;
    // The area sampler is made for high quality alone, so the drawing code receives a null pointer
    // otherwise. box owns it and has to live until GenerateAndDraw returns.
    if (fParams.highQuality) box = std::make_unique<AreaResample>(fHost, &fSource, true);
    const AreaResample* boxSampler = box.get();
    return kivparticle::GenerateAndDraw(
        fHost, fDestination, fSource, lists, bandCount,
        [this](int32_t k, std::vector<ParticleDrawRecord>& list) {
            // List k holds generation k + firstGeneration, matching the slots of the generations
            // vector. The result is not needed, as an empty list says the same.
            GenerateGeneration(fParams, fSource, k + fParams.firstGeneration, list);
        },
        [this, boxSampler](const Rect& clip, const WorldSampler& point, const ParticleDrawRecord& r) {
            DrawParticle(clip, point, boxSampler, r);
        },
        [](const ParticleDrawRecord& r) {
            return r.object == kPixel || r.object == kAntialiasedPixel ? kivparticle::LineWork(r.xc, r.yc, r.xo, r.yo)
                                                                       : kivparticle::BoxWork(r.top, r.bottom);
        });
}

// Paints one record inside the band. It depends on the record and the shared parameters only, so a
// record that crosses several bands can be painted once for each.
void DuzavodaZezavRenderer::DrawParticle(const Rect& band, const WorldSampler& point, const AreaResample* box,
                                         const ParticleDrawRecord& r) const {
    XGWorld& target = fDestination;
    const Pixel& c = r.color;
    const bool over = r.inFront;
    const DuzavodaZezavView& v = fParams.view;
    const Point3D& L = fParams.settings.light;
    const int32_t n = r.samples;
    // Copy i of a sampled object: its point, its colour, its age.
    auto copy = [&](int32_t i, double& x, double& y, Pixel& colour, double& age) {
        colour = c;
        if (!r.sampled) {
            x = r.xc, y = r.yc, age = r.ageClose;
            return;
        }
        // f starts at the closing end and stays below 1, so the opening end itself gets no copy.
        const double f = double(i) / n;
        x = (1 - f) * r.xc + f * r.xo, y = (1 - f) * r.yc + f * r.yo;
        // Copies are faint because they overlap: 0.1 of the alpha at the closing end, rising to
        // 0.35 in the middle. For n = 8, copy 4 gets 0.35 and copy 7 about 0.16.
        colour.a = Channel(int32_t(double(c.a) * (std::min(f, 1 - f) * 0.5 + 0.1)));
        age = (1 - f) * r.ageClose + f * r.ageOpen;
    };
    switch (r.object) {
        case kPixel: {
            auto toInt = [](double q) { return int32_t(std::clamp(q, -2e9, 2e9)); };
            const IntLine line{toInt(r.xc), toInt(r.yc), toInt(r.xo), toInt(r.yo)};
            if (over) DrawFadingLineOver(line, target, band, c);
            else DrawFadingLine(line, target, band, c);
            break;
        }
        case kAntialiasedPixel: {
            const FloatLine line{r.xc, r.yc, r.xo, r.yo};
            if (over) DrawSmoothLine(line, target, band, c);
            else DrawSmoothLineWorld(line, target, band, c);
            break;
        }
        case kStar:
        case kShadedSphere:
        case kBubble:
            for (int32_t i = 0; i < n; ++i) {
                double x, y, age;
                Pixel colour;
                copy(i, x, y, colour, age);
                if (r.object == kStar) DrawStar(float(x), float(y), float(4 * r.r), colour, target, band, over);
                else if (r.object == kShadedSphere) DrawShadedSphere(float(r.r), float(x), float(y), colour, target, band, over);
                else DrawBubble(float(r.r), float(x), float(y), colour, target, band, over);
            }
            break;
        case kFadedSphere:
        case kDarkFadedSphere: {
            const float a = float(r.r);
            // These spheres are not sampled. A moving one is drawn as a single streak, which is
            // why PrepareDraw clears sampled for them.
            if (r.motionActive) {
                if (r.object == kFadedSphere)
                    DrawFadedSphereStreak(a, float(r.distance), float(r.xc), float(r.yc), float(r.xo), float(r.yo), c,
                                          target, band, over);
                else
                    DrawDarkFadedSphereStreak(a, float(r.distance), float(r.xc), float(r.yc), float(r.xo),
                                              float(r.yo), c, target, band, over);
            } else if (r.object == kFadedSphere) {
                DrawFadedSphere(a, float(r.xc), float(r.yc), c, target, band, over, true);
            } else {
                DrawShadedFadedSphere(a, float(r.xc), float(r.yc), c, target, band, over, true);
            }
            break;
        }
        case kMotionPolygon: {
            ScreenPoint q[3] = {r.poly[0], r.poly[1], r.poly[2]};
            FillTriangle(q[0], q[1], q[2], c, target, band, over);
            break;
        }
        case kMotionSquare: {
            ScreenPoint q[4] = {r.poly[0], r.poly[1], r.poly[2], r.poly[3]};
            FillQuad(q[0], q[1], q[2], q[3], c, target, band, over);
            break;
        }
        case kPolygon:
        case kSquare:
        case kTexturedPolygon:
        case kTexturedSquare:
        case kTetrahedron:
        case kCuby: {
            const double light[3] = {L.x, L.y, L.z};
            const int32_t W = target.GetWidth(), H = target.GetHeight();
            const TextureSource texture{&fSource, W, H, fParams.highQuality, box};
            for (int32_t i = 0; i < n; ++i) {
                double x, y, age;
                Pixel colour;
                copy(i, x, y, colour, age);
                Matrix9 M;
                SpinMatrix(M, r, fParams.settings.rotationSpread, v.now, age * r.spinRate);
                switch (r.object) {
                    case kPolygon:
                    case kSquare: {
                        Pixel k;
                        // The absolute value gives the same shade when the light points the
                        // opposite way, so a flat shape does not go dark on one side.
                        ShadeColor(k, colour, std::fabs(L.x * M[2] + L.y * M[5] + L.z * M[8]), 384);
                        k.a = colour.a;
                        if (r.object == kPolygon) Fill3DPolygon(r.r, x, y, M, k, target, band, over, false);
                        else Fill3DSquare(r.r, x, y, M, k, target, band, over);
                        break;
                    }
                    case kTexturedPolygon:
                    case kTexturedSquare: {
                        const float opacity = float(colour.a) / float(kWhite);
                        // The texture is centred on the birth point, mapped to pixels as in
                        // ParticleColor, so the particle carries along the piece of the picture it
                        // started from.
                        const float sx = float((r.birth.x + 0.5) * W), sy = float(r.birth.y * W + 0.5 * H);
                        const float maxSpan = float(r.maxPixelSize);
                        if (r.object == kTexturedPolygon)
                            FillTexturedPolygon(over, 0, light, float(r.r), float(x), float(y), 0, M, maxSpan, sx, sy,
                                                opacity, texture, target, band, false);
                        else
                            FillTexturedSquare(over, light, float(r.pixelSize), float(x), float(y), 0, M, maxSpan, sx,
                                               sy, opacity, texture, target, band);
                        break;
                    }
                    case kTetrahedron: DrawSolid(kTetrahedronFaces, over, r.r, x, y, M, L, colour, target, band); break;
                    default: DrawSolid(kCubeFaces, over, r.r, x, y, M, L, colour, target, band); break;
                }
            }
            break;
        }
        default: {
            if (!IsLens(r.object)) break;
            GenerationFrame f;
            // Recomputes the frame values for scaleRatio, the same factor PrepareDraw used for the
            // rows, so the radius and the reserved rows agree.
            if (!MakeFrame(fParams, fSource, f)) break;
            SphereDrawRequest q;
            q.band = &band;
            q.source = &fSource;
            q.destination = &fDestination;
            q.boxSampler = box;
            q.pointSampler = &point;
            q.over = over;
            q.radius = float(f.scaleRatio * r.r);
            // The centre is converted with the inverse scales, which are also handed over in the
            // request along with the scales themselves.
            q.centreX = float(r.xc * fParams.invSx);
            q.centreY = float(r.yc * fParams.invSy);
            q.opacity = float(c.a) / float(kWhite);
            q.highQuality = fParams.highQuality;
            q.scaleX = fParams.sx, q.scaleY = fParams.sy, q.invScaleX = fParams.invSx, q.invScaleY = fParams.invSy;
            q.flatColor = Pixel{0, 0, 0, Channel(kWhite)};
            q.reflectionMode = kSoftMirror;
            q.reflectionFactor = 1;
            q.shadingType = 0;
            q.shadingAmount = 0.75f;
            q.transparencyMap = 0;
            // The values set above are the defaults, and these cases change just what sets a lens
            // apart. A lens without a case keeps the soft mirror with factor 1.
            switch (r.object) {
                case kLensConvex: q.reflectionMode = kSharpMirror, q.reflectionFactor = -1; break;
                case kLensFade: q.transparencyMap = 3; break;
                case kLensDarkenFade: q.shadingType = 2, q.shadingAmount = 1.0f, q.transparencyMap = 3; break;
                case kLensBubble: q.transparencyMap = 1; break;
                default: break;
            }
            DrawReflectiveSphere(q);
            break;
        }
    }
}

}  // namespace DuzavodaZezavFilterNS
KIV_END_DEPTH
