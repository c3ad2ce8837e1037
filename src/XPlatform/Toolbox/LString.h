// Counted strings: a length byte (0..255) followed by that many 8-bit
// characters, without a terminator.  A 256-byte buffer holds any of them.
//
// The converters from NUL-terminated text (CToPStr, StringToPStr, IntToPStr,
// CopyCToPStr) also write a NUL after the text, so the buffer from byte 1 on
// is valid C text as well; they therefore keep at most 254 characters.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

using StringPtr = unsigned char*;
using ConstStringPtr = const unsigned char*;
using Str255 = unsigned char[256];
using Str63 = unsigned char[64];

// ---------------------------------------------------------------- C <-> counted

// min(strlen(source), 254) characters, then a NUL after them.  A null source
// gives the empty string.  The destination needs room for length + 2 bytes.
void CopyCToPStr(StringPtr destination, const char* source);
// The source's characters followed by a NUL (length + 1 bytes).
void CopyPToCStr(char* destination, ConstStringPtr source);
// NUL-terminated text -> counted string in the same buffer (text moves up one
// byte; the length byte is the text length modulo 256).
void CToPStrInPlace(void* buffer);
// Counted string -> NUL-terminated text in the same buffer.
void PToCStrInPlace(void* buffer);

void PToCStr(ConstStringPtr source, char* destination);
void CToPStr(const char* source, StringPtr destination);     // as CopyCToPStr
void CToPStr63(const char* source, StringPtr destination);   // at most 63 characters, no NUL
void StringToPStr(const std::string& source, StringPtr destination);
// Assigns the text; when that fails the destination is left empty.
void PStrToString(ConstStringPtr source, std::string& destination);
void IntToPStr(int value, StringPtr destination);
void IntToString(int value, std::string& destination);

// ---------------------------------------------------------------- counted operations

// Same length and the same bytes (case-sensitive).
bool EqualPStr(ConstStringPtr a, ConstStringPtr b);
// Copies the length byte and the text.
void CopyPStr(ConstStringPtr source, StringPtr destination);
// Appends as much of the source as fits in 255 characters; no NUL.
void AppendPStr(StringPtr destination, ConstStringPtr source);
// Copies at most capacity bytes (length byte included) and fixes the length
// byte to what was copied.  A null source gives the empty string; a capacity
// below 1 leaves the destination untouched.
void CopyPStrLimited(ConstStringPtr source, StringPtr destination, int32_t capacity);

// ---------------------------------------------------------------- C text and std::string

void LowerCaseCStr(char* text);               // 'A'..'Z' only
void LowerCaseString(std::string& text);      // tolower of every character
void TrimStringAtNul(std::string& text);
// Resizes to count characters (new ones are NUL) and answers the first one.
char* ResizeString(std::string& text, size_t count);
size_t CStrLen255(const char* text);          // capped at 255; 0 for null
size_t WideStrLen(const char16_t* text);
// Each byte widened as an unsigned value, 0-terminated; null for null.
std::unique_ptr<char16_t[]> CStrToWide(const char* text);

// Compares the first lengthA bytes of A with the first lengthB bytes of B, a
// NUL ending either text early, byte by byte as unsigned values: -1, 0 or 1.
int16_t CompareTextPrefixes(const void* textA, const void* textB, int32_t lengthA, int32_t lengthB);

// ---------------------------------------------------------------- LString

using LStringCompareFunc = int16_t (*)(const void* textA, const void* textB, int32_t lengthA, int32_t lengthB);

// CompareTextPrefixes with both lengths reduced to 8 bits.
int16_t DefaultStringCompare(const void* textA, const void* textB, int32_t lengthA, int32_t lengthB);

// A counted string in storage owned by the subclass.  Positions are 1-based.
class LString {
public:
    LString(const LString&) = delete;
    LString& operator=(const LString&) = delete;
    virtual ~LString() = 0;

    uint8_t Length() const { return fStorage[0]; }
    uint16_t Capacity() const { return fCapacity; }
    // The counted string (length byte first).
    ConstStringPtr ConstTextPtr() const { return fStorage; }
    StringPtr TextPtr() { return fStorage; }
    operator ConstStringPtr() const { return fStorage; }
    // The characters, without the length byte.
    const char* Chars() const { return reinterpret_cast<const char*>(fStorage + 1); }
    std::string ToString() const { return std::string(Chars(), Length()); }

    LStringCompareFunc GetCompareFunc() const { return fCompare; }
    void SetCompareFunc(LStringCompareFunc compare) { fCompare = compare ? compare : DefaultStringCompare; }

    // Text := count bytes (cut to the capacity).
    LString& Assign(const void* bytes, int32_t count);
    LString& Assign(ConstStringPtr counted);
    LString& Assign(const LString& other) { return Assign(other.fStorage + 1, other.Length()); }
    // Text := count characters of other from position (cut at other's end);
    // empty when position lies outside other or count is not positive.
    LString& AssignSubstring(const LString& other, int32_t position, int32_t count);
    LString& AssignNumber(int32_t value);

    // The last position at or before start where the pattern occurs; 0 for none.
    uint8_t ReverseFind(const void* pattern, int32_t patternLength, int32_t start = 255) const;
    bool BeginsWith(const void* bytes, int32_t count) const;
    bool EndsWith(const void* bytes, int32_t count) const;

    // Inserts at position (0 counts as 1, past the end appends), as many bytes
    // as fit in the capacity.
    LString& Insert(const void* bytes, int32_t count, int32_t position);
    // Removes up to count characters from position; nothing when position is
    // past the end.
    LString& Remove(int32_t position, int32_t count);

protected:
    LString(uint16_t capacity, unsigned char* storage);

    unsigned char* fStorage;
    LStringCompareFunc fCompare;
    uint16_t fCapacity;
};

// An LString with a 256-byte buffer of its own (up to 255 characters).
class LStr255 : public LString {
public:
    LStr255();
    LStr255(const LStr255& other);
    explicit LStr255(const LString& other);
    LStr255(ConstStringPtr counted);   // copied whole; null gives empty
    LStr255(const char* text);         // at most 255 characters; null gives empty
    explicit LStr255(int32_t value);
    // The first string followed by as much of the second as fits; keeps the
    // first string's comparison function.
    LStr255(const LString& left, const LString& right);
    ~LStr255() override;

    LStr255& operator=(const LStr255& other);
    LStr255& operator=(const LString& other);
    LStr255& operator=(ConstStringPtr counted);
    LStr255& operator=(const char* text);

private:
    unsigned char fBuffer[256];
};
