/*
 * Fits the source into a four-cornered shape or, with Unstretch on, spreads the area between the
 * corners over the whole output. For pinning, the constructor repairs the corner shape, builds
 * four edge lines and balances opposite pairs; PinnedPixel then turns a pixel's distances from
 * those lines into a source position. For unstretching it stores only corner offsets, which
 * UnstretchedPixel interpolates. Each mode fills just its own fields, so RenderLine must choose
 * the pixel routine by the same fUnstretch flag that steered the constructor.
 */
#include "effects/distort/PowerPin.h"

#include <algorithm>
#include <cmath>

#include "overlays/ContainerOverlay.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace PowerPinFilterNS {

namespace {

const kivparams::ParamDecl kOwnParams[] = {
    kivdistort::Point(kTopLeftId, "Top Left", 0.1f, 0.1f),
    kivdistort::Point(kTopRightId, "Top Right", 1.0f, 0.0f),
    kivdistort::Point(kBottomLeftId, "Bottom Left", 0.0f, 1.0f),
    kivdistort::Point(kBottomRightId, "Bottom Right", 1.0f, 1.0f),
    kivdistort::SliderVariant(kPerspectiveId, "Perspective", {0, 1}, {0, 1}, 1.0f, 2),
    kivparams::Checkbox(kUnstretchId, "Unstretch", "", false),
    kivdistort::Undistort(),
};

const EffectParamTable& Table() {
    // The expand-output flag has no row: this host never lets an effect
    // enlarge its output, so it holds its default, off.
    static const EffectParamTable kTable =
        kivdistort::DistortTableBuilder(CatalogueRowOf(kPowerPinFilterId).effectName)
            .Add(kOwnParams)
            .Tracker()
            .Chooser(false)
            .Describe(kExpandOutputId, InitPopupDescription(0, 34, 0))
            .Build();
    return kTable;
}

kivdistort::DistortTraits Traits() {
    kivdistort::DistortTraits t;
    t.outFlags = 0x200;
    // Labels and ids run in parallel, with bottom left before bottom right. The renderer's corner
    // array uses a different order.
    t.tracker = {"None|PixelChooser|Top Left|Top Right|Bottom Left|Bottom Right",
                 6,
                 {0, 0, kTopLeftId, kTopRightId, kBottomLeftId, kBottomRightId}};
    // The renderer writes every output pixel, clear ones included, so the
    // shell need not clear the output first (a cancelled frame then leaves
    // it untouched).
    // The host's Geometrics pass applies after the pin by default.
    t.geometricsFirst = false;
    return t;
}

inline double Cross(PinPoint a, PinPoint b) { return a.x * b.y - a.y * b.x; }
inline PinPoint Sub(PinPoint a, PinPoint b) { return {a.x - b.x, a.y - b.y}; }
// The value is narrowed to float first, so a turn too small for a float counts as straight; NaN
// also gives 0.
inline int32_t Sign(double v) {
    const float f = float(v);
    return f > 0.0f ? 1 : f < 0.0f ? -1 : 0;
}

// Builds the line through p and q with a unit normal, so that nx * x + ny * y + c is a signed
// distance in pixels. For a top edge from (0,0) to (100,0) the normal is (0,-1), and the point
// (50,50) gives -50: with corners in TL, TR, BR, BL order the inside is negative. Coincident
// points give zero coefficients instead of a division by zero.
PinEdge MakeEdge(PinPoint p, PinPoint q) {
    PinEdge e;
    float len = float(std::sqrt((q.x - p.x) * (q.x - p.x) + (q.y - p.y) * (q.y - p.y)));
    if (len == 0.0f) len = 0.0001f;
    e.nx = float(q.y - p.y) / len;
    e.ny = float(p.x - q.x) / len;
    e.c = -(e.nx * float(p.x) + e.ny * float(p.y));
    e.length = len;
    return e;
}

// Scaling all three coefficients leaves the line itself in place and changes only how fast the
// distance grows away from it.
void ScaleEdge(PinEdge& e, float k) {
    e.nx *= k;
    e.ny *= k;
    e.c *= k;
}

}  // namespace

// Moves q at right angles to the line from p to r until it lies just past it. For p = (0,0), r =
// (10,0) and q = (4,3), d is -3, becomes -4 with the extra step, and the result is (4,-1). The
// distance uses truncated coordinates, so a fractional q lands less than one pixel across. If p
// and r coincide the normal is zero and q comes back unchanged.
PinPoint MoveCornerAcrossDiagonal(PinPoint p, PinPoint q, PinPoint r) {
    double len = std::sqrt((r.x - p.x) * (r.x - p.x) + (r.y - p.y) * (r.y - p.y));
    if (len == 0.0) len = 0.0001;
    const double nx = (r.y - p.y) / len, ny = (p.x - r.x) / len;
    double d = nx * std::trunc(q.x) + ny * std::trunc(q.y) - (nx * p.x + ny * p.y);
    d += d >= 0.0 ? 1.0 : -1.0;
    return {q.x - nx * d, q.y - ny * d};
}

PowerPinRenderer::PowerPinRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* destination,
                                   ChannelProcessMap* map, int32_t originX, int32_t originY)
    : DistortRenderer(host, keyFrame, source, destination, map), fOriginX(originX), fOriginY(originY) {
    auto corner = [this](uint32_t id) {
        return PinPoint{double(fWs * Value(id)), double(fHs * Value(id + 1))};
    };
    // The corners go round the shape, not in parameter order; the turn signs and BuildEdges both
    // rely on neighbours being adjacent in the array.
    PinPoint c[4] = {corner(kTopLeftId), corner(kTopRightId), corner(kBottomRightId), corner(kBottomLeftId)};
    const float M = Value(kPerspectiveId);
    fUnstretch = IntValue(kUnstretchId) != 0;
    fMix = fDistorting;
    // Unstretching needs no edges, so fEdges is left unbuilt on this path. Note that fBRd runs
    // from top right to bottom right, as the interpolation in UnstretchedPixel expects.
    if (fUnstretch) {
        fTL = c[0];
        fTRd = Sub(c[1], c[0]);
        fBLd = Sub(c[3], c[0]);
        fBRd = Sub(c[2], c[1]);
        return;
    }
    // c: TL, TR, BR, BL.  Signs of the turns at TR, BR, BL, TL.
    auto signs = [&c](int32_t s[4]) {
        s[0] = Sign(Cross(Sub(c[1], c[0]), Sub(c[2], c[1])));
        s[1] = Sign(Cross(Sub(c[2], c[1]), Sub(c[3], c[2])));
        s[2] = Sign(Cross(Sub(c[3], c[2]), Sub(c[0], c[3])));
        s[3] = Sign(Cross(Sub(c[0], c[3]), Sub(c[1], c[0])));
    };
    int32_t s[4];
    signs(s);
    // A regular shape turns the same way four times and sums to 4, a mirrored one to -4. A sum of
    // 3 or -3 means one straight corner and needs no repair.
    const int32_t S = s[0] + s[1] + s[2] + s[3];
    bool flip = false;
    if (S <= -3) {
        flip = true;
    } else if (S < 3) {
        // A concave or crossed shape: the first corner turning the wrong way
        // moves just across the diagonal of its neighbours.
        for (int32_t k = 0; k < 4; ++k) {
            // The minority sign marks the corner to move: with three positive turns and one
            // negative, S is 2 and the negative one moves. A crossed shape with two of each has S
            // = 0 and moves its first positive corner. Only one corner is moved.
            if ((S >= 1 && s[k] < 0) || (S <= 0 && s[k] > 0)) {
                const int32_t at = (k + 1) % 4;  // TR, BR, BL, TL
                c[at] = MoveCornerAcrossDiagonal(c[(at + 3) % 4], c[at], c[(at + 1) % 4]);
                break;
            }
        }
        flip = S <= 0;
    }
    // Edges must be built after the repair, since they are taken from the final corner positions.
    BuildEdges(c);
    if (flip)
        for (PinEdge& e : fEdges) e.flip = 1;

    // The centre: the average of the corners, moved toward the crossing of
    // the diagonals by the perspective amount.
    float gx = float((c[0].x + c[1].x + c[2].x + c[3].x) / 4.0);
    float gy = float((c[0].y + c[1].y + c[2].y + c[3].y) / 4.0);
    if (M > 0.0f) {
        const double den = Cross(Sub(c[2], c[0]), Sub(c[3], c[1]));
        if (den != 0.0) {
            // Position of the crossing along the diagonal from top left to bottom right; for a
            // square it is 0.5. Parallel diagonals make den 0, and the plain average stays as the
            // centre.
            const float k = float(Cross(Sub(c[1], c[0]), Sub(c[3], c[1])) / den);
            const float px = float(c[0].x) + k * float(c[2].x - c[0].x);
            const float py = float(c[0].y) + k * float(c[2].y - c[0].y);
            gx = (1.0f - M) * gx + M * px;
            gy = (1.0f - M) * gy + M * py;
        }
    }
    // Balance the opposite edges so that the centre maps to the middle of
    // the source.
    const float X = std::trunc(gx), Y = std::trunc(gy);
    PinEdge& top = fEdges[0];
    PinEdge& right = fEdges[1];
    PinEdge& bottom = fEdges[2];
    PinEdge& left = fEdges[3];
    // After scaling, both edges are equally far from the centre, so dl / (dl + dr) is one half
    // there. Distances of -30 on the left and -60 on the right give q = 2, and the left edge is
    // doubled to -60. A centre lying on either edge makes q zero or non-finite, and the pair is
    // left unbalanced.
    const float q = right.Distance(X, Y) / left.Distance(X, Y);
    if (std::isfinite(q) && q != 0.0f) {
        if (q >= 1.0f)
            ScaleEdge(left, q);
        else
            ScaleEdge(right, 1.0f / q);
    }
    const float p = bottom.Distance(X, Y) / top.Distance(X, Y);
    if (std::isfinite(p) && p != 0.0f) {
        if (p >= 1.0f)
            ScaleEdge(top, p);
        else
            ScaleEdge(bottom, 1.0f / p);
    }
}

void PowerPinRenderer::BuildEdges(const PinPoint c[4]) {
    fEdges[0] = MakeEdge(c[0], c[1]);  // top
    fEdges[1] = MakeEdge(c[1], c[2]);  // right
    fEdges[2] = MakeEdge(c[2], c[3]);  // bottom
    fEdges[3] = MakeEdge(c[3], c[0]);  // left
}

void PowerPinRenderer::Render() {
    fUndistort = Param(kUndistortId) * 0.01f;
    // Undistort 100 becomes 1.0, and the tolerance also admits 99.9. The shortcut is limited to
    // unstretching because PinnedPixel clears pixels outside the shape before any mixing, so a
    // plain copy would differ there.
    if (fUnstretch && std::fabs(double(fUndistort) - 1.0) < 0.002) {
        CopySource();
        return;
    }
    RenderAll();
}

void PowerPinRenderer::RenderLine(int32_t r, int32_t arg) {
    (void)arg;
    Pixel* out = OutRow(r);
    const int32_t* mapRow = MapRow(r);
    for (int32_t c = 0; c < fDestWidth; ++c) {
        if (fUnstretch)
            UnstretchedPixel(c, r, mapRow, out[c]);
        else
            PinnedPixel(c, r, mapRow, out[c]);
    }
}

void PowerPinRenderer::PinnedPixel(int32_t c, int32_t r, const int32_t* mapRow, Pixel& out) const {
    // The corners are in the coordinates of the full frame, so the origin is added before
    // measuring distances; c and r alone still index the output and the map.
    const float X = float(c + fOriginX), Y = float(r + fOriginY);
    const PinEdge& top = fEdges[0];
    const PinEdge& right = fEdges[1];
    const PinEdge& bottom = fEdges[2];
    const PinEdge& left = fEdges[3];
    const float dt = top.Distance(X, Y), dr = right.Distance(X, Y);
    const float db = bottom.Distance(X, Y), dl = left.Distance(X, Y);
    // These sums are the denominators of the source fractions. They vary across the shape when
    // opposite edges are not parallel or are scaled differently, which produces the perspective.
    const float sumV = dt + db, sumH = dl + dr;
    // Far outside, or a degenerate corner set (a zero or undefined
    // denominator): the pixel stays clear.
    if (!(dt <= 1.5f && dr <= 1.5f && db <= 1.5f && dl <= 1.5f) || sumV == 0.0f || sumH == 0.0f) {
        out = Pixel{0, 0, 0, 0};
        return;
    }
    const float fy = dt / sumV, fx = dl / sumH;
    float xs = fWs * fx, ys = fHs * fy;
    DistortMix mix;
    if (fMix) mix = MixAt(mapRow, c);
    if (!fHighQuality) {
        if (fMix) MixPosition(mix, float(c), float(r), xs, ys);
        SamplePixel(xs, ys, out);
        return;
    }
    // The footprint from one-step differences of the fractions (the edge
    // coefficients taken with their orientation).
    const float sl = left.flip ? -1.0f : 1.0f;
    const float lnx = sl * left.nx, lny = sl * left.ny, rnx = sl * right.nx, rny = sl * right.ny;
    const float tnx = sl * top.nx, tny = sl * top.ny, bnx = sl * bottom.nx, bny = sl * bottom.ny;
    // Distances are linear, so adding an edge's x coefficient gives the distance one pixel to the
    // right, and its y coefficient one pixel down. Subtracting fx leaves the change of the source
    // fraction over that step.
    const float ax = (dl + lnx) / (sumH + (lnx + rnx)) - fx;
    const float ay = (dl + lny) / (sumH + (lny + rny)) - fx;
    const float bx = (dt + tnx) / (sumV + (tnx + bnx)) - fy;
    const float by = (dt + tny) / (sumV + (tny + bny)) - fy;
    // Half the larger step, in source pixels: a picture shown at half size moves 2 source pixels
    // per output pixel and gets a radius of 1.
    float rx = fWs * std::max(std::fabs(ax), std::fabs(ay)) * 0.5f;
    float ry = fHs * std::max(std::fabs(bx), std::fabs(by)) * 0.5f;
    // A step that lands on a zero denominator gives infinity or NaN; half a pixel is used then.
    if (!std::isfinite(rx)) rx = 0.5f;
    if (!std::isfinite(ry)) ry = 0.5f;
    if (fMix) {
        MixRadii(mix, rx, ry);
        MixPosition(mix, float(c), float(r), xs, ys);
    }
    SampleArea(xs, ys, rx, ry, out);
    // Beyond the top or left edge, alpha falls off linearly: 0.75 outside keeps about half, and at
    // the 1.5 limit nothing is left. This avoids a hard step where the clear area begins.
    if (dt > 0.0f || dl > 0.0f) {
        const double k = 1.0 - double(std::max(dt, dl)) * 0.6667;
        out.a = Channel(std::clamp(int32_t(k * double(out.a)), 0, int32_t(kWhite)));
    }
}

// Interpolates between the corners: s = t = 0 gives top left, s = t = 1 gives TL + (TR - TL) + (BR
// - TR), which is bottom right, and s = t = 0.5 the average of all four.
void PowerPinRenderer::UnstretchedPixel(int32_t c, int32_t r, const int32_t* mapRow, Pixel& out) const {
    const double s = double(c) / double(fWs), t = double(r) / double(fHs);
    float xs = float(fTL.x + s * fTRd.x + t * ((1.0 - s) * fBLd.x + s * fBRd.x));
    float ys = float(fTL.y + s * fTRd.y + t * ((1.0 - s) * fBLd.y + s * fBRd.y));
    if (fMix) MixPosition(MixAt(mapRow, c), float(c), float(r), xs, ys);
    SamplePixel(xs, ys, out);
}

PowerPinFilter::PowerPinFilter() : KIVDistortFilter(CatalogueRowOf(kPowerPinFilterId), Traits()) {
    DescribeClassOnce();
}

const EffectParamTable& PowerPinFilter::GetEffectTable() { return Table(); }

void PowerPinFilter::BuildControls() {
    KIVDistortFilter::BuildControls();
    // Supervised because HandleUserChangedSupervisorParameter derives the state of Perspective
    // from this checkbox.
    SuperviseParam(kUnstretchId);
}

int32_t PowerPinFilter::HandleUserChangedSupervisorParameter() {
    KIVDistortFilter::HandleUserChangedSupervisorParameter();
    // PrepareParamUpdate runs only when the utility suite is missing; if it then fails, the
    // control keeps its state and the call still answers 0.
    if (!GetParamUtilsSuite() && PrepareParamUpdate() != 0) return 0;
    // Perspective is greyed out during unstretching, where it has no influence on the result.
    SetParamEnabled(kPerspectiveId, "Perspective", !GetCheckbox(kUnstretchId), false);
    return 0;
}

int32_t PowerPinFilter::Render(EffectFrame& frame) {
    PowerPinRenderer renderer(frame.host, frame.keyFrame, &frame.source, &frame.output, ChooserMap());
    renderer.Render();
    return 0;
}

void PowerPinFilter::AddHandles(EventExtra*, void* overlay) {
    if (overlay)
        static_cast<ContainerOverlay*>(overlay)->AddSliderHandle(kPerspectiveId, kivdistort::kHandleRed, 0.0f,
                                                                 kivdistort::kNoAnchor, kFrameCentre);
}

KIV_REGISTER_EFFECT(PowerPinFilter, kPowerPinFilterId);

}  // namespace PowerPinFilterNS
KIV_END_DEPTH
