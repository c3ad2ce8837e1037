/*
 * Reads a font's tables and gives glyph numbers, advances, kerning, bounds and outlines. The
 * constructor keeps 'loca', 'hmtx' and the header values that later reads depend on; encoders and
 * the kerning table are made when first needed. An outline request goes through the glyph cache to
 * BuildGlyph, which decodes simple glyphs and calls itself for the components of composite ones.
 * GlyphPoint walks the same data to find numbered points, which some components need for their
 * placement. Methods that touch the cache, encoders or kerning table hold FontMutex.
 */
#include "vector/TrueTypeFont.h"

#include <algorithm>

KIV_BEGIN_DEPTH

using KIV7_AVX::StLock;

namespace {

// The outermost glyph has depth 0, so components may nest 16 levels below it. The chain stops
// loops; this limit stops long nesting in which no glyph repeats.
constexpr int32_t kMaxComponentDepth = 16;
constexpr long kForever = 0x7FFFFFFF;

bool InChain(const std::vector<uint16_t>& chain, uint16_t glyph) {
    return std::find(chain.begin(), chain.end(), glyph) != chain.end();
}

// Pops the glyph off the chain on every way out.
struct ChainEntry {
    // The chain holds the glyphs being read from the outermost inwards. Because each is popped
    // when its scope ends, a composite may use one glyph twice side by side, but not inside
    // itself.
    std::vector<uint16_t>& chain;
    ChainEntry(std::vector<uint16_t>& c, uint16_t g) : chain(c) { chain.push_back(g); }
    ~ChainEntry() { chain.pop_back(); }
};

}  // namespace

LTrueTypeFont::LTrueTypeFont(PlatformFontHandle platformFont) : LFont(platformFont) {
    ready = true;
    bytesPerChar = 2;
    uint32_t locaSize = 0;
    // Asks for 'loca' without a buffer first, so that a font lacking it throws the reader's own
    // error code instead of kFontMissing.
    if (const int32_t error = ReadFontTable(platformFont, FontTag("loca"), 0, 0, nullptr, &locaSize))
        throw error;
    fLoca = ReadFontTableRange(platformFont, FontTag("loca"), 0, 0);
    const std::vector<uint8_t> head = ReadFontTableRange(platformFont, FontTag("head"), 0, 0);
    // The length tests here and for 'hhea' cover the fixed offsets read below; the last 'hhea'
    // field used is two bytes at 34, hence 36.
    if (fLoca.empty() || head.size() < 54) throw int32_t(kFontMissing);
    FontBytes h(head);
    fLongOffsets = h.S16(50) != 0;
    fUnitsPerEm = h.U16(18);
    // 'loca' has one entry more than there are glyphs, to mark the end of the last. 202 bytes of
    // short offsets are 101 entries, so 100 glyphs.
    glyphCount = int32_t(fLongOffsets ? fLoca.size() / 4 : fLoca.size() / 2) - 1;
    fHmtx = ReadFontTableRange(platformFont, FontTag("hmtx"), 0, 0);
    const std::vector<uint8_t> hhea = ReadFontTableRange(platformFont, FontTag("hhea"), 0, 0);
    if (fHmtx.empty() || hhea.size() < 36) throw int32_t(kFontMissing);
    FontBytes e(hhea);
    caretAngle = FixedAtan2(e.S16(20), e.S16(18));
    fHMetrics = e.U16(34);
    ascent = DesignToMetric(e.S16(4), fUnitsPerEm);
    descent = DesignToMetric(e.S16(6), fUnitsPerEm);
}

LTrueTypeFont::~LTrueTypeFont() = default;

int32_t LTrueTypeFont::Purge() {
    StLock lock(FontMutex(), kForever);
    return fCache.Purge();
}

void LTrueTypeFont::SetEncoding(uint16_t e, uint16_t l) {
    StLock lock(FontMutex(), kForever);
    // The same pair keeps its encoder. Otherwise the old encoder goes first and the IDs are stored
    // last, so a throw in between leaves no encoder and the next CharToGlyph tries again with the
    // stored IDs.
    if (!(e == fEncodingID && l == fLanguageID && fEncoder)) {
        fEncoder.reset();
        fEncoder = NewFontEncoder(SelectCmapSubtable(platformFont, fPlatformID, e, l));
        fEncodingID = e;
        fLanguageID = l;
    }
    bytesPerChar = fEncoder->bytesPerChar;
}

uint16_t LTrueTypeFont::CharToGlyph(uint16_t code) {
    StLock lock(FontMutex(), kForever);
    // SetEncoding locks FontMutex again while it is held here, so the mutex must allow nested
    // locking by one thread.
    if (!fEncoder) SetEncoding(fEncodingID, fLanguageID);
    return fEncoder->MapCode(code);
}

uint16_t LTrueTypeFont::UnicodeToGlyph(uint16_t code, uint16_t, uint16_t) {
    StLock lock(FontMutex(), kForever);
    if (!fUnicode) {
        std::unique_ptr<CmapSubtable> sub = FindUnicodeSubtable(platformFont);
        // Without a Unicode subtable the code itself serves as the glyph number. Nothing is stored
        // then, so the next call searches again.
        if (!sub) return code;
        fUnicode = NewFontEncoder(std::move(sub));
    }
    return fUnicode->MapCode(code);
}

void LTrueTypeFont::ResetEncoder() {
    StLock lock(FontMutex(), kForever);
    // Resets only the encoder chosen by SetEncoding; the one behind UnicodeToGlyph is left as it
    // is.
    if (fEncoder) fEncoder->Reset();
}

std::unique_ptr<VectorShape> LTrueTypeFont::NewGlyphShape(uint16_t glyph) {
    StLock lock(FontMutex(), kForever);
    return std::make_unique<VectorShape>(GetGlyphOutline(glyph));
}

FixedPoint LTrueTypeFont::GetGlyphAdvance(uint16_t glyph) {
    // numberOfHMetrics 0 has no entry to fall back on: advance 0.
    if (fHMetrics <= 0) return {0, 0};
    // Glyphs past the last full metric share its width: with 3 metrics, glyph 10 reads entry 2, at
    // byte 8. Entries are four bytes, the width first.
    const size_t entry = glyph < fHMetrics ? glyph : size_t(fHMetrics - 1);
    FontBytes b(fHmtx);
    const uint16_t width = b.U16(entry * 4);
    if (!b.ok) return {0, 0};
    return {DesignToMetric(width, fUnitsPerEm), 0};
}

Fixed LTrueTypeFont::GetKerning(uint16_t left, uint16_t right) {
    StLock lock(FontMutex(), kForever);
    if (!fKerning) fKerning = std::make_unique<KerningTable>(platformFont, fUnitsPerEm);
    return fKerning->Lookup(left, right);
}

GlyphBounds LTrueTypeFont::GetGlyphBounds(uint16_t glyph) {
    StLock lock(FontMutex(), kForever);
    return fCache.Bounds(glyph, [&] { return ContourBlockBounds(GetGlyphOutline(glyph)->Data()); });
}

ContourBlock* LTrueTypeFont::GetGlyphOutline(uint16_t glyph) {
    StLock lock(FontMutex(), kForever);
    return fCache.Outline(glyph, [&] { return NewGlyphOutline(glyph); });
}

ContourBlock* LTrueTypeFont::NewGlyphOutline(uint16_t glyph) {
    // Glyph 0 gets an empty outline whatever 'glyf' holds for it, though its advance still comes
    // from 'hmtx'. BuildGlyph has no such test, so a composite naming glyph 0 does draw it.
    if (glyph == 0) return NewEmptyContourBlock();
    VectorPath path;
    BuildGlyphOutline(path, glyph);
    return path.Pack();
}

std::vector<uint8_t> LTrueTypeFont::GlyphData(uint16_t glyph) {
    if (glyph >= glyphCount) return {};
    FontBytes l(fLoca);
    // A glyph's data runs from its own entry to the next one. Short entries hold half the byte
    // offset: 50 and 80 mean 60 bytes from byte 100.
    const uint32_t start = fLongOffsets ? l.U32(size_t(glyph) * 4) : uint32_t(l.U16(size_t(glyph) * 2)) * 2;
    const uint32_t end = fLongOffsets ? l.U32(size_t(glyph + 1) * 4) : uint32_t(l.U16(size_t(glyph + 1) * 2)) * 2;
    // Equal entries mark a glyph without data, such as a space. Refusing start past end also keeps
    // end - start from wrapping round.
    if (!l.ok || start >= end) return {};
    std::vector<uint8_t> data = ReadFontTableRange(platformFont, FontTag("glyf"), start, end - start);
    // A range that runs past the end of 'glyf' is no glyph.
    if (data.size() != end - start) return {};
    return data;
}

void LTrueTypeFont::BuildGlyphOutline(VectorPath& path, uint16_t glyph) {
    std::vector<uint16_t> chain;
    BuildGlyph(path, glyph, 0, chain);
}

// Needs contours above 0, since ends.back() gives the point count; both callers test this first.
// The data holds the contour ends, the instructions, the flags, all x values and then all y
// values.
bool LTrueTypeFont::DecodeSimple(FontBytes& b, int32_t contours, std::vector<FixedPoint>& points,
                                 std::vector<uint8_t>& flags, std::vector<uint16_t>& ends) {
    ends.resize(size_t(contours));
    for (int32_t k = 0; k < contours; ++k) ends[size_t(k)] = b.U16(10 + size_t(k) * 2);
    const size_t count = size_t(ends.back()) + 1;
    size_t at = 10 + size_t(contours) * 2;
    // Skips the instruction length and the instructions. With 2 contours the length is at byte 14,
    // and 5 instruction bytes put the flags at 21.
    at += 2 + b.U16(at);
    if (!b.ok) return false;
    flags.clear();
    flags.reserve(count);
    while (flags.size() < count) {
        const uint8_t f = b.U8(at++);
        if (!b.ok) return false;
        flags.push_back(f);
        // Bit 8 says that a count of further copies follows: a count of 3 makes four points in
        // all. Copies beyond the point count are dropped, so flags never outgrows points.
        if (f & 8) {
            const uint8_t repeat = b.U8(at++);
            for (int32_t r = 0; r < repeat && flags.size() < count; ++r) flags.push_back(f);
        }
    }
    points.resize(count);
    for (int32_t axis = 0; axis < 2; ++axis) {
        // With the short bit set, one byte holds the distance and the other bit is its sign: from
        // 100, a byte of 30 gives 130 if set, 70 if clear. Without the short bit, the other bit
        // means the value is unchanged and takes no bytes.
        const uint8_t shortBit = axis == 0 ? 2 : 4, sameBit = axis == 0 ? 16 : 32;
        int16_t v = 0;
        for (size_t i = 0; i < count; ++i) {
            const uint8_t f = flags[i];
            if (f & shortBit) {
                const uint8_t d = b.U8(at++);
                v = int16_t(f & sameBit ? v + d : v - d);
            } else if (!(f & sameBit)) {
                v = int16_t(v + b.S16(at));
                at += 2;
            }
            // Converts the running sum and not each step, so rounding does not build up along the
            // contour. The font's y runs up and the outline's down, hence the minus below.
            if (axis == 0) points[i].x = DesignToOutline(v, fUnitsPerEm);
            else points[i].y = DesignToOutline(-int32_t(v), fUnitsPerEm);
        }
    }
    // One test covers both axes, which relies on ok staying false once a read has failed.
    return b.ok;
}

// Appends to path, so a refused or unreadable component adds nothing while its siblings are still
// drawn.
void LTrueTypeFont::BuildGlyph(VectorPath& path, uint16_t glyph, int32_t depth, std::vector<uint16_t>& chain) {
    if (depth > kMaxComponentDepth || InChain(chain, glyph)) return;
    ChainEntry entry(chain, glyph);
    const std::vector<uint8_t> data = GlyphData(glyph);
    // Ten bytes are the glyph header: the contour count and the bounding box.
    if (data.size() < 10) return;
    FontBytes b(data);
    const int16_t n = b.S16(0);
    if (n > 0) {
        std::vector<FixedPoint> points;
        std::vector<uint8_t> flags;
        std::vector<uint16_t> ends;
        if (!DecodeSimple(b, n, points, flags, ends)) return;
        size_t first = 0;
        for (int32_t k = 0; k < n; ++k) {
            const size_t last = ends[size_t(k)];
            if (last >= points.size()) break;  // ends out of order
            // A contour of a single point draws nothing and is skipped, but GlyphPoint still
            // counts it.
            if (first < last) {
                PathContour& c = path.MoveTo(points[first].x, points[first].y, !(flags[first] & 1));
                for (size_t i = first + 1; i <= last; ++i) {
                    if (flags[i] & 1) c.LineTo(points[i].x, points[i].y);
                    else c.OffCurveTo(points[i].x, points[i].y);
                }
            }
            first = last + 1;
        }
    } else if (n == -1) {
        // Only -1 is taken as a composite; a count of 0 or another negative count draws nothing.
        for (const PlacedComponent& c : ReadComponents(b, depth, chain)) {
            if (GetMappingType(c.mapping) != kMappingIdentity) {
                // The counts before and after bracket the points this component adds: 12 before
                // and 20 after map points 13 to 20. Nested components have already been mapped by
                // then, so inner mappings apply before outer ones.
                const int32_t c0 = path.CountPoints();
                BuildGlyph(path, c.glyph, depth + 1, chain);
                const int32_t added = path.CountPoints() - c0;
                if (added > 0) path.MapPointRange(c0 + 1, added, c.mapping);
            } else {
                BuildGlyph(path, c.glyph, depth + 1, chain);
            }
        }
    }
}

std::vector<LTrueTypeFont::PlacedComponent> LTrueTypeFont::ReadComponents(FontBytes& b, int32_t depth,
                                                                          std::vector<uint16_t>& chain) {
    std::vector<PlacedComponent> components;
    size_t at = 10;
    uint16_t flags = 0;
    do {
        flags = b.U16(at) & 0xFF;
        const uint16_t component = b.U16(at + 2);
        if (!b.ok) break;
        Mapping m;
        const size_t next = ReadComponentTransform(b, at + 4, flags, components, component, m, depth, chain);
        // A record that does not fit ends the list, but the components read before it are kept.
        if (next == 0) break;
        components.push_back({component, m});
        at = next;
    } while (flags & 0x20);
    return components;
}

int32_t LTrueTypeFont::PointOfComponents(const std::vector<PlacedComponent>& components, int32_t index,
                                         FixedPoint& point, int32_t depth, std::vector<uint16_t>& chain) {
    int32_t total = 0;
    for (const PlacedComponent& c : components) {
        FixedPoint p;
        // Point numbers run on through the components: after one of 10 points, index 12 is point 2
        // of the next. Once the point is found, index - total is negative and later components add
        // 0. For an index of 0 or more, the result therefore exceeds index just when the point was
        // found.
        const int32_t n = GlyphPoint(c.glyph, index - total, p, depth + 1, chain);
        if (index - total >= 0 && index - total < n) {
            MapPoints(c.mapping, &p, 1);
            point = p;
        }
        total += n;
    }
    return total;
}

size_t LTrueTypeFont::ReadComponentTransform(FontBytes& b, size_t at, uint16_t flags,
                                             const std::vector<PlacedComponent>& earlier, uint16_t component,
                                             Mapping& m, int32_t depth, std::vector<uint16_t>& chain) {
    ResetMapping(m);
    int32_t a1, a2;
    if (flags & 1) {
        a1 = b.S16(at);
        a2 = b.S16(at + 2);
        at += 4;
    } else if (flags & 2) {
        // Offsets are signed and point numbers in bytes are not: 0xF6 is -10 here but 246 in the
        // branch below.
        a1 = int8_t(b.U8(at));
        a2 = int8_t(b.U8(at + 1));
        at += 2;
    } else {
        a1 = b.U8(at);
        a2 = b.U8(at + 1);
        at += 2;
    }
    if (flags & 2) {
        m.m[2][0] = DesignToOutline(a1, fUnitsPerEm);
        m.m[2][1] = DesignToOutline(-a2, fUnitsPerEm);
    } else {
        // Point numbers: the composite's point (of the components before
        // this one) onto the component's.
        FixedPoint p, q;
        // A count above the number asked for means that the point exists. If either point is
        // missing, the offset stays at the zero of ResetMapping.
        const bool hasP = PointOfComponents(earlier, a1, p, depth, chain) > a1;
        const bool hasQ = GlyphPoint(component, a2, q, depth + 1, chain) > a2;
        if (hasP && hasQ) {
            m.m[2][0] = p.x - q.x;
            m.m[2][1] = p.y - q.y;
        }
    }
    if (flags & 8) {
        // Scales are stored with 14 fraction bits and Fixed has 16, hence the factor 4: 0x4000,
        // which is 1.0, becomes 0x10000.
        m.m[0][0] = m.m[1][1] = int32_t(b.S16(at)) * 4;
        at += 2;
    } else if (flags & 0x40) {
        m.m[0][0] = int32_t(b.S16(at)) * 4;
        m.m[1][1] = int32_t(b.S16(at + 2)) * 4;
        at += 4;
    } else if (flags & 0x80) {
        // The font's y runs up, the outline's down: the cross terms change
        // sign.
        m.m[0][0] = int32_t(b.S16(at)) * 4;
        m.m[0][1] = -int32_t(b.S16(at + 2)) * 4;
        m.m[1][0] = -int32_t(b.S16(at + 4)) * 4;
        m.m[1][1] = int32_t(b.S16(at + 6)) * 4;
        at += 8;
    }
    // 0 can serve as the failure value because component arguments start at byte 14 or later.
    return b.ok ? at : 0;
}

int32_t LTrueTypeFont::GetGlyphPoint(uint16_t glyph, int32_t index, FixedPoint& point) {
    std::vector<uint16_t> chain;
    return GlyphPoint(glyph, index, point, 0, chain);
}

int32_t LTrueTypeFont::GlyphPoint(uint16_t glyph, int32_t index, FixedPoint& point, int32_t depth,
                                  std::vector<uint16_t>& chain) {
    if (depth > kMaxComponentDepth || InChain(chain, glyph) || index < 0) return 0;
    ChainEntry entry(chain, glyph);
    const std::vector<uint8_t> data = GlyphData(glyph);
    if (data.size() < 10) return 0;
    FontBytes b(data);
    const int16_t n = b.S16(0);
    if (n > 0) {
        std::vector<FixedPoint> points;
        std::vector<uint8_t> flags;
        std::vector<uint16_t> ends;
        if (!DecodeSimple(b, n, points, flags, ends)) return 0;
        // An index past the last point leaves point untouched; the caller learns this by comparing
        // the returned count with its index.
        if (size_t(index) < points.size()) point = points[size_t(index)];
        return int32_t(points.size());
    }
    if (n != -1) return 0;
    // The glyph is already on the chain here, so a component that leads back to it counts 0 points
    // instead of recursing without end.
    return PointOfComponents(ReadComponents(b, depth, chain), index, point, depth, chain);
}

KIV_END_DEPTH
