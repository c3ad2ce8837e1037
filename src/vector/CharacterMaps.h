// Character maps of TrueType fonts: the 'cmap' directory, the choice of one
// subtable for a platform, encoding and language, and the encoders that map
// one code at a time through subtables of formats 0, 2, 4 and 6.  Every
// read of a subtable is checked against its length: a code whose entry lies
// outside the subtable maps to glyph 0.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "vector/Font.h"

KIV_BEGIN_DEPTH

struct CmapEntry {
    uint16_t platformID = 0;
    uint16_t encodingID = 0;
    uint32_t offset = 0;
};
struct CmapDirectory {
    uint16_t version = 0;
    std::vector<CmapEntry> entries;
};

// A whole subtable as stored; format, length and language read from it.
struct CmapSubtable {
    uint16_t format = 0;
    uint16_t length = 0;
    uint16_t language = 0;
    std::vector<uint8_t> bytes;
};

// Throws kFontMissing when the directory cannot be read.
CmapDirectory ReadCmapDirectory(PlatformFontHandle font);
std::unique_ptr<CmapSubtable> LoadCmapSubtable(PlatformFontHandle font, const CmapDirectory& directory,
                                               size_t index);
std::unique_ptr<CmapSubtable> SelectCmapSubtable(PlatformFontHandle font, uint16_t platformID,
                                                 uint16_t encodingID, uint16_t languageID);
// The first Unicode map: platform 0, or (1, 126), or (3, 1).
std::unique_ptr<CmapSubtable> FindUnicodeSubtable(PlatformFontHandle font);

class LFontEncoder {
public:
    explicit LFontEncoder(int32_t bytesPerChar) : bytesPerChar(bytesPerChar) {}
    virtual ~LFontEncoder() = default;
    virtual uint16_t MapCode(uint16_t code) = 0;
    // Abandons a pending lead byte.
    virtual void Reset() {}
    const int32_t bytesPerChar;
};

// Formats 0, 2, 4 and 6 take the subtable; anything else maps every code
// to 0.
std::unique_ptr<LFontEncoder> NewFontEncoder(std::unique_ptr<CmapSubtable> subtable);

KIV_END_DEPTH
