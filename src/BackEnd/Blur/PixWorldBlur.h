// Separable box and triangle blurs of a pixel world into another, with
// separate horizontal and vertical radii that may be fractional.
//
// The horizontal pass filters the rows of the source into an internal world
// of the same orientation; the vertical pass filters the internal world's
// columns into the destination.  The vertical pass works in tiles of
// adjacent columns: a tile is read row by row (whole cache lines) into
// column buffers, each column is filtered like a row, and the results are
// written back row by row, so no pass stores one pixel per destination row.
// Each line is filtered with running sums, so the cost per pixel does not
// depend on the radius.  Colour is averaged premultiplied by alpha and
// divided back, except for an entirely opaque source, whose alpha is ignored
// and written white.
//
// When the vertical pass is fixed point with a radius the bands are tall
// enough for (at most 64), both passes run band by band of output rows: the
// source rows the vertical window reaches are filtered along the row into a
// ring of 2 R + 2 rows, and the ring's columns into the destination, so the
// working set stays in cache; the bytes are the same.  A blur in place
// first copies the source into the internal world, since every band reads
// rows its neighbours write.
// Opaque 8-bit box passes whose window sums fit 15 bits keep them in 16-bit
// lanes (see BlurWords8.h).
//
// Passes run on the shared pool when the host offers one and the destination
// has at least 20 rows; otherwise on the calling thread, stepping the
// progress counter once per output row of the combined passes, or once per
// row of the first pass and once per column of the second (a cancel throws
// 517).  On the pool a pass is cut into more tiles than there are processors
// (the combined passes: bands of output rows times spans of columns, spans
// when the horizontal pass has 16-bit box sums; whole passes: bands of rows,
// then of columns), and one job per processor takes tile after tile until
// none is left, so a worker the system holds back leaves its tiles to the
// others.  Working memory is kept per job by the blur object, so blurring
// frame after frame with one object allocates nothing; a blur object that
// ends hands its internal world and band memory to the next one of the same
// size (a process-wide cache of two), so effects that build their blur
// objects anew for every frame do not pay for fresh memory each time.
//
//     ProgressCounter progress(&renderer, 0.0f, 1.0f, 16);
//     PixWorldTriangleBlur blur(&progress, &output, &input, host, kBlurAlphaAuto, true);
//     blur.Blur(6.0f, 6.0f, true, false);
//
// The blur covers the area the source and destination have in common; they
// may be the same world.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "BackEnd/Renderers/RowSpanFunction.h"
#include "XPlatform/Classes/PixWorld.h"
#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

class Host;
class ProgressCounter;

namespace blur {
struct BandScratch;
struct WindowMap;
struct PassSetup;
struct TileJobs;
}  // namespace blur

// Alpha handling of a pixel-world blur.
enum : int32_t {
    kBlurAlphaAuto = 0,           // opaque when every source pixel is opaque, else premultiplied
    kBlurAlphaPremultiplied = 1,  // colour averaged weighted by alpha
    kBlurAlphaOpaque = 2,         // alpha ignored and written white
    // As kBlurAlphaAuto, with the source's alpha tested as the passes read
    // it where both passes run band by band from a source apart from the
    // destination (colour maps too; no finishing function, except through
    // BlurThroughMapsThenFinishRows): the passes run
    // opaque and, at the first pixel short of white, start again
    // premultiplied.  An opaque source is then read once instead of twice.
    // The mode is settled by the first Blur (GetAlphaMode answers opaque
    // before it unless the first row has transparency).
    kBlurAlphaAutoInPasses = 3,
};

class PixWorldBlur {
public:
    // Picks the alpha mode (automatic: tested once, here), decides on
    // multi-processing and allocates the internal world; throws -108 when it
    // gets no pixels.  progress may be null (no progress, no cancel).
    PixWorldBlur(ProgressCounter* progress, XGWorld* destination, XGWorld* source, Host* host, int32_t alphaMode,
                 bool mirrorEdges);
    PixWorldBlur(const PixWorldBlur&) = delete;
    PixWorldBlur& operator=(const PixWorldBlur&) = delete;
    virtual ~PixWorldBlur();

    // Both passes; a radius below 0.05 copies that direction.  blurAlpha
    // false puts the source's alpha back afterwards; forceFloat picks the
    // floating-point routines at every radius.
    virtual void Blur(float horizontalRadius, float verticalRadius, bool blurAlpha, bool forceFloat) = 0;
    virtual bool IsTriangle() const { return false; }

    // Which routine filters a pass: floating point (above the radius limit
    // of the kernel, or forced), opaque or premultiplied fixed point.
    enum class Variant { kFloat, kOpaque, kPremultiplied };
    Variant ChooseVariant(float radius) const;

    // One whole pass over the blurred area: every row of src filtered along
    // the row into the same row of dst (columns false), or every column of
    // src filtered down the column into the same column of dst (columns
    // true); in bands when multi-processing.
    void BlurPass(XGWorld& dst, const XGWorld& src, float radius, bool columns);

    int32_t GetAlphaMode() const { return fAlphaMode; }
    // Whether the last Blur left every pixel of the destination with white
    // alpha, as a blur that found its source opaque (kBlurAlphaAuto) does
    // over the whole destination (alpha last in both worlds): a blur of the
    // destination that follows may then take kBlurAlphaOpaque, the mode
    // kBlurAlphaAuto would find, without testing every pixel again.
    bool LeftOpaque() const;
    bool IsMultiProcess() const { return fMultiProcess; }
    bool MirrorsEdges() const { return fMirrorEdges; }
    bool IsForceFloat() const { return fForceFloat; }
    // Whether both passes may run band by band (the default); false keeps
    // the two whole passes, for comparing the two (tests, benchmarks).
    void SetRowByRow(bool allowed) { fRowByRow = allowed; }
    PixWorld& GetInternalWorld() { return *fInternal; }
    // Blur(rx, ry, true, false) of the source with its colour channels
    // looked up in sourceMap, the result's colour channels then looked up in
    // resultMap (alpha through neither; each map holds an entry for every
    // value a channel can take): the same pixels as mapping a copy of the
    // source, blurring it and mapping the result, without either whole-frame
    // pass.  Only both passes at once take the maps, and only from a source
    // apart from the destination: false, with nothing written, when the blur
    // would take another route (the caller then maps and blurs itself).
    bool BlurThroughMaps(float horizontalRadius, float verticalRadius, const Channel* sourceMap,
                         const Channel* resultMap);
    // The maps of the calls to BlurThroughMaps that follow as windows (null:
    // a table only), each table holding blur::WindowMapValue of its window
    // for every value: 16-bit passes then compute the entries in lanes on
    // the paths that have that form, the same words as the table gives.
    // The windows must outlive those calls.
    void SetMapWindows(const blur::WindowMap* source, const blur::WindowMap* result) {
        fSourceWindow = source;
        fResultWindow = result;
    }
    // Blur(rx, ry, true, false), then finish(y, x0, x1) on every row y of the
    // blurred area once its bytes are final, over spans x0 <= x < x1 that
    // cover the row once: while the rows are still in cache when both passes
    // run band by band, else in bands of rows after the blur.  The calls may
    // run on several threads at once; each may rewrite its span of the
    // destination row and read anything the blur does not write.
    template <class F>
    void BlurThenFinishRows(float horizontalRadius, float verticalRadius, const F& finish) {
        const RowFinisher finisher = RowSpanFunction::Of(finish);
        BlurWithFinisher(horizontalRadius, verticalRadius, finisher);
    }
    // BlurThroughMaps, then finish(y, x0, x1) on every row of the blurred
    // area as the passes leave it (after the result map), over spans that
    // cover the row once, on the passes' threads, as BlurThenFinishRows runs
    // it: false, with nothing written and nothing finished, where
    // BlurThroughMaps answers false.  With kBlurAlphaAutoInPasses the
    // source's alpha is tested as the passes read it, here too: a source
    // found not opaque starts the blur over, so a span finished already is
    // written anew and finished again (finish must read only what the blur
    // does not write, and its span of the row as the blur left it).
    template <class F>
    bool BlurThroughMapsThenFinishRows(float horizontalRadius, float verticalRadius, const Channel* sourceMap,
                                       const Channel* resultMap, const F& finish) {
        const RowFinisher finisher = RowSpanFunction::Of(finish);
        return BlurThroughMapsWithFinisher(horizontalRadius, verticalRadius, sourceMap, resultMap, finisher);
    }
    // Blur(rx, ry, true, false) of the source into the destination, a blur
    // of that result in place with the same radii, then finish(y, x0, x1) on
    // every row as BlurThenFinishRows runs it: the bytes of this blur, then
    // of a second blur object of the same kind on the destination (opaque
    // where this one LeftOpaque, else kBlurAlphaAuto) and its
    // BlurThenFinishRows, in one run of tiles on the pool: the first result
    // goes to the internal world band by band (premultiplied where both
    // blurs are premultiplied passes on 16-bit sums: the second blur then
    // does not premultiply it again), and each band of the second blur
    // starts once the rows its window reaches are there (the pool's jobs cut
    // the bottom off bands still running meanwhile), so no job waits for the
    // whole first blur.  Without the pool, only where the first result goes
    // over premultiplied, the tiles run in order on the calling thread.
    // Only where both blurs run their passes band by band, from a source
    // apart from a destination of its size, with alpha last in both, and
    // this blur's mode is automatic or premultiplied; false otherwise, with nothing written.
    // False also, with the destination written and finished but not final,
    // where the first result proves opaque while this blur ran premultiplied
    // (the second blur would run opaque): the caller then blurs twice itself,
    // finishing every row again.  With kBlurAlphaAutoInPasses a source found
    // not opaque starts everything over, so finish may see a row again here
    // too: it must read only what the blurs do not write, and its span of the
    // row as they left it.  LeftOpaque answers false afterwards.
    template <class F>
    bool BlurTwiceThenFinishRows(float horizontalRadius, float verticalRadius, const F& finish) {
        const RowFinisher finisher = RowSpanFunction::Of(finish);
        return BlurTwiceWithFinisher(horizontalRadius, verticalRadius, finisher);
    }
    // BlurTwiceThenFinishRows with nothing to finish: the second blur's
    // word outputs then write the destination's whole 64-byte lines with
    // stores that go around the cache (the result is read by nothing while
    // the blurs run, so its lines are not fetched before they are replaced;
    // the same bytes).
    bool BlurTwice(float horizontalRadius, float verticalRadius);
    // BlurTwiceThenFinishRows with a triangle blur of other radii second:
    // the bytes of this blur, then of a PixWorldTriangleBlur on the
    // destination (opaque where this one LeftOpaque, else kBlurAlphaAuto)
    // blurring it by secondHorizontal, secondVertical, and its
    // BlurThenFinishRows, in one run of tiles on the pool, under the same
    // conditions and with the same answers (false: nothing written, or the
    // destination written and finished but not final where the first result
    // proves opaque while this blur ran premultiplied).
    template <class F>
    bool BlurThenTriangleThenFinishRows(float horizontalRadius, float verticalRadius, float secondHorizontal,
                                        float secondVertical, const F& finish) {
        const RowFinisher finisher = RowSpanFunction::Of(finish);
        return BlurThenBlurWithFinisher(horizontalRadius, verticalRadius, SecondBlur{true, secondHorizontal, secondVertical},
                                        finisher);
    }
    // BlurThenTriangleThenFinishRows with nothing to finish, the final rows
    // written as BlurTwice writes them.
    bool BlurThenTriangle(float horizontalRadius, float verticalRadius, float secondHorizontal, float secondVertical);
    using RowFinisher = RowSpanFunction;

protected:
    // The float routines take over above this radius (the 32-bit sums of the
    // fixed-point ones would overflow beyond it).
    virtual float FloatRadiusLimit() const = 0;
    static constexpr float kBoxFloatRadiusLimit = 1000.0f;
    static constexpr float kTriangleFloatRadiusLimit = 180.0f;
    void RunBlur(float horizontalRadius, float verticalRadius, bool blurAlpha, bool forceFloat);
    void BlurWithFinisher(float horizontalRadius, float verticalRadius, const RowFinisher& finisher);
    bool BlurThroughMapsWithFinisher(float horizontalRadius, float verticalRadius, const Channel* sourceMap,
                                     const Channel* resultMap, const RowFinisher& finisher);
    bool BlurTwiceWithFinisher(float horizontalRadius, float verticalRadius, const RowFinisher& finisher);
    // The second blur of the two at once: its kind and radii.
    struct SecondBlur {
        bool triangle;
        float rx, ry;
    };
    bool BlurThenBlurWithFinisher(float horizontalRadius, float verticalRadius, const SecondBlur& second,
                                  const RowFinisher& finisher);
    struct FinisherScope;
    // Both passes band by band when the vertical pass is fixed point with a
    // small radius and the bands are tall enough (in place: from a copy of
    // the source in the internal world); false: not run.
    bool FusedPasses(float horizontalRadius, float verticalRadius);
    static constexpr int32_t kFusedMaxRadius = 64;
    // The working memory of one band of a pass (slot < kMaxBands).
    blur::BandScratch& ScratchFor(int32_t slot);
    // Runs fn(context, tile, scratch) for every tile 0 <= tile < count: on
    // the calling thread with the memory of slot 0, or (multi-processing) as
    // one pool job per processor (at most count), each taking the next tile
    // not yet taken and working in its own slot's memory, so a late worker
    // leaves its tiles to the others.  A failed tile stops the others from
    // taking more; the run then throws its error code.
    using TileFn = void (*)(const void* context, int32_t tile, blur::BandScratch& scratch);
    void RunTiles(int32_t count, TileFn fn, const void* context);
    // Whether every source pixel is opaque (XGWorld::IsOpaque), the rows
    // tested in bands on the pool when multi-processing (the host is not
    // asked anything meanwhile).
    bool SourceIsOpaque();
    // kBlurAlphaAutoInPasses with its mode not yet settled: settles it by
    // testing the whole source (kBlurAlphaAuto's test).
    void SettleAlphaByScan();
    template <class F>
    void RunTiles(int32_t count, const F& f) {
        RunTiles(count, [](const void* c, int32_t t, blur::BandScratch& s) { (*static_cast<const F*>(c))(t, s); }, &f);
    }

    XGWorld* fDestination;
    XGWorld* fSource;
    std::unique_ptr<PixWorld> fInternal;  // the horizontal pass's result (never null)
    std::vector<std::unique_ptr<blur::BandScratch>> fScratch;
    std::unique_ptr<blur::TileJobs> fJobs;  // the pool jobs of RunTiles, made on first use
    ProgressCounter* fProgress;
    Host* fHost;
    bool fMultiProcess = false;
    bool fForceFloat = false;
    bool fRowByRow = true;
    bool fFinished = false;    // the last Blur ran to its end
    bool fQuietTiles = false;  // RunTiles waits without reporting progress
    bool fFoundOpaque = false;  // kBlurAlphaAuto found the source opaque
    bool fAlphaPending = false;  // kBlurAlphaAutoInPasses: the opaque mode not yet proven
    const Channel* fSourceMap = nullptr;  // BlurThroughMaps' tables while it runs
    const Channel* fResultMap = nullptr;
    const blur::WindowMap* fSourceWindow = nullptr;  // SetMapWindows
    const blur::WindowMap* fResultWindow = nullptr;
    const RowFinisher* fFinisher = nullptr;  // BlurThenFinishRows' function while it runs
    bool fFinisherRan = false;              // the passes ran it on every row
    bool fRowsMayRepeat = false;  // the finishing function may see a row again when the blur starts over
    int32_t fAlphaMode;
    bool fMirrorEdges;
    int32_t fWidth = 0;   // the blurred area
    int32_t fHeight = 0;
};

class PixWorldBoxBlur : public PixWorldBlur {
public:
    using PixWorldBlur::PixWorldBlur;
    ~PixWorldBoxBlur() override;

    void Blur(float horizontalRadius, float verticalRadius, bool blurAlpha, bool forceFloat) override;

protected:
    float FloatRadiusLimit() const override { return kBoxFloatRadiusLimit; }
};

class PixWorldTriangleBlur : public PixWorldBlur {
public:
    using PixWorldBlur::PixWorldBlur;
    ~PixWorldTriangleBlur() override;

    void Blur(float horizontalRadius, float verticalRadius, bool blurAlpha, bool forceFloat) override;
    bool IsTriangle() const override { return true; }

protected:
    float FloatRadiusLimit() const override { return kTriangleFloatRadiusLimit; }
};

KIV_END_DEPTH
