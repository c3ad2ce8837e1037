// Font look-up by family name through fontconfig, and label placement.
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

namespace kivplat {

// FindLocked puts this name in place of a blank one. ParseFamily then splits it, so a face of
// family "Arial" also counts as the family asked for.
const char* const kDefaultFontFamily = "Arial Black";

namespace {

constexpr int32_t kFixedOne = 1 << 16;

// ---------------------------------------------------------------- family names

std::string Trim(std::string_view s) {
    // The cast to uint8_t matters: isspace is undefined for negative values, which bytes from 0x80
    // up become where char is signed.
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(uint8_t(s[a]))) ++a;
    while (b > a && std::isspace(uint8_t(s[b - 1]))) --b;
    return std::string(s.substr(a, b - a));
}

// Makes a key for comparing names, not for display: case, whitespace, '-' and '_' drop out, so
// "DejaVu Sans" and "dejavu-sans" both become "dejavusans".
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

// Only the word after the last space is looked up. "Arial Black" gives base "Arial" at the black
// weight, and "Foo Extra-Bold" gives "Foo" at the extra bold weight because Lower drops the
// hyphen. A single word such as "Black" stays a plain family name without a weight.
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

}  // namespace

// ---------------------------------------------------------------- placement

int32_t ToFixed(float v) {
    const float f = v * 65536.0f + 0.5f;
    // Only NaN differs from itself. It and out-of-range values must be caught before the cast
    // below, which is undefined for them.
    if (!(f == f)) return 0;
    // 2147483520 is the largest float below 2^31, so from there up the result saturates. In range,
    // 1.5 gives 98304.
    if (f >= 2147483520.0f) return std::numeric_limits<int32_t>::max();
    if (f <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return int32_t(f);
}

FixedOffset PlaceText(int32_t code, const FixedBounds& b, int32_t width, int32_t height, TextPosition at) {
    // Widened before the shift: as int32_t, a width of 32768 pixels or more would overflow in
    // 16.16.
    const int64_t W = int64_t(width) << 16;
    const int64_t Ht = int64_t(height) << 16;
    const int64_t L = b.left, T = b.top, R = b.right, B = b.bottom;
    // Centre of the text's own box. Subtracting it from a target point puts the middle of the text
    // there, whatever its origin.
    const int64_t cx = (L + R) >> 1;
    const int64_t cy = (T + B) >> 1;
    const int64_t absT = T < 0 ? -T : T;
    const int64_t x = ToFixed(at.h);
    const int64_t y = ToFixed(at.v);
    const int64_t four = 4 * int64_t(kFixedOne);
    // With left at 0, a text 50 pixels wide in a 200 pixel target gets 200 - 50 - 4 = 146, so its
    // right edge lands on 196.
    const int64_t rightX = W - (R - L) - four;
    // Adding absT turns the top of the box into a baseline. For height 100, top -20 and bottom 5
    // this is 97 - 25 + 20 = 92, and the text's bottom edge lands on 92 + 5 = 97.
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

// ---------------------------------------------------------------- the library

struct FontLibrary::Impl {
    // Held by Find for the whole look-up; it guards the cache and the use of config.
    std::mutex mutex;
    FcConfig* config = nullptr;
    std::string initError;
    std::map<std::pair<std::string, int>, FontMatch> matches;  // (name, style bits)

    ~Impl() {
        if (config) FcConfigDestroy(config);
    }

    // The caller must hold the mutex, which is not recursive.
    FontMatch FindLocked(std::string_view family, int styleBits);
};

FontLibrary::FontLibrary() : fImpl(std::make_unique<Impl>()) {
    fImpl->config = FcInitLoadConfigAndFonts();
    if (!fImpl->config) fImpl->initError = "the font configuration could not be loaded";
}

FontLibrary::FontLibrary(const std::vector<std::string>& fontFolders) : fImpl(std::make_unique<Impl>()) {
    fImpl->config = FcConfigCreate();
    if (!fImpl->config) {
        fImpl->initError = "the font configuration could not be created";
    } else {
        // File by file, so that no font cache is written for the folders.
        for (const std::string& folder : fontFolders) {
            // A folder that cannot be opened, or an error while moving on, ends the walk of that
            // folder only; the next folder starts with a fresh error code.
            std::error_code ec;
            for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end;
                 it.increment(ec)) {
                if (it->is_regular_file(ec))
                    FcConfigAppFontAddFile(fImpl->config,
                                           reinterpret_cast<const FcChar8*>(it->path().string().c_str()));
            }
        }
    }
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

FontMatch FontLibrary::Impl::FindLocked(std::string_view family, int styleBits) {
    // Unknown bits are dropped first so that they cannot split the cache into several entries for
    // one request.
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
    // The full name goes in before the base name, because fontconfig prefers families listed
    // earlier: a real "Arial Black" family wins over "Arial" in black.
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(parsed.full.c_str()));
    if (parsed.base != parsed.full)
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(parsed.base.c_str()));
    int weight = parsed.weight;
    // Bold only raises the weight. "Arial Light" with the bold bit becomes bold, while "Arial
    // Black" stays black, being heavier already.
    if ((styleBits & kFontBold) && weight < FC_WEIGHT_BOLD) weight = FC_WEIGHT_BOLD;
    if (weight >= 0) FcPatternAddInteger(pattern, FC_WEIGHT, weight);
    if (styleBits & kFontItalic) FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ITALIC);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // Both substitutions must run before FcFontMatch, which expects a completed pattern: first the
    // configuration's rules, then defaults for what is still unset, such as the weight when it is
    // -1 here.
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
    // The string belongs to the match pattern, so it is copied before the pattern is destroyed
    // below.
    result.file = reinterpret_cast<const char*>(file);
    FcPatternGetInteger(match, FC_INDEX, 0, &result.index);
    FcChar8* text = nullptr;
    if (FcPatternGetString(match, FC_STYLE, 0, &text) == FcResultMatch && text)
        result.style = reinterpret_cast<const char*>(text);
    // Assumed a substitute until one of the face's family names, of which there may be several,
    // equals the full or base name asked for. If none does, family keeps the first name listed.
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
    // Only successes get here. The key is the trimmed name as spelled, so "Arial" and "arial" take
    // separate entries.
    matches.emplace(key, result);
    return result;
}

}  // namespace kivplat
