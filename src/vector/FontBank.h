// Opening fonts: the outline bank keeps every opened font for the life of
// the process under a key of face number and style; GetFont turns a face
// name and a style into a font, creating the platform font (an em of 128
// pixels) on the first request of each key.  Face names get numbers from 1
// upwards in order of first use, keyed by their interned text.  All of it
// runs under the font mutex.
#pragma once
#include <cstdint>
#include <map>
#include <memory>

#include "vector/Font.h"
#include "vector/StringAtoms.h"

KIV_BEGIN_DEPTH

// Message to the bank: the parameter (int32) receives the bytes freed by
// purging every font's unused outlines.
inline constexpr int32_t kPurgeFontsMessage = 801;

class LListener {
public:
    virtual ~LListener() = default;
    virtual void HandleMessage(int32_t message, void* parameter) = 0;
    bool listening = true;
};

class LOutlineBank : public LListener {
public:
    // Installs the platform font services unless a table is installed.
    LOutlineBank();
    ~LOutlineBank() override;
    LFont* FindFont(uint32_t key) const;
    void StoreFont(uint32_t key, std::unique_ptr<LFont> font);
    void HandleMessage(int32_t message, void* parameter) override;
    size_t Count() const { return fFonts.size(); }

private:
    std::map<uint32_t, std::unique_ptr<LFont>> fFonts;
};

uint32_t DetectFontKind(PlatformFontHandle font);
// The font class for the platform font; none when constructing it failed.
std::unique_ptr<LFont> NewFontFromHandle(PlatformFontHandle font);

// The style kept in a bank key: underline (bit 2) and bits 5 and 6 dropped.
inline constexpr uint16_t kFontKeyStyleMask = 0xFF9B;

// Face numbers and the bank.  The process has one (SharedFonts); tests make
// their own over services of their own.
class FontRegistry {
public:
    FontRegistry() = default;
    FontRegistry(const FontRegistry&) = delete;
    FontRegistry& operator=(const FontRegistry&) = delete;
    ~FontRegistry();

    // name: length-prefixed.  0 only for a missing name.
    uint16_t GetFaceId(const unsigned char* name);
    // The font of the face and style, its character map set to encoding 1;
    // none when the platform makes no font or the font cannot map
    // characters.
    LFont* GetFont(const unsigned char* name, uint16_t style);
    LOutlineBank* Bank() { return fBank.get(); }

private:
    std::map<const unsigned char*, std::pair<LStrVar*, uint16_t>> fFaceIds;
    uint16_t fNextId = 1;
    std::unique_ptr<LOutlineBank> fBank;
};

// The process's registry, made on first use and never destroyed.
FontRegistry& SharedFonts();
// SharedFonts().GetFont.
LFont* GetFont(const unsigned char* name, uint16_t style);

KIV_END_DEPTH
