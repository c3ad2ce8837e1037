// Text rasterising on FreeType with fontconfig look-up by family name.
#include "platform/FontRaster.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <utility>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_BBOX_H
#include FT_STROKER_H

namespace kivplat {

const char* const kDefaultFontFamily = "Arial Black";

namespace {

constexpr int32_t kDefaultSize = 36 << 16;  // pixels per em, 16.16
constexpr int32_t kFixedOne = 1 << 16;

// ---------------------------------------------------------------- text decoding

// Windows code page 1252 in 0x80..0x9F; 0 where the page leaves a hole.
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Code points of a UTF-8 text; false when the bytes are not well-formed
// UTF-8 or hold no multi-byte sequence (plain 8-bit text then).
bool DecodeUtf8(std::string_view text, std::vector<uint32_t>& out) {
    bool multiByte = false;
    out.clear();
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
        if (i + size_t(extra) >= text.size()) return false;
        for (int k = 1; k <= extra; ++k) {
            const uint8_t n = uint8_t(text[i + size_t(k)]);
            if ((n & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (n & 0x3F);
        }
        static constexpr uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        out.push_back(cp);
        multiByte = true;
        i += size_t(extra) + 1;
    }
    return multiByte;
}

std::vector<uint32_t> DecodeText(std::string_view text) {
    std::vector<uint32_t> codes;
    if (DecodeUtf8(text, codes)) return codes;
    codes.clear();
    codes.reserve(text.size());
    for (char ch : text) {
        const uint8_t c = uint8_t(ch);
        if (c >= 0x80 && c < 0xA0) codes.push_back(kCp1252High[c - 0x80] ? kCp1252High[c - 0x80] : c);
        else codes.push_back(c);
    }
    return codes;
}

// ---------------------------------------------------------------- family names

std::string Trim(std::string_view s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(uint8_t(s[a]))) ++a;
    while (b > a && std::isspace(uint8_t(s[b - 1]))) --b;
    return std::string(s.substr(a, b - a));
}

std::string Lower(std::string_view s) {
    std::string r;
    for (char c : s)
        if (!std::isspace(uint8_t(c)) && c != '-' && c != '_') r.push_back(char(std::tolower(uint8_t(c))));
    return r;
}

// A trailing weight word of a family name and the fontconfig weight it asks
// for: "Arial Black" is family "Arial" at the black weight.
struct ParsedFamily {
    std::string full;
    std::string base;  // without the weight word; equals full when none
    int weight = -1;   // fontconfig weight, -1 when the name gives none
};

ParsedFamily ParseFamily(std::string_view name) {
    static const std::pair<const char*, int> kWeights[] = {
        {"thin", FC_WEIGHT_THIN},           {"extralight", FC_WEIGHT_EXTRALIGHT},
        {"ultralight", FC_WEIGHT_EXTRALIGHT}, {"light", FC_WEIGHT_LIGHT},
        {"regular", FC_WEIGHT_REGULAR},     {"medium", FC_WEIGHT_MEDIUM},
        {"semibold", FC_WEIGHT_DEMIBOLD},   {"demibold", FC_WEIGHT_DEMIBOLD},
        {"bold", FC_WEIGHT_BOLD},           {"extrabold", FC_WEIGHT_EXTRABOLD},
        {"ultrabold", FC_WEIGHT_EXTRABOLD}, {"black", FC_WEIGHT_BLACK},
        {"heavy", FC_WEIGHT_HEAVY}};
    ParsedFamily p;
    p.full = Trim(name);
    p.base = p.full;
    const size_t space = p.full.find_last_of(' ');
    if (space == std::string::npos) return p;
    const std::string word = Lower(std::string_view(p.full).substr(space + 1));
    for (const auto& [w, weight] : kWeights) {
        if (word == w) {
            p.base = Trim(std::string_view(p.full).substr(0, space));
            p.weight = weight;
            break;
        }
    }
    return p;
}

// ---------------------------------------------------------------- rasterising

// Spans of one outline written into a mask, keeping the larger coverage where
// shapes overlap.
struct SpanTarget {
    CoverageMask* mask;
};

void WriteSpans(int y, int count, const FT_Span* spans, void* user) {
    CoverageMask& m = *static_cast<SpanTarget*>(user)->mask;
    const int32_t row = -y - 1 - m.top;  // FreeType's rows count upward
    if (row < 0 || row >= m.height) return;
    uint8_t* line = m.coverage.data() + size_t(row) * size_t(m.width);
    for (int i = 0; i < count; ++i) {
        int32_t x0 = int32_t(spans[i].x) - m.left;
        int32_t x1 = x0 + int32_t(spans[i].len);
        x0 = std::max(x0, 0);
        x1 = std::min(x1, m.width);
        const uint8_t c = spans[i].coverage;
        for (int32_t x = x0; x < x1; ++x) line[x] = std::max(line[x], c);
    }
}

// Box of an outline in 26.6, y up.
FT_BBox OutlineBox(const FT_Outline& o) {
    FT_BBox box;
    FT_Outline_Get_BBox(const_cast<FT_Outline*>(&o), &box);
    return box;
}

void RenderInto(FT_Library lib, FT_Outline& outline, CoverageMask& mask) {
    if (mask.IsEmpty() || outline.n_points == 0) return;
    const FT_BBox box = OutlineBox(outline);
    // Skip outlines that miss the mask (rows are y up here).
    if (box.xMax <= FT_Pos(mask.left) * 64 || box.xMin >= FT_Pos(mask.left + mask.width) * 64 ||
        box.yMax <= -FT_Pos(mask.top + mask.height) * 64 || box.yMin >= -FT_Pos(mask.top) * 64)
        return;
    SpanTarget target{&mask};
    FT_Raster_Params params;
    std::memset(&params, 0, sizeof params);
    params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
    params.gray_spans = WriteSpans;
    params.user = &target;
    params.clip_box.xMin = mask.left;
    params.clip_box.xMax = mask.left + mask.width;
    params.clip_box.yMin = -(mask.top + mask.height);
    params.clip_box.yMax = -mask.top;
    FT_Outline_Render(lib, &outline, &params);
}

// Outlines made during one render, freed on every way out.
struct OutlineList {
    FT_Library lib;
    std::vector<FT_Outline> items;
    explicit OutlineList(FT_Library l) : lib(l) {}
    ~OutlineList() {
        for (FT_Outline& o : items) FT_Outline_Done(lib, &o);
    }
    OutlineList(const OutlineList&) = delete;
    OutlineList& operator=(const OutlineList&) = delete;
    // A copy of src, or null when it cannot be allocated.
    FT_Outline* Copy(const FT_Outline& src) {
        FT_Outline o;
        if (FT_Outline_New(lib, FT_UInt(src.n_points), FT_Int(src.n_contours), &o)) return nullptr;
        FT_Outline_Copy(&src, &o);
        items.push_back(o);
        return &items.back();
    }
};

struct StrokerHolder {
    FT_Stroker stroker = nullptr;
    ~StrokerHolder() {
        if (stroker) FT_Stroker_Done(stroker);
    }
};

}  // namespace

// ---------------------------------------------------------------- placement

int32_t ToFixed(float v) {
    const float f = v * 65536.0f + 0.5f;
    if (!(f == f)) return 0;
    if (f >= 2147483520.0f) return std::numeric_limits<int32_t>::max();
    if (f <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return int32_t(f);
}

FixedOffset PlaceText(int32_t code, const FixedBounds& b, int32_t width, int32_t height, TextPosition at) {
    const int64_t W = int64_t(width) << 16;
    const int64_t Ht = int64_t(height) << 16;
    const int64_t L = b.left, T = b.top, R = b.right, B = b.bottom;
    const int64_t cx = (L + R) >> 1;
    const int64_t cy = (T + B) >> 1;
    const int64_t absT = T < 0 ? -T : T;
    const int64_t x = ToFixed(at.h);
    const int64_t y = ToFixed(at.v);
    const int64_t four = 4 * int64_t(kFixedOne);
    const int64_t rightX = W - (R - L) - four;
    const int64_t bottomY = ((int64_t(height) - 3) << 16) - (B - T) + absT;
    FixedOffset o;
    switch (code) {
    case 0: o = {W / 2 - cx, Ht / 2 - cy}; break;
    case 1: o = {W / 2 - cx - W / 4, Ht / 2 - cy}; break;
    case 2: o = {W / 2 - cx + W / 4, Ht / 2 - cy}; break;
    case 3: o = {W / 2 - cx, Ht / 2 - cy - Ht / 4}; break;
    case 4: o = {W / 2 - cx, Ht / 2 - cy + Ht / 4}; break;
    case 5: o = {W / 2 - cx, four + absT}; break;
    case 6: o = {W / 2 - cx, bottomY}; break;
    case 7: o = {four, Ht / 2 - cy}; break;
    case 8: o = {rightX, Ht / 2 - cy}; break;
    case 9: o = {four, four + absT}; break;
    case 10: o = {rightX, four + absT}; break;
    case 11: o = {four, bottomY}; break;
    case 12: o = {rightX, bottomY}; break;
    case 13: o = {x - cx, y - cy}; break;
    case 14: o = {x, y + absT}; break;
    case 15: o = {x - 2 * cx, y - 2 * cy}; break;
    case 16: o = {x - 2 * cx, y - cy}; break;
    case 17: o = {x - cx, y + absT}; break;
    default: break;
    }
    return o;
}

uint8_t CoverageMask::At(int32_t x, int32_t y) const {
    x -= left;
    y -= top;
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    return coverage[size_t(y) * size_t(width) + size_t(x)];
}

// ---------------------------------------------------------------- the library

struct FontLibrary::Impl {
    std::mutex mutex;
    FcConfig* config = nullptr;
    FT_Library ft = nullptr;
    std::string initError;
    std::map<std::pair<std::string, int>, FontMatch> matches;       // (name, style bits)
    std::map<std::pair<std::string, int>, FT_Face> faces;            // (file, index)
    std::map<std::pair<std::string, int>, std::string> faceErrors;   // files that failed

    ~Impl() {
        for (auto& [key, face] : faces) FT_Done_Face(face);
        if (ft) FT_Done_FreeType(ft);
        if (config) FcConfigDestroy(config);
    }

    void InitFreeType() {
        if (FT_Init_FreeType(&ft)) {
            ft = nullptr;
            initError = "the FreeType library could not be initialised";
        }
    }

    FontMatch FindLocked(std::string_view family, int styleBits);
    FT_Face OpenLocked(const FontMatch& match, std::string& error);
    TextRaster RenderLocked(const TextRequest& request);
};

FontLibrary::FontLibrary() : fImpl(std::make_unique<Impl>()) {
    fImpl->config = FcInitLoadConfigAndFonts();
    if (!fImpl->config) fImpl->initError = "the font configuration could not be loaded";
    fImpl->InitFreeType();
}

FontLibrary::FontLibrary(const std::vector<std::string>& fontFolders) : fImpl(std::make_unique<Impl>()) {
    fImpl->config = FcConfigCreate();
    if (!fImpl->config) {
        fImpl->initError = "the font configuration could not be created";
    } else {
        // File by file, so that no font cache is written for the folders.
        for (const std::string& folder : fontFolders) {
            std::error_code ec;
            for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end;
                 it.increment(ec)) {
                if (it->is_regular_file(ec))
                    FcConfigAppFontAddFile(fImpl->config,
                                           reinterpret_cast<const FcChar8*>(it->path().string().c_str()));
            }
        }
    }
    fImpl->InitFreeType();
}

FontLibrary::~FontLibrary() = default;

FontLibrary& FontLibrary::Shared() {
    static FontLibrary library;
    return library;
}

FontMatch FontLibrary::Find(std::string_view family, int styleBits) {
    std::lock_guard<std::mutex> lock(fImpl->mutex);
    return fImpl->FindLocked(family, styleBits);
}

TextRaster FontLibrary::Render(const TextRequest& request) {
    std::lock_guard<std::mutex> lock(fImpl->mutex);
    return fImpl->RenderLocked(request);
}

FontMatch FontLibrary::Impl::FindLocked(std::string_view family, int styleBits) {
    styleBits &= kFontBold | kFontItalic;
    const std::string asked = Trim(family).empty() ? std::string(kDefaultFontFamily) : Trim(family);
    const auto key = std::make_pair(asked, styleBits);
    if (auto it = matches.find(key); it != matches.end()) return it->second;

    FontMatch result;
    if (!config) {
        result.error = initError;
        return result;
    }
    const ParsedFamily parsed = ParseFamily(asked);
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) {
        result.error = "out of memory looking up font \"" + asked + "\"";
        return result;
    }
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(parsed.full.c_str()));
    if (parsed.base != parsed.full)
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(parsed.base.c_str()));
    int weight = parsed.weight;
    if ((styleBits & kFontBold) && weight < FC_WEIGHT_BOLD) weight = FC_WEIGHT_BOLD;
    if (weight >= 0) FcPatternAddInteger(pattern, FC_WEIGHT, weight);
    if (styleBits & kFontItalic) FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ITALIC);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult fcResult = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &fcResult);
    FcPatternDestroy(pattern);

    FcChar8* file = nullptr;
    if (!match || FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch || !file || !*file) {
        result.error = "no font found for \"" + asked + "\" (the font configuration has no usable face)";
        if (match) FcPatternDestroy(match);
        return result;  // not cached: fonts may be installed later
    }
    result.found = true;
    result.file = reinterpret_cast<const char*>(file);
    FcPatternGetInteger(match, FC_INDEX, 0, &result.index);
    FcChar8* text = nullptr;
    if (FcPatternGetString(match, FC_STYLE, 0, &text) == FcResultMatch && text)
        result.style = reinterpret_cast<const char*>(text);
    result.substituted = true;
    const std::string wantFull = Lower(parsed.full), wantBase = Lower(parsed.base);
    for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &text) == FcResultMatch; ++i) {
        if (!text) continue;
        const std::string name = reinterpret_cast<const char*>(text);
        if (i == 0) result.family = name;
        const std::string low = Lower(name);
        if (low == wantFull || low == wantBase) {
            result.family = name;
            result.substituted = false;
            break;
        }
    }
    FcPatternDestroy(match);
    matches.emplace(key, result);
    return result;
}

FT_Face FontLibrary::Impl::OpenLocked(const FontMatch& match, std::string& error) {
    if (!ft) {
        error = initError;
        return nullptr;
    }
    const auto key = std::make_pair(match.file, match.index);
    if (auto it = faces.find(key); it != faces.end()) return it->second;
    if (auto it = faceErrors.find(key); it != faceErrors.end()) {
        error = it->second;
        return nullptr;
    }
    FT_Face face = nullptr;
    if (FT_New_Face(ft, match.file.c_str(), FT_Long(match.index), &face) || !face) {
        error = "the font file \"" + match.file + "\" could not be opened";
    } else if (!FT_IS_SCALABLE(face)) {
        error = "the font file \"" + match.file + "\" has no glyph outlines";
    } else if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0 && face->num_charmaps > 0) {
        FT_Set_Charmap(face, face->charmaps[0]);
    }
    if (!error.empty()) {
        if (face) FT_Done_Face(face);
        faceErrors.emplace(key, error);
        return nullptr;
    }
    faces.emplace(key, face);
    return face;
}

TextRaster FontLibrary::Impl::RenderLocked(const TextRequest& request) {
    TextRaster out;

    // Size: 16.16 pixels per em, 0 meaning the default.
    if (!(request.size >= 0.0f) || !std::isfinite(request.size)) {
        out.error = "text size " + std::to_string(request.size) + " is not a positive number";
        return out;
    }
    if (request.size >= 32768.0f) {
        out.error = "text size " + std::to_string(request.size) + " is too large (at most 32767 pixels)";
        return out;
    }
    out.size = request.size == 0.0f ? kDefaultSize : ToFixed(request.size);
    out.lineHeight = int32_t((int64_t(out.size) * 3) >> 1);
    out.outlineRadius = request.outline ? out.size / 20 : 0;

    const std::vector<uint32_t> codes = DecodeText(request.text);
    if (!codes.empty()) {
        const uint32_t last = codes.back();
        out.lines = 1;
        for (uint32_t c : codes)
            if (c == '\r' || c == '\n') ++out.lines;
        if (last == '\r' || last == '\n') --out.lines;  // a break at the end adds no line
    }

    // Face: the one asked for, else the default family.
    std::string openError;
    FT_Face face = nullptr;
    out.font = FindLocked(request.family, request.styleBits);
    if (out.font.found) face = OpenLocked(out.font, openError);
    if (!face) {
        const FontMatch fallback = FindLocked(kDefaultFontFamily, 0);
        std::string fallbackError;
        if (fallback.found) face = OpenLocked(fallback, fallbackError);
        if (!face) {
            out.error = !openError.empty() ? openError : out.font.error;
            if (out.error.empty()) out.error = !fallbackError.empty() ? fallbackError : fallback.error;
            out.font.found = false;
            if (out.font.error.empty()) out.font.error = out.error;
            return out;
        }
        out.font = fallback;
        out.font.substituted = true;
    }
    out.ok = true;
    // Under a pixel per em nothing legible can be drawn.
    if (out.size < kFixedOne || codes.empty()) return out;

    // Font units to 26.6 pixels.
    const FT_Fixed scale = FT_Fixed((int64_t(out.size) * 64) / std::max<int>(face->units_per_EM, 1));
    FT_Matrix matrix = {scale, 0, 0, scale};

    OutlineList glyphs(ft);
    glyphs.items.reserve(codes.size());
    int64_t penX = 0;       // 26.6
    int64_t lineY = 0;      // 16.16, y down
    for (uint32_t c : codes) {
        if (c == '\r' || c == '\n') {
            penX = 0;
            lineY += out.lineHeight;
            continue;
        }
        if (c < 0x20 || c == 0x7F) continue;  // other control characters draw nothing
        const FT_UInt index = FT_Get_Char_Index(face, FT_ULong(c));
        if (FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP))
            continue;
        const FT_GlyphSlot slot = face->glyph;
        const int64_t advance = FT_MulFix(slot->advance.x, scale);
        if (slot->format == FT_GLYPH_FORMAT_OUTLINE && slot->outline.n_points > 0) {
            if (FT_Outline* o = glyphs.Copy(slot->outline)) {
                FT_Outline_Transform(o, &matrix);
                FT_Outline_Translate(o, FT_Pos(penX), FT_Pos(-((lineY + 512) >> 10)));
            }
        }
        penX += advance;
    }
    if (glyphs.items.empty()) return out;

    // Outline shapes: each glyph stroked, drawn under the fill.
    OutlineList strokes(ft);
    if (request.outline) {
        strokes.items.reserve(glyphs.items.size());
        StrokerHolder holder;
        const FT_Fixed radius = FT_Fixed((out.outlineRadius + 512) >> 10);
        if (radius > 0 && FT_Stroker_New(ft, &holder.stroker) == 0) {
            FT_Stroker_Set(holder.stroker, radius, FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 0);
            for (FT_Outline& g : glyphs.items) {
                if (FT_Stroker_ParseOutline(holder.stroker, &g, 0)) continue;
                FT_UInt points = 0, contours = 0;
                FT_Stroker_GetCounts(holder.stroker, &points, &contours);
                FT_Outline s;
                if (points == 0 || FT_Outline_New(ft, points, FT_Int(contours), &s)) continue;
                s.n_points = 0;
                s.n_contours = 0;
                FT_Stroker_Export(holder.stroker, &s);
                strokes.items.push_back(s);
            }
        }
    }

    // Bounds of everything drawn, 26.6 y up, then 16.16 y down.
    FT_BBox all = {std::numeric_limits<FT_Pos>::max(), std::numeric_limits<FT_Pos>::max(),
                   std::numeric_limits<FT_Pos>::min(), std::numeric_limits<FT_Pos>::min()};
    auto grow = [&all](const FT_Outline& o) {
        const FT_BBox b = OutlineBox(o);
        all.xMin = std::min(all.xMin, b.xMin);
        all.yMin = std::min(all.yMin, b.yMin);
        all.xMax = std::max(all.xMax, b.xMax);
        all.yMax = std::max(all.yMax, b.yMax);
    };
    for (const FT_Outline& o : glyphs.items) grow(o);
    for (const FT_Outline& o : strokes.items) grow(o);
    auto toFixed = [](FT_Pos v) {
        return int32_t(std::clamp<int64_t>(int64_t(v) * 1024, std::numeric_limits<int32_t>::min(),
                                           std::numeric_limits<int32_t>::max()));
    };
    out.bounds = {toFixed(all.xMin), toFixed(-all.yMax), toFixed(all.xMax), toFixed(-all.yMin)};

    // Placement.
    const int32_t code = request.code;
    out.offset = PlaceText(code, out.bounds, request.width, request.height, request.position);
    const int64_t dx = (out.offset.dx + 512) >> 10;  // 26.6
    const int64_t dy = (out.offset.dy + 512) >> 10;
    // Far beyond the target: nothing to rasterise (and no coordinate overflow).
    constexpr int64_t kFar = int64_t(1) << 36;
    if (dx > kFar || dx < -kFar || dy > kFar || dy < -kFar || request.width <= 0 || request.height <= 0)
        return out;

    // The target pixels the placed text covers, within the target.
    auto floorDiv = [](int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
    const int64_t left = std::max<int64_t>(0, floorDiv(all.xMin + dx, 64));
    const int64_t right = std::min<int64_t>(request.width, floorDiv(all.xMax + dx + 63, 64));
    const int64_t top = std::max<int64_t>(0, floorDiv(-all.yMax + dy, 64));
    const int64_t bottom = std::min<int64_t>(request.height, floorDiv(-all.yMin + dy + 63, 64));
    if (right <= left || bottom <= top) return out;

    auto makeMask = [&](CoverageMask& m) {
        m.left = int32_t(left);
        m.top = int32_t(top);
        m.width = int32_t(right - left);
        m.height = int32_t(bottom - top);
        m.coverage.assign(size_t(m.width) * size_t(m.height), 0);
    };
    for (FT_Outline& o : glyphs.items) FT_Outline_Translate(&o, FT_Pos(dx), FT_Pos(-dy));
    for (FT_Outline& o : strokes.items) FT_Outline_Translate(&o, FT_Pos(dx), FT_Pos(-dy));
    makeMask(out.fill);
    for (FT_Outline& o : glyphs.items) RenderInto(ft, o, out.fill);
    if (request.outline) {
        // The outline covers the stroke and the glyph under it.
        out.outline = out.fill;
        for (FT_Outline& o : strokes.items) RenderInto(ft, o, out.outline);
    }
    return out;
}

}  // namespace kivplat
