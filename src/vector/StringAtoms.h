// Interned strings: every LStrVar holding the same characters shares one
// text buffer, kept in a process-wide sorted table.  One LStrVar per text
// may be its master, a reference-counted atom whose text pointer is the
// identity of the text (the font look-up keys face names by it).  Texts
// compare by their characters up to the terminating NUL: the length byte is
// not compared.  All of it runs under the font mutex.
#pragma once
#include <cstddef>
#include <cstdint>

#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

// Thrown on misuse: deleting a master, or interning a master for a text
// whose entry has none ("asrt").
inline constexpr int32_t kAtomMisuse = 0x61737274;

class LStrVar {
public:
    // name: length-prefixed.
    LStrVar(const unsigned char* name, bool isMaster);
    LStrVar(const LStrVar&) = delete;
    LStrVar& operator=(const LStrVar&) = delete;
    // Throws kAtomMisuse for a master (masters are released).
    virtual ~LStrVar() noexcept(false);

    const char* CString() const { return reinterpret_cast<const char*>(fText + 1); }
    // The shared length-prefixed text (NUL-terminated as well).
    const unsigned char* Text() const { return fText; }
    void CopyToCString(char* destination, size_t n) const;
    // Into a 256-byte buffer.
    void CopyToStr255(unsigned char* destination) const;
    // A master drops one reference; one that is not (or no longer) a master
    // is deleted.
    void Release();
    LStrVar* GetMaster() const { return fMaster; }
    bool IsMaster() const { return fIsMaster; }
    int32_t References() const { return fReferences; }

private:
    friend LStrVar* MakeStringAtom(const unsigned char* name);
    void Intern(const unsigned char* chars, size_t length);
    void Unregister();

    unsigned char* fText = nullptr;
    uint16_t fLength = 0;
    LStrVar* fMaster = nullptr;
    int32_t fReferences = 0;
    bool fIsMaster = false;
};

// The master atom of the name, one reference more.
LStrVar* MakeStringAtom(const unsigned char* name);
// Live LStrVars and table entries (for tests).
int32_t LiveStringCount();
int32_t InternedTextCount();

KIV_END_DEPTH
