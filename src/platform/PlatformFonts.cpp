// The platform font services over fontconfig and FreeType.
#include "platform/PlatformFonts.h"

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

#include <iconv.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include "platform/FontRaster.h"

namespace kivplat {

// What a FontHandle points to: an open face together with the pixel size its design units are
// scaled to. The face itself is never given a size.
struct PlatformFont {
    FT_Face face = nullptr;
    std::string file;
    int32_t emPixels = 128;
};

namespace {

// The mutex guards the map and also the use of the faces, since loading a glyph overwrites state
// inside the face. Handles stay valid for the life of the process because entries are not removed.
struct Fonts {
    std::mutex mutex;
    FT_Library ft = nullptr;
    // (file, face index, em pixels) -> font; never freed.
    std::map<std::tuple<std::string, int32_t, int32_t>, PlatformFont*> fonts;

    Fonts() {
        // A failed start leaves ft null, and OpenLocked then answers null for every request.
        if (FT_Init_FreeType(&ft)) ft = nullptr;
    }
};

Fonts& Shared() {
    static Fonts* fonts = new Fonts;  // lives as long as the fonts it made
    return *fonts;
}

// The caller holds s.mutex. Equal file, index and em give the same handle back, so callers share
// fonts and must not free them.
FontHandle OpenLocked(Fonts& s, const std::string& file, int32_t index, int32_t em) {
    if (!s.ft || em <= 0) return nullptr;
    const auto key = std::make_tuple(file, index, em);
    if (auto it = s.fonts.find(key); it != s.fonts.end()) return it->second;
    FT_Face face = nullptr;
    if (FT_New_Face(s.ft, file.c_str(), FT_Long(index), &face) || !face) return nullptr;
    // A face with bitmaps only has no outlines to hand out. It is closed here because it never
    // reaches the map.
    if (!FT_IS_SCALABLE(face)) {
        FT_Done_Face(face);
        return nullptr;
    }
    // Without a Unicode character map, as in some symbol fonts, the first map is selected so that
    // codes can still be looked up.
    if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0 && face->num_charmaps > 0)
        FT_Set_Charmap(face, face->charmaps[0]);
    auto* font = new PlatformFont{face, file, em};
    s.fonts.emplace(key, font);
    return font;
}

// Design units to 16.16 pixels at the font's em, rounded to nearest.
int32_t ToFixed(const PlatformFont& f, FT_Pos v) {
    // The fallback of 2048 avoids a division by zero for a face that states no units per em.
    const FT_UShort upm = f.face->units_per_EM ? f.face->units_per_EM : 2048;
    // With 2048 units per em and an em of 128 pixels, 1024 units are 64 pixels, stored as 4194304.
    return int32_t(std::llround(double(v) * f.emPixels * 65536.0 / upm));
}

int32_t ToPixels(const PlatformFont& f, FT_Pos v) {
    const FT_UShort upm = f.face->units_per_EM ? f.face->units_per_EM : 2048;
    return int32_t(std::lround(double(v) * f.emPixels / upm));
}

// The glyph of a code in the face's character map; symbol fonts keep their
// characters at 0xF000 and up.
FT_UInt GlyphOf(FT_Face face, uint32_t code) {
    // Index 0 means the map has no such character. A code up to 0xFF is then tried again in the
    // symbol range, 0x41 as 0xF041. If that fails too, glyph 0, the face's missing-glyph shape, is
    // used.
    FT_UInt g = FT_Get_Char_Index(face, code);
    if (g == 0 && code <= 0xFF) g = FT_Get_Char_Index(face, code | 0xF000);
    return g;
}

// Polygon records of an outline, as the platform's native outline format
// lays them out.
struct RecordWriter {
    // Builds the records in one byte vector while FreeType walks the outline. Open headers are
    // remembered as offsets, not pointers, because the vector moves its storage as it grows.
    // SIZE_MAX means that none is open.
    const PlatformFont* font;
    std::vector<uint8_t> out;
    size_t contour = SIZE_MAX;  // offset of the open contour's header
    size_t curve = SIZE_MAX;    // offset of the last curve record
    uint16_t curveType = 0;

    PolyPoint Point(const FT_Vector& v) const {
        PolyPoint p;
        const int32_t x = ToFixed(*font, v.x), y = ToFixed(*font, v.y);
        // The shift rounds down and the fraction is always added to it: -0.25 is stored as value
        // -1 and fraction 49152, which is -1 + 0.75.
        p.x.value = int16_t(x >> 16);
        p.x.fract = uint16_t(x & 0xFFFF);
        p.y.value = int16_t(y >> 16);
        p.y.fract = uint16_t(y & 0xFFFF);
        return p;
    }
    void Close() {
        if (contour == SIZE_MAX) return;
        // The length is known only now, so it is written over the first four bytes of the
        // contour's header. It counts the header itself and all of its curve records.
        const uint32_t cb = uint32_t(out.size() - contour);
        std::memcpy(out.data() + contour, &cb, 4);
        contour = SIZE_MAX;
        // Forgetting the curve record keeps the next contour from adding points to a record of
        // this one.
        curve = SIZE_MAX;
    }
    void Move(const FT_Vector& v) {
        // FreeType reports no end of a contour, so the start of the next one closes it.
        Close();
        contour = out.size();
        PolygonHeader h;
        h.start = Point(v);
        Append(&h, sizeof h);
    }
    // Appends points to a record of the type, continuing the last record
    // when merge allows.
    void Add(uint16_t type, std::initializer_list<FT_Vector> points, bool merge) {
        // Three lines in a row share one record with a count of 3, while two conic pieces give two
        // records with a count of 2 each, since ConicTo passes merge as false.
        if (!(merge && curve != SIZE_MAX && curveType == type)) {
            curve = out.size();
            curveType = type;
            PolyCurveHeader c{type, 0};
            Append(&c, sizeof c);
        }
        for (const FT_Vector& v : points) {
            const PolyPoint p = Point(v);
            Append(&p, sizeof p);
        }
        PolyCurveHeader c;
        // The header is copied out, changed and copied back because the byte vector promises no
        // alignment for it.
        std::memcpy(&c, out.data() + curve, sizeof c);
        c.count = uint16_t(c.count + points.size());
        std::memcpy(out.data() + curve, &c, sizeof c);
    }
    void Append(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        out.insert(out.end(), b, b + n);
    }
};

int MoveTo(const FT_Vector* to, void* user) {
    static_cast<RecordWriter*>(user)->Move(*to);
    // Zero tells FT_Outline_Decompose to go on; any other value would stop it with an error.
    return 0;
}
int LineTo(const FT_Vector* to, void* user) {
    static_cast<RecordWriter*>(user)->Add(kPrimLine, {*to}, true);
    return 0;
}
int ConicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
    // One record per piece: its off-curve point and its end.
    static_cast<RecordWriter*>(user)->Add(kPrimQuadratic, {*control, *to}, false);
    return 0;
}
int CubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    static_cast<RecordWriter*>(user)->Add(kPrimCubic, {*c1, *c2, *to}, true);
    return 0;
}

}  // namespace

FontHandle CreateFontIndirect(const LogicalFont& request) {
    // strnlen stops at the end of the array, so a name that fills it without a terminator is read
    // correctly.
    const std::string name(request.faceName, strnlen(request.faceName, sizeof request.faceName));
    int style = 0;
    if (request.weight >= 600) style |= kFontBold;
    if (request.italic) style |= kFontItalic;
    // The look-up takes and releases the font library's own mutex before s.mutex is locked, so the
    // two are not held together here.
    const FontMatch match = FontLibrary::Shared().Find(name, style);
    if (!match.found) return nullptr;
    // The sign of the height is dropped and 0 means 128, so -40 and 40 both ask for an em of 40
    // pixels.
    const int32_t em = request.height < 0 ? -request.height : (request.height > 0 ? request.height : 128);
    Fonts& s = Shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    return OpenLocked(s, match.file, match.index, em);
}

FontHandle CreateFontFromFile(const std::string& file, int32_t faceIndex, int32_t emPixels) {
    Fonts& s = Shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    return OpenLocked(s, file, faceIndex, emPixels);
}

std::string FontFileOf(FontHandle font) { return font ? font->file : std::string(); }

uint32_t GetFontData(FontHandle font, uint32_t tag, uint32_t offset, void* buffer, uint32_t length) {
    if (!font) return kFontError;
    // The first character sits in the lowest byte here, in the highest one
    // for FreeType.
    const FT_ULong ftTag = FT_ULong((tag & 0xFF) << 24 | (tag & 0xFF00) << 8 | (tag >> 8 & 0xFF00) | tag >> 24);
    std::lock_guard<std::mutex> lock(Shared().mutex);
    FT_ULong size = 0;
    if (FT_Load_Sfnt_Table(font->face, ftTag, 0, nullptr, &size) != 0) return kFontError;
    // A null buffer with length 0 asks for the size of the whole table; offset plays no part in
    // that answer.
    if (!buffer && length == 0) return uint32_t(size);
    if (offset >= size || !buffer) return kFontError;
    // Reads are cut at the table's end: offset 90 and length 64 in a table of 100 bytes give 10
    // bytes.
    FT_ULong count = std::min<FT_ULong>(length, size - offset);
    // FreeType takes a count of 0 as a question for the table size, so an empty read must be
    // answered here.
    if (count == 0) return 0;
    if (FT_Load_Sfnt_Table(font->face, ftTag, FT_Long(offset), static_cast<FT_Byte*>(buffer), &count) != 0)
        return kFontError;
    return uint32_t(count);
}

uint32_t GetGlyphOutline(FontHandle font, uint32_t code, uint32_t format, GlyphMetrics* metrics,
                         uint32_t bufferSize, void* buffer) {
    if (!font) return kFontError;
    // Held until the records are copied out, because the glyph slot is shared by all users of the
    // face and the next load replaces it.
    std::lock_guard<std::mutex> lock(Shared().mutex);
    FT_Face face = font->face;
    // The glyph is loaded in design units, unhinted, and scaled afterwards by ToPixels and
    // ToFixed.
    if (FT_Load_Glyph(face, GlyphOf(face, code), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0 ||
        face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
        return kFontError;
    const FT_Glyph_Metrics& m = face->glyph->metrics;
    if (metrics) {
        // A glyph without ink, such as a space, still reports a box of 1 by 1.
        metrics->blackBoxX = uint32_t(std::max(1, ToPixels(*font, m.width)));
        metrics->blackBoxY = uint32_t(std::max(1, ToPixels(*font, m.height)));
        metrics->originX = ToPixels(*font, m.horiBearingX);
        metrics->originY = ToPixels(*font, m.horiBearingY);
        metrics->cellIncX = int16_t(ToPixels(*font, m.horiAdvance));
        metrics->cellIncY = 0;
    }
    // The unhinted flag makes no difference, since glyphs are loaded without hinting in any case.
    // Metrics have already been filled in by now, even when the format is then refused.
    const uint32_t kind = format & ~kOutlineUnhinted;
    if (kind == kOutlineMetrics) return 1;
    if (kind != kOutlineNative) return kFontError;
    RecordWriter w{font, {}};
    FT_Outline_Funcs funcs{};
    funcs.move_to = MoveTo;
    funcs.line_to = LineTo;
    funcs.conic_to = ConicTo;
    funcs.cubic_to = CubicTo;
    if (FT_Outline_Decompose(&face->glyph->outline, &funcs, &w) != 0) return kFontError;
    // No further Move follows the last contour, so its length has to be filled in here.
    w.Close();
    // Callers can ask for the size with a null buffer first and then call again with one that
    // large. A buffer that is too small gets nothing.
    if (!buffer) return uint32_t(w.out.size());
    if (bufferSize < w.out.size()) return kFontError;
    std::memcpy(buffer, w.out.data(), w.out.size());
    return uint32_t(w.out.size());
}

uint32_t GetOutlineTextMetrics(FontHandle font, uint32_t size, OutlineTextMetrics* metrics) {
    if (!font || !FT_IS_SCALABLE(font->face)) return 0;
    if (!metrics) return sizeof(OutlineTextMetrics);
    if (size < sizeof(OutlineTextMetrics)) return 0;
    std::lock_guard<std::mutex> lock(Shared().mutex);
    metrics->size = sizeof(OutlineTextMetrics);
    metrics->emSquare = font->face->units_per_EM;
    // Ascent and descent are scaled to pixels, while emSquare above stays in design units. The
    // descent keeps the face's sign, normally negative below the baseline.
    metrics->ascent = ToPixels(*font, font->face->ascender);
    metrics->descent = ToPixels(*font, font->face->descender);
    return sizeof(OutlineTextMetrics);
}

namespace {

// Code points of well-formed UTF-8 holding a multi-byte sequence; false
// otherwise.
bool DecodeUtf8(std::string_view text, std::vector<uint32_t>& out) {
    // Plain ASCII ends with false as well. That is harmless, because the caller's other branch
    // maps bytes below 0x80 to the same values.
    bool multiByte = false;
    for (size_t i = 0; i < text.size();) {
        const uint8_t c = uint8_t(text[i]);
        if (c < 0x80) {
            out.push_back(c);
            ++i;
            continue;
        }
        int extra;
        uint32_t cp;
        if (c >= 0xC2 && c <= 0xDF) { extra = 1; cp = c & 0x1F; }
        else if (c >= 0xE0 && c <= 0xEF) { extra = 2; cp = c & 0x0F; }
        else if (c >= 0xF0 && c <= 0xF4) { extra = 3; cp = c & 0x07; }
        else return false;
        // Rejects a sequence cut off by the end of the text, before its missing bytes are read.
        if (i + size_t(extra) >= text.size()) return false;
        for (int k = 1; k <= extra; ++k) {
            const uint8_t n = uint8_t(text[i + size_t(k)]);
            if ((n & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (n & 0x3F);
        }
        static constexpr uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
        // Refuses overlong forms, values past Unicode's end and surrogates. E0 81 81 would decode
        // to 0x41, below the minimum of 0x800 for three bytes.
        if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        out.push_back(cp);
        multiByte = true;
        i += size_t(extra) + 1;
    }
    return multiByte;
}

// The Mac Roman characters 0x80..0xFF as Unicode, read once from the C
// library's converter (Latin-1 where it has none).
const std::vector<uint16_t>& MacRomanHigh() {
    static const std::vector<uint16_t> table = [] {
        std::vector<uint16_t> t(128);
        // Filled with Latin-1 first, so an entry keeps a usable value when there is no converter
        // or one byte fails to convert.
        for (int i = 0; i < 128; ++i) t[size_t(i)] = uint16_t(0x80 + i);
        iconv_t cd = iconv_open("UTF-16LE", "MACINTOSH");
        if (cd == iconv_t(-1)) return t;
        for (int i = 0; i < 128; ++i) {
            char in = char(0x80 + i);
            char out[4];
            char* ip = &in;
            char* op = out;
            size_t il = 1, ol = sizeof out;
            // Two of the four output bytes left over means exactly one UTF-16 unit was written.
            if (iconv(cd, &ip, &il, &op, &ol) != size_t(-1) && ol == 2)
                t[size_t(i)] = uint16_t(uint8_t(out[0]) | uint8_t(out[1]) << 8);
        }
        iconv_close(cd);
        return t;
    }();
    return table;
}

}  // namespace

// Tries UTF-8 first and otherwise reads each byte as Mac Roman. The bytes C3 A9 give U+00E9 by the
// first way, and a lone 8E gives the same character by the second.
std::vector<uint16_t> DecodeLabelText(std::string_view text) {
    std::vector<uint32_t> codes;
    std::vector<uint16_t> units;
    if (DecodeUtf8(text, codes)) {
        for (const uint32_t cp : codes) {
            if (cp < 0x10000) {
                units.push_back(uint16_t(cp));
            } else {
                // Code points past 0xFFFF become a surrogate pair: U+1F600 gives D83D and DE00.
                units.push_back(uint16_t(0xD800 + ((cp - 0x10000) >> 10)));
                units.push_back(uint16_t(0xDC00 + ((cp - 0x10000) & 0x3FF)));
            }
        }
        return units;
    }
    // Starts again from the text itself, since codes may hold only the part decoded before the
    // failure.
    units.reserve(text.size());
    const std::vector<uint16_t>& high = MacRomanHigh();
    for (const char ch : text) {
        const uint8_t c = uint8_t(ch);
        units.push_back(c < 0x80 ? c : high[c - 0x80]);
    }
    return units;
}

}  // namespace kivplat
