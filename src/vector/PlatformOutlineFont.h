// Fonts whose outlines only the platform can deliver (PostScript outlines):
// each glyph's outline is asked of the platform as polygon records and
// converted into a path.  The glyph numbers are the character codes.
#pragma once
#include <cstdint>
#include <memory>

#include "vector/Font.h"

KIV_BEGIN_DEPTH

class LOpenTypeFont : public LFont {
public:
    explicit LOpenTypeFont(PlatformFontHandle platformFont);
    ~LOpenTypeFont() override;

    int32_t Purge() override;
    void SetEncoding(uint16_t, uint16_t) override {}
    uint16_t CharToGlyph(uint16_t code) override { return code; }
    uint16_t UnicodeToGlyph(uint16_t code, uint16_t, uint16_t) override { return code; }
    std::unique_ptr<VectorShape> NewGlyphShape(uint16_t code) override;
    FixedPoint GetGlyphAdvance(uint16_t code) override;
    Fixed GetKerning(uint16_t left, uint16_t right) override;
    GlyphBounds GetGlyphBounds(uint16_t code) override;

    ContourBlock* GetGlyphOutline(uint16_t code);
    ContourBlock* NewPlatformGlyphOutline(uint16_t code);
    int32_t UnitsPerEm() const { return fUnitsPerEm; }

private:
    uint16_t fPlatformID = 3, fEncodingID = 126, fLanguageID = 0;
    GlyphCache fCache;
    std::unique_ptr<KerningTable> fKerning;
    int32_t fUnitsPerEm = 0;
};

// Polygon records (y up, 16.16) to a packed outline (y down).  A cubic
// record holds three points per cubic; records that run past the buffer
// end the conversion.
ContourBlock* ConvertPlatformOutline(const uint8_t* buffer, uint32_t size);

KIV_END_DEPTH
