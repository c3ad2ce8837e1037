// The Advanced 3D renderer's row geometry on vector lanes, written once for
// every width of lane: L is a set of lane operations (four double lanes on
// AVX2, eight on AVX-512) and GeometryLanes<L> does, lane by lane, the plain
// row's IEEE double and float operations in the plain row's order, so every
// width gives the plain row's bits.
//
// A file that instantiates it includes Advanced3D.h, <algorithm> and <cmath>
// first and then this header inside its instruction set's
// `#pragma GCC target` region: the templates below take that target, nothing
// else does.
//
// The lane operations L gives (D: double lanes, F: one float lane for each,
// DM and FM: lane masks of each):
//   kLanes; Set, Load (unaligned), LoadAligned, Store (aligned), Add, Sub, Mul, Div, Sqrt, Negate (the
//   sign bit flipped); Narrow (D -> F, rounded to nearest), Widen (F -> D);
//   Greater, GreaterEqual (ordered compares: NaN gives false);
//   Select(m, a, b) = m ? b : a; Both(DM, DM); WideMask (FM -> DM),
//   NarrowMask (DM -> FM); Bits (DM -> one bit a lane);
//   SetF, AddF, SubF, MulF, AbsF, StoreF (unaligned);
//   MaxF(a, b) = std::max(a, b) = a < b ? b : a; NotEqualF (unordered: NaN
//   gives true); LessF, LessEqualF (ordered); SelectF(m, a, b) = m ? b : a;
//   EitherF (FM, FM); BitsF (FM -> one bit a lane).
#pragma once

KIV_BEGIN_DEPTH
namespace Advanced3DFilterNS {
namespace lanes {

// Two steps of L side by side as one step of 2 x L::kLanes lanes: every
// operation is done on both halves at once, so that the two halves' long
// chains of dependent operations (a square root, four divisions and the
// conversions between them) overlap instead of following one another.
template <class L>
struct PairLanes {
    static constexpr int32_t kLanes = 2 * L::kLanes;
    struct D {
        typename L::D lo, hi;
    };
    struct F {
        typename L::F lo, hi;
    };
    struct DM {
        typename L::DM lo, hi;
    };
    struct FM {
        typename L::FM lo, hi;
    };
    static D Set(double v) { return {L::Set(v), L::Set(v)}; }
    static D Load(const double* p) { return {L::Load(p), L::Load(p + L::kLanes)}; }
    static D LoadAligned(const double* p) { return {L::LoadAligned(p), L::LoadAligned(p + L::kLanes)}; }
    static void Store(double* p, D v) { L::Store(p, v.lo), L::Store(p + L::kLanes, v.hi); }
    static D Add(D a, D b) { return {L::Add(a.lo, b.lo), L::Add(a.hi, b.hi)}; }
    static D Sub(D a, D b) { return {L::Sub(a.lo, b.lo), L::Sub(a.hi, b.hi)}; }
    static D Mul(D a, D b) { return {L::Mul(a.lo, b.lo), L::Mul(a.hi, b.hi)}; }
    static D Div(D a, D b) { return {L::Div(a.lo, b.lo), L::Div(a.hi, b.hi)}; }
    static D Sqrt(D a) { return {L::Sqrt(a.lo), L::Sqrt(a.hi)}; }
    static D Negate(D a) { return {L::Negate(a.lo), L::Negate(a.hi)}; }
    static F Narrow(D a) { return {L::Narrow(a.lo), L::Narrow(a.hi)}; }
    static D Widen(F a) { return {L::Widen(a.lo), L::Widen(a.hi)}; }
    static DM Greater(D a, D b) { return {L::Greater(a.lo, b.lo), L::Greater(a.hi, b.hi)}; }
    static DM GreaterEqual(D a, D b) { return {L::GreaterEqual(a.lo, b.lo), L::GreaterEqual(a.hi, b.hi)}; }
    static D Select(DM m, D a, D b) { return {L::Select(m.lo, a.lo, b.lo), L::Select(m.hi, a.hi, b.hi)}; }
    static DM Both(DM a, DM b) { return {L::Both(a.lo, b.lo), L::Both(a.hi, b.hi)}; }
    static DM WideMask(FM m) { return {L::WideMask(m.lo), L::WideMask(m.hi)}; }
    static FM NarrowMask(DM m) { return {L::NarrowMask(m.lo), L::NarrowMask(m.hi)}; }
    static uint32_t Bits(DM m) { return L::Bits(m.lo) | L::Bits(m.hi) << L::kLanes; }
    static F SetF(float v) { return {L::SetF(v), L::SetF(v)}; }
    static F AddF(F a, F b) { return {L::AddF(a.lo, b.lo), L::AddF(a.hi, b.hi)}; }
    static F SubF(F a, F b) { return {L::SubF(a.lo, b.lo), L::SubF(a.hi, b.hi)}; }
    static F MulF(F a, F b) { return {L::MulF(a.lo, b.lo), L::MulF(a.hi, b.hi)}; }
    static F AbsF(F a) { return {L::AbsF(a.lo), L::AbsF(a.hi)}; }
    static void StoreF(float* p, F v) { L::StoreF(p, v.lo), L::StoreF(p + L::kLanes, v.hi); }
    static F MaxF(F a, F b) { return {L::MaxF(a.lo, b.lo), L::MaxF(a.hi, b.hi)}; }
    static FM NotEqualF(F a, F b) { return {L::NotEqualF(a.lo, b.lo), L::NotEqualF(a.hi, b.hi)}; }
    static FM LessF(F a, F b) { return {L::LessF(a.lo, b.lo), L::LessF(a.hi, b.hi)}; }
    static F SelectF(FM m, F a, F b) { return {L::SelectF(m.lo, a.lo, b.lo), L::SelectF(m.hi, a.hi, b.hi)}; }
    static FM LessEqualF(F a, F b) { return {L::LessEqualF(a.lo, b.lo), L::LessEqualF(a.hi, b.hi)}; }
    static FM EitherF(FM a, FM b) { return {L::EitherF(a.lo, b.lo), L::EitherF(a.hi, b.hi)}; }
    static uint32_t BitsF(FM m) { return L::BitsF(m.lo) | L::BitsF(m.hi) << L::kLanes; }
};

template <class L>
struct PlaneLanes {
    typename L::D n[3], u[3], v[3], origin[3], anchorU, anchorV;
};

template <class L>
struct HitLanes {
    typename L::DM ok;  // where the ray hits
    typename L::D dot;  // d . normal
    typename L::F u, v;
};

// float(axis . delta + anchor).
template <class L>
[[gnu::always_inline]] inline typename L::F ProjectLanes(const typename L::D* axis, typename L::D anchor,
                                                         typename L::D delta0, typename L::D delta1,
                                                         typename L::D delta2) {
    return L::Narrow(
        L::Add(L::Add(L::Add(L::Mul(axis[0], delta0), L::Mul(axis[1], delta1)), L::Mul(axis[2], delta2)), anchor));
}

// The ray-plane hit of the plain rows on a lane of rays.
template <class L>
[[gnu::always_inline]] inline HitLanes<L> HitPlaneLanes(const PlaneLanes<L>& p, typename L::D o0, typename L::D o1,
                                                        typename L::D o2, typename L::D d0, typename L::D d1,
                                                        typename L::D d2) {
    using D = typename L::D;
    HitLanes<L> h;
    h.dot = L::Add(L::Add(L::Mul(d0, p.n[0]), L::Mul(d1, p.n[1])), L::Mul(d2, p.n[2]));
    const typename L::F dn = L::Narrow(h.dot);
    const typename L::FM dnOk = L::NotEqualF(dn, L::SetF(0.0f));
    const D inv = L::Div(L::Set(1.0), L::Widen(dn));
    const D rel0 = L::Sub(p.origin[0], o0), rel1 = L::Sub(p.origin[1], o1), rel2 = L::Sub(p.origin[2], o2);
    const D num = L::Add(L::Add(L::Mul(p.n[0], rel0), L::Mul(p.n[1], rel1)), L::Mul(p.n[2], rel2));
    const D t = L::Widen(L::Narrow(L::Mul(num, inv)));
    const D depth = L::Add(o2, L::Mul(d2, t));
    h.ok = L::Both(L::WideMask(dnOk), L::Greater(depth, L::Set(0.0)));
    const D delta0 = L::Sub(L::Add(o0, L::Mul(t, d0)), p.origin[0]);
    const D delta1 = L::Sub(L::Add(o1, L::Mul(t, d1)), p.origin[1]);
    const D delta2 = L::Sub(depth, p.origin[2]);
    h.u = ProjectLanes<L>(p.u, p.anchorU, delta0, delta1, delta2);
    h.v = ProjectLanes<L>(p.v, p.anchorV, delta0, delta1, delta2);
    return h;
}

// std::clamp(v, lo, hi) = v < lo ? lo : hi < v ? hi : v.
template <class L>
[[gnu::always_inline]] inline typename L::F RadiusClampLanes(typename L::F v, float lo, float hi) {
    const typename L::F l = L::SetF(lo), h = L::SetF(hi);
    const typename L::F low = L::SelectF(L::LessF(v, l), v, l);
    return L::SelectF(L::LessF(h, v), low, h);
}

// Advanced3DRenderer::GeometryPlain on L::kLanes pixels a step; ox holds a
// multiple of L::kLanes values.
template <class L>
[[gnu::always_inline]] inline void GeometryLanes(const Advanced3DPlane& plane, const double* ox, int32_t n, double oy,
                                                 const Advanced3DRenderer::FrameTerms& frame,
                                                 Advanced3DRenderer::RowGeometry& g) {
    using D = typename L::D;
    using F = typename L::F;
    constexpr int32_t kLanes = L::kLanes;
    // A step's stores stay inside the chunk's rows.
    static_assert(Advanced3DRenderer::kChunk % kLanes == 0);
    PlaneLanes<L> p;
    for (int i = 0; i < 3; ++i) {
        p.n[i] = L::Set(plane.normal[i]);
        p.u[i] = L::Set(plane.axisU[i]);
        p.v[i] = L::Set(plane.axisV[i]);
        p.origin[i] = L::Set(plane.origin[i]);
    }
    p.anchorU = L::Set(double(plane.anchorU));
    p.anchorV = L::Set(double(plane.anchorV));
    const double f = plane.focalLength;
    const D one = L::Set(1.0), zero = L::Set(0.0);
    const D vf = L::Set(f), vy = L::Set(oy), vyBelow = L::Set(oy + 1.0);
    const D yy = L::Set(oy * oy), ff = L::Set(f * f);
    // Shade's terms: the normal and its diffuse term on either side.
    const double* l = plane.light;
    const double* nrm = plane.normal;
    const double diffuseFront = std::max(nrm[0] * l[0] + nrm[1] * l[1] + nrm[2] * l[2], 0.0);
    const double diffuseBack = std::max(-nrm[0] * l[0] + -nrm[1] * l[1] + -nrm[2] * l[2], 0.0);
    const D ambient = L::Set(double(plane.ambient)), diffuse = L::Set(double(plane.diffuse)),
            specular = L::Set(double(plane.specular));
    const double exponent = plane.exponent;
    const bool shiny = plane.specular != 0;
    const F halfW = L::SetF(frame.halfW), halfH = L::SetF(frame.halfH);
    const F scaleX = L::SetF(frame.scaleX), scaleY = L::SetF(frame.scaleY);
    const F far = L::SetF(64.0f), shrink = L::SetF(0.519f), half = L::SetF(0.5f);
    const F k512 = L::SetF(512.0f), k256 = L::SetF(256.0f), k2 = L::SetF(2.0f), minus2 = L::SetF(-2.0f);
    g.hits = g.shaded = 0;
    for (int32_t i = 0; i < n; i += kLanes) {
        const D o0 = L::Load(ox + i);
        const D s = L::Add(L::Add(L::Mul(o0, o0), yy), ff);
        const D k = L::Widen(L::Narrow(L::Div(one, L::Sqrt(s))));
        const D d0 = L::Mul(k, o0), d1 = L::Mul(k, vy), d2 = L::Mul(k, vf);
        const HitLanes<L> hit = HitPlaneLanes<L>(p, o0, vy, vf, d0, d1, d2);
        const D oRight = L::Add(o0, one);
        const HitLanes<L> right = HitPlaneLanes<L>(p, oRight, vy, vf, L::Mul(k, oRight), d1, d2);
        const HitLanes<L> below = HitPlaneLanes<L>(p, o0, vyBelow, vf, d0, L::Mul(k, vyBelow), d2);
        const typename L::FM both = L::NarrowMask(L::Both(right.ok, below.ok));
        const F rx = L::MaxF(L::AbsF(L::SubF(below.u, hit.u)), L::AbsF(L::SubF(right.u, hit.u)));
        const F ry = L::MaxF(L::AbsF(L::SubF(right.v, hit.v)), L::AbsF(L::SubF(below.v, hit.v)));
        L::StoreF(g.rx + i, L::MulF(RadiusClampLanes<L>(L::SelectF(both, far, rx), 0.96f, 80.0f), shrink));
        L::StoreF(g.ry + i, L::MulF(RadiusClampLanes<L>(L::SelectF(both, far, ry), 0.96f, 80.0f), shrink));
        const F sx = L::MulF(L::AddF(halfW, hit.u), scaleX), sy = L::MulF(L::AddF(halfH, hit.v), scaleY);
        L::StoreF(g.sx + i, sx);
        L::StoreF(g.sy + i, sy);
        L::StoreF(g.bx + i, L::AddF(sx, half));
        L::StoreF(g.by + i, L::AddF(sy, half));
        // Shade: the normal turned towards the viewer.
        const typename L::DM flip = L::Greater(hit.dot, zero);
        const D nv = L::Select(flip, hit.dot, L::Negate(hit.dot));
        const D d = L::Select(flip, L::Set(diffuseFront), L::Set(diffuseBack));
        D spot = zero;
        if (shiny) {
            const D twice = L::Mul(L::Set(2.0), nv);
            const D dir[3] = {d0, d1, d2};
            D lr = zero;
            for (int j = 0; j < 3; ++j) {
                const D nj = L::Select(flip, p.n[j], L::Negate(p.n[j]));
                const D r = L::Sub(L::Mul(twice, nj), dir[j]);
                const D term = L::Mul(L::Set(l[j]), r);
                lr = j == 0 ? term : L::Add(lr, term);
            }
            lr = L::Negate(lr);
            const uint32_t lit = L::Bits(L::Both(L::GreaterEqual(lr, zero), hit.ok));
            if (lit != 0) {
                alignas(64) double base[kLanes], power[kLanes] = {};
                L::Store(base, lr);
                for (int j = 0; j < kLanes; ++j)
                    if (lit & (1u << j)) power[j] = std::pow(base[j], exponent);
                spot = L::LoadAligned(power);
            }
        }
        const F light = L::Narrow(L::Add(L::Add(L::Mul(specular, spot), L::Mul(diffuse, d)), ambient));
        L::StoreF(g.light + i, light);
        const uint32_t hits = L::Bits(hit.ok);
        for (int j = 0; j < kLanes; ++j) g.hit[i + j] = uint8_t((hits >> j) & 1u);
        // ChangesPixel, counted over the lanes of the chunk that hit.
        const F h = L::SubF(L::MulF(light, k512), k256);
        const uint32_t inChunk = n - i >= kLanes ? (1u << kLanes) - 1u : (1u << (n - i)) - 1u;
        const uint32_t changes = L::BitsF(L::EitherF(L::LessEqualF(k2, h), L::LessEqualF(h, minus2)));
        g.hits += __builtin_popcount(hits & inChunk);
        g.shaded += __builtin_popcount(changes & hits & inChunk);
    }
}

}  // namespace lanes
}  // namespace Advanced3DFilterNS
KIV_END_DEPTH
