/*
 * Cuts a layer into a grid of flat pieces, throws them out from a centre in perspective and
 * composites them over the destination. Render runs three rounds of pool jobs, each reading what
 * the one before it left: grid rows become pieces, each piece gets its matrix, size and row
 * extent, and bands then draw the pieces in list order. The piece list and the placed list match
 * index for index, so any reordering has to come before placing. Both lists belong to the calling
 * thread, so a second renderer on the same thread shares them and clears the pieces. Within a
 * round each job writes only its own share of the list or its own rows.
 */
#include "effects/particle/ZerarAruveRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "BackEnd/Blend/BlendModes.h"
#include "BackEnd/HostServices/Host.h"
#include "BackEnd/KeyFrames/KeyFrame.h"
#include "BackEnd/Renderers/RendererBases.h"
#include "BackEnd/Sampling/WorldSampler.h"
#include "XPlatform/Classes/PixelOps.h"
#include "XPlatform/Classes/XGWorld.h"
#include "effects/distort/SphereRenderer.h"
#include "effects/particle/ParticleBands.h"
#include "effects/particle/ParticleFrame.h"
#include "effects/particle/ParticleShapes.h"
#include "helpers/ParticleGeometry.h"

KIV_BEGIN_DEPTH
namespace ZerarAruveFilterNS {

namespace {

constexpr float kLight = 0.7071f;  // the light (0.7071, 0.7071, 0)

using Matrix = double[3][3];

// M v, with m0..m8 the matrix in row order: (m0 vx + m3 vy + m6 vz, ...).
struct Turned {
    double x, y;
};
// The corners lie in the piece's own plane, so the vz column of the product drops out. The turned
// z is not computed either: all corners of a piece share the one perspective scale of its centre.
Turned Turn(const Matrix& m, double vx, double vy) { return {m[0][0] * vx + m[1][0] * vy, m[0][1] * vx + m[1][1] * vy}; }

// Converting a double outside the int32_t range is undefined, so large values are held just inside
// the limit of 2147483647 first.
int32_t ToInt(double v) { return int32_t(std::clamp(v, -2e9, 2e9)); }

// Band b draws the rows of the slices its rows name (the slices' rows cut so
// that each holds about the same drawing work).
class ZerarAruvePass final : public BaseGenericXYPass {
public:
    ZerarAruvePass(Host* host, XGWorld& destination, const ZerarAruveRenderer& renderer,
                   const std::vector<int32_t>& cuts)
        : BaseGenericXYPass(host, nullptr, &destination), fRenderer(renderer), fCuts(cuts),
          fWidth(destination.GetWidth()), fHeight(destination.GetHeight()) {}
    void RenderRect(const Rect& rect, int32_t band) override {
        (void)band;
        const Rect rows = kivparticle::SliceRows(rect, fHeight, fWidth, fCuts);
        // A slice may come back without rows. RenderBand only reads the shared lists, so several
        // bands can walk them at once.
        if (rows.top < rows.bottom) fRenderer.RenderBand(rows);
    }

private:
    const ZerarAruveRenderer& fRenderer;
    // Held by reference, so the cuts have to outlive the pass; in Render they are a local declared
    // before it.
    const std::vector<int32_t>& fCuts;
    int32_t fWidth, fHeight;
};

// Places the pieces of the band's share (by the band's rows).
class PlacePass final : public BaseGenericXYPass {
public:
    PlacePass(Host* host, XGWorld& destination, ZerarAruveRenderer& renderer, size_t count)
        : BaseGenericXYPass(host, nullptr, &destination),
          fRenderer(renderer),
          fCount(count),
          fHeight(destination.GetHeight()) {}
    void RenderRect(const Rect& rect, int32_t band) override {
        (void)band;
        // Shares the list out in proportion to the rows: with 1000 pieces and 200 rows, rows 50 to
        // 100 place pieces 250 to 500. One band's end is computed exactly as the next band's
        // start, so the shares meet without a gap or an overlap.
        fRenderer.PlacePieces(fCount * size_t(rect.top) / size_t(fHeight), fCount * size_t(rect.bottom) / size_t(fHeight));
    }

private:
    ZerarAruveRenderer& fRenderer;
    size_t fCount;
    int32_t fHeight;
};

// Corners are in units of the piece's size, which is one grid spacing when the piece is unscaled.
// A triangle is two units wide while the columns of triangles are one spacing apart, so the two
// orientations interlock.
const double kTriangleCorners[2][3][2] = {{{1, 1}, {-1, 1}, {0, -1}}, {{0, 1}, {-1, -1}, {1, -1}}};
const double kSquareCorners[4][2] = {{1, 1}, {1, -1}, {-1, -1}, {-1, 1}};
const double kTexturedSquareCorners[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};

}  // namespace

// Fills only what comes straight from the key frame. The scales and the accumulated scatter,
// gravity and rotation stay as the caller set them.
void ReadZerarAruveValues(KeyFrame& values, bool bestQuality, ZerarAruveParams& p) {
    p.objectType = values.GetInt(kObjectId);
    // Rounds to a whole spacing, so 14.5 becomes 15. A value below 0.5 becomes 0, for which
    // PieceGrid builds no cells.
    p.gridSpacing = std::floor(values.GetFloat(kGridSpacingId) + 0.5f);
    p.centerX = values.GetFloat(kCenterId);
    p.centerY = values.GetFloat(kCenterId + 1);
    p.depthSort = values.GetInt(kDepthSortId) != 0 && bestQuality;
    p.directionRandomness = values.GetFloat(kDirectionRandomnessId);
    p.speedRandomness = values.GetFloat(kSpeedRandomnessId);
    p.seed = int32_t(std::clamp(values.GetFloat(kSeedId) + 0.5f, -2e9f, 2e9f));
    p.highQuality = bestQuality;
}

namespace {

// The walk over the grid's cells: its rows and columns (as the walk adds the
// steps up) and the constants of every cell.  Every cell takes fourteen
// draws, whether it makes a piece or not, so a row can start the random
// stream where the rows above leave it.
class PieceGrid {
public:
    // Each early return leaves ys and xs empty, so Rows() is 0 and Render ends without drawing.
    // The parameters and the source are kept by reference and must outlive the grid.
    PieceGrid(const ZerarAruveParams& p, const XGWorld& source, int32_t width, int32_t height) : p(p), source(source) {
        g = p.gridSpacing;
        // Written as a negated test so that a NaN spacing is turned down too.
        if (!(g >= 1) || p.objectType == kSeparator) return;
        Wg = float(width) * p.invSx, Hg = float(height) * p.invSy;
        hw = Wg / 2, hh = Hg / 2;
        const float rowStep = 2 * g;
        // Squares are two spacings wide and so step by two; triangles overlap their neighbours'
        // columns and step by one. For a width of 100 and a spacing of 15, squares give 4 columns
        // (0 to 90) and triangles 8 (0 to 105).
        const float colStep = p.objectType == kPolygon || p.objectType == kTexturedPolygon ? g : 2 * g;
        // Every visited cell may make a piece.
        const double cells = std::ceil(double(g + Hg) / rowStep) * std::ceil(double(g + Wg) / colStep);
        // Checked before the loops below, so that a huge or NaN extent can neither fill memory nor
        // keep them running.
        if (!(cells >= 1) || cells > 1e8) return;
        for (float y = 0; y < g + Hg; y += rowStep) ys.push_back(y);
        for (float x = 0; x < g + Wg; x += colStep) xs.push_back(x);
        // Half the frame's diagonal is the unit for both the gravity drop and the scatter
        // distance, so the motion keeps its proportion to the frame.
        const float R = std::sqrt(hw * hw + hh * hh);
        gravityOffset = R * p.gravity;
        scatterRadius = R * p.scatter * (p.speedRandomness + 0.5f) * 0.5f;
        angleFactor = p.rotation * (1.0f / 32768);
        // The extra 0.001 keeps the divisor in Row above zero when the speed randomness is 1 and
        // the draw is 0.
        speedBase = 1.001f - p.speedRandomness;
        textured = p.objectType == kTexturedPolygon || p.objectType == kTexturedSquare;
        // The centre is scaled by 65536 to match the fixed-point X and Y it is subtracted from in
        // Row.
        centerX = Wg * p.centerX * 65536, centerY = Hg * p.centerY * 65536;
    }

    size_t Rows() const { return ys.size(); }
    size_t Cells() const { return ys.size() * xs.size(); }

    // The pieces of grid row `row`, in column order, appended to out.
    void Row(size_t row, std::vector<ZerarAruvePiece>& out) const {
        const float y = ys[row];
        const float a = p.directionRandomness;
        const int32_t sw = source.GetWidth(), sh = source.GetHeight();
        auto opaqueAt = [&](int32_t px, int32_t py) {
            return px >= 0 && py >= 0 && px < sw && py < sh && source.GetRow(py).row[px].a != 0;
        };
        kivparticle::ParticleRandom random{uint32_t(p.seed) + 1024u};
        // Starts at this row's place in the stream: row 2 of an 8-column grid skips 14 * 2 * 8 =
        // 224 draws. The rows can therefore be built in any order, on any thread, with the same
        // result.
        random.Skip(uint64_t(14) * uint64_t(row) * uint64_t(xs.size()));
        for (const float x : xs) {
            const int32_t X = ToInt(double(x) * 65536), Y = ToInt(double(y) * 65536);
            int32_t d[8];
            // All seven differences are drawn before the first continue, since Skip counts
            // fourteen draws for every cell; a draw made only for some cells would put the rows
            // out of step. Two separate variables fix which draw is subtracted from which. Entry 0
            // is not used.
            for (int32_t k = 1; k <= 7; ++k) {
                const int32_t r1 = random.Next(), r2 = random.Next();
                d[k] = r1 - r2;
            }
            bool content = false;
            if (textured) {
                // A textured piece counts as soon as one pixel under its square of two spacings
                // has alpha. The break leaves only the inner loop; the test on content ends the
                // outer one.
                for (int32_t r = int32_t(y - g); r < int32_t(y + g) && !content; ++r)
                    for (int32_t c = int32_t(x - g); c < int32_t(x + g); ++c)
                        if (opaqueAt(int32_t(float(c) * p.sx), int32_t(float(r) * p.sy))) {
                            content = true;
                            break;
                        }
            } else {
                // A piece of one colour takes it from the pixel at the cell's centre, so only that
                // pixel decides whether the piece exists.
                content = opaqueAt(int32_t(float(X) * (1.0f / 65536) * p.sx), int32_t(float(Y) * (1.0f / 65536) * p.sy));
            }
            if (!content) continue;
            ZerarAruvePiece piece;
            // Alternates along a row and from row to row: with a spacing of 15, x = 30 and y = 30
            // give 2 + 1 = 3, so parity 1, while the next column gives 4, so parity 0.
            piece.parity = int32_t(x / g + y / (2 * g)) & 1;
            // Blends the direction away from the centre with a random one. With the centre at 0.5
            // the right edge gives 65536, which puts the outward part in the same fixed-point
            // scale as the draws. Both axes divide by hw, so the direction is not stretched by the
            // frame's shape. The z part is random whatever the blend.
            const double vx = double((float(X) - centerX) / hw * (1 - a)) + double(a) * d[1];
            const double vy = double((float(Y) - centerY) / hw * (1 - a)) + double(a) * d[2];
            const double vz = d[3];
            piece.angleX = float(d[4]) * angleFactor;
            piece.angleY = float(d[5]) * angleFactor;
            piece.angleZ = float(d[6]) * angleFactor;
            const float len = float(std::sqrt(vx * vx + vy * vy + vz * vz));
            // Dividing by q below gives the unit direction times a speed factor. The factor runs
            // from 1.001 minus the randomness up to about 1.001, so a randomness of 0.5 gives
            // 0.501 to 1.001. The mask keeps the draw from 0 to 32767 even when the difference is
            // negative.
            const float q = len / (float(d[7] & 0x7FFF) * p.speedRandomness * (1.0f / 32768) + speedBase);
            double nx = vx, ny = vy, nz = vz;
            // A direction of length zero stays zero, and the piece then moves only by gravity.
            if (q != 0) nx /= q, ny /= q, nz /= q;
            const double px = double(scatterRadius) * nx + x - hw;
            const double py = double(scatterRadius) * ny + y - hh + gravityOffset;
            const double pz = -double(scatterRadius) * nz;
            // The viewer stands one frame width in front of the layer. For a width of 100, a piece
            // at depth 50 is drawn at scale 2, one at depth 0 at scale 1 and one at depth -100 at
            // scale 0.5.
            const double dd = double(Wg) - pz;
            if (!(dd > 1)) continue;  // at or behind the viewer
            const double s = Wg / dd;
            piece.screenX = s * px + hw;
            piece.screenY = s * py + hh;
            const double size = std::min(s * g, 320.0);
            if (!(size > 0)) continue;
            if (piece.screenX < -size || piece.screenY < -size || piece.screenX > size + Wg ||
                piece.screenY > size + Hg)
                continue;
            piece.depth = pz;
            // The original cell centre is kept beside the flown position, because colour and
            // texture are looked up where the piece came from.
            piece.cellX = float(X) * (1.0f / 65536);
            piece.cellY = float(Y) * (1.0f / 65536);
            out.push_back(piece);
        }
    }

private:
    const ZerarAruveParams& p;
    const XGWorld& source;
    std::vector<float> ys, xs;
    float g = 0, Wg = 0, Hg = 0, hw = 0, hh = 0;
    float gravityOffset = 0, scatterRadius = 0, angleFactor = 0, speedBase = 0, centerX = 0, centerY = 0;
    bool textured = false;
};

// Builds the grid rows of the band's share (by the band's rows), each into
// its own list.
class BuildPass final : public BaseGenericXYPass {
public:
    BuildPass(Host* host, XGWorld& destination, const PieceGrid& grid,
              std::vector<std::vector<ZerarAruvePiece>>& rows)
        : BaseGenericXYPass(host, nullptr, &destination), fGrid(grid), fRows(rows), fHeight(destination.GetHeight()) {}
    void RenderRect(const Rect& rect, int32_t band) override {
        (void)band;
        const size_t n = fRows.size();
        // Shares the rows out as PlacePass does the pieces. Each job appends only to the lists of
        // its own rows, so no lock is needed.
        for (size_t k = n * size_t(rect.top) / size_t(fHeight); k < n * size_t(rect.bottom) / size_t(fHeight); ++k)
            fGrid.Row(k, fRows[k]);
    }

private:
    const PieceGrid& fGrid;
    std::vector<std::vector<ZerarAruvePiece>>& fRows;
    int32_t fHeight;
};

}  // namespace

// Walks the rows one after another on the calling thread. Since Row finds its own place in the
// random stream, the list equals the one Render joins from its jobs.
std::vector<ZerarAruvePiece> BuildZerarAruvePieces(const ZerarAruveParams& p, const XGWorld& source, int32_t width,
                                                   int32_t height) {
    std::vector<ZerarAruvePiece> pieces;
    const PieceGrid grid(p, source, width, height);
    pieces.reserve(grid.Cells());
    for (size_t row = 0; row < grid.Rows(); ++row) grid.Row(row, pieces);
    return pieces;
}

// Ascending depth lets nearer pieces paint over farther ones. It has to run before PlacePieces,
// which fills its list by index.
void SortPiecesByDepth(std::vector<ZerarAruvePiece>& pieces) {
    std::stable_sort(pieces.begin(), pieces.end(),
                     [](const ZerarAruvePiece& a, const ZerarAruvePiece& b) { return a.depth < b.depth; });
}

namespace {

// The rendering thread's pieces, kept from render to render (a frame's
// fresh pages, and giving them back, cost more than placing the pieces).
std::vector<ZerarAruvePiece>& ThreadPieces() {
    thread_local std::vector<ZerarAruvePiece> pieces;
    return pieces;
}
std::vector<ZerarAruveRenderer::Placed>& ThreadPlaced() {
    thread_local std::vector<ZerarAruveRenderer::Placed> placed;
    return placed;
}
// The largest capacity, 262144 entries, that a list may keep after a render; the destructor frees
// anything bigger.
constexpr size_t kKeptPieces = size_t(1) << 18;

}  // namespace

ZerarAruveRenderer::ZerarAruveRenderer(Host* host, const XGWorld& source, XGWorld& destination,
                                       const ZerarAruveParams& params, int32_t bandCount)
    : fHost(host),
      fSource(source),
      fDestination(destination),
      fParams(params),
      fBandCount(bandCount),
      fPieces(ThreadPieces()),
      fPlaced(ThreadPlaced()) {
    // The thread's list may still hold the pieces of an earlier render. Clearing drops them but
    // keeps the memory.
    fPieces.clear();
}

ZerarAruveRenderer::~ZerarAruveRenderer() {
    // Swapping with an empty vector gives the memory back, which clear() would not do.
    if (fPieces.capacity() > kKeptPieces) std::vector<ZerarAruvePiece>().swap(fPieces);
    if (fPlaced.capacity() > kKeptPieces) std::vector<Placed>().swap(fPlaced);
}

void ZerarAruveRenderer::Render() {
    if (!fDestination.HasPixels() || !fSource.HasPixels()) return;
    {
        // The grid's rows built in the pool's jobs, then joined in order.
        const PieceGrid grid(fParams, fSource, fDestination.GetWidth(), fDestination.GetHeight());
        std::vector<std::vector<ZerarAruvePiece>>& rows = kivparticle::ThreadLists<ZerarAruvePiece>();
        kivparticle::ResetLists(rows, grid.Rows());
        BuildPass pass(fHost, fDestination, grid, rows);
        GenericXYProcess process(fHost, nullptr, &fDestination, false, fBandCount);
        process.Process(&pass, kXYRowRects);
        // Nothing has been drawn yet, so stopping here or after placing leaves the destination as
        // it was.
        if (process.IsAborted()) return;
        size_t count = 0;
        for (const auto& row : rows) count += row.size();
        fPieces.clear();
        fPieces.reserve(count);
        // Joining by row index restores the build order whichever job finished first. Pieces that
        // overlap without a depth sort, or at equal depth, depend on that order.
        for (const auto& row : rows) fPieces.insert(fPieces.end(), row.begin(), row.end());
        kivparticle::TrimLists(rows);
    }
    if (fPieces.empty()) return;
    if (fParams.depthSort) SortPiecesByDepth(fPieces);
    // Every piece turned and sized once, shared out over the pool's jobs;
    // then every band draws, in order, the pieces that reach its rows.
    fPlaced.resize(fPieces.size());
    {
        PlacePass pass(fHost, fDestination, *this, fPieces.size());
        GenericXYProcess process(fHost, nullptr, &fDestination, false, fBandCount);
        process.Process(&pass, kXYRowRects);
        if (process.IsAborted()) return;
    }
    // Built once before the bands start and shared by them. When it is absent, DrawTextured reads
    // the nearest pixel instead.
    if (fParams.highQuality) fResampler = std::make_unique<AreaResample>(fHost, &fSource, true);
    const std::vector<int32_t> cuts = kivparticle::ListRowCuts(
        fPlaced, fDestination.GetHeight(), 64, [](const Placed& r) { return kivparticle::BoxWork(r.top, r.bottom); });
    ZerarAruvePass pass(fHost, fDestination, *this, cuts);
    GenericXYProcess process(fHost, nullptr, &fDestination, false, fBandCount);
    process.Process(&pass, kXYRowRects);
    fResampler.reset();
}

void ZerarAruveRenderer::PlacePieces(size_t first, size_t last) {
    const ZerarAruveParams& p = fParams;
    const float e = float(fDestination.GetWidth()) * p.invSx;
    const float g = p.gridSpacing;
    for (size_t i = first; i < last && i < fPieces.size(); ++i) {
        const ZerarAruvePiece& piece = fPieces[i];
        Placed& out = fPlaced[i];
        SphereFilterNS::MakeRotationMatrix(out.m, piece.angleX, piece.angleY, piece.angleZ);
        // The same perspective scale as in PieceGrid::Row, applied to the spacing: for a width of
        // 400, a depth of 200 and a spacing of 15 the size is 400 / 200 * 15 = 30. Row has already
        // dropped pieces for which the divisor would be 1 or less.
        out.w = float(double(e) / (double(e) - piece.depth) * g);
        // The corners lie within sqrt(2) sizes of the centre (a turn keeps
        // lengths); the fills reach a row past their corners' rows.
        const double reach = 1.5 * std::max(std::fabs(double(out.w)), 0.01);
        const double y = double(float(piece.screenY));
        // For y = 100, a size of 20 and sy = 0.5 the reach is 30, the span is 35 to 65 and the
        // rows are [33, 68). Too wide a range only costs time, while too narrow a one would cut
        // pieces off at band borders.
        const double a = (y - reach) * p.sy, b = (y + reach) * p.sy;
        const double lo = std::floor(std::min(a, b)) - 2, hi = std::floor(std::max(a, b)) + 3;
        if (std::isfinite(lo) && std::isfinite(hi)) {
            out.top = ToInt(lo), out.bottom = ToInt(hi);
        } else {
            out.top = INT32_MIN, out.bottom = INT32_MAX;  // every band looks at it
        }
    }
}

// Goes through the whole list in order, so later pieces cover earlier ones the same way in every
// band. Only the rows of rect are used; the band spans the full width.
void ZerarAruveRenderer::RenderBand(const Rect& rect) const {
    const ZerarAruveParams& p = fParams;
    const Rect band{rect.top, 0, rect.bottom, int16_t(fDestination.GetWidth())};
    for (size_t k = 0; k < fPieces.size(); ++k) {
        const Placed& placed = fPlaced[k];
        if (placed.bottom <= band.top || placed.top >= band.bottom) continue;
        const ZerarAruvePiece& piece = fPieces[k];
        const Matrix& m = placed.m;
        const float w = placed.w;
        const float x = float(piece.screenX), y = float(piece.screenY);
        if (p.objectType == kTexturedPolygon || p.objectType == kTexturedSquare) {
            DrawTextured(piece, m, w, band);
            continue;
        }
        if (p.objectType != kPolygon && p.objectType != kSquare) continue;
        const int32_t cx = int32_t(piece.cellX * p.sx), cy = int32_t(piece.cellY * p.sy);
        if (cx < 0 || cy < 0 || cx >= fSource.GetWidth() || cy >= fSource.GetHeight()) continue;
        Pixel colour = fSource.GetRow(cy).row[cx];
        // The third row of the matrix is the piece's turned normal, so this is the cosine between
        // it and the light.
        const float ln = kLight * float(m[2][0] + m[2][1]);
        // The fifth power keeps the highlight narrow: full alignment fades by about 128, a cosine
        // of 0.5 only by 4. Pieces turned away from the light keep their plain colour.
        if (ln > 0) colour = FadePixelToWhite(colour, int32_t(128 * std::pow(ln, 5.0f)));
        const double size = w > 0 ? w : 0.01;
        auto corner = [&](const double (&v)[2]) {
            // Turns and sizes the corner in grid units and only then scales to pixels, so
            // different x and y scales do not distort the rotation.
            const Turned t = Turn(m, v[0], v[1]);
            return ScreenPoint{(x + t.x * size) * p.sx, (y + t.y * size) * p.sy};
        };
        if (p.objectType == kPolygon) {
            const auto& tri = kTriangleCorners[piece.parity & 1];
            ScreenPoint a = corner(tri[0]), b = corner(tri[1]), c = corner(tri[2]);
            FillTriangle(a, b, c, colour, fDestination, band, true);
        } else {
            ScreenPoint a = corner(kSquareCorners[0]), b = corner(kSquareCorners[1]), c = corner(kSquareCorners[2]), d = corner(kSquareCorners[3]);
            FillQuad(a, b, c, d, colour, fDestination, band, true);
        }
    }
}

// Works backwards from the destination: each pixel in the piece's box is tested against the edges,
// then carried back through the perspective and the rotation to a point of the layer.
void ZerarAruveRenderer::DrawTextured(const ZerarAruvePiece& piece, const Matrix& m, float w, const Rect& band) const {
    const ZerarAruveParams& p = fParams;
    const double m8 = m[2][2];
    if (m8 == 0) return;  // edge-on
    const float b = kLight * float(m[2][0] + m[2][1]);
    // The cube keeps its sign: a piece side-on to the light gets 0.5, one facing it about 1.5, and
    // one turned away falls below 0.5.
    const double brightness = double(b * b * b) + 0.5;
    const float x = float(piece.screenX), y = float(piece.screenY);
    // Corners in destination pixels.
    double pts[4][2];
    int32_t count = 0;
    auto add = [&](const double (&v)[2]) {
        const Turned t = Turn(m, v[0], v[1]);
        pts[count][0] = (x + t.x * w) * p.sx;
        pts[count][1] = (y + t.y * w) * p.sy;
        ++count;
    };
    if (p.objectType == kTexturedPolygon) {
        for (const auto& v : kTriangleCorners[piece.parity & 1]) add(v);
    } else {
        for (const auto& v : kTexturedSquareCorners) add(v);
    }
    const double centreX = double(x) * p.sx, centreY = double(y) * p.sy;
    const float k = w / p.gridSpacing;
    const float invK = 1 / k;
    // The sampling box grows as the piece shrinks or tilts: h = 1 gives a radius of 0.5 and h =
    // 0.5 gives 0.75. The lower limit on h holds the radius to about 32 for pieces seen nearly
    // edge-on.
    const float h = std::max(std::fabs(k * float(m8)), 0.00782f);
    const float radius = (16384 / h + 16384) * (1.0f / 65536);
    const float cross = float((pts[0][0] - pts[1][0]) * (pts[1][1] - pts[2][1]) -
                              (pts[1][0] - pts[2][0]) * (pts[0][1] - pts[1][1]));
    // A piece showing its back has its corners in the opposite order, and squares are listed the
    // other way round from triangles. Swapping the second and last corners reverses the order, so
    // the edge distances below are negative inside every piece.
    if (cross < 0) std::swap(pts[1], pts[count - 1]);
    const int32_t W = fDestination.GetWidth(), H = fDestination.GetHeight();
    int32_t r0 = 1 << 30, r1 = -(1 << 30), c0 = 1 << 30, c1 = -(1 << 30);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t cx = ToInt(pts[i][0]), cy = ToInt(pts[i][1]);
        c0 = std::min(c0, cx), c1 = std::max(c1, cx), r0 = std::min(r0, cy), r1 = std::max(r1, cy);
    }
    // ToInt cuts fractions off and the soft edge reaches up to a pixel outside the outline, so the
    // box grows by one on each side before it is held to the frame.
    r0 = std::max(r0 - 1, 0), c0 = std::max(c0 - 1, 0);
    r1 = std::min(r1 + 1, H - 1), c1 = std::min(c1 + 1, W - 1);
    const int32_t top = band.top, bottom = band.bottom, left = band.left, right = band.right;
    auto clipFirst = [](int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi - 1 ? hi - 1 : v; };
    auto clipLast = [](int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : std::min(v, hi - 1); };
    // A box wholly outside the band draws nothing: held into the band it would
    // become the band's edge row or column, where a piece seen nearly edge-on
    // (a sliver whose edges pass far beyond its tip) could still leave pixels,
    // and the picture would depend on the cut into bands.
    if (r1 < top || r0 >= bottom || c1 < left || c0 >= right) return;
    r0 = clipFirst(r0, top, bottom), r1 = clipLast(r1, top, bottom);
    c0 = clipFirst(c0, left, right), c1 = clipLast(c1, left, right);
    struct Edge {
        float ax, ay, c;
    } edges[4];
    for (int32_t i = 0; i < count; ++i) {
        const double* P = pts[i];
        const double* Q = pts[(i + 1) % count];
        float len = float(std::sqrt((P[0] - Q[0]) * (P[0] - Q[0]) + (P[1] - Q[1]) * (P[1] - Q[1])));
        // Two corners on the same point give an edge with all coefficients zero, which then
        // excludes no pixel; the small length only avoids dividing by zero.
        if (len == 0) len = 0.0001f;
        // Dividing by the length makes the normal a unit vector, so the edge value is a distance
        // in pixels, positive outside.
        edges[i].ax = float(-(P[1] - Q[1]) / len);
        edges[i].ay = float((P[0] - Q[0]) / len);
        edges[i].c = float(-(edges[i].ax * P[0] + edges[i].ay * P[1]));
    }
    const double m0 = m[0][0], m1 = m[0][1], m2 = m[0][2], m3 = m[1][0], m4 = m[1][1], m5 = m[1][2];
    const double m6 = m[2][0], m7 = m[2][1];
    const int32_t sw = fSource.GetWidth(), sh = fSource.GetHeight();
    const PixelRowRef sourceTop = fSource.GetRow(0);
    for (int32_t j = r0; j <= r1; ++j) {
        Pixel* row = fDestination.GetRow(j).row;
        for (int32_t i = c0; i <= c1; ++i) {
            float s = 0;
            bool skip = false;
            for (int32_t n = 0; n < count; ++n) {
                const float e = edges[n].ax * float(i) + edges[n].ay * float(j) + edges[n].c;
                if (e > 1) {
                    skip = true;
                    break;
                }
                // Distances outside the edges add up to the lost coverage: 0.25 outside one edge
                // leaves 0.75, while 0.6 and 0.5 outside two edges near a corner reach 1.1 and
                // drop the pixel.
                if (e > 0) s += e;
            }
            if (skip || s >= 1) continue;
            // The offset from the projected centre, taken back to grid units and freed of the
            // perspective scale.
            const float u = float((i - centreX) * p.invSx * invK), v = float((j - centreY) * p.invSy * invK);
            // Finds the depth at which (u, v, t) lies in the piece's plane, that is, at right
            // angles to its normal (m6, m7, m8). This is the division that rules out m8 = 0.
            const float t = float(-(u * m6 + v * m7) / m8);
            // Multiplying by the matrix the other way round from Turn undoes the rotation, as its
            // transpose is its inverse. The result is a position on the flat piece relative to its
            // cell centre.
            const float tx = float(m0 * u + m1 * v + m2 * t), ty = float(m3 * u + m4 * v + m5 * t);
            const float gx = (tx + piece.cellX) * p.sx, gy = (ty + piece.cellY) * p.sy;
            Pixel colour{0, 0, 0, 0};
            if (fResampler) {
                colour = Pixel{0, 0, 0, Channel(kWhite)};
                fResampler->SampleBox(gx + 0.5f, gy + 0.5f, radius, radius, colour);
            } else if (gx >= 0 && gy >= 0 && gx < float(sw) && gy < float(sh)) {
                colour = sourceTop.Below(int32_t(gy))[int32_t(gx)];
            }
            Pixel shaded;
            ShadeColor(shaded, colour, brightness, 194);
            // Only alpha carries the edge coverage: alpha 200 with s = 0.25 becomes 150.
            if (s > 0) shaded.a = Channel(int32_t(float(shaded.a) * (1 - s) + 0.5f));
            CompositeOverFast(row[i], shaded);
        }
    }
}

}  // namespace ZerarAruveFilterNS
KIV_END_DEPTH
