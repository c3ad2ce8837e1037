// Fonts with TrueType outlines, read from their own tables: 'head', 'loca',
// 'hhea' and 'hmtx' when opened, 'cmap' when a character map is chosen,
// 'glyf' glyph by glyph and 'kern' on the first kerning request.  Outlines
// are parsed once into shared contour blocks.  Every read is checked
// against its table: a glyph whose data lies outside 'glyf' is empty, an
// advance outside 'hmtx' is 0; composite glyphs nest at most 16 deep and a
// glyph that names itself among its components is refused.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "vector/CharacterMaps.h"
#include "vector/Font.h"

KIV_BEGIN_DEPTH

class LTrueTypeFont : public LFont {
public:
    // Throws kFontReadError without 'loca', kFontMissing when 'loca',
    // 'head', 'hmtx' or 'hhea' cannot be read.
    explicit LTrueTypeFont(PlatformFontHandle platformFont);
    ~LTrueTypeFont() override;

    int32_t Purge() override;
    void SetEncoding(uint16_t encodingID, uint16_t languageID) override;
    uint16_t CharToGlyph(uint16_t code) override;
    uint16_t UnicodeToGlyph(uint16_t code, uint16_t previous, uint16_t next) override;
    void ResetEncoder() override;
    std::unique_ptr<VectorShape> NewGlyphShape(uint16_t glyph) override;
    FixedPoint GetGlyphAdvance(uint16_t glyph) override;
    Fixed GetKerning(uint16_t left, uint16_t right) override;
    GlyphBounds GetGlyphBounds(uint16_t glyph) override;

    // The cached outline (borrowed).
    ContourBlock* GetGlyphOutline(uint16_t glyph);
    ContourBlock* NewGlyphOutline(uint16_t glyph);
    // Appends the contours of the glyph (outline units).
    void BuildGlyphOutline(VectorPath& path, uint16_t glyph);
    // The glyph's point count, and in point the numbered point when it
    // exists.
    int32_t GetGlyphPoint(uint16_t glyph, int32_t index, FixedPoint& point);

    int32_t UnitsPerEm() const { return fUnitsPerEm; }
    size_t CachedOutlineCount() const { return fCache.OutlineCount(); }

private:
    // The glyph's bytes in 'glyf'; empty without data.
    std::vector<uint8_t> GlyphData(uint16_t glyph);
    // Decodes a simple glyph's points (outline units) and on-curve flags.
    bool DecodeSimple(FontBytes& b, int32_t contours, std::vector<FixedPoint>& points, std::vector<uint8_t>& flags,
                      std::vector<uint16_t>& ends);
    void BuildGlyph(VectorPath& path, uint16_t glyph, int32_t depth, std::vector<uint16_t>& chain);
    int32_t GlyphPoint(uint16_t glyph, int32_t index, FixedPoint& point, int32_t depth,
                       std::vector<uint16_t>& chain);
    struct PlacedComponent {
        uint16_t glyph;
        Mapping mapping;
    };
    // The components of a composite glyph's data, with their placements.
    std::vector<PlacedComponent> ReadComponents(FontBytes& b, int32_t depth, std::vector<uint16_t>& chain);
    // The point count of the components, and the numbered point mapped
    // into the composite.
    int32_t PointOfComponents(const std::vector<PlacedComponent>& components, int32_t index, FixedPoint& point,
                              int32_t depth, std::vector<uint16_t>& chain);
    // Reads the arguments and scale of one component at offset (matched
    // points are looked up in the components before it); the end of the
    // record, or 0 when it does not fit.
    size_t ReadComponentTransform(FontBytes& b, size_t offset, uint16_t flags,
                                  const std::vector<PlacedComponent>& earlier, uint16_t component, Mapping& m,
                                  int32_t depth, std::vector<uint16_t>& chain);

    bool fLongOffsets = false;
    std::vector<uint8_t> fLoca;
    int32_t fUnitsPerEm = 0;
    std::vector<uint8_t> fHmtx;
    int32_t fHMetrics = 0;
    uint16_t fPlatformID = 3, fEncodingID = 1, fLanguageID = 0;
    GlyphCache fCache;
    std::unique_ptr<LFontEncoder> fEncoder;
    std::unique_ptr<LFontEncoder> fUnicode;
    std::unique_ptr<KerningTable> fKerning;
};

KIV_END_DEPTH
