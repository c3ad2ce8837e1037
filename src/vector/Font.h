// Fonts of the vector engine.  A font turns character codes into 16-bit
// glyph numbers and a glyph into an outline (a packed path), an advance, a
// kerning adjustment and bounds.  Fonts are made from a platform font and
// reach the font's data only through the platform font services below, a
// table of function pointers (tests install tables of their own).
//
// Units: outline points are Fixed with one em = 128.0 and y down (a design
// coordinate v of a font of u units per em is FixedDivide(v << 7, u));
// advances, kerning, ascent and descent are Fixed fractions of the em
// (FixedDivide(v, u)).  Glyph 0 has an empty outline; glyph 1 is what a
// character map answers for a lead byte that has no glyph yet.
//
// Threads: fonts and their caches are shared by the whole process; every
// use runs under the font mutex (FontMutex), which the text drawing and the
// font look-up hold.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "common/XSync.h"
#include "platform/PlatformFonts.h"
#include "vector/FixedMath.h"
#include "vector/VectorPath.h"
#include "vector/VectorShape.h"

KIV_BEGIN_DEPTH

using PlatformFontHandle = kivplat::FontHandle;

// The process-wide font mutex: the font look-up, face ids, interned
// strings and the fonts' caches.  Re-entrant.
KIV7_AVX::XSyncMutex& FontMutex();

// ---------------------------------------------------------------- platform services

// The error of a table read that the platform refused.
inline constexpr int32_t kFontReadError = -984;
// Thrown when a table or object that must exist is missing ("nilP").
inline constexpr int32_t kFontMissing = 0x6E696C50;

// A table tag as the platform takes it: the first character in the lowest
// byte ('glyf' is 0x66796C67).
constexpr uint32_t FontTag(const char (&name)[5]) {
    return uint32_t(uint8_t(name[0])) | uint32_t(uint8_t(name[1])) << 8 | uint32_t(uint8_t(name[2])) << 16 |
           uint32_t(uint8_t(name[3])) << 24;
}

// Font kinds.
inline constexpr uint32_t kFontKindTrueType = 0x74727565;  // 'true'
inline constexpr uint32_t kFontKindType1 = 0x74797031;     // 'typ1'
inline constexpr uint32_t kFontKindLWFN = 0x4C57464E;      // 'LWFN'
inline constexpr uint32_t kFontKindUnknown = 0x3F3F3F3F;   // '????'

struct PlatformFontServices {
    // 0, or kFontReadError with the count 0.  With no buffer and length 0
    // the count is the table's size.
    int32_t (*readFontTable)(PlatformFontHandle font, uint32_t tag, uint32_t offset, uint32_t length, void* buffer,
                             uint32_t* count) = nullptr;
    int32_t (*probeFontKind)(PlatformFontHandle font, uint32_t* kind) = nullptr;
    uint32_t (*getGlyphOutline)(PlatformFontHandle font, uint32_t code, uint32_t format,
                                kivplat::GlyphMetrics* metrics, uint32_t size, void* buffer) = nullptr;
    uint32_t (*getOutlineTextMetrics)(PlatformFontHandle font, uint32_t size,
                                      kivplat::OutlineTextMetrics* metrics) = nullptr;
    PlatformFontHandle (*createFont)(const kivplat::LogicalFont& request) = nullptr;
};

// The platform's own services (fontconfig and FreeType).
const PlatformFontServices& SystemFontServices();
// The installed table; none before the first outline bank installs one.
const PlatformFontServices* GetFontServices();
// Installs a table (kept by the caller) and answers the previous one.
const PlatformFontServices* SetFontServices(const PlatformFontServices* services);

int32_t ReadFontTable(PlatformFontHandle font, uint32_t tag, uint32_t offset, uint32_t length, void* buffer,
                      uint32_t* count);
int32_t ProbeFontKind(PlatformFontHandle font, uint32_t* kind);
// length bytes of the table from offset (length 0: to the end of the
// table); empty for none: a missing table, an offset at or past its end, or
// a failed read.  A read that ends early keeps the bytes it read.
std::vector<uint8_t> ReadFontTableRange(PlatformFontHandle font, uint32_t tag, uint32_t offset, uint32_t length);

// ---------------------------------------------------------------- big-endian reads

// Bounds-checked big-endian reads of table bytes: out of range reads 0 and
// clears ok.
class FontBytes {
public:
    FontBytes() = default;
    FontBytes(const uint8_t* data, size_t size) : fData(data), fSize(size) {}
    explicit FontBytes(const std::vector<uint8_t>& v) : fData(v.data()), fSize(v.size()) {}
    size_t Size() const { return fSize; }
    bool Has(size_t offset, size_t count) const { return offset <= fSize && count <= fSize - offset; }
    uint8_t U8(size_t offset) {
        if (!Has(offset, 1)) return Fail();
        return fData[offset];
    }
    uint16_t U16(size_t offset) {
        if (!Has(offset, 2)) return Fail();
        return uint16_t(fData[offset] << 8 | fData[offset + 1]);
    }
    int16_t S16(size_t offset) { return int16_t(U16(offset)); }
    uint32_t U32(size_t offset) {
        if (!Has(offset, 4)) return Fail();
        return uint32_t(fData[offset]) << 24 | uint32_t(fData[offset + 1]) << 16 | uint32_t(fData[offset + 2]) << 8 |
               fData[offset + 3];
    }
    const uint8_t* Data() const { return fData; }
    bool ok = true;

private:
    uint8_t Fail() {
        ok = false;
        return 0;
    }
    const uint8_t* fData = nullptr;
    size_t fSize = 0;
};

// Design units to outline units (128 per em) and to metric units (em
// fractions).
Fixed DesignToOutline(int32_t v, int32_t unitsPerEm);
Fixed DesignToMetric(int32_t v, int32_t unitsPerEm);

// ---------------------------------------------------------------- kerning

class KerningTable {
public:
    KerningTable(PlatformFontHandle font, int32_t divisor);
    // Metric units; 0 when the pair has no adjustment.
    Fixed Lookup(uint16_t left, uint16_t right) const;
    int32_t PairCount() const { return int32_t(fPairs.size()); }

private:
    struct Pair {
        uint16_t left, right;
        int16_t value;
    };
    int32_t fDivisor;
    std::vector<Pair> fPairs;
};

// {xMin, yMin, xMax, yMax} in outline units, y up.
struct GlyphBounds {
    Fixed xMin = 0, yMin = 0, xMax = 0, yMax = 0;
};
GlyphBounds ContourBlockBounds(const uint32_t* packed);

// ---------------------------------------------------------------- fonts

class LFont {
public:
    explicit LFont(PlatformFontHandle platformFont) : platformFont(platformFont) {}
    LFont(const LFont&) = delete;
    LFont& operator=(const LFont&) = delete;
    virtual ~LFont() = default;

    // Frees cached outlines that only the font holds; the bytes freed.
    virtual int32_t Purge() { return 0; }
    virtual void SetEncoding(uint16_t encodingID, uint16_t languageID) = 0;
    virtual uint16_t CharToGlyph(uint16_t code) = 0;
    // The neighbouring code units (1 at either end) are passed along.
    virtual uint16_t UnicodeToGlyph(uint16_t code, uint16_t previous, uint16_t next) = 0;
    virtual void ResetEncoder() {}
    // A shape on the glyph's cached outline, owned by the caller.
    virtual std::unique_ptr<VectorShape> NewGlyphShape(uint16_t glyph) = 0;
    virtual FixedPoint GetGlyphAdvance(uint16_t glyph) = 0;
    virtual Fixed GetKerning(uint16_t left, uint16_t right) = 0;
    virtual GlyphBounds GetGlyphBounds(uint16_t glyph) = 0;

    PlatformFontHandle platformFont;
    bool ready = false;
    Fixed ascent = 0;
    Fixed descent = 0;
    FixedAngle caretAngle = 0;
    int32_t glyphCount = 0;
    int32_t bytesPerChar = 1;
};

// A font without usable outlines: every glyph is empty and one em wide.
class LBitmapFont : public LFont {
public:
    explicit LBitmapFont(PlatformFontHandle platformFont);
    ~LBitmapFont() override;
    void SetEncoding(uint16_t, uint16_t) override {}
    uint16_t CharToGlyph(uint16_t code) override { return code; }
    uint16_t UnicodeToGlyph(uint16_t code, uint16_t, uint16_t) override { return code; }
    std::unique_ptr<VectorShape> NewGlyphShape(uint16_t glyph) override;
    FixedPoint GetGlyphAdvance(uint16_t) override { return fAdvance; }
    Fixed GetKerning(uint16_t, uint16_t) override { return 0; }
    GlyphBounds GetGlyphBounds(uint16_t) override { return {0, -kFixedOne, kFixedOne, 0}; }

private:
    FixedPoint fAdvance{kFixedOne, 0};
    ContourBlock* fEmpty = nullptr;
};

// A block of contour count 0 (refCount 1).
ContourBlock* NewEmptyContourBlock();

// The outline and bounds caches of the outline fonts, by glyph number.
class GlyphCache {
public:
    GlyphCache() = default;
    GlyphCache(const GlyphCache&) = delete;
    GlyphCache& operator=(const GlyphCache&) = delete;
    ~GlyphCache();
    // The cached block (borrowed), made by make on a miss.
    template <typename Make>
    ContourBlock* Outline(uint16_t glyph, Make&& make) {
        auto it = fOutlines.find(glyph);
        if (it != fOutlines.end()) return it->second;
        ContourBlock* block = make();
        fOutlines.emplace(glyph, block);
        return block;
    }
    template <typename Make>
    GlyphBounds Bounds(uint16_t glyph, Make&& make) {
        auto it = fBounds.find(glyph);
        if (it != fBounds.end()) return it->second;
        const GlyphBounds b = make();
        fBounds.emplace(glyph, b);
        return b;
    }
    // Frees the blocks only the cache holds; the bytes freed.
    int32_t Purge();
    size_t OutlineCount() const { return fOutlines.size(); }

private:
    std::map<uint16_t, ContourBlock*> fOutlines;
    std::map<uint16_t, GlyphBounds> fBounds;
};

KIV_END_DEPTH
