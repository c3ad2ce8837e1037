// Compositing: a source world laid over a destination world in place, with a
// global opacity (0..256, 256 = full), an optional mask world and a switch
// that ignores the source's own alpha.  Every path reduces to
// CompositeOverWithOpacity with a per-pixel coverage that the composite kind
// derives from the opacity, the mask alpha and the source alpha.
//
// The world operations are free functions; where one belongs to a world, that
// world is the first argument.  Whole worlds of equal bounds are composited as
// bands on the shared pool; offset rectangles on the calling thread.
#pragma once
#include <cstdint>
#include <memory>

#include "XPlatform/Classes/PixelDepth.h"

struct Rect;

KIV_BEGIN_DEPTH

class XGWorld;
class Host;

// A lazily built table that scales alpha (or mask) values by an opacity on
// the 256 scale: entry i = floor(i x opacity / 256 + 0.5) for every channel
// value i.  Built with exactly 256, the upper half of the table is raised by
// one, so white maps past white (full coverage) while the lower half stays
// the identity.
class AlphaLookupTable {
public:
    AlphaLookupTable() = default;
    AlphaLookupTable(const AlphaLookupTable&) = delete;
    AlphaLookupTable& operator=(const AlphaLookupTable&) = delete;
    virtual ~AlphaLookupTable();

    // Fills the table once; later calls do nothing.  Throws an LException
    // with -108 when the table cannot be allocated.
    void Build(float x);
    bool IsBuilt() const { return fBuilt; }
    // Entry i (values above white read the white entry); an unbuilt table
    // answers 0.
    int32_t Get(int32_t i) const {
        if (!fBuilt) return 0;
        if constexpr (kIs16Bit) return fTable[i < 0 ? 0 : i > kWhite ? kWhite : i];
        else return fTable[i];
    }

    static constexpr int32_t kEntries = kWhite + 1;

private:
    std::unique_ptr<int32_t[]> fTable;
    bool fBuilt = false;
};

// Composite kinds.  p = trunc(opacity); p >= 256 (compared unsigned, so a
// negative opacity counts as full) is full opacity.
enum : int32_t {
    kCompositeNothing = 0,           // p = 0
    kCompositeCopy = 1,              // full, ignore alpha, no mask: copy the pixels
    kCompositeByMask = 2,            // full, ignore alpha, mask: mask alpha
    kCompositeByOpacity = 3,         // partial, ignore alpha, no mask: p
    kCompositeByScaledMask = 4,      // partial, ignore alpha, mask: T[mask alpha]
    kCompositeBySourceAndMask = 5,   // full, mask: (T256[source alpha] x mask alpha) >> shift
    kCompositeBySource = 6,          // full, no mask: source alpha
    kCompositeByScaledSourceAndMask = 7,  // partial, mask: (T[source alpha] x mask alpha) >> shift
    kCompositeByScaledSource = 8,    // partial, no mask: T[source alpha]
};

// The kind for an opacity, the ignore-alpha switch and the presence of a
// mask; integerOpacity (may be null) receives p.  Not a number composites
// nothing.
int32_t ChooseCompositeKind(float opacity, bool ignoreAlpha, bool hasMask, int32_t* integerOpacity = nullptr);
// Builds the table a kind needs: with the opacity for kinds 4, 7 and 8, with
// 256 for kind 5; the other kinds need none.
void BuildCompositeTable(AlphaLookupTable& table, int32_t kind, float opacity);

// Row operations: CompositeOverWithOpacity (dst, src, k) for count pixels
// with the coverage rule of one kind.  The opacity of ByOpacity is p on the
// 256 scale.
void CompositeRowByMask(const Pixel* src, Pixel* dst, const Pixel* mask, int32_t count);
void CompositeRowByScaledMask(const Pixel* src, Pixel* dst, const Pixel* mask, int32_t count,
                              const AlphaLookupTable& table);
void CompositeRowByOpacity(const Pixel* src, Pixel* dst, int32_t count, int32_t opacity);
// Uses (source alpha x mask alpha) >> shift when the table is not built.
void CompositeRowBySourceAndMask(const Pixel* src, Pixel* dst, const Pixel* mask, int32_t count,
                                 const AlphaLookupTable& table);
void CompositeRowBySource(const Pixel* src, Pixel* dst, int32_t count);
void CompositeRowByScaledSource(const Pixel* src, Pixel* dst, int32_t count, const AlphaLookupTable& table);
// The row operation of a kind (kind 1 copies the pixels).
void CompositeRowByKind(int32_t kind, const Pixel* src, Pixel* dst, const Pixel* mask, int32_t count,
                        const AlphaLookupTable& table, int32_t opacity);

// Composites src, from the top-left of srcRect on, onto dst at dstRect,
// clipped to dst, src and the mask (addressed like dst).  Whole worlds of
// equal bounds run as bands on the shared pool, anything else on the calling
// thread.  A mask without pixels counts as none.
void CompositeOffsetPixMaps(const XGWorld& src, XGWorld& dst, const XGWorld* mask, const Rect& srcRect,
                            const Rect& dstRect, float opacity, bool ignoreAlpha);
// Whole-world composite; full opacity with ignoreAlpha and no mask is a copy.
void CompositeWorlds(const XGWorld& src, XGWorld& dst, const XGWorld* mask, float opacity, bool ignoreAlpha);
// The banded composite: rows split in two bands per processor when the host
// allows multi-processing (one band otherwise), run on the host's pool (the
// shared pool without a host).  reserved: has no effect; callers pass false.
// Throws an LException: 'nilP' when the band jobs cannot be allocated, or the
// pool's error when the cycle fails.
void CompositePixMaps(const XGWorld& src, XGWorld& dst, const XGWorld* mask, const Rect& srcRect,
                      const Rect& dstRect, float opacity, bool ignoreAlpha, Host* host, bool reserved = false);
// dst = top over world: world is copied into dst, then top composited over it
// at full opacity.
void CompositeOver(const XGWorld& world, XGWorld& dst, const XGWorld& top, Host* host);
// dst = dst over a copy of world faded by amount (0..256, 256 = full).  With
// ignoreAlpha and no mask dst covers everything and stays as it is.  Throws
// an LException (the last handle-memory error, or -108) when the working
// world cannot be allocated.
void CompositeWithOpacity(const XGWorld& world, XGWorld& dst, const XGWorld* mask, float amount, bool ignoreAlpha,
                          Host* host);
// Every dst pixel that is not opaque is matted onto the background pixel at
// the same place and made opaque, as bands; the background's alpha is not
// used.
void FlattenOnBackground(const XGWorld& background, XGWorld& dst);
// XGWorld::FlattenOnColor of dst (the same bytes) in bands of rows on the
// shared pool, each row through FlattenRowOnColor.
void FlattenOnColorInBands(XGWorld& dst, Pixel colour, bool keepAlpha);

KIV_END_DEPTH
