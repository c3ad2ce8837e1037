/*
 * Converts between NUL-terminated text and counted strings, and gives counted strings bounded
 * editing through LString. The free converters funnel through a few helpers that clip the length
 * and move overlapping bytes before the length byte is written. LString works on a buffer supplied
 * by its subclass and keeps one invariant: the length byte never exceeds capacity - 1 after an
 * Assign or Insert. Searches and prefix or suffix tests go through the string's replaceable
 * comparison function. LStr255 passes its own buffer to the base, then fills it through the Assign
 * family.
 */
#include "XPlatform/Toolbox/LString.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

// Stores up to maxLength characters of text as a counted string and, when
// terminate is set, a NUL after them.
void StoreCounted(StringPtr destination, const char* text, size_t length, size_t maxLength, bool terminate) {
    length = std::min(length, maxLength);
    // The text moves before the length byte is stored, because text may start at destination
    // itself; writing the length first would then destroy its first character.
    std::memmove(destination + 1, text, length);
    destination[0] = uint8_t(length);
    // With a limit of 254 the NUL lands at index 255 at the latest, the last byte of a Str255.
    if (terminate) destination[length + 1] = 0;
}

// The longest result, -2147483648, takes 11 characters and so fits the 16-byte buffer with its
// NUL.
size_t DecimalText(int value, char (&text)[16]) {
    const int n = std::snprintf(text, sizeof text, "%d", value);
    return n > 0 ? size_t(n) : 0;
}

}  // namespace

// ---------------------------------------------------------------- C <-> counted

void CopyCToPStr(StringPtr destination, const char* source) {
    if (!source) source = "";
    StoreCounted(destination, source, std::strlen(source), 254, true);
}

void CopyPToCStr(char* destination, ConstStringPtr source) {
    // Read before the move, since destination may be the same buffer as source.
    const size_t length = source[0];
    std::memmove(destination, source + 1, length);
    destination[length] = 0;
}

void CToPStrInPlace(void* buffer) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    const size_t length = std::strlen(reinterpret_cast<const char*>(bytes));
    // The last character overwrites the old NUL, so the buffer needs no extra byte: "abc" plus NUL
    // fills 4 bytes before and 4 after, as 3, a, b, c.
    std::memmove(bytes + 1, bytes, length);
    bytes[0] = uint8_t(length);
}

void PToCStrInPlace(void* buffer) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    const size_t length = bytes[0];
    std::memmove(bytes, bytes + 1, length);
    bytes[length] = 0;
}

void PToCStr(ConstStringPtr source, char* destination) { CopyPToCStr(destination, source); }

void CToPStr(const char* source, StringPtr destination) { CopyCToPStr(destination, source); }

void CToPStr63(const char* source, StringPtr destination) {
    if (!source) source = "";
    // The limit of 63 and the missing NUL keep the result within the 64 bytes of a Str63.
    StoreCounted(destination, source, std::strlen(source), 63, false);
}

// Going through c_str() ends the text at the first embedded NUL, whereas PStrToString keeps
// embedded NULs because it passes the length explicitly.
void StringToPStr(const std::string& source, StringPtr destination) {
    CopyCToPStr(destination, source.c_str());
}

void PStrToString(ConstStringPtr source, std::string& destination) {
    try {
        destination.assign(reinterpret_cast<const char*>(source + 1), source[0]);
    } catch (...) {
        destination.clear();
    }
}

void IntToPStr(int value, StringPtr destination) {
    char text[16];
    const size_t length = DecimalText(value, text);
    StoreCounted(destination, text, length, 254, true);
}

void IntToString(int value, std::string& destination) {
    char text[16];
    destination.assign(text, DecimalText(value, text));
}

// ---------------------------------------------------------------- counted operations

bool EqualPStr(ConstStringPtr a, ConstStringPtr b) {
    return a[0] == b[0] && std::memcmp(a + 1, b + 1, a[0]) == 0;
}

void CopyPStr(ConstStringPtr source, StringPtr destination) {
    std::memmove(destination, source, size_t(source[0]) + 1);
}

void AppendPStr(StringPtr destination, ConstStringPtr source) {
    // Clips to the room left: with 200 characters present and 100 to append, only 55 are copied
    // and the length becomes 255.
    const size_t count = std::min<size_t>(source[0], 255u - destination[0]);
    std::memmove(destination + 1 + destination[0], source + 1, count);
    destination[0] = uint8_t(destination[0] + count);
}

void CopyPStrLimited(ConstStringPtr source, StringPtr destination, int32_t capacity) {
    if (capacity < 1) return;  // no room even for the length byte
    if (!source) {
        destination[0] = 0;
        return;
    }
    const size_t count = std::min<size_t>(size_t(capacity), size_t(source[0]) + 1);
    std::memmove(destination, source, count);
    // The move also copied the source's own length byte, which is too large after a cut. With
    // capacity 10 and a 20-character source, 10 bytes are copied and the length becomes 9.
    destination[0] = uint8_t(count - 1);
}

// ---------------------------------------------------------------- C text and std::string

void LowerCaseCStr(char* text) {
    for (; *text; ++text)
        if (*text >= 'A' && *text <= 'Z') *text = char(*text - 'A' + 'a');
}

void LowerCaseString(std::string& text) {
    // The cast matters because std::tolower accepts only unsigned char values and EOF; a negative
    // char would be undefined. Unlike LowerCaseCStr, the result depends on the C locale.
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
}

void TrimStringAtNul(std::string& text) {
    const size_t nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
}

char* ResizeString(std::string& text, size_t count) {
    text.resize(count);
    // The pointer stays usable only until the string is next resized or reallocated.
    return text.data();
}

// The cap is tested before each byte is read, so at most 255 bytes are touched and longer text
// needs no terminator within them.
size_t CStrLen255(const char* text) {
    if (!text) return 0;
    size_t n = 0;
    while (n < 255 && text[n]) ++n;
    return n;
}

size_t WideStrLen(const char16_t* text) {
    size_t n = 0;
    while (text[n]) ++n;
    return n;
}

std::unique_ptr<char16_t[]> CStrToWide(const char* text) {
    if (!text) return nullptr;
    const size_t length = std::strlen(text);
    std::unique_ptr<char16_t[]> wide(new char16_t[length + 1]);
    for (size_t i = 0; i < length; ++i) wide[i] = char16_t(static_cast<unsigned char>(text[i]));
    wide[length] = 0;
    return wide;
}

// A null text counts as empty. For "ab" against "abc" the third step compares 0 with 'c' and
// answers -1. The loop must end, because past both lengths both values are 0.
int16_t CompareTextPrefixes(const void* textA, const void* textB, int32_t lengthA, int32_t lengthB) {
    // Each text ends at its length or at its first NUL, whichever comes
    // first; a text that ends compares as a 0 byte.
    const auto* a = static_cast<const unsigned char*>(textA);
    const auto* b = static_cast<const unsigned char*>(textB);
    const int32_t na = a ? std::max(lengthA, 0) : 0;
    const int32_t nb = b ? std::max(lengthB, 0) : 0;
    for (int32_t i = 0;; ++i) {
        const unsigned ca = i < na ? a[i] : 0;
        const unsigned cb = i < nb ? b[i] : 0;
        if (ca != cb) return ca < cb ? -1 : 1;
        if (ca == 0) return 0;
    }
}

int16_t DefaultStringCompare(const void* textA, const void* textB, int32_t lengthA, int32_t lengthB) {
    return CompareTextPrefixes(textA, textB, uint8_t(lengthA), uint8_t(lengthB));
}

// ---------------------------------------------------------------- LString

LString::LString(uint16_t capacity, unsigned char* storage)
    : fStorage(storage), fCompare(DefaultStringCompare), fCapacity(capacity) {}

// Pure virtual in the class, yet still defined, because every subclass destructor calls it.
LString::~LString() = default;

LString& LString::Assign(const void* bytes, int32_t count) {
    // One byte of the capacity is the length byte, so a 256-byte buffer holds 255 characters. A
    // negative count becomes 0 and empties the string.
    count = std::clamp<int32_t>(count, 0, fCapacity - 1);
    if (!bytes || count == 0) {
        fStorage[0] = 0;
        return *this;
    }
    // A move rather than a copy, since the bytes may lie in this string's own storage, as when
    // AssignSubstring is given the string itself.
    std::memmove(fStorage + 1, bytes, size_t(count));
    fStorage[0] = uint8_t(count);
    return *this;
}

LString& LString::Assign(ConstStringPtr counted) {
    if (!counted) return Assign(nullptr, 0);
    return Assign(counted + 1, counted[0]);
}

LString& LString::AssignSubstring(const LString& other, int32_t position, int32_t count) {
    const int32_t length = other.Length();
    if (position < 1 || position > length || count <= 0) return Assign(nullptr, 0);
    // Ten characters from position 8 leave 10 - 8 + 1 = 3, so a count of 5 is cut to 3.
    count = std::min(count, length - position + 1);
    return Assign(other.fStorage + position, count);
}

LString& LString::AssignNumber(int32_t value) {
    char text[16];
    const size_t length = DecimalText(value, text);
    return Assign(text, int32_t(length));
}

uint8_t LString::ReverseFind(const void* pattern, int32_t patternLength, int32_t start) const {
    const int32_t n = Length();
    const int32_t last = n - patternLength + 1;
    if (last <= 0) return 0;
    // The search starts no later than the last place where the whole pattern fits: 10 characters
    // and a pattern of 3 give 8, even with the default start of 255.
    const int32_t first = std::min(start, last);
    for (int32_t position = first; position >= 1; --position)
        if (fCompare(fStorage + position, pattern, patternLength, patternLength) == 0) return uint8_t(position);
    return 0;
}

bool LString::BeginsWith(const void* bytes, int32_t count) const {
    if (count > Length()) return false;
    return fCompare(fStorage + 1, bytes, count, count) == 0;
}

bool LString::EndsWith(const void* bytes, int32_t count) const {
    if (count > Length()) return false;
    // With length 10 and count 3 the comparison starts at byte 8, covering characters 8 to 10.
    return fCompare(fStorage + 1 + Length() - std::max(count, 0), bytes, count, count) == 0;
}

LString& LString::Insert(const void* bytes, int32_t count, int32_t position) {
    const int32_t length = Length();
    position = std::clamp(position, 1, length + 1);
    // Only the inserted bytes are clipped, never the existing tail: a 250-character LStr255 takes
    // at most 5 more.
    count = std::clamp(count, 0, fCapacity - 1 - length);
    if (count == 0 || !bytes) return *this;
    // The bytes may come from this string's own storage: take them aside first.
    unsigned char inserted[256];
    std::memcpy(inserted, bytes, size_t(count));
    // Opens the gap by moving the tail up. Inserting "XY" at 3 in "abcd" moves 2 bytes from 3 to
    // 5, giving "abXYcd".
    std::memmove(fStorage + position + count, fStorage + position, size_t(length - position + 1));
    std::memcpy(fStorage + position, inserted, size_t(count));
    fStorage[0] = uint8_t(length + count);
    return *this;
}

LString& LString::Remove(int32_t position, int32_t count) {
    const int32_t length = Length();
    if (position > length) return *this;
    position = std::max(position, 1);
    count = std::clamp(count, 0, length - position + 1);
    if (count == 0) return *this;
    // Closes the gap: removing 2 at position 3 from "abcdef" moves the 2 bytes at 5 down to 3,
    // leaving "abef".
    std::memmove(fStorage + position, fStorage + position + count, size_t(length - position - count + 1));
    fStorage[0] = uint8_t(length - count);
    return *this;
}

// ---------------------------------------------------------------- LStr255

LStr255::LStr255() : LString(sizeof fBuffer, fBuffer) { fBuffer[0] = 0; }

// The base is given this object's own buffer, so the two strings never share storage. Copy
// construction also takes over the comparison function, which the assignment operators leave
// unchanged.
LStr255::LStr255(const LStr255& other) : LString(sizeof fBuffer, fBuffer) {
    fCompare = other.fCompare;
    Assign(other);
}

LStr255::LStr255(const LString& other) : LString(sizeof fBuffer, fBuffer) {
    fCompare = other.GetCompareFunc();
    Assign(other);
}

LStr255::LStr255(ConstStringPtr counted) : LString(sizeof fBuffer, fBuffer) { Assign(counted); }

LStr255::LStr255(const char* text) : LString(sizeof fBuffer, fBuffer) {
    Assign(text, int32_t(CStrLen255(text)));
}

LStr255::LStr255(int32_t value) : LString(sizeof fBuffer, fBuffer) { AssignNumber(value); }

LStr255::LStr255(const LString& left, const LString& right) : LString(sizeof fBuffer, fBuffer) {
    fCompare = left.GetCompareFunc();
    Assign(left);
    // Appends straight into fBuffer; AppendPStr's limit of 255 characters matches this buffer's
    // capacity.
    AppendPStr(fBuffer, right.ConstTextPtr());
}

LStr255::~LStr255() = default;

LStr255& LStr255::operator=(const LStr255& other) {
    if (this != &other) Assign(other);
    return *this;
}

LStr255& LStr255::operator=(const LString& other) {
    Assign(other);
    return *this;
}

LStr255& LStr255::operator=(ConstStringPtr counted) {
    Assign(counted);
    return *this;
}

LStr255& LStr255::operator=(const char* text) {
    Assign(text, int32_t(CStrLen255(text)));
    return *this;
}
