/*
 * Opens fonts on first request and hands out the same object afterwards. A face name becomes a
 * number, number and style become a key, and a key the bank does not know leads to a platform
 * font, a probe of its tables and a matching font class. GetFont makes the bank before it reads
 * the services table, because the bank's constructor installs one when there is none. The bank
 * owns the fonts and callers borrow them.
 */
#include "vector/FontBank.h"

#include <cstring>

#include "vector/PlatformOutlineFont.h"
#include "vector/TrueTypeFont.h"

KIV_BEGIN_DEPTH

using KIV7_AVX::StLock;

namespace {
constexpr long kForever = 0x7FFFFFFF;
}

LOutlineBank::LOutlineBank() {
    if (!GetFontServices()) SetFontServices(&SystemFontServices());
}

LOutlineBank::~LOutlineBank() = default;

LFont* LOutlineBank::FindFont(uint32_t key) const {
    auto it = fFonts.find(key);
    return it == fFonts.end() ? nullptr : it->second.get();
}

// Storing under a key already in use destroys the earlier font and every pointer lent out for it;
// GetFont stores only after FindFont has missed.
void LOutlineBank::StoreFont(uint32_t key, std::unique_ptr<LFont> font) { fFonts[key] = std::move(font); }

void LOutlineBank::HandleMessage(int32_t message, void* parameter) {
    if (message != kPurgeFontsMessage || !parameter) return;
    int32_t freed = 0;
    for (auto& [key, font] : fFonts)
        if (font) freed += font->Purge();
    *static_cast<int32_t*>(parameter) = freed;
}

uint32_t DetectFontKind(PlatformFontHandle font) {
    uint8_t probe[4];
    uint32_t count = 0;
    if (ReadFontTable(font, FontTag("glyf"), 0, 4, probe, &count) == 0) return kFontKindTrueType;
    uint32_t kind = kFontKindUnknown;
    ProbeFontKind(font, &kind);
    // A font that reports TrueType although its glyf read failed becomes LWFN, which
    // NewFontFromHandle serves with the bitmap font.
    return kind == kFontKindTrueType ? kFontKindLWFN : kind;
}

std::unique_ptr<LFont> NewFontFromHandle(PlatformFontHandle font) {
    try {
        const uint32_t kind = DetectFontKind(font);
        if (kind == kFontKindTrueType) return std::make_unique<LTrueTypeFont>(font);
        if (kind == kFontKindType1) {
            auto outline = std::make_unique<LOpenTypeFont>(font);
            if (outline->ready) return outline;
        }
        return std::make_unique<LBitmapFont>(font);
    } catch (...) {
        return nullptr;
    }
}

FontRegistry::~FontRegistry() {
    StLock lock(FontMutex(), kForever);
    for (auto& [text, entry] : fFaceIds) entry.first->Release();
}

uint16_t FontRegistry::GetFaceId(const unsigned char* name) {
    if (!name) return 0;
    StLock lock(FontMutex(), kForever);
    // The map compares text addresses, not characters, so equal names must share one atom. An
    // entry keeps its atom's reference, which stops the address from being reused for another
    // name.
    LStrVar* atom = MakeStringAtom(name);
    auto it = fFaceIds.find(atom->Text());
    if (it != fFaceIds.end()) {
        atom->Release();
        return it->second.second;
    }
    const uint16_t id = fNextId++;
    fFaceIds.emplace(atom->Text(), std::make_pair(atom, id));
    return id;
}

LFont* FontRegistry::GetFont(const unsigned char* name, uint16_t style) {
    StLock lock(FontMutex(), kForever);
    if (!fBank) fBank = std::make_unique<LOutlineBank>();
    // Face 3 with style 5 gives 5 & 0xFF9B = 1 and so the key 0x00010003, the same as style 1.
    const uint32_t key = uint32_t(GetFaceId(name)) | uint32_t(style & kFontKeyStyleMask) << 16;
    LFont* font = fBank->FindFont(key);
    if (!font) {
        kivplat::LogicalFont request;
        request.height = -128;
        request.width = 0;
        request.weight = (style & 1) ? 700 : 400;
        request.italic = (style & 2) ? 1 : 0;
        request.underline = (style & 4) ? 1 : 0;
        if (name) std::memcpy(request.faceName, name + 1, std::min<size_t>(name[0], 31));
        const PlatformFontServices* services = GetFontServices();
        PlatformFontHandle handle = services && services->createFont ? services->createFont(request) : nullptr;
        if (!handle) return nullptr;
        std::unique_ptr<LFont> made = NewFontFromHandle(handle);
        if (!made) return nullptr;
        font = made.get();
        fBank->StoreFont(key, std::move(made));
    }
    try {
        // Runs for fonts found in the bank too, because the object is shared and its encoding may
        // have been changed since. A font that throws here stays stored, so the next request tries
        // again.
        font->SetEncoding(1, 0);
    } catch (int32_t) {
        return nullptr;  // no readable character map
    }
    return font;
}

FontRegistry& SharedFonts() {
    static FontRegistry* registry = new FontRegistry;
    return *registry;
}

LFont* GetFont(const unsigned char* name, uint16_t style) { return SharedFonts().GetFont(name, style); }

KIV_END_DEPTH
