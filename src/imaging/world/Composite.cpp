// Compositing of pixel worlds: coverage rules, clipping, the banded and the
// calling-thread paths.
#include "imaging/world/Composite.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "BackEnd/MultiProcessing/MultiProcessor.h"
#include "BackEnd/MultiProcessing/SimpleMPRenderer.h"
#include "BackEnd/Blend/BlendOps.h"
#include "XPlatform/Classes/PixelWords.h"
#include "XPlatform/Classes/XGWorld.h"
#include "XPlatform/Toolbox/LException.h"
#include "XPlatform/Classes/CompositeOverWithOpacity.h"
#include "BackEnd/HostServices/Host.h"

// Lays one pixel world over another, with coverage taken from the source alpha, a mask, an opacity
// or their product, and flattens worlds onto a background or a colour. The rectangle composites
// first choose a kind, then clip the rectangles into a CompositeRecord, build the alpha table that
// kind reads, and send the rows through CompositeRowByKind. The table has to be complete before
// rows start, because the bands share it through the record's pointer. CompositeOffsetPixMaps uses
// bands only when whole worlds match, while CompositePixMaps splits whatever rectangle survives
// the clipping. The flattening calls skip kinds and clipping and run one renderer line by line.
KIV_BEGIN_DEPTH

// ---------------------------------------------------------------- table

AlphaLookupTable::~AlphaLookupTable() = default;

// Fills the table with round(i x / 256) for each alpha i. Only the first call counts: once fBuilt
// is set, a later call with another x returns with the old entries, so one table serves one
// opacity.
void AlphaLookupTable::Build(float x) {
    if (fBuilt) return;
    if (!fTable) {
        fTable.reset(new (std::nothrow) int32_t[kEntries]);
        if (!fTable) ThrowLException(kMemFullErr);
    }
    // A NaN scale would spoil every entry, so it counts as 0 and the table becomes all zero.
    const double scale = std::isnan(x) ? 0.0 : double(x);
    for (int32_t i = 0; i < kEntries; ++i) {
        // Adding 0.5 before floor rounds halves up: with x = 128, entry 255 is floor(127.5 + 0.5)
        // = 128.
        const double v = std::floor(double(i) * scale / 256.0 + 0.5);
        // The clamp keeps the double inside the int32_t range, since converting a larger value is
        // undefined.
        fTable[i] = int32_t(std::clamp(v, -1.0e9, 1.0e9));
    }
    // At full scale the upper half is raised by one so that white becomes a true one in the
    // shifted product of CompositeRowBySourceAndMask. With a white of 255, entry 127 stays 127,
    // 128 becomes 129 and 255 becomes 256.
    if (x == 256.0f) {
        for (int32_t i = (kWhite + 1) / 2; i < kEntries; ++i) fTable[i] = i + 1;
    }
    // Set last, so a failed allocation leaves the table unbuilt and a later call can try again.
    fBuilt = true;
}

// ---------------------------------------------------------------- kinds

int32_t ChooseCompositeKind(float opacity, bool ignoreAlpha, bool hasMask, int32_t* integerOpacity) {
    // Cleared before the early returns, so a caller that gets kCompositeNothing reads 0 here.
    if (integerOpacity) *integerOpacity = 0;
    if (std::isnan(opacity)) return kCompositeNothing;
    // Truncation toward zero decides the case: 0.9 and -0.9 do nothing, 255.9 counts as 255, and
    // 256 or more is full.
    const double t = std::trunc(double(opacity));
    if (t == 0.0) return kCompositeNothing;
    // A negative opacity of -1 or below means full, not nothing.
    const bool full = t < 0.0 || t >= 256.0;
    if (integerOpacity) *integerOpacity = full ? 256 : int32_t(t);
    // With the alpha ignored, coverage comes from the mask and opacity alone; full opacity without
    // a mask is then a plain copy.
    if (ignoreAlpha) {
        if (full) return hasMask ? kCompositeByMask : kCompositeCopy;
        return hasMask ? kCompositeByScaledMask : kCompositeByOpacity;
    }
    if (full) return hasMask ? kCompositeBySourceAndMask : kCompositeBySource;
    return hasMask ? kCompositeByScaledSourceAndMask : kCompositeByScaledSource;
}

// Prepares the table for the kinds that read one and leaves it unbuilt for the others. The scaled
// kinds get the untruncated opacity, so 128.5 scales by 128.5 here, whereas CompositeRowByOpacity
// works with 128.
void BuildCompositeTable(AlphaLookupTable& table, int32_t kind, float opacity) {
    switch (kind) {
        case kCompositeByScaledMask:
        case kCompositeByScaledSourceAndMask:
        case kCompositeByScaledSource:
            table.Build(opacity);
            break;
        case kCompositeBySourceAndMask:
            // The constant stands in for the caller's opacity, which for a full kind may be
            // negative or above 256 and would give wrong entries.
            table.Build(256.0f);
            break;
        default:
            break;
    }
}

// ---------------------------------------------------------------- rows

void CompositeRowByMask(const Pixel* src, Pixel* dst, const Pixel* mask, int32_t count) {
    for (int32_t x = 0; x < count; ++x) CompositeOverWithOpacity(dst[x], src[x], mask[x].a);
}

void CompositeRowByScaledMask(const Pixel* src, Pixel* dst, const Pixel* mask, int32_t count,
                              const AlphaLookupTable& table) {
    for (int32_t x = 0; x < count; ++x) CompositeOverWithOpacity(dst[x], src[x], table.Get(mask[x].a));
}

void CompositeRowByOpacity(const Pixel* src, Pixel* dst, int32_t count, int32_t opacity) {
    // p of 256 in this depth's channel scale.
    const int32_t k = opacity << (kProductShift - 8);
    // The coverage is the same for the whole row, so it is worked out once. ChooseCompositeKind
    // sends only 1..255 here, as 256 without a mask becomes a copy.
    for (int32_t x = 0; x < count; ++x) CompositeOverWithOpacity(dst[x], src[x], k);
}

void CompositeRowBySourceAndMask(const Pixel* src, Pixel* dst, const Pixel* mask, int32_t count,
                                 const AlphaLookupTable& table) {
    // Through CompositeRowByKind the table is built by BuildCompositeTable; a direct caller may
    // pass an unbuilt one and get the raw product. With a white of 255 and a shift of 8, white
    // times white gives 256 x 255 >> 8 = 255 through the full table, but 255 x 255 >> 8 = 254
    // without it.
    if (table.IsBuilt()) {
        for (int32_t x = 0; x < count; ++x)
            CompositeOverWithOpacity(dst[x], src[x], (table.Get(src[x].a) * int32_t(mask[x].a)) >> kProductShift);
    } else {
        for (int32_t x = 0; x < count; ++x)
            CompositeOverWithOpacity(dst[x], src[x], (int32_t(src[x].a) * int32_t(mask[x].a)) >> kProductShift);
    }
}

void CompositeRowBySource(const Pixel* src, Pixel* dst, int32_t count) {
    // Opaque source pixels are copied and clear ones leave the destination,
    // as the per-pixel operation does for coverage white and 0: a vector of
    // pixels that are all one or the other is done at once.
    using namespace pixelwords;
    int32_t x = 0;
    for (; x + kPerLanes <= count; x += kPerLanes) {
        const Lanes s = Load(src + x);
        if (AllLanes(OpaqueLanes(s))) {
            Store(dst + x, s);
        } else if (!AllLanes(ClearLanes(s))) {
            // A group that mixes opaque, clear or partial pixels goes through the per-pixel
            // operation; a wholly clear group matches neither test and writes nothing.
            for (int32_t i = x; i < x + kPerLanes; ++i) CompositeOverWithOpacity(dst[i], src[i], src[i].a);
        }
    }
    // The remaining pixels, fewer than kPerLanes, are done singly so that no load or store passes
    // the end of the row.
    for (; x < count; ++x) CompositeOverWithOpacity(dst[x], src[x], src[x].a);
}

void CompositeRowByScaledSource(const Pixel* src, Pixel* dst, int32_t count, const AlphaLookupTable& table) {
    for (int32_t x = 0; x < count; ++x) CompositeOverWithOpacity(dst[x], src[x], table.Get(src[x].a));
}

// Runs one row by its kind. The mask kinds need a non-null mask row and the scaled kinds a built
// table; opacity is read only by kCompositeByOpacity. An unknown kind leaves the row untouched.
void CompositeRowByKind(int32_t kind, const Pixel* src, Pixel* dst, const Pixel* mask, int32_t count,
                        const AlphaLookupTable& table, int32_t opacity) {
    switch (kind) {
        case kCompositeCopy:
            // The copy takes alpha along with colour, and memmove allows source and destination
            // rows to overlap.
            std::memmove(static_cast<void*>(dst), src, size_t(count) * sizeof(Pixel));
            break;
        case kCompositeByMask:
            CompositeRowByMask(src, dst, mask, count);
            break;
        case kCompositeByOpacity:
            CompositeRowByOpacity(src, dst, count, opacity);
            break;
        case kCompositeByScaledMask:
            CompositeRowByScaledMask(src, dst, mask, count, table);
            break;
        case kCompositeBySourceAndMask:
        case kCompositeByScaledSourceAndMask:
            CompositeRowBySourceAndMask(src, dst, mask, count, table);
            break;
        case kCompositeBySource:
            CompositeRowBySource(src, dst, count);
            break;
        case kCompositeByScaledSource:
            CompositeRowByScaledSource(src, dst, count, table);
            break;
        default:
            break;
    }
}

// ---------------------------------------------------------------- clipping

namespace {

// What one composite does to each destination row: destination columns
// dstLeft..dstRight-1 of rows firstRow..endRow-1 take source columns from
// srcLeft on, source row = destination row + rowOffset.
struct CompositeRecord {
    int32_t dstLeft = 0;
    int32_t dstRight = 0;
    int32_t firstRow = 0;
    int32_t endRow = 0;
    int32_t srcLeft = 0;
    int32_t srcTop = 0;
    int32_t kind = kCompositeNothing;
    // Borrowed, and null until an entry point or renderer sets it. CompositeRows dereferences it
    // for every kind, even those that read no entries, so it must be set before rows run and
    // outlive them.
    const AlphaLookupTable* table = nullptr;
    // Added to a destination row to find its source row; negative when the source starts further
    // down the destination.
    int32_t rowOffset = 0;
    int32_t span = 0;
    // The truncated opacity, 256 when full, for the constant-opacity row; opacityValue keeps the
    // caller's float for the table.
    int32_t opacity = 0;
    float opacityValue = 0.0f;
};

// A mask without pixels counts as no mask, so the kind chosen later never asks for mask rows that
// don't exist.
const XGWorld* UsableMask(const XGWorld* mask) { return mask != nullptr && mask->HasPixels() ? mask : nullptr; }

// Clips the composite of srcRect of src onto dstRect of dst: the rows and
// columns of the rectangle that lie in dst, that have a source pixel, and
// (with a mask) a mask pixel.  False when nothing is left.
bool ClipComposite(const XGWorld& src, const XGWorld& dst, const XGWorld* mask, const Rect& s, const Rect& r,
                   CompositeRecord& rec) {
    // Only the top and left of s are used: the extent comes from r and the sizes of the worlds,
    // and nothing is scaled.
    if (!src.HasPixels() || !dst.HasPixels()) return false;
    const Rect b = dst.GetBounds();
    const int32_t width = src.GetWidth();
    const int32_t height = src.GetHeight();
    int32_t first = std::max<int32_t>(r.top, b.top);
    int32_t end = std::min({int32_t(b.bottom), int32_t(r.top) + height + b.top, int32_t(r.bottom)});
    int32_t left = std::max<int32_t>(r.left, b.left);
    int32_t right = std::min({int32_t(b.right), int32_t(r.left) + width + b.left, int32_t(r.right)});
    // Rows cut off above the destination are skipped in the source too. With r.top = -10, b.top =
    // 0 and s.top = 5, drawing starts at row 0 from source row 15.
    int32_t srcTop = s.top + std::max(0, int32_t(b.top) - r.top);
    int32_t srcLeft = s.left + std::max(0, int32_t(b.left) - r.left);
    // Source reads stay inside the source world, mask reads inside the mask.
    if (srcTop < 0) {
        first -= srcTop;
        srcTop = 0;
    }
    if (srcLeft < 0) {
        left -= srcLeft;
        srcLeft = 0;
    }
    // Bounded again after the shifts, as fewer source rows may remain: with height 100, srcTop 15
    // and first 0, end is at most 85.
    end = std::min(end, first + (height - srcTop));
    right = std::min(right, left + (width - srcLeft));
    // The mask is read at destination rows and columns, not source ones, so its size limits the
    // destination end directly.
    if (mask) {
        end = std::min(end, mask->GetHeight());
        right = std::min(right, mask->GetWidth());
    }
    if (end <= first || right <= left) return false;
    rec.firstRow = first;
    rec.endRow = end;
    rec.dstLeft = left;
    rec.dstRight = right;
    rec.srcTop = srcTop;
    rec.srcLeft = srcLeft;
    rec.rowOffset = srcTop - first;
    rec.span = right - left;
    return true;
}

// Rows first..last (inclusive, inside the record's rows) of a composite.
void CompositeRows(const CompositeRecord& rec, const XGWorld& src, XGWorld& dst, const XGWorld* mask, int32_t first,
                   int32_t last) {
    // An empty range, with last below first, does nothing; the band renderer relies on this.
    for (int32_t y = first; y <= last; ++y) {
        const Pixel* s = static_cast<const Pixel*>(src.GetRow(y + rec.rowOffset).row) + rec.srcLeft;
        Pixel* d = dst.GetRow(y).row + rec.dstLeft;
        const Pixel* m = mask ? static_cast<const Pixel*>(mask->GetRow(y).row) + rec.dstLeft : nullptr;
        CompositeRowByKind(rec.kind, s, d, m, rec.span, *rec.table, rec.opacity);
    }
}

// The whole-world composite as bands of rows.
class CompositeOffsetPixMapsRenderer : public SimpleMPRenderer {
public:
    CompositeOffsetPixMapsRenderer(const XGWorld& src, XGWorld& dst, const XGWorld* mask,
                                   const CompositeRecord& record)
        : SimpleMPRenderer(record.span, record.endRow, nullptr, false, nullptr, &dst),
          fSource(src),
          fMask(mask),
          fRecord(record) {
        // The record arrives without a table, so the renderer builds its own and points its copy
        // of the record at it. Both then live as long as the bands, which only read them.
        BuildCompositeTable(fTable, record.kind, record.opacityValue);
        fRecord.table = &fTable;
    }

    void RenderRect(const BandRect& rect, int32_t, SimpleRenderLineSequence*) override {
        // The base class gets endRow as its height, so bands are counted from row 0 and may begin
        // above firstRow. The bottom of the rectangle is exclusive while CompositeRows wants an
        // inclusive last row, hence the -1.
        const int32_t first = std::max(rect.top, fRecord.firstRow);
        const int32_t last = std::min(rect.bottom, fRecord.endRow) - 1;
        CompositeRows(fRecord, fSource, *fWorld, fMask, first, last);
    }

private:
    const XGWorld& fSource;
    const XGWorld* fMask;
    CompositeRecord fRecord;
    AlphaLookupTable fTable;
};

class CompositePixMapProcess;

// One band of CompositePixMaps.
class CompositePixMapLineSequence : public LineSequence, public Job {
public:
    // Passes the band's lines back to the process, which is borrowed and must outlive the job;
    // without a process it does nothing.
    void Run() override;
    const CompositePixMapProcess* fProcess = nullptr;
};

// The band machinery of CompositePixMaps.
class CompositePixMapProcess : public LineGroup, public HostDependent {
public:
    // Chooses the pool and splits the clipped rows. No host means the shared pool; a host that
    // disallows multiprocessing leaves the pool null and everything in one band. The record's
    // table must already be set, since the copy kept here shares the pointer.
    CompositePixMapProcess(Host* host, const XGWorld& src, XGWorld& dst, const XGWorld* mask,
                           const CompositeRecord& record)
        : HostDependent(host), fSource(src), fDestination(dst), fMask(mask), fRecord(record) {
        if (!host) fPool = GetSharedMPPool();
        else if (host->IsMultiProcessingAllowed()) fPool = host->GetPool();
        // Asks for two bands per processor, up to kMaxBands, the size limit for the band arrays.
        const int32_t wanted = fPool ? std::min(2 * GetProcessorCount(), kMaxBands) : 1;
        SplitLines(record.endRow - record.firstRow, wanted, record.firstRow, false);
    }

    virtual void Run() {
        if (fBandCount <= 0) return;
        std::unique_ptr<CompositePixMapLineSequence[]> jobs(new (std::nothrow)
                                                                CompositePixMapLineSequence[size_t(fBandCount)]);
        if (!jobs) ThrowLException(kNilPointerErr);
        for (int32_t i = 0; i < fBandCount; ++i) {
            jobs[size_t(i)].SetLines(fFirstLine[i], fLastLine[i]);
            jobs[size_t(i)].fProcess = this;
        }
        // Without a pool suited to this band count, the same jobs run in order on the calling
        // thread.
        if (!PoolForBands(fPool, fBandCount)) {
            for (int32_t i = 0; i < fBandCount; ++i) jobs[size_t(i)].Run();
            return;
        }
        // The wait covers every job that was queued, so the jobs outlive
        // their run whatever the cycle reports.
        const int16_t rc = fPool->RunCycle(fBandCount, [&jobs](int32_t i) { return &jobs[size_t(i)]; }, fHost);
        // Thrown only after the cycle has ended; rows already composited stay in the destination.
        if (rc != 0) ThrowLException(rc);
    }

    void RunBand(int32_t first, int32_t last) const {
        CompositeRows(fRecord, fSource, fDestination, fMask, first, last);
    }

    bool UsesPool() const { return fPool != nullptr; }

private:
    const XGWorld& fSource;
    XGWorld& fDestination;
    const XGWorld* fMask;
    CompositeRecord fRecord;
    MultiProcessor* fPool = nullptr;
};

void CompositePixMapLineSequence::Run() {
    if (fProcess) fProcess->RunBand(fFirstLine, fLastLine);
}

// Mattes the non-opaque pixels of dst onto the background, row by row.
class CompositeOpaqueBackgroundUnderRenderer : public SimpleMPRenderer {
public:
    // The size is the smaller of both worlds, so each line exists in the background as well as in
    // dst. The kernel path is read once, which keeps all rows on the same one.
    CompositeOpaqueBackgroundUnderRenderer(const XGWorld& background, XGWorld& dst)
        : SimpleMPRenderer(std::min(background.GetWidth(), dst.GetWidth()),
                           std::min(background.GetHeight(), dst.GetHeight()), nullptr, false, nullptr, &dst),
          fBackground(background),
          fPath(kivsimd::ActiveKernelPath()) {}

    void RenderLine(int32_t line, int32_t) override {
        MatteRowOnBackground(fPath, fWorld->GetRow(line).row, fBackground.GetRow(line).row, fWidth);
    }

private:
    const XGWorld& fBackground;
    kivsimd::KernelPath fPath;
};

// Mixes the non-opaque pixels of dst onto a colour, row by row.
class FlattenOnColorRenderer : public SimpleMPRenderer {
public:
    FlattenOnColorRenderer(XGWorld& dst, Pixel colour, bool keepAlpha)
        : SimpleMPRenderer(dst.GetWidth(), dst.GetHeight(), nullptr, false, nullptr, &dst),
          fColour(colour),
          fKeepAlpha(keepAlpha),
          fPath(kivsimd::ActiveKernelPath()) {}

    void RenderLine(int32_t line, int32_t) override {
        FlattenRowOnColor(fPath, fWorld->GetRow(line).row, fWidth, fColour, fKeepAlpha);
    }

private:
    Pixel fColour;
    bool fKeepAlpha;
    kivsimd::KernelPath fPath;
};

// Kind and clipping of a composite; false when it does nothing.  The mask
// becomes null when it has no pixels.
bool PrepareComposite(const XGWorld& src, const XGWorld& dst, const XGWorld*& mask, const Rect& srcRect,
                      const Rect& dstRect, float opacity, bool ignoreAlpha, CompositeRecord& rec) {
    // The caller's pointer is replaced, so the kind, the clipping and the later row reads all
    // agree on whether there is a mask.
    mask = UsableMask(mask);
    rec.kind = ChooseCompositeKind(opacity, ignoreAlpha, mask != nullptr, &rec.opacity);
    rec.opacityValue = opacity;
    return rec.kind != kCompositeNothing && ClipComposite(src, dst, mask, srcRect, dstRect, rec);
}

}  // namespace

// ---------------------------------------------------------------- entry points

void CompositeOffsetPixMaps(const XGWorld& src, XGWorld& dst, const XGWorld* mask, const Rect& srcRect,
                            const Rect& dstRect, float opacity, bool ignoreAlpha) {
    CompositeRecord rec;
    if (!PrepareComposite(src, dst, mask, srcRect, dstRect, opacity, ignoreAlpha, rec)) return;

    const Rect bounds = dst.GetBounds();
    // Bands are used only when source, destination and both rectangles coincide; otherwise the
    // rows run here, with a table on the stack.
    if (bounds == src.GetBounds() && bounds == srcRect && bounds == dstRect) {
        CompositeOffsetPixMapsRenderer renderer(src, dst, mask, rec);
        SimpleRenderProcess process(nullptr, &renderer, true, false, 1, false);
        // kRenderRects has to match the RenderRect override of this renderer; the flattening
        // renderers override RenderLine and are run with kRenderLines.
        process.Run(0, kRenderRects);
        return;
    }
    AlphaLookupTable table;
    BuildCompositeTable(table, rec.kind, opacity);
    rec.table = &table;
    CompositeRows(rec, src, dst, mask, rec.firstRow, rec.endRow - 1);
}

void CompositeWorlds(const XGWorld& src, XGWorld& dst, const XGWorld* mask, float opacity, bool ignoreAlpha) {
    mask = UsableMask(mask);
    const int32_t kind = ChooseCompositeKind(opacity, ignoreAlpha, mask != nullptr);
    if (kind == kCompositeNothing) return;
    // A full copy with no usable mask goes straight to CopyTo, with no clipping or row kinds.
    if (kind == kCompositeCopy) {
        src.CopyTo(dst);
        return;
    }
    CompositeOffsetPixMaps(src, dst, mask, src.GetBounds(), dst.GetBounds(), opacity, ignoreAlpha);
}

void CompositePixMaps(const XGWorld& src, XGWorld& dst, const XGWorld* mask, const Rect& srcRect,
                      const Rect& dstRect, float opacity, bool ignoreAlpha, Host* host, bool) {
    CompositeRecord rec;
    if (!PrepareComposite(src, dst, mask, srcRect, dstRect, opacity, ignoreAlpha, rec)) return;
    AlphaLookupTable table;
    BuildCompositeTable(table, rec.kind, opacity);
    rec.table = &table;
    CompositePixMapProcess process(host, src, dst, mask, rec);
    process.Run();
}

void CompositeOver(const XGWorld& world, XGWorld& dst, const XGWorld& top, Host* host) {
    // The copy comes first because top is blended onto it; top must therefore not be dst, whose
    // pixels are overwritten here.
    world.CopyTo(dst);
    CompositePixMaps(top, dst, nullptr, top.GetBounds(), dst.GetBounds(), 256.0f, false, host, false);
}

// Puts a faded copy of world underneath dst: dst is composited over it at full opacity, through
// the mask if there is one, and the result is copied back. The temporary world is needed because
// dst is the upper layer and also receives the result.
void CompositeWithOpacity(const XGWorld& world, XGWorld& dst, const XGWorld* mask, float amount, bool ignoreAlpha,
                          Host* host) {
    if (!dst.HasPixels()) return;
    mask = UsableMask(mask);
    XGWorld faded;
    faded.Allocate(dst.GetBounds(), true);
    // The factor is 100 / 256, turning an amount of 0..256 into 0..100: 256 gives 100 and 128
    // gives 50.
    CopyScaledAlpha(world, faded, amount * 0.390625f);
    // With alpha ignored and no mask, dst covers the faded layer completely, so a copy replaces
    // the composite.
    if (ignoreAlpha && !mask) dst.CopyTo(faded);
    else CompositePixMaps(dst, faded, mask, dst.GetBounds(), faded.GetBounds(), 256.0f, ignoreAlpha, host, false);
    faded.CopyTo(dst);
}

void FlattenOnBackground(const XGWorld& background, XGWorld& dst) {
    // Returns before a renderer is made, as its size and rows come from both worlds.
    if (!background.HasPixels() || !dst.HasPixels()) return;
    CompositeOpaqueBackgroundUnderRenderer renderer(background, dst);
    SimpleRenderProcess process(nullptr, &renderer, true, false, 1, false);
    process.Run(0, kRenderLines);
}

void FlattenOnColorInBands(XGWorld& dst, Pixel colour, bool keepAlpha) {
    if (!dst.HasPixels()) return;
    FlattenOnColorRenderer renderer(dst, colour, keepAlpha);
    SimpleRenderProcess process(nullptr, &renderer, true, false, 1, false);
    process.Run(0, kRenderLines);
}

KIV_END_DEPTH
