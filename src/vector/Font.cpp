/*
 * Reads font tables through a replaceable set of platform functions and turns their contents into
 * kerning values, and also measures and caches packed glyph outlines. Table reads go from
 * ReadFontTableRange to ReadFontTable and on to the installed services, so SetFontServices must
 * have installed a set before any read can succeed. KerningTable loads its pairs once in the
 * constructor and afterwards answers lookups from memory. Outline blocks are reference counted,
 * and the cache gives up its own references when purged or destroyed.
 */
#include "vector/Font.h"

#include <algorithm>
#include <atomic>

KIV_BEGIN_DEPTH

KIV7_AVX::XSyncMutex& FontMutex() {
    // Made once, before any caller waits on it; never destroyed, since
    // fonts live until the process ends.
    static auto* mutex = new KIV7_AVX::XSyncMutex;
    return *mutex;
}

// ---------------------------------------------------------------- platform services

namespace {

int32_t SystemReadFontTable(PlatformFontHandle font, uint32_t tag, uint32_t offset, uint32_t length, void* buffer,
                            uint32_t* count) {
    // The return value goes to count unchanged. ReadFontTableRange relies on this when it passes a
    // null buffer and length 0 to learn the size of the table.
    const uint32_t n = kivplat::GetFontData(font, tag, offset, buffer, length);
    if (n == kivplat::kFontError) {
        if (count) *count = 0;
        return kFontReadError;
    }
    if (count) *count = n;
    return 0;
}

int32_t SystemProbeFontKind(PlatformFontHandle font, uint32_t* kind) {
    uint8_t probe[4];
    // The order matters: a font with a glyf table is settled here, and only the others are asked
    // for a native outline of the space character. The function returns 0 even when neither probe
    // succeeds, so the outcome is in kind alone.
    if (kivplat::GetFontData(font, FontTag("glyf"), 0, probe, 4) != kivplat::kFontError) *kind = kFontKindTrueType;
    else if (kivplat::GetGlyphOutline(font, 0x20, kivplat::kOutlineNative, nullptr, 0, nullptr) != kivplat::kFontError)
        *kind = kFontKindType1;
    else *kind = kFontKindUnknown;
    return 0;
}

// Only the pointer is atomic. The set it points to is not copied, so it must outlive every call
// that may still use it.
std::atomic<const PlatformFontServices*> sServices{nullptr};

}  // namespace

const PlatformFontServices& SystemFontServices() {
    static const PlatformFontServices services{SystemReadFontTable, SystemProbeFontKind, kivplat::GetGlyphOutline,
                                               kivplat::GetOutlineTextMetrics, kivplat::CreateFontIndirect};
    return services;
}

const PlatformFontServices* GetFontServices() { return sServices.load(); }

const PlatformFontServices* SetFontServices(const PlatformFontServices* services) {
    // Returns the set that was installed before, so that a caller can put it back later.
    return sServices.exchange(services);
}

int32_t ReadFontTable(PlatformFontHandle font, uint32_t tag, uint32_t offset, uint32_t length, void* buffer,
                      uint32_t* count) {
    // Loaded once, so the null tests and the call use the same set even if another thread
    // exchanges it meanwhile.
    const PlatformFontServices* s = GetFontServices();
    if (!s || !s->readFontTable) {
        if (count) *count = 0;
        return kFontReadError;
    }
    return s->readFontTable(font, tag, offset, length, buffer, count);
}

int32_t ProbeFontKind(PlatformFontHandle font, uint32_t* kind) {
    const PlatformFontServices* s = GetFontServices();
    *kind = kFontKindUnknown;
    return s && s->probeFontKind ? s->probeFontKind(font, kind) : 0;
}

std::vector<uint8_t> ReadFontTableRange(PlatformFontHandle font, uint32_t tag, uint32_t offset, uint32_t length) {
    uint32_t size = 0;
    if (ReadFontTable(font, tag, 0, 0, nullptr, &size) != 0) return {};
    // An offset at or past the table's end reads nothing.
    if (offset >= size) return {};
    // A length of 0 means the rest of the table. Longer requests are cut to what is there: offset
    // 90 and length 20 in a table of 100 bytes read 10.
    if (length == 0) length = size - offset;
    length = std::min(length, size - offset);
    if (length == 0) return {};
    std::vector<uint8_t> bytes(length);
    uint32_t count = 0;
    if (ReadFontTable(font, tag, offset, length, bytes.data(), &count) != 0) return {};
    // The read may deliver fewer bytes than asked; callers must go by the size of the vector, not
    // by the length they passed.
    bytes.resize(std::min(count, length));
    return bytes;
}

Fixed DesignToOutline(int32_t v, int32_t unitsPerEm) {
    // The outline scale makes an em 128.0 units. With 2048 units per em the factor is 65536 * 128
    // / 2048 = 4096, hence the shift by 12: 1024 gives 64.0, as 500 does in an em of 1000 by the
    // division below.
    if (unitsPerEm == 2048) return Fixed(uint32_t(v) << 12);
    return unitsPerEm > 0 ? FixedDivide(v * 128, unitsPerEm) : 0;
}

Fixed DesignToMetric(int32_t v, int32_t unitsPerEm) {
    // Metrics are fractions of an em, so the factor is 65536 / 2048 = 32: 1024 gives 0.5.
    if (unitsPerEm == 2048) return Fixed(uint32_t(v) << 5);
    return unitsPerEm > 0 ? FixedDivide(v, unitsPerEm) : 0;
}

// ---------------------------------------------------------------- kerning

KerningTable::KerningTable(PlatformFontHandle font, int32_t divisor) : fDivisor(divisor) {
    uint8_t head[8];
    uint32_t count = 0;
    // Each early return leaves fPairs empty, which Lookup answers with 0.
    if (ReadFontTable(font, FontTag("kern"), 0, 8, head, &count) != 0 || count < 4) return;
    FontBytes h(head, count);
    // The two layouts differ in field widths: version 1 has a 32-bit version and table count, the
    // older one 16-bit fields, so the count and the first subtable sit at different offsets.
    const bool version1 = h.U32(0) == 0x00010000;
    const uint32_t tables = version1 ? h.U32(4) : h.U16(2);
    if (!h.ok) return;
    uint32_t offset = version1 ? 8 : 4;
    const uint32_t headerSize = version1 ? 8 : 6;
    uint32_t tableSize = 0;
    // If the size can't be read, tableSize stays 0 and the loop stops at its first test.
    ReadFontTable(font, FontTag("kern"), 0, 0, nullptr, &tableSize);
    for (uint32_t t = 0; t < tables; ++t) {
        uint8_t sub[8];
        if (offset >= tableSize || ReadFontTable(font, FontTag("kern"), offset, headerSize, sub, &count) != 0 ||
            count < headerSize)
            break;
        FontBytes s(sub, headerSize);
        const uint32_t length = version1 ? s.U32(0) : s.U16(2);
        const uint16_t coverage = version1 ? s.U16(4) : s.U16(4);
        // A length shorter than its own header would make bodyLength wrap around, so the walk ends
        // here.
        if (length < headerSize) break;
        const uint32_t bodyLength = length - headerSize;
        const uint32_t bodyOffset = offset + headerSize;
        // Both values select plain horizontal kerning in format 0, the sorted pair list; each
        // layout encodes it differently. Other subtables are stepped over.
        const bool taken = version1 ? coverage == 0 : coverage == 1;
        if (taken && bodyLength >= 8) {
            const std::vector<uint8_t> body = ReadFontTableRange(font, FontTag("kern"), bodyOffset, bodyLength);
            FontBytes b(body);
            uint32_t pairs = b.U16(0);
            if (b.ok) {
                // A count beyond what the body holds is cut to it; the body
                // as read may be shorter than its header says.
                const uint32_t held = uint32_t(body.size() >= 14 ? (body.size() - 14) / 6 + 1 : 0);
                // Pairs of 6 bytes follow an 8-byte header, so the first needs 14 bytes: a body of
                // 26 holds (26 - 14) / 6 + 1 = 3.
                const uint32_t claimed = bodyLength >= 14 ? (bodyLength - 14) / 6 + 1 : 0;
                pairs = std::min({pairs, held, claimed});
                std::vector<Pair> kept;
                kept.reserve(pairs);
                for (uint32_t i = 0; i < pairs; ++i) {
                    const size_t at = 8 + size_t(i) * 6;
                    if (!b.Has(at, 6)) break;
                    kept.push_back({b.U16(at), b.U16(at + 2), b.S16(at + 4)});
                }
                // A later subtable that qualifies replaces the pairs of an earlier one; they are
                // not merged.
                fPairs = std::move(kept);
            }
        }
        offset = bodyOffset + bodyLength;
    }
}

Fixed KerningTable::Lookup(uint16_t left, uint16_t right) const {
    if (fPairs.empty()) return 0;
    // Left glyph in the high half, right glyph in the low half, so pair (3, 5) is 0x00030005. The
    // binary search needs the pairs in ascending order of this key, and they are kept in the
    // font's order without sorting.
    auto key = [](uint16_t l, uint16_t r) { return uint32_t(l) << 16 | r; };
    const uint32_t want = key(left, right);
    const Pair& last = fPairs.back();
    int16_t value = 0;
    if (want > key(last.left, last.right)) return 0;
    if (want == key(last.left, last.right)) {
        value = last.value;
    } else {
        // The last pair has already been compared, so hi can start on it as an exclusive bound.
        int32_t lo = 0, hi = int32_t(fPairs.size()) - 1;
        bool found = false;
        while (lo < hi) {
            const int32_t mid = (lo + hi) >> 1;
            const uint32_t k = key(fPairs[size_t(mid)].left, fPairs[size_t(mid)].right);
            if (want < k) hi = mid;
            else if (want > k) lo = mid + 1;
            else {
                value = fPairs[size_t(mid)].value;
                found = true;
                break;
            }
        }
        if (!found) return 0;
    }
    if (value == 0) return 0;
    return DesignToMetric(value, fDivisor);
}

GlyphBounds ContourBlockBounds(const uint32_t* packed) {
    GlyphBounds b;
    if (!packed || packed[0] == 0) return b;
    Fixed xMin = INT32_MAX, xMax = INT32_MIN, yMin = INT32_MAX, yMax = INT32_MIN;
    const uint32_t* c = packed + 1;
    bool any = false;
    for (uint32_t k = 0; k < packed[0]; ++k) {
        const int32_t n = int32_t(c[0]);
        // A contour is its point count, one bit per point rounded up to whole words, then the
        // points. For 40 points that is (40 + 31) >> 5 = 2 words, so the points start at c + 3.
        const auto* p = reinterpret_cast<const FixedPoint*>(c + 1 + ((n + 31) >> 5));
        for (int32_t i = 0; i < n; ++i) {
            xMin = std::min(xMin, p[i].x);
            xMax = std::max(xMax, p[i].x);
            yMin = std::min(yMin, p[i].y);
            yMax = std::max(yMax, p[i].y);
            any = true;
        }
        c += PackedContourWords(c);
    }
    if (!any) return b;
    // Flipping the sign of y also swaps its limits: y from 10 to 50 becomes top -50 and bottom
    // -10.
    return {xMin, -yMax, xMax, -yMin};
}

// ---------------------------------------------------------------- bitmap font and caches

ContourBlock* NewEmptyContourBlock() {
    ContourBlock* block = NewContourBlock(4);
    // A contour count of 0 makes ContourBlockBounds return before it looks at any later word.
    block->Data()[0] = 0;
    return block;
}

LBitmapFont::LBitmapFont(PlatformFontHandle platformFont) : LFont(platformFont) {
    ready = false;
    ascent = kFixedOne;
    descent = 0x8000;
    fEmpty = NewEmptyContourBlock();
}

LBitmapFont::~LBitmapFont() { ReleaseContourBlock(fEmpty); }

// The glyph index is ignored: every glyph gets the same empty outline, which the font holds until
// its destructor.
std::unique_ptr<VectorShape> LBitmapFont::NewGlyphShape(uint16_t) { return std::make_unique<VectorShape>(fEmpty); }

GlyphCache::~GlyphCache() {
    for (auto& [glyph, block] : fOutlines) ReleaseContourBlock(block);
}

int32_t GlyphCache::Purge() {
    int32_t freed = 0;
    for (auto it = fOutlines.begin(); it != fOutlines.end();) {
        // A count of 1 means that only the cache still holds the block. Its size is added before
        // the release, after which the block must not be touched.
        if (it->second->refCount == 1) {
            freed += it->second->size;
            ReleaseContourBlock(it->second);
            it = fOutlines.erase(it);
        } else {
            ++it;
        }
    }
    return freed;
}

KIV_END_DEPTH
