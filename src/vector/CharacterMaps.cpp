/*
 * Finds a character map in a font's 'cmap' table and turns it into an encoder from codes to glyph
 * indices. The directory is read first, then a subtable is chosen and loaded whole, and
 * NewFontEncoder picks the encoder by the subtable's format. The encoder owns the subtable from
 * then on, so its bytes live as long as the lookups that read them. Format 2 carries state from
 * one call to the next, while the other formats answer each code on its own.
 */
#include "vector/CharacterMaps.h"

KIV_BEGIN_DEPTH

CmapDirectory ReadCmapDirectory(PlatformFontHandle font) {
    uint8_t head[4];
    uint32_t count = 0;
    if (ReadFontTable(font, FontTag("cmap"), 0, 4, head, &count) != 0 || count < 4) throw int32_t(kFontMissing);
    FontBytes h(head, 4);
    const uint16_t tables = h.U16(2);
    // The entry count sizes the second read, which starts again at the table's beginning: 3
    // entries take 3 * 8 + 4 = 28 bytes.
    std::vector<uint8_t> all(size_t(tables) * 8 + 4);
    if (ReadFontTable(font, FontTag("cmap"), 0, uint32_t(all.size()), all.data(), &count) != 0)
        throw int32_t(kFontMissing);
    FontBytes d(all.data(), std::min<size_t>(count, all.size()));
    CmapDirectory dir;
    dir.version = h.U16(0);
    for (uint16_t i = 0; i < tables; ++i) {
        const size_t at = 4 + size_t(i) * 8;
        if (!d.Has(at, 8)) break;  // a directory cut short lists what it holds
        dir.entries.push_back({d.U16(at), d.U16(at + 2), d.U32(at + 4)});
    }
    return dir;
}

std::unique_ptr<CmapSubtable> LoadCmapSubtable(PlatformFontHandle font, const CmapDirectory& directory,
                                               size_t index) {
    if (index >= directory.entries.size()) return nullptr;
    const uint32_t offset = directory.entries[index].offset;
    // The header is read alone to learn the length. The stored length is then that of the bytes
    // obtained, which can be fewer than the header claims. Formats 8, 10 and 12 have a zero
    // reserved word in this place, so they end as null.
    const std::vector<uint8_t> head = ReadFontTableRange(font, FontTag("cmap"), offset, 6);
    if (head.size() < 6) return nullptr;
    FontBytes h(head);
    const uint16_t length = h.U16(2);
    if (length < 6) return nullptr;
    auto sub = std::make_unique<CmapSubtable>();
    sub->bytes = ReadFontTableRange(font, FontTag("cmap"), offset, length);
    if (sub->bytes.size() < 6) return nullptr;
    sub->format = h.U16(0);
    sub->length = uint16_t(sub->bytes.size());
    sub->language = h.U16(4);
    return sub;
}

std::unique_ptr<CmapSubtable> SelectCmapSubtable(PlatformFontHandle font, uint16_t p, uint16_t e, uint16_t l) {
    const CmapDirectory dir = ReadCmapDirectory(font);
    // A lone subtable is taken whatever was asked for, and an empty directory gives null through
    // the index test.
    if (dir.entries.size() <= 1) return LoadCmapSubtable(font, dir, 0);
    for (size_t i = 0; i < dir.entries.size(); ++i) {
        if (dir.entries[i].platformID != p || dir.entries[i].encodingID != e) continue;
        std::unique_ptr<CmapSubtable> sub = LoadCmapSubtable(font, dir, i);
        // An l of 0 accepts any language. A matching entry that fails to load ends the search with
        // null, before the fallbacks.
        if (sub && l != 0 && sub->language != l) continue;
        return sub;
    }
    if ((p == 3 && e == 1) || (p == 1 && (e == 126 || e == 256))) {
        for (size_t i = 0; i < dir.entries.size(); ++i)
            if (dir.entries[i].platformID == 0) return LoadCmapSubtable(font, dir, i);
    }
    // Takes the first acceptable entry in directory order. Platform 3 is not among them, so a font
    // with several subtables, all of platform 3, needs an exact match.
    for (size_t i = 0; i < dir.entries.size(); ++i) {
        const CmapEntry& c = dir.entries[i];
        if (c.platformID == 0 || (c.platformID == 1 && (c.encodingID == 0 || c.encodingID == 126 || c.encodingID == 256)))
            return LoadCmapSubtable(font, dir, i);
    }
    return nullptr;
}

std::unique_ptr<CmapSubtable> FindUnicodeSubtable(PlatformFontHandle font) {
    const CmapDirectory dir = ReadCmapDirectory(font);
    // The first match decides: if it fails to load, the result is null and later entries are not
    // tried.
    for (size_t i = 0; i < dir.entries.size(); ++i) {
        const CmapEntry& c = dir.entries[i];
        if (c.platformID == 0 || (c.platformID == 1 && c.encodingID == 126) || (c.platformID == 3 && c.encodingID == 1))
            return LoadCmapSubtable(font, dir, i);
    }
    return nullptr;
}

namespace {

class LNullEncoder final : public LFontEncoder {
public:
    LNullEncoder() : LFontEncoder(1) {}
    uint16_t MapCode(uint16_t) override { return 0; }
};

class LFormat0Encoder final : public LFontEncoder {
public:
    explicit LFormat0Encoder(std::unique_ptr<CmapSubtable> s) : LFontEncoder(1), fSub(std::move(s)) {}
    uint16_t MapCode(uint16_t code) override {
        if (code > 255) return 0;
        FontBytes b(fSub->bytes);
        // The glyph bytes follow a six-byte header, so code 65 reads byte 71.
        return b.U8(6 + size_t(code));
    }

private:
    std::unique_ptr<CmapSubtable> fSub;
};

// Takes mixed one-byte and two-byte text a byte at a time. A lead byte stores its subheader and
// returns 1, which is not yet a glyph; the next call brings the trail byte and the result. Without
// Reset after text that breaks off, the next byte would be taken for a trail.
class LFormat2Encoder final : public LFontEncoder {
public:
    explicit LFormat2Encoder(std::unique_ptr<CmapSubtable> s) : LFontEncoder(1), fSub(std::move(s)) {}
    uint16_t MapCode(uint16_t code) override {
        FontBytes b(fSub->bytes);
        if (!fPending) {
            if (code > 255) return 0;
            // Keys are byte offsets of eight-byte subheaders: a key of 16 gives k = 2 and a header
            // at 518 + 16 = 534. The 518 covers the six-byte header and 256 two-byte keys.
            const uint32_t k = b.U16(6 + size_t(code) * 2) >> 3;
            const size_t header = 518 + size_t(k) * 8;
            const size_t rangeAt = header + 6;
            // The range offset counts from its own position, not from the start of the subtable.
            const size_t array = rangeAt + b.U16(rangeAt);
            if (!b.ok) return 0;
            if (k == 0) return b.U16(array + size_t(code) * 2);
            fFirst = b.U16(header);
            fCount = b.U16(header + 2);
            fDelta = b.S16(header + 4);
            fArray = array;
            if (!b.ok) return 0;
            fPending = true;
            return 1;
        }
        // Cleared before the tests, so that a bad trail byte does not leave the encoder waiting.
        fPending = false;
        const int32_t d = int32_t(code) - fFirst;
        if (d < 0 || d >= fCount) return 0;
        const uint16_t v = b.U16(fArray + size_t(d) * 2);
        if (v == 0) return 0;
        return uint16_t(v + fDelta);
    }
    void Reset() override { fPending = false; }

private:
    std::unique_ptr<CmapSubtable> fSub;
    bool fPending = false;
    int32_t fFirst = 0, fCount = 0, fDelta = 0;
    size_t fArray = 0;
};

class LFormat4Encoder final : public LFontEncoder {
public:
    explicit LFormat4Encoder(std::unique_ptr<CmapSubtable> s) : LFontEncoder(2), fSub(std::move(s)) {
        FontBytes b(fSub->bytes);
        size_t segs = b.U16(6) / 2;
        // Only the segments whose four entries lie inside the subtable.
        const size_t size = fSub->bytes.size();
        while (segs > 0 && 16 + 8 * segs > size) --segs;
        fEnd.resize(segs);
        fStart.resize(segs);
        fDelta.resize(segs);
        fRange.resize(segs);
        fRangeAt = 16 + 6 * segs;
        // The arrays lie one after another, with a two-byte pad after the ends: for 3 segments,
        // ends start at 14, starts at 22, deltas at 28 and ranges at 34.
        for (size_t i = 0; i < segs; ++i) {
            fEnd[i] = b.U16(14 + 2 * i);
            fStart[i] = b.U16(16 + 2 * segs + 2 * i);
            fDelta[i] = b.U16(16 + 4 * segs + 2 * i);
            fRange[i] = b.U16(fRangeAt + 2 * i);
        }
    }
    uint16_t MapCode(uint16_t code) override {
        size_t i = 0;
        while (i < fEnd.size() && fEnd[i] < code) ++i;
        if (i == fEnd.size()) return 0;
        // The code falls in a gap. Symbol fonts keep their codes from 0xF000 up, so 0x41 is tried
        // again as 0xF041, which is above 0xFF and ends the recursion.
        if (code < fStart[i]) return code <= 0xFF ? MapCode(uint16_t(code | 0xF000)) : 0;
        // The sum wraps at 16 bits, which lets a delta act as negative: 0x41 + 0xFFE3 gives 36.
        if (fRange[i] == 0) return uint16_t(code + fDelta[i]);
        FontBytes b(fSub->bytes);
        // The offset counts from the range entry's own place. A stored 0 means no glyph and must
        // not have the delta added.
        const uint16_t v = b.U16(fRangeAt + 2 * i + fRange[i] + 2 * size_t(code - fStart[i]));
        if (v == 0) return 0;
        return uint16_t(v + fDelta[i]);
    }

private:
    std::unique_ptr<CmapSubtable> fSub;
    std::vector<uint16_t> fEnd, fStart, fDelta, fRange;
    size_t fRangeAt = 0;
};

class LFormat6Encoder final : public LFontEncoder {
public:
    explicit LFormat6Encoder(std::unique_ptr<CmapSubtable> s) : LFontEncoder(2), fSub(std::move(s)) {
        FontBytes b(fSub->bytes);
        fFirst = b.U16(6);
        fCount = b.U16(8);
    }
    uint16_t MapCode(uint16_t code) override {
        // Both fields are 32 bits wide, so their sum cannot wrap for codes near 0xFFFF.
        if (code < fFirst || uint32_t(code) >= fFirst + fCount) return 0;
        FontBytes b(fSub->bytes);
        return b.U16(10 + 2 * size_t(code - fFirst));
    }

private:
    std::unique_ptr<CmapSubtable> fSub;
    uint32_t fFirst = 0, fCount = 0;
};

}  // namespace

std::unique_ptr<LFontEncoder> NewFontEncoder(std::unique_ptr<CmapSubtable> subtable) {
    if (!subtable) return std::make_unique<LNullEncoder>();
    switch (subtable->format) {
    case 0: return std::make_unique<LFormat0Encoder>(std::move(subtable));
    case 2: return std::make_unique<LFormat2Encoder>(std::move(subtable));
    case 4: return std::make_unique<LFormat4Encoder>(std::move(subtable));
    case 6: return std::make_unique<LFormat6Encoder>(std::move(subtable));
    default: return std::make_unique<LNullEncoder>();
    }
}

KIV_END_DEPTH
