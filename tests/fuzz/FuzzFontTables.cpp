// Fuzz target: a TrueType font made of tables from the input.  The input is
// cut into 'head', 'hhea', 'cmap', 'kern', 'hmtx', 'loca' and 'glyf' by
// seven 16-bit big-endian lengths at its start (a length running past the
// end takes what is left).  The font is opened, a few characters mapped
// through every character map kind, and the glyphs' outlines, bounds,
// advances and kerning read; every read must stay inside its table.
#include <cstddef>
#include <cstdint>

#include "vector/CharacterMaps.h"
#include "vector/FontBank.h"
#include "vector/TrueTypeFont.h"
#include "vector/SyntheticFont.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const kTags[] = {"head", "hhea", "cmap", "kern", "hmtx", "loca", "glyf"};
    if (size < 14) return 0;
    SetFontServices(&synthfont::kServices);
    static synthfont::SyntheticFont font;
    font.tables.clear();
    size_t at = 14;
    for (int i = 0; i < 7; ++i) {
        const size_t want = size_t(data[2 * i]) << 8 | data[2 * i + 1];
        const size_t n = std::min(want, size - at);
        const char* t = kTags[i];
        const uint32_t tag = uint32_t(uint8_t(t[0])) | uint32_t(uint8_t(t[1])) << 8 | uint32_t(uint8_t(t[2])) << 16 |
                             uint32_t(uint8_t(t[3])) << 24;
        if (want != 0) font.tables[tag].assign(data + at, data + at + n);
        at += n;
    }
    std::unique_ptr<LFont> opened = NewFontFromHandle(font.Handle());
    if (!opened) return 0;
    LFont* f = opened.get();
    try {
        for (const uint16_t e : {uint16_t(0), uint16_t(1), uint16_t(10)}) {
            f->SetEncoding(e, 0);
            for (const uint16_t c : {uint16_t('A'), uint16_t(0x81), uint16_t(0x41), uint16_t(0x2019)}) f->CharToGlyph(c);
        }
        f->UnicodeToGlyph('A', 1, 1);
    } catch (int32_t) {
        // no readable 'cmap' directory
    }
    const int32_t glyphs = std::min(f->glyphCount, 64);
    for (int32_t g = 0; g < glyphs + 2; ++g) {
        std::unique_ptr<VectorShape> shape = f->NewGlyphShape(uint16_t(g));
        f->GetGlyphBounds(uint16_t(g));
        f->GetGlyphAdvance(uint16_t(g));
        f->GetKerning(uint16_t(g), uint16_t(g + 1));
        if (auto* tt = dynamic_cast<LTrueTypeFont*>(f)) {
            FixedPoint p;
            tt->GetGlyphPoint(uint16_t(g), 3, p);
        }
    }
    f->Purge();
    return 0;
}
