// Fonts made of tables built in the test, served through platform font
// services of the test's own: a font handle points at a SyntheticFont.
#pragma once
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "vector/Font.h"

namespace synthfont {

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes& b, int32_t v) {
    b.push_back(uint8_t(uint32_t(v) >> 8));
    b.push_back(uint8_t(v));
}
inline void Put32(Bytes& b, uint32_t v) {
    Put16(b, int32_t(v >> 16));
    Put16(b, int32_t(v & 0xFFFF));
}
inline void Set16(Bytes& b, size_t at, int32_t v) {
    b[at] = uint8_t(uint32_t(v) >> 8);
    b[at + 1] = uint8_t(v);
}

struct SyntheticFont {
    std::map<uint32_t, Bytes> tables;
    // Platform outlines by code (polygon records), and outline metrics.
    std::map<uint32_t, Bytes> outlines;
    std::map<uint32_t, int16_t> advances;  // whole pixels at the 128-pixel em
    bool hasMetrics = true;
    uint32_t emSquare = 1000;
    int32_t ascent = 100, descent = -30;
    int32_t reads = 0;

    PlatformFontHandle Handle() { return reinterpret_cast<PlatformFontHandle>(this); }
    static SyntheticFont& Of(PlatformFontHandle h) { return *reinterpret_cast<SyntheticFont*>(h); }
};

inline int32_t Read(PlatformFontHandle h, uint32_t tag, uint32_t offset, uint32_t length, void* buffer,
                    uint32_t* count) {
    SyntheticFont& f = SyntheticFont::Of(h);
    ++f.reads;
    *count = 0;
    auto it = f.tables.find(tag);
    if (it == f.tables.end()) return kFontReadError;
    const Bytes& t = it->second;
    if (!buffer && length == 0) {
        *count = uint32_t(t.size());
        return 0;
    }
    if (offset >= t.size() || !buffer) return kFontReadError;
    const uint32_t n = std::min<uint32_t>(length, uint32_t(t.size()) - offset);
    std::memcpy(buffer, t.data() + offset, n);
    *count = n;
    return 0;
}

inline int32_t Probe(PlatformFontHandle h, uint32_t* kind) {
    SyntheticFont& f = SyntheticFont::Of(h);
    if (f.tables.count(FontTag("glyf"))) *kind = kFontKindTrueType;
    else if (!f.outlines.empty()) *kind = kFontKindType1;
    else *kind = kFontKindUnknown;
    return 0;
}

inline uint32_t Outline(PlatformFontHandle h, uint32_t code, uint32_t format, kivplat::GlyphMetrics* m, uint32_t size,
                        void* buffer) {
    SyntheticFont& f = SyntheticFont::Of(h);
    auto it = f.outlines.find(code);
    if (it == f.outlines.end()) return kivplat::kFontError;
    if ((format & 0xFF) == kivplat::kOutlineMetrics) {
        if (m) m->cellIncX = f.advances.count(code) ? f.advances[code] : 0;
        return 1;
    }
    if (!buffer) return uint32_t(it->second.size());
    if (size < it->second.size()) return kivplat::kFontError;
    std::memcpy(buffer, it->second.data(), it->second.size());
    return uint32_t(it->second.size());
}

inline uint32_t Metrics(PlatformFontHandle h, uint32_t size, kivplat::OutlineTextMetrics* m) {
    SyntheticFont& f = SyntheticFont::Of(h);
    if (!f.hasMetrics) return 0;
    if (!m) return sizeof *m;
    if (size < sizeof *m) return 0;
    m->emSquare = f.emSquare;
    m->ascent = f.ascent;
    m->descent = f.descent;
    return sizeof *m;
}

// Fonts created by face name: every name gets the same synthetic font.
inline SyntheticFont* gCreated = nullptr;
inline int32_t gCreateCount = 0;
inline PlatformFontHandle Create(const kivplat::LogicalFont&) {
    ++gCreateCount;
    return gCreated ? gCreated->Handle() : nullptr;
}

inline const PlatformFontServices kServices{Read, Probe, Outline, Metrics, Create};

// Installs the synthetic services for a scope.
struct ServicesScope {
    const PlatformFontServices* previous;
    ServicesScope() : previous(SetFontServices(&kServices)) {}
    ~ServicesScope() { SetFontServices(previous ? previous : &SystemFontServices()); }
};

// ---- table builders

inline Bytes Head(int32_t unitsPerEm, bool longOffsets) {
    Bytes b(54, 0);
    Set16(b, 18, unitsPerEm);
    Set16(b, 50, longOffsets ? 1 : 0);
    return b;
}

inline Bytes Hhea(int32_t ascender, int32_t descender, int32_t hMetrics) {
    Bytes b(36, 0);
    Set16(b, 4, ascender);
    Set16(b, 6, descender);
    Set16(b, 18, 1);  // caret rise
    Set16(b, 20, 0);  // caret run
    Set16(b, 34, hMetrics);
    return b;
}

inline Bytes Hmtx(const std::vector<int32_t>& advances) {
    Bytes b;
    for (int32_t a : advances) {
        Put16(b, a);
        Put16(b, 0);
    }
    return b;
}

// A simple glyph of contours of (x, y, on-curve) points, all deltas as
// 16-bit values.
struct Pt {
    int32_t x, y;
    bool on = true;
};
inline Bytes SimpleGlyph(const std::vector<std::vector<Pt>>& contours) {
    Bytes b;
    Put16(b, int32_t(contours.size()));
    for (int k = 0; k < 4; ++k) Put16(b, 0);  // bounds
    int32_t end = -1;
    std::vector<Pt> all;
    for (const auto& c : contours) {
        end += int32_t(c.size());
        Put16(b, end);
        all.insert(all.end(), c.begin(), c.end());
    }
    Put16(b, 0);  // no instructions
    for (const Pt& p : all) b.push_back(p.on ? 1 : 0);
    int32_t x = 0, y = 0;
    for (const Pt& p : all) {
        Put16(b, p.x - x);
        x = p.x;
    }
    for (const Pt& p : all) {
        Put16(b, p.y - y);
        y = p.y;
    }
    return b;
}

// glyf and (short) loca from glyph data.
inline void SetGlyphs(SyntheticFont& f, const std::vector<Bytes>& glyphs) {
    Bytes glyf, loca;
    for (const Bytes& g : glyphs) {
        Put16(loca, int32_t(glyf.size() / 2));
        glyf.insert(glyf.end(), g.begin(), g.end());
        if (glyf.size() % 2) glyf.push_back(0);
    }
    Put16(loca, int32_t(glyf.size() / 2));
    f.tables[FontTag("glyf")] = glyf;
    f.tables[FontTag("loca")] = loca;
}

// A cmap of one subtable per (platform, encoding) given.
inline Bytes Cmap(const std::vector<std::pair<std::pair<int32_t, int32_t>, Bytes>>& subtables) {
    Bytes b;
    Put16(b, 0);
    Put16(b, int32_t(subtables.size()));
    uint32_t offset = 4 + 8 * uint32_t(subtables.size());
    for (const auto& [ids, sub] : subtables) {
        Put16(b, ids.first);
        Put16(b, ids.second);
        Put32(b, offset);
        offset += uint32_t(sub.size());
    }
    for (const auto& [ids, sub] : subtables) b.insert(b.end(), sub.begin(), sub.end());
    return b;
}

// Format 4 with the segments (start, end, delta) and idRangeOffset 0, then
// the closing 0xFFFF segment.
struct Segment {
    int32_t start, end, delta;
};
inline Bytes Format4(std::vector<Segment> segments) {
    segments.push_back({0xFFFF, 0xFFFF, 1});
    const int32_t n = int32_t(segments.size());
    Bytes b;
    Put16(b, 4);
    Put16(b, 16 + 8 * n);
    Put16(b, 0);
    Put16(b, 2 * n);
    Put16(b, 0);
    Put16(b, 0);
    Put16(b, 0);
    for (const Segment& s : segments) Put16(b, s.end);
    Put16(b, 0);
    for (const Segment& s : segments) Put16(b, s.start);
    for (const Segment& s : segments) Put16(b, s.delta);
    for (int32_t i = 0; i < n; ++i) Put16(b, 0);
    return b;
}

inline Bytes Format6(int32_t first, const std::vector<int32_t>& glyphs) {
    Bytes b;
    Put16(b, 6);
    Put16(b, 10 + 2 * int32_t(glyphs.size()));
    Put16(b, 0);
    Put16(b, first);
    Put16(b, int32_t(glyphs.size()));
    for (int32_t g : glyphs) Put16(b, g);
    return b;
}

inline Bytes Format0(const std::vector<uint8_t>& map) {
    Bytes b;
    Put16(b, 0);
    Put16(b, 262);
    Put16(b, 0);
    for (int i = 0; i < 256; ++i) b.push_back(i < int(map.size()) ? map[size_t(i)] : 0);
    return b;
}

// A version 0 'kern' with one subtable of the coverage and pairs; nPairs
// may claim more than the pairs written.
struct KernPair {
    int32_t left, right, value;
};
inline Bytes KernV0(int32_t coverage, const std::vector<KernPair>& pairs, int32_t claimed = -1) {
    Bytes body;
    Put16(body, claimed < 0 ? int32_t(pairs.size()) : claimed);
    Put16(body, 0);
    Put16(body, 0);
    Put16(body, 0);
    for (const KernPair& p : pairs) {
        Put16(body, p.left);
        Put16(body, p.right);
        Put16(body, p.value);
    }
    Bytes b;
    Put16(b, 0);
    Put16(b, 1);
    Put16(b, 0);
    Put16(b, 6 + int32_t(body.size()));
    Put16(b, coverage);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// A font for labels: 2048 units per em; every character from 0x20 to 0x7E
// is a glyph (code - 29) whose outline is the rectangle 512 x 1024 units
// from the origin (9 x 18 pixels at size 36) and advance 1024 (half an
// em); the space is empty.
inline void MakeLabelFont(SyntheticFont& f) {
    std::vector<Bytes> glyphs(0x7F - 29);
    for (int c = 0x21; c <= 0x7E; ++c)
        glyphs[size_t(c - 29)] = SimpleGlyph({{{0, 0}, {0, 1024}, {512, 1024}, {512, 0}}});
    f.tables[FontTag("head")] = Head(2048, false);
    f.tables[FontTag("hhea")] = Hhea(1900, -500, 1);
    f.tables[FontTag("hmtx")] = Hmtx({1024});
    SetGlyphs(f, glyphs);
    f.tables[FontTag("cmap")] = Cmap({{{3, 1}, Format4({{0x20, 0x7E, -29}})}});
}

// A TrueType font: 2048 units, glyphs given, hmtx of the advances.
inline void MakeTrueType(SyntheticFont& f, int32_t unitsPerEm, const std::vector<Bytes>& glyphs,
                         const std::vector<int32_t>& advances) {
    f.tables[FontTag("head")] = Head(unitsPerEm, false);
    f.tables[FontTag("hhea")] = Hhea(1900, -500, int32_t(advances.size()));
    f.tables[FontTag("hmtx")] = Hmtx(advances);
    SetGlyphs(f, glyphs);
    f.tables[FontTag("cmap")] = Cmap({{{3, 1}, Format4({{0x20, 0x7E, -29}})}});
}

}  // namespace synthfont
